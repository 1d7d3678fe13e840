/*
 * Launches shell commands as child processes and turns what became of them into JSON results. A
 * run is awaited, read through two pipes and killed at its timeout; a start writes into a log, is
 * watched for a short grace period and, if still alive, handed to a shared background thread that
 * reaps it. Both prepare placeholders, ruleset and child steps in that order, then fork through
 * the same launcher, which returns only once the child has executed the shell or reported an error
 * number over a pipe. Callers therefore never see a half-launched child.
 */
#include "terminal/ProcessRunner.h"

#include "tools/ToolContractError.h"
#include "common/Text.h"
#include "terminal/Confinement.h"
#include "terminal/TerminalTools.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <system_error>
#include <thread>
#include <vector>

namespace zorvy::terminal::TerminalTools {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// The most bytes read from each pipe after the shell has exited: what the pipes hold, not
// what a process left running in the background goes on writing.
constexpr std::size_t kFinalDrainBytes = std::size_t(1) << 20;

// Sole owner of one descriptor, closed on destruction; -1 means none. Moving leaves the source at
// -1, so no number is closed twice, which matters because the kernel soon hands a closed number
// out again.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& o) noexcept {
        // Without this test a self-move would close the descriptor before taking it over.
        if (this != &o) {
            reset();
            fd_ = std::exchange(o.fd_, -1);
        }
        return *this;
    }
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

// A pidfd polls as readable once its process has ended, which lets the wait loops sleep until the
// exit. On -1 the callers fall back to looking at short intervals, so a failure here is not an
// error for them.
int openPidfd(pid_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    errno = ENOSYS;
    return -1;
#endif
}

// Termination status for the result: the exit status, or the signal's number.
int statusCode(int status) {
    // The two cases share one number range: `exit 9` and death by SIGKILL both give 9. A run
    // killed at its timeout is told apart by `timed_out` in the result.
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return WTERMSIG(status);
    return status;
}

// Reaps started processes once they end, so none stays a zombie. One thread for the
// process, started on first use and joined when the program ends.
class ProcessReaper {
public:
    static ProcessReaper& shared() {
        static ProcessReaper reaper;
        return reaper;
    }

    // Takes ownership of `pidfd` (may be -1 when the kernel offers none) for `pid`.
    void adopt(pid_t pid, int pidfd) {
        {
            // The thread starts under the same lock that its loop takes first, so it cannot look
            // at the list before this entry is in it. The write below wakes a poll already under
            // way, whose descriptor set lacks the new child.
            std::lock_guard<std::mutex> guard(mutex_);
            children_.push_back({pid, pidfd});
            if (!thread_.joinable()) thread_ = std::thread([this] { loop(); });
        }
        std::uint64_t one = 1;
        (void)!::write(wake_.get(), &one, sizeof one);
    }

    // Stops the thread before closing the pidfds it polls; after the join nobody else uses the
    // list, so no lock is taken. Children still running are neither signalled nor waited for.
    ~ProcessReaper() {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            stopping_ = true;
        }
        std::uint64_t one = 1;
        (void)!::write(wake_.get(), &one, sizeof one);
        if (thread_.joinable()) thread_.join();
        for (auto& child : children_)
            if (child.pidfd >= 0) ::close(child.pidfd);
    }

private:
    struct Child {
        pid_t pid;
        int pidfd;
    };

    // Non-blocking because the loop reads the counter after every wake-up, also when a pidfd or
    // the time limit caused it and the counter is zero; a blocking read would hang there.
    ProcessReaper() : wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

    // Each round asks after every child and rebuilds the poll set from those still running, so it
    // need not know which descriptor woke it.
    void loop() {
        for (;;) {
            std::vector<pollfd> fds;
            bool anyWithoutFd = false;
            {
                std::lock_guard<std::mutex> guard(mutex_);
                if (stopping_) return;
                // Children that have ended are reaped here; pidfds wake the poll below.
                for (auto it = children_.begin(); it != children_.end();) {
                    int status = 0;
                    // Zero means still running. The child's pid means it was reaped just now, and
                    // -1 that there is nothing to wait for under that pid; in both cases the entry
                    // goes and its pidfd is closed.
                    if (::waitpid(it->pid, &status, WNOHANG) != 0) {
                        if (it->pidfd >= 0) ::close(it->pidfd);
                        it = children_.erase(it);
                    } else {
                        if (it->pidfd >= 0) fds.push_back({it->pidfd, POLLIN, 0});
                        else anyWithoutFd = true;
                        ++it;
                    }
                }
            }
            // The poll runs without the lock, so `adopt` is not held up by it. A wake-up written
            // between unlocking and polling is not lost, since the eventfd keeps its count until
            // read. The wait is endless unless some child has no pidfd; then the list is looked at
            // every 500 ms.
            fds.push_back({wake_.get(), POLLIN, 0});
            ::poll(fds.data(), fds.size(), anyWithoutFd ? 500 : -1);
            std::uint64_t value = 0;
            (void)!::read(wake_.get(), &value, sizeof value);
        }
    }

    UniqueFd wake_;
    std::mutex mutex_;
    std::vector<Child> children_;
    // Guarded by `mutex_`, as is `children_`.
    bool stopping_ = false;
    std::thread thread_;
};

