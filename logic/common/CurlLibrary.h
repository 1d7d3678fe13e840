#pragma once
// libcurl, opened with the first request or address parsed (common/RuntimeLibrary.h), not
// when the program starts. Its own header gives the types; its functions are called through
// the table below, and curl_easy_setopt and curl_easy_getinfo through the typed forms of
// namespace curl, which check that an option takes the type given.
#include "common/RuntimeLibrary.h"

#include <curl/curl.h>

namespace zorvy {

#define ZORVY_CURL_FUNCTIONS(X) \
    X(curl_global_init)         \
    X(curl_easy_init)           \
    X(curl_easy_cleanup)        \
    X(curl_easy_perform)        \
    X(curl_easy_strerror)       \
    X(curl_slist_append)        \
    X(curl_slist_free_all)      \
    X(curl_url)                 \
    X(curl_url_cleanup)         \
    X(curl_url_set)             \
    X(curl_url_get)             \
    X(curl_free)

struct CurlFunctions {
#define ZORVY_CURL_SLOT(name) decltype(&::name) name = nullptr;
    ZORVY_CURL_FUNCTIONS(ZORVY_CURL_SLOT)
#undef ZORVY_CURL_SLOT
    // Variadic in libcurl; called only through curl::set… and curl::get… below.
    CURLcode (*easySetopt)(CURL*, CURLoption, ...) = nullptr;
    CURLcode (*easyGetinfo)(CURL*, CURLINFO, ...) = nullptr;
};

namespace CurlLibrary {

// The distribution's libcurl.
inline constexpr const char* soname = "libcurl.so.4";

// Every function of the table from the library of that soname (opened once per process).
// Throws RuntimeLibraryError when it cannot be opened or lacks a function.
CurlFunctions load(const std::string& soname);

// The table of libcurl itself, bound by the first caller, with curl_global_init done once.
// Throws RuntimeLibraryError (the same one every time) when libcurl is missing.
const CurlFunctions& get();

}  // namespace CurlLibrary

namespace curl {

// curl_easy_setopt with the value type the option takes: CURLE_BAD_FUNCTION_ARGUMENT,
// without a call, for an option of another type. Only a handle from curl_easy_init is
// passed, so the library is open.
CURLcode setLong(CURL* handle, CURLoption option, long value);
CURLcode setOffset(CURL* handle, CURLoption option, curl_off_t value);
CURLcode setText(CURL* handle, CURLoption option, const char* value);
CURLcode setPointer(CURL* handle, CURLoption option, void* value);
CURLcode setList(CURL* handle, CURLoption option, curl_slist* value);

// Callbacks: libcurl's own callback types.
CURLcode setWriteFunction(CURL* handle, CURLoption option, curl_write_callback function);
CURLcode setTransferInfoFunction(CURL* handle, curl_xferinfo_callback function);

// curl_easy_getinfo with the answer type the item has; CURLE_BAD_FUNCTION_ARGUMENT for an
// item of another type.
CURLcode getLong(CURL* handle, CURLINFO item, long* value);
CURLcode getOffset(CURL* handle, CURLINFO item, curl_off_t* value);
CURLcode getText(CURL* handle, CURLINFO item, char** value);

}  // namespace curl
}  // namespace zorvy
