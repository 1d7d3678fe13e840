/*
 * Keeps the local account rows and the flag that says which one is signed in. The trimmed,
 * lower-cased e-mail identifies a person, so signing in again finds the same row and its id. Both
 * sign-in paths clear the flag on the other rows inside their transaction, because the reader of
 * the current account takes a single flagged row without an order. Signing out clears the flags
 * and keeps the rows; deletion removes the row with the data stored under its id.
 */
#include "state/AppStore.h"

#include "common/Text.h"

#include <stdexcept>

namespace zorvy {

namespace {

// Counted in graphemes, not bytes, and applied to first and last name separately; longer text is
// cut without an error.
constexpr std::size_t kNameLimit = 150;

// Pieces of `s` between spaces, empty pieces dropped (tabs and line breaks are ordinary).
std::vector<std::string> spaceSeparatedWords(const std::string& s) {
    std::vector<std::string> words;
    // Two spaces in a row yield an empty piece: "Ann", two spaces, "Lee" splits into "Ann", "" and
    // "Lee", and the middle one is dropped.
    for (auto& piece : text::split(s, " "))
        if (!piece.empty()) words.push_back(std::move(piece));
    return words;
}

std::string joinNonEmpty(const std::string& a, const std::string& b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    return a + " " + b;
}

// Every table keyed by a user, the account row last.
constexpr const char* kDeleteAccountStatements[] = {
    "DELETE FROM chat_messages WHERE chat_id IN (SELECT id FROM chats WHERE user_id = ?)",
    "DELETE FROM chats WHERE user_id = ?",
    "DELETE FROM permanent_memories WHERE user_id = ?",
    "DELETE FROM permanent_memory_settings WHERE user_id = ?",
    "DELETE FROM tasks WHERE user_id = ?",
    "DELETE FROM telegram_recipient_aliases WHERE user_id = ?",
    "DELETE FROM message_recipient_aliases WHERE user_id = ?",
    "DELETE FROM pending_telegram_actions WHERE user_id = ?",
    "DELETE FROM granted_folders WHERE user_id = ?",
    "DELETE FROM pending_file_grants WHERE user_id = ?",
    "DELETE FROM telegram_connections WHERE user_id = ?",
    "DELETE FROM google_connections WHERE user_id = ?",
    "DELETE FROM instagram_connections WHERE user_id = ?",
    "DELETE FROM external_app_connections WHERE user_id = ?",
    "DELETE FROM account WHERE id = ?",
};

}  // namespace

std::string LocalAccount::fullName() const { return joinNonEmpty(firstName, lastName); }

// The first grapheme of at most two words, upper-cased: "Ann Mary Lee" gives "AM". Without a name
// the e-mail stands in, normally one word and so one letter; with neither, the result is "LA".
std::string LocalAccount::initials() const {
    const std::string name = fullName();
    const auto words = spaceSeparatedWords(name.empty() ? email : name);
    std::string letters;
    for (std::size_t i = 0; i < words.size() && i < 2; ++i) letters += text::prefixGraphemes(words[i], 1);
    letters = text::uppercased(letters);
    return letters.empty() ? "LA" : letters;
}

LocalAccount AppStore::signIn(const std::string& email, const std::string& firstName) {
    const std::string normalizedEmail = text::lowercased(text::trimWhitespace(email));
    const std::string storedFirstName = text::prefixGraphemes(firstName, kNameLimit);
    return database_->transaction([&] {
        const auto found = database_->query("SELECT id FROM account WHERE email = ? LIMIT 1", {normalizedEmail});
        const auto id = found.empty() ? std::nullopt : SQLiteDatabase::cell(found.front(), "id").intValue();
        if (id) {
            // The first placeholder only tests for an empty name and the second is the value
            // stored, so signing in without a name keeps the old one.
            database_->execute(
                "UPDATE account SET first_name = CASE WHEN ? = '' THEN first_name ELSE ? END, signed_in = 1 "
                "WHERE id = ?",
                {firstName, storedFirstName, *id});
            database_->execute("UPDATE account SET signed_in = 0 WHERE id != ?", {*id});
            // Read back instead of built from the arguments, since the row may hold an earlier
            // first name and a last name.
            auto account = currentAccount();
            if (!account) throw std::runtime_error("The signed-in account could not be read back");
            return *account;
        }
        // Must run before the insert, or it would clear the new row's flag too.
        database_->execute("UPDATE account SET signed_in = 0");
        const std::int64_t newId = database_->execute(
            "INSERT INTO account (email, first_name, last_name, signed_in) VALUES (?, ?, '', 1)",
            {normalizedEmail, storedFirstName});
        return LocalAccount{newId, normalizedEmail, storedFirstName, ""};
    });
}

std::optional<LocalAccount> AppStore::currentAccount() const {
    const auto rows =
        database_->query("SELECT id, email, first_name, last_name FROM account WHERE signed_in = 1 LIMIT 1");
    if (rows.empty()) return std::nullopt;
    const auto& row = rows.front();
    return LocalAccount{
        SQLiteDatabase::cell(row, "id").intValue().value_or(localUserId),
        SQLiteDatabase::cell(row, "email").stringValue().value_or(""),
        SQLiteDatabase::cell(row, "first_name").stringValue().value_or(""),
        SQLiteDatabase::cell(row, "last_name").stringValue().value_or(""),
    };
}

void AppStore::signOut() { database_->execute("UPDATE account SET signed_in = 0"); }

std::string AppStore::updateProfileName(std::int64_t userId, const std::string& name) {
    const auto words = spaceSeparatedWords(name);
    if (words.empty()) return "";
    const std::string first = text::prefixGraphemes(words.front(), kNameLimit);
    // A one-word name leaves this empty, which overwrites a stored last name.
    const std::string last =
        text::prefixGraphemes(text::join(std::vector<std::string>(words.begin() + 1, words.end()), " "), kNameLimit);
    database_->execute("UPDATE account SET first_name = ?, last_name = ? WHERE id = ?", {first, last, userId});
    return joinNonEmpty(first, last);
}

void AppStore::deleteAccount(std::int64_t userId) {
    database_->transaction([&] {
        // Each statement takes the user id as its one parameter. The order matters: chat messages
        // are found through their chats, so they must go first.
        for (const char* statement : kDeleteAccountStatements) database_->execute(statement, {userId});
    });
}

}  // namespace zorvy
