/*
 * Rebuilds the exact bytes that the catalogue and file signatures cover, verifies them with
 * OpenSSL's Ed25519, and decides whether the GGUF files in a folder form one complete set. The
 * signature checks answer false for malformed input, and verifyCatalogSignature also turns the
 * encoder's exception into false. The shard check throws instead, naming the files at fault where
 * it can. Nothing is kept between calls, so the results depend on the arguments and, for shards,
 * on the folder's contents.
 */
#include "model/ModelManifestSecurity.h"

#include "common/Base64.h"
#include "common/Text.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <set>
#include <system_error>

namespace zorvy {

namespace fs = std::filesystem;

ModelManifestSecurityError ModelManifestSecurityError::unsafeShard(std::string name) {
    ModelManifestSecurityError e(Kind::unsafeShard);
    e.name_ = std::move(name);
    return e;
}

ModelManifestSecurityError ModelManifestSecurityError::shardSetMismatch(std::vector<std::string> missing,
                                                                        std::vector<std::string> extra) {
    ModelManifestSecurityError e(Kind::shardSetMismatch);
    e.missing_ = std::move(missing);
    e.extra_ = std::move(extra);
    return e;
}

ModelManifestSecurityError ModelManifestSecurityError::invalidCatalog() { return ModelManifestSecurityError(Kind::invalidCatalog); }

ModelManifestSecurityError ModelManifestSecurityError::invalidWeightIndex() {
    return ModelManifestSecurityError(Kind::invalidWeightIndex);
}

// Returns string literals, so it cannot fail and the pointer stays valid. The names of the
// affected files are kept in the error's fields and are not part of this text.
const char* ModelManifestSecurityError::what() const noexcept {
    switch (kind_) {
        case Kind::unsafeShard: return "unsafe weight shard";
        case Kind::shardSetMismatch: return "weight shard set mismatch";
        case Kind::invalidCatalog: return "invalid model catalog";
        case Kind::invalidWeightIndex: return "invalid weight index";
    }
    return "model manifest security error";
}

namespace ModelManifestSecurity {

namespace {

// Writes eight bytes, the most significant first, whatever the machine's byte order: 258 becomes
// six zero bytes, then 1 and 2. Signed data depends on this layout.
void appendU64(std::string& out, std::uint64_t n) {
    for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<char>((n >> shift) & 0xFF));
}

void appendSigned(std::string& out, std::int64_t n) {
    // A cast would turn -1 into the largest unsigned number, so negative values are refused.
    if (n < 0) throw ModelManifestSecurityError::invalidCatalog();
    appendU64(out, static_cast<std::uint64_t>(n));
}

void appendText(std::string& out, const std::string& s) {
    if (!text::isValidUtf8(s)) throw ModelManifestSecurityError::invalidCatalog();
    // The length in bytes goes first, so neighbouring fields cannot run together: "ab","c" and
    // "a","bc" give different output.
    appendU64(out, s.size());
    out += s;
}

}  // namespace

bool utf8Precedes(std::string_view a, std::string_view b) {
    std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        // Plain char may be signed, in which case bytes from 0x80 up would sort before ASCII.
        auto x = static_cast<unsigned char>(a[i]);
        auto y = static_cast<unsigned char>(b[i]);
        if (x != y) return x < y;
    }
    // With an equal beginning the shorter text comes first, so "ab" precedes "abc". Equal texts
    // give false, as the sort functions require.
    return a.size() < b.size();
}

