/*
 * Keeps the Google client credentials and the OAuth tokens of each user together in one JSON file.
 * A change reads the whole state, alters it in memory and writes all of it back, so entries it
 * does not touch survive. Lookups and changes share one mutex, and the helpers named "Unlocked"
 * expect it to be held already. A missing file counts as an empty state. A file that cannot be
 * read or decoded makes a change throw, while a lookup just finds nothing.
 */
#include "google/GoogleLocalStore.h"

#include "common/FileRead.h"
#include "common/FileSync.h"

#include "common/JSONText.h"
#include "common/Text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

namespace zorvy {
namespace fs = std::filesystem;

namespace {

// Created on first use, which C++ makes thread-safe. The mutex is not recursive, so code running
// under it, such as the callback given to change, must not call token, saveToken or the other
// locking functions. It does not hold off other processes.
std::mutex& storeLock() {
    static std::mutex lock;
    return lock;
}

// The noreturn mark is what lets callers such as integralNumber end without a return statement.
[[noreturn]] void failDecoding(const std::string& why) {
    throw GoogleStateFileError("The Google sign-in file could not be decoded: " + why + ".");
}

[[noreturn]] void failFile(const std::string& what, const fs::path& path, int error) {
    throw GoogleStateFileError("The Google sign-in file " + path.string() + " could not be " + what + ": " +
                               std::strerror(error) + ".");
}

// The result points into the given object, which must outlive it. A key holding null counts as
// present, so the type checks are left to the caller.
const Json& required(const Json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end()) failDecoding(std::string("the key \"") + key + "\" is missing");
    return *it;
}

std::string requiredString(const Json& object, const char* key) {
    const Json& value = required(object, key);
    if (!value.is_string()) failDecoding(std::string("\"") + key + "\" is not text");
    return value.get<std::string>();
}

// Accepts an integer in either notation: 1 and 1.0 both give 1, while 1.5 is refused.
std::int64_t integralNumber(const Json& value, const char* key) {
    if (value.is_number_integer()) {
        // Values above the signed maximum would turn negative in the conversion below.
        if (value.is_number_unsigned() && value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
            failDecoding(std::string("\"") + key + "\" is out of range");
        return value.get<std::int64_t>();
    }
    if (value.is_number_float()) {
        const double d = value.get<double>();
        // The bound lies just under 2^63, about 9.22e18, because casting a double beyond the
        // target range is undefined.
        if (std::isfinite(d) && std::trunc(d) == d && std::fabs(d) < 9.2e18) return static_cast<std::int64_t>(d);
    }
    failDecoding(std::string("\"") + key + "\" is not an integer");
}

// Every field is required, and any wrong type throws. Since decodeState calls this for each user,
// one bad token makes the whole file undecodable.
GoogleOAuthToken decodeToken(const Json& object) {
    if (!object.is_object()) failDecoding("a token is not an object");
    GoogleOAuthToken token;
    token.accessToken = requiredString(object, "access_token");
    token.refreshToken = requiredString(object, "refresh_token");
    token.tokenType = requiredString(object, "token_type");
    const Json& scopes = required(object, "scopes");
    if (!scopes.is_array()) failDecoding("\"scopes\" is not a list");
    for (const auto& scope : scopes) {
        if (!scope.is_string()) failDecoding("a scope is not text");
        token.scopes.push_back(scope.get<std::string>());
    }
    const Json& expires = required(object, "expires_at");
    if (!expires.is_number()) failDecoding("\"expires_at\" is not a number");
    const double stored = expires.get<double>();
    // system_clock counts nanoseconds in 64 bits: about ±292 years around 1970.
    if (!std::isfinite(stored) || std::fabs(stored) > 8e9) failDecoding("\"expires_at\" is out of range");
    // Splits the time so that whole seconds stay exact integers and just the fraction is scaled.
    // floor keeps that fraction non-negative before 0 too: -1.25 gives -2 and 0.75, which is
    // 750000000 nanoseconds.
    const double whole = std::floor(stored);
    const auto nanoseconds = std::llround((stored - whole) * 1e9);
    // The file counts seconds from its own reference point; adding the offset moves them to the
    // 1970 epoch of system_clock. encodeState subtracts the same offset.
    token.expiresAt = std::chrono::system_clock::time_point(
        std::chrono::seconds(static_cast<std::int64_t>(whole) + static_cast<std::int64_t>(GoogleLocalStore::kReferenceOffsetSeconds)) +
        std::chrono::nanoseconds(nanoseconds));
    return token;
}

// Checked when credentials are read, not when they are stored, so setClientCredentials can save a
// pair that clientCredentials then reports as absent.
bool usableClient(const std::string& id, const std::string& secret) {
    return text::endsWith(id, ".apps.googleusercontent.com") && !secret.empty();
}

// Must apply the same test as fileURL, where a blank value counts as unset. Otherwise change could
// narrow the rights of a folder that the user chose.
bool namedByVariable(const Environment& env) {
    const auto value = env.variable("ZORVY_GOOGLE_STATE_FILE");
    return value && !text::trimWhitespaceAndNewlines(*value).empty();
}

// Nothing when the file does not exist; its bytes otherwise. Throws GoogleStateFileError.
std::optional<std::string> readBytes(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        // Only a file that does not exist counts as empty. Any other failure has to throw, or
        // change would replace an existing but unreadable file with a nearly blank state.
        if (errno == ENOENT) return std::nullopt;
        failFile("read", path, errno);
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) failFile("read", path, errno);
    // fstat succeeded, so errno holds no reason; EINVAL stands in for the wrong file type.
    if (!S_ISREG(st.st_mode)) failFile("read", path, EINVAL);
    std::string bytes;
    if (const int error = readToEnd(fd, bytes)) failFile("read", path, error);
    return bytes;
}

GoogleLocalState readStateUnlocked(const fs::path& path) {
    const auto bytes = readBytes(path);
    if (!bytes) return {};
    return GoogleLocalStore::decodeState(*bytes);
}

// Creates every missing folder up to and including `folder` with mode 0700.
void createFolders(const fs::path& folder) {
    std::vector<fs::path> missing;
    // Climbs until it meets an existing folder, collecting the missing ones deepest first. For
    // /a/b/c with only /a present the list is c, b, and the reverse loop below creates b before c.
    for (fs::path at = folder; !at.empty(); at = at.parent_path()) {
        struct stat st {};
        if (::stat(at.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) failFile("created", folder, ENOTDIR);
            break;
        }
        if (errno != ENOENT) failFile("created", folder, errno);
        missing.push_back(at);
        // The root is its own parent, so without this the climb would never end.
        if (at == at.parent_path()) break;
    }
    // EEXIST is accepted because another process may create the folder between the check and this
    // call.
    for (auto it = missing.rbegin(); it != missing.rend(); ++it)
        if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) failFile("created", *it, errno);
}


