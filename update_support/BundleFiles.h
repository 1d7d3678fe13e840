#pragma once
// Whole-bundle file operations of the update programs: the client's safety backup and the
// helper's swap and rollback.
#include <filesystem>

namespace zorvy::update::BundleFiles {

// Copies the tree at `from` to the new path `to`: folders, regular files and symbolic
// links with their permission bits (setuid and setgid dropped). Throws
// std::filesystem::filesystem_error; on failure `to` may be partly written.
void copyTree(const std::filesystem::path& from, const std::filesystem::path& to);

// Puts the item at `replacement` in place of the existing item at `target` in one atomic
// exchange; afterwards `target` holds the new item with its own attributes, and the old
// item and the `replacement` path are gone. Across volumes the new item is first copied
// beside `target`. Throws std::filesystem::filesystem_error.
void replaceItem(const std::filesystem::path& target, const std::filesystem::path& replacement);

// A new folder beside `location` (same volume), mode 0700. Throws filesystem_error.
std::filesystem::path makeSiblingFolder(const std::filesystem::path& location, const std::string& purpose);

}  // namespace zorvy::update::BundleFiles
