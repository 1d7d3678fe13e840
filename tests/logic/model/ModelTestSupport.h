#pragma once
// Test doubles of the maker's model server: a loopback HTTPS server with a certificate from
// a CA made for this run, a throwaway catalogue signer, and a builder of signed catalogues.
#include "LoopbackCertificates.h"
#include "TestSupport.h"
#include "common/JSONText.h"
#include "common/Sha256.h"
#include "model/ModelManifestSecurity.h"
#include "model/ModelServerSettings.h"
#include "common/Base64.h"

#include <httplib.h>
#include <openssl/evp.h>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace zorvy::testing {

inline constexpr const char* kModelHost = "models.zorvy.test";
inline constexpr const char* kOtherHost = "elsewhere.zorvy.test";

using KeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

inline void requireSSL(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("OpenSSL: ") + what);
}

// A CA made for this run and a server certificate it issued for kModelHost.
class TestCertificates : public LoopbackCertificates {
public:
    explicit TestCertificates(const std::filesystem::path& folder)
        : LoopbackCertificates(folder, {"test-ca.pem", "Zorvy Test CA", kModelHost, std::string("DNS:") + kModelHost}) {}
};

// A throwaway Ed25519 signer standing in for the catalogue publisher.
class TestSigner {
public:
    TestSigner() : key_(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), &EVP_PKEY_free) {
        requireSSL(key_ != nullptr, "ed25519 keygen");
        unsigned char raw[32];
        size_t len = sizeof raw;
        requireSSL(EVP_PKEY_get_raw_public_key(key_.get(), raw, &len) == 1 && len == 32, "raw key");
        publicKey_.assign(reinterpret_cast<char*>(raw), len);
    }
    std::string publicKeyBase64() const { return encodeBase64(publicKey_); }
    // The 64-byte signature of `message`.
    std::string sign(const std::string& message) const {
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
        requireSSL(ctx && EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key_.get()) == 1, "sign init");
        unsigned char sig[64];
        size_t len = sizeof sig;
        requireSSL(EVP_DigestSign(ctx.get(), sig, &len, reinterpret_cast<const unsigned char*>(message.data()),
                                  message.size()) == 1,
                   "sign");
        return std::string(reinterpret_cast<char*>(sig), len);
    }
    std::string signBase64(const std::string& message) const { return encodeBase64(sign(message)); }

private:
    KeyPtr key_;
    std::string publicKey_;
};

// Settings for tests: the test host, the signer's key, a test key id.
inline ModelServerSettings testSettings(const TestSigner& signer) {
    ModelServerSettings s = ModelServerSettings::defaults();
    s.trustedModelHost = kModelHost;
    s.trustedCatalogPublicKey = signer.publicKeyBase64();
    s.trustedCatalogKeyID = "test-key-00000000001";  // 20 characters
    return s;
}

struct ScriptedResponse {
    int status = 200;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
};

// A loopback HTTPS server for kModelHost. Paths answer as scripted (404 otherwise);
// every request path is recorded.
class TestModelServer {
public:
    explicit TestModelServer(const TestCertificates& certs) : server_(certs.leaf(), certs.leafKey()) {
        requireSSL(server_.is_valid(), "server");
        server_.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
            ScriptedResponse answer;
            bool found = false;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                requests_.push_back(req.path);
                auto it = routes_.find(req.path);
                if (it != routes_.end()) {
                    answer = it->second;
                    found = true;
                }
            }
            if (!found) {
                res.status = 404;
                res.set_content("not found", "text/plain");
                return;
            }
            res.status = answer.status;
            for (const auto& [k, v] : answer.headers) res.set_header(k.c_str(), v);
            res.set_content(answer.body, "application/octet-stream");
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::yield();
    }
    ~TestModelServer() {
        server_.stop();
        thread_.join();
    }
    TestModelServer(const TestModelServer&) = delete;
    TestModelServer& operator=(const TestModelServer&) = delete;

    void answer(const std::string& path, ScriptedResponse response) {
        std::lock_guard<std::mutex> lock(mutex_);
        routes_[path] = std::move(response);
    }
    void redirect(const std::string& path, const std::string& location, int status = 302) {
        answer(path, ScriptedResponse{status, "moved", {{"Location", location}}});
    }
    std::vector<std::string> requests() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }
    int port() const { return port_; }
    // "https://models.zorvy.test" + path.
    static std::string url(const std::string& path) { return std::string("https://") + kModelHost + path; }

    // Adds the CA and the connect-to mapping of both test hosts to this server.
    void configure(ModelServerSettings& settings, const TestCertificates& certs) const {
        settings.certificateAuthorityFile = certs.caFile();
        for (const char* host : {kModelHost, kOtherHost}) {
            settings.connectTo.push_back(std::string(host) + ":443:127.0.0.1:" + std::to_string(port_));
            settings.connectTo.push_back(std::string(host) + ":8443:127.0.0.1:" + std::to_string(port_));
        }
    }

