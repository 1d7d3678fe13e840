/*
 * Gives the connected-app tests a private environment in which clients talk to a local scripted
 * site and keep credentials under a temporary directory. The fixture's constructor sets up the
 * paths, the machine id and the endpoints, and its helpers then build clients and read or write
 * tokens against that same environment. Clients are built per call, so state passes between them
 * through the stored credentials and not through a client object. The free functions turn a
 * request target or a thrown exception into plain values that a test can compare.
 */
#pragma once
// A connected-app client over a loopback provider fake: every endpoint of the providers
// points at one ScriptedWebsite, and the credential file lives in a temporary data home.
#include "apps/ConnectedAppService.h"
#include "logic/state/ScriptedWebsite.h"
#include "state/KeychainStore.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace zorvy::testing {

// The decoded query items of a request target, in order.
inline std::vector<std::pair<std::string, std::string>> queryItems(const std::string& target) {
    std::vector<std::pair<std::string, std::string>> items;
    const auto mark = target.find('?');
    if (mark == std::string::npos) return items;
    const std::string query = target.substr(mark + 1);
    const auto decode = [](const std::string& text) {
        std::string out;
        for (std::size_t i = 0; i < text.size(); ++i) {
            // The bound needs two more characters after the percent sign, so a cut-off escape at
            // the end of the text is copied as it stands.
            if (text[i] == '%' && i + 2 < text.size()) {
                out.push_back(static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16)));
                i += 2;
            } else {
                out.push_back(text[i] == '+' ? ' ' : text[i]);
            }
        }
        return out;
    };
    std::size_t start = 0;
    // With <= an empty last item is kept: "a=1&" gives ("a", "1") and ("", ""). The step past the
    // last item sets start to size + 1, which ends the loop.
    while (start <= query.size()) {
        const auto end = std::min(query.find('&', start), query.size());
        const std::string item = query.substr(start, end - start);
        const auto equals = item.find('=');
        // An item without "=" gets an empty value, and the split is at the first "=", so "a=b=c"
        // gives ("a", "b=c").
        items.emplace_back(decode(item.substr(0, equals)),
                           equals == std::string::npos ? "" : decode(item.substr(equals + 1)));
        start = end + 1;
    }
    return items;
}

// The message of the `Error` that `run` throws, or "" when it throws none.
template <class Error, class F>
std::string thrownMessage(F&& run) {
    // Exceptions of other types pass through and fail the test. An exception with an empty message
    // looks the same as no exception.
    try {
        run();
    } catch (const Error& error) {
        return error.what();
    }
    return "";
}

class ConnectedAppsFixture : public ::testing::Test {
protected:
    ConnectedAppsFixture() {
        env.set("XDG_DATA_HOME", (temp / "data").string());
        env.setHome(temp / "home");
        env.setMachineId(std::string("5c1d2e3f4a5b60718293a4b5c6d7e8f9"));
        // The members are already built when this body runs, so the site's address is known.
        endpoints.slack = endpoints.discord = endpoints.xSignIn = endpoints.xApi = site.url();
    }

    apps::ConnectedAppService service(ExternalApp app, std::int64_t userId = 7) {
        return apps::ConnectedAppService(app, userId, env, CurlHttpTransport::shared(), endpoints);
    }
    void saveToken(ExternalApp app, const std::string& json, std::int64_t userId = 7) {
        // The account name has the form "slack-user-7-token". It must match the name the service
        // itself looks up, and the one in storedToken below.
        KeychainStore::setPassword(apps::ConnectedAppService::keychainService,
                                   std::string(rawValue(app)) + "-user-" + std::to_string(userId) + "-token", json,
                                   env);
    }
    std::optional<std::string> storedToken(ExternalApp app, std::int64_t userId = 7) {
        return KeychainStore::getPassword(apps::ConnectedAppService::keychainService,
                                          std::string(rawValue(app)) + "-user-" + std::to_string(userId) + "-token",
                                          env);
    }
    // The message of the ConnectedAppError `run` throws, or "" when it throws none.
    template <class F>
    static std::string appError(F&& run) {
        try {
            run();
        } catch (const apps::ConnectedAppError& error) {
            return error.what();
        }
        return "";
    }

    TempDir temp;
    FakeEnvironment env;
    ScriptedWebsite site;
    apps::ConnectedAppEndpoints endpoints;
};

}  // namespace zorvy::testing
