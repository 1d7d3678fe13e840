#pragma once
// Transport of the model installer: the trust rule every catalogue URL, file URL, redirect
// and final URL must pass, the transfer of one catalogue or file over HTTPS with every
// redirect hop checked, and the SHA-256 of a downloaded file.
//
// Transfers are blocking libcurl calls on the calling thread; progress callbacks run on
// that thread, one at a time, and have all returned when the call returns. Cancellation
// may be requested from any thread through ModelCancellation.
#include "model/ModelServerSettings.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace zorvy {

// A cancel request shared between the thread that runs an install and any other thread.
class ModelCancellation {
public:
    void cancel() { cancelled_.store(true); }
    bool isCancelled() const { return cancelled_.load(); }

private:
    std::atomic<bool> cancelled_{false};
};

// A transfer that failed in the network, TLS, HTTP or on disk; the message is the
// platform's description.
class ModelTransferError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The model server could not be reached (its name did not resolve, or no connection could
// be made); the description says so in the user's words, without the transport's detail.
class ModelServerUnreachable : public ModelTransferError {
public:
    static constexpr const char* kMessage =
        "Zorvy AI could not reach the model server. Check your internet connection and try again.";
    ModelServerUnreachable() : ModelTransferError(kMessage) {}
};

// The transfer was cancelled; its description is "cancelled".
class ModelTransferCancelled : public ModelTransferError {
public:
    ModelTransferCancelled() : ModelTransferError("cancelled") {}
};

// A 200 response carried more bytes than the caller allowed; the transfer was stopped there.
class ModelTransferTooLarge : public ModelTransferError {
public:
    ModelTransferTooLarge() : ModelTransferError("the server sent more data than expected") {}
};

// The last response of a transfer.
struct ModelHTTPResponse {
    long statusCode = 0;
    std::string url;  // the URL that gave this response
};

namespace ModelDownload {

// True when `url` is present, parses, has the scheme https, the host `trustedHost` (both
// compared in lower case), no user name or password, and no port or port 443.
bool isTrusted(const std::optional<std::string>& url, std::string_view trustedHost);

struct DownloadedFile {
    std::filesystem::path file;  // owned by the caller from the moment the call returns
    ModelHTTPResponse response;
};

// GETs `url` into a new file "Zorvy-Model-Download-{UUID}.tmp" inside `folder` (so the
// partial file lives on the destination's volume). Redirects (301, 302, 303, 307, 308) are
// followed only to URLs that pass the trust rule, each hop on its own; a refused redirect
// ends the call normally with the 3xx response, its body in the file. `progress` receives
// the bytes written so far for every chunk of the final response. The HTTP status is not
// examined. Throws ModelTransferCancelled, ModelTransferTooLarge (a 200 body over
// `maxBytes`) or ModelTransferError; the file is deleted before any throw.
DownloadedFile downloadFile(const std::string& url, const std::filesystem::path& folder, std::int64_t maxBytes,
                            const ModelServerSettings& settings, const std::function<void(std::int64_t)>& progress,
                            const ModelCancellation* cancellation);

struct FetchedData {
    std::string body;
    ModelHTTPResponse response;
};

// The same transfer into memory, for the catalogue.
FetchedData fetchData(const std::string& url, std::int64_t maxBytes, const ModelServerSettings& settings,
                      const ModelCancellation* cancellation);

// 64 lower-case hexadecimal digits of the file's SHA-256, read in 4,194,304-byte chunks.
// Throws std::system_error when the file cannot be opened or read.
std::string sha256Hex(const std::filesystem::path& file);

// Chunk size of sha256Hex.
inline constexpr std::size_t kHashChunkBytes = 4'194'304;

}  // namespace ModelDownload
}  // namespace zorvy
