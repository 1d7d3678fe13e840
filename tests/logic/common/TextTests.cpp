#include "common/Text.h"

#include "common/IcuText.h"

#include <unicode/utf8.h>

#include <gtest/gtest.h>

#include <utility>

using namespace zorvy::text;

TEST(Text, GraphemesCountUserPerceivedCharacters) {
    EXPECT_EQ(graphemeCount("e\xCC\x81x"), 2u);  // e + combining acute, x
    EXPECT_EQ(graphemeCount("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7"), 1u);  // family ZWJ
    EXPECT_EQ(prefixGraphemes("\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82", 3), "\xD0\x9F\xD1\x80\xD0\xB8");
    EXPECT_EQ(prefixGraphemes("ab", 5), "ab");
    // The count agrees with the characters themselves, ASCII (where CR LF is one) included.
    for (const std::string text : {"a\r\nb", "\r\n\r\n", "\n\r", "plain text", "\r", "caf\xC3\xA9\r\n",
                                   "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82\r\n",  // Cyrillic
                                   "\xF0\x9F\x87\xBA\xF0\x9F\x87\xBF",                          // a flag: two indicators
                                   "\xED\x95\x9C\xEA\xB8\x80", "e\xCC\x81\xD0\x98\xCC\x86"})
        EXPECT_EQ(graphemeCount(text), graphemes(text).size()) << text;
}

// The count skips ICU for the code points below U+0600 it knows to stand alone: for each of
// them, alone, doubled and beside letters, a mark and CR LF, it agrees with the break
// iterator, and so does a long text of such characters in which one mark is hidden.
TEST(Text, CharacterCountAgreesWithTheBreakIteratorForEveryCodePointBelowU0600) {
    for (char32_t c = 1; c < 0x600; ++c) {
        const std::string one = fromUtf32(std::u32string(1, c));
        for (const std::string& text : {one, one + one, "a" + one + "b", one + "\xCC\x81", "\r" + one + "\r\n"})
            EXPECT_EQ(graphemeCount(text), graphemes(text).size()) << std::hex << static_cast<std::uint32_t>(c);
    }
    std::string cyrillic;
    for (int i = 0; i < 1000; ++i) cyrillic += "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xCA\xBB\r\n";
    EXPECT_EQ(graphemeCount(cyrillic), 9000u);
    const std::string marked = cyrillic + "\xD0\xB8\xCC\x86" + cyrillic;  // и + combining breve: one character
    EXPECT_EQ(graphemeCount(marked), graphemes(marked).size());
    EXPECT_EQ(graphemeCount(marked), 18001u);
    EXPECT_EQ(graphemeCount(std::string(100, 'x') + "\xFF" + std::string(100, 'y')), 201u);  // not UTF-8: U+FFFD
}

TEST(Text, ComposedFormIsRecognisedWithoutComposing) {
    EXPECT_TRUE(isNFC(""));
    EXPECT_TRUE(isNFC("ascii only"));
    EXPECT_TRUE(isNFC("caf\xC3\xA9"));     // precomposed é
    EXPECT_FALSE(isNFC("cafe\xCC\x81"));   // e + combining acute
    EXPECT_FALSE(isNFC("bad \xFF byte"));  // not UTF-8
    // Every code point up to the end of the Cyrillic supplement, alone and after a letter it
    // may compose with, is composed exactly when composing leaves it as it is.
    for (char32_t c = 0x80; c < 0x600; ++c) {
        const std::string one = fromUtf32(std::u32string(1, c));
        for (const std::string& s : {one, "\xD0\xB8" + one, "e" + one, "\xD0\x9F" + one + "\xD1\x80"})
            EXPECT_EQ(isNFC(s), nfc(s) == s) << std::hex << static_cast<std::uint32_t>(c);
    }
    EXPECT_FALSE(isNFC("\xD0\x9F\xD1\x80\xD0\xB8 \xC0\x80"));  // an overlong NUL after Cyrillic
}

TEST(Text, TrimmingSets) {
    EXPECT_EQ(trimWhitespace("\t\xC2\xA0 a b \n"), "a b \n");  // NBSP is a space; newline is not trimmed
    EXPECT_EQ(trimWhitespaceAndNewlines("\r\n\xE2\x80\xA8 a \xC2\x85"), "a");
    EXPECT_EQ(trimSpacesAndTabs(" \ta\xC2\xA0 "), "a\xC2\xA0");
}

TEST(Text, CaseMappingIsLocaleIndependent) {
    EXPECT_EQ(lowercased("\xD0\x9F\xD0\xA0\xD0\x98 ISTANBUL"), "\xD0\xBF\xD1\x80\xD0\xB8 istanbul");
    EXPECT_EQ(caseFolded("Stra\xC3\x9F" "e"), "strasse");
}

