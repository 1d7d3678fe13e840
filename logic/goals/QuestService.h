#pragma once
// The goals store: one SQLite connection to quests.db (goals, their tasks and plan days, and
// one player profile per user) and the only writer of that file. Every read goes to the
// database; nothing is cached.
//
// Threads: no lock of its own. Statements are serialised by the connection's guard and
// every operation of several statements runs in one immediate transaction holding that guard
// (an operation called inside another becomes a savepoint), so an operation either lands
// whole or not at all and its reads and writes never interleave with another thread's.
// The plain reads (`goal`, `goals`) run their queries one by one, so a write of another
// thread may land between them. Callers may use the store from any thread. `QuestsChanged::post()` is called on the calling
// thread after each write, after its commit.
//
// Days: the streak and the profile's last active day are calendar days of the host's
// current time zone (LocalCalendar::currentTimeZoneId(), read at every call).
#include "common/Environment.h"
#include "goals/GoalPlanDrafts.h"
#include "goals/GoalRecords.h"
#include "state/SQLiteDatabase.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zorvy {

// One task of a goal made by hand.
struct NewQuestTask {
    std::string title;
    std::optional<std::string> dueAt;
    std::int64_t xp = 15;
};

// A goal made by hand (QuestService::createGoal). Nothing is validated: callers validate.
struct NewGoal {
    std::string title;
    std::string detail;
    std::string category = "personal";
    std::string emoji = "🎯";
    // Absent: Companions::suggested(category).
    std::optional<Companion> companion;
    std::optional<std::string> deadline;
    std::int64_t xpReward = 100;
    std::vector<NewQuestTask> tasks;
};

// The fields QuestService::updateGoal changes; each absent one is left as it is. `deadline`
// holds an absent text to clear the deadline.
struct GoalChanges {
    std::optional<std::string> title;
    std::optional<std::string> detail;
    std::optional<std::optional<std::string>> deadline;
    std::optional<std::string> emoji;
    std::optional<GoalStatus> status;
};

class QuestService final {
public:
    // The tasks one goal may hold, above any real plan (a plan's check allows 365 days of
    // at most 5 tasks): beyond it a goal is refused before anything is written, so the board
    // stays cheap to read, store and tick.
    static constexpr std::size_t maxGoalTasks = 2000;

    // Opens or creates the database at `databasePath` (absent: "quests.db" in the state folder
    // of AgentPaths::defaults(env)), creating its folder, and brings the schema up to date.
    // `env` supplies the clock of every stored time and must outlive the store. A file that
    // is not a readable database (cut short, a bad header or page, a folder in its place) is
    // set aside under a dated name (DamagedFiles, which keeps the notice for the interface),
    // and the rows still readable in it are copied into the new file. Throws
    // std::filesystem::filesystem_error or SQLiteDatabase::SQLiteError.
    explicit QuestService(std::optional<std::filesystem::path> databasePath = std::nullopt,
                          const Environment& env = Environment::process());
    ~QuestService();
    QuestService(const QuestService&) = delete;
    QuestService& operator=(const QuestService&) = delete;

    // The connection, for tests and maintenance; valid while the store lives.
    SQLiteDatabase& database() const { return *database_; }
    const std::filesystem::path& databasePath() const { return databasePath_; }

    // "yyyy-MM-dd" of `instant` in the host's current time zone.
    static std::string dayString(Instant instant);

    // ---- Reads (QuestService.cpp) ---------------------------------------------------------

    // The goal with that row id, or nothing (also for a row lacking its user id, title or
    // creation time). Throws only database errors.
    std::optional<Goal> goal(std::int64_t id);
    // The user's profile, creating its row when missing. The streak reads 0 unless the last
    // active day is the day of `now` or the calendar day before it.
    PlayerProfile profile(std::int64_t userId, Instant now);
    // The user's goals: active, then completed, then (when included) archived; within a status
    // the earliest deadline first, goals without one after them, newest first among equals.
    std::vector<Goal> goals(std::int64_t userId, bool includeArchived = false);

    // ---- Writes (QuestServiceWrites.cpp) --------------------------------------------------

    // Stores a goal and its tasks (each task's XP raised to at least 1) and returns it. Throws
    // ToolContractError for more than maxGoalTasks tasks (nothing written), and
    // ToolContractError("The goal could not be read back after saving") after rolling back.
    Goal createGoal(std::int64_t userId, const NewGoal& goal);
    // Validates `draft` against `setup.timelineDays` (GoalPlanningError, before any write),
    // then stores the plan goal with its days and tasks. Throws
    // ToolContractError("The daily plan could not be read back after saving") after rolling back.
    Goal createPlan(std::int64_t userId, const GoalSetupAnswers& setup, const GoalPlanDraft& draft,
                    const std::string& planningModel);
    // Ticks a task done or takes the tick back, moving XP, completing or reopening its goal
    // and recording the active day. Nothing when no task has that id, or its goal is absent.
    std::optional<QuestUpdate> setTaskDone(std::int64_t taskId, bool done, std::int64_t userId);
    // Appends a task (XP raised to at least 1) to an existing goal and returns the goal;
    // nothing, and nothing stored, when no goal has that id. Throws ToolContractError when
    // the goal already holds maxGoalTasks tasks.
    std::optional<Goal> addTask(std::int64_t goalId, const std::string& title, const std::optional<std::string>& dueAt,
                                std::int64_t xp);
    // Deletes a task; returns its goal afterwards, or nothing when the task had none.
    std::optional<Goal> deleteTask(std::int64_t id);
    // Deletes a goal with its tasks and days; XP and streak stay.
    void deleteGoal(std::int64_t id);
    // Completes a goal that is not completed yet (an archived one too), paying its reward.
    // Nothing when the goal is absent or already completed. Open tasks stay open.
    std::optional<QuestUpdate> completeGoal(std::int64_t id, std::int64_t userId);
    // Writes the given fields (status completed sets the completion time, any other status
    // clears it; no XP moves). Posts also when no goal has that id, and then returns nothing.
    std::optional<Goal> updateGoal(std::int64_t id, const GoalChanges& changes);
    // Records `today` as an active day: true when it is a new one (the streak grows by 1 when
    // the last active day was the calendar day before, else restarts at 1).
    bool touchStreak(std::int64_t userId, Instant today);

private:
    // Opens the file, brings the schema up to date and checks every page; a damaged file
    // throws an SQLiteError that meansDamagedFile.
    void openChecked();
    // Copies the rows still readable in the damaged file `kept` into the new database.
    void salvage(const std::filesystem::path& kept);
    void openSchema();
    std::string nowText() const;
    std::optional<Goal> goalRow(std::int64_t id);
    // updateGoal's statements without the post.
    std::optional<Goal> writeGoalChanges(std::int64_t id, const GoalChanges& changes);
    PlayerProfile addXP(std::int64_t amount, std::int64_t userId);
    static void notifyChanged();

    std::filesystem::path databasePath_;
    const Environment& env_;
    std::unique_ptr<SQLiteDatabase> database_;
};

}  // namespace zorvy
