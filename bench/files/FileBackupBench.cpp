// Cost of the backup journal: a journalled 1 MB write against a plain write with fsync and
// against the same atomic write without the journal,
// one small journalled write and the summary in a journal of 1 and of 50,000 records (each
// should cost the same at both sizes), the first summary after 1,000 and 10,000 changes the
// journal wrote itself, undo of the newest of 1,000 journalled changes, and the file tool's
// own write and edit of a 4 MB text (the answer's text included) against a plain 4 MB write
// with fsync.
#include "common/Environment.h"
#include "files/BackupRecord.h"
#include "files/FileActionMutations.h"
#include "files/FileBackupStore.h"
#include "files/FileMutatingOperations.h"
#include "files/FileSystemItems.h"
#include "files/FolderGrants.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace fs = std::filesystem;
using namespace zorvy;
using namespace zorvy::files;

namespace {

// A fresh folder on the system's temporary file system, removed afterwards.
struct BenchFolder {
    BenchFolder() {
        std::string templ = (fs::temp_directory_path() / "zorvy-bench-XXXXXX").string();
        if (!::mkdtemp(templ.data())) std::abort();
        path = templ;
        fs::create_directories(path / "work");
        env.setHome(path / "home");
        env.set("RERIZ_ODODI_STATE_DIR", (path / "state").string());
    }
    ~BenchFolder() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    fs::path path;
    FakeEnvironment env;
};

// Removes the journal a run left and flushes its folder, so the file system's own work for
// the removal (its journal commit, and the discard of the freed blocks on a disk mounted
// with discard) is done before the clock runs again instead of in the next write's first
// flush.
void removeJournal(const BenchFolder& folder) {
    std::error_code ec;
    fs::remove_all(folder.path / "state", ec);
    const int fd = ::open(folder.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        (void)::fsync(fd);
        ::close(fd);
    }
}

const std::string& megabyte() {
    static const std::string data = [] {
        std::string s(1 << 20, '\0');
        for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>('a' + (i * 7919) % 26);
        return s;
    }();
    return data;
}

void BM_PlainWriteWithFsync(benchmark::State& state) {
    BenchFolder folder;
    const fs::path file = folder.path / "work" / "data.bin";
    for (auto _ : state) {
        int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (::write(fd, megabyte().data(), megabyte().size()) != static_cast<ssize_t>(megabyte().size())) std::abort();
        ::fsync(fd);
        ::close(fd);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * megabyte().size()));
}
BENCHMARK(BM_PlainWriteWithFsync)->Unit(benchmark::kMillisecond);

// The same write as the journalled one below without the journal: the tool's own atomic
// replacement (a scratch file written and flushed, renamed over the file, the folder flushed).
void BM_ToolWriteWithoutJournal(benchmark::State& state) {
    BenchFolder folder;
    const fs::path file = folder.path / "work" / "data.bin";
    FileActionMutations::writeTextStep(file.parent_path(), file, megabyte());
    for (auto _ : state) FileActionMutations::writeTextStep(file.parent_path(), file, megabyte());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * megabyte().size()));
}
BENCHMARK(BM_ToolWriteWithoutJournal)->Unit(benchmark::kMillisecond);

// Overwrites an existing 1 MB file through the journal: snapshot, record, atomic write, commit.
void BM_JournalledWrite1MB(benchmark::State& state) {
    BenchFolder folder;
    FileBackupStore journal(folder.env);
    const fs::path file = folder.path / "work" / "data.bin";
    FileActionMutations::writeTextStep(file.parent_path(), file, megabyte());
    for (auto _ : state) {
        state.PauseTiming();
        removeJournal(folder);  // the cost of one write, not of a growing journal
        state.ResumeTiming();
        journal.perform(1, "write", FileActionMutations::withScratchPaths({file}),
                        [&] { FileActionMutations::writeTextStep(file.parent_path(), file, megabyte()); });
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * megabyte().size()));
}
BENCHMARK(BM_JournalledWrite1MB)->Unit(benchmark::kMillisecond);

