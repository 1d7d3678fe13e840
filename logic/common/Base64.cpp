/*
 * Converts bytes to padded Base64 text and back, one group at a time: three bytes form a 24-bit
 * number that is cut into four 6-bit digits, and decoding reverses this. The decoder stops at the
 * first character that breaks the rules and returns nothing, not the part decoded so far.
 */
#include "common/Base64.h"

#include <cstdint>

namespace zorvy {

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int digitValue(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}
}  // namespace

std::optional<std::string> decodeStrictBase64(std::string_view text) {
    // Empty text passes this test and decodes to an empty string, which differs from the nothing
    // returned on failure.
    if (text.size() % 4 != 0) return std::nullopt;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t group = 0; group < text.size(); group += 4) {
        const bool last = group + 4 == text.size();
        int padding = 0;
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            char c = text[group + i];
            if (c == '=') {
                // Padding: only in the last group, only in its last two places, and only
                // followed by more padding.
                if (!last || i < 2) return std::nullopt;
                ++padding;
                // Padding still shifts in six zero bits, so the real digits land where the byte
                // extraction expects them. "TQ==" gives 19 and 16, value 0x4D0000, and the single
                // byte "M".
                value <<= 6;
                continue;
            }
            if (padding > 0) return std::nullopt;
            int d = digitValue(c);
            if (d < 0) return std::nullopt;
            value = (value << 6) | static_cast<std::uint32_t>(d);
        }
        out.push_back(static_cast<char>((value >> 16) & 0xFF));
        if (padding < 2) out.push_back(static_cast<char>((value >> 8) & 0xFF));
        if (padding < 1) out.push_back(static_cast<char>(value & 0xFF));
    }
    return out;
}

std::string encodeBase64(std::string_view bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // The casts to unsigned keep bytes of 0x80 and above from being sign-extended and spilling
        // into their neighbours' bits.
        std::uint32_t v = (std::uint8_t(bytes[i]) << 16) | (std::uint8_t(bytes[i + 1]) << 8) | std::uint8_t(bytes[i + 2]);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        std::uint32_t v = std::uint8_t(bytes[i]) << 16;
        if (rest == 2) v |= std::uint8_t(bytes[i + 1]) << 8;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        // One leftover byte needs two digits and two "="; two leftover bytes need three digits and
        // one "=".
        out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

}  // namespace zorvy
