// Dialog rows of the main chat list and the paged history of one chat.
#include "telegram/TelegramHistoryPager.h"
#include "telegram/TelegramTDLibService.h"
#include "telegram/TDJsonValues.h"

#include <algorithm>

namespace zorvy {

namespace {

// The limit applies to each request separately, not to a whole listing. For 100 chats, listDialogs
// makes 3 opening requests, then one or two per chat, so up to 203 requests can each wait this
// long.
constexpr double kDialogRequestTimeout = 30.0;

// Out-of-range limits are pulled to the nearest bound instead of being refused: 0 and -5 become 1,
// and 500 becomes 100.
int clampedReadLimit(int limit) { return std::clamp(limit, 1, 100); }

// The fallback is used only when JSONText::string yields no value. An empty string that it does
// yield is kept.
std::string textOr(const Json& object, std::string_view key, const std::string& fallback) {
    return JSONText::string(object, key).value_or(fallback);
}

}  // namespace

// Takes mutex_ and checks readiness, then hands over to the overload below. That overload does
// neither itself, so its caller must bring a Call built on a held lock and a session that has
// passed ensureReady.
std::vector<Json> TelegramTDLibService::listDialogs(int limit, const CancellationToken& cancel) {
    std::unique_lock lock(mutex_);
    Call call{lock, cancel};
    ensureReady(call);
    return listDialogs(call, limit);
}

// Builds the rows in three stages: ask for chats to be loaded, read the ordered ids, then look up
// each chat and its user or supergroup. A TelegramNativeError from getChats or getChat ends the
// whole listing, while one from loadChats, getMe, getUser or getSupergroup only leaves a row with
// less detail.
std::vector<Json> TelegramTDLibService::listDialogs(Call& call, int limit) {
    const int n = clampedReadLimit(limit);
    const Json mainList = {{"@type", "chatListMain"}};
    try {
        request(call, {{"@type", "loadChats"}, {"chat_list", mainList}, {"limit", n}}, kDialogRequestTimeout);
    } catch (const TelegramNativeError&) {
        // Loading more chats is best effort; the list below is what counts.
    }
    const Json chats = request(call, {{"@type", "getChats"}, {"chat_list", mainList}, {"limit", n}},
                               kDialogRequestTimeout);
    std::vector<std::int64_t> ids;
    if (auto list = chats.find("chat_ids"); list != chats.end() && list->is_array()) {
        for (const Json& id : *list) {
            // One id that cannot be read as an integer empties the list and stops the loop, so the
            // caller gets no rows rather than a listing with unnoticed gaps.
            auto value = tdInteger(id);
            if (!value) {
                ids.clear();
                break;
            }
            ids.push_back(*value);
        }
    }
    // Stays empty when getMe fails or gives no readable id. The listing then goes on with is_self
    // false in each row.
    std::optional<std::int64_t> selfId;
    try {
        selfId = tdInteger(request(call, {{"@type", "getMe"}}, kDialogRequestTimeout), "id");
    } catch (const TelegramNativeError&) {
    }

    std::vector<Json> rows;
    for (const std::int64_t id : ids) {
        const Json chat = request(call, {{"@type", "getChat"}, {"chat_id", id}}, kDialogRequestTimeout);
        // Starting from an empty object lets the lookups below run even when the chat has no
        // usable type. They find nothing, and kind keeps its default "chat".
        Json type = Json::object();
        if (auto t = chat.find("type"); t != chat.end() && t->is_object()) type = *t;
        const std::string typeName = textOr(type, "@type", "");
        std::string kind = "chat", username, firstName, lastName;
        bool isSelf = false, isBot = false;
        const auto userId = tdInteger(type, "user_id");
        const auto supergroupId = tdInteger(type, "supergroup_id");
        if ((typeName == "chatTypePrivate" || typeName == "chatTypeSecret") && userId) {
            kind = "user";
            // Decided before getUser is sent, as kind is, so a failed lookup still gives a "user"
            // row with the right is_self and only loses names and the bot flag.
            isSelf = selfId && *selfId == *userId;
            try {
                const Json user = request(call, {{"@type", "getUser"}, {"user_id", *userId}}, kDialogRequestTimeout);
                username = activeUsername(user);
                firstName = textOr(user, "first_name", "");
                lastName = textOr(user, "last_name", "");
                if (auto userType = user.find("type"); userType != user.end())
                    isBot = JSONText::string(*userType, "@type") == "userTypeBot";
            } catch (const TelegramNativeError&) {
            }
        } else if (typeName == "chatTypeSupergroup" && supergroupId) {
            try {
                const Json group = request(call, {{"@type", "getSupergroup"}, {"supergroup_id", *supergroupId}},
                                           kDialogRequestTimeout);
                // The comparison is with an optional value, so a missing is_channel counts as
                // false and gives "group".
                kind = JSONText::boolean(group, "is_channel") == true ? "channel" : "group";
                username = activeUsername(group);
            } catch (const TelegramNativeError&) {
                // A failed request finds kind still at "chat". The reset matters only for an error
                // raised after the assignment above.
                kind = "chat";
            }
        } else if (typeName == "chatTypeBasicGroup") {
            kind = "group";
        }
        // Without a last message the row carries a JSON null here and the date 0, so both keys are
        // present in each row.
        Json lastMessage = nullptr;
        if (auto m = chat.find("last_message"); m != chat.end() && m->is_object()) lastMessage = *m;
        rows.push_back({
            {"id", id},
            {"title", textOr(chat, "title", "Telegram chat")},
            {"username", username},
            {"first_name", firstName},
            {"last_name", lastName},
            {"kind", kind},
            {"is_self", isSelf},
            {"is_bot", isBot},
            {"unread_count", tdInteger(chat, "unread_count").value_or(0)},
            {"last_message", lastMessage},
            {"last_message_date", lastMessage.is_object() ? tdInteger(lastMessage, "date").value_or(0) : 0},
            {"type", typeName},
        });
    }
    return rows;
}

std::vector<Json> TelegramTDLibService::messages(std::int64_t chatId, int limit, const CancellationToken& cancel) {
    std::unique_lock lock(mutex_);
    Call call{lock, cancel};
    ensureReady(call);
    return messages(call, chatId, limit);
}

// The pager decides how many pages to ask for, and the lambda fetches one. With limit 100 and a
// first page of 30 new messages, the second request asks for 70, starting from the id of the last
// message taken. A request that throws passes through the pager, and the pages collected so far
// are lost.
std::vector<Json> TelegramTDLibService::messages(Call& call, std::int64_t chatId, int limit) {
    return TelegramHistoryPager::collect(clampedReadLimit(limit), [&](std::int64_t from, int size) {
        const Json answer = request(call,
                                    {{"@type", "getChatHistory"},
                                     {"chat_id", chatId},
                                     {"from_message_id", from},
                                     {"offset", 0},
                                     {"limit", size},
                                     {"only_local", false}},
                                    kDialogRequestTimeout);
        std::vector<Json> page;
        auto list = answer.find("messages");
        // An answer without a message array becomes an empty page, which the pager takes as the
        // end of the history.
        if (list == answer.end() || !list->is_array()) return page;
        for (const Json& message : *list) {
            // One entry that is not an object discards this whole page. The pager stops there but
            // still returns the messages from earlier pages.
            if (!message.is_object()) return std::vector<Json>{};
            page.push_back(message);
        }
        return page;
    });
}

}  // namespace zorvy
