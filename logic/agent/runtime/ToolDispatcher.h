#pragma once
// The capability dispatcher the tool loop hands every validated call to (except
// `tool_search`, which the loop answers itself).
#include "tools/ToolCall.h"
#include "common/JSONText.h"

#include <string>

namespace zorvy {

class ToolDispatcher {
public:
    virtual ~ToolDispatcher() = default;
    // Runs `call` (canonical name) for the turn whose request text is `originalRequest` and
    // returns the result dictionary ("message", "direct_reply", "followup", "path", ...).
    // Throws ToolContractError for malformed arguments or a name it cannot run, and lets
    // the file tool's FileAccessNotGrantedError through. Called on the turn's worker thread,
    // never on the runtime's executor; implementations guard their own state.
    virtual Json execute(const ToolCall& call, const std::string& originalRequest) = 0;
};

// The dispatcher used until the real one is installed: every call fails with
// ToolContractError "Native execution is not available for " followed by the name.
class UnavailableToolDispatcher final : public ToolDispatcher {
public:
    Json execute(const ToolCall& call, const std::string& originalRequest) override;
};

}  // namespace zorvy
