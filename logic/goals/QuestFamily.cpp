/*
 * Adapts QuestTools to the agent's tool-family and prompt-provider interfaces by plain forwarding,
 * adding only the environment that the prompt text needs.
 */
#include "goals/QuestFamily.h"

#include "goals/QuestTools.h"

namespace zorvy {

bool QuestToolFamily::handles(const std::string& name) const { return QuestTools::isToolName(name); }

ToolCall QuestToolFamily::normalize(const std::string& name, const Json& arguments) const {
    return QuestTools::normalize(name, arguments);
}

std::string QuestPromptProvider::toolsPrompt() const { return QuestTools::toolsPrompt(env_); }

}  // namespace zorvy
