#include "common/FileSync.h"
#include "files/BackupRecord.h"
#include "files/FaultPoint.h"
#include "files/FileActionMutations.h"
#include "files/FileBackupStore.h"
#include "files/FileSystemItems.h"

#include "logic/files/FilesTestSupport.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

using namespace zorvy;
using namespace zorvy::files;
using namespace zorvy::files::testing;
using zorvy::testing::errorText;

namespace {

std::vector<fs::path> operationFolders(const fs::path& state, std::int64_t user = 1) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(state / "file_backups" / "users" / std::to_string(user) / "operations", ec))
        out.push_back(e.path());
    return out;
}

// What the work folder holds (hidden entries included) and what one file in it reads when
// the first "record.write" point is reached: the prepared record is about to be written.
struct SeenAtFirstRecord {
    fs::path folder;
    fs::path file;
    bool seen = false;
    std::vector<std::string> entries;
    std::string bytes;
};
SeenAtFirstRecord* gSeenAtFirstRecord = nullptr;
void lookAtTheFolderAtTheFirstRecordWrite(const char* point) {
    SeenAtFirstRecord* seen = gSeenAtFirstRecord;
    if (!seen || seen->seen || std::strcmp(point, "record.write") != 0) return;
    seen->seen = true;
    for (const auto& e : fs::directory_iterator(seen->folder)) seen->entries.push_back(e.path().filename().string());
    std::sort(seen->entries.begin(), seen->entries.end());
    seen->bytes = zorvy::testing::readFile(seen->file);
}

}  // namespace

TEST(BackupErrorText, EveryDescription) {
    EXPECT_STREQ(BackupError::recursiveTarget("/s").what(),
                 "Refusing to back up `/s` because it contains Zorvy AI's backup store.");
    EXPECT_STREQ(BackupError::unavailable("r").what(),
                 "The file was not changed because a recoverable backup could not be saved: r");
    EXPECT_STREQ(BackupError::corruptSnapshot("/p").what(),
                 "The saved backup for `/p` failed its integrity check, so the live file was left untouched.");
    EXPECT_STREQ(BackupError::rollbackFailed("a", "b").what(),
                 "The operation failed (a) and automatic rollback also failed (b). The durable snapshot was kept for "
                 "manual recovery.");
    EXPECT_STREQ(BackupError::unauthorizedUndo().what(),
                 "There is no recent recoverable change inside the folders currently granted to Zorvy AI.");
    EXPECT_STREQ(BackupError::unreadableRecord().what(),
                 "A newer record of the file history cannot be read, so undo and redo stop there. The backup status "
                 "names it.");
}

class JournalledMutation : public JournalTest {
protected:
    ~JournalledMutation() override { setFaultHook(nullptr); }
};

TEST_F(JournalledMutation, CommitsAndReturnsTheBodysResultWithEverySnapshot) {
    write(work / "a.txt", "old");
    int value = journal.perform(1, "write", {work / "a.txt", work / "x" / ".." / "a.txt", work / "b.txt"}, [&] {
        write(work / "a.txt", "new");
        return 42;
    });
    EXPECT_EQ(value, 42);
    auto r = records().at(0);
    EXPECT_EQ(r.status, RecordStatus::committed);
    EXPECT_TRUE(r.eligibleForUndo);
    EXPECT_EQ(r.operation, "write");
    ASSERT_EQ(r.snapshots.size(), 2u);  // the same path twice is saved once
    EXPECT_EQ(r.snapshots[0].path, (work / "a.txt").string());
    EXPECT_EQ(r.snapshots[1].kind, SnapshotKind::absent);
    EXPECT_EQ(read(journal.operationRoot(1, r.id) / "snapshot-0"), "old");
    // A body that changes nothing still commits its snapshots.
    journal.perform(1, "noop", {work / "a.txt"}, [] {});
    EXPECT_EQ(records().at(0).status, RecordStatus::committed);
    EXPECT_EQ(records().at(0).snapshots.size(), 1u);
}

