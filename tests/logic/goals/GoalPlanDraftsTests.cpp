// Setup answers and plan drafts: normalisation by the constructors, strict JSON decoding.
#include "goals/GoalPlanDrafts.h"

#include "common/JSONText.h"

#include "logic/goals/GoalsTestSupport.h"

#include <gtest/gtest.h>

namespace zorvy {
namespace {

using goals_testing::at;

// Every text is padded with white space, so the trimming shows in each one; the four numbers go in
// unchanged for the constructor to limit.
GoalSetupAnswers built(std::int64_t days, std::int64_t minutes, std::int64_t hour, std::int64_t minute) {
    return GoalSetupAnswers("  Learn Go\n", "   ", " Beginner ", days, minutes, at("2026-03-02T10:00:00Z"), "\tNone\n",
                            hour, minute, false, true, GoalPlanMode::manual, "\n Walk, then code \n");
}

TEST(GoalSetupAnswers, ConstructorTrimsAndHolds) {
    const struct {
        std::int64_t days, minutes, hour, minute;
        std::int64_t heldDays, heldMinutes, heldHour, heldMinute;
    } cases[] = {
        {0, 3, -1, -5, 1, 5, 0, 0},
        {400, 1000, 24, 75, 365, 720, 23, 59},
        {7, 45, 8, 30, 7, 45, 8, 30},
    };
    // Values outside a range move to its nearest end: days 1 to 365, minutes per day 5 to 720,
    // hour 0 to 23, minute 0 to 59. A minute of 75 becomes 59 and does not carry into the hour.
    // The last row lies within all ranges and stays as given.
    for (const auto& c : cases) {
        const auto a = built(c.days, c.minutes, c.hour, c.minute);
        EXPECT_EQ(a.timelineDays, c.heldDays);
        EXPECT_EQ(a.minutesPerDay, c.heldMinutes);
        EXPECT_EQ(a.reminderHour, c.heldHour);
        EXPECT_EQ(a.reminderMinute, c.heldMinute);
    }
    auto a = built(7, 45, 8, 30);
    EXPECT_EQ(a.goal, "Learn Go");
    // Text of only spaces becomes empty and is accepted, so an empty motivation is a valid state.
    EXPECT_EQ(a.motivation, "");
    EXPECT_EQ(a.currentStage, "Beginner");
    EXPECT_EQ(a.constraints, "None");
    EXPECT_EQ(a.dailyRoutine, "Walk, then code");
    a.timelineDays = 0;  // assignments are not normalised
    EXPECT_EQ(a.timelineDays, 0);
}

TEST(GoalSetupAnswers, EncodesAndDecodesEveryField) {
    const auto a = built(7, 45, 8, 30);
    EXPECT_EQ(decodeGoalSetupAnswers(encodeGoalSetupAnswers(a)), a);

    Json j = Json::parse(encodeGoalSetupAnswers(a));
    j["timelineDays"] = 0;
    // A stored 0 comes back as 0, where the constructor would have made it 1. Code that reads
    // decoded answers cannot rely on the constructor's ranges.
    EXPECT_EQ(decodeGoalSetupAnswers(j.dump()).timelineDays, 0);  // decoding neither trims nor clamps
    // The variants start from j, which was just decoded successfully, so each failure is due to
    // the one field changed.
    Json missing = j;
    missing.erase("dailyRoutine");
    EXPECT_THROW(decodeGoalSetupAnswers(missing.dump()), GoalPlanDecodingError);
    Json wrongMode = j;
    wrongMode["planMode"] = "Manual";
    EXPECT_THROW(decodeGoalSetupAnswers(wrongMode.dump()), GoalPlanDecodingError);
    Json wrongType = j;
    // The number 1 is not taken for true.
    wrongType["appReminders"] = 1;
    EXPECT_THROW(decodeGoalSetupAnswers(wrongType.dump()), GoalPlanDecodingError);
}

TEST(GoalPlanMode, TextIsExact) {
    EXPECT_EQ(goalPlanModeFromText("manual"), GoalPlanMode::manual);
    EXPECT_EQ(goalPlanModeFromText("automatic"), GoalPlanMode::automatic);
    // Matching is by exact spelling. Here an unknown text gives nullopt, which leaves the choice
    // to the caller; the decoder below throws instead.
    EXPECT_EQ(goalPlanModeFromText("Manual"), std::nullopt);
    EXPECT_EQ(goalPlanModeFromText("auto"), std::nullopt);
    EXPECT_EQ(decodeGoalPlanMode(encodeGoalPlanMode(GoalPlanMode::manual)), GoalPlanMode::manual);
    // The decoder reads JSON, hence the quotes inside the text: this is a well-formed string with
    // an unknown mode.
    EXPECT_THROW(decodeGoalPlanMode("\"other\""), GoalPlanDecodingError);
}

TEST(GoalPlanDrafts, TaskConstructorHoldsPointsDecodingDoesNot) {
    // Points are held between 1 and 100, so 0 becomes 1 and 250 becomes 100.
    EXPECT_EQ(GoalPlanTaskDraft("t", "d", "g", 0).points, 1);
    EXPECT_EQ(GoalPlanTaskDraft("t", "d", "g", 250).points, 100);
    // Decoding keeps 250 and the spaces around the title, so a decoded task may hold values the
    // constructor would never produce.
    EXPECT_EQ(decodeGoalPlanTaskDraft(R"({"title":" t ","detail":"","target":"x","points":250})").points, 250);
    EXPECT_EQ(decodeGoalPlanTaskDraft(R"({"title":" t ","detail":"","target":"x","points":250})").title, " t ");
}

TEST(GoalPlanDrafts, DecodingIsStrict) {
    // Strict does not mean closed: the unknown key "extra" is ignored, and the result equals a
    // draft built without it.
    const char* good = R"({"title":"T","summary":"S","category":"c","extra":[1],"days":[
        {"day_number":1,"title":"D","focus":"F","tasks":[{"title":"a","detail":"b","target":"c","points":5}]}]})";
    const GoalPlanDraft decoded = decodeGoalPlanDraft(good);
    EXPECT_EQ(decoded, GoalPlanDraft("T", "S", "c", {GoalPlanDayDraft(1, "D", "F", {GoalPlanTaskDraft("a", "b", "c", 5)})}));
    // Encoding and decoding again loses nothing that the draft holds.
    EXPECT_EQ(decodeGoalPlanDraft(encodeGoalPlanDraft(decoded)), decoded);
    // A plan without days decodes; only a missing or mistyped list is an error.
    EXPECT_TRUE(decodeGoalPlanDraft(R"({"title":"T","summary":"S","category":"c","days":[]})").days.empty());

    // Each text breaks one rule. Keys must match exactly, so "dayNumber" is not "day_number".
    // Numbers must be whole: no strings, fractions or booleans, and 18446744073709551615, which
    // exceeds a signed 64-bit integer, is refused rather than wrapped. Null does not stand in for
    // text. The syntax is plain JSON, without trailing commas, comments or single quotes, and the
    // outermost value must be an object.
    const char* rejected[] = {
        R"({"title":"T","summary":"S","category":"c","days":[{"dayNumber":1,"title":"D","focus":"F","tasks":[]}]})",
        R"({"title":"T","summary":"S","category":"c","days":[{"day_number":"1","title":"D","focus":"F","tasks":[]}]})",
        R"({"title":"T","summary":"S","category":"c","days":[{"day_number":1.5,"title":"D","focus":"F","tasks":[]}]})",
        R"({"title":"T","summary":"S","category":"c","days":[{"day_number":true,"title":"D","focus":"F","tasks":[]}]})",
        R"({"title":"T","summary":"S","category":"c","days":[{"day_number":1,"title":"D","focus":"F","tasks":{}}]})",
        R"({"title":"T","summary":"S","category":"c","days":[{"day_number":1,"title":"D","focus":"F","tasks":[
            {"title":"a","detail":"b","target":"c","points":"5"}]}]})",
        R"({"title":"T","summary":"S","category":"c","days":[{"day_number":1,"title":"D","focus":"F","tasks":[
            {"title":"a","detail":"b","target":"c","points":18446744073709551615}]}]})",
        R"({"title":"T","summary":null,"category":"c","days":[]})",
        R"({"title":"T","category":"c","days":[]})",
        R"({"title":"T","summary":"S","category":"c","days":[],})",
        R"({"title":"T","summary":"S","category":"c","days":[]} // note)",
        R"({'title':'T'})",
        R"([1])",
    };
    for (const char* text : rejected) EXPECT_THROW(decodeGoalPlanDraft(text), GoalPlanDecodingError) << text;
}

}  // namespace
}  // namespace zorvy
