#pragma once
// Files of the user's own data found damaged (app.db, the interface defaults): each is
// renamed aside under a dated name, byte for byte, before anything new is written in its
// place, and a notice of it is kept for the interface to tell the user once.
//
// Thread-safe: the notices are one process-wide list behind a mutex.
#include <chrono>
#include <filesystem>
#include <string_view>
#include <vector>

namespace zorvy::DamagedFiles {

// One file set aside: where it was and the name it is kept under. `namesFolder`: the file's
// name alone does not say which one it was (every model folder has its config.json), so
// the notice names it by its whole path.
struct Notice {
    std::filesystem::path file;
    std::filesystem::path keptAs;
    bool namesFolder = false;
    bool operator==(const Notice&) const = default;
};

// Renames `file` to "<name>.damaged-<UTC time as 20261217T064500Z>" in its folder ("-2",
// "-3", … added while that name is taken), with each of its sidecar files (`file` followed
// by one of `sidecarSuffixes`, such as "-wal") renamed to the kept name followed by the same
// suffix, then records the notice and returns it. Throws std::filesystem::filesystem_error
// when the file cannot be renamed (nothing recorded, the file where it was).
Notice setAside(const std::filesystem::path& file, std::chrono::system_clock::time_point now,
                const std::vector<const char*>& sidecarSuffixes = {});

// Keeps `file` under the dated name setAside gives it and puts `contents` in its place in
// one step, so that `file` is never missing: the contents are written to a hidden scratch
// file beside it and flushed, the damaged file is linked under the kept name (renamed there
// first where the file system has no links), the scratch file is renamed over it, and the
// folder is flushed. Records the notice (naming the folder) and returns it. Throws
// std::filesystem::filesystem_error when a step fails before the new file is in place
// (nothing recorded, `file` as it was).
Notice keepAsideAndReplace(const std::filesystem::path& file, std::string_view contents,
                           std::chrono::system_clock::time_point now);

// Records the notice of a file that its own store has already kept aside under `keptAs`.
void recordNotice(const Notice& notice);

// The notices recorded since the last call, oldest first; the list is then empty.
std::vector<Notice> takeNotices();

}  // namespace zorvy::DamagedFiles
