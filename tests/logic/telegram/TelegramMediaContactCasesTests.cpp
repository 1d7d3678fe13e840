/*
 * Runs the contact, user, poll, album and download capabilities of the Telegram service against a
 * fake TDLib and compares whole requests, results and error texts. Tables of cases drive most of
 * it: restart() clears the fake and scripts its answers, the capability runs, and the recorded
 * requests are compared without their "@extra" tags. The download tests add a finished TDLib file
 * and follow its copy through the root check, the folder grants and the backup journal, including
 * undo and recovery. The last test gathers the requests of the same tables and has the real
 * library read them, so a case added to a table is covered there too.
 */
#include "TelegramSchemaReplay.h"
#include "TelegramTestSupport.h"

#include "files/BackupRecord.h"
#include "files/FileBackupStore.h"
#include "files/PathResolver.h"

#include <fstream>
#include <functional>

namespace zorvy::testing {
namespace {

namespace fs = std::filesystem;

// Compared whole with the thrown text, so a change of wording in the service has to be made here
// as well.
const char* const kUnresolvedUser = "Telegram needs a valid user_id or username for this action.";
const char* const kUnresolvedChat = "Telegram needs a valid chat_id, recipient name, or username for this action.";

// The message of the TelegramNativeError `run` throws, "(no error)" when it throws none.
std::string mediaCaseError(const std::function<void()>& run) {
    // Other exceptions, such as the grant question, are not turned into text; the tests expect
    // those by type.
    try {
        run();
    } catch (const TelegramNativeError& e) {
        return e.message();
    }
    return "(no error)";
}

void putFile(const fs::path& path, const std::string& text) {
    // The folders have to exist before the stream is opened, since opening a file creates none.
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

std::string fileText(const fs::path& path) {
    std::ifstream in(path);
    // A missing file also reads as "", which is why the tests ask fs::exists when absence is the
    // point.
    return {std::istreambuf_iterator<char>(in), {}};
}

// `value` without any "@extra", at every depth; `extras` counts those removed.
Json withoutExtras(Json value, int* extras = nullptr) {
    if (value.is_object()) {
        // The erase runs first, so the tag goes even when no counter is passed. It returns how
        // many keys it removed, 0 or 1, so only a tag that was really there is counted.
        if (value.erase("@extra") && extras) ++*extras;
        // Answers can sit inside a result, as in a user profile, so the search goes down into
        // nested values with the same counter.
        for (auto& [key, item] : value.items()) item = withoutExtras(item, extras);
    } else if (value.is_array()) {
        for (auto& item : value) item = withoutExtras(item, extras);
    }
    return value;
}

// The empty entity list has to be spelled out: in a comparison [] differs from null and from a
// missing key.
Json text(const std::string& value) {
    return {{"@type", "formattedText"}, {"text", value}, {"entities", Json::array()}};
}

// A send request of `type` to chat 5 with `content` under `key`, as sent but for "@extra".
Json sendToChat5(const std::string& type, const std::string& key, const Json& content) {
    // Only the type and the content's key vary: sendMessage takes one input_message_content, an
    // album takes a list under input_message_contents.
    return {{"@type", type},
            {"chat_id", 5},
            {"message_thread_id", 0},
            {"options", {{"@type", "messageSendOptions"}}},
            {key, content}};
}

// Grants kept in a list.
class MediaGrantList final : public files::GrantedFolderStore {
public:
    // Tests assign this directly to grant or withdraw folders, since revokeFolder leaves it alone.
    std::vector<std::string> folders;
    std::vector<std::string> grantedFolders(std::int64_t) override { return folders; }
    void grantFolder(std::int64_t, const std::string& path) override { folders.push_back(path); }
    void revokeFolder(std::int64_t, const std::string&) override {}
};

using Answers = std::vector<std::pair<std::string, Json>>;

// Answers for every request type of these cases; a case's own answers come first.
Answers standardAnswers() {
    // With these answers a username leads to chat 700 and user 7, and getUser returns user 5
    // whatever id was asked for.
    return {
        {"searchPublicChat", {{"@type", "chat"}, {"id", 700}, {"type", {{"@type", "chatTypePrivate"}, {"user_id", 7}}}}},
        {"getUser", {{"@type", "user"}, {"id", 5}, {"status", {{"@type", "userStatusOnline"}, {"expires", 99}}}}},
        {"getUserFullInfo", {{"@type", "userFullInfo"}, {"can_be_called", true}}},
        {"getContacts", {{"@type", "users"}, {"total_count", 0}, {"user_ids", Json::array()}}},
        {"importContacts", {{"@type", "importedContacts"}, {"user_ids", {9}}, {"importer_count", {0}}}},
        {"addContact", {{"@type", "ok"}}},
        {"removeContacts", {{"@type", "ok"}}},
        {"setMessageSenderBlockList", {{"@type", "ok"}}},
        {"reportChat", {{"@type", "ok"}}},
        {"sendMessage", {{"@type", "message"}, {"id", 77}}},
        {"sendMessageAlbum", {{"@type", "messages"}, {"total_count", 2}, {"messages", Json::array()}}},
    };
}

// The user is 0 when only a phone number is known, as for importContacts, and the resolved id for
// addContact.
Json contactObject(const std::string& phone, const std::string& first, const std::string& last, std::int64_t user) {
    return {{"@type", "contact"}, {"phone_number", phone}, {"first_name", first},
            {"last_name", last},  {"vcard", ""},           {"user_id", user}};
}

// One call with the requests it must send, in order, and what it must return.
struct ContactCase {
    std::string capability;
    Json arguments;
    // Takes the place of the standard answers of the same types. A type listed several times is
    // answered in that order, which is how three getUser requests get three different users.
    Answers answers;
    std::vector<Json> requests;  // without "@extra"
    Json result;                 // without "@extra"
    int answersInResult;         // TDLib answers the result holds, each with its "@extra"
};

// Kept in a function because two tests walk the same table: one compares requests and results, the
// other feeds the requests to the real library.
std::vector<ContactCase> contactCases() {
    // The status case for "@ann" asks for user 7 but gets this user 5 back, as the scripted answer
    // does not depend on the id. Its request therefore shows 7 and its result 5.
    const Json user5 = {{"@type", "user"}, {"id", 5}, {"status", {{"@type", "userStatusOnline"}, {"expires", 99}}}};
    const Json ok = {{"@type", "ok"}};
    const Json bob = {{"@type", "searchPublicChat"}, {"username", "bob"}};
    // Adding by username and renaming send the same pair: the username lookup, then addContact
    // with the id it found. The phone number stays empty and the user's own is not shared.
    const Json addBob = {{"@type", "addContact"},
                         {"user_id", 7},
                         {"contact", contactObject("", "Bob", "Lee", 7)},
                         {"share_phone_number", false}};
    auto getUser = [](std::int64_t id) { return Json{{"@type", "getUser"}, {"user_id", id}}; };
    // Has no status, so get_user_status must report a null status and not leave the key out. The
    // contact list also uses it: ids 3, 1, 2 cost one getUser each, and the rows keep that order
    // unsorted.
    auto userNamed = [](std::int64_t id) { return Json{{"@type", "user"}, {"id", id}}; };
    // Only the ids vary. Without any the report carries [0]; a list [5, 6] goes before the single
    // message_id 9; an empty list counts as none, so the text "9" is used and sent as 9.
    auto report = [](const Json& ids) {
        return Json{{"@type", "reportChat"}, {"chat_id", 3}, {"reason", {{"@type", "reportReasonSpam"}}},
                    {"text", ""}, {"message_ids", ids}};
    };
    // resolve_username returns the found chat as "entity". It takes "user" before "recipient", and
    // with no name at all it still searches, for an empty username, instead of refusing.
    const Json publicChat = {{"@type", "chat"}, {"id", 700}, {"type", {{"@type", "chatTypePrivate"}, {"user_id", 7}}}};
    // The phone number is trimmed and a missing first name is sent as "". Blocking names the main
    // block list, while unblocking sends null in its place. A contact list without user_ids gives
    // an empty result; its expected tag count is 0, as TDLib's list answer itself is not handed
    // on.
    return {
        {"add_contact_phone", {{"phone", " +998901234567 "}, {"last_name", "Lee"}}, {},
         {{{"@type", "importContacts"}, {"contacts", {contactObject("+998901234567", "", "Lee", 0)}}}},
         {{"@type", "importedContacts"}, {"user_ids", {9}}, {"importer_count", {0}}}, 1},
        {"add_contact_username", {{"username", "@bob"}, {"first_name", "Bob"}, {"last_name", "Lee"}}, {},
         {bob, addBob}, ok, 1},
        {"rename_contact", {{"username", "@bob"}, {"first_name", "Bob"}, {"last_name", "Lee"}}, {},
         {bob, addBob}, ok, 1},
        {"delete_contact", {{"user_id", "12"}}, {}, {{{"@type", "removeContacts"}, {"user_ids", {12}}}}, ok, 1},
        {"block_user", {{"user", 5}}, {},
         {{{"@type", "setMessageSenderBlockList"},
           {"sender_id", {{"@type", "messageSenderUser"}, {"user_id", 5}}},
           {"block_list", {{"@type", "blockListMain"}}}}},
         ok, 1},
        {"unblock_user", {{"user", 5}}, {},
         {{{"@type", "setMessageSenderBlockList"},
           {"sender_id", {{"@type", "messageSenderUser"}, {"user_id", 5}}},
           {"block_list", nullptr}}},
         ok, 1},
        {"get_user_profile", {{"user_id", 5}}, {},
         {getUser(5), {{"@type", "getUserFullInfo"}, {"user_id", 5}}},
         {{"user", user5}, {"profile", {{"@type", "userFullInfo"}, {"can_be_called", true}}}}, 2},
        {"get_user_status", {{"recipient", "@ann"}}, {},
         {{{"@type", "searchPublicChat"}, {"username", "ann"}}, getUser(7)},
         {{"user", user5}, {"status", user5["status"]}}, 1},
        {"get_user_status", {{"user_id", 5}}, {{"getUser", userNamed(5)}}, {getUser(5)},
         {{"user", userNamed(5)}, {"status", nullptr}}, 1},
        {"list_contacts", Json::object(), {}, {{{"@type", "getContacts"}}}, {{"contacts", Json::array()}}, 0},
        {"list_contacts", {{"user_id", 1}}, {{"getContacts", {{"@type", "users"}}}}, {{{"@type", "getContacts"}}},
         {{"contacts", Json::array()}}, 0},
        {"list_contacts", Json::object(),
         {{"getContacts", {{"@type", "users"}, {"total_count", 3}, {"user_ids", {3, 1, 2}}}},
          {"getUser", userNamed(3)}, {"getUser", userNamed(1)}, {"getUser", userNamed(2)}},
         {{{"@type", "getContacts"}}, getUser(3), getUser(1), getUser(2)},
         {{"contacts", {userNamed(3), userNamed(1), userNamed(2)}}}, 3},
        {"report_spam", {{"chat_id", 3}}, {}, {report({0})}, ok, 1},
        {"report_spam", {{"chat_id", 3}, {"message_ids", {5, 6}}, {"message_id", 9}}, {}, {report({5, 6})}, ok, 1},
        {"report_spam", {{"chat_id", "3"}, {"message_ids", Json::array()}, {"message_id", "9"}}, {}, {report({9})}, ok, 1},
        {"resolve_username", {{"username", "@news"}}, {}, {{{"@type", "searchPublicChat"}, {"username", "news"}}},
         {{"entity", publicChat}}, 1},
        {"resolve_username", {{"user", "chan"}, {"recipient", "other"}}, {},
         {{{"@type", "searchPublicChat"}, {"username", "chan"}}}, {{"entity", publicChat}}, 1},
        {"resolve_username", Json::object(), {}, {{{"@type", "searchPublicChat"}, {"username", ""}}},
         {{"entity", publicChat}}, 1},
    };
}

// Holds the poll content alone; the tests add chat 5 and the fields around it.
struct PollCase {
    std::string capability;
    Json arguments;
    Json content;
};

// The last three fields are fixed, because no case sets a period, a closing date or a closed poll.
Json pollContent(const Json& question, const Json& options, bool anonymous, bool multiple, const Json& type) {
    return {{"@type", "inputMessagePoll"}, {"question", question},  {"options", options},
            {"is_anonymous", anonymous},   {"allows_multiple_answers", multiple}, {"type", type},
            {"open_period", 0},            {"close_date", 0},        {"is_closed", false}};
}

std::vector<PollCase> pollCases() {
    auto option = [](const std::string& value) { return Json{{"@type", "inputPollOption"}, {"text", text(value)}}; };
    const Json regular = {{"@type", "inputPollTypeRegular"}};
    // The correct option is sent as a list of one, and the explanation is formatted text even when
    // it is empty.
    auto quiz = [](std::int64_t correct, const std::string& explanation) {
        return Json{{"@type", "inputPollTypeQuiz"}, {"correct_option_ids", {correct}}, {"explanation", text(explanation)}};
    };
    // The question is trimmed, but an empty option is kept, so three options stay three. The text
    // "A, B" is not split and gives no options at all. "yes" and "no" are read as true and false,
    // and a poll is anonymous unless told otherwise. A plain poll ignores the correct option and
    // the solution, a quiz ignores multiple_choice, and a quiz whose correct option is missing or
    // no number uses 0.
    return {
        {"send_poll", {{"question", " Lunch? "}, {"options", {"Plov", "", "Somsa"}}},
         pollContent(text("Lunch?"), {option("Plov"), option(""), option("Somsa")}, true, false, regular)},
        {"send_poll",
         {{"anonymous", "no"}, {"multiple_choice", "yes"}, {"correct_option", 2}, {"solution", "x"}, {"options", "A, B"}},
         pollContent(text(""), Json::array(), false, true, regular)},
        {"send_quiz",
         {{"question", "2+2?"}, {"options", {"3", "4"}}, {"correct_option", "1"}, {"solution", "Four"},
          {"multiple_choice", true}, {"anonymous", false}},
         pollContent(text("2+2?"), {option("3"), option("4")}, false, false, quiz(1, "Four"))},
        {"send_quiz", Json::object(), pollContent(text(""), Json::array(), true, false, quiz(0, ""))},
        {"send_quiz", {{"correct_option", "one"}}, pollContent(text(""), Json::array(), true, false, quiz(0, ""))},
    };
}

// Signed-in fixture with two granted folders: Shared holds three files to send, and Downloads
// starts empty as a target for copies.
class TelegramMediaContact : public TelegramFakeFixture {
protected:
    void SetUp() override {
        TelegramFakeFixture::SetUp();
        shared = home.path() / "Shared";
        downloads = home.path() / "Downloads";
        fs::create_directories(shared);
        fs::create_directories(downloads);
        grantList.folders = {shared.string(), downloads.string()};
        grants = std::make_shared<files::FolderGrants>(grantList, 42, env);
        service->setFolderGrants(grants);
        for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) putFile(shared / name, name);
        // Comes last so that each test begins with the answers scripted and no requests recorded.
        restart();
    }
    // A fresh fake: signed in, the standard answers after `first`, nothing sent yet.
    void restart(const Answers& first = {}) const {
        // Forgets the requests and answers so far, so the ready state and the answers have to be
        // scripted after it, never before.
        fake->reset();
        fake->state("authorizationStateReady");
        // A type that the case answers itself gets no standard answer, so the case alone decides
        // what those requests receive.
        std::set<std::string> given;
        for (const auto& [type, answer] : first) {
            fake->answer(type, answer);
            given.insert(type);
        }
        for (const auto& [type, answer] : standardAnswers())
            if (!given.count(type)) fake->answer(type, answer);
    }
    // The requests of the cases (no authorization reads), as sent.
    std::vector<Json> sentWork() const {
        std::vector<Json> out;
        for (auto& r : fake->sent()) {
            // A request with no string "@type" is kept and would then show up in a comparison.
            const std::string type = JSONText::string(r, "@type").value_or("");
            if (type != "getAuthorizationState" && type != "setTdlibParameters") out.push_back(r);
        }
        return out;
    }
    std::vector<Json> work() const {
        std::vector<Json> out;
        // The tag belongs to the single request and cannot be written into a table, so it goes
        // before anything is compared.
        for (auto& r : sentWork()) out.push_back(withoutExtras(r));
        return out;
    }
    std::vector<std::string> workTypes() const {
        std::vector<std::string> out;
        for (auto& r : work()) out.push_back(r["@type"]);
        return out;
    }

    // `grants` goes on reading this list, so a test can change the folders after SetUp and the
    // next check follows the change.
    MediaGrantList grantList;
    std::shared_ptr<files::FolderGrants> grants;
    fs::path shared;
    fs::path downloads;
};

TEST_F(TelegramMediaContact, ContactAndUserRequestsAndResults) {
    for (const ContactCase& c : contactCases()) {
        // Each case starts clean; otherwise the requests of earlier cases would be in the list
        // compared below.
        restart(c.answers);
        const Json result = service->executeCapability(c.capability, c.arguments);
        const std::string label = c.capability + " " + c.arguments.dump();
        EXPECT_EQ(work(), c.requests) << label;
        // Counting the tags shows how many TDLib answers were passed on whole: two for a user
        // profile, none for an empty contact list.
        int extras = 0;
        EXPECT_EQ(withoutExtras(result, &extras), c.result) << label;
        EXPECT_EQ(extras, c.answersInResult) << label;
    }
}

TEST_F(TelegramMediaContact, UnresolvedUserOrChatSendsNothing) {
    // Each of these needs a user, and neither a phone number nor a chat id counts as one. The
    // second loop is the reverse: a user_id is not taken for a chat.
    for (const std::string name : {"add_contact_username", "rename_contact", "delete_contact", "block_user",
                                   "unblock_user", "get_user_profile", "get_user_status"}) {
        EXPECT_EQ(mediaCaseError([&] { service->executeCapability(name, {{"phone", "+1"}, {"chat_id", 4}}); }),
                  kUnresolvedUser)
            << name;
    }
    for (const std::string name : {"report_spam", "send_poll", "send_quiz", "send_album", "download_media"})
        EXPECT_EQ(mediaCaseError([&] { service->executeCapability(name, {{"user_id", 4}}); }), kUnresolvedChat) << name;
    // Nothing restarts between the two loops, so this covers both.
    EXPECT_TRUE(work().empty());
}

TEST_F(TelegramMediaContact, FirstRefusedRequestEndsTheCase) {
    // TDLib reports failure as an answer of type "error"; the service has to turn it into an
    // exception with this message as its text.
    const Json refused = {{"@type", "error"}, {"code", 400}, {"message", "USER_ID_INVALID"}};
    struct Case {
        std::string capability;
        Json arguments;
        Answers answers;
        std::vector<std::string> requests;
    };
    // The requests show where each case stopped. For contacts 3, 1, 2 the second getUser is
    // refused, so user 2 is never asked for. A profile whose second request is refused gives an
    // error and not half a result.
    const std::vector<Case> cases = {
        {"get_user_profile", {{"user_id", 5}}, {{"getUser", refused}}, {"getUser"}},
        {"get_user_profile", {{"user_id", 5}}, {{"getUserFullInfo", refused}}, {"getUser", "getUserFullInfo"}},
        {"list_contacts", Json::object(),
         {{"getContacts", {{"@type", "users"}, {"user_ids", {3, 1, 2}}}}, {"getUser", {{"@type", "user"}, {"id", 3}}},
          {"getUser", refused}},
         {"getContacts", "getUser", "getUser"}},
        {"add_contact_username", {{"username", "bob"}}, {{"searchPublicChat", refused}}, {"searchPublicChat"}},
        {"report_spam", {{"chat_id", 3}}, {{"reportChat", refused}}, {"reportChat"}},
    };
    for (const Case& c : cases) {
        restart(c.answers);
        EXPECT_EQ(mediaCaseError([&] { service->executeCapability(c.capability, c.arguments); }), "USER_ID_INVALID")
            << c.capability;
        EXPECT_EQ(workTypes(), c.requests) << c.capability;
    }
}

TEST_F(TelegramMediaContact, PollsAndQuizzes) {
    for (const PollCase& c : pollCases()) {
        restart();
        Json arguments = c.arguments;
        // Added here because the table leaves the chat out. As it is numeric, it costs no lookup.
        arguments["chat_id"] = 5;
        const Json result = service->executeCapability(c.capability, arguments);
        EXPECT_EQ(result["@type"], "message");
        EXPECT_TRUE(result.contains("@extra"));
        // The whole list is compared, so a second request would fail the case just as a wrong
        // field would.
        EXPECT_EQ(work(), std::vector<Json>{sendToChat5("sendMessage", "input_message_content", c.content)})
            << c.capability << " " << c.arguments.dump();
    }
}

TEST_F(TelegramMediaContact, AlbumRequests) {
    auto photo = [](const fs::path& path, const std::string& caption) {
        return Json{{"@type", "inputMessagePhoto"},
                    {"photo", {{"@type", "inputFileLocal"}, {"path", path.string()}}},
                    {"caption", text(caption)}};
    };
    struct Case {
        Json arguments;
        Json items;
    };
    // The items keep the order of the paths, not of the names, and each one repeats the caption. A
    // single "file" makes an album of one. "files" goes before "path", so the path that does not
    // exist is never tested. Without any file the request still goes out, with an empty list.
    const std::vector<Case> cases = {
        {{{"paths", {(shared / "c.jpg").string(), (shared / "a.jpg").string(), (shared / "b.jpg").string()}},
          {"caption", "Trip"}},
         {photo(shared / "c.jpg", "Trip"), photo(shared / "a.jpg", "Trip"), photo(shared / "b.jpg", "Trip")}},
        {{{"file", (shared / "a.jpg").string()}}, Json::array({photo(shared / "a.jpg", "")})},
        {{{"files", {"~/Shared/b.jpg"}}, {"path", "ignored.jpg"}}, Json::array({photo(shared / "b.jpg", "")})},
        {Json::object(), Json::array()},
    };
    for (const Case& c : cases) {
        restart();
        Json arguments = c.arguments;
        // Text on purpose: the expected request has the number 5.
        arguments["chat_id"] = "5";
        const Json result = service->executeCapability("send_album", arguments);
        EXPECT_EQ(result["@type"], "messages");
        EXPECT_TRUE(result.contains("@extra"));
        EXPECT_EQ(work(), std::vector<Json>{sendToChat5("sendMessageAlbum", "input_message_contents", c.items)})
            << c.arguments.dump();
    }
    // TDLib's refusal of an empty album is the failure.
    restart({{"sendMessageAlbum", {{"@type", "error"}, {"code", 400}, {"message", "Invalid message content"}}}});
    EXPECT_EQ(mediaCaseError([&] { service->executeCapability("send_album", {{"chat_id", 5}}); }),
              "Invalid message content");
}

TEST_F(TelegramMediaContact, AlbumFilesAreCheckedBeforeAnyRequest) {
    const std::string good = (shared / "a.jpg").string();
    const std::string missing = (shared / "missing.jpg").string();
    putFile(home.path() / ".ssh" / "id_ed25519", "secret");
    // The link lies in a granted folder but leads to a hidden one outside it, and it is judged by
    // where it leads.
    fs::create_symlink(home.path() / ".ssh" / "id_ed25519", shared / "key.jpg");
    struct Case {
        Json paths;
        std::string message;  // empty: the grant question
    };
    // Four of the lists begin with a good file, so one bad entry further on must stop the whole
    // album. The file under Private does not exist, yet the grant question is expected and not
    // "not found": for a path outside the granted folders the grant is tested first.
    const std::vector<Case> cases = {
        {{good, missing}, "Telegram file not found: " + missing},
        {{good, shared.string()}, "Telegram file not found: " + shared.string()},
        {{good, ""}, "Telegram file not found: "},
        {{good, (home.path() / ".ssh" / "id_ed25519").string()}, ""},
        {{(shared / "key.jpg").string()}, ""},
        {{"~/Private/notes.jpg"}, ""},
    };
    for (const Case& c : cases) {
        // The recipient is a name, which would cost a lookup. No recorded work at the end
        // therefore means the files were tested before the chat.
        const Json arguments = {{"recipient", "Alex"}, {"paths", c.paths}};
        if (c.message.empty()) {
            EXPECT_THROW(service->executeCapability("send_album", arguments), files::FileAccessNotGrantedError)
                << c.paths.dump();
        } else {
            EXPECT_EQ(mediaCaseError([&] { service->executeCapability("send_album", arguments); }), c.message);
        }
    }
    EXPECT_TRUE(work().empty());
}

// Adds a message with a document and a finished download of it, so that a single call can run from
// the message to the copied file.
class TelegramMediaDownload : public TelegramMediaContact {
protected:
    void SetUp() override {
        TelegramMediaContact::SetUp();
        // Lies in neither granted folder. The grants decide where a copy may go, not where TDLib's
        // own file is read from.
        source = home.path() / "state" / "tdlib" / "42" / "files" / "documents" / "report.pdf";
        putFile(source, "new");
        // Replaces the answers that the base SetUp scripted, as it restarts the fake.
        scriptDownload();
    }
    void scriptDownload(const Answers& first = {}) const {
        // The case's answers stay in front: where a type appears in both, the first request of
        // that type gets the case's answer.
        Answers answers = first;
        answers.push_back({"getMessage", message()});
        answers.push_back({"downloadFile", downloaded(source.string())});
        restart(answers);
    }
    static Json message() {
        // This is the file to download, not yet on disk, hence the empty path. The thumbnail has a
        // file of its own with id 30, so a request for 31 shows that the document was chosen over
        // its preview.
        const Json file = {{"@type", "file"}, {"id", 31}, {"local", {{"@type", "localFile"}, {"path", ""}}}};
        return {{"@type", "message"},
                {"id", 55},
                {"content",
                 {{"@type", "messageDocument"},
                  {"document",
                   {{"@type", "document"},
                    {"thumbnail", {{"@type", "thumbnail"}, {"file", {{"@type", "file"}, {"id", 30}}}}},
                    {"document", file}}}}}};
    }
    static Json downloaded(const std::string& path) {
        return {{"@type", "file"}, {"id", 31}, {"local", {{"@type", "localFile"}, {"path", path}}}};
    }
    Json download(const Json& destination) const {
        Json arguments = {{"chat_id", 5}, {"message_id", "55"}};
        // A JSON null means that the argument is left out altogether; a blank string is passed on
        // as it is.
        if (!destination.is_null()) arguments["destination"] = destination;
        return service->executeCapability("download_media", arguments);
    }
    // Opens a new store for each call, so it reads the records as they stand at that moment.
    std::vector<files::Record> records() const { return files::FileBackupStore(env).allRecords(42); }