// Serialises every signed field in a fixed order. The catalogue's own signature is left out, as it
// cannot cover itself. Changing the order, a field or the encoding makes existing signatures fail.
std::string canonicalCatalogPayload(const ModelRemoteCatalog& catalog, std::string_view signingContext) {
    if (catalog.schemaVersion < 0) throw ModelManifestSecurityError::invalidCatalog();
    std::string out(signingContext);
    appendSigned(out, catalog.schemaVersion);
    appendText(out, catalog.signatureAlgorithm);
    appendText(out, catalog.publicKeyID);
    appendText(out, catalog.generatedAt);
    std::vector<const ModelRemoteModel*> models;
    for (const auto& m : catalog.models) models.push_back(&m);
    // Sorting makes the payload independent of the order in the document. Pointers are sorted, so
    // the catalogue stays untouched, and entries with equal ids keep their relative order.
    std::stable_sort(models.begin(), models.end(),
                     [](const ModelRemoteModel* a, const ModelRemoteModel* b) { return utf8Precedes(a->id, b->id); });
    // The count marks where the list ends, so entries cannot be mistaken for the fields that
    // follow.
    appendU64(out, models.size());
    for (const ModelRemoteModel* m : models) {
        if (m->totalBytes < 0) throw ModelManifestSecurityError::invalidCatalog();
        appendText(out, m->id);
        appendText(out, m->displayName);
        appendText(out, m->parameterLabel);
        appendU64(out, m->minimumMemoryBytes);
        appendSigned(out, m->totalBytes);
        appendText(out, m->license);
        appendText(out, m->sourceURL);
        std::vector<const ModelRemoteFile*> files;
        for (const auto& f : m->files) files.push_back(&f);
        std::stable_sort(files.begin(), files.end(),
                         [](const ModelRemoteFile* a, const ModelRemoteFile* b) { return utf8Precedes(a->path, b->path); });
        appendU64(out, files.size());
        for (const ModelRemoteFile* f : files) {
            if (f->sizeBytes < 0) throw ModelManifestSecurityError::invalidCatalog();
            appendText(out, f->path);
            appendSigned(out, f->sizeBytes);
            appendText(out, f->sha256);
            appendText(out, f->downloadURLString);
            // The file signatures are part of the payload, so replacing one also breaks the
            // catalogue signature.
            appendText(out, f->signature);
        }
    }
    return out;
}

bool verifyEd25519(std::string_view publicKey, std::string_view signature, std::string_view message) {
    // Ed25519 has raw public keys of 32 bytes and signatures of 64 bytes.
    if (publicKey.size() != 32 || signature.size() != 64) return false;
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(publicKey.data()),
                                    publicKey.size()),
        &EVP_PKEY_free);
    if (!key) return false;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // No digest is named because Ed25519 does its own hashing; for the same reason the message is
    // passed in one call and not in pieces.
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
    // Only 1 means a valid signature; 0 and negative results both count as failure.
    return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                            reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

bool verifyCatalogSignature(const ModelRemoteCatalog& catalog, std::string_view publicKeyBase64,
                            std::string_view expectedKeyID, std::string_view signingContext) {
    if (catalog.schemaVersion != 1) return false;
    if (catalog.signatureAlgorithm != "Ed25519") return false;
    // The catalogue only names a key. The key itself comes from the caller, so a document cannot
    // bring its own.
    if (catalog.publicKeyID != expectedKeyID) return false;
    if (!catalog.catalogSignature) return false;
    auto signature = decodeStrictBase64(*catalog.catalogSignature);
    if (!signature || signature->size() != 64) return false;
    auto key = decodeStrictBase64(publicKeyBase64);
    if (!key || key->size() != 32) return false;
    std::string payload;
    try {
        payload = canonicalCatalogPayload(catalog, signingContext);
    } catch (const ModelManifestSecurityError&) {
        return false;
    }
    return verifyEd25519(*key, *signature, payload);
}

// Produces the context and model id joined directly, then path, size and digest, each ended by a
// newline: for id "m", "config.json" and 12 bytes, the context is followed by "m", "config.json",
// "12" and the digest on separate lines.
std::string fileSignatureMessage(const ModelRemoteFile& file, std::string_view modelID,
                                 std::string_view fileSigningContext) {
    std::string message(fileSigningContext);
    message += modelID;
    message += '\n';
    message += file.path;
    message += '\n';
    message += std::to_string(file.sizeBytes);
    message += '\n';
    // Lower case gives the same message for either spelling of the digest.
    message += text::lowercased(file.sha256);
    message += '\n';
    return message;
}

// Does not read the file; the caller must compare the contents with the digest separately. The
// signature's length is left to verifyEd25519 to check.
bool verifyFileSignature(const ModelRemoteFile& file, std::string_view modelID, std::string_view publicKeyBase64,
                         std::string_view fileSigningContext) {
    if (file.sizeBytes < 0) return false;
    auto key = decodeStrictBase64(publicKeyBase64);
    if (!key || key->size() != 32) return false;
    auto signature = decodeStrictBase64(file.signature);
    if (!signature) return false;
    return verifyEd25519(*key, *signature, fileSignatureMessage(file, modelID, fileSigningContext));
}

