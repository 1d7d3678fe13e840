// The reminder time grammar at a fixed now: Wednesday 6 May 2026, 10:30 in Tashkent (+05:00,
// no daylight saving), and daylight-saving days in New York.
#include "GoalsTestSupport.h"
#include "goals/ReminderTools.h"
#include "tools/ToolContractError.h"

#include <gtest/gtest.h>

namespace zorvy {
namespace {

using goals_testing::at;

// Checks how reminder arguments and free user text become instants, by running ReminderTools
// against a frozen clock and comparing the results as ISO strings. The fixture passes JSON text to
// occurrenceTimes and either lists the moments or returns the message of the ToolContractError
// thrown. Expected values are local wall times, so a scoped time zone has to be in force while
// times are both read and formatted. The cases run from single moments and failures through
// repeats, explicit lists and whole sentences to daylight-saving days in a second zone.
std::string iso(Instant t) { return AgentDate::isoString(t); }

class ReminderTimeTest : public ::testing::Test {
protected:
    // Does not catch anything: arguments that are refused end the test with an exception instead
    // of looking like an empty list.
    std::vector<std::string> moments(const std::string& argumentsJSON) {
        std::vector<std::string> out;
        for (Instant t : ReminderTools::occurrenceTimes(Json::parse(argumentsJSON), now)) out.push_back(iso(t));
        return out;
    }
    // Turns a ToolContractError into its message; an exception of another type escapes and fails
    // the test.
    std::string error(const std::string& argumentsJSON) {
        try {
            ReminderTools::occurrenceTimes(Json::parse(argumentsJSON), now);
        } catch (const ToolContractError& e) {
            return e.message();
        }
        // Equals none of the expected messages, so arguments that are wrongly accepted show up as
        // a plain mismatch.
        return "<no error>";
    }

    // A member, so the zone holds for the whole test body, including the formatting of results
    // after parsing.
    zorvy::testing::ScopedTimeZone zone{"Asia/Tashkent"};
    Instant now = at("2026-05-06T10:30:00+05:00");
};

// The suffix matches iso's six fractional digits, so expectations written this way are whole
// seconds.
std::string tashkent(const std::string& local) { return local + ".000000+05:00"; }

// A bare clock time that has passed moves on a day: "9am" at 10:30 gives 7 May. "today at 9am"
// keeps its date and stays in the past, and "wednesday at 9am", said on a Wednesday after nine,
// means 13 May.
TEST_F(ReminderTimeTest, SingleMomentsFromRelativeAndAbsoluteKeys) {
    // A bare number is seconds, so 90 gives 10:31:30. An empty "in" counts as absent and lets "at"
    // decide. A moment with its own offset is converted: 08:15Z is 13:15 in Tashkent.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"in": "10m"})", "2026-05-06T10:40:00"},
        {R"({"in": "an hour"})", "2026-05-06T11:30:00"},
        {R"({"in": "a minute"})", "2026-05-06T10:31:00"},
        {R"({"in": 90})", "2026-05-06T10:31:30"},
        {R"({"in": {"amount": 20, "unit": "minutes"}})", "2026-05-06T10:50:00"},
        {R"({"in": {"value": "half", "units": "h"}})", "2026-05-06T11:00:00"},
        {R"({"in": "10 Minutes"})", "2026-05-06T10:40:00"},
        {R"({"in": "1h30m"})", "2026-05-06T11:30:00"},
        {R"({"delay": "2 days"})", "2026-05-08T10:30:00"},
        {R"({"in": "", "at": "2026-05-06 18:00"})", "2026-05-06T18:00:00"},
        {R"({"at": "9am"})", "2026-05-07T09:00:00"},
        {R"({"at": "today at 9am"})", "2026-05-06T09:00:00"},
        {R"({"at": "tomorrow at 9"})", "2026-05-07T09:00:00"},
        {R"({"at": "noon"})", "2026-05-06T12:00:00"},
        {R"({"at": "midnight"})", "2026-05-07T00:00:00"},
        {R"({"at": "12am"})", "2026-05-07T00:00:00"},
        {R"({"at": "12pm"})", "2026-05-06T12:00:00"},
        {R"({"at": "7 p.m."})", "2026-05-06T19:00:00"},
        {R"({"at": "monday at 14:30"})", "2026-05-11T14:30:00"},
        {R"({"at": "wednesday at 9am"})", "2026-05-13T09:00:00"},
        {R"({"at": "2026-05-20 at 7pm"})", "2026-05-20T19:00:00"},
        // Whole words only: "afternoon" holds "noon", yet the clock decides.
        {R"({"at": "tomorrow afternoon at 3pm"})", "2026-05-07T15:00:00"},
        {R"({"when": "2026-05-09T08:15:00Z"})", "2026-05-09T13:15:00"},
    };
    // Compares with a one-element list, so a case that yields extra moments fails too.
    for (const auto& [arguments, expected] : cases) EXPECT_EQ(moments(arguments), std::vector{tashkent(expected)}) << arguments;
}

// Once a relative key is present, its failure is final and names the interval or the unit. The
// unit is quoted as it was given, with case and spaces kept in the object form.
TEST_F(ReminderTimeTest, FailuresCarryExactlyOneOfTheThreeMessages) {
    // The text "600" has no unit and is refused, although the number 90 is accepted above. "1e999
    // days" as text reports "e" as its unit, while the object form takes the whole amount and runs
    // past the calendar. One bad entry refuses a whole "times" list.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"in": "in 10 minutes"})", "Missing reminder interval"},
        {R"({"in": "2 fortnights"})", "Unsupported reminder interval unit: fortnights"},
        {R"({"in": {"amount": 2, "unit": " Fortnights "}})", "Unsupported reminder interval unit:  Fortnights "},
        {R"({"in": "600"})", "Missing reminder interval"},
        {R"({"in": {"unit": "m"}})", "Missing reminder interval"},
        // A null is present, so the absolute key is never tried.
        {R"({"in": null, "at": "2026-05-06 18:00"})", "Missing reminder interval"},
        {R"({"at": "monday 14:30"})", "Invalid reminder time"},
        {R"({"at": "at 25"})", "Invalid reminder time"},
        {R"({"at": "at 9:75"})", "Invalid reminder time"},
        {R"({"at": "tomorrow"})", "Invalid reminder time"},
        {R"({"at": "   "})", "Invalid reminder time"},
        {R"({"text": "no time"})", "Invalid reminder time"},
        {R"({"times": ["2026-05-07T09:00", "banana"]})", "Invalid reminder time"},
        {R"({"in": "5m", "repeat_count": 3})", "Missing reminder interval"},
        // Amounts beyond the calendar: no overflow, an invalid time.
        {R"({"in": 1e300})", "Invalid reminder time"},
        {R"({"in": "1e999 days"})", "Unsupported reminder interval unit: e"},
        {R"({"in": {"amount": "1e999", "unit": "days"}})", "Invalid reminder time"},
        {R"({"in": {"amount": -1e20, "unit": "w"}})", "Invalid reminder time"},
        {R"({"in": "5m", "repeat_count": 50, "repeat_every": {"amount": 1e15, "unit": "s"}})", "Invalid reminder time"},
    };
    for (const auto& [arguments, expected] : cases) EXPECT_EQ(error(arguments), expected) << arguments;
}

