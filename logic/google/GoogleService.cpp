/*
 * Finds the OAuth client in the environment or the state file, signs a user in to Google with it,
 * and sends JSON requests that carry that user's access token. Sign-in builds the consent URL,
 * exchanges the returned code for a token, keeps that token in memory and then saves it. Each JSON
 * request first asks for an access token, which may trigger a refresh, and an answer of 401 marks
 * the held token as expired. The token, the generation counter and the refresh in flight are
 * shared under one mutex, which is released before network calls. The capability list near the end
 * also fixes the order in which scopes are requested.
 */
#include "google/GoogleService.h"

#include "common/PlatformWording.h"
#include "common/ShownText.h"
#include "common/Text.h"
#include "google/GoogleCoding.h"
#include "google/GoogleLocalStore.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>

namespace zorvy {

using namespace std::chrono_literals;

namespace {

constexpr auto kRequestTimeout = std::chrono::milliseconds(30000);
constexpr auto kRevokeTimeout = std::chrono::milliseconds(60000);
// A token with less than this left counts as expired, so it does not run out while a request is on
// its way.
constexpr auto kRefreshMargin = std::chrono::seconds(60);

constexpr const char* kClientSuffix = ".apps.googleusercontent.com";
constexpr const char* kScopeBase = "https://www.googleapis.com/auth/";

// A usable client together with where it came from. The redirect is empty when none was set or the
// set one was refused, and callers then choose a fallback.
struct CredentialCandidate {
    std::string id;
    std::string secret;
    std::string source;
    std::optional<std::string> redirectURI;
};

// An unset variable and a blank one both come back as empty text, so callers need only one test.
std::string trimmedVariable(const Environment& env, const char* name) {
    return text::trimWhitespaceAndNewlines(env.variable(name).value_or(""));
}

bool usableCredentials(const std::string& id, const std::string& secret) {
    return text::endsWith(id, kClientSuffix) && !secret.empty();
}

// The environment wins only as a complete pair: an id without a secret there is ignored, and id
// and secret are never mixed between the two sources.
std::optional<CredentialCandidate> credentialCandidate(const Environment& env) {
    const std::string id = trimmedVariable(env, "GOOGLE_CLIENT_ID");
    const std::string secret = trimmedVariable(env, "GOOGLE_CLIENT_SECRET");
    if (usableCredentials(id, secret))
        return CredentialCandidate{id, secret, "environment",
                                   GoogleService::normalizedRedirectURI(env.variable("GOOGLE_REDIRECT_URI"))};
    const auto stored = GoogleLocalStore::clientCredentials(env);
    if (!stored) return std::nullopt;
    // A stored redirect hides the variable even if normalization then refuses it; the variable
    // counts only when none is stored.
    const auto redirect = stored->redirectURI ? stored->redirectURI : env.variable("GOOGLE_REDIRECT_URI");
    const std::string storedId = text::trimWhitespaceAndNewlines(stored->id);
    const std::string storedSecret = text::trimWhitespaceAndNewlines(stored->secret);
    // Checked again after trimming: a stored secret made only of spaces is empty by now and counts
    // as no client.
    if (!usableCredentials(storedId, storedSecret)) return std::nullopt;
    return CredentialCandidate{storedId, storedSecret, platformWording("Zorvy AI for Mac"),
                               GoogleService::normalizedRedirectURI(redirect)};
}

bool isSuccess(int status) { return status >= 200 && status <= 299; }

// Invalid JSON, arrays and plain values all become {}, so callers can look up members without
// checking the type first.
Json objectOrEmpty(const std::string& body) {
    if (body.empty()) return Json::object();
    auto parsed = JSONText::parse(body);
    return parsed && parsed->is_object() ? std::move(*parsed) : Json::object();
}

}  // namespace

// One refresh shared between the thread that performs it and those waiting. The fields are written
// under the service's mutex, and done tells waiters that either the error or the access token can
// be read.
struct GoogleService::Refresh {
    bool done = false;
    std::string accessToken;
    std::exception_ptr error;
};

// ---- configuration ----

const std::vector<std::string>& GoogleService::baseScopes() {
    static const std::vector<std::string> scopes = {"openid", "email", "profile"};
    return scopes;
}

// Built once on first use; initialization of a local static is thread-safe.
const std::vector<std::string>& GoogleService::allScopes() {
    static const std::vector<std::string> scopes = GoogleService::scopes(
        {GoogleCapability::docs, GoogleCapability::drive, GoogleCapability::gmail, GoogleCapability::calendar});
    return scopes;
}

// Starts from the base scopes and walks the capabilities in allCases order. For example, {gmail,
// docs} gives openid, email, profile, documents, drive.file, gmail.modify, gmail.compose.
std::vector<std::string> GoogleService::scopes(const std::set<GoogleCapability>& capabilities) {
    std::vector<std::string> out = baseScopes();
    const auto add = [&](const char* name) {
        const std::string scope = std::string(kScopeBase) + name;
        // Keeps the list free of repeats should two capabilities name the same scope.
        if (std::find(out.begin(), out.end(), scope) == out.end()) out.push_back(scope);
    };
    for (GoogleCapability capability : GoogleCapabilities::allCases()) {
        if (!capabilities.count(capability)) continue;
        switch (capability) {
            case GoogleCapability::docs: add("documents"), add("drive.file"); break;
            case GoogleCapability::drive: add("drive"); break;
            case GoogleCapability::gmail: add("gmail.modify"), add("gmail.compose"); break;
            case GoogleCapability::calendar: add("calendar"); break;
        }
    }
    return out;
}

std::optional<std::string> GoogleService::normalizedRedirectURI(const std::optional<std::string>& value) {
    if (!value) return std::nullopt;
    const std::string trimmed = text::trimWhitespaceAndNewlines(*value);
    if (trimmed.empty() || !text::startsWith(trimmed, "http:")) return std::nullopt;
    const auto url = parseHttpUrl(trimmed);
    if (!url || url->scheme != "http") return std::nullopt;
    // The parsed host is compared whole, so a longer name that merely begins with "localhost" is
    // refused.
    if (url->host != "127.0.0.1" && url->host != "localhost" && url->host != "::1") return std::nullopt;
    // Returns the entered text rather than one rebuilt from the parsed parts, so port and path
    // stay exactly as written.
    return trimmed;
}

std::string GoogleService::percent(std::string_view text) { return GoogleCoding::percent(text); }

std::optional<GoogleService::Credentials> GoogleService::clientCredentials(const Environment& env) {
    const auto candidate = credentialCandidate(env);
    if (!candidate) return std::nullopt;
    return Credentials{candidate->id, candidate->secret};
}

GoogleService::ConfigurationStatus GoogleService::configurationStatus(const Environment& env) {
    if (const auto candidate = credentialCandidate(env))
        return {true, candidate->source, candidate->redirectURI.value_or(nativeRedirectURI)};
    // Without a client the status still carries the redirect address that the variable or the
    // built-in default would give.
    return {false, "", preferredRedirectURI(env)};
}

std::string GoogleService::preferredRedirectURI(const Environment& env) {
    return normalizedRedirectURI(env.variable("GOOGLE_REDIRECT_URI")).value_or(nativeRedirectURI);
}

GoogleService::Preparation GoogleService::prepareForConnect(const Environment& env) {
    const auto candidate = credentialCandidate(env);
    if (!candidate)
        throw GoogleIntegrationError(platformWording(uiKey(
            "Google OAuth is not configured. Add the Zorvy AI for Mac Desktop OAuth credentials in Advanced OAuth setup.")));
    // The redirect is chosen in three steps: the client's own, then a valid GOOGLE_REDIRECT_URI,
    // then the built-in loopback address.
    return {candidate->source, candidate->redirectURI.value_or(preferredRedirectURI(env))};
}

std::string GoogleService::authorizationURL(const std::string& redirectURI, const std::string& state,
                                            const std::set<GoogleCapability>& capabilities,
                                            const std::string& codeChallenge, const Environment& env,
                                            const GoogleEndpoints& endpoints) {
    const auto credentials = clientCredentials(env);
    if (!credentials)
        throw GoogleIntegrationError(uiKey("Google OAuth is not configured. Add the Desktop OAuth credentials in Settings."));
    // Needed because scopes() returns the three base scopes even for an empty set, which would
    // open a consent page granting no service.
    if (capabilities.empty()) throw GoogleIntegrationError("Choose at least one Google service to connect.");
    // Offline access with forced consent makes Google issue a refresh token, without which
    // accessToken() cannot renew the sign-in. The challenge must come from the verifier later
    // passed to connect(), or the code exchange fails.
    return endpoints.accounts + "/o/oauth2/v2/auth" +
           GoogleCoding::query({{"client_id", credentials->id},
                                {"redirect_uri", redirectURI},
                                {"response_type", "code"},
                                {"scope", text::join(scopes(capabilities), " ")},
                                {"access_type", "offline"},
                                {"prompt", "consent"},
                                {"include_granted_scopes", "false"},
                                {"state", state},
                                {"code_challenge", codeChallenge},
                                {"code_challenge_method", "S256"}});
}

void GoogleService::setClientCredentials(const std::string& id, const std::string& secret,
                                         const std::optional<std::string>& redirectURI, const Environment& env) {
    const std::string trimmedId = text::trimWhitespaceAndNewlines(id);
    const std::string trimmedSecret = text::trimWhitespaceAndNewlines(secret);
    if (!usableCredentials(trimmedId, trimmedSecret))
        throw GoogleIntegrationError(uiKey("Enter a valid Google Client ID and Client secret."));
    std::optional<std::string> redirect;
    // A blank redirect is stored as none, while a non-blank one that is refused throws before
    // anything is written.
    if (redirectURI && !text::trimWhitespaceAndNewlines(*redirectURI).empty()) {
        redirect = normalizedRedirectURI(redirectURI);
        if (!redirect)
            throw GoogleIntegrationError(
                "The redirect URI must be a http://127.0.0.1 or http://localhost address that matches your Google "
                "OAuth client.");
    }
    GoogleLocalStore::setClientCredentials(trimmedId, trimmedSecret, redirect, env);
}

// ---- one user's client ----

GoogleService::GoogleService(std::int64_t userId, const Environment& env, HttpTransport& transport,
                             GoogleEndpoints endpoints)
    : userId_(userId), env_(env), transport_(transport), endpoints_(std::move(endpoints)),
      token_(GoogleLocalStore::token(userId, env)) {}

bool GoogleService::isConnected() const {
    std::lock_guard lock(mutex_);
    return token_.has_value();
}

// Form posts, JSON requests and the revocation all pass through here, so the address rule is
// applied before a token or secret is sent. The answer is returned whatever its status; judging it
// is up to the caller.
HttpResponse GoogleService::sendChecked(HttpRequest request) const {
    const auto url = parseHttpUrl(request.url);
    if (!url) throw GoogleIntegrationError("Invalid Google API URL");
    if (url->scheme != "https" && !isLoopbackHost(url->host))
        throw GoogleIntegrationError("Google addresses must start with https:// (plain http is allowed only for this computer).");
    return transport_.send(request);
}

// Takes no lock, so accessToken() can call it with the mutex released. A failure carries Google's
// error_description, or a general text when the body holds none or is not a JSON object.
Json GoogleService::formRequest(const std::string& url, const std::map<std::string, std::string>& fields) const {
    HttpRequest request;
    request.method = "POST";
    request.url = url;
    request.timeout = kRequestTimeout;
    request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
    request.body = GoogleCoding::formBody(fields);
    const HttpResponse response = sendChecked(std::move(request));
    Json answer = objectOrEmpty(response.body);
    if (isSuccess(response.status)) return answer;
    throw GoogleIntegrationError(JSONText::string(answer, "error_description").value_or(uiKey("Google authorization failed.")));
}

// Works only on its arguments, including the clock value, so it touches no held token and needs no
// lock.
GoogleOAuthToken GoogleService::tokenFrom(const Json& answer, const std::string& existingRefreshToken,
                                          const std::vector<std::string>& fallbackScopes,
                                          std::chrono::system_clock::time_point now) {
    const auto access = JSONText::string(answer, "access_token");
    if (!access) throw GoogleIntegrationError("Google returned no access token.");
    GoogleOAuthToken token;
    token.accessToken = *access;
    // A missing lifetime counts as one hour.
    double lifetime = JSONText::number(answer, "expires_in").value_or(3600.0);
    // Held within ±1e9 s (about 31 years) so the moment stays inside system_clock's range.
    if (std::isnan(lifetime)) lifetime = 3600.0;
    // NaN had to be replaced first, since its comparisons are all false and clamp would let it
    // through. A lifetime of 5e12 becomes 1e9.
    lifetime = std::clamp(lifetime, -1e9, 1e9);
    // The granted scopes replace the requested ones when the answer lists them. Empty pieces are
    // dropped, so a doubled space adds no scope.
    if (const auto scope = JSONText::string(answer, "scope")) {
        for (auto& piece : text::split(*scope, " "))
            if (!piece.empty()) token.scopes.push_back(std::move(piece));
    } else {
        token.scopes = fallbackScopes;
    }
    // A refresh answer often omits the refresh token, so the old one is carried over. After a code
    // exchange the fallback is empty, and such a token cannot be renewed once it expires.
    token.refreshToken = JSONText::string(answer, "refresh_token").value_or(existingRefreshToken);
    token.tokenType = JSONText::string(answer, "token_type").value_or("Bearer");
    token.expiresAt = now + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                std::chrono::duration<double>(lifetime));
    return token;
}