TEST_F(JournalledMutation, SavedCopyAndPreparedRecordReachTheDiskBeforeTheChangeAndTheCommitAfter) {
    const fs::path operations = state / "file_backups" / "users" / "1" / "operations";
    const fs::path file = work / "a.txt";
    const fs::path scratch = FileActionMutations::withScratchPaths({file}).at(1);
    journal.summary(1);  // the pending index of a new journal is built by its first call
    // Each flush as "<kind> <path below the operations folder, the operation id as op>
    // (<status record.json holds at that moment>)", a flush in the work folder as "work" or
    // "work/sub" or "work/scratch", and the body's run between "change" and "changed".
    auto stepsOf = [&](const std::vector<fs::path>& declared, const std::function<void()>& change) {
        write(file, "old");
        std::vector<std::string> steps;
        std::string current;  // the newest operation's id, once a flush names it
        fileSync::ScopedSyncObserver observer([&](const fileSync::SyncEvent& e) {
            const fs::path relative = e.path.lexically_relative(operations);
            std::string shown = relative.string();
            if (e.path == operations.parent_path() / "pending") {
                shown = "pending";
            } else if (e.path == work || e.path == work / "sub") {
                shown = e.path.lexically_relative(work.parent_path()).string();
            } else if (e.path.parent_path() == work) {
                shown = "work/scratch";  // only scratch files are flushed there
            } else if (relative != ".") {
                current = relative.begin()->string();
                shown = "op" + shown.substr(current.size());
            }
            std::string status = "-";
            if (!current.empty())
                if (auto r = decodeRecordText(zorvy::testing::readFile(operations / current / "record.json")))
                    status = rawText(r->status);
            steps.push_back((e.kind == fileSync::SyncEvent::Kind::file ? "file " : "folder ") + shown + " (" +
                            status + ")");
        });
        journal.perform(1, "write", declared, [&] {
            steps.push_back("change");
            change();
            steps.push_back("changed");
        });
        return steps;
    };
    const std::vector<std::string> prepared = {
        // The record's entry in the pending index, the new operation folder's entry and the
        // saved copy, flushed together while the copy is digested.
        "folder pending (-)",
        "folder . (-)",
        "file op/snapshot-0 (-)",
        "file op/record.json (prepared)",  // the prepared record, written in place
        "folder op (prepared)",            // and its name and the saved copy's
        "change",
    };
    auto then = [&](std::vector<std::string> rest) {
        std::vector<std::string> all = prepared;
        all.insert(all.end(), rest.begin(), rest.end());
        return all;
    };
    EXPECT_EQ(stepsOf({file}, [&] { write(file, "new"); }),
              then({
                  "changed",
                  "file op/record.json.partial (prepared)",  // the commit, before it is published
                  "folder op (committed)",
              }));
    // The tool's write flushes its scratch file before the rename; the rename's folder flush
    // waits for the body's end and is made with the commit's scratch file, before the commit
    // is published.
    EXPECT_EQ(stepsOf(FileActionMutations::withScratchPaths({file}),
                      [&] { FileActionMutations::writeTextStep(work, file, "new"); }),
              then({
                  "file work/scratch (prepared)",
                  "changed",
                  "folder work (prepared)",
                  "file op/record.json.partial (prepared)",
                  "folder op (committed)",
              }));
    // Two renames in one folder and a move between two folders: each folder once.
    fs::create_directories(work / "sub");
    EXPECT_EQ(stepsOf({file, scratch, work / "b.txt", FileActionMutations::withScratchPaths({work / "b.txt"}).at(1),
                       work / "sub" / "c.txt"},
                      [&] {
                          FileActionMutations::writeTextStep(work, file, "new");
                          FileActionMutations::writeTextStep(work, work / "b.txt", "b");
                          FileActionMutations::moveOrCopyStep(work, work / "b.txt", work, work / "sub" / "c.txt", false);
                      }),
              then({
                  "file work/scratch (prepared)",
                  "file work/scratch (prepared)",
                  "changed",
                  "folder work (prepared)",
                  "folder work/sub (prepared)",
                  "file op/record.json.partial (prepared)",
                  "folder op (committed)",
              }));
    EXPECT_EQ(read(work / "sub" / "c.txt"), "b");
}

