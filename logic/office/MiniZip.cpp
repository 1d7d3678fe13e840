// The ZIP writer and the validating reader.
#include "office/MiniZip.h"

#include "common/Text.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace zorvy::office::MiniZip {

namespace {

// Read as little-endian fields, these constants match the byte order in the file: the bytes 50 4B
// 03 04 read as 0x04034B50, which is "PK" followed by 3 and 4.
constexpr std::uint32_t kLocalHeaderSignature = 0x04034B50;
constexpr std::uint32_t kCentralHeaderSignature = 0x02014B50;
constexpr std::uint32_t kEndRecordSignature = 0x06054B50;
constexpr std::uint32_t kDataDescriptorSignature = 0x08074B50;
// The three record lengths count the fixed fields alone. Names, extra fields and comments follow
// them and are added separately wherever a record is measured.
constexpr std::size_t kLocalHeaderBytes = 30;
constexpr std::size_t kCentralHeaderBytes = 46;
constexpr std::size_t kEndRecordBytes = 22;
// Held in 64 bits so that sizes and sums compare against the field limits without wrapping first.
constexpr std::uint64_t kMax32 = 0xFFFFFFFFu;
constexpr std::uint64_t kMax16 = 0xFFFFu;
// Version 2.0, the level of the format that covers DEFLATE entries.
constexpr std::uint16_t kVersion = 20;
constexpr std::uint16_t kStored = 0;
constexpr std::uint16_t kDeflated = 8;

// ---- Central directory, read only for entries whose sizes follow their data

struct CentralRecord {
    std::uint16_t method = 0;
    std::uint32_t crc = 0;
    std::uint32_t compressedSize = 0;
    std::uint32_t uncompressedSize = 0;
    // A view into the archive buffer, so a record is usable only while the bytes given to the
    // reader stay alive.
    std::string_view name;
};

// The central directory's records by local header offset, or nothing when the archive
// has no readable end record and central directory (multi-disk archives included).
std::optional<std::unordered_map<std::uint64_t, CentralRecord>> readCentralDirectory(std::string_view bytes) {
    // Without this guard the unsigned subtractions below would wrap for a buffer shorter than one
    // end record.
    if (bytes.size() < kEndRecordBytes) return std::nullopt;
    // The end record is the last one whose comment runs exactly to the end of the file.
    std::optional<std::size_t> end;
    // The comment length is a 16-bit field, so the end record starts at most 22 + 65535 bytes
    // before the end. For 100000 bytes the search goes down to 99978 - 65535 = 34443; for a small
    // file it goes down to 0.
    const std::size_t lowest = bytes.size() - kEndRecordBytes > kMax16 ? bytes.size() - kEndRecordBytes - kMax16 : 0;
    // The start is one too high on purpose: the condition compares first and then decrements, so
    // the body sees size - 22 first and `lowest` last, and a `lowest` of 0 ends the loop without
    // an endless wrap.
    for (std::size_t at = bytes.size() - kEndRecordBytes + 1; at-- > lowest;) {
        // The signature alone is not enough, because the same four bytes can occur inside a
        // comment; the comment length at +20 must also lead exactly to the end of the buffer.
        if (readUInt32(bytes, at) == kEndRecordSignature &&
            at + kEndRecordBytes + readUInt16(bytes, at + 20) == bytes.size()) {
            end = at;
            break;
        }
    }
    if (!end) return std::nullopt;
    const std::uint16_t disk = readUInt16(bytes, *end + 4);
    const std::uint16_t directoryDisk = readUInt16(bytes, *end + 6);
    const std::uint16_t count = readUInt16(bytes, *end + 10);
    // Size and offset are widened to 64 bits so that their sum cannot wrap; two 32-bit values near
    // the maximum would otherwise add up to a small number and pass the range check.
    const std::uint64_t size = readUInt32(bytes, *end + 12);
    const std::uint64_t offset = readUInt32(bytes, *end + 16);
    // The count for this disk (+8) must equal the total count (+10); a difference means that part
    // of the directory lies on another disk.
    if (disk != 0 || directoryDisk != 0 || readUInt16(bytes, *end + 8) != count) return std::nullopt;
    // The directory has to end at or before the end record. This keeps `stop` inside the buffer,
    // and the reads in the loop rely on that.
    if (count > kMaxEntries || offset + size > *end) return std::nullopt;

    std::unordered_map<std::uint64_t, CentralRecord> records;
    std::size_t at = static_cast<std::size_t>(offset);
    const std::size_t stop = static_cast<std::size_t>(offset + size);
    // The count from the end record drives the walk, while `stop` bounds it: a record that does
    // not fit before `stop` makes the whole directory unreadable.
    for (std::uint16_t i = 0; i < count; ++i) {
        // `at` never passes `stop`, since the check on the variable part comes before each
        // advance, so this subtraction cannot wrap.
        if (stop - at < kCentralHeaderBytes || readUInt32(bytes, at) != kCentralHeaderSignature) return std::nullopt;
        CentralRecord record;
        record.method = readUInt16(bytes, at + 10);
        record.crc = readUInt32(bytes, at + 16);
        record.compressedSize = readUInt32(bytes, at + 20);
        record.uncompressedSize = readUInt32(bytes, at + 24);
        const std::size_t nameLength = readUInt16(bytes, at + 28);
        // Name, extra field and comment follow the fixed 46 bytes in that order; only the name is
        // kept, but all three lengths are needed to reach the next record.
        const std::size_t variable = nameLength + readUInt16(bytes, at + 30) + readUInt16(bytes, at + 32);
        const std::uint64_t localOffset = readUInt32(bytes, at + 42);
        if (stop - at - kCentralHeaderBytes < variable) return std::nullopt;
        record.name = bytes.substr(at + kCentralHeaderBytes, nameLength);
        // Two records for the same local header would make the lookup by offset ambiguous, so the
        // directory is refused instead of letting one of them win.
        if (!records.emplace(localOffset, record).second) return std::nullopt;
        at += kCentralHeaderBytes + variable;
    }
    return records;
}

// The length of the data descriptor at `at` (16 with its signature, 12 without) when it
// repeats the record's CRC and sizes; nothing otherwise.
std::optional<std::size_t> matchingDescriptor(std::string_view bytes, std::size_t at, const CentralRecord& record) {
    // `fields` must not lie past the end of the buffer, or the subtraction would wrap; both calls
    // below make sure of that with their test on `left`.
    const auto repeats = [&](std::size_t fields) {
        return bytes.size() - fields >= 12 && readUInt32(bytes, fields) == record.crc &&
               readUInt32(bytes, fields + 4) == record.compressedSize &&
               readUInt32(bytes, fields + 8) == record.uncompressedSize;
    };
    // The reader has already checked that the payload fits, so `at` is at most the buffer size.
    const std::size_t left = bytes.size() - at;
    // The signature is optional, and a CRC may happen to have the same value. The long form
    // therefore counts only when the three fields after the signature match too; otherwise the
    // short form still gets its try.
    if (left >= 16 && readUInt32(bytes, at) == kDataDescriptorSignature && repeats(at + 4)) return 16;
    if (left >= 12 && repeats(at)) return 12;
    return std::nullopt;
}

}  // namespace

