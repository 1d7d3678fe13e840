#include "tools/ToolPromptProvider.h"

namespace zorvy {

void ToolPromptProviders::set(ToolPromptFamily family, std::shared_ptr<const ToolPromptProvider> provider) {
    if (provider)
        providers_[family] = std::move(provider);
    else
        providers_.erase(family);
}

bool ToolPromptProviders::has(ToolPromptFamily family) const { return providers_.count(family) > 0; }

std::shared_ptr<const ToolPromptProvider> ToolPromptProviders::provider(ToolPromptFamily family) const {
    auto it = providers_.find(family);
    return it == providers_.end() ? nullptr : it->second;
}

std::string ToolPromptProviders::toolsPrompt(ToolPromptFamily family) const {
    auto it = providers_.find(family);
    return it == providers_.end() ? std::string() : it->second->toolsPrompt();
}

std::string ToolPromptProviders::toolsPrompt(ToolPromptFamily family, std::string_view request, int limit) const {
    auto it = providers_.find(family);
    return it == providers_.end() ? std::string() : it->second->toolsPrompt(request, limit);
}

}  // namespace zorvy
