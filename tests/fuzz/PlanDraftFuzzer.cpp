// Model replies of any bytes must give a validated plan, or fail with the strict decoder's
// error or a GoalPlanningError, and never crash, hang or leak.
#include "goals/GoalPlanningEngine.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string reply(reinterpret_cast<const char*>(data), size);
    // The first byte picks the expected day count, so valid plans of a few days get through.
    const std::int64_t expectedDays = size == 0 ? 1 : 1 + data[0] % 4;
    try {
        const zorvy::GoalPlanDraft draft = zorvy::GoalPlanningEngine::decodeModelDraft(reply, expectedDays);
        if (static_cast<std::int64_t>(draft.days.size()) != expectedDays) std::abort();
        for (const auto& day : draft.days)
            if (day.tasks.empty() || day.tasks.size() > 5) std::abort();
        // A plan that passed must survive its own JSON form unchanged.
        if (zorvy::decodeGoalPlanDraft(zorvy::encodeGoalPlanDraft(draft)) != draft) std::abort();
    } catch (const zorvy::GoalPlanningError&) {
    } catch (const zorvy::GoalPlanDecodingError&) {
    }
    return 0;
}
