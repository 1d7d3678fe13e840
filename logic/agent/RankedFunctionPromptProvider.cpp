/*
 * Turns a stored list of function definitions into prompt text through the supplied renderer: the
 * whole list when there is no request, the ranked selection when there is one, and empty text
 * without a renderer.
 */
#include "agent/RankedFunctionPromptProvider.h"

#include "agent/SemanticToolRetriever.h"

namespace zorvy {

RankedFunctionPromptProvider::RankedFunctionPromptProvider(std::vector<AgentFunctionDefinition> definitions,
                                                           Renderer render)
    : definitions_(std::move(definitions)), render_(std::move(render)) {}

std::string RankedFunctionPromptProvider::toolsPrompt() const { return render_ ? render_(definitions_) : ""; }

std::string RankedFunctionPromptProvider::toolsPrompt(std::string_view request, int limit) const {
    if (!render_) return {};
    return render_(SemanticToolRetriever::rankedDefinitions(definitions_, request, limit));
}

}  // namespace zorvy
