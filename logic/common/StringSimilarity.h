#pragma once
// Character-level similarity ratios for fuzzy matching of names. Texts are compared as
// user-perceived characters, canonically equivalent characters equal; neither ratio
// changes case or white space (callers prepare both texts).
#include <string_view>

namespace zorvy::StringSimilarity {

// 2·M / (|a| + |b|), M the characters in matching blocks found by recursive longest-block
// matching without junk heuristics. 1.0 for two empty texts.
double sequenceRatio(std::string_view a, std::string_view b);
// (m + n − d) / (m + n), d the unit-cost edit distance. 1.0 for two empty texts.
double levenshteinRatio(std::string_view a, std::string_view b);

}  // namespace zorvy::StringSimilarity
