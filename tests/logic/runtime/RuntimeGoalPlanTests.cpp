// Personalised plan creation over the scripted engine, model folders in a temporary search
// root and a real quests.db, at Monday 2 March 2026, 10:00 in Tashkent.
#include "RuntimeTestSupport.h"
#include "common/PlatformWording.h"
#include "common/Text.h"
#include "common/Uuid.h"
#include "goals/GoalPlanningEngine.h"
#include "goals/ReminderTools.h"
#include "logic/goals/GoalsTestSupport.h"
#include "logic/goals/NotificationTestSupport.h"
#include "logic/state/ScriptedWebsite.h"
#include "model/ModelCatalog.h"
#include "state/ZorvyServerClient.h"

#include <gtest/gtest.h>

#include <fstream>

namespace zorvy::testing {
namespace {

using goals_testing::at;
namespace fs = std::filesystem;

// Drives plan creation through the runtime with scripted model replies, then checks the stored
// goal, the messages sent to the engine, the reminders and the model left selected. A test
// installs a model folder, queues replies in the order the engine will use them, and calls
// `create` for the result or `failure` for the error text. The number of recorded requests shows
// whether a reply was accepted, retried or never asked for, so each test must queue exactly as
// many replies as it expects requests. Clock, zone and environment are fixed by the fixture
// because dates and messages are compared as whole strings.
constexpr const char* k9B = "qwen3.5-9b-mlx-4bit";
constexpr const char* k4B = "qwen3.5-4b-mlx-4bit";

class RuntimeGoalPlanTest : public RuntimeFixture {
protected:
    // The clock, data folder, machine id and website address are set before the rebuild at the
    // end, so the runtime under test starts with them and with the options below.
    RuntimeGoalPlanTest() {
        env.setNow(at("2026-03-02T10:00:00+05:00"));
        env.set("XDG_DATA_HOME", (temp.path() / "data").string());
        env.setMachineId(std::string("0f3c9e2a71b44d5c8e6a2b1d9c7f0e3a"));
        env.set("ZORVY_WEBSITE_URL", site.url());
        site.answer("/api/reminders/", 201, R"({"id": 1})");
        // The lambda reads `temp` and `notifications` through `this` when it runs, so a test that
        // calls `rebuildRuntime` again gets the same search root and the same recording centre.
        adjustOptions = [this](NativeAgentRuntime::Options& options) {
            options.modelSearchRoots = std::vector<fs::path>{temp.path() / "Models"};
            options.notifications = notifications;
        };
        rebuildRuntime();
    }
    // Members of this class are destroyed before the base fixture's destructor runs, so the
    // runtime has to go here, while the site, the zone and the notification centre still exist.
    ~RuntimeGoalPlanTest() override { resetRuntime(); }

    // A model folder named `name` in the search root.
    LocalModel install(const std::string& name) {
        // The folder holds just a config and a four-byte weights file: enough for the catalog to
        // describe it as a model, while the scripted backend does the answering. Comparing the
        // returned value with `currentModel` tells which model the runtime kept.
        const fs::path folder = temp.path() / "Models" / name;
        fs::create_directories(folder);
        writeFile(folder / "config.json", R"({"architectures": ["Qwen3ForCausalLM"], "model_type": "qwen3"})");
        writeFile(folder / "model.gguf", "GGUF");
        return ModelCatalog::inspect(folder).value();
    }

    // Answers for a plan of `days` days starting on `start`, without reminders.
    static GoalSetupAnswers setup(std::int64_t days, Instant start = at("2026-03-03T08:00:00+05:00")) {
        // The default start is the day after the fixed clock, so the 07:30 reminder of day 1 is
        // still ahead. Tests about reminders switch them on themselves.
        GoalSetupAnswers answers = goals_testing::answers(days, start);
        answers.appReminders = false;
        return answers;
    }
    // A valid reply of `days` days numbered from 1, its title and day titles marked by `mark`.
    static std::string planReply(std::int64_t days, const std::string& mark = "") {
        // `days` is what the reply contains, not what was asked for; a test provokes a rejection
        // by passing a number that differs from the one given to `setup`. With the mark "B" the
        // day titles become "B 1", "B 2" and so on, which shows later which reply a stored day
        // came from.
        GoalPlanDraft draft = goals_testing::plan(days);
        if (!mark.empty()) {
            draft.title = "Run a 5K " + mark;
            for (auto& day : draft.days) day.title = mark + " " + std::to_string(day.dayNumber);
        }
        // The words before the object make each valid reply also prove that the plan is found
        // inside surrounding prose.
        return "Here is the plan: " + encodeGoalPlanDraft(draft);
    }
    // A reply as a thinking model writes it (the planning model thinks with this much memory).
    void enqueue(const std::string& text) {
        // Reasoning and answer are separate chunks, so the expected conversation can be compared
        // with `text` alone.
        backend->enqueue(ScriptedReply::text({"<think>Reading the answers.</think>", text}));
    }

