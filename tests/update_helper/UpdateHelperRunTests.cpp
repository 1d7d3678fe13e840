// End-to-end runs of the update helper on fixture bundles whose executable is the fixture
// program (acknowledges, hangs, crashes or answers with the wrong token).
#include "common/Environment.h"
#include "common/FileSync.h"
#include "update_helper/HelperError.h"
#include "update_support/ProcessControl.h"
#include "update_helper/ZorvyAIUpdateHelper.h"
#include "update_support/PropertyList.h"
#include "update_support/UpdateSupportError.h"

#include "BundleFixture.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>

using namespace zorvy::update;
using namespace zorvy::update::testing;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using zorvy::testing::readFile;
using zorvy::testing::TempDir;
using zorvy::testing::writeFile;

// POSIX leaves it to the program to declare this variable; spawn() uses it as the default
// environment.
extern char** environ;

namespace {

// Standard error and the failure file both start with this text, so expected messages are built as
// this prefix plus a detail.
const std::string failurePrefix = "Zorvy AI could not finish installing its update. ";

// Starts argvText[0] as a path, without a PATH search, and returns its process id, or -1 if it
// could not be started. The argv pointers borrow from argvText and the list must end in a null
// pointer. The new process is a child of the test, which has to reap it.
pid_t spawn(const std::vector<std::string>& argvText, char** envp = environ) {
    std::vector<char*> argv;
    for (const auto& a : argvText) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argvText[0].c_str(), nullptr, nullptr, argv.data(), envp) != 0) return -1;
    return pid;
}

// WNOHANG keeps this from blocking: waitpid gives 0 while the remaining children still run and -1
// when there are none, and both end the loop.
void reapChildren() {
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
}

// The replacement's version and build.
BundleOptions newVersion() {
    BundleOptions options;
    options.version = "2.0";
    options.build = "2";
    return options;
}

// Runs the helper inside the test process on real bundles in a temporary tree. A test calls
// install(), then runHelper(), then compares standard error, the failure file, the installed
// version and the launch log that the fixture programs write. Because the helper runs in this
// process, the apps it launches are children of the test and can be waited for here.
class UpdateHelperRun : public ::testing::Test {
protected:
    UpdateHelperRun() {
        env.set("XDG_DATA_HOME", data.string());
        env.set("HOME", tmp.path().string());
        env.setHome(tmp.path());
        fs::create_directories(support / "Update Backups");
        fs::create_directories(work / "extracted");
        fs::create_directories(tmp / "apps");
        // Waits that end early on success are the hang guard, so a loaded machine does not
        // fail them; tests of a wait that runs out set their own short one.
        timing.exitTimeout = zorvy::testing::kHangGuard;
        // The pauses between polls are short so that a run ends soon after the awaited event,
        // however long the timeouts are.
        timing.exitPause = 20ms;
        timing.healthTimeout = zorvy::testing::kHangGuard;
        timing.healthPause = 20ms;
        timing.terminateTimeout = zorvy::testing::kHangGuard;
        timing.forceTimeout = zorvy::testing::kHangGuard;
        timing.terminatePause = 10ms;
    }
    // Kills whatever still runs from the installed bundle, since some fixture behaviours do not
    // end by themselves. This happens before the members are destroyed, so the temporary tree is
    // still there. SIGKILL is used because a stubborn instance ignores a polite request.
    ~UpdateHelperRun() override {
        for (pid_t pid : ProcessControl::runningInstances(ZorvyAIUpdateHelper::executableOf(current))) kill(pid, SIGKILL);
        reapChildren();
    }

    // Installs the old version (current and backup) and the replacement.
    void install(const std::string& newBehaviour, const std::string& oldBehaviour = "acknowledge") {
        BundleOptions old;
        old.behaviour = oldBehaviour;
        makeSignedBundle(current, old);
        // Current and backup get the same version and behaviour, so a rollback shows as version
        // 1.0 at the installed path, and the relaunched app behaves as the old one did.
        makeSignedBundle(backup, old);
        BundleOptions fresh;
        fresh.version = "2.0";
        fresh.build = "2";
        fresh.behaviour = newBehaviour;
        makeSignedBundle(replacement, fresh);
    }
    // The program name and nine flag/value pairs; the versions must match what install() puts into
    // the bundles. Index 2 holds the parent's process id, which one test overwrites.
    std::vector<std::string> arguments(pid_t parent) const {
        return {"/helper",
                "--parent-pid", std::to_string(parent),
                "--current-app", current.string(),
                "--replacement-app", replacement.string(),
                "--backup-app", backup.string(),
                "--old-version", "1.0",
                "--old-build", "1",
                "--expected-version", "2.0",
                "--expected-build", "2",
                "--failure-marker", failureFile.string()};
    }
    // A stand-in for the quitting application: a process that ends shortly.
    pid_t quittingParent() { return spawn({"/bin/sleep", "0.2"}); }

