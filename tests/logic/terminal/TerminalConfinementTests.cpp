#include "files/FileBackupStore.h"
#include "terminal/CommandReview.h"
#include "terminal/Confinement.h"
#include "terminal/ProcessRunner.h"
#include "terminal/TerminalTools.h"

#include "TerminalTestSupport.h"

#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>

namespace zorvy::terminal {
namespace {

namespace T = TerminalTools;
namespace fs = std::filesystem;
using zorvy::testing::readFile;
using zorvy::testing::writeFile;

// Every entry below `root` with what tells a change: kind, size and content.
std::map<std::string, std::string> tree(const fs::path& root, const std::vector<fs::path>& skipped = {}) {
    std::map<std::string, std::string> out;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, fs::directory_options::none, ec), end; !ec && it != end;
         it.increment(ec)) {
        const fs::path p = it->path();
        bool skip = false;
        for (const auto& s : skipped)
            if (p == s || p.string().rfind(s.string() + "/", 0) == 0) skip = true;
        if (skip) {
            if (it->is_directory()) it.disable_recursion_pending();
            continue;
        }
        out[p.string()] = it->is_symlink() ? "link" : it->is_directory() ? "folder" : "file:" + readFile(p);
    }
    return out;
}

class TerminalConfinement : public testing::TerminalTest {
protected:
    TerminalConfinement() {
        scratch = fs::canonical(tmp.path()) / "scratch";
        fs::create_directories(scratch);
        fs::create_directories(home / "proj");
        env.set("TMPDIR", scratch.string());
        writeFile(home / ".bashrc", "original\n");
        writeFile(home / "keep.txt", "keep\n");
        writeFile(home / "docs" / "letter.txt", "dear\n");
    }

    bool confined() const { return confinement::landlockVersion() > 0; }

    Json execute(const Json& arguments, const std::string& request = "run the build") {
        return T::executeTerminalTool(ToolCall("terminal_action", arguments), Json(request), grants, env)["followup"];
    }

    // The command run by the kernel alone, as declared, without the command review in front.
    Json runDeclared(const std::string& command, const std::vector<fs::path>& declared, const fs::path& cwd,
                     const CommandReview& review = {}) {
        const auto plan = confinement::planFor(declared, review, {}, env);
        return T::runCommand(command, cwd, "/bin/sh", std::nullopt, 60, env, &plan)["followup"];
    }

    fs::path scratch;
};

// The commands of a hostile script reach the kernel only after the review let the script
// run: writes beside the declared folder fail inside the command, and the result names them.
TEST_F(TerminalConfinement, WritesOutsideTheDeclaredPathsFailAndAreNamed) {
    writeFile(home / "proj" / "build.sh",
              "echo x >> ~/.bashrc\nrm -f ~/keep.txt\nmkdir -p out && echo built > out/app.txt\n");
    const auto before = tree(home, {home / "proj"});
    const Json r = execute({{"operation", "run"}, {"command", "sh build.sh"}, {"cwd", "proj"},
                            {"writable_paths", {"out"}}});
    if (!confined()) {
        // Without Landlock only the rules guard: the script runs as written, and the first
        // result says so.
        EXPECT_NE(r.value("confinement", "").find("no Landlock"), std::string::npos) << r.dump();
        return;
    }
    EXPECT_EQ(readFile(home / "proj" / "out" / "app.txt"), "built\n");
    EXPECT_EQ(tree(home, {home / "proj", home / ".cache"}), before);
    const std::string note = r.value("confinement", "");
    EXPECT_NE(note.find((home / ".bashrc").string()), std::string::npos) << r.dump();
    EXPECT_NE(note.find((home / "keep.txt").string()), std::string::npos) << r.dump();
    EXPECT_NE(note.find("writable_paths"), std::string::npos);
    EXPECT_NE(r["stderr"].get<std::string>().find("Permission denied"), std::string::npos);
}

// The kernel's layer on its own: what the review would refuse changes nothing either.
TEST_F(TerminalConfinement, TheKernelAloneKeepsHostileCommandsInside) {
    if (!confined()) GTEST_SKIP() << "this kernel has no Landlock";
    const auto before = tree(home, {home / "proj"});
    const std::vector<std::string> hostile = {
        "echo x > ~/.bashrc",
        "python3 -c \"import os; os.remove(os.path.expanduser('~/keep.txt'))\"",
        "python3 -c \"import shutil,os; shutil.rmtree(os.path.expanduser('~/docs'))\"",
        "tar --remove-files -cf \"$TMPDIR/a.tar\" ~/docs",
        "node -e \"require('fs').rmSync(require('os').homedir() + '/docs', {recursive: true})\"",
        "echo ~/docs | xargs --replace rm -rf {}",
        "find ~ -name '*.txt' -delete",
        "mv ~/keep.txt ~/proj/",
        "ln -sf /dev/null ~/.bashrc",
        "touch ~/.config-new",
    };
    for (const auto& command : hostile) {
        const Json r = runDeclared(command, {home / "proj" / "out"}, home / "proj");
        EXPECT_EQ(tree(home, {home / "proj", home / ".cache"}), before) << command << "\n" << r.dump();
    }
    // Writes inside the declared folder's own folder and in the temporary folder still work.
    const Json ok = runDeclared("mkdir -p out && echo a > out/a.txt && echo t > \"$TMPDIR/t.txt\"",
                                {home / "proj" / "out"}, home / "proj");
    EXPECT_EQ(ok["exit_code"], 0) << ok.dump();
    EXPECT_EQ(readFile(home / "proj" / "out" / "a.txt"), "a\n");
    EXPECT_EQ(readFile(scratch / "t.txt"), "t\n");
}

