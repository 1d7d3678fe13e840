/*
 * Returns the signing key text that the build supplies through a macro definition.
 */
#include "update_support/UpdateSigningKey.h"

#ifndef ZORVY_UPDATE_SIGNING_PUBLIC_KEY_HEX
#define ZORVY_UPDATE_SIGNING_PUBLIC_KEY_HEX ""
#endif

namespace zorvy::update {
std::string_view trustedUpdateSigningKeyHex() { return ZORVY_UPDATE_SIGNING_PUBLIC_KEY_HEX; }
}  // namespace zorvy::update
