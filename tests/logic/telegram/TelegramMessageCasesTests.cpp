// The message reading, search, sending and chat action capabilities against the fake libtdjson:
// the exact requests each case sends, in order, and what it returns.
#include "TelegramSchemaReplay.h"
#include "TelegramTestSupport.h"

#include <gmock/gmock.h>

#include <functional>
#include <map>
#include <set>

// A namespace of its own: the helpers keep short names inside the folder's unity build.
namespace zorvy::testing::message_cases {
namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;

// The refusal tests compare these three texts with StrEq, so a changed word or a missing full stop
// in the service's message fails them.
const std::string kNoChatText = "Telegram needs a valid chat_id, recipient name, or username for this action.";
const std::string kNoUserText = "Telegram needs a valid user_id or username for this action.";
const std::string kNoScheduleText =
    "Telegram needs a valid schedule time, an ISO 8601 date-time or Unix seconds, for this message.";

// The empty "entities" array is part of the expected body: requests are compared whole, so a
// service that left the key out would fail the comparison.
Json formattedText(const std::string& text) {
    return {{"@type", "formattedText"}, {"text", text}, {"entities", Json::array()}};
}
Json textMessage(const std::string& text) { return {{"@type", "inputMessageText"}, {"text", formattedText(text)}}; }
// The default options object holds nothing but its tag, which is what an ordinary message must
// send. The silent and scheduled cases pass their own options in its place, and the other fields
// stay the same. The reply case doesn't use this helper, because its body has "reply_to" and no
// "message_thread_id".
Json sendText(std::int64_t chat, const std::string& text, Json options = {{"@type", "messageSendOptions"}}) {
    return {{"@type", "sendMessage"},
            {"chat_id", chat},
            {"message_thread_id", 0},
            {"options", std::move(options)},
            {"input_message_content", textMessage(text)}};
}
// The limit tells two uses of searchChats apart: the search_chats capability sends 20 unless told
// otherwise, while turning a recipient name into a chat id sends 10.
Json chatSearch(const std::string& query, int limit) {
    return {{"@type", "searchChats"}, {"query", query}, {"limit", limit}};
}
// A `from` of 0 asks for the newest messages. History by date passes the id of the message found
// for the date instead, so the page starts there.
Json historyPage(std::int64_t chat, std::int64_t from, int limit) {
    return {{"@type", "getChatHistory"}, {"chat_id", chat}, {"from_message_id", from}, {"offset", 0},
            {"limit", limit},            {"only_local", false}};
}
// The chat is fixed at 5, so cases using this helper must pass chat_id 5. A search without a
// sender still has to send "sender_id" as an explicit null, which is why callers pass nullptr
// here.
Json chatSearchMessages(const std::string& query, const Json& sender, int limit, const std::string& filter) {
    return {{"@type", "searchChatMessages"},
            {"chat_id", 5},
            {"query", query},
            {"sender_id", sender},
            {"from_message_id", 0},
            {"offset", 0},
            {"limit", limit},
            {"filter", {{"@type", filter}}},
            {"message_thread_id", 0},
            {"saved_messages_topic_id", 0}};
}
// The date goes into "offset_date", with 0 when none was given, while "min_date" and "max_date"
// stay 0 either way. "chat_list" is sent as null, not left out.
Json globalSearch(const std::string& query, std::int64_t date, int limit, const std::string& filter) {
    return {{"@type", "searchMessages"}, {"chat_list", nullptr},  {"query", query},
            {"offset_date", date},       {"offset_chat_id", 0},   {"offset_message_id", 0},
            {"limit", limit},            {"filter", {{"@type", filter}}}, {"min_date", 0},
            {"max_date", 0}};
}
// The limit appears in both loadChats and getChats, and loading must come first. The list is
// complete only when getChats answers with no ids: with ids, a getChat request for each chat would
// be sent too, so the cases using it script kNoChats.
std::vector<Json> dialogRequests(int limit) {
    const Json main = {{"@type", "chatListMain"}};
    return {{{"@type", "loadChats"}, {"chat_list", main}, {"limit", limit}},
            {{"@type", "getChats"}, {"chat_list", main}, {"limit", limit}},
            {{"@type", "getMe"}}};
}
// Adding and removing share one body, so a removal is expected to carry "is_big" and
// "update_recent_reactions" as well; only the "@type" differs.
Json reaction(const std::string& type, const std::string& emoji) {
    return {{"@type", type},
            {"chat_id", 5},
            {"message_id", 3},
            {"reaction_type", {{"@type", "reactionTypeEmoji"}, {"emoji", emoji}}},
            {"is_big", false},
            {"update_recent_reactions", true}};
}
// The ids are passed as a ready JSON array because the cases also cover an empty one and one where
// an unreadable id has become 0.
Json viewed(const Json& ids) {
    return {{"@type", "viewMessages"},
            {"chat_id", 5},
            {"message_ids", ids},
            {"source", {{"@type", "messageSourceChatHistory"}}},
            {"force_read", true}};
}
// Zero seconds unmutes and 2147483647, the largest signed 32-bit value, mutes.
// "use_default_mute_for" must be false in both, otherwise the chat would follow the default and
// "mute_for" would have no effect.
Json muting(std::int64_t seconds) {
    return {{"@type", "setChatNotificationSettings"},
            {"chat_id", 5},
            {"notification_settings",
             {{"@type", "chatNotificationSettings"}, {"use_default_mute_for", false}, {"mute_for", seconds}}}};
}
// One call: the capability, its arguments, answers scripted for it (the last of a type
// repeats), the requests it must send in order (without "@extra") and the result it must
// give, "@extra" left out (null: not compared).
struct MessageCase {
    // Printed with each failure: a whole table runs inside one test, so without it a mismatch
    // could not be traced to its case.
    std::string label;
    // Several names may lead to the same request: post_to_channel and mention_user are expected to
    // send the plain sendMessage that send_text does.
    std::string capability;
    Json arguments;
    // A list of pairs and not a map, because a type may occur more than once and its answers are
    // used in order: two "getChat" entries answer the first and the second getChat request.
    std::vector<std::pair<std::string, Json>> answers;
    std::vector<Json> requests;
    // Cases that only care about the requests leave this out. As null means "not compared", a case
    // cannot use it to demand a null result.
    Json result = nullptr;
};

const Json kOk = {{"@type", "ok"}};
const Json kSent = {{"@type", "message"}, {"id", 77}};
const Json kNoChats = {{"@type", "chats"}, {"chat_ids", Json::array()}};
// The ids differ from those used as offsets in the cases, and "total_count" is there to be
// dropped: the reading capabilities return the messages without it.
const Json kPage = {{"@type", "messages"}, {"total_count", 2},
                    {"messages", {{{"@type", "message"}, {"id", 12}}, {{"@type", "message"}, {"id", 11}}}}};

// Requested limits are brought into 1 to 100 before they are sent: for list_dialogs 300 becomes
// 100, 0 becomes 1, the text "7" becomes 7, and no limit means 50. The message searches and
// chat_history by date use 20 when none is given. unread_counts takes no notice of its limit of 5
// and asks for 100, and search_public_chats sends no limit at all.
std::vector<MessageCase> readingCases() {
    // Only the message array: the capabilities wrap it in an object of their own under "messages",
    // so the rest of TDLib's page must not show up in the result.
    const Json page = kPage["messages"];
    // One message where the case asks for 50. The case expects a single getChatHistory, which
    // shows that a short page is returned as it is and not filled up by a second request.
    const Json shortPage = {{"@type", "messages"}, {"messages", {{{"@type", "message"}, {"id", 30}}}}};
    // The chat id 70 and the user id 7 differ on purpose for the check: the search must name user
    // 7, taken from the chat's type, and would fail if the chat id were used as the sender.
    const Json bob = {{"@type", "chat"}, {"id", 70}, {"type", {{"@type", "chatTypePrivate"}, {"user_id", 7}}}};
    const Json chatSeven = {{"@type", "chat"}, {"id", 7}, {"title", "Ann"}, {"unread_count", 2},
                            {"type", {{"@type", "chatTypePrivate"}, {"user_id", 7}}}};
    // Has no "unread_count", unlike chat 7, so the expected row shows that a missing count is
    // reported as 0.
    const Json chatEight = {{"@type", "chat"}, {"id", 8}, {"title", "Team"},
                            {"type", {{"@type", "chatTypeBasicGroup"}, {"basic_group_id", 1}}}};
    // An answer without a "messages" key must still give an empty list in the result.
    const Json noResult = {{"@type", "foundChatMessages"}, {"total_count", 0}};
    // 2024-01-02T03:04:05Z
    const std::int64_t moment = 1704164645;
    // Date keys are tried in order and the first one present decides, even if it is unreadable:
    // "date" wins over "date_from" and "offset_date", and an empty "date" hides a good
    // "date_from". 08:04:05+05:00 is 03:04:05Z, so it gives `moment`, as does the text
    // "1704164645". Without a readable date no getChatMessageByDate is sent and the newest page is
    // returned. The same happens from id 0 when the message found has no id.
    return {
        {"dialogs: above the maximum", "list_dialogs", {{"limit", 300}}, {{"getChats", kNoChats}}, dialogRequests(100),
         {{"dialogs", Json::array()}}},
        {"dialogs: zero", "list_dialogs", {{"limit", 0}}, {{"getChats", kNoChats}}, dialogRequests(1),
         {{"dialogs", Json::array()}}},
        {"dialogs: default", "list_dialogs", Json::object(), {{"getChats", kNoChats}}, dialogRequests(50)},
        {"dialogs: decimal text", "list_dialogs", {{"limit", "7"}}, {{"getChats", kNoChats}}, dialogRequests(7)},
        {"unread: the first 100", "unread_counts", {{"limit", 5}}, {{"getChats", kNoChats}}, dialogRequests(100),
         {{"dialogs", Json::array()}}},

        {"chats: bounded, no query", "search_chats", {{"limit", 500}}, {{"searchChats", kNoChats}},
         {chatSearch("", 100)}, {{"dialogs", Json::array()}}},
        {"chats: rows of four keys in id order", "search_chats", {{"query", " Ann "}},
         {{"searchChats", {{"@type", "chats"}, {"chat_ids", {7, 8}}}}, {"getChat", chatSeven}, {"getChat", chatEight}},
         {chatSearch("Ann", 20), {{"@type", "getChat"}, {"chat_id", 7}}, {{"@type", "getChat"}, {"chat_id", 8}}},
         {{"dialogs",
           {{{"id", 7}, {"title", "Ann"}, {"unread_count", 2}, {"type", chatSeven["type"]}},
            {{"id", 8}, {"title", "Team"}, {"unread_count", 0}, {"type", chatEight["type"]}}}}}},
        {"chats: ids that are no list", "search_chats", {{"query", "x"}},
         {{"searchChats", {{"@type", "chats"}, {"chat_ids", 7}}}}, {chatSearch("x", 20)}, {{"dialogs", Json::array()}}},
        {"public chats: the answer as it came", "search_public_chats", {{"query", "news"}, {"limit", 3}},
         {{"searchPublicChats", {{"@type", "chats"}, {"total_count", 1}, {"chat_ids", {9}}}}},
         {{{"@type", "searchPublicChats"}, {"query", "news"}}},
         {{"@type", "chats"}, {"total_count", 1}, {"chat_ids", {9}}}},

        {"history: recent page", "chat_history", {{"chat_id", 5}, {"limit", 2}}, {{"getChatHistory", kPage}},
         {historyPage(5, 0, 2)}, {{"messages", page}}},
        {"history: resolved by name", "chat_history", {{"recipient", "Ann"}, {"limit", "2"}},
         {{"searchChats", {{"@type", "chats"}, {"chat_ids", {5}}}}, {"getChatHistory", kPage}},
         {chatSearch("Ann", 10), historyPage(5, 0, 2)}, {{"messages", page}}},
        {"by date: zoned date-time", "history_by_date", {{"chat_id", 5}, {"date", "2024-01-02T08:04:05+05:00"}},
         {{"getChatMessageByDate", {{"@type", "message"}, {"id", 40}}}, {"getChatHistory", kPage}},
         {{{"@type", "getChatMessageByDate"}, {"chat_id", 5}, {"date", moment}}, historyPage(5, 40, 20)},
         {{"messages", page}}},
        {"by date: one page only", "history_by_date", {{"chat_id", 5}, {"date_from", moment}, {"limit", 50}},
         {{"getChatMessageByDate", {{"@type", "message"}, {"id", 40}}}, {"getChatHistory", shortPage}},
         {{{"@type", "getChatMessageByDate"}, {"chat_id", 5}, {"date", moment}}, historyPage(5, 40, 50)},
         {{"messages", shortPage["messages"]}}},
        {"by date: date before offset_date; no id", "history_by_date",
         {{"chat_id", 5}, {"offset_date", 1}, {"date", "1704164645"}},
         {{"getChatMessageByDate", {{"@type", "message"}}}, {"getChatHistory", {{"@type", "messages"}}}},
         {{{"@type", "getChatMessageByDate"}, {"chat_id", 5}, {"date", moment}}, historyPage(5, 0, 20)},
         {{"messages", Json::array()}}},
        {"by date: no date word", "history_by_date", {{"chat_id", 5}, {"date", "yesterday"}, {"limit", 2}},
         {{"getChatHistory", kPage}}, {historyPage(5, 0, 2)}, {{"messages", page}}},
        {"by date: an empty date hides date_from", "history_by_date",
         {{"chat_id", 5}, {"date", ""}, {"date_from", moment}, {"limit", 2}}, {{"getChatHistory", kPage}},
         {historyPage(5, 0, 2)}, {{"messages", page}}},

        {"search: links, query from search", "search_messages", {{"chat_id", 5}, {"search", "pdf"}, {"filter", "links"}},
         {{"searchChatMessages", kPage}}, {chatSearchMessages("pdf", nullptr, 20, "searchMessagesFilterUrl")},
         {{"messages", page}}},
        {"search: everything by default", "search_messages", {{"chat_id", 5}, {"query", "a"}, {"search", "b"}, {"limit", 0}},
         {{"searchChatMessages", noResult}}, {chatSearchMessages("a", nullptr, 1, "searchMessagesFilterEmpty")},
         {{"messages", Json::array()}}},
        {"search: a non-object message empties the list", "search_messages", {{"chat_id", 5}},
         {{"searchChatMessages", {{"@type", "foundChatMessages"}, {"messages", {{{"@type", "message"}}, 3}}}}},
         {chatSearchMessages("", nullptr, 20, "searchMessagesFilterEmpty")}, {{"messages", Json::array()}}},
        {"search: a sender key asks for a sender", "search_messages", {{"chat_id", 5}, {"sender", 9}},
         {{"searchChatMessages", kPage}},
         {chatSearchMessages("", {{"@type", "messageSenderUser"}, {"user_id", 9}}, 20, "searchMessagesFilterEmpty")}},
        {"media: photos by default", "shared_media", {{"chat_id", 5}, {"limit", 200}}, {{"searchChatMessages", kPage}},
         {chatSearchMessages("", nullptr, 100, "searchMessagesFilterPhoto")}},
        {"media: media_type before filter", "shared_media", {{"chat_id", 5}, {"media_type", "video"}, {"filter", "links"}},
         {{"searchChatMessages", kPage}}, {chatSearchMessages("", nullptr, 20, "searchMessagesFilterVideo")}},
        {"by sender: username looked up", "messages_by_sender", {{"chat_id", 5}, {"from_user", "@bob"}},
         {{"searchPublicChat", bob}, {"searchChatMessages", kPage}},
         {{{"@type", "searchPublicChat"}, {"username", "bob"}},
          chatSearchMessages("", {{"@type", "messageSenderUser"}, {"user_id", 7}}, 20, "searchMessagesFilterEmpty")},
         {{"messages", page}}},

        {"global: dated, bounded", "global_search", {{"query", "rent"}, {"date_from", "2024-01-02T03:04:05Z"}, {"limit", 500}},
         {{"searchMessages", kPage}}, {globalSearch("rent", moment, 100, "searchMessagesFilterEmpty")},
         {{"messages", page}}},
        {"global: no date, filtered, no messages", "global_search", {{"search", "x"}, {"media_type", "document"}},
         {{"searchMessages", {{"@type", "foundMessages"}}}},
         {globalSearch("x", 0, 20, "searchMessagesFilterDocument")}, {{"messages", Json::array()}}},

        {"replied: message 0 without an id", "get_replied_message", {{"chat_id", 5}},
         {{"getRepliedMessage", {{"@type", "message"}, {"id", 2}}}},
         {{{"@type", "getRepliedMessage"}, {"chat_id", 5}, {"message_id", 0}}},
         {{"message", {{"@type", "message"}, {"id", 2}}}}},
        {"replied: the id as text", "get_replied_message", {{"chat_id", 5}, {"message_id", "31"}},
         {{"getRepliedMessage", {{"@type", "message"}, {"id", 2}}}},
         {{{"@type", "getRepliedMessage"}, {"chat_id", 5}, {"message_id", 31}}}},
    };
}

// Missing values are mostly sent on, not refused: no text becomes an empty text, and a reply
// without a message id points at message 0. Text is trimmed, and an id given as text, such as
// "-100", is sent as a number.
std::vector<MessageCase> sendingCases() {
    // The same moment as in the reading cases, 2024-01-02T03:04:05Z, so the date-time text and
    // both ways of writing Unix seconds must end in one value.
    const std::int64_t moment = 1704164645;
    // Builds the options that make a sendMessage a scheduled one; the date sits inside
    // "scheduling_state", not beside the other options.
    auto scheduled = [](std::int64_t date) {
        return Json{{"@type", "messageSendOptions"},
                    {"scheduling_state", {{"@type", "messageSchedulingStateSendAtDate"}, {"send_date", date}}}};
    };
    // Similar arguments are read differently by different capabilities. delete_messages turns {1,
    // "2"} into 1 and 2 and falls back to message_id when the list is empty, while mark_read turns
    // "x" into 0 and a "message_ids" of 6 into an empty list, ignoring message_id. The text
    // "false" turns "pinned" off, but for "muted" only the value false or the number 0 unmutes:
    // the text "false" and null both mute. "unpin" wins over "notify".
    return {
        {"text: trimmed", "send_text", {{"chat_id", 5}, {"text", " hi "}}, {}, {sendText(5, "hi")}, kSent},
        {"text: text before message", "send_text", {{"chat_id", 5}, {"text", "a"}, {"message", "b"}}, {},
         {sendText(5, "a")}},
        {"text: message", "post_to_channel", {{"chat_id", "-100"}, {"message", "news"}}, {}, {sendText(-100, "news")}},
        {"text: missing is empty", "mention_user", {{"chat_id", 5}}, {}, {sendText(5, "")}},
        {"silent", "send_silent", {{"chat_id", 5}, {"text", "psst"}}, {},
         {sendText(5, "psst", {{"@type", "messageSendOptions"}, {"disable_notification", true}})}},
        {"schedule: date-time", "schedule_message", {{"chat_id", 5}, {"text", "later"}, {"schedule", "2024-01-02T03:04:05Z"}},
         {}, {sendText(5, "later", scheduled(moment))}},
        {"schedule: date", "schedule_message", {{"chat_id", 5}, {"text", "later"}, {"date", moment}, {"send_date", 1}}, {},
         {sendText(5, "later", scheduled(moment))}},
        {"schedule: send_date text", "schedule_message", {{"chat_id", 5}, {"send_date", "1704164645"}}, {},
         {sendText(5, "", scheduled(moment))}},
        {"saved: other chat ignored", "send_saved_message", {{"chat_id", 5}, {"text", "note"}},
         {{"getMe", {{"@type", "user"}, {"id", 100}}}, {"createPrivateChat", {{"@type", "chat"}, {"id", 101}}}},
         {{{"@type", "getMe"}}, {{"@type", "createPrivateChat"}, {"user_id", 100}, {"force", false}}, sendText(101, "note")}},
        {"bot: always /start", "start_bot", {{"chat_id", 5}, {"text", "hello"}}, {}, {sendText(5, "/start")}},

        {"reply: message 0", "reply_text", {{"chat_id", 5}, {"message", "ok"}}, {},
         {{{"@type", "sendMessage"},
           {"chat_id", 5},
           {"reply_to", {{"@type", "inputMessageReplyToMessage"}, {"message_id", 0}, {"quote", nullptr}}},
           {"options", {{"@type", "messageSendOptions"}}},
           {"input_message_content", textMessage("ok")}}}},
        {"edit: new_text first", "edit_message", {{"chat_id", 5}, {"message_id", 3}, {"new_text", "b"}, {"text", "a"}},
         {{"editMessageText", kSent}},
         {{{"@type", "editMessageText"}, {"chat_id", 5}, {"message_id", 3}, {"input_message_content", textMessage("b")}}},
         kSent},
        {"delete: for everyone by default", "delete_messages", {{"chat_id", 5}, {"message_ids", {1, "2"}}}, {},
         {{{"@type", "deleteMessages"}, {"chat_id", 5}, {"message_ids", {1, 2}}, {"revoke", true}}}, kOk},
        {"delete: revoke no; empty list takes message_id", "delete_messages",
         {{"chat_id", 5}, {"message_ids", Json::array()}, {"message_id", 7}, {"revoke", "no"}}, {},
         {{{"@type", "deleteMessages"}, {"chat_id", 5}, {"message_ids", {7}}, {"revoke", false}}}},
        {"delete: neither key", "delete_messages", {{"chat_id", 5}}, {},
         {{{"@type", "deleteMessages"}, {"chat_id", 5}, {"message_ids", {0}}, {"revoke", true}}}},
        {"forward: to_chat_id before chat_id", "forward_messages",
         {{"to_chat_id", 9}, {"chat_id", 5}, {"from_chat_id", "3"}, {"message_id", 4}}, {{"forwardMessages", kSent}},
         {{{"@type", "forwardMessages"},
           {"chat_id", 9},
           {"from_chat_id", 3},
           {"message_ids", {4}},
           {"options", {{"@type", "messageSendOptions"}}},
           {"send_copy", false},
           {"remove_caption", false}}}},
        {"forward: names, destination first", "forward_messages",
         {{"recipient", "Ann"}, {"from_recipient", "Team"}, {"message_ids", {1, 2}}},
         {{"searchChats", {{"@type", "chats"}, {"chat_ids", {9}}}}, {"searchChats", {{"@type", "chats"}, {"chat_ids", {3}}}},
          {"forwardMessages", kSent}},
         {chatSearch("Ann", 10), chatSearch("Team", 10),
          {{"@type", "forwardMessages"},
           {"chat_id", 9},
           {"from_chat_id", 3},
           {"message_ids", {1, 2}},
           {"options", {{"@type", "messageSendOptions"}}},
           {"send_copy", false},
           {"remove_caption", false}}}},
        {"react: thumbs-up by default", "react_message", {{"chat_id", 5}, {"message_id", 3}}, {},
         {reaction("addMessageReaction", "\xF0\x9F\x91\x8D")}, kOk},
        {"react: remove keeps every field", "react_message",
         {{"chat_id", 5}, {"message_id", 3}, {"remove", "yes"}, {"emoji", "\xE2\x9D\xA4"}}, {},
         {reaction("removeMessageReaction", "\xE2\x9D\xA4")}},
        {"read: the one id", "mark_read", {{"chat_id", 5}, {"message_id", 4}}, {}, {viewed({4})}},
        {"read: a list", "mark_read", {{"chat_id", 5}, {"message_ids", {1, "x"}}, {"message_id", 4}}, {}, {viewed({1, 0})}},
        {"read: a single number is no list", "mark_read", {{"chat_id", 5}, {"message_ids", 6}, {"message_id", 4}}, {},
         {viewed(Json::array())}},
        {"unread", "mark_unread", {{"chat_id", 5}}, {},
         {{{"@type", "toggleChatIsMarkedAsUnread"}, {"chat_id", 5}, {"is_marked_as_unread", true}}}},
        {"pin: silently by default", "pin_message", {{"chat_id", 5}, {"message_id", 3}}, {},
         {{{"@type", "pinChatMessage"}, {"chat_id", 5}, {"message_id", 3}, {"disable_notification", true},
           {"only_for_self", false}}}},
        {"pin: notify", "pin_message", {{"chat_id", 5}, {"message_id", 3}, {"notify", true}}, {},
         {{{"@type", "pinChatMessage"}, {"chat_id", 5}, {"message_id", 3}, {"disable_notification", false},
           {"only_for_self", false}}}},
        {"pin: unpin", "pin_message", {{"chat_id", 5}, {"message_id", 3}, {"unpin", 1}, {"notify", true}}, {},
         {{{"@type", "unpinChatMessage"}, {"chat_id", 5}, {"message_id", 3}}}},
        {"archive", "archive_chat", {{"chat_id", 5}}, {},
         {{{"@type", "addChatToList"}, {"chat_id", 5}, {"chat_list", {{"@type", "chatListArchive"}}}}}},
        {"unarchive", "unarchive_chat", {{"chat_id", 5}}, {},
         {{{"@type", "addChatToList"}, {"chat_id", 5}, {"chat_list", {{"@type", "chatListMain"}}}}}},
        {"pin chat: by default", "pin_chat", {{"chat_id", 5}}, {},
         {{{"@type", "toggleChatIsPinned"}, {"chat_list", {{"@type", "chatListMain"}}}, {"chat_id", 5}, {"is_pinned", true}}}},
        {"pin chat: off", "pin_chat", {{"chat_id", 5}, {"pinned", "false"}}, {},
         {{{"@type", "toggleChatIsPinned"}, {"chat_list", {{"@type", "chatListMain"}}}, {"chat_id", 5}, {"is_pinned", false}}}},
        {"mute: by default", "mute_group", {{"chat_id", 5}}, {}, {muting(2147483647)}, kOk},
        {"mute: false unmutes", "mute_channel", {{"chat_id", 5}, {"muted", false}}, {}, {muting(0)}},
        {"mute: the text false mutes", "mute_channel", {{"chat_id", 5}, {"muted", "false"}}, {}, {muting(2147483647)}},
        {"mute: 0 unmutes", "set_chat_notifications", {{"chat_id", 5}, {"muted", 0}}, {}, {muting(0)}},
        {"mute: 1 mutes", "set_chat_notifications", {{"chat_id", 5}, {"muted", 1}}, {}, {muting(2147483647)}},
        {"mute: null mutes", "set_chat_notifications", {{"chat_id", 5}, {"muted", nullptr}}, {}, {muting(2147483647)}},
    };
}

// Each call runs against a freshly scripted fake, then the requests the fake recorded are read
// back. A test must therefore call script() before each executeCapability whose requests it
// checks, and read work() before the next script().
class TelegramMessageCases : public TelegramFakeFixture {
protected:
    void SetUp() override {
        // The base fixture must be set up first, since script() works on its `fake`.
        TelegramFakeFixture::SetUp();
        script({});
    }
    // A fresh fake: signed in, `answers` first, then a plain answer for every other request.
    void script(const std::vector<std::pair<std::string, Json>>& answers) {
        // Cases in a loop share one fake. Resetting it comes before the answers are queued, and it
        // keeps requests of the previous case out of this case's comparison.
        fake->reset();
        fake->state("authorizationStateReady");
        // Types the case answers itself. They get no plain answer below: the last answer of a type
        // repeats, so a plain one queued behind a scripted one would replace it from the second
        // request on.
        std::set<std::string> scripted;
        for (const auto& [type, answer] : answers) {
            fake->answer(type, answer);
            scripted.insert(type);
        }
        // Answers with content for common requests. searchChats finds nobody here, so a name
        // resolves only if the case scripts a match. Types in neither list, such as getChats,
        // getChat or getChatMessageByDate, have to be scripted by the case that causes them.
        const std::map<std::string, Json> plain = {
            {"sendMessage", kSent},       {"getMe", {{"@type", "user"}, {"id", 100}}},
            {"loadChats", kOk},           {"searchChats", kNoChats},
            {"getChatHistory", kPage},    {"searchChatMessages", kPage},
            {"searchMessages", kPage},    {"forwardMessages", {{"@type", "messages"}, {"messages", Json::array()}}},
        };
        for (const auto& [type, answer] : plain)
            if (!scripted.count(type)) fake->answer(type, answer);
        // Requests whose success is just "ok". A new capability that ends in such a request needs
        // its type added here, or an answer in each of its cases.
        for (const char* type : {"deleteMessages", "addMessageReaction", "removeMessageReaction", "viewMessages",
                                 "toggleChatIsMarkedAsUnread", "pinChatMessage", "unpinChatMessage", "addChatToList",
                                 "toggleChatIsPinned", "setChatNotificationSettings"})
            if (!scripted.count(type)) fake->answer(type, kOk);
    }
    std::vector<Json> work() const { return fake->sentWork(); }
    // Takes a copy, so removing the tag leaves the caller's request as it was.
    static Json withoutExtra(Json object) {
        object.erase("@extra");
        return object;
    }
    // The tables cannot know the tag a request will carry, so it is removed before comparing.
    // work() keeps it, because runAll matches it against the tag of the answer.
    std::vector<Json> workWithoutExtra() const {
        std::vector<Json> out;
        for (const Json& r : work()) out.push_back(withoutExtra(r));
        return out;
    }
    // Runs every case, checks its requests and result; returns every request sent.
    std::vector<Json> runAll(const std::vector<MessageCase>& cases) {
        // Keeps the requests with their "@extra"; a caller that wants the bare bodies has to
        // remove it.
        std::vector<Json> all;
        for (const MessageCase& c : cases) {
            script(c.answers);
            Json result;
            try {
                result = service->executeCapability(c.capability, c.arguments);
            } catch (const std::exception& e) {
                // Records the failure and goes on with the next case, so one throwing case does
                // not hide the others. Its requests are neither compared nor returned.
                ADD_FAILURE() << c.label << ": " << e.what();
                continue;
            }
            // Compares the whole list, so a request too many, one missing, a wrong order or an
            // unexpected field all fail.
            EXPECT_EQ(workWithoutExtra(), c.requests) << c.label;
            if (!c.result.is_null()) {
                // TDLib's own answer, as the result or wrapped under "message", keeps the tag of
                // the request it answers.
                Json compared = result;
                // A reference into the copy, so erasing the tag below also changes `compared`. For
                // get_replied_message it refers to the object under "message", and for
                // delete_messages to the result itself.
                Json& answer = compared.contains("message") ? compared["message"] : compared;
                // Results the service builds itself, such as {"dialogs": []}, have no "@type" and
                // so no tag to check.
                if (answer.contains("@type") && !work().empty()) {
                    // The returned answer belongs to the last request: send_saved_message sends
                    // getMe and createPrivateChat before the sendMessage whose answer it returns.
                    // If the answer had no tag, the lookup would yield null and the comparison
                    // would fail.
                    EXPECT_EQ(answer["@extra"], work().back()["@extra"]) << c.label;
                }
                answer.erase("@extra");
                EXPECT_EQ(compared, c.result) << c.label;
            }
            // Must happen before the next case, whose script() resets the fake.
            for (const Json& r : work()) all.push_back(r);
        }
        return all;
    }
    // The exception must be a TelegramNativeError and its text must match in full. The matcher
    // calls its subject itself, so it has to be given a lambda and not the result of a call.
    auto failsWith(const std::string& message) { return ThrowsMessage<TelegramNativeError>(StrEq(message)); }
};

TEST_F(TelegramMessageCases, ReadingRequestsAndResults) { runAll(readingCases()); }

TEST_F(TelegramMessageCases, SendingRequestsAndResults) { runAll(sendingCases()); }

// The tables only show that the service sends what the tests expect; here the same requests go to
// the library's own parser, so a field both sides got wrong is noticed too. The cases run again
// for this, so a broken one is reported here as well.
TEST_F(TelegramMessageCases, EveryRequestParsesInTheRealLibrary) {
    std::vector<Json> requests = runAll(readingCases());
    for (const Json& r : runAll(sendingCases())) requests.push_back(r);
    // Leaves only the request bodies for the parser.
    for (Json& r : requests) r.erase("@extra");
    // Guards against an empty pass: if the cases threw and left few requests, there would be
    // nothing unreadable to find and the check below would succeed.
    ASSERT_GT(requests.size(), 60u);
    EXPECT_EQ(unreadableTDLibRequests(requests), std::vector<std::string>{});
}

// Rows of list_dialogs and unread_counts have twelve keys, against four for search_chats, and both
// capabilities must give the same rows for the same chats.
TEST_F(TelegramMessageCases, DialogRowsKeepEveryChatWithTheirKeys) {
    // Called before each of the two capabilities, so that both start from the same answers. The
    // getChat answers are queued in the order of the ids: chat 1 first, then chat 2.
    auto twoChats = [&] {
        script({{"getChats", {{"@type", "chats"}, {"chat_ids", {1, 2}}}},
                {"getChat", {{"@type", "chat"}, {"id", 1}, {"title", "Quiet"}, {"unread_count", 0}}},
                {"getChat", {{"@type", "chat"}, {"id", 2}, {"title", "Busy"}, {"unread_count", 4}}}});
    };
    twoChats();
    const Json unread = service->executeCapability("unread_counts", Json::object());
    // Stops the test when the count is wrong, since the lines below index into the array and
    // reading past its end is undefined for a const value.
    ASSERT_EQ(unread["dialogs"].size(), 2u);
    // The chat without unread messages stays in the list; unread_counts does not filter.
    EXPECT_EQ(unread["dialogs"][0]["unread_count"], 0);
    EXPECT_EQ(unread["dialogs"][1]["unread_count"], 4);
    for (const Json& row : unread["dialogs"]) EXPECT_EQ(row.size(), 12u) << row.dump();
    twoChats();
    const Json listed = service->executeCapability("list_dialogs", {{"limit", 2}});
    EXPECT_EQ(listed["dialogs"], unread["dialogs"]);
}

// A "chat_id" that is present but empty is refused at once: the recipient "Ann" is not tried,
// which would have shown up as a searchChats request. schedule_message gets no time here either,
// so the chat error also has to come before the one about the time.
TEST_F(TelegramMessageCases, ChatResolutionFailsBeforeAnyRequestOfTheCase) {
    for (const std::string name : {"chat_history", "history_by_date", "search_messages", "shared_media",
                                   "messages_by_sender", "get_replied_message", "send_text", "schedule_message",
                                   "reply_text", "edit_message", "delete_messages", "react_message", "mark_read",
                                   "mark_unread", "pin_message", "archive_chat", "pin_chat", "mute_group"}) {
        script({});
        EXPECT_THAT([&] { service->executeCapability(name, {{"chat_id", ""}, {"recipient", "Ann"}, {"text", "x"}}); },
                    failsWith(kNoChatText))
            << name;
        // An empty list proves the refusal came without a name lookup.
        EXPECT_TRUE(work().empty()) << name;
    }
}

// The chat is given by id and needs no request, so what is left is the sender. An empty "user"
// hides the usable "sender" 9, just as an empty chat_id hides a recipient, and an unknown username
// ends the call with TDLib's own message before searchChatMessages is sent.
TEST_F(TelegramMessageCases, SenderResolutionFailsBeforeTheSearch) {
    struct Case {
        std::string capability;
        Json arguments;
        std::string message;
        std::vector<std::string> requests;
    };
    const std::vector<Case> cases = {
        {"messages_by_sender", {{"chat_id", 5}}, kNoUserText, {}},
        {"search_messages", {{"chat_id", 5}, {"user", ""}, {"sender", 9}}, kNoUserText, {}},
        {"shared_media", {{"chat_id", 5}, {"user", "@ghost"}}, "USERNAME_NOT_OCCUPIED", {"searchPublicChat"}},
    };
    for (const Case& c : cases) {
        // Scripted for all three cases, but only the one with "@ghost" gets as far as asking for
        // it.
        script({{"searchPublicChat", {{"@type", "error"}, {"code", 400}, {"message", "USERNAME_NOT_OCCUPIED"}}}});
        EXPECT_THAT([&] { service->executeCapability(c.capability, c.arguments); }, failsWith(c.message)) << c.capability;
        // The types are enough here, as the request bodies are checked by the tables.
        std::vector<std::string> types;
        for (const Json& r : work()) types.push_back(r["@type"]);
        EXPECT_EQ(types, c.requests) << c.capability;
    }
}

TEST_F(TelegramMessageCases, ASchedulingTimeIsRequired) {
    // No readable time refuses after the chat is known and before anything is sent; a present
    // "schedule" that is no date is not passed over for a later key.
    for (const Json& arguments : {Json{{"recipient", "Ann"}, {"text", "x"}},
                                  Json{{"recipient", "Ann"}, {"schedule", "tomorrow 9am"}, {"date", 1704164645}},
                                  Json{{"recipient", "Ann"}, {"schedule", "2024-01-02T03:04:05.5Z"}},
                                  Json{{"recipient", "Ann"}, {"date", nullptr}, {"send_date", 1704164645}}}) {
        // "Ann" resolves to chat 5, so the name lookup succeeds and the time is the only thing
        // left to refuse. Fractional seconds count as unreadable, and a "date" of null hides the
        // good "send_date" behind it.
        script({{"searchChats", {{"@type", "chats"}, {"chat_ids", {5}}}}});
        EXPECT_THAT([&] { service->executeCapability("schedule_message", arguments); }, failsWith(kNoScheduleText))
            << arguments.dump();
        // Exactly one request: the chat was looked up and no sendMessage followed.
        EXPECT_EQ(workWithoutExtra(), std::vector<Json>{chatSearch("Ann", 10)}) << arguments.dump();
    }
    // The chat still comes first.
    script({});
    // Chat and time are both missing, and the message must be the one about the chat.
    EXPECT_THAT([&] { service->executeCapability("schedule_message", {{"text", "x"}}); }, failsWith(kNoChatText));
}

// Each case lists the request types up to the failing one. A longer list would mean the service
// carried on after an error, and a shorter one that it gave up too early.
TEST_F(TelegramMessageCases, MultiRequestCasesStopAtTheFirstError) {
    const Json notFound = {{"@type", "error"}, {"code", 404}, {"message", "Not Found"}};
    struct Case {
        std::string label;
        std::string capability;
        Json arguments;
        std::vector<std::pair<std::string, Json>> answers;
        std::string message;
        std::vector<std::string> requests;
    };
    // Chat 9 is not asked for once chat 8 has failed. With two unknown names forward_messages
    // sends one searchChats, for the destination; once "Ann" is found, the absent source is
    // refused without a request. A getMe answer without an id stops before createPrivateChat. An
    // empty text is not refused by the service: it is sent, and the error TDLib returns becomes
    // the exception's text.
    const std::vector<Case> cases = {
        {"a chat row fails", "search_chats", {{"query", "a"}},
         {{"searchChats", {{"@type", "chats"}, {"chat_ids", {7, 8, 9}}}}, {"getChat", {{"@type", "chat"}, {"id", 7}}},
          {"getChat", notFound}},
         "Not Found", {"searchChats", "getChat", "getChat"}},
        {"no message at the date", "history_by_date", {{"chat_id", 5}, {"date", 1704164645}},
         {{"getChatMessageByDate", notFound}}, "Not Found", {"getChatMessageByDate"}},
        {"the history page fails", "history_by_date", {{"chat_id", 5}, {"date", 1704164645}},
         {{"getChatMessageByDate", {{"@type", "message"}, {"id", 1}}}, {"getChatHistory", notFound}}, "Not Found",
         {"getChatMessageByDate", "getChatHistory"}},
        {"not a reply", "get_replied_message", {{"chat_id", 5}, {"message_id", 2}}, {{"getRepliedMessage", notFound}},
         "Not Found", {"getRepliedMessage"}},
        {"the destination first", "forward_messages", {{"chat_id", "Nobody Here"}, {"from_chat_id", "Nobody Either"}}, {},
         kNoChatText, {"searchChats"}},
        {"then the source", "forward_messages", {{"to_chat_id", "Ann"}},
         {{"searchChats", {{"@type", "chats"}, {"chat_ids", {9}}}}}, kNoChatText, {"searchChats"}},
        {"no Saved Messages", "send_saved_message", {{"text", "x"}}, {{"getMe", {{"@type", "user"}}}},
         "Telegram could not resolve Saved Messages.", {"getMe"}},
        {"the send refused", "send_text", {{"chat_id", 5}}, {{"sendMessage", {{"@type", "error"}, {"code", 400},
                                                                             {"message", "Message text is empty"}}}},
         "Message text is empty", {"sendMessage"}},
    };
    for (const Case& c : cases) {
        script(c.answers);
        EXPECT_THAT([&] { service->executeCapability(c.capability, c.arguments); }, failsWith(c.message)) << c.label;
        std::vector<std::string> types;
        for (const Json& r : work()) types.push_back(r["@type"]);
        // This comparison shows where the call stopped; the exception's text alone would not, as
        // several cases share "Not Found".
        EXPECT_EQ(types, c.requests) << c.label;
    }
}

}  // namespace
}  // namespace zorvy::testing::message_cases
