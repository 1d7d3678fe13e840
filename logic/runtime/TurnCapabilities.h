#pragma once
// Which tool calls one turn may run; fixed before the turn's first model request.
#include "tools/ToolCall.h"
#include "agent/ToolSelection.h"

#include <set>

namespace zorvy {

struct TurnCapabilities {
    std::set<ToolSelection> selections;  // tool families open in this turn
    bool officeFunctionsEnabled = false;
    bool telegramFunctionsEnabled = false;
    bool instagramFunctionsEnabled = false;
    bool memoryFunctionsEnabled = false;
    bool workdayFunctionsEnabled = false;
    bool microsoftFunctionsEnabled = false;
    bool ocrFunctionsEnabled = false;
    bool toolDiscoveryEnabled = false;  // `tool_search`; true when the turn had tool prompts
    bool toolsEnabled = false;          // the turn offers tools at all (decides repairs)

    bool operator==(const TurnCapabilities&) const = default;

    // True when this turn allows `call`, by its canonical name.
    bool allows(const ToolCall& call) const;
};

}  // namespace zorvy
