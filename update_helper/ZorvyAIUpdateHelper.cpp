/*
 * Swaps an installed app bundle for a new one, waits for the new app to report itself healthy, and
 * goes back to the old one if anything fails. run parses the arguments and calls perform, which
 * signals every failure by an exception; run then calls recoverOldApp, records the failure and
 * relaunches the app where needed. The bundles on disk and the health marker file are the state
 * these steps share. Bundles are inspected and their signatures validated before they are moved,
 * and the restored one is inspected again in place.
 */
#include "update_helper/ZorvyAIUpdateHelper.h"

#include "common/Environment.h"
#include "common/PlatformWording.h"
#include "update_support/BundleFiles.h"
#include "update_helper/HelperError.h"
#include "update_support/ProcessControl.h"
#include "update_support/AppBundleInspector.h"
#include "update_support/UpdateCodeSignatureValidator.h"
#include "update_support/UpdateEndpoint.h"
#include "update_support/UpdatePaths.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <ostream>
#include <sys/stat.h>
#include <system_error>
#include <thread>

namespace zorvy::update::ZorvyAIUpdateHelper {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

namespace {

const std::string failurePrefix = "Zorvy AI could not finish installing its update. ";

std::string describe(const std::exception& e) { return e.what(); }

// Uses lstat, so a dangling symbolic link counts as existing and is treated as something to
// replace.
bool itemExists(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// The application is registered through its fixed launcher link and desktop entry, which
// name the installed location; a swapped bundle needs no further registration.
void registerBundle(const fs::path&) {}

// Removes a folder tree when it goes out of scope, ignoring errors.
struct FolderRemover {
    fs::path folder;
    // Also runs while an exception unwinds the stack, where a second exception would end the
    // process; the error_code overload reports file-system errors without throwing.
    ~FolderRemover() {
        std::error_code ignored;
        if (!folder.empty()) fs::remove_all(folder, ignored);
    }
};

// Waits until every handle has exited or `timeout` passes. True when all exited.
bool waitAll(const std::vector<ProcessControl::ProcessHandle>& handles, milliseconds timeout, milliseconds pause) {
    // A steady clock keeps the wait the same length when the system time is changed.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    auto allExited = [&] {
        for (const auto& h : handles)
            if (!h.hasExited()) return false;
        return true;
    };
    while (std::chrono::steady_clock::now() < deadline) {
        if (allExited()) return true;
        std::this_thread::sleep_for(pause);
    }
    // Asks once more, since the last process may have exited during the final pause.
    return allExited();
}

}  // namespace

fs::path executableOf(const fs::path& bundle) {
    return bundle / UpdatePaths::executableFolder / UpdatePaths::applicationExecutable;
}

// Fixes the bundle identifier and architecture for the helper. Callers ignore any result and rely
// on an exception when the bundle does not match.
void inspect(const fs::path& bundle, const std::string& version, const std::string& build) {
    AppBundleInspector::inspect(bundle, UpdatePaths::bundleIdentifier, version, build, UpdateEndpoint::architectureName());
}

// Turns the exceptions of both checks into an answer, so recovery can take "not valid" as a reason
// to restore.
bool isValidOldApp(const fs::path& bundle, const HelperArguments& request) {
    try {
        inspect(bundle, request.oldVersion, request.oldBuild);
        // The bundle serves as its own reference, because no other copy is being compared at this
        // point.
        UpdateCodeSignatureValidator::validateReplacement(bundle, bundle);
        return true;
    } catch (...) {
        return false;
    }
}

// Words the timeout in the largest unit that divides it evenly: 120000 gives "two minutes", 660000
// "11 minutes", 90000 "90 seconds" and 1500 "1500 milliseconds". Zero is kept out of the minutes
// branch and gives "0 seconds".
std::string waitLength(milliseconds timeout) {
    static const char* const words[] = {"zero", "one", "two", "three", "four", "five",
                                        "six",  "seven", "eight", "nine", "ten"};
    const long long ms = timeout.count();
    auto counted = [](long long n, const std::string& number, const char* unit) {
        return number + " " + unit + (n == 1 ? "" : "s");
    };
    if (ms > 0 && ms % 60'000 == 0) {
        const long long minutes = ms / 60'000;
        return counted(minutes, minutes <= 10 ? words[minutes] : std::to_string(minutes), "minute");
    }
    if (ms % 1000 == 0) return counted(ms / 1000, std::to_string(ms / 1000), "second");
    return counted(ms, std::to_string(ms), "millisecond");
}

void waitForExit(pid_t pid, milliseconds timeout, milliseconds pause) {
    if (!ProcessControl::waitForExit(pid, timeout, pause))
        throw HelperError("The running app did not exit within " + waitLength(timeout) + ".");
}

// With a marker the app is started with the flag and path that let it acknowledge its launch;
// without one it starts with no arguments, as after a recovery.
void relaunch(const fs::path& bundle, const std::optional<fs::path>& healthMarker, const Environment& env) {
    if (!itemExists(bundle)) throw HelperError("the app to relaunch is missing");
    std::vector<std::string> arguments;
    if (healthMarker) {
        fs::path root = UpdateHealthMarkerStore::defaultRootURL(env);
        // The marker path must pass the store's own check before it is handed to another process.
        fs::path marker = UpdateHealthMarkerStore::validatedMarkerURL(*healthMarker, root);
        arguments = {UpdateHealthLaunchArgument::flag, marker.string()};
    }
    // Only system errors are reworded for the user; other exceptions pass through as they are.
    try {
        ProcessControl::spawnDetached(executableOf(bundle), arguments, env.variables());
    } catch (const std::system_error&) {
        throw HelperError(platformWording("Launch Services could not open the app"));
    }
}

void waitForHealthyAcknowledgment(const UpdateHealthChallenge& challenge, milliseconds timeout, milliseconds pause,
                                  const Environment& env) {
    using namespace std::chrono;
    const std::int64_t now = duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
    std::int64_t timeoutNs = 0, deadline = 0;
    // Milliseconds become nanoseconds by a factor of a million, which can overflow for a very
    // large timeout, as can adding the current time. Both are checked, because a wrapped deadline
    // could lie in the past.
    if (timeout.count() < 0 || __builtin_mul_overflow(timeout.count(), std::int64_t{1'000'000}, &timeoutNs) ||
        __builtin_add_overflow(now, timeoutNs, &deadline))
        throw HelperError("the health-check timeout is invalid");
    auto current = [] { return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count(); };
    // With a timeout of zero the deadline has already been reached, so the marker is not read at
    // all.
    while (current() < deadline) {
        UpdateHealthMarker marker = UpdateHealthMarkerStore::read(challenge.url, std::nullopt, env);
        // Token, version and build must all match the challenge, so a marker from another launch
        // or another build ends the wait at once. Only the state may differ while the app is
        // starting.
        if (marker.token != challenge.marker.token || marker.expectedVersion != challenge.marker.expectedVersion ||
            marker.expectedBuild != challenge.marker.expectedBuild)
            throw HelperError("the healthy-launch acknowledgment did not match the challenge");
        if (marker.state == UpdateHealthState::healthy) return;
        std::this_thread::sleep_for(pause);
    }
    throw HelperError("The updated app did not acknowledge version " + challenge.marker.expectedVersion + " (build " +
                      challenge.marker.expectedBuild + ") within " +
                      std::to_string(duration_cast<seconds>(timeout).count()) + " seconds.");
}

// Asks politely with SIGTERM, then uses SIGKILL on whatever is left. It returns only when the
// collected processes have exited, since the bundle is replaced next.
void terminateRunningApp(const fs::path& bundle, const HelperTiming& timing) {
    const fs::path executable = executableOf(bundle);
    std::vector<ProcessControl::ProcessHandle> handles;
    for (pid_t pid : ProcessControl::runningInstances(executable)) {
        // The handle is opened before the second listing: if the id is still listed afterwards,
        // the handle belongs to a running instance and not to a later process with the same
        // number.
        ProcessControl::ProcessHandle handle(pid);
        // Checked again through the handle, so a reused process id is never signalled.
        auto again = ProcessControl::runningInstances(executable);
        if (std::find(again.begin(), again.end(), pid) == again.end()) continue;
        handles.push_back(std::move(handle));
    }
    if (handles.empty()) return;
    for (const auto& h : handles) h.sendSignal(SIGTERM);
    if (waitAll(handles, timing.terminateTimeout, timing.terminatePause)) return;
    // Processes that heeded SIGTERM are skipped; a single stubborn one is enough to get here.
    for (const auto& h : handles)
        if (!h.hasExited()) h.sendSignal(SIGKILL);
    if (!waitAll(handles, timing.forceTimeout, timing.terminatePause))
        throw HelperError("the unhealthy updated app could not be terminated for rollback");
}

bool isRunning(const fs::path& bundle) { return !ProcessControl::runningInstances(executableOf(bundle)).empty(); }

// Hides the cause of a failed copy behind one fixed message about the rollback.
void runDitto(const fs::path& from, const fs::path& to) {
    try {
        BundleFiles::copyTree(from, to);
    } catch (const std::exception&) {
        throw HelperError("the durable backup could not be staged for rollback");
    }
}

// Puts the backup back unless the installed bundle is still the valid old app. The result tells
// run whether files were replaced, which decides if the new build is noted as failed.
RecoveryResult recoverOldApp(const HelperArguments& request, const HelperTiming& timing) {
    // Comes first so that a failure before the swap leaves a good installation, and any running
    // instance of it, alone.
    if (isValidOldApp(request.currentApp, request)) return RecoveryResult::oldAppInPlace;
    terminateRunningApp(request.currentApp, timing);
    inspect(request.backupApp, request.oldVersion, request.oldBuild);
    const bool currentExists = itemExists(request.currentApp);
    // The backup is measured against the installed bundle when there is one. If the swap left
    // nothing in place, the backup is its own reference.
    const fs::path reference = currentExists ? request.currentApp : request.backupApp;
    UpdateCodeSignatureValidator::validateReplacement(request.backupApp, reference);

    // The copy is staged beside the installed app because rename cannot cross file systems. The
    // folder is removed on leaving the function, also after an exception.
    FolderRemover privateFolder{BundleFiles::makeSiblingFolder(request.currentApp, "ZorvyAI-rollback")};
    const fs::path staged = privateFolder.folder / "Zorvy AI.app";
    runDitto(request.backupApp, staged);
    // The copy is checked again, since a valid backup does not prove that copying it went well.
    inspect(staged, request.oldVersion, request.oldBuild);
    UpdateCodeSignatureValidator::validateReplacement(staged, reference);
    // An existing bundle needs a replacement, while an empty place needs just a rename.
    if (currentExists) {
        BundleFiles::replaceItem(request.currentApp, staged);
    } else if (::rename(staged.c_str(), request.currentApp.c_str()) != 0) {
        UpdatePaths::throwErrno("cannot move the restored app into place", request.currentApp);
    }
    inspect(request.currentApp, request.oldVersion, request.oldBuild);
    registerBundle(request.currentApp);
    return RecoveryResult::restored;
}

// Reports its own trouble on standardError instead of throwing, so run can go on to relaunch the
// app even when the failure file cannot be written.
void recordFailure(const std::string& text, const fs::path& failureMarker, std::ostream& standardError) {
    try {
        UpdatePaths::createPrivateDirectories(failureMarker.parent_path());
    } catch (...) {
        // The write below fails too, and reports it.
    }
    try {
        UpdatePaths::writeFileAtomically(failureMarker, text);
    } catch (const std::exception& e) {
        standardError << "Zorvy AI could not write the update failure file " << failureMarker.string() << ": "
                      << e.what() << '\n';
        standardError.flush();
        return;
    }
    if (::chmod(failureMarker.c_str(), 0600) != 0) {
        // Saved first, because writing to the stream may change errno.
        const int error = errno;
        standardError << "Zorvy AI could not restrict the update failure file " << failureMarker.string() << ": "
                      << std::generic_category().message(error) << '\n';
        standardError.flush();
    }
}

// The rolled-back build is noted so that the application does not offer it again.
void rolledBack(const HelperArguments& request, const Environment& env, std::ostream& standardError) {
    // The two steps have separate handlers, so the work folder is still cleaned up when the note
    // cannot be written.
    try {
        UpdatePaths::writeFileAtomically(UpdatePaths::failedBuildFile(env),
                                         UpdatePaths::failedBuildRecord(request.expectedVersion, request.expectedBuild));
    } catch (const std::exception& e) {
        standardError << "Zorvy AI could not note the build that failed: " << e.what() << '\n';
    }
    try {
        std::error_code ignored;
        fs::remove_all(request.replacementWorkFolder(env), ignored);
    } catch (const std::exception&) {
        // A work folder outside the work root is never removed.
    }
}

// Leaves recovery to its caller: every failure up to the health acknowledgment leaves as an
// exception, and none of the bundle steps is undone here.
void perform(const HelperArguments& request, const Environment& env, const HelperTiming& timing) {
    // Must come first, so the old app is no longer running while its bundle is checked and
    // swapped.
    waitForExit(request.parentPID, timing.exitTimeout, timing.exitPause);
    inspect(request.currentApp, request.oldVersion, request.oldBuild);
    inspect(request.backupApp, request.oldVersion, request.oldBuild);
    // The backup is proven usable before the swap, as it is what recovery restores.
    UpdateCodeSignatureValidator::validateReplacement(request.backupApp, request.currentApp);
    inspect(request.replacementApp, request.expectedVersion, request.expectedBuild);
    UpdateCodeSignatureValidator::validateReplacement(request.replacementApp, request.currentApp);
    // Worked out before the swap, so a path outside the work root throws while the old app is
    // still in place.
    const fs::path workFolder = request.replacementWorkFolder(env);
    // The pending marker must exist before the relaunch, because the new app is given its path and
    // the wait reads it.
    UpdateHealthChallenge challenge =
        UpdateHealthMarkerStore::createPending(request.expectedVersion, request.expectedBuild, std::nullopt, env);
    try {
        BundleFiles::replaceItem(request.currentApp, request.replacementApp);
        registerBundle(request.currentApp);
        relaunch(request.currentApp, challenge.url, env);
        waitForHealthyAcknowledgment(challenge, timing.healthTimeout, timing.healthPause, env);
    } catch (...) {
        // A failed removal is swallowed here so that the rethrow below passes on the original
        // error.
        try {
            UpdateHealthMarkerStore::remove(challenge.url, std::nullopt, env);
        } catch (...) {
        }
        throw;
    }
    // The new app is healthy from here on, so cleanup errors are ignored; throwing would make run
    // roll back a good update.
    std::error_code ignored;
    try {
        UpdateHealthMarkerStore::remove(challenge.url, std::nullopt, env);
    } catch (...) {
    }
    // Drops the note of an earlier failed attempt, which this success has made out of date.
    fs::remove(request.failureMarker, ignored);
    fs::remove_all(workFolder, ignored);
}

// Returns 0 only after a healthy update. A successful recovery still returns 1, with the reason on
// standardError.
int run(const std::vector<std::string>& arguments, const Environment& env, const HelperTiming& timing,
        std::ostream& standardError) {
    std::string text;
    try {
        HelperArguments request = HelperArguments::parse(arguments, env);
        perform(request, env, timing);
        return 0;
    } catch (const std::exception& e) {
        text = failurePrefix + describe(e);
    } catch (...) {
        text = failurePrefix + "an unknown error occurred";
    }
    // The first request ended with its try block, so the arguments are parsed again. If that fails
    // too, no path can be relied on, and the error goes to standardError alone.
    std::optional<HelperArguments> request;
    try {
        request = HelperArguments::parse(arguments, env);
    } catch (...) {
    }
    if (request) {
        std::string second;
        try {
            RecoveryResult result = recoverOldApp(*request, timing);
            // Recorded before the relaunch, so the file is already there when the old app starts.
            recordFailure(text, request->failureMarker, standardError);
            if (result == RecoveryResult::restored) rolledBack(*request, env, standardError);
            // If the parent never exited, the old app is valid and still running, and a relaunch
            // would start a second instance. After a restore the app has been stopped and must be
            // started.
            if (result == RecoveryResult::restored || !isRunning(request->currentApp))
                relaunch(request->currentApp, std::nullopt, env);
        } catch (const std::exception& e) {
            second = describe(e);
        } catch (...) {
            second = "an unknown error occurred";
        }
        if (!second.empty()) {
            text += " Automatic recovery or relaunch also failed: " + second;
            // Replaces the earlier record, if there was one, with the longer text that names both
            // failures. When recovery itself threw, this is the first record.
            recordFailure(text, request->failureMarker, standardError);
        }
    }
    standardError << text << '\n';
    standardError.flush();
    return 1;
}

}  // namespace zorvy::update::ZorvyAIUpdateHelper
