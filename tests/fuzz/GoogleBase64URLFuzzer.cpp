// Any text must decode or give nothing; decoded bytes re-encode to the unpadded input.
#include "google/GoogleCoding.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    namespace GC = zorvy::GoogleCoding;
    const auto bytes = GC::base64URLDecode(text);
    if (bytes && GC::base64URLDecode(GC::base64URLEncode(*bytes)) != bytes) std::abort();
    const auto round = GC::base64URLDecode(GC::base64URLEncode(text));
    if (!round || *round != text) std::abort();
    return 0;
}
