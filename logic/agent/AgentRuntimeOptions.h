#pragma once
// The collaborators a NativeAgentRuntime is built with. Declared apart from the runtime so
// that the libraries that assemble them (the dispatcher's) need not see the runtime.
#include "tools/ToolCall.h"
#include "tools/ToolDispatcher.h"
#include "tools/ToolPromptProvider.h"
#include "agent/ToolRouter.h"
#include "common/Environment.h"
#include "model/LocalModelService.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zorvy {

class NotificationCenter;

// Collaborators of the runtime; every one has a working default.
struct NativeAgentRuntimeOptions {
    // Environment variables, folders and clock. Must outlive the runtime.
    const Environment* environment = nullptr;
    // Where app.db is opened on first use; absent: app.db in the state folder.
    std::optional<std::filesystem::path> databasePath;
    // The router the parser validates calls with; absent: a router with the file tool's
    // family only (dispatch::withBuiltFamilies gives every family this build has).
    std::shared_ptr<const ToolRouter> router;
    // The tool prompts of the families; absent: none. The file tool's are always added.
    std::shared_ptr<const ToolPromptProviders> toolPrompts;
    // The capability dispatcher; absent: every call fails as not available
    // (dispatch::withBuiltFamilies installs the real one).
    std::shared_ptr<ToolDispatcher> dispatcher;
    // Options of every model service the runtime creates (tests replace the resource check).
    LocalModelServiceOptions modelServiceOptions;
    // The call with a new file's destination moved into the managed output folder when the
    // user named none (`grantedFolders`: the account's work folders, which the request may
    // name); absent: ManagedFileLibrary::applyingDefaultDestination.
    std::function<ToolCall(const ToolCall& call, const std::string& userRequest,
                           const std::filesystem::path& managedDirectory,
                           const std::vector<std::filesystem::path>& grantedFolders)>
        applyDefaultDestination;
    // Removes an account's server token from the credential store; absent: the Zorvy
    // server client's. Failures are ignored by the callers.
    std::function<void(std::int64_t userId)> deleteServerToken;
    // Where plan creation looks for the planning model; absent: ModelCatalog::searchRoots of
    // the running program's installation.
    std::optional<std::vector<std::filesystem::path>> modelSearchRoots;
    // The desktop notification centre of plan reminders; absent: a DesktopNotificationCenter
    // over the state folder, made on first use. Must be safe to call from any thread.
    std::shared_ptr<NotificationCenter> notifications;
};

}  // namespace zorvy
