// The runtime's facade over a real app.db: account fallback, sign-out, folders, chats,
// permanent memory, file history and tasks.
#include "RuntimeTestSupport.h"
#include "goals/DesktopNotificationCenter.h"
#include "logic/files/FilesTestSupport.h"
#include "files/FileBackupStore.h"

#include <gmock/gmock.h>
#include <httplib.h>

#include <thread>

namespace zorvy::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Adds nothing to the fixture; it gives these tests their suite name and is the base of the
// reminder and task fixtures below.
class FacadeTest : public RuntimeFixture {};

// The name comes from USER with its first letter in upper case, also beyond ASCII: "ölmez" gives
// "Ölmez". A USER that is set but empty gives an empty name, while an unset one gives "Linux
// User".
TEST_F(FacadeTest, PlaceholderAccountTakesItsFirstNameFromUser) {
    struct Case {
        std::optional<std::string> user;
        std::string firstName;
    } cases[] = {{"tester", "Tester"}, {std::string(), ""}, {std::nullopt, "Linux User"}, {"ölmez", "Ölmez"}};
    for (const auto& c : cases) {
        if (c.user) env.set("USER", *c.user);
        else env.unset("USER");
        // The fixture's runtime is reset before app.db is removed, and each case then builds its
        // own runtime. With the old database still there, the account made for the previous case
        // would be read back and the new USER would have no effect.
        resetRuntime();
        std::filesystem::remove(temp / "app.db");
        auto runtime = makeRuntime();
        const LocalAccount first = runtime->account().get();
        EXPECT_EQ(first.email, NativeAgentRuntime::placeholderEmail);
        EXPECT_EQ(first.firstName, c.firstName) << c.user.value_or("<unset>");
        // A second call must find the stored placeholder, not make another one.
        EXPECT_EQ(runtime->account().get().id, first.id);
    }
}

TEST_F(FacadeTest, SignOutBeforeAnyOtherUseOpensTheDatabaseAndSignsOut) {
    {
        // The inner scope closes this connection before the runtime opens the file. The runtime
        // then meets an account that is already signed in, and signOut is the first operation it
        // is given.
        AppStore store(temp / "app.db", env);
        store.signIn("someone@example.com", "Some");
    }
    const LocalAccount after = runtime().signOut().get();
    EXPECT_EQ(after.email, NativeAgentRuntime::placeholderEmail);
    ASSERT_EQ(deletedTokens.size(), 1u);
    // The one deletion must concern the account that was signed out, so its id may not be that of
    // the placeholder returned afterwards.
    EXPECT_NE(deletedTokens[0], after.id);
}

TEST_F(FacadeTest, DeleteAccountRemovesItsChatsAndFallsBackToThePlaceholder) {
    runtime().saveChat("c1", "Title", R"([{"id":"m1","role":"user","content":"hi","createdAt":"2026-01-01T00:00:00.000000+05:00"}])", "").get();
    ASSERT_EQ(runtime().chats().get().size(), 1u);
    // Nobody has signed in, so the account deleted here is itself the placeholder. The old and the
    // new one share their email, and only the id shows that a new account took its place.
    const LocalAccount placeholder = runtime().account().get();
    const LocalAccount after = runtime().deleteAccount().get();
    EXPECT_EQ(after.email, NativeAgentRuntime::placeholderEmail);
    EXPECT_NE(after.id, placeholder.id);
    EXPECT_THAT(runtime().chats().get(), IsEmpty());
}

