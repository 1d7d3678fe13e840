#include "common/FileSync.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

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
    };
    const std::vector<Case> cases = {
        {{}, 0, {}},
        {{"sub", "file"}, 0, {"folder sub", "file a.txt"}},
        {{"file", "missing", "sub", "bad"}, ENOENT, {"file a.txt", "folder sub"}},
        {{"bad", "missing"}, EBADF, {}},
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
        EXPECT_EQ(group.wait(), c.result) << c.add.size();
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

}  // namespace
}  // namespace zorvy
