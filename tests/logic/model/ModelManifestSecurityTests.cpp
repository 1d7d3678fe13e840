/*
 * Checks how a model catalogue is turned into bytes, signed and verified, and how a folder of
 * weight files is accepted or refused. Expected payloads are rebuilt by hand from small encoders,
 * so a change in field order or encoding shows up as a byte difference. The signature tests sign
 * with a throwaway key, alter the catalogue before or after signing, and expect a plain false from
 * verification. The shard tests write small files into temporary folders and compare the exact
 * error.
 */
#include "ModelTestSupport.h"
#include "model/ModelManifestSecurity.h"
#include "common/Base64.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace zorvy {
namespace {

namespace fs = std::filesystem;
using namespace zorvy::testing;
namespace MMS = ModelManifestSecurity;

// Writes the number as eight bytes, highest first: shift 56 gives the top byte and shift 0 the
// lowest. For 258 the result is six zero bytes, then 0x01 and 0x02, whatever the byte order of the
// machine.
std::string u64(std::uint64_t n) {
    std::string out;
    for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<char>((n >> shift) & 0xFF));
    return out;
}
// The prefix counts bytes, not characters. It keeps neighbouring fields apart: "ab" then "c"
// encodes differently from "a" then "bc", although the joined letters are the same.
std::string textBytes(const std::string& s) { return u64(s.size()) + s; }

const std::string kContext = ModelServerSettings::defaults().catalogSigningContext;

ModelRemoteCatalog baseCatalog() {
    ModelRemoteCatalog c;
    c.schemaVersion = 1;
    c.signatureAlgorithm = "Ed25519";
    c.publicKeyID = "key-id";
    c.generatedAt = "";
    return c;
}

ModelRemoteModel model(const std::string& id, std::vector<ModelRemoteFile> files = {}) {
    ModelRemoteModel m;
    m.id = id;
    m.displayName = "D";
    m.parameterLabel = "P";
    // The largest unsigned 64-bit value must come out as eight 0xFF bytes, which a detour through
    // a signed or floating type could spoil.
    m.minimumMemoryBytes = 0xFFFFFFFFFFFFFFFFull;
    m.totalBytes = 5;
    m.license = "L";
    m.sourceURL = "S";
    m.files = std::move(files);
    return m;
}

ModelRemoteFile file(const std::string& path, std::int64_t size = 3) {
    // The digest is upper-case on purpose: the catalogue payload keeps it as written, while the
    // per-file message lower-cases it.
    return ModelRemoteFile{path, size, "ABCDEF", "https://h/" + path, "sig"};
}

TEST(CanonicalCatalogPayload, LayoutOfOneModelWithOneFile) {
    ModelRemoteCatalog c = baseCatalog();
    c.generatedAt = "2026";
    c.models.push_back(model("m", {file("f")}));
    ASSERT_EQ(kContext.size(), 23u);
    // The context goes in raw, without a length prefix, and the counts precede the lists they
    // describe. The file's own signature is the last field, so files have to be signed before the
    // catalogue. The catalogue signature is not part of the payload.
    std::string expected = kContext + u64(1) + textBytes("Ed25519") + textBytes("key-id") + textBytes("2026") + u64(1) +
                           textBytes("m") + textBytes("D") + textBytes("P") + u64(0xFFFFFFFFFFFFFFFFull) + u64(5) +
                           textBytes("L") + textBytes("S") + u64(1) + textBytes("f") + u64(3) + textBytes("ABCDEF") +
                           textBytes("https://h/f") + textBytes("sig");
    EXPECT_EQ(MMS::canonicalCatalogPayload(c, kContext), expected);
}

TEST(CanonicalCatalogPayload, EmptyModelsAndEmptyTexts) {
    ModelRemoteCatalog c = baseCatalog();
    std::string bytes = MMS::canonicalCatalogPayload(c, kContext);
    // The empty "generated_at" is eight zero bytes, then the zero model count.
    EXPECT_EQ(bytes.substr(bytes.size() - 16), std::string(16, '\0'));
}

