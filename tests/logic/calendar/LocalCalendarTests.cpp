/*
 * Drives the calendar tool against real .ics files in a temporary folder and checks both its JSON
 * replies and what is left on disk. Requests go through a client that is not connected, so the
 * local store answers them. The first fixture fills Work and Home with readable, oversized and
 * malformed files, and its tests list, create, update and delete through the tool, often reading a
 * file back or opening a fresh store to see what was written. A second fixture below calls the
 * store directly on one file that holds two calendars. Expected times are in Tashkent time, UTC+5.
 */
#include "calendar/CalendarFamily.h"
#include "calendar/LocalCalendarStore.h"
#include "common/Text.h"
#include "state/AppStore.h"

#include "CalendarFixture.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace zorvy {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::writeFile;

// A weekly Monday series with one gap and one moved meeting. COUNT covers the excluded Mar 9 slot
// too, so the twentieth slot is Jul 13, well past the ninety-day window. The window holds thirteen
// slots, Mar 2 to May 25, which the EXDATE reduces to twelve occurrences. The second VEVENT shares
// the UID and replaces the Mar 16 slot, moving it from 09:30 to 11:00. The alarm is there to prove
// that edits to single occurrences leave the rest of the series alone.
constexpr const char* kStandup = R"(BEGIN:VCALENDAR
VERSION:2.0
PRODID:-//Other Tool//EN
X-WR-CALNAME:Work
BEGIN:VEVENT
UID:standup-series
DTSTAMP:20260101T000000Z
DTSTART;TZID=Asia/Tashkent:20260302T093000
DTEND;TZID=Asia/Tashkent:20260302T100000
RRULE:FREQ=WEEKLY;COUNT=20
EXDATE;TZID=Asia/Tashkent:20260309T093000
SUMMARY:Daily standup
X-OTHER-TOOL:keep me
BEGIN:VALARM
ACTION:DISPLAY
DESCRIPTION:Standup soon
TRIGGER:-PT10M
END:VALARM
END:VEVENT
BEGIN:VEVENT
UID:standup-series
DTSTAMP:20260101T000000Z
RECURRENCE-ID;TZID=Asia/Tashkent:20260316T093000
DTSTART;TZID=Asia/Tashkent:20260316T110000
DTEND;TZID=Asia/Tashkent:20260316T113000
SUMMARY:Daily standup (moved)
END:VEVENT
END:VCALENDAR
)";

// A single event in a zone other than the listing's. New York is already on summer time (UTC-4) on
// Mar 10, so 09:00 there is 13:00Z and is listed as 18:00 in Tashkent. The X- property, alarm and
// description are content an update must carry over untouched.
constexpr const char* kDentist = R"(BEGIN:VCALENDAR
VERSION:2.0
PRODID:-//Other Tool//EN
BEGIN:VEVENT
UID:dentist-1
DTSTAMP:20260101T000000Z
DTSTART;TZID=America/New_York:20260310T090000
DTEND;TZID=America/New_York:20260310T100000
SUMMARY:Dentist
LOCATION:Main St
DESCRIPTION:Bring the card
X-OTHER-TOOL:keep me
BEGIN:VALARM
ACTION:DISPLAY
DESCRIPTION:Dentist soon
TRIGGER:-PT1H
END:VALARM
END:VEVENT
END:VCALENDAR
)";

// Builds a one-event calendar. `start` and `end` are pasted straight after the property name, so
// each must bring its own separator: ":20260303T100000Z" for a plain value, or
// ";VALUE=DATE:20260305" when a parameter comes first.
std::string single(const std::string& uid, const std::string& start, const std::string& end, const std::string& title) {
    return "BEGIN:VCALENDAR\nVERSION:2.0\nPRODID:-//Other Tool//EN\nBEGIN:VEVENT\nUID:" + uid +
           "\nDTSTAMP:20260101T000000Z\nDTSTART" + start + "\nDTEND" + end + "\nSUMMARY:" + title +
           "\nEND:VEVENT\nEND:VCALENDAR\n";
}

// The Tashkent listing form of the en_US locale: medium date, short time.
std::string at(const std::string& dayAndTime) { return text::replaceAll(dayAndTime, " AM", "\u202fAM"); }

