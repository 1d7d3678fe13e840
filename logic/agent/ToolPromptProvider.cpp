/*
 * Renders function definitions into prompt text through a renderer handed in at construction, and
 * keeps one provider per prompt family. A lookup for a family with no entry gives the empty text
 * instead of an error, so a caller can ask for a family without testing for it first.
 */
#include "agent/ToolPromptProvider.h"

#include "agent/SemanticToolRetriever.h"

namespace zorvy {

RankedFunctionPromptProvider::RankedFunctionPromptProvider(std::vector<AgentFunctionDefinition> definitions,
                                                           Renderer render)
    : definitions_(std::move(definitions)), render_(std::move(render)) {}

std::string RankedFunctionPromptProvider::toolsPrompt() const { return render_ ? render_(definitions_) : ""; }

std::string RankedFunctionPromptProvider::toolsPrompt(std::string_view request, int limit) const {
    // Without a renderer the result is empty and the ranking work is skipped.
    if (!render_) return {};
    return render_(SemanticToolRetriever::rankedDefinitions(definitions_, request, limit));
}

void ToolPromptProviders::set(ToolPromptFamily family, std::shared_ptr<const ToolPromptProvider> provider) {
    // A null provider removes the family, so no null is stored here and the lookups can
    // dereference what they find.
    if (provider)
        providers_[family] = std::move(provider);
    else
        providers_.erase(family);
}

bool ToolPromptProviders::has(ToolPromptFamily family) const { return providers_.count(family) > 0; }

std::string ToolPromptProviders::toolsPrompt(ToolPromptFamily family) const {
    auto it = providers_.find(family);
    return it == providers_.end() ? std::string() : it->second->toolsPrompt();
}

std::string ToolPromptProviders::toolsPrompt(ToolPromptFamily family, std::string_view request, int limit) const {
    auto it = providers_.find(family);
    return it == providers_.end() ? std::string() : it->second->toolsPrompt(request, limit);
}

}  // namespace zorvy
