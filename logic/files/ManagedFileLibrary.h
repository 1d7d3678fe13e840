#pragma once
// The managed output folder: where a new file goes when the user's request names no place
// for it ("Zorvy AI Files" in the documents folder unless the settings say otherwise).
//
// Threads: stateless; any thread may call. Creating the existing folder again is harmless.
#include "tools/ToolCall.h"
#include "common/Environment.h"

#include <filesystem>
#include <string>
#include <vector>

namespace zorvy::files::ManagedFileLibrary {

// The argument set to true on a call whose path was placed in the managed folder.
inline constexpr const char* managedDestinationKey = "_managed_default_destination";
// Longest file name, in characters, before an extension is added.
inline constexpr std::size_t maxFilenameLength = 180;

// The managed folder, read anew at every call.
std::filesystem::path directory(const Environment& env = Environment::process());
// Creates the managed folder and its missing parents and returns it. Throws
// std::filesystem::filesystem_error when it cannot be made (an existing folder is fine).
std::filesystem::path prepare(const Environment& env = Environment::process());
// True when the request text names a place: a path ("~/", "/", "./", "../" …), one of
// the destination words (desktop, documents, downloads, … folder called), matched
// case- and diacritic-insensitively as whole words, or a word for a folder in English,
// Russian or Uzbek ("folder", "папка", "jild" … in any inflected form).
bool userSpecifiedDestination(const std::string& userRequest);
// True when `path` (a leading "~" expanded) lies inside one of `grantedFolders` whose own
// name the request names as a word ("write note.txt in Work" for ~/Work/note.txt).
bool namesGrantedFolderOfPath(const std::string& userRequest, const std::string& path,
                              const std::vector<std::filesystem::path>& grantedFolders,
                              const Environment& env = Environment::process());
// A file_action or office_action "write" call whose request names no place, with its
// "path" moved into `managedDirectory` (keeping only the file name, or a name made from the
// title and content kind) and managedDestinationKey set; every other call unchanged, and
// so is a call whose path lies in one of the user's `grantedFolders` that the request
// names. `env` supplies the home folder for a leading "~". Never throws.
ToolCall applyingDefaultDestination(const ToolCall& call, const std::string& userRequest,
                                    const std::filesystem::path& managedDirectory,
                                    const Environment& env = Environment::process(),
                                    const std::vector<std::filesystem::path>& grantedFolders = {});

// File-name helpers, exposed for tests.
// Runs of control characters, "/", ":" and "\" become "-", then trimmed and cut to 180
// characters.
std::string sanitizedFilename(const std::string& name);
// `name` unchanged when its last component has a non-empty extension, else name + "." + ext.
std::string withExtension(const std::string& name, const std::string& extension);
// The sanitised title (content's, else the call's, else "Untitled") with xlsx, pptx, docx
// or txt by whether the content holds sheets, slides or sections.
std::string fallbackFilename(const Json& arguments);

}  // namespace zorvy::files::ManagedFileLibrary
