// The runtime's goal operations over a real quests.db in the state folder: the board, goals
// made by hand, the thin store operations and the salvage of a goal from a model reply.
#include "RuntimeTestSupport.h"
#include "goals/Companion.h"

#include <gtest/gtest.h>

namespace zorvy::testing {
namespace {

namespace fs = std::filesystem;

// Exercises goals without any model reply being generated: each test calls the runtime, waits on
// the returned future and checks the goal or board it gives back. The store is a file in the
// temporary state folder and is opened on first use, which two of the tests rely on. `handGoal`
// supplies a goal with two tasks and a deadline, so that later steps have something to change,
// clear or delete.
class RuntimeGoalsTest : public RuntimeFixture {
protected:
    Goal handGoal(const std::string& title = "Read more", std::string category = "personal") {
        return runtime().questCreateGoal(title, "Daily pages", std::move(category), "📚", std::nullopt,
                                         std::string("2026-04-01T00:00:00.000000+05:00"),
                                         {{"Chapter 1", std::nullopt, 0}, {"Chapter 2", std::nullopt, 30}})
            .get();
    }
};

TEST_F(RuntimeGoalsTest, BoardOfTheSignedInUser) {
    // Reading the board is enough to create the database, even with nothing to show.
    const QuestBoard empty = runtime().questBoard().get();
    const std::int64_t user = runtime().account().get().id;
    EXPECT_EQ(empty.profile.userId, user);
    EXPECT_TRUE(empty.goals.empty());
    EXPECT_TRUE(fs::exists(temp.path() / "state" / "quests.db"));

    const Goal goal = handGoal("Read more", "Fitness");
    EXPECT_EQ(goal.userId, user);
    EXPECT_EQ(goal.xpReward, 100);
    EXPECT_EQ(goal.status, GoalStatus::active);
    EXPECT_EQ(goal.companion, Companions::suggested("Fitness"));
    ASSERT_EQ(goal.tasks.size(), 2u);
    // The first task was given 0 XP and is stored with 1, so a task is always worth something.
    EXPECT_EQ(goal.tasks[0].xp, 1);
    const Goal archived = handGoal("Old");
    runtime().questUpdateGoal(archived.id, "Old", "", "📚", std::nullopt).get();
    // The status is written through a second service on the same file, and the runtime sees it at
    // its next read. The lambda is called on the spot to build a change that sets the status and
    // nothing else.
    QuestService(temp.path() / "state" / "quests.db", env).updateGoal(archived.id, [] {
        GoalChanges c;
        c.status = GoalStatus::archived;
        return c;
    }());
    const QuestBoard board = runtime().questBoard().get();
    // Two goals are in the store; the archived one is left off the board.
    ASSERT_EQ(board.goals.size(), 1u);
    EXPECT_EQ(board.goals[0].id, goal.id);
    EXPECT_TRUE(board.reminders.empty());
}

TEST_F(RuntimeGoalsTest, StoreOperations) {
    const Goal goal = handGoal();
    const auto added = runtime().questAddTask(goal.id, "Chapter 3", std::nullopt).get();
    ASSERT_TRUE(added);
    EXPECT_EQ(added->tasks.back().xp, 15);
    // An unknown id gives an empty result here, not an exception.
    EXPECT_EQ(runtime().questAddTask(999, "x", std::nullopt).get(), std::nullopt);

    const auto update = runtime().questSetTaskDone(goal.tasks[1].id, true).get();
    ASSERT_TRUE(update);
    EXPECT_TRUE(update->goal.tasks[1].isDone);

    // Every field written; an absent deadline clears the stored one.
    const auto changed = runtime().questUpdateGoal(goal.id, "Read daily", "", "📖", std::nullopt).get();
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->title, "Read daily");
    EXPECT_EQ(changed->detail, "");
    EXPECT_EQ(changed->deadline, std::nullopt);
    EXPECT_EQ(runtime().questUpdateGoal(999, "x", "", "", std::nullopt).get(), std::nullopt);

    const auto afterDelete = runtime().questDeleteTask(added->tasks.back().id).get();
    ASSERT_TRUE(afterDelete);
    EXPECT_EQ(afterDelete->tasks.size(), 2u);
    // The first task is still open at this point, so a goal can be completed before its tasks are.
    const auto completed = runtime().questCompleteGoal(goal.id).get();
    ASSERT_TRUE(completed);
    EXPECT_TRUE(completed->goalCompleted);
    runtime().questDeleteGoal(goal.id).get();
    EXPECT_TRUE(runtime().questBoard().get().goals.empty());
}

// The first check needs a store that was never opened, so it has to stand before `handGoal`, which
// creates the file. It shows that a reply without a goal in it does not touch the disk.
TEST_F(RuntimeGoalsTest, SalvageFromAReply) {
    EXPECT_EQ(runtime().questSalvageGoal("Sure, I can help with that.").get(), std::nullopt);
    EXPECT_FALSE(fs::exists(temp.path() / "state" / "quests.db"));

    const Goal existing = handGoal("Learn Go");
    const std::string reply =
        "Here you go: " + toolCallText("goal_action", {{"operation", "create_goal"}, {"title", "Learn Go"},
                                                       {"tasks", Json::array({"Tour", "Book"})}});
    const auto salvaged = runtime().questSalvageGoal(reply).get();
    ASSERT_TRUE(salvaged);
    // The same title does not lead back to the existing goal; a second one is made.
    EXPECT_NE(salvaged->id, existing.id);
    EXPECT_EQ(salvaged->title, "Learn Go");
    EXPECT_EQ(salvaged->tasks.size(), 2u);
    // Arguments the tool answers with a question create nothing.
    EXPECT_EQ(runtime().questSalvageGoal(R"({"title":"Run","tasks":[],"days":[{"day_number":1}]})").get(),
              std::nullopt);
}

// The state folder lies below a regular file, so the first opening fails.
TEST_F(RuntimeGoalsTest, AStoreThatCannotOpenIsRetried) {
    writeFile(temp.path() / "blocked", "x");
    env.set("RERIZ_ODODI_STATE_DIR", (temp.path() / "blocked" / "state").string());
    rebuildRuntime();
    EXPECT_ANY_THROW(runtime().questDeleteGoal(1).get());
    // The runtime is not rebuilt after the path is corrected. The next call must try the opening
    // again with the new path instead of repeating the old failure. Deleting an id that does not
    // exist is no error, so the call is a plain probe.
    env.set("RERIZ_ODODI_STATE_DIR", (temp.path() / "state").string());
    runtime().questDeleteGoal(1).get();
    EXPECT_TRUE(fs::exists(temp.path() / "state" / "quests.db"));
}

}  // namespace
}  // namespace zorvy::testing