// The first moment comes from "in" and the spacing is added after it: 10:35, then 11:35 and 12:35
// for three times an hour apart.
TEST_F(ReminderTimeTest, RepeatsAndExplicitLists) {
    EXPECT_EQ(moments(R"({"in": "5m", "repeat_count": 3, "repeat_every": "1h"})"),
              (std::vector{tashkent("2026-05-06T10:35:00"), tashkent("2026-05-06T11:35:00"),
                           tashkent("2026-05-06T12:35:00")}));
    EXPECT_EQ(moments(R"({"in": "5m", "repeat_count": "3", "every": {"amount": 1, "unit": "d"}})"),
              (std::vector{tashkent("2026-05-06T10:35:00"), tashkent("2026-05-07T10:35:00"),
                           tashkent("2026-05-08T10:35:00")}));
    // A count of 80 is cut to 50 moments, not refused.
    EXPECT_EQ(moments(R"({"in": "5m", "repeat_count": 80, "interval": 60})").size(), 50u);
    // The counts are pasted in as raw JSON, so null and an empty string are tried as well as
    // numbers. They all mean one moment and need no spacing, unlike the count of 3 without spacing
    // that fails above.
    for (const char* count : {"1", "0", "-4", "2.5", "null", "\"\""})
        EXPECT_EQ(moments(std::string(R"({"in": "5m", "repeat_count": )") + count + "}").size(), 1u) << count;
    // "repeat_count" present (even as null) hides "count".
    EXPECT_EQ(moments(R"({"in": "5m", "repeat_count": null, "count": 3, "every": "1h"})").size(), 1u);
    // With "repeat_count" absent, "count" is read in its place.
    EXPECT_EQ(moments(R"({"in": "5m", "count": 2, "every": "1h"})").size(), 2u);

    // "times" wins over every other key, in its own order, without repeats.
    EXPECT_EQ(moments(R"({"times": ["2026-05-07T09:00", "tomorrow at 6pm"], "repeat_count": 5, "in": "1m"})"),
              (std::vector{tashkent("2026-05-07T09:00:00"), tashkent("2026-05-07T18:00:00")}));
    // Sixty different minutes, 10:00 to 10:59, zero-padded to stay valid. Being distinct, they can
    // only come down to 50 through the limit, not through the removal of repeats.
    Json sixty = Json::array();
    for (int i = 0; i < 60; ++i) sixty.push_back("2026-06-01T10:" + std::string(i < 10 ? "0" : "") + std::to_string(i));
    EXPECT_EQ(ReminderTools::occurrenceTimes(Json{{"times", sixty}}, now).size(), 50u);
    // An empty list, or a "times" that is not a list, is passed over and "in" decides.
    EXPECT_EQ(moments(R"({"times": [], "in": "10m"})"), std::vector{tashkent("2026-05-06T10:40:00")});
    EXPECT_EQ(moments(R"({"times": "2026-05-07T09:00", "in": "10m"})"), std::vector{tashkent("2026-05-06T10:40:00")});
}

