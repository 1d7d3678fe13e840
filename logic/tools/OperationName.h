#pragma once
// The folding of an operation name as the model wrote it, shared by the tool normalisers
// whose operations are snake_case words. Pure; any thread.
#include <string>
#include <string_view>

namespace zorvy {

// `raw` lower-cased, every run of characters outside a-z and 0-9 made one "_", and "_"
// trimmed from both ends: " Find-Replace " gives "find_replace".
std::string foldedOperationName(std::string_view raw);

}  // namespace zorvy
