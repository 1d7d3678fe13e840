// Whole words, stems and phrases in the interface's three languages.
#include "common/WordList.h"

#include <gtest/gtest.h>

namespace zorvy {
namespace {

TEST(WordList, WholeWordsStemsAndPhrasesInEveryLanguage) {
    const WordList list({"run", "терминал*", "o'chir*", "командн* строк*", "jo'nat", "don't let me forget"});
    struct Case {
        const char* text;
        bool found;
    };
    const Case cases[] = {
        {"Run the tests", true},
        {"rerun it", false},                       // inside a longer word
        {"running", false},                        // an entry without "*" is a whole word
        {"открой ТЕРМИНАЛ", true},                 // letter case ignored in Cyrillic
        {"выполни в терминале: touch a.txt", true},
        {"терминалом", true},
        {"автотерминал", false},                   // a stem matches at a word's start only
        {"faylni o‘chiring", true},                // U+2018
        {"faylni oʻchiring", true},                // U+02BB
        {"faylni o`chiring", true},
        {"faylni ochiring", false},
        {"в командной строке", true},
        {"в командной", false},
        {"xabarni jo’nat", true},                  // U+2019
        {"don’t let me forget the call", true},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(list.foundIn(c.text), c.found) << c.text;
    EXPECT_FALSE(WordList({}).foundIn("anything"));
    EXPECT_EQ(WordList::withPlainApostrophes("o‘g‘il ma’lumot"), "o'g'il ma'lumot");
}

}  // namespace
}  // namespace zorvy
