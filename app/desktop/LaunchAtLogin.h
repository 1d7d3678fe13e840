#pragma once
// Launch at login through the desktop's autostart folder: one desktop entry,
// $XDG_CONFIG_HOME/autostart/ai.zorvy.mac.desktop (~/.config when XDG_CONFIG_HOME is unset
// or relative), that starts the application's executable when the user logs in.
//
// Threads: stateless; any thread. Each call reads or writes the file system at once.
#include "common/Environment.h"

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace zorvy::LaunchAtLogin {

inline constexpr const char* entryFileName = "ai.zorvy.mac.desktop";

// The autostart entry of the application (whether or not it exists).
std::filesystem::path entryFile(const Environment& environment);

// True when the entry exists as a file (a link to one counts) and neither hides itself
// (Hidden=true) nor is switched off (X-GNOME-Autostart-enabled=false) in its [Desktop Entry]
// group. An entry that cannot be read counts as off. Never throws.
bool isEnabled(const Environment& environment);

// Writes the entry (creating the autostart folder when missing) so that it starts
// `executable`, replacing an earlier one whole. Throws std::runtime_error with a readable
// description when the folder or the file cannot be written, or when the path cannot be
// written into a desktop entry.
void enable(const Environment& environment, const std::filesystem::path& executable);

// Removes the entry; a missing entry is no error. Throws std::runtime_error with a readable
// description when it cannot be removed.
void disable(const Environment& environment);

// The text of the entry that starts `executable`. Throws std::invalid_argument as
// execArgument does.
std::string desktopEntry(const std::filesystem::path& executable);

// `argument` as one argument of an Exec value, written as it stands in the file: inside
// double quotes, with `"`, `` ` ``, `$` and `\` escaped by a backslash and `%` doubled,
// then the string escapes of the file applied (`\` as `\\`, line feed, tab and carriage
// return as `\n`, `\t`, `\r`). Throws std::invalid_argument for an empty text, a text that
// is not UTF-8 or one with other control characters, which an entry cannot hold.
std::string execArgument(std::string_view argument);

}  // namespace zorvy::LaunchAtLogin
