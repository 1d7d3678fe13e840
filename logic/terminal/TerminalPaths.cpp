/*
 * Confines paths from tool calls to the configured file root and shortens file paths for display.
 * resolveInsideRoot builds an absolute location, resolves its links, and only then compares it
 * with the resolved root and with the system's own folders, throwing when either check fails. The
 * comparisons are plain text, so both sides must be standardised first.
 */
#include "common/AgentSettings.h"
#include "common/Text.h"
#include "files/FileSystemItems.h"
#include "files/FolderGrants.h"
#include "files/PathResolver.h"
#include "terminal/TerminalErrors.h"
#include "terminal/TerminalTools.h"

namespace zorvy::terminal::TerminalTools {

namespace {

bool isSameOrBelow(const std::string& path, const std::string& root) {
    if (path == root) return true;
    if (root == "/") return !path.empty() && path.front() == '/';
    // The separator test keeps siblings apart: "/a/bc" starts with "/a/b" but is not below it. The
    // root "/" is handled earlier because it already ends in the separator.
    return path.size() > root.size() && path.compare(0, root.size(), root) == 0 && path[root.size()] == '/';
}

fs::path absoluteStandardized(const fs::path& p) {
    return standardizedPath(p.is_absolute() ? p : fs::absolute(p));
}

std::string rootText(const Environment& env) { return AgentSettings::fileRoot(env).string(); }

}  // namespace

bool isInside(const fs::path& location, const fs::path& root) {
    return files::PathResolver::isInside(location, root);
}

fs::path resolvedFileRoot(const Environment& env) {
    return files::resolveSymlinks(absoluteStandardized(AgentSettings::fileRoot(env)));
}

fs::path resolveInsideRoot(const std::optional<Json>& raw, const fs::path& base, const std::string& what,
                           const Environment& env) {
    const std::string trimmed = text::trimSpacesAndTabs(raw && raw->is_string() ? raw->get<std::string>() : "");
    const std::string expanded = expandTilde(trimmed, env.homeDirectory());
    fs::path candidate = !expanded.empty() && expanded.front() == '/' ? fs::path(expanded) : base / trimmed;
    // Links are resolved before the check, so a link below the root cannot lead outside it.
    fs::path location = files::resolveSymlinks(absoluteStandardized(candidate));
    if (!isSameOrBelow(location.string(), resolvedFileRoot(env).string()))
        throw TerminalPermissionError(what + " must stay inside " + rootText(env));
    // Runs after the root check because these folders may themselves lie inside the file root.
    for (const auto& own : files::FolderGrants::systemOwnFolders(env))
        if (isSameOrBelow(location.string(), own.string()))
            throw TerminalPermissionError(what + " must stay out of Zorvy AI's own folder " + own.string());
    return location;
}

std::string relativeLabel(const fs::path& file, const Environment& env) {
    const std::string path = file.string();
    // The resolved root is tried first, then the root as configured, so a file spelled through a
    // linked root also gets a relative label. With root "/data/w", "/data/w/app/x.py" becomes
    // "app/x.py".
    for (const std::string& root : {resolvedFileRoot(env).string(), rootText(env)}) {
        if (root == "/" && path.size() > 1 && path.front() == '/') return path.substr(1);
        if (path.size() > root.size() && path.compare(0, root.size(), root) == 0 && path[root.size()] == '/')
            return path.substr(root.size() + 1);
    }
    return file.filename().string();
}

}  // namespace zorvy::terminal::TerminalTools