    // Returns the helper's exit status and keeps its standard error in standardError, replacing
    // the text of an earlier run.
    int runHelper(pid_t parent) {
        std::ostringstream err;
        int status = ZorvyAIUpdateHelper::run(arguments(parent), env, timing, err);
        standardError = err.str();
        return status;
    }
    // Reads the version from the bundle now at the installed path, so it shows which bundle a swap
    // or rollback left there.
    std::string installedVersion() const {
        return PropertyList::parse(readFile(current / "Contents/Info.plist")).find("CFBundleShortVersionString")->text;
    }
    // The launch log without the process ids.
    std::vector<std::string> launches() const {
        std::vector<std::string> lines;
        // The process id is the last word of a log line, so cutting at the last space turns "2.0 2
        // health 4711" into "2.0 2 health", which can be compared exactly.
        for (const auto& line : launchLines()) lines.push_back(line.substr(0, line.rfind(' ')));
        return lines;
    }
    std::vector<std::string> launchLines() const {
        std::vector<std::string> lines;
        std::istringstream in(readFile(data / "fixture-launches.log"));
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    // True when the launched process of log line `index` (a child of this test) has ended.
    bool launchEnded(std::size_t index) const {
        auto lines = launchLines();
        if (index >= lines.size()) return false;
        pid_t pid = std::stoi(lines[index].substr(lines[index].rfind(' ') + 1));
        const auto deadline = std::chrono::steady_clock::now() + zorvy::testing::kHangGuard;
        while (std::chrono::steady_clock::now() < deadline) {
            // This also reaps the process, so a given launch can be confirmed only once: a second
            // call would get -1 until the deadline and return false. For the same reason
            // reapChildren() must not run before it.
            if (waitpid(pid, nullptr, WNOHANG) == pid) return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }
    // Waits (up to the hang guard) until the launch log has `count` lines.
    void awaitLaunches(std::size_t count) const {
        // Reaching the deadline is not reported here; the caller's next check of the log fails
        // instead.
        const auto deadline = std::chrono::steady_clock::now() + zorvy::testing::kHangGuard;
        while (launches().size() < count && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
    }
    std::size_t healthMarkers() const {
        fs::path folder = support / "Update Health";
        // Iterating over a missing folder would throw, so no folder counts as no markers.
        if (!fs::exists(folder)) return 0;
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
    }
    // Lists what stands beside the installed app, so a bundle left over from a swap shows up as an
    // extra name.
    std::vector<std::string> appsFolder() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(tmp / "apps")) names.push_back(e.path().filename().string());
        return names;
    }
    // Checks the full result of a rollback; detail is the message without failurePrefix. It
    // expects the log to hold the new version's launch first and the old version's second, so a
    // test that repeats runs must clear the log in between.
    void expectRolledBack(const std::string& detail) {
        const std::string text = failurePrefix + detail;
        // Standard error ends the message with a newline, while the failure file holds the text
        // alone.
        EXPECT_EQ(standardError, text + "\n");
        EXPECT_EQ(readFile(failureFile), text);
        EXPECT_EQ(installedVersion(), "1.0");
        EXPECT_EQ(healthMarkers(), 0u);
        EXPECT_EQ(appsFolder(), std::vector<std::string>{"Zorvy AI.app"});
        EXPECT_TRUE(fs::exists(backup));
        EXPECT_TRUE(launchEnded(0));  // the new version is not left running
        // The restarted app writes its log line in its own time, possibly after the helper has
        // returned, so reading the log without waiting could miss it.
        awaitLaunches(2);
        EXPECT_EQ(launches().back(), "1.0 1 plain");  // the old version was started again
        // The rolled-back build is noted (not offered again) and its work folder is gone.
        EXPECT_EQ(readFile(support / "UpdateFailedBuild.txt"), "2.0\n2\n");
        EXPECT_FALSE(fs::exists(work));
        EXPECT_TRUE(fs::exists(support / "Update Work"));
    }

    // The order matters: the paths below are built from tmp, data, support and work in turn, and
    // tmp, declared first, is destroyed last.
    TempDir tmp;
    fs::path data = tmp / "data";
    fs::path support = data / "ai.zorvy.mac";
    fs::path work = support / "Update Work" / "W1";
    fs::path current = tmp / "apps" / "Zorvy AI.app";
    fs::path replacement = work / "extracted" / "Zorvy AI.app";
    fs::path backup = support / "Update Backups" / "Zorvy AI-1.0-1-B.app";
    fs::path failureFile = support / "UpdateFailure.txt";
    zorvy::FakeEnvironment env;
    HelperTiming timing;
    std::string standardError;
};

}  // namespace

