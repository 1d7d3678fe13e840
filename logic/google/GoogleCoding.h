#pragma once
// Pure text and JSON helpers of the Google client: URL and form encoding, PKCE, Base64url,
// Gmail headers and bodies, Docs text and indexes, colours and Drive search values. No
// state; any thread.
#include "common/JSONText.h"
#include "common/UrlCoding.h"

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvy::GoogleCoding {

// The URL and Base64url coding shared with the other web clients.
using UrlCoding::base64URLDecode;
using UrlCoding::base64URLEncode;
using UrlCoding::formBody;
using UrlCoding::percent;
using UrlCoding::query;
using UrlCoding::queryComponent;

// A PKCE pair: a 64-character random verifier from the unreserved alphabet, and its S256
// challenge (Base64url of its SHA-256, no padding). Throws std::runtime_error when the
// secure random source fails.
struct Pkce {
    std::string verifier;
    std::string challenge;
    static Pkce make();
    static std::string challengeOf(std::string_view verifier);
};

// Lower-cased header name → value of a Gmail message's "payload" "headers"; first wins.
std::map<std::string, std::string> headers(const Json& message);
// The Gmail "raw" text of a plain-text message with only "To" and "Subject" headers.
std::string encodedEmail(const std::string& to, const std::string& subject, const std::string& body);
// The first non-empty "text/plain" part in depth-first order, decoded as UTF-8; "" when
// none. Nesting deeper than 64 levels is not searched.
std::string gmailBody(const Json& part);

// The plain text of a Docs document: every paragraph's text runs, joined.
std::string documentText(const Json& document);
// The largest integer "endIndex" of the body's elements; 1 when none.
std::int64_t documentEndIndex(const Json& document);
// {"red","green","blue"} fractions of a colour name or (3 or 6 digit) hex text; nothing
// for anything else.
std::optional<Json> rgb(const std::string& colour);
// Length in UTF-16 code units.
std::size_t utf16Length(std::string_view text);
// UTF-16 offsets of every non-overlapping occurrence of `target` in `content`, compared at
// user-perceived character boundaries with canonically equivalent forms equal.
std::vector<std::size_t> occurrences(std::string_view content, std::string_view target);

// A value inside single quotes of a Drive search: "\" → "\\", then "'" → "\'".
std::string driveQuoted(std::string_view value);

}  // namespace zorvy::GoogleCoding
