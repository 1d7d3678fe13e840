#pragma once
// The tool prompts a turn offers, and the fixed notes the runtime adds to prompts: the
// function-use preamble, the two continuation notes and the repair instruction sent after a
// rejected tool request. Pure functions of their arguments and constant tables.
#include "agent/CapabilityActivation.h"
#include "tools/ToolPromptProvider.h"
#include "agent/ToolSelection.h"

#include <string>
#include <string_view>
#include <vector>

namespace zorvy::ToolPrompts {

// The prompt texts of an `auto` turn for `request`, in their fixed order, each active family
// cut to a per-family budget of ranked functions; empty when nothing is active. Families
// whose provider is missing (or returns the empty text) contribute nothing.
std::vector<std::string> autoToolPrompts(std::string_view request, const ToolPromptProviders& providers);

// The same for an activation already computed for `request`.
std::vector<std::string> autoToolPrompts(const AutoCapabilityActivation& activation, std::string_view request,
                                         const ToolPromptProviders& providers);

// Functions per ranked family: 2 when more than 7 items are active, else 15 / count (a count
// of 0 counts as 1).
int budgetPerFamily(const AutoCapabilityActivation& activation);

// The prompt of an explicitly chosen family (at most one text); empty for `automatic`.
std::vector<std::string> toolPrompts(ToolSelection selection, const ToolPromptProviders& providers);

// The instruction sent after a rejected tool request: fixed text, the tool-call marker, fixed
// text, then `originalRequest` unchanged.
std::string toolJSONRepairInstruction(std::string_view originalRequest);

// The function-use preamble (13 lines, 946 bytes).
const std::string& capabilitiesNote();
// The conversation-continuation note (9 lines, 687 bytes).
const std::string& continuationNote();
// The inherited synthetic-content note (7 lines, 534 bytes).
const std::string& delegatedContentContinuationNote();

}  // namespace zorvy::ToolPrompts
