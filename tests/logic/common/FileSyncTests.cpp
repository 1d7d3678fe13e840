#include "common/FileSync.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

namespace zorvy {
namespace {

namespace fs = std::filesystem;
using fileSync::SyncEvent;

TEST(FileSync, ReportsEachFlushByKindOnlyWhileObserved) {
    testing::TempDir tmp;
    testing::writeFile(tmp / "a.txt", "x");
    std::vector<std::string> seen;
    const int file = ::open((tmp / "a.txt").c_str(), O_RDONLY | O_CLOEXEC);
    const int folder = ::open(tmp.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    {
        fileSync::ScopedSyncObserver observer([&](const SyncEvent& e) {
            seen.push_back((e.kind == SyncEvent::Kind::file ? "file " : "folder ") + e.path.filename().string());
        });
        EXPECT_EQ(fileSync::syncDescriptor(file, tmp / "a.txt"), 0);
        EXPECT_EQ(fileSync::syncDescriptor(folder, tmp / "dir"), 0);  // a folder descriptor is a folder flush
        EXPECT_EQ(fileSync::syncFolder(tmp / "missing"), ENOENT);     // failures are returned, not reported
        EXPECT_EQ(fileSync::syncDescriptor(-1, tmp / "bad"), EBADF);
    }
    EXPECT_EQ(fileSync::syncFolder(tmp.path()), 0);  // no observer any more
    ::close(file);
    ::close(folder);
    EXPECT_EQ(seen, (std::vector<std::string>{"file a.txt", "folder dir"}));
}


// A replacement whose folder can't be flushed after the rename reports the failure and
// leaves the path as it was: the old file put back, a new one removed, no scratch file.
TEST(FileSync, AReplacementThatCannotBeMadeDurableLeavesThePathAsItWas) {
    testing::TempDir tmp;
    const auto entries = [&] {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(tmp.path())) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    testing::writeFile(tmp / "store.json", "old");
    EXPECT_EQ(fileSync::replaceFile(tmp / "store.json", "new", ".store-"), 0);
    EXPECT_EQ(testing::readFile(tmp / "store.json"), "new");
    {
        fileSync::ScopedSyncFailure failing([](const SyncEvent& e) { return e.kind == SyncEvent::Kind::folder ? EIO : 0; });
        EXPECT_EQ(fileSync::replaceFile(tmp / "store.json", "newer", ".store-"), EIO);
        EXPECT_EQ(fileSync::replaceFile(tmp / "other.json", "first", ".store-"), EIO);
    }
    EXPECT_EQ(testing::readFile(tmp / "store.json"), "new");
    EXPECT_EQ(entries(), std::vector<std::string>{"store.json"});
}


// A group reports its successful flushes once all have finished, in the order they were
// added, and returns the first failure in that order; one that fails to start reports nothing.
TEST(FileSync, AGroupReportsInTheOrderAddedAndReturnsTheFirstFailure) {
    testing::TempDir tmp;
    testing::writeFile(tmp / "a.txt", "x");
    fs::create_directories(tmp / "sub");
    const int file = ::open((tmp / "a.txt").c_str(), O_RDONLY | O_CLOEXEC);
    struct Case {
        std::vector<std::string> add;  // "file", "sub", "missing", "bad"
        int result;
        std::vector<std::string> reported;
        std::string failed;  // the name of the first failure's path
    };
    const std::vector<Case> cases = {
        {{}, 0, {}, ""},
        {{"sub", "file"}, 0, {"folder sub", "file a.txt"}, ""},
        {{"file", "missing", "sub", "bad"}, ENOENT, {"file a.txt", "folder sub"}, "missing"},
        {{"bad", "missing"}, EBADF, {}, "bad"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> seen;
        fileSync::ScopedSyncObserver observer([&](const SyncEvent& e) {
            seen.push_back((e.kind == SyncEvent::Kind::file ? "file " : "folder ") + e.path.filename().string());
        });
        fileSync::FlushGroup group;
        for (const auto& what : c.add) {
            if (what == "file") group.addDescriptor(file, tmp / "a.txt");
            if (what == "sub") group.addFolder(tmp / "sub");
            if (what == "missing") group.addFolder(tmp / "missing");
            if (what == "bad") group.addDescriptor(-1, tmp / "bad");
        }
        fs::path failed;
        EXPECT_EQ(group.wait(&failed), c.result) << c.add.size();
        EXPECT_EQ(failed.filename().string(), c.failed) << c.add.size();
        EXPECT_EQ(seen, c.reported) << c.add.size();
        EXPECT_EQ(group.wait(), 0);  // a group waited for is empty
    }
    // A group left without waiting still lets its flushes finish.
    {
        fileSync::FlushGroup unfinished;
        unfinished.addDescriptor(file, tmp / "a.txt");
        unfinished.addFolder(tmp / "sub");
    }
    ::close(file);
}

std::size_t openDescriptors() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

// Folder flushes made while a set collects on the thread wait in it, one per folder (however
// it was opened or named), until the set is started in a group; outside the scope, on
// another thread, and after it has ended, they are made at once. A set dropped unstarted
// leaves no descriptor open.
TEST(FileSync, FolderFlushesKeptWhileCollectingRunOncePerFolderWhenStarted) {
    testing::TempDir tmp;
    fs::create_directories(tmp / "a");
    fs::create_directories(tmp / "b");
    fs::create_symlink(tmp / "a", tmp / "link-to-a");
    std::vector<std::string> seen;
    fileSync::ScopedSyncObserver observer([&](const SyncEvent& e) {
        seen.push_back((e.kind == SyncEvent::Kind::file ? "file " : "folder ") + e.path.filename().string());
    });
    auto flushFolder = [&](const fs::path& named) {
        const int fd = ::open(named.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        EXPECT_GE(fd, 0) << named;
        const int result = fileSync::syncFolderOrDefer(fd, named);
        ::close(fd);  // the set keeps a descriptor of its own
        return result;
    };
    const std::size_t descriptorsBefore = openDescriptors();
    {
        fileSync::DeferredFolderFlushes kept;
        EXPECT_EQ(flushFolder(tmp / "a"), 0);
        EXPECT_EQ(seen, (std::vector<std::string>{"folder a"}));  // no set collects yet
        seen.clear();
        {
            fileSync::DeferredFolderFlushes::Collecting collecting(kept);
            for (const auto& named : {tmp / "a", tmp / "b", tmp / "link-to-a", tmp / "b" / ".." / "a"})
                EXPECT_EQ(flushFolder(named), 0) << named;
            std::thread other([&] { EXPECT_EQ(flushFolder(tmp / "b"), 0); });
            other.join();
            EXPECT_EQ(seen, (std::vector<std::string>{"folder b"}));  // the other thread's, at once
            seen.clear();
            {
                fileSync::DeferredFolderFlushes inner;
                fileSync::DeferredFolderFlushes::Collecting nested(inner);
                EXPECT_EQ(flushFolder(tmp / "b"), 0);
                EXPECT_EQ(inner.size(), 1u);
            }
            EXPECT_EQ(flushFolder(tmp / "b"), 0);  // the outer set collects again
        }
        EXPECT_EQ(flushFolder(tmp / "b"), 0);
        EXPECT_EQ(seen, (std::vector<std::string>{"folder b"}));
        seen.clear();
        ASSERT_EQ(kept.size(), 2u);
        fileSync::FlushGroup group;
        kept.startIn(group);
        EXPECT_EQ(kept.size(), 0u);
        EXPECT_TRUE(seen.empty());  // reported once the group has been waited for
        EXPECT_EQ(group.wait(), 0);
        EXPECT_EQ(seen, (std::vector<std::string>{"folder a", "folder b"}));
    }
    EXPECT_EQ(openDescriptors(), descriptorsBefore);
    {
        fileSync::DeferredFolderFlushes dropped;
        fileSync::DeferredFolderFlushes::Collecting collecting(dropped);
        EXPECT_EQ(flushFolder(tmp / "a"), 0);
        EXPECT_EQ(dropped.size(), 1u);
    }
    EXPECT_EQ(openDescriptors(), descriptorsBefore);
}

}  // namespace
}  // namespace zorvy
