// Any bytes, read as the JSON arguments of a reminder call and as the user's request: the
// time grammar gives moments inside the calendar or fails with one of its three messages,
// and never crashes or hangs.
#include "common/JSONText.h"
#include "goals/ReminderTools.h"
#include "tools/ToolContractError.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zorvy;
    const std::string input(reinterpret_cast<const char*>(data), size);
    // Wednesday 6 May 2026, 05:30 UTC.
    const Instant now{std::chrono::seconds(1778045400)};
    try {
        const auto moments = ReminderTools::occurrenceTimes(JSONText::parseObject(input), now);
        if (moments.empty() || moments.size() > ReminderTools::maxOccurrences) std::abort();
    } catch (const ToolContractError& e) {
        const std::string m = e.message();
        if (m != ReminderTools::invalidTimeMessage && m != ReminderTools::missingIntervalMessage &&
            m.rfind(ReminderTools::unsupportedUnitPrefix, 0) != 0)
            std::abort();
    }
    (void)ReminderTools::parseTimeFromUserText(input, now);
    return 0;
}
