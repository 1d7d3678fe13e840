#pragma once
// The durable per-user backup journal of file mutations. Every change to a user's files
// runs as the body of `perform`: the journal saves every declared path into a new record,
// runs the body, then commits the record or puts the saved copies back. A record left
// `prepared` by a crash is rolled back by the user's next journalled call. `undo` and
// `redo` take back and re-apply the newest change; `summary` counts the records.
//
// Layout below the state folder: file_backups/ (0700) with coordinator.lock (0600) and
// users/<userID>/operations/<operation id>/ (0700) holding record.json (0600) and the
// saved copies snapshot-<n>. users/<userID>/pending/ indexes the records that may be
// `prepared`: one empty file per operation id, created (and its folder flushed) before a
// prepared record is published and removed once the record has moved on, so recovery reads
// only those records and a change costs the same however long the journal is. A journal
// without the index gets it from one full scan. A marker of an undo's or a redo's new record
// also names the record that its commit uses up, so a call stopped between the two writes is
// completed by the next one. operations/.summary keeps the record counts for `summary`,
// counted as records are written (afresh from every record when it is missing, stale or does
// not add up).
//
// A record.json that is there but cannot be read is never passed over: undo and redo stop
// at it (unreadableRecord) and `summary` names it. An operation folder whose record was never
// published (a call stopped while preparing it) is removed by the next call.
//
// Threads: every operation runs on the caller's thread. All journal work of the process is
// serialised by one process-wide lock and, between processes sharing the state folder, by
// an exclusive flock on coordinator.lock, held for the whole of each journalled call body
// included. A body must not start another journalled call: a nested call from the same
// thread throws `BackupError` instead of deadlocking.
#include "common/Environment.h"
#include "files/BackupRecord.h"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

namespace zorvy::fileSync {
class FlushGroup;
}

namespace zorvy::files {

// The journal's error; what() is the whole user-facing description.
class BackupError : public std::runtime_error {
public:
    enum class Kind { recursiveTarget, unavailable, corruptSnapshot, rollbackFailed, unauthorizedUndo, unreadableRecord };

    static BackupError recursiveTarget(const std::string& path);
    static BackupError unavailable(const std::string& reason);
    static BackupError corruptSnapshot(const std::string& path);
    static BackupError rollbackFailed(const std::string& original, const std::string& rollback);
    static BackupError unauthorizedUndo();
    // A record newer than the change to undo or redo could not be read.
    static BackupError unreadableRecord();

    Kind kind() const { return kind_; }
    std::string errorDescription() const { return what(); }

private:
    BackupError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
    Kind kind_;
};

// The outcome of an undo or a redo.
struct UndoResult {
    std::string operationID;
    std::string operation;
    std::vector<std::string> paths;
    bool operator==(const UndoResult&) const = default;
};

// Counts of one user's records.
struct Summary {
    std::int64_t committed = 0;
    std::int64_t undone = 0;
    std::int64_t rolledBack = 0;
    std::int64_t prepared = 0;
    std::int64_t snapshotCount = 0;
    std::optional<std::string> newestChangeAt;
    // The record.json files that are there but cannot be read, newest first.
    std::vector<std::string> unreadableRecords;
    bool operator==(const Summary&) const = default;
};

class FileBackupStore {
public:
    // Answers whether undo or redo may change all of a record's live paths. Runs under the
    // journal lock; must not call the journal. An empty test allows nothing.
    using RestoreTest = std::function<bool(const std::vector<std::filesystem::path>& paths)>;
    // Answers whether crash recovery may put back one path of an interrupted record. A
    // record with a refused path stays `prepared` and is tried again by later calls.
    using RecoveryGuard = std::function<bool(const std::filesystem::path& path)>;
    // The folder below which a live path is saved and put back through descriptors, without
    // following a link out of it (see openItemBeneath), or nothing: then the path's parent
    // folder is opened by its path. Runs under the journal lock; must not call the journal.
    using RestoreAnchor = std::function<std::optional<std::filesystem::path>(const std::filesystem::path& path)>;

    // A handle over the journal below `env`'s state folder; holds no journal state. The
    // environment and the guard must outlive the handle. Without a guard recovery may put
    // back any path except the journal itself, the state folder and their ancestors.
    explicit FileBackupStore(const Environment& env = Environment::process(), RecoveryGuard recoveryGuard = {},
                             RestoreAnchor anchor = {});