// The child's environment as "NAME=value" texts.
struct EnvironmentBlock {
    std::vector<std::string> entries;
    std::vector<char*> pointers;
    explicit EnvironmentBlock(const std::map<std::string, std::string>& variables) {
        for (const auto& [name, value] : variables) entries.push_back(name + "=" + value);
        // Pointers are taken only after all entries are in place: a growing vector moves its
        // strings, and short ones keep their characters inside the object. For the same reason the
        // block must not be copied or changed while the pointers are in use.
        for (auto& e : entries) pointers.push_back(e.data());
        pointers.push_back(nullptr);
    }
};

// How a run or a start is launched: /dev/null as input, only descriptors 0-2 inherited,
// default signal handling and an empty signal mask, the working directory, its own process
// group (a run) or session (a start), and, when given, the confinement the child enforces
// before it executes the shell. The child does only async-signal-safe system calls.
class ChildLaunch {
public:
    // `steps` is only pointed to and must outlive `spawn`; null means no confinement. The folder
    // is kept as a string so that the child needs no allocation to pass it on.
    ChildLaunch(const fs::path& cwd, bool newSession, const confinement::ChildSteps* steps)
        : cwd_(cwd.string()), newSession_(newSession), steps_(steps) {}

    // Gives `fd` to the child as `target` (1 or 2).
    void output(int fd, int target) { (target == 1 ? out_ : err_) = fd; }

