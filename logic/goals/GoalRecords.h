#pragma once
// The goals records every goals operation returns and the goals screens, the goal tool and
// the agent runtime read. Plain values with member-wise equality; derived values are
// computed on every call, never stored.
#include "common/AgentDate.h"
#include "goals/Companion.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvy {

// Stored as its word; never renumber.
enum class GoalStatus { active, completed, archived };

std::string_view goalStatusText(GoalStatus status);
// The three words exactly (case-sensitive); nothing for any other text.
std::optional<GoalStatus> goalStatusFromText(std::string_view text);

struct QuestTask {
    std::int64_t id = 0;
    std::int64_t goalId = 0;
    std::string title;
    bool isDone = false;
    std::optional<std::string> dueAt;  // AgentDate text; for plan tasks the start of their day
    std::int64_t orderIndex = 0;
    std::int64_t xp = 15;
    std::optional<std::string> doneAt;  // AgentDate text; absent while not done
    std::int64_t dayNumber = 1;         // at least 1
    std::string detail;
    std::string target;

    // `dueAt` read by AgentDate::parse.
    std::optional<Instant> dueDate() const;
    // `xp`, counting at least 1, as the point sums count it.
    std::int64_t points() const { return xp < 1 ? 1 : xp; }
    bool operator==(const QuestTask&) const = default;
};

struct GoalDay {
    std::int64_t goalId = 0;
    std::int64_t dayNumber = 1;
    std::string date;  // AgentDate text of the day's start
    std::string title;
    std::string focus;
    std::vector<QuestTask> tasks;  // the goal's tasks of this day, in the goal's order

    // Unique within one goal.
    std::int64_t id() const { return dayNumber; }
    std::optional<Instant> dateValue() const;
    // At least one task and every task done.
    bool isComplete() const;
    // GoalPlanningEngine::score of the done tasks' points and all tasks' points.
    std::int64_t score() const;
    bool operator==(const GoalDay&) const = default;
};

struct Goal {
    std::int64_t id = 0;
    std::int64_t userId = 0;
    std::string title;
    std::string detail;
    std::string category = "personal";
    std::string emoji = "🎯";
    Companion companion = Companion::mira;
    std::optional<std::string> deadline;
    GoalStatus status = GoalStatus::active;
    std::int64_t xpReward = 100;
    std::string createdAt;
    std::optional<std::string> completedAt;
    std::vector<QuestTask> tasks;  // by order index, then id
    std::int64_t timelineDays = 1;
    std::string currentStage;
    std::int64_t minutesPerDay = 30;
    std::int64_t reminderHour = 9;
    std::int64_t reminderMinute = 0;
    bool appReminders = false;
    bool telegramReminders = false;
    std::string planningModel;
    std::vector<GoalDay> days;  // by day number

    std::int64_t doneCount() const;
    // doneCount ÷ task count; without tasks 1 when completed, else 0.
    double progress() const;
    std::optional<Instant> deadlineDate() const;
    // Sums of the tasks' points (each at least 1), over all tasks and over the done ones;
    // they saturate at the 64-bit range.
    std::int64_t totalPoints() const;
    std::int64_t completedPoints() const;
    std::int64_t planScore() const;
    bool operator==(const Goal&) const = default;
};

struct PlayerProfile {
    std::int64_t userId = 0;
    std::int64_t xp = 0;  // never below 0
    std::int64_t streakCount = 0;
    std::optional<std::string> lastActiveDate;  // "yyyy-MM-dd"
    std::int64_t coins = 0;

    std::int64_t level() const;
    bool operator==(const PlayerProfile&) const = default;
};

// The outcome of ticking a task or completing a goal.
struct QuestUpdate {
    Goal goal;               // as stored after the change
    PlayerProfile profile;   // as stored after the change
    std::int64_t xpAwarded = 0;  // the signed change asked for (also when the 0 floor cut it)
    bool goalCompleted = false;
    bool streakExtended = false;
    bool operator==(const QuestUpdate&) const = default;
};

// Sums that stay within the 64-bit range.
std::int64_t saturatingAdd(std::int64_t a, std::int64_t b);
std::int64_t saturatingNegate(std::int64_t a);

}  // namespace zorvy
