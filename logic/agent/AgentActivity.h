#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace zorvy {

// Which family of tool a work-log step belongs to. Raw values are the case names.
enum class AgentActivityKind { model, file, terminal, reminder, integration };
// Raw values are the case names.
enum class AgentActivityState { running, completed, failed };

// Exact, case-sensitive raw value lookups; nothing for any other text.
std::optional<AgentActivityKind> agentActivityKind(std::string_view raw);
std::optional<AgentActivityState> agentActivityState(std::string_view raw);
std::string rawValue(AgentActivityKind kind);
std::string rawValue(AgentActivityState state);

// One step of the work log. The running and the finished report of one step share `id`.
struct AgentActivity {
    std::string id;  // UUID text
    AgentActivityKind kind = AgentActivityKind::model;
    std::string title;
    std::string detail;
    AgentActivityState state = AgentActivityState::running;

    bool operator==(const AgentActivity&) const = default;
};

}  // namespace zorvy
