// Recurrence expansion of the local calendar: sub-daily rules give exactly libical's
// occurrences, and rules, zones and files built to never finish are read in bounded work.
#include "calendar/LocalCalendarStore.h"

#include "TestSupport.h"

#include "calendar/IcalLibrary.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace zorvy::calendar {
namespace {

using namespace std::chrono;

// 2026-03-02T01:00:00Z and ninety days on.
const Instant kFrom{seconds(1772413200)};
const Instant kTo = kFrom + hours(24 * 90);

std::string oneEvent(const std::string& start, const std::string& rules, const std::string& zone = "") {
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Test//EN\r\n" + zone +
           "BEGIN:VEVENT\r\nUID:series\r\nDTSTAMP:20260101T000000Z\r\nDTSTART" + start +
           "\r\nDURATION:PT30M\r\nSUMMARY:Series\r\n" + rules + "END:VEVENT\r\nEND:VCALENDAR\r\n";
}

std::set<std::int64_t> startsOf(const std::vector<LocalEvent>& events) {
    std::set<std::int64_t> out;
    for (const auto& e : events) out.insert(duration_cast<seconds>(e.start.time_since_epoch()).count());
    return out;
}

// libical's own expansion of `rule` from `start` (a DATE-TIME in UTC or in a built-in zone),
// the starts of the occurrences overlapping [kFrom, kTo) of 30-minute events.
std::set<std::int64_t> libicalStarts(const std::string& start, const std::string& rule) {
    const IcalFunctions& ical = IcalLibrary::get();
    icalproperty* dtstart = ical.icalproperty_new_from_string(("DTSTART" + start).c_str());
    icaltimetype first = ical.icalproperty_get_dtstart(dtstart);
    if (icalparameter* tzid = ical.icalproperty_get_first_parameter(dtstart, ICAL_TZID_PARAMETER))
        first = ical.icaltime_set_timezone(&first,
                                           ical.icaltimezone_get_builtin_timezone(ical.icalparameter_get_tzid(tzid)));
    icalrecur_iterator* it = ical.icalrecur_iterator_new(ical.icalrecurrencetype_from_string(rule.c_str()), first);
    std::set<std::int64_t> out;
    const auto from = duration_cast<seconds>(kFrom.time_since_epoch()).count();
    const auto to = duration_cast<seconds>(kTo.time_since_epoch()).count();
    for (icaltimetype t = ical.icalrecur_iterator_next(it); !ical.icaltime_is_null_time(t);
         t = ical.icalrecur_iterator_next(it)) {
        const auto at = static_cast<std::int64_t>(ical.icaltime_as_timet_with_zone(t, t.zone));
        if (at >= to) break;
        if (at + 1800 > from) out.insert(at);
    }
    ical.icalrecur_iterator_free(it);
    ical.icalproperty_free(dtstart);
    return out;
}

TEST(LocalCalendarRecurrence, RulesGiveLibicalsOccurrences) {
    struct Case {
        std::string start, rule;
    };
    const std::vector<Case> cases = {
        {":20260302T091500Z", "FREQ=HOURLY;INTERVAL=5;COUNT=40"},
        {":20260302T091500Z", "FREQ=MINUTELY;INTERVAL=90;BYDAY=TU,TH;UNTIL=20260401T000000Z"},
        {":20260302T091500Z", "FREQ=HOURLY;BYDAY=MO,TU,WE,TH,FR;BYHOUR=9,13,17;BYMINUTE=0,30;COUNT=200"},
        {":20260302T091500Z", "FREQ=SECONDLY;INTERVAL=7200;COUNT=30"},
        {":20260302T091500Z", "FREQ=MINUTELY;INTERVAL=15;BYHOUR=9,10;UNTIL=20260310T000000Z"},
        {":20260302T091500Z", "FREQ=HOURLY;INTERVAL=6;BYMONTHDAY=1,17;BYMONTH=3,4,5"},
        {":20260302T091500Z", "FREQ=MINUTELY;INTERVAL=45;BYSECOND=0,30;BYYEARDAY=70,100;UNTIL=20260601T000000Z"},
        {";TZID=Europe/Berlin:20260327T221500", "FREQ=HOURLY;INTERVAL=3;COUNT=30"},
        {";TZID=Asia/Tashkent:20260301T080000", "FREQ=HOURLY;INTERVAL=24;BYDAY=SU;COUNT=10"},
        {":20260302T091500Z", "FREQ=DAILY;COUNT=10"},
        {":20260302T091500Z", "FREQ=DAILY;INTERVAL=3;BYDAY=MO,WE,FR;UNTIL=20260501T000000Z"},
        {";TZID=Europe/Berlin:20260320T083000", "FREQ=DAILY;BYHOUR=9,18;BYMINUTE=0,30;COUNT=60"},
        {":20250101T070000Z", "FREQ=DAILY;BYMONTH=3,4;BYMONTHDAY=1,2,3,10,17"},
        {":20260213T100000Z", "FREQ=MONTHLY;BYDAY=FR;BYMONTHDAY=13"},
        {":20260131T100000Z", "FREQ=MONTHLY;BYMONTHDAY=-1;BYHOUR=10,16"},
        {":20250410T100000Z", "FREQ=YEARLY;BYYEARDAY=100"},
        {":20260302T100000Z", "FREQ=WEEKLY;BYDAY=MO,TH;BYMONTH=3,5"},
    };
    for (const auto& c : cases) {
        const std::string text = oneEvent(c.start, "RRULE:" + c.rule + "\r\n");
        const auto listed = startsOf(LocalCalendarStore::eventsInText(text, kFrom, kTo));
        const auto expected = libicalStarts(c.start, c.rule);
        EXPECT_FALSE(expected.empty()) << c.rule;
        EXPECT_EQ(listed, expected) << c.rule;
    }
}

// A series that began long ago (more steps before the window than one series may walk), with
// no COUNT, lists the window's own occurrences.
TEST(LocalCalendarRecurrence, AnOldSubDailySeriesListsTheAskedWindow) {
    const std::string text = oneEvent(":19950101T000000Z", "RRULE:FREQ=MINUTELY;INTERVAL=144\r\n");
    const auto events = LocalCalendarStore::eventsInText(text, kFrom, kTo);
    ASSERT_EQ(events.size(), 900u);  // ten a day for ninety days
    EXPECT_EQ(AgentDate::isoString(events.front().start).substr(0, 10), AgentDate::isoString(kFrom).substr(0, 10));
}

// Rules, zones and files that libical alone would walk for ever (or into gigabytes): each
// is read, listing what a bounded walk finds (a DTSTART its own rule refuses is no
// occurrence, as in libical; a rule that is not read leaves DTSTART alone).
TEST(LocalCalendarRecurrence, HostileRulesFinishWithBoundedResults) {
    const std::string never = "RRULE:FREQ=SECONDLY;BYMONTH=2;BYMONTHDAY=30\r\n";
    struct Case {
        const char* name;
        std::string text;
        std::size_t events;
    };
    std::string hundredRules;
    for (int i = 0; i < 100; ++i)
        hundredRules += "RRULE:FREQ=" + std::string(i % 2 ? "DAILY" : "MONTHLY") +
                        ";BYMONTH=2;BYMONTHDAY=30;BYHOUR=" + std::to_string(i % 24) + "\r\n";
    std::string everyMinuteOfRareDays = "RRULE:FREQ=DAILY;BYMONTH=2;BYMONTHDAY=30;BYHOUR=";
    for (int h = 0; h < 24; ++h) everyMinuteOfRareDays += (h ? "," : "") + std::to_string(h);
    everyMinuteOfRareDays += ";BYMINUTE=";
    for (int m = 0; m < 60; ++m) everyMinuteOfRareDays += (m ? "," : "") + std::to_string(m);
    everyMinuteOfRareDays += "\r\n";
    const std::string spinningZone =
        "BEGIN:VTIMEZONE\r\nTZID:Spin\r\nBEGIN:STANDARD\r\nDTSTART:19700101T000000\r\n" + never +
        "TZOFFSETFROM:+0100\r\nTZOFFSETTO:+0200\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n";
    const std::vector<Case> cases = {
        {"a SECONDLY rule whose days never come", oneEvent(":20260302T090000Z", never), 0},
        {"the same within a year-long COUNT",
         oneEvent(":20260302T090000Z", "RRULE:FREQ=SECONDLY;BYMONTH=2;BYMONTHDAY=30;COUNT=99999\r\n"), 0},
        {"a rule like it in the event's own zone", oneEvent(";TZID=Spin:20260302T090000", "", spinningZone), 1},
        {"a hundred rules in one event", oneEvent(":20260302T090000Z", hundredRules), 0},
        {"a rule of every minute of rare days", oneEvent(":20260302T090000Z", everyMinuteOfRareDays), 1},
        {"a SECONDLY series", oneEvent(":20260302T090000Z", "RRULE:FREQ=SECONDLY\r\n"), 1000},
        {"monthly days that never come",
         oneEvent(":20260302T090000Z", "RRULE:FREQ=MONTHLY;BYMONTH=2;BYMONTHDAY=30;BYHOUR=1,2,3\r\n"), 0},
        {"yearly days that never come",
         oneEvent(":20260302T090000Z", "RRULE:FREQ=YEARLY;BYMONTHDAY=31;BYMONTH=4,6,9,11\r\n"), 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LocalCalendarStore::eventsInText(c.text, kFrom, kTo).size(), c.events) << c.name;

    std::string many = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Test//EN\r\n";
    for (int i = 0; i < 5000; ++i)
        many += "BEGIN:VEVENT\r\nUID:s" + std::to_string(i) +
                "\r\nDTSTAMP:20260101T000000Z\r\nDTSTART:20260302T090000Z\r\nDURATION:PT1S\r\n"
                "RRULE:FREQ=SECONDLY\r\nEND:VEVENT\r\n";
    many += "END:VCALENDAR\r\n";
    const auto events = LocalCalendarStore::eventsInText(many, kFrom, kTo);
    EXPECT_EQ(events.size(), 20000u);
    EXPECT_EQ(events.front().id, "s0");
}

// The listing says when a bound cut it: an hourly or minutely series over ninety days holds
// more occurrences than one series lists, and so does a weekly one of every hour of every
// day (a rule libical walks, stopped at the limit); the same rules with a small COUNT, and
// an old series of ten a day, are listed whole.
TEST(LocalCalendarRecurrence, AListingSaysWhenABoundCutIt) {
    testing::TempDir temp;
    struct Case {
        std::string rule;
        bool complete;
    };
    const std::vector<Case> cases = {
        {"FREQ=HOURLY", false},          {"FREQ=MINUTELY", false}, {"FREQ=SECONDLY", false},
        {"FREQ=HOURLY;COUNT=40", true},  {"FREQ=MINUTELY;COUNT=300", true},
        {"FREQ=DAILY", true},            {"FREQ=WEEKLY;BYDAY=MO,TH", true},
        {"FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR,SA,SU;BYHOUR=0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23",
         false},
    };
    for (const Case& c : cases) {
        testing::writeFile(temp.path() / "Home" / "series.ics",
                           oneEvent(":20260302T091500Z", "RRULE:" + c.rule + "\r\n"));
        const LocalEventListing listing = LocalCalendarStore(temp.path()).listing(kFrom, kTo);
        EXPECT_EQ(listing.complete, c.complete) << c.rule;
        EXPECT_FALSE(listing.events.empty()) << c.rule;
    }
    testing::writeFile(temp.path() / "Home" / "series.ics",
                       oneEvent(":19950101T000000Z", "RRULE:FREQ=MINUTELY;INTERVAL=144\r\n"));
    const LocalEventListing old = LocalCalendarStore(temp.path()).listing(kFrom, kTo);
    EXPECT_TRUE(old.complete);
    EXPECT_EQ(old.events.size(), 900u);
}

TEST(LocalCalendarRecurrence, AllDaySeriesStepByDates) {
    testing::ScopedTimeZone zone("Asia/Tashkent");
    std::string text = oneEvent(";VALUE=DATE:20260302", "RRULE:FREQ=DAILY;INTERVAL=2;COUNT=4\r\n");
    text.replace(text.find("PT30M"), 5, "P1D");
    const auto events = LocalCalendarStore::eventsInText(text, kFrom, kTo);
    std::vector<std::string> days;
    for (const auto& e : events)
        days.push_back(AgentDate::isoString(e.start).substr(0, 19) + (e.allDay ? " all day" : ""));
    EXPECT_EQ(days, (std::vector<std::string>{"2026-03-02T00:00:00 all day", "2026-03-04T00:00:00 all day",
                                              "2026-03-06T00:00:00 all day", "2026-03-08T00:00:00 all day"}));
}

}  // namespace
}  // namespace zorvy::calendar
