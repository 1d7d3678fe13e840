// The goal_action tool over a real quests.db: name test, normaliser, argument readers and the
// operations other than create_goal, at Monday 2 March 2026, 10:00 in Tashkent.
#include "GoalsTestSupport.h"
#include "goals/QuestFamily.h"
#include "goals/QuestTools.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace zorvy {
namespace {

using goals_testing::QuestStoreTest;

// run() sends a call through the normaliser and then the executor against the test's own store and
// clock, as user 1 unless told otherwise.
class QuestToolTest : public QuestStoreTest {
protected:
    Json run(const Json& arguments, std::int64_t user = 1, const std::string& name = "goal_action") {
        return QuestTools::execute(QuestTools::normalize(name, arguments), *store, user, env);
    }
    // Tests compare whole results with this, so an answer that carried a further key, such as a
    // count or a score, would not be equal.
    static Json message(const std::string& text) { return Json{{"message", text}}; }
};

TEST(QuestToolNames, NameTest) {
    // Letter case is ignored, and the name must start with "goal_" or "quest_", underscore
    // included. What follows is not checked here, so "goal_action2" passes and is only turned down
    // when it runs.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"goal_action", true},  {"Goal_Action", true},   {"quest_action", true}, {"goal_create_goal", true},
        {"goal_action2", true}, {"quest_list", true},    {"goal-action", false}, {"goalaction", false},
        {"create_goal", false}, {"reminder_action", false}, {"", false},
    };
    QuestToolFamily family;
    for (const auto& [name, expected] : cases) {
        EXPECT_EQ(QuestTools::isToolName(name), expected) << name;
        // The family must claim exactly the names that the name test accepts.
        EXPECT_EQ(family.handles(name), expected) << name;
    }
}

TEST(QuestToolNames, Normaliser) {
    struct Case {
        std::string name;
        std::string arguments;
        std::string expected;  // the canonical call's arguments
    };
    // What is left of the name after its prefix becomes the operation, except a plain "action",
    // which names none. Arguments that are no object, like the list in the last case, count as
    // empty.
    const std::vector<Case> cases = {
        {"goal_create_goal", "{}", R"({"operation":"create_goal"})"},
        {"quest_list_goals", "{}", R"({"operation":"list_goals"})"},
        {"goal_action", "{}", "{}"},
        {"Goal_Quest_Action", "{}", "{}"},
        // Nested arguments: the operation reaches the top level trimmed and lower-cased, the
        // inner title wins, one level only.
        {"goal_action", R"({"title":"outer","arguments":{"operation":"  List_Goals \n","title":"inner"}})",
         R"({"operation":"list_goals","title":"inner"})"},
        {"goal_action", R"({"arguments":{"arguments":{"a":1}}})", R"({"arguments":{"a":1}})"},
        {"goal_action", R"({"arguments":"list","title":"x"})", R"({"title":"x"})"},
        // "action" stands in only without "operation", and otherwise stays.
        {"goal_action", R"({"operation":"add_task","action":"Delete"})", R"({"action":"Delete","operation":"add_task"})"},
        {"goal_action", R"({"action":"Delete_Goal"})", R"({"operation":"delete_goal"})"},
        // An explicit operation beats the name; an empty one falls back to it.
        {"goal_delete_goal", R"({"operation":"list"})", R"({"operation":"list"})"},
        {"goal_delete_goal", R"({"operation":"  "})", R"({"operation":"delete_goal"})"},
        {"goal_action", "[1,2]", "{}"},
    };
    QuestToolFamily family;
    for (const auto& c : cases) {
        const ToolCall call = QuestTools::normalize(c.name, Json::parse(c.arguments));
        EXPECT_EQ(call, ToolCall("goal_action", c.expected)) << c.name << " " << c.arguments;
        // The family's normaliser must give the same call as the static one, whichever way a call
        // comes in.
        EXPECT_EQ(family.normalize(c.name, Json::parse(c.arguments)), call);
    }
}

