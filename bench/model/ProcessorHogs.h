#pragma once
// Busy processors for the model benchmarks: `stress-ng --cpu N` on the processors this
// process may run on, started by the benchmark and ended with it, so both sides of a pair
// meet the same load. ZORVY_BENCH_LOAD=N names the count; without stress-ng on the PATH
// nothing starts and `running()` is false.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace zorvy::bench {

// The processors this process may run on, as a list stress-ng's --taskset takes ("0,1,5").
inline std::string allowedProcessorList() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return {};
    std::string out;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (!CPU_ISSET(cpu, &set)) continue;
        if (!out.empty()) out += ',';
        out += std::to_string(cpu);
    }
    return out;
}

// The first executable `name` in PATH, or empty.
inline std::string findOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "/usr/bin:/bin";
    for (std::size_t start = 0; start <= folders.size();) {
        std::size_t end = folders.find(':', start);
        if (end == std::string::npos) end = folders.size();
        const std::string folder = folders.substr(start, end - start);
        const std::string candidate = (folder.empty() ? std::string(".") : folder) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return {};
}

inline int allowedProcessorCount() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    return CPU_COUNT(&set);
}

// The hog count asked for with ZORVY_BENCH_LOAD ("all" is one per allowed processor).
inline int requestedLoad() {
    const char* chosen = std::getenv("ZORVY_BENCH_LOAD");
    if (!chosen || !*chosen) return 0;
    if (std::string(chosen) == "all") return allowedProcessorCount();
    return std::max(0, std::atoi(chosen));
}

class ProcessorHogs {
public:
    explicit ProcessorHogs(int count) {
        if (count <= 0) return;
        const std::string hogs = std::to_string(count);
        const std::string processors = allowedProcessorList();
        std::vector<std::string> arguments = {"stress-ng", "--cpu", hogs, "--cpu-method", "int64", "--quiet"};
        if (!processors.empty()) {
            arguments.push_back("--taskset");
            arguments.push_back(processors);
        }
        std::vector<char*> argv;
        for (auto& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        const std::string program = findOnPath("stress-ng");
        if (program.empty()) {
            std::fprintf(stderr, "stress-ng could not be started: the load is not made\n");
            return;
        }
        // Forked rather than spawned so the hogs end with this process however it ends (an
        // abort skips the destructor): they get SIGTERM when the thread that made them dies.
        const pid_t parent = ::getpid();
        const pid_t child = ::fork();
        if (child == 0) {
            ::setpgid(0, 0);  // its own group, ended as one
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (::getppid() != parent) ::_exit(127);  // the parent is already gone
            const int quiet = ::open("/dev/null", O_RDWR);
            if (quiet >= 0) {
                ::dup2(quiet, STDIN_FILENO);
                ::dup2(quiet, STDOUT_FILENO);
            }
            ::execv(program.c_str(), argv.data());
            ::_exit(127);
        }
        if (child < 0) {
            std::fprintf(stderr, "stress-ng could not be started: the load is not made\n");
            return;
        }
        ::setpgid(child, child);  // also from this side, so the group exists before any kill
        pid_ = child;
        count_ = count;
        // Let its workers start and spread over the processors.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    ~ProcessorHogs() {
        if (pid_ <= 0) return;
        ::kill(-pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    ProcessorHogs(const ProcessorHogs&) = delete;
    ProcessorHogs& operator=(const ProcessorHogs&) = delete;

    bool running() const { return pid_ > 0; }
    int count() const { return count_; }

private:
    pid_t pid_ = 0;
    int count_ = 0;
};

}  // namespace zorvy::bench
