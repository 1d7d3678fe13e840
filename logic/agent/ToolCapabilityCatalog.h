#pragma once
// The tool families the agent can switch on, as 17 fixed capability manifests, matched
// lexically against a user request. The table is built once, thread-safely, on first use and
// never changes; `retrieve` keeps no state and may run on any thread.
#include "agent/ToolSelection.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvy {

struct ToolCapabilityManifest {
    std::string id;       // unique key
    std::string domain;   // kind of work (token matching only)
    std::string service;  // the service or tool doing it (token matching only)
    // The family serving the manifest; absent for capabilities switched on by flags.
    std::optional<ToolSelection> selection;
    std::vector<std::string> phrases;       // wordings naming the service explicitly
    std::vector<std::string> capabilities;  // wordings of what the service does
    int priority = 0;                       // starting score

    bool operator==(const ToolCapabilityManifest&) const = default;
};

struct ToolCapabilityMatch {
    ToolCapabilityManifest manifest;
    int score = 0;

    bool operator==(const ToolCapabilityMatch&) const = default;
};

namespace ToolCapabilityCatalog {

// The 17 manifests in their fixed order.
const std::vector<ToolCapabilityManifest>& manifests();

// The manifests that fit `request`, best first (equal scores by id), at most max(1, limit);
// empty when the normalised request is empty or nothing matches. Never throws.
std::vector<ToolCapabilityMatch> retrieve(std::string_view request, int limit);

}  // namespace ToolCapabilityCatalog
}  // namespace zorvy
