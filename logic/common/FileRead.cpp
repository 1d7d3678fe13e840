#include "common/FileRead.h"

#include <cerrno>
#include <unistd.h>

namespace zorvy {

int readToEnd(int fd, std::string& bytes, std::size_t limit) {
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0) return 0;
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
        if (bytes.size() > limit) return EFBIG;
    }
}

}  // namespace zorvy
