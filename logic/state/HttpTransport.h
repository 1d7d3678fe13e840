#pragma once
// The small HTTP interface the web service client sends through, and the URL checks it
// relies on. The one implementation over libcurl is `CurlHttpTransport`.
#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zorvy {

struct HttpRequest {
    std::string method = "GET";
    // An absolute http or https URL.
    std::string url;
    // Sent in this order. Names and values must not hold line breaks or NUL.
    std::vector<std::pair<std::string, std::string>> headers;
    // Sent as the request body when present (also when empty).
    std::optional<std::string> body;
    // The limit for the whole exchange, connection included.
    std::chrono::milliseconds timeout{15000};
};

struct HttpResponse {
    int status = 0;
    std::string body;
};

// A failure before a complete HTTP response arrived: no connection, refused, time-out,
// TLS failure, invalid request. Its message never holds header values or the body.
class HttpTransportError : public std::runtime_error {
public:
    explicit HttpTransportError(const std::string& message) : std::runtime_error(message) {}
};

class HttpTransport {
public:
    virtual ~HttpTransport() = default;
    // Sends `request` and returns the final response as received: redirects are never
    // followed (a 3xx is returned like any other status). Blocks the calling thread; safe to
    // call from several threads at once. Throws HttpTransportError.
    virtual HttpResponse send(const HttpRequest& request) = 0;
};

// The parts of an absolute URL that the client's checks need.
struct HttpUrl {
    std::string scheme;  // "http" or "https", lower-cased
    std::string host;    // as the URL gives it, IPv6 without brackets, lower-cased
};

// The scheme and host of `text` when it is a well-formed absolute http or https URL with a
// host; nothing for anything else (other schemes, relative text, blanks inside).
std::optional<HttpUrl> parseHttpUrl(std::string_view text);
// True for "localhost", any 127.0.0.0/8 address and ::1.
bool isLoopbackHost(std::string_view host);

// The libcurl transport: a fresh easy handle per request, http and https only, TLS peer and
// host verification on, no redirects, no signals. Stateless apart from libcurl's one-time
// global initialisation.
class CurlHttpTransport final : public HttpTransport {
public:
    CurlHttpTransport();
    HttpResponse send(const HttpRequest& request) override;

    // One instance for the whole process.
    static CurlHttpTransport& shared();
};

}  // namespace zorvy