TEST(QuestToolReaders, Integer) {
    // Numbers with a fraction are cut toward zero (7.9 gives 7, -7.9 gives -7), while a string has
    // to be a whole integer after trimming, so "7.5" gives nothing. Booleans read as 1 and 0. A
    // value beyond 64 bits gives nothing instead of wrapping round or being cut to the limit.
    const std::vector<std::pair<std::string, std::optional<std::int64_t>>> cases = {
        {"7", 7},        {"7.9", 7},           {"-7.9", -7},          {R"("7")", 7},   {R"(" +7 ")", 7},
        {R"("-3")", -3}, {R"("7.5")", {}},     {R"("seven")", {}},    {R"("")", {}},   {R"("+")", {}},
        {R"("+-3")", {}}, {"true", 1},         {"false", 0},          {"null", {}},    {"[7]", {}},
        {R"("99999999999999999999")", {}},     {"1e300", {}},         {"9223372036854775807", INT64_MAX},
        {R"("-9223372036854775808")", INT64_MIN}, {R"("- 3")", {}},
    };
    for (const auto& [json, expected] : cases) {
        // The readers take a pointer, so the parsed value needs a name and must outlive the call.
        const Json value = Json::parse(json);
        EXPECT_EQ(QuestTools::integer(&value), expected) << json;
    }
    // A null pointer stands for an argument that was not given, which is different from a JSON
    // null but reads the same here.
    EXPECT_EQ(QuestTools::integer(nullptr), std::nullopt);
}

TEST(QuestToolReaders, TextsAndDates) {
    // Dates without an offset are taken as local time, so the expected texts hold only in this
    // zone.
    zorvy::testing::ScopedTimeZone zone{"Asia/Tashkent"};
    const std::vector<std::pair<std::string, std::string>> strings = {
        {R"("  Read \n")", "Read"}, {"7", "7"}, {"7.5", "7.5"}, {"true", "true"}, {R"("")", ""},
    };
    for (const auto& [json, expected] : strings) {
        const Json value = Json::parse(json);
        // Text is trimmed; numbers and booleans come back in their JSON spelling.
        EXPECT_EQ(QuestTools::string(&value), expected) << json;
    }
    EXPECT_EQ(QuestTools::string(nullptr), "");
    // Values without a text form of their own never read as a missing text.
    const Json null = nullptr;
    EXPECT_FALSE(QuestTools::string(&null).empty());

    // A bare date means local midnight. A time with an offset is converted: 10:00 in UTC becomes
    // 15:00 at +05:00. The words "null" and "nil", in any case, read as no date, just like text
    // that can't be parsed.
    const std::vector<std::pair<std::string, std::optional<std::string>>> dates = {
        {R"("2026-09-05")", "2026-09-05T00:00:00.000000+05:00"},
        {R"(" 2026-09-05 18:30 ")", "2026-09-05T18:30:00.000000+05:00"},
        {R"("2026-09-05T10:00:00Z")", "2026-09-05T15:00:00.000000+05:00"},
        {R"("null")", {}}, {R"("NIL")", {}}, {R"("next week")", {}}, {R"("")", {}},
    };
    for (const auto& [json, expected] : dates) {
        const Json value = Json::parse(json);
        EXPECT_EQ(QuestTools::isoDate(&value), expected) << json;
    }
    const Json blank = "  ";
    // The text is trimmed first, so one of spaces alone counts as missing.
    EXPECT_EQ(QuestTools::optionalString(&blank), std::nullopt);
}

TEST_F(QuestToolTest, UnsupportedOperations) {
    // The name "goal_action" supplies no operation of its own, so empty arguments leave it
    // missing.
    EXPECT_EQ(run(Json::object()), message("Unsupported goal operation: (missing)"));
    // The answer shows the operation in the lower case that the normaliser gave it, not as the
    // caller wrote it.
    EXPECT_EQ(run({{"operation", "Archive_Goal"}}), message("Unsupported goal operation: archive_goal"));
    // This name passes the name test, but its rest "action2" becomes the operation and no such
    // operation exists.
    EXPECT_EQ(run(Json::object(), 1, "goal_action2"), message("Unsupported goal operation: action2"));
    // The executor reads only the arguments: a raw call without the normaliser works alike.
    EXPECT_EQ(QuestTools::execute(ToolCall("anything", "not json"), *store, 1, env),
              message("Unsupported goal operation: (missing)"));
}

