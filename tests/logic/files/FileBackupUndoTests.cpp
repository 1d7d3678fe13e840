#include "files/FaultPoint.h"
#include "files/FileBackupStore.h"

#include "logic/files/FilesTestSupport.h"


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

TEST_F(JournalUndo, TwoUndosThenARedoReappliesOnlyTheNewer) {
    change("write", work / "a.txt", "A");
    change("append", work / "b.txt", "B");
    EXPECT_EQ(undo().operation, "append");
    EXPECT_EQ(undo().operation, "write");
    EXPECT_FALSE(fs::exists(work / "a.txt"));
    EXPECT_FALSE(fs::exists(work / "b.txt"));
    EXPECT_EQ(redo().operation, "redo:append");
    EXPECT_EQ(read(work / "b.txt"), "B");
    EXPECT_EQ(errorText([&] { redo(); }), kNothing);  // B is the newest undone; its safety is used up
    EXPECT_FALSE(fs::exists(work / "a.txt"));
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
