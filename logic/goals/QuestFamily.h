#pragma once
// How the goal tool plugs into the agent: the router's family for the goal names and the
// prompt provider of ToolPromptFamily::quests. Both are immutable and safe to share between
// threads. Its calls run through QuestTools::execute.
#include "common/Environment.h"
#include "tools/ToolFamily.h"
#include "tools/ToolPromptProvider.h"

namespace zorvy {

class QuestToolFamily final : public ToolFamily {
public:
    // QuestTools::isToolName.
    bool handles(const std::string& name) const override;
    // QuestTools::normalize; never throws.
    ToolCall normalize(const std::string& name, const Json& arguments) const override;
};

class QuestPromptProvider final : public ToolPromptProvider {
public:
    // `env` supplies the clock of the prompt's current moment; it must outlive the provider.
    explicit QuestPromptProvider(const Environment& env = Environment::process()) : env_(env) {}
    // QuestTools::toolsPrompt, built anew at every call.
    std::string toolsPrompt() const override;

private:
    const Environment& env_;
};

}  // namespace zorvy