TEST_F(QuestToolTest, ListGoals) {
    EXPECT_EQ(run({{"operation", "list_goals"}}), message("There are no goals yet."));

    // Three goals of user 1 in different states, and one of user 2, let a single listing show the
    // order, the optional parts of a line and what is left out.
    const Goal dated = handGoal({10, 10});
    GoalChanges deadline;
    deadline.deadline = std::optional<std::string>("2026-04-01T00:00:00.000000+05:00");
    store->updateGoal(dated.id, deadline);
    // One of the two tasks is done, which gives "1/2 tasks" while the goal stays active.
    store->setTaskDone(dated.tasks[0].id, true, 1);
    const Goal plain = handGoal({});
    const Goal archived = handGoal({5});
    store->updateGoal(archived.id, goals_testing::statusTo(GoalStatus::archived));
    handGoal({5}, 100, "personal", 2);  // another user's

    const std::string id1 = std::to_string(dated.id), id2 = std::to_string(plain.id);
    // The dated goal comes first, as in the store's own order. The goal without a deadline has no
    // "due" part at all. The count is 2, as the archived goal and the other user's are left out.
    const Json expected{{"message", "Current goals:\n#" + id1 + " 🎯 Read more — 1/2 tasks · due "
                                    "2026-04-01T00:00:00.000000+05:00 · active\n#" +
                                        id2 + " 🎯 Read more — 0/0 tasks · active"},
                        {"count", 2}};
    EXPECT_EQ(run({{"operation", "list_goals"}}), expected);
    // "list" is accepted as a second name for the same operation.
    EXPECT_EQ(run({{"operation", "list"}}), expected);
}

TEST_F(QuestToolTest, AddTask) {
    const Goal goal = handGoal({10, 10});
    // Passed as text in several calls below, to show that ids are read by the integer reader and
    // need not be JSON numbers.
    const std::string id = std::to_string(goal.id);
    // add_task reads only "goal_id".
    EXPECT_EQ(run({{"operation", "add_task"}, {"id", goal.id}, {"title", "Stretch"}}),
              message("Which goal should the task belong to? Include goal_id."));
    // The goal id is good here, so the question about the name comes from the title, which is
    // empty once trimmed.
    EXPECT_EQ(run({{"operation", "add_task"}, {"goal_id", id}, {"title", "  "}}), message("What is the task called?"));
    EXPECT_EQ(run({{"operation", "add_task"}, {"goal_id", 999}, {"title", "Stretch"}}),
              message("Goal #999 was not found."));

    // "text" stands in for a missing "title" and the points may be given as text. A due date that
    // can't be read doesn't stop the task from being added; it is simply left without one.
    EXPECT_EQ(run({{"operation", "add_task"}, {"goal_id", id}, {"text", "Stretch"}, {"xp", "25"},
                   {"due_at", "whenever"}}),
              message("Added “Stretch” to Read more (3 tasks)."));
    // A new task goes to the end of the goal's order, so back() is the one just added.
    const QuestTask added = store->goal(goal.id)->tasks.back();
    EXPECT_EQ(added.title, "Stretch");
    EXPECT_EQ(added.xp, 25);
    EXPECT_EQ(added.dueAt, std::nullopt);

    // "deadline" stands in for "due_at" here, and without "xp" the task gets 15 points.
    run({{"operation", "add_task"}, {"goal_id", goal.id}, {"title", "Walk"}, {"deadline", "2026-03-05"}});
    const QuestTask walk = store->goal(goal.id)->tasks.back();
    EXPECT_EQ(walk.xp, 15);
    EXPECT_EQ(walk.dueAt, "2026-03-05T00:00:00.000000+05:00");
}

