// The goals store's writes: XP moves of ticks and completions, streaks by calendar day, goal
// and plan creation, task changes, atomicity of every operation and the change notice.
#include "logic/goals/GoalsTestSupport.h"

#include "tools/ToolContractError.h"
#include "goals/GoalPlanningEngine.h"

#include <gtest/gtest.h>

namespace zorvy {
namespace {

using namespace goals_testing;

class QuestOperationsTest : public QuestStoreTest {
protected:
    void setXP(std::int64_t xp, std::int64_t user = 1) {
        // An UPDATE changes nothing when the user has no row, so the profile is asked for first.
        // The XP is then written directly, past the store's own rules.
        store->profile(user, env.now());
        db().execute("UPDATE player_profiles SET xp = ? WHERE user_id = ?", {xp, user});
    }
    std::int64_t xp(std::int64_t user = 1) { return store->profile(user, env.now()).xp; }
};

// The last open task pays its own 15 plus the goal's reward of 100, so the total goes 15, then
// 130, which is level 2. Unticking it takes the same 115 back, reopens the goal and clears both
// stamps, but leaves the streak alone.
TEST_F(QuestOperationsTest, TicksMoveTaskXPAndTheGoalReward) {
    const Goal g = handGoal({15, 15});
    auto first = store->setTaskDone(g.tasks[0].id, true, 1);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->xpAwarded, 15);
    EXPECT_FALSE(first->goalCompleted);

    auto last = store->setTaskDone(g.tasks[1].id, true, 1);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->xpAwarded, 115);
    EXPECT_TRUE(last->goalCompleted);
    EXPECT_EQ(last->goal.status, GoalStatus::completed);
    EXPECT_EQ(last->goal.completedAt, AgentDate::isoString(env.now()));
    EXPECT_EQ(last->goal.tasks[1].doneAt, AgentDate::isoString(env.now()));
    EXPECT_EQ(last->profile.xp, 130);
    EXPECT_EQ(last->profile.level(), 2);

    auto back = store->setTaskDone(g.tasks[1].id, false, 1);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->xpAwarded, -115);
    EXPECT_FALSE(back->goalCompleted);
    EXPECT_FALSE(back->streakExtended);
    EXPECT_EQ(back->goal.status, GoalStatus::active);
    EXPECT_EQ(back->goal.completedAt, std::nullopt);
    EXPECT_EQ(back->goal.tasks[1].doneAt, std::nullopt);
    EXPECT_EQ(back->profile.xp, 15);
}

TEST_F(QuestOperationsTest, RewardsFollowTheGoalsStatus) {
    // A plan goal pays no reward; an archived goal earns task XP but stays archived.
    const Goal plan = store->createPlan(1, answers(1), goals_testing::plan(1), "qwen3.5-4b-mlx-4bit");
    auto planTick = store->setTaskDone(plan.tasks[0].id, true, 1);
    EXPECT_EQ(planTick->xpAwarded, 10);
    EXPECT_TRUE(planTick->goalCompleted);

    const Goal archived = handGoal({20});
    store->updateGoal(archived.id, statusTo(GoalStatus::archived));
    // The plan's tick already counted for today's streak, so the clock moves to the next day to
    // let the archived goal's tick extend it.
    env.advance(std::chrono::hours(24));
    auto archivedTick = store->setTaskDone(archived.tasks[0].id, true, 1);
    EXPECT_EQ(archivedTick->xpAwarded, 20);
    EXPECT_FALSE(archivedTick->goalCompleted);
    EXPECT_TRUE(archivedTick->streakExtended);
    EXPECT_EQ(archivedTick->goal.status, GoalStatus::archived);
    // 10 from the plan task and 20 from the archived goal's task; neither goal added a reward.
    EXPECT_EQ(xp(), 30);
}

