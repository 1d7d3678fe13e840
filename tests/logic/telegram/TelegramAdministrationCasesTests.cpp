/*
 * Runs the Telegram administration capabilities against a fake TDLib and compares the requests
 * they send. A table pairs each call with its expected requests; one test checks it against what
 * the fake recorded, and another hands the recorded requests to the real library's reader. The
 * remaining tests cover results, default rights, failures, photo access, listening and
 * cancellation. Answers are scripted before a call, and those scripted first for a request type
 * are used first, so the order of `fresh()`, single answers and `script()` decides what a call
 * receives.
 */
#include "TelegramSchemaReplay.h"
#include "TelegramTestSupport.h"

#include "files/PathResolver.h"
#include "telegram/TelegramArguments.h"

#include <fstream>

namespace zorvy::testing {
namespace {

namespace fs = std::filesystem;

// A TDLib request as the case should send it: `fields` with its "@type".
Json tdRequest(const char* type, Json fields = Json::object()) {
    // `fields` is a copy, so the type can be added without changing the caller's object.
    fields["@type"] = type;
    return fields;
}

Json localPhoto(const std::string& path) {
    // Chat photos and profile photos are sent in this same form. The table uses it with an empty
    // path for calls that name no file.
    return {{"@type", "inputChatPhotoStatic"}, {"photo", {{"@type", "inputFileLocal"}, {"path", path}}}};
}

// One row of the table. The order of `requests` counts, and an empty list means that the call must
// send nothing, as for update_profile without any field.
struct AdministrationCase {
    const char* capability;
    Json arguments;
    std::vector<Json> requests;  // every request after the sign-in check, without "@extra"
};

class TelegramAdministrationCases : public TelegramFakeFixture {
protected:
    // Grants read from a fixed list.
    class FixedGrants final : public files::GrantedFolderStore {
    public:
        // The user id is ignored in all three methods, so every user has the same folders. Tests
        // may set the list directly.
        std::vector<std::string> folders;
        std::vector<std::string> grantedFolders(std::int64_t) override { return folders; }
        void grantFolder(std::int64_t, const std::string& path) override { folders.push_back(path); }
        void revokeFolder(std::int64_t, const std::string&) override {}
    };

    // The base class is set up first, since the rest builds on its members. Only Shared is granted
    // and the photo lies inside it, so the rows that send this file get past the folder check.
    void SetUp() override {
        TelegramFakeFixture::SetUp();
        shared = home.path() / "Shared";
        fs::create_directories(shared);
        photo = (shared / "a.jpg").string();
        std::ofstream(photo) << "jpg";
        store.folders = {shared.string()};
        grants = std::make_shared<files::FolderGrants>(store, 42, env);
        service->setFolderGrants(grants);
        script();
    }

    // Ready, and an answer for every request the cases send.
    void script() const {
        fake->state("authorizationStateReady");
        // The ids in these answers come back in the expected requests: chat -1008 leads to
        // supergroup 8, the username lookup to user and chat 70, and the search by name to chat
        // 300.
        fake->answer("getChat", {{"@type", "chat"}, {"id", -1008},
                                 {"type", {{"@type", "chatTypeSupergroup"}, {"supergroup_id", 8}, {"is_channel", false}}}});
        fake->answer("searchPublicChat", {{"@type", "chat"}, {"id", 70}, {"type", {{"@type", "chatTypePrivate"}, {"user_id", 70}}}});
        fake->answer("searchChats", {{"@type", "chats"}, {"total_count", 1}, {"chat_ids", {300}}});
        // TDLib writes 64-bit ids as JSON strings, while the expected changeStickerSet request
        // holds a number. The 19 digits are more than a double can hold exactly, so a conversion
        // through one would change the id and fail the row.
        fake->answer("searchStickerSet", {{"@type", "stickerSet"}, {"id", "1234567890123456789"}, {"name", "cats"}});
        fake->answer("getActiveSessions", {{"@type", "sessions"}, {"sessions", Json::array()}});
        fake->answer("translateMessageText", {{"@type", "formattedText"}, {"text", "salom"}});
        fake->answer("getMessageViewers", {{"@type", "messageViewers"}, {"viewers", Json::array()}});
        // The answer repeats the request type in `for`, so a test can tell which request a result
        // belongs to.
        for (const char* type :
             {"createNewBasicGroupChat", "createNewSupergroupChat", "addChatMembers", "setChatMemberStatus", "leaveChat",
              "setChatPhoto", "setChatTitle", "replacePrimaryChatInviteLink", "setChatPermissions",
              "setChatSlowModeDelay", "getSupergroupMembers", "joinChat", "joinChatByInviteLink", "setProfilePhoto",
              "createChatFolder", "editChatFolder", "deleteChatHistory", "setUsername", "setName", "setBio",
              "setUserPrivacySettingRules", "terminateSession", "setChatMessageAutoDeleteTime",
              "getCallbackQueryAnswer", "getInlineQueryResults", "sendInlineQueryResultMessage",
              "getInstalledStickerSets", "changeStickerSet", "setOption", "sendChatAction"})
            fake->answer(type, {{"@type", "ok"}, {"for", type}});
    }
    // A fresh fake that only answers the sign-in check: answers scripted next come first.
    void fresh() {
        // After the reset the receive hook has to be installed again. It moves the fixture's clock
        // when a receive brings nothing, which lets timeouts and listening windows run out.
        fake->reset();
        fake->onReceive(&TelegramFakeFixture::advanceOnEmptyReceive, this);
        fake->state("authorizationStateReady");
    }
    // Used between cases, so that neither recorded requests nor unused answers of one case reach
    // the next.
    void rescript() {
        fresh();
        script();
    }
    // Requests other than the authorization-state reads.
    std::vector<Json> work(bool withExtra = false) const {
        // The sign-in reads belong to the service's own check and not to a capability. "@extra" is
        // the tag that pairs an answer with its request, so it cannot be written into a fixed
        // expectation; tests that match answers to requests ask to keep it.
        std::vector<Json> out;
        for (Json& r : fake->sent()) {
            if (JSONText::string(r, "@type") == "getAuthorizationState") continue;
            if (!withExtra) r.erase("@extra");
            out.push_back(r);
        }
        return out;
    }
    std::string failure(const std::string& capability, const Json& arguments) {
        // Only TelegramNativeError is turned into text; the tests for refused file access and
        // cancellation use EXPECT_THROW instead. A call that succeeds unexpectedly gives "(no
        // error)", which shows up plainly in the failed comparison.
        try {
            service->executeCapability(capability, arguments);
        } catch (const TelegramNativeError& e) {
            return e.message();
        }
        return "(no error)";
    }