// The runtime over a notification centre of its own, whose list lies in the state folder.
class ReminderFacadeTest : public FacadeTest {
protected:
    // The notification centre is a member with an initialiser, so it exists before this body runs.
    // The runtime is rebuilt after adjustOptions is set, because options are applied while a
    // runtime is being made.
    ReminderFacadeTest() {
        adjustOptions = [this](NativeAgentRuntime::Options& options) { options.notifications = notifications; };
        rebuildRuntime();
    }
    // The id becomes part of the identifier, so 7 gives "zorvy-reminder-7", which is the form the
    // runtime has to match when it takes reminders away. The time is one hour ahead of the test
    // environment's clock, in whole seconds.
    NotificationRequest reminder(std::int64_t id, std::optional<std::int64_t> account) const {
        return {"zorvy-reminder-" + std::to_string(id), "Zorvy AI Reminder", "Stretch",
                std::chrono::time_point_cast<std::chrono::seconds>(env.now()) + std::chrono::hours(1), account};
    }
    // Keeps the order of the centre's list, which the ElementsAre checks therefore test too.
    std::vector<std::string> pendingIds() const {
        std::vector<std::string> out;
        for (const auto& e : notifications->pending()) out.push_back(e.identifier);
        return out;
    }
    std::shared_ptr<DesktopNotificationCenter> notifications =
        std::make_shared<DesktopNotificationCenter>(temp / "state", env);
};

TEST_F(ReminderFacadeTest, DeleteAccountTakesTheAccountsPendingRemindersAway) {
    const LocalAccount account = runtime().account().get();
    // Reminders 1 and 4 belong to the account being deleted, with the others between them. Number
    // 2 carries a different account id and number 3 none, and neither may be removed.
    notifications->add(reminder(1, account.id));
    notifications->add(reminder(2, account.id + 1));
    notifications->add(reminder(3, std::nullopt));  // listed before reminders named their account
    notifications->add(reminder(4, account.id));
    runtime().deleteAccount().get();
    EXPECT_THAT(pendingIds(), ElementsAre("zorvy-reminder-2", "zorvy-reminder-3"));
    // Signing out keeps them: they are the desktop user's reminders.
    runtime().signOut().get();
    EXPECT_THAT(pendingIds(), ElementsAre("zorvy-reminder-2", "zorvy-reminder-3"));
}

TEST_F(ReminderFacadeTest, UndoingAReminderTaskTakesItsNotificationAway) {
    const LocalAccount account = runtime().account().get();
    // A second connection to the runtime's database, used to put a proposed task there without
    // going through the agent.
    AppStore store(temp / "app.db", env);
    const TaskRecord proposed = store.createTask("add_reminder", Json{{"title", "Call"}, {"due_at", "2030-01-01T09:00:00+05:00"}},
                                                 Json::object(), TaskStatus::proposed, "user_prompt", std::nullopt);
    const TaskRecord done = runtime().approveTask(proposed.id).get();
    ASSERT_EQ(done.status, TaskStatus::completed) << done.error;
    // The task's result holds the new reminder's id as text. The notification identifier is built
    // from that number, so the undo has to find the same one.
    const std::int64_t reminderId = std::stoll(done.result()["value"].get<std::string>());
    notifications->add(reminder(reminderId, account.id));
    // A neighbour of the same account: undoing one task must not clear the account's other
    // reminders.
    notifications->add(reminder(reminderId + 1, account.id));

    runtime().undoTask(done.id).get();
    EXPECT_THAT(pendingIds(), ElementsAre("zorvy-reminder-" + std::to_string(reminderId + 1)));
}

TEST_F(FacadeTest, SaveChatTreatsAnythingButAnArrayOfObjectsAsNoMessages) {
    // Covers an array of non-objects, text that does not parse, an object in place of an array,
    // and an empty array. All are saved without an error, each under a chat id of its own.
    for (const std::string text : {"[1,2]", "not json", "{\"id\":\"x\"}", "[]"}) {
        const ChatRecord record = runtime().saveChat("chat-" + text, "T", text, "").get();
        EXPECT_THAT(record.messages(), IsEmpty()) << text;
    }
}

TEST_F(FacadeTest, ChatOfAnotherAccountIsNotReturned) {
    runtime().saveChat("mine", "Mine", "[]", "").get();
    EXPECT_TRUE(runtime().chat("mine").get().has_value());
    {
        // The account changes through another connection while the runtime is running. The next
        // calls must therefore go by the account now in the database, not by one remembered from
        // the earlier save.
        AppStore store(temp / "app.db", env);
        store.signIn("other@example.com", "Other");
    }
    EXPECT_FALSE(runtime().chat("mine").get().has_value());
    EXPECT_THAT(runtime().chats().get(), IsEmpty());
}

