// Any reply in any split must pass the stream gate without a crash; what it shows is a
// prefix of the reply, nothing is shown after private tool syntax, and for whole code
// points per delta it releases exactly what the gate's plain rules release.
#include "agent/ToolSafeStreamGate.h"
#include "common/Text.h"
#include "ReferenceStreamGate.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // The first byte seeds the delta lengths (1 to 8 bytes); the rest is the reply.
    unsigned seed = data[0];
    const std::string reply(reinterpret_cast<const char*>(data + 1), size - 1);
    const bool wholeCodePoints = zorvy::text::isValidUtf8(reply);
    zorvy::ToolSafeStreamGate gate;
    zorvy::testing::ReferenceStreamGate reference;
    std::string shown;
    for (std::size_t i = 0; i < reply.size();) {
        std::size_t n = 1 + (seed % 8);
        seed = seed * 1103515245u + 12345u;
        if (wholeCodePoints)
            while (i + n < reply.size() && (static_cast<unsigned char>(reply[i + n]) & 0xC0) == 0x80) ++n;
        const std::string delta = reply.substr(i, n);
        const bool wasSwallowing = gate.foundToolMarker();
        std::string released = gate.receive(delta);
        if (wasSwallowing && !released.empty()) std::abort();
        if (wholeCodePoints && released != reference.receive(delta)) std::abort();
        shown += released;
        i += n;
    }
    const bool found = gate.foundToolMarker();
    std::string rest = gate.finish(true);
    if (found && !rest.empty()) std::abort();
    if (wholeCodePoints && rest != reference.finish()) std::abort();
    shown += rest;
    if (reply.compare(0, shown.size(), shown) != 0) std::abort();
    return 0;
}
