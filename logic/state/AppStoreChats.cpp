/*
 * Stores chats in SQLite and merges each save with the messages already held. The text in
 * chats.messages decides where messages live: '[]' sends readers to the rows of chat_messages,
 * while other text is itself the list. A save enters through mergeChat, which first tries to
 * change single rows with mergeIntoMessageRows and falls back to mergeMessages plus a full
 * rewrite. The row path depends on positions following creation order with unique ids, which
 * isMergedList checks before a list is stored as rows. Deleting keeps the chat row as a marker,
 * and clearing records a time that later saves use as a cutoff.
 */
#include "state/AppStore.h"

#include "common/AgentDate.h"
#include "common/Text.h"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

namespace zorvy {

namespace {

// Counted in graphemes by text::prefixGraphemes, not in bytes, so the stored title may take more
// than 80 bytes.
constexpr std::size_t kTitleLimit = 80;
// The `messages` text of a chat whose messages are rows of `chat_messages` (or none).
constexpr std::string_view kNoMessages = "[]";

// The instant of a message time text ("Z" read as "+00:00"); the far past when unreadable.
Instant messageInstant(const Json& message, bool updatedFirst) {
    std::string time;
    // With updatedFirst, a message that has no updatedAt counts as updated when it was created.
    // Without it, updatedAt is ignored.
    if (updatedFirst) {
        if (auto updated = JSONText::string(message, "updatedAt")) time = std::move(*updated);
        else if (auto created = JSONText::string(message, "createdAt")) time = std::move(*created);
    } else if (auto created = JSONText::string(message, "createdAt")) {
        time = std::move(*created);
    }
    if (time.find('Z') != std::string::npos) time = text::replaceAll(time, "Z", "+00:00");
    // A missing or unreadable time becomes the smallest instant, so such a message sorts to the
    // front and any cutoff drops it.
    return AgentDate::parse(time).value_or(Instant::min());
}

// The identity of a message: its "id" text, or the JSON text of any other id value.
std::string messageIdentity(const Json& message) {
    // An empty result means no identity. The merges skip such a message, and isMergedList rejects
    // a list that holds one.
    if (!message.is_object()) return "";
    const auto it = message.find("id");
    if (it == message.end()) return "";
    if (it->is_string()) return it->get<std::string>();
    // A numeric id 7 gives the text 7, so it names the same message as the string id "7".
    return JSONText::dump(*it);
}

// An instant as the integer the rows are ordered and compared by: microseconds since the
// epoch (every parsed time is whole microseconds), the far past as the smallest integer.
std::int64_t instantKey(Instant instant) {
    // The far past is mapped by hand so that it stays below any other key, just as Instant::min()
    // is below other instants.
    if (instant == Instant::min()) return std::numeric_limits<std::int64_t>::min();
    return AgentDate::microsecondsSinceEpoch(instant);
}

}  // namespace

AppStore::StoredMessage AppStore::storedMessage(const Json& message) {
    // The order is id, created key, updated key, body. Both keys come from the same JSON as the
    // body, so equal bodies imply equal keys.
    return {messageIdentity(message), instantKey(messageInstant(message, false)), instantKey(messageInstant(message, true)),
            JSONText::encode(message)};
}

// True when mergeMessages would return this list unchanged, which is the condition for storing it
// as rows. Creation times 10, 20, 20 pass, while 10, 30, 20 fail at the third message. An empty
// list passes.
bool AppStore::isMergedList(const std::vector<Json>& messages, std::optional<Instant> cutoff) {
    std::unordered_set<std::string> ids;
    ids.reserve(messages.size());
    Instant lastCreated = Instant::min();
    for (const auto& message : messages) {
        std::string id = messageIdentity(message);
        // insert reports false in second for an id already seen, so a duplicate fails the check
        // just like a missing id.
        if (id.empty() || !ids.insert(std::move(id)).second) return false;
        if (cutoff && messageInstant(message, true) <= *cutoff) return false;
        const Instant created = messageInstant(message, false);
        // Equal creation times are accepted because the stable sort in mergeMessages would leave
        // them in place too.
        if (created < lastCreated) return false;
        lastCreated = created;
    }
    return true;
}

// Moves chats that still hold their messages as one text into rows. Running it again is harmless
// to converted chats, since the query no longer selects them.
void AppStore::moveMessagesToRows() {
    auto rows = database_->query("SELECT id, messages, cleared_at FROM chats WHERE messages != '[]'");
    for (auto& row : rows) {
        const std::string id = SQLiteDatabase::cell(row, "id").stringValue().value_or("");
        const std::string text = SQLiteDatabase::takeCell(row, "messages").stringValue().value_or("");
        const auto clearedAt = SQLiteDatabase::cell(row, "cleared_at").stringValue();
        // A cleared_at that cannot be parsed gives no cutoff, the same as a chat that was never
        // cleared.
        const std::optional<Instant> cutoff = clearedAt ? AgentDate::parse(*clearedAt) : std::nullopt;
        const auto messages = JSONText::parseArray(text);
        // A text that reads as no messages stays as it is (it may be damaged); so does a list
        // its next save would reorder or thin out, which that save then merges.
        if (messages.empty() || !isMergedList(messages, cutoff)) continue;
        // The rows are written before the text is emptied. Until the update below, readMessageRows
        // still takes the text and ignores the rows, and a repeated run replaces them.
        replaceMessageRows(id, messages);
        database_->execute("UPDATE chats SET messages = '[]' WHERE id = ?", {id});
    }
}

// Parses the text anew on each call, so keep the result rather than calling this in a loop. It
// sees only what messagesJSON holds, and records from chats() or mergeChat carry no messages
// there.
std::vector<Json> ChatRecord::messages() const { return JSONText::parseArray(messagesJSON); }

// Leaves out userId, isDeleted and clearedAt. An empty memoryThroughMessageId is written as JSON
// null, not as an empty string.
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

// Takes the row as an rvalue because text cells are taken out of it, so the row must not be read
// afterwards. The fallbacks cover null cells: title becomes "New chat" and revision becomes 1.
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

// Lists the chats that are not deleted, latest update first, without loading messages. Sorting
// goes through stored_instant, which is not built into SQLite and so must be registered on the
// connection before this query runs.
std::vector<ChatRecord> AppStore::chats(std::int64_t userId) const {
    auto rows = database_->query(
        "SELECT id, user_id, title, memory, memory_through_message_id, revision, is_deleted, cleared_at, "
        "created_at, updated_at FROM chats WHERE user_id = ? AND is_deleted = 0 "
        "ORDER BY stored_instant(updated_at) DESC",
        {userId});
    std::vector<ChatRecord> result;
    result.reserve(rows.size());
    for (auto& row : rows) result.push_back(chatRecord(std::move(row)));
    return result;
}

// Reads the chat row alone and also returns deleted chats and chats of other users, so callers
// must check isDeleted and userId themselves. Messages kept as rows are not loaded here.
std::optional<ChatRecord> AppStore::chatRow(const std::string& id) const {
    auto rows = database_->query("SELECT * FROM chats WHERE id = ?", {id});
    if (rows.empty()) return std::nullopt;
    return chatRecord(std::move(rows.front()));
}

std::optional<ChatRecord> AppStore::chat(const std::string& id) const {
    // One transaction covers both reads, so the chat row and its message rows belong to the same
    // state of the database.
    return database_->transaction([&]() -> std::optional<ChatRecord> {
        auto record = chatRow(id);
        if (record) readMessageRows(*record);
        return record;
    });
}

// Fills messagesJSON by joining the stored bodies into one JSON array in position order. The
// bodies are already JSON text, so nothing is parsed or encoded again.
void AppStore::readMessageRows(ChatRecord& record) const {
    if (record.messagesJSON != kNoMessages) return;  // still one text: its messages are that text
    auto rows = database_->query("SELECT body FROM chat_messages WHERE chat_id = ? ORDER BY position", {record.id});
    // Without rows the text is already "[]", the right value for a chat with no messages.
    if (rows.empty()) return;
    std::vector<std::string> bodies;
    bodies.reserve(rows.size());
    // Two bytes for the brackets, then one per body for a comma. Bodies of 10 and 20 bytes reserve
    // 2 + 11 + 21 = 34, one more than the 33 used, so the text is built without growing.
    std::size_t size = 2;
    for (auto& row : rows) {
        bodies.push_back(SQLiteDatabase::takeCell(row, "body").stringValue().value_or("{}"));
        size += bodies.back().size() + 1;
    }
    std::string text;
    text.reserve(size);
    text += '[';
    for (std::size_t i = 0; i < bodies.size(); ++i) {
        if (i > 0) text += ',';
        text += bodies[i];
    }
    text += ']';
    record.messagesJSON = std::move(text);
}

// Gives the messages consecutive positions from firstPosition, in list order. An empty list runs
// no statement, and 250 messages run three, with 100, 100 and 50 rows.
void AppStore::insertMessageRows(const std::string& chatId, std::int64_t firstPosition,
                                 const std::vector<StoredMessage>& messages) {
    // Many rows per statement: a statement is prepared per call.
    constexpr std::size_t kRowsPerStatement = 100;
    for (std::size_t start = 0; start < messages.size(); start += kRowsPerStatement) {
        const std::size_t end = std::min(messages.size(), start + kRowsPerStatement);
        std::string sql =
            "INSERT INTO chat_messages (chat_id, position, message_id, created_key, updated_key, body) VALUES ";
        std::vector<SQLiteDatabase::Value> values;
        // Six values per row, so a full statement binds 600 parameters, below SQLite's older
        // default limit of 999.
        values.reserve((end - start) * 6);
        for (std::size_t i = start; i < end; ++i) {
            sql += i == start ? "(?, ?, ?, ?, ?, ?)" : ", (?, ?, ?, ?, ?, ?)";
            const auto& message = messages[i];
            // This order must match both the column list and the placeholders. The position uses
            // i, the index in the whole list, so numbering continues from one statement to the
            // next.
            values.insert(values.end(), {chatId, firstPosition + std::int64_t(i), message.id, message.created,
                                         message.updated, message.body});
        }
        database_->execute(sql, values);
    }
}

// The list must already be in merged order, because positions are simply its indexes from 0 and
// mergeIntoMessageRows later relies on that order.
void AppStore::replaceMessageRows(const std::string& chatId, const std::vector<Json>& mergedMessages) {
    database_->execute("DELETE FROM chat_messages WHERE chat_id = ?", {chatId});
    std::vector<StoredMessage> rows;
    rows.reserve(mergedMessages.size());
    for (const auto& message : mergedMessages) rows.push_back(storedMessage(message));
    insertMessageRows(chatId, 0, rows);
}

// Works in two passes: the first decides on each incoming message and only reads, the second
// writes. A false result therefore leaves the rows untouched, and the caller can still merge the
// whole list from them. When it succeeds, the rows match what mergeMessages would give.
bool AppStore::mergeIntoMessageRows(const std::string& chatId, const std::vector<Json>& incoming,
                                    std::optional<Instant> cutoff) {
    // What the merge makes of each id it meets, in the order of first appearance. The rows
    // hold a merged list (see isMergedList), so the merge only replaces rows in place and
    // appends new ones, unless a message would move: then the caller merges the whole list.
    struct Change {
        StoredMessage message;
        std::int64_t position = 0;
        bool stored = false;   // a row of this id exists
        bool changed = false;  // the row (or the new one) must be written
    };
    std::vector<Change> changes;
    // Maps an id to its index in changes, so an id that comes twice in incoming is compared with
    // the result so far and its row is queried once.
    std::unordered_map<std::string, std::size_t> place;
    // Rows are in creation order, so the one with the highest position also has the latest
    // creation key.
    const auto last = database_->query(
        "SELECT position, created_key FROM chat_messages WHERE chat_id = ? ORDER BY position DESC LIMIT 1", {chatId});
    std::int64_t nextPosition = 0;
    // With no rows yet, the smallest key lets the first new message pass whatever its creation
    // time.
    std::int64_t lastCreated = std::numeric_limits<std::int64_t>::min();
    if (!last.empty()) {
        nextPosition = SQLiteDatabase::cell(last.front(), "position").intValue().value_or(0) + 1;
        lastCreated = SQLiteDatabase::cell(last.front(), "created_key").intValue().value_or(lastCreated);
    }
    const std::optional<std::int64_t> cutoffKey =
        cutoff ? std::optional<std::int64_t>(instantKey(*cutoff)) : std::nullopt;
    for (const auto& message : incoming) {
        StoredMessage next = storedMessage(message);
        if (next.id.empty()) continue;
        // A message last updated exactly at the cutoff is dropped too, as in mergeMessages.
        if (cutoffKey && next.updated <= *cutoffKey) continue;
        auto it = place.find(next.id);
        if (it == place.end()) {
            Change change;
            const auto row = database_->query(
                "SELECT position, created_key, updated_key, body FROM chat_messages WHERE chat_id = ? AND message_id = ?",
                {chatId, next.id});
            if (!row.empty()) {
                // Only the stored copy is loaded here. Whether the incoming one replaces it is
                // decided after this block, by the same test that handles a repeated id.
                change.stored = true;
                change.position = SQLiteDatabase::cell(row.front(), "position").intValue().value_or(0);
                change.message.id = next.id;
                change.message.created = SQLiteDatabase::cell(row.front(), "created_key").intValue().value_or(0);
                change.message.updated = SQLiteDatabase::cell(row.front(), "updated_key").intValue().value_or(0);
                change.message.body = SQLiteDatabase::cell(row.front(), "body").stringValue().value_or("");
            } else {
                // A new message goes after every earlier one: in place only when none of them
                // was created after it.
                if (next.created < lastCreated) return false;
                lastCreated = next.created;
                change.position = nextPosition++;
                change.message = std::move(next);
                change.changed = true;
                // The id is read from change.message because next has just been moved from. The
                // emplace must also come before change itself is moved.
                place.emplace(change.message.id, changes.size());
                changes.push_back(std::move(change));
                continue;
            }
            it = place.emplace(change.message.id, changes.size()).first;
            changes.push_back(std::move(change));
        }
        Change& kept = changes[it->second];
        // On equal update times the incoming copy wins, matching the >= test in mergeMessages.
        if (next.updated < kept.message.updated) continue;  // the kept copy is newer
        // A copy created at another time would move in the creation order.
        if (next.created != kept.message.created) return false;
        // An identical body needs no write, so sending an unchanged history again costs only the
        // lookups.
        if (next.body != kept.message.body) {
            kept.message = std::move(next);
            kept.changed = true;
        }
    }
    for (const auto& change : changes) {
        if (!change.changed) continue;
        if (change.stored) {
            // The id and created_key need no update, since a replacement with a different creation
            // time has already returned false above.
            database_->execute(
                "UPDATE chat_messages SET updated_key = ?, body = ? WHERE chat_id = ? AND position = ?",
                {change.message.updated, change.message.body, chatId, change.position});
        } else {
            insertMessageRows(chatId, change.position, {change.message});
        }
    }
    return true;
}

// Creates the chat or merges into it, and returns the saved record without its messages; syncChat
// returns them as well. A chat owned by another user or already deleted throws before anything is
// written.
ChatRecord AppStore::mergeChat(std::int64_t userId, const std::string& id, const std::string& title,
                               const std::vector<Json>& messages, const std::string& memory,
                               const std::string& memoryThroughMessageId) {
    const std::string storedTitle = text::prefixGraphemes(title, kTitleLimit);
    return database_->transaction([&] {
        if (const auto existing = chatRow(id)) {
            // A chat with no owner passes this check, and the update below then assigns it to the
            // calling user.
            if (existing->userId && *existing->userId != userId) throw AppStoreError::chatOwnedByAnotherAccount();
            if (existing->isDeleted) throw AppStoreError::chatDeletedElsewhere();
            std::optional<Instant> cutoff;
            // Messages last updated at or before the clearing are filtered out of the merge, so a
            // client that still holds them cannot bring them back.
            if (existing->clearedAt) cutoff = AgentDate::parse(*existing->clearedAt);
            if (existing->messagesJSON != kNoMessages) {
                // Still one text (a file of an older version, or a first save out of order):
                // merged whole, and from now on one row per message.
                replaceMessageRows(id, mergeMessages(existing->messages(), messages, cutoff));
            } else if (!mergeIntoMessageRows(id, messages, cutoff)) {
                // The failed attempt wrote nothing, so the rows still hold the full earlier list.
                // A copy is needed because existing is const.
                ChatRecord stored = *existing;
                readMessageRows(stored);
                replaceMessageRows(id, mergeMessages(stored.messages(), messages, cutoff));
            }
            // Only messages are merged. Title and memory are overwritten by the latest save, and
            // setting messages to '[]' makes the rows the source for later reads.
            database_->execute(
                "UPDATE chats SET user_id = ?, title = ?, messages = '[]', memory = ?, memory_through_message_id = ?, "
                "revision = revision + 1, updated_at = ? WHERE id = ?",
                {userId, storedTitle, memory, memoryThroughMessageId, now(), id});
        } else {
            // A first save keeps the messages exactly as passed: one row each when they are
            // already in merged order, else as one text until the next save merges them.
            const bool merged = isMergedList(messages, std::nullopt);
            const std::string time = now();
            database_->execute(
                "INSERT INTO chats (id, user_id, title, messages, memory, memory_through_message_id, revision, "
                "is_deleted, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, 1, 0, ?, ?)",
                {id, userId, storedTitle, merged ? std::string(kNoMessages) : JSONText::encode(messages), memory,
                 memoryThroughMessageId, time, time});
            if (merged) replaceMessageRows(id, messages);
        }
        auto saved = chatRow(id);
        if (!saved) throw std::runtime_error("The saved chat could not be read back");
        // A first save out of order is still one text at this point; resetting it means callers
        // get no messages in either case.
        saved->messagesJSON = kNoMessages;
        return std::move(*saved);
    });
}

ChatRecord AppStore::syncChat(std::int64_t userId, const std::string& id, const std::string& title,
                              const std::vector<Json>& messages, const std::string& memory,
                              const std::string& memoryThroughMessageId) {
    // mergeChat and chat open transactions of their own inside this one, so transaction() must
    // support nesting. The outer one keeps another write from landing between the save and the
    // read.
    return database_->transaction([&] {
        mergeChat(userId, id, title, messages, memory, memoryThroughMessageId);
        auto saved = chat(id);
        if (!saved) throw std::runtime_error("The saved chat could not be read back");
        return std::move(*saved);
    });
}

// Keeps the latest copy of each id and orders the result by creation time. With stored A (created
// 1, updated 5) and B (2, 2), and incoming A (1, 7) and C (1, 1), the incoming A takes the place
// of the stored one and the result is A, C, B.
std::vector<Json> AppStore::mergeMessages(const std::vector<Json>& stored, const std::vector<Json>& incoming,
                                          std::optional<Instant> cutoff) {
    // Points into stored or incoming instead of copying. Both lists must stay unchanged until the
    // result is built.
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
        // kept.size() is the index the new entry will get if the id is new. For a known id,
        // try_emplace changes nothing and returns the existing index.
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
    // Stability matters: messages with equal creation times keep their order of first appearance,
    // stored ones ahead of new ones.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Json> result;
    result.reserve(ordered.size());
    for (const auto& [time, message] : ordered) result.push_back(*message);
    return result;
}

// Both statements check the owner, so a call for another user's chat changes nothing and raises no
// error. The chat row stays with is_deleted set, which makes mergeChat refuse later saves under
// this id.
void AppStore::deleteChat(std::int64_t userId, const std::string& id) {
    database_->transaction([&] {
        database_->execute(
            "DELETE FROM chat_messages WHERE chat_id = ? AND chat_id IN (SELECT id FROM chats WHERE user_id = ?)",
            {id, userId});
        database_->execute(
            "UPDATE chats SET is_deleted = 1, messages = '[]', memory = '', memory_through_message_id = '', "
            "updated_at = ? WHERE id = ? AND user_id = ?",
            {now(), id, userId});
    });
}

std::optional<ChatRecord> AppStore::renameChat(std::int64_t userId, const std::string& id, const std::string& title) {
    const std::string storedTitle = text::prefixGraphemes(text::trimWhitespaceAndNewlines(title), kTitleLimit);
    // Trimming comes first, so a title of only whitespace ends up empty and is refused without
    // touching the database.
    if (storedTitle.empty()) return std::nullopt;
    return database_->transaction([&]() -> std::optional<ChatRecord> {
        const auto existing = chatRow(id);
        // Stricter than mergeChat: a chat without an owner is refused as well. Missing and foreign
        // chats give the same empty result.
        if (!existing || !existing->userId || *existing->userId != userId) return std::nullopt;
        database_->execute(
            "UPDATE chats SET title = ?, revision = revision + 1, updated_at = ? WHERE id = ? AND user_id = ?",
            {storedTitle, now(), id, userId});
        return chat(id);
    });
}

// Empties the chat but keeps it usable under the same id. The new cleared_at becomes the cutoff in
// mergeChat, so only messages updated after it can enter again.
std::optional<ChatRecord> AppStore::clearChat(std::int64_t userId, const std::string& id) {
    return database_->transaction([&]() -> std::optional<ChatRecord> {
        const auto existing = chatRow(id);
        if (!existing || !existing->userId || *existing->userId != userId) return std::nullopt;
        const std::string clearedAt = now();
        database_->execute("DELETE FROM chat_messages WHERE chat_id = ?", {id});
        database_->execute(
            "UPDATE chats SET title = 'New chat', messages = '[]', memory = '', memory_through_message_id = '', "
            "cleared_at = ?, revision = revision + 1, updated_at = ? WHERE id = ?",
            {clearedAt, now(), id});
        return chat(id);
    });
}

std::int64_t AppStore::clearAllChats(std::int64_t userId) {
    return database_->transaction([&] {
        // Counted before the update, because afterwards none of these chats would match is_deleted
        // = 0.
        const auto rows =
            database_->query("SELECT COUNT(*) AS n FROM chats WHERE user_id = ? AND is_deleted = 0", {userId});
        const std::int64_t count = rows.empty() ? 0 : SQLiteDatabase::cell(rows.front(), "n").intValue().value_or(0);
        // Must run before the chats are marked deleted, since its subquery finds them by
        // is_deleted = 0. In the other order the message rows would stay behind.
        database_->execute(
            "DELETE FROM chat_messages WHERE chat_id IN (SELECT id FROM chats WHERE user_id = ? AND is_deleted = 0)",
            {userId});
        database_->execute(
            "UPDATE chats SET is_deleted = 1, messages = '[]', memory = '', memory_through_message_id = '', "
            "updated_at = ? WHERE user_id = ? AND is_deleted = 0",
            {now(), userId});
        return count;
    });
}

}  // namespace zorvy
