/*
 * Runs the file-changing steps, their undo and their redo on real temporary folders. The steps are
 * static functions that act on the disk; `journalled` wraps one in the anchored store, which saves
 * copies first and rolls back when the step throws, and `tool` later undoes or redoes from those
 * records. Other tests hook into fault points or flushes to interfere in mid-operation, and the
 * last group swaps a granted subfolder for a link leading outside. Hooks and the path-walk switch
 * outlast the call that sets them, so the tests or the fixture reset them.
 */
#include "tools/ToolContractError.h"
#include "common/FileSync.h"
#include "files/FileActionMutations.h"
#include "files/FaultPoint.h"
#include "files/FileMutatingOperations.h"
#include "files/FileSystemItems.h"
#include "files/PathResolver.h"

#include "logic/files/FilesTestSupport.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <chrono>
#include <functional>
#include <string_view>
#include <thread>
#include <utility>

using namespace zorvy;
using namespace zorvy::files;
using namespace zorvy::files::testing;
using zorvy::testing::errorText;

namespace {

// The fault points an edit passes, in order, and what another program does to its file at
// one of them.
struct EditWatch {
    // In the order they were passed, repeats included, so positions in it show what came first.
    std::vector<std::string> points;
    std::string at;
    // Run at the point named by `at`, once at most.
    std::function<void()> meanwhile;
    fs::path folder;
    std::vector<std::string> entriesAtRecord;  // the folder as a file manager lists it then
};
// The hook is given only the name of the point, so it finds its watch here. Null makes it do
// nothing.
EditWatch* gEditWatch = nullptr;
void watchTheEdit(const char* point) {
    EditWatch* watch = gEditWatch;
    if (!watch) return;
    // Lists the folder only on the first record.write, since the journal writes a record again
    // when its status changes. The search has to run before the push below, or the first visit
    // would already count as a repeat.
    if (std::string_view(point) == "record.write" &&
        std::find(watch->points.begin(), watch->points.end(), "record.write") == watch->points.end())
        for (const auto& e : fs::directory_iterator(watch->folder))
            watch->entriesAtRecord.push_back(e.path().filename().string());
    watch->points.push_back(point);
    // The action is taken out of the watch before it runs. An edit that starts over may pass the
    // same point again, and a second rewrite would then spoil the case.
    if (watch->meanwhile && watch->at == point) std::exchange(watch->meanwhile, nullptr)();
}

// Writes fixed bytes in place of real documents. Refusals come back as text, or as no value for a
// PDF, and not as exceptions, so it is the steps under test that have to turn them into errors.
class FakeEngines : public DocumentEngines {
public:
    std::string createOffice(const fs::path& target, const Json&) override {
        if (refuse) return "Could not create `" + target.filename().string() + "`: bad content.";
        zorvy::testing::writeFile(target, "docx");
        return "Created `" + target.filename().string() + "`.";
    }
    // Changes the file even when it refuses. A test that finds the original bytes afterwards has
    // thus seen a real rollback, not an edit that never touched the disk.
    std::string editOffice(const fs::path& target, const Json&) override {
        zorvy::testing::writeFile(target, "half-edited");
        return refuse ? "Could not update `" + target.filename().string() + "`." : "Updated the document.";
    }
    std::string exportOffice(const fs::path&, const fs::path& destination) override {
        zorvy::testing::writeFile(destination, "pdf");
        return "Exported.";
    }
    std::optional<std::string> writePDF(const fs::path& target, const Json&) override {
        if (refuse) return std::nullopt;
        return "Created PDF `" + target.string() + "`.";
    }
    // Heeded by create, edit and PDF; the export succeeds whatever it says.
    bool refuse = false;
};

class Mutations : public JournalTest {
protected:
    // User 1 starts with `work` granted. Tests revoke it by emptying this list, and the grants
    // object sees that at its next check.
    Mutations() { store.folders[1] = {work.string()}; }

    // Runs `step` as one journalled change over the target and its scratch file, through a
    // journal that saves and restores below the allowed roots.
    template <typename Step>
    void journalled(const std::string& operation, std::vector<fs::path> targets, Step step) {
        // Listing the scratch paths puts them under the journal too, so a rollback also covers
        // what a step left half-written beside its target.
        anchored.perform(1, operation, FileActionMutations::withScratchPaths(targets), step);
    }
    // Sorted, because a directory is iterated in no particular order.
    std::vector<std::string> namesIn(const fs::path& folder) {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }

