// Goals made from what the model writes: the goal tool's create_goal operation, the salvage
// of create-goal arguments from a reply's free text and the reply's prose without tool text.
#include "goals/GoalPlanningEngine.h"
#include "goals/QuestService.h"
#include "goals/QuestTools.h"
#include "goals/QuestToolsDetail.h"

#include "common/AgentDate.h"
#include "common/Text.h"

#include <vector>

namespace zorvy::QuestTools {

namespace {

// strippedReply removes this marker from the prose; the JSON next to it goes with the brace
// groups.
constexpr const char* kToolMarker = "RERIZ_ODODI_TOOL:";

using detail::firstPresent;
using detail::messageOnly;
using detail::quoted;

// The milestones of a simple goal: "tasks" when present, else "milestones"; a list only.
std::vector<NewQuestTask> milestones(const Json& arguments) {
    const Json* list = firstPresent(arguments, {"tasks", "milestones"});
    std::vector<NewQuestTask> tasks;
    if (!list || !list->is_array()) return tasks;
    for (const auto& entry : *list) {
        if (entry.is_object()) {
            // An entry without a usable title is dropped rather than failing the whole goal.
            std::string title = string(firstPresent(entry, {"title", "text"}));
            if (title.empty()) continue;
            // 15 is also the default of the xp column in goal_tasks.
            tasks.push_back({std::move(title), isoDate(firstPresent(entry, {"due_at", "deadline"})),
                             integer(firstPresent(entry, {"xp"})).value_or(15)});
        } else {
            // An entry that is not an object is read as the title itself, so ["Buy shoes"] gives
            // one milestone with no due date and 15 XP.
            std::string title = string(&entry);
            if (!title.empty()) tasks.push_back({std::move(title), std::nullopt, 15});
        }
    }
    return tasks;
}

// The day drafts of a plan's "days" list; entries without a day number are dropped.
std::vector<GoalPlanDayDraft> dayDrafts(const Json& days) {
    // Days keep the order and the numbers they were written with; nothing is sorted or merged
    // here.
    std::vector<GoalPlanDayDraft> out;
    for (const auto& entry : days) {
        if (!entry.is_object()) continue;
        const auto number = integer(firstPresent(entry, {"day_number", "day"}));
        if (!number) continue;
        std::string title = string(firstPresent(entry, {"title"}));
        // An untitled day 3 becomes "Day 3".
        if (title.empty()) title = "Day " + std::to_string(*number);
        std::vector<GoalPlanTaskDraft> tasks;
        if (const Json* list = firstPresent(entry, {"tasks"}); list && list->is_array()) {
            for (const auto& task : *list) {
                // Unlike the milestones of a simple goal, a plan's tasks must be objects; a bare
                // string is skipped.
                if (!task.is_object()) continue;
                std::string taskTitle = string(firstPresent(task, {"title", "text"}));
                if (taskTitle.empty()) continue;
                // Plan tasks default to 10 points, not to the 15 of simple milestones.
                tasks.emplace_back(std::move(taskTitle), string(firstPresent(task, {"detail", "how"})),
                                   string(firstPresent(task, {"target"})),
                                   integer(firstPresent(task, {"points", "xp"})).value_or(10));
            }
        }
        // A day is kept even when none of its tasks could be used.
        out.emplace_back(*number, std::move(title), string(firstPresent(entry, {"focus"})), std::move(tasks));
    }
    return out;
}

// Builds a goal without day entries, stores it and answers with a message, the goal's id and its
// task count.
Json createSimpleGoal(const Json& arguments, const std::string& title, const std::string& category,
                      QuestService& service, std::int64_t userId) {
    NewGoal goal;
    goal.title = title;
    goal.category = category;
    // A missing or unknown companion falls back to the one suggested for the category. The name is
    // lowercased first, so capitals in the model's text do not matter.
    goal.companion = Companions::fromId(text::lowercased(string(firstPresent(arguments, {"companion"}))))
                         .value_or(Companions::suggested(category));
    goal.emoji = string(firstPresent(arguments, {"emoji"}));
    // The same emoji as the default of the goals table's emoji column.
    if (goal.emoji.empty()) goal.emoji = "\U0001F3AF";
    goal.tasks = milestones(arguments);
    goal.detail = string(firstPresent(arguments, {"detail", "why"}));
    goal.deadline = isoDate(firstPresent(arguments, {"deadline", "due_at"}));
    goal.xpReward = integer(firstPresent(arguments, {"xp_reward"})).value_or(100);

    // The reply is built from the goal the service returns, because its id exists only after
    // storing.
    const Goal stored = service.createGoal(userId, goal);
    std::string message = "Created goal #" + std::to_string(stored.id) + " " + quoted(stored.title) + " with " +
                          std::to_string(stored.tasks.size()) + " milestones";
    if (stored.deadline) message += ", due " + *stored.deadline;
    message += ". ";
    message += Companions::displayName(stored.companion);
    message += " says: " + Companions::line(stored.companion, CompanionEvent::goalCreated);
    return Json{{"message", message}, {"goal_id", stored.id}, {"task_count", stored.tasks.size()}};
}

// Builds a goal with daily entries. Both checks return before createPlan is called, so a question
// or a count mismatch stores nothing and the model can call again with better arguments.
Json createPlanGoal(const Json& arguments, const std::string& title, const std::string& category, const Json& days,
                    QuestService& service, std::int64_t userId, const Environment& env) {
    const auto entries = static_cast<std::int64_t>(days.size());
    // Without timeline_days the length of the list is the timeline, and the count check below
    // passes by itself. With timeline_days 7 and 5 entries, the reply asks for exactly 7 and
    // reports 5.
    const std::int64_t timeline = integer(firstPresent(arguments, {"timeline_days"})).value_or(entries);
    const std::string stage = string(firstPresent(arguments, {"current_stage", "stage"}));
    const std::int64_t minutes = integer(firstPresent(arguments, {"minutes_per_day", "daily_minutes"})).value_or(30);
    // Asked before the count is checked, so when both are wrong the user sees the question about
    // the stage.
    if (stage.empty()) return messageOnly("What is your current stage or baseline?");
    // Compares the raw entries, before dayDrafts leaves out those it cannot use.
    if (timeline != entries)
        return messageOnly("The plan needs exactly " + std::to_string(timeline) + " daily entries; received " +
                           std::to_string(entries) + ".");

    std::vector<GoalPlanDayDraft> drafts = dayDrafts(days);
    // A start date that is missing or cannot be parsed means starting now.
    const Instant start = AgentDate::parse(string(firstPresent(arguments, {"start_date"}))).value_or(env.now());
    const GoalSetupAnswers setup(title, string(firstPresent(arguments, {"motivation", "why"})), stage, timeline,
                                 minutes, start, string(firstPresent(arguments, {"constraints"})), 9, 0, true, false,
                                 GoalPlanMode::automatic, "");
    // A single "why" can serve twice: as the motivation above and as the detail here, each only
    // when its own key is absent.
    const GoalPlanDraft draft(title, string(firstPresent(arguments, {"detail", "why"})), category, std::move(drafts));
    // 0 stands for an unknown amount of memory.
    const std::string label = GoalPlanningEngine::modelLabel(env.physicalMemory().value_or(0));

    const Goal stored = service.createPlan(userId, setup, draft, label);
    return Json{{"message", "Created " + quoted(stored.title) + " with " + std::to_string(stored.timelineDays) +
                                " days and " + std::to_string(stored.tasks.size()) + " checkable tasks."},
                {"goal_id", stored.id},
                {"day_count", stored.days.size()},
                {"task_count", stored.tasks.size()}};
}

// The create-goal arguments in `object` or in its nested "arguments" objects.
std::optional<Json> createGoalArguments(const Json& object) {
    // The nested object is tried first, since a complete tool call wraps the real arguments in it.
    // If it does not describe a new goal, the outer object is judged by itself.
    if (const auto it = object.find("arguments"); it != object.end() && it->is_object())
        if (auto inner = createGoalArguments(*it)) return inner;
    const std::string operation = text::lowercased(string(firstPresent(object, {"operation", "action"})));
    const std::string title = string(firstPresent(object, {"title", "goal"}));
    const bool hasTasks = object.contains("tasks") || object.contains("milestones");
    // An explicit operation must contain "create"; without one, a task list is enough. So
    // {"title":"Run","tasks":[]} qualifies, while the same object with "operation":"list" does
    // not.
    const bool asksToCreate = operation.find("create") != std::string::npos || (operation.empty() && hasTasks);
    if (title.empty() || !asksToCreate) return std::nullopt;
    // Works on a copy that keeps the other keys. The operation is overwritten, so variants such as
    // "Create" reach the tool under its one proper name.
    Json arguments = object;
    arguments["operation"] = "create_goal";
    return arguments;
}

// The deepest nesting of "{" and "[" outside JSON strings in `json`.
std::size_t bracketNesting(std::string_view json) {
    // For {"a":[{"b":1}]} the depth goes 1, 2, 3 and the result is 3. Reading bytes is enough, as
    // no byte of a multi-byte UTF-8 character equals a bracket, quote or backslash.
    std::size_t depth = 0, deepest = 0;
    bool inString = false, escaped = false;
    for (char c : json) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            deepest = std::max(deepest, ++depth);
        } else if ((c == '}' || c == ']') && depth > 0) {
            // Reached only with something open, so a stray closing bracket cannot wrap the
            // unsigned depth below zero.
            --depth;
        }
    }
    return deepest;
}

}  // namespace