    // ---- Layout (computed from the environment on every call)
    std::filesystem::path root() const;
    std::filesystem::path userRoot(std::int64_t userID) const;
    std::filesystem::path operationRoot(std::int64_t userID, const std::string& id) const;
    // Creates the folder with its missing parents, then sets it to 0700 (also when it existed).
    static void ensureDirectory(const std::filesystem::path& folder);
    void ensureRoot(std::int64_t userID) const;
    // "%020llu-<lowercase uuid>" from the current time in microseconds; 57 characters.
    std::string operationID() const;

    // ---- Records (call only under the journal lock)
    // A record moving on from prepared is written to a scratch file, flushed (with whatever
    // `alongside` holds), renamed over record.json and its folder flushed.
    void writeRecord(const Record& record, fileSync::FlushGroup* alongside = nullptr) const;
    // Every readable record of the user, newest first; never fails.
    std::vector<Record> allRecords(std::int64_t userID) const;
    // The record in operations/<id>/record.json when it is readable and belongs there.
    std::optional<Record> readRecord(std::int64_t userID, const std::string& id) const;
    // What lies in operations/<id>: a record, a record.json that does not decode (or names
    // another record), or no record.json at all.
    struct LoadedRecord {
        enum class State { missing, unreadable, readable };
        State state = State::missing;
        std::optional<Record> record;
    };
    LoadedRecord loadRecord(std::int64_t userID, const std::string& id) const;
    // How many record.json files this process has read so far (for tests of what a call reads).
    static std::uint64_t recordReads();
    // Writes and returns a copy with the new status and failure text and the status's time.
    Record update(const Record& record, RecordStatus status, const std::optional<std::string>& failure,
                  fileSync::FlushGroup* alongside = nullptr) const;
    static SnapshotKind snapshotKind(const std::filesystem::path& path);
    static std::string sha256(const std::filesystem::path& path);
    static void copyItemPreservingMetadata(const std::filesystem::path& source,
                                           const std::filesystem::path& destination, SnapshotKind kind);

    // ---- Journalled mutations
    // Runs `body` once as one journalled, undo-eligible change of the user covering
    // `paths`, and returns its result. The body's error is rethrown unchanged after the
    // paths were put back.
    template <typename Body>
    auto perform(std::int64_t userID, const std::string& operation, const std::vector<std::filesystem::path>& paths,
                 Body&& body) -> std::invoke_result_t<Body&> {
        using Result = std::invoke_result_t<Body&>;
        if constexpr (std::is_void_v<Result>) {
            performErased(userID, operation, paths, [&] { body(); });
        } else {
            std::optional<Result> result;
            performErased(userID, operation, paths, [&] { result.emplace(body()); });
            return std::move(*result);
        }
    }

    // `perform` with a stage: `stage` runs once the saved copies are made, while they flush
    // and before the record is written, so that work which changes nothing anyone can see
    // (a replacement's new bytes written ahead into a StagedFile) overlaps the journal's own
    // flushes; `body` then runs as perform's does. `stage` must change no path, and whatever
    // it throws is dropped (the body then does that work itself).
    template <typename Body>
    auto performStaged(std::int64_t userID, const std::string& operation,
                       const std::vector<std::filesystem::path>& paths, const std::function<void()>& stage,
                       Body&& body) -> std::invoke_result_t<Body&> {
        using Result = std::invoke_result_t<Body&>;
        if constexpr (std::is_void_v<Result>) {
            performErased(userID, operation, paths, [&] { body(); }, &stage);
        } else {
            std::optional<Result> result;
            performErased(userID, operation, paths, [&] { result.emplace(body()); }, &stage);
            return std::move(*result);
        }
    }

    // Runs `body` under the journal lock after making sure the user's folders exist.
    template <typename Body>
    auto withExclusiveLock(std::int64_t userID, Body&& body) -> std::invoke_result_t<Body&> {
        using Result = std::invoke_result_t<Body&>;
        if constexpr (std::is_void_v<Result>) {
            lockedErased(userID, [&] { body(); });
        } else {
            std::optional<Result> result;
            lockedErased(userID, [&] { result.emplace(body()); });
            return std::move(*result);
        }
    }

    // ---- Building blocks (call only under the journal lock)
    Record prepare(std::int64_t userID, const std::string& operation, const std::vector<std::filesystem::path>& paths,
                   bool eligibleForUndo, const std::optional<std::string>& reversesOperation) const;
    static std::vector<std::filesystem::path> canonicalPaths(const std::vector<std::filesystem::path>& paths);
    // Refuses, with recursiveTarget, a path that is the journal root, lies inside it, or is
    // an ancestor of it (the state folder and "/" included), lexically or through links.
    void validateTargets(const std::vector<std::filesystem::path>& paths) const;
    void restore(const Record& record) const;
    // Puts `record`'s paths back after `failure` and marks it rolled back with `reason` (a
    // failed mark changes nothing more). Throws rollbackFailed naming `failure` when the
    // paths cannot be put back.
    void rollBack(const Record& record, const std::string& failure, const std::string& reason) const;
    std::filesystem::path verifiedStoredItem(const Snapshot& snapshot, const Record& record) const;
    void recoverPrepared(std::int64_t userID) const;

