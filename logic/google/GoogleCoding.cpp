/*
 * Converts between plain values and the forms Google's services use: PKCE verifiers, mail
 * messages, document text, colours and Drive search literals. Readers of JSON go through a lookup
 * that gives null for a missing member or a non-object, so an oddly shaped answer ends in an empty
 * or default result. Text positions are counted in UTF-16 units, as Docs indexes are, while
 * matching works on whole graphemes. Nothing is remembered between calls.
 */
#include "google/GoogleCoding.h"

#include "common/Base64.h"
#include "common/Sha256.h"
#include "common/Text.h"

#include <openssl/rand.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <stdexcept>

namespace zorvy::GoogleCoding {

namespace {





// The pointer leads into `object` and is valid only as long as that value lives unchanged.
const Json* member(const Json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// Searches depth first and returns the first text/plain part that is not empty. The depth limit
// bounds the recursion on deeply nested messages; parts below it count as empty.
std::string gmailBodyAt(const Json& part, int depth) {
    if (!part.is_object() || depth > 64) return {};
    const Json* mime = member(part, "mimeType");
    if (mime && mime->is_string() && mime->get<std::string>() == "text/plain") {
        const Json* body = member(part, "body");
        const Json* data = body ? member(*body, "data") : nullptr;
        if (data && data->is_string()) {
            const auto bytes = base64URLDecode(data->get<std::string>());
            // Undecodable data makes this part empty, so the caller one level up goes on to the
            // next sibling.
            if (!bytes || !text::isValidUtf8(*bytes)) return {};
            return *bytes;
        }
    }
    if (const Json* parts = member(part, "parts"); parts && parts->is_array()) {
        for (const auto& child : *parts) {
            std::string found = gmailBodyAt(child, depth + 1);
            if (!found.empty()) return found;
        }
    }
    return {};
}

const Json* bodyContent(const Json& document) {
    const Json* body = member(document, "body");
    const Json* content = body ? member(*body, "content") : nullptr;
    return content && content->is_array() ? content : nullptr;
}

}  // namespace





Pkce Pkce::make() {
    static constexpr std::string_view alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~";  // 66 characters
    std::string verifier;
    // A round keeps about 198 of 256 bytes, some 49 of 64, so one is usually not enough. Byte 197
    // gives 197 % 66 = 65, the last character; keeping 198 to 255 would favour the first 58.
    while (verifier.size() < 64) {
        unsigned char bytes[64];
        if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("The system's secure random source failed.");
        // Bytes from 198 = 3 × 66 on are dropped so every character is equally likely.
        for (unsigned char b : bytes)
            if (b < 198 && verifier.size() < 64) verifier.push_back(alphabet[b % 66]);
    }
    return {verifier, challengeOf(verifier)};
}

std::string Pkce::challengeOf(std::string_view verifier) { return SHA256Hex::base64URL(verifier); }



std::map<std::string, std::string> headers(const Json& message) {
    std::map<std::string, std::string> out;
    const Json* payload = member(message, "payload");
    const Json* list = payload ? member(*payload, "headers") : nullptr;
    if (!list || !list->is_array()) return out;
    for (const auto& entry : *list) {
        const Json* name = member(entry, "name");
        const Json* value = member(entry, "value");
        if (!name || !value || !name->is_string() || !value->is_string()) continue;
        // Names are stored in lower case, so lookups must use that form. emplace keeps the first
        // value when a header is repeated.
        out.emplace(text::lowercased(name->get<std::string>()), value->get<std::string>());
    }
    return out;
}

std::string encodedEmail(const std::string& to, const std::string& subject, const std::string& body) {
    // The empty line ends the headers; what follows it is the message text.
    return base64URLEncode("To: " + to + "\r\nSubject: " + subject +
                           "\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" + body);
}

std::string gmailBody(const Json& part) { return gmailBodyAt(part, 0); }

std::string documentText(const Json& document) {
    std::string out;
    const Json* content = bodyContent(document);
    if (!content) return out;
    for (const auto& element : *content) {
        const Json* paragraph = member(element, "paragraph");
        const Json* elements = paragraph ? member(*paragraph, "elements") : nullptr;
        if (!elements || !elements->is_array()) continue;
        for (const auto& piece : *elements) {
            const Json* run = member(piece, "textRun");
            const Json* text = run ? member(*run, "content") : nullptr;
            if (text && text->is_string()) out += text->get<std::string>();
        }
    }
    return out;
}

std::int64_t documentEndIndex(const Json& document) {
    std::optional<std::int64_t> largest;
    if (const Json* content = bodyContent(document)) {
        for (const auto& element : *content) {
            const Json* end = member(element, "endIndex");
            if (!end || !end->is_number()) continue;
            const std::int64_t value = end->is_number_integer() ? end->get<std::int64_t>()
                                                                : static_cast<std::int64_t>(end->get<double>());
            largest = largest ? std::max(*largest, value) : value;
        }
    }
    // Without any usable end index the result is 1, where the body of a Google document begins.
    return largest.value_or(1);
}

std::optional<Json> rgb(const std::string& colour) {
    static const std::map<std::string, std::string> names = {
        {"red", "FF0000"},  {"green", "008000"}, {"blue", "0000FF"},   {"black", "000000"},
        {"gray", "808080"}, {"orange", "FFA500"}, {"purple", "800080"}};
    std::string hex;
    // Names win over hex digits, and "green" is the darker 008000, not 00FF00.
    if (auto it = names.find(text::lowercased(colour)); it != names.end()) hex = it->second;
    else hex = text::replaceAll(colour, "#", "");
    // Doubles each digit of the short form: "#F80" becomes FF8800. The ASCII test keeps a single
    // three-byte character from being taken for three digits.
    if (hex.size() == 3 && text::isValidUtf8(hex) && static_cast<unsigned char>(hex[0]) < 0x80 &&
        static_cast<unsigned char>(hex[1]) < 0x80 && static_cast<unsigned char>(hex[2]) < 0x80)
        hex = std::string{hex[0], hex[0], hex[1], hex[1], hex[2], hex[2]};
    if (hex.size() != 6) return std::nullopt;
    std::size_t at = 0;
    bool negative = false;
    if (hex[0] == '+' || hex[0] == '-') negative = hex[at++] == '-';
    if (at == hex.size()) return std::nullopt;
    std::int64_t value = 0;
    for (; at < hex.size(); ++at) {
        const char c = hex[at];
        int digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else return std::nullopt;
        value = value * 16 + digit;
    }
    if (negative) value = -value;
    // For FFA500, shift 8 leaves A5, which is 165, and 165 / 255 is about 0.647.
    const auto channel = [&](int shift) { return static_cast<double>((value >> shift) & 0xFF) / 255.0; };
    return Json{{"red", channel(16)}, {"green", channel(8)}, {"blue", channel(0)}};
}

std::size_t utf16Length(std::string_view text) {
    std::size_t units = 0;
    // Code points above 0xFFFF take a surrogate pair, so a letter followed by an emoji such as
    // U+1F600 counts 3.
    for (char32_t cp : text::toUtf32(text)) units += cp > 0xFFFF ? 2 : 1;
    return units;
}

std::vector<std::size_t> occurrences(std::string_view content, std::string_view target) {
    std::vector<std::size_t> found;
    if (target.empty() || content.empty()) return found;
    const auto chars = text::graphemes(content);
    const std::size_t width = text::graphemeCount(target);
    if (width == 0 || width > chars.size()) return found;
    // offsets[i] is the UTF-16 position at which grapheme i starts; the extra last entry is the
    // total length.
    std::vector<std::size_t> offsets(chars.size() + 1, 0);
    for (std::size_t i = 0; i < chars.size(); ++i) offsets[i + 1] = offsets[i] + utf16Length(chars[i]);
    for (std::size_t i = 0; i + width <= chars.size();) {
        std::string candidate;
        for (std::size_t k = 0; k < width; ++k) candidate += chars[i + k];
        // Canonical equality lets a composed é match e with a combining accent. Offsets come from
        // `content`, so a match spelled differently from `target` is still placed correctly.
        if (text::canonicallyEqual(candidate, target)) {
            found.push_back(offsets[i]);
            // Continues behind the match, so results do not overlap: "aa" in "aaaa" gives 0 and 2,
            // not 1.
            i += width;
        } else {
            ++i;
        }
    }
    return found;
}

std::string driveQuoted(std::string_view value) {
    // Backslashes are doubled first; in the other order, those added before the quotes would be
    // doubled too. it's becomes it\'s, and the surrounding quotes are left to the caller.
    return text::replaceAll(text::replaceAll(value, "\\", "\\\\"), "'", "\\'");
}

}  // namespace zorvy::GoogleCoding