// The tool's write stages its new bytes while the saved copy is made: written to a file no
// one can see and flushed beside the copy, before the record is written, so the change makes
// no flush wait of its own. Nothing shows in the folder until the record is durable, and
// the change then lands and commits as any other, over a file or as a new one.
TEST_F(JournalledMutation, AStagedWriteFlushesItsBytesBesideTheSavedCopyAndShowsNothingBeforeItsRecord) {
    const fs::path file = work / "a.txt";
    const fs::path scratch = FileActionMutations::withScratchPaths({file}).at(1);
    const std::string bytes(1 << 20, 'n');
    for (const bool existed : {true, false}) {
        removeItem(file);
        if (existed) write(file, "old");
        std::mutex lock;
        std::vector<fs::path> started;  // each flush as it starts, on whichever thread runs it
        SeenAtFirstRecord seen;
        seen.folder = work;
        seen.file = file;
        {
            fileSync::ScopedSyncFailure watch([&](const fileSync::SyncEvent& e) {
                std::lock_guard<std::mutex> guard(lock);
                started.push_back(e.path);
                return 0;
            });
            gSeenAtFirstRecord = &seen;
            setFaultHook(lookAtTheFolderAtTheFirstRecordWrite);
            StagedFile staged;
            journal.performStaged(
                1, "write", FileActionMutations::withScratchPaths({file}),
                [&] { staged = FileActionMutations::stageText(work, file, bytes); },
                [&] { FileActionMutations::writeTextStep(work, file, bytes, staged); });
            setFaultHook(nullptr);
            gSeenAtFirstRecord = nullptr;
        }
        ASSERT_TRUE(seen.seen);
        EXPECT_EQ(seen.entries, existed ? std::vector<std::string>{"a.txt"} : std::vector<std::string>{}) << existed;
        EXPECT_EQ(seen.bytes, existed ? "old" : "") << existed;
        const Record r = records().at(0);
        const auto startOf = [&](const fs::path& p) { return std::find(started.begin(), started.end(), p) - started.begin(); };
        const auto record = startOf(journal.operationRoot(1, r.id) / "record.json");
        ASSERT_LT(record, static_cast<std::ptrdiff_t>(started.size())) << ::testing::PrintToString(started);
        // The staged bytes are flushed on a thread of their own, started before the record is
        // written: on a busy machine that flush may begin before or after the record's, and
        // the file is linked only once both have ended.
        EXPECT_LT(startOf(scratch), static_cast<std::ptrdiff_t>(started.size())) << ::testing::PrintToString(started);
        EXPECT_EQ(r.status, RecordStatus::committed);
        EXPECT_EQ(read(file), bytes);
        EXPECT_FALSE(itemExists(scratch));
    }
}

// A staged write lands with the mode the file has when it lands (another program may change
// it meanwhile), and a flush of the staged bytes that fails is the write's error, with the
// file as it was and the record rolled back.
TEST_F(JournalledMutation, AStagedWriteTakesTheModeOfTheFileItReplacesAndReportsAFailedFlush) {
    const fs::path file = work / "a.txt";
    const fs::path scratch = FileActionMutations::withScratchPaths({file}).at(1);
    write(file, "old");
    ::chmod(file.c_str(), 0644);
    const auto stagedWrite = [&](const std::string& bytes, const std::function<void()>& meanwhile) {
        StagedFile staged;
        journal.performStaged(
            1, "write", FileActionMutations::withScratchPaths({file}),
            [&] {
                staged = FileActionMutations::stageText(work, file, bytes);
                meanwhile();
            },
            [&] { FileActionMutations::writeTextStep(work, file, bytes, staged); });
    };
    stagedWrite("new", [&] { ::chmod(file.c_str(), 0600); });
    EXPECT_EQ(read(file), "new");
    EXPECT_EQ(modeOf(file), 0600u);

    // The first flush of the scratch name is the staged bytes' (the rollback's copy is flushed
    // under it too).
    std::atomic<bool> failed{false};
    fileSync::ScopedSyncFailure failing([&](const fileSync::SyncEvent& e) {
        if (e.path != scratch || failed.exchange(true)) return 0;
        return EIO;
    });
    const std::string text = errorText([&] { stagedWrite("newer", [] {}); });
    EXPECT_NE(text.find(std::strerror(EIO)), std::string::npos) << text;
    EXPECT_NE(text.find(scratch.filename().string()), std::string::npos) << text;
    EXPECT_EQ(read(file), "new");
    EXPECT_EQ(records().at(0).status, RecordStatus::rolledBack);
    EXPECT_FALSE(itemExists(scratch));
}

TEST_F(JournalledMutation, AFailingBodyIsRolledBackAndItsErrorPassesUnchanged) {
    write(work / "a.txt", "old");
    struct BodyError : std::runtime_error {
        using std::runtime_error::runtime_error;
    };
    EXPECT_THROW(journal.perform(1, "write", {work / "a.txt", work / "sub" / "new.txt"},
                                 [&] {
                                     write(work / "a.txt", "half");
                                     write(work / "sub" / "new.txt", "created");
                                     throw BodyError("step failed");
                                 }),
                 BodyError);
    EXPECT_EQ(read(work / "a.txt"), "old");
    EXPECT_FALSE(fs::exists(work / "sub" / "new.txt"));
    EXPECT_TRUE(fs::is_directory(work / "sub"));  // an undeclared parent stays
    auto r = records().at(0);
    EXPECT_EQ(r.status, RecordStatus::rolledBack);
    EXPECT_EQ(r.failure, "step failed");
    EXPECT_TRUE(r.completedAt);
}

TEST_F(JournalledMutation, RestoresAFolderAndAFileInsideItInDepthOrder) {
    write(work / "dir" / "f.txt", "inner");
    write(work / "dir" / "g.txt", "other");
    EXPECT_THROW(journal.perform(1, "tree", {work / "dir" / "f.txt", work / "dir"},
                                 [&] {
                                     fs::remove_all(work / "dir");
                                     write(work / "dir", "now a file");
                                     throw std::runtime_error("x");
                                 }),
                 std::runtime_error);
    EXPECT_EQ(read(work / "dir" / "f.txt"), "inner");
    EXPECT_EQ(read(work / "dir" / "g.txt"), "other");
}

