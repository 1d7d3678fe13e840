#pragma once
// The goal-setup answers that carry a new goal from the setup wizard to plan creation, and
// the day-by-day plan the local model drafts for it, in the JSON shape the planning prompt
// asks for. Plain values: copied freely, compared member by member.
#include "common/AgentDate.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zorvy {

// How a plan is made. Text form: the case name.
enum class GoalPlanMode {
    automatic,  // the model designs every day from goal, stage, time and constraints
    manual,     // the user's own description of a day is the backbone of every day
};

std::string_view goalPlanModeText(GoalPlanMode mode);
// Exact, case-sensitive; nothing for any other text.
std::optional<GoalPlanMode> goalPlanModeFromText(std::string_view text);

// The user's answers of the goal setup. The constructor normalises (texts trimmed of white
// space and line breaks, numbers held within their ranges); fields assigned afterwards are
// taken as given.
struct GoalSetupAnswers {
    std::string goal;
    std::string motivation;
    std::string currentStage;
    std::int64_t timelineDays = 1;   // held within 1 to 365
    std::int64_t minutesPerDay = 5;  // held within 5 to 720
    Instant startDate;               // a moment on the plan's first day
    std::string constraints;
    std::int64_t reminderHour = 0;    // held within 0 to 23
    std::int64_t reminderMinute = 0;  // held within 0 to 59
    bool appReminders = false;
    bool telegramReminders = false;
    GoalPlanMode planMode = GoalPlanMode::automatic;
    std::string dailyRoutine;

    GoalSetupAnswers(std::string_view goal, std::string_view motivation, std::string_view currentStage,
                     std::int64_t timelineDays, std::int64_t minutesPerDay, Instant startDate,
                     std::string_view constraints, std::int64_t reminderHour, std::int64_t reminderMinute,
                     bool appReminders, bool telegramReminders, GoalPlanMode planMode, std::string_view dailyRoutine);

    bool operator==(const GoalSetupAnswers&) const = default;

private:
    GoalSetupAnswers() = default;
    friend GoalSetupAnswers decodeGoalSetupAnswers(std::string_view json);
};

// One task of a drafted day.
struct GoalPlanTaskDraft {
    std::string title;
    std::string detail;
    std::string target;
    std::int64_t points = 1;

    GoalPlanTaskDraft() = default;
    // Holds `points` within 1 to 100; texts stored unchanged.
    GoalPlanTaskDraft(std::string title, std::string detail, std::string target, std::int64_t points);
    bool operator==(const GoalPlanTaskDraft&) const = default;
};

// One drafted day. JSON key of the number: "day_number".
struct GoalPlanDayDraft {
    std::int64_t dayNumber = 1;
    std::string title;
    std::string focus;
    std::vector<GoalPlanTaskDraft> tasks;

    GoalPlanDayDraft() = default;
    GoalPlanDayDraft(std::int64_t dayNumber, std::string title, std::string focus, std::vector<GoalPlanTaskDraft> tasks)
        : dayNumber(dayNumber), title(std::move(title)), focus(std::move(focus)), tasks(std::move(tasks)) {}
    bool operator==(const GoalPlanDayDraft&) const = default;
};

// The whole drafted plan.
struct GoalPlanDraft {
    std::string title;
    std::string summary;
    std::string category;
    std::vector<GoalPlanDayDraft> days;

    GoalPlanDraft() = default;
    GoalPlanDraft(std::string title, std::string summary, std::string category, std::vector<GoalPlanDayDraft> days)
        : title(std::move(title)), summary(std::move(summary)), category(std::move(category)), days(std::move(days)) {}
    bool operator==(const GoalPlanDraft&) const = default;
};

// The one error of plan checking; its description is the message, unchanged.
class GoalPlanningError : public std::runtime_error {
public:
    static GoalPlanningError invalid(const std::string& message) { return GoalPlanningError(message); }
    std::string message() const { return what(); }
    std::string description() const { return what(); }

private:
    explicit GoalPlanningError(const std::string& message) : std::runtime_error(message) {}
};

// The strict JSON decoder's error: invalid JSON, a missing key, a null or a value of another
// type. The message names what failed, for logs; it is not shown to the user as a sentence.
class GoalPlanDecodingError : public std::runtime_error {
public:
    explicit GoalPlanDecodingError(const std::string& message) : std::runtime_error(message) {}
};

// JSON text of the records, keys sorted. The setup answers use the field names as keys, the
// mode its text and the start date its AgentDate text.
std::string encodeGoalPlanTaskDraft(const GoalPlanTaskDraft& task);
std::string encodeGoalPlanDayDraft(const GoalPlanDayDraft& day);
std::string encodeGoalPlanDraft(const GoalPlanDraft& plan);
std::string encodeGoalSetupAnswers(const GoalSetupAnswers& answers);
std::string encodeGoalPlanMode(GoalPlanMode mode);

// Strict decoding of one JSON text: every key present with a value of its type ("day_number"
// and "points" JSON integers that fit 64 bits), other keys ignored, values taken as they come
// (nothing trimmed or clamped). Throws GoalPlanDecodingError.
GoalPlanTaskDraft decodeGoalPlanTaskDraft(std::string_view json);
GoalPlanDayDraft decodeGoalPlanDayDraft(std::string_view json);
GoalPlanDraft decodeGoalPlanDraft(std::string_view json);
GoalSetupAnswers decodeGoalSetupAnswers(std::string_view json);
GoalPlanMode decodeGoalPlanMode(std::string_view json);

}  // namespace zorvy