// Decides between the two kinds of goal: a non-empty "days" list makes a plan, and anything else,
// an empty list included, makes a simple goal. A missing title is answered with a question and
// stores nothing.
Json detail::createGoal(const Json& arguments, QuestService& service, std::int64_t userId, const Environment& env) {
    const std::string title = string(firstPresent(arguments, {"title", "goal", "text"}));
    if (title.empty()) return messageOnly("What is the goal? Give me a short title.");
    std::string category = text::lowercased(string(firstPresent(arguments, {"category"})));
    if (category.empty()) category = "personal";
    const Json* days = firstPresent(arguments, {"days"});
    if (!days || !days->is_array() || days->empty()) return createSimpleGoal(arguments, title, category, service, userId);
    return createPlanGoal(arguments, title, category, *days, service, userId, env);
}

// Walks the reply from one outermost brace group to the next and returns the arguments of the
// first group that parses as an object and describes a new goal.
std::optional<Json> salvagedCreateGoalArguments(std::string_view replyBytes) {
    // Characters are read from valid UTF-8 (ill-formed bytes become U+FFFD), so that the
    // characters laid end to end give back the text the offsets below index.
    const std::string reply = text::sanitizeUtf8(replyBytes);
    const std::vector<std::string> characters = text::graphemes(reply);
    // offsets[i] is the byte where character i starts, and the extra last slot is the end of the
    // text. For "{é}" with a two-byte é they are 0, 1, 3, 4, so offsets[end + 1] exists even for
    // the last character.
    std::vector<std::size_t> offsets(characters.size() + 1, 0);
    for (std::size_t i = 0; i < characters.size(); ++i) offsets[i + 1] = offsets[i] + characters[i].size();

    std::size_t i = 0;
    while (i < characters.size()) {
        if (characters[i] != "{") {
            ++i;
            continue;
        }
        // The scan state starts afresh at each opening brace, so an unpaired quote in the prose
        // before it has no effect.
        bool escaped = false, inString = false;
        std::size_t depth = 0, end = characters.size();
        for (std::size_t j = i; j < characters.size(); ++j) {
            const std::string& c = characters[j];
            if (escaped) {
                escaped = false;
            } else if (c == "\\") {
                escaped = true;
            } else if (c == "\"") {
                inString = !inString;
            } else if (!inString) {
                if (c == "{") {
                    // The first character scanned is the opening brace itself, so depth is at
                    // least 1 when a closing brace is met and the decrement cannot wrap.
                    ++depth;
                } else if (c == "}" && --depth == 0) {
                    end = j;
                    break;
                }
            }
        }
        // A group still open at the end of the text ends the search; groups nested inside it are
        // not tried.
        if (end == characters.size()) return std::nullopt;
        const std::string_view candidate = std::string_view(reply).substr(offsets[i], offsets[end + 1] - offsets[i]);
        // Checked before parsing; it also limits how deep createGoalArguments can recurse through
        // nested "arguments".
        if (bracketNesting(candidate) <= maxSalvageNesting) {
            if (auto parsed = JSONText::parse(candidate); parsed && parsed->is_object())
                if (auto arguments = createGoalArguments(*parsed)) return arguments;
        }
        // Continues behind the group, so objects inside a rejected group are not tried separately.
        i = end + 1;
    }
    return std::nullopt;
}

std::string strippedReply(std::string_view reply) {
    std::string text = text::replaceAll(reply, kToolMarker, "");
    // Removing innermost brace groups until nothing changes removes every matched pair with
    // what it encloses and keeps unmatched braces: one pass with a stack of open braces.
    if (!text.empty()) {
        std::string kept;
        std::vector<std::size_t> open;  // positions in `kept` of unmatched "{"
        for (char c : text) {
            if (c == '}' && !open.empty()) {
                // Cuts back to where the matching brace began. "a {b {c} d} e {f" first loses
                // "{c}", then the whole outer group, and keeps the unclosed "{f". A closing brace
                // with nothing open is kept as text.
                kept.resize(open.back());
                open.pop_back();
                continue;
            }
            if (c == '{') open.push_back(kept.size());
            kept += c;
        }
        text = std::move(kept);
    }
    // With the JSON gone, a fenced block leaves only its fence lines. Lines holding just the
    // fence, with or without "json", are removed; a fence with another language tag stays. The
    // pattern is built once and reused.
    static const text::Regex fences("(?m)^\\s*```(json)?\\s*$");
    text = fences.replaceAll(text, "");
    return text::trimWhitespaceAndNewlines(text);
}

}  // namespace zorvy::QuestTools
