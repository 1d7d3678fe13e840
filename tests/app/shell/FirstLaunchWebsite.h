#pragma once
// The scripted website's answers of the first-launch test, kept in a translation unit of
// their own (the website's and the scripted engine's headers clash in one).
#include "ChatViewModelFixture.h"

namespace zorvy::qttest {

// The fixture's website accepts any e-mail and password for the account of `email`.
void acceptSignIn(ChatViewModelFixture& fixture, const std::string& email, const std::string& firstName);

}  // namespace zorvy::qttest
