/*
 * Checks that readToEnd collects a descriptor's bytes up to a limit and returns 0 or an errno
 * value. ChunkedPipe feeds it from a second thread, so the data arrives in pieces and can exceed
 * what a pipe holds at once. Descriptors that cannot be read cover the failures.
 */
#include "common/FileRead.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace zorvy {
namespace {

// A pipe whose writer sends `chunks` one by one and then closes; the read end is returned.
class ChunkedPipe {
public:
    explicit ChunkedPipe(std::vector<std::string> chunks) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2");
        read_ = fds[0];
        // The thread owns the write end and its own copy of the chunks. Closing that end is what
        // lets the reader see the end of the data.
        writer_ = std::thread([fd = fds[1], chunks = std::move(chunks)] {
            for (const auto& chunk : chunks)
                if (::write(fd, chunk.data(), chunk.size()) != static_cast<ssize_t>(chunk.size())) break;
            ::close(fd);
        });
    }
    ~ChunkedPipe() {
        ::close(read_);
        // Joined only after the read end is closed: with nobody reading, a writer blocked on a
        // full pipe would not return and the join would hang.
        writer_.join();
    }
    int fd() const { return read_; }

private:
    int read_ = -1;
    std::thread writer_;
};

TEST(FileRead, ReadsEveryChunkAfterWhatTheCallerHasAndStopsPastTheLimit) {
    const std::string big(70000, 'x');  // more than one read's buffer
    struct Case {
        const char* name;
        std::vector<std::string> chunks;
        std::size_t limit;
        int expected;
        std::size_t atLeast;
    };
    const std::vector<Case> cases = {
        {"empty", {}, 10, 0, 0},
        {"chunks up to the limit", {"ab", "cd", "ef"}, 6, 0, 6},
        {"more than one buffer", {big, "tail"}, big.size() + 4, 0, big.size() + 4},
        {"past the limit", {"abcd", "efgh"}, 5, EFBIG, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = "<";
        {
            ChunkedPipe pipe(c.chunks);
            // One is added for the "<" already in the buffer. In "past the limit" the call gets 6
            // while 8 bytes arrive, hence EFBIG.
            EXPECT_EQ(readToEnd(pipe.fd(), bytes, c.limit + 1), c.expected);
        }
        EXPECT_EQ(bytes.front(), '<');
        // Bytes read before the limit was noticed stay in the buffer: at least 6 of them and the
        // "<" in the EFBIG case.
        EXPECT_GE(bytes.size(), c.atLeast + 1);
        if (c.expected == 0) {
            std::string all = "<";
            for (const auto& chunk : c.chunks) all += chunk;
            EXPECT_EQ(bytes, all);
        }
    }
}

TEST(FileRead, AFailedReadGivesItsErrno) {
    std::string bytes;
    EXPECT_EQ(readToEnd(-1, bytes), EBADF);
    // Opening a folder for reading succeeds; it is the read that fails, with EISDIR.
    const int folder = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    EXPECT_EQ(readToEnd(folder, bytes), EISDIR);
    ::close(folder);
    EXPECT_TRUE(bytes.empty());
}

}  // namespace
}  // namespace zorvy
