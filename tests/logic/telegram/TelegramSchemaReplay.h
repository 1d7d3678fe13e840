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
// given; empty when all were read. Some requests ("setOption") are held unanswered until the
// client has its parameters, so each request is followed by a marker request: TDLib answers a
// request it cannot read at once, before anything sent after it, so a request whose marker
// answered first was read. A request of a closing type ("close", "logOut", "destroy") is sent
// after the others, so it cannot end the client before they are read.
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

    std::map<std::size_t, std::string> failures;
    for (const std::size_t i : order) {
        const std::string type = JSONText::string(requests[i], "@type").value_or("");
        Json request = requests[i];
        request["@extra"] = "request-" + std::to_string(i);
        const Json marker = {{"@type", "getOption"}, {"name", "version"}, {"@extra", "marker-" + std::to_string(i)}};
        td.send(client, request.dump().c_str());
        td.send(client, marker.dump().c_str());
        // A closing request's marker never answers, and only an answer that does come can
        // fail it: its wait stays short. Every other marker answers: its wait is the hang guard.
        const bool closing = type == "close" || type == "logOut" || type == "destroy";
        const auto deadline = std::chrono::steady_clock::now() + (closing ? std::chrono::seconds(10) : kHangGuard);
        bool markerAnswered = false;
        while (!markerAnswered && std::chrono::steady_clock::now() < deadline) {
            const char* text = td.receive(client, 1.0);
            if (!text) continue;
            const Json answer = Json::parse(text, nullptr, false);
            if (!answer.is_object() || !answer.contains("@extra")) continue;
            if (answer["@extra"] == marker["@extra"]) {
                markerAnswered = true;
                continue;
            }
            const std::string message = JSONText::string(answer, "message").value_or("");
            if (answer["@extra"] == request["@extra"] &&
                JSONText::string(answer, "@type").value_or("") == "error" &&
                message.rfind("Failed to parse JSON object as TDLib request", 0) == 0)
                failures[i] = type + ": " + message;
        }
        // A closing request ends the client before the marker is read; its own answer came first.
        if (!markerAnswered && !failures.count(i) && !closing)
            failures[i] = type + ": no answer";
    }
    td.destroy(client);
    std::vector<std::string> out;
    for (auto& entry : failures) out.push_back(entry.second);
    return out;
}

}  // namespace zorvy::testing
