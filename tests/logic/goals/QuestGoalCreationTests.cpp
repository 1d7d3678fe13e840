// Goals made from model output: create_goal over a real quests.db, the salvage of create-goal
// arguments from a reply, and the reply's prose without tool text.
#include "GoalsTestSupport.h"
#include "goals/GoalPlanningEngine.h"
#include "goals/QuestTools.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace zorvy {
namespace {

using goals_testing::QuestStoreTest;

// Combines the store fixture with a fixed memory size and builders for tool arguments. Tests go
// through create(), so argument normalizing, the tool itself and the database writes are covered
// together.
class QuestGoalCreationTest : public QuestStoreTest {
protected:
    // The ull suffix matters: 8 << 30 does not fit a 32-bit int, while 8ull << 30 is 8 GiB.
    // PlanFromTheChat passes the same number to modelLabel, so change both together.
    QuestGoalCreationTest() { env.setPhysicalMemory(8ull << 30); }

    // Takes the arguments by value, so adding "operation" leaves the caller's object alone; the
    // table test prints its arguments unchanged after a failure. The default user 1 is the one the
    // tests read back with store->goals(1).
    Json create(Json arguments, std::int64_t user = 1) {
        arguments["operation"] = "create_goal";
        return QuestTools::execute(QuestTools::normalize("goal_action", arguments), *store, user, env);
    }
    // A plan day with the given task entries.
    static Json day(std::int64_t number, Json tasks = Json::array({Json{{"title", "Jog"}, {"points", 20}}})) {
        return {{"day_number", number}, {"title", "Day title " + std::to_string(number)}, {"tasks", std::move(tasks)}};
    }
    // Leaves out "timeline_days" on purpose: the number of day entries then sets the timeline, and
    // a test that needs a different count adds the key itself.
    static Json planArguments(Json days) {
        return {{"title", "Run a 5K"}, {"detail", "Build up"}, {"category", "Fitness"}, {"current_stage", "Walking"},
                {"minutes_per_day", 40}, {"start_date", "2026-03-05"}, {"days", std::move(days)}};
    }
    // The companion's line is picked from a list, so a test can only check that the text is one of
    // that list's lines, not which one.
    static bool isLineOf(Companion companion, const std::string& line) {
        const auto& lines = Companions::lines(companion, CompanionEvent::goalCreated);
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
};

TEST_F(QuestGoalCreationTest, SimpleGoalFromATitleAlone) {
    // "goal" stands in for "title" here, and the expectations below pin the defaults: category
    // "personal", the 🎯 emoji, a reward of 100 and the companion suggested for that category.
    const Json result = create({{"goal", "Learn Go"}});
    const Goal goal = store->goals(1).at(0);
    EXPECT_EQ(result["goal_id"], goal.id);
    EXPECT_EQ(result["task_count"], 0);
    const std::string prefix = "Created goal #" + std::to_string(goal.id) + " “Learn Go” with 0 milestones. Mira says: ";
    const std::string text = result["message"];
    // This must be an ASSERT: if the message were shorter than the prefix, the substr call below
    // would throw instead of reporting a plain failure.
    ASSERT_TRUE(text.starts_with(prefix)) << text;
    EXPECT_TRUE(isLineOf(Companion::mira, text.substr(prefix.size()))) << text;
    EXPECT_EQ(goal.category, "personal");
    EXPECT_EQ(goal.emoji, "🎯");
    EXPECT_EQ(goal.xpReward, 100);
    EXPECT_EQ(goal.companion, Companions::suggested("personal"));
}

TEST_F(QuestGoalCreationTest, SimpleGoalArguments) {
    // Three milestones go in and two come out, because the blank one is dropped. A bare string
    // becomes a title worth 15 XP, the string "40" is read as a number, and the unreadable due
    // date "someday" leaves dueAt empty without losing the task.
    const Json result = create({{"title", "Swim"},
                                {"category", "FITNESS"},
                                {"milestones", Json::array({"Float", "  ", Json{{"title", "Lap"}, {"due_at", "someday"}, {"xp", "40"}}})},
                                {"deadline", "2026-04-01"},
                                {"xp_reward", 250},
                                {"emoji", "🏊"}});
    const Goal goal = store->goals(1).at(0);
    EXPECT_EQ(goal.category, "fitness");
    EXPECT_EQ(goal.companion, Companion::tav);
    EXPECT_EQ(goal.xpReward, 250);
    EXPECT_EQ(goal.emoji, "🏊");
    ASSERT_EQ(goal.tasks.size(), 2u);
    EXPECT_EQ(goal.tasks[0].title, "Float");
    EXPECT_EQ(goal.tasks[0].xp, 15);
    EXPECT_EQ(goal.tasks[1].title, "Lap");
    EXPECT_EQ(goal.tasks[1].xp, 40);
    EXPECT_EQ(goal.tasks[1].dueAt, std::nullopt);
    // The bare date 2026-04-01 is read as midnight in the test's +05:00 zone, and the message
    // shows that full stamp. The count in the text is of stored milestones, so it says 2 and not
    // 3.
    const std::string prefix = "Created goal #" + std::to_string(goal.id) +
                               " “Swim” with 2 milestones, due 2026-04-01T00:00:00.000000+05:00. Tav says: ";
    const std::string text = result["message"];
    ASSERT_TRUE(text.starts_with(prefix)) << text;
    EXPECT_TRUE(isLineOf(Companion::tav, text.substr(prefix.size())));

    // A companion id picks the companion; "tasks" wins over "milestones" even when it is no list.
    create({{"title", "Ship"}, {"companion", " Comet "}, {"tasks", "none"}, {"milestones", Json::array({"a"})}});
    const auto goals = store->goals(1);
    // The goal is looked up by title because user 1 now has two goals, and the test does not rely
    // on the order in which goals() returns them.
    const auto ship = std::find_if(goals.begin(), goals.end(), [](const Goal& g) { return g.title == "Ship"; });
    ASSERT_NE(ship, goals.end());
    EXPECT_EQ(ship->companion, Companion::comet);
    EXPECT_TRUE(ship->tasks.empty());
}

TEST_F(QuestGoalCreationTest, QuestionsStoreNothing) {
    // Each case stops at the first thing missing: title, then stage, then the day count. The count
    // is of raw entries, before unusable ones are dropped, so two days plus "junk" are received as
    // 3 against a timeline of 2, which is itself accepted as the string "2".
    const std::vector<std::pair<Json, std::string>> cases = {
        {Json::object(), "What is the goal? Give me a short title."},
        // The first key present wins, even when empty.
        {{{"title", " "}, {"goal", "Read"}}, "What is the goal? Give me a short title."},
        {{{"title", "Run"}, {"days", Json::array({day(1)})}}, "What is your current stage or baseline?"},
        {{{"title", "Run"}, {"stage", "Walking"}, {"timeline_days", 3}, {"days", Json::array({day(1), day(2)})}},
         "The plan needs exactly 3 daily entries; received 2."},
        {{{"title", "Run"}, {"stage", "Walking"}, {"timeline_days", "2"}, {"days", Json::array({day(1), day(2), "junk"})}},
         "The plan needs exactly 2 daily entries; received 3."},
    };
    // The whole object is compared, so a reply that also carried a goal_id or a task_count would
    // fail here.
    for (const auto& [arguments, expected] : cases)
        EXPECT_EQ(create(arguments), (Json{{"message", expected}})) << arguments;
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM goals"), 0);
}

TEST_F(QuestGoalCreationTest, PlanFromTheChat) {
    // Only two of these four entries survive: the blank title and the plain string are dropped.
    // With the one task of the second day that gives the 3 tasks in the reply.
    const Json firstTasks = Json::array({Json{{"title", "Walk"}, {"how", "Brisk"}, {"target", "20 min"}},
                                         Json{{"title", "Stretch"}, {"xp", 500}}, Json{{"title", " "}},
                                         "not a task"});
    // This day uses the other spellings: "day" for the number, given as a string, and "text" for
    // the task title. It has no title of its own, which is why "Day 2" is expected below.
    const Json second{{"day", "2"}, {"tasks", Json::array({Json{{"text", "Jog"}, {"points", 0}}})}};
    const Json days = Json::array({day(1, firstTasks), second});
    const Json result = create(planArguments(days));
    const Goal goal = store->goals(1).at(0);
    EXPECT_EQ(result, (Json{{"message", "Created “Run a 5K” with 2 days and 3 checkable tasks."},
                            {"goal_id", goal.id},
                            {"day_count", 2},
                            {"task_count", 3}}));
    EXPECT_EQ(goal.category, "fitness");
    EXPECT_EQ(goal.detail, "Build up");
    EXPECT_EQ(goal.timelineDays, 2);
    EXPECT_EQ(goal.minutesPerDay, 40);
    EXPECT_EQ(goal.currentStage, "Walking");
    // The label is worked out from the same 8 GiB the fixture sets, so the test holds whatever
    // text modelLabel gives for that size.
    EXPECT_EQ(goal.planningModel, GoalPlanningEngine::modelLabel(8ull << 30));
    EXPECT_EQ(goal.reminderHour, 9);
    EXPECT_EQ(goal.reminderMinute, 0);
    EXPECT_TRUE(goal.appReminders);
    EXPECT_FALSE(goal.telegramReminders);
    ASSERT_EQ(goal.days.size(), 2u);
    EXPECT_EQ(goal.days[0].date, "2026-03-05T00:00:00.000000+05:00");
    EXPECT_EQ(goal.days[1].title, "Day 2");
    // Tasks of all days come back in one list in day order, so index 2 is the only task of day 2.
    ASSERT_EQ(goal.tasks.size(), 3u);
    EXPECT_EQ(goal.tasks[0].xp, 10);  // no points: 10
    EXPECT_EQ(goal.tasks[0].detail, "Brisk");
    EXPECT_EQ(goal.tasks[0].target, "20 min");
    EXPECT_EQ(goal.tasks[1].xp, 100);  // 500 held at 100
    EXPECT_EQ(goal.tasks[2].xp, 1);    // 0 raised to 1

    // Without "timeline_days" the entries give the timeline.
    Json untimed = planArguments(Json::array({day(1)}));
    EXPECT_EQ(create(untimed)["day_count"], 1);
}

TEST_F(QuestGoalCreationTest, PlansTheStoreRejectsThrowAndStoreNothing) {
    // A day without a number is dropped after the count check.
    Json unnumbered = planArguments(
        Json::array({day(1), Json{{"title", "No number"}, {"tasks", Json::array({Json{{"title", "x"}}})}}}));
    // The try block is there to check the description, which EXPECT_THROW cannot do. The two
    // entries pass the tool's own count check and set a timeline of 2, then one is dropped, so the
    // store is handed 1 day and refuses.
    try {
        create(unnumbered);
        FAIL() << "no error";
    } catch (const GoalPlanningError& e) {
        EXPECT_EQ(e.description(), "Expected 2 days, received 1.");
    }
    // 400 entries pass the count, but the setup holds the timeline at 365.
    Json long_days = Json::array();
    for (int d = 1; d <= 400; ++d) long_days.push_back(day(d));
    Json tooLong = planArguments(long_days);
    // The timeline must match the 400 entries, or the tool would answer with its count question
    // and the store's check would never be reached.
    tooLong["timeline_days"] = 400;
    try {
        create(tooLong);
        FAIL() << "no error";
    } catch (const GoalPlanningError& e) {
        EXPECT_EQ(e.description(), "Expected 365 days, received 400.");
    }
    // A day with six tasks.
    Json six = Json::array();
    for (int t = 0; t < 6; ++t) six.push_back(Json{{"title", "t" + std::to_string(t)}});
    // One day against a timeline of one, so the six tasks are the only thing left to refuse.
    EXPECT_THROW(create(planArguments(Json::array({day(1, six)}))), GoalPlanningError);
    // Counted once after all three refusals, and on both tables, so a goal row or stray tasks left
    // by one of them would show.
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM goals"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM goal_tasks"), 0);
}

