#include "FirstLaunchWebsite.h"

#include "common/JSONText.h"
#include "logic/state/ScriptedWebsite.h"

namespace zorvy::qttest {

void acceptSignIn(ChatViewModelFixture& fixture, const std::string& email, const std::string& firstName) {
    fixture.website().answer(
        "/api/login/", 200,
        JSONText::encode(Json{{"user", Json{{"email", email}, {"first_name", firstName}}}, {"token", "web-token"}}));
}

}  // namespace zorvy::qttest
