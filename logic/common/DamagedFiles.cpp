#include "common/DamagedFiles.h"

#include "common/FileSync.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <syslog.h>
#include <system_error>
#include <unistd.h>

namespace zorvy::DamagedFiles {

namespace fs = std::filesystem;

namespace {

std::mutex& noticesLock() {
    static std::mutex lock;
    return lock;
}

std::vector<Notice>& notices() {
    static std::vector<Notice> list;
    return list;
}

bool isTaken(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// The first free "<name>.damaged-<UTC time>" (then "-2", "-3", …) beside `file`; a name is
// free only when no sidecar of it is taken either.
fs::path keptName(const fs::path& file, std::chrono::system_clock::time_point now,
                  const std::vector<const char*>& sidecarSuffixes) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
    const fs::path folder = file.parent_path();
    const std::string base = file.filename().string() + ".damaged-" + stamp;
    const auto taken = [&](const fs::path& candidate) {
        if (isTaken(candidate)) return true;
        for (const char* suffix : sidecarSuffixes)
            if (isTaken(fs::path(candidate.string() + suffix))) return true;
        return false;
    };
    fs::path kept = folder / base;
    for (int n = 2; taken(kept); ++n) kept = folder / (base + "-" + std::to_string(n));
    return kept;
}

fs::filesystem_error failure(const char* what, const fs::path& file, int error) {
    return fs::filesystem_error(what, file, std::error_code(error, std::system_category()));
}

}  // namespace

Notice setAside(const fs::path& file, std::chrono::system_clock::time_point now,
                const std::vector<const char*>& sidecarSuffixes) {
    const fs::path folder = file.parent_path();
    const fs::path kept = keptName(file, now, sidecarSuffixes);
    if (std::rename(file.c_str(), kept.c_str()) != 0)
        throw fs::filesystem_error("could not set the damaged file aside", file, kept,
                                   std::error_code(errno, std::system_category()));
    for (const char* suffix : sidecarSuffixes) {
        const fs::path sidecar(file.string() + suffix);
        // A sidecar that cannot be moved is removed, so it never meets the new file.
        if (isTaken(sidecar) && std::rename(sidecar.c_str(), (kept.string() + suffix).c_str()) != 0)
            ::unlink(sidecar.c_str());
    }
    (void)fileSync::syncFolder(folder.empty() ? fs::path(".") : folder);
    syslog(LOG_WARNING, "Zorvy AI: %s could not be read and was kept as %s", file.c_str(), kept.c_str());
    Notice notice{file, kept};
    std::lock_guard guard(noticesLock());
    notices().push_back(notice);
    return notice;
}

Notice keepAsideAndReplace(const fs::path& file, std::string_view contents, std::chrono::system_clock::time_point now) {
    const fs::path folder = file.parent_path().empty() ? fs::path(".") : file.parent_path();
    // One hidden scratch name, so a stop leaves at most one such file, which the next try reuses.
    const fs::path scratch = folder / ("." + file.filename().string() + ".new");
    (void)::unlink(scratch.c_str());
    const int fd = ::open(scratch.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) throw failure("could not write a new file beside", file, errno);
    // The new file takes the damaged one's permissions, flushed with its bytes.
    struct stat st {};
    if (::stat(file.c_str(), &st) == 0) (void)::fchmod(fd, st.st_mode & 0777);
    int error = fileSync::writeAll(fd, contents) ? 0 : errno;
    if (error == 0) error = fileSync::syncDescriptor(fd, scratch);
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error != 0) {
        ::unlink(scratch.c_str());
        throw failure("could not write a new file beside", file, error);
    }
    const fs::path kept = keptName(file, now, {});
    // The damaged bytes get their second name before the new file takes the first.
    bool linked = ::link(file.c_str(), kept.c_str()) == 0;
    if (!linked && std::rename(file.c_str(), kept.c_str()) != 0) {
        error = errno;
        ::unlink(scratch.c_str());
        throw failure("could not set the damaged file aside", file, error);
    }
    if (std::rename(scratch.c_str(), file.c_str()) != 0) {
        error = errno;
        if (linked)
            ::unlink(kept.c_str());
        else
            (void)std::rename(kept.c_str(), file.c_str());
        ::unlink(scratch.c_str());
        throw failure("could not replace", file, error);
    }
    // A lost folder flush only brings the damaged file back, to be found and kept again.
    (void)fileSync::syncFolder(folder);
    syslog(LOG_WARNING, "Zorvy AI: %s could not be read and was kept as %s", file.c_str(), kept.c_str());
    Notice notice{file, kept, true};
    std::lock_guard guard(noticesLock());
    notices().push_back(notice);
    return notice;
}

void recordNotice(const Notice& notice) {
    std::lock_guard guard(noticesLock());
    notices().push_back(notice);
}

std::vector<Notice> takeNotices() {
    std::lock_guard guard(noticesLock());
    std::vector<Notice> out;
    out.swap(notices());
    return out;
}

}  // namespace zorvy::DamagedFiles