TEST_F(JournalledMutation, RestoresSpecialFilesAndLinksWithoutOpeningThem) {
    ASSERT_EQ(::mkfifo((work / "pipe").c_str(), 0600), 0);
    fs::create_symlink("target-that-is-missing", work / "link");
    EXPECT_THROW(journal.perform(1, "special", {work / "pipe", work / "link"},
                                 [&] {
                                     fs::remove(work / "pipe");
                                     fs::remove(work / "link");
                                     write(work / "link", "file");
                                     throw std::runtime_error("x");
                                 }),
                 std::runtime_error);
    EXPECT_EQ(itemKind(work / "pipe"), SnapshotKind::other);
    EXPECT_EQ(itemKind(work / "link"), SnapshotKind::symbolicLink);
    EXPECT_EQ(fs::read_symlink(work / "link"), "target-that-is-missing");
}

TEST_F(JournalledMutation, RefusesTheJournalItsAncestorsAndWhatLiesInside) {
    fs::create_directories(work);
    fs::create_symlink(state, work / "state-link");
    const fs::path root = state / "file_backups";
    journal.ensureRoot(1);
    struct Case {
        fs::path declared;
        std::string shown;
    } cases[] = {
        {state, state.string()},
        {root, root.string()},
        {"/", "/"},
        {tmp.path(), tmp.path().string()},
        {root / "users" / "1" / "operations" / "x" / "record.json",
         (root / "users" / "1" / "operations" / "x" / "record.json").string()},
        {work / "state-link" / "file_backups" / "coordinator.lock",
         (work / "state-link" / "file_backups" / "coordinator.lock").string()},
    };
    for (const auto& c : cases) {
        bool ran = false;
        EXPECT_EQ(errorText([&] { journal.perform(1, "write", {work / "ok.txt", c.declared}, [&] { ran = true; }); }),
                  "Refusing to back up `" + c.shown + "` because it contains Zorvy AI's backup store.")
            << c.declared;
        EXPECT_FALSE(ran);
    }
    EXPECT_TRUE(operationFolders(state).empty());
    EXPECT_EQ(errorText([&] { journal.perform(1, "write", {}, [] {}); }),
              "The file was not changed because a recoverable backup could not be saved: the operation did not "
              "declare any affected paths");
}

TEST_F(JournalledMutation, PathsThatAreNotUtf8CannotBeRecorded) {
    const fs::path odd = work / "caf\xE9.txt";
    write(odd, "x");
    EXPECT_EQ(errorText([&] { journal.perform(1, "write", {odd}, [] {}); }),
              "The file was not changed because a recoverable backup could not be saved: the path `" +
                  (work / "caf\xEF\xBF\xBD.txt").string() + "` is not valid UTF-8 text, so it cannot be recorded");
    EXPECT_TRUE(operationFolders(state).empty());
}

TEST_F(JournalledMutation, ARollbackThatFailsKeepsTheRecordPreparedAndBlocksLaterCalls) {
    write(work / "a.txt", "old");
    std::string text = errorText([&] {
        journal.perform(1, "write", {work / "a.txt"}, [&] {
            auto r = records().at(0);
            write(journal.operationRoot(1, r.id) / "snapshot-0", "tampered");
            throw std::runtime_error("step failed");
        });
    });
    const std::string corrupt = "The saved backup for `" + (work / "a.txt").string() +
                                "` failed its integrity check, so the live file was left untouched.";
    EXPECT_EQ(text, "The operation failed (step failed) and automatic rollback also failed (" + corrupt +
                        "). The durable snapshot was kept for manual recovery.");
    EXPECT_EQ(records().at(0).status, RecordStatus::prepared);
    bool ran = false;
    EXPECT_EQ(errorText([&] { journal.perform(1, "write", {work / "b.txt"}, [&] { ran = true; }); }),
              "The operation failed (an earlier file operation was interrupted) and automatic rollback also failed (" +
                  corrupt + "). The durable snapshot was kept for manual recovery.");
    EXPECT_FALSE(ran);
    EXPECT_THROW(journal.summary(1), BackupError);
    EXPECT_EQ(journal.allRecords(1).size(), 1u);
    // Another user's journal is not blocked.
    EXPECT_NO_THROW(journal.perform(2, "write", {work / "b.txt"}, [] {}));
}

