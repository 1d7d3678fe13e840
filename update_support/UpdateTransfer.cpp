/*
 * Fetches an address over HTTPS with libcurl, handing the body piece by piece to the caller's
 * sink. updateGet follows redirects itself, one request per step, and each address must pass
 * isSafeUpdateURL before it is requested. A Hop carries the state between the callbacks and the
 * loop: onHeader notes the Location, onWrite lets checkHead judge status and length before the
 * first body bytes and then enforces the limit, and both onWrite and onProgress react to
 * cancellation. The callbacks set flags and stop the transfer; the loop afterwards turns the flags
 * into exceptions or a result.
 */
#include "update_support/UpdateTransfer.h"

#include "common/Environment.h"
#include "common/Text.h"
#include "update_support/UpdateClientTypes.h"
#include "update_support/UpdateEndpoint.h"
#include "update_support/UpdateManifest.h"

#include "common/CurlLibrary.h"

#include <memory>
#include <stdexcept>

namespace zorvy::update {

namespace {

constexpr int kMaxRedirects = 10;

// State of one request, made anew for each redirect; its pointers refer to objects that stay alive
// in updateGet during the transfer.
struct Hop {
    CURL* curl = nullptr;
    const UpdateTransferOptions* options = nullptr;
    const std::function<bool(std::string_view)>* sink = nullptr;
    UpdateTransferResult* result = nullptr;
    bool checkedHead = false;
    bool keepBody = false;  // a 2xx answer
    bool stop = false;      // the body is not wanted (any more)
    bool sinkFailed = false;
    bool cancelled = false;
    std::string location;  // the Location header of the last answer

    bool cancelRequested() const { return options->cancelled && options->cancelled->load(); }