// Holds the sample calendars and the helpers that call the tool. Tests compare against the exact
// set written in SetUp, so a new file with an event inside the window changes the expected lists
// and counts of several tests.
class LocalCalendar : public testing::CalendarToolFixture {
protected:
    // Four of these files give the fifteen entries of the ninety-day listing: twelve standups, the
    // dentist, the gym and the holiday. The others must contribute nothing, each for a different
    // reason: unparsable text, size, a start after the window, or the wrong extension.
    void SetUp() override {
        writeFile(root() / "Work" / "standup.ics", kStandup);
        writeFile(root() / "Work" / "dentist.ics", kDentist);
        writeFile(root() / "Work" / "broken.ics", "this is not a calendar\n");
        // A valid event inside the window, padded past the size limit by one long property, so
        // size is the one thing that can keep it out. The padding goes before END:VEVENT to keep
        // the calendar well formed.
        std::string huge = single("huge-1", ":20260303T100000Z", ":20260303T110000Z", "Huge");
        huge.insert(huge.find("END:VEVENT"), std::string(LocalCalendarStoreLimit() + 10, 'x').insert(0, "X-PAD:") + "\n");
        writeFile(root() / "Work" / "huge.ics", huge);
        writeFile(root() / "Home" / "holiday.ics",
                  single("holiday-1", ";VALUE=DATE:20260305", ";VALUE=DATE:20260306", "Holiday"));
        // No Z and no TZID: a floating time, read as local time and so listed at 08:00 as written.
        writeFile(root() / "Home" / "gym.ics", single("gym-1", ":20260304T080000", ":20260304T090000", "Gym"));
        // July 1 lies past the ninety days that start in early March, so this event checks the far
        // end of the window.
        writeFile(root() / "Home" / "summer.ics",
                  single("summer-1", ":20260701T100000Z", ":20260701T110000Z", "Summer trip"));
        // The text is a valid calendar with an event in the window; the .txt extension alone must
        // keep it out of listings.
        writeFile(root() / "Home" / "notes.txt", single("txt-1", ":20260303T100000Z", ":20260303T110000Z", "Text"));
    }
    static std::size_t LocalCalendarStoreLimit() { return calendar::LocalCalendarStore::kMaximumFileSize; }

    // The client is held in a local variable because `run` gets a bare pointer, which has to stay
    // valid until the call returns. `request` stands for the user's own words, which deletion
    // depends on.
    Json onLocal(const Json& arguments, const std::string& request = "") {
        auto disconnected = disconnectedClient();
        return run(arguments, request, disconnected.get());
    }
    // For calls expected to throw; gives the error's text. Refusals that come back as an ordinary
    // reply, such as a delete nobody asked for, are checked through `onLocal` instead.
    std::string localFailure(const Json& arguments, const std::string& request = "") {
        return testing::errorMessage([&] { onLocal(arguments, request); });
    }
    // Shortens each entry to its title and local start without year or seconds:
    // "2026-03-02T09:30:00.000000+05:00" becomes "03-02T09:30". A reply with no "events" key, as
    // when nothing matches, gives an empty list.
    std::vector<std::string> titles(const Json& reply) {
        std::vector<std::string> out;
        for (const Json& e : reply.value("events", Json::array())) out.push_back(e["title"].get<std::string>() + " " +
                                                                                  e["start"].get<std::string>().substr(5, 11));
        return out;
    }
    // Sorted because directory iteration has no defined order, and tests compare the result before
    // and after a call. It compares paths, not contents, so it shows files added, removed or
    // renamed but not files rewritten in place.
    std::vector<fs::path> allFiles() {
        std::vector<fs::path> out;
        for (const auto& e : fs::recursive_directory_iterator(temp.path()))
            if (e.is_regular_file()) out.push_back(e.path());
        std::sort(out.begin(), out.end());
        return out;
    }
};

// Without access the answer is an ordinary message, the same for a valid create, a listing, an
// unsupported operation and text that is not JSON. That pins the order: access is checked before
// the arguments are parsed.
TEST_F(LocalCalendar, AccessIsAskedBeforeAnythingIsRead) {
    access.allowed = false;
    const std::string message = "Calendar access is disabled. Turn on the calendar in Zorvy AI's settings.";
    auto disconnected = disconnectedClient();
    for (const std::string arguments : {R"({"operation":"create_event","title":"X","start":"2026-03-10"})",
                                        R"({"operation":"list_events"})", R"({"operation":"get_event"})", "not json"}) {
        const ToolCall call("calendar_action", arguments);
        EXPECT_EQ(CalendarTools::execute(call, *disconnected, "", this->local()), (Json{{"message", message}}));
    }
    // The create call above would have made this folder, so its absence shows the refusal came
    // before any write.
    EXPECT_FALSE(fs::exists(root() / "Personal"));
    // A failure while looking up access is not the same as access being off: it surfaces as an
    // error with its own text, not as the "disabled" message.
    access.failure = "database disk image is malformed";
    EXPECT_EQ(localFailure(Json{{"operation", "list_events"}}), "database disk image is malformed");
}

