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

}  // namespace
}  // namespace zorvy
