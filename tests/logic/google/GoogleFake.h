/*
 * Runs an HTTP server on a loopback port and builds the surroundings that a client under test
 * lives in. A request passes from the server into handle(), which stores it and picks an answer
 * under one mutex; the test thread scripts answers and reads requests back under the same mutex,
 * so both sides may run at once. A test scripts a path before its client asks for it. The fixture
 * at the end ties the server to a temporary home and a clock that stands still, so that expiry
 * times can be compared exactly.
 */
#pragma once
// A loopback stand-in for every Google host: it answers each raw path (without the query) as
// scripted and records each request with its raw target, so tests see ids, queries and form
// bodies exactly as sent. Also the fixture shared by the Google client tests.
#include "common/Environment.h"
#include "google/GoogleLocalStore.h"
#include "google/GoogleService.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zorvy::testing {

struct GoogleRequest {
    std::string method;
    std::string target;  // raw path and query
    std::string body;
    std::multimap<std::string, std::string> headers;  // names lower-cased

    // Without a '?' find() gives npos, and substr(0, npos) is then the whole target.
    std::string path() const { return target.substr(0, target.find('?')); }
    std::string query() const {
        const auto at = target.find('?');
        return at == std::string::npos ? std::string() : target.substr(at + 1);
    }
    // The query items in order, percent-decoded.
    std::vector<std::pair<std::string, std::string>> queryItems() const {
        // Splits on '&' and the first '=' before decoding, so an encoded '&' inside a value stays
        // in it: "q=a%26b&n=1" gives {q, a&b} and {n, 1}. An item without '=' gets an empty value,
        // and repeated names are kept in order.
        std::vector<std::pair<std::string, std::string>> items;
        const std::string q = query();
        std::size_t at = 0;
        while (at < q.size()) {
            std::size_t end = q.find('&', at);
            if (end == std::string::npos) end = q.size();
            const std::string item = q.substr(at, end - at);
            const auto eq = item.find('=');
            items.emplace_back(decoded(item.substr(0, eq)), eq == std::string::npos ? "" : decoded(item.substr(eq + 1)));
            at = end + 1;
        }
        return items;
    }
    // Turns %XX into its byte and copies everything else. A '+' stays a '+', not a space, and a
    // '%' without two hex digits after it is kept as it is, so std::stoi is reached with hex
    // digits alone and cannot throw.
    static std::string decoded(const std::string& s) {
        std::string out;
        for (std::size_t i = 0; i < s.size(); ++i) {
            if (s[i] == '%' && i + 2 < s.size() + 0 && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
                std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
                out.push_back(static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16)));
                i += 2;
            } else {
                out.push_back(s[i]);
            }
        }
        return out;
    }
    // Needs the name in lower case, because handle() stores the names that way. Nullopt means the
    // header was not sent, which differs from a header sent empty.
    std::optional<std::string> header(const std::string& lowerName) const {
        auto it = headers.find(lowerName);
        if (it == headers.end()) return std::nullopt;
        return it->second;
    }
    // A body that does not parse gives a null Json, so a comparison with the expected object fails
    // instead of throwing.
    Json json() const { return JSONText::parse(body).value_or(Json()); }
};

struct GoogleAnswer {
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
};

class GoogleFake {
public:
    GoogleFake() {
        // One handler serves all five methods, so an answer depends on the path alone; a test
        // checks the method on the recorded request.
        auto handler = [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); };
        server_.Get(".*", handler);
        server_.Post(".*", handler);
        server_.Put(".*", handler);
        server_.Patch(".*", handler);
        server_.Delete(".*", handler);
        // The system picks a free port, so test programs running side by side do not collide.
        port_ = server_.bind_to_any_port("127.0.0.1");
        // listen_after_bind() blocks until stop(), hence the separate thread. The constructor then
        // waits for the server to run, so a test can send its first request at once and the
        // destructor's stop() has a running server to end.
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::yield();
    }
    ~GoogleFake() {
        // stop() must come first: it makes the listening call return, and join() would otherwise
        // wait forever. Joining here also ends the thread before the members it uses are
        // destroyed.
        server_.stop();
        thread_.join();
    }
    GoogleFake(const GoogleFake&) = delete;
    GoogleFake& operator=(const GoogleFake&) = delete;

    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

    // The answer for `path` from now on (unscripted paths: 404, empty body).
    void answer(const std::string& path, int status, std::string body = "{}") {
        std::lock_guard lock(mutex_);
        answers_[path] = GoogleAnswer{status, std::move(body)};
    }
    // Shorthand for a 200 answer with a JSON body.
    void answer(const std::string& path, const Json& body) { answer(path, 200, JSONText::dump(body)); }
    // One answer for the next request to `path`, before the standing one.
    void answerOnce(const std::string& path, int status, std::string body) {
        std::lock_guard lock(mutex_);
        // Several calls for one path queue up and are used first in, first out.
        once_[path].push_back(GoogleAnswer{status, std::move(body)});
    }
    // Delays every answer of `path`.
    void delay(const std::string& path, std::chrono::milliseconds by) {
        std::lock_guard lock(mutex_);
        delays_[path] = by;
    }

    // Returns a copy, so the caller can walk it while the server goes on recording.
    std::vector<GoogleRequest> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    std::vector<GoogleRequest> requestsTo(const std::string& path) const {
        std::vector<GoogleRequest> out;
        for (auto& r : requests())
            if (r.path() == path) out.push_back(r);
        return out;
    }
    // Forgets the recorded requests but keeps the scripted answers and delays, so a test can count
    // afresh in the middle.
    void clear() {
        std::lock_guard lock(mutex_);
        requests_.clear();
    }

