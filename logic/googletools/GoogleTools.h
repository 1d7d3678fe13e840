#pragma once
// The two agent tools of the user's Google account: "google_action" (Google Drive and Google
// Docs) and "gmail_action" (Gmail). What the model is told (operation sets, prompts), what is
// accepted from it (the two normalisers and their alias tables), the lenient argument readers
// shared by both executors, the request-text gates, and the two executors that run a
// canonical call on the user's GoogleService.
//
// Stateless: the constant tables and prompts are built once, safely across threads. The
// executors block the calling thread for each GoogleService request (at most three per call,
// one after another), so callers keep them off the interface thread.
#include "common/JSONText.h"
#include "tools/ToolCall.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace zorvy {
class GoogleService;
namespace files {
class FolderGrants;
}
}  // namespace zorvy

namespace zorvy::GoogleTools {

// The 22 operations of "google_action" and the 16 of "gmail_action".
const std::set<std::string>& googleOperations();
const std::set<std::string>& gmailOperations();
// Alias → operation: 40 entries for "google_action", 24 for "gmail_action".
const std::map<std::string, std::string>& googleAliases();
const std::map<std::string, std::string>& gmailAliases();

// The prompt texts put into the model's context when the tools are offered.
const std::string& driveToolsPrompt();
const std::string& gmailToolsPrompt();

// The canonical call for a call named `name` (as the model wrote it; "google_action" or any
// "google_" name) with `arguments` (anything but an object counts as empty): nested
// "arguments" lifted one level, the operation folded to one of the 22, the alternative keys
// of the content and the document id folded in. Throws ToolContractError
// "Unsupported Google operation: " + the folded text.
ToolCall normalizeGoogle(const std::string& name, const Json& arguments);
// The same for "gmail_action" and "gmail_" names: body, recipient and the draft or message
// id folded in. Throws ToolContractError "Unsupported Gmail operation: " + the folded text.
ToolCall normalizeGmail(const std::string& name, const Json& arguments);

// ---- the shared steps and readers (a null pointer is an absent value) ----

// `raw`'s text form lower-cased, every run outside a-z and 0-9 made one "_", trimmed of "_",
// then looked up in `aliases`. Throws ToolContractError "Unsupported {label} operation: "
// + that text when it is not in `allowed`.
std::string normalized(const Json* raw, const std::map<std::string, std::string>& aliases,
                       const std::set<std::string>& allowed, const std::string& label);
// `arguments` with an object under "arguments" copied over the outer entries (and the key
// removed); any other "arguments" value is dropped.
Json flatten(Json arguments);
// When `target` holds no text, moves the first of `choices` that holds text there, value
// unchanged. Otherwise nothing changes.
void alias(Json& arguments, const std::string& target, std::initializer_list<const char*> choices);

// A value's text: a string itself, a number its digits, a boolean "true"/"false", an array
// or object its compact JSON, null or absent the empty text; trimmed of white space and
// line breaks at both ends.
std::string string(const Json* value);
// A boolean itself; otherwise true exactly for "true", "yes", "1", "on" in any letter case.
bool boolean(const Json* value);
// Nothing for an absent value or null; otherwise `boolean`.
std::optional<bool> optionalBool(const Json* value);
// A floating-point JSON number itself; otherwise the whole text as a C-locale double.
std::optional<double> number(const Json* value);
// An integral JSON number in range itself; otherwise the whole text as a base-10 integer with
// an optional sign; nothing otherwise.
std::optional<std::int64_t> integer(const Json* value);
// The value under `key` of `arguments`, or null when the key is missing.
const Json* value(const Json& arguments, const char* key);

// The Google Doc a call works on: "document_id", else the doc whose name contains "title"
// (or "name" when "title" is missing), a case-insensitive exact name before the newest
// partial one. Throws GoogleIntegrationError when none is named or found, and the service's
// errors.
std::string documentId(const Json& arguments, GoogleService& service);
// The Drive file a call works on: "file_id" (or "document_id" when missing), else the
// untrashed file whose name contains "name" (or "title"), as documentId picks. Throws as
// documentId does.
std::string fileId(const Json& arguments, GoogleService& service);

// True when the lower-cased text contains "delete", "remove", "trash" or "erase".
bool hasDeleteIntent(const std::string& request);
// True when the lower-cased text contains "send", "deliver", "email it" or "go ahead".
bool hasSendIntent(const std::string& request);
// {"message": "{service} is not connected. Open Settings → Connected apps and connect Google."}
Json notConnected(const std::string& serviceName);

// ---- the executors ----

// Runs one canonical "google_action" call and returns its result dictionary. `grants` are the
// user's granted folders, used only by "upload_file" (null: the upload is refused with a
// message); `explicitUserRequest` is the user's latest request, read by the delete, unshare
// and permanent-delete gates. Throws ToolContractError for an unsupported operation, the
// path resolver's errors for an upload (FileAccessNotGrantedError outside the grants), and
// every error of the target lookup and of the service, unchanged.
Json executeGoogle(const ToolCall& call, GoogleService& service, const files::FolderGrants* grants,
                   const std::string& explicitUserRequest);
// Runs one canonical "gmail_action" call and returns its result dictionary;
// `explicitUserRequest` is read by the send and delete gates (an unauthorised send is saved
// as a draft). Throws ToolContractError "Unsupported Gmail operation" and every service error.
Json executeGmail(const ToolCall& call, GoogleService& service, const std::string& explicitUserRequest);

}  // namespace zorvy::GoogleTools