void writeStateUnlocked(const fs::path& path, const GoogleLocalState& state, bool narrowFolder) {
    const fs::path folder = path.parent_path();
    createFolders(folder);
    // The mode given to mkdir affects new folders only, so one that already existed with wider
    // rights is narrowed here. This is skipped for a path from the environment variable, whose
    // folder may serve other purposes.
    if (narrowFolder && ::chmod(folder.c_str(), 0700) != 0) failFile("protected", folder, errno);
    const std::string bytes = GoogleLocalStore::encodeState(state);

    if (const int error = fileSync::replaceFile(path, bytes, ".google-oauth.json.tmp-"); error != 0)
        failFile("written", path, error);
}

// The lock spans the read, the edit and the write. With separate locks, two threads saving tokens
// could start from the same old state and the later write would drop the other's token. If reading
// or the callback throws, nothing is written.
template <typename Change>
void change(const Environment& env, Change&& body) {
    std::lock_guard lock(storeLock());
    const fs::path path = GoogleLocalStore::fileURL(env);
    GoogleLocalState state = readStateUnlocked(path);
    body(state);
    writeStateUnlocked(path, state, !namedByVariable(env));
}

// Turns a damaged or unreadable file into nothing, whereas a missing file still gives an empty
// state. Only GoogleStateFileError is absorbed.
std::optional<GoogleLocalState> readQuietly(const Environment& env) {
    std::lock_guard lock(storeLock());
    try {
        return readStateUnlocked(GoogleLocalStore::fileURL(env));
    } catch (const GoogleStateFileError&) {
        return std::nullopt;
    }
}

}  // namespace

