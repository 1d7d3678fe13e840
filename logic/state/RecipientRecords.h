#pragma once
// Remembered message recipients and the per-user pending actions of the application database.
#include "common/JSONText.h"
#include "state/MessagingPlatform.h"

#include <string>
#include <vector>

namespace zorvy {

// One row of `telegram_recipient_aliases`.
struct TelegramRecipientAlias {
    std::string alias;
    std::string chatId;
    std::string chatTitle;
    std::string usedAt;

    bool operator==(const TelegramRecipientAlias&) const = default;
};

// One row of `message_recipient_aliases` whose platform is known.
struct MessageRecipientAlias {
    MessagingPlatform platform = MessagingPlatform::telegram;
    std::string alias;
    std::string recipientId;
    std::string recipientTitle;
    std::string username;
    std::string usedAt;

    bool operator==(const MessageRecipientAlias&) const = default;
};

// The user's one pending Telegram capability call.
struct PendingTelegramAction {
    std::string capability;
    std::string argumentsJSON = "{}";
    std::string candidatesJSON = "[]";
    std::string createdAt;

    // argumentsJSON as an object (empty when it is not one).
    Json arguments() const { return JSONText::parseObject(argumentsJSON); }
    // candidatesJSON as a list of objects (empty unless it is an array of objects).
    std::vector<Json> candidates() const { return JSONText::parseArray(candidatesJSON); }

    bool operator==(const PendingTelegramAction&) const = default;
};

// The user's one pending tool call that waits for a folder grant.
struct PendingFileGrant {
    std::string folder;
    std::string callName;
    std::string argumentsJSON = "{}";
    std::string createdAt;

    Json arguments() const { return JSONText::parseObject(argumentsJSON); }

    bool operator==(const PendingFileGrant&) const = default;
};

}  // namespace zorvy
