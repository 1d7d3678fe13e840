/*
 * Watches, signals, finds and starts processes through Linux system calls. The ProcessHandle
 * constructor settles whether the process is gone, held by a pidfd or reached by plain pid, and
 * the later checks and signals take their route from that. waitForExit polls such a handle against
 * a deadline, runningInstances compares links in /proc with one resolved path, and spawnDetached
 * returns the new pid without waiting for it.
 */
#include "update_support/ProcessControl.h"

#include <cerrno>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace zorvy::update::ProcessControl {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {
int openPidfd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }
int signalPidfd(int fd, int signal) { return static_cast<int>(::syscall(SYS_pidfd_send_signal, fd, signal, nullptr, 0)); }
}  // namespace

ProcessHandle::ProcessHandle(pid_t pid) : pid_(pid) {
    fd_ = openPidfd(pid);
    if (fd_ < 0) {
        // ESRCH means no such process, which counts as already ended. Other errors, such as ENOSYS
        // on a kernel without the call, leave the pid itself to work with.
        if (errno == ESRCH) gone_ = true;
        else fallback_ = true;
    }
}

ProcessHandle::~ProcessHandle() {
    if (fd_ >= 0) ::close(fd_);
}

ProcessHandle::ProcessHandle(ProcessHandle&& other) noexcept
    : pid_(other.pid_), fd_(other.fd_), gone_(other.gone_), fallback_(other.fallback_) {
    // Leaves the source without a descriptor, so its destructor cannot close the one now held
    // here.
    other.fd_ = -1;
}

bool ProcessHandle::hasExited() const {
    if (gone_) return true;
    if (fallback_) {
        errno = 0;
        // Signal 0 delivers nothing and only tests the pid. EPERM still proves that a process
        // exists, so ESRCH alone counts as ended.
        return ::kill(pid_, 0) != 0 && errno == ESRCH;
    }
    // A pidfd turns readable when its process ends; the zero timeout makes this a check, not a
    // wait.
    pollfd p{fd_, POLLIN, 0};
    int rc = ::poll(&p, 1, 0);
    return rc > 0 && (p.revents & (POLLIN | POLLHUP)) != 0;
}

bool ProcessHandle::sendSignal(int signal) const {
    if (gone_) return false;
    if (fallback_) return ::kill(pid_, signal) == 0;
    return signalPidfd(fd_, signal) == 0;
}

bool waitForExit(pid_t pid, std::chrono::milliseconds timeout, std::chrono::milliseconds pause) {
    ProcessHandle process(pid);
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
        if (process.hasExited()) return true;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // With a pause of 100 ms and 30 ms left it sleeps 30; the 1 ms floor prevents spinning
        // when the remainder rounds to 0.
        std::this_thread::sleep_for(std::max(std::chrono::milliseconds(1), std::min(pause, left)));
    }
    // One more look catches an exit during the last sleep and serves a zero timeout.
    return process.hasExited();
}

std::vector<pid_t> runningInstances(const fs::path& executable) {
    std::vector<pid_t> found;
    std::error_code ec;
    fs::path wanted = fs::weakly_canonical(executable, ec);
    if (ec) wanted = executable;
    DIR* proc = ::opendir("/proc");
    if (!proc) return found;
    const pid_t self = ::getpid();
    while (dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        long pid = std::strtol(entry->d_name, &end, 10);
        if (!end || *end || pid <= 0 || pid == self) continue;
        std::string link = std::string("/proc/") + entry->d_name + "/exe";
        char target[4096];
        ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
        if (n <= 0) continue;
        target[n] = '\0';
        if (fs::path(target) == wanted) found.push_back(static_cast<pid_t>(pid));
    }
    ::closedir(proc);
    return found;
}

pid_t spawnDetached(const fs::path& executable, const std::vector<std::string>& arguments,
                    const std::map<std::string, std::string>& environment) {
    std::vector<std::string> argvText{executable.string()};
    argvText.insert(argvText.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // These pointers refer into argvText, which must stay unchanged until posix_spawn returns.
    for (auto& a : argvText) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envText;
    for (const auto& [k, v] : environment) envText.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    for (int fd : {0, 1, 2}) posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    // Blocked and ignored signals would otherwise be inherited across the launch.
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    int rc = ::posix_spawn(&pid, executable.c_str(), &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // posix_spawn returns its error number, so rc is used, not errno.
    if (rc != 0) throw std::system_error(rc, std::generic_category(), "cannot start " + executable.string());
    return pid;
}

}  // namespace zorvy::update::ProcessControl
