/*
 * Carries an update from its manifest to a running helper process. download stores the ZIP in a
 * work folder, verifyArchive compares its hash, unpackArchive expands it and returns the app
 * bundle found inside, validate checks that bundle against the manifest and the current app,
 * createBackup copies the current app, and launchHelper hands the paths to the helper. download
 * checks the length but not the hash, and unpackArchive does not hash either, so verifyArchive
 * belongs between them. The functions share no state besides the files; failures are thrown.
 */
#include "update_support/UpdateInstaller.h"

#include "common/Environment.h"
#include "common/Text.h"
#include "common/Uuid.h"
#include "update_support/AppBundleInspector.h"
#include "update_support/BundleFiles.h"
#include "update_support/ProcessControl.h"
#include "update_support/PropertyList.h"
#include "update_support/UpdateArchive.h"
#include "update_support/UpdateClientTypes.h"
#include "update_support/UpdateCodeSignatureValidator.h"
#include "update_support/UpdateEndpoint.h"
#include "update_support/UpdatePaths.h"
#include "update_support/UpdateVersion.h"

#include <unicode/uchar.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <gnu/libc-version.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace zorvy::update::UpdateInstaller {

namespace fs = std::filesystem;
using UpdatePaths::resolvingSymlinks;
using UpdatePaths::standardized;

namespace {

// The extension is lowercased first, so X.APP counts as well.
bool hasAppExtension(const fs::path& path) { return text::lowercased(path.extension().string()) == ".app"; }

std::string readSmallFile(const fs::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) UpdatePaths::throwErrno("cannot open", path);
    std::string bytes;
    char buffer[65536];
    while (true) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
        // Bounds the memory used: reading stops once more than 1 MiB has been collected, so a
        // larger file comes back cut short.
        if (bytes.size() > (1u << 20)) break;
    }
    ::close(fd);
    return bytes;
}

const char* const kNotPackaged = "Updates can only be installed from the packaged Zorvy AI app.";

}  // namespace

// Links are resolved first, so a program started through a symlink still leads to its bundle. For
// /opt/X.app/A/B/prog the three parent steps give /opt/X.app, and the rebuilt path matches just
// when A/B is the expected executable folder.
fs::path currentApplication(const fs::path& executable) {
    const fs::path program = resolvingSymlinks(executable);
    const fs::path bundle = program.parent_path().parent_path().parent_path();
    if (!hasAppExtension(bundle) || bundle / UpdatePaths::executableFolder / program.filename() != program)
        throw AppUpdateError::helper(kNotPackaged);
    std::string identifier;
    // A missing, unreadable or malformed property list leaves identifier empty, which then fails
    // the comparison below with the same message as a foreign bundle.
    try {
        PropertyListValue plist = PropertyList::parse(readSmallFile(bundle / UpdatePaths::infoPlistPath));
        const PropertyListValue* value = plist.find("CFBundleIdentifier");
        if (value && value->stringValue()) identifier = value->text;
    } catch (const std::exception&) {
    }
    if (identifier != UpdatePaths::bundleIdentifier) throw AppUpdateError::helper(kNotPackaged);
    // The folder around the bundle is tested, because replacing an entry needs write permission
    // there and not on the bundle alone.
    if (::access(bundle.parent_path().c_str(), W_OK) != 0)
        throw AppUpdateError::helper("The app's containing folder is not writable by this user.");
    return bundle;
}

// The C library version stands in for the system version. 2.35 becomes 2.35.0, and an absent or
// empty part becomes 0.
std::string runningSystemVersion() {
    const std::string text = gnu_get_libc_version();
    const auto parts = text::split(text, ".");
    const std::string major = parts.size() > 0 && !parts[0].empty() ? parts[0] : "0";
    const std::string minor = parts.size() > 1 && !parts[1].empty() ? parts[1] : "0";
    return major + "." + minor + ".0";
}

// The running version is the left operand, so ascending means it is older than the minimum; an
// equal version meets it.
bool minimumSystemVersionIsMet(std::string_view minimum, std::string_view running) {
    return UpdateVersion::compare(running, minimum) != ComparisonResult::ascending;
}

fs::path makeWorkDirectory(const Environment& env) { return UpdatePaths::makeWorkDirectory(env); }

// f_bavail counts the blocks open to unprivileged users, in units of f_frsize: 1000 blocks of 4096
// bytes give 4096000. A result of 0 stands for unknown, and the callers then skip their space
// check.
std::uint64_t availableCapacity(const fs::path& folder) {
    struct statvfs st {};
    if (::statvfs(folder.c_str(), &st) != 0) return 0;
    return static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
}

