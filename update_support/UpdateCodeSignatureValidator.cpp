/*
 * Decides whether an update bundle may replace the current app by checking the seal stored in each
 * bundle. Both seals are loaded first, then the current app is checked against its own seal. Its
 * identifier and the key built into this program then form the requirement the candidate must
 * meet. Rejections are thrown as UpdateSupportError::signature.
 */
#include "update_support/UpdateCodeSignatureValidator.h"

#include "update_support/BundleSeal.h"
#include "update_support/UpdatePaths.h"
#include "update_support/UpdateSigningKey.h"
#include "update_support/UpdateSupportError.h"

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace zorvy::update::UpdateCodeSignatureValidator {

namespace fs = std::filesystem;

namespace {

// A bundle's seal as read from disk, before any check.
struct StaticCode {
    fs::path bundle;
    int status = statusOK;  // statusUnsigned or statusSignatureMalformed when the seal is unusable
    // Always set when status is statusOK; failure() and copyDesignatedRequirement() dereference it
    // on that basis.
    std::optional<BundleSeal::Seal> seal;
};

struct Requirement {
    std::string identifier;
    BundleSeal::PublicKey publicKey{};
};

// Throws only when the bundle folder itself is missing; an absent or unusable seal is recorded in
// status, so that check() can report it with the bundle's label.
StaticCode staticCode(const fs::path& url) {
    StaticCode code;
    code.bundle = UpdatePaths::standardized(url);
    struct stat st {};
    // lstat does not follow a final link, so a symbolic link to a folder is refused too.
    if (::lstat(code.bundle.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        throw UpdateSupportError::signature(statusDescription(statusStaticCodeNotFound));
    const fs::path sealPath = code.bundle / BundleSeal::sealFolder / BundleSeal::sealFileName;
    int fd = ::open(sealPath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        // No such file means unsigned. Other failures count as malformed, including the ELOOP that
        // O_NOFOLLOW gives when the seal file is a link.
        code.status = errno == ENOENT || errno == ENOTDIR ? statusUnsigned : statusSignatureMalformed;
        return code;
    }
    std::string bytes;
    char buffer[65536];
    ssize_t n;
    // Bounds memory: appending stops once 268,435,456 bytes are held, with at most 65,535 more
    // from the last block.
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0 && bytes.size() < (256u << 20))
        bytes.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    // A negative n means a read error, so a partly read seal is not parsed.
    code.seal = n < 0 ? std::nullopt : BundleSeal::parseSeal(bytes);
    if (!code.seal) code.status = statusSignatureMalformed;
    return code;
}

// The reason the code fails, or nothing when it is valid (and satisfies `requirement`).
std::optional<std::string> failure(const StaticCode& code, const std::optional<Requirement>& requirement) {
    if (code.status != statusOK) return statusDescription(code.status);
    const BundleSeal::Seal& seal = *code.seal;
    // The signature comes first, because the comparison below relies on seal.manifest being what
    // the key's holder signed.
    if (!BundleSeal::verifyEd25519(seal.publicKey, seal.manifest, seal.signature))
        return statusDescription(statusSignatureFailed);
    std::string actual;
    try {
        // Rebuilds the manifest from the files on disk. The seal's identifier, version and build
        // go in as well, so the comparison covers them along with the files.
        actual = BundleSeal::canonicalManifest(seal.identifier, seal.version, seal.build, BundleSeal::scan(code.bundle));
    } catch (const BundleSeal::SealViolation& e) {
        // Returned as a reason, not rethrown, so that check() can prefix the label.
        return std::string(e.what());
    } catch (const fs::filesystem_error& e) {
        return std::string(e.what());
    }
    if (auto difference = BundleSeal::firstDifference(seal.manifest, actual)) return difference;
    // A bundle correctly sealed with some other key passes everything above and is stopped here,
    // as is another app's bundle sealed with the right key.
    if (requirement && (seal.identifier != requirement->identifier || seal.publicKey != requirement->publicKey))
        return statusDescription(statusRequirementFailed);
    return std::nullopt;
}

void check(const StaticCode& code, const std::optional<Requirement>& requirement, const std::string& label) {
    if (auto reason = failure(code, requirement)) throw UpdateSupportError::signature(label + ": " + *reason);
}

int copyDesignatedRequirement(const StaticCode& code, Requirement& out) {
    if (code.status != statusOK) return code.status;
    // The key comes from this program, not from the current app's seal; only the identifier is
    // taken from there.
    auto key = BundleSeal::parsePublicKeyHex(trustedUpdateSigningKeyHex());
    if (!key) return statusNoTrustedKey;
    out.identifier = code.seal->identifier;
    out.publicKey = *key;
    return statusOK;
}

}  // namespace

std::string statusDescription(int status) {
    switch (status) {
    case statusStaticCodeNotFound: return "the code on disk could not be found";
    case statusUnsigned: return "code object is not signed at all";
    case statusSignatureFailed: return "invalid signature (code or signature have been modified)";
    case statusSignatureMalformed: return "the code signature is malformed or of an unsupported format";
    case statusRequirementFailed: return "code failed to satisfy specified code requirement(s)";
    case statusNoTrustedKey: return "no trusted update signing key is built into this program";
    default: return "Security error " + std::to_string(status);
    }
}

void validateReplacement(const fs::path& candidate, const fs::path& currentApp) {
    StaticCode current = staticCode(currentApp);
    StaticCode candidateCode = staticCode(candidate);
    // Must precede copyDesignatedRequirement(), so that the identifier demanded of the update
    // comes from a seal that has passed its checks. No requirement is passed, as none exists yet.
    check(current, std::nullopt, "the current app");
    Requirement requirement;
    int status = copyDesignatedRequirement(current, requirement);
    if (status != statusOK) throw UpdateSupportError::signature(statusDescription(status));
    check(candidateCode, requirement, "the update");
}

}  // namespace zorvy::update::UpdateCodeSignatureValidator
