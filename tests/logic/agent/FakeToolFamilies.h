/*
 * Builds a full ToolFamilies value from doubles that do no real work, for tests that drive the
 * router. A registry double answers whether it handles a name, while a normalizer double has no
 * such check and accepts whatever it is handed, so the choice to call it has to be made elsewhere.
 * Both echo the called name and the arguments in the returned call, which lets a test check what
 * arrived. The doubles do not change after construction, so the order of calls does not matter.
 */
#pragma once
// Stand-ins for the tool families of other folders: each claims a fixed set of names and
// answers with a call named after itself, so tests see which family the router chose.
#include "tools/ToolContractError.h"
#include "tools/ToolFamily.h"
#include "agent/ToolRouter.h"

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace zorvy::testing {

class FakeRegistry : public FunctionRegistry {
public:
    FakeRegistry(std::string canonical, std::set<std::string> names,
                 std::vector<AgentFunctionDefinition> definitions = {})
        : canonical_(std::move(canonical)), names_(std::move(names)), definitions_(std::move(definitions)) {}
    bool handles(const std::string& name) const override { return names_.count(name) > 0; }
    // The name is not checked against names_ here: a caller that skips handles() gets a call back
    // even for a name this registry does not claim. With the office registry below, office_read
    // gives a call named office whose called entry is office_read.
    ToolCall normalize(const std::string& name, const Json& arguments) const override {
        // The presence of the key decides, not its value, so a fail argument set to false throws
        // as well.
        if (arguments.contains("fail")) throw ToolContractError(canonical_ + " refused " + name);
        return ToolCall(canonical_, Json{{"called", name}, {"arguments", arguments}});
    }
    const std::vector<AgentFunctionDefinition>& definitions() const override { return definitions_; }

private:
    std::string canonical_;
    std::set<std::string> names_;
    std::vector<AgentFunctionDefinition> definitions_;
};

class FakeNormalizer : public ToolNormalizer {
public:
    explicit FakeNormalizer(std::string canonical) : canonical_(std::move(canonical)) {}
    ToolCall normalize(const std::string& name, const Json& arguments) const override {
        return ToolCall(canonical_, Json{{"called", name}, {"arguments", arguments}});
    }

private:
    std::string canonical_;
};

class FakeTelegramCatalog : public TelegramCapabilityCatalog {
public:
    bool isCapability(const std::string& c) const override { return c == "send_text" || c == "get_chats" || c == "send_message"; }
    // The two lists overlap in send_text alone: get_chats and send_message are capabilities that
    // change nothing, and unblock_user changes the account without being a capability here.
    bool changesAccount(const std::string& c) const override { return c == "send_text" || c == "unblock_user"; }
};

// Every family present, each claiming a few names.
inline ToolFamilies fakeFamilies() {
    ToolFamilies f;
    f.office = std::make_shared<FakeRegistry>("office", std::set<std::string>{"office_read"});
    f.microsoft = std::make_shared<FakeRegistry>("microsoft_action", std::set<std::string>{"microsoft_send_email"});
    f.documentIntelligence = std::make_shared<FakeRegistry>("ocr_action", std::set<std::string>{"document_extract_text"});
    f.files = std::make_shared<FakeNormalizer>("file_action");
    f.terminal = std::make_shared<FakeNormalizer>("terminal_action");
    f.reminders = std::make_shared<FakeRegistry>("reminder_action", std::set<std::string>{"remind", "x", "a", "b"});
    f.quests = std::make_shared<FakeRegistry>("goal_action", std::set<std::string>{"goal_add"});
    f.calendar = std::make_shared<FakeNormalizer>("calendar_action");
    f.google = std::make_shared<FakeNormalizer>("google_action");
    f.gmail = std::make_shared<FakeNormalizer>("gmail_action");
    f.connectedApps = std::make_shared<FakeRegistry>("connected_app_action", std::set<std::string>{"x_post", "twitter_post"});
    f.instagramFunctions = std::make_shared<FakeRegistry>("instagram_function", std::set<std::string>{"instagram_send_message"});
    f.instagramLegacy = std::make_shared<FakeNormalizer>("instagram_action");
    f.telegramFunctions = std::make_shared<FakeRegistry>("telegram_action", std::set<std::string>{"telegram_send_message"});
    f.telegramCapabilities = std::make_shared<FakeTelegramCatalog>();
    return f;
}

}  // namespace zorvy::testing
