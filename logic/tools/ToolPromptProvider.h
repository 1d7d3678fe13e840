#pragma once
// How the tool families built in other subsystems hand their prompt texts to the agent's
// prompt assembly. Each family that has a prompt registers one provider in a
// ToolPromptProviders value that the runtime builds and passes in; a family without a
// provider contributes the empty text.
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zorvy {

enum class ToolPromptFamily {
    fileSystem,            // FileTools: the file section of an automatic turn
    files,                 // FileTools: an explicit files turn (file section, then the office functions)
    terminal,              // TerminalTools: its fixed prompt
    office,                // OfficeFunctionRegistry: its definitions, ranked for the request
    documentIntelligence,  // DocumentIntelligenceRegistry: its fixed prompt
    telegramFunctions,     // TelegramFunctionRegistry: its definitions, ranked for the request
    telegramCapabilities,  // TelegramCapabilities: fixed prompt; the advanced capability prompt per request
    instagram,             // InstagramFunctionRegistry: its definitions, ranked for the request
    microsoft,             // MicrosoftFunctionRegistry: its definitions, ranked for the request
    gmail,                 // GoogleTools: the Gmail prompt
    googleDrive,           // GoogleTools: the Google Docs and Drive prompt
    calendar,              // CalendarTools
    reminders,             // ReminderTools
    quests,                // QuestTools
    connectedApps,         // ConnectedAppTools (Slack, Discord, X)
};

// One family's prompts. Implementations are immutable and safe to call from any thread.
class ToolPromptProvider {
public:
    virtual ~ToolPromptProvider() = default;
    // The family's fixed prompt, over all of its functions.
    virtual std::string toolsPrompt() const = 0;
    // The family's prompt for `request` carrying at most `limit` functions or capabilities;
    // the fixed prompt unless the family ranks.
    virtual std::string toolsPrompt(std::string_view request, int limit) const {
        (void)request;
        (void)limit;
        return toolsPrompt();
    }
};

// The providers of one runtime. Built before use, then read-only (safe to share).
class ToolPromptProviders {
public:
    void set(ToolPromptFamily family, std::shared_ptr<const ToolPromptProvider> provider);
    bool has(ToolPromptFamily family) const;
    // The family's provider; null without one.
    std::shared_ptr<const ToolPromptProvider> provider(ToolPromptFamily family) const;
    // The family's fixed prompt; the empty text without a provider.
    std::string toolsPrompt(ToolPromptFamily family) const;
    // The family's prompt for `request` and `limit`; the empty text without a provider.
    std::string toolsPrompt(ToolPromptFamily family, std::string_view request, int limit) const;

private:
    std::map<ToolPromptFamily, std::shared_ptr<const ToolPromptProvider>> providers_;
};

}  // namespace zorvy
