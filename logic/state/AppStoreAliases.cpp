/*
 * Remembers which recipient a user means by a short alias, in one table for Telegram chats and one
 * that also carries the messaging platform. Saving is a single insert-or-update that stamps the
 * current time, and the lookups write nothing, so a lookup does not make an alias more recent.
 * Alias text is bound exactly as passed; callers must bring it to the same form before saving and
 * looking up.
 */
#include "state/AppStore.h"

namespace zorvy {

namespace {

// A cell that yields no string becomes "", so a damaged field does not fail the whole lookup.
TelegramRecipientAlias telegramAliasRecord(const SQLiteDatabase::Row& row) {
    return TelegramRecipientAlias{
        SQLiteDatabase::cell(row, "alias").stringValue().value_or(""),
        SQLiteDatabase::cell(row, "chat_id").stringValue().value_or(""),
        SQLiteDatabase::cell(row, "chat_title").stringValue().value_or(""),
        SQLiteDatabase::cell(row, "used_at").stringValue().value_or(""),
    };
}

// Nothing for a row whose platform text is not a known platform.
std::optional<MessageRecipientAlias> messageAliasRecord(const SQLiteDatabase::Row& row) {
    // A missing platform cell is treated like an unknown platform.
    const auto platformText = SQLiteDatabase::cell(row, "platform").stringValue();
    const auto platform = platformText ? messagingPlatformFromRawValue(*platformText) : std::nullopt;
    if (!platform) return std::nullopt;
    return MessageRecipientAlias{
        *platform,
        SQLiteDatabase::cell(row, "alias").stringValue().value_or(""),
        SQLiteDatabase::cell(row, "recipient_id").stringValue().value_or(""),
        SQLiteDatabase::cell(row, "recipient_title").stringValue().value_or(""),
        SQLiteDatabase::cell(row, "username").stringValue().value_or(""),
        SQLiteDatabase::cell(row, "used_at").stringValue().value_or(""),
    };
}

}  // namespace

std::optional<TelegramRecipientAlias> AppStore::telegramAlias(std::int64_t userId, const std::string& alias) const {
    // Needs no order or limit: the upsert on user and alias relies on that pair being unique, so
    // at most one row matches.
    const auto rows =
        database_->query("SELECT * FROM telegram_recipient_aliases WHERE user_id = ? AND alias = ?", {userId, alias});
    if (rows.empty()) return std::nullopt;
    return telegramAliasRecord(rows.front());
}

void AppStore::saveTelegramAlias(std::int64_t userId, const std::string& alias, const std::string& chatId,
                                 const std::string& chatTitle) {
    // Here `excluded` is the row that failed to insert. Saving an alias for chat 5 and then for
    // chat 9 leaves one row, pointing to chat 9 with the later time.
    database_->execute(
        "INSERT INTO telegram_recipient_aliases (user_id, alias, chat_id, chat_title, used_at) VALUES (?, ?, ?, ?, ?) "
        "ON CONFLICT(user_id, alias) DO UPDATE SET chat_id = excluded.chat_id, chat_title = excluded.chat_title, "
        "used_at = excluded.used_at",
        {userId, alias, chatId, chatTitle, now()});
}

std::optional<MessageRecipientAlias> AppStore::messageRecipientAlias(std::int64_t userId, const std::string& alias,
                                                                     std::optional<MessagingPlatform> platform) const {
    // With a platform the key is complete and at most one row matches. Without one, the same alias
    // may exist on several platforms and the order decides. A time that does not parse sorts as
    // NULL, which SQLite puts last in descending order, so such a row wins only when no other has
    // a readable time.
    const auto rows =
        platform ? database_->query("SELECT * FROM message_recipient_aliases WHERE user_id = ? AND platform = ? "
                                    "AND alias = ? ORDER BY stored_instant(used_at) DESC LIMIT 1",
                                    {userId, rawValue(*platform), alias})
                 : database_->query("SELECT * FROM message_recipient_aliases WHERE user_id = ? AND alias = ? "
                                    "ORDER BY stored_instant(used_at) DESC LIMIT 1",
                                    {userId, alias});
    if (rows.empty()) return std::nullopt;
    return messageAliasRecord(rows.front());
}

std::vector<MessageRecipientAlias> AppStore::messageRecipientAliases(std::int64_t userId) const {
    // With "ann" saved at 9:00 and 10:00 on two platforms and "bob" at 11:00, the list is ann
    // 10:00, ann 9:00, bob 11:00.
    const auto rows = database_->query(
        "SELECT * FROM message_recipient_aliases WHERE user_id = ? ORDER BY alias, stored_instant(used_at) DESC",
        {userId});
    std::vector<MessageRecipientAlias> result;
    for (const auto& row : rows)
        if (auto alias = messageAliasRecord(row)) result.push_back(std::move(*alias));
    return result;
}

void AppStore::saveMessageRecipientAlias(std::int64_t userId, MessagingPlatform platform, const std::string& alias,
                                         const std::string& recipientId, const std::string& recipientTitle,
                                         const std::string& username) {
    // The same alias on another platform is a separate row. On a conflict every other field is
    // replaced, so an empty username or title overwrites a stored one.
    database_->execute(
        "INSERT INTO message_recipient_aliases (user_id, platform, alias, recipient_id, recipient_title, username, "
        "used_at) VALUES (?, ?, ?, ?, ?, ?, ?) ON CONFLICT(user_id, platform, alias) DO UPDATE SET "
        "recipient_id = excluded.recipient_id, recipient_title = excluded.recipient_title, "
        "username = excluded.username, used_at = excluded.used_at",
        {userId, rawValue(platform), alias, recipientId, recipientTitle, username, now()});
}

}  // namespace zorvy
