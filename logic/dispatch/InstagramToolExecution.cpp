/*
 * Carries out one Instagram tool call and answers in JSON, with a "message" for a refusal or a
 * "followup" holding the fetched rows. The stored link is checked first, then the arguments are
 * located, the client is obtained and the operation text picks the branch. Listing and finding
 * need only the client, while reading, searching and sending go through a RecipientResolution
 * built on the same store and client. The row helpers copy just a few display fields, so
 * conversation and participant ids stay out of the rows.
 */
#include "dispatch/InstagramToolExecution.h"

#include "apps/InstagramFunctionRegistry.h"
#include "dispatch/RecipientResolution.h"
#include "dispatch/TelegramToolExecution.h"
#include "state/AppStore.h"
#include "tools/ToolContractError.h"
#include "tools/ToolDispatcher.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace zorvy::dispatch::InstagramToolExecution {

namespace {

Json conversationRow(const InstagramConversation& conversation) {
    return Json{{"name", conversation.name}, {"username", conversation.username}, {"updated_at", conversation.updatedAt}};
}

Json messageRow(const InstagramMessage& message) {
    return Json{{"sender", message.senderName}, {"text", message.text}, {"created_at", message.createdAt}};
}

// The pointer refers into `object`, so it is valid only while that object lives unchanged; null
// means the key is absent.
const Json* member(const Json& object, const char* key) {
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

}  // namespace

std::int64_t boundedLimit(const Json* value) {
    if (!value || !value->is_number()) return 25;
    // Truncation comes before the clamp: 7.9 gives 7, 0.5 becomes 0 and then 1, and 250 gives 100.
    // NaN is replaced by 1 because clamp would let it through and its cast to an integer is
    // undefined.
    const double whole = std::trunc(value->get<double>());
    return static_cast<std::int64_t>(std::clamp(std::isnan(whole) ? 1.0 : whole, 1.0, 100.0));
}

Json execute(const ToolCall& call, const std::string& originalRequest, AppStore& store, std::int64_t userId,
             const std::function<std::shared_ptr<InstagramMessaging>()>& makeClient) {
    // Returning here keeps an unlinked account from ever reaching `makeClient`.
    if (!store.instagramConnection(userId).connected())
        return Json{{"message", "Instagram is not connected. Open Settings \u2192 Instagram and sign in."}};
    const Json top = call.arguments();
    // The operation and function names are read from the top level for both call forms; only the
    // remaining arguments may be nested.
    const std::string operation = JSONText::string(top, "operation").value_or("");
    const std::string function = JSONText::string(top, "_function").value_or("");
    Json own = top;
    if (call.name == "instagram_function") {
        const Json* nested = member(top, "arguments");
        // A missing or non-object "arguments" becomes an empty object, so later lookups find
        // nothing and fall back to their defaults, such as a limit of 25.
        own = nested && nested->is_object() ? *nested : Json::object();
    }
    const std::shared_ptr<InstagramMessaging> client = makeClient();
    if (!client) throw ToolContractError(notAvailableMessage(call.name));
    const std::int64_t limit = boundedLimit(member(own, "limit"));

    if (operation == "list_conversations") {
        Json rows = Json::array();
        for (const InstagramConversation& conversation : client->conversations(static_cast<int>(limit))) {
            // The requested count is enforced here as well, so a client that returns more than
            // `limit` conversations cannot lengthen the reply.
            if (static_cast<std::int64_t>(rows.size()) >= limit) break;
            rows.push_back(conversationRow(conversation));
        }
        return Json{{"followup", {{"_kind", "instagram"}, {"operation", operation}, {"conversations", std::move(rows)}}}};
    }
    if (operation == "find_conversations") {
        const std::string query = JSONText::string(own, "query").value_or("");
        const std::vector<InstagramConversation> fetched = client->conversations(kRecipientListLimit);
        // The map points into `fetched`, which must stay alive and unchanged while the rows are
        // built. When two conversations share a participant id, emplace keeps the first.
        std::map<std::string, const InstagramConversation*> byParticipant;
        for (const InstagramConversation& conversation : fetched) byParticipant.emplace(conversation.participantId, &conversation);
        Json rows = Json::array();
        // Matching runs over the whole fetched list, and `limit` caps just the matches. Each match
        // leads back to its conversation by participant id; an id without an entry gives no row.
        for (const MessageRecipientCandidate& match : MessageRecipientResolver::closestMatches(
                 query, RecipientResolution::instagramCandidates(fetched), {}, static_cast<std::size_t>(limit)))
            if (const auto found = byParticipant.find(match.id); found != byParticipant.end())
                rows.push_back(conversationRow(*found->second));
        return Json{{"followup",
                     {{"_kind", "instagram"}, {"operation", operation}, {"query", query}, {"conversations", std::move(rows)}}}};
    }
    // It receives a raw pointer, so the local `client` must stay in scope for as long as
    // `resolution` is used.
    RecipientResolution resolution(store, userId, nullptr, client.get());
    if (operation == "read_conversation" || operation == "search_messages") {
        const std::string recipient = JSONText::string(own, "recipient").value_or("");
        const ResolvedConversation found = resolution.resolveInstagramConversation(recipient);
        // This test has to precede every use of `found.conversation` and `found.match` below.
        if (!found.match) return Json{{"message", "I couldn't find " + recipient + " in your Instagram conversations."}};
        const std::vector<InstagramMessage> messages = client->messages(found.conversation->id);
        // The name is remembered only once the conversation was read.
        resolution.rememberRecipient(found.match->candidate, recipient);
        const std::string query = JSONText::string(own, "query").value_or("");
        const std::string wanted = MessageRecipientResolver::normalize(query);
        Json rows = Json::array();
        for (const InstagramMessage& message : messages) {
            // Rows are counted after filtering, so with a limit of 2 a search goes on past
            // non-matching messages until two have matched.
            if (static_cast<std::int64_t>(rows.size()) >= limit) break;
            // Query and message text are normalized the same way before the substring test. A
            // query that normalizes to nothing matches no message, whereas read_conversation skips
            // the filter and merely echoes the query.
            if (operation == "search_messages" &&
                (wanted.empty() || MessageRecipientResolver::normalize(message.text).find(wanted) == std::string::npos))
                continue;
            rows.push_back(messageRow(message));
        }
        return Json{{"followup",
                     {{"_kind", "instagram"},
                      {"operation", operation},
                      {"conversation", conversationRow(*found.conversation)},
                      {"query", query},
                      {"messages", std::move(rows)}}}};
    }
    if (operation == "send_text") {
        // The gate judges the user's original request, not the call's arguments, and runs before
        // the recipient is resolved, so a refused send looks up nobody.
        const bool authorised = call.name == "instagram_function"
                                    ? apps::InstagramFunctionRegistry::authorizesMutation(function, originalRequest)
                                    : TelegramToolExecution::mutationRequested("send_text", originalRequest);
        if (!authorised) return Json{{"message", "I did not send an Instagram message because it was not clearly requested."}};
        const std::string recipient = JSONText::string(own, "recipient").value_or("");
        // "message" is used only when reading "text" yields no value.
        const std::string text = JSONText::string(own, "text").value_or(JSONText::string(own, "message").value_or(""));
        return resolution.executeInstagramSend(recipient, text);
    }
    throw ToolContractError("Unsupported Instagram operation: " + operation);
}

}  // namespace zorvy::dispatch::InstagramToolExecution
