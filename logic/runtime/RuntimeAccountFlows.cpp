// The account flows of the sign-in screens: network calls to the maker's service, run on
// their own lane so they never hold the executor.
#include "runtime/NativeAgentRuntime.h"

#include "state/ZorvyServerClient.h"

namespace zorvy {

// Runs `flow` in two steps: a job on the account lane waits for the executor to open the database,
// then does the network work on its own lane. An executor job must therefore not wait for the
// returned future, or both lanes would block each other.
std::future<AccountActionResult> NativeAgentRuntime::accountFlowWithStore(
    std::function<AccountActionResult(const AccountService&, AppStore&)> flow) {
    return accountLane_.call([this, flow = std::move(flow)] {
        std::shared_ptr<AppStore> store;
        try {
            store = executor_.run([this] {
                // Called for its effect of opening the database; the shared pointer is returned
                // instead of the reference, so the flow holds its own share of the store.
                storeOnExecutor();
                return appStore_;
            });
        } catch (const std::exception& error) {
            // A failed opening becomes an ordinary unsuccessful result carrying the error's text,
            // so the caller's future yields a value and `flow` is not run.
            AccountActionResult failed;
            failed.success = false;
            failed.message = error.what();
            return failed;
        }
        // The store serialises its own statements, so the flow may use it off the executor.
        const ZorvyServer server(environment());
        return flow(AccountService(server), *store);
    });
}

std::future<AccountActionResult> NativeAgentRuntime::login(std::string email, std::string password) {
    // The strings are moved into the closure because the job may run after this call has returned.
    return accountFlowWithStore([email = std::move(email), password = std::move(password)](
                                    const AccountService& service, AppStore& store) {
        return service.login(email, password, store);
    });
}

std::future<AccountActionResult> NativeAgentRuntime::loginWithWebsiteToken(std::string token) {
    return accountFlowWithStore([token = std::move(token)](const AccountService& service, AppStore& store) {
        return service.loginWithWebsiteToken(token, store);
    });
}

std::future<AccountActionResult> NativeAgentRuntime::verify(std::string email, std::string code) {
    return accountFlowWithStore(
        [email = std::move(email), code = std::move(code)](const AccountService& service, AppStore& store) {
            return service.verify(email, code, store);
        });
}

std::future<AccountActionResult> NativeAgentRuntime::registerAccount(std::string name, std::string email,
                                                                     std::string password) {
    // Registration takes no store, so it goes straight to the account lane and neither opens the
    // database nor waits for the executor. `resendVerification` does the same.
    return accountLane_.call([this, name = std::move(name), email = std::move(email), password = std::move(password)] {
        const ZorvyServer server(environment());
        return AccountService(server).registerAccount(name, email, password);
    });
}

std::future<AccountActionResult> NativeAgentRuntime::resendVerification(std::string email) {
    return accountLane_.call([this, email = std::move(email)] {
        const ZorvyServer server(environment());
        return AccountService(server).resend(email);
    });
}

}  // namespace zorvy
