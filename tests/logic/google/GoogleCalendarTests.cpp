/*
 * Checks the calendar calls of GoogleService from both ends: the HTTP requests they send and what
 * they make of the answers. A test registers an answer for a path in the fake server, calls the
 * connected client, then reads back the recorded requests. Answers are keyed by path rather than
 * method, so one registration can serve a GET, a PATCH and a DELETE. Clearing the fake drops
 * recorded requests but keeps its answers, which lets a loop count requests afresh.
 */
#include "google/GoogleService.h"

#include "GoogleFake.h"

#include <gtest/gtest.h>

namespace zorvy {
namespace {

using testing::GoogleClientFixture;
using CalendarItems = std::vector<std::pair<std::string, std::string>>;

// Must match the request path exactly. Tests for a single event append "/" and the encoded id,
// wrapping this in std::string first because two C strings can't be added.
constexpr const char* kEvents = "/calendar/v3/calendars/primary/events";

class GoogleCalendar : public GoogleClientFixture {
protected:
    void SetUp() override { google = connected(); }
    std::unique_ptr<GoogleService> google;
    // Set during construction, so it is in force before SetUp() connects. It decides the timeZone
    // sent by the free/busy call, while the listing's timeMin stays in UTC.
    testing::ScopedTimeZone zone{"Asia/Tashkent"};
};

TEST_F(GoogleCalendar, ListingAsksForUpcomingSingleEventsInStartOrder) {
    // The fixture's clock: 1,800,000,000 s after the epoch.
    const std::string now = "2027-01-15T08:00:00Z";
    fake.answer(kEvents, Json::object());
    // The limit is clamped to 1..100: 0 is sent as 1 and 500 as 100. An empty query leaves q out,
    // but a single space is kept, since the text is not trimmed.
    const std::vector<std::tuple<std::string, std::int64_t, CalendarItems>> cases = {
        {"", 0, {{"maxResults", "1"}}},
        {"", 500, {{"maxResults", "100"}}},
        {" ", 7, {{"maxResults", "7"}, {"q", " "}}},
        {"a&b=c+d", 10, {{"maxResults", "10"}, {"q", "a&b=c+d"}}},
    };
    for (const auto& [query, limit, tail] : cases) {
        fake.clear();
        EXPECT_TRUE(google->listCalendarEvents(query, limit).empty());
        const auto requests = fake.requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].method, "GET");
        CalendarItems expected{{"singleEvents", "true"}, {"orderBy", "startTime"}, {"timeMin", now}};
        expected.insert(expected.end(), tail.begin(), tail.end());
        // The comparison covers order as well as content. The items are decoded, so "a&b=c+d"
        // coming back whole shows its & was escaped; a bare one would have split q in two.
        EXPECT_EQ(requests[0].queryItems(), expected) << query;
    }
    fake.answer(kEvents, Json{{"items", {{{"id", "e1"}}, {{"id", "e2"}}}}});
    EXPECT_EQ(google->listCalendarEvents("", 10), (std::vector<Json>{Json{{"id", "e1"}}, Json{{"id", "e2"}}}));
    // An items value of the wrong type counts as no events and raises no error.
    fake.answer(kEvents, Json{{"items", "not a list"}});
    EXPECT_TRUE(google->listCalendarEvents("", 10).empty());
}

TEST_F(GoogleCalendar, CalendarListAndFreeBusy) {
    fake.answer("/calendar/v3/users/me/calendarList", Json{{"items", {{{"id", "primary"}}}}});
    EXPECT_EQ(google->listCalendars().size(), 1u);
    EXPECT_EQ(fake.requests().back().target, "/calendar/v3/users/me/calendarList?maxResults=250");

    const Json busy = Json::array({Json{{"start", "2027-01-15T09:00:00Z"}, {"end", "2027-01-15T10:00:00Z"}}});
    fake.answer("/calendar/v3/freeBusy", Json{{"calendars", {{"primary", {{"busy", busy}}}}}});
    EXPECT_EQ(google->calendarFreeBusy("2027-01-15T00:00:00Z", "2027-01-16T00:00:00Z"), busy.get<std::vector<Json>>());
    const auto request = fake.requests().back();
    EXPECT_EQ(request.method, "POST");
    // The extra parentheses keep the commas inside the braces from being read as separate macro
    // arguments.
    EXPECT_EQ(request.json(), (Json{{"timeMin", "2027-01-15T00:00:00Z"},
                                   {"timeMax", "2027-01-16T00:00:00Z"},
                                   {"timeZone", "Asia/Tashkent"},
                                   {"items", Json::array({Json{{"id", "primary"}}})}}));
    // Three incomplete shapes: no calendars at all, a busy value that is a number, and a calendar
    // that is a string. They all give an empty result, the same as a calendar with no busy times.
    for (const Json& answer : {Json::object(), Json{{"calendars", {{"primary", {{"busy", 3}}}}}},
                               Json{{"calendars", {{"primary", "x"}}}}}) {
        fake.answer("/calendar/v3/freeBusy", answer);
        EXPECT_TRUE(google->calendarFreeBusy("a", "b").empty()) << answer;
    }
}

