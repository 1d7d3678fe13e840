/*
 * Loads and saves the state of a user's connections to Telegram, Google, Instagram and a set of
 * other apps, and turns the records into JSON. Each load starts from a default record and fills it
 * from the row if there is one, so a user without a row gets that default instead of an error.
 * Each save is an upsert of the whole record that also stamps updated_at. Enum values pass through
 * rawValue on the way into the database, and the Telegram status is converted back when read.
 */
#include "state/AppStore.h"

namespace zorvy {

namespace {

// The fallback replaces a null cell only; an empty string in the database is returned as it is.
std::string textCell(const SQLiteDatabase::Row& row, std::string_view column, const char* fallback = "") {
    return SQLiteDatabase::cell(row, column).stringValue().value_or(fallback);
}

}  // namespace

// ---- Value types ---------------------------------------------------------------------

std::string_view rawValue(TelegramConnectionStatus status) {
    // These texts are what saveTelegramConnection stores, so changing one would make existing rows
    // read back as disconnected. The switch has no default, which lets a compiler warn about a
    // status without a case.
    switch (status) {
    case TelegramConnectionStatus::disconnected:
        return "disconnected";
    case TelegramConnectionStatus::pendingCode:
        return "pending_code";
    case TelegramConnectionStatus::pendingPassword:
        return "pending_password";
    case TelegramConnectionStatus::connected:
        return "connected";
    }
    // Reached only by a value outside the listed cases, for example one cast from an integer.
    return "disconnected";
}

std::optional<TelegramConnectionStatus> telegramConnectionStatusFromRawValue(std::string_view text) {
    // Searches by calling rawValue, so the two directions cannot disagree. A new status must also
    // be added to this list, or its stored text would not be recognised. The match is exact,
    // including case.
    for (auto status : {TelegramConnectionStatus::disconnected, TelegramConnectionStatus::pendingCode,
                        TelegramConnectionStatus::pendingPassword, TelegramConnectionStatus::connected})
        if (rawValue(status) == text) return status;
    return std::nullopt;
}

std::string_view rawValue(ExternalApp app) {
    // These texts form part of the key of external_app_connections. Changing one would leave the
    // rows saved under the old text unfound.
    switch (app) {
    case ExternalApp::icloudDrive:
        return "icloud_drive";
    case ExternalApp::appleCalendar:
        return "apple_calendar";
    case ExternalApp::slack:
        return "slack";
    case ExternalApp::discord:
        return "discord";
    case ExternalApp::x:
        return "x";
    case ExternalApp::microsoft365:
        return "microsoft_365";
    }
    return "slack";
}

std::string_view label(ExternalApp app) {
    // Readable names, kept apart from the stored keys: microsoft365 is "Microsoft 365" here but
    // "microsoft_365" in rawValue. These can change without affecting saved rows.
    switch (app) {
    case ExternalApp::icloudDrive:
        return "iCloud Drive";
    case ExternalApp::appleCalendar:
        return "Apple Calendar";
    case ExternalApp::slack:
        return "Slack";
    case ExternalApp::discord:
        return "Discord";
    case ExternalApp::x:
        return "X";
    case ExternalApp::microsoft365:
        return "Microsoft 365";
    }
    return "";
}

std::optional<ExternalApp> externalAppFromRawValue(std::string_view text) {
    // Only apps listed in allExternalApps can be found; any other text gives an empty optional.
    for (ExternalApp app : allExternalApps)
        if (rawValue(app) == text) return app;
    return std::nullopt;
}

// The connected flag is derived from status, so the two cannot contradict each other. The Telegram
// user id and the connection time are left out.
Json TelegramConnectionRecord::asDictionary() const {
    return Json{{"status", std::string(rawValue(status))},
                {"connected", status == TelegramConnectionStatus::connected},
                {"display_name", displayName},
                {"username", username},
                {"phone_hint", phoneHint},
                {"last_error", lastError}};
}

// Leaves out oauthState, which belongs to the sign-in flow, and connectedAt.
Json GoogleConnectionRecord::asDictionary() const {
    return Json{{"status", status}, {"connected", connected()}, {"email", email}, {"last_error", lastError}};
}

// As with Google, oauthState and connectedAt stay out of the JSON, while the account's own id is
// included.
Json InstagramConnectionRecord::asDictionary() const {
    return Json{{"status", status},
                {"connected", connected()},
                {"instagram_user_id", instagramUserId},
                {"username", username},
                {"account_type", accountType},
                {"last_error", lastError}};
}

// Neither oauthState nor oauthCodeVerifier is included. Keep it so when adding fields, since both
// are values of a sign-in in progress and not something to display.
Json ExternalAppConnectionRecord::asDictionary() const {
    return Json{{"app", std::string(rawValue(app))},
                {"status", status},
                {"connected", connected()},
                {"external_id", externalId},
                {"display_name", displayName},
                {"handle", handle},
                {"last_error", lastError}};
}

// ---- Store ---------------------------------------------------------------------------

TelegramConnectionRecord AppStore::telegramConnection(std::int64_t userId) const {
    const auto rows = database_->query("SELECT * FROM telegram_connections WHERE user_id = ?", {userId});
    TelegramConnectionRecord record;
    // The caller cannot tell a user who never connected from one whose row holds only default
    // values.
    if (rows.empty()) return record;
    const auto& row = rows.front();
    const auto status = SQLiteDatabase::cell(row, "status").stringValue();
    // A null status and a text that no enum value matches both become disconnected, so an
    // unexpected word in the database does not make the load fail.
    record.status = (status ? telegramConnectionStatusFromRawValue(*status) : std::nullopt)
                        .value_or(TelegramConnectionStatus::disconnected);
    record.telegramUserId = SQLiteDatabase::cell(row, "telegram_user_id").intValue();
    record.displayName = textCell(row, "display_name");
    record.username = textCell(row, "username");
    record.phoneHint = textCell(row, "phone_hint");
    record.lastError = textCell(row, "last_error");
    // Stays optional, unlike the text fields above, so a null time remains distinct from an empty
    // one.
    record.connectedAt = SQLiteDatabase::cell(row, "connected_at").stringValue();
    return record;
}

// Replaces each stored field with the record's value. To change one field, load the record, edit
// it and save it back; a record built from scratch would overwrite the rest with defaults.
void AppStore::saveTelegramConnection(std::int64_t userId, const TelegramConnectionRecord& record) {
    // In the update part, excluded means the row the insert tried to add, so the values are bound
    // only once. ON CONFLICT(user_id) needs a unique constraint on that column, which also limits
    // a user to one row.
    database_->execute(
        "INSERT INTO telegram_connections (user_id, status, telegram_user_id, display_name, username, phone_hint, "
        "last_error, connected_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT(user_id) DO UPDATE SET "
        "status = excluded.status, telegram_user_id = excluded.telegram_user_id, "
        "display_name = excluded.display_name, username = excluded.username, phone_hint = excluded.phone_hint, "
        "last_error = excluded.last_error, connected_at = excluded.connected_at, updated_at = excluded.updated_at",
        {userId, rawValue(record.status), record.telegramUserId, record.displayName, record.username,
         record.phoneHint, record.lastError, record.connectedAt, now()});
}

GoogleConnectionRecord AppStore::googleConnection(std::int64_t userId) const {
    const auto rows = database_->query("SELECT * FROM google_connections WHERE user_id = ?", {userId});
    GoogleConnectionRecord record;
    if (rows.empty()) return record;
    const auto& row = rows.front();
    // The status is kept as plain text here, not as an enum as for Telegram, so an unknown word is
    // passed on unchanged. Only a null cell becomes "disconnected".
    record.status = textCell(row, "status", "disconnected");
    record.email = textCell(row, "email");
    record.oauthState = textCell(row, "oauth_state");
    record.lastError = textCell(row, "last_error");
    record.connectedAt = SQLiteDatabase::cell(row, "connected_at").stringValue();
    return record;
}

// oauthState is written along with the rest, so saving a record that lacks it erases the state of
// a sign-in still under way.
void AppStore::saveGoogleConnection(std::int64_t userId, const GoogleConnectionRecord& record) {
    // The values are bound by position and must follow the column list: a new column needs a
    // placeholder, a value and an assignment in the update part.
    database_->execute(
        "INSERT INTO google_connections (user_id, status, email, oauth_state, last_error, connected_at, updated_at) "
        "VALUES (?, ?, ?, ?, ?, ?, ?) ON CONFLICT(user_id) DO UPDATE SET status = excluded.status, "
        "email = excluded.email, oauth_state = excluded.oauth_state, last_error = excluded.last_error, "
        "connected_at = excluded.connected_at, updated_at = excluded.updated_at",
        {userId, record.status, record.email, record.oauthState, record.lastError, record.connectedAt, now()});
}

InstagramConnectionRecord AppStore::instagramConnection(std::int64_t userId) const {
    const auto rows = database_->query("SELECT * FROM instagram_connections WHERE user_id = ?", {userId});
    InstagramConnectionRecord record;
    if (rows.empty()) return record;
    const auto& row = rows.front();
    // Same rule as for Google: free text, with "disconnected" standing in for null only.
    record.status = textCell(row, "status", "disconnected");
    record.instagramUserId = textCell(row, "instagram_user_id");
    record.username = textCell(row, "username");
    record.accountType = textCell(row, "account_type");
    record.oauthState = textCell(row, "oauth_state");
    record.lastError = textCell(row, "last_error");
    record.connectedAt = SQLiteDatabase::cell(row, "connected_at").stringValue();
    return record;
}

// Also a full replacement, including oauthState, so start from the record that instagramConnection
// returned.
void AppStore::saveInstagramConnection(std::int64_t userId, const InstagramConnectionRecord& record) {
    database_->execute(
        "INSERT INTO instagram_connections (user_id, status, instagram_user_id, username, account_type, oauth_state, "
        "last_error, connected_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT(user_id) DO UPDATE SET "
        "status = excluded.status, instagram_user_id = excluded.instagram_user_id, username = excluded.username, "
        "account_type = excluded.account_type, oauth_state = excluded.oauth_state, "
        "last_error = excluded.last_error, connected_at = excluded.connected_at, updated_at = excluded.updated_at",
        {userId, record.status, record.instagramUserId, record.username, record.accountType, record.oauthState,
         record.lastError, record.connectedAt, now()});
}

ExternalAppConnectionRecord AppStore::externalAppConnection(std::int64_t userId, ExternalApp app) const {
    // One table serves these apps, so the lookup needs both the user and the app's raw text.
    const auto rows = database_->query("SELECT * FROM external_app_connections WHERE user_id = ? AND app = ?",
                                       {userId, rawValue(app)});
    ExternalAppConnectionRecord record{};
    // Set before the early return, so that even a default record names the app that was asked for
    // and can be saved back under the right key.
    record.app = app;
    if (rows.empty()) return record;
    const auto& row = rows.front();
    record.status = textCell(row, "status", "disconnected");
    record.externalId = textCell(row, "external_id");
    record.displayName = textCell(row, "display_name");
    record.handle = textCell(row, "handle");
    record.oauthState = textCell(row, "oauth_state");
    // In OAuth with PKCE the verifier made at the start is needed again for the token exchange, so
    // it has to be kept between the two steps.
    record.oauthCodeVerifier = textCell(row, "oauth_code_verifier");
    record.lastError = textCell(row, "last_error");
    record.connectedAt = SQLiteDatabase::cell(row, "connected_at").stringValue();
    return record;
}

void AppStore::saveExternalAppConnection(std::int64_t userId, const ExternalAppConnectionRecord& record) {
    // The conflict target is the pair of user and app, so saving Slack leaves the same user's
    // Discord row alone. The pair needs a unique constraint, and both key columns are absent from
    // the update part because they already match.
    database_->execute(
        "INSERT INTO external_app_connections (user_id, app, status, external_id, display_name, handle, oauth_state, "
        "oauth_code_verifier, last_error, connected_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
        "ON CONFLICT(user_id, app) DO UPDATE SET status = excluded.status, external_id = excluded.external_id, "
        "display_name = excluded.display_name, handle = excluded.handle, oauth_state = excluded.oauth_state, "
        "oauth_code_verifier = excluded.oauth_code_verifier, last_error = excluded.last_error, "
        "connected_at = excluded.connected_at, updated_at = excluded.updated_at",
        {userId, rawValue(record.app), record.status, record.externalId, record.displayName, record.handle,
         record.oauthState, record.oauthCodeVerifier, record.lastError, record.connectedAt, now()});
}

}  // namespace zorvy
