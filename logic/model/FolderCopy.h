#pragma once
// Recursive folder copy for adopting a model folder.
#include <filesystem>

namespace zorvy {

// Copies the folder `source` (a link to a folder is followed at the top only) to the new
// folder `destination`, which must not exist yet. Every entry below, hidden ones included,
// is copied; symbolic links are recreated as links, never followed; regular files share
// the source's blocks where the volume can clone them. Returns false at the first entry
// that cannot be copied (or one that is neither a folder, a regular file nor a link);
// what was copied so far is left for the caller to remove.
bool copyFolderTree(const std::filesystem::path& source, const std::filesystem::path& destination);

}  // namespace zorvy
