// The `reminder_action` tool: name test, normaliser, prompt and executor.
#include "goals/ReminderTools.h"

#include "common/PlatformWording.h"
#include "common/Text.h"
#include "files/LocalAgent.h"
#include "goals/LocalCalendar.h"
#include "goals/NotificationCenter.h"
#include "state/ZorvyServerClient.h"
#include "tools/ToolContractError.h"

#include <algorithm>
#include <array>
#include <memory>

namespace zorvy::ReminderTools {

namespace {

using namespace std::chrono;

constexpr const char* kNotificationTitle = "Zorvy AI Reminder";
constexpr const char* kNoTextMessage = "What should I remind you about?";
constexpr const char* kPastMessage = "That time is already in the past. Tell me a future time.";
constexpr const char* kNoTimeMessage = "When should I remind you? Try \u2018in 10 minutes\u2019 or \u2018tomorrow at 9am\u2019.";

// The text is built on the first call and kept for the life of the program, so the returned
// reference stays valid. C++ makes the first initialisation of a local static thread-safe.
const std::string& refusalMessage() {
    static const std::string m =
        platformWording("Notifications are disabled for Zorvy AI. Enable them in System Settings, then ask again.");
    return m;
}

// Order is priority: the first key holding a non-blank value gives the text. With a blank "text"
// and "title" set to "Buy milk", the reminder says "Buy milk".
const std::vector<std::string> kTextKeys{"text", "title", "message"};

// Entries may hold only a to z and underscores, because isToolName strips everything else from the
// name before comparing; an entry with a capital or a digit could not match.
constexpr std::array<std::string_view, 5> kToolNames{"reminder_action", "set_reminder", "schedule_reminder", "remind",
                                                     "reminder"};

std::string formatMoment(Instant moment, const char* pattern) { return LocalCalendar::formatted(moment, pattern); }

// Drops the fraction of a second, so 09:00:00.750 becomes 09:00:00. Only the notification's time
// passes through here; the stored reminder is written from the unrounded moment.
Instant wholeSeconds(Instant t) { return time_point_cast<seconds>(t); }

}  // namespace

std::string notificationIdentifier(std::int64_t reminderId) { return "zorvy-reminder-" + std::to_string(reminderId); }

std::string toolsPrompt(const Environment& env) {
    // The zone and weekday accompany the time so that wording such as "monday at 9" can be turned
    // into an absolute local date.
    const std::string now = formatMoment(env.now(), "yyyy-MM-dd HH:mm zzzz (EEEE)");
    const std::string lines[] = {
        "REMINDER API:",
        "The current local date and time is " + now + ".",
        platformWording("Schedule a Mac notification with one tool line using the user's text"),
        "and time. These are schemas; replace every angle-bracket value:",
        "RERIZ_ODODI_TOOL: {\"name\":\"reminder_action\",\"arguments\":{\"text\":\"<what the user wants "
        "remembered>\",\"in\":\"<relative duration>\"}}",
        "RERIZ_ODODI_TOOL: {\"name\":\"reminder_action\",\"arguments\":{\"text\":\"<what the user wants "
        "remembered>\",\"at\":\"<absolute local date/time>\"}}",
        "",
        "There are two reminder time modes:",
        "1. Relative: use \"in\", \"after\", or \"delay\" for some time after now",
        "   (10m, 2 hours, {\"amount\":20,\"unit\":\"minutes\"}).",
        "2. Absolute: use \"at\", \"start\", \"when\", or \"time\" for a specific",
        "   local moment. Prefer ISO local date/time when you can compute it.",
        "Use \"times\" only for multiple explicit moments. For repeats include",
        "\"repeat_count\" and \"repeat_every\". Ask one short question if the text,",
        "first time, or repeat count is unclear. Never pretend it was scheduled",
        "until the tool result confirms it.",
    };
    std::string out;
    for (const auto& line : lines) {
        // The separator goes before every line but the first. This relies on the first line being
        // non-empty; the empty entry further down then yields a blank line.
        if (!out.empty()) out += '\n';
        out += line;
    }
    return out;
}

bool isToolName(std::string_view name) {
    const std::string lower = text::lowercased(name);
    // "Set_Reminder()" is reduced to "set_reminder" and matches, while "reminder-action" becomes
    // "reminderaction" and does not, since a hyphen is deleted rather than turned into an
    // underscore.
    std::string kept;
    for (char c : lower)
        if ((c >= 'a' && c <= 'z') || c == '_') kept += c;
    return std::find(kToolNames.begin(), kToolNames.end(), kept) != kToolNames.end();
}

ToolCall normalize(const std::string& name, const Json& arguments) {
    (void)name;
    Json merged = arguments.is_object() ? arguments : Json::object();
    if (auto it = merged.find("arguments"); it != merged.end()) {
        // The value is moved out before the erase, which destroys the element it lives in. Only
        // one level is unwrapped: {"text":"a","arguments":{"text":"b","in":"10m"}} becomes
        // {"text":"b","in":"10m"}.
        Json nested = std::move(*it);
        merged.erase(it);
        if (nested.is_object())
            for (auto entry = nested.begin(); entry != nested.end(); ++entry) merged[entry.key()] = entry.value();
    }
    return ToolCall("reminder_action", merged);
}

Json execute(const ToolCall& call, const ReminderContext& context, std::optional<std::int64_t> userId,
             const std::string& explicitUserRequest) {
    const Json arguments = call.arguments();
    const std::string reminderText = firstString(arguments, kTextKeys);
    if (reminderText.empty()) return {{"message", kNoTextMessage}};

    // One reading of the clock serves parsing and filtering, so a moment cannot count as future in
    // one step and past in the next.
    const Instant now = context.env.now();
    std::vector<Instant> moments;
    try {
        moments = occurrenceTimes(arguments, now);
        // Past moments go first so they take no place under the cap, and sorting before the cut
        // keeps the earliest ones. At 10:00, the moments 09:00, 15:00 and 12:00 become 12:00 and
        // 15:00.
        std::erase_if(moments, [&](Instant t) { return t <= now; });
        std::stable_sort(moments.begin(), moments.end());
        if (moments.size() > maxOccurrences) moments.resize(maxOccurrences);
        // Arguments that were readable but wholly past end here; the user's own words are
        // consulted only after an exception.
        if (moments.empty()) return {{"message", kPastMessage}};
    } catch (const ToolContractError&) {
        // The arguments gave no usable time: the user's own words decide.
        auto fromRequest = parseTimeFromUserText(explicitUserRequest, now);
        if (!fromRequest || *fromRequest <= now) return {{"message", kNoTimeMessage}};
        moments = {*fromRequest};
    }

    // Permission is asked for before anything is stored, so a refusal leaves no reminder without a
    // notification.
    if (!context.notifications.authorize()) return {{"message", refusalMessage()}};

    std::vector<std::int64_t> ids;
    bool onlyWhileRunning = false;
    for (Instant moment : moments) {
        // Storing comes first because the new id names the notification.
        const std::int64_t id = context.agent.addReminder(reminderText, AgentDate::isoString(moment));
        ids.push_back(id);
        const NotificationDelivery delivery = context.notifications.add(
            {notificationIdentifier(id), kNotificationTitle, reminderText, wholeSeconds(moment), context.agent.backupUserID()});
        onlyWhileRunning = onlyWhileRunning || delivery == NotificationDelivery::whileRunning;
    }

    std::string suffix;
    // Telegram is an extra: the local reminders already exist, so a web service failure changes
    // only the closing words of the message.
    if (userId && context.server.hasToken(*userId)) {
        bool delivered = true;
        for (Instant moment : moments) {
            try {
                context.server.createReminder(*userId, reminderText, AgentDate::isoString(moment));
            } catch (const std::exception& e) {
                suffix = telegramFailurePrefix + std::string(e.what());
                delivered = false;
                break;
            }
        }
        // The reminders are flagged only once the service has accepted every moment; a single
        // failure above leaves them all unflagged.
        if (delivered) {
            suffix = telegramScheduledSuffix;
            for (std::int64_t id : ids) {
                try {
                    context.agent.markReminderViaTelegram(id);
                } catch (const std::exception& e) {
                    suffix = telegramFailurePrefix + std::string(e.what());
                    break;
                }
            }
        }
    }

    const char* pattern = "dd MMM yyyy 'at' HH:mm";
    // At least one moment is certain here, since both branches above return when none is left, so
    // front and back are valid.
    const std::size_t n = moments.size();
    std::string message = "Scheduled \u201c" + reminderText + "\u201d ";
    if (n == 1)
        message += "for " + formatMoment(moments.front(), pattern);
    else
        message += std::to_string(n) + " times, from " + formatMoment(moments.front(), pattern) + " to " +
                   formatMoment(moments.back(), pattern);
    // The suffixes begin with their own space and therefore follow the full stop directly.
    message += "." + suffix;
    if (onlyWhileRunning) message += whileRunningSuffix;
    return {{"message", message}, {"count", n}};
}

}  // namespace zorvy::ReminderTools