TEST(CanonicalCatalogPayload, SortsByUtf8BytesAndKeepsEqualIdsInOrder) {
    ModelRemoteCatalog ab = baseCatalog(), ba = baseCatalog();
    // Both levels are reversed here, the models and the files inside "a", so equal payloads need
    // sorting by id and also by path.
    ab.models = {model("a", {file("x"), file("y")}), model("b")};
    ba.models = {model("b"), model("a", {file("y"), file("x")})};
    EXPECT_EQ(MMS::canonicalCatalogPayload(ab, kContext), MMS::canonicalCatalogPayload(ba, kContext));

    ModelRemoteCatalog same1 = baseCatalog(), same2 = baseCatalog();
    // With equal ids the sort has nothing to go by and must be stable. The two orders then stay
    // distinct, and swapping duplicates changes the signed bytes.
    auto first = model("a"), second = model("a");
    second.displayName = "other";
    same1.models = {first, second};
    same2.models = {second, first};
    EXPECT_NE(MMS::canonicalCatalogPayload(same1, kContext), MMS::canonicalCatalogPayload(same2, kContext));

    // Plain byte order puts "Z" (0x5A) before "a" (0x61), unlike a case-blind order. The next
    // check needs unsigned bytes: 0xC3 read as a signed char is -61 and would sort before "a". A
    // prefix precedes the longer text, and equal texts must give false, as a sort predicate
    // requires.
    EXPECT_TRUE(MMS::utf8Precedes("Z", "a"));
    EXPECT_TRUE(MMS::utf8Precedes("a", "\xc3\xa9"));  // é
    EXPECT_TRUE(MMS::utf8Precedes("id", "id-x"));
    EXPECT_FALSE(MMS::utf8Precedes("id", "id"));
}

TEST(CanonicalCatalogPayload, NegativeNumbersAndBadTextFail) {
    // Passes only if the payload builder throws this one error type with this value. Returning
    // normally records a failure, and another exception type escapes and fails the test.
    auto expectInvalid = [](const ModelRemoteCatalog& c) {
        try {
            MMS::canonicalCatalogPayload(c, kContext);
            ADD_FAILURE() << "built";
        } catch (const ModelManifestSecurityError& e) {
            EXPECT_EQ(e, ModelManifestSecurityError::invalidCatalog());
        }
    };
    ModelRemoteCatalog c = baseCatalog();
    // The payload holds unsigned 64-bit numbers, so a plain cast would turn -1 into eight 0xFF
    // bytes. The builder must throw instead, at catalogue, model and file level alike.
    c.schemaVersion = -1;
    expectInvalid(c);
    c = baseCatalog();
    c.models = {model("m")};
    c.models[0].totalBytes = -1;
    expectInvalid(c);
    c = baseCatalog();
    c.models = {model("m", {file("f", -1)})};
    expectInvalid(c);
    c = baseCatalog();
    // The byte 0xFF cannot occur anywhere in valid UTF-8.
    c.generatedAt = "\xff";
    expectInvalid(c);
}

TEST(CanonicalCatalogPayload, EscapedTextIsSignedAsItsUtf8Bytes) {
    auto decoded = ModelRemoteCatalog::decode(
        R"({"schema_version":1,"signature_algorithm":"Ed25519","public_key_id":"k","generated_at":"g",
            "models":[{"id":"caf\u00e9","display_name":"","parameter_label":"","minimum_memory_bytes":0,
            "total_bytes":0,"license":"","source_url":"","files":[]}]})");
    std::string bytes = MMS::canonicalCatalogPayload(decoded, kContext);
    // The raw string hands the JSON escape to the decoder untouched. The decoded id is five bytes,
    // "caf" plus two for the accented letter, so the length prefix must be 5, not 4.
    EXPECT_NE(bytes.find(textBytes("caf\xc3\xa9")), std::string::npos);
}

