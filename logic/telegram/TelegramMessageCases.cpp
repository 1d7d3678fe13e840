// Message reading, search, sending and chat action capabilities. Every request waits 30 s at
// most; no case catches what it awaits, so the first failed request or resolution ends the call
// and the requests answered before it stay done.
#include "telegram/TelegramArguments.h"
#include "common/ShownText.h"
#include "telegram/TelegramTDLibService.h"

#include <set>

namespace zorvy {

namespace {

namespace args = TelegramArguments;

constexpr double kMessageCaseTimeout = 30.0;
// Muted for good: the largest 32-bit signed number of seconds TDLib takes.
constexpr std::int64_t kMutedForever = 2147483647;
const char* const kDefaultReactionEmoji = "\xF0\x9F\x91\x8D";  // U+1F44D
const char* const kNoScheduleTime =
    uiKey("Telegram needs a valid schedule time, an ISO 8601 date-time or Unix seconds, for this message.");

// The "messages" of a search or history answer when it is a list of objects, else empty.
Json foundMessageList(const Json& answer) {
    const Json* list = args::value(answer, "messages");
    if (!list || !list->is_array()) return Json::array();
    // One element that is not an object empties the whole list instead of being skipped: an
    // object, a null and another object together give [].
    for (const Json& message : *list)
        if (!message.is_object()) return Json::array();
    return *list;
}

// Shared by sends, replies and edits, so text is formatted the same way in all three.
Json messageTextContent(const std::string& text) {
    return {{"@type", "inputMessageText"}, {"text", args::formatted(text)}};
}

// An options object that holds just its type leaves the rest at TDLib's defaults: sent at once and
// with a notification. The text sends add single keys to it.
Json plainSendOptions() { return {{"@type", "messageSendOptions"}}; }

// The mute flag: a JSON boolean as it is, a number 0 as false; anything else, missing
// included, mutes.
bool muteRequested(const Json& arguments) {
    // A false result ends as mute_for 0 in the request, which turns the notifications back on.
    const Json* value = args::value(arguments, "muted");
    if (!value) return true;
    if (value->is_boolean()) return value->get<bool>();
    if (value->is_number()) return value->get<double>() != 0;
    // Text lands here, so even the string "false" mutes.
    return true;
}

}  // namespace

// Asks the reading cases first. No name occurs in both groups, and the reading cases resolve
// nothing until a name matches, so a send passes through them without a request. The result is
// nullopt when neither group knows the name.
std::optional<Json> TelegramTDLibService::runMessageCase(Call& call, const std::string& name, const Json& arguments,
                                                         std::int64_t messageId) {
    if (auto result = runMessageReadingCase(call, name, arguments, messageId)) return result;
    return runMessageSendingCase(call, name, arguments, messageId);
}

// Wraps what a case found under one key ("dialogs", "messages" or "message"); search_public_chats
// is the exception and hands over TDLib's answer unchanged. The message id matters to
// get_replied_message alone.
std::optional<Json> TelegramTDLibService::runMessageReadingCase(Call& call, const std::string& name,
                                                                const Json& arguments, std::int64_t messageId) {
    // Each case names its own fallback and maximum: 50 and 500 for list_dialogs, 20 and 100 for
    // the searches and the history.
    auto limit = [&](int fallback, int maximum) {
        return boundedLimit(args::value(arguments, "limit"), fallback, maximum);
    };
    auto send = [&](Json request) { return this->request(call, std::move(request), kMessageCaseTimeout); };

    if (name == "list_dialogs") return Json{{"dialogs", listDialogs(call, limit(50, 500))}};
    // Takes no limit from the arguments and filters nothing here: picking out the chats with
    // unread messages is left to whoever reads the rows.
    if (name == "unread_counts") return Json{{"dialogs", listDialogs(call, 500)}};

    if (name == "search_chats") {
        const Json answer = send({{"@type", "searchChats"},
                                  {"query", args::string(args::value(arguments, "query"))},
                                  {"limit", limit(20, 100)}});
        // searchChats answers with bare ids, and chatRows fetches each chat with a request of its
        // own, so 20 hits cost 21 requests.
        return Json{{"dialogs", chatRows(call, args::int64Array(args::value(answer, "chat_ids")))}};
    }
    if (name == "search_public_chats")
        return send({{"@type", "searchPublicChats"}, {"query", args::string(args::value(arguments, "query"))}});

    if (name == "chat_history" || name == "history_by_date") {
        const std::int64_t chatId = resolvedChatID(call, arguments);
        // The date is read for history_by_date alone; chat_history ignores one that is given. A
        // missing or unreadable date does not fail: history_by_date then returns the latest
        // messages just as chat_history does.
        const auto date = name == "history_by_date"
                              ? args::unixDate(args::firstPresent(arguments, {"date", "date_from", "offset_date"}))
                              : std::nullopt;
        if (!date) return Json{{"messages", messages(call, chatId, limit(20, 100))}};
        // TDLib answers with the last message that is not later than the date. The history request
        // starts exactly at that message (offset 0) and runs back in time, so the page holds it
        // and older ones.
        const Json around = send({{"@type", "getChatMessageByDate"}, {"chat_id", chatId}, {"date", *date}});
        // One page from the message nearest the date; no further pages.
        const Json history = send({{"@type", "getChatHistory"},
                                   {"chat_id", chatId},
                                   {"from_message_id", args::int64(args::value(around, "id"))},
                                   {"offset", 0},
                                   {"limit", limit(20, 100)},
                                   {"only_local", false}});
        return Json{{"messages", foundMessageList(history)}};
    }

    if (name == "search_messages" || name == "shared_media" || name == "messages_by_sender") {
        const std::int64_t chatId = resolvedChatID(call, arguments);
        const Json filter = args::searchFilter(arguments, name == "shared_media");
        // The presence of "user" or "sender" asks for a sender, whatever its value.
        const bool bySender = name == "messages_by_sender" || args::value(arguments, "sender") ||
                              args::value(arguments, "user");
        // A null sender searches the messages of everyone. A sender that was asked for but cannot
        // be resolved throws, so the search does not silently widen to all senders.
        const Json sender = bySender ? resolvedSender(call, arguments) : Json(nullptr);
        // Message id 0 with offset 0 starts at the newest message, and one page is fetched, so
        // older hits beyond the limit do not appear.
        const Json answer = send({{"@type", "searchChatMessages"},
                                  {"chat_id", chatId},
                                  {"query", args::string(args::firstPresent(arguments, {"query", "search"}))},
                                  {"sender_id", sender},
                                  {"from_message_id", 0},
                                  {"offset", 0},
                                  {"limit", limit(20, 100)},
                                  {"filter", filter},
                                  {"message_thread_id", 0},
                                  {"saved_messages_topic_id", 0}});
        return Json{{"messages", foundMessageList(answer)}};
    }

    if (name == "global_search") {
        // The date only moves the starting point; no date range is applied.
        const auto date = args::unixDate(args::firstPresent(arguments, {"date", "date_from"}));
        // A null chat list covers all chats, archived ones included.
        const Json answer = send({{"@type", "searchMessages"},
                                  {"chat_list", nullptr},
                                  {"query", args::string(args::firstPresent(arguments, {"query", "search"}))},
                                  {"offset_date", date.value_or(0)},
                                  {"offset_chat_id", 0},
                                  {"offset_message_id", 0},
                                  {"limit", limit(20, 100)},
                                  {"filter", args::searchFilter(arguments, false)},
                                  {"min_date", 0},
                                  {"max_date", 0}});
        return Json{{"messages", foundMessageList(answer)}};
    }

    if (name == "get_replied_message") {
        // The message id names the reply; the answer holds the message it replies to.
        const std::int64_t chatId = resolvedChatID(call, arguments);
        return Json{{"message", send({{"@type", "getRepliedMessage"}, {"chat_id", chatId}, {"message_id", messageId}})}};
    }
    return std::nullopt;
}

// Sorts the name into one of three groups: plain text sends, forwarding, and actions on one chat.
// Each group is recognised by name before a chat is resolved, so an unknown name returns nullopt
// without a request.
std::optional<Json> TelegramTDLibService::runMessageSendingCase(Call& call, const std::string& name,
                                                                const Json& arguments, std::int64_t messageId) {
    // These names share one sendMessage request and differ in the chat, the options and the body
    // alone. A name added here without a test of its own below is sent as ordinary text.
    static const std::set<std::string> textSends = {"send_text",         "post_to_channel", "mention_user",
                                                    "send_silent",       "schedule_message", "send_saved_message",
                                                    "start_bot"};
    auto send = [&](Json request) { return this->request(call, std::move(request), kMessageCaseTimeout); };
    auto flag = [&](const char* key, bool fallback) { return args::boolean(args::value(arguments, key), fallback); };
    auto text = [&](std::initializer_list<const char*> keys) { return args::string(args::firstPresent(arguments, keys)); };

    if (textSends.count(name)) {
        // send_saved_message goes to the user's own chat and ignores a chat in the arguments.
        const std::int64_t chatId =
            name == "send_saved_message" ? savedMessagesChatID(call) : resolvedChatID(call, arguments);
        Json options = plainSendOptions();
        if (name == "send_silent") options["disable_notification"] = true;
        if (name == "schedule_message") {
            // Without a readable time the message would leave at once: refuse before sending.
            const auto date = args::unixDate(args::firstPresent(arguments, {"schedule", "date", "send_date"}));
            // The chat is already resolved at this point, so a call with a bad chat and a bad time
            // reports the chat.
            if (!date) throw TelegramNativeError(kNoScheduleTime);
            options["scheduling_state"] = {{"@type", "messageSchedulingStateSendAtDate"}, {"send_date", *date}};
        }
        // start_bot sends the bare command and ignores a given text. For the other names "text" is
        // asked for before "message".
        const std::string body = name == "start_bot" ? "/start" : text({"text", "message"});
        return send({{"@type", "sendMessage"},
                     {"chat_id", chatId},
                     {"message_thread_id", 0},
                     {"options", std::move(options)},
                     {"input_message_content", messageTextContent(body)}});
    }

    if (name == "forward_messages") {
        // Destination before source, each resolved from its own value alone.
        auto chatFrom = [&](std::initializer_list<const char*> keys) {
            const Json* value = args::firstPresent(arguments, keys);
            // The value goes into a new object because resolvedChatID also reads "recipient" and
            // "chat": given the full arguments, it could return the same chat for both ends. A
            // missing value becomes empty text, which resolvedChatID refuses without a request.
            return resolvedChatID(call, Json{{"chat_id", value ? *value : Json("")}});
        };
        // A plain "chat_id" or "recipient" means the destination; the source has to come from one
        // of the "from_" keys.
        const std::int64_t destination = chatFrom({"to_chat_id", "chat_id", "recipient"});
        const std::int64_t source = chatFrom({"from_chat_id", "from_recipient"});
        // With send_copy false the messages arrive as forwards that show where they came from, not
        // as new messages of the user.
        return send({{"@type", "forwardMessages"},
                     {"chat_id", destination},
                     {"from_chat_id", source},
                     {"message_ids", args::messageIDs(arguments)},
                     {"options", plainSendOptions()},
                     {"send_copy", false},
                     {"remove_caption", false}});
    }

    // This set is the gate for everything below. The last return has no name test of its own, so a
    // name added here without a branch would change the chat's notification settings.
    static const std::set<std::string> chatActions = {
        "reply_text", "edit_message", "delete_messages", "react_message",  "mark_read",  "mark_unread",
        "pin_message", "archive_chat", "unarchive_chat", "pin_chat", "mute_group", "mute_channel",
        "set_chat_notifications"};
    // Has to come before the chat is resolved: otherwise a name that belongs to another group
    // could fail over a missing chat instead of returning nullopt.
    if (!chatActions.count(name)) return std::nullopt;
    const std::int64_t chatId = resolvedChatID(call, arguments);

    // A null quote replies to the message as a whole and not to a part of its text.
    if (name == "reply_text")
        return send({{"@type", "sendMessage"},
                     {"chat_id", chatId},
                     {"reply_to", {{"@type", "inputMessageReplyToMessage"}, {"message_id", messageId}, {"quote", nullptr}}},
                     {"options", plainSendOptions()},
                     {"input_message_content", messageTextContent(text({"text", "message"}))}});
    // "new_text" is asked for before "text", so a call that carries both changes the message to
    // the former.
    if (name == "edit_message")
        return send({{"@type", "editMessageText"},
                     {"chat_id", chatId},
                     {"message_id", messageId},
                     {"input_message_content", messageTextContent(text({"new_text", "text"}))}});
    // Unless "revoke" says otherwise, the messages are deleted for everyone in the chat and not
    // just for the user.
    if (name == "delete_messages")
        return send({{"@type", "deleteMessages"},
                     {"chat_id", chatId},
                     {"message_ids", args::messageIDs(arguments)},
                     {"revoke", flag("revoke", true)}});
    if (name == "react_message") {
        std::string emoji = args::string(args::value(arguments, "emoji"));
        if (emoji.empty()) emoji = kDefaultReactionEmoji;
        // Adding and removing share one object, and the removal names the emoji too: "remove"
        // without an emoji takes back the default one and leaves other reactions alone. The last
        // two keys have a meaning for adding alone.
        return send({{"@type", flag("remove", false) ? "removeMessageReaction" : "addMessageReaction"},
                     {"chat_id", chatId},
                     {"message_id", messageId},
                     {"reaction_type", {{"@type", "reactionTypeEmoji"}, {"emoji", emoji}}},
                     {"is_big", false},
                     {"update_recent_reactions", true}});
    }
    if (name == "mark_read") {
        // A present "message_ids" is read as a list whatever it holds; only a missing one
        // falls back to the message id.
        const Json* ids = args::value(arguments, "message_ids");
        // An empty "message_ids" therefore stays empty, and the message id does not step in.
        // force_read is needed because TDLib otherwise marks messages as read just in chats that
        // have been opened.
        return send({{"@type", "viewMessages"},
                     {"chat_id", chatId},
                     {"message_ids", ids ? args::int64Array(ids) : std::vector<std::int64_t>{messageId}},
                     {"source", {{"@type", "messageSourceChatHistory"}}},
                     {"force_read", true}});
    }
    if (name == "mark_unread")
        return send({{"@type", "toggleChatIsMarkedAsUnread"}, {"chat_id", chatId}, {"is_marked_as_unread", true}});
    if (name == "pin_message") {
        // Unpinning has no capability name of its own in this group; it is reached through this
        // flag.
        if (flag("unpin", false))
            return send({{"@type", "unpinChatMessage"}, {"chat_id", chatId}, {"message_id", messageId}});
        // "notify" is turned round: when it is missing, disable_notification is true and the pin
        // is silent. With only_for_self false, a pin in a private chat shows for both sides.
        return send({{"@type", "pinChatMessage"},
                     {"chat_id", chatId},
                     {"message_id", messageId},
                     {"disable_notification", !flag("notify", false)},
                     {"only_for_self", false}});
    }
    // TDLib keeps a chat in either the main list or the archive, so adding it to one takes it out
    // of the other. Unarchiving is therefore an add as well, and no removal is needed.
    if (name == "archive_chat" || name == "unarchive_chat")
        return send({{"@type", "addChatToList"},
                     {"chat_id", chatId},
                     {"chat_list", {{"@type", name == "archive_chat" ? "chatListArchive" : "chatListMain"}}}});
    // The pin applies to the main list. A false "pinned" unpins the chat, and a missing one pins
    // it.
    if (name == "pin_chat")
        return send({{"@type", "toggleChatIsPinned"},
                     {"chat_list", {{"@type", "chatListMain"}}},
                     {"chat_id", chatId},
                     {"is_pinned", flag("pinned", true)}});
    // mute_group, mute_channel, set_chat_notifications
    return send({{"@type", "setChatNotificationSettings"},
                 {"chat_id", chatId},
                 {"notification_settings",
                  {{"@type", "chatNotificationSettings"},
                   {"use_default_mute_for", false},
                   {"mute_for", muteRequested(arguments) ? kMutedForever : 0}}}});
}

}  // namespace zorvy
