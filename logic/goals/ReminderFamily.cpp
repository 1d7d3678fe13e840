/*
 * Forwards the agent's virtual calls to the ReminderTools free functions; the grammar and wording
 * stay there, and only the provider carries an environment.
 */
#include "goals/ReminderFamily.h"

#include "goals/ReminderTools.h"

namespace zorvy {

bool ReminderToolFamily::handles(const std::string& name) const { return ReminderTools::isToolName(name); }

ToolCall ReminderToolFamily::normalize(const std::string& name, const Json& arguments) const {
    return ReminderTools::normalize(name, arguments);
}

std::string ReminderPromptProvider::toolsPrompt() const { return ReminderTools::toolsPrompt(env_); }

}  // namespace zorvy
