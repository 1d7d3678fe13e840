#pragma once
// The `reminder_action` tool: its time grammar (the moments one call asks for, or one moment
// read from the user's own words), its name test, normaliser and prompt, and its executor,
// which stores each reminder in the user's reriz ododi, schedules one desktop notification
// per reminder and, for a user linked to the maker's web service, has that service deliver
// it on Telegram too.
//
// Threads: no state and no locks; every function may run on any thread. Calendar work uses
// the host's current time zone, read once per call; dates in texts go through AgentDate.
#include "common/AgentDate.h"
#include "common/Environment.h"
#include "common/JSONText.h"
#include "tools/ToolCall.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvy {
class ZorvyServer;
namespace files {
class LocalAgent;
}
}  // namespace zorvy

namespace zorvy {

class NotificationCenter;

namespace ReminderTools {

// The most moments one call can produce, at every stage that caps a list.
inline constexpr std::size_t maxOccurrences = 50;

// How the message of a scheduled reminder ends when the maker's web service delivers it on
// Telegram too, and the words that follow the schedule when that could not be arranged (the
// reason comes after them, at the end).
inline constexpr const char* telegramScheduledSuffix = " I'll also send it to you on Telegram.";
inline constexpr const char* telegramFailurePrefix = " Telegram delivery was not scheduled: ";
// The sentence that ends the message when the reminders can be shown only while the program runs.
inline constexpr const char* whileRunningSuffix =
    " Zorvy AI shows reminders only while it is running: this system has no systemd user session to show them "
    "otherwise.";

// The three messages of a ToolContractError thrown by occurrenceTimes.
inline constexpr const char* invalidTimeMessage = "Invalid reminder time";
inline constexpr const char* missingIntervalMessage = "Missing reminder interval";
inline constexpr const char* unsupportedUnitPrefix = "Unsupported reminder interval unit: ";

// ---- Argument readers ---------------------------------------------------------------------

// The value of the first key of `keys` that is present in `arguments` and is not a text
// that is empty after trimming white space and line breaks (a JSON null counts as present).
std::optional<Json> firstPresentValue(const Json& arguments, const std::vector<std::string>& keys);
// The text form of firstPresentValue: texts exactly as received, numbers by their decimal
// digits, other values by their compact JSON text.
std::optional<std::string> firstOptionalString(const Json& arguments, const std::vector<std::string>& keys);
// firstOptionalString, or the empty text.
std::string firstString(const Json& arguments, const std::vector<std::string>& keys);

// ---- Time grammar -------------------------------------------------------------------------

// The moments the arguments ask for: the "times" list, else a first moment from the
// relative or absolute keys with its repeats. At least one and at most maxOccurrences
// moments, neither filtered against `now` nor sorted. Throws ToolContractError with
// exactly one of the three messages above; a moment outside the years 1 to 9999 (or the
// clock's range) is an invalid time.
std::vector<Instant> occurrenceTimes(const Json& arguments, Instant now);

// One moment read from the user's request ("in 10 minutes", "tomorrow at 9am"), or nothing.
// Never throws.
std::optional<Instant> parseTimeFromUserText(std::string_view text, Instant now);

// Natural wording ("9am", "tomorrow at 9", "monday at 14:30", "2026-05-20 at 7pm") read
// against `now`, or nothing; a wall time the zone skips gives nothing. Never throws.
std::optional<Instant> parseAbsoluteNaturalTime(std::string_view text, Instant now);

// ---- The tool -----------------------------------------------------------------------------

// The tool's prompt, holding the current moment of `env`'s clock in the host zone.
std::string toolsPrompt(const Environment& env = Environment::process());

// True for "reminder_action", "set_reminder", "schedule_reminder", "remind" and "reminder",
// compared after lower-casing and deleting every character other than a to z and "_".
bool isToolName(std::string_view name);

// The canonical call "reminder_action": the arguments with a nested "arguments" object
// merged into the top level (its entries win) and any other "arguments" value dropped.
// Never throws.
ToolCall normalize(const std::string& name, const Json& arguments);

// What the executor works with besides the call. The references must outlive the call.
struct ReminderContext {
    // The user's reriz ododi: stores the reminders and their Telegram flags.
    files::LocalAgent& agent;
    // The desktop notification centre.
    NotificationCenter& notifications;
    // The maker's web service client (token test and reminder delivery).
    const ZorvyServer& server;
    // The clock ("now" is taken once per call).
    const Environment& env;
};

// Runs one validated `reminder_action` call and returns the result object: {"message",
// "count"} when reminders were scheduled, {"message"} alone for every refusal (no text, no
// usable time, only past moments, notifications not allowed). `userId` is the account
// whose server token is used for Telegram delivery (nothing: no delivery is tried);
// `explicitUserRequest` is the user's latest request, read for a time only when the
// arguments give none. Blocks the calling thread until every step is done. When the
// notification centre can show a reminder only while the application runs, the message
// ends with one sentence saying so. Each notification names the reriz ododi's account.
//
// Throws NotificationError (authorisation or adding a notification failed) and the reriz
// ododi's errors (storing a reminder failed); what was done before the failure stays.
// Failures of the web service never throw: they end the message with a suffix.
Json execute(const ToolCall& call, const ReminderContext& context, std::optional<std::int64_t> userId,
             const std::string& explicitUserRequest);

// The identifier of a reminder's desktop notification: "zorvy-reminder-" and the id.
std::string notificationIdentifier(std::int64_t reminderId);

}  // namespace ReminderTools
}  // namespace zorvy
