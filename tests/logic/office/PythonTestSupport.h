#pragma once
// Runs the system's Python (/usr/bin/python3, which has python3-docx and python3-openpyxl)
// as an independent reader or writer of office packages.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace zorvy::testing {

struct PythonRun {
    int status = -1;     // the exit status, or -1 when it did not exit normally
    std::string output;  // standard output and standard error together
};

// Runs `script` with `arguments` as sys.argv[1:] and waits for it.
inline PythonRun runPython(const std::string& script, const std::vector<std::string>& arguments) {
    PythonRun run;
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 2);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    std::vector<std::string> words = {"/usr/bin/python3", "-c", script};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);
    if (spawned == 0) {
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0) run.output.append(buffer, static_cast<std::size_t>(n));
        int status = 0;
        if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.status = WEXITSTATUS(status);
    } else {
        run.output = "could not start /usr/bin/python3";
    }
    close(pipeEnds[0]);
    return run;
}

}  // namespace zorvy::testing