TEST_F(JournalledMutation, ANameTooLongForTheFileSystemIsRefusedBeforeAnythingIsJournalled) {
    const fs::path tooLong = work / (std::string(300, 'n') + ".txt");
    bool ran = false;
    const std::string text = errorText([&] { journal.perform(1, "write", {work / "a.txt", tooLong}, [&] { ran = true; }); });
    EXPECT_NE(text.find("is longer than the 255 bytes the file system allows for a name"), std::string::npos) << text;
    EXPECT_FALSE(ran);
    EXPECT_TRUE(operationFolders(state).empty());
    // The journal stays usable.
    EXPECT_NO_THROW(journal.perform(1, "write", {work / "a.txt"}, [&] { write(work / "a.txt", "new"); }));
    EXPECT_EQ(journal.summary(1).committed, 1);
}

TEST_F(JournalledMutation, AnInterruptedRecordOfANameThatCannotExistIsStillRolledBack) {
    // A record left `prepared` by an earlier version that journalled such a name.
    write(work / "a.txt", "old");
    journal.perform(1, "write", {work / "a.txt"}, [] {});
    Record r = records().at(0);
    r.id = journal.operationID();
    r.status = RecordStatus::prepared;
    r.snapshots = {{(work / std::string(300, 'n')).string(), SnapshotKind::absent, {}, {}, {}}};
    fs::create_directories(journal.operationRoot(1, r.id));
    journal.withExclusiveLock(1, [&] { journal.writeRecord(r); });
    Summary s;
    EXPECT_NO_THROW(s = journal.summary(1));
    EXPECT_EQ(s.prepared, 0);
    EXPECT_EQ(s.rolledBack, 1);
    EXPECT_NO_THROW(journal.perform(1, "write", {work / "a.txt"}, [] {}));
    EXPECT_NO_THROW(journal.undo(1, std::nullopt, anyPath()));
}

TEST_F(JournalledMutation, AJournalWrittenWithoutThePendingIndexIsStillRecovered) {
    write(work / "a.txt", "original");
    journal.perform(1, "write", {work / "b.txt"}, [] {});
    journal.withExclusiveLock(1, [&] {
        journal.prepare(1, "write", {work / "a.txt"}, true, std::nullopt);
        write(work / "a.txt", "interrupted");
    });
    // As an earlier version left it: no index beside the records.
    fs::remove_all(state / "file_backups" / "users" / "1" / "pending");
    EXPECT_NO_THROW(journal.perform(1, "write", {work / "c.txt"}, [] {}));
    EXPECT_EQ(read(work / "a.txt"), "original");
    const auto s = journal.summary(1);
    EXPECT_EQ(s.rolledBack, 1);
    EXPECT_EQ(s.committed, 2);
    // Once recovered, the index is empty again.
    EXPECT_TRUE(fs::is_empty(state / "file_backups" / "users" / "1" / "pending"));
}

TEST_F(JournalledMutation, ACommitThatCannotBeWrittenUndoesTheChange) {
    write(work / "a.txt", "old");
    gWriteCountdown = 2;  // the first write is the prepared record, the second the commit
    setFaultHook(failNthRecordWrite);
    EXPECT_EQ(errorText([&] { journal.perform(1, "write", {work / "a.txt"}, [&] { write(work / "a.txt", "new"); }); }),
              "The file was not changed because a recoverable backup could not be saved: disk full");
    setFaultHook(nullptr);
    EXPECT_EQ(read(work / "a.txt"), "old");
    auto r = records().at(0);
    EXPECT_EQ(r.status, RecordStatus::rolledBack);
    EXPECT_EQ(r.failure, "Could not commit the backup journal: disk full");
}

TEST_F(JournalledMutation, AFailedPreparationRemovesItsFolderAndLeavesFilesAlone) {
    write(work / "a.txt", "old");
    gWriteCountdown = 1;
    setFaultHook(failNthRecordWrite);
    bool ran = false;
    EXPECT_EQ(errorText([&] { journal.perform(1, "write", {work / "a.txt"}, [&] { ran = true; }); }),
              "The file was not changed because a recoverable backup could not be saved: disk full");
    setFaultHook(nullptr);
    EXPECT_FALSE(ran);
    EXPECT_TRUE(operationFolders(state).empty());
}

TEST_F(JournalledMutation, RecoveryRollsBackInterruptedRecordsNewestFirst) {
    write(work / "a.txt", "original");
    // Two interrupted mutations of the same file, as a crash would leave them.
    journal.withExclusiveLock(1, [&] {
        journal.prepare(1, "first", {work / "a.txt"}, true, std::nullopt);
        write(work / "a.txt", "first change");
        journal.prepare(1, "second", {work / "a.txt", work / "created.txt"}, true, std::nullopt);
        write(work / "a.txt", "second change");
        write(work / "created.txt", "x");
    });
    auto s = journal.summary(1);
    EXPECT_EQ(s.prepared, 0);
    EXPECT_EQ(s.rolledBack, 2);
    EXPECT_EQ(read(work / "a.txt"), "original");
    EXPECT_FALSE(fs::exists(work / "created.txt"));
    for (const auto& r : records()) {
        EXPECT_EQ(r.status, RecordStatus::rolledBack);
        EXPECT_EQ(r.failure, "Recovered an interrupted mutation before the next file operation.");
    }
}

