#pragma once
#include <cstdint>
#include <string>

namespace zorvy {

// A file a tool produced, shown as a file card.
struct AgentArtifact {
    std::string id;  // UUID text
    std::string path;
    std::string name;
    std::int64_t sizeBytes = 0;

    bool operator==(const AgentArtifact&) const = default;
};

}  // namespace zorvy