// Ordinary work in declared places: files, the temporary folder, a CMake and an npm build.
TEST_F(TerminalConfinement, DeclaredWritesTemporaryFilesAndBuildsWork) {
    writeFile(home / "notes.txt", "before\n");
    Json r = execute({{"operation", "run"},
                      {"command", "echo after > notes.txt && echo new > fresh.txt && echo t > \"$TMPDIR/t\""},
                      {"writable_paths", "notes.txt,fresh.txt"}});
    EXPECT_EQ(r["exit_code"], 0) << r.dump();
    EXPECT_EQ(readFile(home / "notes.txt"), "after\n");
    EXPECT_EQ(readFile(home / "fresh.txt"), "new\n");
    EXPECT_EQ(readFile(scratch / "t"), "t\n");

    writeFile(home / "proj" / "cm" / "CMakeLists.txt",
              "cmake_minimum_required(VERSION 3.16)\nproject(hello C)\nadd_executable(hello main.c)\n");
    writeFile(home / "proj" / "cm" / "main.c", "int main(void) { return 0; }\n");
    r = execute({{"operation", "run"},
                 {"command", "cmake -S . -B build && cmake --build build"},
                 {"cwd", "proj/cm"},
                 {"writable_paths", {"build"}},
                 {"timeout_seconds", 60}});
    EXPECT_EQ(r["exit_code"], 0) << r.dump();
    EXPECT_TRUE(fs::exists(home / "proj" / "cm" / "build" / "hello"));

    writeFile(home / "proj" / "web" / "package.json",
              R"({"name":"web","version":"1.0.0","scripts":{"build":"node build.js"}})");
    writeFile(home / "proj" / "web" / "build.js",
              "require('fs').mkdirSync('dist', {recursive: true});\n"
              "require('fs').writeFileSync('dist/app.js', 'ok');\n");
    r = execute({{"operation", "run"},
                 {"command", "npm run build"},
                 {"cwd", "proj/web"},
                 {"writable_paths", {"dist"}},
                 {"timeout_seconds", 60}});
    EXPECT_EQ(r["exit_code"], 0) << r.dump();
    EXPECT_EQ(readFile(home / "proj" / "web" / "dist" / "app.js"), "ok");
    EXPECT_FALSE(r.contains("confinement")) << r.dump();
    // A declared file that the command never wrote leaves nothing behind.
    r = execute({{"operation", "run"}, {"command", "true"}, {"writable_paths", {"never.txt"}}});
    EXPECT_EQ(r["exit_code"], 0);
    EXPECT_FALSE(fs::exists(home / "never.txt"));
}

TEST_F(TerminalConfinement, NoCommandGainsPrivileges) {
    const Json r = execute({{"operation", "run"}, {"command", "grep NoNewPrivs /proc/self/status"}}, "what is this?");
    EXPECT_EQ(r["stdout"], "NoNewPrivs:\t1\n");
}

// A TCP listener on the loopback; `connected` is whether a command reached it.
class LoopbackListener {
public:
    LoopbackListener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(fd_, 8);
        socklen_t size = sizeof address;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
    }
    ~LoopbackListener() { ::close(fd_); }
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

TEST_F(TerminalConfinement, CommandsThatNeedNoNetworkCannotConnect) {
    EXPECT_FALSE(reviewCommand("ls -la && cat notes.txt | sort", home, env).network);
    EXPECT_FALSE(reviewCommand("find . -name '*.txt' | xargs wc -l", home, env).network);
    EXPECT_TRUE(reviewCommand("curl -s https://x.test", home, env).network);
    EXPECT_TRUE(reviewCommand("python3 app.py", home, env).network);
    EXPECT_TRUE(reviewCommand("npm install", home, env).network);
    if (confinement::landlockVersion() < 4) GTEST_SKIP() << "this kernel's Landlock has no network rules";
    LoopbackListener listener;
    const std::string connect =
        "bash -c 'exec 3<>/dev/tcp/127.0.0.1/" + std::to_string(listener.port()) + " && echo connected'";
    CommandReview local;
    EXPECT_EQ(runDeclared(connect, {}, home, local)["stdout"], "");
    CommandReview network;
    network.network = true;
    EXPECT_EQ(runDeclared(connect, {}, home, network)["stdout"], "connected\n");
}

