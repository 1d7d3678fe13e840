/*
 * Turns text into percent-escaped or Base64url form for URLs and form bodies. The encoders share
 * one pattern: each walks its input, copies what its own kept set allows and sends every other
 * byte to appendEscape, so they differ mainly in that set. percent is the exception in how it
 * walks, since it decodes whole UTF-8 characters to ask ICU for their category, while the rest
 * judge single bytes. query and formBody assemble pairs on top of queryComponent and percent. No
 * state is held between calls.
 */
#include "common/UrlCoding.h"

#include "common/Base64.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cctype>

namespace zorvy::UrlCoding {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// The byte must arrive unsigned: a negative char would shift to an index outside the table. 0xE9
// gives 0xE and 0x9, so "%E9".
void appendEscape(std::string& out, unsigned char byte) {
    out.push_back('%');
    out.push_back(kHexDigits[byte >> 4]);
    out.push_back(kHexDigits[byte & 0xF]);
}

// Length of the well-formed UTF-8 sequence at `i` and its code point; 0 when ill-formed.
std::size_t utf8Sequence(std::string_view s, std::size_t i, char32_t& cp) {
    // `i` must be inside `s`. For the bytes E2 82 AC the lead leaves 0x2, the next byte makes 0x82
    // and the last 0x20AC, with length 3. `cp` may be partly written when 0 is returned, so
    // callers test the length first.
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    std::size_t n = 0;
    char32_t min = 0;
    if ((b0 & 0xE0) == 0xC0) n = 2, cp = b0 & 0x1F, min = 0x80;
    else if ((b0 & 0xF0) == 0xE0) n = 3, cp = b0 & 0x0F, min = 0x800;
    else if ((b0 & 0xF8) == 0xF0) n = 4, cp = b0 & 0x07, min = 0x10000;
    else return 0;
    // A sequence cut off by the end of the text is refused here, before its missing bytes would be
    // read.
    if (i + n > s.size()) return 0;
    for (std::size_t k = 1; k < n; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    // Refuses overlong forms, surrogates and values past Unicode's end. C0 80 decodes to 0, below
    // the two-byte minimum 0x80, and ED A0 80 decodes to the surrogate 0xD800.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
}

bool isLetterMarkOrDigit(char32_t cp) {
    const auto mask = U_GET_GC_MASK(static_cast<UChar32>(cp));
    return (mask & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

bool keptInQuery(unsigned char c) {
    if (std::isalnum(c)) return true;
    return std::string_view("-._~/:@!$'()*,;?").find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

std::string percent(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        const std::size_t n = utf8Sequence(text, i, cp);
        // Only one byte is consumed after a bad sequence, so a valid character right behind it is
        // still read from its own lead byte.
        if (n == 0) {
            appendEscape(out, static_cast<unsigned char>(text[i]));
            ++i;
            continue;
        }
        // A kept character is copied as its raw UTF-8 bytes, so "é" stays as it is while "€"
        // becomes "%E2%82%AC".
        if (isLetterMarkOrDigit(cp)) out.append(text.substr(i, n));
        else
            for (std::size_t k = 0; k < n; ++k) appendEscape(out, static_cast<unsigned char>(text[i + k]));
        i += n;
    }
    return out;
}

std::string queryComponent(std::string_view text) {
    std::string out;
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (keptInQuery(c)) out.push_back(ch);
        else appendEscape(out, c);
    }
    return out;
}

std::string query(const std::vector<std::pair<std::string, std::string>>& items) {
    std::string out;
    for (const auto& [name, value] : items) {
        // Each piece adds at least "=", so `out` is empty only before the first item, even when
        // names and values are empty.
        out += out.empty() ? "?" : "&";
        out += queryComponent(name) + "=" + queryComponent(value);
    }
    return out;
}

std::string formBody(const std::map<std::string, std::string>& fields) {
    std::string out;
    for (const auto& [name, value] : fields) {
        if (!out.empty()) out += "&";
        out += percent(name) + "=" + percent(value);
    }
    return out;
}

std::string pathSegment(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        // "." is not kept, so ".." comes out as "%2E%2E" and cannot act as a parent-directory
        // step.
        const bool kept = (c < 0x80 && std::isalnum(c)) || c == '-' || c == '_' || c == '~' || c == '@';
        if (kept) out.push_back(ch);
        else appendEscape(out, c);
    }
    return out;
}

std::string asciiAlphanumeric(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80 && std::isalnum(c)) out.push_back(ch);
        else appendEscape(out, c);
    }
    return out;
}

std::string pathComponent(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        // "%" is outside the set, so text that is already escaped is escaped again: "%20" becomes
        // "%2520".
        const bool kept = (c < 0x80 && std::isalnum(c)) ||
                          std::string_view("!$&'()*+,-.:=@_~").find(ch) != std::string_view::npos;
        if (kept) out.push_back(ch);
        else appendEscape(out, c);
    }
    return out;
}

std::string base64URLEncode(std::string_view bytes) {
    std::string s = encodeBase64(bytes);
    std::replace(s.begin(), s.end(), '+', '-');
    std::replace(s.begin(), s.end(), '/', '_');
    s.erase(std::remove(s.begin(), s.end(), '='), s.end());
    return s;
}

std::optional<std::string> base64URLDecode(std::string_view text) {
    std::string s(text);
    std::replace(s.begin(), s.end(), '-', '+');
    std::replace(s.begin(), s.end(), '_', '/');
    // The outer remainder keeps a complete length from gaining four signs: 6 characters get two, 8
    // get none.
    s.append((4 - s.size() % 4) % 4, '=');
    return decodeStrictBase64(s);
}

}  // namespace zorvy::UrlCoding
