#pragma once
// The one error type of the office facade and the Word, presentation and spreadsheet
// engines. The engines throw `invalidCommand` with their own complete messages and
// `unreadable` for missing or damaged parts; the facade throws `unsupported` for an
// extension no engine or conversion handles. what() is the whole user-facing description.
#include <stdexcept>
#include <string>

namespace zorvy::office::OfficeTools {

class OfficeError : public std::runtime_error {
public:
    enum class Kind { unsupported, invalidCommand, unreadable };

    // "Unsupported Office format: {detail}" (a lower-cased extension or other detail).
    static OfficeError unsupported(const std::string& detail);
    // The message alone.
    static OfficeError invalidCommand(const std::string& message);
    // "Could not read Office document: {detail}" (a path or other detail).
    static OfficeError unreadable(const std::string& detail);

    Kind kind() const { return kind_; }
    // The payload: the detail or the message as given.
    const std::string& payload() const { return payload_; }
    std::string description() const { return what(); }

private:
    OfficeError(Kind kind, const std::string& description, std::string payload)
        : std::runtime_error(description), kind_(kind), payload_(std::move(payload)) {}
    Kind kind_;
    std::string payload_;
};

}  // namespace zorvy::office::OfficeTools