// Exchanges the code, holds the token, saves it, then asks for the e-mail address. An error in the
// last two steps is thrown although the token is already held in memory.
std::string GoogleService::connect(const std::string& code, const std::string& redirectURI,
                                   const std::vector<std::string>& requestedScopes, const std::string& codeVerifier) {
    const auto credentials = clientCredentials(env_);
    if (!credentials) throw GoogleIntegrationError(uiKey("Google OAuth is not configured."));
    const Json answer = formRequest(endpoints_.oauth2 + "/token", {{"client_id", credentials->id},
                                                                   {"client_secret", credentials->secret},
                                                                   {"code", code},
                                                                   {"code_verifier", codeVerifier},
                                                                   {"grant_type", "authorization_code"},
                                                                   {"redirect_uri", redirectURI}});
    const GoogleOAuthToken token = tokenFrom(answer, "", requestedScopes, env_.now());
    {
        // The lock must end with this block, because requestJSON() below locks the same
        // non-recursive mutex through accessToken().
        std::lock_guard lock(mutex_);
        token_ = token;
        // Tells a refresh still in flight that its result belongs to the previous token and must
        // not replace this one.
        ++generation_;
    }
    GoogleLocalStore::saveToken(token, userId_, env_);
    const Json info = requestJSON("GET", endpoints_.apis + "/oauth2/v2/userinfo");
    return JSONText::string(info, "email").value_or("");
}