TEST_F(QuestOperationsTest, TheFloorCutsTheTotalNotTheReport) {
    const Goal g = handGoal({15, 15});
    store->setTaskDone(g.tasks[0].id, true, 1);
    // Lowers the total beneath what the tick paid. Taking 15 from 10 would give -5, so the profile
    // is held at 0, while xpAwarded still reports the full -15.
    setXP(10);
    auto back = store->setTaskDone(g.tasks[0].id, false, 1);
    EXPECT_EQ(back->xpAwarded, -15);
    EXPECT_EQ(back->profile.xp, 0);
}

TEST_F(QuestOperationsTest, UnchangedTicksWriteAndPostNothing) {
    const Goal g = handGoal({15, 15});
    store->setTaskDone(g.tasks[0].id, true, 1);
    const std::string firstStamp = *store->goal(g.id)->tasks[0].doneAt;
    // The clock moves so that a doneAt written again by the repeated tick would differ from
    // firstStamp.
    env.advance(std::chrono::minutes(5));

    // Created after the set-up, so the posts of handGoal and of the first tick are not counted.
    PostCounter counter;
    const struct {
        std::int64_t task;
        bool done;
    } cases[] = {{g.tasks[0].id, true}, {g.tasks[1].id, false}};
    for (const auto& c : cases) {
        auto same = store->setTaskDone(c.task, c.done, 1);
        ASSERT_TRUE(same);
        EXPECT_EQ(same->xpAwarded, 0);
        EXPECT_FALSE(same->goalCompleted);
        EXPECT_FALSE(same->streakExtended);
        EXPECT_EQ(same->profile.xp, 15);
    }
    EXPECT_EQ(counter.posts, 0);
    EXPECT_EQ(*store->goal(g.id)->tasks[0].doneAt, firstStamp);
    // An unknown task gives nullopt, while a tick that changes nothing still returns an update
    // with 0 XP; callers can tell the two apart.
    EXPECT_EQ(store->setTaskDone(9999, true, 1), std::nullopt);
    EXPECT_EQ(counter.posts, 0);
}

TEST_F(QuestOperationsTest, CompleteGoalPaysOnceAndLeavesTasksOpen) {
    // The second argument is the goal's reward. Only these 40 are paid on completion: the two open
    // tasks stay open and add nothing, and being archived does not prevent it.
    const Goal archived = handGoal({15, 15}, 40);
    store->updateGoal(archived.id, statusTo(GoalStatus::archived));
    auto done = store->completeGoal(archived.id, 1);
    ASSERT_TRUE(done);
    EXPECT_EQ(done->xpAwarded, 40);
    EXPECT_TRUE(done->goalCompleted);
    EXPECT_TRUE(done->streakExtended);
    EXPECT_EQ(done->goal.status, GoalStatus::completed);
    EXPECT_EQ(done->goal.doneCount(), 0);
    EXPECT_EQ(done->profile.xp, 40);

    PostCounter counter;
    // A goal that is already completed answers like one that does not exist, which is what keeps
    // the reward from being paid twice.
    EXPECT_EQ(store->completeGoal(archived.id, 1), std::nullopt);
    EXPECT_EQ(store->completeGoal(9999, 1), std::nullopt);
    EXPECT_EQ(counter.posts, 0);
    EXPECT_EQ(xp(), 40);
}

TEST_F(QuestOperationsTest, StatusChangesByHandMoveNoXP) {
    const Goal g = handGoal({15});
    store->setTaskDone(g.tasks[0].id, true, 1);
    // Makes sure the tick really completed the goal, since otherwise the check that archiving
    // clears completedAt would prove nothing.
    ASSERT_TRUE(store->goal(g.id)->completedAt);
    const auto archived = store->updateGoal(g.id, statusTo(GoalStatus::archived));
    EXPECT_EQ(archived->status, GoalStatus::archived);
    EXPECT_EQ(archived->completedAt, std::nullopt);
    // 15 for the task and 100 for the goal stay with the user: updateGoal changes the status
    // without taking back the reward.
    EXPECT_EQ(xp(), 115);

    GoalChanges edit;
    edit.title = "New";
    // The deadline is assigned an empty optional and must read back as none, while detail is never
    // assigned and must keep its old value.
    edit.deadline = std::optional<std::string>{};
    edit.emoji = "📚";
    const auto edited = store->updateGoal(g.id, edit);
    EXPECT_EQ(edited->title, "New");
    EXPECT_EQ(edited->emoji, "📚");
    EXPECT_EQ(edited->deadline, std::nullopt);
    EXPECT_EQ(edited->detail, g.detail);

    PostCounter counter;
    EXPECT_EQ(store->updateGoal(9999, edit), std::nullopt);
    // updateGoal posts its notice even when no goal has the id, unlike setTaskDone and
    // completeGoal, which stay silent for an unknown id.
    EXPECT_EQ(counter.posts, 1);
}