    // The child's pid, or -1 and the error code of a failed launch. `busHidden` says whether
    // the system bus's sockets were covered (true when there were none to cover).
    std::pair<pid_t, int> spawn(const std::string& shell, const std::string& script,
                                const std::map<std::string, std::string>& variables, bool* busHidden = nullptr) {
        // Everything the child passes to `execve` is built before the fork. In a program with
        // several threads another one may hold the allocator's lock at that moment, and it would
        // stay locked in the child.
        EnvironmentBlock block(variables);
        std::string argv0 = shell, flag = "-c", body = script;
        char* argv[] = {argv0.data(), flag.data(), body.data(), nullptr};
        // Both ends close at exec, so a successful launch shows as end of file without an error
        // message. A failure arrives as a tag byte and an error number.
        int report[2];
        if (::pipe2(report, O_CLOEXEC) != 0) return {-1, errno};
        const pid_t pid = ::fork();
        if (pid < 0) {
            const int error = errno;
            ::close(report[0]);
            ::close(report[1]);
            return {-1, error};
        }
        if (pid == 0) child(shell.c_str(), argv, block.pointers.data(), report[1]);
        ::close(report[1]);
        // The child writes what it has to tell, then the pipe closes at exec or exit.
        char message[1 + sizeof(int)] = {};
        std::size_t got = 0;
        int error = 0;
        bool hidden = true;
        // Reads until every write end is closed, which is why the parent gives up its own copy
        // first. Bytes are gathered until a whole message is there, as up to two may come: 'b' for
        // sockets left visible, then 'e' if a later step fails.
        for (;;) {
            const ssize_t n = ::read(report[0], message + got, sizeof message - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
            if (got == sizeof message) {
                if (message[0] == 'b') hidden = false;
                if (message[0] == 'e') std::memcpy(&error, message + 1, sizeof error);
                got = 0;
            }
        }
        ::close(report[0]);
        if (busHidden) *busHidden = hidden;
        if (error != 0) {
            int status = 0;
            // A child that failed to launch is reaped here, since the caller gets -1 and has no
            // pid to wait for.
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            return {-1, error};
        }
        return {pid, 0};
    }

private:
    static void tell(int fd, char tag, int value) {
        char message[1 + sizeof(int)];
        message[0] = tag;
        std::memcpy(message + 1, &value, sizeof value);
        (void)!::write(fd, message, sizeof message);
    }

    [[noreturn]] void child(const char* shell, char* const argv[], char* const envp[], int report) {
        // `_exit` skips exit handlers and the flushing of stdio buffers, which are copies of the
        // parent's and would otherwise be run or written twice.
        const auto fail = [&](int error) {
            tell(report, 'e', error);
            ::_exit(127);
        };
        struct sigaction standard {};
        // Exec resets caught signals by itself, but ignored ones and the blocked mask carry over.
        // A parent that ignores SIGPIPE would otherwise start commands that ignore it too.
        standard.sa_handler = SIG_DFL;
        for (int s : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD, SIGTSTP, SIGTTIN, SIGTTOU, SIGUSR1, SIGUSR2})
            ::sigaction(s, &standard, nullptr);
        sigset_t empty;
        sigemptyset(&empty);
        ::sigprocmask(SIG_SETMASK, &empty, nullptr);
        // The two calls report failure differently: `setsid` returns -1, `setpgid` anything but 0.
        // Either way the child leads a group whose number is its pid, which
        // `terminateProcessGroup` relies on; as `spawn` waits for the exec, the group exists
        // before the caller can signal it.
        if (newSession_ ? ::setsid() < 0 : ::setpgid(0, 0) != 0) fail(errno);
        if (steps_) {
            bool hidden = true;
            // A failed confinement ends the child before any command runs. Sockets that could not
            // be hidden are merely reported, and the launch goes on.
            if (const int error = confinement::enforceInChild(*steps_, hidden)) fail(error);
            if (!hidden) tell(report, 'b', 0);
        }
        // The copies made by `dup2` do not carry the close-on-exec flag, so 0, 1 and 2 survive the
        // exec while the originals close.
        const int input = ::open("/dev/null", O_RDONLY);
        if (input < 0) fail(errno);
        if (::dup2(input, 0) < 0) fail(errno);
        if (out_ >= 0 && ::dup2(out_, 1) < 0) fail(errno);
        if (err_ >= 0 && ::dup2(err_, 2) < 0) fail(errno);
        if (::chdir(cwd_.c_str()) != 0) fail(errno);
        // Everything from 3 up closes at exec, the report pipe with it.
        if (::syscall(SYS_close_range, 3U, ~0U, 4U /* CLOSE_RANGE_CLOEXEC */) != 0) {
            // Used when the kernel refuses the call above. Descriptors are marked rather than
            // closed, so the report pipe can still carry an `execve` error; it is skipped here
            // because it was created with the flag.
            for (int fd = 3; fd < 65536; ++fd)
                if (fd != report) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        }
        ::execve(shell, argv, envp);
        // Reached only when `execve` failed, for instance with ENOENT for a missing shell.
        tell(report, 'e', errno);
        ::_exit(127);
    }

    std::string cwd_;
    bool newSession_;
    const confinement::ChildSteps* steps_;
    // -1 leaves the child with the parent's descriptor for that stream.
    int out_ = -1;
    int err_ = -1;
};

// Reads what `fd` offers now into `buffer`; false once the pipe has reached its end.
bool readAvailable(int fd, LockedDataBuffer& buffer, std::size_t maxBytes = SIZE_MAX) {
    // `fd` must be non-blocking, or the read after the last byte would wait. Reading goes on even
    // when the buffer is full, because a pipe nobody empties would stall the command. The limit is
    // tested before each read, so the last chunk may pass it: 1 MiB takes 16 full chunks of 64
    // KiB.
    char chunk[65536];
    std::size_t total = 0;
    while (total < maxBytes) {
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n > 0) {
            buffer.append(std::string_view(chunk, static_cast<std::size_t>(n)));
            total += static_cast<std::size_t>(n);
            continue;
        }
        if (n == 0) return false;
        if (errno == EINTR) continue;
        // Nothing to read at present means the pipe is still open; other errors count as its end.
        return errno == EAGAIN || errno == EWOULDBLOCK;
    }
    return true;
}