TEST_F(QuestToolTest, CompleteTask) {
    // The unequal points show that the score weighs tasks by points: the first gives 30 of 40, so
    // 75, where a plain count of tasks would give 50.
    const Goal goal = handGoal({30, 10});
    EXPECT_EQ(run({{"operation", "complete_task"}}), message("Which task? Include task_id."));
    // finish_task and check_task below are other names for complete_task.
    EXPECT_EQ(run({{"operation", "finish_task"}, {"task_id", 999}}), message("Task #999 was not found."));

    // Unlike add_task with its goal, this operation takes a plain "id" when "task_id" is absent.
    EXPECT_EQ(run({{"operation", "check_task"}, {"id", goal.tasks[0].id}}),
              (Json{{"message", "Done — the plan score is now 75."}, {"plan_score", 75}}));

    // The last open task brings the score to 100 and completes the goal as well, so the answer
    // goes on past the score.
    const Json last = run({{"operation", "complete_task"}, {"task_id", std::to_string(goal.tasks[1].id)}});
    EXPECT_EQ(last["plan_score"], 100);
    const std::string prefix = "Done — the plan score is now 100. That finished the whole goal “Read more”! ";
    const std::string text = last["message"];
    // The test stops here if the start differs, because the substr() below would throw on a text
    // shorter than the prefix.
    ASSERT_TRUE(text.starts_with(prefix)) << text;
    const auto& lines = Companions::lines(goal.companion, CompanionEvent::goalCompleted);
    // The message ends with one of the companion's lines for a finished goal. Which one is not
    // fixed, so the test accepts any line from the list.
    EXPECT_NE(std::find(lines.begin(), lines.end(), text.substr(prefix.size())), lines.end()) << text;
    EXPECT_EQ(store->goal(goal.id)->status, GoalStatus::completed);
}

TEST_F(QuestToolTest, UpdateGoalAndDeadline) {
    const Goal goal = handGoal({});
    // A present "goal_id" that is no number is not replaced by "id".
    EXPECT_EQ(run({{"operation", "update_goal"}, {"goal_id", "abc"}, {"id", goal.id}, {"title", "New"}}),
              message("Which goal? Include goal_id."));
    // An update without changes is still answered as done and names the goal by the title it
    // already has.
    EXPECT_EQ(run({{"operation", "update_goal"}, {"id", goal.id}}), message("Updated goal “Read more”."));
    EXPECT_EQ(run({{"operation", "update_goal"}, {"goal_id", goal.id}, {"title", " Read daily "}, {"detail", ""}}),
              message("Updated goal “Read daily”."));
    // The empty "detail" sent above counts as not given, so the old text stays. This operation
    // can't be used to clear it with an empty string.
    EXPECT_EQ(store->goal(goal.id)->detail, goal.detail);
    EXPECT_EQ(run({{"operation", "update_goal"}, {"goal_id", 999}, {"title", "x"}}), message("Goal #999 was not found."));

    // The goal is a real one, so the refusal is due to the date alone. Where add_task drops a date
    // it can't read, set_deadline asks again, and "null" does not clear a deadline either.
    for (const char* unreadable : {"null", "nil", "next week", ""})
        EXPECT_EQ(run({{"operation", "set_deadline"}, {"goal_id", goal.id}, {"deadline", unreadable}}),
                  message("What is the new deadline? Use an ISO date like 2026-09-05."))
            << unreadable;
    EXPECT_EQ(run({{"operation", "set_deadline"}, {"deadline", "2026-09-05"}}), message("Which goal? Include goal_id."));
    // "date" is accepted in place of "deadline". The unknown goal is reported only once the date
    // has been read.
    EXPECT_EQ(run({{"operation", "set_deadline"}, {"goal_id", 999}, {"date", "2026-09-05"}}),
              message("Goal #999 was not found."));
    EXPECT_EQ(run({{"operation", "set_deadline"}, {"goal_id", goal.id}, {"date", "2026-09-05"}}),
              message("Deadline for “Read daily” is now 2026-09-05T00:00:00.000000+05:00."));
    // Confirms that the store holds the date in the same full form as the answer, with local
    // midnight filled in.
    EXPECT_EQ(store->goal(goal.id)->deadline, "2026-09-05T00:00:00.000000+05:00");
}

