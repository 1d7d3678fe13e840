#pragma once
// Splits streamed model text at the closing thinking tag: what comes before it is
// reasoning, what comes after it is the answer. A possible start of the tag at the end of a
// chunk is held back until the next chunk shows whether it is the tag.
#include <string>

namespace zorvy {

class ThinkFilter {
public:
    struct Split {
        std::string reasoning;
        std::string answer;
        bool operator==(const Split&) const = default;
    };

    // `active`: the pass runs with thinking on; an inactive filter passes everything as answer.
    explicit ThinkFilter(bool active) : active_(active), reasoningDone_(!active) {}

    Split feed(const std::string& text);
    // Hands out whatever is still held back.
    Split flush();

    static constexpr const char* kCloseTag = "</think>";

private:
    std::string pendingTail() const;

    bool active_;
    bool reasoningDone_;
    std::string buffer_;
};

}  // namespace zorvy
