#pragma once
// The reriz ododi: a self-contained workspace agent for one signed-in user. It owns a
// workspace folder, inside which every path it is handed is resolved, and a state folder
// holding its database agent.db (tables reminders and operations), its audit log
// audit.jsonl and the folders trash/ and versions/. It writes, moves and trashes files in
// the workspace (each change journalled under the user's id and recorded for undo), keeps
// reminders, and undoes any recorded operation.
//
// Threads: no lock and no thread of its own; every operation runs on the caller's thread.
// Statements are serialised by the connection's guard, operations of several statements
// run in one immediate transaction, and file changes are serialised by the backup
// journal's locks. Several objects over the same folders may run at once.
#include "common/AgentSettings.h"
#include "common/Environment.h"
#include "common/JSONText.h"
#include "files/FileBackupStore.h"
#include "state/SQLiteDatabase.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zorvy::files {

// One row of the reminders table.
struct Reminder {
    std::int64_t id = 0;
    std::string title;
    // The stored AgentDate text.
    std::string dueAt;
    bool viaTelegram = false;
    bool operator==(const Reminder&) const = default;
};

class LocalAgent final {
public:
    // The outcome of undoing one recorded operation.
    struct UndoResult {
        std::int64_t undoId = 0;
        // "write_file", "move_file", "trash_file" or "add_reminder".
        std::string kind;
        // The AgentDate text written to the operation's undone_at.
        std::string undoneAt;
        bool operator==(const UndoResult&) const = default;
    };

    // Creates the workspace, state, trash and versions folders (existing ones are kept),
    // opens or creates agent.db and brings its schema up to date. `userID` is the account
    // every file change is journalled under. `env` supplies the clock of every stored time
    // and the state folder of the backup journal; it must outlive the object. Throws
    // std::filesystem::filesystem_error when a folder cannot be made and
    // SQLiteDatabase::SQLiteError when the database cannot be opened or migrated.
    LocalAgent(AgentPaths paths, std::int64_t userID, const Environment& env = Environment::process());
    // The same over `AgentPaths::defaults(env)`.
    explicit LocalAgent(std::int64_t userID, const Environment& env = Environment::process());
    ~LocalAgent();
    LocalAgent(const LocalAgent&) = delete;
    LocalAgent& operator=(const LocalAgent&) = delete;

    const AgentPaths& paths() const { return paths_; }
    const std::filesystem::path& trashDirectory() const { return trashDirectory_; }
    const std::filesystem::path& versionsDirectory() const { return versionsDirectory_; }
    const std::filesystem::path& databasePath() const { return databasePath_; }
    const std::filesystem::path& auditPath() const { return auditPath_; }
    std::int64_t backupUserID() const { return backupUserID_; }
    // The connection to agent.db, for tests and maintenance; valid while the object lives.
    SQLiteDatabase& database() const { return *database_; }

    // The location named by `text`, always taken below the workspace (a leading "/" does
    // not leave it), standardised and resolved through symbolic links; the empty text is
    // the workspace itself. Throws AgentZuvaError::outsideWorkspace when the result is not
    // the workspace or below it.
    std::filesystem::path resolve(const std::string& text) const;

    // ---- Files (LocalAgentFiles.cpp) ------------------------------------------------------

    // The folder's entries (not recursive, hidden ones included) as paths below the
    // workspace, sorted. Throws AgentZuvaError::notADirectory for a file or a missing path.
    std::vector<std::string> listFiles(const std::string& path);
    // The whole file as UTF-8 text; throws filesystem_error when it cannot be read or is
    // not valid UTF-8.
    std::string readFile(const std::string& path);
    // Replaces (or creates, with its folders) the file atomically, keeping an existing
    // file's permissions and a copy of its earlier content in versions/. Returns the
    // resolved target. On failure no operation record remains.
    std::filesystem::path writeFile(const std::string& path, const std::string& content);
    // Moves the item; an existing destination is refused. Returns the resolved destination.
    std::filesystem::path moveFile(const std::string& source, const std::string& destination);
    // Moves the file or folder into trash/ and returns its trash entry.
    std::filesystem::path trashFile(const std::string& path);
    // The id of the newest operation record (undone or not), or nothing when there is none.
    std::optional<std::int64_t> latestOperationId();
    // Reverses the recorded operation `id` and marks it undone. Throws AgentZuvaError
    // (operationNotFound, operationAlreadyUndone, unsupportedUndo, backupMissing), the
    // journal's BackupError, filesystem_error and SQLiteError; after a failure the
    // operation is not marked undone.
    UndoResult undoOperation(std::int64_t id);

    // ---- Reminders (LocalAgentReminders.cpp) ----------------------------------------------

    // Stores a reminder due at the instant `dueAt` names (stored as AgentDate text) with
    // its undo record; returns the reminder id. Throws AgentZuvaError::invalidDate before
    // any change; on a database failure nothing is stored.
    std::int64_t addReminder(const std::string& title, const std::string& dueAt);
    // Every reminder, claimed or not, earliest due first (equal instants by id); rows whose
    // due time does not parse come last.
    std::vector<Reminder> listReminders();
    // Marks the reminder as going through Telegram; an unknown id changes nothing.
    void markReminderViaTelegram(std::int64_t id);
    // Claims every unclaimed reminder due at or before `now` (the current time when absent)
    // and returns them earliest first. Each reminder is claimed by exactly one call, also
    // across threads, objects and processes; a failure claims none. Throws
    // AgentZuvaError::invalidDate for a `now` that does not parse.
    std::vector<Reminder> claimDueReminders(const std::optional<std::string>& now = std::nullopt);

private:
    void initializeDatabase();
    // Appends one event line to audit.jsonl; a line that cannot be written is dropped.
    void audit(const std::string& action, const Json& details) noexcept;
    std::string nowText() const;

    // Copies the existing item into versions/ and returns the copy's location.
    std::filesystem::path backupFile(const std::filesystem::path& item);
    std::int64_t recordOperation(const std::string& kind, const std::optional<std::string>& path, const Json& payload);
    // Deletes the record, ignoring any failure.
    void deleteOperationRecord(std::int64_t id) noexcept;
    // Runs `step` inside the journal as `journalOperation` over `declared`, after writing the
    // operation record (`kind`, `path`, `payload`); the record is deleted again when the step
    // or the journal fails. Returns the record's id.
    std::int64_t journalledOperation(const std::string& journalOperation, const std::vector<std::filesystem::path>& declared,
                                     const std::string& kind, const std::optional<std::string>& path,
                                     const Json& payload, const std::function<void()>& step);
    // Reverses one file operation and marks it undone, all inside the journal.
    void undoFileOperation(std::int64_t id, const std::string& kind, const Json& payload, const std::string& undoneAt);
    // Deletes the reminder and marks the operation undone in one transaction.
    void undoReminder(std::int64_t id, const Json& payload, const std::string& undoneAt);

    AgentPaths paths_;
    std::filesystem::path trashDirectory_;
    std::filesystem::path versionsDirectory_;
    std::filesystem::path databasePath_;
    std::filesystem::path auditPath_;
    const Environment& env_;
    std::int64_t backupUserID_;
    std::unique_ptr<SQLiteDatabase> database_;
    FileBackupStore journal_;
};

// Compact JSON with sorted keys in the form the audit log and the payload column store:
// every "/" inside a string written as "\/".
std::string localAgentJSON(const Json& value);

}  // namespace zorvy::files