// The access object is built before the record is saved and still turns true afterwards, so it has
// to look the record up on each call and not keep the first answer. The record counts for account
// 7 alone; account 8 stays refused.
TEST_F(LocalCalendar, AccessFollowsTheExternalAppRecord) {
    AppStore store(temp.path() / "state" / "app.db", env);
    const AppStoreCalendarAccess granted(store, 7);
    EXPECT_FALSE(granted.granted());
    ExternalAppConnectionRecord record;
    record.app = ExternalApp::appleCalendar;
    record.status = "connected";
    store.saveExternalAppConnection(7, record);
    EXPECT_TRUE(granted.granted());
    EXPECT_FALSE(AppStoreCalendarAccess(store, 8).granted());
    // With the table gone the lookup itself fails. It must throw and not report "not granted", or
    // a broken database would look like a setting the user turned off.
    store.database().execute("DROP TABLE external_app_connections");
    EXPECT_THROW(granted.granted(), std::exception);
}

// Naming the provider as "apple" does not make these available: the local calendar rejects them by
// name, and does so before looking at other arguments such as a missing event id.
TEST_F(LocalCalendar, FiveOperationsAreGoogleOnly) {
    for (const char* op : {"get_event", "list_calendars", "free_busy", "quick_add", "respond_invite"})
        EXPECT_EQ(localFailure(Json{{"operation", op}, {"provider", "apple"}}),
                  std::string("Unsupported Calendar operation: ") + op);
    auto disconnected = disconnectedClient();
    // An operation that is not a string is treated as an empty name, so the error ends right after
    // the colon and space.
    const ToolCall numeric("calendar_action", R"({"operation":5})");
    EXPECT_EQ(testing::errorMessage([&] { CalendarTools::execute(numeric, *disconnected, "", this->local()); }),
              "Unsupported Calendar operation: ");
}

TEST_F(LocalCalendar, ListingLinesAndEntries) {
    // The limit of three cuts fifteen matches, yet the whole message is compared and has no note
    // about being incomplete. That note is kept for lists cut while repeats are expanded.
    const Json reply = onLocal(Json{{"operation", "list_events"}, {"limit", 3}});
    EXPECT_EQ(reply["message"], "Upcoming events:\n\u2022 Daily standup \u2014 " + at("Mar 2, 2026, 9:30 AM") +
                                    " [id: standup-series]\n\u2022 Gym \u2014 " + at("Mar 4, 2026, 8:00 AM") +
                                    " [id: gym-1]\n\u2022 Holiday \u2014 " + at("Mar 5, 2026, 12:00 AM") +
                                    " [id: holiday-1]");
    EXPECT_EQ(reply["events"][0], (Json{{"id", "standup-series"}, {"title", "Daily standup"},
                                        {"start", "2026-03-02T09:30:00.000000+05:00"},
                                        {"end", "2026-03-02T10:00:00.000000+05:00"}, {"location", ""}}));
    // DTEND of an all-day event is exclusive: a holiday on Mar 5 alone ends at midnight at the
    // start of Mar 6.
    EXPECT_EQ(reply["events"][2]["end"], "2026-03-06T00:00:00.000000+05:00");
    // Times are converted to the listing's zone: 09:00 in New York comes back as 18:00+05:00. The
    // file's own zone does not appear in the reply.
    const Json dentist = onLocal(Json{{"operation", "list_events"}, {"query", "dentist"}});
    EXPECT_EQ(dentist["events"], Json::array({Json{{"id", "dentist-1"}, {"title", "Dentist"},
                                                   {"start", "2026-03-10T18:00:00.000000+05:00"},
                                                   {"end", "2026-03-10T19:00:00.000000+05:00"},
                                                   {"location", "Main St"}}}));
}

