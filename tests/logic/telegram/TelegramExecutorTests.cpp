/*
 * Checks how the Telegram service turns capability names and loose JSON arguments into TDLib
 * requests, with a fake TDLib in place of the real one. Each test scripts the fake's answers by
 * request type, calls a capability or, through TelegramServiceTestPeer, one of the service's inner
 * steps, and then compares the result, the exact error text and the requests the fake recorded.
 * Three fixtures build on each other: the first signs in and filters the recorded requests, the
 * second only names a group, and the third adds a granted folder with files. Answers have to be
 * scripted before the call that uses them, and a reset of the fake means scripting the signed-in
 * state again.
 */
#include "TelegramTestSupport.h"

#include "files/BackupRecord.h"
#include "files/FileBackupStore.h"
#include "files/PathResolver.h"
#include "telegram/TelegramCapabilities.h"

#include <fstream>

namespace zorvy::testing {
namespace {

namespace fs = std::filesystem;
using Peer = TelegramServiceTestPeer;

// Catches TelegramNativeError alone, so an exception of an unrelated type escapes and fails the
// test. A run that throws nothing gives "(no error)", which turns a missing refusal into a text
// mismatch instead of a silent pass.
std::string errorOf(const std::function<void()>& run) {
    try {
        run();
    } catch (const TelegramNativeError& e) {
        return e.message();
    }
    return "(no error)";
}

void writeText(const fs::path& path, const std::string& text) {
    // An ofstream does not create folders: without this step the write below would fail without a
    // word.
    fs::create_directories(path.parent_path());
    // The unnamed stream is closed at the end of the statement, so the text is in the file before
    // the next step reads it.
    std::ofstream(path) << text;
}

std::string readText(const fs::path& path) {
    std::ifstream in(path);
    // The empty braces are the end-of-stream iterator. A file that cannot be opened reads as "",
    // so this helper cannot tell a missing file from an empty one.
    return {std::istreambuf_iterator<char>(in), {}};
}

// Grants read from a fixed list.
class ListedGrants final : public files::GrantedFolderStore {
public:
    // Public so that a fixture can assign the grants directly. The user id passed to the methods
    // is ignored, and a revoke leaves the list as it is.
    std::vector<std::string> folders;
    std::vector<std::string> grantedFolders(std::int64_t) override { return folders; }
    void grantFolder(std::int64_t, const std::string& path) override { folders.push_back(path); }
    void revokeFolder(std::int64_t, const std::string&) override {}
};

// Signed-in base for the tests below. The scripted message id 77 is what the sending tests look
// for in a capability's result.
class TelegramExecutor : public TelegramFakeFixture {
protected:
    void SetUp() override {
        // The base fixture has to be set up first, since the next lines already use its `fake`.
        TelegramFakeFixture::SetUp();
        fake->state("authorizationStateReady");
        fake->answer("sendMessage", {{"@type", "message"}, {"id", 77}});
    }
    // Requests other than the authorization-state reads and the parameters.
    std::vector<Json> work() const {
        std::vector<Json> out;
        for (auto& r : fake->sent()) {
            // A request without a string "@type" becomes "" here and is kept, so a malformed
            // request still shows up in the comparisons. The order of sending is kept as well.
            const std::string type = JSONText::string(r, "@type").value_or("");
            if (type != "getAuthorizationState" && type != "setTdlibParameters") out.push_back(r);
        }
        return out;
    }
    std::vector<std::string> workTypes() const {
        std::vector<std::string> out;
        // Built on work(), so the sign-in traffic is already gone and a test can compare the whole
        // list, order included.
        for (auto& r : work()) out.push_back(r["@type"]);
        return out;
    }
};

TEST_F(TelegramExecutor, SignedOutComesBeforeTheNameTest) {
    // Replaces the ready state from SetUp. The name below belongs to no capability, so getting the
    // sign-in text shows that the state is tested before the name.
    fake->state("authorizationStateWaitPhoneNumber");
    EXPECT_EQ(errorOf([&] { service->executeCapability("no_such_thing", Json::object()); }),
              "Telegram is not signed in. Open Settings → Telegram and sign in again.");
}

TEST_F(TelegramExecutor, RefusalTexts) {
    // Names are matched exactly: a capital letter, a blank at either end, a prefix and an empty
    // name are each refused, and the refusal repeats the name untouched.
    for (const std::string name : {"Send_Text", " send_text", "send_text ", "telegram_send_message", ""})
        EXPECT_EQ(errorOf([&] { service->executeCapability(name, Json::object()); }),
                  "Unsupported Telegram capability: " + name);
    // The refusal costs no request beyond the sign-in traffic that work() filters out.
    EXPECT_TRUE(work().empty());
    // Every catalogued name has its case: none reaches the executor's last refusal.
    for (const std::string& name : TelegramCapabilities::all()) {
        // Stays empty when a capability succeeds, and an empty text passes the check below.
        std::string error;
        try {
            // Empty arguments may well make the call fail for want of a chat or user. That is fine
            // here: only the wording of the failure counts.
            service->executeCapability(name, Json::object());
        } catch (const std::exception& e) {
            error = e.what();
        }
        EXPECT_EQ(error.find("is not implemented"), std::string::npos) << name << ": " << error;
    }
    // The JSON entry point also refuses an unknown name by throwing; it does not put the error
    // into the text it returns.
    EXPECT_THROW(service->executeCapabilityJSON("nope", "{}"), TelegramNativeError);
}

TEST_F(TelegramExecutor, JSONEntryPointKeepsTDLibsKeysSorted) {
    // Broken JSON, an array and empty text are treated like {} and raise no parse error of their
    // own.
    for (const std::string bad : {"not json", "[1,2]", ""}) {
        // With no arguments there is no chat: the structured send fails at its resolution.
        EXPECT_EQ(errorOf([&] { service->executeCapabilityJSON("send_location", bad); }),
                  "Telegram needs a valid chat_id, recipient name, or username for this action.");
    }
    EXPECT_TRUE(work().empty());
    const std::string text = service->executeCapabilityJSON("send_location", R"({"chat_id": 5, "latitude": "1.5"})");
    const Json answer = JSONText::parseObject(text);
    EXPECT_EQ(answer["@type"], "message");
    // The "@extra" tag that TDLib copies from a request into its answer is passed on to the
    // caller.
    EXPECT_TRUE(answer.contains("@extra"));
    // Parsing the text and encoding it again must reproduce it, so the entry point's output has to
    // be in the form JSONText::encode gives.
    EXPECT_EQ(text, JSONText::encode(answer));
    // In sorted order "@extra" stands before "@type", as "e" comes before "t".
    EXPECT_LT(text.find("\"@extra\""), text.find("\"@type\""));
    const Json sent = fake->sent("sendMessage").back();
    // The string "1.5" from the arguments has become the number 1.5.
    EXPECT_EQ(sent["input_message_content"]["location"]["latitude"], 1.5);
    EXPECT_EQ(sent["input_message_content"]["live_period"], 0);
}

// A missing value, or text that is no number, gives the default 20; a number is held within 1 to
// 100. So -4 becomes 1, 500 becomes 100, "30" is read as 30 and 7.9 loses its fraction. The string
// of twenty nines does not fit a 64-bit integer and falls back to 20 instead of being cut to 100.
TEST_F(TelegramExecutor, BoundedLimits) {
    struct Case {
        Json value;
        // True means the argument is absent, which boundedLimit is told by a null pointer. The
        // JSON null beside it is then only printed on failure.
        bool missing;
        int expected;
    };
    for (const Case& c : std::vector<Case>{{nullptr, true, 20},
                                           {0, false, 1},
                                           {-4, false, 1},
                                           {500, false, 100},
                                           {"30", false, 30},
                                           {"thirty", false, 20},
                                           {"", false, 20},
                                           {7.9, false, 7},
                                           {"99999999999999999999", false, 20}})
        EXPECT_EQ(TelegramTDLibService::boundedLimit(c.missing ? nullptr : &c.value, 20, 100), c.expected)
            << c.value.dump();
}

TEST_F(TelegramExecutor, DownloadCopyIsOneJournalledChange) {
    const fs::path source = home.path() / "tdlib-files" / "report.pdf";
    writeText(source, "new");
    // The old text matters later: the journal has to keep it for the last undo to bring it back.
    const fs::path existing = home.path() / "Downloads" / "report.pdf";
    writeText(existing, "old");
    Peer::saveDownloadedFile(*service, existing.parent_path(), existing, source);
    EXPECT_EQ(readText(existing), "new");

    // Neither "a" nor "b" exists yet, so the copy has to create both, and the journal has to know
    // about them for the undo.
    const fs::path deep = home.path() / "Downloads" / "a" / "b";
    Peer::saveDownloadedFile(*service, deep, deep / "report.pdf", source);
    EXPECT_EQ(readText(deep / "report.pdf"), "new");

    // A store opened separately on the same env finds the records, so they do not live only inside
    // the service object.
    files::FileBackupStore journal(env);
    const auto records = journal.allRecords(42);
    // One record for each copy: replacing a file is one change, and creating a file together with
    // its folders is one too. The test stops here on a mismatch because the undo steps rely on
    // both.
    ASSERT_EQ(records.size(), 2u);
    for (const auto& record : records) {
        EXPECT_EQ(record.operation, "telegram_download");
        EXPECT_EQ(record.userID, 42);
    }
    // Lets undo go ahead whatever paths the change touches.
    auto any = [](const std::vector<fs::path>&) { return true; };
    journal.undo(42, std::nullopt, any);  // the newest: the deep copy and its folders
    // The second copy made these folders, so undoing it has to remove them and not just the file
    // in them.
    EXPECT_FALSE(fs::exists(home.path() / "Downloads" / "a"));
    // Without a named record undo takes the newest one left, which is now the replacement of the
    // existing file.
    journal.undo(42, std::nullopt, any);
    EXPECT_EQ(readText(existing), "old");

    // A failed copy leaves the target as it was.
    EXPECT_THROW(Peer::saveDownloadedFile(*service, existing.parent_path(), existing, home.path() / "missing"),
                 fs::filesystem_error);
    EXPECT_EQ(readText(existing), "old");
}

// Adds nothing to its base; it gives the resolution tests a group name of their own.
class TelegramResolution : public TelegramExecutor {};

// Each case lists the arguments, the chat id they must lead to and the requests that may be spent
// on it. An empty request list means the id came straight from the arguments.
TEST_F(TelegramResolution, ChatValuesAndTheirRequests) {
    fake->answer("searchPublicChat", {{"@type", "chat"}, {"id", 900}});
    fake->answer("searchChats", {{"@type", "chats"}, {"chat_ids", {300, 301}}});
    fake->answer("getMe", {{"@type", "user"}, {"id", 100}});
    fake->answer("createPrivateChat", {{"@type", "chat"}, {"id", 101}});
    struct Case {
        Json arguments;
        std::int64_t id;
        std::vector<std::string> requests;
    };
    // A number is an id at once, even 0 or a negative one, and so is the string "-1001234". The
    // string "0" is not: it is searched for like a name. A chat_id goes before a recipient, "Saved
    // MESSAGES" is recognised whatever its letter case, and of the two chats found, 300 and 301,
    // the first is taken.
    const std::vector<Case> cases = {
        {{{"chat_id", 0}}, 0, {}},
        {{{"chat_id", -1001}, {"recipient", "x"}}, -1001, {}},
        {{{"chat_id", "-1001234"}}, -1001234, {}},
        {{{"recipient", "Saved MESSAGES"}}, 101, {"getMe", "createPrivateChat"}},
        {{{"chat", "self"}}, 101, {"getMe", "createPrivateChat"}},
        // Own chats before a stranger's username.
        {{{"recipient", "Alex"}}, 300, {"searchChats"}},
        {{{"chat_id", "0"}}, 300, {"searchChats"}},
        {{{"recipient", "Alex Smith"}}, 300, {"searchChats"}},
        // With "@" the username first.
        {{{"recipient", "@alex"}}, 900, {"searchPublicChat"}},
        {{{"recipient", "@me"}}, 900, {"searchPublicChat"}},
    };
    for (const Case& c : cases) {
        // Drops the requests and answers of the case before, so that workTypes() below lists this
        // case alone. The state and the answers have to be scripted again after it.
        fake->reset();
        fake->state("authorizationStateReady");
        fake->answer("searchPublicChat", {{"@type", "chat"}, {"id", 900}});
        fake->answer("searchChats", {{"@type", "chats"}, {"chat_ids", {300, 301}}});
        fake->answer("getMe", {{"@type", "user"}, {"id", 100}});
        fake->answer("createPrivateChat", {{"@type", "chat"}, {"id", 101}});
        EXPECT_EQ(Peer::resolvedChatID(*service, c.arguments), c.id) << c.arguments.dump();
        EXPECT_EQ(workTypes(), c.requests) << c.arguments.dump();
    }
    // The last case was "@me": the "@" is dropped and "me" is looked up as a public username, not
    // read as the user's own chat.
    EXPECT_EQ(fake->sent("searchPublicChat").back()["username"], "me");
}

TEST_F(TelegramResolution, FallbacksAndFailures) {
    const std::string noChat = "Telegram needs a valid chat_id, recipient name, or username for this action.";
    // "@" name unknown as a username: the user's chats with the whole text.
    fake->answer("searchPublicChat", {{"@type", "error"}, {"code", 400}, {"message", "USERNAME_NOT_OCCUPIED"}});
    fake->answer("searchChats", {{"@type", "chats"}, {"chat_ids", {55}}});
    EXPECT_EQ(Peer::resolvedChatID(*service, {{"recipient", "@alex"}}), 55);
    // The username lookup gets the name without its "@", while the search of the user's chats
    // keeps it.
    EXPECT_EQ(fake->sent("searchPublicChat").back()["username"], "alex");
    // The tag is copied from the recorded request itself, so the comparison covers the other
    // fields whole and would also catch an additional one.
    EXPECT_EQ(fake->sent("searchChats").back(), Json({{"@type", "searchChats"}, {"query", "@alex"}, {"limit", 10},
                                                      {"@extra", fake->sent("searchChats").back()["@extra"]}}));

    // No own chat: one word then tries the public username.
    fake->reset();
    fake->state("authorizationStateReady");
    fake->answer("searchChats", {{"@type", "chats"}, {"chat_ids", Json::array()}});
    fake->answer("searchPublicChat", {{"@type", "chat"}, {"id", 66}});
    // An empty chat list is not an error; it leads on to the public username, here chat 66.
    EXPECT_EQ(Peer::resolvedChatID(*service, {{"recipient", "alex"}}), 66);
    EXPECT_EQ(workTypes(), (std::vector<std::string>{"searchChats", "searchPublicChat"}));
    // Two words never do.
    EXPECT_EQ(errorOf([&] { Peer::resolvedChatID(*service, {{"recipient", "Alex Smith"}}); }), noChat);
    // The single lookup is the one from the call before, so the two-word name ended after its chat
    // search.
    EXPECT_EQ(fake->sent("searchPublicChat").size(), 1u);

    // A present empty chat_id wins over a usable recipient, and costs no request.
    fake->reset();
    fake->state("authorizationStateReady");
    EXPECT_EQ(errorOf([&] { Peer::resolvedChatID(*service, {{"chat_id", ""}, {"recipient", "Alex"}}); }), noChat);
    // A null chat_id and no arguments at all end in the same refusal as the empty one.
    EXPECT_EQ(errorOf([&] { Peer::resolvedChatID(*service, {{"chat_id", nullptr}}); }), noChat);
    EXPECT_EQ(errorOf([&] { Peer::resolvedChatID(*service, Json::object()); }), noChat);
    EXPECT_TRUE(work().empty());
    // searchChats failing ends the call with its error.
    fake->answer("searchChats", {{"@type", "error"}, {"code", 500}, {"message", "Internal"}});
    EXPECT_EQ(errorOf([&] { Peer::resolvedChatID(*service, {{"recipient", "Alex"}}); }), "Internal");

    // Without a user id there is nothing to go on, so this fails. Further down the user is known
    // and only the private chat lacks its id; then the user's own id, 100, is returned.
    fake->answer("getMe", {{"@type", "user"}});
    EXPECT_EQ(errorOf([&] { Peer::savedMessagesChatID(*service); }), "Telegram could not resolve Saved Messages.");
    fake->answer("getMe", {{"@type", "user"}, {"id", 100}});
    fake->answer("createPrivateChat", {{"@type", "chat"}});
    EXPECT_EQ(Peer::savedMessagesChatID(*service), 100);
}

TEST_F(TelegramResolution, UsersSendersSupergroupsAndRows) {
    const std::string noUser = "Telegram needs a valid user_id or username for this action.";
    // The chat id is 1 and the user id inside its type is 7; resolving a user has to give 7.
    fake->answer("searchPublicChat", {{"@type", "chat"}, {"id", 1}, {"type", {{"@type", "chatTypePrivate"}, {"user_id", 7}}}});
    EXPECT_EQ(Peer::resolvedUserID(*service, {{"user_id", 3}, {"user", "x"}}), 3);
    // A username made of digits is taken as a user id, without a lookup.
    EXPECT_EQ(Peer::resolvedUserID(*service, {{"username", "12"}}), 12);
    EXPECT_TRUE(work().empty());
    // The "@" signs are stripped from both ends, so "@@bob@" is searched as "bob". The lone "@"
    // below leaves no name and is refused.
    EXPECT_EQ(Peer::resolvedUserID(*service, {{"recipient", "@@bob@"}}), 7);
    EXPECT_EQ(fake->sent("searchPublicChat").back()["username"], "bob");
    EXPECT_EQ(errorOf([&] { Peer::resolvedUserID(*service, {{"user", "@"}}); }), noUser);
    // With only a user_id, resolvedSender finds no user; the id has to come under "sender", as in
    // the next check.
    EXPECT_EQ(errorOf([&] { Peer::resolvedSender(*service, {{"user_id", 5}}); }), noUser);
    EXPECT_EQ(Peer::resolvedSender(*service, {{"sender", 9}}), Json({{"@type", "messageSenderUser"}, {"user_id", 9}}));

    // Ids and names may be mixed: 4 is kept and "bob" is looked up as 7, in the given order. A
    // bare value, as below, counts as a list of one.
    const Json two = Json::array({4, "bob"});
    EXPECT_EQ(Peer::resolvedUserIDs(*service, &two), (std::vector<std::int64_t>{4, 7}));
    const Json one = "bob";
    EXPECT_EQ(Peer::resolvedUserIDs(*service, &one), (std::vector<std::int64_t>{7}));
    // Taken so that the check after the null pointer can show that no list means no request.
    const auto before = fake->sent().size();
    EXPECT_TRUE(Peer::resolvedUserIDs(*service, nullptr).empty());
    EXPECT_EQ(fake->sent().size(), before);

    // The username now belongs to a supergroup, which has no user id, so a chat that is found
    // still gives no user.
    fake->answer("searchPublicChat", {{"@type", "chat"}, {"id", 2}, {"type", {{"@type", "chatTypeSupergroup"}, {"supergroup_id", 8}}}});
    EXPECT_EQ(errorOf([&] { Peer::resolvedUserID(*service, {{"user", "news"}}); }), noUser);
    fake->answer("searchPublicChat", {{"@type", "error"}, {"code", 400}, {"message", "USERNAME_INVALID"}});
    // Unlike the chat lookup, a user name of two words is still sent as a username, and the error
    // from TDLib becomes the failure.
    EXPECT_EQ(errorOf([&] { Peer::resolvedUserID(*service, {{"recipient", "two words"}}); }), "USERNAME_INVALID");

    fake->answer("getChat", {{"@type", "chat"}, {"type", {{"@type", "chatTypeSupergroup"}, {"supergroup_id", 8}}}});
    EXPECT_EQ(Peer::supergroupID(*service, {{"chat_id", -100}}), 8);
    // The title has the wrong type, and the id and the unread count are absent; the row built from
    // this answer further down depends on that.
    fake->answer("getChat", {{"@type", "chat"}, {"title", 5}, {"type", {{"@type", "chatTypeBasicGroup"}}}});
    // Counted so that the refusal can be shown to cost exactly one getChat.
    const auto getChats = fake->sent("getChat").size();
    EXPECT_EQ(errorOf([&] { Peer::supergroupID(*service, {{"chat_id", -5}}); }),
              "This Telegram action requires a supergroup or channel.");
    EXPECT_EQ(fake->sent("getChat").size(), getChats + 1);

    const auto rows = Peer::chatRows(*service, {-5});
    ASSERT_EQ(rows.size(), 1u);
    // The id is the one asked for, the unusable title gives way to "Telegram chat", and the
    // missing count becomes 0.
    EXPECT_EQ(rows[0], Json({{"id", -5}, {"title", "Telegram chat"}, {"unread_count", 0},
                             {"type", {{"@type", "chatTypeBasicGroup"}}}}));
    EXPECT_TRUE(Peer::chatRows(*service, {}).empty());
}

class TelegramSending : public TelegramExecutor {
protected:
    void SetUp() override {
        TelegramExecutor::SetUp();
        grants = std::make_shared<ListedGrants>();
        shared = home.path() / "Shared";
        fs::create_directories(shared);
        // Only this folder is granted, so other folders in the same home lead to the grant
        // question.
        grants->folders = {shared.string()};
        folderGrants = std::make_shared<files::FolderGrants>(*grants, 42, env);
        service->setFolderGrants(folderGrants);
        // The bytes need not be a real picture: the tests compare the path in the request and not
        // what the file holds.
        writeText(shared / "a.jpg", "jpg");
        writeText(shared / "b.pdf", "pdf");
    }
    // Reads the newest sendMessage, so one must have been recorded: back() on an empty vector is
    // undefined.
    Json content() const { return fake->sent("sendMessage").back()["input_message_content"]; }
    std::shared_ptr<ListedGrants> grants;
    std::shared_ptr<files::FolderGrants> folderGrants;
    fs::path shared;
};

TEST_F(TelegramSending, FileContentShapes) {
    const std::string photo = (shared / "a.jpg").string();
    auto caption = [](const std::string& text) {
        return Json{{"@type", "formattedText"}, {"text", text}, {"entities", Json::array()}};
    };
    auto local = [&](const std::string& path) { return Json{{"@type", "inputFileLocal"}, {"path", path}}; };
    struct Case {
        std::string capability;
        Json arguments;
        Json content;
    };
    // A caption is trimmed, so " hi " becomes "hi", and is sent as empty text when absent;
    // stickers and video notes carry none, even if one is given. Of several paths only the first
    // is sent, "~" leads to the home folder, and the self-destruct time is 10 unless the arguments
    // set it, as "30" does.
    const std::vector<Case> cases = {
        {"send_photo", {{"path", photo}, {"caption", " hi "}},
         {{"@type", "inputMessagePhoto"}, {"photo", local(photo)}, {"caption", caption("hi")}}},
        {"send_document", {{"paths", {(shared / "b.pdf").string(), photo}}},
         {{"@type", "inputMessageDocument"}, {"document", local((shared / "b.pdf").string())}, {"caption", caption("")}}},
        {"send_sticker", {{"file", photo}, {"caption", "x"}}, {{"@type", "inputMessageSticker"}, {"sticker", local(photo)}}},
        {"send_video_note", {{"file", photo}},
         {{"@type", "inputMessageVideoNote"}, {"video_note", local(photo)}}},
        {"send_voice", {{"file", photo}},
         {{"@type", "inputMessageVoiceNote"}, {"voice_note", local(photo)}, {"caption", caption("")}}},
        {"send_gif", {{"file", photo}},
         {{"@type", "inputMessageAnimation"}, {"animation", local(photo)}, {"caption", caption("")}}},
        {"send_self_destruct_media", {{"path", "~/Shared/a.jpg"}},
         {{"@type", "inputMessagePhoto"}, {"photo", local(photo)}, {"caption", caption("")},
          {"self_destruct_type", {{"@type", "messageSelfDestructTypeTimer"}, {"self_destruct_time", 10}}}}},
        {"send_self_destruct_media", {{"path", photo}, {"ttl", "30"}},
         {{"@type", "inputMessagePhoto"}, {"photo", local(photo)}, {"caption", caption("")},
          {"self_destruct_type", {{"@type", "messageSelfDestructTypeTimer"}, {"self_destruct_time", 30}}}}},
    };
    for (const Case& c : cases) {
        Json arguments = c.arguments;
        // A numeric chat needs no lookup, so the send is the only request a case causes.
        arguments["chat_id"] = 5;
        const Json answer = service->executeCapability(c.capability, arguments);
        EXPECT_EQ(answer["id"], 77);
        const Json sent = fake->sent("sendMessage").back();
        EXPECT_EQ(sent["chat_id"], 5);
        EXPECT_EQ(sent["message_thread_id"], 0);
        EXPECT_EQ(sent["options"], Json({{"@type", "messageSendOptions"}}));
        // The six are "@type", chat_id, message_thread_id, options, input_message_content and
        // "@extra". A field added to the request breaks this count.
        EXPECT_EQ(sent.size(), 6u);  // with "@extra"
        EXPECT_EQ(content(), c.content) << c.capability;
    }
}

TEST_F(TelegramSending, FileChecksComeBeforeAnyRequest) {
    struct Case {
        Json arguments;
        std::string message;
    };
    // With no path the message ends right after its colon, and a folder is refused just like a
    // missing file.
    const std::vector<Case> cases = {
        {Json::object(), "Telegram file not found: "},
        {{{"path", (shared / "missing.jpg").string()}}, "Telegram file not found: " + (shared / "missing.jpg").string()},
        {{{"path", shared.string()}}, "Telegram file not found: " + shared.string()},
    };
    for (const Case& c : cases) {
        Json arguments = c.arguments;
        // Resolving a name would send searchChats. As no work is recorded after the loop, the file
        // must have been tested before the chat.
        arguments["recipient"] = "Alex";
        EXPECT_EQ(errorOf([&] { service->executeCapability("send_photo", arguments); }), c.message);
    }
    EXPECT_TRUE(work().empty());

    // Outside the user's folders: the grant question, not a send.
    writeText(home.path() / ".ssh" / "id_ed25519", "secret");
    // Both files exist, so what stops them is the missing grant and not the "not found" test.
    writeText(home.path() / "Private" / "notes.txt", "private");
    for (const fs::path& outside : {home.path() / ".ssh" / "id_ed25519", home.path() / "Private" / "notes.txt"})
        EXPECT_THROW(service->executeCapability("send_document", {{"path", outside.string()}, {"recipient", "Alex"}}),
                     files::FileAccessNotGrantedError)
            << outside;
    // A link inside a granted folder that leads out of it counts as where it leads.
    fs::create_symlink(home.path() / "Private" / "notes.txt", shared / "link.txt");
    // Chat 1 needs no lookup, so here only the file check stands between the call and a
    // sendMessage.
    EXPECT_THROW(service->executeCapability("send_document", {{"path", (shared / "link.txt").string()}, {"chat_id", 1}}),
                 files::FileAccessNotGrantedError);
    EXPECT_TRUE(work().empty());
}

TEST_F(TelegramSending, StructuredContentShapes) {
    auto location = [](double lat, double lon) {
        return Json{{"@type", "location"}, {"latitude", lat}, {"longitude", lon}, {"horizontal_accuracy", 0}};
    };
    struct Case {
        std::string capability;
        Json arguments;
        Json content;
    };
    // Coordinates that are missing or no number become 0, while the string "69.2" is read as 69.2.
    // The period counts for a live location only, where it is 900 unless given; send_location
    // keeps 0 even when asked for 60. Text fields left out of a venue or contact are sent as "".
    const std::vector<Case> cases = {
        {"send_live_location", {{"latitude", 41.3}, {"longitude", "69.2"}},
         {{"@type", "inputMessageLocation"}, {"location", location(41.3, 69.2)}, {"live_period", 900}, {"heading", 0},
          {"proximity_alert_radius", 0}}},
        {"send_live_location", {{"period", "60"}},
         {{"@type", "inputMessageLocation"}, {"location", location(0, 0)}, {"live_period", 60}, {"heading", 0},
          {"proximity_alert_radius", 0}}},
        {"send_location", {{"period", 60}, {"latitude", "north"}},
         {{"@type", "inputMessageLocation"}, {"location", location(0, 0)}, {"live_period", 0}, {"heading", 0},
          {"proximity_alert_radius", 0}}},
        {"send_venue", {{"title", "Cafe"}, {"address", "Main st"}},
         {{"@type", "inputMessageVenue"},
          {"venue", {{"@type", "venue"}, {"location", location(0, 0)}, {"title", "Cafe"}, {"address", "Main st"},
                     {"provider", ""}, {"id", ""}, {"type", ""}}}}},
        {"send_contact", {{"first_name", "Ann"}},
         {{"@type", "inputMessageContact"},
          {"contact", {{"@type", "contact"}, {"phone_number", ""}, {"first_name", "Ann"}, {"last_name", ""},
                       {"vcard", ""}, {"user_id", 0}}}}},
    };
    for (const Case& c : cases) {
        Json arguments = c.arguments;
        // Given as text on purpose: the request has to carry the number 12.
        arguments["chat_id"] = "12";
        service->executeCapability(c.capability, arguments);
        EXPECT_EQ(fake->sent("sendMessage").back()["chat_id"], 12);
        EXPECT_EQ(content(), c.content) << c.capability;
    }
    // One request for each case, so neither the chat nor the content cost a further one.
    EXPECT_EQ(workTypes().size(), cases.size());
}

}  // namespace
}  // namespace zorvy::testing
