// CRC-32 and the raw DEFLATE stream loop (zlib, window bits -15) of the ZIP code.
#include "office/MiniZip.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

namespace zorvy::office::MiniZip {

namespace {

constexpr std::size_t kStepBytes = 65536;
constexpr std::size_t kMaxReserveBytes = 1048576;
// zlib counts input in uInt; longer inputs are offered in pieces of this size.
constexpr std::size_t kMaxInputPiece = std::size_t{1} << 30;

enum class Operation { encode, decode };

// One zlib stream for one call, ended on every path out.
class Stream {
public:
    explicit Stream(Operation operation) : operation_(operation) {
        stream_ = {};
        const int status = operation == Operation::encode
                               ? deflateInit2(&stream_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY)
                               : inflateInit2(&stream_, -15);
        ready_ = status == Z_OK;
    }
    ~Stream() {
        if (!ready_) return;
        if (operation_ == Operation::encode) deflateEnd(&stream_);
        else inflateEnd(&stream_);
    }
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    bool ready() const { return ready_; }
    z_stream& z() { return stream_; }
    int step() { return operation_ == Operation::encode ? ::deflate(&stream_, Z_FINISH) : ::inflate(&stream_, Z_FINISH); }

private:
    Operation operation_;
    z_stream stream_;
    bool ready_ = false;
};

// The one stream loop of both directions. Every step offers at most 65536 bytes of output
// space (never more than `outputLimit` leaves room for) and finishes the stream. Returns
// the output at the end of the stream; nothing on a stream error, when a step makes no
// progress, or when the output would pass `outputLimit`.
std::optional<std::string> perform(std::string_view input, Operation operation, std::uint64_t hint,
                                   std::optional<std::uint64_t> outputLimit) {
    Stream stream(operation);
    if (!stream.ready()) return std::nullopt;
    z_stream& z = stream.z();

    std::string output;
    if (hint > 0) output.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(hint, kMaxReserveBytes)));
    std::size_t inputOffset = 0;
    std::size_t produced = 0;
    for (;;) {
        if (z.avail_in == 0 && inputOffset < input.size()) {
            const std::size_t piece = std::min(kMaxInputPiece, input.size() - inputOffset);
            z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data() + inputOffset));
            z.avail_in = static_cast<uInt>(piece);
            inputOffset += piece;
        }
        std::size_t space = kStepBytes;
        if (outputLimit) {
            const std::uint64_t room = *outputLimit > produced ? *outputLimit - produced : 0;
            // Never more space than the limit leaves: a stream that would grow past it
            // stops making progress and fails below.
            space = static_cast<std::size_t>(std::min<std::uint64_t>(space, room));
        }
        output.resize(produced + space);
        z.next_out = reinterpret_cast<Bytef*>(output.data() + produced);
        z.avail_out = static_cast<uInt>(space);
        const uInt inputBefore = z.avail_in;
        const int status = stream.step();
        const std::size_t madeNow = space - z.avail_out;
        const bool consumed = z.avail_in != inputBefore;
        if (outputLimit && produced + madeNow > *outputLimit) return std::nullopt;
        produced += madeNow;
        output.resize(produced);
        if (status == Z_STREAM_END) return output;
        // With Z_FINISH, zlib answers Z_BUF_ERROR whenever a step could not finish the
        // stream; only a step without any progress ends the loop.
        if (status != Z_OK && status != Z_BUF_ERROR) return std::nullopt;
        if (madeNow == 0 && !consumed) return std::nullopt;
    }
}

std::array<std::uint32_t, 256> buildCrcTable() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}

// The table and three more for reading four bytes per step; entry n of table k is the CRC
// contribution of byte n followed by k zero bytes. Plain arrays, so unoptimised builds
// index them directly.
struct SlicedTables {
    std::uint32_t t[4][256];
};

SlicedTables buildSlicedTables(const std::array<std::uint32_t, 256>& base) {
    SlicedTables tables{};
    for (std::size_t n = 0; n < 256; ++n) tables.t[0][n] = base[n];
    for (std::size_t k = 1; k < 4; ++k)
        for (std::size_t n = 0; n < 256; ++n)
            tables.t[k][n] = (tables.t[k - 1][n] >> 8) ^ tables.t[0][tables.t[k - 1][n] & 0xFF];
    return tables;
}

}  // namespace

const std::array<std::uint32_t, 256>& crcTable() {
    static const std::array<std::uint32_t, 256> table = buildCrcTable();
    return table;
}

std::uint32_t crc32(std::string_view data) {
    static const SlicedTables tables = buildSlicedTables(crcTable());
    const std::uint32_t(&t)[4][256] = tables.t;
    std::uint32_t c = 0xFFFFFFFFu;
    const auto* p = reinterpret_cast<const unsigned char*>(data.data());
    std::size_t n = data.size();
    while (n >= 4) {
        c ^= static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
             static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
        c = t[3][c & 0xFF] ^ t[2][(c >> 8) & 0xFF] ^ t[1][(c >> 16) & 0xFF] ^ t[0][c >> 24];
        p += 4;
        n -= 4;
    }
    while (n-- > 0) c = t[0][(c ^ *p++) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

std::string deflate(std::string_view data) {
    if (data.empty()) return {};
    auto out = perform(data, Operation::encode, 0, std::nullopt);
    if (!out) return std::string(data);
    return std::move(*out);
}

std::optional<std::string> inflate(std::string_view data, std::uint64_t expectedSize) {
    if (expectedSize > kMaxUncompressedEntryBytes) return std::nullopt;
    if (data.empty()) return std::string();
    return perform(data, Operation::decode, expectedSize, expectedSize);
}

}  // namespace zorvy::office::MiniZip
