/*
 * Turns plan drafts, setup answers and the plan mode into JSON text and back. Encoding builds a
 * Json tree from the inside out, tasks into days into a plan, and hands it to JSONText. Decoding
 * parses the whole text first, then reads member by member through the typed readers, and the
 * first mismatch throws, so a caller gets a full record or none. Range limits and trimming sit in
 * the constructors; the decoders assign fields directly and so keep numbers and texts as they
 * came.
 */
#include "goals/GoalPlanDrafts.h"

#include "common/JSONText.h"
#include "common/Text.h"

#include <algorithm>
#include <limits>

namespace zorvy {

namespace {

// Returns by value on purpose: std::clamp hands back a reference to one of its arguments, which
// here are parameters that end with the call. With the bounds 1 and 365, 0 becomes 1 and 400
// becomes 365.
std::int64_t held(std::int64_t value, std::int64_t low, std::int64_t high) { return std::clamp(value, low, high); }

std::string trimmed(std::string_view s) { return text::trimWhitespaceAndNewlines(s); }

// The noreturn mark lets value-returning functions end in this call without a return, and lets
// callers use a checked value right after the test.
[[noreturn]] void fail(const std::string& message) { throw GoalPlanDecodingError(message); }

// Parses the whole range, so text left over after the JSON value is an error too. The library's
// exception is turned into GoalPlanDecodingError here, which spares callers from knowing the JSON
// library.
Json parseStrict(std::string_view json) {
    try {
        return Json::parse(json.begin(), json.end());
    } catch (const Json::exception& e) {
        fail(std::string("The data is not valid JSON: ") + e.what());
    }
}

// The result refers into `object`, so the object must outlive it. Wrong container, absent key and
// null are told apart to give each its own message; the typed readers below therefore never see a
// null.
const Json& member(const Json& object, const char* key) {
    if (!object.is_object()) fail(std::string("Expected an object holding \"") + key + "\".");
    auto it = object.find(key);
    if (it == object.end()) fail(std::string("The key \"") + key + "\" is missing.");
    if (it->is_null()) fail(std::string("The key \"") + key + "\" is null.");
    return *it;
}

std::string textMember(const Json& object, const char* key) {
    const Json& v = member(object, key);
    if (!v.is_string()) fail(std::string("The value of \"") + key + "\" is not a string.");
    return v.get<std::string>();
}

std::int64_t integerMember(const Json& object, const char* key) {
    const Json& v = member(object, key);
    // The parser stores non-negative integers as unsigned, and a plain read as signed would wrap
    // large ones. 9223372036854775807 passes, 9223372036854775808 is refused.
    if (v.is_number_unsigned()) {
        if (v.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            fail(std::string("The value of \"") + key + "\" does not fit a 64-bit integer.");
        return static_cast<std::int64_t>(v.get<std::uint64_t>());
    }
    // Negative integers are what remains to be accepted here. A number written as 10.0 or 1e1 is
    // parsed as floating point and refused, even though its value is whole.
    if (!v.is_number_integer()) fail(std::string("The value of \"") + key + "\" is not an integer.");
    return v.get<std::int64_t>();
}

bool booleanMember(const Json& object, const char* key) {
    const Json& v = member(object, key);
    if (!v.is_boolean()) fail(std::string("The value of \"") + key + "\" is not a Boolean.");
    return v.get<bool>();
}

const Json& arrayMember(const Json& object, const char* key) {
    const Json& v = member(object, key);
    if (!v.is_array()) fail(std::string("The value of \"") + key + "\" is not a list.");
    return v;
}

// Takes the value itself rather than an object and a key, so it serves both a bare mode text and
// the "planMode" member of the setup answers.
GoalPlanMode modeFrom(const Json& v) {
    if (!v.is_string()) fail("The plan mode is not a string.");
    auto mode = goalPlanModeFromText(v.get_ref<const std::string&>());
    if (!mode) fail("The plan mode \"" + v.get<std::string>() + "\" is not one of automatic and manual.");
    return *mode;
}

Json taskJson(const GoalPlanTaskDraft& t) {
    return Json{{"title", t.title}, {"detail", t.detail}, {"target", t.target}, {"points", t.points}};
}

Json dayJson(const GoalPlanDayDraft& d) {
    // Starting from an explicit array makes a day without tasks encode as [] instead of null,
    // which arrayMember would refuse on the way back.
    Json tasks = Json::array();
    for (const auto& t : d.tasks) tasks.push_back(taskJson(t));
    return Json{{"day_number", d.dayNumber}, {"title", d.title}, {"focus", d.focus}, {"tasks", std::move(tasks)}};
}

Json planJson(const GoalPlanDraft& p) {
    Json days = Json::array();
    for (const auto& d : p.days) days.push_back(dayJson(d));
    return Json{{"title", p.title}, {"summary", p.summary}, {"category", p.category}, {"days", std::move(days)}};
}

// Fills a default-constructed task instead of calling the four-argument constructor, which would
// clamp the points: 250 in the text stays 250 here.
GoalPlanTaskDraft taskFrom(const Json& o) {
    GoalPlanTaskDraft t;
    t.title = textMember(o, "title");
    t.detail = textMember(o, "detail");
    t.target = textMember(o, "target");
    t.points = integerMember(o, "points");
    return t;
}

GoalPlanDayDraft dayFrom(const Json& o) {
    GoalPlanDayDraft d;
    d.dayNumber = integerMember(o, "day_number");
    d.title = textMember(o, "title");
    d.focus = textMember(o, "focus");
    // Elements need no type check here: one that is not an object fails in `member` when taskFrom
    // asks for its title.
    for (const auto& t : arrayMember(o, "tasks")) d.tasks.push_back(taskFrom(t));
    return d;
}

GoalPlanDraft planFrom(const Json& o) {
    GoalPlanDraft p;
    p.title = textMember(o, "title");
    p.summary = textMember(o, "summary");
    p.category = textMember(o, "category");
    for (const auto& d : arrayMember(o, "days")) p.days.push_back(dayFrom(d));
    return p;
}

}  // namespace

// The words must stay the ones goalPlanModeFromText accepts, or encoded modes could no longer be
// decoded.
std::string_view goalPlanModeText(GoalPlanMode mode) {
    return mode == GoalPlanMode::manual ? "manual" : "automatic";
}

std::optional<GoalPlanMode> goalPlanModeFromText(std::string_view text) {
    if (text == "automatic") return GoalPlanMode::automatic;
    if (text == "manual") return GoalPlanMode::manual;
    return std::nullopt;
}

// Inside the parentheses each name means the parameter, not the field of the same name.
// Out-of-range numbers are moved to the nearest bound rather than refused: a reminder hour of 24
// becomes 23, and 2 minutes per day become 5.
GoalSetupAnswers::GoalSetupAnswers(std::string_view goal, std::string_view motivation, std::string_view currentStage,
                                   std::int64_t timelineDays, std::int64_t minutesPerDay, Instant startDate,
                                   std::string_view constraints, std::int64_t reminderHour,
                                   std::int64_t reminderMinute, bool appReminders, bool telegramReminders,
                                   GoalPlanMode planMode, std::string_view dailyRoutine)
    : goal(trimmed(goal)),
      motivation(trimmed(motivation)),
      currentStage(trimmed(currentStage)),
      timelineDays(held(timelineDays, 1, 365)),
      minutesPerDay(held(minutesPerDay, 5, 720)),
      startDate(startDate),
      constraints(trimmed(constraints)),
      reminderHour(held(reminderHour, 0, 23)),
      reminderMinute(held(reminderMinute, 0, 59)),
      appReminders(appReminders),
      telegramReminders(telegramReminders),
      planMode(planMode),
      dailyRoutine(trimmed(dailyRoutine)) {}

GoalPlanTaskDraft::GoalPlanTaskDraft(std::string title, std::string detail, std::string target, std::int64_t points)
    : title(std::move(title)), detail(std::move(detail)), target(std::move(target)), points(held(points, 1, 100)) {}

std::string encodeGoalPlanTaskDraft(const GoalPlanTaskDraft& task) { return JSONText::encode(taskJson(task)); }
std::string encodeGoalPlanDayDraft(const GoalPlanDayDraft& day) { return JSONText::encode(dayJson(day)); }
std::string encodeGoalPlanDraft(const GoalPlanDraft& plan) { return JSONText::encode(planJson(plan)); }

// Wraps the word in a JSON string because decodeGoalPlanMode parses JSON: the bare word manual,
// without quotes, would be refused as invalid.
std::string encodeGoalPlanMode(GoalPlanMode mode) { return JSONText::dump(Json(std::string(goalPlanModeText(mode)))); }

// The keys here are camel case, unlike "day_number" in the drafts, and must match those read by
// decodeGoalSetupAnswers, which needs all thirteen.
std::string encodeGoalSetupAnswers(const GoalSetupAnswers& a) {
    return JSONText::encode(Json{{"goal", a.goal},
                                 {"motivation", a.motivation},
                                 {"currentStage", a.currentStage},
                                 {"timelineDays", a.timelineDays},
                                 {"minutesPerDay", a.minutesPerDay},
                                 {"startDate", AgentDate::isoString(a.startDate)},
                                 {"constraints", a.constraints},
                                 {"reminderHour", a.reminderHour},
                                 {"reminderMinute", a.reminderMinute},
                                 {"appReminders", a.appReminders},
                                 {"telegramReminders", a.telegramReminders},
                                 {"planMode", std::string(goalPlanModeText(a.planMode))},
                                 {"dailyRoutine", a.dailyRoutine}});
}

// The parsed temporary lives until the end of the full expression, so the references taken into it
// while reading stay valid; the returned record owns copies of its texts.
GoalPlanTaskDraft decodeGoalPlanTaskDraft(std::string_view json) { return taskFrom(parseStrict(json)); }
GoalPlanDayDraft decodeGoalPlanDayDraft(std::string_view json) { return dayFrom(parseStrict(json)); }
GoalPlanDraft decodeGoalPlanDraft(std::string_view json) { return planFrom(parseStrict(json)); }
GoalPlanMode decodeGoalPlanMode(std::string_view json) { return modeFrom(parseStrict(json)); }

GoalSetupAnswers decodeGoalSetupAnswers(std::string_view json) {
    const Json o = parseStrict(json);
    // Uses the private default constructor, open to this function as a friend. The placeholder
    // defaults are all overwritten below before the record is returned.
    GoalSetupAnswers a;
    a.goal = textMember(o, "goal");
    a.motivation = textMember(o, "motivation");
    a.currentStage = textMember(o, "currentStage");
    a.timelineDays = integerMember(o, "timelineDays");
    a.minutesPerDay = integerMember(o, "minutesPerDay");
    const std::string start = textMember(o, "startDate");
    auto instant = AgentDate::parse(start);
    // An unreadable date is refused instead of leaving the default instant, which would silently
    // move the plan's first day.
    if (!instant) fail("The value of \"startDate\" is not a date.");
    a.startDate = *instant;
    a.constraints = textMember(o, "constraints");
    a.reminderHour = integerMember(o, "reminderHour");
    a.reminderMinute = integerMember(o, "reminderMinute");
    a.appReminders = booleanMember(o, "appReminders");
    a.telegramReminders = booleanMember(o, "telegramReminders");
    a.planMode = modeFrom(member(o, "planMode"));
    a.dailyRoutine = textMember(o, "dailyRoutine");
    return a;
}

}  // namespace zorvy
