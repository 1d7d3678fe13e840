#pragma once
// The shell processes of the terminal tool. A run leads its own process group and is read
// through two pipes into bounded buffers until it exits or its timeout kills the group; a
// start leads its own session, writes into its log file and is reaped by a background
// thread once it ends. Every child gets only descriptors 0-2 (standard input /dev/null),
// the rebuilt environment of `terminalEnvironment`, and never a terminal; a confined one
// enforces its plan (terminal/Confinement.h) before it executes the shell.
#include "common/Environment.h"
#include "common/JSONText.h"

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace zorvy::terminal::confinement {
struct Plan;
}

namespace zorvy::terminal::TerminalTools {

// The bytes of one output stream, kept up to `limit`; appends and snapshots may come from
// any thread.
class LockedDataBuffer {
public:
    explicit LockedDataBuffer(std::size_t limit) : limit_(limit) {}
    // Keeps what fits; marks the buffer as having dropped bytes when anything did not.
    void append(std::string_view chunk);
    // A copy of the kept bytes and whether any were dropped.
    std::pair<std::string, bool> snapshot() const;

private:
    std::size_t limit_;
    mutable std::mutex lock_;
    std::string data_;
    bool droppedData_ = false;
};

// HOME, USER, LOGNAME, SHELL, PATH, LANG, LC_ALL and TMPDIR from `env` when set and not
// empty (PATH defaulting to the system folders), the environment's bin folder first on PATH
// with VIRTUAL_ENV beside it, and the five fixed non-interactive settings.
std::map<std::string, std::string> terminalEnvironment(const std::optional<std::filesystem::path>& venvBin,
                                                       const Environment& env = Environment::process());

// The captured bytes as text (invalid UTF-8 shown as U+FFFD), cut to maxOutputChars with
// "\n[output truncated]" when bytes were dropped or it is longer; and whether it was cut.
std::pair<std::string, bool> boundedOutput(std::string_view bytes, bool alreadyTruncated);

// SIGKILL to the process group led by `pid`, then SIGTERM to the process; errors ignored.
void terminateProcessGroup(pid_t pid);

// Runs `shell -c command` in `cwd` to its end or its timeout (1...60 s) and returns
// {"followup": result}, confined by `plan` when one is given. Never throws: a launch
// failure is reported with exit code 127.
Json runCommand(const std::string& command, const std::filesystem::path& cwd, const std::string& shell,
                const std::optional<std::filesystem::path>& venvBin, int timeout,
                const Environment& env = Environment::process(), const confinement::Plan* plan = nullptr);

// Starts `shell -c "exec command"` in `cwd` with its output in `logPath` (emptied first),
// confined by `plan` when one is given, waits up to the grace period and returns
// {"followup": result}. Throws when the log or the process cannot be set up.
Json launchProcess(const std::string& command, const std::filesystem::path& cwd, const std::string& shell,
                   const std::optional<std::filesystem::path>& venvBin, const std::filesystem::path& logPath,
                   const Environment& env = Environment::process(), const confinement::Plan* plan = nullptr);

}  // namespace zorvy::terminal::TerminalTools
