// A request made where libcurl cannot be opened, or is not libcurl, fails with an error that
// names the library; it never crashes, and an address is then read as no address.
#include "common/ParsedURL.h"
#include "state/HttpTransport.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <link.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace zorvy {
namespace {

namespace fs = std::filesystem;

// The file the loader opened for `soname`.
fs::path loadedFile(const char* soname) {
    void* handle = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    link_map* map = nullptr;
    if (!handle || ::dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || !map) return {};
    return map->l_name;
}

TEST(HttpTransportLibrary, WithoutLibcurlARequestFailsNamingIt) {
    const fs::path zlib = loadedFile("libz.so.1");
    ASSERT_FALSE(zlib.empty());
    struct Case {
        const char* what;
        bool emptyFile;  // else a link to another library
        std::string error;
    } cases[] = {
        {"a damaged file", true, "The HTTP client could not be started: libcurl.so.4 could not be loaded: "},
        {"another library", false, "The HTTP client could not be started: libcurl.so.4 has no curl_global_init"},
    };
    // Each case in a fresh process (the library is opened once per process) whose loader
    // finds the folder's libcurl.so.4 first.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testing::TempDir folder;
        if (c.emptyFile)
            testing::writeFile(folder / "libcurl.so.4", "");
        else
            fs::create_symlink(zlib, folder / "libcurl.so.4");
        const char* before = std::getenv("LD_LIBRARY_PATH");
        const std::string kept = before ? before : "";
        ::setenv("LD_LIBRARY_PATH", folder.path().c_str(), 1);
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
        if (before)
            ::setenv("LD_LIBRARY_PATH", kept.c_str(), 1);
        else
            ::unsetenv("LD_LIBRARY_PATH");
    }
}

}  // namespace
}  // namespace zorvy
