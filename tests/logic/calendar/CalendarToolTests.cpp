/*
 * Runs calendar calls through the whole tool against a loopback fake of Google and checks both
 * ends: the reply handed back and the HTTP request that was sent. Arguments usually pass through
 * normalisation first, then execution picks Google or the local calendar from the provider words
 * and the connection. The fake is shared state within a test: scripted answers are expected to
 * outlive fake.clear(), which empties the record of requests so that the next count starts at
 * zero. Expected times depend on the fixture's fixed clock and its +05:00 zone.
 */
#include "agent/ActionApprovals.h"

#include "CalendarFixture.h"

#include <gtest/gtest.h>

namespace zorvy {
namespace {

// Paths for a single event and for quick add are built by appending to this one.
constexpr const char* kEventsPath = "/calendar/v3/calendars/primary/events";
// The fixture's clock in UTC.
constexpr const char* kNow = "2026-03-02T01:00:00Z";

// Adds a connected Google client to the shared fixture. The client is owned here and only lent to
// each call, so it must live as long as the test.
class CalendarTool : public testing::CalendarToolFixture {
protected:
    // The default answer suits a create call; tests that need another reply script the same path
    // again.
    void SetUp() override {
        google = connected();
        fake.answer(kEventsPath, Json{{"id", "new-1"}, {"summary", "Created"}, {"htmlLink", "https://g/e"}});
    }
    // The JSON body of the last request to the events collection.
    Json sentEvent() const {
        // With no request recorded this yields null, so a comparison fails cleanly instead of
        // reading the back of an empty vector.
        const auto requests = fake.requestsTo(kEventsPath);
        return requests.empty() ? Json() : requests.back().json();
    }
    // Passes the connected client explicitly, because run without one makes a client for a user
    // who never connected Google.
    Json google_(const Json& arguments, const std::string& request = "") { return run(arguments, request, google.get()); }

