#pragma once
// Joins the byte pieces of a token stream into texts that never end inside a UTF-8 sequence:
// an incomplete sequence at the end of a piece is held back until the next piece completes
// it. Every text handed out is valid UTF-8 (ill-formed bytes become U+FFFD).
#include <string>
#include <string_view>

namespace zorvy {

class Utf8Accumulator {
public:
    // The complete part of everything pushed so far that has not been handed out yet.
    std::string push(std::string_view bytes);
    // Whatever is still held back (an unfinished sequence becomes U+FFFD).
    std::string flush();

private:
    std::string pending_;
};

}  // namespace zorvy
