#include "update_support/UpdateTransfer.h"

#include "common/Environment.h"
#include "common/Text.h"
#include "update_support/UpdateClientTypes.h"
#include "update_support/UpdateEndpoint.h"
#include "update_support/UpdateManifest.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <stdexcept>

namespace zorvy::update {

namespace {

constexpr int kMaxRedirects = 10;

void initialiseCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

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
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        keepBody = status >= 200 && status <= 299;
        curl_off_t length = -1;
        curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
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

size_t onWrite(char* data, size_t, size_t n, void* user) {
    auto* hop = static_cast<Hop*>(user);
    if (hop->cancelRequested()) {
        hop->cancelled = true;
        return 0;
    }
    hop->checkHead();
    if (hop->stop) return 0;
    const std::uint64_t room = hop->options->limit - hop->result->received;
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
    if (line.substr(0, 5) == "HTTP/") hop->location.clear();
    if (line.size() > 9 && text::lowercased(line.substr(0, 9)) == "location:")
        hop->location = text::trimWhitespaceAndNewlines(line.substr(9));
    return n;
}

// `location` resolved against `base`; nothing when it does not parse.
std::optional<std::string> resolved(const std::string& base, const std::string& location) {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), &curl_url_cleanup);
    if (!handle || curl_url_set(handle.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK ||
        curl_url_set(handle.get(), CURLUPART_URL, location.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return std::nullopt;
    char* text = nullptr;
    if (curl_url_get(handle.get(), CURLUPART_URL, &text, 0) != CURLUE_OK || !text) return std::nullopt;
    std::string result(text);
    curl_free(text);
    return result;
}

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
    initialiseCurlOnce();
    if (options.cancelled && options.cancelled->load()) throw UpdateTransferCancelled();
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl) throw std::runtime_error("the transfer could not be started");
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(nullptr, &curl_slist_free_all);
    for (const char* header : {"Cache-Control: no-cache", "Accept: application/json"}) {
        curl_slist* appended = curl_slist_append(headers.get(), header);
        if (!appended) throw std::runtime_error("the transfer could not be started");
        headers.release();
        headers.reset(appended);
    }
    CURL* h = curl.get();
    char errorText[CURL_ERROR_SIZE];
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(h, CURLOPT_USERAGENT, "Zorvy AI");
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(h, CURLOPT_TIMEOUT, options.timeoutSeconds);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, std::min(options.timeoutSeconds, 20L));
    if (options.lowSpeedBytesPerSecond > 0 && options.lowSpeedSeconds > 0) {
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, options.lowSpeedBytesPerSecond);
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, options.lowSpeedSeconds);
    }
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "identity");
    if (settings.certificateAuthorityFile)
        curl_easy_setopt(h, CURLOPT_CAINFO, settings.certificateAuthorityFile->c_str());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &onWrite);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &onHeader);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &onProgress);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);

    std::string url = startURL;
    for (int hopIndex = 0;; ++hopIndex) {
        if (!isSafeUpdateURL(url)) throw AppUpdateError::unsafeDownload();
        if (hopIndex > kMaxRedirects) throw std::runtime_error("too many HTTP redirects");
        UpdateTransferResult result;
        Hop hop;
        hop.curl = h;
        hop.options = &options;
        hop.sink = &sink;
        hop.result = &result;
        errorText[0] = '\0';
        curl_easy_setopt(h, CURLOPT_URL, url.c_str());
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &hop);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, &hop);
        curl_easy_setopt(h, CURLOPT_HEADERDATA, &hop);
        const CURLcode code = curl_easy_perform(h);
        if (hop.cancelled) throw UpdateTransferCancelled();
        if (hop.sinkFailed) throw std::runtime_error("the download could not be written");
        if (code != CURLE_OK && !hop.stop)
            throw std::runtime_error(errorText[0] ? std::string(errorText) : std::string(curl_easy_strerror(code)));
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &result.status);
        result.finalURL = url;
        if (!hop.checkedHead) hop.checkHead();  // an empty body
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
