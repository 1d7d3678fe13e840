// Group and channel administration, account, privacy, folder, session, bot, sticker, translation
// and presence capabilities.
#include "common/Text.h"
#include "files/PathResolver.h"
#include "telegram/TelegramArguments.h"
#include "telegram/TelegramTDLibService.h"
#include "tools/ToolContractError.h"

#include <algorithm>

namespace zorvy {

namespace fs = std::filesystem;

namespace {

// This applies to each request, not to a whole capability: get_post_views with three ids passes it
// three times.
constexpr double kAdministrationTimeout = 30.0;
// The listening window: 5 s unless the call says otherwise, never more than 30 s.
constexpr std::int64_t kListenDefaultSeconds = 5;
constexpr double kListenMaximumSeconds = 30.0;

// The status a member capability sets.
Json memberStatus(const std::string& capability, const Json& arguments) {
    namespace args = TelegramArguments;
    if (capability == "promote_admin")
        return {{"@type", "chatMemberStatusAdministrator"},
                {"custom_title", args::string(args::value(arguments, "rank"))},
                {"can_be_edited", true},
                {"rights", args::administratorRights(arguments)}};
    // "is_member" keeps the user in the chat while the permissions are limited. Without a usable
    // "until_date" the date is 0, which TDLib takes as a restriction with no end.
    if (capability == "restrict_member")
        return {{"@type", "chatMemberStatusRestricted"},
                {"is_member", true},
                {"restricted_until_date", args::unixDate(args::value(arguments, "until_date")).value_or(0)},
                {"permissions", args::chatPermissions(arguments)}};
    // Of the names the caller passes, only remove_member gets here. It is a ban, and the date 0
    // gives it no end, so the user is shut out and not merely dropped from the member list.
    return {{"@type", "chatMemberStatusBanned"}, {"banned_until_date", 0}};
}

// The privacy setting a privacy capability changes, or null for another name.
const char* privacySetting(const std::string& capability) {
    if (capability == "set_last_seen_privacy") return "userPrivacySettingShowStatus";
    if (capability == "set_phone_privacy") return "userPrivacySettingShowPhoneNumber";
    if (capability == "set_group_invite_privacy") return "userPrivacySettingAllowChatInvites";
    // Null lets runAccountCase() use this function as its test for a privacy capability and go on
    // to the names after it.
    return nullptr;
}

// The one rule a "visibility" word stands for; contacts for any word not named here.
const char* privacyRule(const Json& arguments) {
    // Lower-casing makes "Everybody" and "ALL" match. With the fallback below, a misspelt word
    // never opens the setting to everyone.
    const std::string word = text::lowercased(TelegramArguments::string(TelegramArguments::value(arguments, "visibility")));
    if (word == "everybody" || word == "all") return "userPrivacySettingRuleAllowAll";
    if (word == "nobody" || word == "none") return "userPrivacySettingRuleRestrictAll";
    return "userPrivacySettingRuleAllowContacts";
}

}  // namespace

// Each group returns nothing for a name it does not know, so the first group that knows it gives
// the answer. A failure inside a group is an exception, not an empty result, and so does not fall
// through to the next group. Nothing from the last group means that no capability here has that
// name.
std::optional<Json> TelegramTDLibService::runAdministrationCase(Call& call, const std::string& name,
                                                                const Json& arguments, std::int64_t messageId) {
    if (auto result = runGroupAdministrationCase(call, name, arguments)) return result;
    if (auto result = runAccountCase(call, name, arguments)) return result;
    return runBotAndPresenceCase(call, name, arguments, messageId);
}

// Completes a request that acts on the chat named in the arguments. If the chat cannot be
// resolved, the exception leaves before anything is sent, so the object passed in needs every
// field except "chat_id".
Json TelegramTDLibService::requestInChat(Call& call, Json object, const Json& arguments) {
    object["chat_id"] = resolvedChatID(call, arguments);
    return request(call, std::move(object), kAdministrationTimeout);
}

Json TelegramTDLibService::localChatPhoto(const Json& arguments) const {
    const auto paths = TelegramArguments::filePaths(arguments, env_.homeDirectory().string());
    std::string path;
    // Only the first path is used and further ones are ignored. With no path, or an empty first
    // one, the file checks are skipped and the object carries an empty path.
    if (!paths.empty() && !paths.front().empty()) {
        const std::string& given = paths.front();
        // Only a regular file inside the user's folders leaves the computer.
        const fs::path location = grantedLocalPath(given, "read");
        std::error_code ec;
        // The error-code form turns a failed lookup into "not a regular file" instead of a
        // filesystem exception. The message shows the path as the caller gave it.
        if (!fs::is_regular_file(location, ec)) throw TelegramNativeError("Telegram file not found: " + given);
        // The location that was checked is sent, not the caller's text, so TDLib does not
        // interpret a relative or shortened path in its own way.
        path = location.string();
    }
    return {{"@type", "inputChatPhotoStatic"}, {"photo", {{"@type", "inputFileLocal"}, {"path", path}}}};
}

std::optional<Json> TelegramTDLibService::runGroupAdministrationCase(Call& call, const std::string& name,
                                                                     const Json& arguments) {
    namespace args = TelegramArguments;
    auto textOf = [&](const char* key) { return args::string(args::value(arguments, key)); };
    // Use this for objects that already hold their ids or need no chat; sendToChat below adds
    // "chat_id" first. The helpers capture by reference, so they must not outlive this call.
    auto send = [&](Json object) { return request(call, std::move(object), kAdministrationTimeout); };
    auto sendToChat = [&](Json object) { return requestInChat(call, std::move(object), arguments); };

    if (name == "create_group") {
        // The users are resolved before the request, so an exception at this step leaves no
        // half-made group behind.
        const auto users = resolvedUserIDs(call, args::value(arguments, "users"));
        return send({{"@type", "createNewBasicGroupChat"},
                     {"user_ids", users},
                     {"title", textOf("title")},
                     {"message_auto_delete_time", 0}});
    }
    // TDLib creates channels and supergroups with the same request; "is_channel" makes the
    // difference. create_group above makes a basic group instead.
    if (name == "create_channel")
        return send({{"@type", "createNewSupergroupChat"},
                     {"title", textOf("title")},
                     {"is_forum", false},
                     {"is_channel", true},
                     {"description", textOf("about")},
                     {"location", nullptr},
                     {"message_auto_delete_time", 0},
                     {"for_import", false}});
    if (name == "add_members") {
        const std::int64_t chatId = resolvedChatID(call, arguments);
        // A single "user" is accepted as well as a "users" list, and both end up as a list of ids.
        const auto users = resolvedUserIDs(call, args::firstPresent(arguments, {"users", "user"}));
        return send({{"@type", "addChatMembers"}, {"chat_id", chatId}, {"user_ids", users}});
    }
    // These three capabilities are one TDLib request and differ only in the status, which
    // memberStatus() picks from the name. A new name added here needs its own branch there, or it
    // will ban the member.
    if (name == "promote_admin" || name == "restrict_member" || name == "remove_member") {
        const std::int64_t chatId = resolvedChatID(call, arguments);
        const std::int64_t userId = resolvedUserID(call, arguments);
        return send({{"@type", "setChatMemberStatus"},
                     {"chat_id", chatId},
                     {"member_id", {{"@type", "messageSenderUser"}, {"user_id", userId}}},
                     {"status", memberStatus(name, arguments)}});
    }
    if (name == "leave_group" || name == "leave_channel") return sendToChat({{"@type", "leaveChat"}});
    if (name == "set_group_photo") {
        // The file is checked before any request, as for every local file that is sent.
        Json photo = localChatPhoto(arguments);
        return sendToChat({{"@type", "setChatPhoto"}, {"photo", std::move(photo)}});
    }
    if (name == "rename_group") return sendToChat({{"@type", "setChatTitle"}, {"title", textOf("title")}});
    // This is not a plain read: TDLib makes a new primary link that takes the place of the current
    // one, so two calls give two different links.
    if (name == "export_invite_link") return sendToChat({{"@type", "replacePrimaryChatInviteLink"}});
    if (name == "set_default_group_permissions")
        return sendToChat({{"@type", "setChatPermissions"}, {"permissions", args::chatPermissions(arguments)}});
    // A call without "seconds" sends 0, which switches slow mode off.
    if (name == "set_slow_mode")
        return sendToChat({{"@type", "setChatSlowModeDelay"},
                           {"slow_mode_delay", args::integer(args::value(arguments, "seconds")).value_or(0)}});
    if (name == "list_members" || name == "list_admins") {
        // TDLib wants the supergroup's own id here, which is not the chat id, so the request goes
        // through send and not sendToChat.
        const std::int64_t supergroup = supergroupID(call, arguments);
        // Any name but list_admins means list_members here. The offset below is fixed at 0, so one
        // call reads only the first page of the member list.
        const char* filter =
            name == "list_admins" ? "supergroupMembersFilterAdministrators" : "supergroupMembersFilterRecent";
        return send({{"@type", "getSupergroupMembers"},
                     {"supergroup_id", supergroup},
                     {"filter", {{"@type", filter}}},
                     {"offset", 0},
                     {"limit", boundedLimit(args::value(arguments, "limit"), 100, 500)}});
    }
    if (name == "join_channel") return sendToChat({{"@type", "joinChat"}});
    // The link itself identifies the chat, so no chat is resolved. The text may come under either
    // of the two argument names.
    if (name == "join_invite_link")
        return send({{"@type", "joinChatByInviteLink"},
                     {"invite_link", args::string(args::firstPresent(arguments, {"invite_link", "invite_hash"}))}});
    if (name == "get_post_views") {
        // Starting from an explicit array makes a call without ids answer {"results": []} and not
        // null. The chat is resolved once, ahead of the loop.
        Json results = Json::array();
        const std::int64_t chatId = resolvedChatID(call, arguments);
        // One at a time, in the order of the ids; the first failure ends the capability.
        for (const std::int64_t id : args::messageIDs(arguments))
            results.push_back(send({{"@type", "getMessageViewers"}, {"chat_id", chatId}, {"message_id", id}}));
        return Json{{"results", std::move(results)}};
    }
    return std::nullopt;
}

std::optional<Json> TelegramTDLibService::runAccountCase(Call& call, const std::string& name, const Json& arguments) {
    namespace args = TelegramArguments;
    auto textOf = [&](const char* key) { return args::string(args::value(arguments, key)); };
    auto send = [&](Json object) { return request(call, std::move(object), kAdministrationTimeout); };
    auto sendToChat = [&](Json object) { return requestInChat(call, std::move(object), arguments); };

    // localChatPhoto() runs while the request is being built, so a file that fails its checks
    // stops the call before anything is sent. This photo belongs to the account, hence no chat.
    if (name == "change_profile_photo")
        return send({{"@type", "setProfilePhoto"}, {"photo", localChatPhoto(arguments)}, {"is_public", false}});
    if (name == "create_chat_folder")
        return send({{"@type", "createChatFolder"}, {"folder", args::chatFolder(arguments)}});
    // TDLib takes the complete folder, not a list of changes, so the object built from the
    // arguments replaces the folder's former settings.
    if (name == "edit_chat_folder")
        return send({{"@type", "editChatFolder"},
                     {"chat_folder_id", args::integer(args::value(arguments, "folder_id")).value_or(0)},
                     {"folder", args::chatFolder(arguments)}});
    // Both names delete the history; only delete_dialog also takes the chat off the list. Unless
    // "revoke" is given as true, the messages are deleted for this account only.
    if (name == "clear_chat_history" || name == "delete_dialog")
        return sendToChat({{"@type", "deleteChatHistory"},
                           {"remove_from_chat_list", name == "delete_dialog"},
                           {"revoke", args::boolean(args::value(arguments, "revoke"), false)}});
    if (name == "change_username") return send({{"@type", "setUsername"}, {"username", textOf("username")}});
    if (name == "update_profile") {
        // The name first, then the bio; each only when the call names it, each answer dropped.
        if (arguments.contains("first_name") || arguments.contains("last_name"))
            send({{"@type", "setName"}, {"first_name", textOf("first_name")}, {"last_name", textOf("last_name")}});
        // The two requests are not one unit. If setName fails, the bio is not sent; if setBio
        // fails, a name already changed stays changed.
        if (arguments.contains("bio")) send({{"@type", "setBio"}, {"bio", textOf("bio")}});
        return Json{{"updated", true}};
    }
    // The pointer serves as both test and value. The request replaces the setting's whole rule
    // list, so exceptions for single users made earlier are lost. The explicit array keeps the
    // lone rule a list, since nested braces around one object could be read differently.
    if (const char* setting = privacySetting(name))
        return send({{"@type", "setUserPrivacySettingRules"},
                     {"setting", {{"@type", setting}}},
                     {"rules",
                      {{"@type", "userPrivacySettingRules"},
                       {"rules", Json::array({Json{{"@type", privacyRule(arguments)}}})}}}});
    if (name == "view_sessions") return Json{{"sessions", send({{"@type", "getActiveSessions"}})}};
    if (name == "terminate_session")
        return send({{"@type", "terminateSession"},
                     {"session_id", args::int64(args::firstPresent(arguments, {"hash", "session_id"}))}});
    // As with slow mode, a missing "seconds" sends 0, which turns the timer off.
    if (name == "set_auto_delete_timer")
        return sendToChat({{"@type", "setChatMessageAutoDeleteTime"},
                           {"message_auto_delete_time", args::integer(args::value(arguments, "seconds")).value_or(0)}});
    return std::nullopt;
}

std::optional<Json> TelegramTDLibService::runBotAndPresenceCase(Call& call, const std::string& name,
                                                                const Json& arguments, std::int64_t messageId) {
    namespace args = TelegramArguments;
    auto textOf = [&](const char* key) { return args::string(args::value(arguments, key)); };
    auto send = [&](Json object) { return request(call, std::move(object), kAdministrationTimeout); };
    auto sendToChat = [&](Json object) { return requestInChat(call, std::move(object), arguments); };

    // The request waits for the bot's reply to the button press, and that reply is the result. The
    // message id comes from the caller already worked out.
    if (name == "click_inline_button")
        return sendToChat({{"@type", "getCallbackQueryAnswer"},
                           {"message_id", messageId},
                           {"payload", args::callbackPayload(arguments)}});
    if (name == "inline_bot_query") {
        const Json* bot = args::value(arguments, "bot");
        // The argument is called "bot" here, so it is wrapped under "user", the key used for
        // looking up a user. A missing bot becomes an empty text.
        const std::int64_t botId = resolvedUserID(call, Json{{"user", bot ? *bot : Json("")}});
        // "chat_id" is read straight from the arguments as a number and is not resolved as in
        // sendToChat. The empty offset asks for the first page of results.
        return send({{"@type", "getInlineQueryResults"},
                     {"bot_user_id", botId},
                     {"chat_id", args::int64(args::value(arguments, "chat_id"))},
                     {"user_location", nullptr},
                     {"query", textOf("query")},
                     {"offset", ""}});
    }
    // "query_id" and "result_id" come from the answer of an earlier inline_bot_query, so that must
    // run first. Even when given as "index", the value is sent as the result's id and not as a
    // position in the list.
    if (name == "send_inline_bot_result")
        return sendToChat({{"@type", "sendInlineQueryResultMessage"},
                           {"message_thread_id", 0},
                           {"reply_to", nullptr},
                           {"options", {{"@type", "messageSendOptions"}}},
                           {"query_id", args::int64(args::value(arguments, "query_id"))},
                           {"result_id", args::string(args::firstPresent(arguments, {"result_id", "index"}))},
                           {"hide_via_bot", false}});
    if (name == "get_sticker_sets")
        return send({{"@type", "getInstalledStickerSets"}, {"sticker_type", {{"@type", "stickerTypeRegular"}}}});
    if (name == "install_sticker_set") {
        // TDLib installs a set by id, so the name has to be looked up first. If the search throws,
        // nothing has been changed.
        const Json found = send({{"@type", "searchStickerSet"}, {"name", textOf("sticker_set")}});
        // TDLib writes 64-bit ids as decimal text.
        return send({{"@type", "changeStickerSet"},
                     {"set_id", args::int64(args::value(found, "id"))},
                     {"is_installed", true},
                     {"is_archived", false}});
    }
    // English is the target only when "language" is absent; a given value is passed on as text,
    // without a check of the code.
    if (name == "translate_message") {
        const Json* language = args::value(arguments, "language");
        Json answer = sendToChat({{"@type", "translateMessageText"},
                                  {"message_id", messageId},
                                  {"to_language_code", language ? args::string(language) : std::string("en")}});
        return Json{{"translation", std::move(answer)}};
    }
    // A call without "online" marks the account as online, because the default is true.
    if (name == "update_online_status")
        return send({{"@type", "setOption"},
                     {"name", "online"},
                     {"value", {{"@type", "optionValueBoolean"}, {"value", args::boolean(args::value(arguments, "online"), true)}}}});
    // The action is sent once. Telegram shows it for a few seconds only, so a longer typing
    // display needs repeated calls.
    if (name == "send_typing")
        return sendToChat({{"@type", "sendChatAction"},
                           {"message_thread_id", 0},
                           {"business_connection_id", ""},
                           {"action", {{"@type", "chatActionTyping"}}}});
    if (name == "listen_new_messages" || name == "listen_typing") {
        // No "seconds" gives 5.0, 12 gives 12.0 and 120 is cut to 30.0. The cast is needed because
        // std::min takes two values of the same type.
        const double seconds = std::min(
            static_cast<double>(args::integer(args::value(arguments, "seconds")).value_or(kListenDefaultSeconds)),
            kListenMaximumSeconds);
        const char* kind = name == "listen_new_messages" ? "updateNewMessage" : "updateChatAction";
        // A chat that cannot be resolved (or none given) means every chat.
        std::optional<std::int64_t> chatId;
        // Elsewhere an unresolved chat ends the capability; here it only widens the filter. Just
        // TelegramNativeError is caught, so other exceptions still end the call.
        try {
            chatId = resolvedChatID(call, arguments);
        } catch (const TelegramNativeError&) {
            chatId.reset();
        }
        Json updates = Json::array();
        // The updates keep the order in which collectUpdates() returned them. If none came, the
        // answer is {"updates": []}.
        for (Json& update : collectUpdates(call, seconds, kind, chatId)) updates.push_back(std::move(update));
        return Json{{"updates", std::move(updates)}};
    }
    // This is the last group, so nothing here becomes the answer of runAdministrationCase().
    return std::nullopt;
}

}  // namespace zorvy
