#pragma once
// Fuzzy resolution of a spoken recipient name (a person, a user name, a group title) to one
// chat or conversation among those a messaging integration lists. Pure functions over value
// types: no state, no input or output, no errors; every function may run on any thread.
#include "state/MessagingPlatform.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace zorvy {

// "Telegram", "Instagram".
std::string_view title(MessagingPlatform platform);

// One possible recipient as the integration lists it.
struct MessageRecipientCandidate {
    MessagingPlatform platform = MessagingPlatform::telegram;
    std::string id;        // chat id or conversation id, as text
    std::string title;     // display name of the chat or conversation
    std::string username;  // public user name; empty when none
    std::int64_t recencyRank = 0;  // position in the integration's recency order; 0 = newest

    bool operator==(const MessageRecipientCandidate&) const = default;
};

struct MessageRecipientMatch {
    MessageRecipientCandidate candidate;
    double score = 0;

    bool operator==(const MessageRecipientMatch&) const = default;
};

namespace MessageRecipientResolver {

// The least score bestMatch accepts.
inline constexpr double minimumScore = 56.0;
// The least score closestMatches suggests.
inline constexpr double suggestionScore = 30.0;
// The score of a preferred (remembered) recipient; no fuzzy score reaches it.
inline constexpr double preferredScore = 200.0;
// A runner-up within this many points of the best fuzzy match makes a change ambiguous.
inline constexpr double ambiguityMargin = 10.0;

// Latin transliteration, case and diacritics folded, underscores as spaces, then only the
// letter, mark and number runs joined by single spaces. Punctuation alone gives "".
std::string normalize(std::string_view text);

// The candidate's fuzzy score against an already normalised query; 0 when no test matches
// (the recency bonus is added only to a score above 0).
double score(const std::string& normalizedQuery, const MessageRecipientCandidate& candidate);

// The preferred candidate (id `preferredID`, on `preferredPlatform` when given, not
// excluded) at score 200 whatever the query; otherwise the best-scored candidate when it
// reaches minimumScore. The query is trimmed of "@" at both ends and normalised; fewer than
// 2 characters matches nothing but a preferred id.
std::optional<MessageRecipientMatch> bestMatch(std::string_view query,
                                               const std::vector<MessageRecipientCandidate>& candidates,
                                               const std::optional<std::string>& preferredID = std::nullopt,
                                               std::optional<MessagingPlatform> preferredPlatform = std::nullopt,
                                               const std::set<std::string>& excludeIDs = {});

// The candidates scoring suggestionScore or more, best first, at most `limit` of them.
std::vector<MessageRecipientCandidate> closestMatches(std::string_view query,
                                                      const std::vector<MessageRecipientCandidate>& candidates,
                                                      const std::set<std::string>& excludeIDs = {},
                                                      std::size_t limit = 5);

// The fuzzy matches that compete for `query`: the best one when it reaches minimumScore,
// followed by every other candidate scoring minimumScore or more within ambiguityMargin of
// it, best first. Empty when nothing reaches minimumScore. Two or more entries mean the
// name alone does not tell which recipient a change is meant for.
std::vector<MessageRecipientMatch> contenders(std::string_view query,
                                              const std::vector<MessageRecipientCandidate>& candidates,
                                              const std::set<std::string>& excludeIDs = {});

// "I found more than one <platform> conversation for <recipient>: <titles of the first three
// contenders, joined by ", ">. Which one did you mean?"
std::string ambiguityMessage(MessagingPlatform platform, std::string_view recipient,
                             const std::vector<MessageRecipientMatch>& contenders);

}  // namespace MessageRecipientResolver
}  // namespace zorvy
