#pragma once
// What the goal tool's two source files share; not for callers outside the tool.
#include "common/Environment.h"
#include "common/JSONText.h"

#include <cstdint>
#include <initializer_list>
#include <string>

namespace zorvy {

class QuestService;

namespace QuestTools::detail {

// The value of the first of `keys` present in `arguments` (whatever the value, null
// included), or null when none is present or `arguments` is not an object.
const Json* firstPresent(const Json& arguments, std::initializer_list<const char*> keys);

// A tool result that is only a message for the model: {"message": message}.
Json messageOnly(std::string message);

// `text` between curly quotes, as the tool's messages name goals and tasks: “text”.
std::string quoted(const std::string& text);

// The create_goal operation over parsed arguments: a simple goal with milestones, or a
// day-by-day plan when "days" holds entries. Throws what the store throws.
Json createGoal(const Json& arguments, QuestService& service, std::int64_t userId, const Environment& env);

}  // namespace QuestTools::detail
}  // namespace zorvy
