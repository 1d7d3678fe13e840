#pragma once
// One message of the on-screen transcript and its stored form: the JSON object kept, in
// transcript order, in a chat's messages text in the application database. Pure value
// type; any thread.
#include "common/AgentDate.h"
#include "common/JSONText.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvy {

struct StoredMessageText;

struct ChatMessage {
    enum class Role { user, assistant };

    std::string id;  // a UUID in its upper-case 8-4-4-4-12 form
    Role role = Role::user;
    std::string text;
    std::string reasoning;  // never stored
    Instant createdAt{};
    std::vector<std::string> imagePaths;
    std::vector<std::string> filePaths;

    bool operator==(const ChatMessage&) const = default;

    // "user" / "assistant", and back (exact, case-sensitive).
    static std::string_view roleRawValue(Role role);
    static std::optional<Role> roleFromRawValue(std::string_view raw);

    // The message of a stored object, or nothing when it has no valid "role" or neither
    // "text" nor "content" as a text. A missing or malformed "id" gives a new random id,
    // a missing or unreadable "createdAt" gives `now`; lists that are not lists of texts
    // read as empty; reasoning reads as empty.
    static std::optional<ChatMessage> fromStored(const Json& stored, Instant now);
    // One stored object read from its JSON text as fromStored reads the parsed object
    // (`isObject` false when the text is not one JSON object), without building the
    // parsed value in between: a long chat's messages cost their texts, not a tree each.
    static StoredMessageText fromStoredText(std::string_view text, Instant now);
    // "id", "role", "content", "createdAt", "updatedAt" (the same text), "imagePaths",
    // "filePaths".
    Json storedValue() const;
};

// What ChatMessage::fromStoredText read.
struct StoredMessageText {
    bool isObject = false;
    std::optional<ChatMessage> message;
};

// The messages of a chat's stored objects, skipping the elements that give none.
std::vector<ChatMessage> chatMessagesFromStored(const std::vector<Json>& stored, Instant now);
// The compact JSON array of the messages' stored forms, in order.
std::string chatMessagesJSON(const std::vector<ChatMessage>& messages);

}  // namespace zorvy