TEST_F(GoogleCalendar, EventIdsAreEncodedInEveryPath) {
    // The slash has to become %2F, or the id would add a path segment and address something else.
    const std::string encoded = std::string(kEvents) + "/a%2Fb%40c";
    fake.answer(encoded, Json{{"id", "a/b@c"}, {"summary", "Dentist"}});
    EXPECT_EQ(google->calendarEvent("a/b@c")["summary"], "Dentist");
    EXPECT_EQ(google->updateCalendarEvent("a/b@c", Json{{"location", "Room 2"}})["id"], "a/b@c");
    google->deleteCalendarEvent("a/b@c");
    const auto requests = fake.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[1].method, "PATCH");
    // An update sends just the fields it was given, not the whole event read before.
    EXPECT_EQ(requests[1].json(), (Json{{"location", "Room 2"}}));
    EXPECT_EQ(requests[2].method, "DELETE");
    for (const auto& r : requests) EXPECT_EQ(r.target, encoded);
    // An empty id is sent as it is, not refused here.
    fake.answer(std::string(kEvents) + "/", Json::object());
    google->calendarEvent("");
    EXPECT_EQ(fake.requests().back().target, std::string(kEvents) + "/");
}

TEST_F(GoogleCalendar, CreateAndQuickAddPostTheirInput) {
    fake.answer(kEvents, Json{{"id", "new"}});
    EXPECT_EQ(google->createCalendarEvent(Json{{"summary", "Call"}})["id"], "new");
    EXPECT_EQ(fake.requests().back().method, "POST");
    EXPECT_EQ(fake.requests().back().json(), (Json{{"summary", "Call"}}));
    fake.answer(std::string(kEvents) + "/quickAdd", Json{{"id", "q"}});
    EXPECT_EQ(google->quickAddCalendarEvent("Lunch with Ada tomorrow at 1pm & dessert")["id"], "q");
    const auto request = fake.requests().back();
    // Quick add carries its text in the query and leaves the body empty, unlike
    // createCalendarEvent, which posts the event as JSON.
    EXPECT_EQ(request.queryItems(), (CalendarItems{{"text", "Lunch with Ada tomorrow at 1pm & dessert"}}));
    EXPECT_TRUE(request.body.empty());
}

TEST_F(GoogleCalendar, InvitationAnswerChangesOnlyTheConnectedAttendee) {
    const std::string path = std::string(kEvents) + "/inv";
    // Two entries are marked as self, to show that the first one found is changed. The third has
    // no responseStatus and must not gain one.
    const Json attendees = Json::array({Json{{"email", "boss@example.com"}, {"responseStatus", "accepted"}},
                                        Json{{"email", "ada@example.com"}, {"self", true}, {"responseStatus", "needsAction"}},
                                        Json{{"email", "x@example.com"}, {"self", true}}});
    fake.answer(path, Json{{"id", "inv"}, {"summary", "Review"}, {"attendees", attendees}});
    google->respondToCalendarEvent("inv", "tentative");
    const auto requests = fake.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[1].method, "PATCH");
    Json expected = attendees;
    expected[1]["responseStatus"] = "tentative";
    // The PATCH repeats the whole attendee list, with entry 1 altered, and leaves out other fields
    // such as the summary.
    EXPECT_EQ(requests[1].json(), (Json{{"attendees", expected}}));

    // The first event has no attendees; in the second, self is the string "true" rather than a
    // boolean, which does not count as a match. Both must fail after the read and before any
    // write.
    for (const Json& event : {Json{{"id", "inv"}}, Json{{"attendees", {{{"email", "a"}, {"self", "true"}}}}}}) {
        fake.clear();
        fake.answer(path, event);
        EXPECT_EQ(testing::errorMessage([&] { google->respondToCalendarEvent("inv", "accepted"); }),
                  "This event is not an invitation addressed to the connected account.");
        ASSERT_EQ(fake.requests().size(), 1u);  // no PATCH
    }
}

TEST_F(GoogleCalendar, DeleteAcceptsAnEmptyAnswerAndPassesGooglesMessage) {
    const std::string path = std::string(kEvents) + "/gone";
    // A 204 has no body, so success can't depend on parsing JSON from it.
    fake.answer(path, 204, "");
    EXPECT_NO_THROW(google->deleteCalendarEvent("gone"));
    fake.answer(path, 404, R"({"error":{"code":404,"message":"Not Found"}})");
    EXPECT_EQ(testing::errorMessage([&] { google->deleteCalendarEvent("gone"); }), "Not Found");
}

}  // namespace
}  // namespace zorvy
