/*
 * Makes random UUIDs from OpenSSL's generator and checks the shape of UUID text. The lower-case
 * form is the upper-case one converted, so both take their bytes and their failure from makeUuid.
 */
#include "common/Uuid.h"

#include <openssl/rand.h>

#include <cctype>
#include <cstdio>
#include <stdexcept>

namespace zorvy {

std::string makeUuid() {
    unsigned char b[16];
    // Throws rather than formatting a buffer that was not filled with random bytes.
    if (RAND_bytes(b, sizeof b) != 1) throw std::runtime_error("The system's secure random source failed.");
    // The high four bits become the version, 4: 0xE7 turns into 0x47.
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
    // The top two bits become the variant, 10, so the fourth group starts with 8, 9, A or B.
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
    // 32 hex digits, 4 hyphens and the terminating zero.
    char out[37];
    std::snprintf(out, sizeof out, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[0], b[1],
                  b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return out;
}

std::string makeUuidLowercase() {
    std::string s = makeUuid();
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool isUuid(const std::string& t) {
    if (t.size() != 36) return false;
    for (std::size_t i = 0; i < t.size(); ++i) {
        // The hyphen offsets of 8-4-4-4-12. Version and variant digits are not checked.
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (t[i] != '-') return false;
        } else if (!std::isxdigit(static_cast<unsigned char>(t[i]))) {
            return false;
        }
    }
    return true;
}

}  // namespace zorvy
