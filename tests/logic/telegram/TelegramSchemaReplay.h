#pragma once
// Replays recorded requests to the real libtdjson of the dependency cache, offline, on a client
// that was never given its parameters. TDLib reads every request before it looks at the
// client's state, so a request it cannot read answers 400 "Failed to parse JSON object as TDLib
// request: …" and every other one answers at once (most with "Initialization parameters are
// needed…"). Tests record the requests their cases send to the fake library and replay them here.
#include "common/JSONText.h"
#include "telegram/TDJsonLibrary.h"

#include "TestSupport.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace zorvy::testing {

// "<@type>: <TDLib's message>" for every request the real library could not read, in the order
// given; empty when all were read. A request of a closing type ("close", "logOut", "destroy") is
// sent after the others, so it cannot end the client before they are answered.
inline std::vector<std::string> unreadableTDLibRequests(const std::vector<Json>& requests) {
    FakeEnvironment env;
    env.set("ZORVY_TDJSON_LIBRARY", ZORVY_REAL_TDJSON);
    const TDJsonFunctions td = TDJsonLibrary::load(env);
    void* client = td.create();
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < requests.size(); ++i) {
        const auto type = JSONText::string(requests[i], "@type").value_or("");
        if (type != "close" && type != "logOut" && type != "destroy") order.push_back(i);
    }
    for (std::size_t i = 0; i < requests.size(); ++i)
        if (std::find(order.begin(), order.end(), i) == order.end()) order.push_back(i);

    std::map<std::int64_t, std::string> failures;
    for (const std::size_t i : order) {
        Json request = requests[i];
        request["@extra"] = static_cast<std::int64_t>(i);
        td.send(client, request.dump().c_str());
        // One at a time: a closing request answers before the client stops reading.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        bool done = false;
        while (!done && std::chrono::steady_clock::now() < deadline) {
            const char* text = td.receive(client, 1.0);
            if (!text) continue;
            const Json answer = Json::parse(text, nullptr, false);
            if (!answer.is_object() || !answer.contains("@extra")) continue;
            done = answer["@extra"] == request["@extra"];
            if (!done) continue;
            const std::string message = JSONText::string(answer, "message").value_or("");
            if (JSONText::string(answer, "@type").value_or("") == "error" &&
                message.rfind("Failed to parse JSON object as TDLib request", 0) == 0)
                failures[static_cast<std::int64_t>(i)] = JSONText::string(requests[i], "@type").value_or("") + ": " + message;
        }
        if (!done) failures[static_cast<std::int64_t>(i)] = JSONText::string(requests[i], "@type").value_or("") + ": no answer";
    }
    td.destroy(client);
    std::vector<std::string> out;
    for (auto& [index, text] : failures) out.push_back(text);
    return out;
}

}  // namespace zorvy::testing
