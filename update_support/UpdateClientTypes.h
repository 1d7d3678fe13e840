#pragma once
// What the update client's controller, installer and sheet share: the phase of an update
// as the sheet shows it, and the client's own errors with their user-facing texts.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace zorvy::update {

struct UpdateInstallationPhase {
    // Declaration order is the phase order of one installation.
    enum class Kind { failed, ready, downloading, verifying, unpacking, validating, backingUp, restarting };

    Kind kind = Kind::ready;
    std::string message;  // failed only

    static UpdateInstallationPhase failed(std::string text) { return {Kind::failed, std::move(text)}; }
    static UpdateInstallationPhase of(Kind kind) { return {kind, {}}; }

    // True from downloading through restarting.
    bool isBusy() const { return kind != Kind::ready && kind != Kind::failed; }
    // The progress line of a busy phase; nothing for ready and failed.
    std::optional<std::string> statusText() const;
    bool operator==(const UpdateInstallationPhase&) const = default;
};

// A failure the update client detects itself. `what()` is the user-facing description.
class AppUpdateError : public std::exception {
public:
    enum class Kind { response, sizeMismatch, archive, helper, systemVersion, unsafeDownload, checksumMismatch };

    static AppUpdateError response(std::string detail) { return {Kind::response, std::move(detail)}; }
    static AppUpdateError sizeMismatch(std::uint64_t expected, std::uint64_t actual);
    static AppUpdateError archive(std::string detail) { return {Kind::archive, std::move(detail)}; }
    static AppUpdateError helper(std::string detail) { return {Kind::helper, std::move(detail)}; }
    // `minimumVersion`: the manifest's minimum glibc version.
    static AppUpdateError systemVersion(std::string minimumVersion) { return {Kind::systemVersion, std::move(minimumVersion)}; }
    static AppUpdateError unsafeDownload() { return {Kind::unsafeDownload, {}}; }
    static AppUpdateError checksumMismatch() { return {Kind::checksumMismatch, {}}; }

    Kind kind() const { return kind_; }
    // The detail, the minimum version, or "<expected> <actual>" for sizeMismatch.
    const std::string& detail() const { return detail_; }
    const std::string& errorDescription() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

private:
    AppUpdateError(Kind kind, std::string detail);
    Kind kind_;
    std::string detail_;
    std::string description_;
};

}  // namespace zorvy::update
