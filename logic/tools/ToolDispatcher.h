#pragma once
// The capability dispatcher the tool loop hands every validated call to (except
// `tool_search`, which the loop answers itself), and what the dispatcher reaches of the
// runtime that calls it. The interface lives below both the runtime and the dispatcher's
// library so that neither depends on the other.
#include "tools/ToolCall.h"
#include "common/JSONText.h"

#include <cstdint>
#include <memory>
#include <string>

namespace zorvy {

class AppStore;  // state/AppStore.h
class CancellationFlag;
class QuestService;  // goals/QuestService.h
namespace files {
class LocalAgent;  // files/LocalAgent.h
}

// The runtime's objects a dispatcher may use. Every method hops onto the runtime's executor
// and blocks the calling (turn worker) thread until the job ran there.
class ToolDispatchHost {
public:
    struct Account {
        std::int64_t userId = 0;           // the signed-in account's id
        std::shared_ptr<AppStore> store;   // the application database (never null)
    };
    virtual ~ToolDispatchHost() = default;
    // Opens the application database on first use and returns the signed-in account (the
    // local placeholder account is signed in when nobody is). Throws the database error.
    virtual Account account() = 0;
    // The signed-in account's workspace agent (reminders, recorded operations), made on
    // first use and held by the runtime for later calls of the same account; one made for
    // another account is replaced. Throws the account lookup's or the agent's creation
    // error, holding nothing new.
    virtual std::shared_ptr<files::LocalAgent> localAgent() = 0;
    // The runtime's goals store, opened on first use and held for the runtime's life (safe
    // to use from any thread). Throws the store's opening error.
    virtual QuestService& quests() = 0;
};

// What the tool loop gives one call besides the call itself.
struct ToolDispatchContext {
    ToolDispatchHost& host;
    // The turn's stop signal; null means the call is never stopped early.
    const CancellationFlag* cancel = nullptr;
};

class ToolDispatcher {
public:
    virtual ~ToolDispatcher() = default;
    // Runs `call` (canonical name) for the turn whose request text is `originalRequest` and
    // returns the result dictionary ("message", "direct_reply", "followup", "path", ...).
    // Throws ToolContractError for malformed arguments or a name it cannot run, and lets
    // the file tool's FileAccessNotGrantedError through. Called on the turn's worker thread,
    // never on the runtime's executor; implementations guard their own state.
    virtual Json execute(const ToolCall& call, const std::string& originalRequest,
                         const ToolDispatchContext& context) = 0;
};

// The text of a call no family of this build runs: "Native execution is not available for "
// followed by the name.
std::string notAvailableMessage(const std::string& name);

// A dispatcher that runs nothing: every call fails with ToolContractError(notAvailableMessage).
class UnavailableToolDispatcher final : public ToolDispatcher {
public:
    Json execute(const ToolCall& call, const std::string& originalRequest, const ToolDispatchContext& context) override;
};

}  // namespace zorvy
