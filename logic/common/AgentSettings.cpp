/*
 * Chooses the program's folders from environment variables, with fallbacks under the home or
 * documents folder, and builds the errors with their messages. The AgentSettings functions pass
 * their result through standardizedPath, while AgentPaths::defaults returns the paths as given.
 * Path clean-up works on the text alone.
 */
#include "common/AgentSettings.h"

#include "common/ShownText.h"
#include "common/Text.h"

#include <pwd.h>

#include <vector>

namespace zorvy {

namespace fs = std::filesystem;

fs::path standardizedPath(const fs::path& p) {
    if (p.empty()) return p;
    // Symbolic links are not followed, so "a/link/.." becomes "a" wherever the link points.
    // "/srv/x/../data/" first becomes "/srv/data/", and the loop below then removes the last
    // slash.
    fs::path n = p.lexically_normal();
    std::string s = n.string();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    if (s.empty()) s = ".";
    return s;
}

std::string expandTilde(const std::string& path, const fs::path& home) {
    if (path.empty() || path[0] != '~') return path;
    auto slash = path.find('/');
    // For "~dev/notes" the slash is at index 4, so name is "dev" and rest is "/notes". For a plain
    // "~" both are empty and the result is the home folder.
    std::string name = path.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
    std::string rest = slash == std::string::npos ? "" : path.substr(slash);
    if (name.empty()) return home.string() + rest;
    struct passwd pw {};
    struct passwd* result = nullptr;
    // getpwnam_r stores its strings in this buffer and pw_dir points into it, so the buffer must
    // live until the result has been copied.
    std::vector<char> buf(16384);
    // An unknown user can also return 0, with result left null, so both are checked. When the
    // lookup fails the path goes back unchanged, tilde included.
    if (getpwnam_r(name.c_str(), &pw, buf.data(), buf.size(), &result) == 0 && result && result->pw_dir)
        return std::string(result->pw_dir) + rest;
    return path;
}

AgentPaths AgentPaths::defaults(const std::map<std::string, std::string>& environment, const fs::path& home) {
    AgentPaths paths;
    auto pick = [&](const char* name, const char* fallback) -> fs::path {
        auto it = environment.find(name);
        if (it != environment.end()) return fs::path(it->second);
        return home / fallback;
    };
    paths.workspace = pick("RERIZ_ODODI_WORKSPACE", "AgentWorkspace");
    paths.stateDirectory = pick("RERIZ_ODODI_STATE_DIR", ".local-personal-agent");
    return paths;
}

AgentPaths AgentPaths::defaults(const Environment& env) {
    std::map<std::string, std::string> vars;
    for (const char* name : {"RERIZ_ODODI_WORKSPACE", "RERIZ_ODODI_STATE_DIR"}) {
        // Only variables that are set enter the map, because the other overload uses its fallback
        // just for names that are missing.
        if (auto v = env.variable(name)) vars[name] = *v;
    }
    return defaults(vars, env.homeDirectory());
}

namespace AgentSettings {

fs::path fileRoot(const Environment& env) {
    if (auto v = env.variable("RERIZ_ODODI_FILE_ROOT")) return standardizedPath(fs::path(*v));
    return standardizedPath(env.homeDirectory());
}

fs::path stateDirectory(const Environment& env) {
    // An empty value would name the current directory: it counts as unset.
    auto v = env.variable("RERIZ_ODODI_STATE_DIR");
    if (v && v->empty()) return standardizedPath(env.homeDirectory() / ".local-personal-agent");
    return standardizedPath(AgentPaths::defaults(env).stateDirectory);
}

// A value of white space alone counts as unset, but a value that is used keeps its surrounding
// spaces. A leading tilde is expanded here, before standardising; fileRoot and stateDirectory take
// it literally.
fs::path managedFilesDirectory(const Environment& env) {
    if (auto v = env.variable("RERIZ_ODODI_MANAGED_FILES_ROOT");
        v && !text::trimWhitespaceAndNewlines(*v).empty()) {
        return standardizedPath(fs::path(expandTilde(*v, env.homeDirectory())));
    }
    fs::path documents = env.documentsDirectory().value_or(env.homeDirectory() / "Documents");
    return standardizedPath(documents / "Zorvy AI Files");
}

}  // namespace AgentSettings

// The constructor is private, so these factories are the only way for other code to build a new
// error, which keeps each kind tied to its message.
AgentZuvaError AgentZuvaError::notADirectory(const std::string& path) {
    return {Kind::notADirectory, path + " is not a directory"};
}
AgentZuvaError AgentZuvaError::operationNotFound(std::int64_t id) {
    return {Kind::operationNotFound, "Undo operation " + std::to_string(id) + " was not found"};
}
AgentZuvaError AgentZuvaError::unsupportedUndo(const std::string& kind) {
    return {Kind::unsupportedUndo, "Unsupported undo operation: " + kind};
}
AgentZuvaError AgentZuvaError::invalidDate(const std::string& text) {
    return {Kind::invalidDate, "Invalid date: " + text};
}
AgentZuvaError AgentZuvaError::outsideWorkspace() { return {Kind::outsideWorkspace, "Path is outside the agent workspace"}; }
AgentZuvaError AgentZuvaError::operationAlreadyUndone() {
    return {Kind::operationAlreadyUndone, uiKey("This operation was already undone")};
}
AgentZuvaError AgentZuvaError::backupMissing() {
    return {Kind::backupMissing, "The backup for this edit is no longer available"};
}

}  // namespace zorvy