TEST_F(FacadeTest, GrantFolderResolvesLinksAndRefusesMissingPaths) {
    const auto target = temp / "real";
    std::filesystem::create_directories(target);
    std::filesystem::create_directory_symlink(target, temp / "link");
    writeFile(temp / "file.txt", "x");
    // The grant is stored under the resolved path, so the link is listed as the real folder. A
    // single file can be granted as well.
    runtime().grantFolder(temp / "link").get();
    runtime().grantFolder(temp / "file.txt").get();
    try {
        // This path lies outside the home folder, where a missing folder is refused, not made.
        runtime().grantFolder(temp / "missing").get();
        FAIL();
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "The selected work folder no longer exists");
    }
    const std::string real = std::filesystem::canonical(target).string();
    const std::string file = std::filesystem::canonical(temp / "file.txt").string();
    EXPECT_THAT(runtime().grantedFolders().get(), ElementsAre(real, file));
    // Revoking takes the resolved path as listed by grantedFolders, not the link that was passed
    // when granting.
    runtime().revokeFolder(real).get();
    EXPECT_THAT(runtime().grantedFolders().get(), ElementsAre(file));
}

TEST_F(FacadeTest, MissingFolderInsideTheHomeFolderIsMadeAsAJournalledChangeAndGranted) {
    // Two levels are missing here, Work and Notes, yet making them counts as one committed change
    // below.
    const auto work = temp / "home" / "Work" / "Notes";
    runtime().grantFolder(work).get();
    EXPECT_TRUE(std::filesystem::is_directory(work));
    const std::string granted = std::filesystem::canonical(work).string();
    EXPECT_THAT(runtime().grantedFolders().get(), ElementsAre(granted));
    const LocalAccount account = runtime().account().get();
    files::FileBackupStore journal(env);
    EXPECT_EQ(journal.summary(account.id).committed, 1);

    // Outside the home folder, or where the home folder allows no work folder, nothing is made.
    for (const auto& refused : {temp / "elsewhere", temp / "home" / ".config" / "x"}) {
        EXPECT_ANY_THROW(runtime().grantFolder(refused).get()) << refused;
        EXPECT_FALSE(std::filesystem::exists(refused)) << refused;
    }
    // Still 1: the refused paths left no committed record behind.
    EXPECT_EQ(journal.summary(account.id).committed, 1);
}

// Making a missing folder to grant it runs the journal's crash recovery first, and that stays
// inside the folders granted now: a change left half-done in a folder whose grant was
// withdrawn is left as it is.
TEST_F(FacadeTest, MakingAFolderToGrantRecoversNoChangeInAFolderNoLongerGranted) {
    const LocalAccount account = runtime().account().get();
    const std::filesystem::path shared = temp / "home" / "Shared";
    const std::filesystem::path note = shared / "note.txt";
    writeFile(note, "old");
    runtime().grantFolder(shared).get();
    files::FileBackupStore journal(env);
    journal.perform(account.id, "write", {note}, [&] { writeFile(note, "new"); });
    // As a stop during the change would have left it: the record still prepared.
    files::Record interrupted = journal.allRecords(account.id).at(0);
    // perform has already finished the change, so the record is set back by hand and written under
    // the account's exclusive lock. The file itself keeps its new content.
    interrupted.status = files::RecordStatus::prepared;
    journal.withExclusiveLock(account.id, [&] { journal.writeRecord(interrupted); });
    // Withdrawn before the next grant, because that grant is what starts the recovery. Had the
    // folder still been granted, the note would have gone back to "old".
    runtime().revokeFolder(std::filesystem::canonical(shared).string()).get();

    runtime().grantFolder(temp / "home" / "Work").get();
    EXPECT_TRUE(std::filesystem::is_directory(temp / "home" / "Work"));
    EXPECT_EQ(readFile(note), "new");
    // The records come newest first: making Work added one in front, so the interrupted change to
    // the note is now the last.
    EXPECT_EQ(journal.allRecords(account.id).back().status, files::RecordStatus::prepared);
}

