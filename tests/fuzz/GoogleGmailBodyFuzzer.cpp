// Any JSON payload tree must yield a body text without crashing or recursing without bound.
#include "common/JSONText.h"
#include "common/Text.h"
#include "google/GoogleCoding.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto payload = zorvy::JSONText::parse(text);
    if (!payload) return 0;
    const std::string body = zorvy::GoogleCoding::gmailBody(*payload);
    if (!zorvy::text::isValidUtf8(body)) std::abort();
    (void)zorvy::GoogleCoding::headers(zorvy::Json{{"payload", *payload}});
    return 0;
}