std::string GoogleService::signIn(OAuthCallbackListener& listener, const std::set<GoogleCapability>& capabilities) {
    // Throws for a missing client before the listener is started.
    const Preparation preparation = prepareForConnect(env_);
    if (capabilities.empty()) throw GoogleIntegrationError("Choose at least one Google service to connect.");
    const auto pkce = GoogleCoding::Pkce::make();
    const OAuthCallbackResult result =
        listener.signIn(preparation.redirectURI, [&](const std::string& redirectURI, const std::string& state) {
            return authorizationURL(redirectURI, state, capabilities, pkce.challenge, env_, endpoints_);
        });
    // Passes on the redirect address the listener reports, because the exchange must name the same
    // one as the consent page. The verifier stays in this function until now; only its challenge
    // went into the URL.
    return connect(result.code, result.redirectURI, scopes(capabilities), pkce.verifier);
}

void GoogleService::disconnect(bool revoke) {
    std::optional<GoogleOAuthToken> held;
    {
        std::lock_guard lock(mutex_);
        held = std::move(token_);
        // A moved-from optional still holds a value, so without the reset isConnected() would stay
        // true.
        token_.reset();
        // Stops a refresh that is under way from bringing the forgotten token back.
        ++generation_;
    }
    if (revoke && held) {
        // Google refuses an expired access token; revoking the refresh token ends the grant.
        const std::string& secret = held->refreshToken.empty() ? held->accessToken : held->refreshToken;
        HttpRequest request;
        request.method = "POST";
        // Encoded so that reserved characters in the token cannot break up the query.
        request.url = endpoints_.oauth2 + "/revoke?token=" + GoogleCoding::percent(secret);
        request.timeout = kRevokeTimeout;
        // A failed revocation is swallowed so that the saved token is still deleted below.
        try {
            (void)sendChecked(std::move(request));
        } catch (const std::exception&) {
        }
    }
    try {
        GoogleLocalStore::deleteToken(userId_, env_);
    } catch (const std::exception&) {
    }
}

