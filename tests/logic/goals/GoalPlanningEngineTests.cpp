// The planning engine: model keys and labels, the prompt, decoding and validating replies,
// scores, and plan-day and reminder dates across daylight-saving changes.
#include "goals/GoalPlanningEngine.h"
#include "goals/LocalCalendar.h"

#include "logic/goals/GoalsTestSupport.h"

#include <gtest/gtest.h>

namespace zorvy {
namespace {

using goals_testing::at;
using goals_testing::plan;

// The goal text, the stage, 7 days and 45 minutes are fixed here and appear again as literals in
// the expected prompt pieces below, so a change to one needs the same change in the others. Only
// the four parameters vary between the prompt cases.
GoalSetupAnswers setup(GoalPlanMode mode, const std::string& motivation, const std::string& constraints,
                       const std::string& routine) {
    return GoalSetupAnswers("Run a 5K in May", motivation, "I can jog 1 km", 7, 45, at("2026-03-02T10:00:00Z"),
                            constraints, 7, 30, true, false, mode, routine);
}

// Ends right after the colon and space, with no newline, so that the motivation text follows on
// the same line.
const char* const kPromptHead = R"(Design a concrete day-by-day plan. Return ONLY one JSON object; no markdown and no commentary.
Goal: Run a 5K in May
Why it matters: )";

// The raw string opens with a newline and then an empty line, which separates the schema from
// whatever precedes it, be it the constraints line or the routine block. It ends without a
// newline.
const char* const kPromptTail = R"(

Required JSON schema (replace every angle-bracket field from this user's
answers; do not copy placeholder text):
{"title":"<user goal>","summary":"<personalized summary>","category":"<best matching category>","days":[{"day_number":1,"title":"<day title>","focus":"<day focus>","tasks":[{"title":"<specific action>","detail":"<how to do it>","target":"<minutes and measurable outcome>","points":10}]}]}

Hard rules:
- Include exactly 7 day objects numbered 1 through 7, without gaps.
- Every day contains 1 to 5 tasks. Each task is one time block with an
  explicit minute count and a measurable outcome; each day's blocks must
  fit within 45 minutes.
- Derive titles, activities, sequencing, checkpoints, rest/review cadence,
  and deliverables from this user's exact goal, stage, constraints, and
  words. Do not impose a generic daily pattern or a subject-specific template.
- Make task titles concrete and make details executable. Progress should be
  realistic across the requested timeline, but its shape must suit the goal.
- Preserve all supplied names, quantities, dates, preferences, and constraints.
- Points are per task and must be 1 through 100, higher for the main blocks.)";

// Begins with a newline because the constraints line before it has none. The quoted sentence is
// the routine after trimming: the case that expects this block passes it with a leading space and
// a trailing newline.
const char* const kRoutineBlock = R"(
The student described, in their own words, what they want to do each day:
"Jog at 7, stretch after"
This description is the backbone of the plan. Build every day primarily
from it: keep their named activities, order, and preferences. If they
listed specific days or a weekly pattern, map it onto the numbered days
in order and repeat the pattern. Only fill gaps the description leaves
open, and stay consistent with it — never replace their activities with
your own ideas.)";

std::string expectedPrompt(const std::string& why, const std::string& constraints, bool routine) {
    return std::string(kPromptHead) + why + "\nCurrent stage: I can jog 1 km\nTimeline: exactly 7 consecutive days\n" +
           "Available time: 45 minutes per day\nConstraints/equipment: " + constraints +
           (routine ? kRoutineBlock : "") + kPromptTail;
}

TEST(GoalPlanningEngine, ModelKeysAndLabels) {
    // 17179869184 is 2^34, or 16 << 30. The boundary itself already selects the 9B model, and one
    // less selects the 4B model, so the comparison must include equality. Key and label have to
    // switch at the same value.
    EXPECT_EQ(GoalPlanningEngine::recommendedModelKey(17179869184ull), "qwen3.5-9b-mlx-4bit");
    EXPECT_EQ(GoalPlanningEngine::modelLabel(17179869184ull), "Zorvy Wren 9B");
    EXPECT_EQ(GoalPlanningEngine::recommendedModelKey(17179869183ull), "qwen3.5-4b-mlx-4bit");
    EXPECT_EQ(GoalPlanningEngine::modelLabel(17179869183ull), "Zorvy Lark 4B");
    EXPECT_EQ(GoalPlanningEngine::recommendedModelKey(8ull << 30), "qwen3.5-4b-mlx-4bit");
}

