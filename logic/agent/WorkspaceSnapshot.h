#pragma once
// A read-only look at the turn's work folder for the model's system context: entries, git
// branch, kind of project, interpreter to reuse, package scripts and child projects, with
// rules against scaffolding over an existing project.
//
// The probe lists one directory level, tests for a few names and reads at most two small
// regular files (".git/HEAD" and "package.json", each at most 64000 bytes). It starts no
// process, never follows a symbolic link below the folder (a linked child is shown but not
// entered, and a linked HEAD or manifest is not read), and throws nothing: every failure
// degrades to a shorter snapshot. Synchronous on the caller's thread; concurrent calls are
// safe.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvy {

struct WorkspaceSnapshot {
    std::string prompt;                // block for the model's system context
    std::string detail;                // two display lines: the folder and its entries
    std::vector<std::string> entries;  // entry labels shown (at most 24)

    bool operator==(const WorkspaceSnapshot&) const = default;
};

namespace WorkspaceProbe {

inline constexpr std::size_t maxChildren = 60;
inline constexpr std::size_t maxEntries = 24;
inline constexpr std::size_t maxChildProjects = 8;
inline constexpr std::size_t maxScripts = 12;
inline constexpr std::size_t maxLabelCharacters = 120;
inline constexpr std::size_t maxReadBytes = 64000;

// The snapshot of `folder` (symbolic links in the path itself are resolved), or nothing
// when it does not name an existing directory.
std::optional<WorkspaceSnapshot> describe(const std::filesystem::path& folder);

// `name` made safe for the prompt: invalid UTF-8 repaired, every control or format
// character (Cc, Cf) replaced by a space, cut to 120 user-perceived characters, and the
// tool-call marker word broken up ("RERIZ_ODODI_TOOL" becomes "RERIZ ODODI TOOL") so that
// a file name can never read as a tool call.
std::string safeLabel(std::string_view name);

}  // namespace WorkspaceProbe
}  // namespace zorvy
