#pragma once
// How the reminder tool plugs into the agent: the router's family for the reminders names
// and the prompt provider of ToolPromptFamily::reminders. Both are immutable and safe to
// share between threads.
#include "common/Environment.h"
#include "tools/ToolFamily.h"
#include "tools/ToolPromptProvider.h"

namespace zorvy {

class ReminderToolFamily final : public ToolFamily {
public:
    // ReminderTools::isToolName.
    bool handles(const std::string& name) const override;
    // ReminderTools::normalize; never throws.
    ToolCall normalize(const std::string& name, const Json& arguments) const override;
};

class ReminderPromptProvider final : public ToolPromptProvider {
public:
    // `env` supplies the clock of the prompt's current moment; it must outlive the provider.
    explicit ReminderPromptProvider(const Environment& env = Environment::process()) : env_(env) {}
    // ReminderTools::toolsPrompt, built anew at every call.
    std::string toolsPrompt() const override;

private:
    const Environment& env_;
};

}  // namespace zorvy