// Writes to a partial file and gives it the final name after the checks on status and length, so
// update.zip does not appear for a transfer that failed them. The hash is left to verifyArchive.
fs::path download(const UpdateManifest& manifest, const UpdateClientSettings& settings, const fs::path& workFolder,
                  const std::atomic<bool>* cancelled) {
    const std::uint64_t capacity = availableCapacity(workFolder);
    // More than three times the ZIP size must be free: 100 MB needs over 300 MB, and exactly 300
    // MB is refused.
    if (capacity != 0 && capacity <= 3 * manifest.sizeBytes)
        throw AppUpdateError::archive("There is not enough free disk space.");

    const fs::path partial = workFolder / "update.zip.download";
    const fs::path archive = workFolder / "update.zip";
    // O_EXCL refuses a name that already exists, so two downloads cannot write to the same partial
    // file.
    int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) UpdatePaths::throwErrno("cannot create", partial);
    bool writeFailed = false;
    // write may take fewer bytes than offered, so the loop goes on from done until the block is
    // stored. A failure is noted in writeFailed, which is examined after the file is closed.
    auto sink = [&](std::string_view bytes) {
        for (std::size_t done = 0; done < bytes.size();) {
            ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                writeFailed = true;
                return false;
            }
            done += static_cast<std::size_t>(n);
        }
        return true;
    };
    UpdateTransferOptions options;
    options.timeoutSeconds = 3600;
    options.lowSpeedBytesPerSecond = settings.lowSpeedBytesPerSecond;
    options.lowSpeedSeconds = settings.lowSpeedSeconds;
    options.limit = manifest.sizeBytes;
    options.cancelled = cancelled;
    UpdateTransferResult result;
    try {
        result = updateGet(manifest.downloadURL, settings, options, sink);
    } catch (...) {
        ::close(fd);
        // The error_code overload keeps a failed removal from replacing the exception that is
        // being passed on.
        std::error_code ignored;
        fs::remove(partial, ignored);
        throw;
    }
    // close can report a write error that was delayed until then, so its result counts as part of
    // the write.
    const int closed = ::close(fd);
    // The auto parameter keeps the concrete type of the error; a base class parameter would slice
    // it at the throw.
    auto fail = [&](auto error) {
        std::error_code ignored;
        fs::remove(partial, ignored);
        throw error;
    };
    // Write failures are reported first, since a short file would otherwise look like a wrong size
    // from the server.
    if (closed != 0 || writeFailed) fail(fs::filesystem_error("cannot write", partial, std::error_code(EIO, std::generic_category())));
    if (result.status < 200 || result.status > 299) fail(AppUpdateError::response("The ZIP download did not return HTTP 2xx."));
    // The larger figure is reported because a transfer may stop early: with 1000 bytes expected,
    // 5000 announced and 0 received, the error names 5000.
    if (result.exceeded)
        fail(AppUpdateError::sizeMismatch(manifest.sizeBytes, std::max(result.received, result.announcedLength)));
    // The length is measured on disk instead of taken from the transfer's count. It must match
    // exactly, so 999 bytes of 1000 fail.
    struct stat st {};
    const bool regular = ::lstat(partial.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    const std::uint64_t actual = regular ? static_cast<std::uint64_t>(st.st_size) : 0;
    if (!regular || actual != manifest.sizeBytes) fail(AppUpdateError::sizeMismatch(manifest.sizeBytes, actual));
    if (::rename(partial.c_str(), archive.c_str()) != 0) UpdatePaths::throwErrno("cannot move the download into place", archive);
    if (::chmod(archive.c_str(), 0600) != 0) UpdatePaths::throwErrno("cannot restrict", archive);
    return archive;
}

// A manifest hash that cannot be normalized counts as a mismatch, so it never lets an archive
// through.
void verifyArchive(const fs::path& archive, const UpdateManifest& manifest) {
    const std::string digest = UpdatePaths::fileSha256(archive);
    const auto expected = UpdateManifest::normalizedSHA256(manifest.sha256);
    if (!expected || *expected != digest) throw AppUpdateError::checksumMismatch();
}

// Looks at the entry list without writing anything. unpackArchive repeats the check on its own
// listing, so it does not depend on this call.
void preflightArchive(const fs::path& archive) { UpdateArchive::preflight(UpdateArchive::list(archive)); }

namespace {

fs::path below(const fs::path& staging, const std::vector<std::string>& names) {
    fs::path path = staging;
    for (const auto& name : names) path /= name;
    return path;
}

}  // namespace

