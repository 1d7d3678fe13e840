#pragma once
#include <string>

namespace zorvy {
// A random (version 4) UUID from the system's secure random source, in the upper-case
// 8-4-4-4-12 form, e.g. "E621E1F8-C36C-495A-93FC-0C247A3E6E5F".
std::string makeUuid();
// The same in lower case.
std::string makeUuidLowercase();
// True for any 8-4-4-4-12 hexadecimal text, either case.
bool isUuid(const std::string& text);
}  // namespace zorvy
