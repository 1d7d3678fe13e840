/*
 * Writes the planning prompt from the setup answers, turns the model's reply into a checked draft,
 * and works out scores and dates. A reply is first cut down to its JSON object, then decoded
 * strictly, then validated against the expected day count. The prompt and the checks depend on
 * each other: the schema's keys must be those the decoder demands, and the rules on day count,
 * numbering and tasks per day are repeated in `validate`, so a change to one side needs the other.
 */
#include "goals/GoalPlanningEngine.h"

#include "common/Text.h"
#include "goals/LocalCalendar.h"

#include <algorithm>
#include <cmath>

namespace zorvy {

namespace {

// Gives an empty text unless the mode is manual and a routine was given, so manual mode without a
// routine yields the same prompt as automatic mode.
std::string routineBlock(const GoalSetupAnswers& setup) {
    if (setup.planMode != GoalPlanMode::manual || setup.dailyRoutine.empty()) return {};
    return "\nThe student described, in their own words, what they want to do each day:\n\"" + setup.dailyRoutine +
           "\"\nThis description is the backbone of the plan. Build every day primarily\n"
           "from it: keep their named activities, order, and preferences. If they\n"
           "listed specific days or a weekly pattern, map it onto the numbered days\n"
           "in order and repeat the pattern. Only fill gaps the description leaves\n"
           "open, and stay consistent with it \u2014 never replace their activities with\n"
           "your own ideas.";
}

}  // namespace

std::string GoalPlanningEngine::modelLabel(std::uint64_t totalMemoryBytes) {
    // A key other than the standard one gets the 4B label, so a further model tier would need its
    // own case here.
    return recommendedModelKey(totalMemoryBytes) == standardModelKey ? "Zorvy Wren 9B" : "Zorvy Lark 4B";
}

std::string GoalPlanningEngine::missingModelMessage(std::uint64_t totalMemoryBytes) {
    return "Plans on this computer are written by " + modelLabel(totalMemoryBytes) +
           ", which is not installed. Install it on the Models page in Settings, then try again. Nothing was "
           "created.";
}

std::string GoalPlanningEngine::planningPrompt(const GoalSetupAnswers& s) {
    const std::string days = std::to_string(s.timelineDays);
    const std::string minutes = std::to_string(s.minutesPerDay);
    std::string p;
    p += "Design a concrete day-by-day plan. Return ONLY one JSON object; no markdown and no commentary.\nGoal: ";
    p += s.goal;
    p += "\nWhy it matters: ";
    p += s.motivation.empty() ? "Not provided" : s.motivation;
    p += "\nCurrent stage: ";
    p += s.currentStage;
    p += "\nTimeline: exactly ";
    p += days;
    p += " consecutive days\nAvailable time: ";
    p += minutes;
    p += " minutes per day\nConstraints/equipment: ";
    p += s.constraints.empty() ? "None stated" : s.constraints;
    // The block brings its own leading line break, so an empty one leaves no gap in the prompt.
    p += routineBlock(s);
    // Each key shown here is required by decodeGoalPlanDraft; renaming or dropping one makes
    // replies that follow the schema fail to decode. The points value is a bare number because the
    // decoder refuses quoted ones.
    p += "\n\nRequired JSON schema (replace every angle-bracket field from this user's\n"
         "answers; do not copy placeholder text):\n"
         "{\"title\":\"<user goal>\",\"summary\":\"<personalized summary>\",\"category\":\"<best matching "
         "category>\",\"days\":[{\"day_number\":1,\"title\":\"<day title>\",\"focus\":\"<day focus>\",\"tasks\":[{"
         "\"title\":\"<specific action>\",\"detail\":\"<how to do it>\",\"target\":\"<minutes and measurable "
         "outcome>\",\"points\":10}]}]}\n\nHard rules:\n- Include exactly ";
    p += days;
    p += " day objects numbered 1 through ";
    p += days;
    p += ", without gaps.\n- Every day contains 1 to 5 tasks. Each task is one time block with an\n"
         "  explicit minute count and a measurable outcome; each day's blocks must\n"
         "  fit within ";
    p += minutes;
    p += " minutes.\n- Derive titles, activities, sequencing, checkpoints, rest/review cadence,\n"
         "  and deliverables from this user's exact goal, stage, constraints, and\n"
         "  words. Do not impose a generic daily pattern or a subject-specific template.\n"
         "- Make task titles concrete and make details executable. Progress should be\n"
         "  realistic across the requested timeline, but its shape must suit the goal.\n"
         "- Preserve all supplied names, quantities, dates, preferences, and constraints.\n"
         "- Points are per task and must be 1 through 100, higher for the main blocks.";
    return p;
}

GoalPlanDraft GoalPlanningEngine::decodeModelDraft(std::string_view reply, std::int64_t expectedDays) {
    // Taking the first opening and the last closing brace drops prose or a code fence around the
    // object. A stray closing brace in text after it widens the cut, and the strict parse then
    // fails.
    const auto open = reply.find('{');
    const auto close = reply.rfind('}');
    // The order test covers replies such as "} {", where open is 2 and close is 0 and the unsigned
    // length below would wrap.
    if (open == std::string_view::npos || close == std::string_view::npos || close < open)
        throw GoalPlanningError::invalid("The planner did not return JSON.");
    GoalPlanDraft draft = decodeGoalPlanDraft(reply.substr(open, close - open + 1));
    validate(draft, expectedDays);
    return draft;
}

void GoalPlanningEngine::validate(const GoalPlanDraft& draft, std::int64_t expectedDays) {
    const auto count = static_cast<std::int64_t>(draft.days.size());
    if (count != expectedDays)
        throw GoalPlanningError::invalid("Expected " + std::to_string(expectedDays) + " days, received " +
                                         std::to_string(count) + ".");
    for (std::size_t p = 0; p < draft.days.size(); ++p) {
        const auto& day = draft.days[p];
        // Comparing with the position catches gaps, duplicates and swapped days at once: days
        // numbered 1, 3, 2 fail at the second entry.
        if (day.dayNumber != static_cast<std::int64_t>(p) + 1)
            throw GoalPlanningError::invalid("Day numbering must be consecutive.");
        if (day.tasks.empty() || day.tasks.size() > 5) throw GoalPlanningError::invalid("Every day needs 1 to 5 tasks.");
        for (const auto& task : day.tasks)
            if (text::trimWhitespace(task.title).empty())
                throw GoalPlanningError::invalid("Every task needs a concrete title.");
    }
}

// Dividing as doubles avoids the overflow that multiplying the points by 100 first could cause. 1
// of 8 gives 12.5 and so 13; 1 of 300 rounds to 0 but is lifted to 1, so any progress shows. 299
// of 300 rounds to 100, so a score of 100 does not prove that everything is done.
std::int64_t GoalPlanningEngine::score(std::int64_t completedPoints, std::int64_t totalPoints) {
    if (totalPoints <= 0 || completedPoints <= 0) return 0;
    const double value = std::round(static_cast<double>(completedPoints) / static_cast<double>(totalPoints) * 100.0);
    return static_cast<std::int64_t>(std::clamp(value, 1.0, 100.0));
}

Instant GoalPlanningEngine::date(std::int64_t day, const GoalSetupAnswers& setup, const std::string& timeZoneId) {
    // Day 1 is offset 0 and day 5 offset 4. Testing before subtracting also keeps the lowest
    // 64-bit value from overflowing.
    return LocalCalendar::startOfDay(setup.startDate, timeZoneId, day <= 1 ? 0 : day - 1);
}

Instant GoalPlanningEngine::reminderDate(std::int64_t day, const GoalSetupAnswers& setup,
                                         const std::string& timeZoneId) {
    const Instant start = date(day, setup, timeZoneId);
    // Sets a clock time on the local day instead of adding hours to its start, which would be off
    // on days when the clocks change.
    return LocalCalendar::atTime(start, static_cast<int>(setup.reminderHour), static_cast<int>(setup.reminderMinute),
                                 timeZoneId);
}

}  // namespace zorvy