TEST_F(LocalCalendar, NinetyDaysInStartOrderWithoutSkippedFiles) {
    // Mar 9 is missing because of the EXDATE, and Mar 16 appears once, under the override's title
    // and time. The next slot, Jun 1, falls just outside the ninety days.
    const std::vector<std::string> expected = {
        "Daily standup 03-02T09:30", "Gym 03-04T08:00",           "Holiday 03-05T00:00",
        "Dentist 03-10T18:00",       "Daily standup (moved) 03-16T11:00", "Daily standup 03-23T09:30",
        "Daily standup 03-30T09:30", "Daily standup 04-06T09:30", "Daily standup 04-13T09:30",
        "Daily standup 04-20T09:30", "Daily standup 04-27T09:30", "Daily standup 05-04T09:30",
        "Daily standup 05-11T09:30", "Daily standup 05-18T09:30", "Daily standup 05-25T09:30"};
    EXPECT_EQ(titles(onLocal(Json{{"operation", "list_events"}, {"limit", 100}})), expected);
    // Zero and negative limits are raised to 1, and a numeric string such as "2" is accepted. Text
    // that is no number, a fraction, or no limit at all falls back to 10. With 500 the fifteen
    // events are simply all there are.
    const std::vector<std::pair<Json, std::size_t>> limits = {
        {0, 1}, {500, 15}, {"abc", 10}, {nullptr, 10}, {"2", 2}, {-4, 1}, {2.5, 10}};
    for (const auto& [limit, count] : limits) {
        Json arguments{{"operation", "list_events"}};
        // Null in the table stands for leaving the argument out, not for sending a JSON null.
        if (!limit.is_null()) arguments["limit"] = limit;
        EXPECT_EQ(titles(onLocal(arguments)).size(), count) << limit;
    }
    // Same start in two calendars: the store's order (Home before Work) stays.
    writeFile(root() / "Work" / "lunch.ics", single("lunch-w", ":20260303T070000Z", ":20260303T080000Z", "Lunch W"));
    // Written after its Work twin, so the order in which the files were made cannot explain why
    // Home is listed first. Both start at 07:00Z, which is 12:00 in Tashkent.
    writeFile(root() / "Home" / "lunch.ics", single("lunch-h", ":20260303T070000Z", ":20260303T080000Z", "Lunch H"));
    const auto listed = titles(onLocal(Json{{"operation", "list_events"}, {"query", "lunch"}}));
    EXPECT_EQ(listed, (std::vector<std::string>{"Lunch H 03-03T12:00", "Lunch W 03-03T12:00"}));
    // A calendar folder that does not exist counts as an empty calendar: a normal reply, not an
    // error.
    fs::remove_all(root());
    EXPECT_EQ(onLocal(Json{{"operation", "list_events"}}), (Json{{"message", "You have no matching upcoming events."}}));
}

// A series with more occurrences in the window than the expansion lists: the answer says
// the list is cut; a listing the bounds did not touch carries no such word.
TEST_F(LocalCalendar, AListingCutByTheExpansionBoundsSaysSo) {
    // Taken before the frequent series is added: fifteen events under a limit of 100, so nothing
    // is cut and the "truncated" key is left out entirely, not set to false.
    const Json whole = onLocal(Json{{"operation", "list_events"}, {"limit", 100}});
    EXPECT_FALSE(whole.contains("truncated"));
    EXPECT_EQ(whole["message"].get<std::string>().find("incomplete"), std::string::npos);
    for (const char* rule : {"FREQ=HOURLY", "FREQ=MINUTELY"}) {
        // An hourly rule gives about 24 × 90 = 2160 occurrences in the window, and a minutely one
        // sixty times that; both exceed what is listed for one series. The rule is slipped in
        // ahead of SUMMARY because `single` takes none.
        const std::string series = single("often", ":20260302T020000Z", ":20260302T021000Z", "Often");
        writeFile(root() / "Home" / "often.ics",
                  text::replaceAll(series, "SUMMARY:", "RRULE:" + std::string(rule) + "\nSUMMARY:"));
        const Json reply = onLocal(Json{{"operation", "list_events"}, {"limit", 100}});
        EXPECT_EQ(reply["truncated"], true) << rule;
        EXPECT_NE(reply["message"].get<std::string>().find(
                      "This list is incomplete: the calendar repeats events more often in the next 90 days than can "
                      "be listed at once."),
                  std::string::npos)
            << rule;
        // The reply is still filled up to the requested limit; being incomplete adds a note and
        // takes no events away.
        EXPECT_EQ(reply["events"].size(), 100u) << rule;
    }
}

// The query is lower-cased but keeps its spaces. "STANDUP" finds all twelve occurrences, while "
// standup " finds just "Daily standup (moved)", the one title where a space follows the word.
TEST_F(LocalCalendar, QueriesMatchLowerCasedTitlesUntrimmed) {
    EXPECT_EQ(titles(onLocal(Json{{"operation", "list_events"}, {"query", "STANDUP"}, {"limit", 100}})).size(), 12u);
    EXPECT_EQ(titles(onLocal(Json{{"operation", "list_events"}, {"query", " standup "}})),
              (std::vector<std::string>{"Daily standup (moved) 03-16T11:00"}));
    EXPECT_EQ(onLocal(Json{{"operation", "list_events"}, {"query", "yoga"}})["message"],
              "You have no matching upcoming events.");
}

