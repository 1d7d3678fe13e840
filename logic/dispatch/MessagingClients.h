#pragma once
// What the dispatcher's messaging branches, the recipient resolution and the workday
// briefing use of the Telegram and Instagram clients. The runtime holds one client of each
// per account; these interfaces let the branches run over whichever clients the build has
// (tests pass scripted ones).
#include "apps/InstagramService.h"
#include "state/ConnectionRecords.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zorvy {
class AppStore;
}

namespace zorvy::dispatch {

// The account's Telegram client. Implementations serialise their own requests.
class TelegramMessaging {
public:
    virtual ~TelegramMessaging() = default;
    // Runs one capability (exact name) with the JSON object text `argumentsJSON`; returns the
    // result as key-sorted JSON text. Throws the client's error.
    virtual std::string executeCapabilityJSON(const std::string& capability, const std::string& argumentsJSON) = 0;
    // JSON array text of at most `limit` chats of the account's main list, in list order;
    // each chat an object with "id", "title", "username", "unread_count", "is_self", ...
    // Throws the client's error.
    virtual std::string listDialogsJSON(int limit) = 0;
};

// One Instagram conversation (id, the other participant's id, name, user name, update time).
using InstagramConversation = apps::InstagramConversation;
using InstagramMessage = apps::InstagramMessage;

// The account's Instagram messaging. Throws the service's error.
class InstagramMessaging {
public:
    virtual ~InstagramMessaging() = default;
    // At most `limit` conversations, newest first.
    virtual std::vector<InstagramConversation> conversations(int limit) = 0;
    // The conversation's messages in the order received.
    virtual std::vector<InstagramMessage> messages(const std::string& conversationId) = 0;
    // Sends `text` to the person `recipientId`; returns the new message's id.
    virtual std::string sendText(const std::string& recipientId, const std::string& text) = 0;
};

// The runtime's held messaging clients of one build.
class MessagingClients {
public:
    virtual ~MessagingClients() = default;
    // The held Telegram client of `userId`, made on first use (one of another account is
    // replaced); null when this build has none. A client made here sends files from the
    // account's granted folders kept in `store`. Throws when it cannot be made.
    virtual std::shared_ptr<TelegramMessaging> telegram(std::int64_t userId, const std::shared_ptr<AppStore>& store) = 0;
    // The account's Telegram link record brought up to date with the live session, as the
    // settings page refreshes it; the stored record when this build has no client. Never fails
    // because of Telegram; the store's errors are thrown.
    virtual TelegramConnectionRecord telegramConnection(std::int64_t userId, const std::shared_ptr<AppStore>& store) = 0;
    // The held Instagram client of `userId`, made on first use; null when this build has none.
    virtual std::shared_ptr<InstagramMessaging> instagram(std::int64_t userId) = 0;
};

// Instagram messaging over `service` (never null), the adapter the built dispatcher puts over
// the held Instagram client.
std::shared_ptr<InstagramMessaging> instagramMessaging(std::shared_ptr<apps::InstagramService> service);

}  // namespace zorvy::dispatch
