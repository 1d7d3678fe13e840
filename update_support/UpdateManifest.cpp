/*
 * Turns the JSON answer of an update check into a manifest, writes one back out, and checks its
 * values against the installed version and build. Decoding settles only types and the rough form
 * of the address, so a decoded manifest still needs validate(), which also stores the normalised
 * values. parseUpdateURL splits an address and reads its authority a second time itself, because
 * libcurl's parser finds a host where none is given.
 */
#include "update_support/UpdateManifest.h"

#include "common/ParsedURL.h"
#include "common/Text.h"
#include "update_support/UpdateSupportError.h"
#include "update_support/UpdateVersion.h"

#include <nlohmann/json.hpp>

#include <cctype>
#include <utility>

namespace zorvy::update {

namespace {

using nlohmann::json;
using DE = UpdateDecodingError;

// Tells a missing key from an explicit null, which gets its own error kind. The reference points
// into `object`, so it is valid only while that document lives.
const json& requireKey(const json& object, const std::string& key) {
    auto it = object.find(key);
    if (it == object.end())
        throw DE(DE::Kind::keyNotFound, {key}, "No value associated with key \"" + key + "\".");
    if (it->is_null())
        throw DE(DE::Kind::valueNotFound, {key}, "Expected a value for key \"" + key + "\" but found null instead.");
    return *it;
}

[[noreturn]] void typeMismatch(const std::string& key, const std::string& type) {
    throw DE(DE::Kind::typeMismatch, {key}, "Expected to decode " + type + " for key \"" + key + "\".");
}

std::string requireString(const json& object, const std::string& key) {
    const json& v = requireKey(object, key);
    if (!v.is_string()) typeMismatch(key, "String");
    return v.get<std::string>();
}

// The first character must be a letter: "h2" is accepted as a scheme, "2h" is not.
bool isSchemeChar(char c, bool first) {
    bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (first) return alpha;
    return alpha || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// An absolute URL: a scheme, a colon, and no blanks or control characters.
bool looksLikeAbsoluteURL(std::string_view text) {
    auto colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    for (std::size_t i = 0; i < colon; ++i)
        if (!isSchemeChar(text[i], i == 0)) return false;
    // The cast matters where char is signed: bytes of UTF-8 text from 0x80 up would be negative
    // there and be refused as control characters.
    for (char c : text)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return false;
    return true;
}

}  // namespace

std::string trimmedUpdateText(std::string_view text) { return zorvy::text::trimWhitespaceAndNewlines(text); }

std::optional<UpdateURLParts> parseUpdateURL(const std::string& url) {
    auto parsed = ParsedURL::parse(url);
    if (!parsed) return std::nullopt;
    UpdateURLParts parts;
    parts.scheme = std::move(parsed->scheme);
    for (char& c : parts.scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    parts.host = std::move(parsed->host);
    if (parts.host && parts.host->empty()) parts.host.reset();
    // libcurl reads "https:///path" as host "path"; an empty authority has no host.
    auto colon = url.find(':');
    // Without a colon, find gives npos and npos + 1 wraps to 0, so the whole text is examined.
    std::string_view rest = std::string_view(url).substr(colon + 1);
    if (rest.substr(0, 2) != "//") {
        parts.host.reset();
    } else {
        // When no delimiter follows, the count is npos - 2, which substr cuts to the end of the
        // text. For "///path" the delimiter is at 2, the count is 0 and the host is dropped.
        std::string_view authority = rest.substr(2, rest.find_first_of("/?#", 2) - 2);
        // User information ends at the last '@'. With the authority "u@:443" the host part is
        // ":443", a port alone, so there is no host.
        std::string_view hostPart = authority.substr(authority.rfind('@') == std::string_view::npos ? 0 : authority.rfind('@') + 1);
        if (hostPart.empty() || hostPart.front() == ':') parts.host.reset();
    }
    parts.user = std::move(parsed->user);
    parts.password = std::move(parsed->password);
    return parts;
}

UpdateManifest UpdateManifest::decode(std::string_view text) {
    json object;
    try {
        object = json::parse(text);
    } catch (const json::parse_error&) {
        throw DE(DE::Kind::dataCorrupted, {}, "The given data was not valid JSON.");
    }
    if (!object.is_object()) throw DE(DE::Kind::typeMismatch, {}, "Expected to decode Dictionary but found another value.");

    UpdateManifest m;
    const json& available = requireKey(object, "update_available");
    if (!available.is_boolean()) typeMismatch("update_available", "Bool");
    m.updateAvailable = available.get<bool>();
    m.latestVersion = requireString(object, "latest_version");
    m.downloadURL = requireString(object, "download_url");
    if (!looksLikeAbsoluteURL(m.downloadURL))
        throw DE(DE::Kind::dataCorrupted, {"download_url"}, "Invalid URL string.");
    m.sha256 = requireString(object, "sha256");
    const json& size = requireKey(object, "size_bytes");
    // The parser stores non-negative integers as unsigned, so 5 passes, while -1, 5.0 and "5" are
    // type mismatches; a number too big for 64 bits is parsed as floating point and fails as well.
    if (!size.is_number_unsigned() && !(size.is_number_integer() && size.get<std::int64_t>() >= 0))
        typeMismatch("size_bytes", "UInt64");
    m.sizeBytes = size.get<std::uint64_t>();
    m.releaseNotes = requireString(object, "release_notes");
    m.minimumSystemVersion = requireString(object, "minimum_system_version");

    // Looked up without requireKey because two forms are accepted: "42" is kept as text and 42
    // becomes "42". A missing key, null, a negative number or a fraction all end in the same
    // typeMismatch.
    auto build = object.find("latest_build");
    if (build != object.end() && build->is_string()) {
        m.latestBuild = build->get<std::string>();
    } else if (build != object.end() && (build->is_number_unsigned() ||
                                         (build->is_number_integer() && build->get<std::int64_t>() >= 0))) {
        m.latestBuild = std::to_string(build->get<std::uint64_t>());
    } else {
        throw DE(DE::Kind::typeMismatch, {"latest_build"}, "latest_build must be a string or non-negative integer");
    }
    return m;
}

std::string UpdateManifest::encode() const {
    nlohmann::ordered_json object;
    object["update_available"] = updateAvailable;
    object["latest_version"] = latestVersion;
    object["latest_build"] = latestBuild;
    object["download_url"] = downloadURL;
    object["sha256"] = sha256;
    object["size_bytes"] = sizeBytes;
    object["release_notes"] = releaseNotes;
    object["minimum_system_version"] = minimumSystemVersion;
    // Bytes that are not valid UTF-8 are written as the replacement character; the default handler
    // would throw instead.
    return object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::optional<std::string> UpdateManifest::normalizedSHA256(std::string_view value) {
    std::string text = trimmedUpdateText(value);
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (text.size() != 64) return std::nullopt;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
    return text;
}

void UpdateManifest::validate(std::string_view currentVersion, std::string_view currentBuild) {
    const std::string version = trimmedUpdateText(latestVersion);
    const std::string build = trimmedUpdateText(latestBuild);
    if (version.empty()) throw UpdateSupportError::invalidManifest("latest_version is empty");
    if (!UpdateVersion::isNumericDotted(version))
        throw UpdateSupportError::invalidManifest("latest_version is not a numeric dotted version");
    if (!UpdateVersion::isNumericDotted(build) || UpdateVersion::compare(build, "0") != ComparisonResult::descending)
        throw UpdateSupportError::invalidManifest("latest_build is not a positive numeric build");
    auto url = parseUpdateURL(downloadURL);
    if (!url || url->scheme != "https" || !url->host || url->user || url->password)
        throw UpdateSupportError::invalidManifest("download_url must be an HTTPS URL");
    auto digest = normalizedSHA256(sha256);
    if (!digest) throw UpdateSupportError::invalidManifest("sha256 must contain exactly 64 hexadecimal characters");
    // One comparison covers both ends: 0 - 1 wraps to the largest 64-bit value and is refused, 1
    // gives 0 and passes, and the largest accepted size is 2^33 bytes, 8 GiB.
    if (sizeBytes - 1 >= (std::uint64_t{1} << 33))
        throw UpdateSupportError::invalidManifest("size_bytes is outside the supported range");
    const std::string minimum = trimmedUpdateText(minimumSystemVersion);
    if (!UpdateVersion::isNumericDotted(minimum))
        throw UpdateSupportError::invalidManifest("minimum_system_version is not a numeric dotted version");
    // Without an advertised update the server may name the installed version or an older one; the
    // format rules above still apply.
    if (updateAvailable && !UpdateVersion::isNewer(version, build, currentVersion, currentBuild))
        throw UpdateSupportError::invalidManifest("the advertised version/build is not newer than the installed app");
    // Assigned only after the last check has passed, which keeps a rejected manifest unchanged.
    latestVersion = version;
    latestBuild = build;
    minimumSystemVersion = minimum;
    sha256 = *digest;
}

}  // namespace zorvy::update
