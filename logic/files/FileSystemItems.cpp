#include "files/FileSystemItems.h"

#include "common/FileSync.h"
#include "common/Sha256.h"
#include "files/FaultPoint.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <vector>

namespace zorvy::files {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const char* what, const fs::path& path, int err) {
    throw fs::filesystem_error(what, path, std::error_code(err, std::system_category()));
}

// Closes a descriptor on every path out of a scope.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    // Closes now and reports a failed close (the last chance to see a write error).
    int close() {
        int rc = fd_ >= 0 ? ::close(fd_) : 0;
        fd_ = -1;
        return rc;
    }

private:
    int fd_;
};

void writeAll(int fd, const char* data, std::size_t size, const fs::path& path) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail("could not write", path, errno);
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

// Copies every byte of `in` (from offset 0) to `out`: a clone where offered, else
// copy_file_range, else read and write.
void copyBytes(int in, int out, const fs::path& source) {
    if (::ioctl(out, FICLONE, in) == 0) return;
    struct stat st {};
    if (::fstat(in, &st) != 0) fail("could not read attributes", source, errno);
    off_t inOff = 0;
    bool rangeWorks = true;
    while (rangeWorks) {
        ssize_t n = ::copy_file_range(in, &inOff, out, nullptr, 1 << 30, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == ENOSYS || errno == EXDEV || errno == EINVAL || errno == EOPNOTSUPP) {
                if (inOff != 0) fail("could not copy", source, errno);
                rangeWorks = false;
                break;
            }
            fail("could not copy", source, errno);
        }
        if (n == 0) return;
    }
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

// Extended attributes (and so ACLs) of one item; attributes the destination refuses are
// skipped, since metadata that can't be kept must not stop the copy.
void copyXattrs(const fs::path& source, const fs::path& destination) {
    ssize_t size = ::llistxattr(source.c_str(), nullptr, 0);
    if (size <= 0) return;
    std::vector<char> names(static_cast<std::size_t>(size));
    size = ::llistxattr(source.c_str(), names.data(), names.size());
    if (size <= 0) return;
    for (std::size_t i = 0; i < static_cast<std::size_t>(size);) {
        const char* name = names.data() + i;
        i += std::strlen(name) + 1;
        ssize_t vsize = ::lgetxattr(source.c_str(), name, nullptr, 0);
        if (vsize < 0) continue;
        std::vector<char> value(static_cast<std::size_t>(vsize) + 1);
        vsize = ::lgetxattr(source.c_str(), name, value.data(), value.size());
        if (vsize < 0) continue;
        (void)::lsetxattr(destination.c_str(), name, value.data(), static_cast<std::size_t>(vsize), 0);
    }
}

