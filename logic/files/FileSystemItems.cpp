/*
 * Inspects, copies, removes, reads and replaces file system items, mostly through open descriptors
 * of their parent folders. A path is resolved once into an ItemBeneath (parent descriptor, name,
 * path for messages), and the functions ending in At then act on that one name, so a later rename
 * higher up can't redirect them. Replacements prepare the new bytes in the target's folder, flush
 * them, rename them over the target and then flush the folder or defer that; this order keeps
 * either the old or the new file whole after a crash. Failed system calls are mostly thrown as
 * filesystem_error with their errno.
 */
#include "files/FileSystemItems.h"

#include "common/AgentSettings.h"
#include "common/FileRead.h"
#include "common/FileSync.h"
#include "common/Sha256.h"
#include "common/Text.h"
#include "files/FaultPoint.h"
#include "tools/ToolContractError.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/openat2.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <utility>
#include <vector>

namespace zorvy::files {

namespace fs = std::filesystem;

namespace {

// `err` is taken by value, so closing descriptors while the exception unwinds can't change the
// code that is reported.
[[noreturn]] void fail(const char* what, const fs::path& path, int err) {
    throw fs::filesystem_error(what, path, std::error_code(err, std::system_category()));
}

// Closes a descriptor on every path out of a scope.
class Fd {
public:
    // A value of -1 stands for no descriptor, which lets the result of a failed open be stored and
    // tested through get().
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    void reset() {
        // The test and the -1 below make repeated calls harmless.
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    // Hands the descriptor on; this object no longer closes it.
    int release() { return std::exchange(fd_, -1); }
    // Closes now and reports a failed close (the last chance to see a write error).
    int close() {
        // Gives 0 when nothing is held. The descriptor is forgotten even if closing failed,
        // because Linux has released the number by then and a second close could hit a file opened
        // since.
        int rc = fd_ >= 0 ? ::close(fd_) : 0;
        fd_ = -1;
        return rc;
    }

private:
    int fd_;
};

// Returns only when all bytes are written; otherwise it throws. A size of 0 writes nothing.
void writeAll(int fd, const char* data, std::size_t size, const fs::path& path) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            // Interrupted before any byte was taken, so the same range is tried again.
            if (errno == EINTR) continue;
            fail("could not write", path, errno);
        }
        // A write may accept less than it was given: if 4 of 10 bytes go through, the next turn
        // starts 4 bytes further on with 6 left.
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

// Copies every byte of `in` (from offset 0) to `out`: a clone where offered, else
// copy_file_range, else read and write.
void copyBytes(int in, int out, const fs::path& source) {
    // A clone shares the whole file's blocks in one call. Any failure just leads on to the next
    // method, since nothing has been written.
    if (::ioctl(out, FICLONE, in) == 0) return;
    struct stat st {};
    if (::fstat(in, &st) != 0) fail("could not read attributes", source, errno);
    // With an offset of its own the call leaves the file position of `in` alone, so the read loop
    // below still starts at byte 0 if it is needed.
    off_t inOff = 0;
    bool rangeWorks = true;
    while (rangeWorks) {
        // Asks for up to 1 GiB a turn. The kernel may copy less and moves `inOff` by what it did,
        // so the loop goes on until 0 signals the end.
        ssize_t n = ::copy_file_range(in, &inOff, out, nullptr, 1 << 30, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == ENOSYS || errno == EXDEV || errno == EINVAL || errno == EOPNOTSUPP) {
                // Changing methods is possible only before the first byte. After a partial copy
                // the read loop would start again at 0 and append the beginning a second time.
                if (inOff != 0) fail("could not copy", source, errno);
                rangeWorks = false;
                break;
            }
            fail("could not copy", source, errno);
        }
        if (n == 0) return;
    }
    // Plain copying in pieces of 1 MiB, for pairs of files that support neither shortcut.
    std::vector<char> buffer(1 << 20);
    for (;;) {
        ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            fail("could not read", source, errno);
        }
        if (n == 0) return;
        writeAll(out, buffer.data(), static_cast<std::size_t>(n), source);
    }
}

// Extended attributes (and so ACLs) of one item, by path without following a final link;
// attributes the destination refuses are skipped, since metadata that can't be kept must
// not stop the copy.
void copyXattrs(const fs::path& source, const fs::path& destination) {
    // The first call, with size 0, merely asks how much room the names need. No attributes, or a
    // file system without them, ends the copy quietly.
    ssize_t size = ::llistxattr(source.c_str(), nullptr, 0);
    if (size <= 0) return;
    std::vector<char> names(static_cast<std::size_t>(size));
    // The list may have changed since it was measured, so the size is taken again from this call.
    // If it has outgrown the buffer, the call fails and no attributes are copied.
    size = ::llistxattr(source.c_str(), names.data(), names.size());
    if (size <= 0) return;
    for (std::size_t i = 0; i < static_cast<std::size_t>(size);) {
        const char* name = names.data() + i;
        // The names lie one after another, each ended by a zero byte: in `user.a`, `user.b` the
        // second starts at 6 + 1 = 7.
        i += std::strlen(name) + 1;
        ssize_t vsize = ::lgetxattr(source.c_str(), name, nullptr, 0);
        if (vsize < 0) continue;
        // The extra byte keeps the buffer from having size 0 for an empty value, which the next
        // call would take as another question about the length.
        std::vector<char> value(static_cast<std::size_t>(vsize) + 1);
        vsize = ::lgetxattr(source.c_str(), name, value.data(), value.size());
        // The attribute disappeared or outgrew the buffer in the meantime; it is skipped and the
        // others are still copied.
        if (vsize < 0) continue;
        (void)::lsetxattr(destination.c_str(), name, value.data(), static_cast<std::size_t>(vsize), 0);
    }
}

// The same between two open descriptors.
void copyXattrsFd(int source, int destination) {
    ssize_t size = ::flistxattr(source, nullptr, 0);
    if (size <= 0) return;
    std::vector<char> names(static_cast<std::size_t>(size));
    size = ::flistxattr(source, names.data(), names.size());
    if (size <= 0) return;
    for (std::size_t i = 0; i < static_cast<std::size_t>(size);) {
        const char* name = names.data() + i;
        i += std::strlen(name) + 1;
        ssize_t vsize = ::fgetxattr(source, name, nullptr, 0);
        if (vsize < 0) continue;
        // One spare byte for the same reason as in copyXattrs: a buffer of size 0 would ask for
        // the length, not the value.
        std::vector<char> value(static_cast<std::size_t>(vsize) + 1);
        vsize = ::fgetxattr(source, name, value.data(), value.size());
        if (vsize < 0) continue;
        (void)::fsetxattr(destination, name, value.data(), static_cast<std::size_t>(vsize), 0);
    }
}