    NativeAgentRuntime::GoalPlanCreationResult create(const GoalSetupAnswers& answers) {
        // `get` waits for the plan to finish and rethrows its error in the test.
        return runtime().questCreatePlan(answers).get();
    }
    // The failure's description, or "" when the call succeeded.
    std::string failure(const GoalSetupAnswers& answers) {
        // Another kind of exception is not caught and fails the test. An unexpected success
        // returns the empty string, which then differs from the message the caller compares with.
        try {
            create(answers);
        } catch (const GoalPlanningError& e) {
            return e.description();
        }
        return "";
    }
    std::vector<Goal> storedGoals() { return runtime().questBoard().get().goals; }
    // The conversation of one recorded request without its system message.
    std::vector<ModelMessage> conversation(std::size_t request) {
        // `at` throws when fewer requests were made than the test assumes, instead of reading past
        // the end.
        std::vector<ModelMessage> out;
        const auto requests = backend->requests();
        for (const auto& m : requests.at(request).messages)
            if (m.role != "system") out.push_back(m);
        return out;
    }

    // Reminder messages and stored dates are expected in local time at +05:00, so the zone must
    // hold for the whole life of the fixture.
    ScopedTimeZone zone{"Asia/Tashkent"};
    goals_testing::ScopedDefaultLocale locale;
    ScriptedWebsite site;
    std::shared_ptr<RecordingNotificationCenter> notifications = std::make_shared<RecordingNotificationCenter>();
};

// Each round installs one model and sets the memory size. The first two rounds install the size
// meant for the other amount of memory, and creation must fail rather than make do with it.
TEST_F(RuntimeGoalPlanTest, PlanningModelChosenByMemoryWithoutSubstitutes) {
    struct Case {
        std::uint64_t memory;
        std::string installed;
        bool drafts;
        std::string label = {};  // the planning model as the plan and its status name it
    };
    // The shift by 30 turns GiB into bytes, so `8ull << 30` is 8,589,934,592. The two drafting
    // rounds spell the folder names with other capitals than the constants, so the lookup has to
    // ignore case.
    const std::vector<Case> cases = {
        {64ull << 30, k4B, false},
        {8ull << 30, k9B, false},
        {8ull << 30, "QWEN3.5-4B-MLX-4bit", true, "Zorvy Lark 4B"},
        {16ull << 30, "Qwen3.5-9B-MLX-4bit", true, "Zorvy Wren 9B"},
    };
    for (const auto& c : cases) {
        // Without this, the folder of an earlier round would still be there and could satisfy a
        // round that must fail.
        fs::remove_all(temp.path() / "Models");
        install(c.installed);
        env.setPhysicalMemory(c.memory);
        // The backend keeps its requests over the rounds, so a failing round is judged by the
        // count not moving.
        const std::size_t before = backend->requests().size();
        if (c.drafts) {
            enqueue(planReply(2));
            const auto result = create(setup(2));
            EXPECT_EQ(result.planningModel, c.label);
            EXPECT_EQ(result.goal.planningModel, c.label);
            EXPECT_TRUE(result.usedAIPersonalization);
            EXPECT_EQ(result.reminderMessage, "");
        } else {
            // Nothing stored; the message names the model this memory needs and where to get it.
            EXPECT_EQ(failure(setup(2)), GoalPlanningEngine::missingModelMessage(c.memory)) << c.installed;
            EXPECT_EQ(backend->requests().size(), before) << c.installed;
        }
    }
    // Two of the four rounds draft a plan, and each of those stores one goal.
    EXPECT_EQ(storedGoals().size(), 2u);
    // The model is named by its tier and the Models page is where it is installed.
    for (const auto& [memory, label] : {std::pair{64ull << 30, "Zorvy Wren 9B"}, std::pair{8ull << 30, "Zorvy Lark 4B"}}) {
        const std::string message = GoalPlanningEngine::missingModelMessage(memory);
        EXPECT_NE(message.find(label), std::string::npos) << message;
        EXPECT_NE(message.find("Models page"), std::string::npos) << message;
        EXPECT_NE(message.find("Nothing was created."), std::string::npos) << message;
    }
}

// Planning may need another model than the one in use. The steps share one runtime and build on
// each other: the model selected at the end of one step is the starting point of the next.
TEST_F(RuntimeGoalPlanTest, ThePreviousModelComesBack) {
    const LocalModel planning = install(k9B);
    // No model before: the planning model stays.
    enqueue(planReply(1));
    create(setup(1));
    EXPECT_EQ(runtime().currentModel(), planning);

    // Another model before: loaded again, also after a failure.
    const LocalModel chat = model("chat-model");
    // From here on the chat model is the one to come back to.
    runtime().prepare(chat).get();
    enqueue(planReply(1));
    create(setup(1));
    EXPECT_EQ(runtime().currentModel(), chat);
    // A rejected reply is retried once, so it takes two bad replies to make the creation fail.
    enqueue("no plan");
    enqueue("still no plan");
    EXPECT_EQ(failure(setup(1)), NativeAgentRuntime::planFailureMessage);
    EXPECT_EQ(runtime().currentModel(), chat);

    // The planning model selected before: kept, never unloaded for the plan.
    runtime().loadModel(planning).get();
    // Checking `currentModel` alone would not notice an unload followed by a reload of the same
    // model, so the unload count is compared too.
    const int unloads = backend->unloads();
    enqueue(planReply(1));
    create(setup(1));
    EXPECT_EQ(runtime().currentModel(), planning);
    EXPECT_EQ(backend->unloads(), unloads);

    // A planning model that fails to load: no request, the chat model comes back.
    runtime().prepare(chat).get();
    // The backend is marked unloaded so that a load is really attempted, and that load is the one
    // that fails.
    backend->setLoaded(false);
    backend->failNextLoad("weights unreadable");
    // The count is taken before the call to prove that the failure comes before anything is sent
    // to the engine.
    const std::size_t requests = backend->requests().size();
    EXPECT_EQ(failure(setup(1)), NativeAgentRuntime::planFailureMessage);
    EXPECT_EQ(backend->requests().size(), requests);
    // A failed load by itself leaves the new model selected, as the lifecycle tests show, so
    // finding the chat model here means it was put back on purpose.
    EXPECT_EQ(runtime().currentModel(), chat);
}

// Checks the exact conversation of the second attempt, since the model can only correct itself
// with the prompt, its own rejected answer and the reason in view.
TEST_F(RuntimeGoalPlanTest, RejectedReplyIsRetriedOnce) {
    install(k9B);
    enqueue(planReply(2));  // two days for three
    enqueue(planReply(3));
    const auto result = create(setup(3));
    EXPECT_EQ(result.goal.days.size(), 3u);
    ASSERT_EQ(backend->requests().size(), 2u);

    const std::string prompt = GoalPlanningEngine::planningPrompt(setup(3));
    EXPECT_EQ(conversation(0), (std::vector<ModelMessage>{{"user", prompt, std::nullopt}}));
    // The assistant message is the rejected reply without its reasoning block, but with the prose
    // before the object. The correction names both counts, here 3 expected and 2 received.
    EXPECT_EQ(conversation(1),
              (std::vector<ModelMessage>{
                  {"user", prompt, std::nullopt},
                  {"assistant", planReply(2), std::nullopt},
                  {"user",
                   "Your response failed validation: Expected 3 days, received 2. Retry from the original user answers. "
                   "Return only one corrected JSON object, preserve the exact goal, constraints, minutes, and 3-day "
                   "count, and do not use generic or example plan content.",
                   std::nullopt}}));
    // The first and the repeated request both have to open with a system message holding the
    // planning instruction; `conversation` leaves that message out, so it is checked here.
    for (const auto& request : backend->requests()) {
        ASSERT_FALSE(request.messages.empty());
        EXPECT_NE(request.messages.front().content.find(NativeAgentRuntime::planningInstruction), std::string::npos);
    }

    const std::string id = NativeAgentRuntime::planRequestId();
    // An assertion, because `substr` below throws when the id is shorter than the ten characters
    // of "goal-plan-".
    ASSERT_TRUE(id.starts_with("goal-plan-"));
    const std::string uuid = id.substr(10);
    EXPECT_TRUE(isUuid(uuid)) << id;
    // Text equal to its own uppercase form has no lowercase letters, so the id is written in
    // capitals.
    EXPECT_EQ(text::uppercased(uuid), uuid);
    EXPECT_NE(NativeAgentRuntime::planRequestId(), id);
}

// Two ways to fail: replies that do not validate use up both attempts, while an error of the
// stream gets no second attempt.
TEST_F(RuntimeGoalPlanTest, FailedAttemptsStoreNothing) {
    install(k9B);
    // Both replies rejected: no third attempt.
    enqueue("{}");
    // The first reply is an object with no plan in it, the second has no object at all; both count
    // as rejected.
    enqueue("Sorry, I cannot.");
    EXPECT_EQ(failure(setup(2)), NativeAgentRuntime::planFailureMessage);
    EXPECT_EQ(backend->requests().size(), 2u);

    // A stream error ends the attempts at once.
    ScriptedReply broken = ScriptedReply::text({"<think>Hm.</think>", "{\"title\":"}, std::nullopt);
    // The stream breaks inside the object, after the reasoning has ended.
    broken.streamError = "the engine stopped";
    backend->enqueue(broken);
    EXPECT_EQ(failure(setup(2)), NativeAgentRuntime::planFailureMessage);
    // Two requests came from the rejected replies, so a total of three means the broken stream was
    // asked once.
    EXPECT_EQ(backend->requests().size(), 3u);
    EXPECT_TRUE(storedGoals().empty());
}

// The reasoning contains a small object with an empty `days` list. If it were decoded with the
// answer, it could be taken for the plan and the reply rejected.
TEST_F(RuntimeGoalPlanTest, ReasoningNeverReachesTheDecodedText) {
    install(k9B);
    backend->enqueue(ScriptedReply::text({"<think>Maybe {\"days\": [] } first", "</think>", planReply(2)}));
    const auto result = create(setup(2));
    EXPECT_EQ(result.goal.days.size(), 2u);
    // One request means the reply was accepted at the first attempt, not rescued by the retry.
    EXPECT_EQ(backend->requests().size(), 1u);
}

// A plan of 25 days is asked for in windows of 10, 10 and 5 days. The second window is rejected
// once, which makes four requests: 0 for the first window, 1 and 2 for the second, 3 for the last.
TEST_F(RuntimeGoalPlanTest, LongPlansAreDraftedInWindows) {
    install(k9B);
    enqueue(planReply(10, "A"));
    enqueue(planReply(9, "B"));  // rejected, retried within its window
    enqueue(planReply(10, "B"));
    enqueue(planReply(5, "C"));
    const auto result = create(setup(25));
    ASSERT_EQ(backend->requests().size(), 4u);

    // Request 2 is the retry of the second window, yet its first message must still be that
    // window's own prompt.
    const std::vector<std::pair<std::size_t, std::string>> prompts = {
        {0, "\nThese are days 1 to 10 of a 25-day plan."},
        {2, "\nThese are days 11 to 20 of a 25-day plan."},
        {3, "\nThese are days 21 to 25 of a 25-day plan."},
    };
    for (const auto& [request, suffix] : prompts) {
        // A window's prompt is the ordinary one with the timeline cut to the window's length,
        // followed by a line that places it in the whole plan.
        GoalSetupAnswers window = setup(25);
        window.timelineDays = request == 3 ? 5 : 10;
        EXPECT_EQ(conversation(request).front().content, GoalPlanningEngine::planningPrompt(window) + suffix);
    }
    // The correction counts the days of the window, 10, and not the 25 of the plan.
    EXPECT_NE(conversation(2).back().content.find("Expected 10 days, received 9.") , std::string::npos);
    EXPECT_NE(conversation(2).back().content.find(" 10-day count"), std::string::npos);

    const Goal& goal = result.goal;
    // The title comes from the first window; those of the later windows are dropped.
    EXPECT_EQ(goal.title, "Run a 5K A");
    EXPECT_EQ(goal.timelineDays, 25);
    ASSERT_EQ(goal.days.size(), 25u);
    // Each reply numbers its days from 1, so they are renumbered when joined: "B 1" is at index 10
    // and becomes day 11.
    for (std::size_t i = 0; i < goal.days.size(); ++i) EXPECT_EQ(goal.days[i].dayNumber, static_cast<std::int64_t>(i + 1));
    EXPECT_EQ(goal.days[0].title, "A 1");
    EXPECT_EQ(goal.days[10].title, "B 1");
    EXPECT_EQ(goal.days[24].title, "C 5");
    // Day 25 is 24 days after the start on 3 March, which gives 27 March.
    EXPECT_EQ(goal.days[24].date, "2026-03-27T00:00:00.000000+05:00");

    // A window that fails leaves nothing stored.
    enqueue(planReply(10));
    // Twelve days make windows of 10 and 2. The first succeeds and the second fails twice, so
    // three requests are added to the earlier four, and the one stored goal is still the 25-day
    // plan.
    enqueue("nothing");
    enqueue("nothing again");
    EXPECT_EQ(failure(setup(12)), NativeAgentRuntime::planFailureMessage);
    EXPECT_EQ(backend->requests().size(), 7u);
    EXPECT_EQ(storedGoals().size(), 1u);
}

// Reminders are due at 07:30 on each day of the plan. The test compares the message shown to the
// user with the same facts given as separate parts, so the two cannot drift apart.
TEST_F(RuntimeGoalPlanTest, RemindersThroughTheReminderTool) {
    install(k9B);
    const std::int64_t user = runtime().account().get().id;
    // The token is stored under the signed-in user's id before the first plan, because the
    // Telegram copies go through the website.
    ZorvyServer(env).saveToken(user, "server-token");

    using Reminders = NativeAgentRuntime::PlanReminders;
    struct Case {
        Instant start;
        bool app, telegram;
        std::size_t reminders;
        std::string message;
        std::size_t posts;
        Reminders told;  // the message by its parts
    };
    const std::vector<Case> cases = {
        {at("2026-03-03T08:00:00+05:00"), true, false, 3,
         "Scheduled “Run a 5K — open today's plan” 3 times, from 03 Mar 2026 at 07:30 to 05 Mar 2026 at 07:30.", 0,
         Reminders{3, at("2026-03-03T07:30:00+05:00"), at("2026-03-05T07:30:00+05:00"), Reminders::Telegram::notAsked,
                   ""}},
        // Day 1 starts today, its 07:30 is past: dropped.
        {at("2026-03-02T08:00:00+05:00"), false, true, 2,
         "Scheduled “Run a 5K — open today's plan” 2 times, from 03 Mar 2026 at 07:30 to 04 Mar 2026 at 07:30. "
         "I'll also send it to you on Telegram.",
         2,
         Reminders{2, at("2026-03-03T07:30:00+05:00"), at("2026-03-04T07:30:00+05:00"),
                   Reminders::Telegram::scheduled, ""}},
    };
    std::size_t total = 0;
    for (const auto& c : cases) {
        GoalSetupAnswers answers = setup(3, c.start);
        answers.appReminders = c.app;
        answers.telegramReminders = c.telegram;
        // Posts are counted per case, so those of the previous case have to be cleared first.
        site.clearRequests();
        enqueue(planReply(3));
        const auto result = create(answers);
        EXPECT_EQ(result.reminderMessage, c.message);
        EXPECT_EQ(result.reminders, c.told);
        total += c.reminders;
        // The recording centre is never emptied, so the total runs on: 3 after the first case, 5
        // after the second. The second case asks for Telegram alone and still adds desktop
        // notifications.
        EXPECT_EQ(notifications->added.size(), total);
        EXPECT_EQ(site.requests().size(), c.posts);
        for (const auto& request : site.requests()) EXPECT_EQ(request.path, "/api/reminders/");
    }
    const auto reminders = runtime().questBoard().get().reminders;
    // Asserted before `front` is used, which is undefined on an empty list.
    ASSERT_EQ(reminders.size(), total);
    EXPECT_EQ(reminders.front().title, "Run a 5K — open today's plan");
    EXPECT_EQ(reminders.front().dueAt, "2026-03-03T07:30:00.000000+05:00");

    // The maker's service refuses the Telegram copies: the reminders stand, with the reason.
    site.answer("/api/reminders/", 500, R"({"detail": "down"})");
    GoalSetupAnswers answers = setup(2, at("2026-03-03T08:00:00+05:00"));
    // App reminders stay off from `setup`, so the two counted reminders come from the Telegram
    // choice although its copies were refused.
    answers.telegramReminders = true;
    enqueue(planReply(2));
    const auto refused = create(answers);
    EXPECT_EQ(refused.reminders.count, 2);
    EXPECT_EQ(refused.reminders.telegram, Reminders::Telegram::failed);
    EXPECT_FALSE(refused.reminders.telegramFailure.empty());
    EXPECT_TRUE(refused.reminderMessage.ends_with(ReminderTools::telegramFailurePrefix +
                                                  refused.reminders.telegramFailure))
        << refused.reminderMessage;

    // Not allowed: the refusal is the message, and none are told; the goal is stored.
    notifications->granted = false;
    answers = setup(1);
    answers.appReminders = true;
    enqueue(planReply(1));
    const auto disallowed = create(answers);
    EXPECT_EQ(disallowed.reminderMessage,
              platformWording("Notifications are disabled for Zorvy AI. Enable them in System Settings, then ask again."));
    EXPECT_EQ(disallowed.reminders, Reminders{});
}

// Scheduling comes after the goal is made, so its errors must not undo the goal or make the call
// throw. They are reported in `reminderMessage` instead.
TEST_F(RuntimeGoalPlanTest, ReminderFailuresAreToldAndTheGoalStays) {
    install(k9B);
    GoalSetupAnswers answers = setup(2);
    answers.appReminders = true;

    notifications->failAdds = true;
    enqueue(planReply(2));
    const auto failed = create(answers);
    EXPECT_EQ(failed.reminderMessage, std::string(NativeAgentRuntime::planRemindersFailedPrefix) + "the desktop refused");
    // The parts stay at their defaults, so an interface reading them does not announce reminders
    // that were not added.
    EXPECT_EQ(failed.reminders, NativeAgentRuntime::PlanReminders{});

    // The reriz ododi cannot be opened: its workspace is a file.
    notifications->failAdds = false;
    // A folder cannot be created below a regular file, which makes opening the workspace fail
    // without touching permissions.
    writeFile(temp.path() / "not-a-folder", "x");
    env.set("RERIZ_ODODI_WORKSPACE", (temp.path() / "not-a-folder" / "ws").string());
    rebuildRuntime();
    enqueue(planReply(2));
    const auto result = create(answers);
    EXPECT_TRUE(result.reminderMessage.starts_with(NativeAgentRuntime::planRemindersFailedPrefix))
        << result.reminderMessage;
    // The wording of this error is left open; the test just demands that some reason follows the
    // prefix.
    EXPECT_GT(result.reminderMessage.size(), std::string(NativeAgentRuntime::planRemindersFailedPrefix).size());
    env.unset("RERIZ_ODODI_WORKSPACE");
    rebuildRuntime();
    // One goal from each of the two failed schedulings.
    EXPECT_EQ(storedGoals().size(), 2u);
}

// Uses the runtime's own notification path over a private bus instead of the recording centre,
// with the longest plan of these tests.
TEST_F(RuntimeGoalPlanTest, NinetyDaysEndToEndOnTheDesktop) {
    PrivateBus bus;
    FakeNotificationServer server(bus.address, false);
    env.set("DBUS_SESSION_BUS_ADDRESS", bus.address);
    // This replaces the fixture's options and leaves `notifications` unset. The bus address is
    // already in the environment when the runtime is rebuilt.
    adjustOptions = [this](NativeAgentRuntime::Options& options) {
        options.modelSearchRoots = std::vector<fs::path>{temp.path() / "Models"};
    };
    rebuildRuntime();
    install(k9B);
    // Ninety days in windows of ten take nine replies.
    for (int window = 0; window < 9; ++window) enqueue(planReply(10));

    GoalSetupAnswers answers = setup(90);
    answers.appReminders = true;
    const auto result = create(answers);
    EXPECT_EQ(result.goal.days.size(), 90u);
    // The private bus has no user manager: the reminders wait for the program, and say so.
    EXPECT_EQ(result.reminderMessage,
              "Scheduled “Run a 5K — open today's plan” 50 times, from 03 Mar 2026 at 07:30 to 21 Apr 2026 at 07:30. "
              "Zorvy AI shows reminders only while it is running: this system has no systemd user session to show "
              "them otherwise.");
    // Reminders stop at 50 although the plan has 90 days. The fiftieth falls 49 days after 3
    // March, on 21 April, the last date in the message.
    EXPECT_EQ(runtime().questBoard().get().reminders.size(), 50u);

    // The waiting reminders are read from disk, which is what would let a later start of the
    // program still show them.
    std::ifstream file(temp.path() / "state" / "notifications.json");
    const Json stored = Json::parse(std::string(std::istreambuf_iterator<char>(file), {}));
    ASSERT_EQ(stored["pending"].size(), 50u);
    EXPECT_EQ(stored["pending"][0]["body"], "Run a 5K — open today's plan");
    EXPECT_EQ(site.requests().size(), 0u);
    // The bus and the server are locals of this test and end with it, before the fixture's
    // destructor runs, so the runtime that uses them is released first.
    resetRuntime();
}

}  // namespace
}  // namespace zorvy::testing
