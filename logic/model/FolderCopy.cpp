/*
 * Copies a folder depth first: copyTree walks the entries, recreates links, calls itself for
 * folders and hands regular files to copyFile. copyFile opens both ends and lets copyBytes choose
 * the cheapest way to move the data. A false from an entry's copy passes straight up and ends the
 * walk, with the partial result left in place.
 */
#include "model/FolderCopy.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

namespace zorvy {

namespace fs = std::filesystem;

namespace {

// Closes the descriptor on every way out. Copying is deleted because two owners would close the
// same number twice.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }
    bool closeChecked() {
        int fd = fd_;
        // Cleared first so the destructor does not close it again. The result matters because
        // close can report a write error that came late.
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

bool copyBytes(int in, int out, off_t size) {
    // A clone first, then an in-kernel copy, then plain reads and writes.
    if (::ioctl(out, FICLONE, in) == 0) return true;
    off_t remaining = size;
    while (remaining > 0) {
        // Null offsets make the kernel advance both file positions, so a short copy simply
        // continues: 60 of 100 bytes leaves 40 for the next call.
        ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, static_cast<std::size_t>(remaining), 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Other errors, such as a file system without support for this call, lead to the plain
            // copy below instead of failing.
            break;
        }
        if (n == 0) break;
        remaining -= n;
    }
    if (remaining == 0) return true;
    // The plain copy starts again at byte 0. Truncating without rewinding the output would leave a
    // gap of zeros at its front.
    if (::ftruncate(out, 0) != 0 || ::lseek(in, 0, SEEK_SET) != 0 || ::lseek(out, 0, SEEK_SET) != 0) return false;
    std::vector<char> buffer(1 << 20);
    for (;;) {
        ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return true;
        for (ssize_t done = 0; done < n;) {
            ssize_t w = ::write(out, buffer.data() + done, static_cast<std::size_t>(n - done));
            if (w < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            done += w;
        }
    }
}

bool copyFile(const fs::path& from, const fs::path& to) {
    // O_NOFOLLOW refuses a link put in the file's place after copyTree looked, and fstat then
    // checks the very file that was opened.
    FileDescriptor in(::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (in.get() < 0) return false;
    struct stat st {};
    if (::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    // O_EXCL refuses an existing target. A read-only mode such as 0444 still works, since it does
    // not limit the descriptor that creates the file.
    FileDescriptor out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777));
    if (out.get() < 0) return false;
    if (!copyBytes(in.get(), out.get(), st.st_size)) return false;
    return out.closeChecked();
}

bool copyTree(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    auto perms = fs::status(from, ec).permissions();
    // create_directory returns false without an error when the folder already exists, so both
    // results are tested.
    if (ec || !fs::create_directory(to, ec) || ec) return false;
    fs::directory_iterator it(from, ec);
    if (ec) return false;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return false;
        const fs::path source = it->path();
        const fs::path target = to / source.filename();
        // Looks at the entry itself, so a link to a folder is recreated and not entered; a link
        // back to a parent cannot cause endless recursion.
        auto status = fs::symlink_status(source, ec);
        if (ec) return false;
        if (fs::is_symlink(status)) {
            fs::path link = fs::read_symlink(source, ec);
            if (ec) return false;
            fs::create_symlink(link, target, ec);
            if (ec) return false;
        } else if (fs::is_directory(status)) {
            if (!copyTree(source, target)) return false;
        } else if (fs::is_regular_file(status)) {
            if (!copyFile(source, target)) return false;
        } else {
            return false;
        }
    }
    // Applied last, because a folder without write permission could not be filled.
    fs::permissions(to, perms, ec);
    return !ec;
}

}  // namespace

bool copyFolderTree(const fs::path& source, const fs::path& destination) {
    std::error_code ec;
    if (!fs::is_directory(source, ec)) return false;
    return copyTree(source, destination);
}

}  // namespace zorvy
