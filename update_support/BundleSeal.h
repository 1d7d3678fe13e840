#pragma once
// The signed seal of an application bundle: a canonical manifest of every entry of the
// bundle (path, type, mode, size, SHA-256, link target) with the signing identifier,
// version and build, and an Ed25519 signature over that manifest. The seal lives in
// Contents/_CodeSignature/Seal.json, which the manifest itself leaves out.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zorvy::update::BundleSeal {

inline constexpr const char* sealFolder = "Contents/_CodeSignature";
inline constexpr const char* sealFileName = "Seal.json";

using PublicKey = std::array<std::uint8_t, 32>;

// One entry of a bundle, relative to its root.
struct Entry {
    std::string path;     // '/'-separated, as stored on disk
    char type = 'f';      // 'f' regular file, 'd' folder, 'l' symbolic link
    unsigned mode = 0;    // permission bits (07777); 0 for links
    std::uint64_t size = 0;
    std::string sha256;   // files only
    std::string target;   // links only
    bool operator==(const Entry&) const = default;
};

// A bundle that breaks a strict rule; `what()` describes it and names the entry.
class SealViolation : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Every entry of the bundle except the seal folder, sorted by path. Refuses (SealViolation)
// setuid or setgid bits, anything writable by group or others (the root folder too),
// symbolic links that are absolute or lead out of the bundle, other file types and an
// unexpected item in the seal folder. Read errors pass through as filesystem_error.
std::vector<Entry> scan(const std::filesystem::path& bundle);

// The canonical text that is signed.
std::string canonicalManifest(const std::string& identifier, const std::string& version, const std::string& build,
                              const std::vector<Entry>& entries);

// The contents of a seal file.
struct Seal {
    std::string manifest;
    PublicKey publicKey{};
    std::vector<std::uint8_t> signature;
    // Read from the manifest's header.
    std::string identifier;
    std::string version;
    std::string build;
};
// Nothing when the text is not a well-formed seal.
std::optional<Seal> parseSeal(std::string_view json);
std::string encodeSeal(const std::string& manifest, const PublicKey& publicKey,
                       const std::vector<std::uint8_t>& signature);

// The first difference between a sealed manifest and the bundle's actual entries, as a
// user-facing sentence naming the entry; nothing when they agree.
std::optional<std::string> firstDifference(const std::string& sealedManifest, const std::string& actualManifest);

// True when `signature` is a valid Ed25519 signature of `message` by `publicKey`.
bool verifyEd25519(const PublicKey& publicKey, std::string_view message, const std::vector<std::uint8_t>& signature);

// 64 hexadecimal digits (either case) as a key; nothing for anything else.
std::optional<PublicKey> parsePublicKeyHex(std::string_view hex);

}  // namespace zorvy::update::BundleSeal
