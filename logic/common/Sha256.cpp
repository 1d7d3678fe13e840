/*
 * Computes SHA-256 digests through OpenSSL's EVP interface and writes them as hexadecimal or
 * Base64url text. The one-shot functions run the incremental hasher: construct it, feed it with
 * update in the order of the bytes, then finish it once.
 */
#include "common/Sha256.h"

#include "common/UrlCoding.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace zorvy {

std::string hexLower(const std::uint8_t* data, std::size_t size) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        // High half first: the byte 0xAF becomes "a", then "f".
        out += digits[data[i] >> 4];
        out += digits[data[i] & 0x0F];
    }
    return out;
}

Sha256Hasher::Sha256Hasher() : ctx_(EVP_MD_CTX_new()) {
    if (!ctx_ || EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(ctx_), EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 is not available.");
}

Sha256Hasher::~Sha256Hasher() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(ctx_)); }

void Sha256Hasher::update(const void* data, std::size_t size) {
    if (size) EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(ctx_), data, size);
}

Sha256Digest Sha256Hasher::finish() {
    Sha256Digest d{};
    unsigned int len = 0;
    // This ends the computation, and the context is not initialised again here, so a hasher gives
    // one digest.
    EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(ctx_), d.data(), &len);
    return d;
}

std::string Sha256Hasher::finishHex() {
    auto d = finish();
    return hexLower(d.data(), d.size());
}

Sha256Digest sha256(std::string_view bytes) {
    Sha256Hasher h;
    h.update(bytes);
    return h.finish();
}

std::string SHA256Hex::hash(std::string_view text) {
    auto d = sha256(text);
    return hexLower(d.data(), d.size());
}

std::string SHA256Hex::base64URL(std::string_view text) {
    const Sha256Digest digest = sha256(text);
    // Encodes the 32 raw digest bytes, not their hexadecimal digits.
    return UrlCoding::base64URLEncode(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

}  // namespace zorvy