TEST_F(QuestOperationsTest, StreaksCountCalendarDays) {
    const Goal g = handGoal({5, 5, 5, 5, 5});
    // What counts is the date, not the hours between ticks. 23:30 to 00:10 is forty minutes but a
    // new day, so the streak grows to 2; the 4th is skipped, so the 5th starts again at 1 and
    // still reports an extension.
    const struct {
        const char* now;
        bool extended;
        std::int64_t streak;
    } steps[] = {
        {"2026-03-02T08:00:00+05:00", true, 1},  {"2026-03-02T23:30:00+05:00", false, 1},
        {"2026-03-03T00:10:00+05:00", true, 2},  {"2026-03-05T12:00:00+05:00", true, 1},
        {"2026-03-06T12:00:00+05:00", true, 2},
    };
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        env.setNow(at(steps[i].now));
        // Each step ticks a fresh task, because ticking a done one again changes nothing and would
        // not touch the streak.
        auto u = store->setTaskDone(g.tasks[i].id, true, 1);
        EXPECT_EQ(u->streakExtended, steps[i].extended) << steps[i].now;
        EXPECT_EQ(u->profile.streakCount, steps[i].streak) << steps[i].now;
    }
    // The last tick was on the 6th. Through the whole of the 7th the streak still stands at 2,
    // since it can be continued; from midnight on the 8th it reads 0.
    EXPECT_EQ(store->profile(1, at("2026-03-07T23:59:00+05:00")).streakCount, 2);
    EXPECT_EQ(store->profile(1, at("2026-03-08T00:00:00+05:00")).streakCount, 0);
}

TEST_F(QuestOperationsTest, YesterdayIsTheCalendarDayAcrossADaylightSavingChange) {
    // Clocks in New York jump forward at 02:00 on 8 March 2026: 24 hours before 00:30 on
    // 9 March is still 7 March.
    zorvy::testing::ScopedTimeZone newYork("America/New_York");
    // The row is written by hand so that the last active day is exactly the short day of the clock
    // change. Finding yesterday by going back 24 hours would give the 7th, miss the 8th and lose
    // the streak of 5.
    db().execute("INSERT INTO player_profiles (user_id, streak_count, last_active_date) VALUES (1, 5, '2026-03-08')");
    const Instant justAfterMidnight = at("2026-03-09T00:30:00-04:00");
    EXPECT_EQ(QuestService::dayString(justAfterMidnight), "2026-03-09");
    EXPECT_EQ(store->profile(1, justAfterMidnight).streakCount, 5);
    EXPECT_TRUE(store->touchStreak(1, justAfterMidnight));
    EXPECT_EQ(store->profile(1, justAfterMidnight).streakCount, 6);
    // A second touch on the same local day reports no extension.
    EXPECT_FALSE(store->touchStreak(1, at("2026-03-09T23:59:00-04:00")));
}

