#include "files/FaultPoint.h"
#include "files/FileBackupStore.h"

#include "common/FileSync.h"
#include "common/Sha256.h"
#include "common/Text.h"
#include "files/FileSystemItems.h"

#include "logic/files/FilesTestSupport.h"

#include <cstring>


using namespace zorvy;
using namespace zorvy::files;
using namespace zorvy::files::testing;
using zorvy::testing::errorText;

namespace {

const std::string kNothing = "There is no recent recoverable change inside the folders currently granted to Zorvy AI.";

class JournalUndo : public JournalTest {
protected:
    ~JournalUndo() override { setFaultHook(nullptr); }

    void change(const std::string& operation, const fs::path& file, const std::string& bytes) {
        journal.perform(1, operation, {file}, [&] { write(file, bytes); });
    }
    UndoResult undo(std::optional<fs::path> path = std::nullopt) { return journal.undo(1, path, anyPath()); }
    UndoResult redo(std::optional<fs::path> path = std::nullopt) { return journal.redo(1, path, anyPath()); }
};

}  // namespace

TEST_F(JournalUndo, AnEmptyJournalHasNothingToUndoOrRedo) {
    EXPECT_EQ(errorText([&] { undo(); }), kNothing);
    EXPECT_EQ(errorText([&] { redo(); }), kNothing);
    EXPECT_EQ(journal.summary(1), Summary{});
}

TEST_F(JournalUndo, UndoRemovesACreatedFileAndRedoBringsItBack) {
    const fs::path file = work / "new.txt";
    change("write", file, "created");
    UndoResult u = undo();
    EXPECT_EQ(u.operation, "write");
    EXPECT_EQ(u.paths, std::vector<std::string>{file.string()});
    EXPECT_FALSE(fs::exists(file));
    auto all = records();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].operation, "undo_safety:write");
    EXPECT_FALSE(all[0].eligibleForUndo);
    EXPECT_EQ(all[0].reversesOperationID, u.operationID);
    EXPECT_EQ(all[0].status, RecordStatus::committed);
    EXPECT_EQ(all[1].status, RecordStatus::undone);
    EXPECT_TRUE(all[1].undoneAt);

    UndoResult r = redo();
    EXPECT_EQ(r.operation, "redo:write");
    EXPECT_EQ(r.paths, u.paths);
    EXPECT_EQ(read(file), "created");
    all = records();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].id, r.operationID);
    EXPECT_EQ(all[0].status, RecordStatus::committed);
    EXPECT_TRUE(all[0].eligibleForUndo);
    EXPECT_EQ(all[1].status, RecordStatus::undone);  // the safety record is used up
    EXPECT_EQ(all[2].status, RecordStatus::undone);  // the redone record stays undone
    EXPECT_EQ(errorText([&] { redo(); }), kNothing);

    Summary s = journal.summary(1);
    EXPECT_EQ(s.committed, 1);
    EXPECT_EQ(s.undone, 1);
    EXPECT_EQ(s.rolledBack, 0);
    EXPECT_EQ(s.snapshotCount, 3);
    EXPECT_EQ(s.newestChangeAt, all[0].createdAt);

    // The redo is itself undoable, and redoable again.
    EXPECT_EQ(undo().operation, "redo:write");
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(records().at(0).operation, "undo_safety:redo:write");
    EXPECT_EQ(redo().operation, "redo:redo:write");
    EXPECT_EQ(read(file), "created");
}

// Redo replays undone changes in the reverse order of their undo, one at a time, so every
// version of a file can be reached again.
TEST_F(JournalUndo, RedoReappliesUndoneChangesInTheReverseOrderOfTheirUndo) {
    const fs::path note = work / "note.txt";
    change("write", note, "A");  // created
    change("write", note, "B");  // overwritten
    undo();
    EXPECT_EQ(read(note), "A");
    undo();
    EXPECT_FALSE(fs::exists(note));
    EXPECT_EQ(redo().operation, "redo:write");
    EXPECT_EQ(read(note), "A");
    EXPECT_EQ(redo().operation, "redo:write");
    EXPECT_EQ(read(note), "B");
    EXPECT_EQ(errorText([&] { redo(); }), kNothing);
    // And back down again.
    undo();
    EXPECT_EQ(read(note), "A");
    undo();
    EXPECT_FALSE(fs::exists(note));
    // Two files: the one undone last comes back first.
    change("write", work / "a.txt", "A");
    change("append", work / "b.txt", "B");
    EXPECT_EQ(undo().operation, "append");
    EXPECT_EQ(undo().operation, "write");
    EXPECT_EQ(redo().paths, std::vector<std::string>{(work / "a.txt").string()});
    EXPECT_EQ(redo().paths, std::vector<std::string>{(work / "b.txt").string()});
    EXPECT_EQ(read(work / "a.txt"), "A");
    EXPECT_EQ(read(work / "b.txt"), "B");
    EXPECT_EQ(countedSummary(records()), journal.summary(1));
}

