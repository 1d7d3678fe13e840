#pragma once
// What the model installer hands to the interface: its phases, progress records and the
// one error type whose descriptions are the texts the user reads. Plain values; they may
// cross threads.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace zorvy {

enum class ModelInstallPhase { preparing, downloading, verifying, installing };

// "preparing", "downloading", "verifying", "installing".
std::string_view rawValue(ModelInstallPhase phase);
// The phase of a raw value; nothing for any other text.
std::optional<ModelInstallPhase> modelInstallPhase(std::string_view raw);

struct ModelInstallProgress {
    std::int64_t completedBytes = 0;
    std::int64_t totalBytes = 0;  // 0 while the catalogue is fetched
    std::string currentFile;      // a file's path, or "Catalog", the model's folder name, "Complete"
    ModelInstallPhase phase = ModelInstallPhase::preparing;

    // completed / total clamped to [0, 1]; 0 when total is not positive.
    double fraction() const;

    bool operator==(const ModelInstallProgress&) const = default;
};

class ModelInstallerError : public std::runtime_error {
public:
    enum class Kind {
        insufficientSpace,
        downloadFailed,
        sizeMismatch,
        checksumMismatch,
        signatureMismatch,
        incompatibleHardware,
        invalidSource,
        catalogSignatureMismatch,
        manifestInvalid,
        untrustedSource,
    };

    static ModelInstallerError insufficientSpace(std::int64_t requiredGB);
    static ModelInstallerError downloadFailed(const std::string& path);
    static ModelInstallerError sizeMismatch(const std::string& path);
    static ModelInstallerError checksumMismatch(const std::string& path);
    static ModelInstallerError signatureMismatch(const std::string& path);
    static ModelInstallerError incompatibleHardware(std::int64_t requiredGB);
    static ModelInstallerError invalidSource();
    static ModelInstallerError catalogSignatureMismatch();
    static ModelInstallerError manifestInvalid();
    static ModelInstallerError untrustedSource();

    Kind kind() const { return kind_; }
    std::int64_t requiredGB() const { return requiredGB_; }  // insufficientSpace, incompatibleHardware
    const std::string& path() const { return path_; }        // the file cases
    // The text the user sees.
    std::string errorDescription() const { return what(); }

    bool operator==(const ModelInstallerError& o) const {
        return kind_ == o.kind_ && requiredGB_ == o.requiredGB_ && path_ == o.path_;
    }

private:
    ModelInstallerError(Kind kind, const std::string& message, std::int64_t requiredGB = 0, std::string path = {})
        : std::runtime_error(message), kind_(kind), requiredGB_(requiredGB), path_(std::move(path)) {}
    Kind kind_;
    std::int64_t requiredGB_;
    std::string path_;
};

}  // namespace zorvy
