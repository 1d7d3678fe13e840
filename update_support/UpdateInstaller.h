#pragma once
// The application's half of an update, one step per operation, called in order by the
// update controller: work folder, download, digest, unpacking with its checks, bundle
// validation, safety backup and the start of the update helper. Nothing here replaces the
// running application.
//
// Stateless. Every step blocks its calling thread (run them off the interface thread,
// except launchHelper). Failures: AppUpdateError for the client's own rules, the update-
// support errors (UpdateSupportError, PropertyListError) and filesystem_error unchanged.
#include "update_support/UpdateManifest.h"
#include "update_support/UpdateTransfer.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace zorvy {
class Environment;
}

namespace zorvy::update::UpdateInstaller {

// The running application bundle for the executable `executable` (normally
// /proc/self/exe), links resolved: the executable must be <bundle>/Contents/Linux/ZorvyAI of
// a folder named *.app (any case) whose Info.plist names "ai.zorvy.mac" exactly, else
// helper("Updates can only be installed from the packaged Zorvy AI app."); the bundle's
// folder must be writable, else helper("The app's containing folder is not writable by
// this user.").
std::filesystem::path currentApplication(const std::filesystem::path& executable);

// The running C library's version as major.minor.0 (gnu_get_libc_version).
std::string runningSystemVersion();
// True unless `running` is ordered before `minimum` (UpdateVersion::compare).
bool minimumSystemVersionIsMet(std::string_view minimum, std::string_view running = runningSystemVersion());

// A new private work folder of the update work root (UpdatePaths::makeWorkDirectory).
std::filesystem::path makeWorkDirectory(const Environment& env);

// Downloads the manifest's archive to <workFolder>/update.zip (0600). Checks free space
// (more than three times sizeBytes, unless unreadable), every address of the way
// (unsafeDownload), HTTP 2xx, and reads at most sizeBytes + 1 bytes: a larger body or
// Content-Length, or a shorter one, is sizeMismatch. Gives up after an hour, or sooner when
// the body comes slower than the settings' low-speed limit.
std::filesystem::path download(const UpdateManifest& manifest, const UpdateClientSettings& settings,
                               const std::filesystem::path& workFolder, const std::atomic<bool>* cancelled = nullptr);
// Free bytes of the volume holding `folder`; 0 when they cannot be read.
std::uint64_t availableCapacity(const std::filesystem::path& folder);

// SHA-256 of the archive in 1 MiB chunks against the manifest: checksumMismatch.
void verifyArchive(const std::filesystem::path& archive, const UpdateManifest& manifest);

// What unpacking an archive may cost.
struct UnpackLimits {
    // The archive's size by the manifest: the sizes its entries declare may come to at most
    // expansionAllowance times that (never more than UpdateArchive::maxExpandedBytes), else
    // archive("The expanded ZIP is too large."). 0 leaves only the fixed bound.
    std::uint64_t archiveBytes = 0;
    // Free bytes of the volume holding a folder (empty: availableCapacity). Unless they
    // cannot be read (0), they must exceed the declared total, else archive("There is not
    // enough free disk space.").
    std::function<std::uint64_t(const std::filesystem::path&)> capacity;
    // Asked before each entry is unpacked; true stops with UpdateTransferCancelled.
    std::function<bool()> cancelled;
};
// A real bundle expands to about four times its archive; sixteen leaves room for that.
inline constexpr std::uint64_t expansionAllowance = 16;

// Preflight, the limits above (both checked before anything is written), staging folder
// <workFolder>/extracted (0700, new), unpacking, tree check, the one bundle; returns the
// bundle with links resolved.
std::filesystem::path unpackArchive(const std::filesystem::path& archive, const std::filesystem::path& workFolder,
                                    const UnpackLimits& limits = {});
// UpdateArchive::list then UpdateArchive::preflight.
void preflightArchive(const std::filesystem::path& archive);
// Every item below `staging` is a folder, a regular file or a link resolving inside it.
void validateExtractedTree(const std::filesystem::path& staging);
// The one *.app folder (not a link) below `staging`, hidden items and bundle contents
// not searched.
std::filesystem::path findSingleApp(const std::filesystem::path& staging);
// `bundle` with links resolved, which must lie below `staging` (links resolved too), else
// archive("The app bundle escaped the staging directory.").
std::filesystem::path bundleInsideStaging(const std::filesystem::path& bundle, const std::filesystem::path& staging);

// The replacement against the manifest's version and build, this program's processor, and
// the running bundle's signature requirement.
void validate(const std::filesystem::path& replacement, const std::filesystem::path& currentApp,
              const UpdateManifest& manifest);

// Copies the tree at `from` to the new path `to`.
using TreeCopier = std::function<void(const std::filesystem::path& from, const std::filesystem::path& to)>;

// A copy of the running bundle in the restricted backup folder, named
// "Zorvy AI-<version>-<build>-<UUID>.app", made by `copy` (empty: BundleFiles::copyTree)
// and checked like a replacement; nothing at the backup's path afterwards is
// archive("The safety backup could not be created.").
std::filesystem::path createBackup(const std::filesystem::path& currentApp, const std::string& version,
                                   const std::string& build, const Environment& env, const TreeCopier& copy = {});
// Letters, marks and digits (Unicode), ".", "-" and "_" kept, anything else "-"; the first
// 64 characters.
std::string safeFilenameComponent(std::string_view text);

// The helper's argument vector, the helper executable first (19 elements).
std::vector<std::string> helperCommandLine(const std::filesystem::path& helper, pid_t parent,
                                           const std::filesystem::path& currentApp,
                                           const std::filesystem::path& replacement,
                                           const std::filesystem::path& backup, const std::string& oldVersion,
                                           const std::string& oldBuild, const UpdateManifest& manifest,
                                           const std::filesystem::path& failureFile);
// Starts <currentApp>/Contents/Helpers/ZorvyAIUpdateHelper detached (own session, standard
// streams on /dev/null, the environment of `env`) with helperCommandLine for this process,
// after creating the failure file's folder (0700). Does not wait for it.
void launchHelper(const std::filesystem::path& currentApp, const std::filesystem::path& replacement,
                  const std::filesystem::path& backup, const std::string& oldVersion, const std::string& oldBuild,
                  const UpdateManifest& manifest, const Environment& env);

}  // namespace zorvy::update::UpdateInstaller
