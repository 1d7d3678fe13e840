/*
 * Turns the helper's argument vector into a checked HelperArguments, or throws before the update
 * has changed the installed app. The checks run from cheap to costly: argument count and flags,
 * process id, paths and versions as text, then the folders on disk. Paths are standardised first,
 * so later comparisons work on one spelling, and the backup and replacement are tested again with
 * symbolic links resolved. The work folder found by replacementWorkFolder is later deleted, so the
 * rules on where it may lie protect everything outside it.
 */
#include "update_helper/HelperArguments.h"

#include "update_helper/HelperError.h"
#include "update_support/UpdatePaths.h"
#include "update_support/UpdateVersion.h"

#include <cerrno>
#include <climits>
#include <map>
#include <sys/stat.h>

namespace zorvy::update {

namespace fs = std::filesystem;
using UpdatePaths::resolvingSymlinks;
using UpdatePaths::standardized;

namespace {

// The length of this table also sets the accepted argument count: nine pairs plus the program path
// make 19.
const char* const allowedFlags[] = {"--parent-pid",      "--current-app",   "--replacement-app",
                                    "--backup-app",      "--old-version",   "--old-build",
                                    "--expected-version", "--expected-build", "--failure-marker"};

// Reads an optional sign and decimal digits, nothing else. On failure `out` keeps its old value.
bool parsePID(const std::string& text, pid_t& out) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // Refuses both an empty text and a lone sign.
    if (i == text.size()) return false;
    long long value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        value = value * 10 + (text[i] - '0');
        // Stopping here keeps the long long far from overflow however many digits follow. One more
        // than INT_MAX is let through because "-2147483648" is a valid int; without the minus sign
        // the range test after the loop refuses it.
        if (value > static_cast<long long>(INT_MAX) + 1) return false;
    }
    if (negative) value = -value;
    if (value > INT_MAX || value < INT_MIN) return false;
    out = static_cast<pid_t>(value);
    return true;
}

// Does not follow a symbolic link, so a link in place of a folder fails the S_ISDIR tests in
// parse.
struct stat lstatOrThrow(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) UpdatePaths::throwErrno("cannot read the attributes of", path);
    return st;
}

// Changes ASCII letters only, so the result does not depend on the locale.
std::string lowercased(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// The first component of `path` below `root` when `path` lies at least two levels below
// it; empty otherwise.
fs::path workFolderComponent(const fs::path& path, const fs::path& root) {
    // Works on the text of the paths alone. With root /w, "/w/a/Z.app" gives "a/Z.app" and so "a";
    // "/w/a" has one component and is refused.
    fs::path relative = path.lexically_relative(root);
    if (relative.empty()) return {};
    auto it = relative.begin();
    fs::path first = *it;
    // A path outside the root starts with "..", and the root itself gives ".".
    if (first == ".." || first == "." || first.empty()) return {};
    if (std::distance(relative.begin(), relative.end()) < 2) return {};
    return first;
}

}  // namespace

// Standardised like the parsed marker, because parse compares the two for equality.
fs::path HelperArguments::expectedFailureMarkerURL(const Environment& env) {
    return standardized(UpdatePaths::failureFile(env));
}

fs::path HelperArguments::replacementWorkFolder(const Environment& env) const {
    fs::path root = standardized(UpdatePaths::workRoot(env));
    // Repeats the containment test on the text of the path, so an instance that did not come from
    // parse cannot name a folder elsewhere for deletion.
    fs::path first = workFolderComponent(standardized(replacementApp), root);
    if (first.empty()) throw HelperError("the replacement path is outside the update work directory");
    return root / first;
}