// The environment of a child; a confined one keeps npm's cache in the cache folder it may
// write when ~/.npm does not exist yet.
std::map<std::string, std::string> childEnvironment(const std::optional<fs::path>& venvBin, const Environment& env,
                                                    const confinement::Plan* plan) {
    auto variables = terminalEnvironment(venvBin, env);
    std::error_code ec;
    if (plan && !fs::exists(env.homeDirectory() / ".npm", ec)) {
        // A relative XDG_CACHE_HOME is ignored. With none set, the cache is `.cache/npm` below the
        // home folder.
        auto xdg = env.variable("XDG_CACHE_HOME");
        const fs::path cache = xdg && fs::path(*xdg).is_absolute() ? fs::path(*xdg) : env.homeDirectory() / ".cache";
        variables["npm_config_cache"] = (cache / "npm").string();
    }
    return variables;
}

// Has the same fields as the result of a finished run, so callers read both alike. 127 is also the
// shell's own code for a command it cannot find.
Json launchFailure(const std::string& command, const fs::path& cwd, int timeout, int error) {
    return Json{{"followup",
                 {{"_kind", "terminal"},
                  {"command", command},
                  {"cwd", cwd.string()},
                  {"exit_code", 127},
                  {"timed_out", false},
                  {"timeout_seconds", timeout},
                  {"stdout", ""},
                  {"stderr", "Could not start command: " + std::string(std::strerror(error))},
                  {"output_truncated", false}}}};
}

}  // namespace

void LockedDataBuffer::append(std::string_view chunk) {
    std::lock_guard<std::mutex> guard(lock_);
    // With 10 bytes of room a chunk of 25 keeps its first 10 and sets the mark; a chunk of exactly
    // 10 fits without it. The cut goes by bytes and may split a UTF-8 character, which
    // `boundedOutput` then repairs.
    const std::size_t room = limit_ > data_.size() ? limit_ - data_.size() : 0;
    if (room >= 1) data_.append(chunk.substr(0, std::min(room, chunk.size())));
    if (chunk.size() > room) droppedData_ = true;
}

std::pair<std::string, bool> LockedDataBuffer::snapshot() const {
    std::lock_guard<std::mutex> guard(lock_);
    return {data_, droppedData_};
}

// Builds the environment from nothing, so variables of the program outside this list do not reach
// the command.
std::map<std::string, std::string> terminalEnvironment(const std::optional<fs::path>& venvBin, const Environment& env) {
    std::map<std::string, std::string> out;
    for (const char* name : {"HOME", "USER", "LOGNAME", "SHELL", "PATH", "LANG", "LC_ALL", "TMPDIR"}) {
        auto value = env.variable(name);
        if (value && !value->empty()) out[name] = *value;
    }
    std::string path = out.count("PATH") ? out["PATH"] : "/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin";
    // A bin folder `/p/.venv/bin` goes in front of PATH, so its tools win over the system's, and
    // VIRTUAL_ENV becomes `/p/.venv`.
    if (venvBin) {
        path = venvBin->string() + ":" + path;
        out["VIRTUAL_ENV"] = venvBin->parent_path().string();
    }
    out["PATH"] = path;
    out["TERM"] = "dumb";
    out["PAGER"] = "cat";
    out["GIT_PAGER"] = "cat";
    out["CI"] = "1";
    // Python would otherwise hold back output written to a pipe, and a run killed at its timeout
    // would lose it.
    out["PYTHONUNBUFFERED"] = "1";
    return out;
}

std::pair<std::string, bool> boundedOutput(std::string_view bytes, bool alreadyTruncated) {
    std::string decoded = text::isValidUtf8(bytes) ? std::string(bytes) : text::sanitizeUtf8(bytes);
    // Every grapheme has at least one byte, so a short text needs no counting.
    const bool overLong = decoded.size() > maxOutputChars && text::graphemeCount(decoded) > maxOutputChars;
    // Bytes dropped earlier call for the marker even when the remaining text is short enough; it
    // is then appended to the uncut text. The marker comes on top of `maxOutputChars`.
    if (!alreadyTruncated && !overLong) return {decoded, false};
    if (overLong) decoded = text::prefixGraphemes(decoded, maxOutputChars);
    return {decoded + "\n[output truncated]", true};
}

