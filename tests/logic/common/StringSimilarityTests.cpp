/*
 * Compares two string similarity ratios with hand-worked values, to within 1e-9, and SHA-256 hex
 * digests with exact strings. The tests share no state.
 */
#include "common/Sha256.h"
#include "common/StringSimilarity.h"

#include <gtest/gtest.h>

using namespace zorvy;

// The ratio is twice the matched characters over both lengths. "aab" and "abab" share the block
// "ab", so 2 * 2 / 7; a plain common subsequence would find three.
TEST(StringSimilarity, SequenceRatio) {
    struct Case {
        const char *a, *b;
        double expected;
    } cases[] = {
        {"", "", 1.0},        {"", "abc", 0.0},       {"same", "same", 1.0},
        {"abcd", "bcda", 0.75}, {"aab", "abab", 4.0 / 7.0}, {"Anna", "anna", 0.75},
        // One character each, the second written decomposed: canonically equal.
        {"caf\xC3\xA9", "cafe\xCC\x81", 1.0},
    };
    for (const auto& c : cases) EXPECT_NEAR(StringSimilarity::sequenceRatio(c.a, c.b), c.expected, 1e-9) << c.a << " / " << c.b;
}

// The ratio is both lengths less the edit distance, over both lengths. "flaw" to "lawn" takes two
// edits: (8 - 2) / 8 = 0.75.
TEST(StringSimilarity, LevenshteinRatio) {
    struct Case {
        const char *a, *b;
        double expected;
    } cases[] = {
        {"", "", 1.0}, {"", "x", 0.0}, {"abc", "abd", 5.0 / 6.0}, {"flaw", "lawn", 0.75}, {"\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", "\xF0\x9F\x91\x8D", 0.5},  // one character each, different
    };
    for (const auto& c : cases) EXPECT_NEAR(StringSimilarity::levenshteinRatio(c.a, c.b), c.expected, 1e-9) << c.a << " / " << c.b;
}

TEST(StringSimilarity, ManySmallBlocks) {
    // Every block is one character long: the matcher splits hundreds of times.
    std::string a(400, 'a'), b;
    for (int i = 0; i < 400; ++i) b += (i % 2) ? 'a' : 'b';
    EXPECT_NEAR(StringSimilarity::sequenceRatio(a, b), 2.0 * 200 / 800, 1e-9);
}

TEST(SHA256Hex, KnownDigests) {
    EXPECT_EQ(SHA256Hex::hash(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(SHA256Hex::hash("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    Sha256Hasher h;
    // Input fed in pieces must hash like the joined text.
    h.update("a");
    h.update("bc");
    EXPECT_EQ(h.finishHex(), SHA256Hex::hash("abc"));
}
