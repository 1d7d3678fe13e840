#pragma once
// URL reading through libcurl's URL parser, so that the address that is checked is the
// address that is fetched. Pure; any thread.
#include <optional>
#include <string>
#include <string_view>

namespace zorvy {

struct ParsedURL {
    std::string text;    // the URL as libcurl writes it back; this is what gets fetched
    std::string scheme;  // as libcurl reports it (it lower-cases it); compare without case
    std::optional<std::string> host;
    std::optional<std::string> user;
    std::optional<std::string> password;
    std::optional<int> port;  // only when written explicitly

    // An absolute URL with any scheme; nothing when it does not parse or holds a NUL.
    static std::optional<ParsedURL> parse(std::string_view text);
};

}  // namespace zorvy
