/*
 * Holds the decisions of a browser sign-in that returns to a local address, working on text alone
 * and opening no socket. loopbackCallbackFrom checks the redirect address and splits it up, and
 * makeLoopbackOAuthState makes the value that ties a reply to its request. requestHeadProgress
 * tells when enough bytes have come in, and judgeCallbackRequest then compares the request with
 * that callback and state. loopbackResponse builds the answer for the browser. The redirect
 * address and the request target go through the same URL parser, so their paths are compared in
 * the same decoded form.
 */
#include "interface/LoopbackOAuthRules.h"

#include "interface/AppLanguage.h"

#include "common/PlatformWording.h"
#include "common/Text.h"
#include "common/Uuid.h"

#include <vector>

namespace zorvy {
namespace {

// -1 lies outside the digit range 0 to 15, so callers can test for a negative value.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Percent-decodes `s`; nothing for a broken escape or a result that is not UTF-8.
std::optional<std::string> percentDecoded(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            out.push_back(s[i]);
            continue;
        }
        // Both digits must lie inside the text: "%4" at the end is refused.
        if (i + 2 >= s.size()) return std::nullopt;
        const int hi = hexValue(s[i + 1]);
        const int lo = hexValue(s[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        // "%2F" gives 2 * 16 + 15 = 47, the slash. A plus sign is not an escape here and stays a
        // plus.
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
    }
    // Checked on the whole result because one character may take several escapes, as in "%C3%A9",
    // whose single bytes are not valid alone.
    if (!text::isValidUtf8(out)) return std::nullopt;
    return out;
}

// Characters a URL may hold as written (RFC 3986 plus the percent sign); anything else
// (spaces, controls, non-ASCII, quotes, angle brackets, …) makes the text no URL.
bool isURLCharacter(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    switch (c) {
        case '-': case '.': case '_': case '~': case '!': case '$': case '&': case '\'': case '(':
        case ')': case '*': case '+': case ',': case ';': case '=': case ':': case '@': case '/':
        case '?': case '#': case '%': case '[': case ']':
            return true;
        default:
            return false;
    }
}

struct URLParts {
    std::string scheme;
    std::string host;  // brackets of an IPv6 literal removed
    // Empty both when no port is written and when nothing follows the colon, so the caller picks
    // the default.
    std::optional<long> port;
    std::string path;  // percent-decoded
    // Kept undecoded because it must be split at "&" and "=" first; an escaped "%26" inside a
    // value would otherwise look like a separator.
    std::optional<std::string> query;  // as written
};

// "scheme://authority/path?query#fragment"; nothing when it is not such a URL.
std::optional<URLParts> parseURL(std::string_view url) {
    for (char c : url)
        if (!isURLCharacter(c)) return std::nullopt;
    const auto colon = url.find("://");
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    URLParts parts;
    parts.scheme = std::string(url.substr(0, colon));
    for (char c : parts.scheme)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
              c == '.'))
            return std::nullopt;
    std::string_view rest = url.substr(colon + 3);
    // The fragment goes first, so that a slash or question mark inside it is not taken for the
    // start of a path or query.
    if (const auto hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
    const auto authorityEnd = rest.find_first_of("/?");
    std::string_view authority = rest.substr(0, authorityEnd);
    std::string_view afterAuthority = authorityEnd == std::string_view::npos ? std::string_view() : rest.substr(authorityEnd);
    // User information before the last "@" is dropped, so "user@localhost:80" leaves
    // "localhost:80" and the host is what really follows it.
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority = authority.substr(at + 1);
    std::string_view portText;
    bool hasPort = false;
    // An IPv6 address holds colons itself, so its end is found by the bracket: "[::1]:8080" gives
    // host "::1" and port text "8080".
    if (!authority.empty() && authority.front() == '[') {
        const auto close = authority.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        parts.host = std::string(authority.substr(1, close - 1));
        const auto after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') return std::nullopt;
            hasPort = true;
            portText = after.substr(1);
        }
    } else {
        // The first colon ends the host. An IPv6 address without brackets fails: "::1" leaves the
        // port text ":1", which is no number.
        const auto portColon = authority.find(':');
        parts.host = std::string(authority.substr(0, portColon));
        if (portColon != std::string_view::npos) {
            hasPort = true;
            portText = authority.substr(portColon + 1);
        }
        if (parts.host.find_first_of("[]") != std::string::npos) return std::nullopt;
    }
    if (hasPort && !portText.empty()) {
        // Nine digits reach 999,999,999 at most, which fits a 32-bit long, so the sum below can't
        // overflow. The range of a real port is checked by loopbackCallbackFrom.
        if (portText.size() > 9) return std::nullopt;
        long port = 0;
        for (char c : portText) {
            if (c < '0' || c > '9') return std::nullopt;
            port = port * 10 + (c - '0');
        }
        parts.port = port;
    }
    std::string_view pathText = afterAuthority;
    if (const auto question = afterAuthority.find('?'); question != std::string_view::npos) {
        // The path is cut off before decoding, so an escaped "%3F" stays part of it and starts no
        // query.
        pathText = afterAuthority.substr(0, question);
        parts.query = std::string(afterAuthority.substr(question + 1));
    }
    auto path = percentDecoded(pathText);
    if (!path) return std::nullopt;
    parts.path = std::move(*path);
    return parts;
}

