// State-file bytes of any kind must decode or fail with GoogleStateFileError; a decoded state
// must encode to bytes that decode again, to the same texts and the same moments within 1 ms.
#include "google/GoogleLocalStore.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <chrono>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    zorvy::GoogleLocalState state;
    try {
        state = zorvy::GoogleLocalStore::decodeState(bytes);
    } catch (const zorvy::GoogleStateFileError&) {
        return 0;
    }
    const std::string encoded = zorvy::GoogleLocalStore::encodeState(state);
    const auto again = zorvy::GoogleLocalStore::decodeState(encoded);  // throws (and fails) when unreadable
    if (again.version != state.version || again.clientID != state.clientID ||
        again.clientSecret != state.clientSecret || again.redirectURI != state.redirectURI ||
        again.tokens.size() != state.tokens.size())
        std::abort();
    for (const auto& [user, token] : state.tokens) {
        const auto& other = again.tokens.at(user);
        if (other.accessToken != token.accessToken || other.refreshToken != token.refreshToken ||
            other.scopes != token.scopes || other.tokenType != token.tokenType)
            std::abort();
        if (std::chrono::abs(other.expiresAt - token.expiresAt) > std::chrono::milliseconds(1)) std::abort();
    }
    return 0;
}
