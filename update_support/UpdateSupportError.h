#pragma once
// The one error type of the update-support module, and the decoding error of its JSON
// formats.
#include <stdexcept>
#include <string>
#include <vector>

namespace zorvy::update {

// A failure of one of the module's own rules. `what()` is the `errorDescription`.
class UpdateSupportError : public std::exception {
public:
    enum class Kind { invalidManifest, invalidBundle, signature, health };

    UpdateSupportError(Kind kind, std::string detail);
    static UpdateSupportError invalidManifest(std::string detail) { return {Kind::invalidManifest, std::move(detail)}; }
    static UpdateSupportError invalidBundle(std::string detail) { return {Kind::invalidBundle, std::move(detail)}; }
    static UpdateSupportError signature(std::string detail) { return {Kind::signature, std::move(detail)}; }
    static UpdateSupportError health(std::string detail) { return {Kind::health, std::move(detail)}; }

    Kind kind() const { return kind_; }
    const std::string& detail() const { return detail_; }
    // The case's fixed prefix directly followed by the detail.
    const std::string& errorDescription() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

private:
    Kind kind_;
    std::string detail_;
    std::string description_;
};

// A JSON document that does not have the shape of the type being decoded (missing key,
// wrong type, null, invalid text). `what()` is the debug description.
class UpdateDecodingError : public std::runtime_error {
public:
    enum class Kind { keyNotFound, typeMismatch, valueNotFound, dataCorrupted };

    UpdateDecodingError(Kind kind, std::vector<std::string> codingPath, std::string debugDescription);
    Kind kind() const { return kind_; }
    const std::vector<std::string>& codingPath() const { return codingPath_; }
    const std::string& debugDescription() const { return debugDescription_; }

private:
    Kind kind_;
    std::vector<std::string> codingPath_;
    std::string debugDescription_;
};

}  // namespace zorvy::update