TEST_F(JournalledMutation, RecoveryOnlyPutsBackWhatTheGuardAllows) {
    write(work / "a.txt", "original");
    bool allow = false;
    FileBackupStore guarded(env, [&](const fs::path&) { return allow; });
    guarded.withExclusiveLock(1, [&] {
        guarded.prepare(1, "write", {work / "a.txt"}, true, std::nullopt);
        write(work / "a.txt", "changed");
    });
    EXPECT_EQ(guarded.summary(1).prepared, 1);  // refused: left for later, nothing blocked
    EXPECT_NO_THROW(guarded.perform(1, "write", {work / "b.txt"}, [] {}));
    EXPECT_EQ(read(work / "a.txt"), "changed");
    allow = true;
    EXPECT_EQ(guarded.summary(1).prepared, 0);
    EXPECT_EQ(read(work / "a.txt"), "original");
}

TEST_F(JournalledMutation, RecoveryNeverTouchesTheJournalNamedByATamperedRecord) {
    journal.perform(1, "write", {work / "a.txt"}, [] {});
    Record r = records().at(0);
    r.status = RecordStatus::prepared;
    r.snapshots = {{(state / "file_backups").string(), SnapshotKind::absent, {}, {}, {}}};
    journal.withExclusiveLock(1, [&] { journal.writeRecord(r); });
    EXPECT_EQ(journal.summary(1).prepared, 1);
    EXPECT_TRUE(fs::exists(state / "file_backups" / "coordinator.lock"));
    journal.withExclusiveLock(1, [&] { EXPECT_THROW(journal.restore(r), BackupError); });
}

TEST_F(JournalledMutation, ASavedCopyThatChangedOrVanishedIsRefusedBeforeAnythingIsTouched) {
    write(work / "a.txt", "old");
    fs::create_directories(work / "dir");
    journal.perform(1, "write", {work / "a.txt", work / "dir"}, [&] { write(work / "a.txt", "new"); });
    Record r = records().at(0);
    write(journal.operationRoot(1, r.id) / "snapshot-0", "bit rot");
    journal.withExclusiveLock(1, [&] {
        EXPECT_EQ(errorText([&] { journal.restore(r); }),
                  "The saved backup for `" + (work / "a.txt").string() +
                      "` failed its integrity check, so the live file was left untouched.");
    });
    EXPECT_EQ(read(work / "a.txt"), "new");
    write(journal.operationRoot(1, r.id) / "snapshot-0", "old");
    fs::remove_all(journal.operationRoot(1, r.id) / "snapshot-1");
    journal.withExclusiveLock(1, [&] { EXPECT_THROW(journal.restore(r), BackupError); });
    EXPECT_EQ(read(work / "a.txt"), "new");
}

TEST_F(JournalledMutation, ANestedCallFromTheBodyThrowsInsteadOfDeadlocking) {
    std::string nested;
    journal.perform(1, "outer", {work / "a.txt"}, [&] {
        nested = errorText([&] { journal.perform(1, "inner", {work / "b.txt"}, [] {}); });
        EXPECT_EQ(errorText([&] { journal.summary(1); }), nested);
    });
    EXPECT_EQ(nested,
              "The file was not changed because a recoverable backup could not be saved: another journalled file "
              "operation is already running on this thread");
    EXPECT_EQ(records().at(0).status, RecordStatus::committed);
    // Another thread waits for the lock instead.
    std::thread other([&] { journal.perform(1, "other", {work / "c.txt"}, [] {}); });
    other.join();
    EXPECT_EQ(records().size(), 2u);
}

TEST_F(JournalledMutation, UnusableFoldersAndLockFileAreReported) {
    journal.ensureRoot(1);
    fs::path lock = state / "file_backups" / "coordinator.lock";
    fs::remove(lock);
    fs::create_directories(lock);
    EXPECT_EQ(errorText([&] { journal.summary(1); }),
              "The file was not changed because a recoverable backup could not be saved: could not open the backup "
              "coordinator lock");
    fs::remove_all(state);
    write(state, "a file where the state folder should be");
    std::string text = errorText([&] { journal.perform(1, "write", {work / "a.txt"}, [] {}); });
    EXPECT_EQ(text.rfind("The file was not changed because a recoverable backup could not be saved: ", 0), 0u) << text;
}

