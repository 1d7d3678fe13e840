#pragma once
// Planning rules of the goals subsystem that other subsystems consult.
#include "model/RecommendedModel.h"

#include <cstdint>
#include <string>

namespace zorvy {

struct GoalPlanningEngine {
    // The folder key of the model recommended for `totalMemoryBytes` of physical memory
    // (see recommendedModelKey in the model library, which the model catalogue also uses).
    static std::string recommendedModelKey(std::uint64_t totalMemoryBytes) {
        return zorvy::recommendedModelKey(totalMemoryBytes);
    }
};

}  // namespace zorvy
