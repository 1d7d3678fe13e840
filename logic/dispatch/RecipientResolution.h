#pragma once
// Spoken recipient names to one Telegram chat or Instagram conversation: remembered aliases
// of the application database first, then the integration's live list through the fuzzy
// resolver. Runs on the calling (turn worker) thread; the store serialises itself and the
// clients serialise their own requests. Nothing is cached between calls.
#include "common/JSONText.h"
#include "dispatch/MessageRecipientResolver.h"
#include "dispatch/MessagingClients.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zorvy {
class AppStore;
}

namespace zorvy::dispatch {

// The chats and conversations listed for one resolution.
inline constexpr int kRecipientListLimit = 100;

// One resolved name: the best match, and for a fuzzy match the candidates competing with
// it (the match first). A remembered alias (score 200) has no contenders.
struct ResolvedRecipient {
    std::optional<MessageRecipientMatch> match;
    std::vector<MessageRecipientMatch> contenders;

    // True when a change must not go ahead on this name alone.
    bool ambiguous() const { return contenders.size() > 1; }
};

// Both ends of a Telegram forward. Exactly one of `arguments` and `refusal` is set when
// both names resolved or one was ambiguous; neither when a name is missing or unresolved.
struct ForwardTargets {
    std::optional<Json> arguments;  // the call's arguments with the four chat entries added
    std::optional<std::string> refusal;
    MessageRecipientCandidate from;
    MessageRecipientCandidate to;
    std::string fromName;  // the names as written, trimmed
    std::string toName;
};

struct ResolvedConversation {
    std::optional<InstagramConversation> conversation;
    std::optional<MessageRecipientMatch> match;
    std::vector<MessageRecipientMatch> contenders;

    bool ambiguous() const { return contenders.size() > 1; }
};

class RecipientResolution {
public:
    // `telegram` and `instagram` may be null when the caller uses only the other platform;
    // every object must outlive this one.
    RecipientResolution(AppStore& store, std::int64_t userId, TelegramMessaging* telegram,
                        InstagramMessaging* instagram);

    // The listed chats as candidates: rank = position in the full list, the user's own chat
    // ("is_self") and chats without id skipped.
    std::vector<MessageRecipientCandidate> telegramRecipientCandidates();
    static std::vector<MessageRecipientCandidate> telegramCandidates(const std::string& dialogsJSON);
    static std::vector<MessageRecipientCandidate> instagramCandidates(const std::vector<InstagramConversation>& list);

    // Telegram alias of the normalised name (preferred chat), else an alias of any platform
    // (its Instagram user name or title searched instead), then the chat list.
    ResolvedRecipient resolveTelegramRecipient(const std::string& recipient);
    // "from_recipient" and "to_recipient"; nothing is remembered here: the caller remembers
    // both with rememberForwardTargets once the forward ran.
    ForwardTargets resolveTelegramForwardTargets(const Json& arguments);
    void rememberForwardTargets(const ForwardTargets& targets);
    // The conversation list first, then the aliases (Instagram preferred), then the list.
    ResolvedConversation resolveInstagramConversation(const std::string& recipient);
    // Upserts the alias normalize(alias) → candidate (both tables for a Telegram candidate);
    // an alias normalising to "" writes nothing. Throws the store's error.
    void rememberRecipient(const MessageRecipientCandidate& candidate, const std::string& alias);
    // Resolves, refuses an ambiguous name, sends, then remembers the name. Returns
    // {"message"} when nothing was sent, else {"message", "direct_reply"}.
    Json executeInstagramSend(const std::string& recipient, const std::string& text);

private:
    TelegramMessaging& telegram();
    InstagramMessaging& instagram();

    AppStore& store_;
    std::int64_t userId_;
    TelegramMessaging* telegram_;
    InstagramMessaging* instagram_;
};

}  // namespace zorvy::dispatch
