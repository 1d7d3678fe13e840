// Turning the chats and people a capability names into TDLib ids. Nothing is cached.
#include "common/Text.h"
#include "telegram/TDJsonValues.h"
#include "telegram/TelegramArguments.h"
#include "telegram/TelegramTDLibService.h"

namespace zorvy {

namespace {

// Given to each request separately: a name that needs both lookups can wait for this long twice.
constexpr double kResolutionTimeout = 30.0;
const char* const kNoChat = "Telegram needs a valid chat_id, recipient name, or username for this action.";
const char* const kNoUser = "Telegram needs a valid user_id or username for this action.";

bool isJsonNumber(const Json* v) { return v && (v->is_number() || v->is_boolean()); }

// A JSON boolean counts as a number, true as 1 and false as 0, and so does not reach the name
// lookups.
std::int64_t numberOf(const Json& v) {
    if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
    return tdInteger(v).value_or(0);
}

// Decimal text that is not zero.
std::optional<std::int64_t> decimalID(const std::string& text) {
    const Json asText = text;
    if (text.empty()) return std::nullopt;
    const auto id = TelegramArguments::integer(&asText);
    // The text "0" is not taken as an id and goes on to the name lookups like any other text.
    if (!id || *id == 0) return std::nullopt;
    return id;
}

std::string withoutOuterAts(const std::string& text) {
    const auto first = text.find_first_not_of('@');
    if (first == std::string::npos) return {};
    // Cuts from the first to the last character that is not "@": in "@@news@" these are positions
    // 2 and 5, so the length is 5 - 2 + 1 = 4 and "news" remains. An "@" inside the name stays.
    return text.substr(first, text.find_last_not_of('@') - first + 1);
}

bool hasSpace(const std::string& text) {
    // Decoded to code points first, so that whitespace outside ASCII counts too. The parameter
    // does not hide the namespace of the same name, since a name before "::" is looked up among
    // namespaces and types.
    for (char32_t c : text::toUtf32(text))
        if (text::isWhitespace(c)) return true;
    return false;
}

}  // namespace

// Tries the cheap readings first: a JSON number, then decimal text, then the words for the user's
// own chat, then the name lookups. The first two are returned without a request, so whether such a
// chat exists shows when the id is used.
std::int64_t TelegramTDLibService::resolvedChatID(Call& call, const Json& arguments) {
    const Json* value = TelegramArguments::firstPresent(arguments, {"chat_id", "recipient", "chat"});
    if (isJsonNumber(value)) return numberOf(*value);
    const std::string text = TelegramArguments::string(value);
    if (auto id = decimalID(text)) return *id;
    // These words are tested before the lookups, in any letter case, so a chat titled "Me" cannot
    // be reached by that title.
    const std::string lowered = text::lowercased(text);
    if (lowered == "me" || lowered == "self" || lowered == "saved messages") return savedMessagesChatID(call);

    const std::string username = withoutOuterAts(text);
    // A username holds no spaces, so text such as "Family group" is not tried as one.
    const bool mayBeUsername = !username.empty() && !hasSpace(username);
    auto publicChat = [&]() -> std::optional<std::int64_t> {
        // TelegramCancelled is not a TelegramNativeError, so it passes this catch and a cancelled
        // call ends here instead of going on to the other lookup.
        try {
            return tdInteger(request(call, {{"@type", "searchPublicChat"}, {"username", username}}, kResolutionTimeout),
                             "id");
        } catch (const TelegramNativeError&) {
            return std::nullopt;  // not found or no answer: the other lookup decides
        }
    };
    // Takes the first of at most 10 hits and does not compare its title with the text. Unlike
    // publicChat it catches nothing, so a failed request ends the resolution.
    auto ownChat = [&]() -> std::optional<std::int64_t> {
        if (text.empty()) return std::nullopt;
        const Json answer =
            request(call, {{"@type", "searchChats"}, {"query", text}, {"limit", 10}}, kResolutionTimeout);
        const auto ids = TelegramArguments::int64Array(TelegramArguments::value(answer, "chat_ids"));
        if (ids.empty()) return std::nullopt;
        return ids.front();
    };
    // A name written with "@" is a username first; any other text is looked for among the
    // user's own chats before a stranger's public username is tried.
    const bool namesUsername = !text.empty() && text.front() == '@';
    // For example, "@news" is tried as a username first, "news" among the user's own chats first,
    // and "news team" among the own chats alone.
    if (namesUsername) {
        if (mayBeUsername)
            if (auto id = publicChat()) return *id;
        if (auto id = ownChat()) return *id;
    } else {
        if (auto id = ownChat()) return *id;
        if (mayBeUsername)
            if (auto id = publicChat()) return *id;
    }
    throw TelegramNativeError(kNoChat);
}

std::int64_t TelegramTDLibService::savedMessagesChatID(Call& call) {
    const auto me = tdInteger(request(call, {{"@type", "getMe"}}, kResolutionTimeout), "id");
    if (!me) throw TelegramNativeError("Telegram could not resolve Saved Messages.");
    const Json chat =
        request(call, {{"@type", "createPrivateChat"}, {"user_id", *me}, {"force", false}}, kResolutionTimeout);
    // In TDLib a private chat has the same id as its user, so the user's own id can stand in when
    // the answer carries none.
    return tdInteger(chat, "id").value_or(*me);
}

// Unlike resolvedChatID it does not search the user's own chats: text that is not a number has to
// be a public username, and a display name is not looked up.
std::int64_t TelegramTDLibService::resolvedUserID(Call& call, const Json& arguments) {
    const Json* value = TelegramArguments::firstPresent(arguments, {"user_id", "user", "username", "recipient"});
    if (isJsonNumber(value)) return numberOf(*value);
    const std::string text = TelegramArguments::string(value);
    if (auto id = decimalID(text)) return *id;
    const std::string username = withoutOuterAts(text);
    if (username.empty()) throw TelegramNativeError(kNoUser);
    const Json chat = request(call, {{"@type", "searchPublicChat"}, {"username", username}}, kResolutionTimeout);
    auto type = chat.find("type");
    if (type == chat.end()) throw TelegramNativeError(kNoUser);
    // The type of a group or channel carries no user_id, so a username that belongs to one is
    // refused here.
    const auto user = tdInteger(*type, "user_id");
    if (!user) throw TelegramNativeError(kNoUser);
    return *user;
}

std::vector<std::int64_t> TelegramTDLibService::resolvedUserIDs(Call& call, const Json* value) {
    std::vector<std::int64_t> ids;
    if (!value) return ids;
    // A single value is treated as a list of one. Order and duplicates are kept, and the first
    // entry that cannot be resolved throws, so the caller gets the ids of all entries or none.
    const Json elements = value->is_array() ? *value : Json::array({*value});
    for (const Json& element : elements) ids.push_back(resolvedUserID(call, Json{{"user", element}}));
    return ids;
}

Json TelegramTDLibService::resolvedSender(Call& call, const Json& arguments) {
    const Json* value = TelegramArguments::firstPresent(arguments, {"user", "sender", "from_user"});
    // Passed on in a new object because resolvedUserID would otherwise prefer a "user_id" in the
    // arguments to the sender. A missing sender becomes empty text, which is refused.
    const std::int64_t id = resolvedUserID(call, Json{{"user", value ? *value : Json("")}});
    return {{"@type", "messageSenderUser"}, {"user_id", id}};
}

// A supergroup has two ids: chat -1001234567890 has the supergroup id 1234567890. The latter is
// read from the chat's type, which also shows that the chat is of the right kind.
std::int64_t TelegramTDLibService::supergroupID(Call& call, const Json& arguments) {
    const std::int64_t chatId = resolvedChatID(call, arguments);
    const Json chat = request(call, {{"@type", "getChat"}, {"chat_id", chatId}}, kResolutionTimeout);
    auto type = chat.find("type");
    const auto id = type == chat.end() ? std::nullopt : tdInteger(*type, "supergroup_id");
    if (!id) throw TelegramNativeError("This Telegram action requires a supergroup or channel.");
    return *id;
}

std::vector<Json> TelegramTDLibService::chatRows(Call& call, const std::vector<std::int64_t>& ids) {
    std::vector<Json> rows;
    // One request per id, in the order of the ids. A failed one throws, and the rows built so far
    // are lost.
    for (const std::int64_t id : ids) {
        const Json chat = request(call, {{"@type", "getChat"}, {"chat_id", id}}, kResolutionTimeout);
        auto type = chat.find("type");
        rows.push_back({
            {"id", id},
            {"title", JSONText::string(chat, "title").value_or("Telegram chat")},
            {"unread_count", tdInteger(chat, "unread_count").value_or(0)},
            {"type", type != chat.end() && type->is_object() ? *type : Json(nullptr)},
        });
    }
    return rows;
}

}  // namespace zorvy
