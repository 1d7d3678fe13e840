#pragma once
// HTTPS transfers of the update client: the manifest request and the archive download.
// Redirects are followed by hand so that every hop is checked; a body is read only up to
// its limit. libcurl runs on the calling thread, which it blocks: call it off the
// interface thread.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zorvy {
class Environment;
}

namespace zorvy::update {

// Where the update client asks and whom it trusts.
struct UpdateClientSettings {
    // The update check's base address (UpdateEndpoint::url).
    std::string baseAddress;
    // A CA bundle trusted instead of the system's, when set.
    std::optional<std::filesystem::path> certificateAuthorityFile;
    // The archive download is given up when it brings fewer than `lowSpeedBytesPerSecond`
    // bytes a second for `lowSpeedSeconds` seconds in a row, so a server that trickles holds
    // it for a minute rather than the whole hour of its time-out.
    long lowSpeedBytesPerSecond = 1024;
    long lowSpeedSeconds = 60;

    // The build's base address and the system's CAs, unless the environment names others:
    // ZORVY_UPDATE_BASE_URL and ZORVY_UPDATE_CA_FILE (ignored when blank).
    static UpdateClientSettings fromEnvironment(const Environment& env);
};

struct UpdateTransferOptions {
    long timeoutSeconds = 20;
    // Below this many bytes a second for lowSpeedSeconds in a row the transfer fails with
    // libcurl's text; 0 sets no such limit.
    long lowSpeedBytesPerSecond = 0;
    long lowSpeedSeconds = 0;
    // Bytes of body kept at most; the transfer stops at the first byte beyond.
    std::uint64_t limit = 0;
    // Checked while the transfer runs; a set flag ends it with UpdateTransferCancelled.
    const std::atomic<bool>* cancelled = nullptr;
};

struct UpdateTransferResult {
    long status = 0;
    std::string finalURL;
    // The body went beyond the limit, or announced a Content-Length beyond it; reading
    // stopped there. `received` counts the bytes taken (at most limit + 1).
    bool exceeded = false;
    std::uint64_t announcedLength = 0;  // Content-Length of the final answer, 0 when none
    std::uint64_t received = 0;
};

class UpdateTransferCancelled : public std::exception {
public:
    const char* what() const noexcept override { return "The update was cancelled."; }
};

// True when `url` is https and carries no user name or password.
bool isSafeUpdateURL(const std::string& url);

// GET `url` with "Cache-Control: no-cache" and "Accept: application/json", following at
// most ten redirects. Every address, the first and each redirect target, must pass
// isSafeUpdateURL, else AppUpdateError::unsafeDownload before it is requested. The body of
// a 2xx answer goes to `sink` (which returns false to fail the transfer); the body of any
// other answer is not read. Network failures throw std::runtime_error with libcurl's text.
UpdateTransferResult updateGet(const std::string& url, const UpdateClientSettings& settings,
                               const UpdateTransferOptions& options,
                               const std::function<bool(std::string_view)>& sink);

}  // namespace zorvy::update
