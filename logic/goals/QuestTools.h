#pragma once
// The `goal_action` tool: its prompt, name test and normaliser, the lenient argument readers,
// the executor of its seven operations over the goals store, and the salvage of create-goal
// arguments from the free text of a model reply.
//
// Threads: no state and no locks; every function may run on any thread. `execute` blocks the
// calling thread on the store's statements (the store serialises its own connection).
#include "common/Environment.h"
#include "common/JSONText.h"
#include "tools/ToolCall.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zorvy {

class QuestService;

namespace QuestTools {

// The canonical name of every normalised goal call.
inline constexpr const char* toolName = "goal_action";
// Deepest bracket nesting of a JSON object the salvage decodes; deeper candidates are
// passed over (the tool-call parser's limit).
inline constexpr std::size_t maxSalvageNesting = 128;

// ---- Argument readers (they never throw) -------------------------------------------------
// Each takes the value of one key, or null when the key is absent.

// Absent → ""; a text unchanged; a number by its decimal digits; true/false, null, lists and
// objects by their compact JSON text. Trimmed of white space and line breaks.
std::string string(const Json* value);
// An integral JSON number; another number cut toward zero; true/false as 1/0; else the
// `string` result as a base-10 integer with an optional sign and nothing else.
std::optional<std::int64_t> integer(const Json* value);
// The `string` result read by AgentDate::parse and written back as AgentDate text; "",
// "nil" and "null" (any case) and unreadable texts are absent.
std::optional<std::string> isoDate(const Json* value);
// The `string` result, absent when empty.
std::optional<std::string> optionalString(const Json* value);

// ---- The tool ------------------------------------------------------------------------------

// The tool's prompt, holding the current moment of `env`'s clock in the host zone and the
// default locale; built anew at every call.
std::string toolsPrompt(const Environment& env = Environment::process());

// True when `name`, lower-cased with every character other than a to z and "_" deleted, is
// "goal_action" or "quest_action" or begins with "goal_" or "quest_".
bool isToolName(std::string_view name);

// The canonical "goal_action" call: a nested "arguments" object merged into the top level
// (one level, its entries winning), the operation taken from "operation", else "action",
// else derived from the tool name, trimmed and lower-cased. Never throws.
ToolCall normalize(const std::string& name, const Json& arguments);

// Runs one call (only its arguments are read) for user `userId` and returns the result
// object; every result has "message". Missing or unreadable required values, unknown ids and
// other users' goals are answered in "message". Throws only what the store throws (database
// errors, GoalPlanningError of a plan that fails validation, read-back errors). `env` gives
// the physical memory (the planning model's label) and the clock of a plan's default start.
Json execute(const ToolCall& call, QuestService& service, std::int64_t userId,
             const Environment& env = Environment::process());

// ---- Goal creation from model output -------------------------------------------------------

// The arguments of the first JSON object in `reply` (scanned by user-perceived characters,
// ill-formed UTF-8 read as U+FFFD) that asks to create a goal, looking into nested "arguments" objects, with "operation" set
// to "create_goal"; nothing when there is none or an unclosed "{" comes first. Never throws.
std::optional<Json> salvagedCreateGoalArguments(std::string_view reply);

// `reply` without tool markers, balanced brace groups and code-fence lines, trimmed.
std::string strippedReply(std::string_view reply);

}  // namespace QuestTools
}  // namespace zorvy
