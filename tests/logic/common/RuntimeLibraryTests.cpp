// libcurl opened when first needed: a missing library or function is a clear error, never a
// crash, and the typed forms of curl_easy_setopt and curl_easy_getinfo refuse a value of the
// wrong type instead of passing it on.
#include "common/CurlLibrary.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace zorvy {
namespace {

TEST(RuntimeLibrary, AMissingLibraryOrFunctionIsNamed) {
    // Each row names a library to load and the start of the error expected. Only the start is
    // compared, because the loader's own explanation may follow it and its wording depends on the
    // system.
    struct Case {
        const char* soname;
        std::string error;  // empty: every function bound
    } cases[] = {
        {"libzorvy-absent.so.7", "libzorvy-absent.so.7 could not be loaded: "},
        {"libz.so.1", "libz.so.1 has no curl_global_init"},  // a library, but another one
        {CurlLibrary::soname, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.soname);
        try {
            // If a load that should fail succeeds, the next line reports it, because the expected
            // error is then not empty.
            const CurlFunctions f = CurlLibrary::load(c.soname);
            EXPECT_EQ(c.error, "");
            EXPECT_TRUE(f.curl_easy_init && f.curl_free && f.easySetopt && f.easyGetinfo);
        } catch (const RuntimeLibraryError& error) {
            ASSERT_NE(c.error, "");
            EXPECT_EQ(std::string(error.what()).substr(0, c.error.size()), c.error) << error.what();
        }
    }
    // The same library is opened once: a second load gives the same functions.
    EXPECT_EQ(CurlLibrary::load(CurlLibrary::soname).curl_easy_init, CurlLibrary::get().curl_easy_init);
}

TEST(RuntimeLibrary, AFailedLoadIsKeptAndNotTriedAgain) {
    int loads = 0;
    // The return type is written out because a body that only throws would be deduced as returning
    // void, which does not fit LoadedOnce<int>.
    const LoadedOnce<int> failed([&]() -> int {
        ++loads;
        throw RuntimeLibraryError("libzorvy-absent.so.7 could not be loaded: gone");
    });
    // Both calls have to throw the same text, while the counter shows that the loader ran for only
    // one of them.
    for (int i = 0; i < 2; ++i) {
        try {
            (void)failed.get();
            ADD_FAILURE() << "a table from a library that did not load";
        } catch (const RuntimeLibraryError& error) {
            EXPECT_STREQ(error.what(), "libzorvy-absent.so.7 could not be loaded: gone");
        }
    }
    EXPECT_EQ(loads, 1);
}

// The two curl functions are variadic, so the language itself does not convert or check a value
// against its option. The wrappers report a mismatch as CURLE_BAD_FUNCTION_ARGUMENT.
TEST(RuntimeLibrary, CurlOptionsTakeOnlyTheirOwnType) {
    const CurlFunctions& lib = CurlLibrary::get();
    // The deleter is the curl_easy_cleanup pointer from the loaded table, so the handle is
    // released even when an assertion leaves the test early.
    std::unique_ptr<CURL, decltype(lib.curl_easy_cleanup)> handle(lib.curl_easy_init(), lib.curl_easy_cleanup);
    ASSERT_TRUE(handle);
    CURL* h = handle.get();
    char errors[CURL_ERROR_SIZE];
    // The calls run in list order while the array is being built, and their results are checked
    // afterwards. The refused long for CURLOPT_URL comes before the text is set, and the handle
    // keeps that text for the effective URL read further down.
    struct Case {
        const char* what;
        CURLcode result;
        CURLcode expected;
    } cases[] = {
        {"long to a long option", curl::setLong(h, CURLOPT_TIMEOUT_MS, 500L), CURLE_OK},
        {"long to a text option", curl::setLong(h, CURLOPT_URL, 1L), CURLE_BAD_FUNCTION_ARGUMENT},
        {"text to a text option", curl::setText(h, CURLOPT_URL, "http://127.0.0.1:9/"), CURLE_OK},
        {"text to a long option", curl::setText(h, CURLOPT_NOSIGNAL, "1"), CURLE_BAD_FUNCTION_ARGUMENT},
        {"text to an offset option", curl::setText(h, CURLOPT_POSTFIELDSIZE_LARGE, "1"), CURLE_BAD_FUNCTION_ARGUMENT},
        {"offset to an offset option", curl::setOffset(h, CURLOPT_POSTFIELDSIZE_LARGE, 0), CURLE_OK},
        {"offset to a long option", curl::setOffset(h, CURLOPT_TIMEOUT_MS, 1), CURLE_BAD_FUNCTION_ARGUMENT},
        {"pointer to a pointer option", curl::setPointer(h, CURLOPT_ERRORBUFFER, errors), CURLE_OK},
        {"list to a list option", curl::setList(h, CURLOPT_HTTPHEADER, nullptr), CURLE_OK},
        {"write function as a write function",
         curl::setWriteFunction(h, CURLOPT_WRITEFUNCTION, [](char*, size_t, size_t n, void*) { return n; }), CURLE_OK},
        {"write function to a progress option",
         curl::setWriteFunction(h, CURLOPT_XFERINFOFUNCTION, [](char*, size_t, size_t n, void*) { return n; }),
         CURLE_BAD_FUNCTION_ARGUMENT},
        {"no handle", curl::setLong(nullptr, CURLOPT_TIMEOUT_MS, 1L), CURLE_BAD_FUNCTION_ARGUMENT},
    };
    for (const auto& c : cases) EXPECT_EQ(c.result, c.expected) << c.what;

    // Starting at -1 makes the 0 expected below proof that the call wrote a value.
    long status = -1;
    char* text = nullptr;
    curl_off_t length = 0;
    EXPECT_EQ(curl::getLong(h, CURLINFO_RESPONSE_CODE, &status), CURLE_OK);
    EXPECT_EQ(status, 0);  // nothing sent yet
    EXPECT_EQ(curl::getText(h, CURLINFO_RESPONSE_CODE, &text), CURLE_BAD_FUNCTION_ARGUMENT);
    EXPECT_EQ(curl::getLong(h, CURLINFO_EFFECTIVE_URL, &status), CURLE_BAD_FUNCTION_ARGUMENT);
    EXPECT_EQ(curl::getText(h, CURLINFO_EFFECTIVE_URL, &text), CURLE_OK);
    // No request was made, so this is the URL set in the list above.
    EXPECT_STREQ(text, "http://127.0.0.1:9/");
    EXPECT_EQ(curl::getOffset(h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length), CURLE_OK);
    EXPECT_EQ(curl::getOffset(h, CURLINFO_RESPONSE_CODE, &length), CURLE_BAD_FUNCTION_ARGUMENT);
}

}  // namespace
}  // namespace zorvy
