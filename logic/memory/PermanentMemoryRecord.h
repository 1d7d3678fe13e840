#pragma once
// The value types of permanent memory: one saved fact about a user and the user's two
// memory switches. Stored in the application database's `permanent_memories` and
// `permanent_memory_settings` tables.
#include <cstdint>
#include <string>

namespace zorvy {

// One saved durable fact about a user (one row of `permanent_memories`).
struct PermanentMemoryRecord {
    std::int64_t id = 0;          // row id
    std::int64_t userId = 0;      // owning account
    std::string key;              // normalised semantic key (PermanentMemoryPolicy::normalizedKey)
    std::string category;         // one of PermanentMemoryPolicy::categories
    std::string fact;             // the validated fact
    std::int64_t importance = 3;  // 1 to 5
    std::string sourceChatId;     // chat the fact was saved in; may be empty
    std::string sourceMessageId;  // message the fact was saved in; may be empty
    std::string createdAt;        // stored date format (AgentDate)
    std::string updatedAt;        // stored date format (AgentDate)
    bool active = true;           // false once the fact was forgotten

    bool operator==(const PermanentMemoryRecord&) const = default;
};

// The user's permanent-memory switches: `enabled` (memory is used at all) and
// `automaticSaving` (the model may save facts without being asked).
struct PermanentMemorySettings {
    bool enabled = true;
    bool automaticSaving = true;

    bool operator==(const PermanentMemorySettings&) const = default;
};

}  // namespace zorvy
