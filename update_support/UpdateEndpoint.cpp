/*
 * Builds the address of the update check from a base address and the version, build, platform and
 * architecture of the program. The work goes through libcurl's URL functions, reached by way of
 * CurlLibrary, and a call that fails there ends in the same invalidManifest error.
 */
#include "update_support/UpdateEndpoint.h"

#include "update_support/UpdateSupportError.h"

#include "common/CurlLibrary.h"

#include <memory>

#ifndef ZORVY_UPDATE_BASE_URL
#define ZORVY_UPDATE_BASE_URL "https://updates.zorvy.ai/update/"
#endif

namespace zorvy::update::UpdateEndpoint {

std::string defaultBaseAddress() { return ZORVY_UPDATE_BASE_URL; }

std::string platformName() { return "linux"; }

// Settled by the compiler's target macros, so an i386 build reports i386 even on a 64-bit
// processor.
std::string architectureName() {
#if defined(__x86_64__)
    return "x86_64";
#elif defined(__aarch64__)
    return "arm64";
#elif defined(__i386__)
    return "i386";
#elif defined(__arm__)
    return "arm";
#elif defined(__riscv) && __riscv_xlen == 64
    return "riscv64";
#else
    return "unknown";
#endif
}

std::string url(std::string_view version, std::string_view build, const std::string& baseAddress) {
    const auto fail = [] {
        return UpdateSupportError::invalidManifest("the update endpoint could not be constructed");
    };
    const CurlFunctions& lib = CurlLibrary::get();
    std::unique_ptr<CURLU, decltype(lib.curl_url_cleanup)> handle(lib.curl_url(), lib.curl_url_cleanup);
    if (!handle) throw fail();
    if (lib.curl_url_set(handle.get(), CURLUPART_URL, baseAddress.c_str(), 0) != CURLUE_OK) throw fail();
    // A null part clears the query, so a base ending in ?x=1 loses x=1 before the loop appends its
    // own items.
    if (lib.curl_url_set(handle.get(), CURLUPART_QUERY, nullptr, 0) != CURLUE_OK) throw fail();
    const std::pair<std::string, std::string> items[] = {
        {"version", std::string(version)},
        {"build", std::string(build)},
        {"platform", platformName()},
        {"arch", architectureName()},
    };
    for (const auto& [name, value] : items) {
        // With both flags libcurl encodes the item but keeps its first equals sign: version 1&2
        // becomes version=1%262.
        std::string item = name + "=" + value;
        if (lib.curl_url_set(handle.get(), CURLUPART_QUERY, item.c_str(), CURLU_APPENDQUERY | CURLU_URLENCODE) !=
            CURLUE_OK)
            throw fail();
    }
    char* text = nullptr;
    if (lib.curl_url_get(handle.get(), CURLUPART_URL, &text, 0) != CURLUE_OK || !text) throw fail();
    // The text belongs to libcurl, so it is copied before curl_free releases it.
    std::string result(text);
    lib.curl_free(text);
    return result;
}

}  // namespace zorvy::update::UpdateEndpoint
