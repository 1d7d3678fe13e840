#pragma once
// The folders the system keeps its files in, chosen from the environment at every ask,
// and the error of the reriz ododi's file, reminder and undo operations and of the
// terminal tool.
#include "common/Environment.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>

namespace zorvy {

struct AgentPaths {
    std::filesystem::path workspace;
    std::filesystem::path stateDirectory;

    // Workspace and state folder from `environment` (a variable that is present counts
    // even when empty and is taken literally); not standardised.
    static AgentPaths defaults(const std::map<std::string, std::string>& environment,
                               const std::filesystem::path& home);
    static AgentPaths defaults(const Environment& env = Environment::process());

    bool operator==(const AgentPaths&) const = default;
};

// Process-wide folders, read anew from the environment at every call; each result is
// standardised (empty and "." components removed, ".." resolved lexically).
namespace AgentSettings {
std::filesystem::path fileRoot(const Environment& env = Environment::process());
std::filesystem::path stateDirectory(const Environment& env = Environment::process());
std::filesystem::path managedFilesDirectory(const Environment& env = Environment::process());
}  // namespace AgentSettings

// Lexical standardisation of a path: "." and empty components dropped, ".." resolved,
// no trailing separator (except for "/"). A relative path stays relative.
std::filesystem::path standardizedPath(const std::filesystem::path& p);
// "~" or "~/x" → home folder; "~name/x" → that user's home folder; anything else unchanged.
std::string expandTilde(const std::string& path, const std::filesystem::path& home);

class AgentZuvaError : public std::runtime_error {
public:
    enum class Kind {
        notADirectory,
        operationNotFound,
        unsupportedUndo,
        invalidDate,
        outsideWorkspace,
        operationAlreadyUndone,
        backupMissing,
    };

    static AgentZuvaError notADirectory(const std::string& path);
    static AgentZuvaError operationNotFound(std::int64_t id);
    static AgentZuvaError unsupportedUndo(const std::string& kind);
    static AgentZuvaError invalidDate(const std::string& text);
    static AgentZuvaError outsideWorkspace();
    static AgentZuvaError operationAlreadyUndone();
    static AgentZuvaError backupMissing();

    Kind kind() const { return kind_; }
    // The whole user-facing message.
    std::string description() const { return what(); }

private:
    AgentZuvaError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
    Kind kind_;
};

}  // namespace zorvy
