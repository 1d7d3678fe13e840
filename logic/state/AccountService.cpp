/*
 * Runs the account flows by posting trimmed input to the website and turning each reply into an
 * AccountActionResult. Registering and resending only report that a code is due. Verifying and
 * both sign-ins pass the confirmed profile to mirror, which signs the account in locally first and
 * then stores the session token under the local id. Refused replies go through failure, which
 * picks the sentence to show.
 */
#include "state/AccountService.h"

#include "common/ShownText.h"
#include "common/Text.h"
#include "state/AppStore.h"

#include <exception>

namespace zorvy {

namespace {

std::string trimmed(const std::string& s) { return text::trimWhitespaceAndNewlines(s); }

// Returns a pointer into object, valid only while that object lives and is unchanged. A missing
// key and a non-object both give nullptr, but a key holding JSON null gives a valid pointer.
const Json* member(const Json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// Must hold before verify and login dereference the "user" member.
bool hasUserObject(const Json& reply) {
    const Json* user = member(reply, "user");
    return user && user->is_object();
}

}  // namespace

AccountService::AccountService(const ZorvyServer& server) : server_(server) {}

std::string AccountService::string(const Json* value, const std::string& fallback) {
    std::string text;
    if (value && value->is_string())
        text = value->get<std::string>();
    else if (value && !value->is_null())
        text = JSONText::dump(*value);
    // Trimmed before the empty test, so a string of blanks also yields the fallback. A number such
    // as 42 arrives here as "42".
    text = trimmed(text);
    return text.empty() ? fallback : text;
}

// The first key present wins, whatever it holds: with "error" set to null and "detail" to a
// sentence, the fallback is shown and "detail" is not read.
AccountActionResult AccountService::failure(const Json& reply, const std::string& fallback, bool needsVerification) {
    const Json* value = member(reply, "error");
    if (!value) value = member(reply, "detail");
    if (!value) value = member(reply, "message");
    return AccountActionResult{false, string(value, fallback), std::nullopt, needsVerification, {}};
}

// Shared last step of verify and both sign-ins. Without an email it stops before touching the
// database, and a database error becomes a failed result carrying its text.
AccountActionResult AccountService::mirror(const Json& profile, const Json* token, AppStore& store,
                                           const std::string& message) const {
    const std::string email = text::lowercased(string(member(profile, "email"), ""));
    if (email.empty())
        return AccountActionResult{false, "The website returned no account email.", std::nullopt, false, {}};
    // "name" is used only when "first_name" is absent; a null or blank "first_name" gives an empty
    // first name.
    const Json* firstNameValue = member(profile, "first_name");
    if (!firstNameValue) firstNameValue = member(profile, "name");
    const std::string firstName = string(firstNameValue, "");

    LocalAccount account;
    try {
        account = store.signIn(email, firstName);
    } catch (const std::exception& error) {
        return AccountActionResult{false, error.what(), std::nullopt, false, {}};
    }

    // A reply without a token still signs the account in; nothing is stored and
    // notRememberedReason stays empty.
    const std::string tokenText = string(token, "");
    if (!tokenText.empty()) {
        try {
            server_.saveToken(account.id, tokenText);
        } catch (const ZorvyServerError& error) {
            // The sign-in stands; only remembering it fails (later web service calls ask for
            // a new sign-in).
            return AccountActionResult{true, message, account, false, error.message()};
        }
    }
    return AccountActionResult{true, message, account, false, {}};
}

AccountActionResult AccountService::registerAccount(const std::string& name, const std::string& email,
                                                    const std::string& password) const {
    // Name and email are trimmed, but the password is sent exactly as typed, since blanks can
    // belong to it.
    const auto reply = server_.websitePost(
        "/api/register/", Json{{"name", trimmed(name)}, {"email", trimmed(email)}, {"password", password}});
    // Any 2xx status counts as accepted. No account is returned yet, because the sign-in happens
    // only after the code is verified.
    if (reply.status >= 200 && reply.status <= 299)
        return AccountActionResult{true, string(member(reply.body, "message"), "Check your email for the verification code."),
                                   std::nullopt, true, {}};
    return failure(reply.body, "Registration failed.", false);
}

AccountActionResult AccountService::resend(const std::string& email) const {
    const auto reply = server_.websitePost("/api/resend/", Json{{"email", trimmed(email)}});
    if (reply.status >= 200 && reply.status <= 299)
        return AccountActionResult{true, string(member(reply.body, "message"), "A new code was sent."), std::nullopt,
                                   true, {}};
    return failure(reply.body, "Could not resend the code.", false);
}

AccountActionResult AccountService::verify(const std::string& email, const std::string& code, AppStore& store) const {
    const auto reply = server_.websitePost("/api/verify/", Json{{"email", trimmed(email)}, {"code", trimmed(code)}});
    // A 200 reply without a user object is treated as a failure, as there is no profile to mirror.
    if (reply.status == 200 && hasUserObject(reply.body))
        return mirror(*member(reply.body, "user"), member(reply.body, "token"), store, "Account verified and connected.");
    // Keeps needsVerification true, so that after a wrong code the user can go on entering one.
    return failure(reply.body, "Verification failed.", true);
}

AccountActionResult AccountService::login(const std::string& email, const std::string& password,
                                          AppStore& store) const {
    const auto reply = server_.websitePost("/api/login/", Json{{"email", trimmed(email)}, {"password", password}});
    if (reply.status == 200 && hasUserObject(reply.body))
        return mirror(*member(reply.body, "user"), member(reply.body, "token"), store, uiKey("Signed in to Zorvy."));
    return failure(reply.body, "Sign-in failed.", false);
}

AccountActionResult AccountService::loginWithWebsiteToken(const std::string& token, AppStore& store) const {
    const std::string clean = trimmed(token);
    if (clean.empty())
        return AccountActionResult{false, "The Zorvy website returned no sign-in token.", std::nullopt, false, {}};
    Json profile;
    try {
        // The profile is fetched with the token first, so a token the website does not accept
        // never reaches the database or the token store.
        profile = server_.fetchProfile(clean);
    } catch (const std::exception& error) {
        return AccountActionResult{false, error.what(), std::nullopt, false, {}};
    }
    // mirror takes the token as a JSON pointer, so the text is wrapped in a local that outlives
    // the call. The fetched profile is passed directly, not under a "user" key as in the other
    // flows.
    const Json tokenValue = clean;
    return mirror(profile, &tokenValue, store, "Signed in to Zorvy with Google.");
}

}  // namespace zorvy