void terminateProcessGroup(pid_t pid) {
    // Zero or a negative number would reach far more than one child: `kill(0, …)` signals the
    // caller's own group and `kill(-1, …)` every process it may signal.
    if (pid <= 0) return;
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGTERM);
}

Json runCommand(const std::string& command, const fs::path& cwd, const std::string& shell,
                const std::optional<fs::path>& venvBin, int timeout, const Environment& env,
                const confinement::Plan* plan) {
    int outPipe[2], errPipe[2];
    if (::pipe2(outPipe, O_CLOEXEC) != 0) return launchFailure(command, cwd, timeout, errno);
    // Each pair is owned at once, so the early return for the second pipe closes the first.
    UniqueFd outRead(outPipe[0]), outWrite(outPipe[1]);
    if (::pipe2(errPipe, O_CLOEXEC) != 0) return launchFailure(command, cwd, timeout, errno);
    UniqueFd errRead(errPipe[0]), errWrite(errPipe[1]);

    // Placeholders come before the ruleset, so that the files exist when it is built from the
    // plan.
    const auto placeholders = plan ? confinement::makePlaceholders(*plan) : std::vector<confinement::Placeholder>{};
    // Clears the placeholders on every way out, a failed launch included. Being declared after the
    // list it refers to, it is destroyed before it.
    struct Tidy {
        const std::vector<confinement::Placeholder>& made;
        ~Tidy() { confinement::removeUntouchedPlaceholders(made); }
    } tidy{placeholders};
    // Must live until `spawn` returns: the steps name its descriptor, and its destructor closes
    // it.
    const confinement::Ruleset ruleset = plan ? confinement::Ruleset::build(*plan) : confinement::Ruleset();
    const auto steps = plan ? std::optional(confinement::childSteps(ruleset, *plan)) : std::nullopt;
    ChildLaunch setup(cwd, false, steps ? &*steps : nullptr);
    setup.output(outWrite.get(), 1);
    setup.output(errWrite.get(), 2);
    auto [pid, error] = setup.spawn(shell, command, childEnvironment(venvBin, env, plan));
    // While the parent holds a write end, its reads would never see the end of the pipe.
    outWrite.reset();
    errWrite.reset();
    if (pid < 0) return launchFailure(command, cwd, timeout, error);

    const auto deadline = Clock::now() + std::chrono::seconds(timeout);
    UniqueFd pidfd(openPidfd(pid));
    ::fcntl(outRead.get(), F_SETFL, O_NONBLOCK);
    ::fcntl(errRead.get(), F_SETFL, O_NONBLOCK);
    // Only the parent's read ends were made non-blocking; the write ends are separate open files,
    // so the command's own writes still block as usual.
    LockedDataBuffer out(maxCapturedOutputBytes), err(maxCapturedOutputBytes);
    bool outOpen = true, errOpen = true, timedOut = false;
    int status = 0;
    for (;;) {
        // The exit is looked for before the deadline, so a command that has already ended is not
        // reported as timed out.
        if (::waitpid(pid, &status, WNOHANG) == pid) break;
        const auto now = Clock::now();
        if (now >= deadline) {
            terminateProcessGroup(pid);
            timedOut = true;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            break;
        }
        // The cast drops fractions, so 1 is added below: with 0.4 ms left the wait is 1 ms instead
        // of a busy loop of zero waits. With 3000 ms left it is 1000 with a pidfd and 50 without.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
        std::vector<pollfd> fds;
        if (outOpen) fds.push_back({outRead.get(), POLLIN, 0});
        if (errOpen) fds.push_back({errRead.get(), POLLIN, 0});
        if (pidfd.get() >= 0) fds.push_back({pidfd.get(), POLLIN, 0});
        // Without a pidfd the exit is noticed by looking again every 50 ms.
        const int wait = static_cast<int>(std::min<long long>(left + 1, pidfd.get() >= 0 ? 1000 : 50));
        ::poll(fds.data(), fds.size(), fds.empty() ? 0 : wait);
        // Happens when the command closed both outputs but runs on and there is no pidfd; sleeping
        // takes the place of the poll.
        if (fds.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(wait));
        // A pipe at its end is left out of later polls, which would otherwise return at once every
        // time.
        if (outOpen) outOpen = readAvailable(outRead.get(), out);
        if (errOpen) errOpen = readAvailable(errRead.get(), err);
    }
    // What the pipes hold now; a background process that keeps them open is not waited for.
    if (outOpen) readAvailable(outRead.get(), out, kFinalDrainBytes);
    if (errOpen) readAvailable(errRead.get(), err, kFinalDrainBytes);

    auto [outBytes, outDropped] = out.snapshot();
    auto [errBytes, errDropped] = err.snapshot();
    auto [stdoutText, stdoutCut] = boundedOutput(outBytes, outDropped);
    auto [stderrText, stderrCut] = boundedOutput(errBytes, errDropped);
    return Json{{"followup",
                 {{"_kind", "terminal"},
                  {"command", command},
                  {"cwd", cwd.string()},
                  {"exit_code", statusCode(status)},
                  {"timed_out", timedOut},
                  {"timeout_seconds", timeout},
                  {"stdout", stdoutText},
                  {"stderr", stderrText},
                  {"output_truncated", stdoutCut || stderrCut}}}};
}

