#pragma once
// The prompt provider of a function registry that ranks its definitions for the request.
#include "tools/AgentFunctionDefinition.h"
#include "tools/ToolPromptProvider.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvy {

// A function registry rendered by its own `prompt(for:)` over its definitions: all of them
// for the fixed prompt, those ranked for the request by SemanticToolRetriever otherwise.
class RankedFunctionPromptProvider final : public ToolPromptProvider {
public:
    using Renderer = std::function<std::string(const std::vector<AgentFunctionDefinition>&)>;
    RankedFunctionPromptProvider(std::vector<AgentFunctionDefinition> definitions, Renderer render);
    std::string toolsPrompt() const override;
    std::string toolsPrompt(std::string_view request, int limit) const override;

private:
    std::vector<AgentFunctionDefinition> definitions_;
    Renderer render_;
};

}  // namespace zorvy
