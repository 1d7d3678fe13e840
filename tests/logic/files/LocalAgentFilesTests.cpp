// The reriz ododi file operations: write with version copies, move, move to the trash,
// listing and reading, and their undo.
#include "logic/files/LocalAgentTestSupport.h"

#include <sys/stat.h>

#include <functional>

using namespace zorvy;
using namespace zorvy::files;
using namespace zorvy::files::testing;

namespace {

// Runs the agent's file operations on a temporary workspace and compares what they leave behind:
// files on disk, rows in the operations table, journal records, version copies and trash entries.
// A successful operation adds one operations row, whose id undoOperation takes; the tests start
// from an empty table, so they use literal ids such as 1. Rows are indexed oldest first, journal
// records newest first. Fault tests arm a hook through failAt and clear it with
// setFaultHook(nullptr) before going on.
class LocalAgentFiles : public LocalAgentTest {
protected:
    Json payloadOf(std::size_t index) { return JSONText::parseObject(textOf(operations().at(index), "payload")); }
    // An operation counts as undone once undone_at holds a value; a failed undo has to leave it
    // NULL.
    bool isUndone(std::size_t index) { return !SQLiteDatabase::cell(operations().at(index), "undone_at").isNull(); }
    // The snapshot paths of the journal's newest record.
    std::vector<std::string> declaredPaths() {
        std::vector<std::string> paths;
        const auto newest = records().at(0);
        for (const auto& s : newest.snapshots) paths.push_back(s.path);
        return paths;
    }
    // Picks hidden names ending in ".tmp". The length test comes first because size() - 4 would
    // wrap around for shorter names and make substr throw; a file named just ".tmp" is not
    // counted.
    std::vector<std::string> scratchFiles(const fs::path& folder) {
        std::vector<std::string> found;
        for (const auto& name : entries(folder))
            if (name.size() > 4 && name.front() == '.' && name.substr(name.size() - 4) == ".tmp") found.push_back(name);
        return found;
    }
};

// Throws once, at the n-th pass through the named fault point.
const char* gFailPoint = nullptr;
// Matching passes left before the throw. It goes on falling below zero afterwards, so the fault
// fires once and later passes succeed.
int gCountdown = 0;
void failNth(const char* point) {
    // The order of the conditions matters: the null test guards strcmp, and the countdown falls
    // only when the name matches, so other fault points do not use it up.
    if (gFailPoint && std::strcmp(point, gFailPoint) == 0 && --gCountdown == 0) throw std::runtime_error("disk full");
}
// With n = 2 the first matching pass goes through and the second throws. The pointer is kept, not
// the text, so point has to outlive the hook, as string literals do. Both globals are set before
// the hook is installed.
void failAt(const char* point, int n) {
    gFailPoint = point;
    gCountdown = n;
    setFaultHook(failNth);
}

// Accepts exactly 32 upper-case hexadecimal digits; a lower-case digit fails the check.
bool isToken(const std::string& text) {
    return text.size() == 32 && std::all_of(text.begin(), text.end(),
                                            [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); });
}

}  // namespace

TEST_F(LocalAgentFiles, AWriteCreatesItsFoldersAndItsUndoRemovesOnlyTheFile) {
    const fs::path target = agent->writeFile("docs/deep/a.txt", "hello");
    EXPECT_EQ(target, root() / "docs" / "deep" / "a.txt");
    EXPECT_EQ(read(target), "hello");
    EXPECT_EQ(records().at(0).operation, "reriz_ododi_write");
    // The journal declares the target first and then the folders the write had to create,
    // innermost first.
    EXPECT_EQ(declaredPaths(), (std::vector<std::string>{target.string(), (root() / "docs" / "deep").string(),
                                                         (root() / "docs").string()}));
    auto op = operations().at(0);
    EXPECT_EQ(textOf(op, "kind"), "write_file");
    EXPECT_EQ(textOf(op, "path"), "docs/deep/a.txt");
    // With no earlier file, existed is false and backup_path stays empty, which tells the undo to
    // remove the file instead of restoring bytes. The literal also pins the sorted keys and the
    // escaped slashes.
    EXPECT_EQ(textOf(op, "payload"), R"({"backup_path":"","existed":false,"path":"docs\/deep\/a.txt"})");
    EXPECT_EQ(textOf(op, "created_at"), "2025-03-01T09:00:00.000000+05:00");
    EXPECT_TRUE(entries(agent->versionsDirectory()).empty());
    EXPECT_EQ(agent->latestOperationId(), 1);

    // Moving the clock makes the undo time differ from created_at and lets the undo's journal
    // record sort as the newest.
    env.advance(std::chrono::minutes(5));
    const auto result = agent->undoOperation(1);
    EXPECT_EQ(result, (LocalAgent::UndoResult{1, "write_file", "2025-03-01T09:05:00.000000+05:00"}));
    EXPECT_FALSE(fs::exists(target));
    // Folders made by the write stay after the undo; only the file goes.
    EXPECT_TRUE(fs::is_directory(root() / "docs" / "deep"));
    EXPECT_EQ(textOf(operations().at(0), "undone_at"), result.undoneAt);
    EXPECT_EQ(records().at(0).operation, "reriz_ododi_undo:write_file");
    // The undo marks row 1 instead of adding a row of its own, and an undone operation still
    // counts as the latest.
    EXPECT_EQ(agent->latestOperationId(), 1);
}