    // The order of these members matters: the grants use the store, the anchored journal is built
    // from the grants, and the tool from both.
    MemoryFolderStore store;
    FolderGrants grants{store, 1, env};
    // Built on the same env as the fixture's `journal`, so both see the same records: a change
    // performed through one can be undone with `tool` through the other.
    FileBackupStore anchored{env, FileActionMutations::recoveryGuard(grants), FileActionMutations::restoreAnchor(grants)};
    FileActionMutations tool{anchored, grants};
    FakeEngines engines;
};

}  // namespace

TEST_F(Mutations, CollisionSafeNames) {
    write(work / "notes.txt", "");
    write(work / "notes 2.txt", "");
    write(work / "archive.tar.gz", "");
    write(work / "Makefile", "");
    // A link to nothing still occupies its name. A plain existence test follows the link and would
    // call the name free.
    fs::create_symlink(work / "missing-target", work / "report.md");
    struct Case {
        // The number goes before the last extension only, so archive.tar.gz becomes "archive.tar
        // 2.gz", and a name without an extension gets it at the end. notes.txt skips to 3 because
        // 2 is taken as well.
        std::string requested, chosen;
    } cases[] = {
        {"notes.txt", "notes 3.txt"}, {"archive.tar.gz", "archive.tar 2.gz"}, {"Makefile", "Makefile 2"},
        {"report.md", "report 2.md"}, {"fresh.txt", "fresh.txt"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FileActionMutations::collisionSafeCreationPath(work / c.requested), work / c.chosen) << c.requested;
    EXPECT_EQ(errorText([] { FileActionMutations::collisionSafeCreationPath("/"); }), "The requested filename is empty.");
    fs::create_directories(work / "full");
    write(work / "full" / "x.log", "");
    // Takes every number from 2 to 10000, the whole range tried, so the search must give up with
    // an error. Dangling links are enough to occupy the names.
    for (int n = 2; n <= 10000; ++n) fs::create_symlink("t", work / "full" / ("x " + std::to_string(n) + ".log"));
    EXPECT_EQ(errorText([&] { FileActionMutations::collisionSafeCreationPath(work / "full" / "x.log"); }),
              "Could not find a free filename beside `x.log`.");
}

TEST_F(Mutations, WritesReplaceAtomicallyAndKeepTheFileMode) {
    const fs::path file = work / "deep" / "new" / "tool.sh";
    // Neither `deep` nor `new` exists yet; the step makes the missing parents.
    journalled("write", {file}, [&] { FileActionMutations::writeTextStep(work, file, "v1"); });
    EXPECT_EQ(read(file), "v1");
    EXPECT_EQ(modeOf(file), defaultNewFileMode());
    ::chmod(file.c_str(), 0750);
    // A replacing write puts a new file under the old name, so the mode 0750 survives only if the
    // step carries it over.
    journalled("write", {file}, [&] { FileActionMutations::writeTextStep(work, file, "v2"); });
    EXPECT_EQ(read(file), "v2");
    EXPECT_EQ(modeOf(file), 0750u);
    EXPECT_EQ(namesIn(file.parent_path()), std::vector<std::string>{"tool.sh"});
}

TEST_F(Mutations, AppendAddsRawBytesAndContinuesTheLastLine) {
    const fs::path file = work / "log.txt";
    write(file, "caf\xE9 line");  // not UTF-8: must survive byte for byte
    ::chmod(file.c_str(), 0604);
    // The last argument tells the step whether the file already exists: true here, false for
    // new.txt below. The text is joined directly to the unfinished last line, with no line break
    // put between.
    journalled("append", {file}, [&] { FileActionMutations::appendStep(work, file, " more\n", true); });
    EXPECT_EQ(read(file), "caf\xE9 line more\n");
    EXPECT_EQ(modeOf(file), 0604u);
    journalled("append", {work / "new.txt"}, [&] { FileActionMutations::appendStep(work, work / "new.txt", "first", false); });
    EXPECT_EQ(read(work / "new.txt"), "first");
}

TEST_F(Mutations, EditReplacesTheFirstCanonicallyEqualPassageOnly) {
    const fs::path file = work / "text.md";
    write(file, "Cafe\xCC\x81 one, Cafe\xCC\x81 two");  // decomposed é
    ::chmod(file.c_str(), 0640);
    // The file spells the word in six bytes and the request in five, so a plain byte search would
    // find nothing. The match covers the whole decomposed spelling. The second occurrence keeps
    // its own bytes, which shows that the rest of the file is not normalised on the way.
    journalled("edit", {file}, [&] { FileActionMutations::editStep(work, file, "Caf\xC3\xA9", "Tea"); });  // composed é
    EXPECT_EQ(read(file), "Tea one, Cafe\xCC\x81 two");
    EXPECT_EQ(modeOf(file), 0640u);
    journalled("edit", {file}, [&] { FileActionMutations::editStep(work, file, "two", "2"); });
    EXPECT_EQ(read(file), "Tea one, Cafe\xCC\x81 2");
    // At this level a passage that does not occur is no error; the file simply stays as it was.
    journalled("edit", {file}, [&] { FileActionMutations::editStep(work, file, "absent", "x"); });
    EXPECT_EQ(read(file), "Tea one, Cafe\xCC\x81 2");

    // The byte EF opens a three-byte sequence in UTF-8, but a plain letter follows, so the text is
    // invalid.
    write(work / "latin1.txt", "na\xEFve");
    EXPECT_EQ(errorText([&] { FileActionMutations::readTextForEdit(work, work / "latin1.txt"); }),
              "That file is not valid UTF-8 text, so it cannot be edited without changing other bytes. Write the "
              "whole file instead.");
    // The step refuses on its own as well, although "na" is plain ASCII and occurs in the file:
    // the encoding of the whole file is what counts.
    EXPECT_THROW(journalled("edit", {work / "latin1.txt"},
                            [&] { FileActionMutations::editStep(work, work / "latin1.txt", "na", "x"); }),
                 ToolContractError);
    EXPECT_EQ(read(work / "latin1.txt"), "na\xEFve");
}

// The tool's edit makes its new bytes before it enters the journal and writes them to a file
// no one sees while the saved copy flushes, so nothing in the folder changes before the
// record is written and no flush of the file waits behind it. A file that another program
// changed before the saved copy, or after the bytes were staged, is read and edited again.
TEST_F(Mutations, AnEditStagesItsBytesBesideTheSavedCopyAndEditsAFileChangedMeanwhileAgain) {
    const fs::path file = work / "notes.txt";
    const FileToolContext context{grants, anchored};
    const FileMutatingOperations operations(context);
    // The bytes are captured by value because the parameter is gone by the time the action runs
    // inside the hook.
    const auto rewrite = [&](const std::string& bytes) {
        return [&, bytes] { write(file, bytes); };
    };
    struct Case {
        const char* name;
        const char* at;  // where another program rewrites the file; nothing when empty
        std::string otherBytes;
        // Whether write.staged is passed before the first record.write.
        bool staged;
        std::string result;
        std::string undone;  // what the saved copy holds
    };
    // In the second case the file changes before the copy is saved, so the bytes made beforehand
    // no longer fit and the edit is made from the new text, without staging ahead of the record.
    // In the third the copy already holds the older text, so the undo returns "one two three"
    // although the edit kept the other program's "zero".
    const Case cases[] = {
        {"left alone", "", "", true, "one 2 three", "one two three"},
        {"changed before the saved copy", "lock.acquired", "one two three four", false, "one 2 three four",
         "one two three four"},
        {"changed after the bytes were staged", "write.staged", "zero one two three", true, "zero one 2 three",
         "one two three"},
    };
    for (const auto& c : cases) {
        write(file, "one two three");
        EditWatch watch;
        watch.folder = work;
        watch.at = c.at;
        if (*c.at) watch.meanwhile = rewrite(c.otherBytes);
        gEditWatch = &watch;
        setFaultHook(watchTheEdit);
        const Json oldText = "two";
        const Json newText = "2";
        const Json answer = operations.editOperation(file, work, &oldText, &newText);
        // The hook is removed before the undo, so its fault points do not mix with those of the
        // edit, and before `watch` goes out of scope.
        setFaultHook(nullptr);
        gEditWatch = nullptr;
        EXPECT_EQ(answer["message"], "Edited `" + file.string() + "`. You can undo this.") << c.name;
        EXPECT_EQ(read(file), c.result) << c.name;
        // Gives the position of the first visit, or the number of points when there was none.
        const auto at = [&](const char* point) {
            return std::find(watch.points.begin(), watch.points.end(), point) - watch.points.begin();
        };
        const auto count = static_cast<std::ptrdiff_t>(watch.points.size());
        ASSERT_LT(at("record.write"), count) << c.name << ::testing::PrintToString(watch.points);
        // A point never passed counts as later than all others, so an edit that did not stage
        // compares as false without special handling.
        EXPECT_EQ(at("write.staged") < at("record.write"), c.staged) << c.name << ::testing::PrintToString(watch.points);
        // By now the staged bytes exist in two of the cases, yet a listing of the folder shows
        // only the file itself.
        EXPECT_EQ(watch.entriesAtRecord, std::vector<std::string>{"notes.txt"}) << c.name;
        EXPECT_EQ(namesIn(work), std::vector<std::string>{"notes.txt"}) << c.name;
        EXPECT_EQ(anchored.allRecords(1).at(0).status, RecordStatus::committed) << c.name;
        tool.undoOperation(std::nullopt);
        EXPECT_EQ(read(file), c.undone) << c.name;
    }
}

// A flush that fails anywhere in the tool's edit, its staged bytes' included, is the edit's
// error, with the file as it was and nothing left beside it.
TEST_F(Mutations, AFlushThatFailsAnywhereInAnEditIsReportedWithTheFileAsItWas) {
    const fs::path file = work / "notes.txt";
    const FileToolContext context{grants, anchored};
    const FileMutatingOperations operations(context);
    const Json oldText = "two";
    const Json newText = "2";
    const auto edit = [&] { operations.editOperation(file, work, &oldText, &newText); };
    write(file, "one two three");
    // An undisturbed edit counts the flushes first; the loop then repeats it and makes the first,
    // the second and so on fail in turn.
    int flushes = 0;
    {
        fileSync::ScopedSyncObserver count([&](const fileSync::SyncEvent&) { ++flushes; });
        edit();
    }
    // Guards the loop against passing with little or nothing to try, should the counting stop
    // working.
    ASSERT_GT(flushes, 5);
    for (int n = 1; n <= flushes; ++n) {
        write(file, "one two three");
        const std::size_t recordsBefore = anchored.allRecords(1).size();
        std::atomic<int> seen{0};
        std::string failed;
        std::string text;
        {
            fileSync::ScopedSyncFailure failure([&](const fileSync::SyncEvent& e) {
                // Returning 0 lets the flush go ahead, and an errno value makes it fail. Exactly
                // one flush fails in each round, so the clean-up that follows can still flush.
                if (++seen != n) return 0;
                failed = e.path.string();
                return EIO;
            });
            text = errorText(edit);
        }
        EXPECT_NE(text.find(std::strerror(EIO)), std::string::npos) << "flush " << n << " (" << failed << "): " << text;
        EXPECT_EQ(read(file), "one two three") << "flush " << n << " (" << failed << ")";
        EXPECT_EQ(namesIn(work), std::vector<std::string>{"notes.txt"}) << "flush " << n << " (" << failed << ")";
        const auto after = anchored.allRecords(1);
        // A failure before the record was written leaves no new record, and then the latest one
        // belongs to an earlier round. The status is checked only when the list has grown.
        if (after.size() > recordsBefore) {
            EXPECT_EQ(after.at(0).status, RecordStatus::rolledBack) << "flush " << n << " (" << failed << ")";
        }
    }
}

TEST_F(Mutations, DeleteMoveCopyAndMkdir) {
    write(work / "a.txt", "A");
    journalled("delete", {work / "a.txt"}, [&] { FileActionMutations::deleteStep(work, work / "a.txt"); });
    EXPECT_FALSE(fs::exists(work / "a.txt"));
    EXPECT_EQ(tool.undoOperation(std::nullopt)["message"],
              "Undid delete and restored `" + (work / "a.txt").string() + "`. The safety snapshot was retained.");
    EXPECT_EQ(read(work / "a.txt"), "A");

    write(work / "tree" / "f.txt", "F");
    // The link is relative, and the copy must keep that text as it is, so that it points at the
    // copied f.txt and not back into the source.
    fs::create_symlink("f.txt", work / "tree" / "link");
    ASSERT_EQ(::mkfifo((work / "tree" / "pipe").c_str(), 0600), 0);
    // Source and destination each come with the root they must stay below; the last argument
    // chooses copying over moving.
    FileActionMutations::moveOrCopyStep(work, work / "tree", work, work / "copies" / "tree", true);
    EXPECT_EQ(read(work / "copies" / "tree" / "f.txt"), "F");
    EXPECT_EQ(fs::read_symlink(work / "copies" / "tree" / "link"), "f.txt");
    EXPECT_EQ(itemKind(work / "copies" / "tree" / "pipe"), SnapshotKind::other);
    // An occupied destination is refused for a move and for a copy alike. a.txt is still there to
    // be moved further down.
    EXPECT_THROW(FileActionMutations::moveOrCopyStep(work, work / "a.txt", work, work / "tree" / "f.txt", false),
                 fs::filesystem_error);
    EXPECT_THROW(FileActionMutations::moveOrCopyStep(work, work / "a.txt", work, work / "tree" / "f.txt", true),
                 fs::filesystem_error);
    FileActionMutations::moveOrCopyStep(work, work / "a.txt", work, work / "moved" / "b.txt", false);
    EXPECT_FALSE(fs::exists(work / "a.txt"));
    EXPECT_EQ(read(work / "moved" / "b.txt"), "A");
    EXPECT_THROW(FileActionMutations::moveOrCopyStep(work, work / "gone", work, work / "x", false), fs::filesystem_error);
    // A folder into itself is refused before anything is created.
    for (bool copy : {false, true}) {
        EXPECT_THROW(FileActionMutations::moveOrCopyStep(work, work / "tree", work, work / "tree" / "inner" / "tree", copy),
                     fs::filesystem_error);
        EXPECT_FALSE(fs::exists(work / "tree" / "inner"));
    }

    FileActionMutations::mkdirStep(work, work / "m" / "n");
    // Making a folder that already exists succeeds, so the call can be repeated.
    FileActionMutations::mkdirStep(work, work / "m" / "n");
    EXPECT_TRUE(fs::is_directory(work / "m" / "n"));
    EXPECT_THROW(FileActionMutations::deleteStep(work, work / "gone"), fs::filesystem_error);
}

TEST_F(Mutations, OfficeAndPdfRefusalsRollBackWithTheEnginesMessage) {
    const fs::path doc = work / "report.docx";
    write(doc, "original");
    engines.refuse = true;
    // The fake has already written "half-edited" when it refuses. The step throws the engine's
    // message, and that exception is what makes the journal put the original back.
    EXPECT_EQ(errorText([&] {
                  journal.perform(1, "office_edit", {doc}, [&] { return FileActionMutations::officeEditStep(doc, {}, engines); });
              }),
              "Could not update `report.docx`.");
    EXPECT_EQ(read(doc), "original");
    EXPECT_EQ(records().at(0).status, RecordStatus::rolledBack);
    EXPECT_EQ(errorText([&] { FileActionMutations::officeWriteStep(work, work / "n.xlsx", "x", engines); }),
              "Could not create `n.xlsx`: bad content.");
    EXPECT_EQ(errorText([&] { FileActionMutations::pdfWriteStep(work, work / "n.pdf", "x", engines); }),
              "This build could not create a valid PDF.");
    engines.refuse = false;
    // Called without the journal from here on, so these changes leave no record; only the messages
    // and the created parent folders matter.
    EXPECT_EQ(FileActionMutations::officeEditStep(doc, {}, engines), "Updated the document.");
    EXPECT_EQ(FileActionMutations::officeWriteStep(work, work / "sub" / "n.xlsx", "x", engines), "Created `n.xlsx`.");
    EXPECT_EQ(FileActionMutations::officeExportStep(work, doc, work / "out" / "r.pdf", engines), "Exported.");
    EXPECT_EQ(read(work / "out" / "r.pdf"), "pdf");
}

TEST_F(Mutations, UndoAndRedoMessagesAndTheGrantCheck) {
    write(work / "a.txt", "old");
    journalled("write", {work / "a.txt"}, [&] { FileActionMutations::writeTextStep(work, work / "a.txt", "new"); });
    // A path asks for the latest change that touched this file; without one, as in the calls
    // below, the latest change within reach is taken.
    Json undone = tool.undoOperation(work / "a.txt");
    const std::string a = "`" + (work / "a.txt").string() + "`";
    EXPECT_EQ(undone["message"], "Undid write and restored " + a + ". The safety snapshot was retained.");
    EXPECT_EQ(undone["paths"], Json::array({(work / "a.txt").string()}));
    EXPECT_TRUE(undone["operation_id"].is_string());
    EXPECT_EQ(read(work / "a.txt"), "old");
    Json redone = tool.redoOperation(std::nullopt);
    EXPECT_EQ(redone["message"], "Redid the change and restored " + a + ". This redo can also be undone.");
    EXPECT_EQ(read(work / "a.txt"), "new");
    // The redo is recorded as an operation of its own, which is why it has a new id and can be
    // undone in turn.
    EXPECT_NE(redone["operation_id"], undone["operation_id"]);

    // After the folder is revoked its changes are out of reach.
    store.folders[1].clear();
    EXPECT_EQ(errorText([&] { tool.undoOperation(std::nullopt); }),
              "There is no recent recoverable change inside the folders currently granted to Zorvy AI.");
    EXPECT_EQ(read(work / "a.txt"), "new");
    // Changes in the managed folder stay undoable.
    fs::create_directories(managed);
    // The managed folder is not in the list of grants, which is empty by now, yet it serves as a
    // root of its own.
    journalled("write", {managed / "m.txt"}, [&] { FileActionMutations::writeTextStep(managed, managed / "m.txt", "m"); });
    EXPECT_NO_THROW(tool.undoOperation(std::nullopt));
    EXPECT_FALSE(fs::exists(managed / "m.txt"));
}

TEST_F(Mutations, UndoOfACreationSaysTheFileWasRemoved) {
    journalled("write", {work / "new.txt"}, [&] { FileActionMutations::writeTextStep(work, work / "new.txt", "A"); });
    const std::string path = "`" + (work / "new.txt").string() + "`";
    // The record holds the new file as absent, so going back means deleting it, and the message
    // says removed, not restored.
    EXPECT_EQ(tool.undoOperation(std::nullopt)["message"],
              "Undid write and removed " + path + ". The safety snapshot was retained.");
    EXPECT_FALSE(fs::exists(work / "new.txt"));
    EXPECT_EQ(tool.redoOperation(std::nullopt)["message"],
              "Redid the change and restored " + path + ". This redo can also be undone.");
}

TEST_F(Mutations, UndoOfAMoveNamesBothPaths) {
    write(work / "from.txt", "F");
    // Both ends of the move are journalled: from.txt as an existing file and to.txt as absent. The
    // undo therefore restores the one and removes the other, and its message names both.
    journal.perform(1, "move", {work / "from.txt", work / "to" / "to.txt"},
                    [&] { FileActionMutations::moveOrCopyStep(work, work / "from.txt", work, work / "to" / "to.txt", false); });
    EXPECT_EQ(tool.undoOperation(std::nullopt)["message"],
              "Undid move and restored `" + (work / "from.txt").string() + "`. Removed `" +
                  (work / "to" / "to.txt").string() + "`. The safety snapshot was retained.");
    EXPECT_EQ(read(work / "from.txt"), "F");
    EXPECT_FALSE(fs::exists(work / "to" / "to.txt"));
}

TEST_F(Mutations, TheRecoveryGuardFollowsTheCurrentGrants) {
    auto guard = FileActionMutations::recoveryGuard(grants);
    EXPECT_TRUE(guard(work / "a.txt"));
    EXPECT_FALSE(guard(tmp.path() / "elsewhere" / "a.txt"));
    // The guard made above is asked again rather than rebuilt, which shows that it looks up the
    // grants at each call and holds no copy of them.
    store.folders[1].clear();
    EXPECT_FALSE(guard(work / "a.txt"));
}

// ---------------------------------------------------------------- a folder swapped for a link

namespace {

// A granted folder whose subfolder `race` can be swapped, in one rename, for a link to a
// folder outside every root that holds a file of the same name.
class SwappedFolder : public Mutations {
public:
    // Exchanges `race` and `spare`: the folder becomes the link or back.
    void swap() {
        // The exchange happens in a single step, so `race` exists at every moment and is either
        // the folder or the link, never missing.
        ASSERT_EQ(::renameat2(AT_FDCWD, (work / "race").c_str(), AT_FDCWD, (work / "spare").c_str(), RENAME_EXCHANGE),
                  0);
    }
    bool raceIsLink() { return fs::is_symlink(work / "race"); }

protected:
    SwappedFolder() {
        fs::create_directories(outside);
        write(outside / "target", "outside");
        fs::create_directories(work / "race");
        write(work / "race" / "target", "inside");
        fs::create_directory_symlink(outside, work / "spare");
    }
    // Resets the lookup mode here so that a test ended early by a failed assertion does not leave
    // it set for the next one.
    ~SwappedFolder() override { useComponentWalkForTesting(false); }
    // Nothing outside changed, and no scratch file was left there.
    void expectOutsideUntouched(const std::string& context) {
        EXPECT_EQ(read(outside / "target"), "outside") << context;
        EXPECT_EQ(namesIn(outside), std::vector<std::string>{"target"}) << context;
    }
    // Puts the folder back and lets the next journalled call recover what the failed one left.
    void settle() {
        // The folder has to be back first, since recovery restores files below `race` and must not
        // meet the link.
        if (raceIsLink()) swap();
        EXPECT_NO_THROW(anchored.summary(1));
    }

    fs::path outside = tmp.path() / "outside";
};

}  // namespace

TEST_F(SwappedFolder, NoStepFollowsALinkSwappedInAfterTheCheck) {
    const fs::path target = work / "race" / "target";  // resolved while `race` was a folder
    write(work / "a.txt", "A");
    struct Case {
        const char* name;
        std::vector<fs::path> paths;
        std::function<void()> step;
    };
    // The edit asks for "outside", the text behind the link. If the step followed the link it
    // would find that passage and change it; asking for "inside" would hide the mistake. The copy
    // and move out of `race` would likewise carry the outer file into the root, which the checks
    // on copy.txt and moved.txt would reveal.
    const std::vector<Case> cases = {
        {"write", {target}, [&] { FileActionMutations::writeTextStep(work, target, "changed"); }},
        {"write new", {work / "race" / "new.txt"},
         [&] { FileActionMutations::writeTextStep(work, work / "race" / "new.txt", "new"); }},
        {"append", {target}, [&] { FileActionMutations::appendStep(work, target, "more", true); }},
        {"edit", {target}, [&] { FileActionMutations::editStep(work, target, "outside", "edited"); }},
        {"delete", {target}, [&] { FileActionMutations::deleteStep(work, target); }},
        {"mkdir", {work / "race" / "sub"}, [&] { FileActionMutations::mkdirStep(work, work / "race" / "sub"); }},
        {"move in", {work / "a.txt", work / "race" / "moved"},
         [&] { FileActionMutations::moveOrCopyStep(work, work / "a.txt", work, work / "race" / "moved", false); }},
        {"copy out", {work / "copy.txt"},
         [&] { FileActionMutations::moveOrCopyStep(work, target, work, work / "copy.txt", true); }},
        {"move out", {target, work / "moved.txt"},
         [&] { FileActionMutations::moveOrCopyStep(work, target, work, work / "moved.txt", false); }},
    };
    // Paths can be resolved by openat2 or by walking them one component at a time, and both ways
    // must refuse the link.
    for (bool walk : {false, true}) {
        useComponentWalkForTesting(walk);
        for (const auto& c : cases) {
            const std::string context = std::string(c.name) + (walk ? " (walk)" : " (openat2)");
            // The swap comes inside the journalled step, after the saved copies were made and just
            // before the step opens its path. A check made earlier is therefore out of date.
            EXPECT_ANY_THROW(journalled(c.name, c.paths, [&] {
                swap();
                c.step();
            })) << context;
            expectOutsideUntouched(context);
            settle();
            EXPECT_EQ(read(target), "inside") << context;
            EXPECT_EQ(read(work / "a.txt"), "A") << context;
            EXPECT_FALSE(itemExists(work / "copy.txt")) << context;
            EXPECT_FALSE(itemExists(work / "moved.txt")) << context;
        }
    }
}

TEST_F(SwappedFolder, RestoresNeverFollowALinkSwappedInDuringTheUndo) {
    const fs::path target = work / "race" / "target";
    journalled("write", {target}, [&] { FileActionMutations::writeTextStep(work, target, "new"); });
    // The undo checks the path, saves its safety copy, then the folder is swapped.
    static SwappedFolder* current = nullptr;
    current = this;
    setFaultHook([](const char* point) {
        // The link test keeps a second visit to this point from swapping the folder back and
        // undoing the set-up.
        if (std::strcmp(point, "prepare.copied") == 0 && !current->raceIsLink()) current->swap();
    });
    EXPECT_ANY_THROW(tool.undoOperation(std::nullopt));
    setFaultHook(nullptr);
    expectOutsideUntouched("undo");
    settle();
    // The failed undo leaves the written text in place and does not use up the change, which is
    // why the next undo still works.
    EXPECT_EQ(read(target), "new");
    // Once the folder is back, the change can still be taken back.
    EXPECT_NO_THROW(tool.undoOperation(std::nullopt));
    EXPECT_EQ(read(target), "inside");
}

TEST_F(SwappedFolder, LinksThatStayInsideTheRootAreFollowed) {
    fs::create_directories(work / "real");
    // Relative and staying below the root, unlike the next link, which climbs to the parent before
    // coming back.
    fs::create_symlink("real", work / "inner");
    fs::create_symlink("../work/real", work / "around");
    for (bool walk : {false, true}) {
        useComponentWalkForTesting(walk);
        // The journal is given the real path while the step writes through `inner`, so both must
        // end at the same file. The text differs between the two rounds, so the second cannot pass
        // on what the first left.
        journalled("write", {work / "real" / "a.txt"},
                   [&] { FileActionMutations::writeTextStep(work, work / "inner" / "a.txt", walk ? "w" : "o"); });
        EXPECT_EQ(read(work / "real" / "a.txt"), walk ? "w" : "o");
        FileActionMutations::mkdirStep(work, work / "inner" / "made" / "deeper");
        EXPECT_TRUE(fs::is_directory(work / "real" / "made" / "deeper"));
        // Removed so that the second round has to create the folders again.
        fs::remove_all(work / "real" / "made");
        // Out through the root's parent and back in is still a climb out of the root.
        EXPECT_THROW(FileActionMutations::writeTextStep(work, work / "around" / "b.txt", "b"), fs::filesystem_error);
        // An absolute link is refused even when it points inside.
        fs::create_symlink(work / "real", work / "absolute");
        EXPECT_THROW(FileActionMutations::writeTextStep(work, work / "absolute" / "c.txt", "c"), fs::filesystem_error);
        fs::remove(work / "absolute");
    }
}

TEST_F(SwappedFolder, WritesRacingAFlippingFolderNeverChangeAnythingOutside) {
    PathResolver resolver(grants);
    std::atomic<bool> stop{false};
    std::atomic<int> flips{0};
    std::thread flipper([&] {
        while (!stop.load()) {
            ::renameat2(AT_FDCWD, (work / "race").c_str(), AT_FDCWD, (work / "spare").c_str(), RENAME_EXCHANGE);
            flips.fetch_add(1);
        }
    });
    // Bounded in attempts and in time, so a slow (sanitizer) build stays quick; it goes on
    // past either bound (up to the hang guard) until the folder has flipped and a write
    // went through, however slowly the threads are scheduled.
    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + std::chrono::seconds(2);
    int written = 0;
    // Counts every attempt, refused ones included, and also serves as the text written.
    for (int i = 0;; ++i) {
        const auto now = std::chrono::steady_clock::now();
        const bool seenBoth = flips.load() > 0 && written > 0;
        // Once a flip and a write have both been seen, the loop ends at 300 attempts or after two
        // seconds, whichever comes first. Until then it keeps going, and only the hang guard can
        // end it.
        if ((seenBoth && (i >= 300 || now >= deadline)) || now >= start + zorvy::testing::kHangGuard) break;
        // Even attempts use openat2 and odd ones the component walk, so both face the same
        // flipping.
        useComponentWalkForTesting(i % 2 == 1);
        fs::path target;
        try {
            target = resolver.resolvePath(Json((work / "race" / "target").string()), "write", false, {});
        } catch (const FileAccessNotGrantedError&) {
            continue;  // the link was in place at the check
        }
        // A failure here is expected when the folder flips between the check and the write, so it
        // is not counted as written. What matters is checked after the loop.
        try {
            journalled("write", {target}, [&] { FileActionMutations::writeTextStep(work, target, std::to_string(i)); });
            ++written;
        } catch (const std::exception&) {
        }
    }
    // The flipper must have stopped before the checks: settle looks whether `race` is a link and
    // then swaps it, and another flip in between would turn it the wrong way.
    stop.store(true);
    flipper.join();
    useComponentWalkForTesting(false);
    expectOutsideUntouched("stress");
    settle();
    // Without a flip and a completed write, the checks above would pass without having tested any
    // race.
    EXPECT_GT(flips.load(), 0);
    EXPECT_GT(written, 0);
}