TEST(GoalPlanningEngine, PromptIsExact) {
    // Empty motivation and constraints become "Not provided" and "None stated". The routine block
    // needs both manual mode and a routine that is not blank: automatic mode ignores a filled
    // routine, and manual mode with two spaces gives the same prompt as having none.
    const struct {
        GoalPlanMode mode;
        const char *motivation, *constraints, *routine;
        std::string expected;
    } cases[] = {
        {GoalPlanMode::automatic, "", "", "", expectedPrompt("Not provided", "None stated", false)},
        {GoalPlanMode::automatic, "Health", "Bad knee", "Jog at 7, stretch after",
         expectedPrompt("Health", "Bad knee", false)},
        {GoalPlanMode::manual, "Health", "Bad knee", "  ", expectedPrompt("Health", "Bad knee", false)},
        {GoalPlanMode::manual, "Health", "Bad knee", " Jog at 7, stretch after\n",
         expectedPrompt("Health", "Bad knee", true)},
    };
    for (const auto& c : cases) {
        const std::string prompt = GoalPlanningEngine::planningPrompt(setup(c.mode, c.motivation, c.constraints, c.routine));
        EXPECT_EQ(prompt, c.expected);
        // Still fails if a final newline is added to both the engine's text and kPromptTail, a
        // change the equality check alone would let through.
        EXPECT_NE(prompt.back(), '\n');
    }
}

TEST(GoalPlanningEngine, DecodesTheObjectInsideProse) {
    // The reply is built by encoding a known draft, so the test compares a full round trip. The
    // prose and the code fence around the object must have no effect on the result.
    const std::string object = encodeGoalPlanDraft(plan(2));
    EXPECT_EQ(GoalPlanningEngine::decodeModelDraft("Here is your plan:\n```json\n" + object + "\n```\nEnjoy!", 2), plan(2));

    // All of these are decoded with 3 expected days. Braces in the wrong order count as no JSON at
    // all, while two objects in one reply or a trailing comma get as far as the decoder and fail
    // there. The last reply is well formed and holds 2 days, which shows that decoding also
    // validates the draft.
    const struct {
        std::string reply;
        std::string message;  // empty: the decoder's error
    } failures[] = {
        {"No plan today.", "The planner did not return JSON."},
        {"} first, then {", "The planner did not return JSON."},
        {"{ never closed", "The planner did not return JSON."},
        {object + " and also " + object, ""},
        {"{\"title\":\"T\",}", ""},
        {object, "Expected 3 days, received 2."},
    };
    for (const auto& f : failures) {
        // The exception type is part of the check. A planning error must carry the row's text, and
        // a decoding error is right only where that text is empty. A call that returns normally
        // reaches ADD_FAILURE, which records the failure and lets the remaining rows run.
        try {
            GoalPlanningEngine::decodeModelDraft(f.reply, 3);
            ADD_FAILURE() << f.reply;
        } catch (const GoalPlanningError& e) {
            EXPECT_EQ(e.message(), f.message) << f.reply;
        } catch (const GoalPlanDecodingError&) {
            EXPECT_EQ(f.message, "") << f.reply;
        }
    }
}

