#pragma once
// The seam between the Google client and the loopback listener that receives the browser's
// redirect. The desktop listener implements it; tests fake it.
#include <functional>
#include <stdexcept>
#include <string>

namespace zorvy {

// A sign-in that did not yield a code (cancelled, timed out, denied, port busy); the message
// is shown to the user.
class OAuthCallbackError : public std::runtime_error {
public:
    explicit OAuthCallbackError(const std::string& message) : std::runtime_error(message) {}
};

struct OAuthCallbackResult {
    std::string code;
    // The redirect URI the listener actually listened on.
    std::string redirectURI;
};

class OAuthCallbackListener {
public:
    // Given the redirect URI it listens on and a fresh state text, returns the consent-page URL.
    using BuildURL = std::function<std::string(const std::string& redirectURI, const std::string& state)>;

    virtual ~OAuthCallbackListener() = default;
    // Listens on `redirectURI` (or a fallback it chooses), opens buildURL(uri, state) in the
    // browser and blocks until the redirect carrying that state arrives. Throws
    // OAuthCallbackError; errors thrown by buildURL pass through.
    virtual OAuthCallbackResult signIn(const std::string& redirectURI, const BuildURL& buildURL) = 0;
    // Ends a running signIn from any thread; it then throws OAuthCallbackError.
    virtual void cancel() = 0;
};

}  // namespace zorvy
