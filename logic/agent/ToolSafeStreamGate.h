#pragma once
#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace zorvy {

// Sits between one model reply's streamed text deltas and the transcript: releases
// ordinary text at once, holds back any tail that could still become tool-call syntax and
// swallows everything from the start of the tool-call payload on once such syntax is
// certain. One gate per model reply, owned by the task running the turn; never shared.
//
// Work is linear in the length of the reply: each delta is checked against what was
// already seen, never the whole held text again. Positions are byte offsets into UTF-8
// text; an incomplete UTF-8 sequence at the end of a delta is held until it completes.
class ToolSafeStreamGate {
public:
    // The text of `chunk` (and of earlier held text) that may be shown now; possibly empty.
    std::string receive(std::string_view chunk);
    // The text still to show when the reply has ended: the held text, or the empty text
    // when private tool syntax was seen. `showRemainder` does not change the result.
    std::string finish(bool showRemainder = true);

    // True once private tool syntax has been seen in this reply; never returns to false.
    bool foundToolMarker() const { return foundToolMarker_; }
    // The text not yet released.
    const std::string& held() const { return held_; }

    // The earliest position at which a tool-call payload may begin: the marker word, a
    // tool-call tag, "{" or "```".
    static std::optional<std::size_t> privatePayloadStart(std::string_view text);
    // The earliest position at which tool-call structure may begin: "{", "```" or a
    // tool-call tag.
    static std::optional<std::size_t> structuralCandidateStart(std::string_view text);

private:
    // True when held_ now contains private tool syntax, checking only what may have become
    // a match since the last call.
    bool heldHasNewPrivateSyntax(std::size_t completeEnd);
    void rememberScanned(std::size_t from, std::size_t completeEnd);
    void dropHeldPrefix(std::size_t n);

    std::string held_;
    bool foundToolMarker_ = false;

    // What is known of held_[0, scanned_): no private syntax, the first "{" and "```",
    // the last six double quotes and the last "<" still able to open a tool-call tag.
    std::size_t scanned_ = 0;
    std::optional<std::size_t> firstBrace_;
    std::optional<std::size_t> firstFence_;
    std::deque<std::size_t> quotes_;
    std::optional<std::size_t> openAngle_;
    std::size_t openAngleLetters_ = 0;
};

}  // namespace zorvy
