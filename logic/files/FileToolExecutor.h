#pragma once
// The executor of the `file_action` tool and the follow-up message that feeds a file
// result back to the model. The runtime's dispatcher calls `executeFileTool` for every
// call named `file_action` or `office_action` (renamed to `file_action`), synchronously on
// its own thread; nothing here keeps state between calls.
#include "tools/ToolCall.h"
#include "common/JSONText.h"
#include "files/FileToolContext.h"
#include "model/ModelServiceTypes.h"

#include <optional>
#include <string>
#include <vector>

namespace zorvy::files::FileTools {

// Runs one canonical `file_action` call (only its arguments are read; text that is not a
// JSON object counts as no arguments) and returns the operation's result dictionary
// unchanged: {"followup": ...} for the reading operations, else {"message", "path", ...}.
// Every path is resolved inside the allowed roots of `context.grants` plus
// `extraAllowedFolders`. `explicitUserRequest` (a string, or an array of chat message
// objects; absent when the caller has none) decides only whether a write may overwrite
// and whether a delete was asked for.
//
// Throws ToolContractError (malformed or unsupported call), FileAccessNotGrantedError
// (a path outside every allowed root; its folder is the one to ask the user for),
// BackupError (the journal could not protect the change) and the file system's errors.
Json executeFileTool(const ToolCall& call, const std::optional<Json>& explicitUserRequest,
                     const std::vector<std::string>& extraAllowedFolders, const FileToolContext& context);

// {"followup": {_kind "file", operation "backup_status", the journal's counts of the
// context's user, newest_change_at, retention}}; throws the journal's error.
Json backupStatusOperation(const FileToolContext& context);

// The user-role message carrying a file result to the model as untrusted data: "The user
// asked:", the request, then the result as compact, key-sorted JSON text.
ModelMessage fileFollowupMessage(const std::string& originalRequest, const Json& result);

}  // namespace zorvy::files::FileTools
