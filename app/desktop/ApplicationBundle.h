#pragma once
// Where the running application sits: the bundle layout of the update programs,
// <name>.app/Contents/Linux/<executable>, and the folders it is installed into.
//
// Threads: stateless, any thread. Lexical: nothing here reads the file system.
#include <filesystem>
#include <optional>

namespace zorvy::ApplicationBundle {

// The folder name of an installed copy, and the system-wide folder of add-on application
// packages a system install uses (the per-user one is ~/Applications).
inline constexpr const char* installedName = "Zorvy AI.app";
inline constexpr const char* systemApplicationsFolder = "/opt";

// The bundle holding `executable` (made absolute and standardised) when the executable lies
// directly in a `Contents/Linux` folder of a folder named with the extension ".app";
// nothing otherwise.
std::optional<std::filesystem::path> containing(const std::filesystem::path& executable);

// The program started at login: the bundle's own executable (Contents/Linux/ZorvyAI) when
// `executable` runs from a bundle, else `executable` itself, standardised.
std::filesystem::path launchProgram(const std::filesystem::path& executable);

}  // namespace zorvy::ApplicationBundle
