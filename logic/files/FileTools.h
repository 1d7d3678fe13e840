#pragma once
// The vocabulary of the `file_action` tool: the prompt texts the model reads, the 17
// operations and their aliases, the numeric limits, the extension tables that steer reading,
// writing and searching, the folder names a name search skips, and the pattern that
// recognises a deletion request in the user's own words. Every constant is built once, on
// first use, thread-safely, and never changes.
//
// The prompt texts are header-only so that the agent's prompt assembly can use them without
// linking the file tool.
#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

namespace zorvy::text {
class Regex;
}

namespace zorvy::files::FileTools {

// The file function's own prompt section (31 lines, no line feed at the end).
inline const std::string& fileSystemToolsPrompt() {
    static const std::string text =
        "FILE SYSTEM FUNCTION:\n"
        "Use this only for ordinary files and folders. Office documents are handled by\n"
        "the separately registered Office functions.\n"
        "\n"
        "FUNCTION file_action\n"
        "Description: Inspect or change files inside folders granted to Zorvy AI.\n"
        "Use when: The user wants to list, find, search, read, create, edit, organize,\n"
        "copy, move, delete, restore, or inspect a non-Office file or folder.\n"
        "Arguments:\n"
        "- operation (string, required): list, find, search_text, read, stat, write,\n"
        "  append, edit, delete, move, copy, mkdir, undo, redo, or backup_status.\n"
        "- path (string, required except for write): Source or target path. When\n"
        "  omitted for a new file, the backend uses Documents/Zorvy AI Files.\n"
        "- destination (string, required for move/copy): Destination path.\n"
        "- content (string, required for write/append): Complete requested content.\n"
        "- old_text and new_text (strings, required for edit): Exact focused replacement.\n"
        "- name (string, required for find): Filename query.\n"
        "- query (string, required for search_text): Content query.\n"
        "- start_line, line_count, file_pattern, case_sensitive, regex,\n"
        "  overwrite_existing (optional): Operation-specific controls.\n"
        "\n"
        "Call it with exactly one strict JSON object:\n"
        "RERIZ_ODODI_TOOL: {\"name\":\"file_action\",\"arguments\":{<arguments>}}\n"
        "\n"
        "Select the operation from its description and author content from the complete\n"
        "conversation. Do not copy values from these instructions. Never overwrite unless\n"
        "the current user explicitly asks to replace the existing file. The backend makes\n"
        "recoverable backups for mutations. Inspect relevant files before changing code,\n"
        "prefer a focused edit over replacing an existing file, wait for the real result,\n"
        "and never claim success before confirmation. If the user gives no destination,\n"
        "create the file in ~/Documents/Zorvy AI Files with a descriptive filename.";
    return text;
}

// The prompt of an explicit files turn: `fileSystemToolsPrompt`, two line feeds and the
// office functions' prompt over all office definitions (`officeFunctionsPrompt`); the file
// section alone while no office prompt is available (empty text).
inline std::string toolsPrompt(std::string_view officeFunctionsPrompt) {
    if (officeFunctionsPrompt.empty()) return fileSystemToolsPrompt();
    return fileSystemToolsPrompt() + "\n\n" + std::string(officeFunctionsPrompt);
}

// ---- limits ----
inline constexpr std::size_t maxFileReadChars = 50000;
inline constexpr std::size_t maxReadLineCount = 2000;
inline constexpr std::size_t maxListingEntries = 200;
inline constexpr std::size_t maxFindResults = 20;
inline constexpr std::size_t findMaxVisits = 20000;
inline constexpr std::size_t maxTextSearchResults = 100;
inline constexpr std::size_t maxTextSearchFileBytes = 2000000;

// ---- operations ----
// The 17 canonical operations.
const std::set<std::string>& operations();
// The 58 aliases, each to its operation.
const std::map<std::string, std::string>& operationAliases();
// The operation `raw` names: lower-cased, every run of characters other than a–z and 0–9
// turned into one "_", "_" trimmed at both ends, an alias replaced by its operation. Throws
// ToolContractError "File action is missing an operation" for an empty result and
// "Unsupported file operation \"<op>\". Use one of: <sorted operations>." for an unknown one.
std::string normalizedOperation(std::string_view raw);

// ---- extension tables (lower-case, without the dot) ----
const std::set<std::string>& imageSuffixes();
const std::set<std::string>& pdfSuffixes();
const std::set<std::string>& officeWriteSuffixes();
const std::set<std::string>& officeReadableSuffixes();
const std::set<std::string>& rasterImageSuffixes();
const std::set<std::string>& mediaSuffixes();
const std::set<std::string>& archiveSuffixes();
// The lower-cased extension of `path` (text after the last "." of the last component, no
// dot), or the empty text.
std::string lowercasedExtension(std::string_view path);

// Each iWork extension to the Office extension offered instead and the application that
// opens it: pages → (docx, Pages), numbers → (xlsx, Numbers), key → (pptx, Keynote).
const std::map<std::string, std::pair<std::string, std::string>>& iworkAlternatives();

// The refusal for a file kind that cannot be written from text (iWork, raster image,
// audio or video, archive), by the lower-cased extension of `path`; nothing otherwise.
std::optional<std::string> unsupportedWriteMessage(std::string_view path);
// " `<requested name>` already existed, so I preserved it and used `<actual name>` instead."
// when `renamedForCollision`, else the empty text.
std::string collisionNotice(std::string_view requestedPath, std::string_view actualPath, bool renamedForCollision);

// Entry names a name search neither reports nor descends into (exact, case-sensitive).
const std::set<std::string>& findSkipDirs();

// The deletion-request pattern (case-insensitive, whole words), matched against the user's
// recent request text before anything is deleted.
const text::Regex& deleteIntent();

}  // namespace zorvy::files::FileTools
