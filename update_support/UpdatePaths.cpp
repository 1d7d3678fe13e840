/*
 * Works out where the update data lives below the user's data folder and provides the file
 * operations around it: hashing, private folders and atomic writes. The locations are built on
 * supportFolder(), so asking for one also creates the data folder when it is missing and can
 * throw. Failed system calls become a filesystem_error through throwErrno, which reads errno at
 * that moment.
 */
#include "update_support/UpdatePaths.h"

#include "common/Environment.h"
#include "common/FileSync.h"
#include "common/Sha256.h"
#include "common/Uuid.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace zorvy::update::UpdatePaths {

namespace fs = std::filesystem;

void throwErrno(const std::string& what, const fs::path& path) {
    throw fs::filesystem_error(what, path, std::error_code(errno, std::generic_category()));
}

std::string fileSha256(const fs::path& path, std::uint64_t* size) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) throwErrno("cannot open", path);
    Sha256Hasher hasher;
    std::vector<char> buffer(1 << 16);
    std::uint64_t total = 0;
    while (true) {
        ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // close may overwrite errno, so the cause of the failed read is kept for throwErrno.
            int saved = errno;
            ::close(fd);
            errno = saved;
            throwErrno("cannot read", path);
        }
        if (n == 0) break;
        hasher.update(buffer.data(), static_cast<std::size_t>(n));
        total += static_cast<std::uint64_t>(n);
    }
    ::close(fd);
    if (size) *size = total;
    return hasher.finishHex();
}

struct stat lstatOrThrow(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) throwErrno("cannot read the attributes of", path);
    return st;
}

fs::path applicationSupportDirectory(const Environment& env) {
    fs::path folder = standardized(env.dataHome());
    fs::create_directories(folder);
    return folder;
}

fs::path supportFolder(const Environment& env) { return applicationSupportDirectory(env) / bundleIdentifier; }
fs::path failureFile(const Environment& env) { return supportFolder(env) / failureFileName; }
fs::path failedBuildFile(const Environment& env) { return supportFolder(env) / failedBuildFileName; }

std::string failedBuildRecord(const std::string& version, const std::string& build) {
    return version + "\n" + build + "\n";
}

// For "1.2\n34\n" the line ends are at 3 and 6 and the size is 7, giving "1.2" and "34". An empty
// line, a missing last newline or anything after the second line yields nothing.
std::optional<std::pair<std::string, std::string>> parseFailedBuildRecord(const std::string& text) {
    const auto first = text.find('\n');
    if (first == std::string::npos || first == 0) return std::nullopt;
    const auto second = text.find('\n', first + 1);
    if (second == std::string::npos || second == first + 1 || second + 1 != text.size()) return std::nullopt;
    return std::make_pair(text.substr(0, first), text.substr(first + 1, second - first - 1));
}
fs::path backupFolder(const Environment& env) { return supportFolder(env) / backupFolderName; }
fs::path workRoot(const Environment& env) { return supportFolder(env) / workFolderName; }

fs::path makeWorkDirectory(const Environment& env) {
    fs::path root = workRoot(env);
    createPrivateDirectories(root);
    fs::path folder = root / makeUuid();
    // Unlike createPrivateDirectories, this fails on an existing folder, so the one returned is
    // newly made. The umask can take bits from the mode, and the chmod then sets exactly 0700.
    if (::mkdir(folder.c_str(), 0700) != 0) throwErrno("cannot create the update work folder", folder);
    if (::chmod(folder.c_str(), 0700) != 0) throwErrno("cannot restrict the update work folder", folder);
    return folder;
}

fs::path standardized(const fs::path& path) {
    fs::path p = path.is_absolute() ? path : fs::current_path() / path;
    // Purely textual: "/a/link/.." becomes "/a" wherever the link points. Normalising "/a/b/"
    // keeps the final separator, leaving no file name, and the loop steps up to "/a/b"; the root
    // test stops it at "/".
    p = p.lexically_normal();
    while (!p.has_filename() && p != p.root_path()) p = p.parent_path();
    return p;
}

fs::path resolvingSymlinks(const fs::path& path) {
    std::error_code ec;
    fs::path resolved = fs::weakly_canonical(standardized(path), ec);
    // A failure such as a loop of links is not reported; the caller gets the path unresolved.
    if (ec) return standardized(path);
    return standardized(resolved);
}

void createPrivateDirectories(const fs::path& folder) {
    fs::path current;
    for (const auto& part : standardized(folder)) {
        current /= part;
        // The walk starts at the root, so existing parents, the root included, answer EEXIST and
        // are passed over.
        if (::mkdir(current.c_str(), 0700) != 0 && errno != EEXIST) throwErrno("cannot create folder", current);
    }
}

void writeFileAtomically(const fs::path& target, const std::string& bytes, bool replace) {
    fs::path folder = target.parent_path();
    // The temporary file sits in the target's own folder because a rename works only within one
    // filesystem.
    std::string templ = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
    int fd = ::mkstemp(templ.data());
    if (fd < 0) throwErrno("cannot create a temporary file", folder);
    fs::path temp(templ);
    auto fail = [&](const char* what, const fs::path& path) {
        int saved = errno;
        ::unlink(temp.c_str());
        errno = saved;
        throwErrno(what, path);
    };
    if (::fchmod(fd, 0600) != 0) {
        ::close(fd);
        fail("cannot set permissions", temp);
    }
    std::size_t written = 0;
    while (written < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        // A write of 0 bytes counts as a failure; repeating it could loop forever.
        if (n <= 0) {
            ::close(fd);
            fail("cannot write", temp);
        }
        written += static_cast<std::size_t>(n);
    }
    // Flushed before the rename, so that after a crash the target's name does not lead to
    // unfinished content.
    if (const int error = fileSync::syncDescriptor(fd, temp)) {
        ::close(fd);
        // The sync hands back its error as a return value, while fail() takes it from errno.
        errno = error;
        fail("cannot write", temp);
    }
    if (::close(fd) != 0) fail("cannot write", temp);
    int rc = replace ? ::rename(temp.c_str(), target.c_str())
                     : ::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
    if (rc != 0) fail("cannot move the new file into place", target);
    // The new file is in place; a folder that cannot be flushed does not undo the write.
    (void)fileSync::syncFolder(folder);
}

}  // namespace zorvy::update::UpdatePaths