TEST(ModelRemoteCatalogDecode, TypesAndRanges) {
    // An explicit null signature must decode as absent, and the unknown key "extra" must be
    // ignored.
    const std::string good = R"({"schema_version":1,"signature_algorithm":"Ed25519","public_key_id":"k",
        "generated_at":"g","catalog_signature":null,"extra":true,"models":[]})";
    auto c = ModelRemoteCatalog::decode(good);
    EXPECT_FALSE(c.catalogSignature);
    // Takes the numbers as text so that out-of-range, fractional and quoted values can be spliced
    // into otherwise valid JSON.
    auto withModel = [](const std::string& memory, const std::string& total) {
        return R"({"schema_version":1,"signature_algorithm":"E","public_key_id":"k","generated_at":"g","models":[
            {"id":"m","display_name":"","parameter_label":"","minimum_memory_bytes":)" +
               memory + R"(,"total_bytes":)" + total + R"(,"license":"","source_url":"","files":[]}]})";
    };
    // These are the largest accepted values, 2^64-1 for the unsigned memory field and 2^63-1 for
    // the signed total. The loop below tries each one plus one and expects a decoding error.
    EXPECT_EQ(ModelRemoteCatalog::decode(withModel("18446744073709551615", "9223372036854775807")).models[0].minimumMemoryBytes,
              18446744073709551615ull);
    for (const std::string& bad :
         {withModel("-1", "1"), withModel("18446744073709551616", "1"), withModel("1", "9223372036854775808"),
          withModel("1.5", "1"), withModel("\"1\"", "1"), std::string(R"({"schema_version":1})"), std::string("[]"),
          std::string(R"({"schema_version":1,"signature_algorithm":"E","public_key_id":"k","generated_at":"g","catalog_signature":5,"models":[]})")})
        EXPECT_THROW(ModelRemoteCatalog::decode(bad), ModelCatalogDecodingError) << bad;
}

// ---- signatures ----

class CatalogSignature : public ::testing::Test {
protected:
    // Must stay declared before the settings, whose initialiser reads this signer's public key.
    // Members are initialised in declaration order.
    TestSigner signer;
    ModelServerSettings settings = testSettings(signer);

    ModelRemoteCatalog signedCatalog(ModelRemoteCatalog c) {
        c.catalogSignature = signer.signBase64(MMS::canonicalCatalogPayload(c, settings.catalogSigningContext));
        return c;
    }
    bool verify(const ModelRemoteCatalog& c) {
        return MMS::verifyCatalogSignature(c, settings.trustedCatalogPublicKey, settings.trustedCatalogKeyID,
                                           settings.catalogSigningContext);
    }
    ModelRemoteCatalog catalog() {
        ModelRemoteCatalog c = baseCatalog();
        // Replaces the placeholder id of the base catalogue, since verification also compares the
        // key id with the trusted one.
        c.publicKeyID = settings.trustedCatalogKeyID;
        c.models = {model("m", {file("config.json")})};
        return c;
    }
};

