#pragma once
// The update signing public key this program trusts, fixed at build time.
#include <string_view>

namespace zorvy::update {
// 64 hexadecimal digits of the Ed25519 public key, or the empty text when the build has
// no key configured (then no bundle satisfies the designated requirement).
std::string_view trustedUpdateSigningKeyHex();
}  // namespace zorvy::update