TEST_F(QuestOperationsTest, CreateGoalStoresCompanionAndRaisedXP) {
    NewGoal fitness;
    fitness.title = "Get fit";
    fitness.category = "Fitness";
    fitness.deadline = "2026-04-01T00:00:00.000000+05:00";
    // The fields are title, due date and XP. The 0 is raised to 1, the least a task can be worth,
    // and list position becomes orderIndex.
    fitness.tasks = {{"Zero", std::nullopt, 0}, {"Due", "2026-03-03T09:00:00.000000+05:00", 25}};
    const Goal g = store->createGoal(1, fitness);
    EXPECT_EQ(g.companion, Companion::tav);
    EXPECT_EQ(g.status, GoalStatus::active);
    EXPECT_EQ(g.createdAt, AgentDate::isoString(env.now()));
    EXPECT_EQ(g.deadline, fitness.deadline);
    ASSERT_EQ(g.tasks.size(), 2u);
    EXPECT_EQ(g.tasks[0].xp, 1);
    EXPECT_EQ(g.tasks[1].dueAt, fitness.tasks[1].dueAt);
    EXPECT_EQ(g.tasks[1].orderIndex, 1);
    EXPECT_EQ(g.timelineDays, 1);
    EXPECT_EQ(g.reminderHour, 9);

    // A companion given by the caller wins over the one suggested by the category, which would be
    // tav here.
    fitness.companion = Companion::comet;
    EXPECT_EQ(store->createGoal(1, fitness).companion, Companion::comet);
}

TEST_F(QuestOperationsTest, CreatePlanStoresDaysTasksAndSetup) {
    GoalPlanDraft draft = goals_testing::plan(3, 2, "Fitness");
    // createPlan does not limit points, unlike the chat tool's route, where 500 is held at 100.
    // This is the first task of day 2, so it comes back as tasks[2].
    draft.days[1].tasks[0].points = 250;  // stored as it is
    // The setup starts at 15:40, yet days are stored at local midnight. Three days from 2 March
    // end on the 4th, which becomes the deadline.
    const auto setup = answers(3, at("2026-03-02T15:40:00+05:00"));
    const Goal g = store->createPlan(1, setup, draft, "Zorvy Lark 4B");
    EXPECT_EQ(g.emoji, "🎯");
    EXPECT_EQ(g.companion, Companion::tav);
    EXPECT_EQ(g.xpReward, 0);
    EXPECT_EQ(g.detail, "Build up to 5K");
    EXPECT_EQ(g.category, "Fitness");
    EXPECT_EQ(g.planningModel, "Zorvy Lark 4B");
    EXPECT_EQ(g.timelineDays, 3);
    EXPECT_EQ(g.minutesPerDay, 30);
    EXPECT_EQ(g.reminderHour, 7);
    EXPECT_EQ(g.reminderMinute, 30);
    EXPECT_TRUE(g.appReminders);
    EXPECT_FALSE(g.telegramReminders);
    EXPECT_EQ(g.currentStage, "Walking daily");
    EXPECT_EQ(g.deadline, "2026-03-04T00:00:00.000000+05:00");
    ASSERT_EQ(g.days.size(), 3u);
    EXPECT_EQ(g.days[1].date, "2026-03-03T00:00:00.000000+05:00");
    EXPECT_EQ(g.days[1].title, "Day title 2");
    EXPECT_EQ(g.days[1].focus, "Focus 2");
    ASSERT_EQ(g.tasks.size(), 6u);
    // orderIndex runs on across days and does not restart, and with two tasks a day the day
    // follows from the index: i = 3 gives 3 / 2 + 1 = 2. Each task is due on its day's date.
    for (std::size_t i = 0; i < g.tasks.size(); ++i) {
        EXPECT_EQ(g.tasks[i].orderIndex, static_cast<std::int64_t>(i));
        EXPECT_EQ(g.tasks[i].dayNumber, static_cast<std::int64_t>(i / 2 + 1));
        EXPECT_EQ(g.tasks[i].dueAt, g.days[i / 2].date);
    }
    EXPECT_EQ(g.tasks[2].xp, 250);
    EXPECT_EQ(g.tasks[0].target, "10 min");
    EXPECT_EQ(g.days[2].tasks, (std::vector<QuestTask>{g.tasks[4], g.tasks[5]}));

    // The emoji depends on the category's exact letter case: "fitness" gets 💪 while "Fitness"
    // above got 🎯, although both lead to the same companion.
    EXPECT_EQ(store->createPlan(1, answers(1), goals_testing::plan(1, 1, "fitness"), "m").emoji, "💪");

    PostCounter counter;
    // The setup asks for 4 days and the draft has 3, so the plan is refused before anything is
    // stored or posted. The count of 2 below is the two plans created earlier.
    EXPECT_THROW(store->createPlan(1, answers(4), draft, "m"), GoalPlanningError);
    EXPECT_EQ(counter.posts, 0);
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM goals"), 2);
}

