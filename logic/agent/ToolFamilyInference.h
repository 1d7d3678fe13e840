#pragma once
// The keyword half of automatic tool activation: which tool families a request is about,
// from hand-written word lists (English with a few Uzbek and Russian words) and a handful
// of patterns. Pure functions; the compiled word lists and patterns are built once,
// thread-safely, and shared.
#include "agent/ToolSelection.h"
#include "common/WordList.h"

#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace zorvy {

namespace ToolFamilyInference {

// True when any of `words` occurs in `text` as a whole word, ignoring letter case. Compiles
// the list on every call: repeated tests use a WordList.
bool mentions(std::string_view text, const std::vector<std::string>& words);

// The families `request` is about; possibly empty, never `automatic`.
std::set<ToolSelection> inferredTools(std::string_view request);

}  // namespace ToolFamilyInference
}  // namespace zorvy
