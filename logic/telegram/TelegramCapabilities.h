#pragma once
// The fixed vocabulary of the Telegram client: the capability names the executor runs, split
// into those that only read and those that change the account, the subset that takes local
// files, and the prompt that tells the model how to call any capability through
// `telegram_capability`. Sets are built once on first use (thread-safe) and never change;
// every function may be called from any thread.
#include "tools/ToolFamily.h"
#include "tools/ToolPromptProvider.h"

#include <set>
#include <string>
#include <string_view>

namespace zorvy::TelegramCapabilities {

// The 24 capabilities that only read.
const std::set<std::string>& read();
// The 78 capabilities that send, change the account or its chats, or save a download.
const std::set<std::string>& mutation();
// The 13 mutating capabilities that send or set local files.
const std::set<std::string>& file();
// read() and mutation() together: 102 names.
const std::set<std::string>& all();

// The `telegram_capability` prompt listing the capabilities ranked for `request`, at most
// max(limit, 1) of them (alphabetical order when none shares a word with the request).
std::string advancedToolsPrompt(std::string_view request, int limit);
// The same over every capability, in alphabetical order.
std::string advancedToolsPrompt();
// The function registry's prompt, one empty line, then advancedToolsPrompt().
std::string toolsPrompt();

}  // namespace zorvy::TelegramCapabilities

namespace zorvy::telegram {

// The router's `telegramCapabilities` slot.
class TelegramCapabilityCatalogue final : public TelegramCapabilityCatalog {
public:
    bool isCapability(const std::string& capability) const override {
        return TelegramCapabilities::all().count(capability) > 0;
    }
    bool changesAccount(const std::string& capability) const override {
        return TelegramCapabilities::mutation().count(capability) > 0;
    }
};

// The prompt of the `telegramCapabilities` family: the fixed tools prompt, and the advanced
// capability prompt ranked for a request.
class TelegramCapabilityPromptProvider final : public ToolPromptProvider {
public:
    std::string toolsPrompt() const override { return TelegramCapabilities::toolsPrompt(); }
    std::string toolsPrompt(std::string_view request, int limit) const override {
        return TelegramCapabilities::advancedToolsPrompt(request, limit);
    }
};

}  // namespace zorvy::telegram
