#pragma once
// The calendar tool's verb table, operations and normaliser, and the local calendar
// provider that runs a canonical "calendar_action" call on this computer's calendar store
// (LocalCalendarStore). Stateless; any thread.
#include "common/Environment.h"
#include "tools/ToolCall.h"

#include <map>
#include <set>
#include <string>

namespace zorvy {

// Whether the user has turned the local calendar on for Zorvy AI. `granted` throws when the
// answer cannot be read.
class LocalCalendarAccess {
public:
    virtual ~LocalCalendarAccess() = default;
    virtual bool granted() const = 0;
};

// What the local provider works with: the access answer, and the environment that names the
// calendar folder and gives the clock. Both must outlive the call.
struct LocalCalendarContext {
    const LocalCalendarAccess& access;
    const Environment& environment;
};

namespace LocalCalendarTools {

// The nine operations.
const std::set<std::string>& supportedOperations();
// The 24 verbs and the operation each stands for.
const std::map<std::string, std::string>& aliases();

// The canonical "calendar_action" call for a call named `name` (as the model wrote it) with
// `arguments` (an object): nested "arguments" lifted, the operation folded to one of the
// nine, "event_id" and "title" filled from their other key names; arguments encoded with
// sorted keys. Throws ToolContractError "Unsupported Calendar operation: ...".
ToolCall normalize(const std::string& name, const Json& arguments);

// Runs a canonical call on the local calendar: access is asked first, then list_events,
// create_event, update_event or delete_event. Throws ToolContractError for the contract
// failures, calendar::LocalCalendarError for a refused change, and whatever the access
// check throws.
Json execute(const ToolCall& call, const std::string& explicitUserRequest, const LocalCalendarContext& context);

}  // namespace LocalCalendarTools
}  // namespace zorvy
