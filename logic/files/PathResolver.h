#pragma once
// Resolution of the paths the model gives to the file tool into one absolute,
// standardised, symlink-resolved location inside an allowed root.
#include "common/JSONText.h"
#include "files/FolderGrants.h"

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace zorvy::files {

// A path outside every allowed root; `folder` is the folder the user would have to grant.
class FileAccessNotGrantedError : public std::runtime_error {
public:
    explicit FileAccessNotGrantedError(std::string folder)
        : std::runtime_error("Access to " + folder + " has not been granted"), folder_(std::move(folder)) {}
    const std::string& folder() const { return folder_; }

private:
    std::string folder_;
};

class PathResolver {
public:
    // `grants` must outlive the resolver.
    explicit PathResolver(const FolderGrants& grants) : grants_(grants) {}

    // The location named by `raw` (text; anything else counts as empty), trimmed of
    // spaces and tabs: "~/" expanded, relative texts taken below the base folder, then
    // resolved through links on its longest existing prefix the way the kernel walks it
    // (each link before a following ".."). An empty path means the base folder when
    // `allowRoot`, else ToolContractError "A file path is required". ToolContractError too
    // for a text holding NUL and for a path through more than 40 links. Throws
    // FileAccessNotGrantedError when no allowed root holds it, naming the location itself
    // for list, find and search_text and its parent folder otherwise.
    std::filesystem::path resolvePath(const Json& raw, const std::string& operation, bool allowRoot,
                                      const std::vector<std::string>& extraAllowedFolders) const;

    // The configured base folder for relative paths (AgentSettings::fileRoot).
    static std::filesystem::path baseDir(const Environment& env);
    // The folder relative and empty paths resolve against for these roots: the configured
    // base folder when an allowed root holds it; otherwise the first extra folder, else the
    // most recently granted folder, else the managed folder.
    std::filesystem::path effectiveBaseDir(const AllowedRoots& roots) const;

    // The first of `roots` that holds `location` (equal, or a prefix followed by "/").
    static std::optional<std::filesystem::path> rootContaining(const std::filesystem::path& location,
                                                               const std::vector<std::filesystem::path>& roots);
    // True when the standardised, symlink-resolved forms of `location` and `root` are equal
    // or the location lies below the root.
    static bool isInside(const std::filesystem::path& location, const std::filesystem::path& root);
    // True when the absolute path text `path` is `root` or lies below it, by its text alone
    // (both already standardised; "/" holds every absolute path).
    static bool isSameOrBelow(const std::string& path, const std::string& root);
    // "." for the root itself, the part below the root for a location inside it, else the
    // location's last component (both standardised).
    static std::string relative(const std::filesystem::path& location, const std::filesystem::path& root);
    // The standardised target, then each missing folder strictly below `root` on the way up
    // from the target's parent, nearest first. Creates nothing.
    static std::vector<std::filesystem::path> creationTargets(const std::filesystem::path& target,
                                                              const std::filesystem::path& root);

private:
    const FolderGrants& grants_;
};

}  // namespace zorvy::files