// The model's create_goal with more milestones than a goal holds gets the store's clear
// refusal, and nothing is stored.
TEST_F(QuestGoalCreationTest, AGoalWithTooManyMilestonesIsRefused) {
    Json milestones = Json::array();
    // 10,000 is five times the limit of 2,000. The error names both figures, so the size is
    // checked for the whole list and not at the first task over the limit.
    for (int i = 0; i < 10000; ++i) milestones.push_back("Step " + std::to_string(i));
    EXPECT_EQ(goals_testing::errorText([&] { create({{"title", "Everything"}, {"milestones", milestones}}); }),
              "A goal can hold at most 2,000 tasks; this one has 10,000.");
    EXPECT_TRUE(store->goals(1).empty());
}

TEST(QuestGoalSalvage, FindsCreateGoalArguments) {
    const std::string line =
        R"(RERIZ_ODODI_TOOL: {"name":"goal_action","arguments":{"operation":"create_goal","title":"Run","tasks":[]}})";
    struct Case {
        std::string reply;
        std::optional<std::string> expected;
    };
    // A title alone is not enough: the object also needs tasks, milestones or a create operation.
    // One that names another operation, such as list_goals, is refused even with a title and
    // tasks. When accepted, "operation" is filled in as create_goal and the other keys are kept,
    // including "action".
    const std::vector<Case> cases = {
        {"Sure! " + line, R"({"operation":"create_goal","tasks":[],"title":"Run"})"},
        {R"(Plan: {"title":"Read","tasks":[]})", R"({"operation":"create_goal","tasks":[],"title":"Read"})"},
        {R"({"title":"Read"})", {}},
        {R"({"operation":"list_goals","title":"Read","tasks":[]})", {}},
        {R"({"action":"Create","goal":"Read"})", R"({"action":"Create","goal":"Read","operation":"create_goal"})"},
        {R"({"operation":"create","text":"Read"})", {}},  // "text" is no title here
        // A brace inside a string does not end the object; escaped quotes stay inside it.
        {R"(x {"title":"Use } and { \"so\"","milestones":1} y)",
         R"({"milestones":1,"operation":"create_goal","title":"Use } and { \"so\""})"},
        // Inner arguments of nested tool lines, at any depth.
        {R"({"name":"goal_action","arguments":{"arguments":{"operation":"create_goal","title":"Deep"}}})",
         R"({"operation":"create_goal","title":"Deep"})"},
        // A rejected candidate is skipped whole; a later one is found.
        {R"({"note":{"title":"Inner","tasks":[]}} then {"title":"Later","tasks":[]})",
         R"({"operation":"create_goal","tasks":[],"title":"Later"})"},
        // An unclosed "{" ends the search.
        {R"(Start { unclosed {"title":"Read","tasks":[]})", {}},
        {R"({title: "Read", tasks: []})", {}},
        {"[{\"title\":\"Read\",\"tasks\":[]}]", R"({"operation":"create_goal","tasks":[],"title":"Read"})"},
        // "{" carrying a combining mark is another character.
        {"{\u0301\"title\":\"Read\",\"tasks\":[]}", {}},
        {"", {}},
        {"no objects at all }", {}},
        // Ill-formed bytes before an object are read as replacement characters.
        {"\xff\xfe {\"title\":\"Read\",\"tasks\":[]}", R"({"operation":"create_goal","tasks":[],"title":"Read"})"},
    };
    // Expected values are parsed before comparing, so spacing in the table does not matter. An
    // entry without one means that nothing may be salvaged.
    for (const auto& c : cases) {
        const auto found = QuestTools::salvagedCreateGoalArguments(c.reply);
        if (c.expected)
            EXPECT_EQ(found, Json::parse(*c.expected)) << c.reply;
        else
            EXPECT_EQ(found, std::nullopt) << c.reply;
    }
}

