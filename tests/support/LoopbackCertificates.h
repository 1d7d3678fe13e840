/*
 * Creates two P-256 key pairs in memory, a self-signed CA certificate and a server certificate
 * signed by that CA, and writes the CA certificate to a PEM file. The constructor does all the
 * work, and the CA has to come first because make() takes the issuer's name and key from it. The
 * private keys stay in memory. The pointers from leaf() and leafKey() remain owned by the object
 * and end with it.
 */
#pragma once
// A certificate authority made for one test run and a server certificate it issued, for the
// tests' loopback HTTPS servers: the client under test trusts only the CA file written here.
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

namespace zorvy::testing {

class LoopbackCertificates {
public:
    struct Names {
        std::string caFileName;     // written into the folder given
        std::string caCommonName;
        std::string serverCommonName;
        std::string subjectAltName;  // e.g. "DNS:models.zorvy.test" or "IP:127.0.0.1"
    };

    // A failed step throws std::runtime_error naming that step; the smart pointers already set
    // then free what they hold.
    LoopbackCertificates(const std::filesystem::path& folder, const Names& names)
        : caKey_(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"), &EVP_PKEY_free),
          leafKey_(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"), &EVP_PKEY_free),
          ca_(nullptr, &X509_free), leaf_(nullptr, &X509_free) {
        require(caKey_ && leafKey_, "keygen");
        ca_.reset(make(caKey_.get(), caKey_.get(), nullptr, names.caCommonName, ""));
        leaf_.reset(make(leafKey_.get(), caKey_.get(), ca_.get(), names.serverCommonName, names.subjectAltName));
        caFile_ = folder / names.caFileName;
        FILE* f = std::fopen(caFile_.c_str(), "w");
        require(f != nullptr, "open the CA file");
        const bool written = PEM_write_X509(f, ca_.get()) == 1;
        // Closed before the result is checked, so that a failed write does not leave the handle
        // open when require() throws.
        std::fclose(f);
        require(written, "write the CA file");
    }
    LoopbackCertificates(const LoopbackCertificates&) = delete;
    LoopbackCertificates& operator=(const LoopbackCertificates&) = delete;

    const std::filesystem::path& caFile() const { return caFile_; }
    X509* leaf() const { return leaf_.get(); }
    EVP_PKEY* leafKey() const { return leafKey_.get(); }

private:
    static void require(bool ok, const char* what) {
        if (!ok) throw std::runtime_error(std::string("test certificates: ") + what);
    }
    // Builds one extension from its configuration text and appends it (-1 means at the end).
    // X509_add_ext stores a copy, so the extension made here is freed afterwards.
    static void addExtension(X509* cert, X509* issuer, int nid, const char* value) {
        X509V3_CTX ctx;
        X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
        X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
        require(ext && X509_add_ext(cert, ext, -1) == 1, "extension");
        X509_EXTENSION_free(ext);
    }
    // A CA certificate when `subjectAltName` is empty, else a server certificate for it.
    static X509* make(EVP_PKEY* key, EVP_PKEY* issuerKey, X509* issuer, const std::string& commonName,
                      const std::string& subjectAltName) {
        // Counts on across all instances in the process, so certificates of one issuer differ in
        // serial: the first object gets 1 for its CA and 2 for its server certificate.
        static long serial = 1;
        X509* cert = X509_new();
        require(cert, "X509_new");
        // Versions count from zero, so 2 means X.509 v3, which extensions require.
        X509_set_version(cert, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(cert), serial++);
        // Valid from one hour ago until one day ahead, which leaves room for small clock
        // differences.
        X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
        X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
        X509_set_pubkey(cert, key);
        X509_NAME* name = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName.c_str()),
                                   -1, -1, 0);
        // The name is copied as it stands, so the CN must already be in it. Without an issuer the
        // certificate names itself, which makes the CA self-issued.
        X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : name);
        X509* issuerCert = issuer ? issuer : cert;
        if (subjectAltName.empty()) {
            addExtension(cert, issuerCert, NID_basic_constraints, "critical,CA:TRUE");
            addExtension(cert, issuerCert, NID_key_usage, "critical,keyCertSign,cRLSign");
            // The identifier is a hash of the public key, so the key must be set before this
            // point.
            addExtension(cert, issuerCert, NID_subject_key_identifier, "hash");
        } else {
            addExtension(cert, issuerCert, NID_basic_constraints, "critical,CA:FALSE");
            addExtension(cert, issuerCert, NID_subject_alt_name, subjectAltName.c_str());
            addExtension(cert, issuerCert, NID_ext_key_usage, "serverAuth");
        }
        // Signing comes last because the signature covers the fields and extensions set above.
        // X509_sign returns the signature's length, hence the test for more than zero.
        require(X509_sign(cert, issuerKey, EVP_sha256()) > 0, "sign");
        return cert;
    }

    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> caKey_, leafKey_;
    std::unique_ptr<X509, decltype(&X509_free)> ca_, leaf_;
    std::filesystem::path caFile_;
};

}  // namespace zorvy::testing