// Fills the journal with `count` committed records of `file`: one journalled write, the rest
// written directly, as many earlier changes would have left them.
void fillJournal(FileBackupStore& journal, const fs::path& file, std::int64_t count) {
    FileActionMutations::writeTextStep(file.parent_path(), file, "seed");
    journal.perform(1, "write", {file}, [&] { FileActionMutations::writeTextStep(file.parent_path(), file, "0"); });
    Record model = journal.allRecords(1).at(0);
    for (std::int64_t i = 1; i < count; ++i) {
        Record r = model;
        r.id = journal.operationID();
        const fs::path op = journal.operationRoot(1, r.id);
        fs::create_directories(op);
        fs::copy_file(journal.operationRoot(1, model.id) / "snapshot-0", op / "snapshot-0");
        const std::string text = encodeRecordText(r);
        const int fd = ::open((op / "record.json").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) std::abort();
        ::close(fd);
    }
}

// A small journalled write in a journal already holding `state.range(0)` committed records.
void BM_JournalledWriteInJournalOf(benchmark::State& state) {
    BenchFolder folder;
    FileBackupStore journal(folder.env);
    const fs::path file = folder.path / "work" / "note.txt";
    fillJournal(journal, file, state.range(0));
    const std::string content(1024, 'x');
    for (auto _ : state)
        journal.perform(1, "write", {file}, [&] { FileActionMutations::writeTextStep(file.parent_path(), file, content); });
    state.counters["records"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_JournalledWriteInJournalOf)->Arg(1)->Arg(50000)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The summary (backup_status) right after a small journalled write (not timed), in a journal
// of `state.range(0)` records: the two should cost the same.
void BM_SummaryInJournalOf(benchmark::State& state) {
    BenchFolder folder;
    FileBackupStore journal(folder.env);
    const fs::path file = folder.path / "work" / "note.txt";
    fillJournal(journal, file, state.range(0));
    // The records written directly were never counted: the first summary counts them all
    // once, as it would in a journal an older version left.
    journal.summary(1);
    const std::string content(1024, 'x');
    std::int64_t committed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        journal.perform(1, "write", {file}, [&] { FileActionMutations::writeTextStep(file.parent_path(), file, content); });
        state.ResumeTiming();
        committed = journal.summary(1).committed;
    }
    if (committed < state.range(0)) state.SkipWithError("the summary did not count every record");
    state.counters["records"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_SummaryInJournalOf)->Arg(1)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(50);

// Undo of the newest change in a journal of 1,000 committed changes (each undo lists the
// records and decodes them newest first up to the one it takes back).
void BM_UndoLastOf1000(benchmark::State& state) {
    BenchFolder folder;
    FileBackupStore journal(folder.env);
    for (int i = 0; i < 1000; ++i) {
        const fs::path file = folder.path / "work" / ("f" + std::to_string(i % 50) + ".txt");
        journal.perform(1, "write", {file}, [&] { FileActionMutations::writeTextStep(file.parent_path(), file, std::to_string(i)); });
    }
    auto any = [](const std::vector<fs::path>&) { return true; };
    for (auto _ : state) {
        journal.undo(1, std::nullopt, any);
        state.PauseTiming();
        journal.redo(1, std::nullopt, any);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_UndoLastOf1000)->Unit(benchmark::kMillisecond)->Iterations(20);

// The first summary once `state.range(0)` changes were journalled, each counted as it was
// written: it reads no record back.
void BM_FirstSummaryAfter(benchmark::State& state) {
    // The folder of the last run is removed before the next one is filled, untimed.
    std::optional<BenchFolder> folder;
    for (auto _ : state) {
        state.PauseTiming();
        folder.reset();
        folder.emplace();
        FileBackupStore journal(folder->env);
        const fs::path file = folder->path / "work" / "note.txt";
        for (std::int64_t i = 0; i < state.range(0); ++i)
            journal.perform(1, "write", {file}, [&] { FileActionMutations::writeTextStep(file.parent_path(), file, std::to_string(i)); });
        state.ResumeTiming();
        if (journal.summary(1).committed != state.range(0)) state.SkipWithError("the summary did not count every record");
    }
    state.counters["records"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_FirstSummaryAfter)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);

// 4 MB of text: ASCII, or Cyrillic (two bytes a letter, the composed form) with the same size.
const std::string& fourMegabytes(bool cyrillic) {
    static const std::string ascii = [] {
        std::string s;
        while (s.size() < (4u << 20)) s += "The quick brown fox jumps over the lazy dog " + std::to_string(s.size()) + "\n";
        return s;
    }();
    static const std::string russian = [] {
        std::string s;
        while (s.size() < (4u << 20)) s += "Съешь же ещё этих мягких французских булок " + std::to_string(s.size()) + "\n";
        return s;
    }();
    return cyrillic ? russian : ascii;
}

void BM_PlainWrite4MBWithFsync(benchmark::State& state) {
    BenchFolder folder;
    const fs::path file = folder.path / "work" / "data.txt";
    const std::string& data = fourMegabytes(false);
    for (auto _ : state) {
        int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (::write(fd, data.data(), data.size()) != static_cast<ssize_t>(data.size())) std::abort();
        ::fsync(fd);
        ::close(fd);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_PlainWrite4MBWithFsync)->Unit(benchmark::kMillisecond);

// One granted work folder in memory.
class OneFolder : public GrantedFolderStore {
public:
    explicit OneFolder(fs::path folder) : folder_(std::move(folder)) {}
    std::vector<std::string> grantedFolders(std::int64_t) override { return {folder_.string()}; }
    void grantFolder(std::int64_t, const std::string&) override {}
    void revokeFolder(std::int64_t, const std::string&) override {}

private:
    fs::path folder_;
};

// The file tool's write over an existing 4 MB file (argument 1: Cyrillic text), answer and
// all, in a journal emptied before each run.
void BM_ToolWrite4MB(benchmark::State& state) {
    BenchFolder folder;
    const fs::path work = folder.path / "work";
    OneFolder grantsStore(work);
    FolderGrants grants(grantsStore, 1, folder.env);
    FileBackupStore journal(folder.env);
    FileToolContext context{grants, journal};
    const FileMutatingOperations operations(context);
    const fs::path file = work / "data.txt";
    const Json content = fourMegabytes(state.range(0) == 1);
    FileActionMutations::writeTextStep(work, file, "seed");
    for (auto _ : state) {
        state.PauseTiming();
        removeJournal(folder);
        state.ResumeTiming();
        benchmark::DoNotOptimize(operations.writeOperation(file, work, &content, true));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * content.get<std::string>().size()));
}
BENCHMARK(BM_ToolWrite4MB)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The file tool's edit of one line near the end of a 4 MB file (argument 1: Cyrillic text).
void BM_ToolEdit4MB(benchmark::State& state) {
    BenchFolder folder;
    const fs::path work = folder.path / "work";
    OneFolder grantsStore(work);
    FolderGrants grants(grantsStore, 1, folder.env);
    FileBackupStore journal(folder.env);
    FileToolContext context{grants, journal};
    const FileMutatingOperations operations(context);
    const fs::path file = work / "data.txt";
    const std::string text = fourMegabytes(state.range(0) == 1) + "the last line\n";
    const Json oldText = "the last line";
    const Json newText = "the final line";
    for (auto _ : state) {
        state.PauseTiming();
        FileActionMutations::writeTextStep(work, file, text);
        removeJournal(folder);
        state.ResumeTiming();
        benchmark::DoNotOptimize(operations.editOperation(file, work, &oldText, &newText));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ToolEdit4MB)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
