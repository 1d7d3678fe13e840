#pragma once
// The `terminal_action` tool: one-shot commands ("run"), persistent processes ("start") and
// whole-file writes and exact-text edits ("write", "edit") inside the user's file root.
//
// Everything here is a free function over immutable tables and patterns that are built
// once, on first use, thread-safely. Functions that read the file root, the home folder or
// the process environment take an `Environment` (production passes Environment::process()).
// The executor runs on the caller's thread and blocks it for the whole operation.
#include "tools/ToolCall.h"
#include "common/Environment.h"
#include "common/JSONText.h"
#include "files/FolderGrants.h"
#include "model/ModelServiceTypes.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zorvy::text {
class Regex;
}

namespace zorvy::terminal {
struct CommandReview;
}

namespace zorvy::terminal::confinement {
struct Plan;
}

namespace zorvy::terminal::TerminalTools {

namespace fs = std::filesystem;

// ---- limits ----
inline constexpr std::size_t maxCommandChars = 4000;
inline constexpr std::size_t maxOutputChars = 30000;
inline constexpr std::size_t maxCapturedOutputBytes = 120004;
inline constexpr std::size_t maxFileContentChars = 200000;
inline constexpr std::int64_t maxEditFileBytes = 2000000;
inline constexpr std::size_t maxChangePreviewChars = 4000;
inline constexpr int defaultTimeoutSeconds = 30;
inline constexpr int maxTimeoutSeconds = 60;
inline constexpr double serverStartupGraceSeconds = 2.0;
inline constexpr std::size_t followupOutputChars = 1500;

// ---- prompts ----
// The text that teaches the model the tool (no line feed at the end):
// TerminalPrompts::toolsPrompt.
const std::string& toolsPrompt();
// The result-mode text; offered as a constant, placed in no prompt.
const std::string& resultPrompt();

// ---- vocabulary and normalisation ----
const std::set<std::string>& operations();
// The 20 aliases, each to its operation.
const std::map<std::string, std::string>& operationAliases();
// A JSON value as plain text: a string itself, a number its digits, a boolean "true" or
// "false", null "null", an array or object its compact JSON.
std::string plainText(const Json& value);
// The value of `key` in `object`, or nothing when the key is absent (JSON null is a value).
std::optional<Json> valueOf(const Json& object, std::string_view key);
// One of the four operations for the raw "operation" value (nothing counts as empty).
// Throws ToolContractError "Terminal action must use operation "run", "start", "write",
// or "edit"."
std::string normalizedOperation(const std::optional<Json>& value);
// The canonical `terminal_action` call for whatever shape the model wrote. Pure. Throws
// ToolContractError only when the operation cannot be determined.
ToolCall normalizeTerminalCall(const std::string& name, const Json& arguments);
// `command` with every `manage.py startproject` step turned into the Django package's own
// scaffold invocation.
std::string rewriteManageStartproject(std::string_view command);
// The newest user message's text of the explicit-request value (a message list or a text);
// the empty text otherwise.
std::string latestUserText(const Json& explicitRequest);
// Seconds from the raw timeout value: an integer or integer text clamped to 1...60, else 30.
int timeoutSeconds(const std::optional<Json>& value);
// The first value of `keys` that is present, not null and not the empty text.
std::optional<Json> firstPresent(const Json& arguments, const std::vector<std::string>& keys);
// True when `pattern` finds a match anywhere in `text`.
bool regexMatches(const text::Regex& pattern, std::string_view text);

// ---- command safety ----
// The seven fixed deny-list patterns, in order.
const std::vector<text::Regex>& hardBlockPatterns();
const text::Regex& remotePipeToShell();
const text::Regex& mutatingCommand();
const text::Regex& mutationRequest();
const text::Regex& commandLikelyWritesFiles();
const text::Regex& createWorkingDirectory();
const text::Regex& explicitRebuildRequest();
const text::Regex& recursiveForceRm();
const std::set<std::string>& wipeTokens();
// The command words of the unseparated-command detector.
const std::set<std::string>& commandWords();
// Deletion wording in the user's request (English, case-insensitive): what lifts the refusal
// of a bulk deletion (find -delete, xargs rm, git clean).
const text::Regex& deletionRequest();

// Throws the first failing rule's error: ToolContractError for an empty, overlong or
// NUL-holding command; TerminalPermissionError for the deny-list, a download run by a
// shell, or a change the request does not ask for; MalformedCommandError for commands
// joined by bare spaces. `env` gives the home folder the deny-list protects.
void validateCommand(std::string_view command, const Json& explicitUserRequest,
                     const Environment& env = Environment::process());
// True when a segment of `command` holds two command words joined by bare spaces.
bool looksLikeUnseparatedCommands(std::string_view command);
// True when an rm step targets the current folder itself, everything in it, or above it.
bool rmWipesCurrentDirectory(std::string_view command);
// The target of a recursive forced rm that the same command creates something after.
std::optional<std::string> destructiveRebuildTarget(std::string_view command);
// True when an rm or a deleting find of `command` targets "/", the home folder or one of
// their ancestors, in any spelling the shell expands to them.
bool removesRootOrHome(std::string_view command, const fs::path& home);
// Throws the refusal a review calls for: the deny-list's message for a blocked command, the
// own-folder message, or the piping message for a download run by a shell.
void refuseReviewed(const CommandReview& review);
// Throws unless every location the review's deleting steps remove lies inside one of the
// declared writable paths (already resolved by writableTargets) or in a temporary folder.
void requireJournalledDeletions(const CommandReview& review, const std::vector<fs::path>& declared,
                                const Environment& env = Environment::process());
// The locations to snapshot for the declared writable paths (array, or text split at ","),
// each with its missing ancestors below the file root, duplicates dropped. Throws
// TerminalPermissionError for a path outside the file root or inside the system's own
// folders.
std::vector<fs::path> writableTargets(const std::optional<Json>& raw, const fs::path& cwd,
                                      const Environment& env = Environment::process());

// ---- scaffold and environment short-cuts ----
std::string rewriteScaffoldCommand(std::string_view command);
// The ready answer for a command that would scaffold something that already exists.
std::optional<Json> redundantScaffoldFollowup(std::string_view command, const fs::path& cwd);
// The command without its steps that create an environment that already has an
// interpreter, and the last such environment's name.
std::pair<std::string, std::optional<std::string>> reuseExistingVenv(std::string_view command, const fs::path& cwd,
                                                                     const Environment& env = Environment::process());
// Names of the Django app folders in `folder` (holding apps.py), sorted ascending.
std::vector<std::string> existingAppDirs(const fs::path& folder);
// The terminal result of a short-cut: exit code 0, the message as "stdout".
Json scaffoldResult(const std::string& command, const fs::path& cwd, const std::string& message);

// ---- paths ----
// True when `location` equals `root` or lies below it, after both are standardised and
// their links resolved.
bool isInside(const fs::path& location, const fs::path& root);
// The file root, absolute, standardised, links resolved.
fs::path resolvedFileRoot(const Environment& env);
// The path rule: `raw` as text (non-text counts as empty) trimmed of blanks, a leading "~"
// expanded, absolute as given or else below `base`, standardised, links resolved. Throws
// TerminalPermissionError(`what` + " must stay inside " + file root) when outside the file
// root, and one naming the folder when inside the system's own state or data folders.
fs::path resolveInsideRoot(const std::optional<Json>& raw, const fs::path& base, const std::string& what,
                           const Environment& env);
// The file's path below the file root, else its last component.
std::string relativeLabel(const fs::path& file, const Environment& env = Environment::process());

// ---- executor ----
// Runs one normalised call for the user of `grants` and returns {"followup": terminal
// result}. Every journalled step (here and in the functions below) opens the journal under
// `grants` (FileActionMutations::guardedJournal): crash recovery puts back only paths inside
// the folders allowed at that moment; `grants` is over the same environment as `env`.
Json executeTerminalTool(const ToolCall& call, const Json& explicitUserRequest, const files::FolderGrants& grants,
                         const Environment& env = Environment::process());
// The working directory for the raw "cwd" value; a missing folder is created as the journal
// operation "terminal_mkdir" when `create`. Throws TerminalPermissionError outside the root,
// ToolContractError for a file, AgentZuvaError::notADirectory for a missing folder.
fs::path workingDirectory(const std::optional<Json>& raw, bool create, const files::FolderGrants& grants,
                          const Environment& env = Environment::process());
fs::path processLogPath(const std::optional<Json>& raw, const fs::path& cwd,
                        const Environment& env = Environment::process());
std::optional<fs::path> stickyVenvBin(const std::optional<Json>& raw, const fs::path& cwd,
                                      const Environment& env = Environment::process());
Json startProcess(const std::string& command, const fs::path& cwd, const std::string& shell,
                  const std::optional<fs::path>& venvBin, const Json& arguments, const files::FolderGrants& grants,
                  const std::vector<fs::path>& additionalBackupPaths, const Environment& env = Environment::process(),
                  const confinement::Plan* plan = nullptr);
// The terminal tool's own rendering of a result for the model (role "user", no id).
ModelMessage terminalFollowupMessage(const std::string& originalRequest, const Json& result);
std::string outcomeBanner(const Json& result);
// The value's plain text, or "[…earlier output trimmed…]\n" and its last `limit` characters.
std::string tail(const std::optional<Json>& value, std::size_t limit);

// ---- file write and edit ----
fs::path fileTarget(const std::optional<Json>& raw, const fs::path& cwd, bool mustExist,
                    const Environment& env = Environment::process());
Json writeFile(const Json& arguments, const fs::path& cwd, const files::FolderGrants& grants,
               const Environment& env = Environment::process());
Json editFile(const Json& arguments, const fs::path& cwd, const files::FolderGrants& grants,
              const Environment& env = Environment::process());
Json editFollowup(const fs::path& path, const fs::path& cwd, const std::string& label, const std::string& stdoutText,
                  const std::string& stderrText, const std::string& changePreview);
std::string replaceFirst(std::string_view text, std::string_view occurrence, std::string_view replacement);
// The line diff bounded to maxChangePreviewChars, ending in "\n… diff truncated" when cut.
std::string changePreview(std::string_view before, std::string_view after, const std::string& label);

}  // namespace zorvy::terminal::TerminalTools

namespace zorvy::terminal::TerminalPrompts {
// The terminal tool's prompt text, where it is written.
const std::string& toolsPrompt();
}  // namespace zorvy::terminal::TerminalPrompts
