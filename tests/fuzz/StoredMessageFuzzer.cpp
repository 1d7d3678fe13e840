// Whatever bytes a chat's stored message holds, reading them directly must give what parsing
// them and reading the parsed object gives: the same verdict on being one JSON object, and
// the same message (an id made anew when the stored one is missing or no UUID).
#include "interface/ChatMessage.h"

#include "common/JSONText.h"
#include "common/Uuid.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const zorvy::Instant now = std::chrono::system_clock::from_time_t(1'800'000'000);
    const auto parsed = zorvy::JSONText::parse(text);
    const bool isObject = parsed && parsed->is_object();
    const auto read = zorvy::ChatMessage::fromStoredText(text, now);
    require(read.isObject == isObject);
    const auto expected = isObject ? zorvy::ChatMessage::fromStored(*parsed, now) : std::nullopt;
    require(read.message.has_value() == expected.has_value());
    if (!expected) return 0;
    zorvy::ChatMessage same = *read.message;
    if (same.id != expected->id) {
        require(zorvy::isUuid(same.id));
        same.id = expected->id;
    }
    require(same == *expected);
    return 0;
}
