#pragma once
// Lexical ranking of agent functions and plain names against one user request: normalised
// text, word tokens, a fixed table of synonym groups, a light suffix stemmer and a bias
// towards the office document family the request names. Stateless; the tables and the
// compiled patterns are built once, thread-safely, and shared; every function may run on
// any thread at the same time as any other.
#include "tools/AgentFunctionDefinition.h"

#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace zorvy::SemanticToolRetriever {

// `definitions` ranked for `request`, best first. Fewer than two definitions come back
// unchanged; otherwise at most max(1, limit) of them.
std::vector<AgentFunctionDefinition> rankedDefinitions(const std::vector<AgentFunctionDefinition>& definitions,
                                                       std::string_view request, int limit);

// At most max(1, limit) of `values`, ranked by the words they share with `request` (an "_"
// counts as a space); with no overlap the first values in input order. Empty in, empty out.
std::vector<std::string> rankedValues(const std::vector<std::string>& values, std::string_view request, int limit);

// Case- and diacritic-folded, lower-cased; runs of "_", "-" and "/" and runs of characters
// other than letters, digits, "@", ".", "%", "+", "'" and the space become one space; white
// space collapsed and trimmed.
std::string normalizedText(std::string_view text);

// The word tokens of the normalised text, in order with repeats: pieces between characters
// that are not letters, marks or digits, longer than one user-perceived character.
std::vector<std::string> tokens(std::string_view text);

// The set of canonical forms of `tokens(text)`.
std::set<std::string> expandedTokens(std::string_view text);

// The canonical form of one token: its synonym group's first word, else the token with one
// suffix stripped ("ing", "ed" or "s" on long enough tokens), else the token.
std::string canonical(std::string_view token);

// True when the normalised `phrase` (non-empty) occurs in `text` as whole words, compared
// without regard to case. `text` is searched as given: callers pass normalised text.
bool containsPhrase(std::string_view text, std::string_view phrase);

// True when the (normalised) text says "my", uses an action verb, or holds an e-mail
// address or a document file extension.
bool hasPersonalOrActionIntent(std::string_view text);

// True when the (normalised) text starts as a question about a concept: what is, define,
// explain, tell me about, how to use, how does, compare, difference between.
bool isInformationalRequest(std::string_view text);

// A phrase compiled once for repeated `containsPhrase` tests against many texts.
class CompiledPhrase {
public:
    explicit CompiledPhrase(std::string_view phrase);
    CompiledPhrase(CompiledPhrase&&) noexcept;
    CompiledPhrase& operator=(CompiledPhrase&&) noexcept;
    ~CompiledPhrase();
    // Same result as containsPhrase(text, phrase).
    bool foundIn(std::string_view text) const;
    // The normalised phrase.
    const std::string& normalized() const { return normalized_; }

private:
    std::string normalized_;
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace zorvy::SemanticToolRetriever
