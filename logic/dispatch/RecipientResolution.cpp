/*
 * Turns a name as the user wrote it into one chat or conversation and, for Instagram, also sends
 * the text there. A resolution combines alias rows from the store with a list fetched from the
 * messaging client at that moment, and the matcher picks from that list. An alias of the same
 * platform lends its id as the preferred candidate, while one of the other platform only changes
 * the words searched for. Remembering is a separate step after the action, and it writes the rows
 * the next lookup reads under the same normalised key.
 */
#include "dispatch/RecipientResolution.h"

#include "common/Text.h"
#include "state/AppStore.h"
#include "tools/ToolContractError.h"
#include "tools/ToolDispatcher.h"

namespace zorvy::dispatch {

namespace {

namespace R = MessageRecipientResolver;

// A chat's id as text: a number's decimal text, a text itself, any other value its JSON.
std::string chatIDText(const Json& chat) {
    // A missing or null id becomes "", which telegramCandidates takes as a reason to skip the
    // chat.
    const auto found = chat.find("id");
    if (found == chat.end() || found->is_null()) return "";
    // The number 42 and the text "42" both give 42. Dumping a text would keep its JSON quotes, so
    // texts are read directly.
    return found->is_string() ? found->get<std::string>() : found->dump();
}

// An entry without a value and one of blanks only both end as "", so callers need a single
// emptiness test.
std::string trimmedText(const Json& arguments, const char* key) {
    return text::trimWhitespaceAndNewlines(JSONText::string(arguments, key).value_or(""));
}

// The name searched on one platform for an alias remembered on the other one: its user name
// there, else its title.
std::string crossPlatformSearchText(const MessageRecipientAlias& alias) {
    return alias.username.empty() ? alias.recipientTitle : alias.username;
}

// The alias of the normalised key on `platform`, else (second) of any platform.
struct AliasLookup {
    std::optional<MessageRecipientAlias> own;
    std::optional<MessageRecipientAlias> any;
};

// The key must already be normalised, because rememberRecipient stores its rows under normalised
// names.
AliasLookup lookUpAliases(const AppStore& store, std::int64_t userId, const std::string& key, MessagingPlatform platform) {
    AliasLookup found;
    found.own = store.messageRecipientAlias(userId, key, platform);
    // The query without a platform runs only when the first one found nothing, so at most one of
    // the two fields is set.
    if (!found.own) found.any = store.messageRecipientAlias(userId, key, std::nullopt);
    return found;
}

std::string searchTextFor(const AliasLookup& aliases, MessagingPlatform platform, const std::string& recipient) {
    const std::optional<MessageRecipientAlias>& alias = aliases.own ? aliases.own : aliases.any;
    // With "mum" remembered only for Instagram under the user name anna.k, a Telegram search looks
    // for "anna.k". An alias of the requested platform leaves the words as written, since its id
    // does the steering.
    if (alias && alias->platform != platform) return crossPlatformSearchText(*alias);
    return recipient;
}

// The best match and, for a fuzzy one, its contenders.
ResolvedRecipient resolved(const std::string& search, const std::vector<MessageRecipientCandidate>& candidates,
                           const std::optional<MessageRecipientAlias>& preferred, MessagingPlatform platform) {
    ResolvedRecipient out;
    // Callers pass only the platform's own alias here; an id of the other platform would mean
    // nothing in this candidate list.
    const std::optional<std::string> preferredID = preferred ? std::optional(preferred->recipientId) : std::nullopt;
    out.match = R::bestMatch(search, candidates, preferredID, platform);
    // Skipping the contenders for a preferred match keeps a remembered name usable: with two chats
    // called "Anna", the alias settles the choice and ambiguous() stays false.
    if (out.match && out.match->score != R::preferredScore) out.contenders = R::contenders(search, candidates);
    return out;
}

}  // namespace

RecipientResolution::RecipientResolution(AppStore& store, std::int64_t userId, TelegramMessaging* telegram,
                                         InstagramMessaging* instagram)
    : store_(store), userId_(userId), telegram_(telegram), instagram_(instagram) {}

TelegramMessaging& RecipientResolution::telegram() {
    // The null check waits until the client is needed, so an object built for one platform fails
    // only when the other one is used.
    if (!telegram_) throw ToolContractError(notAvailableMessage("telegram_action"));
    return *telegram_;
}

InstagramMessaging& RecipientResolution::instagram() {
    if (!instagram_) throw ToolContractError(notAvailableMessage("instagram_action"));
    return *instagram_;
}

std::vector<MessageRecipientCandidate> RecipientResolution::telegramCandidates(const std::string& dialogsJSON) {
    std::vector<MessageRecipientCandidate> out;
    const std::vector<Json> chats = JSONText::parseArray(dialogsJSON);
    for (std::size_t i = 0; i < chats.size(); ++i) {
        const Json& chat = chats[i];
        std::string id = chatIDText(chat);
        // A chat without "is_self" yields an empty optional, which differs from true, so it is
        // kept.
        if (id.empty() || JSONText::boolean(chat, "is_self") == std::optional<bool>(true)) continue;
        // The rank comes from the loop index, not from the size of the result: for own chat, Anna,
        // Ben, the ranks are Anna 1 and Ben 2.
        out.push_back(MessageRecipientCandidate{MessagingPlatform::telegram, std::move(id),
                                                JSONText::string(chat, "title").value_or("Telegram chat"),
                                                JSONText::string(chat, "username").value_or(""),
                                                static_cast<std::int64_t>(i)});
    }
    return out;
}

std::vector<MessageRecipientCandidate> RecipientResolution::instagramCandidates(
    const std::vector<InstagramConversation>& list) {
    std::vector<MessageRecipientCandidate> out;
    // Nothing is skipped here, so a candidate's place in the result equals its place in the
    // conversation list.
    for (std::size_t i = 0; i < list.size(); ++i)
        out.push_back(MessageRecipientCandidate{MessagingPlatform::instagram, list[i].participantId, list[i].name,
                                                list[i].username, static_cast<std::int64_t>(i)});
    return out;
}

std::vector<MessageRecipientCandidate> RecipientResolution::telegramRecipientCandidates() {
    return telegramCandidates(telegram().listDialogsJSON(kRecipientListLimit));
}

ResolvedRecipient RecipientResolution::resolveTelegramRecipient(const std::string& recipient) {
    // Normalising serves the alias key alone; the matcher receives the name as written or the
    // other platform's name.
    const AliasLookup aliases = lookUpAliases(store_, userId_, R::normalize(recipient), MessagingPlatform::telegram);
    const std::string search = searchTextFor(aliases, MessagingPlatform::telegram, recipient);
    return resolved(search, telegramRecipientCandidates(), aliases.own, MessagingPlatform::telegram);
}

ForwardTargets RecipientResolution::resolveTelegramForwardTargets(const Json& arguments) {
    ForwardTargets targets;
    targets.fromName = trimmedText(arguments, "from_recipient");
    targets.toName = trimmedText(arguments, "to_recipient");
    // A missing name ends the work before any alias is read or any chat list is requested.
    if (targets.fromName.empty() || targets.toName.empty()) return targets;
    // Each end is refused on its own ambiguity before the other one is listed.
    const auto resolveEnd = [this, &targets](const std::string& name) -> std::optional<MessageRecipientMatch> {
        ResolvedRecipient end = resolveTelegramRecipient(name);
        if (end.match && end.ambiguous())
            targets.refusal = R::ambiguityMessage(MessagingPlatform::telegram, name, end.contenders);
        // An ambiguous and an unresolved end both return nothing, so the checks below stop alike;
        // the caller tells them apart by the refusal.
        return targets.refusal ? std::nullopt : end.match;
    };
    const std::optional<MessageRecipientMatch> from = resolveEnd(targets.fromName);
    if (!from) return targets;
    const std::optional<MessageRecipientMatch> to = resolveEnd(targets.toName);
    if (!to) return targets;
    // The candidates are filled only once both ends have resolved, so an early return leaves both
    // at their defaults.
    targets.from = from->candidate;
    targets.to = to->candidate;
    // The entries go into a copy, which leaves the caller's arguments unchanged.
    Json resolvedArguments = arguments.is_object() ? arguments : Json::object();
    resolvedArguments["from_chat_id"] = from->candidate.id;
    resolvedArguments["to_chat_id"] = to->candidate.id;
    resolvedArguments["from_chat_title"] = from->candidate.title;
    resolvedArguments["to_chat_title"] = to->candidate.title;
    targets.arguments = std::move(resolvedArguments);
    return targets;
}

void RecipientResolution::rememberForwardTargets(const ForwardTargets& targets) {
    // Without arguments the two candidates are still defaults, and remembering them would store
    // aliases for no chat.
    if (!targets.arguments) return;
    rememberRecipient(targets.from, targets.fromName);
    rememberRecipient(targets.to, targets.toName);
}

ResolvedConversation RecipientResolution::resolveInstagramConversation(const std::string& recipient) {
    // Listing first means an absent Instagram client throws before the store is read.
    const std::vector<InstagramConversation> conversations = instagram().conversations(kRecipientListLimit);
    const AliasLookup aliases = lookUpAliases(store_, userId_, R::normalize(recipient), MessagingPlatform::instagram);
    const std::string search = searchTextFor(aliases, MessagingPlatform::instagram, recipient);
    ResolvedRecipient found = resolved(search, instagramCandidates(conversations), aliases.own, MessagingPlatform::instagram);
    ResolvedConversation out;
    if (!found.match) return out;
    // The match holds only a candidate, so its conversation is found again by participant id. If
    // none has that id, the result stays empty, and match and conversation are set together or not
    // at all.
    for (const InstagramConversation& conversation : conversations)
        if (conversation.participantId == found.match->candidate.id) {
            out.conversation = conversation;
            out.match = std::move(found.match);
            // The loop must end after these moves, because the id it compares with has been moved
            // away.
            out.contenders = std::move(found.contenders);
            break;
        }
    return out;
}

void RecipientResolution::rememberRecipient(const MessageRecipientCandidate& candidate, const std::string& alias) {
    const std::string key = R::normalize(alias);
    if (key.empty()) return;
    store_.saveMessageRecipientAlias(userId_, candidate.platform, key, candidate.id, candidate.title,
                                     candidate.username);
    // The Telegram table takes the same key but no user name.
    if (candidate.platform == MessagingPlatform::telegram)
        store_.saveTelegramAlias(userId_, key, candidate.id, candidate.title);
}

Json RecipientResolution::executeInstagramSend(const std::string& recipient, const std::string& message) {
    const ResolvedConversation found = resolveInstagramConversation(recipient);
    if (!found.match) return Json{{"message", "I couldn't find " + recipient + " in your Instagram conversations."}};
    if (found.ambiguous())
        return Json{{"message", R::ambiguityMessage(MessagingPlatform::instagram, recipient, found.contenders)}};
    // Remembering follows the send, so a send that throws stores no alias.
    instagram().sendText(found.match->candidate.id, message);
    rememberRecipient(found.match->candidate, recipient);
    // The replies name the title of the chosen conversation, which shows the user where the text
    // went even when the request used a nickname.
    const std::string& name = found.match->candidate.title;
    return Json{{"message", "Sent the Instagram message to " + name + "."},
                {"direct_reply", "I sent the message to " + name + " on Instagram."}};
}

}  // namespace zorvy::dispatch
