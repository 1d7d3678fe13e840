#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace zorvy {

// SHA-256 digests.
namespace SHA256Hex {
// 64 lower-case hexadecimal digits of the SHA-256 of the UTF-8 bytes of `text`.
std::string hash(std::string_view text);
// The PKCE S256 challenge of `text`: its SHA-256 digest (read back from hash's digits) in
// Base64url without "=" padding, 43 characters.
std::string base64URL(std::string_view text);
}  // namespace SHA256Hex

using Sha256Digest = std::array<std::uint8_t, 32>;
Sha256Digest sha256(std::string_view bytes);
// Lower-case hexadecimal of any bytes.
std::string hexLower(const std::uint8_t* data, std::size_t size);

// Incremental SHA-256 for files and streams.
class Sha256Hasher {
public:
    Sha256Hasher();
    ~Sha256Hasher();
    Sha256Hasher(const Sha256Hasher&) = delete;
    Sha256Hasher& operator=(const Sha256Hasher&) = delete;
    void update(const void* data, std::size_t size);
    void update(std::string_view bytes) { update(bytes.data(), bytes.size()); }
    Sha256Digest finish();
    std::string finishHex();

private:
    void* ctx_;
};

}  // namespace zorvy
