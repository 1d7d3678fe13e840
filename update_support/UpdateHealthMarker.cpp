/*
 * Keeps a small JSON file through which a newly started program proves that it runs. createPending
 * writes a pending marker with a random token, markerPath finds a marker's path in a command line,
 * acknowledge rewrites the marker as healthy, read returns its contents and remove deletes it.
 * Nothing is held in memory between calls, so the folder and the file are checked on disk again
 * each time. Both must belong to the current user and be closed to group and others, or the
 * operation throws.
 */
#include "update_support/UpdateHealthMarker.h"

#include "common/Environment.h"
#include "common/Sha256.h"
#include "common/Uuid.h"
#include "update_support/UpdateManifest.h"
#include "update_support/UpdatePaths.h"
#include "update_support/UpdateSupportError.h"
#include "update_support/UpdateVersion.h"

#include <nlohmann/json.hpp>
#include <openssl/rand.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zorvy::update {

namespace fs = std::filesystem;
using UpdatePaths::standardized;
using UpdatePaths::lstatOrThrow;
using UpdatePaths::throwErrno;

namespace {

// Upper bound in bytes, applied before writing as well as before reading, so write cannot leave a
// file that read refuses as too large.
constexpr std::size_t maximumMarkerSize = 16384;
const std::string namePrefix = "Health-";

// The mask 077 covers the group and other bits: 0600 & 077 is 0 and passes, while 0640 & 077 is
// 040 and throws. The owner is compared with the real user id.
void validateOwnerOnlyPermissions(const fs::path& url, mode_t expectedType) {
    struct stat st = lstatOrThrow(url);
    if ((st.st_mode & S_IFMT) != expectedType || st.st_uid != ::getuid() || (st.st_mode & 077) != 0)
        throw UpdateSupportError::health("the health path is not owner-only");
}

// With create false nothing is made or repaired, so a folder of mode 0755 throws. With create true
// the mode is first set to 0700, which also narrows a folder that existed before.
fs::path secureRoot(const fs::path& root, bool create) {
    fs::path r = standardized(root);
    if (create) {
        UpdatePaths::createPrivateDirectories(r);
        if (::chmod(r.c_str(), 0700) != 0) throwErrno("cannot set the permissions of", r);
    }
    struct stat st = lstatOrThrow(r);
    if (!S_ISDIR(st.st_mode)) throw UpdateSupportError::health("the restricted health directory is invalid");
    validateOwnerOnlyPermissions(r, S_IFDIR);
    return r;
}

fs::path rootOrDefault(const std::optional<fs::path>& rootURL, const Environment& env) {
    return rootURL ? *rootURL : UpdateHealthMarkerStore::defaultRootURL(env);
}

// The search restarts at the front after each removal, so a match formed by an earlier removal
// goes too. The text in what must not be empty, since an empty match would never run out.
std::string removeAll(std::string text, const std::string& what) {
    for (auto pos = text.find(what); pos != std::string::npos; pos = text.find(what)) text.erase(pos, what.size());
    return text;
}

// Writes the marker and then validates the result on disk. With mustExist true a valid marker must
// already be at url and is replaced; with false the name must be free and directly inside rootURL.
void write(const UpdateHealthMarker& marker, const fs::path& url, const fs::path& rootURL, bool mustExist) {
    if (mustExist) {
        UpdateHealthMarkerStore::validatedMarkerURL(url, rootURL);
    } else {
        struct stat st {};
        // lstat does not follow links, so a dangling symlink also counts as existing.
        bool exists = ::lstat(url.c_str(), &st) == 0;
        if (standardized(url).parent_path() != standardized(rootURL) || exists)
            throw UpdateSupportError::health("the new health marker path is invalid");
    }
    std::string bytes = UpdateHealthMarkerStore::encode(marker);
    if (bytes.size() > maximumMarkerSize) throw UpdateSupportError::health("the health marker is too large");
    try {
        // The file is 0600 from the moment it exists; a new marker never replaces a file.
        UpdatePaths::writeFileAtomically(url, bytes, mustExist);
    } catch (const fs::filesystem_error& e) {
        // Another file can take the name between the lstat above and the write; that case gets the
        // same error as the early check.
        if (!mustExist && e.code() == std::errc::file_exists)
            throw UpdateSupportError::health("the new health marker path is invalid");
        throw;
    }
    if (::chmod(url.c_str(), 0600) != 0) throwErrno("cannot set the permissions of", url);
    UpdateHealthMarkerStore::validatedMarkerURL(url, rootURL);
}

}  // namespace

