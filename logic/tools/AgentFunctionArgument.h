#pragma once
#include <string>

namespace zorvy {

// One argument of a function offered to the model. `type` is shown to the model and not
// interpreted ("string", "integer", "array<string>", ...).
struct AgentFunctionArgument {
    std::string name;
    std::string type;
    bool required = false;
    std::string description;

    bool operator==(const AgentFunctionArgument&) const = default;
};

}  // namespace zorvy
