#pragma once
// The update helper run: waits for the application to quit, re-checks the three bundles,
// swaps the installed bundle for the replacement, relaunches it with a health challenge
// and waits for its acknowledgement; on any failure it restores the previous version from
// the backup, leaves the failure file and starts the previous version again.
//
// Everything runs on the calling thread; every wait is bounded.
#include "update_helper/HelperArguments.h"
#include "update_support/UpdateHealthMarker.h"

#include <chrono>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace zorvy {
class Environment;
}

namespace zorvy::update {

// The waits of one run. The defaults are the program's; tests pass shorter ones.
struct HelperTiming {
    std::chrono::milliseconds exitTimeout{300'000};
    std::chrono::milliseconds exitPause{200};
    std::chrono::milliseconds healthTimeout{45'000};
    std::chrono::milliseconds healthPause{200};
    std::chrono::milliseconds terminateTimeout{5'000};
    std::chrono::milliseconds forceTimeout{3'000};
    std::chrono::milliseconds terminatePause{100};
};

enum class RecoveryResult { oldAppInPlace, restored };

namespace ZorvyAIUpdateHelper {

// The whole run over the program's arguments (element 0 is the program path). Returns the
// exit status: 0 after a healthy update, silently; 1 after any failure, having written
// the failure text and a line feed to `standardError`.
int run(const std::vector<std::string>& arguments, const Environment& env, const HelperTiming& timing,
        std::ostream& standardError);

// The update proper; throws the first failure.
void perform(const HelperArguments& request, const Environment& env, const HelperTiming& timing);

// Throws HelperError("The running app did not exit within " + waitLength(timeout) + ".") at
// the deadline: "five minutes" for the program's own timeout.
void waitForExit(pid_t pid, std::chrono::milliseconds timeout, std::chrono::milliseconds pause);
// A wait's length in its largest whole unit: "five minutes", "one minute", "12 minutes",
// "90 seconds", "1 second", "400 milliseconds" (minutes up to ten in words).
std::string waitLength(std::chrono::milliseconds timeout);

// Starts the bundle's executable detached, with the health flag and the marker's path when
// a marker is given, and with the environment of `env`. Does not wait for it.
void relaunch(const std::filesystem::path& bundle, const std::optional<std::filesystem::path>& healthMarker,
              const Environment& env);

// Returns once the marker reads healthy with the challenge's token, version and build.
void waitForHealthyAcknowledgment(const UpdateHealthChallenge& challenge, std::chrono::milliseconds timeout,
                                  std::chrono::milliseconds pause, const Environment& env);

// Ends every running instance of the application started from `bundle`: SIGTERM, then
// SIGKILL for those still running after terminateTimeout.
void terminateRunningApp(const std::filesystem::path& bundle, const HelperTiming& timing);

// Copies a bundle; any failure is HelperError("the durable backup could not be staged for
// rollback").
void runDitto(const std::filesystem::path& from, const std::filesystem::path& to);

RecoveryResult recoverOldApp(const HelperArguments& request, const HelperTiming& timing);
bool isValidOldApp(const std::filesystem::path& bundle, const HelperArguments& request);
// The bundle check with the fixed identifier and this program's processor.
void inspect(const std::filesystem::path& bundle, const std::string& version, const std::string& build);
// Writes the failure file (its folder 0700, the file 0600). Best effort: never fails; a
// file it could not write or restrict is reported as one line, naming the file, on
// `standardError`.
void recordFailure(const std::string& text, const std::filesystem::path& failureMarker, std::ostream& standardError);
// After a rollback: notes the rolled-back build (UpdatePaths::failedBuildFile) and removes
// its work folder. Best effort, like recordFailure.
void rolledBack(const HelperArguments& request, const Environment& env, std::ostream& standardError);
bool isRunning(const std::filesystem::path& bundle);

// The bundle's main executable.
std::filesystem::path executableOf(const std::filesystem::path& bundle);

}  // namespace ZorvyAIUpdateHelper

}  // namespace zorvy::update
