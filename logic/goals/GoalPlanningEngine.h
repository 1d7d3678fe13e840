#pragma once
// The rules of model-drafted goal plans: the planning model for this computer and its label,
// the prompt that asks the model for a plan, decoding and validating its reply, plan scores
// and the calendar dates of plan days and their reminders. Stateless; every function may be
// called from any thread.
#include "goals/GoalPlanDrafts.h"
#include "model/RecommendedModel.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace zorvy {

struct GoalPlanningEngine {
    // The folder key of the model recommended for a computer with `totalMemoryBytes` of
    // physical memory (the model library's rule, which the model catalogue also uses).
    static std::string recommendedModelKey(std::uint64_t totalMemoryBytes) {
        return zorvy::recommendedModelKey(totalMemoryBytes);
    }

    // "Zorvy Wren 9B" when the 9B tier is recommended, else "Zorvy Lark 4B".
    static std::string modelLabel(std::uint64_t totalMemoryBytes);
    // What plan creation says when the planning model for `totalMemoryBytes` is not
    // installed: which model writes the plans here, where to get it, and that nothing was
    // created.
    static std::string missingModelMessage(std::uint64_t totalMemoryBytes);

    // The prompt asking the model for a plan for `setup`.
    static std::string planningPrompt(const GoalSetupAnswers& setup);

    // The plan in `reply`: the text from its first "{" to its last "}", decoded strictly and
    // validated. Throws GoalPlanningError ("The planner did not return JSON." or a validation
    // message) or GoalPlanDecodingError.
    static GoalPlanDraft decodeModelDraft(std::string_view reply, std::int64_t expectedDays);

    // Throws GoalPlanningError at the first rule `draft` breaks; never edits it.
    static void validate(const GoalPlanDraft& draft, std::int64_t expectedDays);

    // 0 when either sum is 0 or less; otherwise 100 × completed ÷ total rounded half away
    // from zero, held within 1 to 100.
    static std::int64_t score(std::int64_t completedPoints, std::int64_t totalPoints);

    // The start of plan day `day` (1 is the day holding `setup.startDate`, lower numbers too)
    // in the zone `timeZoneId`, counted in whole calendar days. Callers pass the host zone
    // (LocalCalendar::currentTimeZoneId()). Throws LocalCalendar::OutOfRange.
    static Instant date(std::int64_t day, const GoalSetupAnswers& setup, const std::string& timeZoneId);
    // The reminder time `setup.reminderHour`:`setup.reminderMinute` on that day; a time skipped
    // by a clock change gives the next existing time, a repeated one its first occurrence.
    static Instant reminderDate(std::int64_t day, const GoalSetupAnswers& setup, const std::string& timeZoneId);
};

}  // namespace zorvy
