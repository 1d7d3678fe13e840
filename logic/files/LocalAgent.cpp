// Construction, schema and migration, path resolution and operation records.
#include "files/LocalAgent.h"

#include "common/AgentDate.h"
#include "common/Text.h"
#include "common/Uuid.h"
#include "files/FileSystemItems.h"
#include "files/PathResolver.h"

#include <algorithm>

namespace zorvy::files {

namespace fs = std::filesystem;

namespace {

// The standardised, link-resolved absolute form of a workspace path.
fs::path resolvedLocation(const fs::path& path) {
    // A relative path is anchored at the process's current directory, so the result follows that
    // directory if it changes.
    return resolveSymlinks(standardizedPath(path.is_absolute() ? path : fs::absolute(path)));
}

}  // namespace

// The derived locations read paths_ rather than the moved-from parameter, which works because the
// header declares paths_ before them. Members are initialised in declaration order, so moving
// paths_ down there would break them.
LocalAgent::LocalAgent(AgentPaths paths, std::int64_t userID, const Environment& env)
    : paths_(std::move(paths)),
      trashDirectory_(paths_.stateDirectory / "trash"),
      versionsDirectory_(paths_.stateDirectory / "versions"),
      databasePath_(paths_.stateDirectory / "agent.db"),
      auditPath_(paths_.stateDirectory / "audit.jsonl"),
      env_(env),
      backupUserID_(userID),
      journal_(env) {
    createFolders(paths_.workspace);
    createFolders(paths_.stateDirectory);
    createFolders(trashDirectory_);
    createFolders(versionsDirectory_);
    // SQLite creates a missing database file but not its folder, so the state folder has to exist
    // by this point.
    database_ = std::make_unique<SQLiteDatabase>(databasePath_.string());
    initializeDatabase();
}

LocalAgent::LocalAgent(std::int64_t userID, const Environment& env)
    : LocalAgent(AgentPaths::defaults(env), userID, env) {}

LocalAgent::~LocalAgent() = default;

void LocalAgent::initializeDatabase() {
    // One immediate transaction, so two objects opening an older file at the same time
    // cannot both add the same column.
    database_->transaction([&] {
        // A new file starts with the same first form of the table and gets the two later columns
        // through the ALTER steps below, so new and older files end up with one schema by one
        // route.
        database_->execute(
            "CREATE TABLE IF NOT EXISTS reminders (\n"
            "    id INTEGER PRIMARY KEY,\n"
            "    title TEXT NOT NULL,\n"
            "    due_at TEXT NOT NULL,\n"
            "    created_at TEXT NOT NULL\n"
            ")");
        std::vector<std::string> columns;
        for (const auto& row : database_->query("PRAGMA table_info(reminders)"))
            if (auto name = SQLiteDatabase::cell(row, "name").stringValue()) columns.push_back(*name);
        auto has = [&](const char* name) { return std::find(columns.begin(), columns.end(), name) != columns.end(); };
        // Rows already present get NULL here, which claimDueReminders reads as not yet claimed.
        if (!has("delivered_at")) database_->execute("ALTER TABLE reminders ADD COLUMN delivered_at TEXT");
        // SQLite accepts a NOT NULL column in ALTER TABLE only with a non-null default; existing
        // reminders become 0, not via Telegram.
        if (!has("via_telegram"))
            database_->execute("ALTER TABLE reminders ADD COLUMN via_telegram INTEGER NOT NULL DEFAULT 0");
        database_->execute(
            "CREATE TABLE IF NOT EXISTS operations (\n"
            "    id INTEGER PRIMARY KEY,\n"
            "    kind TEXT NOT NULL,\n"
            "    path TEXT,\n"
            "    payload TEXT NOT NULL,\n"
            "    created_at TEXT NOT NULL,\n"
            "    undone_at TEXT\n"
            ")");
    });
}

std::string LocalAgent::nowText() const { return AgentDate::isoString(env_.now()); }

fs::path LocalAgent::resolve(const std::string& text) const {
    // The root goes through the same link resolution as the candidate; otherwise a workspace that
    // is itself a link would fail the prefix check for each path in it.
    const fs::path root = resolvedLocation(paths_.workspace);
    // Appended as text, so an absolute or "~" text still lands below the workspace.
    const fs::path candidate = resolvedLocation(fs::path(paths_.workspace.string() + "/" + text));
    // With workspace /w, "/etc/x" becomes /w/etc/x and passes, while "../x" becomes /x and is
    // refused. Links are resolved by now, so a link inside the workspace that points outside it is
    // refused too.
    if (!PathResolver::isSameOrBelow(candidate.string(), root.string())) throw AgentZuvaError::outsideWorkspace();
    return candidate;
}

fs::path LocalAgent::backupFile(const fs::path& item) {
    // The token keeps copies of equally named files apart, so earlier versions are not
    // overwritten.
    std::string token = text::replaceAll(makeUuid(), "-", "");
    fs::path copy = versionsDirectory_ / (token + "-" + item.filename().string());
    copyItemPreservingMetadata(item, copy, itemKind(item));
    return copy;
}

std::int64_t LocalAgent::recordOperation(const std::string& kind, const std::optional<std::string>& path,
                                         const Json& payload) {
    // The value of execute is used as the new row's id. undone_at is left out and so starts as
    // NULL, the state undoOperation requires.
    return database_->execute("INSERT INTO operations (kind, path, payload, created_at) VALUES (?, ?, ?, ?)",
                              {kind, path, localAgentJSON(payload), nowText()});
}

// Called while another exception is being handled, so an error from here must not replace the one
// about to be rethrown.
void LocalAgent::deleteOperationRecord(std::int64_t id) noexcept {
    try {
        database_->execute("DELETE FROM operations WHERE id = ?", {id});
    } catch (...) {
    }
}

std::optional<std::int64_t> LocalAgent::latestOperationId() {
    auto rows = database_->query("SELECT id FROM operations ORDER BY id DESC LIMIT 1");
    if (rows.empty()) return std::nullopt;
    return SQLiteDatabase::cell(rows.front(), "id").intValue();
}

}  // namespace zorvy::files