// Examines what was really written, after extraction. Links may point within the staging folder;
// devices, sockets and pipes are refused.
void validateExtractedTree(const fs::path& staging) {
    // The closing slash matters: without it /w/extracted2/x would pass as lying inside
    // /w/extracted. The folder is resolved too, so that both sides of the comparison are free of
    // links.
    const std::string prefix = resolvingSymlinks(staging).string() + "/";
    UpdateArchive::walk(staging, [&](const std::vector<std::string>& names, const struct stat& st) {
        if (S_ISLNK(st.st_mode)) {
            const std::string resolved = resolvingSymlinks(below(staging, names)).string();
            if (resolved.rfind(prefix, 0) != 0)
                throw AppUpdateError::archive("The ZIP contains a symlink outside the staging directory.");
        } else if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) {
            throw AppUpdateError::archive("The ZIP contains a special file type.");
        }
        return true;
    });
}

// The callback's result decides whether the walk enters an entry. Returning false at a bundle
// means that an app nested inside it is not counted as a second one. A plain file or symlink named
// X.app is not counted either.
fs::path findSingleApp(const fs::path& staging) {
    std::vector<fs::path> found;
    UpdateArchive::walk(staging, [&](const std::vector<std::string>& names, const struct stat& st) {
        const std::string& name = names.back();
        if (!name.empty() && name.front() == '.') return false;  // hidden: not searched
        if (!hasAppExtension(name)) return true;
        if (!S_ISDIR(st.st_mode)) return false;
        found.push_back(below(staging, names));
        return false;  // package contents are not searched
    });
    if (found.size() != 1) throw AppUpdateError::archive("The ZIP must contain exactly one app bundle.");
    return found.front();
}

// One listing serves the preflight, the size sum and the extraction, so the entries extracted are
// those that were checked. The limits are tested before the staging folder is made.
fs::path unpackArchive(const fs::path& archive, const fs::path& workFolder, const UnpackLimits& limits) {
    const auto entries = UpdateArchive::list(archive);
    UpdateArchive::preflight(entries);
    // The preflight bounds the sum, so it cannot overflow; the extractor writes no file past
    // its declared size, so the sum bounds what is written.
    std::uint64_t declared = 0;
    for (const auto& entry : entries) declared += entry.size;
    std::uint64_t allowed = 0;
    // An archiveBytes of 0 turns this limit off. If the product overflows 64 bits, the allowance
    // is beyond what declared can hold, so the comparison is skipped.
    if (limits.archiveBytes != 0 && !__builtin_mul_overflow(limits.archiveBytes, expansionAllowance, &allowed) &&
        declared > allowed)
        throw AppUpdateError::archive("The expanded ZIP is too large.");
    const std::uint64_t capacity = limits.capacity ? limits.capacity(workFolder) : availableCapacity(workFolder);
    // Space equal to the declared size is refused as well; some must remain.
    if (capacity != 0 && capacity <= declared) throw AppUpdateError::archive("There is not enough free disk space.");
    const fs::path staging = workFolder / "extracted";
    // mkdir fails if the folder exists, so files from an earlier attempt cannot mix with this
    // archive's.
    if (::mkdir(staging.c_str(), 0700) != 0) UpdatePaths::throwErrno("cannot create the staging folder", staging);
    // The umask can remove bits from the mode given to mkdir; chmod sets exactly 0700.
    if (::chmod(staging.c_str(), 0700) != 0) UpdatePaths::throwErrno("cannot restrict", staging);
    UpdateArchive::extract(archive, entries, staging, limits.cancelled);
    validateExtractedTree(staging);
    return bundleInsideStaging(findSingleApp(staging), staging);
}

// Returns the resolved path, so later steps work on the real bundle and not on a link to it. The
// staging folder itself is refused, as it lacks the closing slash of the prefix.
fs::path bundleInsideStaging(const fs::path& bundle, const fs::path& staging) {
    const fs::path resolvedApp = resolvingSymlinks(bundle);
    const std::string prefix = resolvingSymlinks(staging).string() + "/";
    if (resolvedApp.string().rfind(prefix, 0) != 0)
        throw AppUpdateError::archive("The app bundle escaped the staging directory.");
    return resolvedApp;
}

