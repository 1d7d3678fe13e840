/*
 * Real processes are started here in two ways: runCommand waits for the command and returns its
 * output and status, while launchProcess leaves it running and writes its output to a log. Both
 * put their result in the "followup" object, which the tests read. Process state is observed from
 * outside through /proc, so the checks depend on Linux. Sleeps far longer than the hang guard turn
 * a wrong wait into a failed time bound, and tests that leave a process behind kill it themselves.
 */
#include "terminal/ProcessRunner.h"
#include "terminal/TerminalTools.h"

#include "TerminalTestSupport.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace zorvy::terminal {
namespace {

namespace T = TerminalTools;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
// The hang guard in seconds: the time limit of runs that should end by themselves and the
// bound of waits for something that should happen.
constexpr int kGuardSeconds = int(zorvy::testing::kHangGuard.count());

// A zombie still has its /proc entry and so counts as existing here; notRunning treats it as
// ended.
bool processExists(pid_t pid) { return fs::exists("/proc/" + std::to_string(pid)); }

// True when `pid` no longer runs: gone, or a zombie waiting for a parent that is not us.
bool notRunning(pid_t pid) {
    const std::string stat = zorvy::testing::readFile("/proc/" + std::to_string(pid) + "/stat");
    // The process name stands in parentheses and may itself contain spaces or a closing one, so
    // the last ')' is the reliable anchor. The state letter follows two places on: in "123 (sleep)
    // Z" the parenthesis is at index 10 and Z at 12.
    const auto close = stat.rfind(')');
    // Empty text is taken to mean that the process has gone. The length check guards the index if
    // the line is cut short.
    return stat.empty() || (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z');
}

bool stoppedWithin(pid_t pid, double seconds) {
    // Measured on the steady clock, so a change of the system time cannot shorten or stretch the
    // wait.
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < deadline && !notRunning(pid)) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Asked once more after the loop, so a process that ends during the last sleep still counts as
    // stopped.
    return notRunning(pid);
}

// Waits up to `seconds` for `pid` to be gone entirely (reaped, not a zombie).
bool goneWithin(pid_t pid, double seconds) {
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < deadline) {
        if (!processExists(pid)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The same last look as in stoppedWithin, for an exit during the final sleep.
    return !processExists(pid);
}

// Every test runs with both shells the executor may choose.
class ProcessRunner : public testing::TerminalTest, public ::testing::WithParamInterface<const char*> {
protected:
    // Runs in home under the shell of the current parameter and unwraps the "followup" object. By
    // default the time limit is the hang guard, which a well-behaved command should not reach.
    Json run(const std::string& command, int timeout = kGuardSeconds, std::optional<fs::path> venvBin = std::nullopt) {
        return T::runCommand(command, home, GetParam(), venvBin, timeout, env)["followup"];
    }
};

TEST_P(ProcessRunner, CapturesBothStreamsAndTheStatus) {
    Json r = run("echo out; echo err >&2; exit 3");
    EXPECT_EQ(r["stdout"], "out\n");
    EXPECT_EQ(r["stderr"], "err\n");
    EXPECT_EQ(r["exit_code"], 3);
    EXPECT_EQ(r["timed_out"], false);
    EXPECT_EQ(r["timeout_seconds"], kGuardSeconds);
    EXPECT_EQ(r["cwd"], home.string());
    // Results of runCommand carry no "operation" here; those of launchProcess do, as the start
    // test below checks.
    EXPECT_FALSE(r.contains("operation"));

    // Without a trailing newline the text must come back exactly as written, and the silent stream
    // must be an empty string.
    Json onlyErr = run("printf oops >&2; exit 3");
    EXPECT_EQ(onlyErr["stdout"], "");
    EXPECT_EQ(onlyErr["stderr"], "oops");
    EXPECT_EQ(run("pwd")["stdout"], home.string() + "\n");
}

TEST_P(ProcessRunner, LargeOutputIsCutToTheMarkerWithoutBlockingTheChild) {
    // The output is far more than what is kept. Exit code 0 shows that the pipeline could finish
    // writing; a reader that stopped at its limit would leave the child blocked on a full pipe
    // until the timeout. The doubled backslash gives tr the text \0.
    Json r = run("head -c 200000 /dev/zero | tr '\\0' a");
    EXPECT_EQ(r["exit_code"], 0);
    EXPECT_EQ(r["stdout"], std::string(30000, 'a') + "\n[output truncated]");
    EXPECT_EQ(r["output_truncated"], true);
    EXPECT_EQ(r["stderr"], "");
}

TEST_P(ProcessRunner, ACutInsideACharacterShowsAReplacement) {
    // 120003 ASCII bytes, then a two-byte character that the limit splits.
    Json r = run("head -c 120003 /dev/zero | tr '\\0' a; printf '\\303\\251tail'");
    EXPECT_EQ(r["output_truncated"], true);
    const std::string out = r["stdout"];
    // The text shown ends at 30000 characters, long before the split character, so this run cannot
    // reveal the replacement. The direct call to boundedOutput below does.
    EXPECT_EQ(out, std::string(30000, 'a') + "\n[output truncated]");
    // C3 opens a two-byte character whose second byte is missing, so it turns into U+FFFD. The
    // marker is added because the flag says that data was dropped, even though the text itself is
    // short.
    auto [text, cut] = T::boundedOutput(std::string(10, 'a') + "\xc3", true);
    EXPECT_EQ(text, std::string(10, 'a') + "\xef\xbf\xbd\n[output truncated]");
    EXPECT_TRUE(cut);
    EXPECT_EQ(T::boundedOutput("short", false), (std::pair<std::string, bool>{"short", false}));
}

TEST_P(ProcessRunner, ATimeoutKillsTheWholeGroup) {
    // The sleeps outlast the hang guard: a run that waited for them cannot meet the bound.
    const auto started = Clock::now();
    // One sleep in the background and one in front: killing only the shell or the front command
    // would leave the first alive. Its pid goes to a file before the front sleep starts, so it can
    // be read after the timeout.
    Json r = run("sleep 300 & echo $! > bg.pid; sleep 300", 1);
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    EXPECT_EQ(r["timed_out"], true);
    // 9 is the number of SIGKILL.
    EXPECT_EQ(r["exit_code"], 9);
    EXPECT_LT(seconds, kGuardSeconds);
    const pid_t background = std::stoi(zorvy::testing::readFile(home / "bg.pid"));
    // Accepts a zombie as stopped, because the background sleep is not a child of this test and
    // the test cannot reap it.
    EXPECT_TRUE(stoppedWithin(background, kGuardSeconds)) << "the background sleep outlived the group kill";
    EXPECT_EQ(T::outcomeBanner(r).rfind("OUTCOME: the command TIMED OUT", 0), 0u);
}

TEST_P(ProcessRunner, ABackgroundProcessDoesNotHoldTheRun) {
    // The sleep outlasts the hang guard: a run that waited for it cannot meet the bound.
    const auto started = Clock::now();
    // The background sleep inherits the output streams and keeps them open after the shell has
    // exited. Waiting for end of file would therefore last 300 seconds; the run has to end with
    // the shell.
    Json r = run("sleep 300 & echo $!; echo done");
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    EXPECT_LT(seconds, kGuardSeconds);
    EXPECT_EQ(r["exit_code"], 0);
    const std::string out = r["stdout"];
    EXPECT_NE(out.find("done"), std::string::npos);
    // stoi stops at the first newline, so "4242\ndone\n" gives 4242. The pid is needed to end the
    // sleep, which the run leaves alive.
    const pid_t background = std::stoi(out);
    ::kill(background, SIGKILL);
}

TEST_P(ProcessRunner, ChildrenGetOnlyTheStandardDescriptorsAndTheRebuiltEnvironment) {
    // Opened without O_CLOEXEC, this descriptor would pass to a child through exec unless the
    // runner closes it.
    const int leaked = ::open("/dev/null", O_RDONLY);  // not close-on-exec
    // A number below 3 would be a standard descriptor, which the child has anyway, and the check
    // would prove nothing.
    ASSERT_GE(leaked, 3);
    // The shell looks for the descriptor in its own /proc entry. read then meets the end of input
    // at once and leaves x empty, so the single line "[]" proves both that nothing leaked and that
    // standard input offers no data.
    Json r = run("if [ -e /proc/$$/fd/" + std::to_string(leaked) + " ]; then echo leaked; fi; read x; echo \"[$x]\"");
    ::close(leaked);
    EXPECT_EQ(r["stdout"], "[]\n");

    // Both values are planted in the parent environment. VIRTUAL_ENV must be replaced by the
    // chosen environment or dropped, and SECRET_TOKEN must not reach the child at all.
    env.set("VIRTUAL_ENV", "/from/app");
    env.set("SECRET_TOKEN", "x");
    fs::create_directories(home / "venv" / "bin");
    // The folder passed is the bin folder: it goes in front of PATH, and its parent becomes
    // VIRTUAL_ENV.
    Json withVenv = run("echo \"$PATH|$VIRTUAL_ENV|$TERM|$PAGER|$CI|${SECRET_TOKEN:-none}\"", kGuardSeconds, home / "venv" / "bin");
    EXPECT_EQ(withVenv["stdout"],
              (home / "venv" / "bin").string() + ":/usr/local/bin:/usr/bin:/bin|" + (home / "venv").string() +
                  "|dumb|cat|1|none\n");
    Json without = run("echo \"${VIRTUAL_ENV:-unset}\"");
    EXPECT_EQ(without["stdout"], "unset\n");
    // An empty PATH is treated like an absent one and gives way to the default list; otherwise the
    // shell would find no commands by name.
    env.set("PATH", "");
    EXPECT_EQ(T::terminalEnvironment(std::nullopt, env)["PATH"], "/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin");
}

TEST_P(ProcessRunner, ARunThatCannotStartReports127) {
    // The working folder does not exist, so the start itself fails. The caller still gets an
    // ordinary result, with the system's error text in stderr, and not an exception.
    Json r = T::runCommand("echo hi", home / "missing", GetParam(), std::nullopt, 5, env)["followup"];
    EXPECT_EQ(r["exit_code"], 127);
    EXPECT_EQ(r["stderr"], "Could not start command: No such file or directory");
    EXPECT_EQ(r["stdout"], "");
}

TEST_P(ProcessRunner, AStartStaysUpOrReturnsItsLogTail) {
    const fs::path log = home / "logs" / "server.log";
    // The call returns while the sleep is still running, which is why exit_code is null here and
    // not 0.
    Json up = T::launchProcess("sleep 30", home, GetParam(), std::nullopt, log, env)["followup"];
    EXPECT_EQ(up["running"], true);
    EXPECT_TRUE(up["exit_code"].is_null());
    EXPECT_EQ(up["stdout"], "");
    EXPECT_EQ(up["operation"], "start");
    EXPECT_EQ(up["command"], "sleep 30");
    const pid_t pid = up["pid"];
    // The shell replaced itself with the command, in a session of its own.
    EXPECT_EQ(zorvy::testing::readFile("/proc/" + std::to_string(pid) + "/comm"), "sleep\n");
    EXPECT_EQ(::getsid(pid), pid);
    ::kill(pid, SIGKILL);
    // Stricter than stoppedWithin: a zombie keeps its /proc entry, so this passes only once the
    // process has been reaped.
    EXPECT_TRUE(goneWithin(pid, kGuardSeconds)) << "the ended start stayed a zombie";

    // The message is written to stderr but comes back as stdout, because the result shows the tail
    // of the log and both streams go there.
    Json failed = T::launchProcess("sh -c 'echo broken >&2; exit 4'", home, GetParam(), std::nullopt, log, env)["followup"];
    EXPECT_EQ(failed["running"], false);
    EXPECT_EQ(failed["exit_code"], 4);
    EXPECT_EQ(failed["stdout"], "broken\n");
    EXPECT_EQ(T::outcomeBanner(failed).rfind("OUTCOME: the process EXITED immediately", 0), 0u);
    Json again = T::launchProcess("echo second; exit 1", home, GetParam(), std::nullopt, log, env)["followup"];
    EXPECT_EQ(again["stdout"], "second\n");  // the log of the earlier start was emptied
}

// The name function is needed because test names may hold only letters, digits and underscores,
// which rules out the slashes in the shell paths.
INSTANTIATE_TEST_SUITE_P(Shells, ProcessRunner, ::testing::Values("/bin/zsh", "/bin/sh"),
                         [](const auto& info) { return std::string(info.param) == "/bin/zsh" ? "zsh" : "sh"; });

TEST(LockedDataBuffer, KeepsUpToTheLimitAndRemembersDrops) {
    T::LockedDataBuffer buffer(5);
    // Three of five bytes are used, so the next append of "defg" fits only "de"; "fg" is dropped
    // and the flag turns true.
    buffer.append("abc");
    EXPECT_EQ(buffer.snapshot(), (std::pair<std::string, bool>{"abc", false}));
    buffer.append("defg");
    EXPECT_EQ(buffer.snapshot(), (std::pair<std::string, bool>{"abcde", true}));
    T::LockedDataBuffer exact(3);
    exact.append("abc");
    // Exactly full is not yet truncated: the flag records lost bytes, not a reached limit.
    EXPECT_EQ(exact.snapshot(), (std::pair<std::string, bool>{"abc", false}));
    // An empty append to a full buffer loses nothing and leaves the flag alone, whereas the single
    // byte after it sets it.
    exact.append("");
    EXPECT_FALSE(exact.snapshot().second);
    exact.append("x");
    EXPECT_TRUE(exact.snapshot().second);
}

}  // namespace
}  // namespace zorvy::terminal
