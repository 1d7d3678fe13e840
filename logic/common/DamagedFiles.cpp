#include "common/DamagedFiles.h"

#include "common/FileSync.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <sys/stat.h>
#include <syslog.h>
#include <system_error>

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

}  // namespace

Notice setAside(const fs::path& file, std::chrono::system_clock::time_point now,
                const std::vector<const char*>& sidecarSuffixes) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
    const fs::path folder = file.parent_path();
    const std::string base = file.filename().string() + ".damaged-" + stamp;
    // A name is free only when no sidecar of it is taken either.
    const auto taken = [&](const fs::path& candidate) {
        if (isTaken(candidate)) return true;
        for (const char* suffix : sidecarSuffixes)
            if (isTaken(fs::path(candidate.string() + suffix))) return true;
        return false;
    };
    fs::path kept = folder / base;
    for (int n = 2; taken(kept); ++n) kept = folder / (base + "-" + std::to_string(n));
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