// Both checks must pass: the first ties the bundle to the manifest's version and build and to this
// program's architecture, the second ties its signature to the installed app.
void validate(const fs::path& replacement, const fs::path& currentApp, const UpdateManifest& manifest) {
    AppBundleInspector::inspect(replacement, UpdatePaths::bundleIdentifier, manifest.latestVersion, manifest.latestBuild,
                                UpdateEndpoint::architectureName());
    UpdateCodeSignatureValidator::validateReplacement(replacement, currentApp);
}

// Keeps letters, marks, numbers, dot, hyphen and underscore and turns the rest into hyphens, so
// 1.2/3 b becomes 1.2-3-b and a slash cannot add a folder level. The limit of 64 counts code
// points, not bytes.
std::string safeFilenameComponent(std::string_view text) {
    std::u32string result;
    for (char32_t c : text::toUtf32(text)) {
        if (result.size() == 64) break;
        const bool kept = (U_GET_GC_MASK(static_cast<UChar32>(c)) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0 ||
                          c == U'.' || c == U'-' || c == U'_';
        result.push_back(kept ? c : U'-');
    }
    return text::fromUtf32(result);
}

// The copy is checked like a replacement, but against the old version and build, so a damaged or
// incomplete backup throws before its path is returned. The UUID in the name keeps backups of the
// same version apart.
fs::path createBackup(const fs::path& currentApp, const std::string& version, const std::string& build,
                      const Environment& env, const TreeCopier& copy) {
    const fs::path folder = UpdatePaths::backupFolder(env);
    UpdatePaths::createPrivateDirectories(folder);
    if (::chmod(folder.c_str(), 0700) != 0) UpdatePaths::throwErrno("cannot restrict", folder);
    const fs::path backup = folder / ("Zorvy AI-" + safeFilenameComponent(version) + "-" + safeFilenameComponent(build) +
                                      "-" + makeUuid() + ".app");
    if (copy)
        copy(currentApp, backup);
    else
        BundleFiles::copyTree(currentApp, backup);
    struct stat st {};
    // A supplied copier may return without having made anything, so the result is looked up on
    // disk.
    if (::lstat(backup.c_str(), &st) != 0) throw AppUpdateError::archive("The safety backup could not be created.");
    AppBundleInspector::inspect(backup, UpdatePaths::bundleIdentifier, version, build, UpdateEndpoint::architectureName());
    UpdateCodeSignatureValidator::validateReplacement(backup, currentApp);
    return backup;
}

// The first element is the program's own path; after it come option names, each followed by its
// value.
std::vector<std::string> helperCommandLine(const fs::path& helper, pid_t parent, const fs::path& currentApp,
                                           const fs::path& replacement, const fs::path& backup,
                                           const std::string& oldVersion, const std::string& oldBuild,
                                           const UpdateManifest& manifest, const fs::path& failureFile) {
    return {standardized(helper).string(),
            "--parent-pid", std::to_string(parent),
            "--current-app", standardized(currentApp).string(),
            "--replacement-app", standardized(replacement).string(),
            "--backup-app", standardized(backup).string(),
            "--old-version", oldVersion,
            "--old-build", oldBuild,
            "--expected-version", manifest.latestVersion,
            "--expected-build", manifest.latestBuild,
            "--failure-marker", standardized(failureFile).string()};
}

void launchHelper(const fs::path& currentApp, const fs::path& replacement, const fs::path& backup,
                  const std::string& oldVersion, const std::string& oldBuild, const UpdateManifest& manifest,
                  const Environment& env) {
    // The helper comes from the installed app, not from the replacement. It must be a regular
    // file, so a symlink in its place is refused.
    const fs::path helper = currentApp / UpdatePaths::helperFolder / UpdatePaths::helperExecutable;
    struct stat st = UpdatePaths::lstatOrThrow(helper);
    if (!S_ISREG(st.st_mode) || ::access(helper.c_str(), X_OK) != 0)
        throw AppUpdateError::helper("The signed helper is missing from the app bundle.");
    const fs::path failureFile = UpdatePaths::failureFile(env);
    // The folder for the failure file is made before the start, so it exists when the helper
    // receives the path.
    UpdatePaths::createPrivateDirectories(failureFile.parent_path());
    auto command = helperCommandLine(helper, ::getpid(), currentApp, replacement, backup, oldVersion, oldBuild, manifest,
                                     failureFile);
    // spawnDetached gets the helper's path as a separate argument, so the leading program path is
    // dropped from the list.
    command.erase(command.begin());
    try {
        ProcessControl::spawnDetached(helper, command, env.variables());
    } catch (const std::system_error& error) {
        throw AppUpdateError::helper(error.what());
    }
}

}  // namespace zorvy::update::UpdateInstaller
