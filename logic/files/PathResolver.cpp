/*
 * Turns path text into a link-resolved location and accepts it only if an allowed root holds it.
 * resolvePath picks a base folder for empty or relative text, resolves links, then asks
 * rootContaining, which relies on the text comparison in isSameOrBelow. That comparison reads
 * nothing from disk, so both sides must already be in the same resolved form.
 */
#include "files/PathResolver.h"

#include "tools/ToolContractError.h"
#include "common/AgentSettings.h"
#include "common/Text.h"
#include "files/FileSystemItems.h"

#include <cerrno>
#include <system_error>

namespace zorvy::files {

namespace fs = std::filesystem;


fs::path PathResolver::baseDir(const Environment& env) { return AgentSettings::fileRoot(env); }

// The containment test uses the link-resolved form, but the folder is returned unresolved;
// resolvePath resolves links after joining the rest of the path.
fs::path PathResolver::effectiveBaseDir(const AllowedRoots& roots) const {
    fs::path configured = baseDir(grants_.environment());
    fs::path absolute = configured.is_absolute() ? configured : fs::absolute(configured);
    if (rootContaining(resolveSymlinks(standardizedPath(absolute)), roots.all)) return standardizedPath(absolute);
    if (!roots.extras.empty()) return roots.extras.front();
    if (!roots.granted.empty()) return roots.granted.back();
    return roots.managed;
}

fs::path PathResolver::resolvePath(const Json& raw, const std::string& operation, bool allowRoot,
                                   const std::vector<std::string>& extraAllowedFolders) const {
    // A value that is not text becomes empty, so it is refused or means the base folder, depending
    // on allowRoot.
    std::string textValue = raw.is_string() ? raw.get<std::string>() : std::string();
    // The system cuts a path at its first NUL: "a\0b" would name "a" while the records
    // and the results name the whole text.
    if (textValue.find('\0') != std::string::npos)
        throw ToolContractError("A file path must not contain a NUL character.");
    std::string trimmed = text::trimSpacesAndTabs(textValue);
    if (trimmed.empty() && !allowRoot) throw ToolContractError("A file path is required");
    // Built once and used for both the base folder and the final check, so the two cannot disagree
    // about the roots.
    AllowedRoots roots = grants_.roots(extraAllowedFolders);
    fs::path candidate;
    if (trimmed.empty()) {
        candidate = effectiveBaseDir(roots);
    } else {
        std::string expanded = expandTilde(trimmed, grants_.environment().homeDirectory());
        // Text that is absolute after tilde expansion skips the base folder; it still has to pass
        // the root check below.
        if (!expanded.empty() && expanded.front() == '/') {
            candidate = fs::path(expanded);
        } else {
            candidate = effectiveBaseDir(roots) / fs::path(trimmed);
        }
    }
    // Links first, then "..": "link/../x" is the x beside the link's target, as the kernel
    // opens it, not the x beside the link.
    bool tooManyLinks = false;
    candidate = resolveSymlinks(candidate, &tooManyLinks);
    if (tooManyLinks)
        throw ToolContractError("The path `" + trimmed + "` passes through too many symbolic links (" +
                                std::error_code(ELOOP, std::generic_category()).message() + ").");
    // The check comes after link resolution, so a link inside an allowed root that leads outside
    // it is judged by its target.
    if (rootContaining(candidate, roots.all)) return candidate;
    const bool folderOperation = operation == "list" || operation == "find" || operation == "search_text";
    // For a write to /x/y/f.txt the error names /x/y, while for a list of /x/y it names /x/y
    // itself.
    fs::path folder = folderOperation ? candidate : candidate.parent_path();
    throw FileAccessNotGrantedError(folder.string());
}

// The order of the roots matters when they nest, since the first match is returned rather than the
// deepest.
std::optional<fs::path> PathResolver::rootContaining(const fs::path& location, const std::vector<fs::path>& roots) {
    const std::string path = location.string();
    for (const auto& root : roots)
        if (isSameOrBelow(path, root.string())) return root;
    return std::nullopt;
}

bool PathResolver::isSameOrBelow(const std::string& path, const std::string& root) {
    if (path == root) return true;
    // The general test below would fail for "/": in "/x" the character after the root's length is
    // "x", not a slash.
    if (root == "/") return !path.empty() && path.front() == '/';
    // The slash test keeps siblings apart: for root /a/b, the path /a/bc shares the prefix but has
    // "c" at index 4, while /a/b/c has "/" there.
    return path.size() > root.size() && path.compare(0, root.size(), root) == 0 && path[root.size()] == '/';
}

bool PathResolver::isInside(const fs::path& location, const fs::path& root) {
    // A relative path is taken from the process's current directory, not from the base folder.
    auto resolve = [](const fs::path& p) {
        return resolveSymlinks(standardizedPath(p.is_absolute() ? p : fs::absolute(p))).string();
    };
    return isSameOrBelow(resolve(location), resolve(root));
}

std::string PathResolver::relative(const fs::path& location, const fs::path& root) {
    const std::string path = standardizedPath(location).string();
    const std::string base = standardizedPath(root).string();
    if (path == base) return ".";
    // The extra character skipped is the separator: /w/a below /w gives "a". The root "/" already
    // ends in its separator, so only one character is cut.
    if (isSameOrBelow(path, base)) return path.substr(base == "/" ? 1 : base.size() + 1);
    return standardizedPath(location).filename().string();
}

std::vector<fs::path> PathResolver::creationTargets(const fs::path& target, const fs::path& root) {
    std::vector<fs::path> out;
    fs::path standardTarget = standardizedPath(target);
    const std::string base = standardizedPath(root).string();
    out.push_back(standardTarget);
    fs::path folder = standardTarget.parent_path();
    // For /w/a/b/f.txt below /w, with neither folder present, the result is the file, /w/a/b and
    // /w/a. The walk stops at the root, at the first existing folder, or at once for a target
    // outside the root, leaving only the target.
    while (!folder.empty() && folder != folder.parent_path()) {
        const std::string text = folder.string();
        if (text == base || !isSameOrBelow(text, base)) break;
        if (itemExists(folder)) break;
        out.push_back(folder);
        folder = folder.parent_path();
    }
    return out;
}

}  // namespace zorvy::files