TEST_F(CatalogSignature, AcceptsTheSignerAndRejectsEveryDeviation) {
    EXPECT_TRUE(verify(signedCatalog(catalog())));
    ModelRemoteCatalog empty = catalog();
    empty.models.clear();
    EXPECT_TRUE(verify(signedCatalog(empty)));

    struct Case {
        const char* what;
        // A change made here is covered by the signature, so the refusal has to come from the rule
        // on that field. A change made after signing leaves the signature stale, missing or
        // malformed.
        std::function<void(ModelRemoteCatalog&)> before;  // applied before signing
        std::function<void(ModelRemoteCatalog&)> after;   // applied after signing
    } cases[] = {
        {"schema 2", [](auto& c) { c.schemaVersion = 2; }, nullptr},
        {"lower-case algorithm", [](auto& c) { c.signatureAlgorithm = "ed25519"; }, nullptr},
        {"key id case", [](auto& c) { c.publicKeyID = "TEST-KEY-00000000001"; }, nullptr},
        {"negative size", [](auto& c) { c.models[0].files[0].sizeBytes = -1; }, nullptr},
        {"no signature", nullptr, [](auto& c) { c.catalogSignature.reset(); }},
        {"empty signature", nullptr, [](auto& c) { c.catalogSignature = ""; }},
        {"63 bytes", nullptr, [](auto& c) { c.catalogSignature = encodeBase64(decodeStrictBase64(*c.catalogSignature)->substr(0, 63)); }},
        {"65 bytes", nullptr, [](auto& c) { c.catalogSignature = encodeBase64(*decodeStrictBase64(*c.catalogSignature) + "x"); }},
        {"white space", nullptr, [](auto& c) { c.catalogSignature = *c.catalogSignature + "\n"; }},
        {"file signature changed", nullptr, [](auto& c) { c.models[0].files[0].signature = "other"; }},
        {"model renamed", nullptr, [](auto& c) { c.models[0].id = "n"; }},
    };
    for (const auto& c : cases) {
        ModelRemoteCatalog cat = catalog();
        if (c.before) c.before(cat);
        cat.catalogSignature = "";
        try {
            cat.catalogSignature = signer.signBase64(MMS::canonicalCatalogPayload(cat, settings.catalogSigningContext));
        } catch (const ModelManifestSecurityError&) {
            // The negative size makes the payload builder throw, so nothing can be signed. A dummy
            // of the correct 64 bytes keeps the signature's length from being the reason for
            // refusal.
            cat.catalogSignature = encodeBase64(std::string(64, 'x'));
        }
        if (c.after) c.after(cat);
        // Verification must report false even where building the payload throws; an exception
        // escaping from it would fail the test.
        EXPECT_FALSE(verify(cat)) << c.what;
    }

    ModelRemoteCatalog good = signedCatalog(catalog());
    EXPECT_FALSE(MMS::verifyCatalogSignature(good, "not base64", settings.trustedCatalogKeyID, settings.catalogSigningContext));
    EXPECT_FALSE(MMS::verifyCatalogSignature(good, TestSigner().publicKeyBase64(), settings.trustedCatalogKeyID,
                                             settings.catalogSigningContext));
    // This context has the same 23 bytes as the real one, 22 characters and a closing zero byte,
    // so it differs in content and not in length.
    EXPECT_FALSE(MMS::verifyCatalogSignature(good, settings.trustedCatalogPublicKey, settings.trustedCatalogKeyID,
                                             std::string("Other-Model-Catalog-v1", 22) + '\0'));
}

TEST_F(CatalogSignature, FileMessageAndSignature) {
    ModelRemoteFile f{"Model.gguf", 0, "ABCDEF0123", "https://h/x", ""};
    // The message carries the model id, path, decimal size and lower-cased digest, each ended by a
    // newline. The download URL is left out, so it is bound by the catalogue signature alone.
    EXPECT_EQ(MMS::fileSignatureMessage(f, "Qwen", settings.fileSigningContext),
              "Zorvy-Model-File-v1\nQwen\nModel.gguf\n0\nabcdef0123\n");
    f.signature = signer.signBase64(MMS::fileSignatureMessage(f, "Qwen", settings.fileSigningContext));
    EXPECT_TRUE(MMS::verifyFileSignature(f, "Qwen", settings.trustedCatalogPublicKey, settings.fileSigningContext));
    EXPECT_FALSE(MMS::verifyFileSignature(f, "qwen", settings.trustedCatalogPublicKey, settings.fileSigningContext));
    EXPECT_FALSE(MMS::verifyFileSignature(f, "Qwen", "bad key", settings.fileSigningContext));
    ModelRemoteFile bigger = f;
    bigger.sizeBytes = 1;
    EXPECT_FALSE(MMS::verifyFileSignature(bigger, "Qwen", settings.trustedCatalogPublicKey, settings.fileSigningContext));
    ModelRemoteFile lowered = f;
    lowered.sha256 = "abcdef0123";  // the digest is signed lower-cased
    EXPECT_TRUE(MMS::verifyFileSignature(lowered, "Qwen", settings.trustedCatalogPublicKey, settings.fileSigningContext));
    ModelRemoteFile notBase64 = f;
    notBase64.signature += "!";
    EXPECT_FALSE(MMS::verifyFileSignature(notBase64, "Qwen", settings.trustedCatalogPublicKey, settings.fileSigningContext));
}

// ---- weight shards ----

