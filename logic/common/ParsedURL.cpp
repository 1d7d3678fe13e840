/*
 * Hands the text to libcurl's URL parser and copies the parts it reports into a plain struct.
 */
#include "common/ParsedURL.h"

#include "common/CurlLibrary.h"

#include <cstdlib>
#include <memory>

namespace zorvy {

std::optional<ParsedURL> ParsedURL::parse(std::string_view text) {
    // The text goes to libcurl as a C string, which a NUL would cut short.
    if (text.find('\0') != std::string_view::npos) return std::nullopt;
    // Without libcurl no address is read; a request for it then fails naming the library.
    const CurlFunctions* curl = nullptr;
    try {
        curl = &CurlLibrary::get();
    } catch (const RuntimeLibraryError&) {
        return std::nullopt;
    }
    std::unique_ptr<CURLU, decltype(curl->curl_url_cleanup)> handle(curl->curl_url(), curl->curl_url_cleanup);
    if (!handle) return std::nullopt;
    std::string owned(text);
    // The flag also admits schemes that this libcurl cannot fetch.
    if (curl->curl_url_set(handle.get(), CURLUPART_URL, owned.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return std::nullopt;
    auto part = [&](CURLUPart which) -> std::optional<std::string> {
        char* value = nullptr;
        if (curl->curl_url_get(handle.get(), which, &value, 0) != CURLUE_OK || !value) return std::nullopt;
        std::string result(value);
        // libcurl allocated the string, so it is copied first and then freed by libcurl's own
        // function.
        curl->curl_free(value);
        return result;
    };
    ParsedURL url;
    auto full = part(CURLUPART_URL);
    auto scheme = part(CURLUPART_SCHEME);
    if (!full || !scheme) return std::nullopt;
    url.text = *full;
    url.scheme = *scheme;
    url.host = part(CURLUPART_HOST);
    url.user = part(CURLUPART_USER);
    url.password = part(CURLUPART_PASSWORD);
    // No flag asks for a default port, so an address without one leaves port empty.
    if (auto port = part(CURLUPART_PORT)) url.port = std::atoi(port->c_str());
    return url;
}

}  // namespace zorvy
