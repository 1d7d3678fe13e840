#pragma once
// The model server the installer trusts and the keys it checks downloads with. Every
// value has a built-in default; tests and deployments pass their own.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zorvy {

struct ModelServerSettings {
    // The only host the installer talks to: lower case, no scheme, port or path.
    std::string trustedModelHost;
    // The catalogue signer's Ed25519 public key: 32 bytes as 44 characters of standard
    // Base64. Empty in a build without a configured key, which then trusts no catalogue.
    std::string trustedCatalogPublicKey;
    // The signer's key id, 20 characters; must equal the catalogue's "public_key_id".
    std::string trustedCatalogKeyID;
    // First 23 bytes of the canonical catalogue bytes: 22 ASCII characters and a zero byte.
    std::string catalogSigningContext;
    // First line of every file message: 19 ASCII characters and a line feed.
    std::string fileSigningContext;

    // Transport. A CA bundle to trust instead of the system's, when set.
    std::optional<std::filesystem::path> certificateAuthorityFile;
    // libcurl connect-to mappings ("HOST:PORT:CONNECT-TO-HOST:CONNECT-TO-PORT"): the
    // URL, the TLS name check and the trust rule still see the mapped host and port.
    std::vector<std::string> connectTo;
    // A transfer that moves no byte for this long fails.
    long stallTimeoutSeconds = 60;

    // "https://" + trustedModelHost + "/models/".
    std::string defaultManifestURL() const { return "https://" + trustedModelHost + "/models/"; }

    // The built-in values: host, key and key id fixed at build time
    // (ZORVY_MODEL_HOST, ZORVY_MODEL_CATALOG_PUBLIC_KEY, ZORVY_MODEL_CATALOG_KEY_ID), the
    // contexts "Zorvy-Model-Catalog-v1\0" and "Zorvy-Model-File-v1\n", no CA file and no
    // mapping.
    static ModelServerSettings defaults();
};

}  // namespace zorvy
