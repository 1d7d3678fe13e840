/*
 * Signs a user in to Slack, Discord or X over OAuth, keeps the token and sends requests with it.
 * `authorizationURL` builds the sign-in address, `connect` trades the returned code for a token
 * and stores it, and `api` loads that token again for each request. Client credentials are shared
 * by all users of an app, while tokens are kept per app and user. Requests leave through `send`,
 * which checks the address first. Failures mostly surface as ConnectedAppError with a text that
 * can be shown.
 */
#include "apps/ConnectedAppService.h"

#include "common/ParsedURL.h"
#include "common/Sha256.h"
#include "common/ShownText.h"
#include "common/Text.h"
#include "common/UrlCoding.h"
#include "state/KeychainStore.h"

#include <openssl/rand.h>

#include <cctype>

namespace zorvy::apps {

namespace {

// The other ExternalApp values are local capabilities. `connect` relies on this test when its
// switch treats "neither Slack nor Discord" as X.
bool usesOAuth(ExternalApp app) {
    return app == ExternalApp::slack || app == ExternalApp::discord || app == ExternalApp::x;
}

bool isSuccess(int status) { return status >= 200 && status <= 299; }

std::string upper(std::string_view text) {
    std::string out(text);
    // The cast to unsigned char is required: toupper is undefined for the negative values a plain
    // char can hold.
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// The variable's value when set (also when empty), else the credential file's value; a
// failed read of the file gives none.
std::optional<std::string> credentialPart(ExternalApp app, const std::string& variableSuffix,
                                          const std::string& accountSuffix, const Environment& env) {
    if (auto value = env.variable("RERIZ_ODODI_" + upper(rawValue(app)) + variableSuffix)) return value;
    try {
        return KeychainStore::getPassword(ConnectedAppService::keychainService,
                                          std::string(rawValue(app)) + accountSuffix, env);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// A JSON object or the empty object.
Json objectOrEmpty(const std::string& body) {
    // With `false` as the third argument the parser does not throw; bad text gives a discarded
    // value, which is no object and so ends as {}.
    Json parsed = Json::parse(body, nullptr, false);
    return parsed.is_object() ? parsed : Json::object();
}

}  // namespace

// Turns a JSON value into trimmed text: a null pointer or JSON null gives "", a string loses its
// outer white space, and other kinds are dumped, so 42 gives "42" and true gives "true".
std::string readText(const Json* value) {
    if (!value || value->is_null()) return "";
    if (value->is_string()) return text::trimWhitespaceAndNewlines(value->get<std::string>());
    return text::trimWhitespaceAndNewlines(JSONText::dump(*value));
}

std::string readText(const Json& object, const std::string& key) {
    if (!object.is_object()) return "";
    const auto found = object.find(key);
    return readText(found == object.end() ? nullptr : &*found);
}

std::string ConnectedAppEndpoints::apiBase(ExternalApp app) const {
    switch (app) {
        case ExternalApp::slack: return slack;
        case ExternalApp::discord: return discord;
        case ExternalApp::x: return xApi;
        default: return "";
    }
}

ConnectedAppService::ConnectedAppService(ExternalApp app, std::int64_t userId, const Environment& env,
                                         HttpTransport& transport, ConnectedAppEndpoints endpoints)
    : app_(app), userId_(userId), env_(env), transport_(transport), endpoints_(std::move(endpoints)) {}

std::string ConnectedAppService::display(ExternalApp app) {
    if (app == ExternalApp::x) return "X";
    std::vector<std::string> pieces;
    for (std::string piece : text::split(rawValue(app), "_")) {
        // Skipping empty pieces keeps `piece[0]` below valid and avoids double spaces:
        // "two__words" becomes "Two Words".
        if (piece.empty()) continue;
        for (char& c : piece) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        piece[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(piece[0])));
        pieces.push_back(std::move(piece));
    }
    return text::join(pieces, " ");
}

void ConnectedAppService::setCredentials(ExternalApp app, const std::string& clientId,
                                         const std::string& clientSecret, const Environment& env) {
    if (!usesOAuth(app)) throw ConnectedAppError("This app does not use OAuth credentials.");
    const std::string id = text::trimWhitespaceAndNewlines(clientId);
    const std::string secret = text::trimWhitespaceAndNewlines(clientSecret);
    // Both values are checked before the first write, so a blank one leaves the stored pair as it
    // was.
    if (id.empty() || secret.empty()) throw ConnectedAppError(uiKey("Client ID and secret are required."));
    KeychainStore::setPassword(keychainService, std::string(rawValue(app)) + "-client-id", id, env);
    KeychainStore::setPassword(keychainService, std::string(rawValue(app)) + "-client-secret", secret, env);
}

std::optional<ConnectedAppService::Credentials> ConnectedAppService::credentials(ExternalApp app,
                                                                                  const Environment& env) {
    const auto id = credentialPart(app, "_CLIENT_ID", "-client-id", env);
    const auto secret = credentialPart(app, "_CLIENT_SECRET", "-client-secret", env);
    // An environment variable that is set but empty wins over the stored value in `credentialPart`
    // and then fails here, so the app counts as not configured. The two halves are looked up
    // separately and may come from different places.
    if (!id || !secret || id->empty() || secret->empty()) return std::nullopt;
    return Credentials{*id, *secret};
}

// The same `redirectURI`, and for X the same `codeVerifier`, must be given to `connect` later, or
// the provider refuses the code. `connect` takes no `state`, so comparing the returned one is up
// to the caller. Missing credentials are reported before the kind of app is looked at.
std::string ConnectedAppService::authorizationURL(ExternalApp app, const std::string& redirectURI,
                                                  const std::string& state, const std::string& codeVerifier,
                                                  const Environment& env, const ConnectedAppEndpoints& endpoints) {
    const auto client = credentials(app, env);
    if (!client) throw ConnectedAppError(display(app) + " OAuth is not configured.");
    if (app == ExternalApp::x && codeVerifier.empty()) throw ConnectedAppError("X sign-in requires PKCE.");
    switch (app) {
        case ExternalApp::slack:
            return endpoints.slack + "/oauth/v2/authorize" +
                   UrlCoding::query({{"client_id", client->id},
                                     {"scope",
                                      "channels:read,channels:history,chat:write,reactions:read,reactions:write,"
                                      "pins:read,pins:write,users:read,search:read"},
                                     {"redirect_uri", redirectURI},
                                     {"state", state}});
        case ExternalApp::discord:
            return endpoints.discord + "/oauth2/authorize" +
                   UrlCoding::query({{"client_id", client->id},
                                     {"redirect_uri", redirectURI},
                                     {"response_type", "code"},
                                     {"scope", "identify guilds guilds.members.read messages.read"},
                                     {"state", state}});
        // Only a hash of the verifier goes into the address. X compares it with the verifier that
        // `connect` sends, so an intercepted code is of no use alone.
        case ExternalApp::x:
            return endpoints.xSignIn + "/i/oauth2/authorize" +
                   UrlCoding::query({{"response_type", "code"},
                                     {"client_id", client->id},
                                     {"redirect_uri", redirectURI},
                                     {"scope",
                                      "tweet.read tweet.write users.read follows.read follows.write like.read "
                                      "like.write bookmark.read bookmark.write offline.access"},
                                     {"state", state},
                                     {"code_challenge", SHA256Hex::base64URL(codeVerifier)},
                                     {"code_challenge_method", "S256"}});
        default: throw ConnectedAppError("This local capability does not use OAuth.");
    }
}

std::string ConnectedAppService::codeVerifier() {
    unsigned char bytes[64];
    // RAND_bytes reports success only with 1; after another result the buffer must not be used.
    // The 64 bytes give 86 base64url characters before any padding, within the 43 to 128 that PKCE
    // allows.
    if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("The system's secure random source failed.");
    return UrlCoding::base64URLEncode(std::string_view(reinterpret_cast<const char*>(bytes), sizeof bytes));
}

// Saving, loading and deleting all use this key, so changing its form would cut users off from
// tokens already stored. For user 7 it ends in "-user-7-token".
std::string ConnectedAppService::tokenKey() const {
    return std::string(rawValue(app_)) + "-user-" + std::to_string(userId_) + "-token";
}

void ConnectedAppService::saveToken(const Json& token) const {
    // The whole answer is stored, not just the access token, because `api` may have to look inside
    // "authed_user" later.
    KeychainStore::setPassword(keychainService, tokenKey(), JSONText::dump(token), env_);
}

Json ConnectedAppService::loadToken() const {
    const auto stored = KeychainStore::getPassword(keychainService, tokenKey(), env_);
    if (!stored) throw ConnectedAppError(display(app_) + " is not connected.");
    Json token = Json::parse(*stored);  // a stored text that is no JSON ends with the parser's error
    if (!token.is_object()) throw ConnectedAppError(display(app_) + " is not connected.");
    return token;
}

// A local test only: it tells whether a readable token object is stored, not whether the provider
// still accepts it. Use `healthCheck` for that.
bool ConnectedAppService::isConnected() const {
    try {
        loadToken();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Removes just this user's stored token. The provider is not told, and the client credentials
// stay.
void ConnectedAppService::disconnect() const { KeychainStore::deletePassword(keychainService, tokenKey(), env_); }

// Both `form` and `api` go out through here, so the address rule covers client secrets as well as
// access tokens. A new kind of request should use it too, not call the transport directly.
HttpResponse ConnectedAppService::send(HttpRequest request) const {
    const auto url = parseHttpUrl(request.url);
    if (!url) throw ConnectedAppError("Invalid provider URL");
    // Tokens, secrets and codes travel only over TLS, or to this computer.
    if (url->scheme != "https" && !isLoopbackHost(url->host))
        throw ConnectedAppError(display(app_) +
                                " addresses must start with https:// (plain http is allowed only for this computer).");
    request.timeout = requestTimeout;
    return transport_.send(request);
}

// Used for the token exchange, when no token exists yet, so unlike `api` it sends no Authorization
// header.
Json ConnectedAppService::form(const std::string& url, const std::map<std::string, std::string>& values) const {
    HttpRequest request;
    request.method = "POST";
    request.url = url;
    request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
    request.body = UrlCoding::formBody(values);
    const HttpResponse response = send(std::move(request));
    const Json answer = objectOrEmpty(response.body);
    // A provider can refuse with status 200, so the body is checked as well. `contains` must come
    // before `answer["ok"]`, since reading a missing key of a const JSON object is undefined.
    // Comparing with Json(false) is harmless when "ok" is not a boolean.
    const bool refused = answer.contains("error") || (answer.contains("ok") && answer["ok"] == Json(false));
    if (isSuccess(response.status) && !refused) return answer;
    // The description is preferred because it is written for people, while "error" usually holds a
    // short code.
    if (answer.contains("error_description")) throw ConnectedAppError(readText(answer, "error_description"));
    if (answer.contains("error")) throw ConnectedAppError(readText(answer, "error"));
    throw ConnectedAppError("OAuth token exchange failed.");
}

ConnectedIdentity ConnectedAppService::connect(const std::string& code, const std::string& redirectURI,
                                               const std::string& verifier) const {
    const auto client = credentials(app_, env_);
    if (!client) throw ConnectedAppError("OAuth is not configured.");
    if (!usesOAuth(app_)) throw ConnectedAppError("This app does not use OAuth.");
    std::map<std::string, std::string> fields{
        {"client_id", client->id}, {"client_secret", client->secret}, {"code", code}, {"redirect_uri", redirectURI}};
    std::string tokenURL;
    switch (app_) {
        case ExternalApp::slack: tokenURL = endpoints_.slack + "/api/oauth.v2.access"; break;
        case ExternalApp::discord:
            tokenURL = endpoints_.discord + "/api/oauth2/token";
            fields["grant_type"] = "authorization_code";
            break;
        // Stands for X, since `usesOAuth` has turned away the other apps. It is the one exchange
        // that sends the verifier.
        default:
            tokenURL = endpoints_.xApi + "/2/oauth2/token";
            fields["grant_type"] = "authorization_code";
            fields["code_verifier"] = verifier;
            break;
    }
    // The token must be saved before `healthCheck`, because that goes through `api`, which reads
    // the token from the store.
    saveToken(form(tokenURL, fields));

    const Json answer = healthCheck();
    if (app_ == ExternalApp::slack) {
        const std::string id = answer.contains("user_id") ? readText(answer, "user_id") : readText(answer, "team_id");
        return {id, readText(answer, "team"), readText(answer, "user")};
    }
    if (app_ == ExternalApp::discord) {
        const std::string name =
            answer.contains("global_name") ? readText(answer, "global_name") : readText(answer, "username");
        return {readText(answer, "id"), name, readText(answer, "username")};
    }
    // X wraps the user in "data", while Slack and Discord answer with the fields at the top level.
    // Without that object the identity has three empty texts.
    const auto data = answer.find("data");
    const Json identity = data != answer.end() && data->is_object() ? *data : Json::object();
    return {readText(identity, "id"), readText(identity, "name"), readText(identity, "username")};
}

Json ConnectedAppService::api(const std::string& method, const std::string& url,
                              const std::map<std::string, std::string>& query, const std::optional<Json>& body) const {
    const auto parsed = ParsedURL::parse(url);
    if (!parsed || !parsed->host) throw ConnectedAppError("Invalid provider URL");
    std::string address = url;
    if (!query.empty()) {
        // A query map replaces what the URL already has after "?" or "#": "/a?b=1" with c=2
        // becomes "/a?c=2". With an empty map the URL stays whole, which the X health check and
        // the Discord lists depend on.
        address = address.substr(0, address.find_first_of("?#"));
        address += UrlCoding::query(std::vector<std::pair<std::string, std::string>>(query.begin(), query.end()));
    }

    const Json token = loadToken();
    std::string access = readText(token, "access_token");
    // Slack can put a user's token under "authed_user". That place is tried only when the
    // top-level key is absent; a key that is present but blank ends in the error below.
    if (!token.contains("access_token")) {
        const auto user = token.find("authed_user");
        if (user != token.end()) access = readText(*user, "access_token");
    }
    if (access.empty()) throw ConnectedAppError("No saved access token. Reconnect " + display(app_) + ".");

    HttpRequest request;
    request.method = method;
    request.url = address;
    request.headers = {{"Authorization", "Bearer " + access}, {"Accept", "application/json"}};
    // The content type is set only along with a body, so a GET or a plain DELETE carries neither.
    if (body) {
        request.body = JSONText::dump(*body);
        request.headers.emplace_back("Content-Type", "application/json");
    }
    const HttpResponse response = send(std::move(request));

    return answerObject(app_, response.status, response.body);
}

// Brings an answer into object form, so callers can look up members directly. Order matters: an
// empty body on success, as after a 204, must give {} before the parser sees it. A failed status
// ends in the last line whatever the body says, for example "... returned HTTP 404."
Json ConnectedAppService::answerObject(ExternalApp app, int status, const std::string& body) {
    const bool success = isSuccess(status);
    if (success && body.empty()) return Json::object();
    const Json value = Json::parse(body, nullptr, false);
    if (success && value.is_object()) {
        // A refusal sent with a success status becomes an exception here, which is why the
        // operations do not check "ok" themselves.
        if (value.contains("ok") && value["ok"] == Json(false)) throw ConnectedAppError(readText(value, "error"));
        return value;
    }
    if (success && value.is_array()) {
        // An empty array passes as a list of objects and gives an empty "items". An array with one
        // element of another kind ends in the HTTP error below, even with status 200.
        bool objects = true;
        for (const Json& element : value) objects = objects && element.is_object();
        if (objects) return Json{{"items", value}};
    }
    throw ConnectedAppError(display(app) + " returned HTTP " + std::to_string(status) + ".");
}

// The answer is more than a sign of life: `connect` reads the user's id and names from it, so a
// different address here would change the identity it returns.
Json ConnectedAppService::healthCheck() const {
    switch (app_) {
        case ExternalApp::slack: return api("POST", endpoints_.slack + "/api/auth.test");
        case ExternalApp::discord: return api("GET", endpoints_.discord + "/api/users/@me");
        case ExternalApp::x: return api("GET", endpoints_.xApi + "/2/users/me?user.fields=username,name");
        default: throw ConnectedAppError("This local capability does not use a network health check.");
    }
}

}  // namespace zorvy::apps