// ---- Errors

ArchiveError ArchiveError::truncatedHeader(std::uint64_t offset) {
    // The detail stays empty because the header could not be read far enough to name an entry
    // reliably; the offset is the only clue.
    return {Kind::truncatedHeader, "ZIP archive has a truncated local header at byte " + std::to_string(offset) + ".",
            {}, offset};
}
// The message carries the prefix, while detail() keeps the bare text, so a caller can use the
// reason without cutting it out of the sentence.
ArchiveError ArchiveError::invalidEntry(const std::string& detail) {
    return {Kind::invalidEntry, "ZIP archive contains an invalid entry: " + detail, detail, 0};
}
ArchiveError ArchiveError::unsupportedEntry(const std::string& detail) {
    return {Kind::unsupportedEntry, "ZIP archive uses an unsupported or unsafe feature: " + detail, detail, 0};
}
// The limit is spelled out in the text and does not follow kMaxUncompressedEntryBytes by itself;
// change both together.
ArchiveError ArchiveError::entryTooLarge(const std::string& name, std::uint64_t bytes) {
    return {Kind::entryTooLarge,
            "ZIP entry `" + name + "` expands to " + std::to_string(bytes) +
                " bytes, above the 134217728-byte safety limit.",
            name, bytes};
}
// `bytes` is the running total up to and including the entry that crossed the limit, not the sum
// over the whole archive. The number in the text repeats kMaxUncompressedArchiveBytes and must be
// kept equal to it.
ArchiveError ArchiveError::archiveTooLarge(std::uint64_t bytes) {
    return {Kind::archiveTooLarge,
            "ZIP archive declares " + std::to_string(bytes) + " expanded bytes, above the 536870912-byte safety limit.",
            {}, bytes};
}
ArchiveError ArchiveError::corruptEntry(const std::string& name) {
    return {Kind::corruptEntry, "ZIP entry `" + name + "` is corrupt or its declared size/checksum is incorrect.", name,
            0};
}

