#pragma once
// Reading an open descriptor to its end, the one loop the stores and tools share.
#include <cstddef>
#include <limits>
#include <string>

namespace zorvy {

// Appends what is left to read of the open descriptor `fd` to `bytes`; a read cut by a
// signal is tried again. Returns 0 at the end, the errno value of a failed read, or EFBIG as
// soon as `bytes` holds more than `limit` bytes (what was read stays in `bytes`).
int readToEnd(int fd, std::string& bytes, std::size_t limit = std::numeric_limits<std::size_t>::max());

}  // namespace zorvy