// Each flush made while the copies are saved must succeed before the change may start: a
// failed one refuses the change with nothing changed and no operation left behind.
TEST_F(JournalledMutation, AFlushThatFailsWhileSavingRefusesTheChange) {
    const fs::path userFolder = state / "file_backups" / "users" / "1";
    write(work / "a.txt", "old");
    journal.perform(1, "write", {work / "b.txt"}, [] {});  // the index and folders exist
    const std::pair<const char*, std::function<bool(const fs::path&)>> failing[] = {
        {"the pending index", [&](const fs::path& p) { return p == userFolder / "pending"; }},
        {"the operations folder", [&](const fs::path& p) { return p == userFolder / "operations"; }},
        {"the saved copy", [&](const fs::path& p) { return p.filename() == "snapshot-0"; }},
    };
    for (const auto& row : failing) {
        const char* name = row.first;
        const auto& matches = row.second;
        fileSync::ScopedSyncFailure failure([&](const fileSync::SyncEvent& e) { return matches(e.path) ? EIO : 0; });
        bool ran = false;
        const std::string text = errorText([&] { journal.perform(1, "write", {work / "a.txt"}, [&] { ran = true; }); });
        EXPECT_EQ(text.rfind("The file was not changed because a recoverable backup could not be saved: ", 0), 0u)
            << name << ": " << text;
        EXPECT_NE(text.find(strerror(EIO)), std::string::npos) << name << ": " << text;
        EXPECT_FALSE(ran) << name;
        EXPECT_EQ(read(work / "a.txt"), "old") << name;
        EXPECT_EQ(records().size(), 1u) << name;
    }
    EXPECT_EQ(countedSummary(records()), journal.summary(1));
}

// A rollback flushes each folder it put an item back into, once, before the record says
// the paths were put back.
TEST_F(JournalledMutation, ARollbackFlushesTheFoldersItPutItemsBackInto) {
    fs::create_directories(work / "sub");
    write(work / "a.txt", "a");
    write(work / "b.txt", "b");
    write(work / "sub" / "c.txt", "c");
    journal.summary(1);
    std::vector<std::string> steps;
    bool changed = false;
    {
        fileSync::ScopedSyncObserver observer([&](const fileSync::SyncEvent& e) {
            if (!changed) return;
            std::string shown = e.path.filename().string();
            if (e.path == work || e.path == work / "sub") shown = e.path.lexically_relative(work.parent_path()).string();
            steps.push_back((e.kind == fileSync::SyncEvent::Kind::file ? "file " : "folder ") + shown);
        });
        EXPECT_EQ(errorText([&] {
                      journal.perform(1, "write", {work / "a.txt", work / "b.txt", work / "sub" / "c.txt"}, [&] {
                          changed = true;
                          write(work / "a.txt", "A");
                          write(work / "sub" / "c.txt", "C");
                          throw std::runtime_error("step failed");
                      });
                  }),
                  "step failed");
    }
    EXPECT_EQ(read(work / "a.txt"), "a");
    EXPECT_EQ(read(work / "sub" / "c.txt"), "c");
    EXPECT_EQ(records().at(0).status, RecordStatus::rolledBack);
    const auto at = [&](const std::string& step) { return std::find(steps.begin(), steps.end(), step) - steps.begin(); };
    const auto recordWrite = at("file record.json.partial");
    ASSERT_LT(recordWrite, static_cast<std::ptrdiff_t>(steps.size())) << ::testing::PrintToString(steps);
    for (const std::string folder : {"folder work", "folder work/sub"}) {
        EXPECT_EQ(std::count(steps.begin(), steps.end(), folder), 1) << folder << ::testing::PrintToString(steps);
        EXPECT_LT(at(folder), recordWrite) << folder << ::testing::PrintToString(steps);
    }
}

// A record written as prepared is in the pending index, durably, before it is written, so
// recovery finds it whatever the crash.
TEST_F(JournalledMutation, APreparedRecordIsIndexedDurablyBeforeItIsWritten) {
    write(work / "a.txt", "old");
    journal.perform(1, "write", {work / "a.txt"}, [&] { write(work / "a.txt", "new"); });
    Record r = records().at(0);
    r.status = RecordStatus::prepared;
    const fs::path pending = state / "file_backups" / "users" / "1" / "pending";
    std::vector<std::string> steps;
    {
        fileSync::ScopedSyncObserver observer([&](const fileSync::SyncEvent& e) {
            steps.push_back(e.path == pending ? "pending" : e.path.filename().string());
        });
        journal.withExclusiveLock(1, [&] { journal.writeRecord(r); });
    }
    // The index is flushed before any flush of the record's own file.
    const auto pendingAt = std::find(steps.begin(), steps.end(), "pending");
    const auto recordAt = std::find_if(steps.begin(), steps.end(), [](const std::string& step) {
        return step.rfind("record.json", 0) == 0;
    });
    ASSERT_NE(pendingAt, steps.end()) << ::testing::PrintToString(steps);
    EXPECT_LT(pendingAt, recordAt) << ::testing::PrintToString(steps);
    EXPECT_TRUE(fs::exists(pending / r.id));
    // And so the next call rolls it back.
    EXPECT_EQ(journal.summary(1).rolledBack, 1);
    EXPECT_EQ(read(work / "a.txt"), "old");
}

