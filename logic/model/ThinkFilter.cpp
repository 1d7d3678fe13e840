#include "model/ThinkFilter.h"

#include <algorithm>
#include <string_view>

namespace zorvy {

ThinkFilter::Split ThinkFilter::feed(const std::string& text) {
    buffer_ += text;
    Split split;
    if (reasoningDone_) {
        split.answer.swap(buffer_);
        return split;
    }
    const std::string_view tag(kCloseTag);
    if (const auto at = buffer_.find(tag); at != std::string::npos) {
        split.reasoning = buffer_.substr(0, at);
        split.answer = buffer_.substr(at + tag.size());
        buffer_.clear();
        reasoningDone_ = true;
        return split;
    }
    std::string tail = pendingTail();
    split.reasoning = buffer_.substr(0, buffer_.size() - tail.size());
    buffer_ = std::move(tail);
    return split;
}

ThinkFilter::Split ThinkFilter::flush() {
    Split split;
    if (reasoningDone_) {
        split.answer.swap(buffer_);
    } else {
        split.reasoning.swap(buffer_);
    }
    return split;
}

// The longest ending of the buffer (up to 7 bytes) that the tag begins with. The tag is
// ASCII, so a match never starts inside a multi-byte character.
std::string ThinkFilter::pendingTail() const {
    const std::string_view tag(kCloseTag);
    const std::size_t longest = std::min(tag.size() - 1, buffer_.size());
    for (std::size_t n = longest; n >= 1; --n) {
        const std::string_view ending = std::string_view(buffer_).substr(buffer_.size() - n);
        if (tag.substr(0, n) == ending) return std::string(ending);
    }
    return {};
}

}  // namespace zorvy