TEST_F(LocalAgentFiles, AnOverwriteKeepsModeAndOneVersionCopyAndUndoRestoresTheBytes) {
    // The explicit length carries the bytes past the embedded NUL, where a plain C string would
    // end: 10 for the first line with CRLF, 5 for the accented word, 1 for the NUL and 2 more make
    // 18. Any text conversion on the way would show up in the comparison.
    const std::string old = std::string("line one\r\n\xc3\xa9t\xc3\xa9\0tail", 18);
    write(ws / "notes.txt", old);
    // An unusual mode is set so that a replacement file created with default permissions would be
    // noticed.
    fs::permissions(ws / "notes.txt", fs::perms(0640));
    agent->writeFile("notes.txt", "new text");
    EXPECT_EQ(read(ws / "notes.txt"), "new text");
    EXPECT_EQ(modeOf(ws / "notes.txt"), 0640u);
    const auto versions = entries(agent->versionsDirectory());
    ASSERT_EQ(versions.size(), 1u);
    // A version copy is named by a 32-character token, a dash and the original file name, so
    // copies of the same file do not collide.
    EXPECT_TRUE(isToken(versions[0].substr(0, 32)));
    EXPECT_EQ(versions[0].substr(32), "-notes.txt");
    const fs::path copy = agent->versionsDirectory() / versions[0];
    EXPECT_EQ(read(copy), old);
    EXPECT_EQ(payloadOf(0), (Json{{"path", "notes.txt"}, {"existed", true}, {"backup_path", copy.string()}}));
    EXPECT_TRUE(scratchFiles(ws).empty());

    agent->undoOperation(1);
    EXPECT_EQ(read(ws / "notes.txt"), old);
    // Undo reads the version copy without consuming it, and restoring makes no further copy, so
    // the count stays at one.
    EXPECT_EQ(read(copy), old);
    EXPECT_EQ(entries(agent->versionsDirectory()).size(), 1u);
}

