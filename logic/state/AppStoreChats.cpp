#include "state/AppStore.h"

#include "common/AgentDate.h"
#include "common/Text.h"

#include <algorithm>
#include <stdexcept>
#include <unordered_map>

namespace zorvy {

namespace {

constexpr std::size_t kTitleLimit = 80;

// The instant of a message time text ("Z" read as "+00:00"); the far past when unreadable.
Instant messageInstant(const Json& message, bool updatedFirst) {
    std::string time;
    if (updatedFirst) {
        if (auto updated = JSONText::string(message, "updatedAt")) time = std::move(*updated);
        else if (auto created = JSONText::string(message, "createdAt")) time = std::move(*created);
    } else if (auto created = JSONText::string(message, "createdAt")) {
        time = std::move(*created);
    }
    if (time.find('Z') != std::string::npos) time = text::replaceAll(time, "Z", "+00:00");
    return AgentDate::parse(time).value_or(Instant::min());
}

// The identity of a message: its "id" text, or the JSON text of any other id value.
std::string messageIdentity(const Json& message) {
    if (!message.is_object()) return "";
    const auto it = message.find("id");
    if (it == message.end()) return "";
    if (it->is_string()) return it->get<std::string>();
    return JSONText::dump(*it);
}

}  // namespace

std::vector<Json> ChatRecord::messages() const { return JSONText::parseArray(messagesJSON); }

Json ChatRecord::asDictionary() const {
    Json messageArray = Json::array();
    for (auto& message : messages()) messageArray.push_back(std::move(message));
    return Json{
        {"id", id},
        {"title", title},
        {"messages", std::move(messageArray)},
        {"memory", memory},
        {"memoryThroughMessageId", memoryThroughMessageId.empty() ? Json(nullptr) : Json(memoryThroughMessageId)},
        {"revision", revision},
        {"createdAt", createdAt},
        {"updatedAt", updatedAt},
    };
}

ChatRecord AppStore::chatRecord(SQLiteDatabase::Row&& row) {
    auto text = [&](std::string_view column) { return SQLiteDatabase::takeCell(row, column).stringValue(); };
    auto integer = [&](std::string_view column) { return SQLiteDatabase::cell(row, column).intValue(); };
    ChatRecord chat;
    chat.id = text("id").value_or("");
    chat.userId = integer("user_id");
    chat.title = text("title").value_or("New chat");
    chat.messagesJSON = text("messages").value_or("[]");
    chat.memory = text("memory").value_or("");
    chat.memoryThroughMessageId = text("memory_through_message_id").value_or("");
    chat.revision = integer("revision").value_or(1);
    chat.isDeleted = integer("is_deleted").value_or(0) != 0;
    chat.clearedAt = text("cleared_at");
    chat.createdAt = text("created_at").value_or("");
    chat.updatedAt = text("updated_at").value_or("");
    return chat;
}

std::vector<ChatRecord> AppStore::chats(std::int64_t userId) const {
    auto rows = database_->query(
        "SELECT * FROM chats WHERE user_id = ? AND is_deleted = 0 ORDER BY stored_instant(updated_at) DESC",
        {userId});
    std::vector<ChatRecord> result;
    result.reserve(rows.size());
    for (auto& row : rows) result.push_back(chatRecord(std::move(row)));
    return result;
}

std::optional<ChatRecord> AppStore::chat(const std::string& id) const {
    auto rows = database_->query("SELECT * FROM chats WHERE id = ?", {id});
    if (rows.empty()) return std::nullopt;
    return chatRecord(std::move(rows.front()));
}

ChatRecord AppStore::syncChat(std::int64_t userId, const std::string& id, const std::string& title,
                              const std::vector<Json>& messages, const std::string& memory,
                              const std::string& memoryThroughMessageId) {
    const std::string storedTitle = text::prefixGraphemes(title, kTitleLimit);
    return database_->transaction([&] {
        if (const auto existing = chat(id)) {
            if (existing->userId && *existing->userId != userId) throw AppStoreError::chatOwnedByAnotherAccount();
            if (existing->isDeleted) throw AppStoreError::chatDeletedElsewhere();
            std::optional<Instant> cutoff;
            if (existing->clearedAt) cutoff = AgentDate::parse(*existing->clearedAt);
            const auto merged = mergeMessages(existing->messages(), messages, cutoff);
            database_->execute(
                "UPDATE chats SET user_id = ?, title = ?, messages = ?, memory = ?, memory_through_message_id = ?, "
                "revision = revision + 1, updated_at = ? WHERE id = ?",
                {userId, storedTitle, JSONText::encode(merged), memory, memoryThroughMessageId, now(), id});
        } else {
            const std::string time = now();
            database_->execute(
                "INSERT INTO chats (id, user_id, title, messages, memory, memory_through_message_id, revision, "
                "is_deleted, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, 1, 0, ?, ?)",
                {id, userId, storedTitle, JSONText::encode(messages), memory, memoryThroughMessageId, time, time});
        }
        auto saved = chat(id);
        if (!saved) throw std::runtime_error("The saved chat could not be read back");
        return std::move(*saved);
    });
}

std::vector<Json> AppStore::mergeMessages(const std::vector<Json>& stored, const std::vector<Json>& incoming,
                                          std::optional<Instant> cutoff) {
    struct Kept {
        const Json* message;
        Instant time;
    };
    std::vector<Kept> kept;
    kept.reserve(stored.size() + incoming.size());
    std::unordered_map<std::string, std::size_t> place;
    place.reserve(stored.size() + incoming.size());
    auto consider = [&](const Json& message) {
        std::string id = messageIdentity(message);
        if (id.empty()) return;
        const Instant time = messageInstant(message, true);
        if (cutoff && time <= *cutoff) return;
        const auto [it, inserted] = place.try_emplace(std::move(id), kept.size());
        if (inserted)
            kept.push_back({&message, time});
        else if (time >= kept[it->second].time)
            kept[it->second] = {&message, time};
    };
    for (const auto& message : stored) consider(message);
    for (const auto& message : incoming) consider(message);

    std::vector<std::pair<Instant, const Json*>> ordered;
    ordered.reserve(kept.size());
    for (const auto& k : kept) ordered.emplace_back(messageInstant(*k.message, false), k.message);
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Json> result;
    result.reserve(ordered.size());
    for (const auto& [time, message] : ordered) result.push_back(*message);
    return result;
}

void AppStore::deleteChat(std::int64_t userId, const std::string& id) {
    database_->execute(
        "UPDATE chats SET is_deleted = 1, messages = '[]', memory = '', memory_through_message_id = '', "
        "updated_at = ? WHERE id = ? AND user_id = ?",
        {now(), id, userId});
}

std::optional<ChatRecord> AppStore::renameChat(std::int64_t userId, const std::string& id, const std::string& title) {
    const std::string storedTitle = text::prefixGraphemes(text::trimWhitespaceAndNewlines(title), kTitleLimit);
    if (storedTitle.empty()) return std::nullopt;
    return database_->transaction([&]() -> std::optional<ChatRecord> {
        const auto existing = chat(id);
        if (!existing || !existing->userId || *existing->userId != userId) return std::nullopt;
        database_->execute(
            "UPDATE chats SET title = ?, revision = revision + 1, updated_at = ? WHERE id = ? AND user_id = ?",
            {storedTitle, now(), id, userId});
        return chat(id);
    });
}

std::optional<ChatRecord> AppStore::clearChat(std::int64_t userId, const std::string& id) {
    return database_->transaction([&]() -> std::optional<ChatRecord> {
        const auto existing = chat(id);
        if (!existing || !existing->userId || *existing->userId != userId) return std::nullopt;
        const std::string clearedAt = now();
        database_->execute(
            "UPDATE chats SET title = 'New chat', messages = '[]', memory = '', memory_through_message_id = '', "
            "cleared_at = ?, revision = revision + 1, updated_at = ? WHERE id = ?",
            {clearedAt, now(), id});
        return chat(id);
    });
}

std::int64_t AppStore::clearAllChats(std::int64_t userId) {
    return database_->transaction([&] {
        const auto rows =
            database_->query("SELECT COUNT(*) AS n FROM chats WHERE user_id = ? AND is_deleted = 0", {userId});
        const std::int64_t count = rows.empty() ? 0 : SQLiteDatabase::cell(rows.front(), "n").intValue().value_or(0);
        database_->execute(
            "UPDATE chats SET is_deleted = 1, messages = '[]', memory = '', memory_through_message_id = '', "
            "updated_at = ? WHERE user_id = ? AND is_deleted = 0",
            {now(), userId});
        return count;
    });
}

}  // namespace zorvy