TEST_F(LocalCalendar, CreateWritesAPrivateFileInPersonal) {
    // "2026-03-10 09:00" has no offset and is read as Tashkent time. No end is given, so the event
    // lasts one hour, as the listing further down confirms with 10:00.
    const Json reply = onLocal(Json{{"operation", "create"}, {"title", "Call"}, {"start", "2026-03-10 09:00"},
                                  {"description", "About the plan"}});
    EXPECT_EQ(reply["message"], "Added \u201cCall\u201d to the local calendar for 2026-03-10T09:00:00.000000+05:00.");
    // The user's own title keeps words the platform wording would rewrite.
    const std::string mac = "Sync Apple Calendar on this Mac";
    EXPECT_EQ(onLocal(Json{{"operation", "create"}, {"title", mac}, {"start", "2026-03-10 09:00"}})["message"],
              "Added \u201c" + mac + "\u201d to the local calendar for 2026-03-10T09:00:00.000000+05:00.");
    EXPECT_EQ(onLocal(Json{{"operation", "update"}, {"event_id", "dentist-1"}, {"title", mac}})["message"],
              "Updated \u201c" + mac + "\u201d in the local calendar.");
    // The returned id serves as both the file's name in Personal and the UID inside it.
    const std::string id = reply["event_id"];
    const fs::path file = root() / "Personal" / (id + ".ics");
    ASSERT_TRUE(fs::exists(file));
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // The mask drops the file-type bits of st_mode, leaving the permissions: read and write for
    // the owner, nothing for others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::string written = readFile(file);
    EXPECT_NE(written.find("UID:" + id), std::string::npos);
    EXPECT_NE(written.find("DESCRIPTION:About the plan"), std::string::npos);
    const Json listed = onLocal(Json{{"operation", "list_events"}, {"query", "call"}});
    EXPECT_EQ(listed["events"][0]["end"], "2026-03-10T10:00:00.000000+05:00");

    // First row: "when" works in place of "start", and an end that cannot be read falls back to
    // one hour. Second row: each time keeps its own offset, so 09:00Z becomes 14:00+05:00 and is
    // before the 15:00+05:00 end. Third row: all_day drops the 09:00 and covers the day from
    // midnight to midnight.
    const std::vector<std::tuple<Json, std::string, std::string>> cases = {
        {Json{{"when", "2026-03-11T10:00"}, {"end", "soon"}}, "2026-03-11T10:00:00.000000+05:00",
         "2026-03-11T11:00:00.000000+05:00"},
        {Json{{"start", "2026-03-12T09:00:00Z"}, {"end", "2026-03-12T15:00:00+05:00"}},
         "2026-03-12T14:00:00.000000+05:00", "2026-03-12T15:00:00.000000+05:00"},
        {Json{{"start", "2026-03-13 09:00"}, {"all_day", true}}, "2026-03-13T00:00:00.000000+05:00",
         "2026-03-14T00:00:00.000000+05:00"},
    };
    for (const auto& [extra, start, end] : cases) {
        Json arguments{{"operation", "create"}, {"title", "Made"}};
        arguments.update(extra);
        const std::string made = onLocal(arguments)["event_id"];
        const auto event = calendar::LocalCalendarStore(root()).event(made);
        ASSERT_TRUE(event.has_value()) << extra;
        EXPECT_EQ(AgentDate::isoString(event->start), start) << extra;
        EXPECT_EQ(AgentDate::isoString(event->end), end) << extra;
    }
    const auto files = allFiles();
    // The text "yes" counts as true for all_day. All-day events are stored as plain dates with an
    // exclusive end, so a single day off on Mar 20 ends on Mar 21.
    const std::string allDay = readFile(root() / "Personal" /
                                        (onLocal(Json{{"operation", "create"}, {"title", "Off"}, {"start", "2026-03-20"},
                                                    {"all_day", "yes"}})["event_id"].get<std::string>() + ".ics"));
    EXPECT_NE(allDay.find("DTSTART;VALUE=DATE:20260320"), std::string::npos);
    EXPECT_NE(allDay.find("DTEND;VALUE=DATE:20260321"), std::string::npos);

    // A title of spaces counts as missing. Unlike an unreadable end, a missing or unreadable start
    // has no fallback, and an end before the start is an error, not swapped or replaced.
    const std::vector<std::pair<Json, std::string>> refused = {
        {Json{{"title", " "}, {"start", "2026-03-10"}}, "Calendar event title is required"},
        {Json{{"title", "T"}}, "A valid event time is required"},
        {Json{{"title", "T"}, {"start", "tomorrow"}}, "A valid event time is required"},
        {Json{{"title", "T"}, {"start", "2026-03-10 09:00"}, {"end", "2026-03-10 08:00"}},
         "The start date must be before the end date."},
    };
    // Taken once before the refused calls and compared after them: a rejected create must not
    // leave a file behind.
    const auto before = allFiles();
    for (const auto& [arguments, message] : refused) {
        Json call = arguments;
        call["operation"] = "create_event";
        EXPECT_EQ(localFailure(call), message) << arguments;
    }
    EXPECT_EQ(allFiles(), before);
}

