#pragma once
// Fixed names and folders shared by the application's update client and the update
// helper, and the path helpers both use.
#include <filesystem>

#include <sys/stat.h>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace zorvy {
class Environment;
}

namespace zorvy::update {

namespace UpdatePaths {

// The bundle identifier of the application, also the name of its support folder.
inline constexpr const char* bundleIdentifier = "ai.zorvy.mac";
// Inside the application bundle: the property list and the folder of the executables.
inline constexpr const char* infoPlistPath = "Contents/Info.plist";
inline constexpr const char* executableFolder = "Contents/Linux";
// Inside the application bundle: the folder of the update helper.
inline constexpr const char* helperFolder = "Contents/Helpers";
// The application's executable name (CFBundleExecutable) and the helper's.
inline constexpr const char* applicationExecutable = "ZorvyAI";
inline constexpr const char* helperExecutable = "ZorvyAIUpdateHelper";
// Below the application's support folder.
inline constexpr const char* failureFileName = "UpdateFailure.txt";
// The version and build whose installation failed and was rolled back, kept so that the
// same build is not offered again (a newer one is).
inline constexpr const char* failedBuildFileName = "UpdateFailedBuild.txt";
inline constexpr const char* backupFolderName = "Update Backups";
inline constexpr const char* healthFolderName = "Update Health";
inline constexpr const char* workFolderName = "Update Work";

// The user's Application Support folder, $XDG_DATA_HOME (default ~/.local/share),
// created when missing (its errors are thrown as std::filesystem::filesystem_error).
std::filesystem::path applicationSupportDirectory(const Environment& env);
// <Application Support>/ai.zorvy.mac (not created).
std::filesystem::path supportFolder(const Environment& env);
// The fixed failure file, the restricted backup folder, and the update work root, where
// each update's private work folder (holding the unpacked replacement) is made.
std::filesystem::path failureFile(const Environment& env);
std::filesystem::path failedBuildFile(const Environment& env);
// The failed-build file's text for `version` and `build` (two lines), and the pair read
// back from such a text (nothing for any other text).
std::string failedBuildRecord(const std::string& version, const std::string& build);
std::optional<std::pair<std::string, std::string>> parseFailedBuildRecord(const std::string& text);
std::filesystem::path backupFolder(const Environment& env);
std::filesystem::path workRoot(const Environment& env);
// A new private (0700) work folder for one update, directly inside workRoot(), which is
// created 0700 when missing. Throws std::filesystem::filesystem_error.
std::filesystem::path makeWorkDirectory(const Environment& env);

// `path` made absolute (against the current folder), with "." and ".." and redundant or
// trailing separators removed; symbolic links are not resolved.
std::filesystem::path standardized(const std::filesystem::path& path);
// `path` with every symbolic link of its existing leading part resolved.
std::filesystem::path resolvingSymlinks(const std::filesystem::path& path);
// Creates `folder` and each missing parent with mode 0700 (existing ones are kept as they
// are). Throws std::filesystem::filesystem_error.
void createPrivateDirectories(const std::filesystem::path& folder);
// Writes `bytes` to a new temporary file (mode 0600 from its creation) in `target`'s
// folder and renames it onto `target`; with `replace` false the rename refuses an existing
// target (EEXIST). The temporary file is removed on failure. Throws filesystem_error.
void writeFileAtomically(const std::filesystem::path& target, const std::string& bytes, bool replace = true);

// A filesystem_error for the current errno.
[[noreturn]] void throwErrno(const std::string& what, const std::filesystem::path& path);

// The lowercase hex SHA-256 of the regular file at `path` (opened without following a final
// symbolic link), and its size in bytes through `size` when given. Throws filesystem_error.
std::string fileSha256(const std::filesystem::path& path, std::uint64_t* size = nullptr);

// lstat of `path`; throws filesystem_error ("cannot read the attributes of") on failure.
struct stat lstatOrThrow(const std::filesystem::path& path);

}  // namespace UpdatePaths

}  // namespace zorvy::update