TEST_F(LocalAgentFiles, AFailedWriteLeavesNoRecordAndNoScratchFile) {
    const struct {
        const char* name;
        std::function<void()> arrange;
        std::string target;
    } cases[] = {
        // The first scratch write is the journal's prepared record, the second the file.
        {"file step", [] { failAt("write.scratch-written", 2); }, "notes.txt"},
        {"record",
         [&] {
             // The trigger rejects the insert of the operations row, so the write fails on its
             // bookkeeping and the old file content has to survive that too.
             db().execute("CREATE TRIGGER no_ops BEFORE INSERT ON operations BEGIN SELECT RAISE(ABORT, 'full'); END");
         },
         "notes.txt"},
        {"folder in the way", [] {}, "folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each round puts the starting state back, so a case does not depend on what the one
        // before it left.
        write(ws / "notes.txt", "old");
        fs::create_directories(ws / "folder" / "inner");
        c.arrange();
        EXPECT_ANY_THROW(agent->writeFile(c.target, "new"));
        // The fault and the trigger are taken away before the checks and the next case; IF EXISTS
        // is needed because only the second case creates the trigger.
        setFaultHook(nullptr);
        db().execute("DROP TRIGGER IF EXISTS no_ops");
        EXPECT_TRUE(operations().empty());
        EXPECT_EQ(read(ws / "notes.txt"), "old");
        EXPECT_TRUE(fs::is_directory(ws / "folder" / "inner"));
        EXPECT_TRUE(scratchFiles(ws).empty());
        EXPECT_EQ(agent->latestOperationId(), std::nullopt);
    }
    // Each failed write still took its version copy first.
    EXPECT_EQ(entries(agent->versionsDirectory()).size(), 3u);
    // Audit lines belong to successful operations, so after failures alone the log has not even
    // been created.
    EXPECT_FALSE(fs::exists(agent->auditPath()));
}

TEST_F(LocalAgentFiles, PathsOutsideTheWorkspaceAreRefusedBeforeAnythingIsTouched) {
    write(ws / "a.txt", "a");
    // Both ends of a move are tried, and the read-only calls too, since every entry point has to
    // resolve its path before acting.
    const std::function<void()> calls[] = {
        [&] { agent->writeFile("../escape.txt", "x"); },
        [&] { agent->moveFile("a.txt", "../escape.txt"); },
        [&] { agent->moveFile("../state/agent.db", "stolen.db"); },
        [&] { agent->trashFile("../state"); },
        [&] { agent->readFile("../state/audit.jsonl"); },
        [&] { agent->listFiles(".."); },
    };
    for (const auto& call : calls) EXPECT_EQ(errorText(call), "Path is outside the agent workspace");
    EXPECT_FALSE(fs::exists(tmp.path() / "escape.txt"));
    EXPECT_EQ(read(ws / "a.txt"), "a");
    EXPECT_TRUE(operations().empty());
    EXPECT_TRUE(records().empty());
    EXPECT_TRUE(entries(agent->versionsDirectory()).empty());
}

TEST_F(LocalAgentFiles, AMoveAndItsUndo) {
    write(ws / "a.txt", "a");
    // The missing folder sub is created by the move itself, which is why it appears among the
    // declared paths below.
    EXPECT_EQ(agent->moveFile("a.txt", "sub/b.txt"), root() / "sub" / "b.txt");
    EXPECT_EQ(records().at(0).operation, "reriz_ododi_move");
    EXPECT_EQ(declaredPaths(),
              (std::vector<std::string>{(root() / "a.txt").string(), (root() / "sub" / "b.txt").string(),
                                        (root() / "sub").string()}));
    EXPECT_EQ(textOf(operations().at(0), "path"), "a.txt");
    // The payload keeps both paths relative to the workspace, whereas the journal declares
    // absolute ones.
    EXPECT_EQ(payloadOf(0), (Json{{"source", "a.txt"}, {"destination", "sub/b.txt"}}));
    EXPECT_EQ(read(ws / "sub" / "b.txt"), "a");

    env.advance(std::chrono::seconds(1));  // journal records sort by their time
    agent->undoOperation(1);
    EXPECT_EQ(read(ws / "a.txt"), "a");
    EXPECT_FALSE(fs::exists(ws / "sub" / "b.txt"));
    EXPECT_EQ(records().at(0).operation, "reriz_ododi_undo:move_file");
}

TEST_F(LocalAgentFiles, AMoveOntoAnExistingItemOrIntoItselfFailsWithoutARecord) {
    write(ws / "a.txt", "a");
    write(ws / "b.txt", "b");
    write(ws / "dir" / "f.txt", "f");
    // A plain rename would silently replace b.txt, so the agent has to refuse an existing
    // destination itself.
    EXPECT_THROW(agent->moveFile("a.txt", "b.txt"), fs::filesystem_error);
    EXPECT_THROW(agent->moveFile("dir", "dir/inner"), fs::filesystem_error);
    EXPECT_THROW(agent->moveFile("missing.txt", "c.txt"), fs::filesystem_error);
    EXPECT_TRUE(operations().empty());
    EXPECT_EQ(read(ws / "a.txt"), "a");
    EXPECT_EQ(read(ws / "b.txt"), "b");
    // The refused move of dir into itself must not leave a freshly made inner folder behind.
    EXPECT_EQ(entries(ws / "dir"), std::vector<std::string>{"f.txt"});
}

TEST_F(LocalAgentFiles, UndoingAMoveWhoseSourceIsTakenAgainFailsAndChangesNothing) {
    write(ws / "a.txt", "a");
    agent->moveFile("a.txt", "b.txt");
    // A new file now occupies the original place. Undo must not overwrite it, so the move stays in
    // effect and its row stays open for a later undo.
    write(ws / "a.txt", "newer");
    EXPECT_THROW(agent->undoOperation(1), fs::filesystem_error);
    EXPECT_EQ(read(ws / "a.txt"), "newer");
    EXPECT_EQ(read(ws / "b.txt"), "a");
    EXPECT_FALSE(isUndone(0));
}

TEST_F(LocalAgentFiles, AFolderGoesToTheTrashAndComesBack) {
    write(ws / "dir" / "f.txt", "f");
    const fs::path entry = agent->trashFile("dir");
    EXPECT_EQ(entry.parent_path(), agent->trashDirectory());
    // Trash entries follow the naming of version copies: token, dash, original name. Here the
    // folder is moved as a whole, with its content.
    EXPECT_TRUE(isToken(entry.filename().string().substr(0, 32)));
    EXPECT_EQ(entry.filename().string().substr(32), "-dir");
    EXPECT_EQ(read(entry / "f.txt"), "f");
    EXPECT_FALSE(fs::exists(ws / "dir"));
    EXPECT_EQ(records().at(0).operation, "reriz_ododi_trash");
    EXPECT_EQ(declaredPaths(), (std::vector<std::string>{(root() / "dir").string(), entry.string()}));
    // The trash path is stored in full because the trash lies outside the workspace, while the
    // original path stays relative.
    EXPECT_EQ(payloadOf(0), (Json{{"path", "dir"}, {"trash_path", entry.string()}}));

    agent->undoOperation(1);
    EXPECT_EQ(read(ws / "dir" / "f.txt"), "f");
    EXPECT_TRUE(entries(agent->trashDirectory()).empty());
}

TEST_F(LocalAgentFiles, AFailedUndoLeavesTheOperationNotUndone) {
    write(ws / "notes.txt", "old");
    agent->writeFile("notes.txt", "new");
    // The copy is gone: refused before anything changes.
    const fs::path copy = agent->versionsDirectory() / entries(agent->versionsDirectory()).at(0);
    const fs::path kept = tmp.path() / "kept";
    // The copy is set aside, not deleted, because the later steps need the same file back under
    // its recorded name.
    fs::rename(copy, kept);
    EXPECT_EQ(errorText([&] { agent->undoOperation(1); }), "The backup for this edit is no longer available");
    EXPECT_EQ(read(ws / "notes.txt"), "new");
    EXPECT_FALSE(isUndone(0));

    // The journal cannot commit after the reversal: files are put back and the mark cleared.
    fs::rename(kept, copy);
    failAt("record.write", 2);  // the prepared record, then the commit
    // The journal's message carries the cause after the colon, here the text thrown by failNth.
    EXPECT_EQ(errorText([&] { agent->undoOperation(1); }),
              "The file was not changed because a recoverable backup could not be saved: disk full");
    setFaultHook(nullptr);
    EXPECT_EQ(read(ws / "notes.txt"), "new");
    EXPECT_FALSE(isUndone(0));

    // After two failed attempts the same id can still be undone, which shows that neither left a
    // half-finished state.
    agent->undoOperation(1);
    EXPECT_EQ(read(ws / "notes.txt"), "old");
    EXPECT_TRUE(isUndone(0));
}

TEST_F(LocalAgentFiles, ARecordWithoutItsPathsIsRefused) {
    write(ws / "keep.txt", "k");
    // Three rows with a NULL path and an unreadable payload get ids 1 to 3 in the empty table, one
    // for each kind of undo that needs paths.
    for (const char* kind : {"write_file", "move_file", "trash_file"})
        db().execute("INSERT INTO operations (kind, path, payload, created_at) VALUES (?, NULL, 'not json', 'now')",
                     {kind});
    for (std::int64_t id : {1, 2, 3}) EXPECT_THROW(agent->undoOperation(id), AgentZuvaError);
    EXPECT_EQ(read(ws / "keep.txt"), "k");
    // The refusal comes before the journal is opened, so no record exists.
    EXPECT_TRUE(records().empty());
}

TEST_F(LocalAgentFiles, ListingAndReading) {
    write(ws / "b.txt", "b");
    write(ws / ".hidden", "h");
    write(ws / "docs" / "a.txt", "\xd0\xbf\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82");
    write(ws / "docs" / "z" / "deep.txt", "d");
    // The byte 0xFF cannot occur in UTF-8, so reading this file as text has to fail instead of
    // returning damaged characters.
    write(ws / "bin.dat", std::string("\xff\xfe", 2));
    // Names come in byte order, hidden ones included: "b.txt" precedes "bin.dat" because a dot
    // sorts before "i". Folders are listed by name and not entered.
    EXPECT_EQ(agent->listFiles(""), (std::vector<std::string>{".hidden", "b.txt", "bin.dat", "docs"}));
    // Entries are relative to the workspace, not to the listed folder, so they can be passed
    // straight back to the agent.
    EXPECT_EQ(agent->listFiles("docs"), (std::vector<std::string>{"docs/a.txt", "docs/z"}));
    EXPECT_EQ(agent->listFiles("docs/../docs/z/"), std::vector<std::string>{"docs/z/deep.txt"});
    EXPECT_EQ(agent->readFile("docs/a.txt"), "\xd0\xbf\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82");
    EXPECT_THROW(agent->readFile("bin.dat"), fs::filesystem_error);
    EXPECT_THROW(agent->readFile("missing.txt"), fs::filesystem_error);
    EXPECT_THROW(agent->readFile("docs"), fs::filesystem_error);
    // An assertion, because without the pipe the read below would throw for a missing file and
    // prove nothing. Opening a pipe for reading normally blocks until a writer appears.
    ASSERT_EQ(::mkfifo((ws / "pipe").c_str(), 0600), 0);
    EXPECT_THROW(agent->readFile("pipe"), fs::filesystem_error);  // refused, never waited on
}
