#pragma once
// Static, strict validation of the signed seals of two bundles.
#include <filesystem>
#include <string>

namespace zorvy::update::UpdateCodeSignatureValidator {

// Returns when both bundles' seals are valid and the candidate satisfies the designated
// requirement of `currentApp`: the same signing identifier, signed by the public key
// built into this program. Throws UpdateSupportError::signature otherwise. Reads (and
// hashes) both bundles whole on the calling thread; changes nothing on disk.
void validateReplacement(const std::filesystem::path& candidate, const std::filesystem::path& currentApp);

// Status codes of the checks and their message texts.
enum Status : int {
    statusOK = 0,
    statusStaticCodeNotFound = -67068,
    statusUnsigned = -67062,
    statusSignatureFailed = -67061,
    statusSignatureMalformed = -67028,
    statusRequirementFailed = -67050,
    statusNoTrustedKey = -67072,
};
// The message of a status; "Security error " + the number for an unknown one.
std::string statusDescription(int status);

}  // namespace zorvy::update::UpdateCodeSignatureValidator
