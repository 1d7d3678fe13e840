#pragma once
// Hand-made ZIP records for the reader's tests: every field can be set to what a broken or
// foreign writer would put there.
#include "office/MiniZip.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvy::office::testzip {

inline std::uint16_t u16(std::string_view b, std::size_t at) { return MiniZip::readUInt16(b, at); }
inline std::uint32_t u32(std::string_view b, std::size_t at) { return MiniZip::readUInt32(b, at); }

// The reader's refusal of `bytes`, or "(read without error)".
inline std::string readFailure(std::string_view bytes) {
    try {
        MiniZip::readValidated(bytes);
    } catch (const MiniZip::ArchiveError& error) {
        return error.what();
    }
    return "(read without error)";
}

// One local header with its name, extra field and payload. Unset sizes are the payload's
// length and an unset CRC is the payload's, as for a stored entry.
struct LocalHeader {
    LocalHeader(std::string name, std::string payload, std::uint16_t method = 0, std::uint16_t flags = 0,
                std::optional<std::uint32_t> crc = {}, std::optional<std::uint32_t> compressedSize = {},
                std::optional<std::uint32_t> uncompressedSize = {})
        : name(std::move(name)), payload(std::move(payload)), method(method), flags(flags), crc(crc),
          compressedSize(compressedSize), uncompressedSize(uncompressedSize) {}

    std::string name;
    std::string payload;
    std::uint16_t method = 0;
    std::uint16_t flags = 0;
    std::optional<std::uint32_t> crc;
    std::optional<std::uint32_t> compressedSize;
    std::optional<std::uint32_t> uncompressedSize;
    std::optional<std::uint16_t> nameLength;
    std::string extra;
    std::optional<std::uint16_t> extraLength;

    std::string bytes() const {
        std::string out;
        MiniZip::appendUInt32(out, 0x04034B50);
        MiniZip::appendUInt16(out, 20);
        MiniZip::appendUInt16(out, flags);
        MiniZip::appendUInt16(out, method);
        MiniZip::appendUInt32(out, 0);  // time and date
        MiniZip::appendUInt32(out, crc.value_or(MiniZip::crc32(payload)));
        MiniZip::appendUInt32(out, compressedSize.value_or(static_cast<std::uint32_t>(payload.size())));
        MiniZip::appendUInt32(out, uncompressedSize.value_or(static_cast<std::uint32_t>(payload.size())));
        MiniZip::appendUInt16(out, nameLength.value_or(static_cast<std::uint16_t>(name.size())));
        MiniZip::appendUInt16(out, extraLength.value_or(static_cast<std::uint16_t>(extra.size())));
        return out + name + extra + payload;
    }
};

// One entry written the way LibreOffice writes deflated entries: flag bit 3, zero CRC and
// sizes in the local header, a data descriptor after the payload, and the real values in
// the central directory. Every field of the three places can be overridden.
struct DescriptorEntry {
    DescriptorEntry(std::string name, std::string data) : name(std::move(name)), data(std::move(data)) {}

    std::string name;
    std::string data;
    std::uint16_t method = 8;
    bool signedDescriptor = true;
    bool writeDescriptor = true;
    // Local header fields (zero unless set).
    std::uint32_t localCrc = 0, localCompressed = 0, localUncompressed = 0;
    // Descriptor and central record fields (the real values unless set).
    std::optional<std::uint32_t> descriptorCrc, descriptorCompressed, descriptorUncompressed;
    std::optional<std::uint32_t> centralCrc, centralCompressed, centralUncompressed;
    std::optional<std::string> centralName;
    std::optional<std::uint32_t> centralOffset;
};

// The archive of `entries`; without `central`, the local section alone.
inline std::string descriptorArchive(const std::vector<DescriptorEntry>& entries, bool central = true) {
    std::string out;
    std::string directory;
    for (const DescriptorEntry& e : entries) {
        const std::string payload = e.method == 8 ? MiniZip::deflate(e.data) : e.data;
        const std::uint32_t crc = MiniZip::crc32(e.data);
        const auto compressed = static_cast<std::uint32_t>(payload.size());
        const auto uncompressed = static_cast<std::uint32_t>(e.data.size());
        const auto offset = static_cast<std::uint32_t>(out.size());
        out += LocalHeader{e.name, payload, e.method, 0x0808, e.localCrc, e.localCompressed, e.localUncompressed}.bytes();
        if (e.writeDescriptor) {
            if (e.signedDescriptor) MiniZip::appendUInt32(out, 0x08074B50);
            MiniZip::appendUInt32(out, e.descriptorCrc.value_or(crc));
            MiniZip::appendUInt32(out, e.descriptorCompressed.value_or(compressed));
            MiniZip::appendUInt32(out, e.descriptorUncompressed.value_or(uncompressed));
        }
        const std::string name = e.centralName.value_or(e.name);
        MiniZip::appendUInt32(directory, 0x02014B50);
        MiniZip::appendUInt16(directory, 20);
        MiniZip::appendUInt16(directory, 20);
        MiniZip::appendUInt16(directory, 0x0808);
        MiniZip::appendUInt16(directory, e.method);
        MiniZip::appendUInt32(directory, 0);
        MiniZip::appendUInt32(directory, e.centralCrc.value_or(crc));
        MiniZip::appendUInt32(directory, e.centralCompressed.value_or(compressed));
        MiniZip::appendUInt32(directory, e.centralUncompressed.value_or(uncompressed));
        MiniZip::appendUInt16(directory, static_cast<std::uint16_t>(name.size()));
        for (int i = 0; i < 4; ++i) MiniZip::appendUInt16(directory, 0);
        MiniZip::appendUInt32(directory, 0);
        MiniZip::appendUInt32(directory, e.centralOffset.value_or(offset));
        directory += name;
    }
    if (!central) return out;
    const auto directoryOffset = static_cast<std::uint32_t>(out.size());
    out += directory;
    MiniZip::appendUInt32(out, 0x06054B50);
    MiniZip::appendUInt32(out, 0);
    MiniZip::appendUInt16(out, static_cast<std::uint16_t>(entries.size()));
    MiniZip::appendUInt16(out, static_cast<std::uint16_t>(entries.size()));
    MiniZip::appendUInt32(out, static_cast<std::uint32_t>(directory.size()));
    MiniZip::appendUInt32(out, directoryOffset);
    MiniZip::appendUInt16(out, 0);
    return out;
}

}  // namespace zorvy::office::testzip
