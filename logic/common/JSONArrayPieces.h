#pragma once
// The elements of a JSON array of objects as texts of their own, so a long array (a chat's
// stored messages) can be parsed in parts, on several threads.
#include <optional>
#include <string_view>
#include <vector>

namespace zorvy::JSONText {

// The texts of a top-level array's elements, in order, when every element is written as an
// object ("{" to its matching "}"); nothing for anything else. Only the array's frame is
// checked: parsing every piece as an object gives what parseArray gives for the whole text.
// Views into `text`.
std::optional<std::vector<std::string_view>> objectTextsOfArray(std::string_view text);

}  // namespace zorvy::JSONText
