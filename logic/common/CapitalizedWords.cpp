/*
 * Collects characters into a word until white space or the end of the text, then writes the word
 * recased; white space is copied unchanged.
 */
#include "common/CapitalizedWords.h"

#include "common/Text.h"

namespace zorvy {

std::string capitalizedWords(const std::string& s) {
    std::string out, word;
    auto flush = [&] {
        if (word.empty()) return;
        // Splitting by grapheme keeps a letter together with its combining marks when it is
        // upper-cased.
        auto g = text::graphemes(word);
        std::string rest;
        for (std::size_t i = 1; i < g.size(); ++i) rest += g[i];
        out += text::uppercased(g.front()) + text::lowercased(rest);
        word.clear();
    };
    for (char32_t c : text::toUtf32(s)) {
        std::string ch = text::fromUtf32(std::u32string(1, c));
        if (text::isWhitespaceOrNewline(c)) {
            flush();
            out += ch;
        } else {
            word += ch;
        }
    }
    flush();
    return out;
}

}  // namespace zorvy