TEST_F(JournalUndo, ThePathFilterAndTheRestoreTestPassOverRecords) {
    fs::create_directories(work / "dir");
    change("write", work / "a.txt", "A1");
    change("write", work / "dir" / "inner.txt", "inner");
    change("write", work / "other.txt", "O");
    // A change to a file inside the folder doesn't count for the folder.
    EXPECT_EQ(errorText([&] { undo(work / "dir"); }), kNothing);
    EXPECT_EQ(undo(work / "x" / ".." / "a.txt").paths, std::vector<std::string>{(work / "a.txt").string()});
    EXPECT_FALSE(fs::exists(work / "a.txt"));
    EXPECT_EQ(read(work / "other.txt"), "O");
    // The test refuses the newest change: an older one it accepts is taken.
    auto notOther = [&](const std::vector<fs::path>& paths) {
        return std::none_of(paths.begin(), paths.end(), [&](const fs::path& p) { return p == work / "other.txt"; });
    };
    EXPECT_EQ(journal.undo(1, std::nullopt, notOther).paths,
              std::vector<std::string>{(work / "dir" / "inner.txt").string()});
    EXPECT_EQ(read(work / "other.txt"), "O");
    EXPECT_EQ(errorText([&] { journal.undo(1, std::nullopt, [](const auto&) { return false; }); }), kNothing);
    EXPECT_EQ(errorText([&] { journal.undo(1, std::nullopt, {}); }), kNothing);
}

TEST_F(JournalUndo, RolledBackChangesAreNeverOfferedButCountForTheNewestTime) {
    change("write", work / "a.txt", "A");
    EXPECT_THROW(journal.perform(1, "write", {work / "b.txt"}, [] { throw std::runtime_error("no"); }),
                 std::runtime_error);
    Summary s = journal.summary(1);
    EXPECT_EQ(s.rolledBack, 1);
    EXPECT_EQ(s.newestChangeAt, records().at(0).createdAt);
    EXPECT_EQ(undo().paths, std::vector<std::string>{(work / "a.txt").string()});
}

TEST_F(JournalUndo, ACorruptSavedCopyLeavesTheLiveFileAndRollsTheSafetyRecordBack) {
    write(work / "a.txt", "old");
    change("write", work / "a.txt", "new");
    Record target = records().at(0);
    write(journal.operationRoot(1, target.id) / "snapshot-0", "rot");
    const std::string corrupt = "The saved backup for `" + (work / "a.txt").string() +
                                "` failed its integrity check, so the live file was left untouched.";
    EXPECT_EQ(errorText([&] { undo(); }), corrupt);
    EXPECT_EQ(read(work / "a.txt"), "new");
    auto all = records();
    EXPECT_EQ(all[0].operation, "undo_safety:write");
    EXPECT_EQ(all[0].status, RecordStatus::rolledBack);
    EXPECT_EQ(all[0].failure, corrupt);
    EXPECT_EQ(all[1].status, RecordStatus::committed);
}

TEST_F(JournalUndo, AnUndoThatCannotBeMarkedIsTakenBackAgain) {
    write(work / "a.txt", "old");
    change("write", work / "a.txt", "new");
    // Writes during the undo: safety prepared, safety committed, target undone (fails).
    gWriteCountdown = 3;
    setFaultHook(failNthRecordWrite);
    EXPECT_EQ(errorText([&] { undo(); }), "disk full");
    setFaultHook(nullptr);
    EXPECT_EQ(read(work / "a.txt"), "new");
    auto all = records();
    EXPECT_EQ(all[0].status, RecordStatus::rolledBack);
    EXPECT_EQ(all[0].failure, "disk full");
    EXPECT_EQ(all[1].status, RecordStatus::committed);
    EXPECT_EQ(undo().operation, "write");  // still undoable
    EXPECT_EQ(read(work / "a.txt"), "old");
}

TEST_F(JournalUndo, RedoPutsBackTheStateTheUndoFoundEvenOverLaterChanges) {
    write(work / "a.txt", "v1");
    change("write", work / "a.txt", "v2");
    undo();
    EXPECT_EQ(read(work / "a.txt"), "v1");
    write(work / "a.txt", "edited outside the journal");
    redo();
    EXPECT_EQ(read(work / "a.txt"), "v2");
    undo();  // takes back the redo: the outside edit returns
    EXPECT_EQ(read(work / "a.txt"), "edited outside the journal");
}

