// Routing of the dispatcher over a real app.db and real granted folders.
#include "DispatchTestSupport.h"
#include "apps/ConnectedAppService.h"

#include "files/PathResolver.h"
#include "state/ConnectionRecords.h"

#include <gmock/gmock.h>

#include <map>

namespace zorvy::testing {
namespace {

using ::testing::HasSubstr;

class DispatchRoutingTest : public DispatchFixture {};

// Names are compared exactly: a different capital or a trailing space makes a name unknown, and
// the error repeats it as given, space included.
TEST_F(DispatchRoutingTest, NamesMatchExactlyAndUnbuiltFamiliesAreNotAvailable) {
    for (const std::string name : {"File_action", "FILE_ACTION", "file_action ", "tool_search", "unknown",
                                   "Gmail_action", "google_action ", "Telegram_action", "workday_action ",
                                   "Microsoft_action"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(contractError(name, Json{{"operation", "list"}}), "Native execution is not available for " + name);
    }
}

// The names in the loop need the account, so the host's error comes out unchanged. The misspelt
// names after it still get the contract error while the lookup would fail, which shows that the
// name is tested first.
TEST_F(DispatchRoutingTest, AccountLookupFailsRoutesFromOcrOnButNotTheBriefingOrUnknownNames) {
    host.failure = [] { throw std::runtime_error("database is locked"); };
    for (const std::string name : {"ocr_action", "memory_action", "file_action", "terminal_action",
                                   "reminder_action", "connected_app_action", "telegram_action", "workday_action",
                                   "microsoft_action"}) {
        SCOPED_TRACE(name);
        // The inner catch checks the message and rethrows, so that EXPECT_THROW can still check
        // the type.
        EXPECT_THROW(
            {
                try {
                    run(name, Json::object());
                } catch (const std::runtime_error& error) {
                    EXPECT_STREQ(error.what(), "database is locked");
                    throw;
                }
            },
            std::runtime_error);
    }
    // host.failure is still set here, so a contract error means the account was not looked up for
    // these names.
    for (const std::string name : {"Microsoft_action", "Memory_action"})
        EXPECT_THAT(contractError(name, Json::object()), HasSubstr("not available"));
}

// Microsoft 365 answers from the account's link record before it looks at the operation, so
// an unlinked account never reaches the network.
TEST_F(DispatchRoutingTest, MicrosoftWithoutALinkAnswersNotConnected) {
    for (const std::string operation : {"list_emails", "no_such_operation"})
        EXPECT_EQ(run("microsoft_action", Json{{"operation", operation}}),
                  (Json{{"message", "Microsoft 365 is not connected. Open Settings \u2192 Microsoft 365."}}));
}

TEST_F(DispatchRoutingTest, RemindersAreStoredInTheAccountsAgentAndNotified) {
    // The clock is fixed so that "10m" and "1h" count from a known moment and not from the time of
    // the test run.
    env.setNow(std::chrono::system_clock::from_time_t(1'800'000'000));
    const Json first = run("reminder_action", Json{{"text", "Stretch"}, {"in", "10m"}}, "remind me to stretch");
    EXPECT_EQ(first["count"], 1) << first.dump();
    EXPECT_THAT(first["message"].get<std::string>(), HasSubstr("Scheduled “Stretch”"));
    const Json second = run("reminder_action", Json{{"text", "Water"}, {"in", "1h"}});
    EXPECT_EQ(second["count"], 1) << second.dump();

    // One agent for the account, asked for on each call; both reminders are in it.
    ASSERT_TRUE(host.agent);
    EXPECT_EQ(host.agentRequests, 2);
    std::vector<std::string> titles;
    for (const auto& reminder : host.agent->listReminders()) titles.push_back(reminder.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"Stretch", "Water"}));
    ASSERT_EQ(notifications->added.size(), 2u);
    EXPECT_EQ(notifications->added[0].body, "Stretch");

    // Without permission to notify, the call gives no count and must not leave a reminder in the
    // agent: the list stays at the two stored above.
    notifications->granted = false;
    const Json refused = run("reminder_action", Json{{"text", "Sleep"}, {"in", "2h"}});
    EXPECT_FALSE(refused.contains("count")) << refused.dump();
    EXPECT_EQ(host.agent->listReminders().size(), 2u);
}

TEST_F(DispatchRoutingTest, GoalCallsRunOnTheRuntimesGoalsStoreForTheAccount) {
    EXPECT_EQ(run("goal_action", Json{{"operation", "list_goals"}})["message"], "There are no goals yet.");
    ASSERT_TRUE(host.goals);
    // One goal call looks the account up exactly once.
    EXPECT_EQ(host.lookups, 1);
    // With the lookup failing, the same call throws instead of answering that there are no goals,
    // so a broken database is not mistaken for an empty list.
    host.failure = [] { throw std::runtime_error("database is locked"); };
    EXPECT_THROW(run("goal_action", Json{{"operation", "list_goals"}}), std::runtime_error);
}

TEST_F(DispatchRoutingTest, CalendarCallsUseTheLocalCalendarOnlyWhenTheUserTurnedItOn) {
    // Both directories lie in the test's temporary folder and the machine id is fixed, so the
    // result does not depend on calendars of the machine running the test.
    env.set("XDG_DATA_HOME", (temp / "data").string());
    env.set("ZORVY_CALENDAR_DIR", (temp / "calendars").string());
    env.setMachineId(std::string("4b1d2e3f4a5b60718293a4b5c6d7e8f9"));
    const Json refused = run("calendar_action", Json{{"operation", "list_events"}}, "what is on my calendar?");
    EXPECT_EQ(refused.dump().find("Turn on the calendar in Zorvy AI's settings.") != std::string::npos, true)
        << refused.dump();
    // The stored connection record is the switch: the same call was refused before it was saved
    // and gets past the refusal after.
    ExternalAppConnectionRecord record{ExternalApp::appleCalendar};
    record.status = "connected";
    store->saveExternalAppConnection(userId, record);
    const Json listed = run("calendar_action", Json{{"operation", "list_events"}}, "what is on my calendar?");
    // Only the absence of the refusal is checked, so the test does not depend on what the listing
    // contains.
    EXPECT_EQ(listed.dump().find("Turn on the calendar"), std::string::npos) << listed.dump();
}

TEST_F(DispatchRoutingTest, ReminderAgentFailureIsTheCallsError) {
    // The agent cannot be created, and its exception must reach the caller as it is, not turned
    // into a message.
    host.makeAgent = []() -> std::shared_ptr<files::LocalAgent> { throw std::runtime_error("agent.db is read-only"); };
    try {
        run("reminder_action", Json{{"text", "Stretch"}, {"in", "10m"}});
        // Without this line a call that returned normally would let the test pass.
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "agent.db is read-only");
    }
    // No notification may be left behind for a reminder that was never stored.
    EXPECT_TRUE(notifications->added.empty());
}

TEST_F(DispatchRoutingTest, OfficeActionRunsAsFileActionAndItsChangeIsUndoable) {
    const std::filesystem::path file = work / "notes.txt";
    // The write goes in under office_action while the read and undo below use file_action, so both
    // names must work on the same files and the same change history.
    const Json written = run("office_action", Json{{"operation", "write"}, {"path", file.string()}, {"content", "hello"}},
                             "write notes.txt");
    EXPECT_TRUE(written.contains("message")) << written.dump();
    EXPECT_EQ(readFile(file), "hello");
    const Json read = run("file_action", Json{{"operation", "read"}, {"path", file.string()}});
    EXPECT_THAT(read.dump(), HasSubstr("hello"));
    // Undo takes no path and reverts the latest change. The write had created notes.txt, so
    // undoing it removes the file rather than restoring older content.
    run("file_action", Json{{"operation", "undo"}});
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(DispatchRoutingTest, FilePathOutsideTheGrantsAsksForTheFolder) {
    const std::filesystem::path other = temp / "home" / "private";
    // The folder is really created, so the expected error comes from the missing grant and not
    // from a missing directory.
    std::filesystem::create_directories(other);
    EXPECT_THROW(run("file_action", Json{{"operation", "read"}, {"path", (other / "a.txt").string()}}),
                 files::FileAccessNotGrantedError);
}

TEST_F(DispatchRoutingTest, TerminalActionRunsInTheFileRootForTheAccount) {
    // The working directory is the granted work folder, and the request text accompanies the
    // command as it would in a chat.
    const Json result = run("terminal_action", Json{{"operation", "run"}, {"command", "echo routed"}, {"cwd", work.string()}},
                            "run echo");
    ASSERT_TRUE(result.contains("followup")) << result.dump();
    EXPECT_EQ(result["followup"]["exit_code"], 0) << result.dump();
    EXPECT_THAT(result.dump(), HasSubstr("routed"));
}

// ---- permanent memory ----

class DispatchMemoryTest : public DispatchFixture {
protected:
    // Sends a complete fact by default, so a test can vary the request wording alone; the fact's
    // fields are nested under "arguments".
    Json remember(const std::string& request, Json arguments = Json{{"key", "coffee"}, {"fact", "Likes coffee black."}}) {
        return run("memory_action", Json{{"operation", "remember"}, {"arguments", std::move(arguments)}}, request);
    }
    // Returns the number of memories in the reply, which shows the effect of the limit without
    // comparing their contents.
    std::size_t listed(const Json& arguments) {
        const Json result = run("memory_action", Json{{"operation", "list"}, {"arguments", arguments}});
        return result["followup"]["memories"].size();
    }
};

TEST_F(DispatchMemoryTest, RememberFollowsTheTwoSwitchesAndTheFoldedPhrases) {
    struct Case {
        bool enabled, automatic;
        std::string request;
        bool saves;
        std::string message;
    };
    const std::string disabled = "Permanent memory is disabled in Settings.";
    const std::string manual = "Automatic memory saving is disabled, so this was not saved.";
    const std::vector<Case> cases = {
        {false, true, "remember this", false, disabled},
        {false, false, "REMEMBER this", false, disabled},
        {true, false, "Please REMEMBER that", true, ""},
        {true, false, "Save this for later", true, ""},
        {true, false, "keep this in mind", true, ""},
        {true, false, "Buni eslab qol", true, ""},
        {true, false, "Запомни, пожалуйста", true, ""},
        {true, false, "I like coffee", false, manual},
        {true, true, "I like coffee", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        // Each case starts empty; a fact saved by an earlier case would otherwise spoil the check
        // that a refused one stored nothing.
        store->clearPermanentMemories(userId);
        store->savePermanentMemorySettings(userId, c.enabled, c.automatic);
        const Json result = remember(c.request);
        if (c.saves) {
            EXPECT_EQ(result["followup"]["saved"]["fact"], "Likes coffee black.") << result.dump();
            EXPECT_EQ(store->permanentMemories(userId, false, 10).size(), 1u);
        } else {
            EXPECT_EQ(result, (Json{{"message", c.message}}));
            EXPECT_TRUE(store->permanentMemories(userId, true, 10).empty());
        }
    }
}

TEST_F(DispatchMemoryTest, RememberDefaultsAndStoreRefusals) {
    // Only key and fact are given, so the category "other" and the importance 3 checked below are
    // defaults.
    const Json result = remember("remember");
    EXPECT_EQ(result["followup"], (Json{{"_kind", "memory"},
                                        {"operation", "remember"},
                                        {"saved", {{"key", "coffee"}, {"category", "other"}, {"fact", "Likes coffee black."}}}}));
    const auto stored = store->permanentMemories(userId, false, 10);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].importance, 3);
    // The request asks for saving, so the refusal is due to the missing key alone and comes back
    // as a contract error.
    EXPECT_EQ(contractError("memory_action", Json{{"operation", "remember"}, {"arguments", {{"fact", "x y z"}}}}, "remember"),
              "Permanent memory needs a stable key.");
}

TEST_F(DispatchMemoryTest, ListLimitsAndTheQueryChooseTheSearch) {
    // Sixty facts are more than the largest list of 50, so the limits decide the result sizes and
    // not a shortage of data. Without a query the limit is held to 1 through 50 and defaults to
    // 25: 0 and -4 give 1, 80 gives 50. With a query at most 12 come back, even when 40 are asked
    // for.
    for (int i = 0; i < 60; ++i)
        store->savePermanentMemory(userId, "fact " + std::to_string(i), "other", "Fact number " + std::to_string(i), 3, "",
                                   "");
    const std::vector<std::pair<Json, std::size_t>> cases = {
        {Json::object(), 25u},
        {Json{{"limit", 0}}, 1u},
        {Json{{"limit", -4}}, 1u},
        {Json{{"limit", 80}}, 50u},
        {Json{{"limit", 40}, {"query", "fact number"}}, 12u},
        {Json{{"query", " "}}, 12u},  // relevance search, not the plain listing of 25
    };
    for (const auto& [arguments, expected] : cases) {
        SCOPED_TRACE(arguments.dump());
        EXPECT_EQ(listed(arguments), expected);
    }
}

TEST_F(DispatchMemoryTest, ForgetRunsWhateverTheSettingsSayAndUnknownOperationsFail) {
    remember("remember");
    // Both switches go off after the fact is saved. Forgetting still removes it, so a user who has
    // turned memory off can clear what was kept.
    store->savePermanentMemorySettings(userId, false, false);
    const Json result = run("memory_action", Json{{"operation", "forget"}, {"arguments", {{"query", "coffee"}}}});
    EXPECT_EQ(result["followup"],
              (Json{{"_kind", "memory"}, {"operation", "forget"}, {"query", "coffee"}, {"removed_count", 1}}));
    // "delete" is not accepted as another word for "forget", and a missing operation is reported
    // as an empty name.
    EXPECT_EQ(contractError("memory_action", Json{{"operation", "delete"}}), "Unsupported permanent memory operation: delete");
    EXPECT_EQ(contractError("memory_action", Json::object()), "Unsupported permanent memory operation: ");
}

// ---- text recognition ----

class RecordingOCR final : public dispatch::LocalOCRService {
public:
    std::vector<dispatch::OCRPageResult> recognize(const std::filesystem::path& file,
                                                   const std::vector<std::string>& languages, bool accurate) override {
        lastFile = file;
        // Read during the call, because the path names a temporary copy that the test cannot count
        // on afterwards.
        lastContent = readFile(file);
        lastLanguages = languages;
        lastAccurate = accurate;
        // Fixed pages, independent of the file, so the test can compare the reply with known text
        // and confidence values.
        return {{1, "first page", 0.9}, {2, "second", 0.5}};
    }
    std::filesystem::path lastFile;
    std::string lastContent;
    std::vector<std::string> lastLanguages;
    bool lastAccurate = false;
};

class DispatchOCRTest : public DispatchFixture {
protected:
    // Adds the recogniser to the fixture's usual options. It can be called only once the object is
    // fully built: during the base constructor a virtual call would not reach this override, and
    // ocr would not exist yet.
    dispatch::NativeToolDispatcher::Options options() override {
        auto options = DispatchFixture::options();
        options.ocr = ocr;
        return options;
    }
    std::shared_ptr<RecordingOCR> ocr = std::make_shared<RecordingOCR>();
};

TEST_F(DispatchOCRTest, ArgumentsReachTheRecogniser) {
    writeFile(work / "scan.png", "png");
    // Of the three languages the empty string is dropped and the number 7 becomes "7". The flag is
    // inverted on the way: fast set to true arrives as accurate set to false.
    const Json result = run("ocr_action", Json{{"path", (work / "scan.png").string()},
                                               {"languages", Json::array({"en-US", "", 7})},
                                               {"fast", true}});
    EXPECT_EQ(ocr->lastLanguages, (std::vector<std::string>{"en-US", "7"}));
    EXPECT_FALSE(ocr->lastAccurate);
    EXPECT_EQ(result["followup"]["_kind"], "local_ocr");
    // The recogniser is given a private copy of the file under its own name.
    EXPECT_EQ(result["followup"]["path"], (work / "scan.png").string());
    EXPECT_NE(ocr->lastFile, work / "scan.png");
    EXPECT_EQ(ocr->lastFile.filename(), "scan.png");
    EXPECT_EQ(ocr->lastContent, "png");
    EXPECT_EQ(result["followup"]["pages"],
              Json::parse(R"([{"page":1,"text":"first page","confidence":0.9},{"page":2,"text":"second","confidence":0.5}])"));

    // Values of the wrong type are ignored rather than converted: the string "true" does not
    // switch on fast, and a plain string is not taken as a list of one language.
    run("ocr_action", Json{{"path", (work / "scan.png").string()}, {"fast", "true"}, {"languages", "en"}});
    EXPECT_TRUE(ocr->lastAccurate);
    EXPECT_TRUE(ocr->lastLanguages.empty());
}

TEST_F(DispatchOCRTest, PathIsResolvedInsideTheGrants) {
    // Neither the folder nor the file exists, yet the error concerns the grant, so access is
    // decided before the file is opened.
    EXPECT_THROW(run("ocr_action", Json{{"path", (temp / "home" / "elsewhere" / "a.png").string()}}),
                 files::FileAccessNotGrantedError);
    EXPECT_EQ(contractError("ocr_action", Json::object()), "A file path is required");
}

// Uses the plain routing fixture, whose options set no recogniser. The file is not created either,
// so the missing service is reported before the path matters.
TEST_F(DispatchRoutingTest, OcrWithoutARecogniserIsNotAvailable) {
    EXPECT_EQ(contractError("ocr_action", Json{{"path", (work / "a.png").string()}}),
              "Native execution is not available for ocr_action");
}

// ---- connected apps ----

class CountingAppFamily final : public dispatch::ConnectedAppFamily {
public:
    using Client = apps::ConnectedAppService;
    std::string displayName(ExternalApp app) const override { return std::string(label(app)); }
    std::shared_ptr<Client> makeService(ExternalApp app, std::int64_t userId) override {
        // Keeping a shared pointer here holds every service alive after the dispatcher lets go of
        // it, so the raw pointers in served stay valid and a new service cannot reuse an old
        // address.
        made.push_back(std::make_shared<Client>(app, userId, env));
        return made.back();
    }
    Json execute(const ToolCall&, Client& service, const std::string& request) override {
        served.push_back(&service);
        // Echoes the request, so a test can see that the user's text reached the family; the call
        // itself is ignored.
        return Json{{"message", "ran for " + request}};
    }
    FakeEnvironment env;
    std::vector<std::shared_ptr<Client>> made;
    std::vector<Client*> served;
};

class DispatchConnectedAppTest : public DispatchFixture {
protected:
    // Plugs the counting family into the fixture's options, so the tests see which services the
    // dispatcher creates and uses.
    dispatch::NativeToolDispatcher::Options options() override {
        auto options = DispatchFixture::options();
        options.connectedApps = family;
        return options;
    }
    // Takes the user explicitly, because a link belongs to one account and a test may need it for
    // a second one.
    void link(ExternalApp app, std::int64_t user) {
        ExternalAppConnectionRecord record;
        record.app = app;
        record.status = "connected";
        store->saveExternalAppConnection(user, record);
    }
    std::shared_ptr<CountingAppFamily> family = std::make_shared<CountingAppFamily>();
};

TEST_F(DispatchConnectedAppTest, GateRefusesUnknownAndUnlinkedAppsWithoutAService) {
    // An app outside the supported set and a missing app are contract errors, while a known app
    // without a link gets an ordinary message telling the user where to connect it.
    EXPECT_EQ(contractError("connected_app_action", Json{{"app", "telegram"}}), "Unsupported connected app");
    EXPECT_EQ(contractError("connected_app_action", Json::object()), "Unsupported connected app");
    EXPECT_EQ(run("connected_app_action", Json{{"app", "slack"}, {"operation", "send_message"}}),
              (Json{{"message", "Slack is not connected. Open Settings \u2192 Connected apps."}}));
    // No refusal above may create a service, including the one for Slack, which is supported but
    // unlinked.
    EXPECT_TRUE(family->made.empty());
}

TEST_F(DispatchConnectedAppTest, LinkedAppReusesOneServicePerAccount) {
    link(ExternalApp::slack, userId);
    EXPECT_EQ(run("connected_app_action", Json{{"app", "slack"}}, "post it"), (Json{{"message", "ran for post it"}}));
    run("connected_app_action", Json{{"app", "slack"}});
    ASSERT_EQ(family->made.size(), 1u);
    // Equal addresses show that the second call was served by the held object, not by an equal new
    // one.
    EXPECT_EQ(family->served[0], family->served[1]);

    // Another signed-in account counts the held service as absent.
    const std::int64_t other = store->signIn("other@example.com", "Other").id;
    // The second account needs its own link; without it the call would stop at the not-connected
    // message and no service would be made.
    link(ExternalApp::slack, other);
    // The host reports the current account, so changing it here acts as a switch of user between
    // two calls on the same dispatcher.
    host.current.userId = other;
    run("connected_app_action", Json{{"app", "slack"}});
    ASSERT_EQ(family->made.size(), 2u);
    // The new service must carry the new account's id; reusing the first one would run the call
    // under the previous user.
    EXPECT_EQ(family->made[1]->userId(), other);
}

}  // namespace
}  // namespace zorvy::testing