// The summary kept between calls answers what counting every record would, after every
// kind of change, and after records it did not see being added.
TEST_F(JournalledMutation, TheKeptSummaryAnswersWhatCountingEveryRecordWould) {
    const fs::path operations = state / "file_backups" / "users" / "1" / "operations";
    const auto check = [&](const char* step) {
        const Summary kept = journal.summary(1);
        EXPECT_EQ(kept, countedSummary(records())) << step;
        EXPECT_TRUE(fs::exists(operations / ".summary")) << step;
    };
    check("empty");
    EXPECT_EQ(journal.summary(1), Summary{});
    write(work / "a.txt", "1");
    journal.perform(1, "write", {work / "a.txt"}, [&] { write(work / "a.txt", "2"); });
    check("committed");
    EXPECT_EQ(journal.summary(1).committed, 1);
    EXPECT_THROW(journal.perform(1, "write", {work / "a.txt", work / "b.txt"}, [&] { throw std::runtime_error("no"); }),
                 std::runtime_error);
    check("rolled back");
    journal.undo(1, std::nullopt, anyPath());
    check("undone");
    journal.redo(1, std::nullopt, anyPath());
    check("redone");
    const Summary afterRedo = journal.summary(1);
    EXPECT_EQ(afterRedo.committed, 1);
    EXPECT_EQ(afterRedo.undone, 1);
    EXPECT_EQ(afterRedo.rolledBack, 1);
    EXPECT_EQ(afterRedo.newestChangeAt, records().at(0).createdAt);
    // A record folder added behind the journal's back, as an older version would have left it.
    Record extra = records().at(0);
    extra.id = journal.operationID();
    extra.status = RecordStatus::committed;
    write(journal.operationRoot(1, extra.id) / "record.json", encodeRecordText(extra));
    check("added behind its back");
    EXPECT_EQ(journal.summary(1).committed, 2);
    // A kept summary that is torn counts afresh.
    write(operations / ".summary", "zorvy-journal-summary 1\n");
    check("torn");
}

// The summary's counts follow every record as it is written, from an empty journal on: the
// first summary after many changes reads only the few newest records it checks, not every
// record, and so does every later one.
TEST_F(JournalledMutation, TheSummaryIsCountedAsRecordsAreWrittenNotReadBackWhole) {
    write(work / "a.txt", "0");
    for (int i = 1; i <= 30; ++i)
        journal.perform(1, "write", {work / "a.txt"}, [&] { write(work / "a.txt", std::to_string(i)); });
    journal.undo(1, std::nullopt, anyPath());
    journal.redo(1, std::nullopt, anyPath());
    for (const char* when : {"first", "second"}) {
        const std::uint64_t readsBefore = FileBackupStore::recordReads();
        const Summary s = journal.summary(1);
        EXPECT_LE(FileBackupStore::recordReads() - readsBefore, 8u) << when;
        EXPECT_EQ(s, countedSummary(records())) << when;
        EXPECT_EQ(s.committed, 30);
    }
}

// Folders that a stopped preparation left without a record, or with a torn first record,
// are removed by the next call; scratch files of stopped saves are too.
TEST_F(JournalledMutation, OperationFoldersWhoseRecordWasNeverPublishedAreRemoved) {
    write(work / "a.txt", "old");
    journal.perform(1, "write", {work / "a.txt"}, [&] { write(work / "a.txt", "new"); });
    const fs::path user = state / "file_backups" / "users" / "1";
    // As a stop during preparation leaves them: indexed, with copies, and no or a torn record.
    const std::string withoutRecord = journal.operationID();
    const std::string torn = journal.operationID();
    for (const auto& id : {withoutRecord, torn}) {
        write(user / "operations" / id / "snapshot-0", std::string(100000, 'x'));
        write(user / "pending" / id, "");
    }
    write(user / "operations" / torn / "record.json", "{\"schemaVersion\": 1, \"id\": \"");
    // And one an older version left unindexed.
    const std::string unindexed = journal.operationID();
    write(user / "operations" / unindexed / "snapshot-0", "x");
    EXPECT_EQ(journal.summary(1), countedSummary(records()));
    EXPECT_EQ(operationFolders(state).size(), 2u);  // the record and the kept summary
    EXPECT_TRUE(fs::is_empty(user / "pending"));
    EXPECT_EQ(journal.summary(1).unreadableRecords, std::vector<std::string>{});
    EXPECT_EQ(records().size(), 1u);
}
