#include "state/AppStore.h"

#include "common/AgentDate.h"
#include "common/AgentSettings.h"
#include "common/DamagedFiles.h"
#include "common/Text.h"
#include "state/SQLiteSalvage.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>

namespace zorvy {

namespace {

// Created in this order; existing tables are never altered, except the account table of
// older files, which is rebuilt once so that ids are never reused (see upgradeAccountTable).
// Chats of older files keep their messages in `chats.messages` until the opening moves them
// to `chat_messages` (AppStore::moveMessagesToRows).
constexpr std::array<const char*, 14> kSchema = {
    "CREATE TABLE IF NOT EXISTS account (id INTEGER PRIMARY KEY AUTOINCREMENT, email TEXT NOT NULL DEFAULT '', "
    "first_name TEXT NOT NULL DEFAULT '', last_name TEXT NOT NULL DEFAULT '', signed_in INTEGER NOT NULL DEFAULT 0)",

    "CREATE TABLE IF NOT EXISTS chats (id TEXT PRIMARY KEY, user_id INTEGER, title TEXT NOT NULL DEFAULT 'New chat', "
    "messages TEXT NOT NULL DEFAULT '[]', memory TEXT NOT NULL DEFAULT '', "
    "memory_through_message_id TEXT NOT NULL DEFAULT '', revision INTEGER NOT NULL DEFAULT 1, "
    "is_deleted INTEGER NOT NULL DEFAULT 0, cleared_at TEXT, created_at TEXT NOT NULL, updated_at TEXT NOT NULL)",

    "CREATE TABLE IF NOT EXISTS permanent_memories (id INTEGER PRIMARY KEY, user_id INTEGER NOT NULL, "
    "memory_key TEXT NOT NULL, category TEXT NOT NULL DEFAULT 'other', fact TEXT NOT NULL, "
    "importance INTEGER NOT NULL DEFAULT 3, source_chat_id TEXT NOT NULL DEFAULT '', "
    "source_message_id TEXT NOT NULL DEFAULT '', active INTEGER NOT NULL DEFAULT 1, created_at TEXT NOT NULL, "
    "updated_at TEXT NOT NULL, UNIQUE (user_id, memory_key))",

    "CREATE TABLE IF NOT EXISTS permanent_memory_settings (user_id INTEGER PRIMARY KEY, "
    "enabled INTEGER NOT NULL DEFAULT 1, automatic_saving INTEGER NOT NULL DEFAULT 1, updated_at TEXT NOT NULL)",

    "CREATE TABLE IF NOT EXISTS tasks (id INTEGER PRIMARY KEY, action TEXT NOT NULL, user_id INTEGER, "
    "parameters TEXT NOT NULL DEFAULT '{}', preview TEXT NOT NULL DEFAULT '{}', "
    "status TEXT NOT NULL DEFAULT 'proposed', result TEXT NOT NULL DEFAULT '{}', error TEXT NOT NULL DEFAULT '', "
    "request_source TEXT NOT NULL DEFAULT 'user_prompt', created_at TEXT NOT NULL, updated_at TEXT NOT NULL)",

    "CREATE TABLE IF NOT EXISTS telegram_recipient_aliases (user_id INTEGER NOT NULL, alias TEXT NOT NULL, "
    "chat_id TEXT NOT NULL, chat_title TEXT NOT NULL DEFAULT '', used_at TEXT NOT NULL, "
    "PRIMARY KEY (user_id, alias))",

    "CREATE TABLE IF NOT EXISTS message_recipient_aliases (user_id INTEGER NOT NULL, platform TEXT NOT NULL, "
    "alias TEXT NOT NULL, recipient_id TEXT NOT NULL, recipient_title TEXT NOT NULL DEFAULT '', "
    "username TEXT NOT NULL DEFAULT '', used_at TEXT NOT NULL, PRIMARY KEY (user_id, platform, alias))",

    "CREATE TABLE IF NOT EXISTS pending_telegram_actions (user_id INTEGER PRIMARY KEY, capability TEXT NOT NULL, "
    "arguments TEXT NOT NULL DEFAULT '{}', candidates TEXT NOT NULL DEFAULT '[]', created_at TEXT NOT NULL)",

    "CREATE TABLE IF NOT EXISTS granted_folders (user_id INTEGER NOT NULL, path TEXT NOT NULL, "
    "created_at TEXT NOT NULL, PRIMARY KEY (user_id, path))",

    "CREATE TABLE IF NOT EXISTS pending_file_grants (user_id INTEGER PRIMARY KEY, folder TEXT NOT NULL, "
    "call_name TEXT NOT NULL, arguments TEXT NOT NULL DEFAULT '{}', created_at TEXT NOT NULL)",

    "CREATE TABLE IF NOT EXISTS telegram_connections (user_id INTEGER PRIMARY KEY, "
    "status TEXT NOT NULL DEFAULT 'disconnected', telegram_user_id INTEGER, display_name TEXT NOT NULL DEFAULT '', "
    "username TEXT NOT NULL DEFAULT '', phone_hint TEXT NOT NULL DEFAULT '', last_error TEXT NOT NULL DEFAULT '', "
    "connected_at TEXT, updated_at TEXT NOT NULL)",

    "CREATE TABLE IF NOT EXISTS google_connections (user_id INTEGER PRIMARY KEY, "
    "status TEXT NOT NULL DEFAULT 'disconnected', email TEXT NOT NULL DEFAULT '', "
    "oauth_state TEXT NOT NULL DEFAULT '', last_error TEXT NOT NULL DEFAULT '', connected_at TEXT, "
    "updated_at TEXT NOT NULL)",

    "CREATE TABLE IF NOT EXISTS instagram_connections (user_id INTEGER PRIMARY KEY, "
    "status TEXT NOT NULL DEFAULT 'disconnected', instagram_user_id TEXT NOT NULL DEFAULT '', "
    "username TEXT NOT NULL DEFAULT '', account_type TEXT NOT NULL DEFAULT '', oauth_state TEXT NOT NULL DEFAULT '', "
    "last_error TEXT NOT NULL DEFAULT '', connected_at TEXT, updated_at TEXT NOT NULL)",

    "CREATE TABLE IF NOT EXISTS external_app_connections (user_id INTEGER NOT NULL, app TEXT NOT NULL, "
    "status TEXT NOT NULL DEFAULT 'disconnected', external_id TEXT NOT NULL DEFAULT '', "
    "display_name TEXT NOT NULL DEFAULT '', handle TEXT NOT NULL DEFAULT '', oauth_state TEXT NOT NULL DEFAULT '', "
    "oauth_code_verifier TEXT NOT NULL DEFAULT '', last_error TEXT NOT NULL DEFAULT '', connected_at TEXT, "
    "updated_at TEXT NOT NULL, PRIMARY KEY (user_id, app))",
};

// The messages of the chats, one row each (see AppStore.h), and the index a save finds a
// message by. Created after the tables above.
constexpr std::array<const char*, 2> kMessageRowsSchema = {
    "CREATE TABLE IF NOT EXISTS chat_messages (chat_id TEXT NOT NULL, position INTEGER NOT NULL, "
    "message_id TEXT NOT NULL, created_key INTEGER NOT NULL, updated_key INTEGER NOT NULL, body TEXT NOT NULL, "
    "PRIMARY KEY (chat_id, position))",
    "CREATE UNIQUE INDEX IF NOT EXISTS chat_messages_by_id ON chat_messages (chat_id, message_id)",
};

// Every table whose rows belong to a user through `user_id`.
constexpr std::array<const char*, 13> kUserTables = {
    "chats",
    "permanent_memories",
    "permanent_memory_settings",
    "tasks",
    "telegram_recipient_aliases",
    "message_recipient_aliases",
    "pending_telegram_actions",
    "granted_folders",
    "pending_file_grants",
    "telegram_connections",
    "google_connections",
    "instagram_connections",
    "external_app_connections",
};

std::filesystem::path defaultDatabasePath(const Environment& environment) {
    return AgentPaths::defaults(environment).stateDirectory / "app.db";
}

bool tableExists(SQLiteDatabase& db, const char* name) {
    return !db.query("SELECT name FROM sqlite_master WHERE type = 'table' AND name = ?", {name}).empty();
}

// Makes new account ids start above every id that the account table or any table's
// `user_id` still holds, so a new account never inherits rows of another one.
void startAccountIdsAboveEveryUser(SQLiteDatabase& db) {
    std::int64_t highest = 0;
    auto raise = [&](const std::vector<SQLiteDatabase::Row>& result) {
        if (!result.empty()) highest = std::max(highest, SQLiteDatabase::cell(result.front(), "n").intValue().value_or(0));
    };
    raise(db.query("SELECT MAX(id) AS n FROM account"));
    for (const char* table : kUserTables) {
        if (!tableExists(db, table)) continue;
        // Tables of older files may lack the column; they keep no user then.
        bool hasUser = false;
        for (const auto& column : db.query(std::string("SELECT name FROM pragma_table_info('") + table + "')"))
            hasUser = hasUser || SQLiteDatabase::cell(column, "name").stringValue() == "user_id";
        if (hasUser) raise(db.query(std::string("SELECT MAX(user_id) AS n FROM ") + table));
    }
    db.execute("DELETE FROM sqlite_sequence WHERE name IN ('account', 'account_upgrade')");
    if (highest > 0) db.execute("INSERT INTO sqlite_sequence (name, seq) VALUES ('account', ?)", {highest});
}

// Files written before ids were kept unique declared `account.id` without AUTOINCREMENT, so
// a new account could take the id of a deleted one and inherit the rows still keyed by it.
// Such a table (with exactly the five known columns) is rebuilt with AUTOINCREMENT, and the
// id sequence starts above every id that any table still carries.
void upgradeAccountTable(SQLiteDatabase& db) {
    const auto rows = db.query("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = 'account'");
    if (rows.empty()) return;
    const std::string sql = SQLiteDatabase::cell(rows.front(), "sql").stringValue().value_or("");
    if (text::uppercased(sql).find("AUTOINCREMENT") != std::string::npos) return;

    std::vector<std::string> columns;
    for (const auto& column : db.query("SELECT name FROM pragma_table_info('account') ORDER BY cid"))
        columns.push_back(SQLiteDatabase::cell(column, "name").stringValue().value_or(""));
    const std::vector<std::string> expected = {"id", "email", "first_name", "last_name", "signed_in"};
    if (columns != expected) return;

    db.execute("DROP TABLE IF EXISTS account_upgrade");
    db.execute(
        "CREATE TABLE account_upgrade (id INTEGER PRIMARY KEY AUTOINCREMENT, email TEXT NOT NULL DEFAULT '', "
        "first_name TEXT NOT NULL DEFAULT '', last_name TEXT NOT NULL DEFAULT '', "
        "signed_in INTEGER NOT NULL DEFAULT 0)");
    db.execute(
        "INSERT INTO account_upgrade (id, email, first_name, last_name, signed_in) "
        "SELECT id, email, first_name, last_name, signed_in FROM account");
    db.execute("DROP TABLE account");
    db.execute("ALTER TABLE account_upgrade RENAME TO account");
    startAccountIdsAboveEveryUser(db);
}

}  // namespace

AppStore::AppStore(std::optional<std::filesystem::path> databasePath, const Environment& environment)
    : environment_(environment) {
    const std::filesystem::path path = databasePath ? *databasePath : defaultDatabasePath(environment);
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
    // The damaged file is kept whole under a dated name (its journal files with it, so none
    // is replayed into the new file), a new database starts in its place, and the rows still
    // readable in the kept file are copied into it.
    const std::vector<const char*> journals{"-wal", "-shm", "-journal"};
    std::optional<std::filesystem::path> damaged;
    // Something other than a file in its place (a folder, a pipe) is set aside the same way.
    std::error_code ec;
    const auto kind = std::filesystem::status(path, ec).type();
    const bool notAFile = kind != std::filesystem::file_type::regular &&
                          kind != std::filesystem::file_type::not_found && kind != std::filesystem::file_type::none;
    if (notAFile || SQLiteDatabase::isCutShort(path))
        damaged = DamagedFiles::setAside(path, environment.now(), journals).keptAs;
    try {
        open(path);
    } catch (const SQLiteDatabase::SQLiteError& error) {
        if (!error.meansDamagedFile()) throw;
        database_.reset();
        damaged = DamagedFiles::setAside(path, environment.now(), journals).keptAs;
        open(path);
    }
    if (!damaged) return;
    // Every row SQLite can still read in the kept file is copied into the new one; then, as
    // after any opening, ids of accounts to come start above those of the rows copied, and
    // no task copied is left running.
    std::vector<std::string> tables{"account"};
    tables.insert(tables.end(), kUserTables.begin(), kUserTables.end());
    tables.push_back("chat_messages");
    if (sqliteSalvage::copyReadableRows(*database_, *damaged, tables) == 0) return;
    database_->transaction([&] { startAccountIdsAboveEveryUser(*database_); });
    resetOrphanedRunningTasks();
}

AppStore::~AppStore() = default;

void AppStore::open(const std::filesystem::path& path) {
    database_ = std::make_unique<SQLiteDatabase>(path.string());
    // A damaged page that opening the schema does not read (one of a table's pages, say) is
    // found here, before anything is written into the file: every page is looked at once.
    const auto check = database_->query("PRAGMA quick_check(1)");
    if (check.empty() || check.front().cells().empty() || check.front().cells().front().stringValue() != "ok")
        throw SQLiteDatabase::SQLiteError::damagedFile("PRAGMA quick_check(1)");
    database_->registerFunction(kStoredInstantFunction, 1, [](const std::vector<SQLiteDatabase::Value>& arguments) {
        const auto text = arguments.empty() ? std::nullopt : arguments.front().stringValue();
        if (!text) return SQLiteDatabase::Value();
        const auto instant = AgentDate::parse(*text);
        if (!instant) return SQLiteDatabase::Value();
        return SQLiteDatabase::Value(AgentDate::microsecondsSinceEpoch(*instant));
    });
    migrate();
    // A task can only be running while this process runs it: one left running by an earlier
    // process would block every new proposal. A tasks table of another layout fails every task
    // operation later, but does not stop the rest of the store from opening; a damaged file
    // does.
    try {
        resetOrphanedRunningTasks();
    } catch (const SQLiteDatabase::SQLiteError& error) {
        if (error.meansDamagedFile()) throw;
    }
}

void AppStore::migrate() {
    database_->transaction([&] {
        upgradeAccountTable(*database_);
        for (const char* statement : kSchema) database_->execute(statement);
        for (const char* statement : kMessageRowsSchema) database_->execute(statement);
        moveMessagesToRows();
    });
}

std::string AppStore::now() const { return AgentDate::isoString(environment_.now()); }

}  // namespace zorvy