// The update succeeds and writes the location, but "when" and "all_day" leave the time alone:
// DTSTART keeps its original text, zone included. Properties the tool does not manage and the
// alarm survive the rewrite.
TEST_F(LocalCalendar, UpdateRewritesOnlyWhatItSets) {
    const fs::path file = root() / "Work" / "dentist.ics";
    EXPECT_EQ(onLocal(Json{{"operation", "update"}, {"event_id", "dentist-1"}, {"location", "Room 4"},
                         {"when", "2026-03-11 10:00"}, {"all_day", true}}),
              (Json{{"message", "Updated \u201cDentist\u201d in the local calendar."}}));
    const std::string changed = readFile(file);
    for (const char* kept : {"X-OTHER-TOOL:keep me", "BEGIN:VALARM", "TRIGGER:-PT1H", "DESCRIPTION:Bring the card",
                             "DTSTART;TZID=America/New_York:20260310T090000", "SUMMARY:Dentist", "LOCATION:Room 4"})
        EXPECT_NE(changed.find(kept), std::string::npos) << kept;
    EXPECT_EQ(changed.find("Main St"), std::string::npos);

    // Each failed update must leave the file's text unchanged. The first row pairs a good title
    // with an unreadable start, so arguments have to be checked before anything is written. The
    // second gives just an end, 08:00, which is compared with the stored start of 18:00.
    for (const auto& [arguments, message] : std::vector<std::pair<Json, std::string>>{
             {Json{{"event_id", "dentist-1"}, {"start", "tomorrow"}, {"title", "Never"}}, "A valid event time is required"},
             {Json{{"event_id", "dentist-1"}, {"end", "2026-03-10 08:00"}}, "The start date must be before the end date."},
             {Json{{"event_id", ""}, {"title", "x"}}, "Calendar event was not found. List events again to get its current id."},
             {Json{{"id", "3k4j5h6g7f8d9s0a1b2c3d4e5f"}}, "Calendar event was not found. List events again to get its current id."}}) {
        Json call = arguments;
        call["operation"] = "update_event";
        EXPECT_EQ(localFailure(call), message) << arguments;
        EXPECT_EQ(readFile(file), changed) << arguments;
    }

    // The new start and end are applied together. Both forms, with a space or a T between date and
    // time, are read as Tashkent time even though the event was stored in New York time.
    onLocal(Json{{"operation", "update"}, {"event_id", "dentist-1"}, {"start", "2026-03-10 17:00"},
               {"end", "2026-03-10T18:30"}});
    const auto moved = calendar::LocalCalendarStore(root()).event("dentist-1");
    ASSERT_TRUE(moved.has_value());
    EXPECT_EQ(AgentDate::isoString(moved->start), "2026-03-10T17:00:00.000000+05:00");
    EXPECT_EQ(AgentDate::isoString(moved->end), "2026-03-10T18:30:00.000000+05:00");
}

// Occurrences share the series' UID, so the id alone cannot tell them apart. An update or delete
// through the tool acts on the earliest one that is left, never on the whole series.
TEST_F(LocalCalendar, ASeriesIdStandsForItsFirstOccurrence) {
    EXPECT_EQ(onLocal(Json{{"operation", "update"}, {"event_id", "standup-series"}, {"title", "Kick-off"}})["message"],
              "Updated \u201cKick-off\u201d in the local calendar.");
    const std::string file = readFile(root() / "Work" / "standup.ics");
    // The rename is stored as an override for the Mar 2 slot, next to the series; the series' own
    // title stays as it was.
    EXPECT_NE(file.find("RECURRENCE-ID;TZID=Asia/Tashkent:20260302T093000"), std::string::npos);
    // Mar 2 no longer matches "standup" under its new title. The limit of two is filled with later
    // matches, so filtering comes before the limit.
    auto listed = titles(onLocal(Json{{"operation", "list_events"}, {"query", "standup"}, {"limit", 2}}));
    EXPECT_EQ(listed, (std::vector<std::string>{"Daily standup (moved) 03-16T11:00", "Daily standup 03-23T09:30"}));
    EXPECT_EQ(titles(onLocal(Json{{"operation", "list_events"}, {"query", "kick"}})),
              (std::vector<std::string>{"Kick-off 03-02T09:30"}));

    // Deleting the series' first occurrence, then the next (Mar 9 is already excluded, Mar 16
    // is an override).
    EXPECT_EQ(onLocal(Json{{"operation", "delete"}, {"event_id", "standup-series"}}, "delete the standup")["message"],
              "Deleted that event from the local calendar.");
    EXPECT_EQ(titles(onLocal(Json{{"operation", "list_events"}, {"query", "kick"}})).size(), 0u);
    // The same id now stands for the Mar 16 override, since Mar 2 has gone. Removing it must also
    // drop that slot from the series, or the plain 09:30 standup would come back on Mar 16; the
    // next listing starts at Mar 23.
    onLocal(Json{{"operation", "delete"}, {"event_id", "standup-series"}}, "remove it");
    listed = titles(onLocal(Json{{"operation", "list_events"}, {"query", "standup"}, {"limit", 1}}));
    EXPECT_EQ(listed, (std::vector<std::string>{"Daily standup 03-23T09:30"}));
    // The series and its alarm are still in the file; the text of the removed override is not.
    const std::string after = readFile(root() / "Work" / "standup.ics");
    EXPECT_NE(after.find("BEGIN:VALARM"), std::string::npos);
    EXPECT_EQ(after.find("(moved)"), std::string::npos);
}

