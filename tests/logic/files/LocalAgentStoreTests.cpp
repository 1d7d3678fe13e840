// The reriz ododi store: folders, schema and migration, path resolution, the audit log and
// the error texts.
#include "logic/files/LocalAgentTestSupport.h"

#include <functional>

using namespace zorvy;
using namespace zorvy::files;
using namespace zorvy::files::testing;

namespace {

// Checks what the agent sets up and promises around its operations: the state folders and tables
// it creates, the upgrade of an older database, how workspace paths resolve, the lines of the
// audit log and the wording of errors. Most tests use the fixture's ready agent, while the
// construction and upgrade tests build further ones on other folders. Expected schemas and audit
// lines are compared as exact text, so a change in column layout, key order or escaping fails
// here.
class LocalAgentStore : public LocalAgentTest {};

// SQLite keeps the text of the CREATE statement and appends columns added by ALTER TABLE to it.
// That is why the last two follow the line break and why a new database reads the same as an
// upgraded one.
const char* kRemindersSQL =
    "CREATE TABLE reminders (\n"
    "    id INTEGER PRIMARY KEY,\n"
    "    title TEXT NOT NULL,\n"
    "    due_at TEXT NOT NULL,\n"
    "    created_at TEXT NOT NULL\n"
    ", delivered_at TEXT, via_telegram INTEGER NOT NULL DEFAULT 0)";
const char* kOperationsSQL =
    "CREATE TABLE operations (\n"
    "    id INTEGER PRIMARY KEY,\n"
    "    kind TEXT NOT NULL,\n"
    "    path TEXT,\n"
    "    payload TEXT NOT NULL,\n"
    "    created_at TEXT NOT NULL,\n"
    "    undone_at TEXT\n"
    ")";

// Returns the stored CREATE text, or an empty string when there is no such table, so a missing
// table shows up as a failed comparison.
std::string tableSQL(SQLiteDatabase& db, const std::string& table) {
    auto rows = db.query("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = ?", {table});
    return rows.empty() ? "" : SQLiteDatabase::cell(rows.front(), "sql").stringValue().value_or("");
}

// SQLite raises schema_version with every schema change, so equal values before and after mean
// that no table was altered. The fallback -1 stands for a value that is not an integer.
std::int64_t schemaVersion(SQLiteDatabase& db) {
    return SQLiteDatabase::cell(db.query("PRAGMA schema_version").front(), "schema_version").intValue().value_or(-1);
}

}  // namespace

TEST_F(LocalAgentStore, ConstructionMakesTheFoldersAndTheSchema) {
    EXPECT_EQ(agent->paths(), (AgentPaths{ws, state}));
    EXPECT_EQ(agent->trashDirectory(), state / "trash");
    EXPECT_EQ(agent->versionsDirectory(), state / "versions");
    EXPECT_EQ(agent->databasePath(), state / "agent.db");
    EXPECT_EQ(agent->auditPath(), state / "audit.jsonl");
    EXPECT_EQ(agent->backupUserID(), 1);
    for (const auto& folder : {ws, state, state / "trash", state / "versions"}) EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_TRUE(fs::is_regular_file(state / "agent.db"));
    // Construction alone writes no audit line, so the log does not exist yet.
    EXPECT_FALSE(fs::exists(agent->auditPath()));
    EXPECT_EQ(tableSQL(db(), "reminders"), kRemindersSQL);
    EXPECT_EQ(tableSQL(db(), "operations"), kOperationsSQL);
    auto tables =
        db().query("SELECT name FROM sqlite_master WHERE type IN ('table', 'index', 'trigger') ORDER BY name");
    // Exactly the two tables, with no index or trigger: an INTEGER PRIMARY KEY needs no index of
    // its own.
    ASSERT_EQ(tables.size(), 2u);
}

TEST_F(LocalAgentStore, DefaultFoldersComeFromTheEnvironment) {
    // Only the workspace is overridden; the state folder still comes from the fixture's
    // environment and stays the same.
    env.set("RERIZ_ODODI_WORKSPACE", (tmp.path() / "other-ws").string());
    LocalAgent byDefault(7, env);
    EXPECT_EQ(byDefault.paths(), (AgentPaths{tmp.path() / "other-ws", state}));
    EXPECT_EQ(byDefault.backupUserID(), 7);
    EXPECT_TRUE(fs::is_directory(tmp.path() / "other-ws"));
}

TEST_F(LocalAgentStore, AFolderThatCannotBeMadeFailsConstruction) {
    // A regular file stands where a parent folder is needed, so the folders below it cannot be
    // created.
    write(tmp.path() / "blocked", "a file");
    EXPECT_THROW(LocalAgent(AgentPaths{tmp.path() / "blocked" / "ws", state}, 1, env), fs::filesystem_error);
}