namespace {

// Holds the numbers as read; parsing does not check that they lie in range, so
// validateWeightShards does.
struct SplitShardName {
    std::string stem;
    int number = 0;
    int count = 0;
};

// "stem-00002-of-00003.gguf" → {stem, 2, 3}; nothing for any other name.
std::optional<SplitShardName> parseSplitShard(const std::string& name) {
    static constexpr std::string_view suffix = ".gguf";
    static constexpr std::size_t kTail = 15;  // "-NNNNN-of-NNNNN"
    // The shortest accepted name has 21 characters: 5 for the suffix, 15 for the tail and at least
    // 1 for the stem.
    if (name.size() < suffix.size() + kTail + 1 || !text::endsWith(name, suffix)) return std::nullopt;
    std::string_view base(name.data(), name.size() - suffix.size());
    std::string_view tail = base.substr(base.size() - kTail);
    auto digits = [](std::string_view s) {
        return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    // Within the tail, index 0 is the hyphen, 1 to 5 the number, 6 to 9 "-of-" and 10 to 14 the
    // count.
    if (tail[0] != '-' || tail.substr(6, 4) != "-of-" || !digits(tail.substr(1, 5)) || !digits(tail.substr(10, 5)))
        return std::nullopt;
    SplitShardName shard;
    shard.stem = std::string(base.substr(0, base.size() - kTail));
    // Five checked digits give at most 99999, so the conversion cannot throw.
    shard.number = std::stoi(std::string(tail.substr(1, 5)));
    shard.count = std::stoi(std::string(tail.substr(10, 5)));
    return shard;
}

// The reverse of parseSplitShard for numbers up to 99999; the zero padding must match it, or
// expected names would never equal those on disk.
std::string splitShardName(const std::string& stem, int number, int count) {
    char tail[32];
    std::snprintf(tail, sizeof tail, "-%05d-of-%05d.gguf", number, count);
    return stem + tail;
}

bool isGGUFName(const std::string& name) {
    auto dot = name.rfind('.');
    // Looks at the last extension only and is case-sensitive: "a.b.gguf" passes, while
    // "a.gguf.part", "a.GGUF" and a bare ".gguf" do not.
    return dot != std::string::npos && dot != 0 && name.compare(dot + 1, std::string::npos, "gguf") == 0;
}

}  // namespace

void validateWeightShards(const fs::path& folder) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) throw ModelManifestSecurityError::invalidWeightIndex();
    std::vector<std::string> names;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) throw ModelManifestSecurityError::invalidWeightIndex();
        std::string name = it->path().filename().string();
        if (!name.empty() && name.front() == '.') continue;
        if (isGGUFName(name)) names.push_back(name);
    }
    // Directory order is unspecified; sorting fixes which file is reported first and which one
    // becomes the anchor.
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) { return utf8Precedes(a, b); });

    std::set<std::string> present;
    for (const auto& name : names) {
        // Examines the entry itself, so a link is refused even when it points to a regular file.
        fs::file_status status = fs::symlink_status(folder / name);  // a failure is thrown unchanged
        if (!fs::is_regular_file(status)) throw ModelManifestSecurityError::unsafeShard(name);
        present.insert(name);
    }
    if (present.empty()) throw ModelManifestSecurityError::invalidWeightIndex();

    std::set<std::string> expected;
    std::optional<SplitShardName> anchor;
    for (const auto& name : names) {
        auto shard = parseSplitShard(name);
        if (!shard) continue;
        if (shard->count == 0 || shard->number == 0 || shard->number > shard->count)
            throw ModelManifestSecurityError::unsafeShard(name);
        // The first split name in byte order defines the set; the others are judged only by
        // whether they belong to it.
        if (!anchor) anchor = shard;
    }
    if (anchor) {
        // With shards 1 and 3 of 3 present, the expected set has three names and number 2 is
        // reported missing. A shard with another stem or count ends up among the extras.
        for (int k = 1; k <= anchor->count; ++k) expected.insert(splitShardName(anchor->stem, k, anchor->count));
    } else {
        // Without split names exactly one weight file is allowed: of "a.gguf" and "b.gguf", the
        // second is an extra. The list cannot be empty here, as that case has already thrown.
        expected.insert(names.front());
    }

    std::vector<std::string> missing, extra;
    for (const auto& name : expected)
        if (!present.count(name)) missing.push_back(name);
    for (const auto& name : present)
        if (!expected.count(name)) extra.push_back(name);
    auto byBytes = [](const std::string& a, const std::string& b) { return utf8Precedes(a, b); };
    std::sort(missing.begin(), missing.end(), byBytes);
    std::sort(extra.begin(), extra.end(), byBytes);
    if (!missing.empty() || !extra.empty())
        throw ModelManifestSecurityError::shardSetMismatch(std::move(missing), std::move(extra));
}

}  // namespace ModelManifestSecurity
}  // namespace zorvy