private:
    httplib::SSLServer server_;
    std::thread thread_;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::map<std::string, ScriptedResponse> routes_;
    std::vector<std::string> requests_;
};

// One file of a test model: its path and bytes.
struct TestModelFile {
    std::string path;
    std::string bytes;
};

// The files of a small complete model folder.
inline std::vector<TestModelFile> testModelFiles(std::size_t weightBytes = 200'000) {
    std::string weights = "GGUF";
    weights.reserve(weightBytes);
    for (std::size_t i = weights.size(); i < weightBytes; ++i) weights.push_back(static_cast<char>((i * 131 + 7) % 251));
    return {
        {"config.json", R"({"architectures":["Qwen3ForCausalLM"],"model_type":"qwen3"})"},
        {"LICENSE", "Apache License 2.0\n"},
        {"MODEL_SOURCE.txt", "https://huggingface.co/example\n"},
        {"model.gguf", weights},
    };
}

// A catalogue document under construction: entries as JSON, signed by `signer`.
class CatalogBuilder {
public:
    CatalogBuilder(const TestSigner& signer, const ModelServerSettings& settings) : signer_(signer), settings_(settings) {
        document_ = Json{{"schema_version", 1},
                         {"signature_algorithm", "Ed25519"},
                         {"public_key_id", settings.trustedCatalogKeyID},
                         {"generated_at", "2026-12-01T00:00:00Z"},
                         {"models", Json::array()}};
    }

    // A model entry whose files are served under "/files/<id>/<path>"; returns the entry
    // for further edits before `build()`.
    Json& addModel(const std::string& id, const std::vector<TestModelFile>& files, std::uint64_t minimumMemory = 1024) {
        Json model{{"id", id},
                   {"display_name", "Test Model"},
                   {"parameter_label", "1B"},
                   {"minimum_memory_bytes", minimumMemory},
                   {"license", "Apache-2.0"},
                   {"source_url", "https://huggingface.co/example"},
                   {"files", Json::array()}};
        std::int64_t total = 0;
        for (const auto& f : files) {
            Json file{{"path", f.path},
                      {"size_bytes", static_cast<std::int64_t>(f.bytes.size())},
                      {"sha256", SHA256Hex::hash(f.bytes)},
                      {"download_url", std::string("https://") + kModelHost + "/files/" + id + "/" + f.path}};
            total += static_cast<std::int64_t>(f.bytes.size());
            model["files"].push_back(file);
        }
        model["total_bytes"] = total;
        document_["models"].push_back(model);
        signFiles(document_["models"].back());
        return document_["models"].back();
    }

    // Re-signs every file of `model` with its current id, path, size and digest.
    void signFiles(Json& model) const {
        for (auto& file : model["files"]) {
            ModelRemoteFile f;
            f.path = file["path"].get<std::string>();
            f.sizeBytes = file["size_bytes"].get<std::int64_t>();
            f.sha256 = file["sha256"].get<std::string>();
            file["signature"] = signer_.signBase64(ModelManifestSecurity::fileSignatureMessage(
                f, model["id"].get<std::string>(), settings_.fileSigningContext));
        }
    }

    Json& document() { return document_; }

    // The JSON text with a valid catalogue signature over the current fields.
    std::string build() const {
        Json doc = document_;
        doc.erase("catalog_signature");
        auto catalog = ModelRemoteCatalog::decode(doc.dump());
        doc["catalog_signature"] =
            signer_.signBase64(ModelManifestSecurity::canonicalCatalogPayload(catalog, settings_.catalogSigningContext));
        return doc.dump(2);
    }

private:
    const TestSigner& signer_;
    const ModelServerSettings& settings_;
    Json document_;
};

}  // namespace zorvy::testing
