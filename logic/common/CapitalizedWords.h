#pragma once
#include <string>

namespace zorvy {
// `s` with the first character of each whitespace-separated word upper-cased and the rest
// of the word lower-cased ("connected app" gives "Connected App").
std::string capitalizedWords(const std::string& s);
}  // namespace zorvy