// ---- Little-endian fields

std::uint16_t readUInt16(std::string_view bytes, std::size_t offset) {
    // Bytes are read as unsigned char because a plain char may be signed, and a byte of 0x80 or
    // more would then spread its sign bit over the result.
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + offset);
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

std::uint32_t readUInt32(std::string_view bytes, std::size_t offset) {
    // Each byte is widened to 32 unsigned bits before its shift; moving a byte of 0x80 or more up
    // by 24 in a signed int would not fit.
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + offset);
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

void appendUInt16(std::string& bytes, std::uint16_t value) {
    // Low byte first: the version 20 is written as 14 00 in hexadecimal.
    bytes.push_back(static_cast<char>(value & 0xFF));
    bytes.push_back(static_cast<char>(value >> 8));
}

void appendUInt32(std::string& bytes, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<char>((value >> shift) & 0xFF));
}

// ---- Names

bool isSafeEntryName(std::string_view name) {
    std::string slashed(name);
    // Some systems treat a backslash as a separator, so "..\x" has to be judged like "../x". Only
    // this copy is changed; the caller's name keeps its backslashes.
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    if (!slashed.empty() && slashed.front() == '/') return false;
    if (slashed.find('\0') != std::string::npos) return false;
    std::size_t start = 0;
    // Components are compared whole: "a/../b" is refused, while "a..b" and "..." pass. An empty
    // component, as in "a//b" or after a final slash, passes as well, and so does an empty name,
    // which the reader refuses on its own.
    for (;;) {
        const std::size_t slash = slashed.find('/', start);
        const std::string_view component =
            std::string_view(slashed).substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (component == "..") return false;
        if (slash == std::string::npos) return true;
        start = slash + 1;
    }
}

// ---- Writer

