// In a process of its own: the notice is said once per process.
#include "terminal/TerminalTools.h"

#include "TerminalTestSupport.h"

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace zorvy::terminal {
namespace {

namespace T = TerminalTools;

// Makes this thread's kernel answer Landlock's calls as one built without it does (ENOSYS),
// for everything it starts too.
bool withoutLandlock() {
    sock_filter program[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, 444, 0, 3),  // landlock_create_ruleset
        BPF_JUMP(BPF_JMP | BPF_JGT | BPF_K, 446, 2, 0),  // … landlock_restrict_self
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog filter{static_cast<unsigned short>(sizeof program / sizeof program[0]), program};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}

class TerminalConfinementNotice : public testing::TerminalTest {};

// On a kernel without Landlock the commands still run under the rules, and the first result
// of the process tells the model once that nothing else guards them.
TEST_F(TerminalConfinementNotice, AKernelWithoutLandlockIsToldOnceAndTheRulesStillHold) {
    int results[2];
    ASSERT_EQ(::pipe(results), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(results[0]);
        std::string report = withoutLandlock() ? "" : "no filter";
        const auto run = [&](const char* command, const char* request) {
            try {
                const Json call{{"operation", "run"}, {"command", command}};
                return T::executeTerminalTool(ToolCall("terminal_action", call), Json(request), grants, env)["followup"];
            } catch (const std::exception& e) {
                return Json{{"error", e.what()}};
            }
        };
        const Json first = run("echo one", "run it");
        const Json second = run("echo two", "run it");
        const Json refused = run("sudo ls", "run it");
        report += Json{first, second, refused}.dump();
        (void)!::write(results[1], report.data(), report.size());
        ::_exit(0);
    }
    ::close(results[1]);
    std::string report;
    char buffer[4096];
    for (ssize_t n; (n = ::read(results[0], buffer, sizeof buffer)) > 0;) report.append(buffer, static_cast<std::size_t>(n));
    ::close(results[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const Json r = Json::parse(report);
    EXPECT_EQ(r[0]["stdout"], "one\n");
    EXPECT_NE(r[0].value("confinement", "").find("no Landlock"), std::string::npos) << r.dump();
    EXPECT_EQ(r[1]["stdout"], "two\n");
    EXPECT_FALSE(r[1].contains("confinement")) << r.dump();
    EXPECT_EQ(r[2]["error"], "that privileged or system-destructive command is blocked");
}

}  // namespace
}  // namespace zorvy::terminal