Json GoogleService::healthCheck() { return requestJSON("GET", endpoints_.openIDConnect + "/v1/userinfo"); }

// Returns the held token while it is fresh, waits when another thread is already refreshing, and
// otherwise refreshes it itself. The mutex is released during the network call, so isConnected()
// and disconnect() are not held up by it.
std::string GoogleService::accessToken() {
    std::unique_lock lock(mutex_);
    if (!token_) throw GoogleIntegrationError(uiKey("Your Google account is not connected."));
    // The comparison is strict: a token with exactly 60 seconds left is refreshed, one with 61 is
    // returned as it is.
    if (token_->expiresAt > env_.now() + kRefreshMargin) return token_->accessToken;
    if (refresh_) {
        // A copy of the shared pointer keeps the result alive after the refreshing thread clears
        // refresh_. Waiting gives up the lock, and the predicate guards against spurious wake-ups.
        const auto pending = refresh_;
        refreshed_.wait(lock, [&] { return pending->done; });
        // Waiters fail with the same error as the refreshing thread instead of each starting
        // another attempt.
        if (pending->error) std::rethrow_exception(pending->error);
        return pending->accessToken;
    }
    // Copied because token_ may be replaced or cleared once the lock is released.
    const GoogleOAuthToken old = *token_;
    const auto credentials = clientCredentials(env_);
    if (old.refreshToken.empty() || !credentials)
        throw GoogleIntegrationError("Your Google sign-in expired. Reconnect Google in Settings.");
    const auto mine = std::make_shared<Refresh>();
    // Must be set before unlocking, or a second thread could start its own refresh.
    refresh_ = mine;
    // If this is 4 and a disconnect raises it to 5 during the request, the numbers differ below
    // and the fresh token is not adopted.
    const std::uint64_t generation = generation_;
    lock.unlock();

    std::optional<GoogleOAuthToken> fresh;
    std::exception_ptr error;
    try {
        const Json answer = formRequest(endpoints_.oauth2 + "/token", {{"client_id", credentials->id},
                                                                       {"client_secret", credentials->secret},
                                                                       {"refresh_token", old.refreshToken},
                                                                       {"grant_type", "refresh_token"}});
        fresh = tokenFrom(answer, old.refreshToken, old.scopes, env_.now());
    } catch (...) {
        error = std::current_exception();
    }

    lock.lock();
    // A connect or disconnect that happened meanwhile wins over this refresh.
    const bool adopt = fresh && generation_ == generation && token_;
    if (adopt) token_ = *fresh;
    // Set under the lock together with the result, so a waiter that sees done also sees the error
    // or the token.
    mine->done = true;
    mine->error = error;
    if (fresh) mine->accessToken = fresh->accessToken;
    // Cleared after a failure too, so the next caller can try again.
    refresh_.reset();
    lock.unlock();
    refreshed_.notify_all();

    if (error) std::rethrow_exception(error);
    // Saved after the waiters are released: they already have their token, and a file error
    // reaches only this caller.
    if (adopt) GoogleLocalStore::saveToken(*fresh, userId_, env_);
    return fresh->accessToken;
}

