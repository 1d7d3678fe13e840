/*
 * Converts activity kinds and states to and from their text names through two tables indexed by
 * enumerator value.
 */
#include "agent/AgentActivity.h"

namespace zorvy {

namespace {
// A name's position is its enumerator's value, so reordering either side alone changes meanings;
// the loop bounds 5 and 3 must match the table lengths.
constexpr const char* kKinds[] = {"model", "file", "terminal", "reminder", "integration"};
constexpr const char* kStates[] = {"running", "completed", "failed"};
}  // namespace

// The match is exact and case-sensitive; unknown text gives nullopt.
std::optional<AgentActivityKind> agentActivityKind(std::string_view raw) {
    for (int i = 0; i < 5; ++i)
        if (raw == kKinds[i]) return static_cast<AgentActivityKind>(i);
    return std::nullopt;
}

std::optional<AgentActivityState> agentActivityState(std::string_view raw) {
    for (int i = 0; i < 3; ++i)
        if (raw == kStates[i]) return static_cast<AgentActivityState>(i);
    return std::nullopt;
}

std::string rawValue(AgentActivityKind kind) { return kKinds[static_cast<int>(kind)]; }
std::string rawValue(AgentActivityState state) { return kStates[static_cast<int>(state)]; }

}  // namespace zorvy
