#pragma once
// The tool-call text protocol: the model asks for a tool by writing, inside its reply, the
// marker "RERIZ_ODODI_TOOL:" followed by one JSON object {"name": ..., "arguments": {...}}.
// Every function is pure and reentrant; positions are byte offsets into UTF-8 text and
// always fall on code point boundaries.
#include "tools/ToolCall.h"
#include "agent/ToolRouter.h"
#include "common/JSONText.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvy::ToolParsing {

inline constexpr std::string_view toolPrefix = "RERIZ_ODODI_TOOL:";
inline constexpr std::size_t maxToolCallsPerReply = 5;
// Deepest bracket nesting a tool request may have; deeper JSON is refused as invalid.
inline constexpr std::size_t maxJSONNesting = 128;

// The calls of one reply: those to run (at most maxToolCallsPerReply) and the validated
// calls after them that are not run.
struct ParsedToolCalls {
    std::vector<ToolCall> calls;
    std::vector<ToolCall> notRun;
};

// Every call of `reply`, in order, each decoded and validated through `router`. Throws
// ToolContractError (or the router's or a normaliser's error) on the first call that
// cannot be decoded or validated; a reply without a marker gives no calls.
ParsedToolCalls parseToolCallBatch(std::string_view reply, const ToolRouter& router);
// The calls to run: parseToolCallBatch(...).calls.
std::vector<ToolCall> parseToolCalls(std::string_view reply, const ToolRouter& router);
// The first call when the canonical, trimmed text begins with the marker; nothing otherwise.
std::optional<ToolCall> parseToolCall(std::string_view text, const ToolRouter& router);

// The text for the model naming the validated calls of a reply that were not run; the
// empty text when there are none.
std::string callsNotRunNotice(const std::vector<ToolCall>& notRun);

// True when `text` carries private tool syntax (marker word, tool-call tag, a family
// function name or a capability with arguments).
bool containsPrivateToolSyntax(std::string_view text);
// True when `text`, after its leading blanks, is or may still become a tool call.
bool mightBeToolCall(std::string_view text);

// ---- Steps of the parser, exposed for tests ----------------------------------------------

// Every marker variant (reriz_ododi_tool, any case, optional colon and whitespace, directly
// followed by "{") replaced by "RERIZ_ODODI_TOOL: ".
std::string canonicalizedToolPrefixes(std::string_view text);
// First byte position of `marker` in `text` at or after `from`, case-sensitive.
std::optional<std::size_t> find(std::string_view marker, std::string_view text, std::size_t from);

struct DecodedJSON {
    Json value;
    std::size_t end = 0;  // just after the decoded text
};
// The JSON value starting at `start`, repaired for trailing commas and missing closers at
// the very end. Throws ToolContractError "The model produced invalid tool action JSON".
DecodedJSON decodeToolJSON(std::string_view text, std::size_t start);
// The end (exclusive) of the bracketed span starting at `start`, or nothing.
std::optional<std::size_t> jsonSpanEnd(std::string_view text, std::size_t start);
// `text` without commas (outside strings) whose next non-blank character is "}" or "]".
std::string stripTrailingCommas(std::string_view text);
// The value of a reply that stops after a closer while 1 to 8 outer brackets are open.
std::optional<DecodedJSON> decodeTrailingDelimiterTruncation(std::string_view text, std::size_t start);

}  // namespace zorvy::ToolParsing
