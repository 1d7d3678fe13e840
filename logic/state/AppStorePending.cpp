/*
 * Remembers, for each user, at most one Telegram action and one file grant that are still pending.
 * Setting one replaces the user's earlier entry of that kind, and reading leaves it in place, so
 * it stays until it is cleared or replaced. The two kinds live in separate tables and do not
 * affect each other.
 */
#include "state/AppStore.h"

namespace zorvy {

std::optional<PendingTelegramAction> AppStore::pendingTelegramAction(std::int64_t userId) const {
    const auto rows = database_->query("SELECT * FROM pending_telegram_actions WHERE user_id = ?", {userId});
    // No row means nothing is pending, which differs from a row with empty fields.
    if (rows.empty()) return std::nullopt;
    const auto& row = rows.front();
    // Values are matched to fields by position and all come from text cells, so a changed order
    // could still compile. The fallbacks "{}" and "[]" keep the JSON texts parseable.
    return PendingTelegramAction{
        SQLiteDatabase::cell(row, "capability").stringValue().value_or(""),
        SQLiteDatabase::cell(row, "arguments").stringValue().value_or("{}"),
        SQLiteDatabase::cell(row, "candidates").stringValue().value_or("[]"),
        SQLiteDatabase::cell(row, "created_at").stringValue().value_or(""),
    };
}

void AppStore::setPendingTelegramAction(std::int64_t userId, const std::string& capability, const Json& arguments,
                                        const std::vector<Json>& candidates) {
    // The upsert relies on user_id being unique. All columns change together, so candidates never
    // stay behind from an earlier action, and created_at is the time of the latest one.
    database_->execute(
        "INSERT INTO pending_telegram_actions (user_id, capability, arguments, candidates, created_at) "
        "VALUES (?, ?, ?, ?, ?) ON CONFLICT(user_id) DO UPDATE SET capability = excluded.capability, "
        "arguments = excluded.arguments, candidates = excluded.candidates, created_at = excluded.created_at",
        {userId, capability, JSONText::encode(arguments), JSONText::encode(candidates), now()});
}

void AppStore::clearPendingTelegramAction(std::int64_t userId) {
    // Without a pending row this deletes nothing, so it can be called again.
    database_->execute("DELETE FROM pending_telegram_actions WHERE user_id = ?", {userId});
}

std::optional<PendingFileGrant> AppStore::pendingFileGrant(std::int64_t userId) const {
    const auto rows = database_->query("SELECT * FROM pending_file_grants WHERE user_id = ?", {userId});
    if (rows.empty()) return std::nullopt;
    const auto& row = rows.front();
    // The arguments stay encoded JSON text here; a caller has to parse them before use.
    return PendingFileGrant{
        SQLiteDatabase::cell(row, "folder").stringValue().value_or(""),
        SQLiteDatabase::cell(row, "call_name").stringValue().value_or(""),
        SQLiteDatabase::cell(row, "arguments").stringValue().value_or("{}"),
        SQLiteDatabase::cell(row, "created_at").stringValue().value_or(""),
    };
}

void AppStore::setPendingFileGrant(std::int64_t userId, const std::string& folder, const std::string& callName,
                                   const Json& arguments) {
    // Folder, call name and arguments are replaced in one statement, so a stored call is never
    // paired with the arguments of another.
    database_->execute(
        "INSERT INTO pending_file_grants (user_id, folder, call_name, arguments, created_at) VALUES (?, ?, ?, ?, ?) "
        "ON CONFLICT(user_id) DO UPDATE SET folder = excluded.folder, call_name = excluded.call_name, "
        "arguments = excluded.arguments, created_at = excluded.created_at",
        {userId, folder, callName, JSONText::encode(arguments), now()});
}

void AppStore::clearPendingFileGrant(std::int64_t userId) {
    database_->execute("DELETE FROM pending_file_grants WHERE user_id = ?", {userId});
}

}  // namespace zorvy