// A path that names `name` inside the folder descriptor without depending on the folder's
// own path, for the calls that have no *at() form.
std::string procPath(int dirfd, const std::string& name) {
    return "/proc/self/fd/" + std::to_string(dirfd) + "/" + name;
}

// Describes a link itself, not what it leads to. A missing item is an error here, unlike in
// itemKindAt; `shown` serves the message alone.
struct stat statAt(int dirfd, const std::string& name, const fs::path& shown) {
    struct stat st {};
    if (::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) fail("could not read attributes", shown, errno);
    return st;
}

// Creates the copy private, then gives it content, attributes, owner, mode and times. That order
// matters, as several of these steps undo or block another one when done earlier.
void copyRegularAt(const ItemBeneath& source, const ItemBeneath& destination, fileSync::FlushGroup* flushes) {
    // Non-blocking, so a pipe that took the file's place can't stall the open.
    Fd in(::openat(source.parent.fd(), source.name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (in.get() < 0) fail("could not open", source.path, errno);
    struct stat st {};
    if (::fstat(in.get(), &st) != 0) fail("could not read attributes", source.path, errno);
    // Checks the file that was actually opened, so a change of the name since the caller looked at
    // its kind is noticed.
    if (!S_ISREG(st.st_mode)) fail("could not copy", source.path, EINVAL);
    // O_EXCL demands a free name, so nothing existing is written over or followed. Mode 0600 keeps
    // the content from other users until the final mode is set.
    Fd out(::openat(destination.parent.fd(), destination.name.c_str(),
                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (out.get() < 0) fail("could not create", destination.path, errno);
    copyBytes(in.get(), out.get(), source.path);
    // Comes before the mode, since a read-only mode could stop an ordinary user from setting
    // attributes.
    copyXattrsFd(in.get(), out.get());
    (void)::fchown(out.get(), st.st_uid, st.st_gid);
    // Follows the change of owner, which can clear the set-user-ID and set-group-ID bits. The mask
    // drops the file type: 0100644 becomes 0644.
    if (::fchmod(out.get(), st.st_mode & 07777) != 0) fail("could not set permissions", destination.path, errno);
    // Set after the content because writing would move the modification time forward again.
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    (void)::futimens(out.get(), times);
    if (flushes) {
        // The group takes the descriptor over, hence release(). The copy isn't known to be on disk
        // until the caller has waited for the group.
        flushes->adoptDescriptor(out.release(), destination.path);
        return;
    }
    if (const int error = fileSync::syncDescriptor(out.get(), destination.path))
        fail("could not flush", destination.path, error);
    if (out.close() != 0) fail("could not close", destination.path, errno);
}

// Declared ahead because copying a folder and copying its entries call each other.
void copyTreeAt(const ItemBeneath& source, const ItemBeneath& destination, SnapshotKind kind);

// Returns -1 with errno set instead of throwing. Callers read that errno, and walkBeneath uses it
// to recognise a link, since a final link is refused and not followed.
int openFolderAt(int dirfd, const std::string& name) {
    return ::openat(dirfd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// The names in an open folder other than "." and "..".
std::vector<std::string> entryNames(int folderFd, const fs::path& shown) {
    // closedir closes the descriptor it was given, so it gets a duplicate. The duplicate shares
    // the reading position with `folderFd`, so a descriptor that was listed once would yield
    // nothing more until it is rewound or opened anew.
    int listFd = ::dup(folderFd);
    if (listFd < 0) fail("could not list", shown, errno);
    DIR* dir = ::fdopendir(listFd);
    if (!dir) {
        int err = errno;
        ::close(listFd);
        fail("could not list", shown, err);
    }
    // The names are collected completely before anything is done with them, so callers may remove
    // entries without disturbing the reading.
    std::vector<std::string> names;
    // readdir returns null both at the end and on an error; only errno tells them apart, so it
    // must start at 0.
    errno = 0;
    while (struct dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(std::move(name));
    }
    // Saved now because closedir may overwrite errno.
    int readErr = errno;
    ::closedir(dir);
    if (readErr != 0) fail("could not list", shown, readErr);
    return names;
}

// Makes the new folder, fills it, and puts the source's metadata on it last. Four descriptors stay
// open per level while the levels below are copied.
void copyDirectoryAt(const ItemBeneath& source, const ItemBeneath& destination) {
    // Taken before the folder is listed, as listing may change its access time.
    struct stat st = statAt(source.parent.fd(), source.name, source.path);
    if (!S_ISDIR(st.st_mode)) fail("could not copy", source.path, ENOTDIR);
    FolderHandle from(openFolderAt(source.parent.fd(), source.name), source.path);
    if (from.fd() < 0) fail("could not open folder", source.path, errno);
    // Starts writable for its owner, since a source mode such as 0500 would prevent entries from
    // being created in it.
    if (::mkdirat(destination.parent.fd(), destination.name.c_str(), 0700) != 0)
        fail("could not create folder", destination.path, errno);
    FolderHandle to(openFolderAt(destination.parent.fd(), destination.name), destination.path);
    if (to.fd() < 0) fail("could not open folder", destination.path, errno);
    for (const auto& name : entryNames(from.fd(), source.path)) {
        // An ItemBeneath owns its parent descriptor and closes it, so each entry gets duplicates
        // and `from` and `to` stay open.
        ItemBeneath childFrom{FolderHandle(::dup(from.fd()), source.path), name, source.path / name};
        ItemBeneath childTo{FolderHandle(::dup(to.fd()), destination.path), name, destination.path / name};
        if (childFrom.parent.fd() < 0 || childTo.parent.fd() < 0) fail("could not copy", source.path, errno);
        // The kind is read without following links, so a link inside the folder is copied as a
        // link.
        copyTreeAt(childFrom, childTo, itemKindAt(from.fd(), name));
    }
    // Metadata waits until the entries are in: adding them changes the modification time, and a
    // restrictive mode would have blocked them.
    copyXattrsFd(from.fd(), to.fd());
    (void)::fchown(to.fd(), st.st_uid, st.st_gid);
    if (::fchmod(to.fd(), st.st_mode & 07777) != 0) fail("could not set permissions", destination.path, errno);
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    (void)::futimens(to.fd(), times);
    // EINVAL is accepted because some file systems can't flush a folder; that must not fail the
    // copy.
    if (const int error = fileSync::syncDescriptor(to.fd(), destination.path); error != 0 && error != EINVAL)
        fail("could not flush", destination.path, error);
}

void copySymlinkAt(const ItemBeneath& source, const ItemBeneath& destination) {
    struct stat st = statAt(source.parent.fd(), source.name, source.path);
    // The reported size of a link is the length of its target, and the extra byte shows whether
    // the text fitted: a size of 5 gives a buffer of 6. A size of 0 gives 256.
    std::vector<char> target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
    for (;;) {
        ssize_t n = ::readlinkat(source.parent.fd(), source.name.c_str(), target.data(), target.size());
        if (n < 0) fail("could not read link", source.path, errno);
        // A completely filled buffer may hold a cut-off target, so it is doubled and read again.
        if (static_cast<std::size_t>(n) < target.size()) {
            target.resize(static_cast<std::size_t>(n));
            break;
        }
        target.resize(target.size() * 2);
    }
    // The target text is kept as it is, so a relative link is resolved from its new folder.
    std::string text(target.begin(), target.end());
    if (::symlinkat(text.c_str(), destination.parent.fd(), destination.name.c_str()) != 0)
        fail("could not create link", destination.path, errno);
    (void)::fchownat(destination.parent.fd(), destination.name.c_str(), st.st_uid, st.st_gid, AT_SYMLINK_NOFOLLOW);
    // The link's own times are set, not its target's. No mode is copied, since a link on Linux has
    // no permissions of its own to change.
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    (void)::utimensat(destination.parent.fd(), destination.name.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// Recreates a pipe, socket or device from its type and device number without opening it, as an
// open could block or have an effect on the device.
void copySpecialAt(const ItemBeneath& source, const ItemBeneath& destination) {
    struct stat st = statAt(source.parent.fd(), source.name, source.path);
    if (::mknodat(destination.parent.fd(), destination.name.c_str(), (st.st_mode & S_IFMT) | 0600, st.st_rdev) != 0)
        fail("could not recreate special file", destination.path, errno);
    // The item isn't open, so its attributes are reached by path, through the folder descriptors
    // in /proc.
    copyXattrs(procPath(source.parent.fd(), source.name), procPath(destination.parent.fd(), destination.name));
    (void)::fchownat(destination.parent.fd(), destination.name.c_str(), st.st_uid, st.st_gid, AT_SYMLINK_NOFOLLOW);
    if (::fchmodat(destination.parent.fd(), destination.name.c_str(), st.st_mode & 07777, AT_SYMLINK_NOFOLLOW) != 0)
        fail("could not set permissions", destination.path, errno);
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    (void)::utimensat(destination.parent.fd(), destination.name.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// Without a flush group, a regular file is flushed before its copy returns. `kind` is what the
// caller saw; absent becomes ENOENT.
void copyTreeAt(const ItemBeneath& source, const ItemBeneath& destination, SnapshotKind kind) {
    switch (kind) {
        case SnapshotKind::file: copyRegularAt(source, destination, nullptr); return;
        case SnapshotKind::directory: copyDirectoryAt(source, destination); return;
        case SnapshotKind::symbolicLink: copySymlinkAt(source, destination); return;
        case SnapshotKind::other: copySpecialAt(source, destination); return;
        case SnapshotKind::absent: fail("could not copy", source.path, ENOENT);
    }
}

// Empties the folder depth first, then removes it. Entries are reached through the open folder, so
// a folder replaced by a link is not descended into.
void removeTreeAt(int dirfd, const std::string& name, const fs::path& shown) {
    {
        FolderHandle folder(openFolderAt(dirfd, name), shown);
        if (folder.fd() < 0) fail("could not remove", shown, errno);
        for (const auto& child : entryNames(folder.fd(), shown)) {
            struct stat st {};
            if (::fstatat(folder.fd(), child.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
                // Someone else removed the entry in the meantime, which is the result wanted
                // anyway.
                if (errno == ENOENT) continue;
                fail("could not remove", shown / child, errno);
            }
            if (S_ISDIR(st.st_mode))
                removeTreeAt(folder.fd(), child, shown / child);
            else if (::unlinkat(folder.fd(), child.c_str(), 0) != 0 && errno != ENOENT)
                fail("could not remove", shown / child, errno);
        }
    }
    // The block above has closed the folder's descriptor by now. An entry added since the listing
    // makes this fail, as the folder isn't empty.
    if (::unlinkat(dirfd, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) fail("could not remove", shown, errno);
}

// ---- Opening folders below a root

#ifndef SYS_openat2
#define SYS_openat2 437
#endif

// Shared by all threads, and therefore atomic. Set, it sends every later openFolderBeneath call
// that has names to walk through walkBeneath, even where openat2 exists.
std::atomic<bool> gForceComponentWalk{false};
// Set when the kernel first answers ENOSYS, so later calls go directly to the walk; it isn't
// cleared again.
std::atomic<bool> gOpenat2Missing{false};

bool isSameOrBelow(const std::string& path, const std::string& root) {
    if (path == root) return true;
    if (root == "/") return !path.empty() && path.front() == '/';
    // The slash test separates neighbours with a common beginning: `/a/bc` starts with `/a/b`, but
    // its next character is `c`, so it isn't below it. The root `/` has no such slash after it and
    // is handled above.
    return path.size() > root.size() && path.compare(0, root.size(), root) == 0 && path[root.size()] == '/';
}

// The names leading from `root` to `folder`, both standardised; EXDEV when the folder is
// not the root or below it.
std::vector<std::string> componentsBelow(const fs::path& root, const fs::path& folder) {
    const std::string r = standardizedPath(root).string();
    const std::string f = standardizedPath(folder).string();
    // EXDEV is also what openat2 reports for a path that leaves its root, so both cases look alike
    // to callers.
    if (!isSameOrBelow(f, r)) fail("could not open folder", folder, EXDEV);
    std::vector<std::string> out;
    if (f == r) return out;
    // Skips the root and its slash: for `/data` and `/data/x/y` the text from position 6 is `x/y`,
    // giving two names. An empty list means the root itself.
    std::string rest = f.substr(r == "/" ? 1 : r.size() + 1);
    for (auto& part : text::split(rest, "/"))
        if (!part.empty() && part != ".") out.push_back(std::move(part));
    return out;
}

// openat2 below `dirfd`; -1 with errno ENOSYS where the kernel lacks it.
int openBeneath(int dirfd, const std::string& relative) {
    // Zeroed, as the kernel rejects the call if fields it doesn't expect hold anything. Links are
    // followed as long as they stay below `dirfd`; the magic links of /proc are refused.
    struct open_how how {};
    how.flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    // A rename elsewhere during the lookup makes the kernel answer EAGAIN: try a few times.
    for (int attempt = 0;; ++attempt) {
        long fd = ::syscall(SYS_openat2, dirfd, relative.c_str(), &how, sizeof how);
        // Attempts 0 to 63 may repeat, so after 65 tries in all the EAGAIN goes to the caller.
        if (fd < 0 && errno == EAGAIN && attempt < 64) continue;
        return static_cast<int>(fd);
    }
}

// The O_NOFOLLOW walk: each name is opened in the folder reached so far. A relative link is
// read and its names walked in its place ("..": back to the folder before), never above the
// root; an absolute link, a climb above the root and more than 40 links fail, as openat2
// with RESOLVE_BENEATH would. Folders are created only for the names of `parts`, never for
// a link's target.
FolderHandle walkBeneath(FolderHandle root, const std::vector<std::string>& parts, bool createMissing) {
    struct Name {
        std::string text;
        bool fromLink;
    };
    std::vector<Name> pending;  // names still to walk, the next one last
    // Pushed in reverse so that the next name is at the back: `a/b` is stored as b, a.
    for (auto it = parts.rbegin(); it != parts.rend(); ++it) pending.push_back({*it, false});
    // The folders opened on the way, the root first. A ".." steps back along this list and doesn't
    // ask the file system for a parent, so it can't lead out even if a folder has been moved.
    std::vector<FolderHandle> reached;
    reached.push_back(std::move(root));
    int links = 0;
    while (!pending.empty()) {
        Name next = std::move(pending.back());
        pending.pop_back();
        if (next.text.empty() || next.text == ".") continue;
        const fs::path shown = reached.back().path() / next.text;
        if (next.text == "..") {
            // Only the root is left, so another step up would leave it.
            if (reached.size() == 1) fail("could not open folder", shown, EXDEV);
            reached.pop_back();
            continue;
        }
        const int here = reached.back().fd();
        int fd = openFolderAt(here, next.text);
        if (fd < 0 && errno == ENOENT && createMissing && !next.fromLink) {
            // EEXIST means another process or thread was quicker; the folder is then opened like
            // any other. The umask reduces 0777.
            if (::mkdirat(here, next.text.c_str(), 0777) != 0 && errno != EEXIST)
                fail("could not create folder", shown, errno);
            fd = openFolderAt(here, next.text);
        }
        if (fd >= 0) {
            reached.emplace_back(fd, shown);
            continue;
        }
        // Kept because the fstatat call below may change errno.
        const int err = errno;
        struct stat st {};
        // Opening a link this way fails with ELOOP or ENOTDIR, but a plain file gives ENOTDIR too,
        // so the entry's type decides. Whatever isn't a link fails with the first error.
        if ((err != ELOOP && err != ENOTDIR) || ::fstatat(here, next.text.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISLNK(st.st_mode))
            fail("could not open folder", shown, err);
        if (++links > 40) fail("could not open folder", shown, ELOOP);
        std::vector<char> buffer(4096);
        const ssize_t n = ::readlinkat(here, next.text.c_str(), buffer.data(), buffer.size() - 1);
        if (n < 0) fail("could not read link", shown, errno);
        const std::string target(buffer.data(), static_cast<std::size_t>(n));
        if (target.empty() || target.front() == '/') fail("could not open folder", shown, EXDEV);
        const auto names = text::split(target, "/");
        // The target's names go before the rest of the path. Walking `a/b` where `b` links to
        // `../c` pushes c, then ..; the .. drops `a` from the list and `c` is opened in the root.
        for (auto it = names.rbegin(); it != names.rend(); ++it) pending.push_back({*it, true});
    }
    // Hands out the last folder; the others are closed along with the list.
    return std::move(reached.back());
}

}  // namespace

// ---------------------------------------------------------------- folder descriptors

FolderHandle::~FolderHandle() {
    if (fd_ >= 0) ::close(fd_);
}

FolderHandle::FolderHandle(FolderHandle&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_)) {
    // Otherwise both objects would close the same descriptor.
    other.fd_ = -1;
}

FolderHandle& FolderHandle::operator=(FolderHandle&& other) noexcept {
    if (this != &other) {
        // Gives up the descriptor held so far; the check for self-assignment keeps this from
        // closing the one being moved.
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        path_ = std::move(other.path_);
        other.fd_ = -1;
    }
    return *this;
}

void useComponentWalkForTesting(bool on) { gForceComponentWalk.store(on); }

// Tries openat2 first, which lets the kernel keep the lookup below the root, and falls back to
// walkBeneath where it is missing. Both end in an open folder or an exception.
FolderHandle openFolderBeneath(const fs::path& root, const fs::path& folder, bool createMissing) {
    const std::vector<std::string> parts = componentsBelow(root, folder);
    // The root's own last name must not be a link, or the open fails.
    FolderHandle base(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC), standardizedPath(root));
    if (base.fd() < 0) fail("could not open folder", root, errno);
    if (parts.empty()) return base;
    if (!gForceComponentWalk.load() && !gOpenat2Missing.load()) {
        // Each prefix is opened from the root, so a link anywhere on the way may lead
        // elsewhere inside the root but never out of it.
        std::string prefix;
        // A duplicate, because `base` is still needed as the starting point of each lookup and of
        // the fallback.
        FolderHandle current(::dup(base.fd()), base.path());
        bool available = true;
        for (std::size_t i = 0; i < parts.size() && available; ++i) {
            // Grows as a, a/b, a/b/c for the names a, b and c.
            prefix += (i ? "/" : "") + parts[i];
            const fs::path shown = base.path() / prefix;
            // Only the last prefix when nothing needs creating: one call for the whole walk.
            if (!createMissing && i + 1 < parts.size()) continue;
            int fd = openBeneath(base.fd(), prefix);
            // Leaves the loop without an error; the walk below then starts over from the root.
            if (fd < 0 && errno == ENOSYS) {
                gOpenat2Missing.store(true);
                available = false;
                break;
            }
            if (fd < 0 && errno == ENOENT && createMissing) {
                // The folder is made in `current`, the one the previous prefix led to. That is why
                // every prefix is opened in turn when creating: mkdirat is then given a single
                // name in a folder known to lie below the root.
                if (::mkdirat(current.fd(), parts[i].c_str(), 0777) != 0 && errno != EEXIST)
                    fail("could not create folder", shown, errno);
                fd = openBeneath(base.fd(), prefix);
            }
            if (fd < 0) fail("could not open folder", shown, errno);
            // The assignment closes the folder of the previous prefix.
            current = FolderHandle(fd, shown);
        }
        if (available) return current;
    }
    return walkBeneath(std::move(base), parts, createMissing);
}

// Opens the parent only. The item itself need not exist, and if it is a link it isn't followed.
ItemBeneath openItemBeneath(const fs::path& root, const fs::path& location, bool createParents) {
    const fs::path standard = standardizedPath(location);
    // The root's parent lies outside the root, so the confined lookup can't reach it and the path
    // is opened directly.
    if (standard == standardizedPath(root)) return openItemByPath(standard, false);
    ItemBeneath item{openFolderBeneath(root, standard.parent_path(), createParents), standard.filename().string(),
                     standard};
    return item;
}

// Not confined to a root: links in the parent's path are followed, so the caller answers for where
// the path leads.
ItemBeneath openItemByPath(const fs::path& location, bool createParents) {
    const fs::path standard = standardizedPath(location.is_absolute() ? location : fs::absolute(location));
    const std::string name = standard.filename().string();
    // An item needs a name within its parent. The path `/` has none and is refused.
    if (name.empty() || name == "." || name == "..") fail("could not open", standard, EINVAL);
    fs::path parent = standard.parent_path();
    if (createParents) {
        std::error_code ec;
        fs::create_directories(parent, ec);
        if (ec) throw fs::filesystem_error("could not create folder", parent, ec);
    }
    FolderHandle folder(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), parent);
    if (folder.fd() < 0) fail("could not open folder", parent, errno);
    return ItemBeneath{std::move(folder), name, standard};
}

// The handle may hold a file, a folder or something else, despite its type, so callers must check
// what they got before reading.
FolderHandle openForReadingBeneath(const fs::path& root, const fs::path& location) {
    const fs::path standard = standardizedPath(location);
    if (standard == standardizedPath(root)) return openFolderBeneath(root, standard, false);
    FolderHandle parent = openFolderBeneath(root, standard.parent_path(), false);
    const std::string name = standard.filename().string();
    // O_NONBLOCK keeps a pipe without a writer from blocking the open, and O_NOCTTY keeps a
    // terminal from becoming the process's own. A final link is refused.
    const int fd = ::openat(parent.fd(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) fail("could not open", standard, errno);
    return FolderHandle(fd, standard);
}

namespace {

// Copies the regular file `name` of `dirfd` to `destination` (new, 0600).
void stageFile(int dirfd, const std::string& name, const fs::path& shown, const fs::path& destination) {
    Fd in(::openat(dirfd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (in.get() < 0) fail("could not open", shown, errno);
    struct stat st {};
    if (::fstat(in.get(), &st) != 0) fail("could not read attributes", shown, errno);
    if (!S_ISREG(st.st_mode)) fail("could not read", shown, EINVAL);
    Fd out(::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (out.get() < 0) fail("could not create", destination, errno);
    copyBytes(in.get(), out.get(), shown);
    // Closed with a check but not flushed: the copy is temporary and needn't survive a crash.
    if (out.close() != 0) fail("could not close", destination, errno);
}

// Copies the folder open as `folderFd`: regular files and subfolders, nothing else.
void stageFolder(int folderFd, const fs::path& shown, const fs::path& destination) {
    if (::mkdir(destination.c_str(), 0700) != 0) fail("could not create folder", destination, errno);
    for (const auto& name : entryNames(folderFd, shown)) {
        // The kind is read without following links, so a link is left out even when it leads to a
        // regular file.
        const SnapshotKind kind = itemKindAt(folderFd, name);
        if (kind == SnapshotKind::file) {
            stageFile(folderFd, name, shown / name, destination / name);
        } else if (kind == SnapshotKind::directory) {
            FolderHandle child(openFolderAt(folderFd, name), shown / name);
            if (child.fd() < 0) fail("could not open folder", shown / name, errno);
            stageFolder(child.fd(), shown / name, destination / name);
        }
    }
}

}  // namespace

StagedCopy::StagedCopy(const ItemBeneath& item) {
    std::error_code ec;
    fs::path base = fs::temp_directory_path(ec);
    if (ec || base.empty()) base = "/tmp";
    std::string templ = (base / "zorvy-read-XXXXXX").string();
    // mkdtemp replaces the six X in place, so `templ` holds the real name afterwards. The folder
    // is new and open to its owner alone.
    if (!::mkdtemp(templ.data())) fail("could not create folder", templ, errno);
    folder_ = templ;
    // Keeps the item's name, so a reader that goes by the extension sees the same one.
    path_ = folder_ / item.name;
    try {
        const SnapshotKind kind = itemKindAt(item.parent.fd(), item.name);
        if (kind == SnapshotKind::file) {
            stageFile(item.parent.fd(), item.name, item.path, path_);
        } else if (kind == SnapshotKind::directory) {
            FolderHandle folder(openFolderAt(item.parent.fd(), item.name), item.path);
            if (folder.fd() < 0) fail("could not open folder", item.path, errno);
            stageFolder(folder.fd(), item.path, path_);
        } else {
            // Links and special files are refused with EINVAL, a missing item with ENOENT.
            fail("could not read", item.path, kind == SnapshotKind::absent ? ENOENT : EINVAL);
        }
    } catch (...) {
        // The destructor doesn't run for an object whose constructor throws, so the folder has to
        // be removed here.
        fs::remove_all(folder_, ec);
        throw;
    }
}

StagedCopy::~StagedCopy() {
    std::error_code ec;
    // Errors are dropped, since a destructor must not throw.
    fs::remove_all(folder_, ec);
}

std::string StagedCopy::shownAs(std::string message, const fs::path& shown) const {
    return text::replaceAll(message, path_.string(), shown.string());
}

// The copy is deleted on return, so `reader` must have finished with the path by then and must not
// keep it.
std::string readThroughCopy(const ItemBeneath& item, const std::function<std::string(const fs::path&)>& reader) {
    const StagedCopy copy(item);
    try {
        return reader(copy.path());
    } catch (const std::exception& e) {
        const std::string message = e.what();
        // A message that doesn't mention the temporary path passes on with its own type. One that
        // does would show the user a folder they don't know, so it is thrown again as a
        // ToolContractError with the item's path.
        if (message.find(copy.path().string()) == std::string::npos) throw;
        throw ToolContractError(copy.shownAs(message, item.path));
    }
}

SnapshotKind itemKindAt(int dirfd, const std::string& name) {
    struct stat st {};
    // Any failed lookup counts as absent, not just a missing name. Callers that need the reason
    // must make the call themselves, as removeItemAt does.
    if (::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return SnapshotKind::absent;
    if (S_ISLNK(st.st_mode)) return SnapshotKind::symbolicLink;
    if (S_ISDIR(st.st_mode)) return SnapshotKind::directory;
    if (S_ISREG(st.st_mode)) return SnapshotKind::file;
    return SnapshotKind::other;
}

// An item that is already gone counts as removed.
void removeItemAt(int dirfd, const std::string& name, const fs::path& shown) {
    struct stat st {};
    if (::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        // A name the file system can't hold names nothing.
        if (errno == ENOENT || errno == ENAMETOOLONG) return;
        fail("could not remove", shown, errno);
    }
    if (S_ISDIR(st.st_mode)) {
        removeTreeAt(dirfd, name, shown);
        return;
    }
    // Removes a link itself and leaves its target alone.
    if (::unlinkat(dirfd, name.c_str(), 0) != 0 && errno != ENOENT) fail("could not remove", shown, errno);
}

// The destination name must be free on entry, because after any failure whatever stands there is
// removed. `flushes` is used for a single regular file; folders flush their contents themselves.
void copyItemAt(const ItemBeneath& source, const ItemBeneath& destination, SnapshotKind kind,
                fileSync::FlushGroup* flushes) {
    try {
        if (kind == SnapshotKind::file && flushes)
            copyRegularAt(source, destination, flushes);
        else
            copyTreeAt(source, destination, kind);
    } catch (...) {
        // A failed cleanup is swallowed so that the caller sees the error that stopped the copy.
        try {
            removeItemAt(destination.parent.fd(), destination.name, destination.path);
        } catch (...) {
        }
        throw;
    }
}

// The whole file is held in memory. The type is checked on the open descriptor, so a pipe or
// device is refused before reading.
std::string readFileAt(const ItemBeneath& file) {
    Fd fd(::openat(file.parent.fd(), file.name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) fail("could not open", file.path, errno);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) fail("could not read attributes", file.path, errno);
    if (!S_ISREG(st.st_mode)) fail("could not read", file.path, EINVAL);
    return readAllOf(fd.get(), file.path);
}

std::string readAllOf(int fd, const fs::path& shown) {
    std::string bytes;
    if (const int error = readToEnd(fd, bytes)) fail("could not read", shown, error);
    return bytes;
}

// ---------------------------------------------------------------- items by path

SnapshotKind itemKind(const fs::path& path) {
    struct stat st {};
    // As in itemKindAt, any failed lookup means absent, and links aren't followed.
    if (::lstat(path.c_str(), &st) != 0) return SnapshotKind::absent;
    if (S_ISLNK(st.st_mode)) return SnapshotKind::symbolicLink;
    if (S_ISDIR(st.st_mode)) return SnapshotKind::directory;
    if (S_ISREG(st.st_mode)) return SnapshotKind::file;
    return SnapshotKind::other;
}

// True for a link whose target is missing.
bool itemExists(const fs::path& path) { return itemKind(path) != SnapshotKind::absent; }

std::optional<std::int64_t> itemSize(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
    // For a link this is the length of its target text, and for a folder it says nothing about the
    // contents.
    return static_cast<std::int64_t>(st.st_size);
}

// Both parent folders must already exist, and the copy is flushed before this returns.
void copyItemPreservingMetadata(const fs::path& source, const fs::path& destination, SnapshotKind kind) {
    const ItemBeneath from = openItemByPath(source, false);
    const ItemBeneath to = openItemByPath(destination, false);
    copyItemAt(from, to, kind);
}

void createFolders(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) throw fs::filesystem_error("could not create folder", folder, ec);
}

void removeItem(const fs::path& path) {
    // Checked first because opening the parent would throw if that folder is missing too.
    if (!itemExists(path)) return;
    const ItemBeneath item = openItemByPath(path, false);
    removeItemAt(item.parent.fd(), item.name, item.path);
}

// Hashes the content in pieces of 1 MiB, so the file's size doesn't matter for memory. A final
// link is refused and not followed.
std::string sha256OfFile(const fs::path& path) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) fail("could not open", path, errno);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) fail("could not read attributes", path, errno);
    if (!S_ISREG(st.st_mode)) fail("could not read", path, EINVAL);
    Sha256Hasher hasher;
    std::vector<char> buffer(1048576);
    for (;;) {
        ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            fail("could not read", path, errno);
        }
        if (n == 0) break;
        hasher.update(buffer.data(), static_cast<std::size_t>(n));
    }
    return hasher.finishHex();
}

void syncItem(const fs::path& path) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) fail("could not open", path, errno);
    // Also used for folders, for which some file systems answer EINVAL; that is accepted.
    if (const int error = fileSync::syncDescriptor(fd.get(), path); error != 0 && error != EINVAL)
        fail("could not flush", path, error);
}

mode_t defaultNewFileMode() {
    // The umask() call can read the mask only by replacing it, which would affect files other
    // threads create at that moment. /proc shows it without a change.
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("Umask:", 0) == 0) {
            try {
                // The mask is octal: 0022 gives 0666 & ~022 = 0644.
                return 0666 & ~static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
            } catch (...) {
                break;
            }
        }
    }
    // Used when /proc isn't available or its line can't be read.
    return 0644;
}

namespace {

// The owner and mode a replacement of `target` gives its new file: `mode` when given, else
// the target's when it is a regular file (whose owner is kept too, where permitted), else
// the default for a new file.
struct NewFileAttributes {
    // The two ids below mean something only when this is true.
    bool keepsOwner = false;
    uid_t uid = 0;
    gid_t gid = 0;
    mode_t mode = 0;
    // Lets a staged file detect that its target's mode or owner has changed since.
    bool operator==(const NewFileAttributes&) const = default;
};

NewFileAttributes newFileAttributes(const ItemBeneath& target, std::optional<mode_t> mode) {
    struct stat current {};
    // A link or a missing target isn't a regular file, so neither passes on an owner, and without
    // a given mode the new file gets the default one.
    const bool targetIsFile = ::fstatat(target.parent.fd(), target.name.c_str(), &current, AT_SYMLINK_NOFOLLOW) == 0 &&
                              S_ISREG(current.st_mode);
    NewFileAttributes attributes;
    if (targetIsFile) {
        attributes.keepsOwner = true;
        attributes.uid = current.st_uid;
        attributes.gid = current.st_gid;
    }
    attributes.mode = mode ? *mode : targetIsFile ? (current.st_mode & 07777) : defaultNewFileMode();
    return attributes;
}

void giveAttributes(int fd, const NewFileAttributes& attributes, const fs::path& shown) {
    // A refused change of owner is ignored, as ordinary users usually can't make it. It precedes
    // the mode because it can clear special mode bits.
    if (attributes.keepsOwner) (void)::fchown(fd, attributes.uid, attributes.gid);
    if (::fchmod(fd, attributes.mode) != 0) fail("could not set permissions", shown, errno);
}

// Creates the scratch file fresh in the target's folder, lets `fill` write it, then flushes
// it (with whatever `alongside` holds) and renames it over the target with the chosen mode,
// and flushes the folder or keeps that flush for the journal's commit.
template <typename Fill>
void replaceThroughScratch(const ItemBeneath& target, const std::string& scratchName, std::optional<mode_t> mode,
                           fileSync::FlushGroup* alongside, Fill fill) {
    const int dir = target.parent.fd();
    const fs::path scratch = target.path.parent_path() / scratchName;
    // Removes what an interrupted earlier run may have left, since the O_EXCL creation below needs
    // a free name.
    if (::unlinkat(dir, scratchName.c_str(), 0) != 0 && errno != ENOENT) fail("could not remove", scratch, errno);
    Fd out(::openat(dir, scratchName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (out.get() < 0) fail("could not create", scratch, errno);
    try {
        fill(out.get(), scratch);
        // Follows the writing and precedes the flush, so the attributes reach the disk together
        // with the bytes.
        giveAttributes(out.get(), newFileAttributes(target, mode), scratch);
        if (alongside) {
            // The descriptor remains owned here, so the wait must be over before it is closed. A
            // failure of another member of the group stops the replacement too.
            alongside->addDescriptor(out.get(), scratch);
            fs::path failed;
            if (const int error = alongside->wait(&failed)) fail("could not flush", failed, error);
        } else if (const int error = fileSync::syncDescriptor(out.get(), scratch)) {
            fail("could not flush", scratch, error);
        }
        if (out.close() != 0) fail("could not close", scratch, errno);
        faultPoint("write.scratch-flushed");
        // Renaming within one folder swaps the file in a single step: a reader finds the old or
        // the new content. It must follow the flush, or a crash could leave the new name without
        // its bytes.
        if (::renameat(dir, scratchName.c_str(), dir, target.name.c_str()) != 0)
            fail("could not replace", target.path, errno);
    } catch (...) {
        // The target hasn't been touched at this point, so removing the scratch file restores the
        // state before the call.
        out.reset();
        ::unlinkat(dir, scratchName.c_str(), 0);
        throw;
    }
    faultPoint("write.renamed");
    // Makes the rename itself durable. It stands outside the try block because the scratch name is
    // gone by now and a failure can't take the replacement back.
    if (const int error = fileSync::syncFolderOrDefer(dir, target.path.parent_path()); error != 0 && error != EINVAL)
        fail("could not flush", target.path.parent_path(), error);
}

}  // namespace

void atomicReplaceFileAt(const ItemBeneath& target, const std::string& scratchName, std::string_view bytes,
                         std::optional<mode_t> mode, fileSync::FlushGroup* alongside) {
    replaceThroughScratch(target, scratchName, mode, alongside, [&](int fd, const fs::path& scratch) {
        writeAll(fd, bytes.data(), bytes.size(), scratch);
        faultPoint("write.scratch-written");
    });
}

// ---- Staged replacements

StagedFile::~StagedFile() { drop(); }

StagedFile::StagedFile(StagedFile&& other) noexcept { *this = std::move(other); }

StagedFile& StagedFile::operator=(StagedFile&& other) noexcept {
    if (this == &other) return *this;
    // Releases what this object held before it takes over the other's descriptor.
    drop();
    // The other object keeps -1 and so won't close the descriptor that moved here.
    fd_ = std::exchange(other.fd_, -1);
    size_ = other.size_;
    mode_ = other.mode_;
    owned_ = other.owned_;
    uid_ = other.uid_;
    gid_ = other.gid_;
    flush_ = std::move(other.flush_);
    return *this;
}

void StagedFile::drop() {
    flush_.reset();  // its flush is over before the descriptor closes
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

// Writes the bytes ahead of time into a file without a name. Failures are not reported: an empty
// result makes the later replacement write everything itself, and lasting problems appear there.
StagedFile stageFileAt(const ItemBeneath& target, const std::string& scratchName, std::string_view bytes) {
    StagedFile staged;
    // An unnamed file disappears when its descriptor closes or the process ends, so nothing needs
    // cleaning up. It is made in the target's folder because it can be linked only within its own
    // file system.
    const int fd = ::openat(target.parent.fd(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) return staged;
    staged.fd_ = fd;
    const fs::path scratch = target.path.parent_path() / scratchName;
    try {
        const NewFileAttributes attributes = newFileAttributes(target, std::nullopt);
        writeAll(fd, bytes.data(), bytes.size(), scratch);
        giveAttributes(fd, attributes, scratch);
        // The replacement later compares this length and not the content, so it must be given the
        // same bytes.
        staged.size_ = bytes.size();
        // Remembered so the replacement can tell whether the target's attributes have changed in
        // between.
        staged.mode_ = attributes.mode;
        staged.owned_ = attributes.keepsOwner;
        staged.uid_ = attributes.uid;
        staged.gid_ = attributes.gid;
        staged.flush_ = std::make_unique<fileSync::FlushGroup>();
        staged.flush_->addDescriptor(fd, scratch);
    } catch (...) {
        staged.drop();
        return staged;
    }
    faultPoint("write.staged");
    return staged;
}

void atomicReplaceFileAt(const ItemBeneath& target, const std::string& scratchName, std::string_view bytes,
                         StagedFile& staged) {
    // Takes the staged file over, so it is closed on every way out and the caller's object is left
    // empty.
    StagedFile held = std::move(staged);
    // Nothing was staged, or for a text of another length; the bytes are then written through an
    // ordinary scratch file.
    if (!held.holdsBytes() || held.size_ != bytes.size()) {
        atomicReplaceFileAt(target, scratchName, bytes);
        return;
    }
    const int dir = target.parent.fd();
    const fs::path scratch = target.path.parent_path() / scratchName;
    fs::path unflushed;
    // Bytes that couldn't be flushed are an error and not a reason to fall back.
    if (const int error = held.flush_->wait(&unflushed)) fail("could not flush", unflushed, error);
    // The target's mode or owner changed since the bytes were staged: given again, flushed again.
    const NewFileAttributes wanted = newFileAttributes(target, std::nullopt);
    const NewFileAttributes given{held.owned_, held.uid_, held.gid_, held.mode_};
    // If the target went from 0644 to 0600 after staging, the new file gets 0600 here and doesn't
    // bring the old mode back.
    if (!(wanted == given)) {
        giveAttributes(held.fd_, wanted, scratch);
        if (const int error = fileSync::syncDescriptor(held.fd_, scratch)) fail("could not flush", scratch, error);
    }
    // linkat doesn't replace an existing name, so a leftover scratch file has to go first.
    if (::unlinkat(dir, scratchName.c_str(), 0) != 0 && errno != ENOENT) fail("could not remove", scratch, errno);
    // Following this /proc link is the way to name an unnamed file without special privileges.
    const std::string unnamed = "/proc/self/fd/" + std::to_string(held.fd_);
    if (::linkat(AT_FDCWD, unnamed.c_str(), dir, scratchName.c_str(), AT_SYMLINK_FOLLOW) != 0) {
        // Staged on another file system than the folder now reached, or no /proc: nothing
        // was linked, and the bytes are written the usual way.
        held.drop();
        atomicReplaceFileAt(target, scratchName, bytes);
        return;
    }
    try {
        faultPoint("write.scratch-flushed");
        // The file got the scratch name first because a link can't replace the target, while a
        // rename does so in one step.
        if (::renameat(dir, scratchName.c_str(), dir, target.name.c_str()) != 0)
            fail("could not replace", target.path, errno);
    } catch (...) {
        ::unlinkat(dir, scratchName.c_str(), 0);
        throw;
    }
    faultPoint("write.renamed");
    // Its bytes are flushed; its new link count is made durable with the folder's entries.
    if (const int error = fileSync::syncFileOrDefer(held.fd_, target.path)) fail("could not flush", target.path, error);
    if (const int error = fileSync::syncFolderOrDefer(dir, target.path.parent_path()); error != 0 && error != EINVAL)
        fail("could not flush", target.path.parent_path(), error);
}

void atomicAppendFileAt(const ItemBeneath& target, const std::string& scratchName, std::string_view suffix) {
    // With no regular file there, the suffix becomes the entire content; a link at that name is
    // replaced and not followed.
    if (itemKindAt(target.parent.fd(), target.name) != SnapshotKind::file) {
        atomicReplaceFileAt(target, scratchName, suffix);
        return;
    }
    // Builds old content plus suffix in the scratch file and swaps it in, so a crash can't leave
    // half of the suffix in the target.
    replaceThroughScratch(target, scratchName, std::nullopt, nullptr, [&](int fd, const fs::path& scratch) {
        Fd in(::openat(target.parent.fd(), target.name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
        if (in.get() < 0) fail("could not open", target.path, errno);
        struct stat st {};
        if (::fstat(in.get(), &st) != 0) fail("could not read attributes", target.path, errno);
        // Checked again because the name may have come to mean something else since the test
        // above.
        if (!S_ISREG(st.st_mode)) fail("could not read", target.path, EINVAL);
        copyBytes(in.get(), fd, target.path);
        // A clone leaves the writing position at 0, so without this the suffix would overwrite the
        // beginning. For a cloned file of 10 bytes it moves to 10.
        if (::lseek(fd, 0, SEEK_END) < 0) fail("could not write", scratch, errno);
        writeAll(fd, suffix.data(), suffix.size(), scratch);
        faultPoint("write.scratch-written");
    });
}

namespace {

// The scratch file's name, which must lie in the target's folder.
std::string scratchNameBeside(const fs::path& target, const fs::path& scratch) {
    // Just the file name is used further on, inside the target's folder. A scratch path elsewhere
    // would be silently ignored, so it is refused.
    if (standardizedPath(scratch).parent_path() != standardizedPath(target).parent_path())
        fail("could not create", scratch, EXDEV);
    return scratch.filename().string();
}

}  // namespace

void atomicReplaceFile(const fs::path& target, const fs::path& scratch, std::string_view bytes,
                       std::optional<mode_t> mode, fileSync::FlushGroup* alongside) {
    const ItemBeneath item = openItemByPath(target, false);
    atomicReplaceFileAt(item, scratchNameBeside(target, scratch), bytes, mode, alongside);
}

void atomicAppendFile(const fs::path& target, const fs::path& scratch, std::string_view suffix) {
    const ItemBeneath item = openItemByPath(target, false);
    atomicAppendFileAt(item, scratchNameBeside(target, scratch), suffix);
}

// Resolves links one name at a time and keeps the parts that don't exist, so it also works for a
// file yet to be created. It doesn't throw for missing parts.
fs::path resolveSymlinks(const fs::path& path, bool* tooManyLinks) {
    if (tooManyLinks) *tooManyLinks = false;
    fs::path absolute = path.is_absolute() ? path : fs::absolute(path);
    std::vector<std::string> pending;  // components still to walk, last one first
    // Inserting at the front reverses the order, so the next part can be taken from the back.
    for (const auto& part : absolute.relative_path()) pending.insert(pending.begin(), part.string());
    fs::path resolved = "/";
    int hops = 0;
    bool missing = false;
    while (!pending.empty()) {
        std::string part = std::move(pending.back());
        pending.pop_back();
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            // Applied after earlier links are resolved, so it gives the parent of the real folder.
            // At `/` it stays there.
            resolved = resolved.parent_path();
            continue;
        }
        fs::path next = resolved / part;
        struct stat st {};
        if (missing || ::lstat(next.c_str(), &st) != 0) {
            // Below a missing part there is nothing to look up, so the remaining names are
            // appended as they stand.
            missing = true;
            resolved = std::move(next);
            continue;
        }
        // After 40 links the next one is kept unresolved, the rest is appended to it, and the
        // caller is told through `tooManyLinks`.
        if (!S_ISLNK(st.st_mode) || hops >= 40) {
            if (S_ISLNK(st.st_mode)) {
                missing = true;
                if (tooManyLinks) *tooManyLinks = true;
            }
            resolved = std::move(next);
            continue;
        }
        ++hops;
        std::vector<char> buf(4096);
        ssize_t n = ::readlink(next.c_str(), buf.data(), buf.size() - 1);
        if (n < 0) {
            missing = true;
            resolved = std::move(next);
            continue;
        }
        fs::path target(std::string(buf.data(), static_cast<std::size_t>(n)));
        // A relative target continues from the link's folder, which `resolved` still names. For
        // `/a/link` leading to `../b`, the .. turns `/a` into `/` and the result is `/b`.
        if (target.is_absolute()) resolved = "/";
        std::vector<std::string> parts;
        for (const auto& p : target.relative_path()) parts.push_back(p.string());
        for (auto it = parts.rbegin(); it != parts.rend(); ++it) pending.push_back(*it);
    }
    return resolved;
}

// The name depends on the target alone, so a later run finds and removes what an interrupted one
// left.
fs::path scratchPathFor(const fs::path& target) {
    std::string name = target.filename().string();
    // File names are usually limited to 255 bytes. The additions take 15, so 200 still fits with
    // 215; a longer name is replaced by 16 hash digits.
    if (name.size() > 200) name = SHA256Hex::hash(name).substr(0, 16);
    return target.parent_path() / ("." + name + ".zorvy-partial");
}

std::string describeError(const std::exception& error) {
    if (auto fe = dynamic_cast<const fs::filesystem_error*>(&error)) {
        // Uses the system's own message and the first path, without the wording that what() puts
        // around them.
        std::string text = fe->code().message();
        if (!fe->path1().empty()) text += " (" + fe->path1().string() + ")";
        return text;
    }
    return error.what();
}

}  // namespace zorvy::files