TEST_F(FacadeTest, MemorySettingsAreReadBack) {
    // The two flags are given different values, so mixing them up while saving or reading would
    // show.
    const PermanentMemorySettings saved = runtime().savePermanentMemorySettings(false, true).get();
    EXPECT_FALSE(saved.enabled);
    EXPECT_TRUE(saved.automaticSaving);
    EXPECT_EQ(runtime().permanentMemorySettings().get(), saved);
    EXPECT_THAT(runtime().permanentMemories().get(), IsEmpty());
}

TEST_F(FacadeTest, ExportIsPrettyJsonWithTheAccount) {
    const std::string text = runtime().exportAccountData().get();
    const auto parsed = JSONText::parse(text);
    ASSERT_TRUE(parsed && parsed->is_object());
    EXPECT_TRUE(parsed->contains("account"));
    // A line feed tells indented JSON from the compact form, since line feeds inside JSON strings
    // are escaped.
    EXPECT_NE(text.find('\n'), std::string::npos);
}

TEST_F(FacadeTest, FileHistoryAndTasksOfAFreshAccountAreEmpty) {
    const files::Summary summary = runtime().fileBackupSummary().get();
    EXPECT_EQ(summary.committed, 0);
    EXPECT_THAT(runtime().tasks().get(), IsEmpty());
}

// The file history's summary first recovers interrupted changes, but only inside the
// folders granted now: a change in a folder no longer granted is left as it is.
TEST_F(FacadeTest, FileHistoryRecoversOnlyInsideTheGrantedFolders) {
    const LocalAccount account = runtime().account().get();
    const std::filesystem::path folder = temp / "was-granted";
    const std::filesystem::path file = folder / "note.txt";
    writeFile(file, "old");
    files::FileBackupStore journal(env);
    journal.perform(account.id, "write", {file}, [&] { writeFile(file, "new"); });
    // As a stop during the change would have left it: the record still prepared.
    files::Record interrupted = journal.allRecords(account.id).at(0);
    interrupted.status = files::RecordStatus::prepared;
    journal.withExclusiveLock(account.id, [&] { journal.writeRecord(interrupted); });

    // The interrupted change is counted but not touched, as its folder has not been granted yet.
    EXPECT_EQ(runtime().fileBackupSummary().get().prepared, 1);
    EXPECT_EQ(readFile(file), "new");
    runtime().grantFolder(folder).get();
    // The summary call itself does the recovery, so it has to come before the file is read. With
    // the folder granted, the prepared change is rolled back and "new" gives way to "old".
    EXPECT_EQ(runtime().fileBackupSummary().get().prepared, 0);
    EXPECT_EQ(readFile(file), "old");
}

// "Undo latest" twice after a creation and an overwrite, then "Redo latest" twice: the file
// comes back as it was created, then as it was overwritten.
TEST_F(FacadeTest, RedoLatestBringsBackEveryVersionInTurn) {
    const LocalAccount account = runtime().account().get();
    const std::filesystem::path folder = temp / "work";
    const std::filesystem::path note = folder / "note.txt";
    // Made by hand before the grant, because a missing folder outside the home folder is refused.
    std::filesystem::create_directories(folder);
    runtime().grantFolder(folder).get();
    files::FileBackupStore journal(env);
    journal.perform(account.id, "write", {note}, [&] { writeFile(note, "A"); });
    journal.perform(account.id, "write", {note}, [&] { writeFile(note, "B"); });
    runtime().undoLatestFileChange().get();
    EXPECT_EQ(readFile(note), "A");
    runtime().undoLatestFileChange().get();
    // The first journalled change created the note, so undoing it removes the file instead of
    // leaving it empty.
    EXPECT_FALSE(std::filesystem::exists(note));
    runtime().redoLatestFileChange().get();
    EXPECT_EQ(readFile(note), "A");
    runtime().redoLatestFileChange().get();
    EXPECT_EQ(readFile(note), "B");
    // Both undone changes are back in place, so a third redo has nothing left and must fail.
    EXPECT_ANY_THROW(runtime().redoLatestFileChange().get());
}