// A flush that fails anywhere in an undo or a redo is reported, and the journal and the file
// are exactly as before: the next undo or redo does what it would have done.
TEST_F(JournalUndo, AFlushThatFailsDuringUndoOrRedoLeavesEverythingAsBefore) {
    const fs::path note = work / "note.txt";
    // create v1 -> overwrite v2, then (for redo) one undo back to v1.
    const auto setUp = [&](bool undoFirst) {
        fs::remove_all(state);
        removeItem(note);
        change("write", note, "v1");
        change("write", note, "v2");
        if (undoFirst) undo();
    };
    for (const bool redoing : {false, true}) {
        const char* name = redoing ? "redo" : "undo";
        setUp(redoing);
        int flushes = 0;
        {
            fileSync::ScopedSyncObserver count([&](const fileSync::SyncEvent&) { ++flushes; });
            redoing ? redo() : undo();
        }
        ASSERT_GT(flushes, 4) << name;
        for (int n = 1; n <= flushes; ++n) {
            setUp(redoing);
            const auto before = records();
            int seen = 0;
            std::string failed;
            {
                fileSync::ScopedSyncFailure failure([&](const fileSync::SyncEvent& e) {
                    if (++seen != n) return 0;
                    failed = e.path.string();
                    return EIO;
                });
                const std::string text = errorText([&] { redoing ? redo() : undo(); });
                EXPECT_NE(text.find(strerror(EIO)), std::string::npos) << name << " flush " << n << " (" << failed << "): " << text;
            }
            EXPECT_EQ(read(note), redoing ? "v1" : "v2") << name << " flush " << n << " (" << failed << ")";
            // Every record that was there is as it was; what the failed call wrote is rolled back.
            const auto after = records();
            for (const auto& r : before) {
                const auto same = std::find_if(after.begin(), after.end(), [&](const Record& a) { return a.id == r.id; });
                ASSERT_NE(same, after.end());
                EXPECT_EQ(*same, r) << name << " flush " << n << " (" << failed << ")";
            }
            for (const auto& r : after)
                if (std::none_of(before.begin(), before.end(), [&](const Record& b) { return b.id == r.id; })) {
                    EXPECT_EQ(r.status, RecordStatus::rolledBack) << name << " flush " << n << " (" << failed << ")";
                }
            // The next calls go on from the state before.
            if (redoing) {
                redo();
                EXPECT_EQ(read(note), "v2") << name << " flush " << n;
            } else {
                undo();
                EXPECT_EQ(read(note), "v1") << name << " flush " << n;
                redo();
                EXPECT_EQ(read(note), "v2") << name << " flush " << n;
            }
            EXPECT_EQ(countedSummary(records()), journal.summary(1)) << name << " flush " << n;
        }
    }
}

// A record.json that can't be read is never passed over: undo and redo stop at it rather
// than take back an older change, and the summary names it.
TEST_F(JournalUndo, ARecordThatCannotBeReadStopsUndoAndRedoAndIsNamed) {
    const std::string stopped =
        "A newer record of the file history cannot be read, so undo and redo stop there. The backup status names it.";
    const fs::path note = work / "note.txt";
    change("write", note, "v1");
    change("write", note, "v2");
    journal.summary(1);  // the kept counts are there
    const Record newest = records().at(0);
    const fs::path file = journal.operationRoot(1, newest.id) / "record.json";
    const std::string whole = read(file);
    const std::pair<const char*, std::string> damage[] = {
        {"truncated", whole.substr(0, whole.size() / 2)},
        {"empty", ""},
        {"another record's id", text::replaceAll(whole, newest.id, journal.operationID())},
    };
    for (const auto& [name, bytes] : damage) {
        write(file, bytes);
        EXPECT_EQ(errorText([&] { undo(); }), stopped) << name;
        EXPECT_EQ(read(note), "v2") << name;
        EXPECT_EQ(journal.summary(1).unreadableRecords, std::vector<std::string>{file.string()}) << name;
    }
    write(file, whole);
    EXPECT_TRUE(journal.summary(1).unreadableRecords.empty());
    undo();
    EXPECT_EQ(read(note), "v1");
    // An unreadable safety record stops a redo the same way.
    const Record safety = records().at(0);
    ASSERT_EQ(safety.operation, "undo_safety:write");
    write(journal.operationRoot(1, safety.id) / "record.json", "{");
    EXPECT_EQ(errorText([&] { redo(); }), stopped);
    EXPECT_EQ(read(note), "v1");
}

// The kept summary is checked against what it summarises: counts that don't add up to the
// records there, or a digest that doesn't match, are counted afresh.
TEST_F(JournalUndo, AKeptSummaryThatDoesNotAddUpIsCountedAfresh) {
    change("write", work / "a.txt", "1");
    change("write", work / "a.txt", "2");
    const Summary truth = journal.summary(1);
    const fs::path kept = state / "file_backups" / "users" / "1" / "operations" / ".summary";
    const std::string good = read(kept);
    auto lines = text::split(good, "\n");
    ASSERT_GE(lines.size(), 8u);
    const auto digest = [](std::vector<std::string> l) {
        l.resize(7);
        const std::string body = text::join(l, "\n") + "\n";
        return body + SHA256Hex::hash(body) + "\n";
    };
    auto forged = lines;
    forged[2] = "999 0 0 0 999 0 2";  // the right stamp and digest, false counts
    auto inflated = lines;
    inflated[2] = "999 0 0 0 999 0 999";  // adds up, but not to the folders there
    auto tampered = lines;
    tampered[2] = "1 1 0 0 2 0 2";  // adds up, but the digest is the old one
    const std::pair<const char*, std::string> cases[] = {
        {"counts that don't add up", digest(forged)},
        {"counts of folders not there", digest(inflated)},
        {"a digest that doesn't match", text::join(tampered, "\n")},
    };
    for (const auto& [name, bytes] : cases) {
        write(kept, bytes);
        EXPECT_EQ(journal.summary(1), truth) << name;
    }
}