std::string archive(const std::vector<Entry>& entries) {
    // The end record stores the entry count in 16 bits.
    if (entries.size() > kMax16) throw ArchiveWriteError("more than 65535 entries");

    // What the local header of an entry stated, kept so that the central directory repeats the
    // same values without compressing or hashing again.
    struct Written {
        std::uint32_t crc;
        std::uint32_t compressedSize;
        std::uint32_t uncompressedSize;
        std::uint16_t method;
        std::uint32_t offset;
    };
    std::vector<Written> written;
    written.reserve(entries.size());
    std::string out;

    for (const Entry& entry : entries) {
        // The size checks come before the narrowing casts below, which would otherwise cut a value
        // silently and write a header that contradicts its data.
        if (entry.name.size() > kMax16) throw ArchiveWriteError("the name of an entry is longer than 65535 bytes");
        if (entry.data.size() > kMax32)
            throw ArchiveWriteError("entry `" + entry.name + "` is larger than 4294967295 bytes");
        // The current length of the output becomes the entry's local header offset, a 32-bit field
        // in the central directory.
        if (out.size() > kMax32)
            throw ArchiveWriteError("entry `" + entry.name + "` would start beyond byte 4294967295");
        std::string compressed = deflate(entry.data);
        // Strictly shorter, so a tie is stored. That also covers a failed compression, where
        // deflate returns the data itself, and an empty entry, where 0 < 0 is false.
        const bool deflated = compressed.size() < entry.data.size();
        // The view points into either `compressed` or the entry; both live until the payload has
        // been appended at the end of this pass.
        const std::string_view payload = deflated ? std::string_view(compressed) : std::string_view(entry.data);
        // The CRC covers the uncompressed bytes for both methods, as the reader checks it after
        // inflating. The initialisers follow the member order of Written.
        const Written w{crc32(entry.data), static_cast<std::uint32_t>(payload.size()),
                        static_cast<std::uint32_t>(entry.data.size()), deflated ? kDeflated : kStored,
                        static_cast<std::uint32_t>(out.size())};
        written.push_back(w);

        out.reserve(out.size() + kLocalHeaderBytes + entry.name.size() + payload.size());
        // The fields add up to 30 bytes, and readValidated picks them out by position: flags at 6,
        // method at 8, CRC at 14, sizes at 18 and 22, name length at 26. A field added or moved
        // here breaks that.
        appendUInt32(out, kLocalHeaderSignature);
        appendUInt16(out, kVersion);
        // No flag is set: the sizes and the CRC are known before the header is written, so no data
        // descriptor has to follow the payload.
        appendUInt16(out, 0);  // flags
        appendUInt16(out, w.method);
        // A zero time and date keep the output independent of the clock.
        appendUInt16(out, 0);  // time
        appendUInt16(out, 0);  // date
        appendUInt32(out, w.crc);
        appendUInt32(out, w.compressedSize);
        appendUInt32(out, w.uncompressedSize);
        appendUInt16(out, static_cast<std::uint16_t>(entry.name.size()));
        appendUInt16(out, 0);  // extra field length
        out += entry.name;
        out += payload;
    }

    const std::uint64_t directoryOffset = out.size();
    // The check in the loop ran before each entry was appended, so the last entry can still have
    // pushed the output past the limit.
    if (directoryOffset > kMax32) throw ArchiveWriteError("the central directory would start beyond byte 4294967295");
    // Each record pairs entries[i] with written[i], which the first loop filled in the same order.
    // Its fields add up to 46 bytes, with the local header offset last, at 42.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Written& w = written[i];
        appendUInt32(out, kCentralHeaderSignature);
        appendUInt16(out, kVersion);  // made by
        appendUInt16(out, kVersion);  // needed to extract
        appendUInt16(out, 0);         // flags
        appendUInt16(out, w.method);
        appendUInt16(out, 0);  // time
        appendUInt16(out, 0);  // date
        appendUInt32(out, w.crc);
        appendUInt32(out, w.compressedSize);
        appendUInt32(out, w.uncompressedSize);
        appendUInt16(out, static_cast<std::uint16_t>(entries[i].name.size()));
        appendUInt16(out, 0);  // extra field length
        appendUInt16(out, 0);  // comment length
        appendUInt16(out, 0);  // disk number start
        appendUInt16(out, 0);  // internal attributes
        appendUInt32(out, 0);  // external attributes
        appendUInt32(out, w.offset);
        out += entries[i].name;
    }
    const std::uint64_t directorySize = out.size() - directoryOffset;
    if (directorySize > kMax32) throw ArchiveWriteError("the central directory is larger than 4294967295 bytes");

    appendUInt32(out, kEndRecordSignature);
    appendUInt16(out, 0);  // this disk
    appendUInt16(out, 0);  // disk of the central directory
    // The count appears twice, for this disk and for the whole archive; with a single disk both
    // are equal, and readCentralDirectory insists on it.
    appendUInt16(out, static_cast<std::uint16_t>(entries.size()));
    appendUInt16(out, static_cast<std::uint16_t>(entries.size()));
    appendUInt32(out, static_cast<std::uint32_t>(directorySize));
    appendUInt32(out, static_cast<std::uint32_t>(directoryOffset));
    appendUInt16(out, 0);  // comment length
    return out;
}