    // Every capability of these cases with its exact requests.
    std::vector<AdministrationCase> requestCases() const {
        namespace args = TelegramArguments;
        // These objects have names because the expected rights, permissions and folders are
        // computed from them with the TelegramArguments helpers. The table thus checks where the
        // result is placed in the request; RightsAndPermissionsDefaultToGranted checks which
        // rights hold by default. The rank is trimmed to "Boss" and is empty when missing.
        const Json promote = {{"chat_id", -100}, {"user_id", 9}, {"rank", " Boss "}, {"can_delete_messages", false}};
        // The date text is expected as Unix seconds: 2026-01-01T00:00:00Z is 1767225600. Text that
        // is no date, like "soon" in a later row, gives 0, which means no end date in TDLib.
        const Json restrict = {{"chat_id", -100}, {"user", "@bob"}, {"until_date", "2026-01-01T00:00:00Z"},
                               {"can_send_messages", "no"}};
        const Json permissions = {{"chat_id", -100}, {"can_send_polls", false}};
        const Json folder = {{"title", "Work"}, {"include", {1, 2}}, {"include_bots", true}};
        // The folder id may be text and is sent as the number 4. With no arguments at all the id
        // is 0 and the request still goes out.
        const Json editFolder = {{"folder_id", "4"}, {"title", "W"}};
        // Promoting, restricting and removing a member are one TDLib request and differ in
        // `status`. Removal does not use until_date: its row passes 1767225600 and expects
        // banned_until_date 0.
        auto member = [](std::int64_t user, Json status) {
            return tdRequest("setChatMemberStatus", {{"chat_id", -100},
                                                     {"member_id", {{"@type", "messageSenderUser"}, {"user_id", user}}},
                                                     {"status", std::move(status)}});
        };
        // The filter separates list_members from list_admins. The limit is 100 when missing and is
        // kept between 1 and 500: 0 gives 1, 1000 gives 500, and the text "20" gives 20. The
        // supergroup id has to be read with getChat first, so each listing makes two requests.
        auto members = [](const char* filter, int limit) {
            return tdRequest("getSupergroupMembers",
                             {{"supergroup_id", 8}, {"filter", {{"@type", filter}}}, {"offset", 0}, {"limit", limit}});
        };
        // The three privacy capabilities differ in `setting`, and the visibility word picks the
        // single rule that is sent. Without a word that rule allows contacts.
        auto rules = [](const char* setting, const char* rule) {
            return tdRequest("setUserPrivacySettingRules",
                             {{"setting", {{"@type", setting}}},
                              {"rules", {{"@type", "userPrivacySettingRules"}, {"rules", Json::array({Json{{"@type", rule}}})}}}});
        };
        // Views are asked for one message at a time, in the order of message_ids: 3, 1, 2 stays
        // unsorted. Without that argument there is one request, for message 0.
        auto viewers = [](std::int64_t id) {
            return tdRequest("getMessageViewers", {{"chat_id", -100}, {"message_id", id}});
        };
        // Clearing a history and deleting a dialog are the same request; only the deletion takes
        // the chat off the list. `revoke` is false unless the call asks for it, so by default the
        // other side keeps the messages. The word "yes" counts as true.
        auto history = [](bool remove, bool revoke) {
            return tdRequest("deleteChatHistory", {{"chat_id", 5}, {"remove_from_chat_list", remove}, {"revoke", revoke}});
        };
        // result_id wins over index: the row with both "r1" and 2 sends "r1". The index is used
        // when result_id is missing, and then as text, "2". The query id may be text or a number.
        auto inlineResult = [](const char* resultId) {
            return tdRequest("sendInlineQueryResultMessage",
                             {{"chat_id", 5}, {"message_thread_id", 0}, {"reply_to", nullptr},
                              {"options", {{"@type", "messageSendOptions"}}}, {"query_id", 99},
                              {"result_id", resultId}, {"hide_via_bot", false}});
        };
        // "en" is the default for a missing language only. An empty language is passed on as it
        // is, so the rule looks at whether the key is there and not at its value.
        auto translate = [](std::int64_t message, const char* language) {
            return tdRequest("translateMessageText", {{"chat_id", 5}, {"message_id", message}, {"to_language_code", language}});
        };
        // A missing argument means online, and the word "off" is read as false.
        auto online = [](bool value) {
            return tdRequest("setOption", {{"name", "online"}, {"value", {{"@type", "optionValueBoolean"}, {"value", value}}}});
        };
        // A username costs a request of its own, sent without the @ and before the one that needs
        // the id. A numeric user, such as 5 in the first row, is used directly.
        const Json bob = tdRequest("searchPublicChat", {{"username", "bob"}});
        const Json channel = {{"title", "News"}, {"is_forum", false}, {"is_channel", true}, {"location", nullptr},
                              {"message_auto_delete_time", 0}, {"for_import", false}};
        // The channel text is read from `about`. An argument called `description` has no effect,
        // so its row expects an empty description and not "ignored".
        Json described = channel;
        described["description"] = "Daily";
        Json undescribed = channel;
        undescribed["description"] = "";
        // Several rows give two arguments that compete. `users` beats `user` and invite_link beats
        // invite_hash, even when the winner is empty; `hash` beats session_id, and a game name
        // beats button data. Of several `paths` the first is used. update_profile sends setName
        // when either part of the name is given, with the missing first name sent as empty, and
        // setBio only when there is a bio.
        return {
            // Groups and channels.
            {"create_group", {{"users", {5, "@bob"}}, {"title", " Team "}},
             {bob, tdRequest("createNewBasicGroupChat", {{"user_ids", {5, 70}}, {"title", "Team"}, {"message_auto_delete_time", 0}})}},
            {"create_group", {{"title", "T"}},
             {tdRequest("createNewBasicGroupChat", {{"user_ids", Json::array()}, {"title", "T"}, {"message_auto_delete_time", 0}})}},
            {"create_channel", {{"title", "News"}, {"about", "Daily"}}, {tdRequest("createNewSupergroupChat", described)}},
            {"create_channel", {{"title", "News"}, {"description", "ignored"}}, {tdRequest("createNewSupergroupChat", undescribed)}},
            {"add_members", {{"chat_id", -100}, {"users", {1, 2}}, {"user", 3}},
             {tdRequest("addChatMembers", {{"chat_id", -100}, {"user_ids", {1, 2}}})}},
            {"add_members", {{"chat_id", -100}, {"users", Json::array()}, {"user", 3}},
             {tdRequest("addChatMembers", {{"chat_id", -100}, {"user_ids", Json::array()}})}},
            {"add_members", {{"chat_id", -100}, {"user", "3"}}, {tdRequest("addChatMembers", {{"chat_id", -100}, {"user_ids", {3}}})}},
            {"promote_admin", promote,
             {member(9, {{"@type", "chatMemberStatusAdministrator"}, {"custom_title", "Boss"}, {"can_be_edited", true},
                         {"rights", args::administratorRights(promote)}})}},
            {"promote_admin", {{"chat_id", -100}, {"user_id", 9}},
             {member(9, {{"@type", "chatMemberStatusAdministrator"}, {"custom_title", ""}, {"can_be_edited", true},
                         {"rights", args::administratorRights(Json::object())}})}},
            {"restrict_member", restrict,
             {bob, member(70, {{"@type", "chatMemberStatusRestricted"}, {"is_member", true},
                               {"restricted_until_date", 1767225600}, {"permissions", args::chatPermissions(restrict)}})}},
            {"restrict_member", {{"chat_id", -100}, {"user_id", 9}, {"until_date", "soon"}},
             {member(9, {{"@type", "chatMemberStatusRestricted"}, {"is_member", true}, {"restricted_until_date", 0},
                         {"permissions", args::chatPermissions(Json::object())}})}},
            {"remove_member", {{"chat_id", -100}, {"user_id", 9}, {"until_date", 1767225600}},
             {member(9, {{"@type", "chatMemberStatusBanned"}, {"banned_until_date", 0}})}},
            {"leave_group", {{"chat_id", -100}}, {tdRequest("leaveChat", {{"chat_id", -100}})}},
            {"leave_channel", {{"recipient", "Team"}},
             {tdRequest("searchChats", {{"query", "Team"}, {"limit", 10}}), tdRequest("leaveChat", {{"chat_id", 300}})}},
            {"set_group_photo", {{"chat_id", -100}, {"path", photo}},
             {tdRequest("setChatPhoto", {{"chat_id", -100}, {"photo", localPhoto(photo)}})}},
            {"set_group_photo", {{"chat_id", -100}}, {tdRequest("setChatPhoto", {{"chat_id", -100}, {"photo", localPhoto("")}})}},
            {"rename_group", {{"chat_id", -100}, {"title", " New\n"}}, {tdRequest("setChatTitle", {{"chat_id", -100}, {"title", "New"}})}},
            {"export_invite_link", {{"chat_id", -100}}, {tdRequest("replacePrimaryChatInviteLink", {{"chat_id", -100}})}},
            {"set_default_group_permissions", permissions,
             {tdRequest("setChatPermissions", {{"chat_id", -100}, {"permissions", args::chatPermissions(permissions)}})}},
            {"set_slow_mode", {{"chat_id", -100}, {"seconds", "60"}},
             {tdRequest("setChatSlowModeDelay", {{"chat_id", -100}, {"slow_mode_delay", 60}})}},
            {"set_slow_mode", {{"chat_id", -100}}, {tdRequest("setChatSlowModeDelay", {{"chat_id", -100}, {"slow_mode_delay", 0}})}},
            {"list_members", {{"chat_id", -1008}},
             {tdRequest("getChat", {{"chat_id", -1008}}), members("supergroupMembersFilterRecent", 100)}},
            {"list_members", {{"chat_id", -1008}, {"limit", 0}},
             {tdRequest("getChat", {{"chat_id", -1008}}), members("supergroupMembersFilterRecent", 1)}},
            {"list_members", {{"chat_id", -1008}, {"limit", 1000}},
             {tdRequest("getChat", {{"chat_id", -1008}}), members("supergroupMembersFilterRecent", 500)}},
            {"list_admins", {{"chat_id", -1008}, {"limit", "20"}},
             {tdRequest("getChat", {{"chat_id", -1008}}), members("supergroupMembersFilterAdministrators", 20)}},
            {"join_channel", {{"chat_id", "@bob"}}, {bob, tdRequest("joinChat", {{"chat_id", 70}})}},
            {"join_invite_link", {{"invite_link", "https://t.me/+abc"}, {"invite_hash", "xyz"}},
             {tdRequest("joinChatByInviteLink", {{"invite_link", "https://t.me/+abc"}})}},
            {"join_invite_link", {{"invite_hash", "xyz"}}, {tdRequest("joinChatByInviteLink", {{"invite_link", "xyz"}})}},
            {"join_invite_link", {{"invite_link", ""}, {"invite_hash", "xyz"}},
             {tdRequest("joinChatByInviteLink", {{"invite_link", ""}})}},
            {"get_post_views", {{"chat_id", -100}, {"message_ids", {3, 1, 2}}}, {viewers(3), viewers(1), viewers(2)}},
            {"get_post_views", {{"chat_id", -100}}, {viewers(0)}},
            // The account, privacy, folders and sessions.
            {"change_profile_photo", {{"paths", {photo, "/elsewhere.jpg"}}},
             {tdRequest("setProfilePhoto", {{"photo", localPhoto(photo)}, {"is_public", false}})}},
            {"change_profile_photo", {{"is_public", true}}, {tdRequest("setProfilePhoto", {{"photo", localPhoto("")}, {"is_public", false}})}},
            {"create_chat_folder", folder, {tdRequest("createChatFolder", {{"folder", args::chatFolder(folder)}})}},
            {"edit_chat_folder", editFolder,
             {tdRequest("editChatFolder", {{"chat_folder_id", 4}, {"folder", args::chatFolder(editFolder)}})}},
            {"edit_chat_folder", Json::object(),
             {tdRequest("editChatFolder", {{"chat_folder_id", 0}, {"folder", args::chatFolder(Json::object())}})}},
            {"clear_chat_history", {{"chat_id", 5}}, {history(false, false)}},
            {"clear_chat_history", {{"chat_id", 5}, {"revoke", "yes"}}, {history(false, true)}},
            {"delete_dialog", {{"chat_id", 5}}, {history(true, false)}},
            {"change_username", {{"username", " newname "}}, {tdRequest("setUsername", {{"username", "newname"}})}},
            {"update_profile", {{"first_name", "A"}, {"last_name", "B"}, {"bio", "Hi"}},
             {tdRequest("setName", {{"first_name", "A"}, {"last_name", "B"}}), tdRequest("setBio", {{"bio", "Hi"}})}},
            {"update_profile", {{"bio", "x"}}, {tdRequest("setBio", {{"bio", "x"}})}},
            {"update_profile", {{"last_name", "B"}}, {tdRequest("setName", {{"first_name", ""}, {"last_name", "B"}})}},
            {"update_profile", Json::object(), {}},
            {"set_last_seen_privacy", {{"visibility", "nobody"}},
             {rules("userPrivacySettingShowStatus", "userPrivacySettingRuleRestrictAll")}},
            {"set_phone_privacy", {{"visibility", "All"}},
             {rules("userPrivacySettingShowPhoneNumber", "userPrivacySettingRuleAllowAll")}},
            {"set_group_invite_privacy", Json::object(),
             {rules("userPrivacySettingAllowChatInvites", "userPrivacySettingRuleAllowContacts")}},
            {"view_sessions", {{"chat_id", 5}}, {tdRequest("getActiveSessions")}},
            {"terminate_session", {{"hash", "123"}, {"session_id", 456}}, {tdRequest("terminateSession", {{"session_id", 123}})}},
            {"terminate_session", {{"session_id", "456"}}, {tdRequest("terminateSession", {{"session_id", 456}})}},
            {"set_auto_delete_timer", {{"chat_id", 5}, {"seconds", 86400}},
             {tdRequest("setChatMessageAutoDeleteTime", {{"chat_id", 5}, {"message_auto_delete_time", 86400}})}},
            {"set_auto_delete_timer", {{"chat_id", 5}},
             {tdRequest("setChatMessageAutoDeleteTime", {{"chat_id", 5}, {"message_auto_delete_time", 0}})}},
            // Bots, stickers, translation and presence.
            {"click_inline_button", {{"chat_id", 5}, {"message_id", "11"}, {"data", "eWVz"}},
             {tdRequest("getCallbackQueryAnswer",
                        {{"chat_id", 5}, {"message_id", 11}, {"payload", {{"@type", "callbackQueryPayloadData"}, {"data", "eWVz"}}}})}},
            {"click_inline_button", {{"chat_id", 5}, {"game_short_name", "g"}, {"data", "eA=="}},
             {tdRequest("getCallbackQueryAnswer",
                        {{"chat_id", 5}, {"message_id", 0}, {"payload", {{"@type", "callbackQueryPayloadGame"}, {"game_short_name", "g"}}}})}},
            {"inline_bot_query", {{"bot", "@bob"}, {"chat_id", "5"}, {"query", "cats"}},
             {bob, tdRequest("getInlineQueryResults",
                             {{"bot_user_id", 70}, {"chat_id", 5}, {"user_location", nullptr}, {"query", "cats"}, {"offset", ""}})}},
            // The chat of an inline query is the raw argument, never resolved from a name.
            {"inline_bot_query", {{"bot", 12}, {"chat_id", "Team"}},
             {tdRequest("getInlineQueryResults",
                        {{"bot_user_id", 12}, {"chat_id", 0}, {"user_location", nullptr}, {"query", ""}, {"offset", ""}})}},
            {"send_inline_bot_result", {{"chat_id", 5}, {"query_id", "99"}, {"result_id", "r1"}, {"index", 2}}, {inlineResult("r1")}},
            {"send_inline_bot_result", {{"chat_id", 5}, {"query_id", 99}, {"index", 2}}, {inlineResult("2")}},
            {"get_sticker_sets", {{"chat_id", 5}},
             {tdRequest("getInstalledStickerSets", {{"sticker_type", {{"@type", "stickerTypeRegular"}}}})}},
            {"install_sticker_set", {{"sticker_set", " cats "}},
             {tdRequest("searchStickerSet", {{"name", "cats"}}),
              tdRequest("changeStickerSet", {{"set_id", 1234567890123456789}, {"is_installed", true}, {"is_archived", false}})}},
            {"translate_message", {{"chat_id", 5}, {"message_id", 11}}, {translate(11, "en")}},
            {"translate_message", {{"chat_id", 5}, {"message_id", 11}, {"language", ""}}, {translate(11, "")}},
            {"translate_message", {{"chat_id", 5}, {"language", "uz"}}, {translate(0, "uz")}},
            {"update_online_status", Json::object(), {online(true)}},
            {"update_online_status", {{"online", "off"}}, {online(false)}},
            {"send_typing", {{"chat_id", 5}, {"action", "upload_photo"}},
             {tdRequest("sendChatAction", {{"chat_id", 5}, {"message_thread_id", 0}, {"business_connection_id", ""},
                                           {"action", {{"@type", "chatActionTyping"}}}})}},
        };
    }

