#pragma once
#include <string>

namespace zorvy {

// A folder the user is asked to grant; the waiting turn is resumed by `id`.
struct AgentPermissionRequest {
    std::string id;  // UUID text
    std::string folder;
    std::string message;

    bool operator==(const AgentPermissionRequest&) const = default;
};

}  // namespace zorvy