TEST_F(QuestToolTest, DeleteGoal) {
    const Goal goal = handGoal({10});
    EXPECT_EQ(run({{"operation", "delete_goal"}}), message("Which goal? Include goal_id."));
    // Deleting an id that isn't there is answered like a success, with "#999" in place of the
    // title.
    EXPECT_EQ(run({{"operation", "delete_goal"}, {"goal_id", 999}}), message("Deleted goal “#999”."));
    // The answer names the deleted goal, so its title has to be read before the row goes.
    EXPECT_EQ(run({{"operation", "delete_goal"}, {"id", goal.id}}), message("Deleted goal “Read more”."));
    EXPECT_EQ(store->goal(goal.id), std::nullopt);
}

TEST_F(QuestToolTest, OtherUsersGoalsAreNotFound) {
    const Goal theirs = handGoal({10, 10}, 100, "personal", 2);
    const std::string id = std::to_string(theirs.id), task = std::to_string(theirs.tasks[0].id);
    // The expected answers are the same ones an id that doesn't exist would get, for delete_goal
    // too. Nothing in them tells user 1 that the goal or the task is there.
    const std::vector<std::pair<Json, std::string>> cases = {
        {{{"operation", "add_task"}, {"goal_id", theirs.id}, {"title", "Mine now"}}, "Goal #" + id + " was not found."},
        {{{"operation", "complete_task"}, {"task_id", theirs.tasks[0].id}}, "Task #" + task + " was not found."},
        {{{"operation", "update_goal"}, {"goal_id", theirs.id}, {"title", "Mine now"}}, "Goal #" + id + " was not found."},
        {{{"operation", "set_deadline"}, {"goal_id", theirs.id}, {"deadline", "2026-09-05"}},
         "Goal #" + id + " was not found."},
        {{{"operation", "delete_goal"}, {"goal_id", theirs.id}}, "Deleted goal “#" + id + "”."},
    };
    for (const auto& [arguments, expected] : cases) EXPECT_EQ(run(arguments, 1), message(expected)) << arguments;
    // Compares the whole goal with the copy from before, so a new task, a ticked task, a changed
    // title or a new deadline would show.
    EXPECT_EQ(store->goal(theirs.id), theirs);
    // The refused complete_task must not have earned user 1 any points.
    EXPECT_EQ(store->profile(1, env.now()).xp, 0);
    EXPECT_EQ(run({{"operation", "list_goals"}}, 1), message("There are no goals yet."));
    // The owner still reaches it.
    EXPECT_EQ(run({{"operation", "delete_goal"}, {"goal_id", theirs.id}}, 2), message("Deleted goal “Read more”."));
}

TEST(QuestToolPrompt, StatesTheMomentAndTheSchemas) {
    zorvy::testing::ScopedTimeZone zone{"Asia/Tashkent"};
    goals_testing::ScopedDefaultLocale locale;
    FakeEnvironment env;
    // A fixed clock and zone make the opening line of the prompt exact: 10:00 at +05:00 is shown
    // as local time.
    env.setNow(goals_testing::at("2026-03-02T10:00:00+05:00"));
    const std::string prompt = QuestTools::toolsPrompt(env);
    EXPECT_TRUE(prompt.starts_with("GOALS API:\nThe current local date and time is 2026-03-02 10:00 ")) << prompt;
    // The text between the time and the weekday is left open: the first check ends before it and
    // this one starts after it.
    EXPECT_NE(prompt.find(" (Monday).\nThe Goals screen uses one coach, Tav, and per-plan scores. There is\n"
                          "no global XP, level, streak, or choice of mascot.\n"),
              std::string::npos);
    // The leading line break is part of the search, so the sample call has to start a line of its
    // own.
    EXPECT_NE(prompt.find("\nRERIZ_ODODI_TOOL: {\"name\":\"goal_action\",\"arguments\":{\"operation\":\"create_goal\","),
              std::string::npos);
    // Checks the end of the prompt as a whole, so anything added after the last sentence would
    // fail here.
    EXPECT_TRUE(prompt.ends_with("delete_goal {\"goal_id\":\"<real goal id>\"}.\n\n"
                                 "Never claim a goal was created until the tool result confirms it."));
    // The provider must hand out the same text as the static function, for the same moment.
    EXPECT_EQ(QuestPromptProvider(env).toolsPrompt(), prompt);
}

}  // namespace
}  // namespace zorvy