TEST_F(UpdateHelperRun, HealthyUpdate) {
    install("acknowledge");
    // Seeds a notice from an earlier failure, so its absence afterwards shows that a successful
    // run removes it.
    writeFile(failureFile, "an old notice");
    // Lies beside the extracted folder, so the check on work covers the whole W1 folder and not
    // only the bundle.
    writeFile(work / "update.zip", "zip");
    EXPECT_EQ(runHelper(quittingParent()), 0);
    EXPECT_EQ(standardError, "");
    EXPECT_EQ(installedVersion(), "2.0");
    EXPECT_EQ(launches(), std::vector<std::string>{"2.0 2 health"});
    EXPECT_EQ(healthMarkers(), 0u);
    EXPECT_FALSE(fs::exists(failureFile));
    EXPECT_FALSE(fs::exists(work));                       // the update's work folder is gone
    EXPECT_TRUE(fs::exists(support / "Update Work"));     // and nothing above it
    EXPECT_TRUE(fs::exists(backup));
    EXPECT_EQ(appsFolder(), std::vector<std::string>{"Zorvy AI.app"});
}

// A crash gives the same timeout message as a hang, so the early end of the new app is not
// reported differently.
TEST_F(UpdateHelperRun, UnacknowledgedUpdatesAreRolledBack) {
    for (const std::string behaviour : {"hang", "crash"}) {
        SCOPED_TRACE(behaviour);
        // The first round leaves a restored app, a backup and a log behind and has removed the
        // work folder, so those are reset before install() runs again. A leftover log would shift
        // the launch positions that expectRolledBack() relies on.
        fs::remove_all(current);
        fs::remove_all(backup);
        fs::remove(data / "fixture-launches.log");
        fs::create_directories(work / "extracted");
        install(behaviour);
        timing.healthTimeout = 1000ms;
        EXPECT_EQ(runHelper(quittingParent()), 1);
        expectRolledBack("The updated app did not acknowledge version 2.0 (build 2) within 1 seconds.");
        EXPECT_EQ(launches().front(), "2.0 2 health");
        reapChildren();
    }
}

TEST_F(UpdateHelperRun, WrongTokenIsRefusedAtOnce) {
    install("wrong-token");
    timing.healthTimeout = 60s;  // the mismatch ends the wait, not this timeout
    EXPECT_EQ(runHelper(quittingParent()), 1);
    // The text shows which path ended the wait: running out of time would give the "did not
    // acknowledge version" message instead.
    expectRolledBack("the healthy-launch acknowledgment did not match the challenge");
}

TEST_F(UpdateHelperRun, FailedRecoveryIsReportedToo) {
    install("sabotage");  // acknowledges wrongly after deleting the backup
    EXPECT_EQ(runHelper(quittingParent()), 1);
    const std::string first = failurePrefix + "the healthy-launch acknowledgment did not match the challenge";
    const std::string also = " Automatic recovery or relaunch also failed: ";
    // rfind with position 0 compares only the start of the text, because what follows is the error
    // of the failed recovery and is not pinned here.
    EXPECT_EQ(standardError.rfind(first + also, 0), 0u) << standardError;
    EXPECT_NE(standardError.find("Zorvy AI-1.0-1-B.app"), std::string::npos);  // the missing backup is named
    EXPECT_EQ(readFile(failureFile) + "\n", standardError);
    // Without a backup there is nothing to restore, so the new version stays installed, although
    // its process has been ended.
    EXPECT_EQ(installedVersion(), "2.0");
    EXPECT_TRUE(launchEnded(0));
    EXPECT_EQ(launches(), std::vector<std::string>{"2.0 2 health"});  // nothing relaunched
}