// Owner (where permitted), permissions and times; links get no permissions.
void copyAttributes(const struct stat& st, const fs::path& destination, bool isLink) {
    (void)::lchown(destination.c_str(), st.st_uid, st.st_gid);
    if (!isLink && ::chmod(destination.c_str(), st.st_mode & 07777) != 0)
        fail("could not set permissions", destination, errno);
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    (void)::utimensat(AT_FDCWD, destination.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

void copyRegular(const fs::path& source, const fs::path& destination) {
    // Non-blocking, so a pipe that took the file's place can't stall the open.
    Fd in(::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (in.get() < 0) fail("could not open", source, errno);
    struct stat st {};
    if (::fstat(in.get(), &st) != 0) fail("could not read attributes", source, errno);
    if (!S_ISREG(st.st_mode)) fail("could not copy", source, EINVAL);
    Fd out(::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (out.get() < 0) fail("could not create", destination, errno);
    copyBytes(in.get(), out.get(), source);
    copyXattrs(source, destination);
    (void)::fchown(out.get(), st.st_uid, st.st_gid);
    if (::fchmod(out.get(), st.st_mode & 07777) != 0) fail("could not set permissions", destination, errno);
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    (void)::futimens(out.get(), times);
    if (const int error = fileSync::syncDescriptor(out.get(), destination)) fail("could not flush", destination, error);
    if (out.close() != 0) fail("could not close", destination, errno);
}

void copyTree(const fs::path& source, const fs::path& destination, SnapshotKind kind);

void copyDirectory(const fs::path& source, const fs::path& destination) {
    struct stat st {};
    if (::lstat(source.c_str(), &st) != 0) fail("could not read attributes", source, errno);
    if (!S_ISDIR(st.st_mode)) fail("could not copy", source, ENOTDIR);
    if (::mkdir(destination.c_str(), 0700) != 0) fail("could not create folder", destination, errno);
    DIR* dir = ::opendir(source.c_str());
    if (!dir) fail("could not list", source, errno);
    std::vector<std::string> names;
    errno = 0;
    while (struct dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(std::move(name));
    }
    int readErr = errno;
    ::closedir(dir);
    if (readErr != 0) fail("could not list", source, readErr);
    for (const auto& name : names) copyTree(source / name, destination / name, itemKind(source / name));
    copyXattrs(source, destination);
    copyAttributes(st, destination, false);
    syncItem(destination);
}

void copySymlink(const fs::path& source, const fs::path& destination) {
    struct stat st {};
    if (::lstat(source.c_str(), &st) != 0) fail("could not read attributes", source, errno);
    std::vector<char> target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
    for (;;) {
        ssize_t n = ::readlink(source.c_str(), target.data(), target.size());
        if (n < 0) fail("could not read link", source, errno);
        if (static_cast<std::size_t>(n) < target.size()) {
            target.resize(static_cast<std::size_t>(n));
            break;
        }
        target.resize(target.size() * 2);
    }
    std::string text(target.begin(), target.end());
    if (::symlink(text.c_str(), destination.c_str()) != 0) fail("could not create link", destination, errno);
    copyAttributes(st, destination, true);
}

void copySpecial(const fs::path& source, const fs::path& destination) {
    struct stat st {};
    if (::lstat(source.c_str(), &st) != 0) fail("could not read attributes", source, errno);
    if (::mknod(destination.c_str(), (st.st_mode & S_IFMT) | 0600, st.st_rdev) != 0)
        fail("could not recreate special file", destination, errno);
    copyXattrs(source, destination);
    copyAttributes(st, destination, false);
}

void copyTree(const fs::path& source, const fs::path& destination, SnapshotKind kind) {
    switch (kind) {
        case SnapshotKind::file: copyRegular(source, destination); return;
        case SnapshotKind::directory: copyDirectory(source, destination); return;
        case SnapshotKind::symbolicLink: copySymlink(source, destination); return;
        case SnapshotKind::other: copySpecial(source, destination); return;
        case SnapshotKind::absent: fail("could not copy", source, ENOENT);
    }
}

void syncParent(const fs::path& path) {
    fs::path parent = path.parent_path();
    if (parent.empty()) parent = ".";
    syncItem(parent);
}

}  // namespace

SnapshotKind itemKind(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return SnapshotKind::absent;
    if (S_ISLNK(st.st_mode)) return SnapshotKind::symbolicLink;
    if (S_ISDIR(st.st_mode)) return SnapshotKind::directory;
    if (S_ISREG(st.st_mode)) return SnapshotKind::file;
    return SnapshotKind::other;
}

bool itemExists(const fs::path& path) { return itemKind(path) != SnapshotKind::absent; }

std::optional<std::int64_t> itemSize(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
    return static_cast<std::int64_t>(st.st_size);
}

void copyItemPreservingMetadata(const fs::path& source, const fs::path& destination, SnapshotKind kind) {
    try {
        copyTree(source, destination, kind);
    } catch (...) {
        std::error_code ec;
        if (itemExists(destination)) fs::remove_all(destination, ec);
        throw;
    }
}

void createFolders(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) throw fs::filesystem_error("could not create folder", folder, ec);
}

void removeItem(const fs::path& path) {
    if (!itemExists(path)) return;
    std::error_code ec;
    fs::remove_all(path, ec);
    if (ec) throw fs::filesystem_error("could not remove", path, ec);
}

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
    if (const int error = fileSync::syncDescriptor(fd.get(), path); error != 0 && error != EINVAL)
        fail("could not flush", path, error);
}

mode_t defaultNewFileMode() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("Umask:", 0) == 0) {
            try {
                return 0666 & ~static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
            } catch (...) {
                break;
            }
        }
    }
    return 0644;
}

