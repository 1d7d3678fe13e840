#pragma once
// The memory and cache controls of the inference runtime. llama.cpp on the CPU has no
// counterpart to a GPU memory limit, a buffer-cache limit or a cache flush, so these calls
// change nothing; they are kept, at the same points of the engine's life, as a record that
// tests and diagnostics read.
#include <cstdint>
#include <mutex>

namespace zorvy {

class RuntimeMemoryControls {
public:
    struct Record {
        std::int64_t memoryLimitBytes = 0;  // last limit set (0: never)
        std::int64_t cacheLimitBytes = 0;   // last cache limit set (0: never)
        int cacheClears = 0;
        bool operator==(const Record&) const = default;
    };

    static constexpr std::int64_t kCacheLimitBytes = 67'108'864;  // 64 MiB

    void setMemoryLimit(std::int64_t bytes) {
        std::lock_guard lock(mutex_);
        record_.memoryLimitBytes = bytes;
    }
    void setCacheLimit(std::int64_t bytes) {
        std::lock_guard lock(mutex_);
        record_.cacheLimitBytes = bytes;
    }
    void clearCache() {
        std::lock_guard lock(mutex_);
        ++record_.cacheClears;
    }
    Record record() const {
        std::lock_guard lock(mutex_);
        return record_;
    }

    // Three quarters of physical memory (capped at 2^63 − 1), or the device's recommended
    // working set when that is reported (non-zero) and smaller. This platform reports none.
    static std::int64_t memoryLimitBytes(std::uint64_t physicalMemory, std::uint64_t recommendedWorkingSet = 0) {
        constexpr std::uint64_t cap = 0x7FFF'FFFF'FFFF'FFFFull;
        const std::uint64_t ram = physicalMemory > cap ? cap : physicalMemory;
        const std::uint64_t limit = (ram / 4) * 3;
        const std::uint64_t ws = recommendedWorkingSet > cap ? cap : recommendedWorkingSet;
        return static_cast<std::int64_t>(ws == 0 ? limit : (ws < limit ? ws : limit));
    }

private:
    mutable std::mutex mutex_;
    Record record_;
};

}  // namespace zorvy