// ---- Reader

Package readValidated(std::string_view bytes, const EntryFilter& keep) {
    Package result;
    // Holds the names of dropped entries too, so the duplicate check and the entry limit do not
    // depend on the filter.
    std::unordered_set<std::string> names;
    std::uint64_t expandedTotal = 0;
    std::size_t offset = 0;
    // Read once, when the first entry with a data descriptor needs it.
    std::optional<std::optional<std::unordered_map<std::uint64_t, CentralRecord>>> central;

    for (;;) {
        // An archive may stop right after its last entry, with no central directory at all; an
        // empty buffer ends here on the first pass.
        if (offset == bytes.size()) return result;
        const std::size_t left = bytes.size() - offset;
        if (left < 4) throw ArchiveError::truncatedHeader(offset);
        const std::uint32_t signature = readUInt32(bytes, offset);
        // Either signature marks the end of the local entries. The end record comes directly when
        // the archive has no entries.
        if (signature == kCentralHeaderSignature || signature == kEndRecordSignature) return result;
        if (signature != kLocalHeaderSignature)
            throw ArchiveError::invalidEntry("unexpected signature at byte " + std::to_string(offset));
        if (left < kLocalHeaderBytes) throw ArchiveError::truncatedHeader(offset);
        // Checked before the entry is read: 10000 entries are accepted, and the next local header
        // is refused.
        if (names.size() >= kMaxEntries) throw ArchiveError::invalidEntry("more than 10000 entries");

        // The low byte is enough, since the two flags tested below are bits 0 and 3.
        const std::uint8_t flags = static_cast<std::uint8_t>(readUInt16(bytes, offset + 6) & 0xFF);
        const std::uint16_t method = readUInt16(bytes, offset + 8);
        std::uint32_t crc = readUInt32(bytes, offset + 14);
        // The 32-bit sizes are held in 64 bits so that the sums with the running total cannot
        // wrap.
        std::uint64_t compressedSize = readUInt32(bytes, offset + 18);
        std::uint64_t uncompressedSize = readUInt32(bytes, offset + 22);
        const std::size_t nameLength = readUInt16(bytes, offset + 26);
        const std::size_t extraLength = readUInt16(bytes, offset + 28);

        const std::size_t nameStart = offset + kLocalHeaderBytes;
        // The bounds checks compare a length with what is left instead of adding it to an offset,
        // so a large length cannot overflow the sum.
        if (bytes.size() - nameStart < nameLength) throw ArchiveError::truncatedHeader(offset);
        const std::string_view rawName = bytes.substr(nameStart, nameLength);
        // The sanitised name is the package key and the one used in messages, and duplicates are
        // judged by it. The raw bytes are kept for the comparison with the central directory.
        const std::string name = text::sanitizeUtf8(rawName);
        if (name.empty() || !isSafeEntryName(name)) throw ArchiveError::invalidEntry("unsafe path `" + name + "`");
        if (names.count(name)) throw ArchiveError::invalidEntry("duplicate path `" + name + "`");
        if (flags & 0x01) throw ArchiveError::unsupportedEntry("encrypted entry `" + name + "`");

        // Sizes that follow the data: the central directory's record of this entry gives
        // them, and every non-zero local field must agree with it.
        const CentralRecord* record = nullptr;
        if (flags & 0x08) {
            // The outer optional says whether the directory was looked for, the inner one whether
            // it was readable, so an unreadable directory is not searched for again.
            if (!central) central = readCentralDirectory(bytes);
            if (!*central) throw ArchiveError::corruptEntry(name);
            const auto found = (*central)->find(offset);
            if (found == (*central)->end()) throw ArchiveError::corruptEntry(name);
            record = &found->second;
            // A zero in the local header means that the value was left for later; any other value
            // must equal the central one.
            if (record->name != rawName || record->method != method || (crc != 0 && crc != record->crc) ||
                (compressedSize != 0 && compressedSize != record->compressedSize) ||
                (uncompressedSize != 0 && uncompressedSize != record->uncompressedSize))
                throw ArchiveError::corruptEntry(name);
            // From here on the entry is treated like one with its sizes in the local header, so
            // the limits and checks below apply to both kinds.
            crc = record->crc;
            compressedSize = record->compressedSize;
            uncompressedSize = record->uncompressedSize;
        }

        if (method != kStored && method != kDeflated)
            throw ArchiveError::unsupportedEntry("compression method " + std::to_string(method) + " in `" + name + "`");
        // The limits are applied to the declared sizes, before any content is copied or inflated.
        if (compressedSize > kMaxCompressedEntryBytes)
            throw ArchiveError::invalidEntry("compressed entry `" + name + "` exceeds 135266304 bytes");
        if (uncompressedSize > kMaxUncompressedEntryBytes) throw ArchiveError::entryTooLarge(name, uncompressedSize);
        // Four entries of 134217728 bytes reach exactly 536870912 and are accepted; one more byte
        // is refused.
        if (expandedTotal + uncompressedSize > kMaxUncompressedArchiveBytes)
            throw ArchiveError::archiveTooLarge(expandedTotal + uncompressedSize);

        const std::size_t extraStart = nameStart + nameLength;
        if (bytes.size() - extraStart < extraLength) throw ArchiveError::truncatedHeader(offset);
        const std::size_t payloadStart = extraStart + extraLength;
        if (bytes.size() - payloadStart < compressedSize) throw ArchiveError::corruptEntry(name);
        std::size_t next = payloadStart + static_cast<std::size_t>(compressedSize);
        // The descriptor sits directly after the payload and has to be stepped over. With a
        // payload from byte 35 to 45 and a 16-byte descriptor, the next header is expected at 61.
        if (record) {
            const auto descriptor = matchingDescriptor(bytes, next, *record);
            if (!descriptor) throw ArchiveError::corruptEntry(name);
            next += *descriptor;
        }
        if (method == kStored && compressedSize != uncompressedSize) throw ArchiveError::corruptEntry(name);

        const std::string_view payload = bytes.substr(payloadStart, static_cast<std::size_t>(compressedSize));
        std::string content;
        if (method == kStored) {
            content = std::string(payload);
        } else {
            // The declared size caps the output, so a stream that would grow past it fails inside
            // inflate; a shorter one is returned and caught by the length check below.
            auto inflated = inflate(payload, uncompressedSize);
            if (!inflated) throw ArchiveError::corruptEntry(name);
            content = std::move(*inflated);
        }
        if (content.size() != uncompressedSize || crc32(content) != crc) throw ArchiveError::corruptEntry(name);

        // The length was just found equal to the declared size, so the total matches what the
        // limit check added up.
        expandedTotal += content.size();
        names.insert(name);
        // An entry not kept is checked like the others, then its bytes go at once.
        if (!keep || keep(name)) result.emplace(name, std::move(content));
        // `next` lies at least 31 bytes further, a header plus a name that is not empty, so the
        // loop always advances.
        offset = next;
    }
}

Package read(std::string_view bytes, const EntryFilter& keep) noexcept {
    try {
        return readValidated(bytes, keep);
    } catch (...) {
        // Catches everything, including a failed allocation or an exception from `keep`, since
        // nothing may leave a noexcept function. The caller cannot tell an error from an empty
        // archive.
        return {};
    }
}

}  // namespace zorvy::office::MiniZip
