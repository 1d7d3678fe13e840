/*
 * Fetches a URL over HTTPS into a file or into memory, and hashes files. downloadFile and
 * fetchData each hand a Sink to transfer, which runs one libcurl request per hop and decides
 * itself whether to follow a redirect. During a request libcurl calls onWrite and onTransferInfo;
 * they share a Hop with transfer and leave there the reason for stopping, which transfer turns
 * into an exception or, for some statuses, a normal return. downloadFile owns the descriptor that
 * its sink writes to.
 */
#include "model/ModelDownload.h"

#include "common/Sha256.h"
#include "common/Text.h"
#include "common/Uuid.h"
#include "common/ParsedURL.h"
#include "common/CurlLibrary.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <system_error>
#include <vector>

namespace zorvy::ModelDownload {

namespace fs = std::filesystem;

bool isTrusted(const std::optional<std::string>& url, std::string_view trustedHost) {
    if (!url) return false;
    auto parsed = ParsedURL::parse(*url);
    if (!parsed) return false;
    if (text::lowercased(parsed->scheme) != "https") return false;
    if (!parsed->host || text::lowercased(*parsed->host) != trustedHost) return false;
    if (parsed->user || parsed->password) return false;
    if (parsed->port && *parsed->port != 443) return false;
    return true;
}

namespace {

constexpr int kMaxRedirects = 16;

// libcurl, opened with the first transfer; its absence fails that transfer.
const CurlFunctions& curlLibrary() {
    try {
        return CurlLibrary::get();
    } catch (const RuntimeLibraryError& error) {
        throw ModelTransferError(error.what());
    }
}

// Where a transfer's body goes. `reset` empties it before a new hop.
class Sink {
public:
    virtual ~Sink() = default;
    virtual bool write(const char* data, std::size_t size) = 0;
    virtual bool reset() = 0;
    int error = 0;  // errno of a failed write or reset
};

class MemorySink final : public Sink {
public:
    bool write(const char* data, std::size_t size) override {
        body.append(data, size);
        return true;
    }
    bool reset() override {
        body.clear();
        return true;
    }
    std::string body;
};

// Borrows the descriptor; downloadFile opens and closes it.
class FileSink final : public Sink {
public:
    explicit FileSink(int fd) : fd_(fd) {}
    bool write(const char* data, std::size_t size) override {
        while (size > 0) {
            // write may take only part of the data, so the loop goes on with the rest. A call
            // interrupted by a signal is repeated.
            ssize_t n = ::write(fd_, data, size);
            if (n < 0) {
                if (errno == EINTR) continue;
                error = errno;
                return false;
            }
            data += n;
            size -= static_cast<std::size_t>(n);
        }
        return true;
    }
    bool reset() override {
        // Truncating does not move the file offset. Without the seek the next hop would write at
        // the old position and leave a gap of zero bytes before its data.
        if (::ftruncate(fd_, 0) != 0 || ::lseek(fd_, 0, SEEK_SET) != 0) {
            error = errno;
            return false;
        }
        return true;
    }

private:
    int fd_;
};

bool isRedirectStatus(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// State of one request. libcurl reports a stopped callback only as a general error code, so the
// flags keep the actual cause for transfer.
struct Hop {
    CURL* curl = nullptr;
    Sink* sink = nullptr;
    std::int64_t maxBytes = 0;
    std::string_view trustedHost;
    const std::function<void(std::int64_t)>* progress = nullptr;
    const ModelCancellation* cancellation = nullptr;

    bool decided = false;
    bool discard = false;
    bool exceeded = false;
    bool cancelled = false;
    bool writeFailed = false;
    std::int64_t written = 0;

    bool cancelRequested() const { return cancellation && cancellation->isCancelled(); }
};

// The redirect target of the current response when it is to be followed: a redirect
// status with a location that passes the trust rule.
std::optional<std::string> followTarget(CURL* curl, std::string_view trustedHost) {
    long status = 0;
    curl::getLong(curl, CURLINFO_RESPONSE_CODE, &status);
    if (!isRedirectStatus(status)) return std::nullopt;
    char* location = nullptr;
    if (curl::getText(curl, CURLINFO_REDIRECT_URL, &location) != CURLE_OK || !location) return std::nullopt;
    // The location text belongs to the curl handle, so it is copied. libcurl has already resolved
    // a relative location into an absolute URL, which isTrusted needs.
    std::optional<std::string> target(location);
    if (!isTrusted(target, trustedHost)) return std::nullopt;
    return ParsedURL::parse(*target)->text;
}

std::size_t onWrite(char* data, std::size_t size, std::size_t count, void* user) {
    auto* hop = static_cast<Hop*>(user);
    // Returning a count other than `n` makes libcurl abort the request, so each stop below sets
    // its flag and returns 0.
    const std::size_t n = size * count;
    if (hop->cancelRequested()) {
        hop->cancelled = true;
        return 0;
    }
    if (!hop->decided) {
        hop->decided = true;
        hop->discard = followTarget(hop->curl, hop->trustedHost).has_value();
    }
    if (hop->discard) return n;
    // Checked before writing, so the sink never holds more than maxBytes. With a limit of 10 and 8
    // bytes written, a chunk of 4 is refused whole and 8 remain; a chunk of 2 still fits.
    if (hop->written + static_cast<std::int64_t>(n) > hop->maxBytes) {
        hop->exceeded = true;
        return 0;
    }
    if (!hop->sink->write(data, n)) {
        hop->writeFailed = true;
        return 0;
    }
    hop->written += static_cast<std::int64_t>(n);
    if (hop->progress && *hop->progress) (*hop->progress)(hop->written);
    // The progress callback may itself have led to a cancel; this stops at once instead of at the
    // next chunk.
    if (hop->cancelRequested()) {
        hop->cancelled = true;
        return 0;
    }
    return n;
}

// libcurl also calls this while no data arrives, so a cancel takes effect during connecting or a
// stall. A non-zero result aborts the request.
int onTransferInfo(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* hop = static_cast<Hop*>(user);
    if (hop->cancelRequested()) {
        hop->cancelled = true;
        return 1;
    }
    return 0;
}

// The start URL is only parsed here, not put through isTrusted, so a caller that needs that rule
// applies it first. Redirect targets are checked by followTarget.
ModelHTTPResponse transfer(const std::string& startURL, Sink& sink, std::int64_t maxBytes,
                           const ModelServerSettings& settings, const std::function<void(std::int64_t)>* progress,
                           const ModelCancellation* cancellation) {
    const CurlFunctions& lib = curlLibrary();
    if (cancellation && cancellation->isCancelled()) throw ModelTransferCancelled();
    auto parsed = ParsedURL::parse(startURL);
    if (!parsed) throw ModelTransferError("unsupported URL");
    std::unique_ptr<CURL, decltype(lib.curl_easy_cleanup)> curl(lib.curl_easy_init(), lib.curl_easy_cleanup);
    if (!curl) throw ModelTransferError("the transfer could not be started");
    std::unique_ptr<curl_slist, decltype(lib.curl_slist_free_all)> connectTo(nullptr, lib.curl_slist_free_all);
    for (const auto& mapping : settings.connectTo) {
        curl_slist* appended = lib.curl_slist_append(connectTo.get(), mapping.c_str());
        if (!appended) throw ModelTransferError("the transfer could not be started");
        // Appending to a non-empty list returns the same head, so ownership is released first; a
        // plain reset would free the list just extended. If the append fails, connectTo still owns
        // the old list.
        connectTo.release();
        connectTo.reset(appended);
    }
    char errorText[CURL_ERROR_SIZE];
    CURL* h = curl.get();
    curl::setLong(h, CURLOPT_NOSIGNAL, 1L);
    curl::setText(h, CURLOPT_PROTOCOLS_STR, "https");
    // libcurl must not follow redirects by itself, or a hop would go round the check in
    // followTarget.
    curl::setLong(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl::setLong(h, CURLOPT_HTTPGET, 1L);
    curl::setText(h, CURLOPT_USERAGENT, "Zorvy AI");
    curl::setPointer(h, CURLOPT_ERRORBUFFER, errorText);
    curl::setLong(h, CURLOPT_CONNECTTIMEOUT, settings.stallTimeoutSeconds);
    // With the next line, less than 1 byte per second for stallTimeoutSeconds ends the transfer.
    // The total time has no limit, so a slow but moving download goes on.
    curl::setLong(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl::setLong(h, CURLOPT_LOW_SPEED_TIME, settings.stallTimeoutSeconds);
    if (settings.certificateAuthorityFile)
        curl::setText(h, CURLOPT_CAINFO, settings.certificateAuthorityFile->c_str());
    if (connectTo) curl::setList(h, CURLOPT_CONNECT_TO, connectTo.get());
    curl::setWriteFunction(h, CURLOPT_WRITEFUNCTION, onWrite);
    curl::setTransferInfoFunction(h, onTransferInfo);
    // Progress calls are off by default; without this onTransferInfo would not run.
    curl::setLong(h, CURLOPT_NOPROGRESS, 0L);

    std::string url = parsed->text;
    for (int hopIndex = 0;; ++hopIndex) {
        // Hop 0 is the first request, so up to 16 redirects are followed in 17 requests; one more
        // fails here before it is sent.
        if (hopIndex > kMaxRedirects) throw ModelTransferError("too many HTTP redirects");
        Hop hop;
        hop.curl = h;
        hop.sink = &sink;
        hop.maxBytes = maxBytes;
        hop.trustedHost = settings.trustedModelHost;
        hop.progress = progress;
        hop.cancellation = cancellation;
        // Drops what the previous hop wrote, so the sink ends with the body of the last response
        // only.
        if (!sink.reset()) throw ModelTransferError(std::strerror(sink.error));
        errorText[0] = '\0';
        curl::setText(h, CURLOPT_URL, url.c_str());
        curl::setPointer(h, CURLOPT_WRITEDATA, &hop);
        curl::setPointer(h, CURLOPT_XFERINFODATA, &hop);
        CURLcode result = lib.curl_easy_perform(h);

        // The flags are tested before the curl result, because a stopped callback shows up there
        // as an error too. A cancel that comes after a successful request is not acted on here.
        if (hop.cancelled || (result != CURLE_OK && hop.cancelRequested())) throw ModelTransferCancelled();
        if (hop.writeFailed) throw ModelTransferError(std::strerror(sink.error));
        long status = 0;
        curl::getLong(h, CURLINFO_RESPONSE_CODE, &status);
        // Only a 200 that is too long is an error. For another status, such as a 404 with a long
        // page, the body is cut at the limit and the response is returned normally.
        if (hop.exceeded && status == 200) throw ModelTransferTooLarge();
        if (result == CURLE_COULDNT_RESOLVE_HOST || result == CURLE_COULDNT_RESOLVE_PROXY ||
            result == CURLE_COULDNT_CONNECT)
            throw ModelServerUnreachable();
        if (result != CURLE_OK && !hop.exceeded)
            throw ModelTransferError(errorText[0] ? std::string(errorText)
                                                  : std::string(lib.curl_easy_strerror(result)));
        if (auto next = followTarget(h, settings.trustedModelHost)) {
            url = *next;
            continue;
        }
        return ModelHTTPResponse{status, url};
    }
}

}  // namespace

DownloadedFile downloadFile(const std::string& url, const fs::path& folder, std::int64_t maxBytes,
                            const ModelServerSettings& settings, const std::function<void(std::int64_t)>& progress,
                            const ModelCancellation* cancellation) {
    fs::path file = folder / ("Zorvy-Model-Download-" + makeUuid() + ".tmp");
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "cannot create " + file.string());
    FileSink sink(fd);
    try {
        ModelHTTPResponse response = transfer(url, sink, maxBytes, settings, &progress, cancellation);
        // Some write errors are reported only at close, so its result counts. Linux frees the
        // descriptor even when close fails; the -1 keeps the handler below from closing a number
        // that may be in use again.
        if (::close(fd) != 0) {
            fd = -1;
            throw ModelTransferError(std::strerror(errno));
        }
        return DownloadedFile{file, response};
    } catch (...) {
        if (fd >= 0) ::close(fd);
        std::error_code ec;
        // The error_code form keeps a failed removal from replacing the exception that is
        // rethrown.
        fs::remove(file, ec);
        throw;
    }
}

FetchedData fetchData(const std::string& url, std::int64_t maxBytes, const ModelServerSettings& settings,
                      const ModelCancellation* cancellation) {
    MemorySink sink;
    ModelHTTPResponse response = transfer(url, sink, maxBytes, settings, nullptr, cancellation);
    return FetchedData{std::move(sink.body), response};
}

std::string sha256Hex(const fs::path& file) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "cannot open " + file.string());
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    Sha256Hasher hasher;
    std::vector<char> chunk(kHashChunkBytes);
    for (;;) {
        // Fill one whole chunk (or reach the end) before hashing it.
        std::size_t filled = 0;
        while (filled < chunk.size()) {
            ssize_t n = ::read(fd, chunk.data() + filled, chunk.size() - filled);
            if (n < 0) {
                if (errno == EINTR) continue;
                throw std::system_error(errno, std::generic_category(), "cannot read " + file.string());
            }
            if (n == 0) break;
            filled += static_cast<std::size_t>(n);
        }
        // A file of 5,000,000 bytes is hashed as 4,194,304 and then 805,696 bytes, and the short
        // chunk ends the loop. A file of exactly one chunk takes a second pass that reads nothing
        // and stops here; an empty file stops here on the first.
        if (filled == 0) break;
        hasher.update(chunk.data(), filled);
        if (filled < chunk.size()) break;
    }
    return hasher.finishHex();
}

}  // namespace zorvy::ModelDownload