    fs::path source;
};

TEST_F(TelegramMediaDownload, WithoutDestinationTheFileStaysWithTDLib) {
    // The message id was given as "55" and arrives as a number. With synchronous set, TDLib
    // answers when the download has ended, so the path can be read from that answer.
    const Json requests = {{{"@type", "getMessage"}, {"chat_id", 5}, {"message_id", 55}},
                           {{"@type", "downloadFile"},
                            {"file_id", 31},
                            {"priority", 32},
                            {"offset", 0},
                            {"limit", 0},
                            {"synchronous", true}}};
    // No destination, blanks and an empty string mean the same: the result is TDLib's own path,
    // and nothing is copied or journalled.
    for (const Json& destination : {Json(nullptr), Json("   "), Json("")}) {
        scriptDownload();
        EXPECT_EQ(download(destination), Json({{"path", source.string()}}));
        EXPECT_EQ(Json(work()), requests);
    }
    EXPECT_TRUE(records().empty());
}

TEST_F(TelegramMediaDownload, MessagesAndAnswersWithoutAFile) {
    const std::string noMedia = "That message has no downloadable media.";
    const std::string noPath = "Telegram did not return a downloaded file path.";
    struct Case {
        Answers answers;
        Json destination;
        std::string message;
        std::vector<std::string> requests;
    };
    const Json textMessage = {{"@type", "message"}, {"content", {{"@type", "messageText"}, {"text", text("hi")}}}};
    // A file id that is no number counts as no media at all, so the call ends before any
    // downloadFile.
    const Json badId = {{"@type", "message"},
                        {"content", {{"@type", "messageDocument"},
                                     {"document", {{"@type", "document"}, {"document", {{"@type", "file"}, {"id", "x"}}}}}}}};
    const std::vector<std::string> both = {"getMessage", "downloadFile"};
    // An answer without a local part, one where it has the wrong type and one with an empty path
    // give the same text. The last case differs: an error from TDLib keeps its own message.
    const std::vector<Case> cases = {
        {{{"getMessage", textMessage}}, nullptr, noMedia, {"getMessage"}},
        {{{"getMessage", badId}}, nullptr, noMedia, {"getMessage"}},
        {{{"downloadFile", {{"@type", "file"}, {"id", 31}}}}, nullptr, noPath, both},
        {{{"downloadFile", {{"@type", "file"}, {"local", "x"}}}}, nullptr, noPath, both},
        {{{"downloadFile", downloaded("")}}, "~/Downloads", noPath, both},
        // A path without a file name would make the folder itself the target.
        {{{"downloadFile", downloaded(downloads.string() + "/")}}, "~/Downloads", noPath, both},
        {{{"downloadFile", {{"@type", "error"}, {"code", 400}, {"message", "FILE_ID_INVALID"}}}}, nullptr,
         "FILE_ID_INVALID", both},
    };
    for (const Case& c : cases) {
        scriptDownload(c.answers);
        EXPECT_EQ(mediaCaseError([&] { download(c.destination); }), c.message) << c.answers.front().second.dump();
        EXPECT_EQ(workTypes(), c.requests);
    }
    // Looked at once after all the cases: none may have replaced the folder, left a file in it or
    // written a record.
    EXPECT_TRUE(fs::is_directory(downloads));
    EXPECT_TRUE(fs::is_empty(downloads));
    EXPECT_TRUE(records().empty());
}

TEST_F(TelegramMediaDownload, DestinationsRefusedAfterTheDownload) {
    const std::string outsideRoot = "Telegram downloads must stay inside " + home.path().string() + ".";
    // Starts with the same characters as the home path, for instance "/t/home" and
    // "/t/home-elsewhere". Comparing plain text would take it for a folder inside the root;
    // comparing path steps does not.
    const fs::path elsewhere = home.path().parent_path() / (home.path().filename().string() + "-elsewhere");
    struct Case {
        std::string destination;
        std::string message;  // empty: the grant question
        // Must not exist after the refusal, which shows that no folder was made before the checks.
        // Empty where there is nothing to look for.
        fs::path untouched;
    };
    // A path outside the root gets the root message; one inside it but not granted gets the grant
    // question. The second case climbs from Downloads to the parent of the home folder, so its
    // ".." steps have to be worked out first. The home folder itself is inside the root and still
    // needs a grant.
    const std::vector<Case> cases = {
        {elsewhere.string(), outsideRoot, elsewhere},
        {"~/Downloads/../../elsewhere", outsideRoot, home.path().parent_path() / "elsewhere"},
        {"/", outsideRoot, {}},
        // Inside the root, yet no folder of the user's: hidden folders, ungranted folders.
        {"~/.config/autostart", "", home.path() / ".config"},
        {"~/Private", "", home.path() / "Private"},
        {"~", "", home.path() / "report.pdf"},
    };
    for (const Case& c : cases) {
        scriptDownload();
        if (c.message.empty()) {
            EXPECT_THROW(download(c.destination), files::FileAccessNotGrantedError) << c.destination;
        } else {
            EXPECT_EQ(mediaCaseError([&] { download(c.destination); }), c.message) << c.destination;
        }
        // Both requests are there because the destination is judged only after the download has
        // run.
        EXPECT_EQ(workTypes(), (std::vector<std::string>{"getMessage", "downloadFile"})) << c.destination;
        if (!c.untouched.empty()) {
            EXPECT_FALSE(fs::exists(c.untouched)) << c.destination;
        }
    }
    // The refusals leave TDLib's own file where it was, with its text intact.
    EXPECT_EQ(fileText(source), "new");
    EXPECT_TRUE(records().empty());
}

TEST_F(TelegramMediaDownload, CopiesAreJournalledAndUndone) {
    putFile(downloads / "report.pdf", "old");
    // The result names the copy, not TDLib's file.
    EXPECT_EQ(download("~/Downloads"), Json({{"path", (downloads / "report.pdf").string()}}));
    EXPECT_EQ(fileText(downloads / "report.pdf"), "new");

    // A second call replaces the earlier copy.
    putFile(source, "newer");
    scriptDownload();
    EXPECT_EQ(download(downloads.string() + "/"), Json({{"path", (downloads / "report.pdf").string()}}));
    EXPECT_EQ(fileText(downloads / "report.pdf"), "newer");

    // Missing folders are made; ".." steps are standardised before anything is tested.
    scriptDownload();
    EXPECT_EQ(download("~/Downloads/tmp/../Telegram/May"),
              Json({{"path", (downloads / "Telegram" / "May" / "report.pdf").string()}}));
    EXPECT_EQ(fileText(downloads / "Telegram" / "May" / "report.pdf"), "newer");
    // The ".." cancels "tmp" before any folder is made, so it never appears on disk.
    EXPECT_FALSE(fs::exists(downloads / "tmp"));

    const auto all = records();
    ASSERT_EQ(all.size(), 3u);
    for (const auto& record : all) {
        EXPECT_EQ(record.operation, "telegram_download");
        EXPECT_EQ(record.userID, 42);
    }
    files::FileBackupStore journal(env);
    auto any = [](const std::vector<fs::path>&) { return true; };
    // Undo goes from the newest change back: first the Telegram folder goes with its file, then
    // "newer" gives way to "new", and last "new" to the "old" that was there before any download.
    journal.undo(42, std::nullopt, any);
    EXPECT_FALSE(fs::exists(downloads / "Telegram"));
    journal.undo(42, std::nullopt, any);
    EXPECT_EQ(fileText(downloads / "report.pdf"), "new");
    journal.undo(42, std::nullopt, any);
    EXPECT_EQ(fileText(downloads / "report.pdf"), "old");
    // Undoing the copies does not touch their source, which keeps the text it was last given.
    EXPECT_EQ(fileText(source), "newer");
}

// A change left half-done in a folder whose grant was since withdrawn is not put back by
// the crash recovery a download's copy runs first; once the folder is granted again, it is.
TEST_F(TelegramMediaDownload, ACopyRecoversNoChangeInAFolderNoLongerGranted) {
    const fs::path note = shared / "note.txt";
    putFile(note, "old");
    files::FileBackupStore journal(env);
    // A complete, journalled write: the store now knows both the change and the "old" text it
    // replaced.
    journal.perform(42, "write", {note}, [&] { putFile(note, "new"); });
    // As a stop during the change would have left it: the record still prepared.
    files::Record interrupted = journal.allRecords(42).at(0);
    interrupted.status = files::RecordStatus::prepared;
    // The record is put back under the user's exclusive lock, with only its status changed, so to
    // the next recovery the write looks unfinished.
    journal.withExclusiveLock(42, [&] { journal.writeRecord(interrupted); });
    // Reads the journal afresh at each call, so the two counts below reflect what each download
    // did.
    auto prepared = [&] {
        const auto all = records();
        return std::count_if(all.begin(), all.end(),
                             [](const files::Record& r) { return r.status == files::RecordStatus::prepared; });
    };
    // Downloads stays granted, so the copy itself may go ahead while the folder of the unfinished
    // write is out of reach.
    grantList.folders = {downloads.string()};
    EXPECT_EQ(download("~/Downloads"), Json({{"path", (downloads / "report.pdf").string()}}));
    EXPECT_EQ(fileText(note), "new");
    // The record also stays prepared; had it been marked as settled, the later recovery would have
    // nothing left to put back.
    EXPECT_EQ(prepared(), 1);

    grantList.folders = {shared.string(), downloads.string()};
    scriptDownload();
    EXPECT_EQ(download("~/Downloads"), Json({{"path", (downloads / "report.pdf").string()}}));
    // The recovery turned the unfinished write back, and the record is no longer prepared.
    EXPECT_EQ(fileText(note), "old");
    EXPECT_EQ(prepared(), 0);
}

TEST_F(TelegramMediaDownload, TheFileRootItselfIsAccepted) {
    // Narrows the allowed root from the whole home folder to Shared.
    env.set("RERIZ_ODODI_FILE_ROOT", shared.string());
    // The target is the root itself and not a folder below it, so the check has to accept equality
    // too.
    EXPECT_EQ(download(shared.string()), Json({{"path", (shared / "report.pdf").string()}}));
    EXPECT_EQ(fileText(shared / "report.pdf"), "new");
    // Granted, but outside this root.
    scriptDownload();
    // The refusal names the new root. Downloads still has its grant, so a grant alone does not
    // suffice.
    EXPECT_EQ(mediaCaseError([&] { download("~/Downloads"); }),
              "Telegram downloads must stay inside " + shared.string() + ".");
    EXPECT_FALSE(fs::exists(downloads / "report.pdf"));
}

// Every request the cases build is one the real library can read.
TEST_F(TelegramMediaDownload, RequestsReadByTheRealLibrary) {
    std::vector<Json> recorded;
    // Has to run before the next restart(), which clears what the fake recorded.
    auto keep = [&] {
        for (auto& r : sentWork()) recorded.push_back(withoutExtras(r));
    };
    for (const ContactCase& c : contactCases()) {
        restart(c.answers);
        service->executeCapability(c.capability, c.arguments);
        keep();
    }
    for (const PollCase& c : pollCases()) {
        restart();
        Json arguments = c.arguments;
        arguments["chat_id"] = 5;
        service->executeCapability(c.capability, arguments);
        keep();
    }
    restart();
    service->executeCapability("send_album", {{"chat_id", 5}, {"paths", {(shared / "a.jpg").string()}}, {"caption", "x"}});
    keep();
    scriptDownload();
    download("~/Downloads");
    keep();
    std::set<std::string> types;
    for (auto& r : recorded) types.insert(r["@type"]);
    // The full set is spelled out so that a request type dropping out of the tables is noticed; a
    // new type has to be added here.
    EXPECT_EQ(types, (std::set<std::string>{"addContact", "downloadFile", "getContacts", "getMessage", "getUser",
                                            "getUserFullInfo", "importContacts", "removeContacts", "reportChat",
                                            "searchPublicChat", "sendMessage", "sendMessageAlbum",
                                            "setMessageSenderBlockList"}));
    // The result lists the requests the library could not read, so an empty list is the pass.
    EXPECT_EQ(unreadableTDLibRequests(recorded), std::vector<std::string>{});
}

}  // namespace
}  // namespace zorvy::testing