TEST_F(QuestOperationsTest, AddTaskAppendsOnlyToAnExistingGoal) {
    const Goal five = handGoal({1, 2, 3, 4, 5});
    const auto added = store->addTask(five.id, "Sixth", std::nullopt, -4);
    ASSERT_TRUE(added);
    // Indexes 0 to 4 are taken, so the new task gets 5. Its XP of -4 is raised to 1, as on
    // creation.
    EXPECT_EQ(added->tasks.back().orderIndex, 5);
    EXPECT_EQ(added->tasks.back().xp, 1);
    const Goal empty = handGoal({});
    EXPECT_EQ(store->addTask(empty.id, "First", "2026-03-05", 15)->tasks.at(0).orderIndex, 0);

    // A task for the row id the next goal will get must not be stored for that goal.
    const std::int64_t nextId = empty.id + 1;
    PostCounter counter;
    EXPECT_EQ(store->addTask(nextId, "Orphan", std::nullopt, 15), std::nullopt);
    EXPECT_EQ(counter.posts, 0);
    const Goal next = handGoal({});
    EXPECT_EQ(next.id, nextId);
    EXPECT_TRUE(next.tasks.empty());

    // A completed goal stays completed.
    const Goal done = handGoal({5});
    store->setTaskDone(done.tasks[0].id, true, 1);
    // Adding an open task does not reopen the goal, so a completed goal can hold tasks that are
    // not done.
    EXPECT_EQ(store->addTask(done.id, "More", std::nullopt, 5)->status, GoalStatus::completed);
}

// A goal holds at most maxGoalTasks tasks: a bigger one is refused with nothing written,
// and a full goal takes no more.
TEST_F(QuestOperationsTest, AGoalHoldsABoundedNumberOfTasks) {
    const std::size_t most = QuestService::maxGoalTasks;
    PostCounter counter;
    // One task over the limit is the nearest refusal; the full goal below, with exactly 2,000,
    // shows that the limit itself is allowed.
    EXPECT_EQ(goals_testing::errorText([&] { handGoal(std::vector<std::int64_t>(most + 1, 5)); }),
              "A goal can hold at most 2,000 tasks; this one has 2,001.");
    EXPECT_EQ(goals_testing::errorText([&] { handGoal(std::vector<std::int64_t>(100000, 5)); }),
              "A goal can hold at most 2,000 tasks; this one has 100,000.");
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM goals"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM goal_tasks"), 0);
    EXPECT_EQ(counter.posts, 0);

    const Goal full = handGoal(std::vector<std::int64_t>(most, 5));
    EXPECT_EQ(full.tasks.size(), most);
    EXPECT_EQ(goals_testing::errorText([&] { store->addTask(full.id, "One more", std::nullopt, 5); }),
              "This goal already holds 2,000 tasks, the most a goal can hold.");
    EXPECT_EQ(store->goals(1).at(0).tasks.size(), most);
    // The limit applies to the tasks a goal holds now, so deleting one makes room for another.
    store->deleteTask(full.tasks.back().id);
    EXPECT_EQ(store->addTask(full.id, "Back in", std::nullopt, 5)->tasks.size(), most);
}

