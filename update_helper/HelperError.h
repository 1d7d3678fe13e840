#pragma once
#include <stdexcept>
#include <string>

namespace zorvy::update {

// A failure the update helper detects itself; its description is the detail unchanged.
class HelperError : public std::runtime_error {
public:
    explicit HelperError(const std::string& detail) : std::runtime_error(detail) {}
    std::string detail() const { return what(); }
};

}  // namespace zorvy::update