struct QueryItem {
    std::string name;
    std::string value;
};

// No query gives an empty list, while nothing at all means a broken escape. Order and repeated
// names are kept, because judgeCallbackRequest counts them.
std::optional<std::vector<QueryItem>> queryItems(const std::optional<std::string>& query) {
    std::vector<QueryItem> items;
    if (!query || query->empty()) return items;
    for (const auto& piece : text::split(*query, "&")) {
        if (piece.empty()) continue;
        // Only the first "=" separates: "a=b=c" gives the value "b=c". A piece without one, such
        // as "a", becomes a name with an empty value.
        const auto eq = piece.find('=');
        auto name = percentDecoded(std::string_view(piece).substr(0, eq));
        auto value = eq == std::string::npos ? std::optional<std::string>("")
                                             : percentDecoded(std::string_view(piece).substr(eq + 1));
        if (!name || !value) return std::nullopt;
        items.push_back({std::move(*name), std::move(*value)});
    }
    return items;
}

}  // namespace

std::string loopbackOAuthErrorDescription(LoopbackOAuthError error, std::string_view provider) {
    switch (error) {
        case LoopbackOAuthError::listenerFailed: return tr("Could not start the temporary sign-in callback.");
        case LoopbackOAuthError::portUnavailable:
            // The port goes in after translation, so the table needs one sentence with a
            // placeholder. The temporary string lives until the call has returned, which the view
            // of it relies on.
            return trf("The sign-in callback port (127.0.0.1:%@) is busy. Close any other Zorvy AI sign-in tab or app "
                       "using that port, then try again.",
                       {std::to_string(8765)});
        case LoopbackOAuthError::browserOpenFailed:
            // The table's keys have already been through platformWording, so the lookup must be
            // made with the reworded sentence.
            return tr(platformWording(
                "Couldn't open your browser to finish signing in. Set a default browser in System Settings, then try "
                "again."));
        case LoopbackOAuthError::invalidCallback: return tr("The sign-in provider returned an invalid callback.");
        case LoopbackOAuthError::invalidRedirectURI:
            return tr("The sign-in callback URL must be a local http://127.0.0.1 or localhost URL.");
        case LoopbackOAuthError::stateMismatch: return tr("The sign-in callback did not match this request.");
        case LoopbackOAuthError::timedOut:
            return trf("%@ sign-in timed out. Check the browser message and try again.", {provider});
        case LoopbackOAuthError::cancelled: return trf("%@ sign-in was cancelled.", {provider});
    }
    // Reached when the value is none of the enumerators above; the switch has no default branch.
    return tr("Could not start the temporary sign-in callback.");
}

std::optional<LoopbackCallback> loopbackCallbackFrom(std::string_view redirectURI) {
    auto parts = parseURL(redirectURI);
    // The scheme is compared as written, so "HTTP" is refused, while the host below is matched
    // without regard to case.
    if (!parts || parts->scheme != "http" || parts->host.empty()) return std::nullopt;
    std::string host = parts->host;
    for (auto& c : host)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (host != "127.0.0.1" && host != "localhost" && host != "::1") return std::nullopt;
    const long port = parts->port.value_or(80);
    // Must come before the narrowing cast, which would turn 65536 into 0.
    if (port < 0 || port > 65535) return std::nullopt;
    LoopbackCallback callback;
    callback.redirectURI = std::string(redirectURI);
    callback.host = std::move(host);
    callback.port = static_cast<std::uint16_t>(port);
    callback.path = parts->path.empty() ? "/" : parts->path;
    return callback;
}