TEST_F(QuestOperationsTest, DeletionsKeepXPAndStreak) {
    const Goal g = handGoal({15, 15});
    store->setTaskDone(g.tasks[0].id, true, 1);
    const auto after = store->deleteTask(g.tasks[0].id);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->tasks.size(), 1u);
    // Deleting the done task takes back neither its XP nor the streak, and the goal stays active
    // because its other task is still open.
    EXPECT_EQ(after->status, GoalStatus::active);
    EXPECT_EQ(store->deleteTask(9999), std::nullopt);

    const Goal plan = store->createPlan(1, answers(2), goals_testing::plan(2), "m");
    store->deleteGoal(plan.id);
    EXPECT_EQ(store->goal(plan.id), std::nullopt);
    // The tables are read directly because goal() returns nothing for a deleted goal even if its
    // tasks or days were left behind.
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM goal_tasks WHERE goal_id = " + std::to_string(plan.id)), 0);
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM goal_days"), 0);
    const auto p = store->profile(1, env.now());
    EXPECT_EQ(p.xp, 15);
    EXPECT_EQ(p.streakCount, 1);
}

// ---- Atomicity and the change notice -------------------------------------------------------

TEST_F(QuestOperationsTest, AFailedXPUpdateTakesTheTickBack) {
    const Goal g = handGoal({15});
    // Lets every other write through and fails only the XP update. The tick, the goal's status and
    // the streak day must then all be undone with it.
    db().execute("CREATE TRIGGER refuse_xp BEFORE UPDATE OF xp ON player_profiles "
                 "BEGIN SELECT RAISE(ABORT, 'xp refused'); END");
    PostCounter counter;
    EXPECT_THROW(store->setTaskDone(g.tasks[0].id, true, 1), SQLiteDatabase::SQLiteError);
    EXPECT_THROW(store->completeGoal(g.id, 1), SQLiteDatabase::SQLiteError);
    EXPECT_EQ(counter.posts, 0);

    const Goal stored = *store->goal(g.id);
    EXPECT_FALSE(stored.tasks[0].isDone);
    EXPECT_EQ(stored.tasks[0].doneAt, std::nullopt);
    EXPECT_EQ(stored.status, GoalStatus::active);
    EXPECT_EQ(stored.completedAt, std::nullopt);
    const auto p = store->profile(1, env.now());
    // No last active day shows that the streak's write belongs to the same transaction as the tick
    // and the XP.
    EXPECT_EQ(p.lastActiveDate, std::nullopt);
    EXPECT_EQ(p.xp, 0);

    db().execute("DROP TRIGGER refuse_xp");
    // The full 115 is paid once the trigger is gone. Had the failed call left the task done, this
    // would be an unchanged tick worth 0.
    EXPECT_EQ(store->setTaskDone(g.tasks[0].id, true, 1)->xpAwarded, 115);
}

TEST_F(QuestOperationsTest, AFailedThirdTaskLeavesNoGoal) {
    // Two tasks are inserted before the third is refused, so the goal and part of its tasks are
    // already written when the error comes. The plan below has one day with three tasks to reach
    // the same point.
    db().execute("CREATE TRIGGER refuse_third BEFORE INSERT ON goal_tasks "
                 "WHEN (SELECT COUNT(*) FROM goal_tasks WHERE goal_id = NEW.goal_id) >= 2 "
                 "BEGIN SELECT RAISE(ABORT, 'third task refused'); END");
    PostCounter counter;
    EXPECT_THROW(handGoal({1, 2, 3}), SQLiteDatabase::SQLiteError);
    EXPECT_THROW(store->createPlan(1, answers(1), goals_testing::plan(1, 3), "m"), SQLiteDatabase::SQLiteError);
    EXPECT_EQ(counter.posts, 0);
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM goals"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM goal_tasks"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM goal_days"), 0);
}

TEST_F(QuestOperationsTest, AGoalThatCannotBeReadBackIsRolledBack) {
    // A trigger that blanks the title type makes the new row unreadable as a goal.
    db().execute("CREATE TRIGGER unreadable AFTER INSERT ON goals "
                 "BEGIN UPDATE goals SET created_at = X'00' WHERE id = NEW.id; END");
    // The insert itself succeeds, but created_at then holds a one-byte blob in place of text, so
    // the failure comes only when the new goal is read. Creation must read the row back before
    // committing, or the goal would remain.
    try {
        handGoal({5});
        // ADD_FAILURE records the failure and goes on, where FAIL would return and skip the plan
        // case.
        ADD_FAILURE();
    } catch (const ToolContractError& e) {
        EXPECT_EQ(e.message(), "The goal could not be read back after saving");
    }
    try {
        store->createPlan(1, answers(1), goals_testing::plan(1), "m");
        ADD_FAILURE();
    } catch (const ToolContractError& e) {
        EXPECT_EQ(e.message(), "The daily plan could not be read back after saving");
    }
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM goals"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM goal_tasks"), 0);
}

