/*
 * Works out which folders one user's file operations may reach, and which folders may never be
 * granted. Paths are compared as text, so both sides are first made absolute, standardised and
 * link-resolved. `roots` gathers the managed folder, the caller's folders and the stored grants,
 * and removes from the store those grants that `isGrantableFolder` refuses.
 */
#include "files/FolderGrants.h"

#include "common/AgentSettings.h"
#include "files/FileSystemItems.h"

#include <algorithm>

namespace zorvy::files {

namespace fs = std::filesystem;

namespace {

// The character after the prefix must be a slash, so "/data/ab" is not inside "/data/a". "/" has
// its own case because it already ends in that slash.
bool isSameOrInside(const std::string& path, const std::string& folder) {
    if (path == folder) return true;
    if (folder == "/") return !path.empty() && path.front() == '/';
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

const std::vector<std::string>& systemTrees() {
    static const std::vector<std::string> trees = {"/etc", "/usr", "/bin",  "/sbin", "/boot", "/dev", "/proc",
                                                   "/sys", "/run", "/var",  "/opt",  "/srv",  "/root"};
    return trees;
}

std::string resolvedText(const fs::path& p) { return resolveSymlinks(standardizedPath(p)).string(); }

// The system's own folders: the state folder and the application data folder.
std::vector<std::string> ownFolders(const Environment& env) {
    return {resolvedText(AgentSettings::stateDirectory(env)), resolvedText(env.dataHome() / "Zorvy AI")};
}

}  // namespace

FolderGrants::FolderGrants(GrantedFolderStore& store, std::int64_t userId, const Environment& env)
    : store_(store), userId_(userId), env_(env) {}

fs::path FolderGrants::folderLocation(const std::string& text, const Environment& env) {
    fs::path p(expandTilde(text, env.homeDirectory()));
    // The tilde must be expanded before this test: "~/x" is not absolute and would otherwise land
    // below the current directory.
    if (!p.is_absolute()) p = fs::absolute(p);
    return resolveSymlinks(standardizedPath(p));
}

std::vector<std::string> FolderGrants::nonGrantableTrees() {
    std::vector<std::string> out = systemTrees();
    // This entry is a pattern, not a path; `isGrantableFolder` applies it through its own test on
    // the first component.
    out.push_back("/lib*");
    return out;
}

std::vector<fs::path> FolderGrants::systemOwnFolders(const Environment& env) {
    std::vector<fs::path> out;
    for (const auto& folder : ownFolders(env)) out.emplace_back(folder);
    return out;
}

std::vector<std::string> FolderGrants::nonGrantableRoots(const Environment& env) {
    return {"/", standardizedPath(env.homeDirectory()).string()};
}

bool FolderGrants::isGrantableFolder(const fs::path& folder, const Environment& env) {
    const std::string p = folderLocation(folder.string(), env).string();
    const std::string home = resolvedText(env.homeDirectory());
    // "/" and the home folder's ancestors and the home folder itself.
    if (isSameOrInside(home, p)) return false;
    // Both directions are refused, since granting a parent would open the folder inside it.
    for (const auto& own : ownFolders(env))
        if (isSameOrInside(p, own) || isSameOrInside(own, p)) return false;
    // This comes before the system trees so that a home such as "/root" keeps its visible
    // subfolders grantable.
    if (isSameOrInside(p, home)) {
        // With home "/home/u", "/home/u/.x/y" leaves ".x/y" and is refused for ".x". Only the
        // first component counts, so "/home/u/docs/.x" passes.
        std::string first = fs::path(p.substr(home == "/" ? 1 : home.size() + 1)).begin()->string();
        return first.empty() || first.front() != '.';
    }
    for (const auto& tree : systemTrees())
        if (isSameOrInside(p, tree)) return false;
    fs::path rel = fs::path(p).relative_path();
    if (!rel.empty() && rel.begin()->string().rfind("lib", 0) == 0) return false;
    return true;
}

AllowedRoots FolderGrants::roots(const std::vector<std::string>& extraAllowedFolders) const {
    AllowedRoots out;
    fs::path managed = AgentSettings::managedFilesDirectory(env_);
    std::error_code ec;
    fs::create_directories(managed, ec);
    // Resolved after the attempt to create it, so that links are followed on the folder as it now
    // exists.
    out.managed = resolveSymlinks(standardizedPath(managed));
    for (const auto& extra : extraAllowedFolders) out.extras.push_back(folderLocation(extra, env_));
    std::vector<std::string> stored;
    try {
        // A failed read counts as no grants, leaving the managed and extra folders usable.
        stored = store_.grantedFolders(userId_);
    } catch (const std::exception&) {
        stored.clear();
    }
    for (const auto& text : stored) {
        fs::path location = folderLocation(text, env_);
        if (!isGrantableFolder(location, env_)) {
            try {
                // The store matches grants by their stored text, so the raw text is passed, not
                // the resolved location. If this fails, the grant is still skipped now and tried
                // again on the next call.
                store_.revokeFolder(userId_, text);
            } catch (const std::exception&) {
            }
            continue;
        }
        out.granted.push_back(location);
    }
    // Order matters: where roots are nested, the earliest one holding a path is taken as its root.
    auto add = [&](const fs::path& p) {
        if (std::find(out.all.begin(), out.all.end(), p) == out.all.end()) out.all.push_back(p);
    };
    add(out.managed);
    for (const auto& p : out.extras) add(p);
    for (const auto& p : out.granted) add(p);
    return out;
}

}  // namespace zorvy::files
