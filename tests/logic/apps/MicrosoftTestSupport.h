#pragma once
// A Microsoft 365 client over one loopback fake standing in for both the identity platform
// and Microsoft Graph, with the credential file in a temporary data home and a clock the
// tests move.
#include "ConnectedAppsTestSupport.h"

#include "apps/MicrosoftGraphService.h"

#include <chrono>

namespace zorvy::testing {

class MicrosoftFixture : public ConnectedAppsFixture {
protected:
    // 2026-12-01T00:00:00Z.
    static constexpr std::chrono::seconds start{1796083200};

    MicrosoftFixture() {
        microsoft.identity = microsoft.graph = site.url();
        env.setNow(std::chrono::system_clock::time_point(start));
    }

    apps::MicrosoftGraphService graph(std::int64_t userId = 7) {
        return apps::MicrosoftGraphService(userId, env, CurlHttpTransport::shared(), microsoft);
    }
    // Stores a token record for user 7 saved now, valid for an hour.
    void connectWithToken(const std::string& accessToken = "at-1") {
        KeychainStore::setPassword(apps::MicrosoftGraphService::keychainService, "user-7-token",
                                   Json{{"access_token", accessToken},
                                        {"refresh_token", "rt-1"},
                                        {"expires_in", 3600},
                                        {"saved_at", static_cast<double>(start.count())}}
                                       .dump(),
                                   env);
    }
    std::optional<Json> storedRecord() {
        const auto text = KeychainStore::getPassword(apps::MicrosoftGraphService::keychainService, "user-7-token", env);
        if (!text) return std::nullopt;
        return Json::parse(*text);
    }
    template <class F>
    static std::string graphError(F&& run) {
        return thrownMessage<apps::MicrosoftGraphError>(std::forward<F>(run));
    }

    apps::MicrosoftEndpoints microsoft;
};

}  // namespace zorvy::testing
