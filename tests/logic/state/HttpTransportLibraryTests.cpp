// A request made where libcurl cannot be opened, or is not libcurl, fails with an error that
// names the library; it never crashes, and an address is then read as no address.
#include "common/ParsedURL.h"
#include "state/HttpTransport.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace zorvy {
namespace {

using Broken = testing::ScopedBrokenLibrary;

TEST(HttpTransportLibrary, WithoutLibcurlARequestFailsNamingIt) {
    struct Case {
        Broken::Kind kind;
        std::string error;
    } cases[] = {
        {Broken::Kind::damaged, "The HTTP client could not be started: libcurl.so.4 could not be loaded: "},
        {Broken::Kind::another, "The HTTP client could not be started: libcurl.so.4 has no curl_global_init"},
    };
    // Each case in a fresh process: the library is opened once per process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        const Broken library("libcurl.so.4", c.kind);
        EXPECT_EXIT(
            {
                std::string error;
                try {
                    (void)CurlHttpTransport::shared().send(HttpRequest{"GET", "http://127.0.0.1:9/", {}, {}});
                } catch (const HttpTransportError& e) {
                    error = e.what();
                }
                std::fprintf(stderr, "error: %s\n", error.c_str());
                const bool named = error.rfind(c.error, 0) == 0;
                std::exit(named && !ParsedURL::parse("http://127.0.0.1:9/") ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

}  // namespace
}  // namespace zorvy