namespace GoogleLocalStore {

// A relative value is resolved against the current directory, and "a/../b" is shortened to "b"
// purely as text, without following links.
fs::path fileURL(const Environment& env) {
    const auto value = env.variable("ZORVY_GOOGLE_STATE_FILE");
    if (value && !text::trimWhitespaceAndNewlines(*value).empty()) {
        std::error_code ec;
        fs::path absolute = fs::absolute(fs::path(*value), ec);
        if (ec) absolute = fs::path(*value);
        return absolute.lexically_normal();
    }
    return env.dataHome() / "Zorvy AI" / "Private" / "google-oauth.json";
}

// Unknown keys are ignored here and, as encodeState writes just the known ones, disappear at the
// next change. A new field therefore has to be added to both functions.
GoogleLocalState decodeState(const std::string& bytes) {
    const auto json = JSONText::parse(bytes);
    if (!json) failDecoding("it is not JSON");
    if (!json->is_object()) failDecoding("it is not a JSON object");
    GoogleLocalState state;
    state.version = integralNumber(required(*json, "version"), "version");
    state.clientID = requiredString(*json, "clientID");
    state.clientSecret = requiredString(*json, "clientSecret");
    // The one optional key: missing and null both mean that no redirect address is set.
    if (auto it = json->find("redirectURI"); it != json->end() && !it->is_null()) {
        if (!it->is_string()) failDecoding("\"redirectURI\" is not text");
        state.redirectURI = it->get<std::string>();
    }
    const Json& tokens = required(*json, "tokens");
    if (!tokens.is_object()) failDecoding("\"tokens\" is not an object");
    for (const auto& [user, token] : tokens.items()) state.tokens[user] = decodeToken(token);
    return state;
}

std::string encodeState(const GoogleLocalState& state) {
    Json tokens = Json::object();
    for (const auto& [user, token] : state.tokens) {
        const auto sinceEpoch = std::chrono::duration_cast<std::chrono::nanoseconds>(token.expiresAt.time_since_epoch());
        // Rounds down like decodeToken, so the remainder is never negative. At 10.25 seconds after
        // 1970 the file gets 10 minus the offset, plus 0.25.
        const auto whole = std::chrono::floor<std::chrono::seconds>(sinceEpoch);
        const double seconds = static_cast<double>(whole.count() - static_cast<std::int64_t>(kReferenceOffsetSeconds)) +
                               static_cast<double>((sinceEpoch - whole).count()) / 1e9;
        tokens[user] = Json{{"access_token", token.accessToken},
                            {"expires_at", seconds},
                            {"refresh_token", token.refreshToken},
                            {"scopes", token.scopes},
                            {"token_type", token.tokenType}};
    }
    Json json{{"version", state.version},
              {"clientID", state.clientID},
              {"clientSecret", state.clientSecret},
              {"tokens", std::move(tokens)}};
    if (state.redirectURI) json["redirectURI"] = *state.redirectURI;
    // A "/" can only occur inside strings in compact JSON.
    return text::replaceAll(JSONText::dump(json), "/", "\\/");
}

// Gives nothing both when the user has no token and when the file is unusable. Expiry is not
// examined, so the caller must compare expiresAt itself.
std::optional<GoogleOAuthToken> token(std::int64_t userId, const Environment& env) {
    const auto state = readQuietly(env);
    if (!state) return std::nullopt;
    auto it = state->tokens.find(std::to_string(userId));
    if (it == state->tokens.end()) return std::nullopt;
    return it->second;
}

void saveToken(const GoogleOAuthToken& token, std::int64_t userId, const Environment& env) {
    change(env, [&](GoogleLocalState& state) { state.tokens[std::to_string(userId)] = token; });
}

// Erasing an unknown user is harmless, but the file is still rewritten, or created if it was
// missing.
void deleteToken(std::int64_t userId, const Environment& env) {
    change(env, [&](GoogleLocalState& state) { state.tokens.erase(std::to_string(userId)); });
}

std::optional<ClientCredentials> clientCredentials(const Environment& env) {
    const auto state = readQuietly(env);
    if (!state || !usableClient(state->clientID, state->clientSecret)) return std::nullopt;
    return ClientCredentials{state->clientID, state->clientSecret, state->redirectURI};
}

void setClientCredentials(const std::string& id, const std::string& secret, const std::optional<std::string>& redirectURI,
                          const Environment& env) {
    change(env, [&](GoogleLocalState& state) {
        // Must be computed before the assignments, which would make both comparisons equal. Tokens
        // belong to the client that obtained them, so a new id or secret drops those of all users,
        // while a new redirect address alone keeps them.
        const bool changed = id != state.clientID || secret != state.clientSecret;
        state.clientID = id;
        state.clientSecret = secret;
        state.redirectURI = redirectURI;
        if (changed) state.tokens.clear();
    });
}

}  // namespace GoogleLocalStore
}  // namespace zorvy
