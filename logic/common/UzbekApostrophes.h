#pragma once
// The apostrophes Uzbek is typed with, for the request-word matchers (WordList and the
// terminal's request checks) to agree on them.
#include <string>

namespace zorvy {

// A regular-expression class of one character: "'" or any other Uzbek apostrophe (U+2018,
// U+2019, U+02BB, U+02BC, "`").
std::string uzbekApostropheClass();

}  // namespace zorvy
