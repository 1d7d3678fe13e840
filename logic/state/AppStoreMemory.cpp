/*
 * Stores facts remembered for a user, one row per user and normalised key, and picks those that
 * fit a request. Saving cleans its input and then inserts or overwrites; forgetting only switches
 * a row off, while deleting and clearing remove rows. permanentMemories is the shared read path:
 * forgetting and relevance selection both work on its bounded, ordered list of active rows. The
 * per-user settings gate relevance selection here, but saving does not consult them.
 */
#include "state/AppStore.h"

#include "tools/ToolContractError.h"
#include "memory/PermanentMemoryPolicy.h"
#include "common/Text.h"

#include <algorithm>
#include <limits>

namespace zorvy {

namespace {

// Upper bound of one listing, and so also of how many memories a single forget or relevance call
// looks at.
constexpr std::int64_t kMaximumListedMemories = 500;
constexpr std::int64_t kMaximumRelevantMemories = 12;
// Scores above this keep a fact for a non-blank request.
constexpr std::int64_t kRelevanceThreshold = 11;

// The fallback covers a cell that is missing as well as one that yields no integer.
std::int64_t integerCell(const SQLiteDatabase::Row& row, std::string_view column, std::int64_t fallback) {
    return SQLiteDatabase::cell(row, column).intValue().value_or(fallback);
}

std::string textCell(const SQLiteDatabase::Row& row, std::string_view column, std::string fallback = {}) {
    return SQLiteDatabase::cell(row, column).stringValue().value_or(std::move(fallback));
}

// A flag cell: on exactly when it is an integer other than 0; a missing or non-integer cell is on.
bool flagCell(const SQLiteDatabase::Row& row, std::string_view column) {
    return integerCell(row, column, 1) != 0;
}

// Builds a record even from an incomplete row: category falls back to "other", importance to 3,
// and a missing active cell counts as active.
PermanentMemoryRecord permanentMemoryRecord(const SQLiteDatabase::Row& row) {
    PermanentMemoryRecord record;
    record.id = integerCell(row, "id", 0);
    record.userId = integerCell(row, "user_id", 0);
    record.key = textCell(row, "memory_key");
    record.category = textCell(row, "category", "other");
    record.fact = textCell(row, "fact");
    record.importance = integerCell(row, "importance", 3);
    record.sourceChatId = textCell(row, "source_chat_id");
    record.sourceMessageId = textCell(row, "source_message_id");
    record.createdAt = textCell(row, "created_at");
    record.updatedAt = textCell(row, "updated_at");
    record.active = flagCell(row, "active");
    return record;
}

// Microseconds of a stored time; texts that do not parse order before every time.
std::int64_t storedInstant(const std::string& text) {
    if (auto instant = AgentDate::parse(text)) return AgentDate::microsecondsSinceEpoch(*instant);
    // Since the relevance sort puts later times first, unparsable times land last among otherwise
    // equal memories.
    return std::numeric_limits<std::int64_t>::min();
}

}  // namespace

std::vector<PermanentMemoryRecord> AppStore::permanentMemories(std::int64_t userId, bool includeInactive,
                                                               std::int64_t limit) const {
    // A limit of 0 or -5 becomes 1, and 900 becomes 500. Without the lower bound a negative value
    // would reach SQLite, which reads a negative LIMIT as no limit.
    const std::int64_t bounded = std::clamp<std::int64_t>(limit, 1, kMaximumListedMemories);
    // Only fixed text is joined here; the user and the limit are bound as values.
    const std::string sql = std::string("SELECT * FROM permanent_memories WHERE user_id = ?") +
                            (includeInactive ? "" : " AND active = 1") +
                            " ORDER BY importance DESC, stored_instant(updated_at) DESC, id DESC LIMIT ?";
    const auto rows = database_->query(sql, {userId, bounded});
    std::vector<PermanentMemoryRecord> records;
    records.reserve(rows.size());
    for (const auto& row : rows) records.push_back(permanentMemoryRecord(row));
    return records;
}

PermanentMemorySettings AppStore::permanentMemorySettings(std::int64_t userId) const {
    const auto rows = database_->query(
        "SELECT enabled, automatic_saving FROM permanent_memory_settings WHERE user_id = ?", {userId});
    // A user who never saved settings has no row, and both switches then count as on.
    if (rows.empty()) return PermanentMemorySettings{true, true};
    return PermanentMemorySettings{flagCell(rows.front(), "enabled"), flagCell(rows.front(), "automatic_saving")};
}

void AppStore::savePermanentMemorySettings(std::int64_t userId, bool enabled, bool automaticSaving) {
    // The conflict clause needs user_id to be unique in this table; it keeps one row per user, and
    // a second save overwrites both switches and the time.
    database_->execute(
        "INSERT INTO permanent_memory_settings (user_id, enabled, automatic_saving, updated_at) VALUES (?, ?, ?, ?) "
        "ON CONFLICT(user_id) DO UPDATE SET enabled = excluded.enabled, "
        "automatic_saving = excluded.automatic_saving, updated_at = excluded.updated_at",
        {userId, enabled, automaticSaving, now()});
}

PermanentMemoryRecord AppStore::savePermanentMemory(std::int64_t userId, const std::string& key,
                                                    const std::string& category, const std::string& fact,
                                                    std::int64_t importance, const std::string& sourceChatId,
                                                    const std::string& sourceMessageId) {
    // Normalising comes first because the key is half of the row's identity: spellings that
    // normalise alike update one memory instead of creating two.
    const std::string normalizedKey = PermanentMemoryPolicy::normalizedKey(key);
    if (normalizedKey.empty()) throw ToolContractError("Permanent memory needs a stable key.");
    const std::string cleanedFact = PermanentMemoryPolicy::validatedFact(fact);
    const std::string normalizedCategory = PermanentMemoryPolicy::normalizedCategory(category);
    // Importance stays within 1 to 5, so 0 is stored as 1 and 9 as 5.
    const std::int64_t boundedImportance = std::clamp<std::int64_t>(importance, 1, 5);

    return database_->transaction([&] {
        const std::string time = now();
        // An existing row keeps its id and created_at, which the update leaves out. Setting active
        // to 1 brings back a memory that had been forgotten under the same key.
        database_->execute(
            "INSERT INTO permanent_memories (user_id, memory_key, category, fact, importance, source_chat_id, "
            "source_message_id, active, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, 1, ?, ?) "
            "ON CONFLICT(user_id, memory_key) DO UPDATE SET category = excluded.category, fact = excluded.fact, "
            "importance = excluded.importance, source_chat_id = excluded.source_chat_id, "
            "source_message_id = excluded.source_message_id, active = 1, updated_at = excluded.updated_at",
            {userId, normalizedKey, normalizedCategory, cleanedFact, boundedImportance, sourceChatId, sourceMessageId,
             time, time});
        // The row is read back because after an overwrite its id and creation time are the old
        // ones, which are not known here.
        const auto rows = database_->query("SELECT * FROM permanent_memories WHERE user_id = ? AND memory_key = ?",
                                           {userId, normalizedKey});
        return rows.empty() ? PermanentMemoryRecord{} : permanentMemoryRecord(rows.front());
    });
}

// Switches off every listed memory that the query matches by key or by fact text, and returns how
// many. The rows stay in the table, so a later save under the same key can revive them.
std::int64_t AppStore::forgetPermanentMemory(std::int64_t userId, const std::string& query) {
    const std::string trimmed = text::trimWhitespaceAndNewlines(query);
    // Searching for an empty string succeeds in any text, so without this return a blank query
    // would forget everything listed.
    if (trimmed.empty()) return 0;
    const std::string normalizedQuery = PermanentMemoryPolicy::normalizedKey(trimmed);
    const std::string foldedQuery = text::caseFolded(trimmed);
    const std::string foldedKeyQuery = text::caseFolded(normalizedQuery);

    return database_->transaction([&] {
        std::int64_t forgotten = 0;
        // The list is complete before the first update, so switching rows off does not disturb the
        // loop. One call covers at most 500 memories, the most important first.
        for (const auto& memory : permanentMemories(userId, false, kMaximumListedMemories)) {
            // Any one test is enough: the exact normalised key, the query inside the fact, or the
            // normalised query inside the key. The last one is guarded because a query can
            // normalise to nothing, and an empty needle would match each key.
            const bool matches =
                memory.key == normalizedQuery ||
                text::caseFolded(memory.fact).find(foldedQuery) != std::string::npos ||
                (!foldedKeyQuery.empty() && text::caseFolded(memory.key).find(foldedKeyQuery) != std::string::npos);
            if (!matches) continue;
            database_->execute("UPDATE permanent_memories SET active = 0, updated_at = ? WHERE id = ? AND user_id = ?",
                               {now(), memory.id, userId});
            ++forgotten;
        }
        return forgotten;
    });
}

void AppStore::deletePermanentMemory(std::int64_t userId, std::int64_t id) {
    // Removes the row for good. The user id in the condition means an id that belongs to another
    // user deletes nothing.
    database_->execute("DELETE FROM permanent_memories WHERE id = ? AND user_id = ?", {id, userId});
}

void AppStore::clearPermanentMemories(std::int64_t userId) {
    database_->execute("DELETE FROM permanent_memories WHERE user_id = ?", {userId});
}

// Scores the active memories against the request, drops weak ones, sorts the rest and returns
// copies of the best. A blank request skips the threshold, so it still gets memories.
std::vector<PermanentMemoryRecord> AppStore::relevantPermanentMemories(std::int64_t userId, const std::string& query,
                                                                       std::int64_t limit) const {
    // With memories switched off, the call ends before any of them is read.
    if (!permanentMemorySettings(userId).enabled) return {};
    const auto candidates = permanentMemories(userId, false, kMaximumListedMemories);
    const bool blankQuery = text::trimWhitespaceAndNewlines(query).empty();

    // Points into candidates, which must therefore stay alive and unchanged until the results are
    // copied. The time is parsed once here rather than at each comparison.
    struct Scored {
        const PermanentMemoryRecord* memory;
        std::int64_t score;
        std::int64_t updated;
    };
    std::vector<Scored> kept;
    kept.reserve(candidates.size());
    for (const auto& memory : candidates) {
        const std::int64_t score = PermanentMemoryPolicy::relevanceScore(memory, query);
        // The comparison is strict: a score of 11 is dropped and 12 is kept.
        if (blankQuery || score > kRelevanceThreshold) kept.push_back({&memory, score, storedInstant(memory.updatedAt)});
    }
    // Higher score wins, then higher importance, then the later update. The sort is stable, so
    // complete ties keep the order permanentMemories gave them.
    std::stable_sort(kept.begin(), kept.end(), [](const Scored& a, const Scored& b) {
        if (a.score != b.score) return a.score > b.score;
        if (a.memory->importance != b.memory->importance) return a.memory->importance > b.memory->importance;
        return a.updated > b.updated;
    });

    // The limit is held to 1 to 12 and then to what is available: a limit of 50 with 20 kept gives
    // 12, and with 3 kept gives 3.
    const auto count = std::min<std::size_t>(
        kept.size(), static_cast<std::size_t>(std::clamp<std::int64_t>(limit, 1, kMaximumRelevantMemories)));
    std::vector<PermanentMemoryRecord> result;
    result.reserve(count);
    for (std::size_t i = 0; i < count; ++i) result.push_back(*kept[i].memory);
    return result;
}

}  // namespace zorvy
