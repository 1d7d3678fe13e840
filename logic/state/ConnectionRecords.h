#pragma once
// The link state of every outside service, one record per user (and app).
#include "common/JSONText.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zorvy {

// Stored as its raw value: never rename a raw value.
enum class TelegramConnectionStatus { disconnected, pendingCode, pendingPassword, connected };

// "disconnected", "pending_code", "pending_password", "connected".
std::string_view rawValue(TelegramConnectionStatus status);
// The status whose raw value is exactly `text` (case-sensitive); nothing otherwise.
std::optional<TelegramConnectionStatus> telegramConnectionStatusFromRawValue(std::string_view text);

struct TelegramConnectionRecord {
    TelegramConnectionStatus status = TelegramConnectionStatus::disconnected;
    std::optional<std::int64_t> telegramUserId;
    std::string displayName;
    std::string username;
    std::string phoneHint;
    std::string lastError;
    std::optional<std::string> connectedAt;

    // "status", "connected", "display_name", "username", "phone_hint", "last_error".
    Json asDictionary() const;
    bool operator==(const TelegramConnectionRecord&) const = default;
};

struct GoogleConnectionRecord {
    std::string status = "disconnected";
    std::string email;
    std::string oauthState;
    std::string lastError;
    std::optional<std::string> connectedAt;

    bool connected() const { return status == "connected"; }
    // "status", "connected", "email", "last_error".
    Json asDictionary() const;
    bool operator==(const GoogleConnectionRecord&) const = default;
};

struct InstagramConnectionRecord {
    std::string status = "disconnected";
    std::string instagramUserId;
    std::string username;
    std::string accountType;
    std::string oauthState;
    std::string lastError;
    std::optional<std::string> connectedAt;

    bool connected() const { return status == "connected"; }
    // "status", "connected", "instagram_user_id", "username", "account_type", "last_error".
    Json asDictionary() const;
    bool operator==(const InstagramConnectionRecord&) const = default;
};

// Stored as its raw value: never rename a raw value.
enum class ExternalApp { icloudDrive, appleCalendar, slack, discord, x, microsoft365 };

inline constexpr std::array<ExternalApp, 6> allExternalApps = {
    ExternalApp::icloudDrive, ExternalApp::appleCalendar, ExternalApp::slack,
    ExternalApp::discord,     ExternalApp::x,             ExternalApp::microsoft365};

// "icloud_drive", "apple_calendar", "slack", "discord", "x", "microsoft_365".
std::string_view rawValue(ExternalApp app);
// "iCloud Drive", "Apple Calendar", "Slack", "Discord", "X", "Microsoft 365".
std::string_view label(ExternalApp app);
// The app whose raw value is exactly `text`; nothing for any other text (labels included).
std::optional<ExternalApp> externalAppFromRawValue(std::string_view text);

struct ExternalAppConnectionRecord {
    ExternalApp app;
    std::string status = "disconnected";
    std::string externalId;
    std::string displayName;
    std::string handle;
    std::string oauthState;
    std::string oauthCodeVerifier;
    std::string lastError;
    std::optional<std::string> connectedAt;

    bool connected() const { return status == "connected"; }
    // "app", "status", "connected", "external_id", "display_name", "handle", "last_error".
    Json asDictionary() const;
    bool operator==(const ExternalAppConnectionRecord&) const = default;
};

}  // namespace zorvy
