#pragma once
// The office packages' own ZIP container code. The writer lays out a strict subset (no
// extra fields, comments, data descriptors or ZIP64; stored or raw-DEFLATE entries); the
// reader walks the local headers of such containers from byte 0 and refuses anything
// unsafe or inconsistent, within fixed limits. Entries that keep their sizes in a trailing
// data descriptor (flag bit 3, as LibreOffice writes every deflated entry) are read with
// the sizes and CRC of their central directory record, cross-checked against the
// descriptor and the local header.
//
// Everything works in memory on byte buffers held in std::string. Pure functions: callable
// from any thread; the CRC table is built once, thread-safely, on first use.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zorvy::office {

// An in-memory package: part name → the part's uncompressed bytes.
using Package = std::map<std::string, std::string>;

namespace MiniZip {

// One member to write: its name inside the package (forward slashes, no leading slash,
// for example "word/document.xml") and its uncompressed bytes.
struct Entry {
    std::string name;
    std::string data;
    bool operator==(const Entry&) const = default;
};

// Reader limits.
inline constexpr std::size_t kMaxEntries = 10000;
inline constexpr std::uint64_t kMaxCompressedEntryBytes = 135266304;     // 128 MiB + 1 MiB
inline constexpr std::uint64_t kMaxUncompressedEntryBytes = 134217728;   // 128 MiB
inline constexpr std::uint64_t kMaxUncompressedArchiveBytes = 536870912;  // 512 MiB

// The reader's error; what() is the whole user-facing description.
class ArchiveError : public std::runtime_error {
public:
    enum class Kind { truncatedHeader, invalidEntry, unsupportedEntry, entryTooLarge, archiveTooLarge, corruptEntry };

    // "ZIP archive has a truncated local header at byte {offset}."
    static ArchiveError truncatedHeader(std::uint64_t offset);
    // "ZIP archive contains an invalid entry: {detail}"
    static ArchiveError invalidEntry(const std::string& detail);
    // "ZIP archive uses an unsupported or unsafe feature: {detail}"
    static ArchiveError unsupportedEntry(const std::string& detail);
    // "ZIP entry `{name}` expands to {bytes} bytes, above the 134217728-byte safety limit."
    static ArchiveError entryTooLarge(const std::string& name, std::uint64_t bytes);
    // "ZIP archive declares {bytes} expanded bytes, above the 536870912-byte safety limit."
    static ArchiveError archiveTooLarge(std::uint64_t bytes);
    // "ZIP entry `{name}` is corrupt or its declared size/checksum is incorrect."
    static ArchiveError corruptEntry(const std::string& name);

    Kind kind() const { return kind_; }
    // The offset (truncatedHeader), the declared bytes (entryTooLarge, archiveTooLarge), else 0.
    std::uint64_t number() const { return number_; }
    // The detail (invalidEntry, unsupportedEntry) or the entry name (entryTooLarge, corruptEntry).
    const std::string& detail() const { return detail_; }
    std::string description() const { return what(); }

private:
    ArchiveError(Kind kind, const std::string& message, std::string detail, std::uint64_t number)
        : std::runtime_error(message), kind_(kind), detail_(std::move(detail)), number_(number) {}
    Kind kind_;
    std::string detail_;
    std::uint64_t number_;
};

// The writer's refusal of entries that the format's 16- and 32-bit fields cannot hold;
// what() is "ZIP archive cannot be written: {reason}".
class ArchiveWriteError : public std::runtime_error {
public:
    explicit ArchiveWriteError(const std::string& reason)
        : std::runtime_error("ZIP archive cannot be written: " + reason) {}
};

// The complete archive of `entries`, in their order: each entry deflated when that makes
// it strictly shorter, else stored. Throws ArchiveWriteError when a size, a name length,
// an offset or the entry count would overflow its field; compression failures only make
// an entry stored. An empty list gives the 22-byte end record alone.
std::string archive(const std::vector<Entry>& entries);

// Which entries a reader keeps, by name; an empty filter keeps every entry.
using EntryFilter = std::function<bool(std::string_view name)>;

// Every entry of `bytes` (the whole file) that `keep` keeps, or the first ArchiveError.
// Entries not kept are read and checked all the same (so the verdict on the archive does not
// depend on the filter) but never held: a reader that needs few parts costs their size, not
// the archive's. Nothing of a partly read archive is returned. An empty buffer is an empty
// package.
Package readValidated(std::string_view bytes, const EntryFilter& keep = {});

// readValidated with every error read as an empty package.
Package read(std::string_view bytes, const EntryFilter& keep = {}) noexcept;

// ---- Building blocks (exposed for tests and the benchmark)

// The reflected CRC-32 table of polynomial 0xEDB88320.
const std::array<std::uint32_t, 256>& crcTable();
// The ZIP CRC-32 of `data`; 0 for an empty buffer.
std::uint32_t crc32(std::string_view data);
// Raw DEFLATE (no zlib header or trailer) of `data`; on any failure `data` itself, which
// the writer then stores. Empty in, empty out.
std::string deflate(std::string_view data);
// The raw DEFLATE stream `data` decoded, or nothing on a decoding error, on an
// `expectedSize` above kMaxUncompressedEntryBytes, or as soon as the output would grow past
// `expectedSize`. A shorter output is returned as it is (the reader checks the length).
std::optional<std::string> inflate(std::string_view data, std::uint64_t expectedSize);
// False for a name that starts with "/", holds a NUL or has a ".." component, with
// backslashes read as slashes.
bool isSafeEntryName(std::string_view name);
// Little-endian fields at `offset` (the caller checks the bounds).
std::uint16_t readUInt16(std::string_view bytes, std::size_t offset);
std::uint32_t readUInt32(std::string_view bytes, std::size_t offset);
void appendUInt16(std::string& bytes, std::uint16_t value);
void appendUInt32(std::string& bytes, std::uint32_t value);

}  // namespace MiniZip
}  // namespace zorvy::office
