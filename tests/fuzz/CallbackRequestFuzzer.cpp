// Whatever bytes a local program sends to the sign-in listener must be judged without a
// crash, hang or leak, and only a request carrying our exact state on our path may decide
// the sign-in. The same bytes are also read as a redirect URI.
#include "interface/LoopbackOAuthRules.h"

#include "common/Text.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

constexpr std::string_view kState = "0123456789ABCDEF0123456789ABCDEF";

void require(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    static const auto root = *zorvy::loopbackCallbackFrom("http://127.0.0.1:8765");
    static const auto deep = *zorvy::loopbackCallbackFrom("http://localhost:9000/oauth/callback");

    (void)zorvy::requestHeadProgress(bytes);
    for (const auto* callback : {&root, &deep}) {
        const auto verdict = zorvy::judgeCallbackRequest(bytes, *callback, kState);
        if (verdict.decides()) require(bytes.find(kState) != std::string_view::npos);
        if (verdict.kind == zorvy::CallbackVerdict::success) {
            require(!verdict.value.empty());
            require(zorvy::text::isValidUtf8(verdict.value));
        } else {
            require(verdict.value.empty());
        }
    }
    if (const auto callback = zorvy::loopbackCallbackFrom(bytes)) {
        require(callback->host == "127.0.0.1" || callback->host == "localhost" || callback->host == "::1");
        require(!callback->path.empty() && callback->redirectURI == bytes);
    }
    return 0;
}
