#pragma once
// Low-level operations on file-system items used by the backup journal and the file tool's
// steps. No operation follows a symbolic link it meets; special files (pipes, sockets,
// devices) are recreated, never opened. Failures throw std::filesystem::filesystem_error
// carrying the system's error code and the path.
#include "files/BackupRecord.h"

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zorvy::files {

// What is at `path` now, without following a final symbolic link; absent when its
// attributes can't be read. Never fails.
SnapshotKind itemKind(const std::filesystem::path& path);
// True when anything is at `path`, a dangling symbolic link included.
bool itemExists(const std::filesystem::path& path);
// The size of the item's own entry (lstat), or nothing when unreadable.
std::optional<std::int64_t> itemSize(const std::filesystem::path& path);

// Copies the item at `source` (of kind `kind`) to `destination`, which must not exist:
// regular files as a copy-on-write clone where the file system offers one, else by bytes;
// folders with their whole tree; symbolic links as links; other items recreated with
// mknod. Mode, times, extended attributes and (where permitted) owner are kept. Copied
// regular files and folders are flushed to stable storage.
void copyItemPreservingMetadata(const std::filesystem::path& source, const std::filesystem::path& destination,
                                SnapshotKind kind);

// Removes the item and, for a folder, everything below it; never follows links. Nothing
// there is no error.
void removeItem(const std::filesystem::path& path);

// Creates `folder` and its missing parents; throws filesystem_error ("could not create folder").
void createFolders(const std::filesystem::path& folder);

// SHA-256 of the file's bytes as 64 lowercase hex digits, read in pieces of 1 MiB.
std::string sha256OfFile(const std::filesystem::path& path);

// Flushes the item (file or folder) to stable storage.
void syncItem(const std::filesystem::path& path);

// The mode a new file gets from open(2) with 0666 under the process's umask.
mode_t defaultNewFileMode();

// Writes `bytes` to `scratch` (removed first when present), flushes it, gives it `mode`
// (or, when none, the target's current mode, or the default for a new file), renames it
// over `target` in one step and flushes the folder. The target is always either the old or
// the new file. `scratch` must lie in the target's folder.
void atomicReplaceFile(const std::filesystem::path& target, const std::filesystem::path& scratch,
                       std::string_view bytes, std::optional<mode_t> mode = std::nullopt);

// Like atomicReplaceFile, but the new content is the target's current bytes (copied, not
// loaded whole) followed by `suffix`.
void atomicAppendFile(const std::filesystem::path& target, const std::filesystem::path& scratch,
                      std::string_view suffix);

// The absolute form of a standardised path with every symbolic link resolved on its
// longest existing prefix (like realpath); the part after the first missing component is
// appended as written. A new name below a linked folder therefore lands where the link
// points. Link loops stop the resolution at the looping component. Never fails.
std::filesystem::path resolveSymlinks(const std::filesystem::path& path);

// The scratch name the file tool's atomic writes use beside `target`: a hidden name in the
// same folder, the same for every write to that target.
std::filesystem::path scratchPathFor(const std::filesystem::path& target);

// The description of an error for users and records: a filesystem_error's message, or
// what() of any other exception.
std::string describeError(const std::exception& error);

}  // namespace zorvy::files