namespace {

// Creates the scratch file fresh, lets `fill` write it, then flushes and renames it over
// the target with the chosen mode.
template <typename Fill>
void replaceThroughScratch(const fs::path& target, const fs::path& scratch, std::optional<mode_t> mode, Fill fill) {
    if (::unlink(scratch.c_str()) != 0 && errno != ENOENT) fail("could not remove", scratch, errno);
    Fd out(::open(scratch.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (out.get() < 0) fail("could not create", scratch, errno);
    try {
        fill(out.get());
        struct stat current {};
        bool targetIsFile = ::lstat(target.c_str(), &current) == 0 && S_ISREG(current.st_mode);
        if (targetIsFile) (void)::fchown(out.get(), current.st_uid, current.st_gid);
        mode_t chosen = mode ? *mode : targetIsFile ? (current.st_mode & 07777) : defaultNewFileMode();
        if (::fchmod(out.get(), chosen) != 0) fail("could not set permissions", scratch, errno);
        if (const int error = fileSync::syncDescriptor(out.get(), scratch)) fail("could not flush", scratch, error);
        if (out.close() != 0) fail("could not close", scratch, errno);
        faultPoint("write.scratch-flushed");
        if (::rename(scratch.c_str(), target.c_str()) != 0) fail("could not replace", target, errno);
    } catch (...) {
        out.reset();
        ::unlink(scratch.c_str());
        throw;
    }
    faultPoint("write.renamed");
    syncParent(target);
}

}  // namespace

void atomicReplaceFile(const fs::path& target, const fs::path& scratch, std::string_view bytes,
                       std::optional<mode_t> mode) {
    replaceThroughScratch(target, scratch, mode, [&](int fd) {
        writeAll(fd, bytes.data(), bytes.size(), scratch);
        faultPoint("write.scratch-written");
    });
}

void atomicAppendFile(const fs::path& target, const fs::path& scratch, std::string_view suffix) {
    if (itemKind(target) != SnapshotKind::file) {
        atomicReplaceFile(target, scratch, suffix);
        return;
    }
    replaceThroughScratch(target, scratch, std::nullopt, [&](int fd) {
        Fd in(::open(target.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
        if (in.get() < 0) fail("could not open", target, errno);
        copyBytes(in.get(), fd, target);
        if (::lseek(fd, 0, SEEK_END) < 0) fail("could not write", scratch, errno);
        writeAll(fd, suffix.data(), suffix.size(), scratch);
        faultPoint("write.scratch-written");
    });
}

fs::path resolveSymlinks(const fs::path& path) {
    fs::path absolute = path.is_absolute() ? path : fs::absolute(path);
    std::vector<std::string> pending;  // components still to walk, last one first
    for (const auto& part : absolute.relative_path()) pending.insert(pending.begin(), part.string());
    fs::path resolved = "/";
    int hops = 0;
    bool missing = false;
    while (!pending.empty()) {
        std::string part = std::move(pending.back());
        pending.pop_back();
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            resolved = resolved.parent_path();
            continue;
        }
        fs::path next = resolved / part;
        struct stat st {};
        if (missing || ::lstat(next.c_str(), &st) != 0) {
            missing = true;
            resolved = std::move(next);
            continue;
        }
        if (!S_ISLNK(st.st_mode) || hops >= 40) {
            if (S_ISLNK(st.st_mode)) missing = true;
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
        if (target.is_absolute()) resolved = "/";
        std::vector<std::string> parts;
        for (const auto& p : target.relative_path()) parts.push_back(p.string());
        for (auto it = parts.rbegin(); it != parts.rend(); ++it) pending.push_back(*it);
    }
    return resolved;
}

fs::path scratchPathFor(const fs::path& target) {
    std::string name = target.filename().string();
    if (name.size() > 200) name = SHA256Hex::hash(name).substr(0, 16);
    return target.parent_path() / ("." + name + ".zorvy-partial");
}

std::string describeError(const std::exception& error) {
    if (auto fe = dynamic_cast<const fs::filesystem_error*>(&error)) {
        std::string text = fe->code().message();
        if (!fe->path1().empty()) text += " (" + fe->path1().string() + ")";
        return text;
    }
    return error.what();
}

}  // namespace zorvy::files
