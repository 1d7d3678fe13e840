#pragma once
// The rules of the one-shot loopback sign-in listener that do not need sockets: the redirect
// URI check, the request reading limits, the verdict on one browser request, the state, the
// answer page and the error texts. Pure (the state reads the secure random source); any
// thread. The Qt listener (app/LoopbackOAuthSession) applies them.
//
// Nothing here logs, and no error text holds any part of a request: a callback's query
// carries codes and tokens.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zorvy {

enum class LoopbackOAuthError {
    listenerFailed,
    portUnavailable,
    browserOpenFailed,
    invalidCallback,
    invalidRedirectURI,
    stateMismatch,
    timedOut,
    cancelled,
};

// The error's text in the current interface language; the time-out and cancel texts name
// `provider`, the service being signed in to as the user knows it ("Google", "Microsoft 365",
// "Slack", "Zorvy" for the website).
std::string loopbackOAuthErrorDescription(LoopbackOAuthError error, std::string_view provider);

// The default redirect URI of every browser sign-in.
inline constexpr std::string_view kLoopbackRedirectURI = "http://127.0.0.1:8765";

// What a redirect URI tells the listener.
struct LoopbackCallback {
    std::string redirectURI;  // exactly as given
    std::string host;         // lower case: "127.0.0.1", "localhost" or "::1"
    std::uint16_t port = 80;
    std::string path = "/";   // percent-decoded; "/" when the URI has none

    // Whether the listener also takes the IPv6 loopback address.
    bool wantsIPv6Loopback() const { return host == "::1" || host == "localhost"; }
};

// The callback of `redirectURI`, or nothing when it is not an "http" URL whose host is
// 127.0.0.1, localhost or ::1 with a port of at most 65535 (80 when it names none).
std::optional<LoopbackCallback> loopbackCallbackFrom(std::string_view redirectURI);

// A new state: the 32 upper-case hexadecimal digits of a random (version 4) UUID.
std::string makeLoopbackOAuthState();

// Reading one connection: the head ends at CR LF CR LF; at most this many bytes are read.
inline constexpr std::size_t kMaxCallbackRequestBytes = 32768;
enum class RequestHeadProgress { needMore, complete, tooLong };
// Where reading stands after `received`: complete once the head's end has arrived within the
// limit, tooLong once more than the limit has arrived without it, else needMore.
RequestHeadProgress requestHeadProgress(std::string_view received);

// The verdict on one request that arrived at the listener.
struct CallbackVerdict {
    enum Kind {
        notCallback,  // malformed, or another path: 400 page, the sign-in goes on
        wrongState,   // the callback path without exactly one "state" equal to ours: 400, goes on
        invalid,      // our state, but a repeated parameter or no code or token: 400, ends invalidCallback
        success,      // our state and a code (or token): 200, ends with `value`
    };
    Kind kind = notCallback;
    std::string value;

    bool decides() const { return kind == invalid || kind == success; }
};
// Judges `request` (the bytes read, head and anything after it) for the sign-in expecting
// `callback`'s path and `expectedState`.
CallbackVerdict judgeCallbackRequest(std::string_view request, const LoopbackCallback& callback,
                                     std::string_view expectedState);

// The self-contained HTML page shown in the browser.
std::string loopbackResultPage(bool success);
// The whole HTTP/1.1 answer: status line, head, empty line and the page.
std::string loopbackResponse(bool success);

}  // namespace zorvy
