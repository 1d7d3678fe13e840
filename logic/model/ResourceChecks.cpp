/*
 * Runs external tools under a time limit and decides whether the machine has the memory and the
 * thermal headroom for the model. The tool runner collects standard output while it waits and
 * reaps the child on each path after a successful start. The resource check does not use that
 * runner: it reads memory figures from the environment object and cooling states from sysfs, and
 * reports a refusal by throwing ModelUnavailableError. A reading that cannot be obtained does not
 * block the model.
 */
#include "common/PlatformWording.h"
#include "common/Text.h"
#include "model/LocalModelService.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <limits>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zorvy {

namespace {

constexpr int kPollMilliseconds = 50;
constexpr long long kMinSpeedLimitPercent = 80;

// The first capture of `pattern` in `output` as a signed 64-bit integer, or nothing.
std::optional<long long> firstNumber(const text::Regex& pattern, const std::string& output) {
    const auto match = pattern.firstMatch(output);
    if (!match || !match->group(1)) return std::nullopt;
    const std::string& digits = *match->group(1);
    long long value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

// Accepts a negative descriptor, so the result of a failed pidfd_open can be passed without a
// check.
void closeQuietly(int fd) {
    if (fd >= 0) ::close(fd);
}

// Reads what is available on `fd` into `out`; false at end of file or on an error.
bool drain(int fd, std::string& out) {
    // The descriptor must be non-blocking, or the loop would hang in read once the pipe is empty.
    // An empty pipe whose writer is still open ends in EAGAIN and returns true, meaning more may
    // come.
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            out.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n == 0) return false;
        if (errno == EINTR) continue;
        return errno == EAGAIN || errno == EWOULDBLOCK;
    }
}

// Starts the tool through /usr/bin/env, which looks it up in PATH. The exit status is not
// reported: a failed start and output that is not valid UTF-8 both give an empty string, and a
// timeout gives whatever was written until then.
std::string runTool(const std::vector<std::string>& arguments, double timeoutSeconds, const Environment& env) {
    int pipeFds[2];
    // Close-on-exec keeps both pipe ends out of other programs started meanwhile, which could
    // otherwise hold the write end open and delay end of file. The dup2 below gives the child a
    // standard output without that flag.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return {};
    const int readEnd = pipeFds[0];
    const int writeEnd = pipeFds[1];

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, writeEnd, STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);

    std::vector<std::string> argStorage;
    argStorage.push_back("/usr/bin/env");
    argStorage.insert(argStorage.end(), arguments.begin(), arguments.end());
    // Pointers are taken only after the strings are all stored, because a growing vector would
    // move them; the storage must also outlive the spawn call.
    std::vector<char*> argv;
    for (auto& a : argStorage) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envStorage;
    for (const auto& [name, value] : env.variables()) envStorage.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& e : envStorage) envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, "/usr/bin/env", &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent has to give up its own write end, or the pipe would not reach end of file when
    // the child exits.
    closeQuietly(writeEnd);
    if (spawned != 0) {
        closeQuietly(readEnd);
        return {};
    }
    ::fcntl(readEnd, F_SETFL, ::fcntl(readEnd, F_GETFL) | O_NONBLOCK);

    // Output is read while waiting, so a child that writes more than a pipe holds still ends.
    // The wait ends as soon as the tool has exited (its process descriptor turns readable);
    // where the system gives no such descriptor, it looks every 50 ms.
    const int exitFd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    std::string output;
    bool open = true;
    bool exited = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    for (auto now = std::chrono::steady_clock::now(); !exited && now < deadline; now = std::chrono::steady_clock::now()) {
        int waitMs = kPollMilliseconds;
        if (exitFd >= 0) {
            // Rounded up, so that 0.4 ms left becomes a wait of 1 ms and not a busy loop of zero
            // waits until the deadline.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
            waitMs = static_cast<int>(std::min<long long>(left, std::numeric_limits<int>::max()));
        }
        pollfd descriptors[2];
        nfds_t count = 0;
        // Once at end of file the pipe is left out, since it would make poll return at once, again
        // and again, while the child still runs.
        if (open) descriptors[count++] = pollfd{readEnd, POLLIN, 0};
        if (exitFd >= 0) descriptors[count++] = pollfd{exitFd, POLLIN, 0};
        ::poll(count > 0 ? descriptors : nullptr, count, waitMs);
        if (open) open = drain(readEnd, output);
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) exited = true;
    }
    closeQuietly(exitFd);
    if (!exited) {
        ::kill(pid, SIGTERM);
        // The tool gets 20 waits of 10 ms, about 200 ms, to end after SIGTERM. After that SIGKILL
        // is sent and a blocking waitpid collects the child, so no zombie is left.
        for (int i = 0; i < 20 && !exited; ++i) {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid) exited = true;
            else ::poll(nullptr, 0, 10);
        }
        if (!exited) {
            ::kill(pid, SIGKILL);
            int status = 0;
            ::waitpid(pid, &status, 0);
        }
    }
    // Picks up what was written between the last read and the exit. It does not block even if a
    // grandchild still holds the pipe open.
    if (open) drain(readEnd, output);
    closeQuietly(readEnd);
    if (!text::isValidUtf8(output)) return {};
    return output;
}

}  // namespace