TEST_F(FacadeTest, UndoAndRedoWithNothingJournalledFailWithTheJournalsError) {
    EXPECT_ANY_THROW(runtime().undoLatestFileChange().get());
    EXPECT_ANY_THROW(runtime().redoLatestFileChange().get());
}

// Tasks are proposed over a second connection to the runtime's app.db.
class TaskFacadeTest : public FacadeTest {
protected:
    // Writes a write_file task straight into the database. Its path is relative and ends up under
    // AgentWorkspace in the home folder once the task is approved; the content "text" is what the
    // redo test later expects to read.
    TaskRecord propose(const std::string& path, TaskStatus status = TaskStatus::proposed) {
        return store().createTask("write_file", Json{{"path", path}, {"content", "text"}}, Json::object(), status,
                                  "user_prompt", std::nullopt);
    }
    // Opened at first use and kept for the rest of the test, so a test can let the runtime set up
    // app.db and its account before this connection touches the file.
    AppStore& store() {
        if (!store_) store_ = std::make_unique<AppStore>(temp / "app.db", env);
        return *store_;
    }
    std::unique_ptr<AppStore> store_;
};

TEST_F(TaskFacadeTest, TaskOperationsPassTheServicesResultsAndRefusals) {
    const LocalAccount account = runtime().account().get();
    const TaskRecord denied = propose("a.txt");
    EXPECT_EQ(runtime().denyTask(denied.id).get().status, TaskStatus::denied);
    // Denying is final: the task can afterwards be neither approved nor denied again, and it has
    // nothing to undo.
    EXPECT_EQ(errorText([&] { runtime().approveTask(denied.id).get(); }), "Only proposed tasks can be approved");
    EXPECT_EQ(errorText([&] { runtime().denyTask(denied.id).get(); }), "Only proposed tasks can be denied");
    EXPECT_EQ(errorText([&] { runtime().undoTask(denied.id).get(); }), "This completed task has no available undo");

    const TaskRecord done = runtime().approveTask(propose("b.txt").id).get();
    ASSERT_EQ(done.status, TaskStatus::completed) << done.error;
    EXPECT_EQ(runtime().fileBackupSummary().get().committed, 1) << "journalled under account " << account.id;
    EXPECT_TRUE(runtime().undoTask(done.id).get().result().contains("undo"));
    // The denied task and the undone one. Undoing records its outcome in the existing task and
    // adds no third.
    EXPECT_THAT(runtime().tasks().get(), ::testing::SizeIs(2));
}

TEST_F(TaskFacadeTest, UndoAndRedoOfTheLatestJournalledChange) {
    // Called for its effect: the account has to exist before a task is proposed over the other
    // connection.
    runtime().account().get();
    const TaskRecord done = runtime().approveTask(propose("undo-me.txt").id).get();
    ASSERT_EQ(done.status, TaskStatus::completed) << done.error;
    const std::filesystem::path file = temp / "home" / "AgentWorkspace" / "undo-me.txt";
    ASSERT_TRUE(std::filesystem::exists(file));
    // The file tool undoes only inside granted folders.
    runtime().grantFolder(file.parent_path()).get();

    const std::string undone = runtime().undoLatestFileChange().get();
    EXPECT_FALSE(undone.empty());
    EXPECT_FALSE(std::filesystem::exists(file)) << undone;
    const std::string redone = runtime().redoLatestFileChange().get();
    EXPECT_FALSE(redone.empty());
    EXPECT_EQ(readFile(file), "text") << redone;
}

