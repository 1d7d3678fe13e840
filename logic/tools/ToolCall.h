#pragma once
#include "common/JSONText.h"

#include <string>

namespace zorvy {

// One validated tool call: the canonical tool name chosen by the normaliser that produced
// it and its arguments as the JSON text of one object. Every tool normaliser returns one.
struct ToolCall {
    std::string name;
    std::string argumentsJSON;

    ToolCall() = default;
    // Stores both texts exactly as passed.
    ToolCall(std::string name, std::string argumentsJSON)
        : name(std::move(name)), argumentsJSON(std::move(argumentsJSON)) {}
    ToolCall(std::string name, const char* argumentsJSON) : ToolCall(std::move(name), std::string(argumentsJSON)) {}
    // Stores the compact, key-sorted encoding of `arguments` ("{}" when it is not an
    // encodable object).
    ToolCall(std::string name, const Json& arguments);

    // The arguments as an object; an empty object when the text is not a JSON object.
    Json arguments() const;
    // Re-encodes the arguments exactly as the map constructor does.
    void setArguments(const Json& arguments);

    bool operator==(const ToolCall&) const = default;
};

}  // namespace zorvy