TEST_F(UpdateHelperRun, BackupSignedByAnotherKeyStopsBeforeTheSwap) {
    install("acknowledge");
    fs::remove_all(backup);
    // Only the backup differs from the healthy run, yet the message names the update: the
    // replacement is refused when its signature does not agree with the backup's.
    makeSignedBundle(backup, {}, otherKeyPem());
    EXPECT_EQ(runHelper(quittingParent()), 1);
    const std::string text = failurePrefix +
        "The downloaded app failed code-signature validation: the update: code failed to satisfy specified code requirement(s)";
    EXPECT_EQ(standardError, text + "\n");
    EXPECT_EQ(readFile(failureFile), text);
    EXPECT_EQ(installedVersion(), "1.0");
    EXPECT_TRUE(fs::exists(replacement));  // nothing was swapped or deleted
    EXPECT_FALSE(fs::exists(support / "UpdateFailedBuild.txt"));  // no rollback: no build noted
    EXPECT_EQ(healthMarkers(), 0u);
    awaitLaunches(1);
    EXPECT_EQ(launches(), std::vector<std::string>{"1.0 1 plain"});  // the old app had quit: started again
}

// Each row builds a replacement that must be refused before the swap. Unlike a rollback, such a
// refusal leaves the work folder in place, with the bundle and update.zip still inside.
TEST_F(UpdateHelperRun, ReplacementsWithoutTheTrustedSignatureAreRefused) {
    const std::string refused = "The downloaded app failed code-signature validation: the update: ";
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        std::string detail;
    } cases[] = {
        {"unsigned", [](const fs::path& b) { makeBundle(b, newVersion()); }, "code object is not signed at all"},
        {"another key", [](const fs::path& b) { makeSignedBundle(b, newVersion(), otherKeyPem()); },
         "code failed to satisfy specified code requirement(s)"},
        {"altered after signing",
         [](const fs::path& b) {
             // The file is changed after signing on purpose; changed earlier, it would have been
             // sealed with its new content and the signature would hold.
             makeSignedBundle(b, newVersion());
             writeFile(b / "Contents/Resources/behaviour", "sabotage\n");
         },
         "a sealed resource is missing or invalid: Contents/Resources/behaviour"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both trees are cleared and the constructor's folders made again, so a failure file from
        // the previous row cannot satisfy this one.
        fs::remove_all(tmp / "apps");
        fs::remove_all(support);
        fs::create_directories(tmp / "apps");
        fs::create_directories(work / "extracted");
        fs::create_directories(support / "Update Backups");
        install("acknowledge");
        // install() has put a properly signed replacement here, which must go before the row
        // builds its own.
        fs::remove_all(replacement);
        c.make(replacement);
        writeFile(work / "update.zip", "zip");
        EXPECT_EQ(runHelper(quittingParent()), 1);
        const std::string text = failurePrefix + refused + c.detail;
        EXPECT_EQ(standardError, text + "\n");
        EXPECT_EQ(readFile(failureFile), text);
        EXPECT_EQ(installedVersion(), "1.0");
        EXPECT_EQ(appsFolder(), std::vector<std::string>{"Zorvy AI.app"});
        EXPECT_TRUE(fs::exists(backup));
        EXPECT_TRUE(fs::exists(replacement / "Contents/Info.plist"));  // nothing was moved or deleted
        EXPECT_TRUE(fs::exists(work / "update.zip"));
        EXPECT_EQ(healthMarkers(), 0u);
        awaitLaunches(1);
        EXPECT_EQ(launches(), std::vector<std::string>{"1.0 1 plain"});  // only the old version ran
        reapChildren();
        // The log lies in data, above support, so clearing support at the start of the next row
        // would not remove it.
        fs::remove(data / "fixture-launches.log");
    }
}

TEST_F(UpdateHelperRun, RecoveryRestoresAMissingInstalledApp) {
    install("acknowledge");
    // With the installed app gone the update cannot proceed, but recovery still puts the backup's
    // version in its place and starts it.
    fs::remove_all(current);
    EXPECT_EQ(runHelper(quittingParent()), 1);
    EXPECT_EQ(standardError.rfind(failurePrefix, 0), 0u);
    EXPECT_EQ(installedVersion(), "1.0");
    EXPECT_EQ(appsFolder(), std::vector<std::string>{"Zorvy AI.app"});
    awaitLaunches(1);
    EXPECT_EQ(launches(), std::vector<std::string>{"1.0 1 plain"});
}

