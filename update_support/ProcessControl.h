#pragma once
// Processes for the update programs: bounded waits on pidfds, instances of an executable
// found in /proc, and detached launches.
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

namespace zorvy::update::ProcessControl {

// A handle on one process (a pidfd), closed on destruction. Safe against pid reuse.
class ProcessHandle {
public:
    // Nothing held when the process is already gone.
    explicit ProcessHandle(pid_t pid);
    ~ProcessHandle();
    ProcessHandle(ProcessHandle&& other) noexcept;
    ProcessHandle& operator=(ProcessHandle&&) = delete;
    ProcessHandle(const ProcessHandle&) = delete;
    ProcessHandle& operator=(const ProcessHandle&) = delete;

    pid_t pid() const { return pid_; }
    // True once the process has ended (a zombie counts as ended).
    bool hasExited() const;
    // Sends `signal`; false when it could not be sent.
    bool sendSignal(int signal) const;

private:
    pid_t pid_;
    int fd_ = -1;
    bool gone_ = false;
    bool fallback_ = false;  // no pidfd support: kill(pid, 0) and ESRCH
};

// Waits until the process ends or `timeout` has passed on the monotonic clock, checking
// at least every `pause`. True when it ended.
bool waitForExit(pid_t pid, std::chrono::milliseconds timeout, std::chrono::milliseconds pause);

// Processes of this user (other than this one) whose executable is `executable`, with
// symbolic links resolved on both sides.
std::vector<pid_t> runningInstances(const std::filesystem::path& executable);

// Starts `executable` with `arguments` (argv[0] is added) and exactly `environment`, in a
// new session with no controlling terminal and standard streams on /dev/null. Does not
// wait for it. Throws std::system_error when it cannot be started.
pid_t spawnDetached(const std::filesystem::path& executable, const std::vector<std::string>& arguments,
                    const std::map<std::string, std::string>& environment);

}  // namespace zorvy::update::ProcessControl
