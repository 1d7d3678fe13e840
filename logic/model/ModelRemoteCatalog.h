#pragma once
// The model server's catalogue document: every downloadable model with its files.
// Decoding is the only constructor in use; nothing encodes these records back to JSON.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zorvy {

struct ModelRemoteFile {
    std::string path;               // "path": file name inside the model folder
    std::int64_t sizeBytes = 0;     // "size_bytes"
    std::string sha256;             // "sha256": hexadecimal text
    std::string downloadURLString;  // "download_url"
    std::string signature;          // "signature": Base64 of a 64-byte Ed25519 signature

    // "download_url" when it parses as an absolute URL (as libcurl writes it back), else nothing.
    std::optional<std::string> downloadURL() const;
};

struct ModelRemoteModel {
    std::string id;                        // "id"
    std::string displayName;               // "display_name"
    std::string parameterLabel;            // "parameter_label"
    std::uint64_t minimumMemoryBytes = 0;  // "minimum_memory_bytes"
    std::int64_t totalBytes = 0;           // "total_bytes"
    std::string license;                   // "license"
    std::string sourceURL;                 // "source_url"
    std::vector<ModelRemoteFile> files;    // "files"
};

struct ModelRemoteCatalog {
    std::int64_t schemaVersion = 0;                // "schema_version"
    std::string signatureAlgorithm;                // "signature_algorithm"
    std::string publicKeyID;                       // "public_key_id"
    std::string generatedAt;                       // "generated_at", never parsed
    std::optional<std::string> catalogSignature;   // "catalog_signature"; null counts as absent
    std::vector<ModelRemoteModel> models;          // "models"

    // Decodes the JSON document. Throws ModelCatalogDecodingError for invalid JSON, a
    // missing required key, a value of another JSON type, or an integer outside its field's
    // range (fractions included). Other keys are ignored.
    static ModelRemoteCatalog decode(std::string_view json);
};

class ModelCatalogDecodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace zorvy