std::string makeLoopbackOAuthState() {
    std::string state;
    // Dropping the four hyphens of a 36-character UUID leaves 32 hexadecimal digits, which need no
    // escaping in a URL.
    for (char c : makeUuid())
        if (c != '-') state.push_back(c);
    return state;
}

RequestHeadProgress requestHeadProgress(std::string_view received) {
    const auto end = received.find("\r\n\r\n");
    // The blank line that ends the head must fit within the limit as well. This comes before the
    // size test, so bytes after a finished head don't make it too long.
    if (end != std::string_view::npos && end + 4 <= kMaxCallbackRequestBytes) return RequestHeadProgress::complete;
    // A head that fills the limit exactly without ending still asks for more; the next byte makes
    // it too long.
    if (received.size() > kMaxCallbackRequestBytes) return RequestHeadProgress::tooLong;
    return end != std::string_view::npos ? RequestHeadProgress::tooLong : RequestHeadProgress::needMore;
}

// The checks run from general to specific: a readable request line, the right path, the state,
// repeated names, then the value. Until the state is checked, a failed check returns the verdict
// with its default kind.
CallbackVerdict judgeCallbackRequest(std::string_view request, const LoopbackCallback& callback,
                                     std::string_view expectedState) {
    CallbackVerdict verdict;
    if (request.empty() || !text::isValidUtf8(request)) return verdict;
    const auto lineEnd = request.find("\r\n");
    const std::string_view line = request.substr(0, lineEnd);
    std::vector<std::string_view> pieces;
    for (std::size_t i = 0; i < line.size();) {
        const auto space = line.find(' ', i);
        // Empty pieces are skipped, so several spaces in a row count as one separator.
        const auto piece = line.substr(i, space == std::string_view::npos ? std::string_view::npos : space - i);
        if (!piece.empty()) pieces.push_back(piece);
        if (space == std::string_view::npos) break;
        i = space + 1;
    }
    if (pieces.size() < 2) return verdict;
    // A request target is usually just path and query, and parseURL wants a full URL, so a host is
    // put in front; it is not looked at afterwards. A target without a leading slash runs into
    // that host and ends up with another path.
    const auto target = parseURL(std::string("http://127.0.0.1") + std::string(pieces[1]));
    if (!target || target->path != callback.path) return verdict;
    const auto items = queryItems(target->query);
    if (!items) return verdict;

    std::size_t states = 0;
    bool stateMatches = false;
    for (const auto& item : *items) {
        if (item.name != "state") continue;
        ++states;
        // Keeps the result of the last "state" seen, which is enough because the test below
        // demands exactly one. A missing state is therefore a wrong one.
        stateMatches = item.value == expectedState;
    }
    if (states != 1 || !stateMatches) {
        verdict.kind = CallbackVerdict::wrongState;
        return verdict;
    }
    // From here on the request carries the right state, so a failure is an invalid answer to this
    // sign-in. A reply that holds an error and no "code" or "token" ends here.
    verdict.kind = CallbackVerdict::invalid;
    // A repeated name leaves open which value is meant, so "code=a&code=b" is refused, whatever
    // the name.
    for (std::size_t i = 0; i < items->size(); ++i)
        for (std::size_t j = i + 1; j < items->size(); ++j)
            if ((*items)[i].name == (*items)[j].name) return verdict;
    // "code" is tried first wherever it stands: "token=t&code=c" gives "c". An empty one is passed
    // over, so "code=&token=t" gives "t".
    for (const char* name : {"code", "token"}) {
        for (const auto& item : *items) {
            if (item.name == name && !item.value.empty()) {
                verdict.kind = CallbackVerdict::success;
                verdict.value = item.value;
                return verdict;
            }
        }
    }
    return verdict;
}

