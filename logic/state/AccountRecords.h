#pragma once
// The local account and the saved chats of the application database.
#include "common/JSONText.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace zorvy {

// The local mirror of one account row.
struct LocalAccount {
    std::int64_t id = 0;
    std::string email;  // trimmed, lower-cased
    std::string firstName;
    std::string lastName;

    // First and last name, leaving out the empty ones, joined by one space.
    std::string fullName() const;
    // Upper-cased first characters of the first two words of fullName (or of the e-mail when
    // fullName is empty); "LA" when that gives nothing.
    std::string initials() const;

    bool operator==(const LocalAccount&) const = default;
};

// One row of `chats`.
struct ChatRecord {
    std::string id;
    std::optional<std::int64_t> userId;
    std::string title = "New chat";
    std::string messagesJSON = "[]";
    std::string memory;
    std::string memoryThroughMessageId;
    std::int64_t revision = 1;
    bool isDeleted = false;
    std::optional<std::string> clearedAt;
    std::string createdAt;
    std::string updatedAt;

    // The stored messages; empty when messagesJSON is not a JSON array of objects.
    std::vector<Json> messages() const;
    // Exactly "id", "title", "messages", "memory", "memoryThroughMessageId" (null when empty),
    // "revision", "createdAt", "updatedAt".
    Json asDictionary() const;

    bool operator==(const ChatRecord&) const = default;
};

// A save the chat store refuses. Nothing is written when it is thrown.
class AppStoreError : public std::runtime_error {
public:
    enum class Kind { chatOwnedByAnotherAccount, chatDeletedElsewhere };

    static AppStoreError chatOwnedByAnotherAccount() {
        return AppStoreError(Kind::chatOwnedByAnotherAccount, "This chat belongs to a different account");
    }
    static AppStoreError chatDeletedElsewhere() {
        return AppStoreError(Kind::chatDeletedElsewhere, "This chat was deleted in another window");
    }

    Kind kind() const { return kind_; }
    std::string description() const { return what(); }

private:
    AppStoreError(Kind kind, const char* message) : std::runtime_error(message), kind_(kind) {}
    Kind kind_;
};

}  // namespace zorvy
