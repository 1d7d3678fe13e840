#pragma once
// The rules every permanent-memory fact passes: key and category normalisation, fact
// validation with the refusal of secrets, relevance scoring against a request, and the
// prompt block of the relevant facts. Stateless; the compiled patterns and the
// transliterator are built once on first use; every function may run on any thread.
#include "memory/PermanentMemoryRecord.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zorvy::PermanentMemoryPolicy {

// Longest fact, in user-perceived characters.
inline constexpr std::size_t maximumFactCharacters = 500;
// Default byte budget (UTF-8) of the prompt block.
inline constexpr std::size_t maximumPromptBytes = 4096;
// Most facts the prompt block lists.
inline constexpr std::size_t maximumPromptItems = 12;
// Longest normalised key, in user-perceived characters.
inline constexpr std::size_t maximumKeyCharacters = 120;

inline constexpr std::array<std::string_view, 7> categories = {
    "identity", "preference", "project", "relationship", "work_style", "constraint", "other"};

// The four-line header of the prompt block (no line feed at the end).
extern const std::string_view promptHeader;

// `key` folded for case and diacritics, lower-cased, split at every character that is not a
// letter or digit, empty pieces dropped, joined with "_", cut to 120 characters. No
// transliteration: non-Latin letters stay. May be empty (no letters or digits); never fails.
std::string normalizedKey(std::string_view key);

// normalizedKey(category) when that is one of `categories`, otherwise "other". Never fails.
std::string normalizedCategory(std::string_view category);

// The fact with every run of white space replaced by one space and trimmed at both ends.
// Throws ToolContractError for an empty fact, one longer than 500 characters, or one that
// names a password, token, private key or financial credential or holds a 13-to-19-digit
// card or account number.
std::string validatedFact(std::string_view fact);

// The relevance of `memory` to `query`: 18 per word shared by the query and the memory's
// key, category and fact, 20 when the memory's normalised fact contains the normalised
// (non-empty) query, 3 × importance, and 8 more for importance 5. Never fails.
std::int64_t relevanceScore(const PermanentMemoryRecord& memory, std::string_view query);

// The prompt block of `memories`: empty for no memories; otherwise the header followed by
// one line "\n- [category] fact" for each of the first 12 memories in order, stopping
// before the first line that would take the UTF-8 length past `maximumBytes`. The header
// is never cut. Never fails.
std::string prompt(const std::vector<PermanentMemoryRecord>& memories,
                   std::size_t maximumBytes = maximumPromptBytes);

}  // namespace zorvy::PermanentMemoryPolicy