std::optional<ModelManifestSecurityError> shardError(const fs::path& folder) {
    // An empty result means the folder was accepted. Exceptions of other types pass through and
    // fail the calling test.
    try {
        MMS::validateWeightShards(folder);
        return std::nullopt;
    } catch (const ModelManifestSecurityError& e) {
        return e;
    }
}

TEST(ValidateWeightShards, CompleteSetsPass) {
    TempDir dir;
    writeFile(dir / "single" / "model.gguf", "w");
    // Neither the dot file nor the one in the subfolder may count as a second weight file,
    // otherwise the folder would be refused like the "two single files" case below.
    writeFile(dir / "single" / ".hidden.gguf", "w");
    writeFile(dir / "single" / "sub" / "other.gguf", "w");
    EXPECT_FALSE(shardError(dir / "single"));
    for (const char* name : {"m-00001-of-00003.gguf", "m-00002-of-00003.gguf", "m-00003-of-00003.gguf"})
        writeFile(dir / "split" / name, "w");
    writeFile(dir / "split" / "config.json", "{}");
    EXPECT_FALSE(shardError(dir / "split"));
}

TEST(ValidateWeightShards, Failures) {
    using E = ModelManifestSecurityError;
    // In a mismatch the first list names missing shards and the second unexpected files. With
    // shards 1 and 3 of 3 present, shard 2 is missing. A split set takes precedence over a stray
    // single file, even one whose name sorts first.
    struct Case {
        const char* what;
        std::vector<std::string> files;
        E expected;
    } cases[] = {
        {"no weights", {"config.json"}, E::invalidWeightIndex()},
        {"missing shard", {"m-00001-of-00003.gguf", "m-00003-of-00003.gguf"},
         E::shardSetMismatch({"m-00002-of-00003.gguf"}, {})},
        {"two single files", {"a.gguf", "b.gguf"}, E::shardSetMismatch({}, {"b.gguf"})},
        {"split plus a stray file", {"m-00001-of-00001.gguf", "extra.gguf"}, E::shardSetMismatch({}, {"extra.gguf"})},
        {"two split sets", {"a-00001-of-00001.gguf", "b-00001-of-00002.gguf", "b-00002-of-00002.gguf"},
         E::shardSetMismatch({}, {"b-00001-of-00002.gguf", "b-00002-of-00002.gguf"})},
        {"only a later shard", {"m-00002-of-00002.gguf"}, E::shardSetMismatch({"m-00001-of-00002.gguf"}, {})},
        {"shard zero", {"m-00000-of-00002.gguf"}, E::unsafeShard("m-00000-of-00002.gguf")},
        {"number above count", {"m-00001-of-00002.gguf", "m-00003-of-00002.gguf"}, E::unsafeShard("m-00003-of-00002.gguf")},
    };
    for (const auto& c : cases) {
        // A new folder for each case keeps files of earlier cases from changing the result.
        TempDir dir;
        for (const auto& f : c.files) writeFile(dir / f, "w");
        auto error = shardError(dir.path());
        // Must be a fatal check, because the next line dereferences the optional.
        ASSERT_TRUE(error) << c.what;
        EXPECT_EQ(*error, c.expected) << c.what;
    }
    TempDir dir;
    // A folder that does not exist gives the same error as one without weights, not a filesystem
    // exception.
    EXPECT_EQ(shardError(dir / "absent"), E::invalidWeightIndex());
}

TEST(ValidateWeightShards, LinksAndFoldersAreUnsafe) {
    TempDir dir;
    writeFile(dir / "outside.bin", "w");
    writeFile(dir / "link" / "config.json", "{}");
    // The target is an ordinary existing file, so the refusal is due to the link itself.
    fs::create_symlink(dir / "outside.bin", dir / "link" / "model.gguf");
    EXPECT_EQ(shardError(dir / "link"), ModelManifestSecurityError::unsafeShard("model.gguf"));
    // A directory with a weight file's name must be reported, not skipped as if the folder had no
    // weights.
    fs::create_directories(dir / "folder" / "model.gguf");
    EXPECT_EQ(shardError(dir / "folder"), ModelManifestSecurityError::unsafeShard("model.gguf"));
}

}  // namespace
}  // namespace zorvy
