/*
 * Lets a test script replies by path, point its client at url() and then inspect what was sent
 * through requests(). The constructor returns once a background thread is serving on a free port,
 * and the destructor stops that thread. Requests are handled off the test's thread, so one mutex
 * guards the fixed answers, the queued ones and the recorded requests.
 */
#pragma once
// A loopback HTTP server that stands in for the maker's web service: it answers each path
// as scripted and records every request it receives.
#include <httplib.h>

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace zorvy::testing {

struct RecordedWebRequest {
    std::string method;
    std::string path;
    std::string body;
    std::multimap<std::string, std::string> headers;  // names lower-cased

    // The name must be given in lower case, as handle stores it: "content-type" is found,
    // "Content-Type" is not. If a header was repeated, only one of its values is returned.
    std::optional<std::string> header(const std::string& lowerName) const {
        auto it = headers.find(lowerName);
        if (it == headers.end()) return std::nullopt;
        return it->second;
    }
};

struct ScriptedAnswer {
    // Not explicit, so a bare status such as 503 can stand for a whole answer with an empty body.
    ScriptedAnswer(int status = 200, std::string body = {}, std::string contentType = "application/json",
                   std::vector<std::pair<std::string, std::string>> headers = {})
        : status(status), body(std::move(body)), contentType(std::move(contentType)), headers(std::move(headers)) {}

    int status;
    std::string body;
    std::string contentType;
    std::vector<std::pair<std::string, std::string>> headers;
};

class ScriptedWebsite {
public:
    ScriptedWebsite() {
        auto handler = [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); };
        server_.Get(".*", handler);
        server_.Post(".*", handler);
        server_.Put(".*", handler);
        server_.Delete(".*", handler);
        // Binding before the thread starts means port_ is set once and known by the time url() can
        // be called.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::yield();
    }
    // The stop makes listen_after_bind return, which lets join finish. Destroying a thread that is
    // still joinable would end the program.
    ~ScriptedWebsite() {
        server_.stop();
        thread_.join();
    }
    // The handlers and the thread hold this pointer, so the object must stay where it was built.
    ScriptedWebsite(const ScriptedWebsite&) = delete;
    ScriptedWebsite& operator=(const ScriptedWebsite&) = delete;

    // "http://127.0.0.1:<port>", no trailing slash.
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    int port() const { return port_; }

    // The answer for `path` from now on; unscripted paths get 404 with an empty body.
    void answer(const std::string& path, ScriptedAnswer answer) {
        std::lock_guard lock(mutex_);
        answers_[path] = std::move(answer);
    }
    void answer(const std::string& path, int status, std::string body,
                std::string contentType = "application/json") {
        answer(path, ScriptedAnswer{status, std::move(body), std::move(contentType), {}});
    }

    // Answers for the next requests to `path`, one each in order; afterwards the answer set
    // with `answer` (or 404) again.
    void answerInTurn(const std::string& path, std::vector<ScriptedAnswer> answers) {
        std::lock_guard lock(mutex_);
        // New answers go behind those not yet used, so a second call extends the sequence and does
        // not restart it.
        auto& queue = queued_[path];
        for (auto& a : answers) queue.push_back(std::move(a));
    }

    // Returns a copy made under the lock, so a test can walk through it while further requests
    // arrive.
    std::vector<RecordedWebRequest> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    void clearRequests() {
        std::lock_guard lock(mutex_);
        requests_.clear();
    }

private:
    void handle(const httplib::Request& req, httplib::Response& res) {
        RecordedWebRequest recorded{req.method, req.path, req.body, {}};
        for (const auto& [name, value] : req.headers) {
            std::string lower = name;
            // The cast is needed because tolower is undefined for negative char values.
            for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            recorded.headers.emplace(lower, value);
        }
        ScriptedAnswer answer{404, "", "text/plain", {}};
        {
            std::lock_guard lock(mutex_);
            // Recorded before the reply goes out, so a client that has its answer will find its
            // request in the list.
            requests_.push_back(std::move(recorded));
            // A queued answer comes before the fixed one. With 503 queued and 200 fixed, the first
            // request gets 503 and later ones 200; the emptied queue stays in the map, hence the
            // empty check.
            if (auto q = queued_.find(req.path); q != queued_.end() && !q->second.empty()) {
                answer = std::move(q->second.front());
                q->second.erase(q->second.begin());
            } else if (auto it = answers_.find(req.path); it != answers_.end()) {
                answer = it->second;
            }
        }
        res.status = answer.status;
        for (const auto& [name, value] : answer.headers) res.set_header(name, value);
        // The content type is used only together with a body.
        if (!answer.body.empty()) res.set_content(answer.body, answer.contentType.c_str());
    }

    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::map<std::string, ScriptedAnswer> answers_;
    std::map<std::string, std::vector<ScriptedAnswer>> queued_;
    std::vector<RecordedWebRequest> requests_;
};

}  // namespace zorvy::testing