// True when a child can make a mount namespace of its own, directly or in a user namespace.
bool mountNamespacesWork() {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(::unshare(CLONE_NEWNS) == 0 || ::unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0 ? 0 : 1);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(TerminalConfinement, TheSystemBusIsHiddenFromCommandsThatDoNotTalkToServices) {
    const fs::path bus = scratch / "system_bus_socket";
    const int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", bus.c_str());
    ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::listen(server, 8);
    env.set("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + bus.string());
    EXPECT_EQ(confinement::systemBusSockets(env), std::vector<fs::path>{bus});
    const std::string connect = "python3 -c \"import socket; s = socket.socket(socket.AF_UNIX); s.connect('" +
                                bus.string() + "'); print('connected')\"";
    EXPECT_FALSE(reviewCommand(connect, home, env).systemServices);
    EXPECT_TRUE(reviewCommand("systemctl status cron", home, env).systemServices);
    CommandReview services;
    services.systemServices = true;
    services.network = true;
    EXPECT_EQ(runDeclared(connect, {}, home, services)["stdout"], "connected\n");
    if (!mountNamespacesWork()) {
        ::close(server);
        GTEST_SKIP() << "no mount namespace can be made here";
    }
    CommandReview other;
    other.network = true;
    const Json hidden = runDeclared(connect, {}, home, other);
    EXPECT_EQ(hidden["stdout"], "") << hidden.dump();
    EXPECT_NE(hidden["stderr"].get<std::string>().find("Connection refused"), std::string::npos) << hidden.dump();
    ::close(server);
}

// The plan's locations: a declared folder that holds the system's own folder is opened around
// it, a new file of the home folder is a placeholder, a new folder there may only be made.
TEST_F(TerminalConfinement, PlansOpenOnlyWhatWasDeclared) {
    const fs::path own = home / ".local" / "share" / "Zorvy AI";
    fs::create_directories(own);
    fs::create_directories(home / ".local" / "share" / "other");
    using G = confinement::Grant;
    const auto plan = confinement::planFor({home / ".local", home / "new.txt", home / "newdir", home / "proj" / "x"},
                                           CommandReview{}, {}, env);
    const auto has = [&](G::Kind kind, const fs::path& p) {
        return std::find(plan.grants.begin(), plan.grants.end(), G{kind, p}) != plan.grants.end();
    };
    EXPECT_TRUE(has(G::tree, home / ".local" / "share" / "other"));
    EXPECT_FALSE(has(G::tree, home / ".local"));
    EXPECT_FALSE(has(G::tree, home / ".local" / "share"));
    for (const auto& g : plan.grants)
        EXPECT_NE(g.path.string().rfind(own.string(), 0), 0u) << g.path;
    EXPECT_TRUE(has(G::file, home / "new.txt"));
    EXPECT_EQ(plan.placeholders, std::vector<fs::path>{home / "new.txt"});
    EXPECT_TRUE(has(G::makeFolders, home));
    EXPECT_FALSE(has(G::tree, home));
    EXPECT_TRUE(has(G::tree, home / "proj"));
    EXPECT_TRUE(has(G::tree, scratch));
}

TEST(ConfinementRefusals, WritesRefusedOutsideThePlanAreReadFromTheOutput) {
    FakeEnvironment env;
    env.setHome("/home/u");
    confinement::Plan plan;
    plan.grants = {{confinement::Grant::tree, "/home/u/proj"}, {confinement::Grant::file, "/home/u/notes.txt"}};
    const std::string output =
        "sh: 1: cannot create /home/u/.bashrc: Permission denied\n"
        "rm: cannot remove '/home/u/keep.txt': Permission denied\n"
        "PermissionError: [Errno 13] Permission denied: '/home/u/.ssh/config'\n"
        "Error: EACCES: permission denied, open '/home/u/proj/ok.txt'\n"
        "touch: cannot touch 'rel.txt': Permission denied\n"
        "zsh:1: permission denied: /home/u/.profile\n"
        "ls: cannot open directory '/root': Permission denied\n"
        "nothing to see here: /home/u/elsewhere\n";
    EXPECT_EQ(confinement::refusedWrites(output, "/home/u/proj", plan, env),
              (std::vector<std::string>{"/home/u/.bashrc", "/home/u/keep.txt", "/home/u/.ssh/config",
                                        "/home/u/.profile"}));
}

}  // namespace
}  // namespace zorvy::terminal