    // Decides, once the head is in, whether the body is read at all.
    void checkHead() {
        if (checkedHead) return;
        checkedHead = true;
        long status = 0;
        curl::getLong(curl, CURLINFO_RESPONSE_CODE, &status);
        keepBody = status >= 200 && status <= 299;
        // libcurl reports -1 for an unknown length; then only the running count in onWrite
        // enforces the limit.
        curl_off_t length = -1;
        curl::getOffset(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        if (keepBody && length > 0) {
            result->announcedLength = static_cast<std::uint64_t>(length);
            if (result->announcedLength > options->limit) {
                result->exceeded = true;
                stop = true;
            }
        }
        if (!keepBody) stop = true;
    }
};

// Returning fewer bytes than given makes libcurl end the transfer with a write error; the flag set
// beforehand tells updateGet what really happened.
size_t onWrite(char* data, size_t, size_t n, void* user) {
    auto* hop = static_cast<Hop*>(user);
    if (hop->cancelRequested()) {
        hop->cancelled = true;
        return 0;
    }
    hop->checkHead();
    if (hop->stop) return 0;
    const std::uint64_t room = hop->options->limit - hop->result->received;
    // With a limit of 100 and 90 received, room is 10: a piece of 10 passes, while one of 11 sets
    // received to 101 and is not given to the sink.
    if (n > room) {
        // One byte beyond the limit is taken, so the caller sees the overflow, then the
        // transfer ends.
        hop->result->received += room + 1;
        hop->result->exceeded = true;
        hop->stop = true;
        return 0;
    }
    if (!(*hop->sink)(std::string_view(data, n))) {
        hop->sinkFailed = true;
        return 0;
    }
    hop->result->received += n;
    return n;
}

size_t onHeader(char* data, size_t, size_t n, void* user) {
    auto* hop = static_cast<Hop*>(user);
    std::string_view line(data, n);
    // Each answer's status line clears the value, so an interim answer leaves no Location behind
    // for the final one.
    if (line.substr(0, 5) == "HTTP/") hop->location.clear();
    if (line.size() > 9 && text::lowercased(line.substr(0, 9)) == "location:")
        hop->location = text::trimWhitespaceAndNewlines(line.substr(9));
    return n;
}

// `location` resolved against `base`; nothing when it does not parse.
std::optional<std::string> resolved(const std::string& base, const std::string& location) {
    const CurlFunctions& lib = CurlLibrary::get();
    // The base is set first, and setting the same part again resolves against it: "c.zip" on the
    // base path /a/b gives /a/c.zip. Unsupported schemes parse too; isSafeUpdateURL refuses them
    // afterwards in updateGet.
    std::unique_ptr<CURLU, decltype(lib.curl_url_cleanup)> handle(lib.curl_url(), lib.curl_url_cleanup);
    if (!handle || lib.curl_url_set(handle.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK ||
        lib.curl_url_set(handle.get(), CURLUPART_URL, location.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return std::nullopt;
    char* text = nullptr;
    if (lib.curl_url_get(handle.get(), CURLUPART_URL, &text, 0) != CURLUE_OK || !text) return std::nullopt;
    std::string result(text);
    lib.curl_free(text);
    return result;
}

// libcurl calls this also while no data arrives, so a stalled transfer can be cancelled; a
// non-zero return aborts it.
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* hop = static_cast<Hop*>(user);
    if (hop->cancelRequested()) {
        hop->cancelled = true;
        return 1;
    }
    return 0;
}

}  // namespace

UpdateClientSettings UpdateClientSettings::fromEnvironment(const Environment& env) {
    UpdateClientSettings settings;
    settings.baseAddress = UpdateEndpoint::defaultBaseAddress();
    // A blank variable counts as unset and leaves the default address.
    if (auto base = env.variable("ZORVY_UPDATE_BASE_URL"); base && !text::trimWhitespaceAndNewlines(*base).empty())
        settings.baseAddress = text::trimWhitespaceAndNewlines(*base);
    if (auto ca = env.variable("ZORVY_UPDATE_CA_FILE"); ca && !text::trimWhitespaceAndNewlines(*ca).empty())
        settings.certificateAuthorityFile = std::filesystem::path(text::trimWhitespaceAndNewlines(*ca));
    return settings;
}

bool isSafeUpdateURL(const std::string& url) {
    auto parts = parseUpdateURL(url);
    return parts && parts->scheme == "https" && parts->host && !parts->user && !parts->password;
}

UpdateTransferResult updateGet(const std::string& startURL, const UpdateClientSettings& settings,
                               const UpdateTransferOptions& options,
                               const std::function<bool(std::string_view)>& sink) {
    // libcurl, opened with the first transfer; without it this transfer fails, naming it.
    const CurlFunctions& lib = CurlLibrary::get();
    if (options.cancelled && options.cancelled->load()) throw UpdateTransferCancelled();
    std::unique_ptr<CURL, decltype(lib.curl_easy_cleanup)> curl(lib.curl_easy_init(), lib.curl_easy_cleanup);
    if (!curl) throw std::runtime_error("the transfer could not be started");
    std::unique_ptr<curl_slist, decltype(lib.curl_slist_free_all)> headers(nullptr, lib.curl_slist_free_all);
    for (const char* header : {"Cache-Control: no-cache", "Accept: application/json"}) {
        curl_slist* appended = lib.curl_slist_append(headers.get(), header);
        if (!appended) throw std::runtime_error("the transfer could not be started");
        // The append returns the head of the list that `headers` already owns, so ownership is let
        // go before the reset; otherwise the old list would be freed under the new pointer.
        headers.release();
        headers.reset(appended);
    }
    CURL* h = curl.get();
    char errorText[CURL_ERROR_SIZE];
    // Keeps libcurl from using signals for timeouts, which do not suit a program with several
    // threads.
    curl::setLong(h, CURLOPT_NOSIGNAL, 1L);
    curl::setText(h, CURLOPT_PROTOCOLS_STR, "https");
    // Left off so that every redirect target comes back to the loop and is checked before it is
    // contacted.
    curl::setLong(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl::setLong(h, CURLOPT_HTTPGET, 1L);
    curl::setList(h, CURLOPT_HTTPHEADER, headers.get());
    curl::setText(h, CURLOPT_USERAGENT, "Zorvy AI");
    curl::setPointer(h, CURLOPT_ERRORBUFFER, errorText);
    curl::setLong(h, CURLOPT_TIMEOUT, options.timeoutSeconds);
    curl::setLong(h, CURLOPT_CONNECTTIMEOUT, std::min(options.timeoutSeconds, 20L));
    if (options.lowSpeedBytesPerSecond > 0 && options.lowSpeedSeconds > 0) {
        curl::setLong(h, CURLOPT_LOW_SPEED_LIMIT, options.lowSpeedBytesPerSecond);
        curl::setLong(h, CURLOPT_LOW_SPEED_TIME, options.lowSpeedSeconds);
    }
    curl::setText(h, CURLOPT_ACCEPT_ENCODING, "identity");
    if (settings.certificateAuthorityFile)
        curl::setText(h, CURLOPT_CAINFO, settings.certificateAuthorityFile->c_str());
    curl::setWriteFunction(h, CURLOPT_WRITEFUNCTION, onWrite);
    curl::setWriteFunction(h, CURLOPT_HEADERFUNCTION, onHeader);
    curl::setTransferInfoFunction(h, onProgress);
    // Without this libcurl does not call onProgress.
    curl::setLong(h, CURLOPT_NOPROGRESS, 0L);

    std::string url = startURL;
    for (int hopIndex = 0;; ++hopIndex) {
        if (!isSafeUpdateURL(url)) throw AppUpdateError::unsafeDownload();
        // Index 0 is the start address, so ten redirects are followed and an eleventh throws.
        if (hopIndex > kMaxRedirects) throw std::runtime_error("too many HTTP redirects");
        UpdateTransferResult result;
        Hop hop;
        hop.curl = h;
        hop.options = &options;
        hop.sink = &sink;
        hop.result = &result;
        errorText[0] = '\0';
        curl::setText(h, CURLOPT_URL, url.c_str());
        curl::setPointer(h, CURLOPT_WRITEDATA, &hop);
        curl::setPointer(h, CURLOPT_XFERINFODATA, &hop);
        curl::setPointer(h, CURLOPT_HEADERDATA, &hop);
        const CURLcode code = lib.curl_easy_perform(h);
        // The flags come before the result code, because a callback that stops the transfer makes
        // libcurl report an error of its own. A stop set by checkHead or by the limit is an
        // expected end and not a failure.
        if (hop.cancelled) throw UpdateTransferCancelled();
        if (hop.sinkFailed) throw std::runtime_error("the download could not be written");
        if (code != CURLE_OK && !hop.stop)
            throw std::runtime_error(errorText[0] ? std::string(errorText) : std::string(lib.curl_easy_strerror(code)));
        curl::getLong(h, CURLINFO_RESPONSE_CODE, &result.status);
        result.finalURL = url;
        if (!hop.checkedHead) hop.checkHead();  // an empty body
        // Only a redirect with a Location goes round again; one without is returned with its
        // status like any other answer.
        if (result.status >= 300 && result.status <= 399) {
            if (!hop.location.empty()) {
                // A target that does not parse is no safe address either.
                url = resolved(url, hop.location).value_or(hop.location);
                continue;
            }
        }
        return result;
    }
}

}  // namespace zorvy::update
