/*
 * Checks the rules for a browser sign-in that returns to a port on this machine. A redirect URI is
 * first turned into a callback with host, port and path. A request is then measured for a complete
 * head and judged against that callback and the expected state. The result selects a page for the
 * browser, and failures have a description in the interface language. The functions are called
 * with plain strings, so no socket is opened.
 */
#include "interface/LoopbackOAuthRules.h"

#include "common/Text.h"
#include "interface/AppLanguage.h"
#include "interface/UserDefaults.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

namespace zorvy {
namespace {

// The parts come out normalised: the host in lower case and without brackets, port 80 if none is
// given, "/" for an empty path. The path is percent-decoded and loses query and fragment, so
// "/a%20b?x=1#frag" gives "/a b".
TEST(LoopbackRedirectURI, AcceptsOnlyLoopbackHttpURLs) {
    struct Case { const char* uri; const char* host; int port; const char* path; };
    const Case accepted[] = {
        {"http://127.0.0.1:8765", "127.0.0.1", 8765, "/"},
        {"http://localhost", "localhost", 80, "/"},
        {"http://LocalHost:81/", "localhost", 81, "/"},
        {"http://[::1]:9000/oauth/callback", "::1", 9000, "/oauth/callback"},
        {"http://127.0.0.1:8765/a%20b?x=1#frag", "127.0.0.1", 8765, "/a b"},
        {"http://user@127.0.0.1:65535", "127.0.0.1", 65535, "/"},
    };
    for (const auto& c : accepted) {
        const auto callback = loopbackCallbackFrom(c.uri);
        ASSERT_TRUE(callback) << c.uri;
        EXPECT_EQ(callback->redirectURI, c.uri);
        EXPECT_EQ(callback->host, c.host) << c.uri;
        EXPECT_EQ(callback->port, c.port) << c.uri;
        EXPECT_EQ(callback->path, c.path) << c.uri;
    }
    for (const char* uri : {"https://127.0.0.1:8765", "HTTP://127.0.0.1", "http://example.com:8765",
                            "http://0.0.0.0:8765", "http://127.0.0.2", "http://127.0.0.1:65536",
                            "http://127.0.0.1:99999999999", "http://127.0.0.1:8a", "127.0.0.1:8765", "",
                            "http://[::1", "http://127.0.0.1/a b", "http://127.0.0.1/%zz"})
        EXPECT_FALSE(loopbackCallbackFrom(uri)) << uri;
    EXPECT_TRUE(loopbackCallbackFrom("http://localhost")->wantsIPv6Loopback());
    EXPECT_FALSE(loopbackCallbackFrom("http://127.0.0.1")->wantsIPv6Loopback());
}

// The state ties a browser request to one sign-in attempt, so two calls must not give the same
// one.
TEST(LoopbackState, IsThirtyTwoUpperCaseHexDigits) {
    const auto a = makeLoopbackOAuthState(), b = makeLoopbackOAuthState();
    EXPECT_NE(a, b);
    ASSERT_EQ(a.size(), 32u);
    for (char c : a) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) << a;
}

TEST(LoopbackRequestHead, IsCompleteAtTheBlankLineWithinTheLimit) {
    EXPECT_EQ(requestHeadProgress(""), RequestHeadProgress::needMore);
    // This head ends in a single CR LF, which closes the Host line only; the head is complete
    // after the empty line that follows.
    EXPECT_EQ(requestHeadProgress("GET /?code=1 HTTP/1.1\r\nHost: x\r\n"), RequestHeadProgress::needMore);
    EXPECT_EQ(requestHeadProgress("GET / HTTP/1.1\r\n\r\n"), RequestHeadProgress::complete);
    // The ten characters of "GET /?pad=" come on top of a full limit, so this is ten bytes too
    // long.
    const std::string longHead = "GET /?pad=" + std::string(kMaxCallbackRequestBytes, 'a');
    EXPECT_EQ(requestHeadProgress(longHead), RequestHeadProgress::tooLong);
    // Length is decisive even when the blank line is there: an oversized head must not be reported
    // as complete.
    EXPECT_EQ(requestHeadProgress(longHead + "\r\n\r\n"), RequestHeadProgress::tooLong);
    const std::string exact = "GET /?p=" + std::string(kMaxCallbackRequestBytes - 12, 'a') + "\r\n\r\n";
    ASSERT_EQ(exact.size(), kMaxCallbackRequestBytes);
    EXPECT_EQ(requestHeadProgress(exact), RequestHeadProgress::complete);
}

// The path is decisive first, then the state, then the value. A request for another path is no
// callback, one without exactly one matching state is a wrong state, and only after that does a
// missing or repeated value make it invalid.
TEST(LoopbackCallbackVerdict, OnlyOurStateOnOurPathDecides) {
    // The rows below hold pointers to these two callbacks, so they must live as long as the table.
    const auto root = *loopbackCallbackFrom("http://127.0.0.1:8765");
    const auto deep = *loopbackCallbackFrom("http://[::1]:9000/cb");
    // Contains letters, so that lowering its case really changes it and the row with the
    // lower-case state proves an exact comparison.
    const std::string S = "0123456789ABCDEF0123456789ABCDEF";
    using K = CallbackVerdict::Kind;
    struct Case { const LoopbackCallback* callback; std::string request; K kind; const char* value; };
    // A code wins over a token in whatever order they come, and an empty code gives way to the
    // token. Percent escapes are decoded but a plus stays a plus: "a%2Fb%20c+d" gives "a/b c+d". A
    // target that cannot be read as a URL, such as one with %zz or a raw 0xff byte, is no callback
    // even with the right state.
    const Case cases[] = {
        {&root, "GET /?code=abc&state=" + S + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", K::success, "abc"},
        {&root, "GET /?state=" + S + "&code=abc&token=t HTTP/1.1\r\n\r\n", K::success, "abc"},
        {&root, "GET /?code=&token=tok&state=" + S + " HTTP/1.1\r\n\r\n", K::success, "tok"},
        {&root, "GET /?code=a%2Fb%20c+d&state=" + S + " HTTP/1.1\r\n\r\n", K::success, "a/b c+d"},
        {&deep, "GET /cb?code=x&state=" + S + " HTTP/1.1\r\n\r\n", K::success, "x"},
        {&root, "GET  /?code=x&state=" + S, K::success, "x"},  // no CR LF, doubled space
        // Our state, but no usable value or a repeated name: decides as invalid.
        {&root, "GET /?error=access_denied&state=" + S + " HTTP/1.1\r\n\r\n", K::invalid, ""},
        {&root, "GET /?code=a&code=b&state=" + S + " HTTP/1.1\r\n\r\n", K::invalid, ""},
        {&root, "GET /?code&state=" + S + " HTTP/1.1\r\n\r\n", K::invalid, ""},
        // The callback path without exactly one matching state.
        {&root, "GET /?code=abc&state=" + text::lowercased(S) + " HTTP/1.1\r\n\r\n", K::wrongState, ""},
        {&root, "GET /?code=abc HTTP/1.1\r\n\r\n", K::wrongState, ""},
        {&root, "GET /?code=abc&state=" + S + "&state=" + S + " HTTP/1.1\r\n\r\n", K::wrongState, ""},
        // Anything else is no callback at all.
        {&root, "GET /favicon.ico HTTP/1.1\r\n\r\n", K::notCallback, ""},
        {&deep, "GET /CB?code=x&state=" + S + " HTTP/1.1\r\n\r\n", K::notCallback, ""},
        {&deep, "GET /cb/?code=x&state=" + S + " HTTP/1.1\r\n\r\n", K::notCallback, ""},
        {&root, "", K::notCallback, ""},
        {&root, "GET\r\n\r\n", K::notCallback, ""},
        {&root, "GET /?code=\xff&state=" + S + " HTTP/1.1\r\n\r\n", K::notCallback, ""},
        {&root, "GET /?code=%zz&state=" + S + " HTTP/1.1\r\n\r\n", K::notCallback, ""},
        {&root, "GET /?code=%ff&state=" + S + " HTTP/1.1\r\n\r\n", K::notCallback, ""},
        {&root, "GET /?code=<x>&state=" + S + " HTTP/1.1\r\n\r\n", K::notCallback, ""},
    };
    for (const auto& c : cases) {
        // Judging does not depend on a finished head, as the row without CR LF shows; whether
        // enough has arrived is for requestHeadProgress to say.
        const auto verdict = judgeCallbackRequest(c.request, *c.callback, S);
        EXPECT_EQ(verdict.kind, c.kind) << c.request;
        // Outside success the value must be empty, so nothing from a refused request is passed on.
        EXPECT_EQ(verdict.value, c.value) << c.request;
    }
}

TEST(LoopbackResponse, CountsContentLengthInUtf8Bytes) {
    for (bool success : {true, false}) {
        const auto page = loopbackResultPage(success);
        const auto response = loopbackResponse(success);
        // The head is spelled out in full, so a changed or reordered header fails here. The length
        // comes from size(), which counts bytes and not characters.
        const std::string head = std::string("HTTP/1.1 ") + (success ? "200 OK" : "400 Bad Request") +
                                 "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                                 std::to_string(page.size()) + "\r\nConnection: close\r\n\r\n";
        EXPECT_EQ(response, head + page);
        // Makes sure the page has characters of more than one byte. In a pure ASCII page both
        // counts would agree, and a length counted in characters would go unnoticed.
        EXPECT_GT(page.size(), text::toUtf32(page).size());
        EXPECT_NE(page.find(success ? "You’re signed in" : "Sign-in didn’t complete"), std::string::npos);
        EXPECT_NE(page.find(success ? "#4dc78c" : "#f06a6a"), std::string::npos);
        EXPECT_NE(page.find("<title>Zorvy AI</title>"), std::string::npos);
        EXPECT_NE(page.find("2200"), std::string::npos);
        // The page must hold no absolute link, so that it does not load anything from elsewhere.
        EXPECT_EQ(page.find("http://"), std::string::npos);
        EXPECT_EQ(page.find("https://"), std::string::npos);
    }
}

// Only the cancel text names the service here; the port and browser texts are the same whatever
// service is passed.
TEST(LoopbackErrors, NameTheDefaultPortAndThisPlatform) {
    EXPECT_EQ(loopbackOAuthErrorDescription(LoopbackOAuthError::portUnavailable, "Google"),
              "The sign-in callback port (127.0.0.1:8765) is busy. Close any other Zorvy AI sign-in tab or app using "
              "that port, then try again.");
    EXPECT_EQ(loopbackOAuthErrorDescription(LoopbackOAuthError::browserOpenFailed, "Google"),
              "Couldn't open your browser to finish signing in. Set a default browser in system settings, then try "
              "again.");
    EXPECT_EQ(loopbackOAuthErrorDescription(LoopbackOAuthError::cancelled, "Google"), "Google sign-in was cancelled.");
}

// Gives each test its own settings file, so choosing a language does not touch the real settings
// or another test.
class LoopbackErrorsInEachLanguage : public ::testing::Test {
protected:
    void SetUp() override { UserDefaults::setStandard(&defaults); }
    // Runs before the members are destroyed, so the standard settings do not go on pointing to a
    // dead object.
    void TearDown() override { UserDefaults::setStandard(nullptr); }
    // Declared before defaults, whose path is built from it; members are destroyed in reverse
    // order, so the folder also outlives the settings.
    testing::TempDir dir;
    UserDefaults defaults{dir / "defaults.json"};
};

// The time-out and the cancel name the service being signed in to, in every language.
TEST_F(LoopbackErrorsInEachLanguage, NameTheProviderSignedInTo) {
    struct Case {
        AppLanguage language;
        const char* provider;
        const char* cancelled;
        const char* timedOut;
    };
    const Case cases[] = {
        {AppLanguage::english, "Microsoft 365", "Microsoft 365 sign-in was cancelled.",
         "Microsoft 365 sign-in timed out. Check the browser message and try again."},
        {AppLanguage::english, "Discord", "Discord sign-in was cancelled.",
         "Discord sign-in timed out. Check the browser message and try again."},
        {AppLanguage::uzbek, "Slack", "Slack orqali kirish bekor qilindi.",
         "Slack orqali kirish vaqti tugadi. Brauzerdagi xabarni tekshirib, qaytadan urinib ko\u2018ring."},
        {AppLanguage::russian, "Instagram", "Вход в Instagram отменён.",
         "Время ожидания входа в Instagram истекло. Проверьте сообщение в браузере и попробуйте снова."},
        {AppLanguage::russian, "Zorvy", "Вход в Zorvy отменён.",
         "Время ожидания входа в Zorvy истекло. Проверьте сообщение в браузере и попробуйте снова."},
    };
    for (const auto& c : cases) {
        // Must come before the descriptions, which take no language argument and answer in the
        // current one.
        AppLanguage::setCurrent(c.language);
        EXPECT_EQ(loopbackOAuthErrorDescription(LoopbackOAuthError::cancelled, c.provider), c.cancelled);
        EXPECT_EQ(loopbackOAuthErrorDescription(LoopbackOAuthError::timedOut, c.provider), c.timedOut);
    }
    // The loop leaves Russian set, so the language is chosen again. The expected text does not
    // contain the "X" passed as the service.
    AppLanguage::setCurrent(AppLanguage::uzbek);
    EXPECT_EQ(loopbackOAuthErrorDescription(LoopbackOAuthError::portUnavailable, "X"),
              "Kirish uchun qaytish porti (127.0.0.1:8765) band. Zorvy AI’ning boshqa kirish oynasini yoki shu portdan "
              "foydalanayotgan ilovani yoping va qaytadan urinib ko\u2018ring.");
}

}  // namespace
}  // namespace zorvy