    FixedGrants store;
    std::shared_ptr<files::FolderGrants> grants;
    fs::path shared;
    // Path of the file that SetUp writes, kept as text because arguments and requests hold
    // strings.
    std::string photo;
};

TEST_F(TelegramAdministrationCases, EachCaseSendsExactlyItsRequests) {
    for (const AdministrationCase& c : requestCases()) {
        rescript();
        EXPECT_NO_THROW(service->executeCapability(c.capability, c.arguments)) << c.capability << " " << c.arguments.dump();
        // Compares the complete list, so an extra request, a missing one or a different order
        // fails the row. The label is needed because one capability has several rows.
        EXPECT_EQ(work(), c.requests) << c.capability << " " << c.arguments.dump();
    }
}

// Every request the cases build is one the real library can read.
TEST_F(TelegramAdministrationCases, RealLibraryReadsEveryRequest) {
    std::vector<Json> recorded;
    for (const AdministrationCase& c : requestCases()) {
        rescript();
        service->executeCapability(c.capability, c.arguments);
        // Takes what the service really sent and not the expected lists, so this check holds even
        // where the table itself is mistaken.
        for (Json& r : work()) recorded.push_back(std::move(r));
    }
    // Without this check an empty or badly shortened list would pass the next line with nothing
    // tested.
    ASSERT_GT(recorded.size(), 60u);
    // Comparing with an empty list, instead of asking whether it is empty, makes a failure print
    // its entries.
    EXPECT_EQ(unreadableTDLibRequests(recorded), std::vector<std::string>());
}

TEST_F(TelegramAdministrationCases, ResultsAreTheAnswersOrTheirWrappers) {
    // TDLib returns the "@extra" of a request with its answer. Equality with the tag of the last
    // request therefore shows that the result is the answer to exactly that request.
    auto lastExtra = [&] { return work(true).back()["@extra"]; };
    Json result = service->executeCapability("rename_group", {{"chat_id", 1}, {"title", "x"}});
    EXPECT_EQ(result, Json({{"@type", "ok"}, {"for", "setChatTitle"}, {"@extra", lastExtra()}}));

    // This answer is put under a key of its own. The outer `sessions` is the wrapper and the inner
    // one is TDLib's array; rename_group above returns its answer without a wrapper.
    result = service->executeCapability("view_sessions", Json::object());
    EXPECT_EQ(result, Json({{"sessions", {{"@type", "sessions"}, {"sessions", Json::array()}, {"@extra", lastExtra()}}}}));

    result = service->executeCapability("translate_message", {{"chat_id", 1}, {"message_id", 2}});
    EXPECT_EQ(result, Json({{"translation", {{"@type", "formattedText"}, {"text", "salom"}, {"@extra", lastExtra()}}}}));

    // One call may stand for two requests or none, so the result is a plain flag and not one of
    // the answers.
    EXPECT_EQ(service->executeCapability("update_profile", {{"bio", "b"}}), Json({{"updated", true}}));

    // Nothing was pushed, so the window runs out and gives an empty list, not an error.
    result = service->executeCapability("listen_new_messages", {{"seconds", 1}});
    EXPECT_EQ(result, Json({{"updates", Json::array()}}));

    // The answer of the second of two requests.
    result = service->executeCapability("install_sticker_set", {{"sticker_set", "cats"}});
    EXPECT_EQ(result["for"], "changeStickerSet");
    EXPECT_EQ(result["@extra"], lastExtra());

    // script() is left out here on purpose: its own getMessageViewers answer has no `n`. The
    // answers are used up in the order they are added, so n = i + 1 shows that results keep the
    // order of the requests.
    fresh();
    for (int n : {1, 2, 3}) fake->answer("getMessageViewers", {{"@type", "messageViewers"}, {"n", n}});
    result = service->executeCapability("get_post_views", {{"chat_id", 1}, {"message_ids", {30, 10, 20}}});
    ASSERT_EQ(result.size(), 1u);
    ASSERT_EQ(result["results"].size(), 3u);
    const auto sent = fake->sent("getMessageViewers");
    ASSERT_EQ(sent.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(result["results"][i]["n"], i + 1);
        EXPECT_EQ(result["results"][i]["@type"], "messageViewers");
        EXPECT_EQ(result["results"][i]["@extra"], sent[i]["@extra"]);
    }
    // Together with the loop above this ties the first result to message 30, the first id given,
    // and not to the smallest one.
    EXPECT_EQ(sent[0]["message_id"], 30);
}

TEST_F(TelegramAdministrationCases, RightsAndPermissionsDefaultToGranted) {
    // Both capabilities below send setChatMemberStatus and the fake is not reset between them, so
    // the last entry is the one just made.
    auto sentStatus = [&] { return fake->sent("setChatMemberStatus").back()["status"]; };
    service->executeCapability("promote_admin", {{"chat_id", 1}, {"user_id", 2}, {"can_pin_messages", "off"}});
    const Json rights = sentStatus()["rights"];
    // A right is granted unless the arguments switch it off; is_anonymous is the one exception,
    // false without being named. The names come from the request itself, so a right added later
    // has to follow the same rule or be listed here.
    for (auto& [key, value] : rights.items())
        if (key != "@type") {
            EXPECT_EQ(value, key != "is_anonymous" && key != "can_pin_messages") << key;
        }
    // A permission that is not named stays granted, so a restriction has to name what it takes
    // away. Here can_send_polls alone ends up false.
    service->executeCapability("restrict_member", {{"chat_id", 1}, {"user_id", 2}, {"can_send_polls", false}});
    const Json permissions = sentStatus()["permissions"];
    for (auto& [key, value] : permissions.items())
        if (key != "@type") {
            EXPECT_EQ(value, key != "can_send_polls") << key;
        }
}

TEST_F(TelegramAdministrationCases, VisibilityWordsInAnyCase) {
    struct Case {
        Json visibility;  // null: no argument
        const char* rule;
    };
    // Case and surrounding spaces do not count, as " ALL " shows. Whatever is in neither the
    // everyone nor the nobody group falls back to contacts: "friends", an empty word and a missing
    // one alike.
    const std::vector<Case> cases = {
        {"EveryBody", "userPrivacySettingRuleAllowAll"},  {" ALL ", "userPrivacySettingRuleAllowAll"},
        {"NOBODY", "userPrivacySettingRuleRestrictAll"}, {"None", "userPrivacySettingRuleRestrictAll"},
        {"contacts", "userPrivacySettingRuleAllowContacts"}, {"friends", "userPrivacySettingRuleAllowContacts"},
        {"", "userPrivacySettingRuleAllowContacts"},     {nullptr, "userPrivacySettingRuleAllowContacts"},
    };
    for (const Case& c : cases) {
        Json arguments = Json::object();
        // A null in the table leaves the key out altogether, which is a different input from a key
        // with a null value.
        if (!c.visibility.is_null()) arguments["visibility"] = c.visibility;
        service->executeCapability("set_last_seen_privacy", arguments);
        // Requests of all cases pile up in the fake, so the newest one belongs to this case.
        const Json rules = fake->sent("setUserPrivacySettingRules").back()["rules"]["rules"];
        EXPECT_EQ(rules, Json::array({Json{{"@type", c.rule}}})) << c.visibility.dump();
    }
}

TEST_F(TelegramAdministrationCases, FailuresEndTheCaseAtTheirStep) {
    const std::string noChat = "Telegram needs a valid chat_id, recipient name, or username for this action.";
    const std::string noUser = "Telegram needs a valid user_id or username for this action.";
    const Json failed = {{"@type", "error"}, {"code", 400}, {"message", "CHAT_ADMIN_REQUIRED"}};
    // The types are enough here, since the table already fixes the content. What counts is how far
    // a call got before it failed.
    auto types = [&] {
        std::vector<std::string> out;
        for (auto& r : work()) out.push_back(r["@type"]);
        return out;
    };
    using Types = std::vector<std::string>;

    // The chat is resolved before the user: a bad chat fails first and no user lookup is made.
    EXPECT_EQ(failure("promote_admin", {{"chat_id", ""}, {"user", "@bob"}}), noChat);
    EXPECT_EQ(failure("add_members", {{"chat", ""}, {"users", {"@bob"}}}), noChat);
    EXPECT_EQ(types(), Types{});
    // An @ with nothing after it is no username, and the next call names no bot at all. Both fail
    // on the arguments alone, without a lookup.
    EXPECT_EQ(failure("remove_member", {{"chat_id", 1}, {"user", "@"}}), noUser);
    EXPECT_EQ(failure("inline_bot_query", {{"chat_id", 1}, {"query", "cats"}}), noUser);
    EXPECT_EQ(types(), Types{});

    // Not a supergroup: no member request.
    fresh();
    // This is the only getChat answer after the reset, so the chat is a basic group and has no
    // supergroup id to list members with.
    fake->answer("getChat", {{"@type", "chat"}, {"id", -5}, {"type", {{"@type", "chatTypeBasicGroup"}, {"basic_group_id", 5}}}});
    EXPECT_EQ(failure("list_admins", {{"chat_id", -5}}), "This Telegram action requires a supergroup or channel.");
    script();
    EXPECT_EQ(types(), Types{"getChat"});

    // The second of three views fails: the third is never asked for.
    fresh();
    // The third answer is there so that a wrongly sent third request would succeed and appear
    // among the types below, where two are expected.
    fake->answer("getMessageViewers", {{"@type", "messageViewers"}});
    fake->answer("getMessageViewers", failed);
    fake->answer("getMessageViewers", {{"@type", "messageViewers"}});
    EXPECT_EQ(failure("get_post_views", {{"chat_id", 1}, {"message_ids", {1, 2, 3}}}), "CHAT_ADMIN_REQUIRED");
    EXPECT_EQ(types(), (Types{"getMessageViewers", "getMessageViewers"}));

    // A refused name keeps the bio from being sent; a refused bio fails after the name changed.
    fresh();
    // Scripted before script(), so that the refusal is the first answer for setName. script() then
    // adds a good answer for setBio, and a bio sent in spite of the refusal would be noticed by
    // its type.
    fake->answer("setName", failed);
    script();
    EXPECT_EQ(failure("update_profile", {{"first_name", "A"}, {"bio", "b"}}), "CHAT_ADMIN_REQUIRED");
    EXPECT_EQ(types(), Types{"setName"});
    fresh();
    // The same arrangement for the second step: the name gets its usual answer and the bio meets
    // the refusal first.
    fake->answer("setBio", failed);
    script();
    EXPECT_EQ(failure("update_profile", {{"first_name", "A"}, {"bio", "b"}}), "CHAT_ADMIN_REQUIRED");
    EXPECT_EQ(types(), (Types{"setName", "setBio"}));

    // No set found: nothing installed; a set without an id is asked for as 0.
    fresh();
    fake->answer("searchStickerSet", {{"@type", "error"}, {"code", 400}, {"message", "STICKERSET_INVALID"}});
    EXPECT_EQ(failure("install_sticker_set", {{"sticker_set", "nope"}}), "STICKERSET_INVALID");
    EXPECT_EQ(types(), Types{"searchStickerSet"});
    fresh();
    fake->answer("searchStickerSet", {{"@type", "stickerSet"}});
    // The id 0 is not caught before sending. The request goes out, and the error that the caller
    // sees is the one in this answer.
    fake->answer("changeStickerSet", {{"@type", "error"}, {"code", 400}, {"message", "STICKERSET_INVALID"}});
    EXPECT_EQ(failure("install_sticker_set", {{"sticker_set", "odd"}}), "STICKERSET_INVALID");
    EXPECT_EQ(work().back(), tdRequest("changeStickerSet", {{"set_id", 0}, {"is_installed", true}, {"is_archived", false}}));

    // No answer at all.
    fresh();
    // The wait can end because empty receives move the fixture's clock on to the time limit.
    fake->neverAnswer("joinChat");
    EXPECT_EQ(failure("join_channel", {{"chat_id", 3}}), "Telegram did not respond before the request timed out.");
}

TEST_F(TelegramAdministrationCases, ChatPhotosComeOnlyFromTheUsersFolders) {
    // Shared is the granted folder, not the home folder around it. The key file and the private
    // picture are therefore outside the grant, although they lie in the same home.
    fs::create_directories(home.path() / ".ssh");
    std::ofstream(home.path() / ".ssh" / "id_ed25519") << "secret";
    fs::create_directories(home.path() / "Private");
    std::ofstream(home.path() / "Private" / "me.jpg") << "private";
    // The link lies in the granted folder but its target does not. A check of the written path
    // alone would let it through, so the resolved path has to be the one that is checked.
    fs::create_symlink(home.path() / "Private" / "me.jpg", shared / "link.jpg");
    // The folder has to exist for the path through `sub/..` to name a real file.
    fs::create_directories(shared / "sub");
    const std::string missing = (shared / "missing.jpg").string();
    struct Case {
        Json path;
        const char* error;  // null: sent; "" : access not granted
        std::string sentPath;
    };
    // The first two rows are other spellings of the same file, and the request must hold the plain
    // resolved path. The last two pass the grant check and fail afterwards: a folder counts as not
    // found, just like a missing file.
    const std::vector<Case> cases = {
        {"~/Shared/a.jpg", nullptr, photo},
        {(shared / "sub" / ".." / "a.jpg").string(), nullptr, photo},
        {(home.path() / ".ssh" / "id_ed25519").string(), "", ""},
        {"~/Private/me.jpg", "", ""},
        {(shared / "link.jpg").string(), "", ""},
        {missing, "Telegram file not found: ", ""},
        {shared.string(), "Telegram file not found: ", ""},
    };
    for (const char* capability : {"set_group_photo", "change_profile_photo"}) {
        for (const Case& c : cases) {
            rescript();
            // "Team" is a name that set_group_photo has to look up with a request. The empty
            // work() in the failing cases thus also shows that the file is checked before the chat
            // is resolved. `file` is another accepted name for the path.
            const Json arguments = {{"chat_id", "Team"}, {"file", c.path}};
            const std::string label = std::string(capability) + " " + c.path.dump();
            if (!c.error) {
                service->executeCapability(capability, arguments);
                // The photo request is the last one, because set_group_photo sends the search for
                // the chat before it.
                EXPECT_EQ(work().back()["photo"], localPhoto(c.sentPath)) << label;
            } else if (!*c.error) {
                EXPECT_THROW(service->executeCapability(capability, arguments), files::FileAccessNotGrantedError) << label;
                EXPECT_TRUE(work().empty()) << label;
            } else {
                EXPECT_EQ(failure(capability, arguments), c.error + c.path.get<std::string>()) << label;
                EXPECT_TRUE(work().empty()) << label;
            }
        }
    }
}

TEST_F(TelegramAdministrationCases, ListeningWindowsAndChats) {
    auto update = [](const char* type, std::int64_t chat) {
        return Json{{"@type", type}, {"chat_id", chat}, {"action", {{"@type", "chatActionTyping"}}}};
    };
    // The window is 5 seconds when the argument is missing or is no number, and otherwise lies
    // between 0.25 and 30: 120 gives 30, the text "12" gives 12, and both 0 and -3 give 0.25.
    struct Case {
        Json seconds;  // null: no argument
        double window;
    };
    // Without a chat every chat's typing arrives; the old update name is not collected.
    for (const Case& c : std::vector<Case>{{nullptr, 5}, {120, 30}, {"12", 12}, {0, 0.25}, {-3, 0.25}, {"soon", 5}}) {
        fake->push(update("updateChatAction", 7));
        fake->push(update("updateChatAction", 8));
        fake->push(update("updateUserChatAction", 7));
        Json arguments = Json::object();
        if (!c.seconds.is_null()) arguments["seconds"] = c.seconds;
        const auto start = clock.now();
        const Json result = service->executeCapability("listen_typing", arguments);
        // Measured on the fixture's clock. The updates are waiting from the start, so this also
        // shows that the call listens to the end of its window and does not return at the first
        // update.
        EXPECT_NEAR(secondsSince(start), c.window, 0.01) << c.seconds.dump();
        ASSERT_EQ(result.size(), 1u);
        ASSERT_EQ(result["updates"].size(), 2u) << c.seconds.dump();
        EXPECT_EQ(result["updates"][0]["chat_id"], 7);
        EXPECT_EQ(result["updates"][1]["chat_id"], 8);
        service->executeCapability("listen_typing", {{"seconds", 0}});  // nothing left over
        rescript();
    }

    // A resolved chat narrows the collection; a name that matches no chat listens to every chat.
    fake->push(update("updateChatAction", 7));
    fake->push(update("updateChatAction", 8));
    // A numeric chat needs no lookup. The update of chat 8 is pushed as well and has to be missing
    // from the result.
    Json result = service->executeCapability("listen_typing", {{"chat_id", 7}, {"seconds", 1}});
    ASSERT_EQ(result["updates"].size(), 1u);
    EXPECT_EQ(result["updates"][0]["chat_id"], 7);

    // A new message carries its chat id inside `message`, while the typing update above has it at
    // the top level.
    auto newMessage = [](std::int64_t chat) {
        return Json{{"@type", "updateNewMessage"}, {"message", {{"@type", "message"}, {"chat_id", chat}}}};
    };
    fresh();
    // The name search finds nothing and the username lookup is refused. Neither ends the call,
    // which goes on to listen without a chat filter.
    fake->answer("searchChats", {{"@type", "chats"}, {"chat_ids", Json::array()}});
    fake->answer("searchPublicChat", {{"@type", "error"}, {"code", 400}, {"message", "USERNAME_NOT_OCCUPIED"}});
    fake->push(newMessage(7));
    fake->push(newMessage(8));
    // A typing update is mixed in to show that listen_new_messages collects by type: three updates
    // are pushed and two come back.
    fake->push(update("updateChatAction", 7));
    result = service->executeCapability("listen_new_messages", {{"recipient", "Nobody"}, {"seconds", 2}});
    ASSERT_EQ(result["updates"].size(), 2u);
    EXPECT_EQ(result["updates"][1]["message"]["chat_id"], 8);
}

// Cancelling while the chat is being resolved ends the listening; it is not taken for an
// unknown chat.
TEST_F(TelegramAdministrationCases, CancellationDuringResolutionIsNotAnUnknownChat) {
    // The receive hook is a plain function with an untyped pointer and cannot capture anything, so
    // the fixture and the flag travel in this struct. It is a local object and must outlive the
    // hook that points to it.
    struct Context {
        TelegramAdministrationCases* fixture;
        std::shared_ptr<CancellationFlag> cancel;
    } context{this, std::make_shared<CancellationFlag>()};
    fresh();
    // Holds the call at the lookup of the name, so that the cancellation falls into that step and
    // not into the listening after it.
    fake->neverAnswer("searchChats");
    fake->onReceive(
        [](double timeout, int delivered, void* raw) {
            auto* c = static_cast<Context*>(raw);
            // Cancels when a receive brings nothing, which is the state while the search is
            // waiting for its answer.
            if (!delivered) c->cancel->cancel();
            // The clock still has to move, or a cancellation that went unnoticed would leave the
            // call waiting without end.
            advanceOnEmptyReceive(timeout, delivered, c->fixture);
        },
        &context);
    EXPECT_THROW(service->executeCapability("listen_new_messages", {{"recipient", "Nobody"}}, context.cancel),
                 TelegramCancelled);
    // The search did go out, so the call was cancelled during the lookup and not before it.
    EXPECT_EQ(fake->sent("searchChats").size(), 1u);
    // Puts the usual hook back before `context` goes out of scope; a later receive would otherwise
    // use a pointer to a destroyed object.
    fake->onReceive(&TelegramFakeFixture::advanceOnEmptyReceive, this);
}

}  // namespace
}  // namespace zorvy::testing
