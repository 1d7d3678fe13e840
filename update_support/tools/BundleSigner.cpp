/*
 * Makes Ed25519 keys and seals application bundles with them, using OpenSSL for the cryptography.
 * Signing scans the bundle into a canonical manifest, signs the manifest's bytes and stores
 * manifest, public key and signature together in the seal file. The old seal has to go before the
 * scan and the new one is written after it, so the seal never covers itself. OpenSSL objects are
 * held by unique_ptr, which frees them on every exit, exceptions included.
 */
#include "BundleSigner.h"

#include "update_support/PropertyList.h"
#include "update_support/UpdatePaths.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>

namespace zorvy::update::BundleSigner {

namespace fs = std::filesystem;

namespace {

using PKey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

// The memory BIO reads straight from pem without copying it, which is enough because the key is
// parsed before this returns. Text that does not parse and a key of another type, such as RSA, end
// in the same error.
PKey loadPrivateKey(const std::string& pem) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), &BIO_free);
    PKey key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr, &EVP_PKEY_free);
    if (!key || EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519)
        throw std::runtime_error("the signing key is not an Ed25519 private key");
    return key;
}

BundleSeal::PublicKey rawPublicKey(EVP_PKEY* key) {
    BundleSeal::PublicKey out{};
    // Goes in as the room available and comes back as the bytes written, so the check below also
    // catches a key of another size.
    std::size_t length = out.size();
    if (EVP_PKEY_get_raw_public_key(key, out.data(), &length) != 1 || length != out.size())
        throw std::runtime_error("the public key could not be read");
    return out;
}

}  // namespace

KeyPair generateKey() {
    PKey key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), &EVP_PKEY_free);
    if (!key) throw std::runtime_error("an Ed25519 key could not be generated");
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
    if (!bio || PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
        throw std::runtime_error("the private key could not be written");
    char* data = nullptr;
    // data points into the BIO's own memory, so the text is copied into the pair before the BIO is
    // freed.
    long length = BIO_get_mem_data(bio.get(), &data);
    KeyPair pair;
    pair.privateKeyPem.assign(data, static_cast<std::size_t>(length));
    pair.publicKey = rawPublicKey(key.get());
    return pair;
}

BundleSeal::PublicKey publicKeyOf(const std::string& privateKeyPem) {
    PKey key = loadPrivateKey(privateKeyPem);
    return rawPublicKey(key.get());
}

void sign(const fs::path& bundle, const std::string& privateKeyPem, std::optional<std::string> identifier,
          std::optional<std::string> version, std::optional<std::string> build) {
    // The key and any Info.plist values are obtained before anything in the bundle changes, so a
    // bad key or a missing entry leaves the existing seal in place.
    PKey key = loadPrivateKey(privateKeyPem);
    const fs::path root = UpdatePaths::standardized(bundle);
    // Info.plist is opened only when at least one value was not given; with all three supplied it
    // is not read here. Given values win, and an entry is required only if it is needed.
    if (!identifier || !version || !build) {
        std::ifstream in(root / UpdatePaths::infoPlistPath, std::ios::binary);
        if (!in) throw std::runtime_error("Contents/Info.plist could not be read");
        std::stringstream bytes;
        bytes << in.rdbuf();
        PropertyListValue plist = PropertyList::parse(bytes.str());
        auto value = [&](const char* k) {
            const PropertyListValue* v = plist.find(k);
            if (!v || !v->stringValue()) throw std::runtime_error(std::string(k) + " is missing");
            return v->text;
        };
        if (!identifier) identifier = value("CFBundleIdentifier");
        if (!version) version = value("CFBundleShortVersionString");
        if (!build) build = value("CFBundleVersion");
    }
    const fs::path folder = root / BundleSeal::sealFolder;
    fs::remove_all(folder);
    std::string manifest = BundleSeal::canonicalManifest(*identifier, *version, *build, BundleSeal::scan(root));

    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    std::vector<std::uint8_t> signature(64);
    std::size_t length = signature.size();
    // Ed25519 hashes internally, so no digest is named and the whole manifest goes through a
    // single call. length enters as the buffer's 64 bytes and returns as the size of the
    // signature.
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        EVP_DigestSign(ctx.get(), signature.data(), &length, reinterpret_cast<const unsigned char*>(manifest.data()),
                       manifest.size()) != 1 ||
        length != 64)
        throw std::runtime_error("the bundle could not be signed");

    // Created again only now that the scan is over. The explicit modes on folder and file undo the
    // process's umask: under 077 the folder would otherwise be 0700 and closed to other users.
    fs::create_directory(folder);
    ::chmod(folder.c_str(), 0755);
    const fs::path sealPath = folder / BundleSeal::sealFileName;
    {
        std::ofstream out(sealPath, std::ios::binary | std::ios::trunc);
        // The very manifest string that was signed is stored, since a signature holds only for
        // identical bytes.
        out << BundleSeal::encodeSeal(manifest, rawPublicKey(key.get()), signature);
        if (!out) throw std::runtime_error("the seal could not be written");
    }
    ::chmod(sealPath.c_str(), 0644);
}

}  // namespace zorvy::update::BundleSigner
