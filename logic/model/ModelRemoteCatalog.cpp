/*
 * Decodes the catalogue in one pass from the root down: decode parses the text, then decodeModel
 * and decodeFile build the nested records. Field readers fetch one key each and check its JSON
 * type before converting, so a wrong type ends in fail and not in the JSON library's own
 * exception. The first problem throws, and since the records are built in local variables, a
 * caller gets a complete catalogue or none.
 */
#include "model/ModelRemoteCatalog.h"

#include "common/ParsedURL.h"

#include <nlohmann/json.hpp>

#include <limits>

namespace zorvy {

namespace {

using nlohmann::json;

[[noreturn]] void fail(const std::string& what) { throw ModelCatalogDecodingError(what); }

// The reference points into `object`, so it is valid only while the parsed document lives. Callers
// check that `object` is a JSON object first.
const json& required(const json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end()) fail(std::string("missing key ") + key);
    return *it;
}

std::string textField(const json& object, const char* key) {
    const json& v = required(object, key);
    if (!v.is_string()) fail(std::string("not a string: ") + key);
    return v.get<std::string>();
}

// The JSON library stores a parsed non-negative integer as unsigned and a negative one as signed,
// so both forms are handled. 9223372036854775808, one above the signed maximum, is refused here
// because a plain conversion would wrap to a negative number. A value such as 1.0 is stored as
// floating point and ends in the last fail. Negative numbers pass.
std::int64_t signed64(const json& object, const char* key) {
    const json& v = required(object, key);
    if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<std::int64_t>();
    if (v.is_number_unsigned()) {
        auto u = v.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) fail(std::string("out of range: ") + key);
        return static_cast<std::int64_t>(u);
    }
    fail(std::string("not an integer: ") + key);
}

std::uint64_t unsigned64(const json& object, const char* key) {
    const json& v = required(object, key);
    if (v.is_number_unsigned()) return v.get<std::uint64_t>();
    // is_number_integer is also true for unsigned values, but those returned above; what arrives
    // here is held as signed, so -1 is refused before the cast could turn it into a huge number.
    if (v.is_number_integer()) {
        auto s = v.get<std::int64_t>();
        if (s < 0) fail(std::string("out of range: ") + key);
        return static_cast<std::uint64_t>(s);
    }
    fail(std::string("not an integer: ") + key);
}

const json& array(const json& object, const char* key) {
    const json& v = required(object, key);
    if (!v.is_array()) fail(std::string("not an array: ") + key);
    return v;
}

ModelRemoteFile decodeFile(const json& v) {
    if (!v.is_object()) fail("file is not an object");
    ModelRemoteFile f;
    f.path = textField(v, "path");
    f.sizeBytes = signed64(v, "size_bytes");
    f.sha256 = textField(v, "sha256");
    f.downloadURLString = textField(v, "download_url");
    f.signature = textField(v, "signature");
    return f;
}

ModelRemoteModel decodeModel(const json& v) {
    if (!v.is_object()) fail("model is not an object");
    ModelRemoteModel m;
    m.id = textField(v, "id");
    m.displayName = textField(v, "display_name");
    m.parameterLabel = textField(v, "parameter_label");
    m.minimumMemoryBytes = unsigned64(v, "minimum_memory_bytes");
    m.totalBytes = signed64(v, "total_bytes");
    m.license = textField(v, "license");
    m.sourceURL = textField(v, "source_url");
    for (const auto& f : array(v, "files")) m.files.push_back(decodeFile(f));
    return m;
}

}  // namespace

// Parses anew on each call and leaves downloadURLString as it was received.
std::optional<std::string> ModelRemoteFile::downloadURL() const {
    auto parsed = ParsedURL::parse(downloadURLString);
    if (!parsed) return std::nullopt;
    return parsed->text;
}

ModelRemoteCatalog ModelRemoteCatalog::decode(std::string_view document) {
    // The last argument turns parse exceptions off; a syntax error gives a discarded value, which
    // the next line turns into this module's own error.
    json root = json::parse(document.begin(), document.end(), nullptr, false);
    if (root.is_discarded()) fail("not JSON");
    if (!root.is_object()) fail("not an object");
    ModelRemoteCatalog c;
    c.schemaVersion = signed64(root, "schema_version");
    c.signatureAlgorithm = textField(root, "signature_algorithm");
    c.publicKeyID = textField(root, "public_key_id");
    c.generatedAt = textField(root, "generated_at");
    // The one optional key: absent and null both leave the field empty, while any other value that
    // is not a string fails.
    if (auto it = root.find("catalog_signature"); it != root.end() && !it->is_null()) {
        if (!it->is_string()) fail("not a string: catalog_signature");
        c.catalogSignature = it->get<std::string>();
    }
    for (const auto& m : array(root, "models")) c.models.push_back(decodeModel(m));
    return c;
}

}  // namespace zorvy
