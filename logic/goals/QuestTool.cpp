// The `goal_action` tool: argument readers, prompt, name test, normaliser and the executor of
// the operations other than create_goal (QuestGoalCreation.cpp).
#include "goals/QuestTools.h"

#include "common/AgentDate.h"
#include "common/Text.h"
#include "goals/LocalCalendar.h"
#include "goals/QuestService.h"
#include "goals/QuestToolsDetail.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

namespace zorvy::QuestTools {

namespace {

// Begins with the full stop that ends the sentence toolsPrompt opens with the current time, so the
// two pieces only read well together. The create_goal schema is built from adjacent literals with
// no line break inside it, because the model is told to answer with a single tool line. Operation
// and key names written here have to match the ones execute and its helpers look up; renaming one
// side alone makes the model send calls that end in a question or in the unsupported reply.
const char* const kPromptBody =
    ".\n"
    "The Goals screen uses one coach, Tav, and per-plan scores. There is\n"
    "no global XP, level, streak, or choice of mascot.\n"
    "\n"
    "Use every goal detail already present in the retained conversation.\n"
    "Infer harmless presentation choices and sensible defaults. Ask one\n"
    "focused question only when a missing timeline, current stage or\n"
    "baseline, daily minutes or time budget,\n"
    "constraint, or user preference would materially change the plan or its\n"
    "safety. Never ask again for a value the user already supplied. If the\n"
    "user describes a routine, preserve it as the plan's source material.\n"
    "\n"
    "Once the required answers are known, emit ONE create_goal tool line\n"
    "with exactly one object per day, numbered without gaps. Every day\n"
    "needs 1-5 concrete tasks; each task is one time block whose target\n"
    "states its minutes plus a measurable outcome, and whose detail says\n"
    "how to execute it. Blocks must fit within the daily minutes. Derive\n"
    "sequencing, task types, checkpoints, rest/review cadence, and all\n"
    "content from the user's actual goal. Do not impose a fixed routine or\n"
    "reuse subject-specific content from any other request.\n"
    "\n"
    "Use this schema, replacing every angle-bracket field and repeating\n"
    "day/task objects according to the current user's request. Never copy\n"
    "names, dates, numbers, subjects, or activities from these instructions:\n"
    "RERIZ_ODODI_TOOL: "
    "{\"name\":\"goal_action\",\"arguments\":{\"operation\":\"create_goal\",\"title\":\"<user goal>\","
    "\"detail\":\"<personalized summary>\",\"category\":\"<best matching category>\",\"current_stage\":\"<user "
    "baseline>\",\"timeline_days\":1,\"minutes_per_day\":1,\"start_date\":\"<requested or current local date>\","
    "\"constraints\":\"<user constraints>\",\"days\":[{\"day_number\":1,\"title\":\"<day title>\",\"focus\":\"<day "
    "focus>\",\"tasks\":[{\"title\":\"<specific task>\",\"detail\":\"<execution steps>\",\"target\":\"<minutes and "
    "measurable outcome>\",\"points\":10}]}]}}\n"
    "\n"
    "Other operation schemas: list_goals {},\n"
    "add_task {\"goal_id\":\"<real goal id>\",\"title\":\"<user task>\",\"due_at\":\"<requested "
    "time>\",\"xp\":\"<points>\"},\n"
    "complete_task {\"task_id\":\"<real task id>\"},\n"
    "update_goal {\"goal_id\":\"<real goal id>\",\"title\":\"<new title>\",\"detail\":\"<new detail>\"},\n"
    "set_deadline {\"goal_id\":\"<real goal id>\",\"deadline\":\"<requested ISO date>\"},\n"
    "delete_goal {\"goal_id\":\"<real goal id>\"}.\n"
    "\n"
    "Never claim a goal was created until the tool result confirms it.";

// These texts go back as ordinary tool results, not as errors. Each question names the key to
// supply, so that the model can repeat the call with it.
constexpr const char* kNoGoalsMessage = "There are no goals yet.";
constexpr const char* kAddTaskGoalQuestion = "Which goal should the task belong to? Include goal_id.";
constexpr const char* kTaskTitleQuestion = "What is the task called?";
constexpr const char* kTaskQuestion = "Which task? Include task_id.";
constexpr const char* kGoalQuestion = "Which goal? Include goal_id.";
constexpr const char* kDeadlineQuestion = "What is the new deadline? Use an ISO date like 2026-09-05.";

using detail::messageOnly;
using detail::quoted;

std::string goalNotFound(std::int64_t id) { return "Goal #" + std::to_string(id) + " was not found."; }

// The goal `id` when it belongs to `userId`.
std::optional<Goal> ownedGoal(QuestService& service, std::int64_t id, std::int64_t userId) {
    // The lookup goes by id alone, so the owner is compared here. A foreign goal and a missing one
    // both give nothing, which lets callers answer both with the same words.
    auto goal = service.goal(id);
    if (!goal || goal->userId != userId) return std::nullopt;
    return goal;
}

// The goal holding task `taskId`, when there is one.
std::optional<std::int64_t> goalOfTask(QuestService& service, std::int64_t taskId) {
    // Tasks are addressed by their own id, while ownership is recorded on the goal. This query
    // bridges the two, so that completeTask can run the ownedGoal test before it changes anything.
    const auto rows = service.database().query("SELECT goal_id FROM goal_tasks WHERE id = ?", {taskId});
    if (rows.empty()) return std::nullopt;
    const auto* cell = rows.front().find("goal_id");
    return cell ? cell->intValue() : std::nullopt;
}

// Builds one line such as "#3 <emoji> Read more — 2/5 tasks · due 2026-09-05 · <status>". The id
// comes first because the other operations need it as goal_id; the due part is left out when the
// goal has no deadline.
std::string goalLine(const Goal& goal) {
    std::string line = "#" + std::to_string(goal.id) + " " + goal.emoji + " " + goal.title + " \u2014 " +
                       std::to_string(goal.doneCount()) + "/" + std::to_string(goal.tasks.size()) + " tasks";
    if (goal.deadline) line += " \u00b7 due " + *goal.deadline;
    line += " \u00b7 ";
    line += goalStatusText(goal.status);
    return line;
}

// An empty list gives only a message, so "count" is present just when there is at least one goal.
Json listGoals(QuestService& service, std::int64_t userId) {
    const auto goals = service.goals(userId, false);
    if (goals.empty()) return messageOnly(kNoGoalsMessage);
    std::string message = "Current goals:";
    for (const auto& goal : goals) message += "\n" + goalLine(goal);
    return Json{{"message", message}, {"count", goals.size()}};
}

// Required values are checked before the store is touched, goal first and title second, so one
// call asks for one thing at a time. The goal is then tested for ownership, because the store's
// addTask is not given the user id.
Json addTask(const Json& arguments, QuestService& service, std::int64_t userId) {
    const auto goalId = integer(detail::firstPresent(arguments, {"goal_id"}));
    if (!goalId) return messageOnly(kAddTaskGoalQuestion);
    const std::string title = string(detail::firstPresent(arguments, {"title", "text"}));
    if (title.empty()) return messageOnly(kTaskTitleQuestion);
    // An absent or unreadable due date does not stop the call; the task is then added without one.
    const auto dueAt = isoDate(detail::firstPresent(arguments, {"due_at", "deadline"}));
    // The prompt shows xp as a quoted value, which the integer reader accepts: "20" gives 20.
    // Absent or unreadable points become 15.
    const std::int64_t xp = integer(detail::firstPresent(arguments, {"xp"})).value_or(15);
    if (!ownedGoal(service, *goalId, userId)) return messageOnly(goalNotFound(*goalId));
    const auto goal = service.addTask(*goalId, title, dueAt, xp);
    // The write can come back without a goal even after the ownership test passed; the reply is
    // then the same as for an unknown id.
    if (!goal) return messageOnly(goalNotFound(*goalId));
    return messageOnly("Added " + quoted(title) + " to " + goal->title + " (" + std::to_string(goal->tasks.size()) +
                       " tasks).");
}

// Works from the task to its goal, then to the goal's owner, and only then marks the task done.
Json completeTask(const Json& arguments, QuestService& service, std::int64_t userId) {
    const auto taskId = integer(detail::firstPresent(arguments, {"task_id", "id"}));
    if (!taskId) return messageOnly(kTaskQuestion);
    // Built once because three failures share it: no such task, a goal of another user, and a
    // write that returns nothing. The reply therefore does not tell these cases apart.
    const std::string notFound = "Task #" + std::to_string(*taskId) + " was not found.";
    const auto goalId = goalOfTask(service, *taskId);
    if (!goalId || !ownedGoal(service, *goalId, userId)) return messageOnly(notFound);
    const auto update = service.setTaskDone(*taskId, true, userId);
    if (!update) return messageOnly(notFound);
    const std::int64_t score = update->goal.planScore();
    std::string message = "Done \u2014 the plan score is now " + std::to_string(score) + ".";
    // The companion's line is added only when this update reports the goal as completed; other
    // completions report just the score. The score is repeated as a number under "plan_score", so
    // a reader need not parse the sentence.
    if (update->goalCompleted)
        message += " That finished the whole goal " + quoted(update->goal.title) + "! " +
                   Companions::line(update->goal.companion, CompanionEvent::goalCompleted);
    return Json{{"message", message}, {"plan_score", score}};
}

// Only title and detail can be changed here; a deadline sent along with update_goal is ignored, as
// that has its own operation.
Json updateGoal(const Json& arguments, QuestService& service, std::int64_t userId) {
    const auto id = integer(detail::firstPresent(arguments, {"goal_id", "id"}));
    if (!id) return messageOnly(kGoalQuestion);
    GoalChanges changes;
    // A text that is blank after trimming counts as not given, so a title of spaces is never
    // passed on as a new title.
    changes.title = optionalString(detail::firstPresent(arguments, {"title"}));
    changes.detail = optionalString(detail::firstPresent(arguments, {"detail"}));
    if (!ownedGoal(service, *id, userId)) return messageOnly(goalNotFound(*id));
    const auto goal = service.updateGoal(*id, changes);
    if (!goal) return messageOnly(goalNotFound(*id));
    return messageOnly("Updated goal " + quoted(goal->title) + ".");
}

// Unlike the due date in addTask, the date is required here: an unreadable one leads to a question
// and leaves the goal as it was.
Json setDeadline(const Json& arguments, QuestService& service, std::int64_t userId) {
    const auto id = integer(detail::firstPresent(arguments, {"goal_id", "id"}));
    if (!id) return messageOnly(kGoalQuestion);
    const auto deadline = isoDate(detail::firstPresent(arguments, {"deadline", "due_at", "date"}));
    if (!deadline) return messageOnly(kDeadlineQuestion);
    if (!ownedGoal(service, *id, userId)) return messageOnly(goalNotFound(*id));
    GoalChanges changes;
    changes.deadline = std::optional<std::string>(*deadline);
    const auto goal = service.updateGoal(*id, changes);
    if (!goal) return messageOnly(goalNotFound(*id));
    // The reply quotes the deadline of the goal the store returned, not the argument, so it shows
    // what the goal now holds.
    return messageOnly("Deadline for " + quoted(goal->title) + " is now " + goal->deadline.value_or("") + ".");
}

// The goal is fetched before the deletion because its title is needed for the reply afterwards.
Json deleteGoal(const Json& arguments, QuestService& service, std::int64_t userId) {
    const auto id = integer(detail::firstPresent(arguments, {"goal_id", "id"}));
    if (!id) return messageOnly(kGoalQuestion);
    const auto goal = ownedGoal(service, *id, userId);
    if (!goal) return messageOnly("Deleted goal " + quoted("#" + std::to_string(*id)) + ".");
    service.deleteGoal(*id);
    return messageOnly("Deleted goal " + quoted(goal->title) + ".");
}

// Parses a whole text as a base-10 integer with an optional sign.
std::optional<std::int64_t> parseDecimal(std::string_view text) {
    // The sign is noted before it is cut off. Only one sign is removed, so "+-5" still holds a "-"
    // at the digit test and is refused, as are "", "-" and "12.5".
    const bool negative = !text.empty() && text.front() == '-';
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    // Digits parsed with the sign so that the most negative value fits.
    const std::string digits = (negative ? "-" : "") + std::string(text);
    // from_chars does not accept a leading "+", which is why the text is rebuilt with at most a
    // "-". A value beyond 64 bits comes back as an error code and gives nothing:
    // "9223372036854775808" is refused while "-9223372036854775808" is read.
    std::int64_t value = 0;
    const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (result.ec != std::errc() || result.ptr != digits.data() + digits.size()) return std::nullopt;
    return value;
}

}  // namespace

namespace detail {

// The result points into `arguments`, so it is valid only while that object lives unchanged. The
// order of the keys is their priority, and presence alone decides: {"goal_id": null, "id": 5}
// yields the null, and integer then reads it as no id.
const Json* firstPresent(const Json& arguments, std::initializer_list<const char*> keys) {
    if (!arguments.is_object()) return nullptr;
    for (const char* key : keys)
        if (auto it = arguments.find(key); it != arguments.end()) return &*it;
    return nullptr;
}

// The inner pair starts with a string, so the JSON library builds an object from the braces, not a
// list.
Json messageOnly(std::string message) { return Json{{"message", std::move(message)}}; }

std::string quoted(const std::string& text) { return "\u201c" + text + "\u201d"; }

}  // namespace detail

// ---- Readers ----

std::string string(const Json* value) {
    // Absent and blank values both end up as "", so callers need a single empty() test to find out
    // that a text is missing.
    if (!value) return "";
    if (value->is_string()) return text::trimWhitespaceAndNewlines(value->get_ref<const std::string&>());
    return text::trimWhitespaceAndNewlines(JSONText::dump(*value));
}

// Tests the JSON kinds from the narrowest to the widest and leaves texts for last. A fraction is
// accepted as a number but not as a text: 12.7 gives 12, whereas "12.7" gives nothing.
std::optional<std::int64_t> integer(const Json* value) {
    if (!value) return std::nullopt;
    // The library counts unsigned numbers as integers too, so they are excluded here and get their
    // own range test below; otherwise a value above the signed maximum would turn negative.
    if (value->is_number_integer() && !value->is_number_unsigned()) return value->get<std::int64_t>();
    if (value->is_number_unsigned()) {
        const auto v = value->get<std::uint64_t>();
        if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(v);
    }
    if (value->is_number_float()) {
        // Truncation comes before the range test, since converting a double outside the 64-bit
        // range is undefined. The upper bound is itself excluded: it is 2^63, one more than the
        // largest signed value.
        const double v = std::trunc(value->get<double>());
        // The double range that converts exactly into 64 bits.
        if (!std::isfinite(v) || v < -9.223372036854775808e18 || v >= 9.223372036854775808e18) return std::nullopt;
        return static_cast<std::int64_t>(v);
    }
    if (value->is_boolean()) return value->get<bool>() ? 1 : 0;
    // Lists, objects and null reach this point as their JSON text, which is never a plain run of
    // digits, so they give nothing.
    return parseDecimal(string(value));
}

std::optional<std::string> isoDate(const Json* value) {
    const std::string s = string(value);
    if (s.empty()) return std::nullopt;
    // Models write an omitted date as a word, and a JSON null becomes the text "null" in the
    // string reader. Both are caught before the date parser sees them.
    const std::string lower = text::lowercased(s);
    if (lower == "nil" || lower == "null") return std::nullopt;
    const auto instant = AgentDate::parse(s);
    if (!instant) return std::nullopt;
    return AgentDate::isoString(*instant);
}

std::optional<std::string> optionalString(const Json* value) {
    std::string s = string(value);
    if (s.empty()) return std::nullopt;
    return s;
}

// ---- The tool ----

std::string toolsPrompt(const Environment& env) {
    // The time is formatted at each call so that relative wording such as "tomorrow" is resolved
    // against the present. The pattern includes the zone and the weekday name.
    return "GOALS API:\nThe current local date and time is " +
           LocalCalendar::formatted(env.now(), "yyyy-MM-dd HH:mm zzzz (EEEE)") + kPromptBody;
}

// Dropping other characters lets decorated names through: "Goal_Action()" becomes "goal_action". A
// hyphen is dropped and not turned into an underscore, so "goal-action" becomes "goalaction" and
// does not match.
bool isToolName(std::string_view name) {
    std::string kept;
    for (char c : text::lowercased(name))
        if ((c >= 'a' && c <= 'z') || c == '_') kept += c;
    return kept == "goal_action" || kept == "quest_action" || text::startsWith(kept, "goal_") ||
           text::startsWith(kept, "quest_");
}

// Brings the shapes a model may send into the one execute reads. For example, the name
// "goal_add_task" with {"arguments":{"goal_id":3}} becomes "goal_action" with
// {"goal_id":3,"operation":"add_task"}.
ToolCall normalize(const std::string& name, const Json& arguments) {
    Json working = arguments.is_object() ? arguments : Json::object();
    if (auto it = working.find("arguments"); it != working.end()) {
        // Moved out before the erase, which would destroy the value the iterator refers to. A
        // nested value that is not an object is simply dropped.
        Json nested = std::move(*it);
        working.erase(it);
        if (nested.is_object())
            for (auto entry = nested.begin(); entry != nested.end(); ++entry) working[entry.key()] = entry.value();
    }
    std::optional<Json> kept;
    // The first key present is taken out and the search stops. If "operation" is there but blank,
    // "action" is not tried; the tool name decides instead.
    for (const char* key : {"operation", "action"}) {
        if (auto it = working.find(key); it != working.end()) {
            kept = std::move(*it);
            working.erase(it);
            break;
        }
    }
    std::string operation = kept ? text::lowercased(string(&*kept)) : "";
    if (operation.empty()) {
        std::string derived = text::lowercased(name);
        // The prefixes are removed so that "quest_list_goals" gives "list_goals". The plain name
        // "goal_action" leaves "action", which names no operation, so the key stays unset and
        // execute reports it as missing.
        derived = text::replaceAll(derived, "goal_", "");
        derived = text::replaceAll(derived, "quest_", "");
        if (derived != "action") operation = std::move(derived);
    }
    if (!operation.empty()) working["operation"] = operation;
    return ToolCall(toolName, working);
}

// Picks the handler by exact, case-sensitive comparison. The reader trims the operation but does
// not lower-case it, so calls are expected to have passed through normalize first.
Json execute(const ToolCall& call, QuestService& service, std::int64_t userId, const Environment& env) {
    const Json arguments = JSONText::parseObject(call.argumentsJSON);
    const std::string operation = string(detail::firstPresent(arguments, {"operation"}));
    if (operation == "create_goal" || operation == "create" || operation == "new_goal")
        return detail::createGoal(arguments, service, userId, env);
    if (operation == "list_goals" || operation == "list") return listGoals(service, userId);
    if (operation == "add_task") return addTask(arguments, service, userId);
    if (operation == "complete_task" || operation == "finish_task" || operation == "check_task")
        return completeTask(arguments, service, userId);
    if (operation == "update_goal") return updateGoal(arguments, service, userId);
    if (operation == "set_deadline") return setDeadline(arguments, service, userId);
    if (operation == "delete_goal") return deleteGoal(arguments, service, userId);
    // An unknown operation is answered, not thrown, so the model sees the name it used and can
    // correct it.
    return messageOnly("Unsupported goal operation: " + (operation.empty() ? std::string("(missing)") : operation));
}

}  // namespace zorvy::QuestTools
