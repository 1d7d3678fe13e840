#pragma once
#include <stdexcept>
#include <string>

namespace zorvy {

// The one error that every tool-call parser, the router and every tool normaliser throw
// for a malformed or unsupported call. Its message is the whole user- and model-facing text.
class ToolContractError : public std::runtime_error {
public:
    explicit ToolContractError(const std::string& message) : std::runtime_error(message) {}
    std::string message() const { return what(); }
};

}  // namespace zorvy