TEST_F(UpdateHelperRun, RunningAppThatNeverQuitsTimesOut) {
    // The parent is the installed app itself, still running: a real wait runs out.
    install("acknowledge", "hang");
    // The child does not see env, which exists only inside the test, so it gets a real environment
    // with this one variable to make it log under data. The string must stay alive during the
    // spawn, as childEnv only points into it.
    std::string dataHome = "XDG_DATA_HOME=" + data.string();
    char* childEnv[] = {dataHome.data(), nullptr};
    pid_t parent = spawn({ZorvyAIUpdateHelper::executableOf(current).string()}, childEnv);
    // Makes sure the app is up and has logged its start, so the single line expected at the end is
    // this launch and a relaunch would add another.
    awaitLaunches(1);
    timing.exitTimeout = 400ms;
    EXPECT_EQ(runHelper(parent), 1);
    const std::string text = failurePrefix + "The running app did not exit within 400 milliseconds.";
    EXPECT_EQ(standardError, text + "\n");
    EXPECT_EQ(readFile(failureFile), text);
    EXPECT_EQ(installedVersion(), "1.0");
    EXPECT_TRUE(fs::exists(replacement));
    EXPECT_EQ(launches().size(), 1u);  // still running: not started again
    // The helper leaves the running app alone on this path, so the test ends it and reaps it with
    // a blocking wait.
    kill(parent, SIGKILL);
    waitpid(parent, nullptr, 0);
}

TEST_F(UpdateHelperRun, BadCommandLineLeavesNoFailureFile) {
    // The production program: one line on standard error, status 1, nothing on disk.
    const std::string errFile = (tmp / "stderr.txt").string();
    // The quotes keep paths with spaces as single shell words. The command has three elements, so
    // the count is refused before the parent id of 1 is looked at.
    std::string command = "'" + productionHelperPath().string() + "' --parent-pid 1 2>'" + errFile + "'";
    // system() returns a wait status rather than the exit code, hence WEXITSTATUS below.
    int status = std::system(command.c_str());
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(readFile(errFile), failurePrefix + "the helper argument count is invalid\n");

    auto args = arguments(4242);
    args[2] = "1";
    std::ostringstream err;
    EXPECT_EQ(ZorvyAIUpdateHelper::run(args, env, timing, err), 1);
    EXPECT_EQ(err.str(), failurePrefix + "invalid parent PID\n");
    // The arguments named a valid failure file, but a command line that fails to parse is reported
    // on standard error alone.
    EXPECT_FALSE(fs::exists(failureFile));
}

TEST(UpdateHelperWaits, HealthWaitEdges) {
    TempDir tmp;
    zorvy::FakeEnvironment env;
    env.set("XDG_DATA_HOME", (tmp / "data").string());
    auto challenge = UpdateHealthMarkerStore::createPending("2.0", "2", std::nullopt, env);
    // Returns the text of the error that ended the wait, or an empty string if the wait succeeded.
    auto detail = [&](std::chrono::milliseconds timeout) {
        try {
            ZorvyAIUpdateHelper::waitForHealthyAcknowledgment(challenge, timeout, 5ms, env);
        } catch (const std::exception& e) {
            return std::string(e.what());
        }
        return std::string();
    };
    // Converting this value to nanoseconds, the usual unit of a steady clock, would overflow, so
    // it must be refused rather than waited for. Negative values are refused with the same text.
    EXPECT_EQ(detail(std::chrono::milliseconds::max()), "the health-check timeout is invalid");
    EXPECT_EQ(detail(-1ms), "the health-check timeout is invalid");
    // The message counts whole seconds and drops the rest, so 50 ms reads as 0 seconds.
    EXPECT_EQ(detail(50ms), "The updated app did not acknowledge version 2.0 (build 2) within 0 seconds.");
    // A marker that disappears ends the wait at once with the read error.
    fs::remove(challenge.url);
    EXPECT_THROW(ZorvyAIUpdateHelper::waitForHealthyAcknowledgment(challenge, 60s, 5ms, env), fs::filesystem_error);
}

TEST(UpdateHelperWaits, ExitTimeoutTextFollowsTheTimeout) {
    const std::pair<std::chrono::milliseconds, std::string> cases[] = {
        {300s, "five minutes"}, {60s, "one minute"},  {12min, "12 minutes"},
        {90s, "90 seconds"},    {1s, "1 second"},     {400ms, "400 milliseconds"},
    };
    // The largest unit that divides the timeout exactly is named: 300 s is five minutes, 90 s is
    // no whole number of minutes and stays in seconds, and 400 ms stays in milliseconds. One and
    // five minutes are spelled out, while 12 minutes keeps its digits.
    for (const auto& [timeout, text] : cases) EXPECT_EQ(ZorvyAIUpdateHelper::waitLength(timeout), text);
}

