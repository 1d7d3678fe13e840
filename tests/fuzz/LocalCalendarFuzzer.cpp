// Any bytes read as one calendar file must give occurrences inside the window, each ending
// no earlier than it starts, without a crash, a sanitizer report or a hang.
#include "calendar/LocalCalendarStore.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace std::chrono;
    // 2026-03-02T01:00:00Z and ninety days on.
    const zorvy::Instant from{seconds(1772413200)};
    const zorvy::Instant to = from + hours(24 * 90);
    const auto events = zorvy::calendar::LocalCalendarStore::eventsInText(
        std::string_view(reinterpret_cast<const char*>(data), size), from, to);
    for (const auto& event : events)
        if (event.end < event.start || event.start >= to || (event.end <= from && event.end != event.start))
            std::abort();
    return 0;
}