std::string loopbackResultPage(bool success) {
    // The colour is used for the brand line and the icon's stroke; the tint is the same colour at
    // 18 percent for the badge behind it.
    const std::string accent = success ? "#4dc78c" : "#f06a6a";
    const std::string tint = success ? "rgba(77,199,140,0.18)" : "rgba(240,106,106,0.18)";
    const std::string icon = success
        ? R"(<path d="M20 34 L29 43 L46 24" fill="none" stroke=")" + accent +
              R"(" stroke-width="5" stroke-linecap="round" stroke-linejoin="round"/>)"
        : R"(<path d="M23 23 L43 43 M43 23 L23 43" fill="none" stroke=")" + accent +
              R"(" stroke-width="5" stroke-linecap="round"/>)";
    // The curly apostrophe is a non-ASCII character, so these strings must be encoded as UTF-8 to
    // agree with the charset that the page and the response declare.
    const std::string heading = success ? "You\u2019re signed in" : "Sign-in didn\u2019t complete";
    const std::string message = success
        ? "Zorvy AI is connected. You can close this tab and head back to the app."
        : "We couldn\u2019t verify this sign-in. Return to Zorvy AI and try again.";
    // Styles, script and icon are all inside the page, so the browser has nothing more to fetch.
    // The inserted pieces are the constants above and nothing from the request, so no HTML
    // escaping is done. Browsers may refuse to let a script close a tab, hence the careful wording
    // of the hint.
    return R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Zorvy AI</title>
<style>
:root { color-scheme: light dark; }
* { box-sizing: border-box; }
html, body { margin: 0; height: 100%; }
body { display: flex; align-items: center; justify-content: center; background: #0e1014; color: #e9ebef;
  font-family: system-ui, -apple-system, "Segoe UI", Cantarell, Ubuntu, sans-serif; }
.card { width: 440px; max-width: calc(100% - 40px); padding: 56px 52px; border-radius: 24px; background: #15181e;
  text-align: center; animation: rise 0.5s cubic-bezier(0.2, 0.7, 0.3, 1) both; }
.brand { font-size: 12px; font-weight: 700; letter-spacing: 0.22em; text-transform: uppercase; color: )" + accent + R"(;
  margin-bottom: 26px; }
.badge { width: 96px; height: 96px; margin: 0 auto 30px; border-radius: 50%; background: )" + tint + R"(;
  display: flex; align-items: center; justify-content: center;
  animation: pop 0.5s cubic-bezier(0.2, 1.3, 0.4, 1) 0.1s both; }
.badge path { stroke-dasharray: 120; stroke-dashoffset: 120; animation: draw 0.5s ease-out 0.35s forwards; }
h1 { margin: 0; font-size: 26px; font-weight: 700; letter-spacing: -0.02em; }
.message { margin: 14px 0 0; font-size: 16px; line-height: 1.55; color: #9aa0aa; }
.hint { margin: 32px 0 0; font-size: 13px; letter-spacing: 0.01em; color: #666d78; }
@media (prefers-color-scheme: light) {
  body { background: #f5f6f8; color: #1a1c20; }
  .card { background: #ffffff; box-shadow: 0 20px 60px rgba(0, 0, 0, 0.08); }
  .message { color: #5b6270; }
  .hint { color: #9aa0aa; }
}
@keyframes rise { from { opacity: 0; transform: translateY(14px); } to { opacity: 1; transform: none; } }
@keyframes pop { from { opacity: 0; transform: scale(0.6); } to { opacity: 1; transform: scale(1); } }
@keyframes draw { to { stroke-dashoffset: 0; } }
</style>
</head>
<body>
<main class="card">
<div class="brand">Zorvy AI</div>
<div class="badge"><svg width="66" height="66" viewBox="0 0 66 66" aria-hidden="true">)" + icon + R"(</svg></div>
<h1>)" + heading + R"(</h1>
<p class="message">)" + message + R"(</p>
<p class="hint">This tab will try to close on its own.</p>
</main>
<script>window.addEventListener("load", function () { setTimeout(function () { window.close(); }, 2200); });</script>
</body>
</html>
)";
}

std::string loopbackResponse(bool success) {
    // The body is built first because the head states its length. `size()` counts bytes, as
    // Content-Length requires; the apostrophe in the heading alone takes three in UTF-8.
    const std::string body = loopbackResultPage(success);
    std::string head = std::string("HTTP/1.1 ") + (success ? "200 OK" : "400 Bad Request") + "\r\n" +
                       "Content-Type: text/html; charset=utf-8\r\n" + "Content-Length: " +
                       std::to_string(body.size()) + "\r\n" + "Connection: close\r\n\r\n";
    return head + body;
}

}  // namespace zorvy
