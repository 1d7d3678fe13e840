#include "common/FileRead.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace zorvy {

int readToEnd(int fd, std::string& bytes, std::size_t limit) {
    constexpr std::size_t kPart = 65536;
    constexpr std::size_t kNoLimit = std::numeric_limits<std::size_t>::max();
    // Read straight into the text's free room: as much as the file holds (and one byte more,
    // so the end needs no second growth), grown when it grows, never far past the limit.
    std::size_t used = bytes.size();
    std::size_t room = kPart;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
        room = std::max(room, static_cast<std::size_t>(st.st_size) + 1);
    const auto capped = [&](std::size_t wanted) {
        if (limit == kNoLimit) return wanted;
        return std::min(wanted, (limit >= used ? limit - used : 0) + 1);
    };
    bytes.resize(used + capped(room));
    for (;;) {
        if (used == bytes.size()) bytes.resize(used + capped(std::max(used, kPart)));
        const ssize_t n = ::read(fd, bytes.data() + used, bytes.size() - used);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            bytes.resize(used);
            return error;
        }
        used += static_cast<std::size_t>(n);
        if (used > limit) {
            bytes.resize(used);
            return EFBIG;
        }
    }
    bytes.resize(used);
    return 0;
}

}  // namespace zorvy
