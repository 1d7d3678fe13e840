#pragma once
// Checks that an application bundle is what it claims to be: its Info.plist identity,
// version, build, executable and package type, and its executable's processor.
#include <filesystem>
#include <optional>
#include <string>

namespace zorvy::update {

// Each value exactly as found in the Info.plist.
struct AppBundleMetadata {
    std::string identifier;  // CFBundleIdentifier
    std::string version;     // CFBundleShortVersionString
    std::string build;       // CFBundleVersion
    std::string executable;  // CFBundleExecutable

    bool operator==(const AppBundleMetadata&) const = default;
};

namespace AppBundleInspector {

// The bundle's metadata when every rule holds. Throws UpdateSupportError::invalidBundle
// for its own rules; file-system errors (std::filesystem::filesystem_error) and property
// list errors (PropertyListError) pass through. With `expectedArchitecture` the
// executable must be an ELF file for that processor ("x86_64", "arm64", ...). Reads
// only; blocks the calling thread while it reads.
AppBundleMetadata inspect(const std::filesystem::path& appURL, const std::string& expectedIdentifier,
                          const std::string& expectedVersion, const std::string& expectedBuild,
                          const std::optional<std::string>& expectedArchitecture);

// The processor name in an ELF file's header, or nothing when it is not an ELF file of a
// known processor. Throws filesystem_error when the file cannot be read.
std::optional<std::string> elfArchitecture(const std::filesystem::path& executable);

}  // namespace AppBundleInspector

}  // namespace zorvy::update
