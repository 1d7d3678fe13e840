// Crash safety of the journal: a child process runs one journalled operation and is killed
// with SIGKILL at a chosen fault point; the next journalled call must bring the files back
// to the old or the new state, never a mix, and lose no saved copy.
#include "files/FaultPoint.h"
#include "files/FileActionMutations.h"
#include "files/FileBackupStore.h"
#include "files/FileSystemItems.h"

#include "TestSupport.h"
#include "logic/files/FilesTestSupport.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>

using namespace zorvy;
using namespace zorvy::files;

namespace fs = std::filesystem;

namespace {

// Every fault point is tried in the plain build; under AddressSanitizer, whose forked
// children run many times slower, every third.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kPointStride = 3;
#else
constexpr int kPointStride = 1;
#endif

// Fault points seen so far in this process, and the one at which it kills itself.
int gSeen = 0;
int gKillAt = 0;
// With a point name set, a child started with killAt -2 dies at the first point of that name.
const char* gWriteHookPoint = nullptr;
void killAtChosenPoint(const char* point) {
    if (gKillAt == -2 && gWriteHookPoint && std::strcmp(point, gWriteHookPoint) == 0) ::raise(SIGKILL);
    if (++gSeen == gKillAt) ::raise(SIGKILL);
}

// A folder on a memory file system when there is one, so the many flushes stay cheap.
class ScratchFolder {
public:
    ScratchFolder() {
        std::string base = fs::is_directory("/dev/shm") ? "/dev/shm" : fs::temp_directory_path().string();
        std::string templ = base + "/zorvy-crash-XXXXXX";
        if (!::mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
        path_ = templ;
    }
    ~ScratchFolder() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

class JournalCrash : public ::testing::Test {
protected:
    JournalCrash() {
        fs::create_directories(work);
        env.setHome(dir.path() / "home");
        env.set("RERIZ_ODODI_STATE_DIR", (dir.path() / "state").string());
    }

    // Runs `operation` in a child that dies at fault point `killAt` (never, when 0);
    // returns the number of points the child passed when it was not killed, -1 when killed.
    int runChild(int killAt, const std::function<void(FileBackupStore&)>& operation) {
        pid_t pid = ::fork();
        if (pid == 0) {
            gSeen = 0;
            gKillAt = killAt;
            setFaultHook(killAtChosenPoint);
            try {
                FileBackupStore childJournal(env);
                operation(childJournal);
            } catch (...) {
                ::_exit(200);
            }
            ::_exit(gSeen > 199 ? 199 : gSeen);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (WIFSIGNALED(status)) {
            EXPECT_EQ(WTERMSIG(status), SIGKILL);
            return -1;
        }
        EXPECT_TRUE(WIFEXITED(status));
        EXPECT_NE(WEXITSTATUS(status), 200) << "the operation failed in the child";
        return WEXITSTATUS(status);
    }

    // Recovers through the next journalled call and checks the journal's invariants.
    void recoverAndCheck() {
        Summary s = journal.summary(1);
        EXPECT_EQ(s.prepared, 0);
        EXPECT_EQ(s, zorvy::files::testing::countedSummary(journal.allRecords(1)));  // the kept counts hold after the kill
        journal.withExclusiveLock(1, [&] {
            for (const auto& r : journal.allRecords(1))
                for (const auto& snap : r.snapshots)
                    if (snap.kind != SnapshotKind::absent) {
                        EXPECT_NO_THROW(journal.verifiedStoredItem(snap, r));
                    }
        });
        for (const auto& e : fs::directory_iterator(work))
            EXPECT_EQ(e.path().filename().string().find(".zorvy-partial"), std::string::npos) << e.path();
        // No operation folder is left without its record, and nothing is left in the index.
        const fs::path user = dir.path() / "state" / "file_backups" / "users" / "1";
        if (fs::is_directory(user / "operations"))
            for (const auto& e : fs::directory_iterator(user / "operations"))
                if (e.is_directory()) {
                    EXPECT_TRUE(fs::exists(e.path() / "record.json")) << "left behind: " << e.path();
                }
        if (fs::is_directory(user / "pending")) EXPECT_TRUE(fs::is_empty(user / "pending"));
    }

    // The entries of the work folder a file manager shows: those not hidden.
    std::vector<std::string> shownEntries() {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(work))
            if (e.path().filename().string().front() != '.') names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    std::optional<std::string> content(const fs::path& p) {
        if (!itemExists(p)) return std::nullopt;
        return zorvy::testing::readFile(p);
    }

    // Kills `operation` at every one of its fault points in turn; before each run `setUp`
    // puts the files in their starting state. After recovery the file is in the state
    // before or after, and it is the state after only when the newest record committed.
    void crashAtEveryPoint(const std::function<void()>& setUp, const std::function<void(FileBackupStore&)>& operation,
                           const fs::path& file, const std::optional<std::string>& before,
                           const std::optional<std::string>& after) {
        fs::remove_all(dir.path() / "state");
        setUp();
        recoverAndCheck();
        const int points = runChild(0, operation);
        ASSERT_GT(points, 3);
        for (int k = 1; k <= points; k += kPointStride) {
            setUp();
            auto recordsBefore = journal.allRecords(1).size();
            EXPECT_EQ(runChild(k, operation), -1) << "point " << k;
            recoverAndCheck();
            auto now = content(file);
            EXPECT_TRUE(now == before || now == after) << "point " << k << ": mixed content";
            auto records = journal.allRecords(1);
            bool committed = records.size() > recordsBefore && records[0].status == RecordStatus::committed &&
                             records[0].eligibleForUndo;
            if (before != after) {
                EXPECT_EQ(now == after, committed) << "point " << k;
            }
        }
    }

    // Kills `operation` at point 1, 1 + stride, ... until a run gets through without being
    // killed; `setUp` runs before and `check` after each killed run's recovery.
    void killUntilDone(const std::function<void()>& setUp, const std::function<void(FileBackupStore&)>& operation,
                       const std::function<void(int)>& check) {
        for (int k = 1; k < 200; k += kPointStride) {
            setUp();
            if (runChild(k, operation) != -1) return;
            recoverAndCheck();
            check(k);
        }
        ADD_FAILURE() << "the operation never got through";
    }

    ScratchFolder dir;
    fs::path work = dir.path() / "work";
    FakeEnvironment env;
    FileBackupStore journal{env};
};

std::string bytes(char c, std::size_t n = 65536) { return std::string(n, c); }

}  // namespace

TEST_F(JournalCrash, WriteAppendCreateAndDeleteSurviveAKillAtEveryPoint) {
    const fs::path file = work / "data.bin";
    auto resetTo = [&](std::optional<std::string> start) {
        return [this, file, start] {
            removeItem(file);
            if (start) zorvy::testing::writeFile(file, *start);
        };
    };
    auto journalled = [file](const std::string& name, std::function<void()> step) {
        return [file, name, step](FileBackupStore& j) {
            j.perform(1, name, FileActionMutations::withScratchPaths({file}), step);
        };
    };
    crashAtEveryPoint(resetTo(bytes('a')),
                      journalled("write", [this, file] { FileActionMutations::writeTextStep(work, file, bytes('b')); }), file,
                      bytes('a'), bytes('b'));
    crashAtEveryPoint(resetTo(bytes('a')),
                      journalled("append", [this, file] { FileActionMutations::appendStep(work, file, bytes('c', 1000), true); }),
                      file, bytes('a'), bytes('a') + bytes('c', 1000));
    crashAtEveryPoint(resetTo(std::nullopt),
                      journalled("write", [this, file] { FileActionMutations::writeTextStep(work, file, bytes('n')); }), file,
                      std::nullopt, bytes('n'));
    crashAtEveryPoint(resetTo(bytes('d')), journalled("delete", [this, file] { FileActionMutations::deleteStep(work, file); }),
                      file, bytes('d'), std::nullopt);
    // The tool's write, its bytes staged while the saved copy flushes: over a file and new.
    auto staged = [this, file](const std::string& content) {
        return [this, file, content](FileBackupStore& j) {
            StagedFile ahead;
            j.performStaged(
                1, "write", FileActionMutations::withScratchPaths({file}),
                [&] { ahead = FileActionMutations::stageText(work, file, content); },
                [&] { FileActionMutations::writeTextStep(work, file, content, ahead); });
        };
    };
    crashAtEveryPoint(resetTo(bytes('a')), staged(bytes('s')), file, bytes('a'), bytes('s'));
    crashAtEveryPoint(resetTo(std::nullopt), staged(bytes('t')), file, std::nullopt, bytes('t'));
    // The tool's edit, its edited bytes staged the same way.
    const std::string text = bytes('a') + "old line" + bytes('z', 100);
    const std::string edited = bytes('a') + "new line" + bytes('z', 100);
    crashAtEveryPoint(resetTo(text),
                      [this, file, text](FileBackupStore& j) {
                          FileActionMutations::StagedEdit ahead;
                          j.performStaged(
                              1, "edit", FileActionMutations::withScratchPaths({file}),
                              [&] {
                                  ahead = FileActionMutations::stageEdit(
                                      work, file, text, *FileActionMutations::editedText(text, "old", "new"));
                              },
                              [&] { FileActionMutations::editStep(work, file, "old", "new", ahead); });
                      },
                      file, text, edited);
}

TEST_F(JournalCrash, UndoAndRedoSurviveAKillAtEveryPoint) {
    const fs::path file = work / "notes.txt";
    auto any = [](const std::vector<fs::path>&) { return true; };
    // Starting state for undo: one committed write from "old" to "new".
    auto committedWrite = [&] {
        journal.summary(1);
        fs::remove_all(dir.path() / "state");
        zorvy::testing::writeFile(file, "old");
        journal.perform(1, "write", {file}, [&] { zorvy::testing::writeFile(file, "new"); });
    };
    auto oldOrNew = [&](int k) {
        auto now = content(file);
        EXPECT_TRUE(now == std::optional<std::string>("old") || now == std::optional<std::string>("new")) << k;
    };
    killUntilDone(committedWrite, [&](FileBackupStore& j) { j.undo(1, std::nullopt, any); }, oldOrNew);
    auto undoneWrite = [&] {
        committedWrite();
        journal.undo(1, std::nullopt, any);
    };
    killUntilDone(undoneWrite, [&](FileBackupStore& j) { j.redo(1, std::nullopt, any); }, [&](int k) {
        oldOrNew(k);
        // Whatever happened, the change can still be taken back or re-applied.
        try {
            journal.undo(1, std::nullopt, any);
        } catch (const BackupError&) {
            EXPECT_NO_THROW(journal.redo(1, std::nullopt, any)) << k;
        }
    });
}

TEST_F(JournalCrash, AKillDuringRecoveryIsRecoveredByTheNextCall) {
    const fs::path file = work / "a.txt";
    const fs::path folder = work / "tree";
    auto setUp = [&] {
        journal.summary(1);
        removeItem(folder);
        zorvy::testing::writeFile(file, "old");
        zorvy::testing::writeFile(folder / "inner.txt", "inner");
    };
    setUp();
    // Interrupted mutation: the new bytes are in place, the record is still prepared.
    auto interrupted = [&](FileBackupStore& j) {
        j.perform(1, "write", FileActionMutations::withScratchPaths({file, folder}), [&] {
            removeItem(folder);
            FileActionMutations::writeTextStep(work, file, "new");
            ::raise(SIGKILL);
        });
    };
    auto recovery = [&](FileBackupStore& j) { j.summary(1); };
    killUntilDone(
        [&] {
            setUp();
            EXPECT_EQ(runChild(0, interrupted), -1);
        },
        recovery,
        [&](int k) {
            EXPECT_EQ(zorvy::testing::readFile(file), "old") << k;
            EXPECT_EQ(zorvy::testing::readFile(folder / "inner.txt"), "inner") << k;
        });
}

TEST_F(JournalCrash, TwoProcessesMutatingOneFolderAreSerialised) {
    const fs::path log = work / "log.txt";
    auto worker = [&](char tag) {
        return [&, tag](FileBackupStore& j) {
            for (int i = 0; i < 15; ++i) {
                j.perform(1, "append", {log}, [&] {
                    { std::ofstream(log, std::ios::app) << "begin " << tag << "\n"; }
                    ::usleep(1000);
                    { std::ofstream(log, std::ios::app) << "end " << tag << "\n"; }
                });
            }
        };
    };
    // A child process running worker `tag` over its own journal object; exits 0 when done.
    auto spawn = [&](char tag) {
        pid_t pid = ::fork();
        if (pid == 0) {
            try {
                FileBackupStore j(env);
                worker(tag)(j);
            } catch (...) {
                ::_exit(1);
            }
            ::_exit(0);
        }
        return pid;
    };
    pid_t a = spawn('A');
    pid_t b = spawn('B');
    int sa = 0, sb = 0;
    ::waitpid(a, &sa, 0);
    ::waitpid(b, &sb, 0);
    ASSERT_TRUE(WIFEXITED(sa) && WEXITSTATUS(sa) == 0);
    ASSERT_TRUE(WIFEXITED(sb) && WEXITSTATUS(sb) == 0);
    std::ifstream in(log);
    std::string line, open;
    int pairs = 0;
    while (std::getline(in, line)) {
        if (open.empty()) {
            ASSERT_EQ(line.rfind("begin ", 0), 0u) << "interleaved: " << line;
            open = line.substr(6);
        } else {
            ASSERT_EQ(line, "end " + open) << "interleaved";
            open.clear();
            ++pairs;
        }
    }
    EXPECT_EQ(pairs, 30);
    EXPECT_EQ(journal.summary(1).committed, 30);
}

// Killed at any point of an undo or a redo, the file a reader finds in the folder is the
// version before or after, never missing or part-copied, and nothing else shows there; after
// recovery the journal agrees with the file: the next undo or redo really changes it.
TEST_F(JournalCrash, UndoAndRedoKilledAnywhereNeverShowATornFileAndLeaveTheJournalAgreeing) {
    const fs::path file = work / "notes.txt";
    const std::string v1 = bytes('1', 1 << 18);
    const std::string v2 = bytes('2', 1 << 18) + "!";
    auto any = [](const std::vector<fs::path>&) { return true; };
    // A created file overwritten once, so an undo that went a step too far would delete it.
    auto overwritten = [&] {
        journal.summary(1);
        fs::remove_all(dir.path() / "state");
        removeItem(file);
        journal.perform(1, "write", FileActionMutations::withScratchPaths({file}),
                        [&] { FileActionMutations::writeTextStep(work, file, v1); });
        journal.perform(1, "write", FileActionMutations::withScratchPaths({file}),
                        [&] { FileActionMutations::writeTextStep(work, file, v2); });
    };
    auto undone = [&] {
        overwritten();
        journal.undo(1, std::nullopt, any);
    };
    const std::pair<std::function<void()>, std::function<void(FileBackupStore&)>> runs[] = {
        {overwritten, [&](FileBackupStore& j) { j.undo(1, std::nullopt, any); }},
        {undone, [&](FileBackupStore& j) { j.redo(1, std::nullopt, any); }},
    };
    for (const auto& [setUp, operation] : runs) {
        for (int k = 1; k < 400; k += kPointStride) {
            setUp();
            const bool killed = runChild(k, operation) == -1;
            // What another program reading the folder sees before anything recovers it.
            const auto seen = content(file);
            EXPECT_TRUE(seen == v1 || seen == v2) << "point " << k << ": "
                                                   << (seen ? std::to_string(seen->size()) + " bytes" : "missing");
            EXPECT_EQ(shownEntries(), std::vector<std::string>{"notes.txt"}) << "point " << k;
            recoverAndCheck();
            const auto now = content(file);
            ASSERT_TRUE(now == v1 || now == v2) << "point " << k;
            if (now == v2) {
                EXPECT_NO_THROW(journal.undo(1, std::nullopt, any)) << "point " << k;
                EXPECT_EQ(content(file), v1) << "point " << k << ": the undo claimed a change it did not make";
                EXPECT_NO_THROW(journal.redo(1, std::nullopt, any)) << "point " << k;
                EXPECT_EQ(content(file), v2) << "point " << k;
            } else {
                EXPECT_NO_THROW(journal.redo(1, std::nullopt, any)) << "point " << k << ": the journal is a step behind";
                EXPECT_EQ(content(file), v2) << "point " << k << ": the redo claimed a change it did not make";
                EXPECT_NO_THROW(journal.undo(1, std::nullopt, any)) << "point " << k;
                EXPECT_EQ(content(file), v1) << "point " << k;
            }
            if (!killed) break;
        }
    }
}

// The kept summary is removed before a record changes: a call stopped after changing one
// leaves no summary that still counts it as it was. Here a recovery that marks an
// interrupted change rolled back is stopped before it could write the summary again.
TEST_F(JournalCrash, AStopAfterARecordChangedLeavesNoSummaryCountingItAsItWas) {
    const fs::path file = work / "a.txt";
    zorvy::testing::writeFile(file, "old");
    journal.summary(1);
    // Interrupted: the record stays prepared.
    EXPECT_EQ(runChild(0,
                       [&](FileBackupStore& j) {
                           j.perform(1, "write", {file}, [&] {
                               zorvy::testing::writeFile(file, "new");
                               ::raise(SIGKILL);
                           });
                       }),
              -1);
    // A journal whose guard refuses the path counts it as prepared and keeps those counts.
    FileBackupStore refusing(env, [](const fs::path&) { return false; });
    EXPECT_EQ(refusing.summary(1).prepared, 1);
    ASSERT_TRUE(fs::exists(dir.path() / "state" / "file_backups" / "users" / "1" / "operations" / ".summary"));
    // The next call rolls it back and is stopped right after the record's write.
    gWriteHookPoint = "record.written";
    EXPECT_EQ(runChild(-2, [&](FileBackupStore& j) { j.summary(1); }), -1);
    gWriteHookPoint = nullptr;
    const Summary s = journal.summary(1);
    EXPECT_EQ(s.prepared, 0);
    EXPECT_EQ(s.rolledBack, 1);
    EXPECT_EQ(s, zorvy::files::testing::countedSummary(journal.allRecords(1)));
    EXPECT_EQ(zorvy::testing::readFile(file), "old");
}
