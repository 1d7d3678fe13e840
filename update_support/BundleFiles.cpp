/*
 * Copies, stages and swaps whole file trees for installing and restoring bundles. replaceItem
 * first tries a direct atomic exchange; when the two paths are on different file systems it makes
 * a folder beside the target, copies the tree into it and exchanges from there. Failures surface
 * as exceptions that carry errno, so the code saves errno around cleanup calls. Errors while
 * deleting leftovers are ignored.
 */
#include "update_support/BundleFiles.h"

#include "update_support/UpdatePaths.h"

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace zorvy::update::BundleFiles {

namespace fs = std::filesystem;
using UpdatePaths::throwErrno;

namespace {

// The destination starts as 0600 and gets its final mode only after all bytes are written. On
// failure the partial file stays for the caller to remove.
void copyFile(const fs::path& from, const fs::path& to, mode_t mode) {
    int in = ::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0) throwErrno("cannot open", from);
    // O_EXCL makes an existing item at the destination an error, so nothing is overwritten.
    int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0) {
        int saved = errno;
        ::close(in);
        errno = saved;
        throwErrno("cannot create", to);
    }
    std::vector<char> buffer(1 << 16);
    bool ok = true;
    while (ok) {
        ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        // write may take fewer bytes than asked. If 65536 were read and 40000 written, the next
        // pass writes the remaining 25536 from offset 40000.
        for (ssize_t done = 0; done < n;) {
            ssize_t w = ::write(out, buffer.data() + done, static_cast<std::size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                ok = false;
                break;
            }
            done += w;
        }
        if (!ok) break;
    }
    int saved = errno;
    // fchmod is not subject to the umask, unlike the mode given to open. The mask 0777 also drops
    // the sticky bit.
    if (ok && ::fchmod(out, mode & 0777) != 0) ok = false, saved = errno;
    // close can report a delayed write error, so it counts as a copy failure unless an earlier one
    // is already recorded.
    if (::close(out) != 0 && ok) ok = false, saved = errno;
    ::close(in);
    if (!ok) {
        errno = saved;
        throwErrno("cannot copy", from);
    }
}

}  // namespace

void copyTree(const fs::path& from, const fs::path& to) {
    struct stat st {};
    if (::lstat(from.c_str(), &st) != 0) throwErrno("cannot read the attributes of", from);
    if (S_ISLNK(st.st_mode)) {
        // readlink adds no terminator and returns the length, to which the buffer is then cut.
        std::string target(static_cast<std::size_t>(st.st_size) + 1, '\0');
        ssize_t n = ::readlink(from.c_str(), target.data(), target.size());
        if (n < 0) throwErrno("cannot read the link", from);
        target.resize(static_cast<std::size_t>(n));
        if (::symlink(target.c_str(), to.c_str()) != 0) throwErrno("cannot create the link", to);
    } else if (S_ISREG(st.st_mode)) {
        copyFile(from, to, st.st_mode);
    } else if (S_ISDIR(st.st_mode)) {
        // Owner write access is needed while the contents are created; a source folder of mode
        // 0555 would otherwise block its own copy. The real mode follows after the children.
        if (::mkdir(to.c_str(), 0700) != 0) throwErrno("cannot create", to);
        DIR* dir = ::opendir(from.c_str());
        if (!dir) throwErrno("cannot read the folder", from);
        // The names are collected and the folder closed before recursing, so deep trees do not
        // hold one open descriptor per level.
        std::vector<std::string> names;
        while (dirent* entry = ::readdir(dir)) {
            std::string name = entry->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        ::closedir(dir);
        for (const auto& name : names) copyTree(from / name, to / name);
        if (::chmod(to.c_str(), st.st_mode & 0777) != 0) throwErrno("cannot set the permissions of", to);
    } else {
        errno = EINVAL;
        throwErrno("cannot copy an item that is no file, folder or link", from);
    }
}

fs::path makeSiblingFolder(const fs::path& location, const std::string& purpose) {
    fs::path parent = UpdatePaths::standardized(location).parent_path();
    // mkdtemp replaces the six X characters in place, so templ ends up holding the real path. For
    // "/a/B.app" and purpose "p" it begins with "/a/.p-".
    std::string templ = (parent / ("." + purpose + "-XXXXXX")).string();
    if (!::mkdtemp(templ.data())) throwErrno("cannot create a folder in", parent);
    if (::chmod(templ.c_str(), 0700) != 0) {
        int saved = errno;
        ::rmdir(templ.c_str());
        errno = saved;
        throwErrno("cannot set the permissions of", templ);
    }
    return templ;
}

void replaceItem(const fs::path& target, const fs::path& replacement) {
    std::error_code ignored;
    if (::renameat2(AT_FDCWD, replacement.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) {
        // After the exchange this path holds the old item. The new one is already installed, so a
        // failed deletion is not reported.
        fs::remove_all(replacement, ignored);
        return;
    }
    // Only a cross-device error leads to the copy; others, such as a missing target, throw with
    // both items unchanged.
    if (errno != EXDEV) throwErrno("cannot replace", target);
    fs::path folder = makeSiblingFolder(target, "ZorvyAI-replace");
    fs::path staged = folder / target.filename();
    try {
        copyTree(replacement, staged);
        if (::renameat2(AT_FDCWD, staged.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) != 0)
            throwErrno("cannot replace", target);
    } catch (...) {
        // The target has not been exchanged here, and the replacement is kept; only the staging
        // folder goes.
        fs::remove_all(folder, ignored);
        throw;
    }
    fs::remove_all(folder, ignored);
    fs::remove_all(replacement, ignored);
}

}  // namespace zorvy::update::BundleFiles