TEST_F(QuestOperationsTest, ObserversHearOnlyCommittedChanges) {
    const Goal g = handGoal({15, 15});
    // What another connection to the file sees at each post.
    struct Seen {
        std::int64_t doneTasks, xp;
        std::string status;
        bool operator==(const Seen&) const = default;
    };
    std::vector<Seen> seen;
    auto subscription = QuestsChanged::observe([&] {
        // A separate connection cannot see uncommitted writes, so a post sent before the commit
        // would record the old values and fail the comparisons below.
        SQLiteDatabase other(path.string());
        auto n = SQLiteDatabase::cell(other.query("SELECT COUNT(*) AS n FROM goal_tasks WHERE is_done = 1").front(), "n");
        auto x = other.query("SELECT xp FROM player_profiles WHERE user_id = 1");
        auto s = other.query("SELECT status FROM goals WHERE id = ?", {g.id});
        seen.push_back({n.intValue().value_or(-1), x.empty() ? -1 : SQLiteDatabase::cell(x[0], "xp").intValue().value_or(-1),
                        SQLiteDatabase::cell(s.at(0), "status").stringValue().value_or("")});
    });

    store->setTaskDone(g.tasks[0].id, true, 1);
    EXPECT_EQ(seen, (std::vector<Seen>{{1, 15, "active"}}));
    seen.clear();
    store->setTaskDone(g.tasks[1].id, true, 1);  // completes the goal: status change, then the tick
    // Two posts arrive, and both already show the final state of 2 done tasks and 130 XP. Neither
    // is sent between the status change and the tick.
    EXPECT_EQ(seen, (std::vector<Seen>{{2, 130, "completed"}, {2, 130, "completed"}}));
    seen.clear();
    store->setTaskDone(g.tasks[1].id, false, 1);
    EXPECT_EQ(seen, (std::vector<Seen>{{1, 15, "active"}, {1, 15, "active"}}));
    seen.clear();
    store->completeGoal(g.id, 1);
    // Starts from 15 XP with one task done; completing adds the reward of 100 and ticks nothing,
    // so doneTasks stays 1.
    EXPECT_EQ(seen, (std::vector<Seen>{{1, 115, "completed"}, {1, 115, "completed"}}));

    // Ends the subscription before the goal is deleted: the callback reads the goal's row with
    // at(0), which throws when the row is gone.
    subscription.reset();
    seen.clear();
    store->deleteGoal(g.id);
    EXPECT_TRUE(seen.empty());
}

TEST(QuestsChanged, EveryObserverHearsEachPostUntilItsSubscriptionEnds) {
    int a = 0, b = 0;
    auto first = QuestsChanged::observe([&] { ++a; });
    {
        auto second = QuestsChanged::observe([&] {
            ++b;
            // The exception must not leave post(), or this test would end here. The failing
            // observer is called once, and its subscription ends with the inner scope, so b stays
            // 1 while a reaches 2.
            throw std::runtime_error("observer failure");
        });
        QuestsChanged::post();
    }
    QuestsChanged::post();
    EXPECT_EQ(a, 2);
    EXPECT_EQ(b, 1);
    // Moving hands the subscription over without ending it or doubling it, so the next post raises
    // a by exactly one.
    QuestsChanged::Subscription moved = std::move(first);
    QuestsChanged::post();
    EXPECT_EQ(a, 3);
    // Assigning an empty subscription ends the one held before, so the last post no longer reaches
    // the observer.
    moved = QuestsChanged::Subscription();
    QuestsChanged::post();
    EXPECT_EQ(a, 3);
}

}  // namespace
}  // namespace zorvy
