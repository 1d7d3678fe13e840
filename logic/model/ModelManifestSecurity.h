#pragma once
// The two signatures that protect a model download, and the check that a model folder's
// GGUF weight files form exactly one complete model. Pure functions without state; safe
// on any thread.
#include "model/ModelRemoteCatalog.h"

#include <exception>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace zorvy {

// Carries no user-facing text; the installer turns every case into its own error.
class ModelManifestSecurityError : public std::exception {
public:
    enum class Kind { unsafeShard, shardSetMismatch, invalidCatalog, invalidWeightIndex };

    static ModelManifestSecurityError unsafeShard(std::string name);
    static ModelManifestSecurityError shardSetMismatch(std::vector<std::string> missing, std::vector<std::string> extra);
    static ModelManifestSecurityError invalidCatalog();
    static ModelManifestSecurityError invalidWeightIndex();

    Kind kind() const { return kind_; }
    const std::string& shardName() const { return name_; }             // unsafeShard
    const std::vector<std::string>& missing() const { return missing_; }  // shardSetMismatch
    const std::vector<std::string>& extra() const { return extra_; }      // shardSetMismatch
    const char* what() const noexcept override;

    bool operator==(const ModelManifestSecurityError& o) const {
        return kind_ == o.kind_ && name_ == o.name_ && missing_ == o.missing_ && extra_ == o.extra_;
    }

private:
    explicit ModelManifestSecurityError(Kind kind) : kind_(kind) {}
    Kind kind_;
    std::string name_;
    std::vector<std::string> missing_, extra_;
};

namespace ModelManifestSecurity {

// The bytes the catalogue signature covers: `signingContext`, then the catalogue's fields
// as length-prefixed UTF-8 texts and big-endian 64-bit numbers, models sorted by id and
// files by path (stable, UTF-8 byte order). Throws ModelManifestSecurityError
// invalidCatalog for a negative schema version, total or size, or a text that is not UTF-8.
std::string canonicalCatalogPayload(const ModelRemoteCatalog& catalog, std::string_view signingContext);

// True only when the schema version is 1, the algorithm is "Ed25519", the key id equals
// `expectedKeyID`, the signature is present and decodes strictly to 64 bytes, the key
// decodes strictly to 32 bytes, the canonical bytes can be built and the Ed25519
// signature over them is valid. Never throws.
bool verifyCatalogSignature(const ModelRemoteCatalog& catalog, std::string_view publicKeyBase64,
                            std::string_view expectedKeyID, std::string_view signingContext);

// The message a file's signature covers: `fileSigningContext` (ending in its own line
// feed), then the model id, the path, the size in decimal and the lower-cased SHA-256,
// each ended by a line feed.
std::string fileSignatureMessage(const ModelRemoteFile& file, std::string_view modelID,
                                 std::string_view fileSigningContext);

// True when `file.signature` is valid Base64 of an Ed25519 signature by `publicKeyBase64`
// over `fileSignatureMessage`. Never throws.
bool verifyFileSignature(const ModelRemoteFile& file, std::string_view modelID, std::string_view publicKeyBase64,
                         std::string_view fileSigningContext);

// Ed25519 verification of `signature` over `message` with a raw 32-byte public key.
bool verifyEd25519(std::string_view publicKey, std::string_view signature, std::string_view message);

// True when `a` sorts before `b` by their UTF-8 bytes as unsigned values, a prefix first.
bool utf8Precedes(std::string_view a, std::string_view b);

// The GGUF weight files directly in `folder` against the set they must form. The expected
// set is anchored on the first split shard by name ("stem-00001-of-0000N.gguf" gives every
// "stem-0000k-of-0000N.gguf" for k = 1..N); without split shards it is the one
// (first-by-name) ".gguf" file. Throws ModelManifestSecurityError:
//  - unsafeShard(name) for a ".gguf" entry that is not a regular file or is a link, or for a
//    split shard name whose number is 0 or above its count;
//  - invalidWeightIndex when the folder cannot be listed or holds no ".gguf" file;
//  - shardSetMismatch(missing, extra), both sorted in byte order, when the sets differ.
// Hidden entries are not listed; sub-folders are not entered.
void validateWeightShards(const std::filesystem::path& folder);

}  // namespace ModelManifestSecurity
}  // namespace zorvy
