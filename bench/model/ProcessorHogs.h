#pragma once
// Busy processors for the model benchmarks: `stress-ng --cpu N` on the processors this
// process may run on, started by the benchmark and ended with it, so both sides of a pair
// meet the same load. ZORVY_BENCH_LOAD=N names the count; without stress-ng on the PATH
// nothing starts and `running()` is false.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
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

extern char** environ;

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
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);  // its own group, ended as one
        posix_spawnattr_setpgroup(&attributes, 0);
        const int spawned = posix_spawnp(&pid_, "stress-ng", &actions, &attributes, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        if (spawned != 0) {
            std::fprintf(stderr, "stress-ng could not be started: the load is not made\n");
            pid_ = 0;
            return;
        }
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