HelperArguments HelperArguments::parse(const std::vector<std::string>& arguments, const Environment& env) {
    const std::size_t flagCount = std::size(allowedFlags);
    // With the exact count, known flags and no duplicates, nine pairs must cover all nine flags.
    if (arguments.size() != flagCount * 2 + 1) throw HelperError("the helper argument count is invalid");

    std::map<std::string, std::string> values;
    // Starts at 1 to skip the program path; flags stand at odd positions, values at even ones.
    for (std::size_t i = 1; i + 1 < arguments.size(); i += 2) {
        const std::string& flag = arguments[i];
        const std::string& value = arguments[i + 1];
        bool known = false;
        for (const char* allowed : allowedFlags) known = known || flag == allowed;
        if (!known || values.count(flag) || value.empty()) throw HelperError("the helper arguments are malformed");
        values[flag] = value;
    }
    auto required = [&](const std::string& flag) -> const std::string& {
        auto it = values.find(flag);
        if (it == values.end()) throw HelperError("missing argument " + flag);
        return it->second;
    };
    auto absoluteURL = [&](const std::string& flag) {
        const std::string& value = required(flag);
        // A NUL would end the path early in system calls, so the path used would differ from the
        // one checked.
        if (value.empty() || value.front() != '/' || value.find('\0') != std::string::npos)
            throw HelperError(flag + " is not an absolute path");
        return standardized(fs::path(value));
    };

    HelperArguments args;
    // Zero and negative ids address process groups in signal calls, and 1 is the init process;
    // none can be the application.
    if (!parsePID(required("--parent-pid"), args.parentPID) || args.parentPID <= 1)
        throw HelperError("invalid parent PID");
    args.currentApp = absoluteURL("--current-app");
    args.replacementApp = absoluteURL("--replacement-app");
    args.backupApp = absoluteURL("--backup-app");
    args.oldVersion = required("--old-version");
    args.oldBuild = required("--old-build");
    args.expectedVersion = required("--expected-version");
    args.expectedBuild = required("--expected-build");
    args.failureMarker = absoluteURL("--failure-marker");

    const char* consistency = "the helper paths or versions failed validation";
    // The three bundles are moved or copied over one another, so two equal paths would destroy the
    // copy needed for recovery.
    if (args.currentApp == args.replacementApp || args.currentApp == args.backupApp ||
        args.replacementApp == args.backupApp)
        throw HelperError(consistency);
    for (const std::string* version : {&args.oldVersion, &args.oldBuild, &args.expectedVersion, &args.expectedBuild})
        if (!UpdateVersion::isNumericDotted(*version)) throw HelperError(consistency);
    // The marker is later written and deleted, so the caller may only name the fixed location.
    if (args.failureMarker != expectedFailureMarkerURL(env)) throw HelperError(consistency);

    const fs::path backups = standardized(UpdatePaths::backupFolder(env));
    struct stat st = lstatOrThrow(backups);
    const char* outsideBackups = "the backup path is outside the restricted backup directory";
    if (!S_ISDIR(st.st_mode)) throw HelperError(outsideBackups);
    // The backup must be a direct child: for a folder /b, "/b/x/Z.app" fails because its parent is
    // /b/x.
    if (standardized(args.backupApp.parent_path()) != backups) throw HelperError(outsideBackups);
    // The same test on the resolved path catches a link inside the folder that points elsewhere.
    if (standardized(resolvingSymlinks(args.backupApp).parent_path()) != resolvingSymlinks(backups))
        throw HelperError(outsideBackups);
    if (lowercased(args.backupApp.extension().string()) != ".app") throw HelperError(outsideBackups);

    // The replacement's work folder is deleted after a healthy update, so it must be a
    // folder of the update work root, also with symbolic links resolved.
    const fs::path work = standardized(UpdatePaths::workRoot(env));
    struct stat wst = lstatOrThrow(work);
    const char* outsideWork = "the replacement path is outside the update work directory";
    if (!S_ISDIR(wst.st_mode)) throw HelperError(outsideWork);
    if (workFolderComponent(args.replacementApp, work).empty()) throw HelperError(outsideWork);
    // A link below the work root could still lead out of it, so the resolved replacement must also
    // lie two levels below the resolved root.
    if (workFolderComponent(resolvingSymlinks(args.replacementApp), resolvingSymlinks(work)).empty())
        throw HelperError(outsideWork);
    return args;
}

}  // namespace zorvy::update
