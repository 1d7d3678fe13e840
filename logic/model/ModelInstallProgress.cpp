/*
 * Turns install state and install failures into values that the interface can show. Phases convert
 * to and from fixed strings, a progress record is reduced to a fraction, and one factory per
 * failure builds the matching error. The error constructor is private, so code outside the class
 * gets a new error through these factories, which keep the kind, the sentence and the extra data
 * consistent.
 */
#include "model/ModelInstallProgress.h"

#include "common/PlatformWording.h"

namespace zorvy {

std::string_view rawValue(ModelInstallPhase phase) {
    switch (phase) {
        case ModelInstallPhase::preparing: return "preparing";
        case ModelInstallPhase::downloading: return "downloading";
        case ModelInstallPhase::verifying: return "verifying";
        case ModelInstallPhase::installing: return "installing";
    }
    // Reached only when the value is none of the four enumerators, for example after a cast from
    // an integer.
    return "preparing";
}

std::optional<ModelInstallPhase> modelInstallPhase(std::string_view raw) {
    // Compares against rawValue(), so the spellings live in one place; a new phase must be added
    // to this list as well as to the switch. The match is exact, so "Preparing" gives nothing.
    for (auto phase : {ModelInstallPhase::preparing, ModelInstallPhase::downloading, ModelInstallPhase::verifying,
                       ModelInstallPhase::installing})
        if (rawValue(phase) == raw) return phase;
    return std::nullopt;
}

double ModelInstallProgress::fraction() const {
    // Also keeps a zero total out of the division below.
    if (totalBytes <= 0) return 0;
    // Both sides are converted first, since integer division would turn 3 of 4 bytes into 0
    // instead of 0.75.
    double f = static_cast<double>(completedBytes) / static_cast<double>(totalBytes);
    if (f < 0) return 0;
    if (f > 1) return 1;
    return f;
}

using K = ModelInstallerError::Kind;

ModelInstallerError ModelInstallerError::insufficientSpace(std::int64_t gb) {
    return {K::insufficientSpace, "At least " + std::to_string(gb) + " GB of free disk space is required.", gb};
}
ModelInstallerError ModelInstallerError::downloadFailed(const std::string& path) {
    // The 0 fills the gigabyte field, which has no meaning for the file errors; the path is stored
    // apart from the sentence so that callers need not parse it.
    return {K::downloadFailed, "The model download failed while receiving " + path + ".", 0, path};
}
ModelInstallerError ModelInstallerError::sizeMismatch(const std::string& path) {
    return {K::sizeMismatch, "Downloaded " + path + ", but its size did not match the verified model manifest.", 0, path};
}
ModelInstallerError ModelInstallerError::checksumMismatch(const std::string& path) {
    return {K::checksumMismatch, "Downloaded " + path + ", but its SHA-256 checksum was invalid.", 0, path};
}
ModelInstallerError ModelInstallerError::signatureMismatch(const std::string& path) {
    return {K::signatureMismatch, "Zorvy could not verify the publisher signature for " + path + ".", 0, path};
}
ModelInstallerError ModelInstallerError::incompatibleHardware(std::int64_t gb) {
    return {K::incompatibleHardware, "This model requires at least " + std::to_string(gb) + " GB of memory.", gb};
}
ModelInstallerError ModelInstallerError::invalidSource() {
    return {K::invalidSource, platformWording("The selected folder is not a complete MLX model.")};
}
ModelInstallerError ModelInstallerError::catalogSignatureMismatch() {
    return {K::catalogSignatureMismatch, "Zorvy could not verify the signed model catalog."};
}
ModelInstallerError ModelInstallerError::manifestInvalid() {
    return {K::manifestInvalid, "The Zorvy model manifest is invalid or unavailable."};
}
ModelInstallerError ModelInstallerError::untrustedSource() {
    return {K::untrustedSource, "The model download was redirected to an untrusted server."};
}

}  // namespace zorvy
