#pragma once
// Folding of every form in which the model writes a file tool call into one canonical
// `file_action` call, and the small value coercions and request-wording checks every file
// operation shares. Pure functions of their arguments; any thread.
#include "tools/ToolCall.h"
#include "tools/ToolFamily.h"
#include "common/JSONText.h"
#include "files/FileTools.h"

#include <cstdint>
#include <optional>
#include <string>

namespace zorvy::files::FileTools {

// The canonical operation a raw `operation` value names: its text form (absent or null
// count as empty) through normalizedOperation(std::string_view).
std::string normalizedOperation(const Json& raw);
inline std::string normalizedOperation(const char* raw) { return normalizedOperation(std::string_view(raw)); }
inline std::string normalizedOperation(const std::string& raw) { return normalizedOperation(std::string_view(raw)); }

// One `file_action` call whose `operation` is canonical and whose arguments use the
// canonical keys (path, destination, content, name, query): a nested `arguments` object
// is flattened into the top level, the operation is taken from `operation`, else
// `action`, else the tool name (the part after "file_"), and the first non-empty alias of
// each key is moved onto it. Throws ToolContractError for a missing or unknown operation.
ToolCall normalizeFileCall(const std::string& name, const Json& arguments);

// True for an absent value (`value` null pointer), a JSON null and the empty string.
bool isEmptyValue(const Json* value);
// An integer unchanged; another number (a boolean as 1 or 0) truncated toward zero;
// text holding only a base-10 integer with an optional sign; else nothing.
std::optional<std::int64_t> integerValue(const Json* value);
// A boolean unchanged; a number: not zero; text (lower-cased, not trimmed): true, yes, 1,
// on / false, no, 0, off; anything else `fallback`.
bool booleanValue(const Json* value, bool fallback);
// The text of the user's latest requests: for an array of chat messages the contents of
// the three newest with role "user", newest first, joined by line feeds; a string as it
// is; anything else (or nothing) the empty text.
std::string recentUserText(const std::optional<Json>& explicitUserRequest);
// True when the call asks to replace an existing file (`overwrite_existing`, else
// `replace_existing`, else `overwrite`) and the user's own words allow it: no request
// text at all, or a request whose overwrite wording is not negated. With a list of chat
// messages, the newest message that holds overwrite or negation wording decides.
bool overwriteIsAuthorized(const Json& arguments, const std::optional<Json>& explicitUserRequest);

}  // namespace zorvy::files::FileTools

namespace zorvy::files {

// The router's `files` family: every call named `file_action` or beginning with `file_`.
class FileToolNormalizer final : public ToolNormalizer {
public:
    ToolCall normalize(const std::string& name, const Json& arguments) const override {
        return FileTools::normalizeFileCall(name, arguments);
    }
};

}  // namespace zorvy::files