TEST(UpdateHelperWaits, RecordFailureCreatesAPrivateFolder) {
    TempDir tmp;
    const fs::path file = tmp / "a/b/UpdateFailure.txt";
    std::ostringstream err;
    {
        // The new file is flushed before it takes the name, its folder after.
        std::vector<std::string> syncs;
        // Notes at each flush whether the final name already exists, which reveals the order of
        // writing, flushing and renaming. The observer lives only inside this block, so the later
        // calls are not recorded.
        zorvy::fileSync::ScopedSyncObserver observer([&](const zorvy::fileSync::SyncEvent& e) {
            const bool named = fs::exists(file);
            if (e.kind == zorvy::fileSync::SyncEvent::Kind::file)
                syncs.push_back(std::string("file ") + (e.path.parent_path() == file.parent_path() ? "beside" : "elsewhere") +
                                (named ? ", named" : ", not named"));
            else
                syncs.push_back("folder " + e.path.filename().string() + (named ? ", named" : ", not named"));
        });
        ZorvyAIUpdateHelper::recordFailure("first", file, err);
        // The content is flushed under another name in the same folder, and only then does the
        // final name appear. Flushing the folder afterwards makes the new name itself durable.
        EXPECT_EQ(syncs, (std::vector<std::string>{"file beside, not named", "folder b, named"}));
    }
    ZorvyAIUpdateHelper::recordFailure("second text", file, err);
    EXPECT_EQ(readFile(file), "second text");
    // Masking with perms::all leaves the nine read, write and execute bits: 0600 for the file and
    // 0700 for the folder created for it.
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::status(tmp / "a/b").permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(err.str(), "");
    // Never fails, but a file it could not write is named on standard error.
    ZorvyAIUpdateHelper::recordFailure("lost", "/proc/none/UpdateFailure.txt", err);
    const std::string reported = err.str();
    // Only the start is compared, since the system's reason follows the colon. The newline count
    // below requires the report to be a single line.
    EXPECT_EQ(reported.rfind("Zorvy AI could not write the update failure file /proc/none/UpdateFailure.txt: ", 0), 0u)
        << reported;
    EXPECT_EQ(std::count(reported.begin(), reported.end(), '\n'), 1);
}

TEST_F(UpdateHelperRun, TerminationForcesInstancesThatIgnoreTheRequest) {
    install("acknowledge", "stubborn");
    std::string dataHome = "XDG_DATA_HOME=" + data.string();
    char* childEnv[] = {dataHome.data(), nullptr};
    pid_t pid = spawn({ZorvyAIUpdateHelper::executableOf(current).string()}, childEnv);
    awaitLaunches(1);
    // Stops the test here if the app is not running, as the termination below would then prove
    // nothing.
    ASSERT_TRUE(ZorvyAIUpdateHelper::isRunning(current));
    // The stubborn app ignores the first request, so this wait is certain to run out; keeping it
    // short makes the forced kill come quickly.
    timing.terminateTimeout = 200ms;
    ZorvyAIUpdateHelper::terminateRunningApp(current, timing);
    int status = 0;
    // Reaps the child and obtains how it ended: death by SIGKILL shows that the forced step was
    // taken and the app did not exit by itself.
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGKILL);
    ZorvyAIUpdateHelper::terminateRunningApp(current, timing);  // none left: returns at once
}

TEST_F(UpdateHelperRun, RelaunchRefusesMissingAppsAndForeignMarkers) {
    try {
        ZorvyAIUpdateHelper::relaunch(tmp / "apps/Missing.app", std::nullopt, env);
        ADD_FAILURE();
    } catch (const HelperError& e) {
        EXPECT_EQ(e.detail(), "the app to relaunch is missing");
    }
    install("acknowledge");
    auto challenge = UpdateHealthMarkerStore::createPending("2.0", "2", std::nullopt, env);
    // Copies a genuine marker, under a name of the marker form, to a folder outside Update Health,
    // so its location is what gets it refused.
    writeFile(tmp / "Health-E621E1F8-C36C-495A-93FC-0C247A3E6E5F.json", readFile(challenge.url));
    try {
        ZorvyAIUpdateHelper::relaunch(current, tmp / "Health-E621E1F8-C36C-495A-93FC-0C247A3E6E5F.json", env);
        ADD_FAILURE();
    } catch (const UpdateSupportError& e) {
        EXPECT_EQ(e.detail(), "the marker path is outside the restricted health directory");
    }
    // Both refusals must come before any process is started, so no launch is logged.
    EXPECT_TRUE(launches().empty());
}