// The flag must be a whole argument, so a form with the path joined on by an equals sign is not
// found. For the arguments app, flag, /a/b the flag is at position 1 and the result is argument 2,
// /a/b.
std::optional<std::string> UpdateHealthLaunchArgument::markerPath(const std::vector<std::string>& arguments) {
    std::vector<std::size_t> positions;
    for (std::size_t i = 0; i < arguments.size(); ++i)
        if (arguments[i] == flag) positions.push_back(i);
    if (positions.empty()) return std::nullopt;
    if (positions.size() > 1) throw UpdateSupportError::health("the health-marker argument was repeated");
    std::size_t next = positions.front() + 1;
    // A following argument that starts with two dashes is taken as another option, so the path
    // counts as missing.
    if (next >= arguments.size() || arguments[next].empty() || arguments[next].rfind("--", 0) == 0)
        throw UpdateSupportError::health("the health-marker argument has no path");
    return arguments[next];
}

namespace UpdateHealthMarkerStore {

fs::path defaultRootURL(const Environment& env) {
    return UpdatePaths::applicationSupportDirectory(env) / UpdatePaths::bundleIdentifier / UpdatePaths::healthFolderName;
}

std::string encode(const UpdateHealthMarker& marker) {
    nlohmann::json object;
    object["schemaVersion"] = marker.schemaVersion;
    object["token"] = marker.token;
    object["expectedVersion"] = marker.expectedVersion;
    object["expectedBuild"] = marker.expectedBuild;
    object["state"] = marker.state == UpdateHealthState::healthy ? "healthy" : "pending";
    // The replace handler writes the Unicode replacement character for invalid UTF-8, where the
    // default handler would throw.
    return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Checks the shape alone: the keys must be present, not null and of the right type. The formats of
// token, version and build are checked in read. Unknown keys are ignored.
UpdateHealthMarker decode(const std::string& bytes) {
    using DE = UpdateDecodingError;
    nlohmann::json object;
    try {
        object = nlohmann::json::parse(bytes);
    } catch (const nlohmann::json::parse_error&) {
        throw DE(DE::Kind::dataCorrupted, {}, "The given data was not valid JSON.");
    }
    if (!object.is_object()) throw DE(DE::Kind::typeMismatch, {}, "Expected to decode Dictionary but found another value.");
    // The reference points into object, so it must not outlive it.
    auto field = [&](const std::string& key) -> const nlohmann::json& {
        auto it = object.find(key);
        if (it == object.end()) throw DE(DE::Kind::keyNotFound, {key}, "No value associated with key \"" + key + "\".");
        if (it->is_null())
            throw DE(DE::Kind::valueNotFound, {key}, "Expected a value for key \"" + key + "\" but found null instead.");
        return *it;
    };
    auto text = [&](const std::string& key) {
        const auto& v = field(key);
        if (!v.is_string()) throw DE(DE::Kind::typeMismatch, {key}, "Expected to decode String for key \"" + key + "\".");
        return v.get<std::string>();
    };
    UpdateHealthMarker marker;
    const auto& schema = field("schemaVersion");
    // The range is tested before the cast to int, so 2147483648 is refused instead of being cut.
    // 1.0 is refused as well, because it parses as a floating-point number.
    if (!schema.is_number_integer() || schema.get<std::int64_t>() < INT32_MIN || schema.get<std::int64_t>() > INT32_MAX)
        throw DE(DE::Kind::typeMismatch, {"schemaVersion"}, "Expected to decode Int for key \"schemaVersion\".");
    marker.schemaVersion = static_cast<int>(schema.get<std::int64_t>());
    marker.token = text("token");
    marker.expectedVersion = text("expectedVersion");
    marker.expectedBuild = text("expectedBuild");
    std::string state = text("state");
    if (state == "pending") marker.state = UpdateHealthState::pending;
    else if (state == "healthy") marker.state = UpdateHealthState::healthy;
    else
        throw DE(DE::Kind::dataCorrupted, {"state"},
                 "Cannot initialize UpdateHealthState from invalid String value " + state);
    return marker;
}

UpdateHealthChallenge createPending(const std::string& expectedVersion, const std::string& expectedBuild,
                                    const std::optional<fs::path>& rootURL, const Environment& env) {
    // Tested before secureRoot, so a malformed version leaves the disk untouched.
    if (!UpdateVersion::isNumericDotted(expectedVersion) || !UpdateVersion::isNumericDotted(expectedBuild))
        throw UpdateSupportError::health("the expected version or build is malformed");
    fs::path r = secureRoot(rootOrDefault(rootURL, env), true);
    unsigned char bytes[32];
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        throw UpdateSupportError::health("a random challenge token could not be generated");
    UpdateHealthMarker marker;
    marker.schemaVersion = 1;
    // 32 random bytes become 64 hex digits, the form read later demands through normalizedSHA256.
    marker.token = hexLower(bytes, sizeof bytes);
    marker.expectedVersion = expectedVersion;
    marker.expectedBuild = expectedBuild;
    marker.state = UpdateHealthState::pending;
    fs::path url = r / (namePrefix + makeUuid() + ".json");
    write(marker, url, r, false);
    return {url, marker};
}

// The location and name are checked before the file itself is looked at, so a path outside the
// folder is refused without an lstat of it. A marker in a subfolder is refused too, since its
// parent must equal the root.
fs::path validatedMarkerURL(const fs::path& url, const fs::path& rootURL) {
    fs::path r = secureRoot(rootURL, false);
    fs::path c = standardized(url);
    std::string name = c.filename().string();
    if (standardized(c.parent_path()) != standardized(r) || name.rfind(namePrefix, 0) != 0 ||
        c.extension() != ".json")
        throw UpdateSupportError::health("the marker path is outside the restricted health directory");
    if (!isUuid(removeAll(c.stem().string(), namePrefix)))
        throw UpdateSupportError::health("the marker filename is malformed");
    struct stat st = lstatOrThrow(c);
    if (!S_ISREG(st.st_mode)) throw UpdateSupportError::health("the marker is not a regular file");
    validateOwnerOnlyPermissions(c, S_IFREG);
    return c;
}

UpdateHealthMarker read(const fs::path& url, const std::optional<fs::path>& rootURL, const Environment& env) {
    fs::path r = secureRoot(rootOrDefault(rootURL, env), false);
    fs::path v = validatedMarkerURL(url, r);
    // O_NOFOLLOW makes the open fail if the file was swapped for a symlink after validation.
    int fd = ::open(v.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) throwErrno("cannot open", v);
    struct stat st {};
    // The size is taken from the open descriptor, so it describes the file that is read below.
    // Sizes from 1 to 16384 bytes pass.
    if (::fstat(fd, &st) != 0 || st.st_size < 1 || static_cast<std::uint64_t>(st.st_size) > maximumMarkerSize) {
        ::close(fd);
        throw UpdateSupportError::health("the health marker has an invalid size");
    }
    std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t got = 0;
    while (got < bytes.size()) {
        ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int saved = errno;
            ::close(fd);
            errno = saved;
            throwErrno("cannot read", v);
        }
        // The file may have shrunk since fstat; the resize below then drops the unfilled zero
        // bytes before parsing.
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    bytes.resize(got);
    UpdateHealthMarker marker = decode(bytes);
    if (marker.schemaVersion != 1 || !UpdateManifest::normalizedSHA256(marker.token) ||
        !UpdateVersion::isNumericDotted(marker.expectedVersion) || !UpdateVersion::isNumericDotted(marker.expectedBuild))
        throw UpdateSupportError::health("the health marker contents are malformed");
    return marker;
}

void acknowledge(const std::string& markerPath, const std::string& currentVersion, const std::string& currentBuild,
                 const std::optional<fs::path>& rootURL, const Environment& env) {
    fs::path r = secureRoot(rootOrDefault(rootURL, env), false);
    fs::path url = standardized(fs::path(markerPath));
    UpdateHealthMarker m = read(url, r, env);
    // A marker that is already healthy is refused, so a second acknowledge of the same file
    // throws. Versions are compared as text: 1.2 does not match 1.2.0.
    if (m.state != UpdateHealthState::pending || m.expectedVersion != currentVersion || m.expectedBuild != currentBuild)
        throw UpdateSupportError::health("the running app does not match the pending challenge");
    // The token is carried over unchanged, so the healthy marker still belongs to the same
    // challenge.
    UpdateHealthMarker healthy{1, m.token, m.expectedVersion, m.expectedBuild, UpdateHealthState::healthy};
    write(healthy, url, r, true);
}

void remove(const fs::path& url, const std::optional<fs::path>& rootURL, const Environment& env) {
    fs::path r = secureRoot(rootOrDefault(rootURL, env), false);
    // Validation comes first, so unlink is reached just for a path that has passed the marker
    // rules.
    fs::path v = validatedMarkerURL(url, r);
    if (::unlink(v.c_str()) != 0) throwErrno("cannot remove", v);
}

}  // namespace UpdateHealthMarkerStore

}  // namespace zorvy::update
