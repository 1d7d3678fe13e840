/*
 * Pins the pure steps behind the calendar tool, with no server or stored calendar involved. Loose
 * tool names and JSON arguments are folded into one canonical call, argument values are read
 * leniently, and date text is turned into the forms a calendar request carries. The remaining
 * tests cover the words that count as a wish to delete and the wording of the prompt. Bad input
 * has two outcomes here: an unknown operation is an error, while an unreadable value gives no
 * value, false or the same text back.
 */
#include "calendar/LocalCalendarTools.h"
#include "calendar/CalendarArguments.h"
#include "calendar/CalendarDates.h"
#include "calendar/CalendarTools.h"

#include "logic/google/GoogleFake.h"

#include <gtest/gtest.h>

namespace zorvy {
namespace {

using testing::errorMessage;

// The JSON type of expected picks the check: canonical arguments are objects, so a string can only
// mean an error message.
struct NormalizeCase {
    std::string name;
    Json arguments;
    Json expected;  // the canonical arguments, or a string: the error message
};

TEST(CalendarNormalizer, FoldsNamesOperationsAndKeys) {
    // Where two sources disagree, the rows fix which one wins. A nested arguments object overrides
    // the outer operation (list becomes delete_event), operation beats action, id beats eventId
    // for event_id, and summary beats name for title, while a title already given stays. The
    // original keys are kept beside the canonical ones. A tool name such as calendar_create
    // supplies the verb only when the arguments hold none.
    const std::vector<NormalizeCase> cases = {
        {"calendar_action", Json::object(), "Unsupported Calendar operation: action"},
        {"calendar_create", Json{{"title", "Call"}}, Json{{"operation", "create_event"}, {"title", "Call"}}},
        {"calendar_list_events", Json::object(), Json{{"operation", "list_events"}}},
        {"calendar_action", Json{{"operation", "New Event"}}, Json{{"operation", "create_event"}}},
        {"calendar_action", Json{{"operation", "new-event"}}, Json{{"operation", "create_event"}}},
        {"calendar_action", Json{{"operation", " NEW_EVENT "}}, Json{{"operation", "create_event"}}},
        {"calendar_action", Json{{"action", "free busy"}}, Json{{"operation", "free_busy"}}},
        {"calendar_action", Json{{"operation", "Reschedule"}}, Json{{"operation", "update_event"}}},
        {"calendar_action", Json{{"operation", "accept"}}, Json{{"operation", "respond_invite"}}},
        {"calendar_action", Json{{"operation", "list"}, {"arguments", {{"operation", "delete"}}}},
         Json{{"operation", "delete_event"}}},
        {"calendar_action", Json{{"operation", "get"}, {"action", "delete"}},
         Json{{"operation", "get_event"}, {"action", "delete"}}},
        {"calendar_action", Json{{"operation", "get"}, {"arguments", "dropped"}}, Json{{"operation", "get_event"}}},
        {"calendar_action", Json{{"operation", "get"}, {"eventId", "x"}},
         Json{{"operation", "get_event"}, {"eventId", "x"}, {"event_id", "x"}}},
        {"calendar_action", Json{{"operation", "get"}, {"eventId", "x"}, {"id", "y"}},
         Json{{"operation", "get_event"}, {"eventId", "x"}, {"id", "y"}, {"event_id", "y"}}},
        {"calendar_action", Json{{"operation", "add"}, {"name", "Dentist"}},
         Json{{"operation", "create_event"}, {"name", "Dentist"}, {"title", "Dentist"}}},
        {"calendar_action", Json{{"operation", "add"}, {"name", "N"}, {"summary", "S"}},
         Json{{"operation", "create_event"}, {"name", "N"}, {"summary", "S"}, {"title", "S"}}},
        {"calendar_action", Json{{"operation", "add"}, {"title", "T"}, {"summary", "S"}},
         Json{{"operation", "create_event"}, {"title", "T"}, {"summary", "S"}}},
        {"calendar_action", Json{{"operation", "share"}}, "Unsupported Calendar operation: share"},
        {"calendar_action", Json{{"operation", "--"}}, "Unsupported Calendar operation: "},
        {"calendar_action", Json{{"operation", 5}}, "Unsupported Calendar operation: 5"},
    };
    for (const auto& c : cases) {
        if (c.expected.is_string()) {
            EXPECT_EQ(errorMessage([&] { LocalCalendarTools::normalize(c.name, c.arguments); }),
                      c.expected.get<std::string>())
                << c.arguments;
            // Without this the refused call would be normalised again below, outside errorMessage,
            // and its exception would end the test.
            continue;
        }
        const ToolCall call = LocalCalendarTools::normalize(c.name, c.arguments);
        EXPECT_EQ(call.name, "calendar_action");
        // Comparing the whole encoded text also catches keys that were added or lost by mistake.
        EXPECT_EQ(call.argumentsJSON, JSONText::encode(c.expected)) << c.name << " " << c.arguments;
    }
}

// The sizes are exact, so a new operation or verb must be counted here too. The loop catches a
// verb that points at an operation the tool does not support.
TEST(CalendarNormalizer, TablesHoldTheNineOperationsAndEveryVerb) {
    EXPECT_EQ(LocalCalendarTools::supportedOperations().size(), 9u);
    EXPECT_EQ(LocalCalendarTools::aliases().size(), 24u);
    for (const auto& [verb, operation] : LocalCalendarTools::aliases())
        EXPECT_EQ(LocalCalendarTools::supportedOperations().count(operation), 1u) << verb;
}

TEST(CalendarArgumentReaders, ReadLeniently) {
    using calendar::boolean;
    using calendar::integer;
    // Numbers may arrive as text with spaces and one sign, so " +7 " reads as 7 but "+-1" does
    // not. A float counts only when whole: 5.0 gives 5, 5.5 gives nothing rather than a rounded
    // value. The twenty-digit text exceeds 64 bits and also gives nothing.
    const Json a = Json{{"n", 5},   {"f", 5.0},   {"x", 5.5},      {"t", " +7 "}, {"neg", "-3"}, {"bad", "7 days"},
                        {"pm", "+-1"}, {"big", "99999999999999999999"}, {"yes", "YES"}, {"on", " on "},
                        {"b", true}, {"no", "nope"}};
    EXPECT_EQ(integer(a, "n"), 5);
    EXPECT_EQ(integer(a, "f"), 5);
    EXPECT_EQ(integer(a, "x"), std::nullopt);
    EXPECT_EQ(integer(a, "t"), 7);
    EXPECT_EQ(integer(a, "neg"), -3);
    EXPECT_EQ(integer(a, "bad"), std::nullopt);
    EXPECT_EQ(integer(a, "pm"), std::nullopt);
    EXPECT_EQ(integer(a, "big"), std::nullopt);
    EXPECT_EQ(integer(a, "missing"), std::nullopt);
    EXPECT_TRUE(boolean(a, "yes"));
    EXPECT_TRUE(boolean(a, "on"));
    EXPECT_TRUE(boolean(a, "b"));
    EXPECT_FALSE(boolean(a, "no"));
    EXPECT_FALSE(boolean(a, "missing"));
    EXPECT_EQ(calendar::text(Json{{"s", "\n Dentist \t"}}, "s"), "Dentist");
    EXPECT_EQ(calendar::text(Json{{"s", 42}}, "s"), "42");
}

// The zone is set because text without an offset is read as local time: 09:00 at +05:00 becomes
// 04:00Z. Text with its own offset passes through unchanged, and so does a plain date. Unreadable
// or impossible input, such as 30 February, comes back as it was.
TEST(CalendarDates, ConversionsAtPlusFive) {
    testing::ScopedTimeZone zone{"Asia/Tashkent"};
    const std::vector<std::pair<std::string, std::string>> rfc = {
        {"2025-03-10 09:00", "2025-03-10T04:00:00Z"},
        {"2025-03-10T09:00", "2025-03-10T04:00:00Z"},
        {"2025-03-10T09:00:30", "2025-03-10T04:00:30Z"},
        {"2025-03-10T09:00:00+05:00", "2025-03-10T09:00:00+05:00"},
        {"2025-03-10T09:00:00Z", "2025-03-10T09:00:00Z"},
        {"2025-03-10", "2025-03-10"},
        {"tomorrow at ten", "tomorrow at ten"},
        {"2025-03-10 09:00 extra", "2025-03-10 09:00 extra"},
        {"2025-02-30 09:00", "2025-02-30 09:00"},
        {"", ""},
    };
    for (const auto& [in, out] : rfc) EXPECT_EQ(calendar::rfc3339(in), out) << in;
    EXPECT_EQ(calendar::oneHourAfter("2025-03-10 09:00"), "2025-03-10T05:00:00Z");
    // The result is in UTC whatever the input's offset: 23:30 at +05:00 is 18:30Z, and an hour
    // later is 19:30Z.
    EXPECT_EQ(calendar::oneHourAfter("2025-03-10T23:30:00+05:00"), "2025-03-10T19:30:00Z");
    EXPECT_EQ(calendar::oneHourAfter("tomorrow at ten"), "tomorrow at ten");
    EXPECT_EQ(calendar::nextDay("2025-03-10"), "2025-03-11");
    EXPECT_EQ(calendar::nextDay("2024-02-28"), "2024-02-29");
    EXPECT_EQ(calendar::nextDay("2025-12-31"), "2026-01-01");
    // There is no month 13, so the text is returned untouched instead of rolling over into the
    // next year.
    EXPECT_EQ(calendar::nextDay("2025-13-01"), "2025-13-01");
    EXPECT_TRUE(calendar::isDateOnly("2025-03-10"));
    EXPECT_FALSE(calendar::isDateOnly("2025-03-10T09:00"));
    EXPECT_FALSE(calendar::isDateOnly("25-03-10"));
}

TEST(CalendarDeleteIntent, KnowsNineWordsInThreeLanguages) {
    for (const char* yes : {"please cancel my 3 pm meeting", "Удалить встречу", "uchrashuvni o'chiring", "ochir",
                            "ERASE it", "Trash that", "отменить", "Remove it", "delete"})
        EXPECT_TRUE(CalendarTools::hasDeleteIntent(yes)) << yes;
    // An unknown language or a bare yes counts as no intent, so a missed word leads to a refusal
    // and not to a deletion.
    for (const char* no : {"yes, do it", "ok", "löschen", ""}) EXPECT_FALSE(CalendarTools::hasDeleteIntent(no)) << no;
}

TEST(CalendarPrompt, TeachesTheCallWithTheLocalCalendarNamed) {
    const std::string& prompt = CalendarTools::toolsPrompt();
    // The first line, "CALENDAR API:", is 13 characters long, so its newline sits at index 13.
    // Searching from 14 skips it and finds the end of the second line.
    EXPECT_EQ(prompt.substr(0, prompt.find('\n', 14)),
              "CALENDAR API:\nRERIZ_ODODI_TOOL: "
              "{\"name\":\"calendar_action\",\"arguments\":{\"operation\":\"list_events\",\"limit\":10}}");
    EXPECT_NE(prompt.find("otherwise\nthe local calendar is used."), std::string::npos);
    EXPECT_EQ(prompt.find("Mac"), std::string::npos);
    EXPECT_NE(prompt.back(), '\n');
}

}  // namespace
}  // namespace zorvy