TEST(Text, Utf8Validation) {
    EXPECT_TRUE(isValidUtf8("ok \xE2\x9C\x93"));
    EXPECT_FALSE(isValidUtf8("\xC3"));
    EXPECT_FALSE(isValidUtf8("\xED\xA0\x80"));  // surrogate
    EXPECT_EQ(sanitizeUtf8("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
    // Every lead byte with every second byte, completed by continuation bytes, cut short, and
    // after a run of ASCII: the answer is ICU's decoding of the same bytes.
    const auto icuValid = [](const std::string& text) {
        const auto* p = reinterpret_cast<const uint8_t*>(text.data());
        for (int32_t i = 0, n = static_cast<int32_t>(text.size()); i < n;) {
            UChar32 c;
            U8_NEXT(p, i, n, c);
            if (c < 0) return false;
        }
        return true;
    };
    for (int lead = 0x80; lead < 0x100; ++lead)
        for (int second = 0; second < 0x100; ++second) {
            const std::string pair{static_cast<char>(lead), static_cast<char>(second)};
            for (const std::string& text : {pair, pair + "\x80", pair + "\xBF\xBF", "ascii run " + pair + "\x80\x80 z"})
                ASSERT_EQ(isValidUtf8(text), icuValid(text)) << std::hex << lead << " " << second << " " << text.size();
        }
}

TEST(IcuText, ConversionsAndMatchingFold) {
    EXPECT_EQ(toUtf8(toUnicode("a\xFF" "b")), "a\xEF\xBF\xBD" "b");  // bad byte read as U+FFFD
    const std::pair<const char*, const char*> folds[] = {
        {"Cr\xC3\xA8me BR\xC3\x9BL\xC3\x89" "E", "creme brulee"},  // Crème BRÛLÉE
        {"Stra\xC3\x9F" "e", "strasse"},                              // Straße
        {"\xC4\xB0stanbul", "istanbul"},                               // İstanbul
        {"\xD0\x9C\xD0\x98\xD0\xA0", "\xD0\xBC\xD0\xB8\xD1\x80"},  // МИР
    };
    for (const auto& [in, out] : folds) EXPECT_EQ(toUtf8(foldedForMatching(toUnicode(in))), out) << in;
}

TEST(Regex, MatchesWithGroupsAndByteOffsets) {
    Regex re("(\\p{L}+)-(\\d+)?");
    auto m = re.firstMatch("\xD0\xB9 x \xD1\x8F\xD1\x8F-");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->text, "\xD1\x8F\xD1\x8F-");
    EXPECT_EQ(m->begin, 5u);
    EXPECT_EQ(m->group(1), "\xD1\x8F\xD1\x8F");
    EXPECT_FALSE(m->group(2));
    EXPECT_EQ(Regex("\\bcat\\b", Regex::CaseInsensitive).count("Cat cat concat CAT"), 3u);
    EXPECT_EQ(Regex("(a)(b)").replaceAll("abab", "$2$1"), "baba");
    EXPECT_TRUE(Regex("[a-z]+").fullMatch("abc"));
    EXPECT_FALSE(Regex("[a-z]+").fullMatch("abc1"));
}

TEST(Regex, AllMatchesGiveByteOffsetsIntoTheSanitizedText) {
    // 1-, 2-, 3- and 4-byte characters, an invalid byte (read as U+FFFD) and empty matches.
    const std::string text = "a\xC3\xA9-\xE2\x82\xAC \xF0\x9F\x98\x80x\xFFz \xD1\x8F";
    const std::string clean = sanitizeUtf8(text);
    for (const char* pattern : {"\\S", "\\p{L}+", "x?", "\\b"}) {
        const auto matches = Regex(pattern).allMatches(text);
        ASSERT_FALSE(matches.empty()) << pattern;
        std::size_t last = 0;
        for (const auto& m : matches) {
            ASSERT_LE(m.begin, m.end) << pattern;
            ASSERT_LE(m.end, clean.size()) << pattern;
            EXPECT_GE(m.begin, last) << pattern;
            EXPECT_EQ(clean.substr(m.begin, m.end - m.begin), m.text) << pattern;
            last = m.end;
        }
    }
    const auto emoji = Regex("\\x{1F600}(x)").allMatches(text);
    ASSERT_EQ(emoji.size(), 1u);
    EXPECT_EQ(emoji[0].begin, 8u);
    EXPECT_EQ(emoji[0].end, 13u);
    EXPECT_EQ(emoji[0].group(1), "x");
}

TEST(Regex, CatastrophicBacktrackingEndsAsNoMatch) {
    Regex re("(a+)+$");
    std::string evil(40, 'a');
    evil += '!';
    EXPECT_FALSE(re.search(evil));
}

TEST(Regex, InvalidPatternThrows) { EXPECT_THROW(Regex("(unclosed"), std::invalid_argument); }

TEST(Regex, EscapeMatchesLiterally) {
    Regex re(regexEscape("a.b*(c)"));
    EXPECT_TRUE(re.fullMatch("a.b*(c)"));
    EXPECT_FALSE(re.fullMatch("axbbc"));
}