private:
    void handle(const httplib::Request& req, httplib::Response& res) {
        GoogleRequest recorded{req.method, req.target, req.body, {}};
        for (const auto& [name, value] : req.headers) {
            std::string lower = name;
            for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            recorded.headers.emplace(lower, value);
        }
        // Taken before `recorded` is moved into the list, as the path is still needed for the
        // lookups.
        const std::string path = recorded.path();
        GoogleAnswer answer{404, "", "text/plain"};
        std::chrono::milliseconds wait{0};
        {
            // The lock covers recording and choosing but not the wait below. Sleeping under it
            // would hold up requests to other paths and a test that reads requests() meanwhile.
            std::lock_guard lock(mutex_);
            // Recorded before any delay, so a request can be seen while its answer is still held
            // back.
            requests_.push_back(std::move(recorded));
            // A queued answer wins over the standing one. Once the queue is empty its map entry
            // remains, hence the check for empty.
            if (auto q = once_.find(path); q != once_.end() && !q->second.empty()) {
                answer = q->second.front();
                q->second.pop_front();
            } else if (auto it = answers_.find(path); it != answers_.end()) {
                answer = it->second;
            }
            if (auto d = delays_.find(path); d != delays_.end()) wait = d->second;
        }
        if (wait.count() > 0) std::this_thread::sleep_for(wait);
        res.status = answer.status;
        // An empty body sets no content, and so no content type either.
        if (!answer.body.empty()) res.set_content(answer.body, answer.contentType.c_str());
    }

    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::map<std::string, GoogleAnswer> answers_;
    std::map<std::string, std::deque<GoogleAnswer>> once_;
    std::map<std::string, std::chrono::milliseconds> delays_;
    std::vector<GoogleRequest> requests_;
};

// The message of what `body` throws, or "(no error)".
inline std::string errorMessage(const std::function<void()>& body) {
    // Exceptions not derived from std::exception pass through and fail the test.
    try {
        body();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no error)";
}

inline constexpr const char* kClientId = "123-abc.apps.googleusercontent.com";
inline constexpr const char* kClientSecret = "s3cret_value";

// A temporary data home, a fixed clock, a configured OAuth client and a fake Google.
class GoogleClientFixture : public ::testing::Test {
protected:
    GoogleClientFixture() {
        env.setHome(temp.path());
        env.set("XDG_DATA_HOME", (temp.path() / "data").string());
        // Token lifetimes are measured from this moment, which moves only when a test advances the
        // clock.
        env.setNow(std::chrono::system_clock::time_point(std::chrono::seconds(1'800'000'000)));
        env.set("GOOGLE_CLIENT_ID", kClientId);
        env.set("GOOGLE_CLIENT_SECRET", kClientSecret);
        // Connecting asks this path for the account's address, so it is scripted for each test of
        // the fixture.
        fake.answer("/oauth2/v2/userinfo", Json{{"email", "ada@example.com"}});
    }

    // A saved token for user 7 that expires `in` from now.
    void saveToken(std::chrono::seconds in, std::string refresh = "refresh-1", std::string access = "access-1") {
        GoogleOAuthToken token;
        token.accessToken = std::move(access);
        token.refreshToken = std::move(refresh);
        token.scopes = {"openid", "email"};
        // Counted from the fake clock, so a negative `in` makes a token that has already expired.
        token.expiresAt = env.now() + in;
        GoogleLocalStore::saveToken(token, 7, env);
    }
    std::unique_ptr<GoogleService> client() {
        // Each call makes a new service for user 7 on the same environment, so a token must be
        // saved before the client that is meant to find it.
        return std::make_unique<GoogleService>(7, env, CurlHttpTransport::shared(), GoogleEndpoints::allAt(fake.url()));
    }
    // A client holding a fresh token.
    std::unique_ptr<GoogleService> connected() {
        saveToken(std::chrono::hours(1));
        return client();
    }

    // Members are destroyed in reverse order: the server stops first and the temporary folder goes
    // last.
    TempDir temp;
    FakeEnvironment env;
    GoogleFake fake;
};

}  // namespace zorvy::testing
