#include "tools/ToolDispatcher.h"

#include "tools/ToolContractError.h"

namespace zorvy {

std::string notAvailableMessage(const std::string& name) { return "Native execution is not available for " + name; }

Json UnavailableToolDispatcher::execute(const ToolCall& call, const std::string&, const ToolDispatchContext&) {
    throw ToolContractError(notAvailableMessage(call.name));
}

}  // namespace zorvy