TEST(GoalPlanningEngine, ValidationStopsAtTheFirstBrokenRule) {
    // Builds as many days as there are numbers, so the day count is right and only the numbering
    // can break a rule.
    auto numbered = [](std::vector<std::int64_t> numbers) {
        GoalPlanDraft p = plan(static_cast<std::int64_t>(numbers.size()));
        for (std::size_t i = 0; i < numbers.size(); ++i) p.days[i].dayNumber = numbers[i];
        return p;
    };
    GoalPlanDraft sixTasks = plan(3);
    // Six copies of one valid task, one over the limit of 5. They sit in the second day, so a
    // check of the first day alone would miss them.
    sixTasks.days[1].tasks.resize(6, sixTasks.days[1].tasks[0]);
    GoalPlanDraft noTasks = plan(3);
    noTasks.days[2].tasks.clear();
    GoalPlanDraft blank = plan(3);
    // A space, a tab and a no-break space. Trimming only ASCII blanks would leave the last
    // character and accept the title.
    blank.days[0].tasks[0].title = " \t\u00a0";
    // Breaks two rules at once: day 1 has six tasks and day 2 is numbered 9. The expected message
    // is the one about tasks, so the rules are applied day by day; a first pass over all the
    // numbers would report the numbering instead.
    GoalPlanDraft precedence = plan(3);
    precedence.days[0].tasks.resize(6, precedence.days[0].tasks[0]);
    precedence.days[1].dayNumber = 9;

    const struct {
        GoalPlanDraft draft;
        std::int64_t expected;
        const char* message;
    } cases[] = {
        {plan(6), 7, "Expected 7 days, received 6."},
        {numbered({1, 2, 4}), 3, "Day numbering must be consecutive."},
        {numbered({0, 1, 2}), 3, "Day numbering must be consecutive."},
        {sixTasks, 3, "Every day needs 1 to 5 tasks."},
        {noTasks, 3, "Every day needs 1 to 5 tasks."},
        {blank, 3, "Every task needs a concrete title."},
        {precedence, 3, "Every day needs 1 to 5 tasks."},
    };
    for (const auto& c : cases) {
        try {
            GoalPlanningEngine::validate(c.draft, c.expected);
            ADD_FAILURE() << c.message;
        } catch (const GoalPlanningError& e) {
            EXPECT_EQ(e.description(), c.message);
        }
    }

    // Marks what validation lets through: a task title of a single newline, unlike the blank title
    // above, 500 points although the prompt asks for 1 through 100, an empty detail and an empty
    // plan title. Tightening any of these rules breaks this check.
    GoalPlanDraft loose = plan(2);
    loose.days[0].tasks[0].title = "\n";
    loose.days[1].tasks[0].points = 500;
    loose.days[1].tasks[0].detail = "";
    loose.title = "";
    EXPECT_NO_THROW(GoalPlanningEngine::validate(loose, 2));
}

TEST(GoalPlanningEngine, Scores) {
    // The score is a percentage with halves rounded up: 1/8 is 12.5 and gives 13, 995/1000 is 99.5
    // and gives 100, 994/1000 is 99.4 and gives 99. Any progress scores at least 1, so 1/1000
    // gives 1 and not 0. 150/100 is capped at 100, and a zero or negative count or total gives 0.
    const struct {
        std::int64_t completed, total, score;
    } cases[] = {{1, 8, 13}, {3, 200, 2}, {1, 1000, 1}, {2, 3, 67}, {150, 100, 100}, {0, 10, 0}, {5, 0, 0}, {1, 200, 1},
                 {-1, 10, 0}, {5, -10, 0},
                 // the edges the goals screens show: nothing done, the 1 floor, rounding up to 100
                 {0, 1000, 0}, {994, 1000, 99}, {995, 1000, 100}, {199, 200, 100}, {1, 300, 1}};
    for (const auto& c : cases) EXPECT_EQ(GoalPlanningEngine::score(c.completed, c.total), c.score) << c.completed << "/" << c.total;
}