std::string LocalModelService::runCommand(const std::vector<std::string>& arguments, double timeoutSeconds,
                                          const Environment& env) {
    return runTool(arguments, timeoutSeconds, env);
}

// Turns each processor cooling device's state into a percentage of full speed and returns the
// lowest: state 3 of 10 gives 70, state 1 of 3 gives 100 - 33 = 67. Devices with unreadable
// numbers or a maximum of zero are skipped, and with none left the result is nothing.
std::optional<int> LocalModelService::thermalSpeedLimitPercent(const std::filesystem::path& sysfs) {
    const auto readLine = [](const std::filesystem::path& file) {
        std::ifstream in(file);
        std::string line;
        std::getline(in, line);
        return text::trimWhitespaceAndNewlines(line);
    };
    const auto readNumber = [&](const std::filesystem::path& file) -> std::optional<long long> {
        const std::string digits = readLine(file);
        long long value = 0;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
        return value;
    };
    std::optional<int> lowest;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(sysfs / "class" / "thermal", ec), last; !ec && it != last;
         it.increment(ec)) {
        const std::filesystem::path device = it->path();
        if (!text::startsWith(device.filename().string(), "cooling_device")) continue;
        const std::string type = text::lowercased(readLine(device / "type"));
        const bool processor = type == "processor" || type.find("cpufreq") != std::string::npos ||
                               text::startsWith(type, "cpu");
        if (!processor) continue;
        const auto current = readNumber(device / "cur_state");
        const auto maximum = readNumber(device / "max_state");
        if (!current || !maximum || *maximum <= 0) continue;
        const long long state = std::clamp(*current, 0LL, *maximum);
        const int percent = static_cast<int>(100 - state * 100 / *maximum);
        if (!lowest || percent < *lowest) lowest = percent;
    }
    return lowest;
}

// Memory is judged as a whole percentage, rounded down: 2,000,000 kB available of 16,000,000 gives
// 12. Missing figures, or more available than total, skip this test.
void LocalModelService::checkResources(const Environment& env, const std::filesystem::path& sysfs) {
    static const text::Regex memTotal("MemTotal:\\s*(\\d+)\\s*kB");
    static const text::Regex memAvailable("MemAvailable:\\s*(\\d+)\\s*kB");
    const std::string memory = env.memoryInfo().value_or("");
    const auto total = firstNumber(memTotal, memory);
    const auto available = firstNumber(memAvailable, memory);
    if (total && available && *total > 0 && *available <= *total) {
        const long long percent = *available * 100 / *total;
        if (percent < LocalModelService::minFreeMemoryPercent) {
            throw ModelUnavailableError("Not enough free memory to load the local model safely");
        }
    }

    // The thermal state, not the frequency ceiling: power profiles, TLP and cpupower lower
    // scaling_max_freq on a cool machine.
    const auto speedLimit = thermalSpeedLimitPercent(sysfs);
    // The limit itself passes: a cooling state of 2 of 10 gives 80 and is accepted, 3 of 10 gives
    // 70 and is refused.
    if (speedLimit && *speedLimit < kMinSpeedLimitPercent) {
        static const std::string hot = platformWording("The Mac is too hot. Let it cool before using the model");
        throw ModelUnavailableError(hot);
    }
}

}  // namespace zorvy