    // ---- Undo, redo, summary (each takes the journal lock itself)
    UndoResult undo(std::int64_t userID, const std::optional<std::filesystem::path>& path, const RestoreTest& canRestore);
    UndoResult redo(std::int64_t userID, const std::optional<std::filesystem::path>& path, const RestoreTest& canRestore);
    Summary summary(std::int64_t userID);

private:
    // `prepare` whose pending marker also names `usesUp`: the record that this record's commit
    // marks undone. Until the marker goes, recovery finishes that step after a stop.
    Record prepareMarked(std::int64_t userID, const std::string& operation,
                         const std::vector<std::filesystem::path>& paths, bool eligibleForUndo,
                         const std::optional<std::string>& reversesOperation,
                         const std::optional<std::string>& usesUp,
                         const std::function<void()>* stage = nullptr) const;
    void writeRecordImpl(const Record& record, fileSync::FlushGroup* alongside, bool clearMarker) const;
    Record updateImpl(const Record& record, RecordStatus status, const std::optional<std::string>& failure,
                      fileSync::FlushGroup* alongside, bool clearMarker) const;
    // Commits `done` (an undo's safety record or a redo record, prepared with a marker naming
    // `usedUp`), then marks `usedUp` undone. A failure before the commit is published puts the
    // live paths back from `done`; one after it, too, once `done` is marked rolled back. `step`
    // runs first (the restore that makes the change).
    void commitAndUseUp(const Record& done, const Record& usedUp, const std::function<void()>& step);
    // Drops the marker of `id` and flushes the index; false when that could not be done.
    bool dropMarkerDurably(std::int64_t userID, const std::string& id) const;
    // The record `usesUp` named in the marker of `id`, when there is one.
    std::optional<std::string> markedUsesUp(std::int64_t userID, const std::string& id) const;
    // Reads the records newest first while `visit` answers true; a missing record.json is
    // passed over, one that can't be read throws unreadableRecord.
    void walkNewestFirst(std::int64_t userID, const std::function<bool(const Record&)>& visit) const;
    // Puts back one saved copy over the live item through a scratch copy beside it.
    void putBack(const Snapshot& snapshot, const std::filesystem::path& saved) const;
    // Takes the live item away: renamed to its hidden scratch name, then removed.
    void takeAway(const Snapshot& snapshot) const;
    void performErased(std::int64_t userID, const std::string& operation,
                       const std::vector<std::filesystem::path>& paths, const std::function<void()>& body,
                       const std::function<void()>* stage = nullptr);
    void lockedErased(std::int64_t userID, const std::function<void()>& body);
    bool isProtected(const std::filesystem::path& path) const;
    // The names in the user's operations folder, newest first (nothing decoded).
    std::vector<std::string> recordIDs(std::int64_t userID) const;
    // Every record counted from the disk (stray folders without a record.json removed on the
    // way), and kept for the call's end.
    Summary countEveryRecord(std::int64_t userID) const;
    std::filesystem::path pendingRoot(std::int64_t userID) const;
    void ensurePendingIndex(std::int64_t userID) const;
    // Not flushed: with `flushes`, the marker's bytes are flushed there.
    void createPendingMarker(std::int64_t userID, const std::string& id,
                             const std::optional<std::string>& usesUp = std::nullopt,
                             fileSync::FlushGroup* flushes = nullptr) const;
    void markPending(std::int64_t userID, const std::string& id) const;
    static bool writeFirstRecord(const std::filesystem::path& folder, std::string_view text);
    void clearPending(std::int64_t userID, const std::string& id) const;
    // Operation ids of the index, newest first.
    std::vector<std::string> pendingIDs(std::int64_t userID) const;
    // The kept summary in the operations folder (see FileBackupStore.cpp): removed before a
    // record changes (`flush`: durably, at once), read when the journal lock is taken,
    // written when it is given back.
    void removeKeptSummary(std::int64_t userID, bool flush) const;
    void loadKeptSummary(std::int64_t userID) const;
    void storeKeptSummary(std::int64_t userID) const;
    std::string now() const;

    const Environment& env_;
    RecoveryGuard recoveryGuard_;
    RestoreAnchor anchor_;
};

}  // namespace zorvy::files
