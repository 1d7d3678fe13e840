#pragma once
// Helpers shared by every test executable.
#include <chrono>
#include <filesystem>
#include <string>

namespace zorvy::testing {

// How long a test waits for something that should happen: long enough that only a hang
// reaches it, on a small, loaded machine running the sanitizer build. Waits for something
// that must NOT happen stay short (a slow machine can only make them pass).
inline constexpr std::chrono::seconds kHangGuard{120};

// A fresh folder under the system temporary folder, removed with everything in it when
// the object goes away.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Writes `bytes` to `path`, creating parent folders.
void writeFile(const std::filesystem::path& path, const std::string& bytes);
// The whole file, or the empty text when it cannot be read.
std::string readFile(const std::filesystem::path& path);

// The source tree's root and the build folder (set by CTest).
std::filesystem::path sourceDir();
std::filesystem::path binaryDir();

// Sets TZ for this (single-threaded) test and restores it afterwards.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const std::string& tz);
    ~ScopedTimeZone();

private:
    std::string previous_;
    bool hadPrevious_ = false;
};

// For this (single-threaded) test's death-test children: a folder the dynamic loader
// searches first (LD_LIBRARY_PATH, restored afterwards) in which `soname` is a damaged file
// (empty) or another library (zlib), so a library the code opens on first use is missing.
class ScopedBrokenLibrary {
public:
    enum class Kind { damaged, another };
    ScopedBrokenLibrary(const std::string& soname, Kind kind);
    ~ScopedBrokenLibrary();
    ScopedBrokenLibrary(const ScopedBrokenLibrary&) = delete;
    ScopedBrokenLibrary& operator=(const ScopedBrokenLibrary&) = delete;

private:
    TempDir folder_;
    std::string previous_;
    bool hadPrevious_ = false;
};

}  // namespace zorvy::testing
