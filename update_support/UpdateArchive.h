#pragma once
// The update archive: its table of contents read with libzip, the checks made on it
// before anything is unpacked, and an unpacking that never leaves the staging folder.
// Failures of these rules are AppUpdateError::archive; file-system errors pass through
// as std::filesystem::filesystem_error. Stateless; any thread.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

namespace zorvy::update {

// One entry of the archive's central directory.
struct UpdateArchiveEntry {
    // '-' file, 'd' folder, 'l' symbolic link: from the Unix mode in the external
    // attributes when the entry was made on Unix, else from a final "/" or the DOS
    // folder attribute.
    char type = '-';
    std::uint64_t size = 0;            // uncompressed, as declared
    std::uint64_t compressedSize = 0;
    std::uint16_t method = 0;          // ZIP compression method
    std::uint32_t crc = 0;
    unsigned mode = 0;                 // permission bits (0777) as stored; 0 when none
    std::string path;                  // as stored, raw bytes
    std::uint64_t index = 0;           // the entry's index in the archive
};

namespace UpdateArchive {

inline constexpr std::uint64_t maxDirectoryBytes = 16'777'216;
inline constexpr std::uint64_t maxEntries = 20'000;
inline constexpr std::uint64_t maxExpandedBytes = 21'474'836'480;  // 20 GiB

// The entries of the archive in directory order. Entries of other types (devices, pipes,
// sockets) are not listed. Directory names over maxDirectoryBytes in all (one line per
// entry) or not UTF-8: "The ZIP directory is too large or is not valid UTF-8."; an archive
// libzip cannot read, or an entry it cannot describe: "The ZIP directory contains an
// unreadable entry.".
std::vector<UpdateArchiveEntry> list(const std::filesystem::path& archive);
// The same over archive bytes held in memory.
std::vector<UpdateArchiveEntry> listBytes(std::string_view bytes);

// The path rules of one entry ("The ZIP contains an unsafe path." / "The ZIP contains a
// path traversal entry.").
void validatePath(std::string_view path);
// Every rule over the whole table: paths, duplicate and case-colliding keys (NFC,
// lower-cased, outer "/" removed), no entry below a symbolic link entry, at most
// maxEntries entries and maxExpandedBytes declared, at least one entry.
void preflight(const std::vector<UpdateArchiveEntry>& entries);

// Unpacks the preflighted archive into the existing, empty folder `staging`: folders and
// files first, symbolic links last; every step below `staging` opens one name at a time
// without following links; a file is created new (0600 until its mode is set) and gets
// exactly its declared bytes with its CRC-32 matching (else "The ZIP entry <path> does not
// match its declared size or checksum."). Set-id and sticky bits are dropped. Entries are
// unpacked in path order, each folder entered once, so the time grows with the number of
// entries and folders, not with their depth. `cancelled` is asked before each entry and
// between the blocks of a file; when it answers true the unpacking stops with
// UpdateTransferCancelled.
void extract(const std::filesystem::path& archive, const std::vector<UpdateArchiveEntry>& entries,
             const std::filesystem::path& staging, const std::function<bool()>& cancelled = {});

// Visits every item below `folder` (hidden ones too) in path order without following a
// link, each reached through its folder's descriptor, so the time grows with the number of
// items, not with their depth: `visit` gets the item's names below `folder` and its lstat
// and answers whether to look inside it when it is a folder. A folder that cannot be listed
// is archive("The extracted files could not be inspected."); an item whose attributes
// cannot be read throws filesystem_error.
void walk(const std::filesystem::path& folder,
          const std::function<bool(const std::vector<std::string>& names, const struct stat& st)>& visit);

}  // namespace UpdateArchive

}  // namespace zorvy::update