// Deletion depends on the user's words, not on the tool call alone: a valid id with "yes" or
// "erase it" is refused. The refusal is a normal reply, and the file stays.
TEST_F(LocalCalendar, DeleteNeedsOneOfThreeWordsInAnyLanguage) {
    const std::string refusal = "I did not delete the event because deletion was not explicitly requested.";
    // A question, or a past or passive form, asks for nothing.
    for (const char* request : {"yes", "erase it", "\u0432\u0441\u0442\u0440\u0435\u0447\u0430 \u0443\u0434\u0430\u043b\u0435\u043d\u0430?",
                                "uchrashuv o'chirildimi?", "\u043a\u0442\u043e \u043e\u0442\u043c\u0435\u043d\u0438\u043b \u0432\u0441\u0442\u0440\u0435\u0447\u0443?"})
        EXPECT_EQ(onLocal(Json{{"operation", "delete"}, {"event_id", "dentist-1"}}, request)["message"], refusal) << request;
    EXPECT_TRUE(fs::exists(root() / "Work" / "dentist.ics"));
    // With the wording accepted, an unknown id is an error, unlike the refusal above, which is a
    // reply.
    EXPECT_EQ(localFailure(Json{{"operation", "delete"}, {"event_id", "nope"}}, "delete it"),
              "Calendar event was not found. List events again to get its current id.");
    EXPECT_EQ(onLocal(Json{{"operation", "delete"}, {"event_id", "dentist-1"}},
                      "\u041e\u0442\u043c\u0435\u043d\u0438 \u0437\u0430\u043f\u0438\u0441\u044c \u043a \u0441\u0442\u043e\u043c\u0430\u0442\u043e\u043b\u043e\u0433\u0443")["message"],  // «Отмени запись к стоматологу»
              "Deleted that event from the local calendar.");
    // The file held no other event, so deleting the last one removes the file instead of leaving
    // an empty calendar.
    EXPECT_FALSE(fs::exists(root() / "Work" / "dentist.ics"));
    EXPECT_EQ(onLocal(Json{{"operation", "list_events"}, {"query", "dentist"}})["message"],
              "You have no matching upcoming events.");
}

// The UID looks like a path leading out of the calendar folder. The event is found by reading the
// files, and the change goes back to the file it was found in, so the list of paths must stay the
// same while odd.ics gains the location.
TEST_F(LocalCalendar, FileContentNeverNamesTheFileChanged) {
    const std::string odd = single("../../../escape", ":20260303T100000Z", ":20260303T110000Z", "../Personal/x");
    writeFile(root() / "Work" / "odd.ics", odd);
    const auto before = allFiles();
    onLocal(Json{{"operation", "update"}, {"event_id", "../../../escape"}, {"location", "Here"}});
    EXPECT_EQ(allFiles(), before);
    EXPECT_NE(readFile(root() / "Work" / "odd.ics").find("LOCATION:Here"), std::string::npos);
    EXPECT_EQ(readFile(root() / "Work" / "broken.ics"), "this is not a calendar\n");
    // The huge file is never read, so its event cannot be found either.
    EXPECT_EQ(localFailure(Json{{"operation", "update"}, {"event_id", "huge-1"}, {"title", "x"}}),
              "Calendar event was not found. List events again to get its current id.");
}

}  // namespace
}  // namespace zorvy

