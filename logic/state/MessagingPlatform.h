#pragma once
// The platform of a message recipient and of a stored recipient alias.
#include <optional>
#include <string_view>

namespace zorvy {

// Stored as its raw value ("telegram", "instagram"): never rename a raw value.
enum class MessagingPlatform { telegram, instagram };

inline constexpr std::string_view rawValue(MessagingPlatform platform) {
    switch (platform) {
    case MessagingPlatform::telegram:
        return "telegram";
    case MessagingPlatform::instagram:
        return "instagram";
    }
    return "telegram";
}

// The platform whose raw value is exactly `text`; nothing for any other text.
inline constexpr std::optional<MessagingPlatform> messagingPlatformFromRawValue(std::string_view text) {
    if (text == "telegram") return MessagingPlatform::telegram;
    if (text == "instagram") return MessagingPlatform::instagram;
    return std::nullopt;
}

}  // namespace zorvy
