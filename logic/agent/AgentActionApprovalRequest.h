#pragma once
#include <map>
#include <string>

namespace zorvy {

// A confirmation card for one mutating tool call; the waiting turn is resumed by `id` with
// the edited `fields` or a cancel.
struct AgentActionApprovalRequest {
    std::string id;  // UUID text
    std::string title;
    std::string summary;
    // The call's editable values, shown as labelled inputs.
    std::map<std::string, std::string> fields;
    // True when the proposed operation removes something.
    bool destructive = false;
    // Every other argument the call acts on, shown read-only so nothing runs unseen.
    std::map<std::string, std::string> readOnlyFields;

    bool operator==(const AgentActionApprovalRequest&) const = default;
};

}  // namespace zorvy
