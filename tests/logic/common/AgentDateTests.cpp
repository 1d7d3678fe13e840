/*
 * Checks the conversion between instants and ISO 8601 text in both directions. Expected instants
 * are built from UTC fields by utc(), so the time zone logic under test takes no part in making
 * them. Text without an offset is read as local time, so those expectations hold only while the
 * zone is Asia/Tashkent; tests that need another zone switch it with ScopedTimeZone.
 */
#include "common/AgentDate.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace zorvy;
using namespace std::chrono;

namespace {
// Adds the time of day to the day count as plain durations, so instants before 1970 work too:
// 1969-12-31 23:00 plus 1 microsecond is -24 h + 23 h + 1 us, which is one microsecond after -1 h.
Instant utc(int y, unsigned m, unsigned d, int h, int mi, int s = 0, int us = 0) {
    auto days = sys_days(year(y) / month(m) / day(d));
    return Instant(duration_cast<system_clock::duration>(days.time_since_epoch() + hours(h) + minutes(mi) +
                                                         seconds(s) + microseconds(us)));
}
}  // namespace

TEST(AgentDate, WritesLocalTimeWithColonOffset) {
    // CTest pins Asia/Tashkent (+05:00, no daylight saving).
    EXPECT_EQ(AgentDate::isoString(utc(2024, 3, 5, 9, 7, 9, 250000)), "2024-03-05T14:07:09.250000+05:00");
    // The zone changes after a first call has already formatted in +05:00, so an offset remembered
    // from that call would fail the next check.
    zorvy::testing::ScopedTimeZone tz("UTC");
    EXPECT_EQ(AgentDate::isoString(utc(2024, 3, 5, 9, 7, 9, 250000)), "2024-03-05T09:07:09.250000+00:00");
}

TEST(AgentDate, FollowsTimeZoneChangesAndDaylightSaving) {
    zorvy::testing::ScopedTimeZone tz("America/New_York");
    // New York is five hours behind UTC in January and four in July, so the offset has to come
    // from the formatted instant, not from today's rules.
    EXPECT_EQ(AgentDate::isoString(utc(2024, 1, 15, 12, 0)), "2024-01-15T07:00:00.000000-05:00");
    EXPECT_EQ(AgentDate::isoString(utc(2024, 7, 15, 12, 0)), "2024-07-15T08:00:00.000000-04:00");
}

TEST(AgentDate, RoundTripsAtMicrosecondPrecision) {
    // The leap day with the largest fraction, an instant before the epoch whose count is negative,
    // and 2^31 seconds, one more than a signed 32-bit counter holds.
    for (auto instant : {utc(2024, 2, 29, 23, 59, 59, 999999), utc(1969, 12, 31, 23, 0, 0, 1), utc(2038, 1, 19, 3, 14, 8)}) {
        auto text = AgentDate::isoString(instant);
        auto back = AgentDate::parse(text);
        ASSERT_TRUE(back) << text;
        // Compared in microseconds because the text carries six fractional digits, while the clock
        // itself may count in finer steps.
        EXPECT_EQ(AgentDate::microsecondsSinceEpoch(*back), AgentDate::microsecondsSinceEpoch(instant)) << text;
    }
}

TEST(AgentDate, ParsesEveryAcceptedForm) {
    struct Case {
        const char* text;
        Instant expected;
    } cases[] = {
        {"2024-05-01T10:30:00.123456+05:00", utc(2024, 5, 1, 5, 30, 0, 123456)},
        {"2024-05-01T10:30:00.123+02:00", utc(2024, 5, 1, 8, 30, 0, 123000)},
        {"2024-05-01T10:30:00+05:00", utc(2024, 5, 1, 5, 30)},
        {"2024-05-01T10:30:00.500000", utc(2024, 5, 1, 5, 30, 0, 500000)},  // local (+05:00)
        {"2024-05-01T10:30:00.250", utc(2024, 5, 1, 5, 30, 0, 250000)},
        {"2024-05-01T10:30:00", utc(2024, 5, 1, 5, 30)},
        {"2024-05-01 10:30", utc(2024, 5, 1, 5, 30)},
        {"2024-05-01", utc(2024, 4, 30, 19, 0)},  // local midnight
        {"2024-05-01T10:30:00Z", utc(2024, 5, 1, 10, 30)},
        {"2024-05-01T10:30:00.750Z", utc(2024, 5, 1, 10, 30, 0, 750000)},
        {" \t2024-05-01T10:30:00+05:00\t ", utc(2024, 5, 1, 5, 30)},
    };
    for (const auto& c : cases) {
        auto got = AgentDate::parse(c.text);
        ASSERT_TRUE(got) << c.text;
        EXPECT_EQ(AgentDate::microsecondsSinceEpoch(*got), AgentDate::microsecondsSinceEpoch(c.expected)) << c.text;
    }
}

TEST(AgentDate, RejectsEverythingElse) {
    // Spaces and tabs around a date are accepted, but a trailing newline is not. The fields must
    // also form a real date and time, so month 13, 30 February and 25:00 give nothing.
    for (const char* text : {"", "   ", "tomorrow", "2024-05-01T10:30:00+05:00\n", "2024-13-01", "2024-02-30",
                             "2024-05-01T25:00", "05/01/2024",
                             // Beyond the clock's range: nothing, not an overflowed instant.
                             "20602-5-07T09:00", "9999-12-31T23:59:59.000000+00:00", "2300-01-01"}) {
        EXPECT_FALSE(AgentDate::parse(text)) << text;
    }
}