TEST(QuestGoalSalvage, NestingIsCapped) {
    // Builds the create-goal object inside the given number of "arguments" wrappers. nested(1) is
    // {"arguments":{"operation":"create_goal","title":"Deep"}}, two objects deep.
    const auto nested = [](std::size_t wrappers) {
        std::string text;
        for (std::size_t i = 0; i < wrappers; ++i) text += R"({"arguments":)";
        text += R"({"operation":"create_goal","title":"Deep"})";
        text += std::string(wrappers, '}');
        return text;
    };
    // The innermost object counts as a level too, so maxSalvageNesting - 1 wrappers are the
    // deepest reply still read, and one more gives nothing.
    EXPECT_EQ(QuestTools::salvagedCreateGoalArguments(nested(QuestTools::maxSalvageNesting - 1)),
              Json::parse(R"({"operation":"create_goal","title":"Deep"})"));
    EXPECT_EQ(QuestTools::salvagedCreateGoalArguments(nested(QuestTools::maxSalvageNesting)), std::nullopt);
    // Far past the cap the call must still return an empty result, so the depth of a reply cannot
    // be allowed to drive unbounded recursion.
    EXPECT_EQ(QuestTools::salvagedCreateGoalArguments(nested(100000)), std::nullopt);
}

TEST(QuestGoalSalvage, StrippedReply) {
    // Balanced braces are cut from the outermost "{" to its partner whether or not they hold JSON,
    // so {a{b}c} goes whole. The spaces on both sides stay, which leaves two in "keep  this". A
    // brace without a partner stays in the text, a code fence left around nothing goes too, and
    // the ends are trimmed.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"(Sure! RERIZ_ODODI_TOOL: {"name":"goal_action","arguments":{"operation":"create_goal","days":[{"n":1}]}})",
         "Sure!"},
        {"Here it is:\n```json\n{\"a\": {\"b\": 1}}\n```\nDone.", "Here it is:\n\nDone."},
        {"```\n{}\n```", ""},
        {"keep {a{b}c} this", "keep  this"},
        {"open { stays", "open { stays"},
        {"} before {x} and {", "} before  and {"},
        {"  plain text  \n", "plain text"},
        {"", ""},
    };
    for (const auto& [reply, expected] : cases) EXPECT_EQ(QuestTools::strippedReply(reply), expected) << reply;
}

}  // namespace
}  // namespace zorvy