namespace zorvy {
namespace {

// Two VCALENDAR objects in one file (RFC 5545 allows a stream of them), the second with its
// own zone definition.
constexpr const char* kTwoCalendars = R"(BEGIN:VCALENDAR
VERSION:2.0
PRODID:-//First Tool//EN
BEGIN:VEVENT
UID:first-1
DTSTAMP:20260101T000000Z
DTSTART:20260303T040000Z
DTEND:20260303T050000Z
SUMMARY:Board meeting
X-FIRST:keep me
END:VEVENT
END:VCALENDAR
BEGIN:VCALENDAR
VERSION:2.0
PRODID:-//Second Tool//EN
BEGIN:VTIMEZONE
TZID:Office Time
BEGIN:STANDARD
DTSTART:19700101T000000
TZOFFSETFROM:+0300
TZOFFSETTO:+0300
END:STANDARD
END:VTIMEZONE
BEGIN:VEVENT
UID:second-1
DTSTAMP:20260101T000000Z
DTSTART;TZID=Office Time:20260304T090000
DTEND;TZID=Office Time:20260304T100000
SUMMARY:Supplier call
END:VEVENT
BEGIN:VEVENT
UID:second-2
DTSTAMP:20260101T000000Z
DTSTART:20260305T040000Z
DTEND:20260305T050000Z
SUMMARY:Audit
END:VEVENT
END:VCALENDAR
)";

// Works on the store directly, without the tool, on a single file that each test writes for
// itself. None of the sample calendars above are present here.
class LocalCalendarFiles : public testing::CalendarToolFixture {
protected:
    fs::path file() const { return root() / "Shared" / "stream.ics"; }
    // Opens a new store on each call, so it shows what is on disk and not what another store
    // object may remember. The window is thirty days from 2026-03-02T01:00:00Z; each line is the
    // id, the title and the local start without its year.
    std::vector<std::string> listed() const {
        std::vector<std::string> out;
        const Instant from{std::chrono::seconds(1772413200)};
        for (const auto& e : calendar::LocalCalendarStore(root()).events(from, from + std::chrono::hours(24 * 30)))
            out.push_back(e.id + " " + e.title + " " + AgentDate::isoString(e.start).substr(5, 11));
        return out;
    }
};

TEST_F(LocalCalendarFiles, EveryCalendarOfAFileIsReadAndAChangeKeepsTheOthers) {
    writeFile(file(), kTwoCalendars);
    // "Office Time" is defined in the file's second calendar as UTC+3, so 09:00 there is 06:00Z
    // and is listed as 11:00. Both calendars must be read, and the zone must be resolved from the
    // calendar that holds the event.
    EXPECT_EQ(listed(), (std::vector<std::string>{"first-1 Board meeting 03-03T09:00",
                                                  "second-1 Supplier call 03-04T11:00", "second-2 Audit 03-05T09:00"}));
    // The same text parsed without a file, over a window from 1970 to January 2027, gives the same
    // three events.
    EXPECT_EQ(calendar::LocalCalendarStore::eventsInText(kTwoCalendars, Instant{},
                                                          Instant{std::chrono::seconds(1800000000)})
                  .size(),
              3u);

    calendar::LocalCalendarStore store(root());
    calendar::LocalEventChanges rename;
    rename.title = "Supplier visit";
    ASSERT_TRUE(store.update("second-1", rename));
    std::string text = readFile(file());
    // libical wraps several calendars read from one text in an XROOT component. The file has to be
    // written as separate VCALENDAR objects without that wrapper, in their original order, with
    // the untouched calendar's properties intact.
    EXPECT_EQ(text.find("BEGIN:VCALENDAR"), 0u);
    EXPECT_NE(text.find("BEGIN:VCALENDAR", 1), std::string::npos) << text;
    EXPECT_EQ(text.find("XROOT"), std::string::npos) << text;
    for (const char* kept : {"PRODID:-//First Tool//EN", "X-FIRST:keep me", "PRODID:-//Second Tool//EN",
                             "TZID:Office Time", "SUMMARY:Supplier visit", "SUMMARY:Audit"})
        EXPECT_NE(text.find(kept), std::string::npos) << kept;
    EXPECT_LT(text.find("Board meeting"), text.find("Supplier visit"));

    // Takes the last event out of the first calendar. The file must stay, because the second
    // calendar still has events.
    ASSERT_TRUE(store.remove("first-1"));
    EXPECT_EQ(listed(), (std::vector<std::string>{"second-1 Supplier visit 03-04T11:00", "second-2 Audit 03-05T09:00"}));
    ASSERT_TRUE(store.remove("second-1"));
    ASSERT_TRUE(store.remove("second-2"));
    // The file goes away once none of its calendars holds an event.
    EXPECT_FALSE(fs::exists(file()));
}

}  // namespace
}  // namespace zorvy
