/*
 * Sends single HTTP requests through libcurl and checks URLs. send validates the URL, method and
 * headers, sets up a new handle, performs the transfer while the body gathers in a string, and
 * returns status and body. Problems it detects, from a missing library to a failed transfer,
 * surface as HttpTransportError, while an HTTP error status is an ordinary response.
 */
#include "state/HttpTransport.h"

#include "common/ParsedURL.h"

#include "common/CurlLibrary.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <memory>

namespace zorvy {

namespace {

std::string lowercasedAscii(std::string s) {
    // Taking the character as unsigned matters: tolower is undefined for negative values, which
    // bytes above 127 can be.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

bool holdsLineBreakOrNul(std::string_view s) {
    // The length 3 is given explicitly, because a plain literal would end at its NUL and that
    // character would not be searched for.
    return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

struct CurlEasyDeleter {
    void operator()(CURL* c) const { CurlLibrary::get().curl_easy_cleanup(c); }
};
struct CurlListDeleter {
    void operator()(curl_slist* l) const { CurlLibrary::get().curl_slist_free_all(l); }
};

std::size_t appendBody(char* data, std::size_t size, std::size_t count, void* target) {
    // libcurl may deliver the body in pieces, so each is appended. Returning a different count
    // than received would make it abort the transfer.
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

// libcurl, opened with the first request; its absence fails that request.
const CurlFunctions& library() {
    try {
        return CurlLibrary::get();
    } catch (const RuntimeLibraryError& error) {
        // Callers then have to handle only one exception type for a failed request.
        throw HttpTransportError(std::string("The HTTP client could not be started: ") + error.what());
    }
}

}  // namespace

std::optional<HttpUrl> parseHttpUrl(std::string_view text) {
    const auto url = ParsedURL::parse(text);
    if (!url || !url->host || url->host->empty()) return std::nullopt;
    HttpUrl out{lowercasedAscii(url->scheme), lowercasedAscii(*url->host)};
    if (out.scheme != "http" && out.scheme != "https") return std::nullopt;
    // "[::1]" becomes "::1", the form inet_pton accepts in isLoopbackHost.
    if (out.host.size() >= 2 && out.host.front() == '[' && out.host.back() == ']')
        out.host = out.host.substr(1, out.host.size() - 2);
    return out;
}

// Judges the text alone without a name lookup, so a name other than localhost is not loopback even
// if it resolves to 127.0.0.1.
bool isLoopbackHost(std::string_view host) {
    const std::string h = lowercasedAscii(std::string(host));
    if (h == "localhost") return true;
    in_addr v4{};
    if (inet_pton(AF_INET, h.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (inet_pton(AF_INET6, h.c_str(), &v6) == 1) return std::memcmp(&v6, &in6addr_loopback, sizeof v6) == 0;
    return false;
}

CurlHttpTransport::CurlHttpTransport() = default;

CurlHttpTransport& CurlHttpTransport::shared() {
    static CurlHttpTransport transport;
    return transport;
}

HttpResponse CurlHttpTransport::send(const HttpRequest& request) {
    const CurlFunctions& lib = library();
    if (!parseHttpUrl(request.url)) throw HttpTransportError("The request URL is not a valid http or https URL.");
    if (request.method.empty() || holdsLineBreakOrNul(request.method))
        throw HttpTransportError("The request method is not valid.");

    // A new handle per request means no option carries over and threads share no handle.
    std::unique_ptr<CURL, CurlEasyDeleter> curl(lib.curl_easy_init());
    if (!curl) throw HttpTransportError("The HTTP client could not be started.");

    // curl adds "Content-Type: application/x-www-form-urlencoded" to bodies and
    // "Expect: 100-continue" to large ones; an empty value removes each.
    std::unique_ptr<curl_slist, CurlListDeleter> headers;
    auto addHeader = [&](const std::string& line) {
        // Appending returns the list's head, which is the old head unless the list was empty.
        curl_slist* head = lib.curl_slist_append(headers.get(), line.c_str());
        if (!head) throw HttpTransportError("The request headers could not be built.");
        (void)headers.release();
        // Ownership is released before the reset; otherwise the reset would free the list that the
        // new head still belongs to. If appending fails, the old list is still owned and gets
        // freed.
        headers.reset(head);
    };
    bool hasContentType = false;
    // A line break in a name or value would start another header line, and a colon in a name would
    // move the split between name and value.
    for (const auto& [name, value] : request.headers) {
        if (name.empty() || holdsLineBreakOrNul(name) || holdsLineBreakOrNul(value) ||
            name.find(':') != std::string::npos)
            throw HttpTransportError("A request header is not valid.");
        if (lowercasedAscii(name) == "content-type") hasContentType = true;
        addHeader(name + ": " + value);
    }
    if (!hasContentType) addHeader("Content-Type:");
    addHeader("Expect:");

    std::string body;
    char errorText[CURL_ERROR_SIZE] = {0};
    CURL* c = curl.get();
    curl::setText(c, CURLOPT_URL, request.url.c_str());
    curl::setText(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl::setText(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl::setLong(c, CURLOPT_FOLLOWLOCATION, 0L);
    // Keeps libcurl from using signals for its time-outs, which would not suit a process with
    // several threads.
    curl::setLong(c, CURLOPT_NOSIGNAL, 1L);
    curl::setLong(c, CURLOPT_SSL_VERIFYPEER, 1L);
    // The value 2 requires the certificate to match the host name, in addition to the chain check
    // above.
    curl::setLong(c, CURLOPT_SSL_VERIFYHOST, 2L);
    // libcurl reads 0 as no time-out, so zero and negative values become 1 millisecond.
    curl::setLong(c, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<std::int64_t>(1, request.timeout.count())));
    // libcurl keeps only the pointer, so the list has to live until the transfer is over.
    curl::setList(c, CURLOPT_HTTPHEADER, headers.get());
    curl::setWriteFunction(c, CURLOPT_WRITEFUNCTION, appendBody);
    curl::setPointer(c, CURLOPT_WRITEDATA, &body);
    curl::setPointer(c, CURLOPT_ERRORBUFFER, errorText);

    if (request.body) {
        // The explicit size lets a body contain NUL bytes. The data itself is not copied, so
        // request.body must stay unchanged during the transfer.
        curl::setOffset(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
        curl::setText(c, CURLOPT_POSTFIELDS, request.body->data());
        // Setting the post fields selects POST; this changes only the method word, so a PUT still
        // carries its body.
        if (request.method != "POST") curl::setText(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    } else if (request.method == "GET") {
        curl::setLong(c, CURLOPT_HTTPGET, 1L);
    } else if (request.method == "POST") {
        // A POST without a body needs a size of 0 and empty data, or libcurl would try to obtain a
        // body from its read callback.
        curl::setOffset(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
        curl::setText(c, CURLOPT_POSTFIELDS, "");
    } else {
        curl::setText(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }

    const CURLcode code = lib.curl_easy_perform(c);
    // A 404 or 500 still counts as CURLE_OK, because libcurl is not told to fail on such statuses.
    if (code != CURLE_OK) {
        std::string message = lib.curl_easy_strerror(code);
        if (errorText[0] != '\0') message += ": " + std::string(errorText);
        throw HttpTransportError(message);
    }
    long status = 0;
    curl::getLong(c, CURLINFO_RESPONSE_CODE, &status);
    return HttpResponse{static_cast<int>(status), std::move(body)};
}

}  // namespace zorvy