TEST_F(LocalAgentStore, AnOlderDatabaseGainsTheNewColumnsOnce) {
    const fs::path oldState = tmp.path() / "old-state";
    fs::create_directories(oldState);
    {
        // The inner scope closes this connection before the agent opens the same database.
        SQLiteDatabase old((oldState / "agent.db").string());
        // The older layout lacks delivered_at and via_telegram, and there is no operations table
        // at all.
        old.execute(
            "CREATE TABLE reminders (id INTEGER PRIMARY KEY, title TEXT NOT NULL, due_at TEXT NOT NULL, "
            "created_at TEXT NOT NULL)");
        old.execute("INSERT INTO reminders (title, due_at, created_at) VALUES ('a', '2025-01-01', '2024-12-31')");
        old.execute("INSERT INTO reminders (title, due_at, created_at) VALUES ('b', '2025-01-02', '2024-12-31')");
    }
    std::int64_t versionAfterMigration = 0;
    {
        LocalAgent migrated(AgentPaths{ws, oldState}, 1, env);
        auto rows = migrated.database().query("SELECT delivered_at, via_telegram FROM reminders ORDER BY id");
        ASSERT_EQ(rows.size(), 2u);
        for (const auto& row : rows) {
            // Rows from before the upgrade count as undelivered and not sent through Telegram, so
            // old reminders are still due.
            EXPECT_TRUE(SQLiteDatabase::cell(row, "delivered_at").isNull());
            EXPECT_EQ(SQLiteDatabase::cell(row, "via_telegram").intValue(), 0);
        }
        EXPECT_EQ(tableSQL(migrated.database(), "operations"), kOperationsSQL);
        versionAfterMigration = schemaVersion(migrated.database());
        EXPECT_EQ(migrated.listReminders().size(), 2u);
    }
    // Opening an upgraded database must find the columns present and leave the schema alone;
    // adding them again would be an error in SQLite.
    LocalAgent reopened(AgentPaths{ws, oldState}, 1, env);
    EXPECT_EQ(schemaVersion(reopened.database()), versionAfterMigration);
}

TEST_F(LocalAgentStore, PathsResolveInsideTheWorkspaceOnly) {
    fs::create_directories(ws / "real");
    // The folders outside really exist, so a refusal cannot be explained by a missing target.
    fs::create_directories(tmp.path() / "outside");
    fs::create_directories(tmp.path() / "ws2");
    // One link leads out of the workspace and one stays inside. Resolution has to follow links
    // before judging: "in/f.txt" becomes real/f.txt, while "out/f.txt" is refused although its
    // text looks harmless.
    fs::create_symlink(tmp.path() / "outside", ws / "out");
    fs::create_symlink(ws / "real", ws / "in");
    // An empty optional marks the cases that must throw.
    const std::optional<fs::path> refused;
    const struct {
        std::string text;
        std::optional<fs::path> expected;
    } cases[] = {
        {"", root()},
        {"a/../b", root() / "b"},
        {"a//b/./c", root() / "a" / "b" / "c"},
        {"docs/", root() / "docs"},
        {"/etc/passwd", root() / "etc" / "passwd"},
        {"~/x", root() / "~" / "x"},
        {"in/f.txt", root() / "real" / "f.txt"},
        {"..", refused},
        {"a/../../b", refused},
        {"../ws2/f", refused},
        {"out/f.txt", refused},
        {"out", refused},
    };
    // Dots are folded before the check, so "a/../b" gives b and "a/../../b" climbs out and is
    // refused. A leading slash counts from the workspace root, and a tilde is an ordinary folder
    // name.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        if (c.expected)
            EXPECT_EQ(agent->resolve(c.text), *c.expected);
        else
            EXPECT_EQ(errorText([&] { agent->resolve(c.text); }), "Path is outside the agent workspace");
    }
}

