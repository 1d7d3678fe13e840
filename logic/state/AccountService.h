#pragma once
// The account flows against the maker's web service: create an account, send the code
// again, verify it, sign in with e-mail and password, and sign in with the token of the
// browser sign-in. A confirmed account is signed in in the application database and its
// session token kept in the credential file.
//
// Threads: no state of its own; each flow blocks the calling thread on one web request (two
// for the browser token) and then writes the database synchronously. Nothing throws: every
// failure is a result with a message for the user.
#include "common/JSONText.h"
#include "state/AccountRecords.h"
#include "state/ZorvyServerClient.h"

#include <optional>
#include <string>

namespace zorvy {

class AppStore;

struct AccountActionResult {
    // The flow did what was asked.
    bool success = false;
    // The sentence to show the user, on success and on failure.
    std::string message;
    // The account now signed in; only after a successful verify or sign-in.
    std::optional<LocalAccount> account;
    // The user must now enter (or keep entering) the e-mailed code.
    bool needsVerification = false;
    // After a successful sign-in whose web service session could not be kept on this
    // computer: why (the credential store's own sentence, without a full stop); the user is
    // told once that the sign-in will not be remembered. Empty otherwise.
    std::string notRememberedReason;

    bool operator==(const AccountActionResult&) const = default;
};

class AccountService {
public:
    // `server` must outlive the service.
    explicit AccountService(const ZorvyServer& server);

    AccountActionResult registerAccount(const std::string& name, const std::string& email,
                                        const std::string& password) const;
    AccountActionResult resend(const std::string& email) const;
    AccountActionResult verify(const std::string& email, const std::string& code, AppStore& store) const;
    AccountActionResult login(const std::string& email, const std::string& password, AppStore& store) const;
    AccountActionResult loginWithWebsiteToken(const std::string& token, AppStore& store) const;

    // A reply value as message text: absent and null give "", a JSON string itself, any other
    // value its compact JSON; trimmed; `fallback` when that leaves nothing.
    static std::string string(const Json* value, const std::string& fallback);

private:
    static AccountActionResult failure(const Json& reply, const std::string& fallback, bool needsVerification);
    AccountActionResult mirror(const Json& profile, const Json* token, AppStore& store,
                               const std::string& message) const;

    const ZorvyServer& server_;
};

}  // namespace zorvy
