/*
 * Scores how alike two texts are, either by the blocks they share or by the edits between them.
 * Both ratios first split the texts into normalised characters, so an accented letter counts once
 * however it is encoded. They can differ for the same pair: "ab" and "ac" give 2·1/4 = 0.5 by
 * blocks and (4 − 1)/4 = 0.75 by edits.
 */
#include "common/StringSimilarity.h"

#include "common/Text.h"

#include <algorithm>
#include <array>
#include <string>
#include <unordered_map>
#include <vector>

namespace zorvy::StringSimilarity {

namespace {

// Characters as NFC texts, so canonically equivalent characters compare equal.
std::vector<std::string> characters(std::string_view s) {
    auto g = text::graphemes(s);
    for (auto& c : g) c = text::nfc(c);
    return g;
}

struct Block {
    std::size_t i, j, k;
};

using Index = std::unordered_map<std::string, std::vector<std::size_t>>;

// Finds the longest run common to a[aLo, aHi) and b[bLo, bHi). The index lists where each
// character of b stands, so each character of a visits only its equals; k is 0 when nothing
// matches.
Block longestMatch(const std::vector<std::string>& a, std::size_t aLo, std::size_t aHi,
                   const std::vector<std::string>& b, std::size_t bLo, std::size_t bHi) {
    Index index;
    for (std::size_t j = bLo; j < bHi; ++j) index[b[j]].push_back(j);
    Block best{aLo, bLo, 0};
    std::unordered_map<std::size_t, std::size_t> lengths;
    for (std::size_t i = aLo; i < aHi; ++i) {
        std::unordered_map<std::size_t, std::size_t> next;
        auto it = index.find(a[i]);
        if (it != index.end()) {
            for (std::size_t j : it->second) {
                std::size_t prev = 0;
                if (j > 0) {
                    auto p = lengths.find(j - 1);
                    if (p != lengths.end()) prev = p->second;
                }
                std::size_t k = prev + 1;
                next[j] = k;
                // The strict comparison keeps the first of equally long runs. A run of 3 ending at
                // i = 4, j = 2 starts at 2 and 0.
                if (k > best.k) best = Block{i + 1 - k, j + 1 - k, k};
            }
        }
        // Only runs ending at the previous character of a can be extended.
        lengths.swap(next);
    }
    return best;
}

std::size_t matchingBlocks(const std::vector<std::string>& a, std::size_t aLo, std::size_t aHi,
                           const std::vector<std::string>& b, std::size_t bLo, std::size_t bHi) {
    // An explicit stack instead of recursion keeps very long texts off the call stack.
    std::size_t total = 0;
    std::vector<std::array<std::size_t, 4>> stack{{aLo, aHi, bLo, bHi}};
    while (!stack.empty()) {
        auto [alo, ahi, blo, bhi] = stack.back();
        stack.pop_back();
        if (alo >= ahi || blo >= bhi) continue;
        Block m = longestMatch(a, alo, ahi, b, blo, bhi);
        if (m.k == 0) continue;
        total += m.k;
        // Only the parts left and right of the block are searched further, so counted blocks never
        // cross or overlap.
        stack.push_back({alo, m.i, blo, m.j});
        stack.push_back({m.i + m.k, ahi, m.j + m.k, bhi});
    }
    return total;
}

}  // namespace

double sequenceRatio(std::string_view as, std::string_view bs) {
    auto a = characters(as);
    auto b = characters(bs);
    std::size_t t = a.size() + b.size();
    if (t == 0) return 1.0;
    return 2.0 * static_cast<double>(matchingBlocks(a, 0, a.size(), b, 0, b.size())) / static_cast<double>(t);
}

double levenshteinRatio(std::string_view as, std::string_view bs) {
    auto a = characters(as);
    auto b = characters(bs);
    std::size_t m = a.size(), n = b.size();
    if (m + n == 0) return 1.0;
    // Two rows are enough: a cell needs its left, upper and upper-left neighbours.
    std::vector<std::size_t> prev(n + 1), cur(n + 1);
    for (std::size_t j = 0; j <= n; ++j) prev[j] = j;
    for (std::size_t i = 1; i <= m; ++i) {
        cur[0] = i;
        for (std::size_t j = 0; j < n; ++j) {
            std::size_t cost = a[i - 1] == b[j] ? 0 : 1;
            cur[j + 1] = std::min({cur[j] + 1, prev[j + 1] + 1, prev[j] + cost});
        }
        prev.swap(cur);
    }
    // After the last swap the finished row is in prev, also when a is empty.
    double d = static_cast<double>(prev[n]);
    return (static_cast<double>(m + n) - d) / static_cast<double>(m + n);
}

}  // namespace zorvy::StringSimilarity
