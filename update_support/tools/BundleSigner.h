#pragma once
// Signing of application bundles for builds and tests: Ed25519 keys and the bundle seal.
#include "update_support/BundleSeal.h"

#include <filesystem>
#include <optional>
#include <string>

namespace zorvy::update::BundleSigner {

struct KeyPair {
    std::string privateKeyPem;  // PKCS#8 PEM
    BundleSeal::PublicKey publicKey{};
};

// A fresh key pair from the system's secure random source. Throws std::runtime_error.
KeyPair generateKey();
// The public key of a PEM private key. Throws std::runtime_error for a key that is not
// Ed25519.
BundleSeal::PublicKey publicKeyOf(const std::string& privateKeyPem);

// Writes (replacing) Contents/_CodeSignature/Seal.json of `bundle`, sealing every other
// entry. Identifier, version and build default to the Info.plist's CFBundleIdentifier,
// CFBundleShortVersionString and CFBundleVersion. Throws std::runtime_error,
// BundleSeal::SealViolation or std::filesystem::filesystem_error.
void sign(const std::filesystem::path& bundle, const std::string& privateKeyPem,
          std::optional<std::string> identifier = std::nullopt, std::optional<std::string> version = std::nullopt,
          std::optional<std::string> build = std::nullopt);

}  // namespace zorvy::update::BundleSigner