Json launchProcess(const std::string& command, const fs::path& cwd, const std::string& shell,
                   const std::optional<fs::path>& venvBin, const fs::path& logPath, const Environment& env,
                   const confinement::Plan* plan) {
    fs::create_directories(logPath.parent_path());
    std::error_code ec;
    if (!fs::exists(logPath, ec)) {
        int fd = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) throw ToolContractError("Could not create process log at " + logPath.string() + ".");
        ::close(fd);
    }
    // Emptied so that the text read back below comes from this start alone.
    UniqueFd log(::open(logPath.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
    if (log.get() < 0) throw fs::filesystem_error("could not open the process log", logPath, std::error_code(errno, std::generic_category()));

    // The list of files made is not kept: the process may outlive this call and write them later,
    // so no tidying follows as in `runCommand`.
    if (plan) (void)confinement::makePlaceholders(*plan);
    const confinement::Ruleset ruleset = plan ? confinement::Ruleset::build(*plan) : confinement::Ruleset();
    const auto steps = plan ? std::optional(confinement::childSteps(ruleset, *plan)) : std::nullopt;
    ChildLaunch setup(cwd, true, steps ? &*steps : nullptr);
    // Both streams share one open file and thus one write position, so output and errors follow
    // each other in the log instead of overwriting.
    setup.output(log.get(), 1);
    setup.output(log.get(), 2);
    // With `exec` a simple command replaces the shell, so the reported pid is the command's own.
    auto [pid, error] = setup.spawn(shell, "exec " + command, childEnvironment(venvBin, env, plan));
    if (pid < 0) throw std::system_error(error, std::generic_category(), "could not start the process");

    UniqueFd pidfd(openPidfd(pid));
    const auto deadline = Clock::now() + std::chrono::milliseconds(static_cast<int>(serverStartupGraceSeconds * 1000));
    bool running = true;
    int status = 0;
    for (;;) {
        // An exit within the grace period is reaped here, so the reaper only ever gets processes
        // that were still running.
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            running = false;
            break;
        }
        const auto now = Clock::now();
        if (now >= deadline) break;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
        if (pidfd.get() >= 0) {
            pollfd fd{pidfd.get(), POLLIN, 0};
            ::poll(&fd, 1, static_cast<int>(left + 1));
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min<long long>(left + 1, 100)));
        }
    }
    log.reset();

    Json result = {{"_kind", "terminal"},      {"operation", "start"}, {"command", command},
                   {"cwd", cwd.string()},       {"pid", pid},           {"running", running},
                   {"log_path", logPath.string()}, {"stdout", ""},      {"stderr", ""},
                   {"timed_out", false},       {"output_truncated", false}};
    if (running) {
        result["exit_code"] = nullptr;
        // `release` passes the pidfd on; otherwise it would be closed on return while the reaper
        // still polls it.
        ProcessReaper::shared().adopt(pid, pidfd.release());
    } else {
        result["exit_code"] = statusCode(status);
        // For an early exit the log holds both streams, so `stdout` carries the errors too. The
        // end of the text is kept rather than the start, as the last lines tend to say why it
        // stopped; a log that is not valid UTF-8 leaves `stdout` empty.
        std::ifstream in(logPath, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (in.good() || in.eof())
            if (text::isValidUtf8(bytes)) result["stdout"] = text::suffixGraphemes(bytes, maxOutputChars);
    }
    return Json{{"followup", result}};
}

}  // namespace zorvy::terminal::TerminalTools
