#pragma once
// The keyword half of automatic tool activation: which tool families a request is about,
// from hand-written word lists (English with a few Uzbek and Russian words) and a handful
// of patterns. Pure functions; the compiled word lists and patterns are built once,
// thread-safely, and shared.
#include "agent/ToolSelection.h"

#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace zorvy {

// A word list compiled once into one case-insensitive search for any of its words as a
// whole word ("\b" on both sides of each escaped word).
class WordList {
public:
    explicit WordList(const std::vector<std::string>& words);
    WordList(WordList&&) noexcept;
    WordList& operator=(WordList&&) noexcept;
    ~WordList();
    // True when one of the words occurs in `text` as a whole word, ignoring letter case.
    bool foundIn(std::string_view text) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

namespace ToolFamilyInference {

// True when any of `words` occurs in `text` as a whole word, ignoring letter case. Compiles
// the list on every call: repeated tests use a WordList.
bool mentions(std::string_view text, const std::vector<std::string>& words);

// The families `request` is about; possibly empty, never `automatic`.
std::set<ToolSelection> inferredTools(std::string_view request);

}  // namespace ToolFamilyInference
}  // namespace zorvy