TEST_F(LocalAgentStore, AuditLinesAreSortedCompactObjectsInOrder) {
    // The clock is never advanced in this test, so one timestamp serves all five lines.
    const std::string ts = "2025-03-01T09:00:00.000000+05:00";
    agent->writeFile("notes/a.txt", "hello");
    agent->moveFile("notes/a.txt", "notes/b.txt");
    // The trash name contains a token that differs from run to run, so the expected line is built
    // from the returned path.
    const fs::path entry = agent->trashFile("notes/b.txt");
    const auto reminder = agent->addReminder("Call \"Ali\"", "2025-03-02 10:00");
    // Ids count the operations in order: write 1, move 2, trash 3, reminder 4. The undo line
    // repeats id 4 instead of getting a new one.
    agent->undoOperation(4);
    // The JSON writer escapes slashes, so a path put into an expected line needs the same
    // treatment.
    auto escaped = [](const fs::path& p) { return text::replaceAll(p.string(), "/", "\\/"); };
    const std::vector<std::string> expected = {
        R"({"action":"write_file","bytes":5,"path":"notes\/a.txt","timestamp":")" + ts + R"(","undo_id":1})",
        R"({"action":"move_file","destination":"notes\/b.txt","source":"notes\/a.txt","timestamp":")" + ts +
            R"(","undo_id":2})",
        R"({"action":"trash_file","path":"notes\/b.txt","timestamp":")" + ts + R"(","trash_path":")" + escaped(entry) +
            R"(","undo_id":3})",
        R"({"action":"add_reminder","due_at":"2025-03-02T10:00:00.000000+05:00","id":)" + std::to_string(reminder) +
            R"(,"timestamp":")" + ts + R"(","title":"Call \"Ali\"","undo_id":4})",
        R"({"action":"undo","kind":"add_reminder","timestamp":")" + ts + R"(","undo_id":4})",
    };
    EXPECT_EQ(auditLines(), expected);
    const std::string whole = read(agent->auditPath());
    // The closing newline matters for an append-only log: the next line has to start on its own.
    EXPECT_EQ(whole.back(), '\n');
    for (const auto& line : auditLines()) EXPECT_TRUE(JSONText::parse(line).has_value()) << line;
}

TEST_F(LocalAgentStore, AnUnwritableAuditLogLosesLinesButNotOperations) {
    fs::create_directories(agent->auditPath());  // a folder cannot be opened for writing
    EXPECT_NO_THROW(agent->writeFile("a.txt", "x"));
    EXPECT_NO_THROW(agent->addReminder("r", "2025-03-02"));
    EXPECT_NO_THROW(agent->undoOperation(1));
    EXPECT_TRUE(fs::is_directory(agent->auditPath()));
    EXPECT_TRUE(fs::is_empty(agent->auditPath()));
    // The write and the reminder each left their row although no audit line could be stored; the
    // undo only marks the first.
    EXPECT_EQ(operations().size(), 2u);
}

TEST_F(LocalAgentStore, EveryErrorText) {
    write(ws / "notes.txt", "x");
    agent->writeFile("done.txt", "one");  // operation 1, undone below
    agent->undoOperation(1);
    agent->writeFile("notes.txt", "two");  // operation 2, an overwrite whose copy goes missing
    // Deletes the version copy named in the payload of operation 2. value() throws if the payload
    // has no backup_path, so a broken setup cannot pass unnoticed.
    fs::remove(JSONText::string(JSONText::parseObject(textOf(operations().at(1), "payload")), "backup_path").value());
    // A row of a kind the agent does not know, which becomes operation 3.
    db().execute("INSERT INTO operations (kind, path, payload, created_at) VALUES ('rename_file', 'x', '{}', 'now')");
    const struct {
        const char* name;
        std::function<void()> call;
        std::string expected;
    } cases[] = {
        {"outside", [&] { agent->writeFile("../x.txt", "x"); }, "Path is outside the agent workspace"},
        {"list a file", [&] { agent->listFiles("notes.txt"); }, "notes.txt is not a directory"},
        {"list nothing", [&] { agent->listFiles("missing"); }, "missing is not a directory"},
        {"unknown id", [&] { agent->undoOperation(42); }, "Undo operation 42 was not found"},
        {"second undo", [&] { agent->undoOperation(1); }, "This operation was already undone"},
        {"missing copy", [&] { agent->undoOperation(2); }, "The backup for this edit is no longer available"},
        {"unknown kind", [&] { agent->undoOperation(3); }, "Unsupported undo operation: rename_file"},
        {"due text", [&] { agent->addReminder("r", "tomorrow"); }, "Invalid date: tomorrow"},
        {"claim time", [&] { agent->claimDueReminders("soon"); }, "Invalid date: soon"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The calls run against one shared state, so none of them may succeed or change what a
        // later case relies on.
        EXPECT_EQ(errorText(c.call), c.expected);
    }
    EXPECT_FALSE(fs::exists(tmp.path() / "x.txt"));
    EXPECT_EQ(read(ws / "notes.txt"), "two");
    // The refused undo of operation 2 must leave it unmarked, just as the overwritten text stays
    // in place.
    EXPECT_TRUE(SQLiteDatabase::cell(operations().at(1), "undone_at").isNull());
}
