#pragma once
// The two refusals of the terminal tool. Each carries one message that is also its
// whole user- and model-facing description.
#include <stdexcept>
#include <string>

namespace zorvy::terminal {

// A call refused by a scope or safety rule.
class TerminalPermissionError : public std::runtime_error {
public:
    explicit TerminalPermissionError(const std::string& message) : std::runtime_error(message) {}
    std::string message() const { return what(); }
};

// A command string the shell cannot run as meant (several commands joined by bare spaces).
class MalformedCommandError : public std::runtime_error {
public:
    explicit MalformedCommandError(const std::string& message) : std::runtime_error(message) {}
    std::string message() const { return what(); }
};

}  // namespace zorvy::terminal