// Gets a token first, so a missing connection is reported before a bad URL. A body adds the JSON
// content type; without one the request carries only the authorization header.
Json GoogleService::requestJSON(const std::string& method, const std::string& url, const std::optional<Json>& body) {
    const std::string access = accessToken();
    if (!parseHttpUrl(url)) throw GoogleIntegrationError("Invalid Google API URL");
    HttpRequest request;
    request.method = method;
    request.url = url;
    request.timeout = kRequestTimeout;
    request.headers = {{"Authorization", "Bearer " + access}};
    if (body) {
        request.body = JSONText::dump(*body);
        request.headers.emplace_back("Content-Type", "application/json");
    }
    const HttpResponse response = sendChecked(std::move(request));
    if (isSuccess(response.status)) return objectOrEmpty(response.body);

    // Prefers error.message, then error_description, then this text. With
    // {"error":"invalid_grant","error_description":"Expired"} the error member is no object, so
    // the message is "Expired"; an empty 503 answer keeps the status text.
    std::string message = "Google returned an error (" + std::to_string(response.status) + ").";
    const Json answer = objectOrEmpty(response.body);
    const auto error = answer.find("error");
    if (error != answer.end() && error->is_object() && JSONText::string(*error, "message"))
        message = *JSONText::string(*error, "message");
    else if (const auto description = JSONText::string(answer, "error_description"))
        message = *description;
    if (response.status == 401) {
        // Marks the token stale so the next request refreshes it; not written to the file.
        std::lock_guard lock(mutex_);
        // The comparison spares a token that was replaced while this request was running. The
        // epoch lies far before the present, so the next accessToken() call refreshes; this
        // request is not repeated and still throws.
        if (token_ && token_->accessToken == access) token_->expiresAt = std::chrono::system_clock::time_point{};
    }
    throw GoogleIntegrationError(message);
}

