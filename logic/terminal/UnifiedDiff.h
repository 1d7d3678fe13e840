#pragma once
// The whole-file line diff shown as a write's or an edit's "change_preview": a header, then
// every line of both texts once, in order, as "-" (old only), "+" (new only) or " " (both),
// with no hunks. Lines are split at line feeds; common lines are the longest common
// subsequence, found by a table walk that takes equal lines at once and, on ties, skips the
// old line.
//
// The table is used whenever the part of the texts after their common leading lines needs
// at most `kExactTableCells` cells; beyond that the common trailing lines are set aside and
// the rest is compared in windows of bounded size, which still gives a valid diff in bounded
// memory, though not always the shortest one. With a character cap, generation stops as soon
// as the capped text is known.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvy::terminal::UnifiedDiff {

inline constexpr std::size_t kExactTableCells = std::size_t(1) << 22;

// The longest common subsequence of two line lists by the full table (callers keep the
// lists small: the table has (n+1)·(m+1) cells).
std::vector<std::string> lcs(const std::vector<std::string>& a, const std::vector<std::string>& b);

// The whole line diff, trimmed of white space and line breaks at both ends; empty when the
// line lists are equal.
std::string make(std::string_view before, std::string_view after, const std::string& label);

// The diff when it has at most `cap` characters; otherwise its first `cap` characters with
// trailing spaces and tabs removed, followed by `marker`.
std::string bounded(std::string_view before, std::string_view after, const std::string& label, std::size_t cap,
                    std::string_view marker);

}  // namespace zorvy::terminal::UnifiedDiff