TEST_F(TaskFacadeTest, AccountChangeRebuildsTheAgentAndTheTaskService) {
    const LocalAccount first = runtime().account().get();
    ASSERT_EQ(runtime().approveTask(propose("first.txt").id).get().status, TaskStatus::completed);
    // Signs in behind the runtime's back. The account call below makes the runtime meet the change
    // before the next task is approved.
    const LocalAccount second = store().signIn("second@example.com", "Second");
    ASSERT_NE(second.id, first.id);
    ASSERT_EQ(runtime().account().get().id, second.id);

    const TaskRecord done = runtime().approveTask(propose("second.txt").id).get();
    ASSERT_EQ(done.status, TaskStatus::completed) << done.error;
    // One change under each account. Had the task service stayed with the first account, the
    // counts would be 0 here and 2 below.
    EXPECT_EQ(runtime().fileBackupSummary().get().committed, 1) << "the change is journalled under the new account";
    EXPECT_EQ(files::FileBackupStore(env).summary(first.id).committed, 1);
}

TEST_F(FacadeTest, AccountFlowsReportFailuresAsResults) {
    // A loopback address where nothing is expected to answer, so the login fails without reaching
    // a network. The failure must come back as a result with a message, not as an exception.
    env.set("ZORVY_WEBSITE_URL", "http://127.0.0.1:9");
    const AccountActionResult offline = runtime().login("a@example.com", "secret").get();
    EXPECT_FALSE(offline.success);
    EXPECT_FALSE(offline.message.empty());

    // A plain file stands where the database's folder would have to be, so app.db cannot be opened
    // whatever permissions the test runs with.
    writeFile(temp / "blocker", "a file where a folder should be");
    auto broken = makeRuntime(temp / "blocker" / "app.db");
    const AccountActionResult noDatabase = broken->verify("a@example.com", "123456").get();
    EXPECT_FALSE(noDatabase.success);
    EXPECT_FALSE(noDatabase.message.empty());
    EXPECT_EQ(noDatabase.account, std::nullopt);
    EXPECT_FALSE(noDatabase.needsVerification);
    EXPECT_ANY_THROW(broken->account().get()) << "the next operation tries to open it again";
}

TEST_F(FacadeTest, LoginSignsTheAccountInWithItsToken) {
    httplib::Server site;
    site.Post("/api/login/", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"user":{"email":"Ann@Example.com","first_name":"Ann"},"token":"tok-1"})",
                        "application/json");
    });
    // Binding comes before the thread starts, so the port is known here and can go into the
    // website URL.
    const int port = site.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { site.listen_after_bind(); });
    // Stops the server and joins the thread even when an ASSERT leaves the test early. Destroying
    // a std::thread that is still joinable would end the whole process.
    struct StopServing {
        httplib::Server& site;
        std::thread& serving;
        ~StopServing() {
            site.stop();
            serving.join();
        }
    } stopServing{site, serving};
    while (!site.is_running()) std::this_thread::yield();
    env.set("ZORVY_WEBSITE_URL", "http://127.0.0.1:" + std::to_string(port));
    env.set("XDG_DATA_HOME", (temp / "data").string());
    env.setMachineId("0123456789abcdef0123456789abcdef");

    const AccountActionResult result = runtime().login("ann@example.com", "pw").get();
    ASSERT_TRUE(result.success) << result.message;
    ASSERT_TRUE(result.account);
    EXPECT_EQ(result.account->email, "ann@example.com");
    EXPECT_EQ(runtime().account().get().id, result.account->id);
    // The message is text for the user, so the token must not appear in it.
    EXPECT_EQ(result.message.find("tok-1"), std::string::npos);
}

TEST_F(FacadeTest, ProfileNameIsSplitAndReturned) {
    const LocalAccount updated = runtime().updateProfile("  Ada   Lovelace King ").get();
    // Outer blanks are dropped, the first word becomes the first name and the rest the last name,
    // without the extra spaces between the two.
    EXPECT_EQ(updated.firstName, "Ada");
    EXPECT_EQ(updated.lastName, "Lovelace King");
}

}  // namespace
}  // namespace zorvy::testing
