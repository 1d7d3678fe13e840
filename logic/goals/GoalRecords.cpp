/*
 * Derives completion, progress and scores of goal records from their tasks at the time of the
 * call. Point values pass through one summing helper and then GoalPlanningEngine::score, so days
 * and whole goals are scored alike.
 */
#include "goals/GoalRecords.h"

#include "goals/GoalPlanningEngine.h"
#include "goals/QuestMath.h"

#include <limits>

namespace zorvy {

namespace {

struct PointSums {
    std::int64_t done = 0;
    std::int64_t all = 0;
};

// Adds `points()` rather than raw `xp`, so a task with 0 or negative xp still weighs 1 and the
// done sum cannot exceed the total.
PointSums sums(const std::vector<QuestTask>& tasks) {
    PointSums s;
    for (const auto& t : tasks) {
        s.all = saturatingAdd(s.all, t.points());
        if (t.isDone) s.done = saturatingAdd(s.done, t.points());
    }
    return s;
}

}  // namespace

std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
    std::int64_t r;
    // Addition overflows only when both numbers have the same sign, so the sign of `b` alone tells
    // which end was passed.
    if (__builtin_add_overflow(a, b, &r))
        return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return r;
}

std::int64_t saturatingNegate(std::int64_t a) {
    // The lowest value has no positive counterpart in 64 bits; negating it directly would
    // overflow.
    return a == std::numeric_limits<std::int64_t>::min() ? std::numeric_limits<std::int64_t>::max() : -a;
}

std::string_view goalStatusText(GoalStatus status) {
    switch (status) {
        case GoalStatus::active: return "active";
        case GoalStatus::completed: return "completed";
        case GoalStatus::archived: return "archived";
    }
    return "active";
}

std::optional<GoalStatus> goalStatusFromText(std::string_view text) {
    if (text == "active") return GoalStatus::active;
    if (text == "completed") return GoalStatus::completed;
    if (text == "archived") return GoalStatus::archived;
    return std::nullopt;
}

std::optional<Instant> QuestTask::dueDate() const { return dueAt ? AgentDate::parse(*dueAt) : std::nullopt; }

std::optional<Instant> GoalDay::dateValue() const { return AgentDate::parse(date); }

bool GoalDay::isComplete() const {
    // Without this test the loop would find nothing undone and report an empty day as complete.
    if (tasks.empty()) return false;
    for (const auto& t : tasks)
        if (!t.isDone) return false;
    return true;
}

std::int64_t GoalDay::score() const {
    const auto s = sums(tasks);
    return GoalPlanningEngine::score(s.done, s.all);
}

std::int64_t Goal::doneCount() const {
    std::int64_t n = 0;
    for (const auto& t : tasks) n += t.isDone ? 1 : 0;
    return n;
}

double Goal::progress() const {
    // Avoids dividing zero by zero. Progress counts tasks, not points: 1 of 4 done is 0.25
    // whatever their xp, while planScore weighs them.
    if (tasks.empty()) return status == GoalStatus::completed ? 1.0 : 0.0;
    return static_cast<double>(doneCount()) / static_cast<double>(tasks.size());
}

std::optional<Instant> Goal::deadlineDate() const { return deadline ? AgentDate::parse(*deadline) : std::nullopt; }

std::int64_t Goal::totalPoints() const { return sums(tasks).all; }
std::int64_t Goal::completedPoints() const { return sums(tasks).done; }

std::int64_t Goal::planScore() const {
    const auto s = sums(tasks);
    return GoalPlanningEngine::score(s.done, s.all);
}

std::int64_t PlayerProfile::level() const { return QuestMath::level(xp); }

}  // namespace zorvy