TEST(GoalPlanningEngine, DatesCountCalendarDaysInTheGivenZone) {
    const std::string ny = "America/New_York";
    // Only the start, hour and minute matter to these cases. The plan is 10 days long, so every
    // positive day asked for below lies inside it.
    auto answers = [](Instant start, std::int64_t hour, std::int64_t minute) {
        return GoalSetupAnswers("g", "", "", 10, 30, start, "", hour, minute, false, false, GoalPlanMode::automatic, "");
    };
    // Starts at 15:40, yet day 1 is expected at local midnight, 05:00Z, so the time of day of the
    // start is dropped. The 07:30 reminder is then 12:30Z at the offset of -05:00.
    const auto march2 = answers(at("2026-03-02T15:40:00-05:00"), 7, 30);
    const auto march7 = answers(at("2026-03-07T10:00:00-05:00"), 2, 30);
    const auto oct31 = answers(at("2026-10-31T12:00:00-04:00"), 1, 30);
    // Day numbers count from 1, and 0 or -5 give the same dates as day 1. For the March change,
    // day 3 falls at 04:00Z; adding 48 hours to the first midnight would give 05:00Z, an hour
    // late.
    const struct {
        const GoalSetupAnswers* setup;
        std::int64_t day;
        const char *date, *reminder;
    } cases[] = {
        {&march2, 1, "2026-03-02T05:00:00Z", "2026-03-02T12:30:00Z"},
        {&march2, 0, "2026-03-02T05:00:00Z", "2026-03-02T12:30:00Z"},
        {&march2, -5, "2026-03-02T05:00:00Z", "2026-03-02T12:30:00Z"},
        {&march2, 3, "2026-03-04T05:00:00Z", "2026-03-04T12:30:00Z"},
        {&march2, 2, "2026-03-03T05:00:00Z", "2026-03-03T12:30:00Z"},
        // Clocks jump from 02:00 to 03:00 on 8 March: midnights 23 hours apart, 02:30 → 03:00.
        {&march7, 2, "2026-03-08T05:00:00Z", "2026-03-08T07:00:00Z"},
        {&march7, 3, "2026-03-09T04:00:00Z", "2026-03-09T06:30:00Z"},
        // Clocks go back from 02:00 to 01:00 on 1 November: 01:30 is taken at its first occurrence.
        {&oct31, 2, "2026-11-01T04:00:00Z", "2026-11-01T05:30:00Z"},
        {&oct31, 3, "2026-11-02T05:00:00Z", "2026-11-02T06:30:00Z"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GoalPlanningEngine::date(c.day, *c.setup, ny), at(c.date)) << c.date;
        EXPECT_EQ(GoalPlanningEngine::reminderDate(c.day, *c.setup, ny), at(c.reminder)) << c.reminder;
    }
    // São Paulo skipped midnight on 4 November 2018: that day began at 01:00.
    const auto saoPaulo = answers(at("2018-11-03T12:00:00-03:00"), 0, 0);
    // The day's first instant is 01:00 at the new offset of -02:00, which is 03:00Z. The following
    // day has its midnight again, at 02:00Z, only 23 hours later.
    EXPECT_EQ(GoalPlanningEngine::date(2, saoPaulo, "America/Sao_Paulo"), at("2018-11-04T03:00:00Z"));
    EXPECT_EQ(GoalPlanningEngine::date(3, saoPaulo, "America/Sao_Paulo"), at("2018-11-05T02:00:00Z"));
    // 15:40 in New York is 01:40 of the next day in Tashkent.
    EXPECT_EQ(GoalPlanningEngine::date(1, march2, "Asia/Tashkent"), at("2026-03-03T00:00:00+05:00"));
}

}  // namespace
}  // namespace zorvy

TEST(LocalCalendarDayLabel, ThreeFieldsInTheLocalesOrderAndZone) {
    // 14 March 2025 at 20:30 UTC: still Friday in New York, already Saturday in Tashkent.
    const zorvy::Instant evening = std::chrono::sys_days(std::chrono::year(2025) / 3 / 14) + std::chrono::hours(20) +
                            std::chrono::minutes(30);
    // The zone decides the day and the locale decides the order, the words and the punctuation.
    // The two en_US rows differ only in zone: 20:30 UTC is 16:30 in New York and 01:30 of the next
    // day in Tashkent.
    const struct {
        const char* locale;
        const char* zone;
        const char* label;
    } cases[] = {
        {"en_US", "America/New_York", "Fri, Mar 14"},
        {"en_US", "Asia/Tashkent", "Sat, Mar 15"},
        {"ru_RU", "America/New_York", "пт, 14 мар."},
        {"de_DE", "UTC", "Fr., 14. M\u00e4rz"},
    };
    for (const auto& c : cases) EXPECT_EQ(zorvy::LocalCalendar::dayLabel(evening, c.locale, c.zone), c.label) << c.locale << " " << c.zone;
}
