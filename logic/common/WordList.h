#pragma once
// A list of words searched for as whole words in a user's request, in any of the interface's
// languages. An entry is a word or phrase matched as written ("run", "командная строка"), or
// one whose words may end in "*": such a word is a stem that also matches every longer form
// ("терминал*" finds "терминале" and "терминалом", "o'chir*" finds "o'chiring", "командн*
// строк*" finds "командной строке"), for languages whose words change their endings. Letter case is ignored, and the Uzbek apostrophes (' ‘ ’ ʻ ʼ `)
// count as one. Compiled once; safe to share between threads.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zorvy {

class WordList {
public:
    explicit WordList(const std::vector<std::string>& words);
    WordList(WordList&&) noexcept;
    WordList& operator=(WordList&&) noexcept;
    ~WordList();
    // True when one of the entries occurs in `text` as a whole word (a stem: at a word's
    // start), ignoring letter case.
    bool foundIn(std::string_view text) const;

    // `text` with every Uzbek apostrophe written as "'".
    static std::string withPlainApostrophes(std::string_view text);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace zorvy
