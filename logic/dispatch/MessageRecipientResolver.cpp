/*
 * Matches a loosely written recipient name against a list of chats and gives the best match, a
 * list of suggestions or the set of close rivals. Unless a preferred id settles bestMatch first,
 * the three searches share one path: searchText cleans the query, a query under two characters
 * stops there, ranked scores and sorts the candidates that are not excluded, and the caller cuts
 * the sorted list its own way. Query and candidate names go through the same normalize, so plain
 * string comparison works between them. score relies on this and does not normalise its query
 * again.
 */
#include "dispatch/MessageRecipientResolver.h"

#include "common/IcuText.h"
#include "common/StringSimilarity.h"
#include "common/Text.h"

#include <unicode/uchar.h>

#include <algorithm>

namespace zorvy {

std::string_view title(MessagingPlatform platform) {
    switch (platform) {
    case MessagingPlatform::telegram:
        return "Telegram";
    case MessagingPlatform::instagram:
        return "Instagram";
    }
    return "Telegram";
}

namespace MessageRecipientResolver {

namespace {

bool isAsciiText(std::string_view s) {
    // The cast matters where char is signed: a byte such as 0xC3 would be negative there and pass
    // as less than 0x80.
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool isAsciiText(const icu::UnicodeString& u) {
    // Walking UTF-16 units is enough, because both halves of a surrogate pair lie above 0x80.
    for (int32_t i = 0; i < u.length(); ++i)
        if (u.charAt(i) >= 0x80) return false;
    return true;
}

// Unicode letters, marks and numbers.
bool isAlphanumeric(UChar32 c) { return (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0; }

// Characters, counted as the user sees them (an ASCII byte is one).
std::size_t characterCount(std::string_view s) { return isAsciiText(s) ? s.size() : text::graphemeCount(s); }

std::vector<std::string> wordsOf(const std::string& normalized) {
    std::vector<std::string> out;
    // Empty pieces are skipped, so empty text gives no words at all rather than one empty word.
    for (auto& piece : text::split(normalized, " "))
        if (!piece.empty()) out.push_back(std::move(piece));
    return out;
}

double meanRatio(const std::string& query, const std::string& other) {
    // Both ratios weigh the same: 0.8 and 0.6 give 0.7.
    return (StringSimilarity::sequenceRatio(query, other) + StringSimilarity::levenshteinRatio(query, other)) / 2;
}

// The query as both searches read it: "@" trimmed from both ends, then normalised.
std::string searchText(std::string_view query) {
    const auto first = query.find_first_not_of('@');
    if (first == std::string_view::npos) return "";
    const auto last = query.find_last_not_of('@');
    // For "@@anna@", first is 2 and last is 5, so the four characters "anna" remain. An "@" inside
    // the name stays here and becomes a word break in normalize.
    return normalize(query.substr(first, last - first + 1));
}

// Scored candidates (score above `floor`, excluded ids dropped), best first: higher score,
// then lower recency rank, then input order.
std::vector<MessageRecipientMatch> ranked(const std::string& normalizedQuery,
                                          const std::vector<MessageRecipientCandidate>& candidates,
                                          const std::set<std::string>& excludeIDs, double floor) {
    std::vector<MessageRecipientMatch> matches;
    for (const MessageRecipientCandidate& candidate : candidates) {
        if (excludeIDs.count(candidate.id)) continue;
        const double value = score(normalizedQuery, candidate);
        // A score equal to the floor is kept. The test against 0 drops candidates without a match
        // even if the floor were 0 or less.
        if (value >= floor && value > 0) matches.push_back(MessageRecipientMatch{candidate, value});
    }
    // Ranks from 29 up earn no recency bonus in score, so old chats can tie exactly; the rank then
    // still decides. The stable sort keeps input order when the rank is equal too.
    std::stable_sort(matches.begin(), matches.end(), [](const MessageRecipientMatch& a, const MessageRecipientMatch& b) {
        if (a.score != b.score) return a.score > b.score;
        return a.candidate.recencyRank < b.candidate.recencyRank;
    });
    return matches;
}

}  // namespace

std::string normalize(std::string_view input) {
    icu::UnicodeString u = text::toUnicode(input);
    // ASCII text is Latin already; the transform would return it unchanged.
    if (!isAsciiText(input)) u = text::transliteratedToLatin(std::move(u));
    u = text::foldedForMatching(std::move(u));
    // Folding can bring out a letter of another script (the combining ypogegrammeni folds to a
    // Greek iota): one more pass writes it in Latin too, so that a normalised text normalises to
    // itself. Text that folded to ASCII needs none.
    if (!isAsciiText(u)) {
        icu::UnicodeString again = text::transliteratedToLatin(u);
        // The second transliteration may bring back capitals or accents, so its result is folded
        // again; if it changed nothing, u is already folded.
        if (again != u) u = text::foldedForMatching(std::move(again));
    }
    std::string out;
    icu::UnicodeString word;
    // Ends the current word. The space is written before a word and only when one precedes it, so
    // a run of separators gives one space and none stands at either end: "Anna_K. 2" becomes "anna
    // k 2".
    const auto flush = [&] {
        if (word.isEmpty()) return;
        if (!out.empty()) out += ' ';
        out += text::toUtf8(word);
        word.remove();
    };
    for (int32_t i = 0; i < u.length();) {
        // Reads a whole code point and steps over one or two units, so a letter outside the basic
        // plane is not split into surrogates, which would fail the letter test.
        const UChar32 c = u.char32At(i);
        i += U16_LENGTH(c);
        // "_" is not alphanumeric, so it separates words like a space.
        if (isAlphanumeric(c))
            word.append(c);
        else
            flush();
    }
    // The last word has no separator after it to trigger the flush.
    flush();
    return out;
}

// Tries the title and the user name against each test and keeps the highest value, so tests do not
// add up. The query must not be empty: an empty string is found in every field and would score
// 104. The searches below make sure of this with their two-character check.
double score(const std::string& q, const MessageRecipientCandidate& candidate) {
    const std::string username = normalize(candidate.username);
    std::vector<std::string> fields;
    if (std::string t = normalize(candidate.title); !t.empty()) fields.push_back(std::move(t));
    if (!username.empty()) fields.push_back(username);
    if (fields.empty()) return 0;

    const std::vector<std::string> queryWords = wordsOf(q);
    const std::set<std::string> queryTokens(queryWords.begin(), queryWords.end());
    double best = 0;
    const auto raise = [&best](double value) { best = std::max(best, value); };
    for (const std::string& f : fields) {
        const std::vector<std::string> fieldWords = wordsOf(f);
        const std::set<std::string> fieldTokens(fieldWords.begin(), fieldWords.end());
        // Equality is by value, so a title that normalises to the same text as the user name also
        // earns 150.
        if (f == q) raise(f == username ? 150 : 140);
        // Holds for a one-word query that is a whole word of the field: "anna" in "anna smith".
        if (fieldTokens.count(q)) raise(126);
        // Word order does not count here: "smith anna" fits "anna smith". std::includes needs
        // sorted ranges, which the sets provide.
        if (!queryTokens.empty() &&
            std::includes(fieldTokens.begin(), fieldTokens.end(), queryTokens.begin(), queryTokens.end()))
            raise(114);
        if (f.find(q) != std::string::npos) raise(104);
        // The field lies within a longer query, as "anna" does in "anna from work". Names of three
        // characters or fewer are left out, since they turn up inside unrelated words.
        if (q.find(f) != std::string::npos && characterCount(f) > 3) raise(82);
        // A ratio of 0.55 gives 55, just under minimumScore, so such a match needs some recency
        // bonus to be accepted by bestMatch.
        if (const double r = meanRatio(q, f); r >= 0.55) raise(r * 100);
        // Compares word by word, so a misspelt first name can still match a long title; the bar is
        // higher than for the whole field.
        for (const std::string& token : fieldTokens)
            if (characterCount(token) >= 3)
                if (const double r = meanRatio(q, token); r >= 0.65) raise(r * 100);
    }
    if (best <= 0) return 0;
    // Rank 0 adds 10, rank 10 adds 6.5, and from rank 29 the bonus is 0. A recent whole-word match
    // reaches 136 and stays below an exact title at 140.
    return best + std::max(0.0, 10 - 0.35 * static_cast<double>(candidate.recencyRank));
}

std::optional<MessageRecipientMatch> bestMatch(std::string_view query,
                                               const std::vector<MessageRecipientCandidate>& candidates,
                                               const std::optional<std::string>& preferredID,
                                               std::optional<MessagingPlatform> preferredPlatform,
                                               const std::set<std::string>& excludeIDs) {
    // A preferred id that is not listed, or not on the preferred platform, falls through to the
    // fuzzy search.
    if (preferredID && !excludeIDs.count(*preferredID))
        for (const MessageRecipientCandidate& candidate : candidates)
            if (candidate.id == *preferredID && (!preferredPlatform || candidate.platform == *preferredPlatform))
                return MessageRecipientMatch{candidate, preferredScore};
    const std::string q = searchText(query);
    // Counted after cleaning, so "@a" is one character and matches nothing.
    if (characterCount(q) < 2) return std::nullopt;
    const std::vector<MessageRecipientMatch> matches = ranked(q, candidates, excludeIDs, minimumScore);
    if (matches.empty()) return std::nullopt;
    return matches.front();
}

std::vector<MessageRecipientCandidate> closestMatches(std::string_view query,
                                                      const std::vector<MessageRecipientCandidate>& candidates,
                                                      const std::set<std::string>& excludeIDs, std::size_t limit) {
    const std::string q = searchText(query);
    if (characterCount(q) < 2) return {};
    std::vector<MessageRecipientCandidate> out;
    for (const MessageRecipientMatch& match : ranked(q, candidates, excludeIDs, suggestionScore)) {
        // Tested before adding, so a limit of 0 gives an empty list.
        if (out.size() >= limit) break;
        out.push_back(match.candidate);
    }
    return out;
}

std::vector<MessageRecipientMatch> contenders(std::string_view query,
                                              const std::vector<MessageRecipientCandidate>& candidates,
                                              const std::set<std::string>& excludeIDs) {
    const std::string q = searchText(query);
    if (characterCount(q) < 2) return {};
    std::vector<MessageRecipientMatch> matches = ranked(q, candidates, excludeIDs, minimumScore);
    if (matches.empty()) return matches;
    // A best score of 130 keeps rivals down to 120. With a best of 60 this floor would be 50, but
    // ranked has already cut at minimumScore.
    const double floor = matches.front().score - ambiguityMargin;
    // The list is sorted downwards, so the first score under the floor starts the tail to drop.
    // The best match is never under it, so at least one entry remains.
    matches.erase(std::find_if(matches.begin(), matches.end(),
                               [floor](const MessageRecipientMatch& match) { return match.score < floor; }),
                  matches.end());
    return matches;
}

std::string ambiguityMessage(MessagingPlatform platform, std::string_view recipient,
                             const std::vector<MessageRecipientMatch>& contenders) {
    std::vector<std::string> titles;
    for (const MessageRecipientMatch& match : contenders) {
        // Further contenders are left out of the question without a hint that there are more.
        if (titles.size() == 3) break;
        titles.push_back(match.candidate.title);
    }
    return "I found more than one " + std::string(title(platform)) + " conversation for " + std::string(recipient) +
           ": " + text::join(titles, ", ") + ". Which one did you mean?";
}

}  // namespace MessageRecipientResolver
}  // namespace zorvy