// ---- capabilities ----

namespace GoogleCapabilities {

// scopes() and fromRawValue() both walk this list, so a new capability left out of it would get no
// scopes and could not be parsed from text.
const std::vector<GoogleCapability>& allCases() {
    static const std::vector<GoogleCapability> cases = {GoogleCapability::docs, GoogleCapability::drive,
                                                        GoogleCapability::gmail, GoogleCapability::calendar};
    return cases;
}

std::string rawValue(GoogleCapability capability) {
    switch (capability) {
        case GoogleCapability::docs: return "docs";
        case GoogleCapability::drive: return "drive";
        case GoogleCapability::gmail: return "gmail";
        case GoogleCapability::calendar: return "calendar";
    }
    // Reached only by a value outside the listed enumerators.
    return "";
}

// Searches by rawValue(), so the two cannot drift apart. The match is exact: "docs" is found,
// while "Docs" and empty text give nothing.
std::optional<GoogleCapability> fromRawValue(const std::string& raw) {
    for (GoogleCapability capability : allCases())
        if (rawValue(capability) == raw) return capability;
    return std::nullopt;
}

// Display text only; fromRawValue() does not accept these capitalized forms.
std::string title(GoogleCapability capability) {
    switch (capability) {
        case GoogleCapability::docs: return "Docs";
        case GoogleCapability::drive: return "Drive";
        case GoogleCapability::gmail: return "Gmail";
        case GoogleCapability::calendar: return "Calendar";
    }
    return "";
}

// Describes what the scopes added in scopes() permit, so a change to one calls for a look at the
// other.
std::string detail(GoogleCapability capability) {
    switch (capability) {
        case GoogleCapability::docs: return "Create, read, and edit Google Docs";
        case GoogleCapability::drive: return "Browse and organize Google Drive files";
        case GoogleCapability::gmail: return "Read, draft, and send Gmail messages";
        case GoogleCapability::calendar: return "Read and manage Google Calendar events";
    }
    return "";
}

}  // namespace GoogleCapabilities
}  // namespace zorvy
