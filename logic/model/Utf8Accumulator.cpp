#include "model/Utf8Accumulator.h"

#include "common/Text.h"

namespace zorvy {

namespace {

// The length a lead byte announces, or 0 for a continuation or invalid byte.
std::size_t sequenceLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    if ((lead & 0xE0) == 0xC0) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    if ((lead & 0xF8) == 0xF0) return 4;
    return 0;
}

}  // namespace

std::string Utf8Accumulator::push(std::string_view bytes) {
    pending_.append(bytes);
    // Find the start of the last sequence among the final four bytes.
    std::size_t keep = 0;
    const std::size_t size = pending_.size();
    for (std::size_t back = 1; back <= 4 && back <= size; ++back) {
        const auto byte = static_cast<unsigned char>(pending_[size - back]);
        if ((byte & 0xC0) == 0x80) continue;  // continuation byte: look further back
        const std::size_t length = sequenceLength(byte);
        if (length > back) keep = back;  // the sequence is not complete yet
        break;
    }
    std::string ready = text::sanitizeUtf8(std::string_view(pending_).substr(0, size - keep));
    pending_.erase(0, size - keep);
    return ready;
}

std::string Utf8Accumulator::flush() {
    std::string rest = text::sanitizeUtf8(pending_);
    pending_.clear();
    return rest;
}

}  // namespace zorvy