    std::unique_ptr<GoogleService> google;
};

// A word for the local calendar wins even when Google is connected. With no provider named, the
// connection decides. Naming google or outlook without a connection gives the connect message and
// does not fall back to the local calendar.
TEST_F(CalendarTool, ProviderWordsChooseTheCalendar) {
    access.allowed = false;  // the local calendar answers with its access message
    const std::string localAnswer = "Calendar access is disabled. Turn on the calendar in Zorvy AI's settings.";
    const std::string notConnected =
        "Google Calendar is not connected. Open Settings \u2192 Connected apps and connect Google, or ask me to use the "
        "local calendar.";
    auto disconnected = disconnectedClient();
    const std::vector<std::tuple<Json, bool, std::string>> cases = {
        {Json{{"provider", "iCloud"}}, true, localAnswer},
        {Json{{"provider", "Mac"}}, true, localAnswer},
        {Json{{"calendar", "local"}}, true, localAnswer},
        {Json::object(), false, localAnswer},
        {Json{{"provider", "google"}}, false, notConnected},
        {Json{{"provider", "outlook"}}, false, notConnected},
        {Json::object(), true, "google"},
        {Json{{"provider", "Google"}}, true, "google"},
    };
    fake.answer(kEventsPath, Json::object());
    for (const auto& [extra, isConnected, expected] : cases) {
        // Starts the count afresh, so the size checked below belongs to this case alone.
        fake.clear();
        Json arguments{{"operation", "list_events"}};
        arguments.update(extra);
        const Json reply = run(arguments, "", isConnected ? google.get() : disconnected.get());
        if (expected == "google") {
            EXPECT_EQ(reply, (Json{{"message", "You have no upcoming Google Calendar events."}}));
            EXPECT_EQ(fake.requests().size(), 1u);
        } else {
            EXPECT_EQ(reply, (Json{{"message", expected}})) << extra;
            // Neither the local answer nor the not-connected message may cost a request to Google.
            EXPECT_TRUE(fake.requests().empty());
        }
    }
}

// The three events are complete, sparse and malformed. Start is flattened to its dateTime or date
// text, while end stays an object and becomes an empty one when it is not an object. An id is
// passed on with its type, so 7 stays a number. Missing text becomes an empty string and a missing
// summary becomes "Untitled event".
TEST_F(CalendarTool, ListingSummarisesEachEvent) {
    fake.answer(kEventsPath,
                Json{{"items",
                      {{{"id", "e1"},
                        {"summary", "Standup"},
                        {"start", {{"dateTime", "2026-03-02T09:30:00+05:00"}}},
                        {"end", {{"dateTime", "2026-03-02T10:00:00+05:00"}}},
                        {"location", "Room 1"},
                        {"description", "Daily"},
                        {"htmlLink", "https://g/e1"}},
                       {{"start", {{"date", "2026-03-05"}}}, {"end", "odd"}},
                       {{"id", 7}, {"start", "odd"}}}}});
    const Json reply = google_(Json{{"operation", "list"}, {"limit", "5"}});
    const Json expected = Json::array(
        {Json{{"id", "e1"}, {"title", "Standup"}, {"start", "2026-03-02T09:30:00+05:00"},
              {"end", {{"dateTime", "2026-03-02T10:00:00+05:00"}}}, {"location", "Room 1"}, {"description", "Daily"},
              {"link", "https://g/e1"}},
         Json{{"id", ""}, {"title", "Untitled event"}, {"start", "2026-03-05"}, {"end", Json::object()},
              {"location", ""}, {"description", ""}, {"link", ""}},
         Json{{"id", 7}, {"title", "Untitled event"}, {"start", ""}, {"end", Json::object()}, {"location", ""},
              {"description", ""}, {"link", ""}}});
    EXPECT_EQ(reply, (Json{{"followup", {{"_kind", "calendar"}, {"provider", "google"}, {"events", expected}}}}));
    const auto items = fake.requestsTo(kEventsPath).back().queryItems();
    // The index pins the order of the query as well as the value: maxResults must stay the fourth
    // item. The limit came in as the text "5", and without one the next call sends 10.
    EXPECT_EQ(items[3], (std::pair<std::string, std::string>{"maxResults", "5"}));
    google_(Json{{"operation", "list"}});
    EXPECT_EQ(fake.requestsTo(kEventsPath).back().queryItems()[3].second, "10");
}

// Each row is a set of extra arguments and the exact event body it must produce, apart from the
// summary, which the loop adds to both sides.
TEST_F(CalendarTool, CreatePayloadsFromTheModelsTimes) {
    const Json timed0900{{"dateTime", "2025-03-10T04:00:00Z"}, {"timeZone", "Asia/Tashkent"}};
    const Json timed1000{{"dateTime", "2025-03-10T05:00:00Z"}, {"timeZone", "Asia/Tashkent"}};
    // A date-only start, or all_day, makes an all-day event whose end is exclusive, so 10 March
    // alone ends on 11 March. A timed start without an end lasts one hour. A start with an offset
    // is sent as written, but its derived end is in UTC: 09:00+05:00 ends at 05:00Z. With no start
    // the clock is used, 01:00Z to 02:00Z, and unreadable text is sent on as both start and end.
    const std::vector<std::pair<Json, Json>> cases = {
        {Json{{"start", "2025-03-10"}}, Json{{"start", {{"date", "2025-03-10"}}}, {"end", {{"date", "2025-03-11"}}}}},
        {Json{{"start", "2025-03-10T09:00"}, {"all_day", "yes"}},
         Json{{"start", {{"date", "2025-03-10"}}}, {"end", {{"date", "2025-03-11"}}}}},
        {Json{{"start", "2025-03-10"}, {"end", "2025-03-12T00:00"}},
         Json{{"start", {{"date", "2025-03-10"}}}, {"end", {{"date", "2025-03-12"}}}}},
        {Json{{"start", "2025-03-10 09:00"}}, Json{{"start", timed0900}, {"end", timed1000}}},
        {Json{{"when", "2025-03-10 09:00"}, {"end", "2025-03-10T10:00"}}, Json{{"start", timed0900}, {"end", timed1000}}},
        {Json{{"start", "2025-03-10T09:00:00+05:00"}},
         Json{{"start", {{"dateTime", "2025-03-10T09:00:00+05:00"}, {"timeZone", "Asia/Tashkent"}}},
              {"end", {{"dateTime", "2025-03-10T05:00:00Z"}, {"timeZone", "Asia/Tashkent"}}}}},
        {Json{{"start", "tomorrow at ten"}},
         Json{{"start", {{"dateTime", "tomorrow at ten"}, {"timeZone", "Asia/Tashkent"}}},
              {"end", {{"dateTime", "tomorrow at ten"}, {"timeZone", "Asia/Tashkent"}}}}},
        {Json::object(), Json{{"start", {{"dateTime", kNow}, {"timeZone", "Asia/Tashkent"}}},
                              {"end", {{"dateTime", "2026-03-02T02:00:00Z"}, {"timeZone", "Asia/Tashkent"}}}}},
        {Json{{"description", " Bring notes "}, {"location", 12}},
         Json{{"description", "Bring notes"}, {"location", "12"},
              {"start", {{"dateTime", kNow}, {"timeZone", "Asia/Tashkent"}}},
              {"end", {{"dateTime", "2026-03-02T02:00:00Z"}, {"timeZone", "Asia/Tashkent"}}}}},
    };
    for (const auto& [extra, payload] : cases) {
        Json arguments{{"operation", "create"}, {"summary", "Call"}};
        arguments.update(extra);
        const Json reply = google_(arguments);
        Json expected = payload;
        // The summary argument is folded into the title by normalisation and goes out as Google's
        // summary field.
        expected["summary"] = "Call";
        EXPECT_EQ(sentEvent(), expected) << extra;
        // The message quotes the summary from Google's answer, "Created", and not the "Call" that
        // was sent.
        EXPECT_EQ(reply, (Json{{"message", "Added \u201cCreated\u201d to Google Calendar."}, {"event_id", "new-1"},
                               {"link", "https://g/e"}}));
    }
    // With an empty answer the message falls back to the title that was sent, and the id and link
    // become empty strings.
    fake.answer(kEventsPath, Json::object());
    EXPECT_EQ(google_(Json{{"operation", "create"}, {"title", "Call"}}),
              (Json{{"message", "Added \u201cCall\u201d to Google Calendar."}, {"event_id", ""}, {"link", ""}}));
    fake.clear();
    // A title of spaces counts as missing, and the call must fail before anything is sent.
    EXPECT_EQ(failure(Json{{"operation", "create"}, {"title", "  "}}, "", google.get()),
              "Calendar event title is required");
    EXPECT_TRUE(fake.requests().empty());
    // Google's refusal of an unreadable time is passed on.
    fake.answer(kEventsPath, 400, R"({"error":{"message":"Bad Request"}})");
    EXPECT_EQ(failure(Json{{"operation", "create"}, {"title", "T"}, {"start", "tomorrow at ten"}}, "", google.get()),
              "Bad Request");
}

TEST_F(CalendarTool, UpdateSendsOnlyWhatChanges) {
    // The hyphen of e-1 is percent-encoded in the request path, so the fake has to be scripted
    // under the encoded form.
    const std::string path = std::string(kEventsPath) + "/e%2D1";
    fake.answer(path, Json{{"id", "e-1"}, {"summary", "Moved"}});
    EXPECT_EQ(google_(Json{{"operation", "update"}, {"id", "e-1"}, {"location", "Room 5"}}),
              (Json{{"message", "Updated \u201cMoved\u201d in Google Calendar."}, {"event_id", "e-1"}}));
    EXPECT_EQ(fake.requests().back().json(), (Json{{"location", "Room 5"}}));
    // A new start brings a derived end with it, here the following day, although the arguments
    // name no end.
    google_(Json{{"operation", "update"}, {"event_id", "e-1"}, {"title", "New"}, {"start", "2025-03-10"}});
    EXPECT_EQ(fake.requests().back().json(),
              (Json{{"summary", "New"}, {"start", {{"date", "2025-03-10"}}}, {"end", {{"date", "2025-03-11"}}}}));
    // An end given alone is sent without a start; 11:00 at +05:00 becomes 06:00Z.
    google_(Json{{"operation", "update"}, {"event_id", "e-1"}, {"end", "2025-03-10 11:00"}});
    EXPECT_EQ(fake.requests().back().json(),
              (Json{{"end", {{"dateTime", "2025-03-10T06:00:00Z"}, {"timeZone", "Asia/Tashkent"}}}}));
    // When neither the answer nor the arguments hold a title, the message uses the plain word
    // "event".
    fake.answer(path, Json::object());
    EXPECT_EQ(google_(Json{{"operation", "update"}, {"event_id", "e-1"}})["message"],
              "Updated \u201cevent\u201d in Google Calendar.");
    fake.clear();
    EXPECT_EQ(failure(Json{{"operation", "update"}, {"title", "x"}}, "", google.get()), "Calendar event_id is required");
    EXPECT_TRUE(fake.requests().empty());
}

TEST_F(CalendarTool, ReadOperationsAndInvitations) {
    const std::string path = std::string(kEventsPath) + "/inv";
    // One scripted event serves both the plain read and the invitation reply further down, which
    // needs its attendee list.
    const Json event{{"id", "inv"},
                     {"summary", "Review"},
                     {"attendees", {{{"email", "ada@example.com"}, {"self", true}}}}};
    fake.answer(path, event);
    EXPECT_EQ(google_(Json{{"operation", "get"}, {"id", "inv"}}),
              (Json{{"followup", {{"_kind", "calendar"}, {"provider", "google"}, {"event", event}}}}));
    fake.answer("/calendar/v3/users/me/calendarList", Json{{"items", {{{"id", "primary"}}}}});
    EXPECT_EQ(google_(Json{{"operation", "calendars"}})["followup"]["calendars"], Json::array({Json{{"id", "primary"}}}));
    fake.answer("/calendar/v3/freeBusy", Json::object());
    EXPECT_EQ(google_(Json{{"operation", "availability"}})["followup"]["busy"], Json::array());
    // Without a start and end the window runs from the fixture's clock to 24 hours later.
    EXPECT_EQ(fake.requests().back().json()["timeMin"], kNow);
    EXPECT_EQ(fake.requests().back().json()["timeMax"], "2026-03-03T01:00:00Z");
    // The two bounds are converted independently: the local 09:00 becomes 04:00Z, while the end
    // keeps the offset it came with.
    google_(Json{{"operation", "free_busy"}, {"start", "2026-03-02 09:00"}, {"end", "2026-03-02T18:00:00+05:00"}});
    EXPECT_EQ(fake.requests().back().json()["timeMin"], "2026-03-02T04:00:00Z");
    EXPECT_EQ(fake.requests().back().json()["timeMax"], "2026-03-02T18:00:00+05:00");
    fake.answer(std::string(kEventsPath) + "/quickAdd", Json{{"id", "q1"}});
    // The description can stand in for the quick-add text and must be the first query item.
    EXPECT_EQ(google_(Json{{"operation", "quick_add"}, {"description", "Lunch at 1"}}),
              (Json{{"message", "Added \u201cevent\u201d to Google Calendar."}, {"event_id", "q1"}}));
    EXPECT_EQ(fake.requests().back().queryItems().at(0).second, "Lunch at 1");

    // The verb accept only selects the operation. The status decides the answer, so "Maybe" is
    // sent as tentative.
    EXPECT_EQ(google_(Json{{"operation", "accept"}, {"id", "inv"}, {"status", "Maybe"}}),
              (Json{{"message", "Updated your Calendar invitation response to tentative."}}));
    EXPECT_EQ(fake.requests().back().json()["attendees"][0]["responseStatus"], "tentative");
    fake.clear();
    // An unknown response is refused before the event is even read, hence no requests at all.
    EXPECT_EQ(failure(Json{{"operation", "respond"}, {"id", "inv"}, {"response", "later"}}, "", google.get()),
              "Calendar response must be accepted, declined, or tentative");
    EXPECT_TRUE(fake.requests().empty());
}

// Intent is looked for in the user's request text, not in the arguments, so a call asking for
// deletion is not enough by itself. A refusal is an ordinary reply with a message, not an error.
TEST_F(CalendarTool, DeletionNeedsTheUsersOwnWords) {
    const std::string path = std::string(kEventsPath) + "/e1";
    fake.answer(path, 204, "");
    const std::string refusal =
        "I did not delete the event because deleting or cancelling it was not explicitly requested.";
    const std::vector<std::pair<std::string, bool>> requests = {
        {"please cancel my 3 pm meeting", true}, {"Учрашувни удалить", true}, {"uni o'chiring", true},
        {"yes, do it", false},                   {"move it to Friday", false}};
    for (const auto& [request, deletes] : requests) {
        fake.clear();
        const Json reply = google_(Json{{"operation", "delete"}, {"id", "e1"}}, request);
        EXPECT_EQ(reply["message"], deletes ? "Deleted that event from Google Calendar." : refusal) << request;
        // The count proves that a refusal sends nothing, which the message alone could not show.
        EXPECT_EQ(fake.requests().size(), deletes ? 1u : 0u) << request;
    }
    // The request contains a delete word, so it is the missing id that stops this call.
    EXPECT_EQ(failure(Json{{"operation", "delete"}}, "delete it", google.get()), "Calendar event_id is required");
}

TEST_F(CalendarTool, AnApprovedCardDoesNotStandForTheRequest) {
    // The verb comes from the tool name here, since the arguments carry only the event id.
    const ToolCall call = LocalCalendarTools::normalize("calendar_delete", Json{{"event_id", "e1"}});
    const auto card = ActionApprovals::request(call, nullptr);
    // Makes sure deletion does raise an approval card; otherwise the rest would not be testing an
    // approved call.
    ASSERT_TRUE(card.has_value());
    const ToolCall approved = ActionApprovals::applyingApprovedFields({}, call);
    // Google would accept the deletion, so the refusal below can only come from the check on the
    // user's words.
    fake.answer(std::string(kEventsPath) + "/e1", 204, "");
    // Executed directly and not through run, so that the very call returned by the approval step
    // is tested.
    EXPECT_EQ(CalendarTools::execute(approved, *google, "yes, do it", local()),
              (Json{{"message", "I did not delete the event because deleting or cancelling it was not explicitly "
                                "requested."}}));
    EXPECT_TRUE(fake.requests().empty());
}

TEST_F(CalendarTool, GoogleRefusesOperationsOutsideTheNine) {
    // Built by hand to skip normalisation, which already throws this wording for unknown verbs.
    // This way the check inside execute itself is reached.
    const ToolCall call("calendar_action", Json{{"operation", "share_event"}});
    EXPECT_EQ(testing::errorMessage([&] { CalendarTools::execute(call, *google, "", local()); }),
              "Unsupported Calendar operation: share_event");
}

}  // namespace
}  // namespace zorvy