// Finding no time in a sentence is an ordinary result here, an empty optional, and so is an amount
// too large for the calendar.
TEST_F(ReminderTimeTest, UserText) {
    // "cabin 2 weeks" contains the letters "in 2 weeks"; matching inside words would give 20 May
    // instead of today at 17:00.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"remind me in 10 minutes to stretch", "2026-05-06T10:40:00"},
        {"In an hour", "2026-05-06T11:30:00"},
        {"in half hour", "2026-05-06T11:00:00"},
        {"after 2 weeks", "2026-05-20T10:30:00"},
        {"within 3 days", "2026-05-09T10:30:00"},
        {"tomorrow at 9am", "2026-05-07T09:00:00"},
        {"remind me about the meeting", std::nullopt},
        // "before" is not "in", nor is "within" inside another word.
        {"book the cabin 2 weeks before, at 5pm", "2026-05-06T17:00:00"},
        {"remind me in 99999999999999999999 days", std::nullopt},
    };
    for (const auto& [request, expected] : cases) {
        auto t = ReminderTools::parseTimeFromUserText(request, now);
        // Both sides become optional strings, so a missing time is compared without being
        // dereferenced.
        EXPECT_EQ(t ? std::optional(iso(*t)) : std::nullopt, expected ? std::optional(tashkent(*expected)) : std::nullopt)
            << request;
    }
}

TEST_F(ReminderTimeTest, ArgumentReaders) {
    // The blank "text" is skipped in both readers. firstPresentValue then yields the null of
    // "title", while firstString goes on to usable text, writes the number 5 as "5" and returns an
    // empty string when nothing is left.
    const Json a = Json::parse(R"({"text": "  ", "title": null, "message": "Pay", "n": 5})");
    EXPECT_EQ(ReminderTools::firstPresentValue(a, {"text", "title"}), Json(nullptr));
    EXPECT_EQ(ReminderTools::firstString(a, {"text", "message"}), "Pay");
    EXPECT_EQ(ReminderTools::firstString(a, {"n"}), "5");
    EXPECT_EQ(ReminderTools::firstString(a, {"text", "missing"}), "");
}

TEST(ReminderTimeDaylightSaving, CalendarDaysAndSkippedWallTimes) {
    zorvy::testing::ScopedTimeZone zone{"America/New_York"};
    // Saturday 7 March 2026 10:00 EST; the clocks go forward at 02:00 on 8 March.
    const Instant saturday = at("2026-03-07T10:00:00-05:00");
    // Takes the first moment; at(0) throws if there is none.
    auto one = [&](const std::string& arguments) {
        return iso(ReminderTools::occurrenceTimes(Json::parse(arguments), saturday).at(0));
    };
    // A calendar day is 23 hours here, a relative day 24.
    EXPECT_EQ(one(R"({"at": "tomorrow at 10am"})"), "2026-03-08T10:00:00.000000-04:00");
    // 24 hours after 10:00 at -05:00 is 11:00 at -04:00, because the clock skipped an hour in
    // between.
    EXPECT_EQ(one(R"({"in": "1 day"})"), "2026-03-08T11:00:00.000000-04:00");
    EXPECT_EQ(one(R"({"at": "sunday at 9am"})"), "2026-03-08T09:00:00.000000-04:00");
    // 02:30 does not exist on 8 March: no natural-wording candidate.
    EXPECT_FALSE(ReminderTools::parseAbsoluteNaturalTime("tomorrow at 2:30am", saturday));
    // An explicit date gets the same answer as "tomorrow": an empty result, not a time shifted to
    // 03:30.
    EXPECT_FALSE(ReminderTools::parseAbsoluteNaturalTime("2026-03-08 at 2:30am", saturday));
    // Repeated 01:30 on 1 November: the first occurrence (still daylight time).
    EXPECT_EQ(iso(*ReminderTools::parseAbsoluteNaturalTime("2026-11-01 at 1:30am", saturday)),
              "2026-11-01T01:30:00.000000-04:00");
    // The next-day move of a past time keeps the wall time across the change.
    const Instant saturdayEvening = at("2026-03-07T23:00:00-05:00");
    // 22:00 is already past at 23:00, so it moves to 8 March. Adding 24 hours instead would give
    // 23:00 at -04:00.
    EXPECT_EQ(iso(*ReminderTools::parseAbsoluteNaturalTime("at 22:00", saturdayEvening)),
              "2026-03-08T22:00:00.000000-04:00");
}

}  // namespace
}  // namespace zorvy
