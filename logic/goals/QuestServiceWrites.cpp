// The writing operations of the goals store: creating goals and plans, ticking tasks,
// completing, changing and deleting goals, XP and streaks. Each operation of several
// statements is one transaction; the change notice is posted after its commit.
#include "tools/ToolContractError.h"
#include "goals/GoalPlanningEngine.h"
#include "goals/LocalCalendar.h"
#include "goals/QuestService.h"

namespace zorvy {

using Value = SQLiteDatabase::Value;

namespace {

// Zero and negative values become 1, so 0 and -5 are both stored as 1 while 15 stays 15.
// createGoal and addTask pass their XP through here; createPlan stores the draft's points
// unchanged.
std::int64_t atLeastOne(std::int64_t xp) { return xp < 1 ? 1 : xp; }

// Inserts commas from the right, so an insertion never shifts a position still to be visited:
// 1234567 becomes 1234,567 and then 1,234,567. Numbers of up to three digits skip the loop.
std::string counted(std::size_t n) {
    std::string digits = std::to_string(n);
    for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
    return digits;
}

// The limit itself is allowed: 2000 tasks pass and 2001 throw. createGoal calls this before
// opening its transaction, so a refusal has nothing to roll back.
void checkTaskCount(std::size_t tasks) {
    if (tasks > QuestService::maxGoalTasks)
        throw ToolContractError("A goal can hold at most " + counted(QuestService::maxGoalTasks) +
                                " tasks; this one has " + counted(tasks) + ".");
}

// True for a goal without tasks. setTaskDone asks only about a goal it has read again after
// storing the tick, so the task just ticked counts as done.
bool allDone(const Goal& g) {
    for (const auto& t : g.tasks)
        if (!t.isDone) return false;
    return true;
}

}  // namespace

Goal QuestService::createGoal(std::int64_t userId, const NewGoal& goal) {
    checkTaskCount(goal.tasks.size());
    const Companion companion = goal.companion.value_or(Companions::suggested(goal.category));
    Goal created = database_->transaction([&] {
        const std::int64_t id = database_->execute(
            "INSERT INTO goals (user_id, title, detail, category, emoji, companion, deadline, status, xp_reward, "
            "created_at) VALUES (?, ?, ?, ?, ?, ?, ?, 'active', ?, ?)",
            {userId, goal.title, goal.detail, goal.category, goal.emoji, std::string(Companions::id(companion)),
             goal.deadline, goal.xpReward, nowText()});
        // Numbers the tasks from 0 in the order given; addTask later continues from the highest
        // number.
        std::int64_t position = 0;
        for (const auto& task : goal.tasks)
            database_->execute("INSERT INTO goal_tasks (goal_id, title, due_at, order_index, xp) VALUES (?, ?, ?, ?, ?)",
                               {id, task.title, task.dueAt, position++, atLeastOne(task.xp)});
        // Read back inside the transaction, so the throw below undoes the goal and its tasks
        // together.
        auto stored = goalRow(id);
        if (!stored) throw ToolContractError("The goal could not be read back after saving");
        return std::move(*stored);
    });
    // Reached only once the transaction has returned; an exception leaves before any notice is
    // posted.
    notifyChanged();
    return created;
}

Goal QuestService::createPlan(std::int64_t userId, const GoalSetupAnswers& setup, const GoalPlanDraft& draft,
                              const std::string& planningModel) {
    // A valid plan holds at most 365 days of at most 5 tasks, within maxGoalTasks.
    GoalPlanningEngine::validate(draft, setup.timelineDays);
    // Read once and used for the deadline and every day, so a change of the host's zone during the
    // call cannot split one plan across two zones.
    const std::string zone = LocalCalendar::currentTimeZoneId();
    // The deadline is the date of the plan's last day: a 30-day timeline takes the date of day 30.
    const std::string deadline = AgentDate::isoString(GoalPlanningEngine::date(setup.timelineDays, setup, zone));
    // Dated before the transaction, so a date outside the calendar writes nothing.
    std::vector<std::string> dayDates;
    dayDates.reserve(draft.days.size());
    for (const auto& day : draft.days)
        dayDates.push_back(AgentDate::isoString(GoalPlanningEngine::date(day.dayNumber, setup, zone)));

    Goal created = database_->transaction([&] {
        // The goal reward is stored as 0, so finishing a plan adds nothing beyond the points of
        // its tasks.
        const std::int64_t id = database_->execute(
            "INSERT INTO goals (user_id, title, detail, category, emoji, companion, deadline, status, xp_reward, "
            "created_at, timeline_days, current_stage, minutes_per_day, reminder_hour, reminder_minute, "
            "app_reminders, telegram_reminders, planning_model) "
            "VALUES (?, ?, ?, ?, ?, 'tav', ?, 'active', 0, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
            {userId, draft.title, draft.summary, draft.category, draft.category == "fitness" ? "💪" : "🎯", deadline,
             nowText(), setup.timelineDays, setup.currentStage, setup.minutesPerDay, setup.reminderHour,
             setup.reminderMinute, setup.appReminders, setup.telegramReminders, planningModel});
        // Runs on across the days instead of restarting: if day 1 has three tasks they take 0 to
        // 2, and day 2 starts at 3.
        std::int64_t position = 0;
        // The index pairs each day with its entry in dayDates, which was filled in the same order.
        // The day row and its tasks' due dates therefore hold the same text.
        for (std::size_t i = 0; i < draft.days.size(); ++i) {
            const auto& day = draft.days[i];
            database_->execute("INSERT INTO goal_days (goal_id, day_number, date, title, focus) VALUES (?, ?, ?, ?, ?)",
                               {id, day.dayNumber, dayDates[i], day.title, day.focus});
            for (const auto& task : day.tasks)
                database_->execute(
                    "INSERT INTO goal_tasks (goal_id, title, due_at, order_index, xp, day_number, detail, target) "
                    "VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                    {id, task.title, dayDates[i], position++, task.points, day.dayNumber, task.detail, task.target});
        }
        auto stored = goalRow(id);
        if (!stored) throw ToolContractError("The daily plan could not be read back after saving");
        return std::move(*stored);
    });
    notifyChanged();
    return created;
}

std::optional<QuestUpdate> QuestService::setTaskDone(std::int64_t taskId, bool done, std::int64_t userId) {
    // Posts owed once the transaction has committed: one per status change, one for the tick.
    int posts = 0;
    auto update = database_->transaction([&]() -> std::optional<QuestUpdate> {
        auto rows = database_->query("SELECT goal_id, is_done, xp FROM goal_tasks WHERE id = ?", {taskId});
        if (rows.empty()) return std::nullopt;
        auto goalId = SQLiteDatabase::cell(rows.front(), "goal_id").intValue();
        auto isDone = SQLiteDatabase::cell(rows.front(), "is_done").intValue();
        auto xp = SQLiteDatabase::cell(rows.front(), "xp").intValue();
        // A null in any of these columns ends the call before anything is written.
        if (!goalId || !isDone || !xp) return std::nullopt;

        const Instant now = env_.now();
        // The task is already in the requested state, so repeating a call pays no XP twice, leaves
        // the completion time alone and posts nothing. Any stored value other than 1 counts as not
        // done.
        if ((*isDone == 1) == done) {
            auto goal = goalRow(*goalId);
            if (!goal) return std::nullopt;
            return QuestUpdate{std::move(*goal), profile(userId, now), 0, false, false};
        }

        const std::string stamp = AgentDate::isoString(now);
        database_->execute("UPDATE goal_tasks SET is_done = ?, done_at = ? WHERE id = ?",
                           {done ? 1 : 0, done ? Value(stamp) : Value(), taskId});
        // Plain negation of the smallest 64-bit value would overflow, hence the helper.
        std::int64_t change = done ? *xp : saturatingNegate(*xp);

        // Must follow the update above, because allDone judges the goal by the ticks read here.
        auto goal = goalRow(*goalId);
        // An unreadable goal keeps the tick but moves no XP and owes no post.
        if (!goal) return std::nullopt;

        bool goalCompleted = false;
        bool streakExtended = false;
        if (done) {
            // Only an active goal completes by its last tick; an archived one keeps its status and
            // pays just the task. With a task of 15 XP and a reward of 100, the completing tick
            // moves 115.
            if (goal->status == GoalStatus::active && allDone(*goal)) {
                GoalChanges completed;
                completed.status = GoalStatus::completed;
                if (auto changed = writeGoalChanges(*goalId, completed)) goal = std::move(changed);
                ++posts;
                change = saturatingAdd(change, goal->xpReward);
                goalCompleted = true;
            }
            // Comes before addXP, whose returned profile then already shows the new streak.
            streakExtended = touchStreak(userId, now);
        } else if (goal->status == GoalStatus::completed) {
            GoalChanges reopened;
            reopened.status = GoalStatus::active;
            if (auto changed = writeGoalChanges(*goalId, reopened)) goal = std::move(changed);
            ++posts;
            change = saturatingAdd(change, saturatingNegate(goal->xpReward));
        }
        PlayerProfile profile = addXP(change, userId);
        ++posts;
        return QuestUpdate{std::move(*goal), std::move(profile), change, goalCompleted, streakExtended};
    });
    // A tick that also changes the goal's status posts twice, a plain tick once, and a call that
    // changed nothing not at all.
    for (int i = 0; i < posts; ++i) notifyChanged();
    return update;
}

std::optional<Goal> QuestService::addTask(std::int64_t goalId, const std::string& title,
                                          const std::optional<std::string>& dueAt, std::int64_t xp) {
    auto goal = database_->transaction([&]() -> std::optional<Goal> {
        // Only a readable goal takes the task, so a later goal given this row id inherits none.
        if (!goalRow(goalId)) return std::nullopt;
        // Counted in the same transaction as the insert, so two threads cannot both take the last
        // free place. A goal with 1999 tasks accepts one more; at 2000 it refuses.
        auto count = database_->query("SELECT COUNT(*) AS n FROM goal_tasks WHERE goal_id = ?", {goalId});
        if (!count.empty() &&
            SQLiteDatabase::cell(count.front(), "n").intValue().value_or(0) >= static_cast<std::int64_t>(maxGoalTasks))
            throw ToolContractError("This goal already holds " + counted(maxGoalTasks) +
                                    " tasks, the most a goal can hold.");
        // MAX over no rows is null, which COALESCE turns into -1, so the first task gets 0. Gaps
        // left by deletions are not refilled: positions 0, 1 and 4 lead to 5.
        auto rows = database_->query(
            "SELECT COALESCE(MAX(order_index), -1) + 1 AS next FROM goal_tasks WHERE goal_id = ?", {goalId});
        const std::int64_t position = rows.empty() ? 0 : SQLiteDatabase::cell(rows.front(), "next").intValue().value_or(0);
        database_->execute("INSERT INTO goal_tasks (goal_id, title, due_at, order_index, xp) VALUES (?, ?, ?, ?, ?)",
                           {goalId, title, dueAt, position, atLeastOne(xp)});
        // Read again so the result includes the new task. The goal's status is not touched, so a
        // completed goal stays completed.
        return goalRow(goalId);
    });
    if (goal) notifyChanged();
    return goal;
}

std::optional<Goal> QuestService::deleteTask(std::int64_t id) {
    auto goal = database_->transaction([&]() -> std::optional<Goal> {
        // The goal's id has to be fetched first, since the delete removes the only row that links
        // the task to it.
        auto rows = database_->query("SELECT goal_id FROM goal_tasks WHERE id = ?", {id});
        std::optional<std::int64_t> goalId;
        if (!rows.empty()) goalId = SQLiteDatabase::cell(rows.front(), "goal_id").intValue();
        database_->execute("DELETE FROM goal_tasks WHERE id = ?", {id});
        return goalId ? goalRow(*goalId) : std::nullopt;
    });
    // Posted even when no task had that id. The deletion moves no XP and does not complete a goal
    // whose remaining tasks are all done.
    notifyChanged();
    return goal;
}

void QuestService::deleteGoal(std::int64_t id) {
    // One transaction for all three deletes, so a failure cannot leave tasks or days behind
    // without their goal.
    database_->transaction([&] {
        database_->execute("DELETE FROM goal_tasks WHERE goal_id = ?", {id});
        database_->execute("DELETE FROM goal_days WHERE goal_id = ?", {id});
        database_->execute("DELETE FROM goals WHERE id = ?", {id});
    });
    notifyChanged();
}

std::optional<QuestUpdate> QuestService::completeGoal(std::int64_t id, std::int64_t userId) {
    int posts = 0;
    auto update = database_->transaction([&]() -> std::optional<QuestUpdate> {
        auto goal = goalRow(id);
        // Checked inside the transaction, so of two simultaneous calls only one pays the reward.
        if (!goal || goal->status == GoalStatus::completed) return std::nullopt;
        GoalChanges completed;
        completed.status = GoalStatus::completed;
        auto changed = writeGoalChanges(id, completed);
        ++posts;
        if (!changed) return std::nullopt;
        // The active day is recorded before the XP is added, so the profile returned by addXP
        // includes it.
        const bool streakExtended = touchStreak(userId, env_.now());
        PlayerProfile profile = addXP(changed->xpReward, userId);
        ++posts;
        // Copied out beforehand because the goal is moved from in the initialiser below.
        const std::int64_t reward = changed->xpReward;
        return QuestUpdate{std::move(*changed), std::move(profile), reward, true, streakExtended};
    });
    for (int i = 0; i < posts; ++i) notifyChanged();
    return update;
}

// Leaves the notice to its callers, which may still be inside their own transaction. Each present
// field gets its own update; with none present this only reads the goal.
std::optional<Goal> QuestService::writeGoalChanges(std::int64_t id, const GoalChanges& c) {
    return database_->transaction([&] {
        if (c.title) database_->execute("UPDATE goals SET title = ? WHERE id = ?", {*c.title, id});
        if (c.detail) database_->execute("UPDATE goals SET detail = ? WHERE id = ?", {*c.detail, id});
        // The outer optional decides whether to write, the inner one what: an absent inner text
        // stores null and so clears the deadline.
        if (c.deadline) database_->execute("UPDATE goals SET deadline = ? WHERE id = ?", {Value(*c.deadline), id});
        if (c.emoji) database_->execute("UPDATE goals SET emoji = ? WHERE id = ?", {*c.emoji, id});
        // Status and completion time change in one statement, so they cannot disagree. Setting
        // completed on an already completed goal renews its time.
        if (c.status)
            database_->execute("UPDATE goals SET status = ?, completed_at = ? WHERE id = ?",
                               {std::string(goalStatusText(*c.status)),
                                *c.status == GoalStatus::completed ? Value(nowText()) : Value(), id});
        return goalRow(id);
    });
}

std::optional<Goal> QuestService::updateGoal(std::int64_t id, const GoalChanges& changes) {
    auto goal = writeGoalChanges(id, changes);
    notifyChanged();
    return goal;
}

bool QuestService::touchStreak(std::int64_t userId, Instant today) {
    return database_->transaction([&] {
        // Also creates a missing profile row, which the update below needs in order to have
        // something to change.
        const PlayerProfile p = profile(userId, today);
        const auto zone = LocalCalendar::currentTimeZoneId();
        const auto day = LocalCalendar::dayOf(today, zone);
        const std::string todayText = LocalCalendar::dayString(day);
        // A second activity on the same day writes nothing and leaves the count as it is.
        if (p.lastActiveDate == todayText) return false;
        // Steps back one calendar day, not 24 hours, since a day with a clock change lasts 23 or
        // 25. With a streak of 4 last active on the 9th, activity on the 10th gives 5, and on the
        // 12th gives 1.
        const bool yesterday = p.lastActiveDate == LocalCalendar::dayString(LocalCalendar::addingDays(day, -1));
        const std::int64_t count = yesterday ? saturatingAdd(p.streakCount, 1) : 1;
        database_->execute("UPDATE player_profiles SET streak_count = ?, last_active_date = ? WHERE user_id = ?",
                           {count, todayText, userId});
        return true;
    });
}

// Opens no transaction of its own; setTaskDone and completeGoal call it within theirs, so XP and
// goal status land together.
PlayerProfile QuestService::addXP(std::int64_t amount, std::int64_t userId) {
    // Called for its side effect: it creates the profile row if missing, without which the update
    // would match nothing.
    profile(userId, env_.now());
    // The total stops at 0: taking 115 from 50 leaves 0, although setTaskDone still reports a
    // change of -115.
    database_->execute("UPDATE player_profiles SET xp = MAX(0, xp + ?) WHERE user_id = ?", {amount, userId});
    return profile(userId, env_.now());
}

}  // namespace zorvy
