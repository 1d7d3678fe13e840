/*
 * Turns the text of an XML property list into a tree of PropertyListValue objects in a single
 * forward pass. One cursor, a byte offset, is shared by the parser's methods: each starts reading
 * where the last one stopped and leaves the cursor just past what it consumed. The document level
 * checks the plist wrapper and hands the first inner tag to parseValue, which calls itself for the
 * contents of arrays and dictionaries. Errors are thrown at once, so a caller gets either the
 * whole tree or an exception.
 */
#include "update_support/PropertyList.h"

#include <cerrno>
#include <cstdlib>

namespace zorvy::update {

const PropertyListValue* PropertyListValue::find(const std::string& key) const {
    if (type != Type::dictionary) return nullptr;
    auto it = dictionary.find(key);
    // The pointer leads into this value's own map, so it must not outlive the value or the removal
    // of that entry.
    return it == dictionary.end() ? nullptr : &it->second;
}

namespace {

// A recursive descent parser for one document. It cannot be rewound, so each parse needs a new
// object.
class Parser {
public:
    explicit Parser(std::string_view s) : s_(s) {}

    PropertyListValue document() {
        // Tested first, so that binary input gets its own message rather than a complaint about a
        // missing tag.
        if (s_.substr(0, 6) == "bplist") fail("binary property lists are not supported");
        // A UTF-8 byte order mark would otherwise stand where the first '<' is expected.
        if (s_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
        skipMisc();
        Tag open = readTag();
        if (open.name != "plist" || open.closing) fail("expected <plist>");
        if (open.selfClosing) fail("empty <plist>");
        skipMisc();
        // With nothing between the plist tags, the tag read here is the closing one, which
        // parseValue refuses.
        PropertyListValue value = parseValue(readTag());
        skipMisc();
        Tag close = readTag();
        if (close.name != "plist" || !close.closing) fail("expected </plist>");
        skipMisc();
        if (pos_ != s_.size()) fail("unexpected content after </plist>");
        return value;
    }

private:
    struct Tag {
        std::string name;
        bool closing = false;
        bool selfClosing = false;
    };

    [[noreturn]] void fail(const std::string& what) const {
        // The offset is where reading stopped, which for a wrong tag is just past its '>', not at
        // its start.
        throw PropertyListError("The property list is malformed at byte " + std::to_string(pos_) + ": " + what);
    }

    // Near the end of the input substr yields a shorter piece, so the comparison is simply false
    // and no length check is needed.
    bool startsWith(std::string_view prefix) const { return s_.substr(pos_, prefix.size()) == prefix; }

    void skipSpace() {
        while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r')) ++pos_;
    }

    void skipPast(std::string_view end) {
        auto found = s_.find(end, pos_);
        if (found == std::string_view::npos) fail("unterminated markup");
        pos_ = found + end.size();
    }

    // White space, comments, processing instructions and the document type.
    void skipMisc() {
        while (true) {
            skipSpace();
            if (startsWith("<!--")) skipPast("-->");
            else if (startsWith("<?")) skipPast("?>");
            else if (startsWith("<!DOCTYPE")) skipPast(">");
            else return;
        }
    }

    // Reads an opening, closing or self-closing tag and leaves the cursor after its '>'. For
    // "<true/>" the name stops at '/', the attribute loop sees '/' followed by '>' and sets
    // selfClosing, and the final step passes the '>'.
    Tag readTag() {
        if (pos_ >= s_.size() || s_[pos_] != '<') fail("expected a tag");
        ++pos_;
        Tag tag;
        if (pos_ < s_.size() && s_[pos_] == '/') {
            tag.closing = true;
            ++pos_;
        }
        std::size_t start = pos_;
        while (pos_ < s_.size() && s_[pos_] != '>' && s_[pos_] != '/' && s_[pos_] != ' ' && s_[pos_] != '\t' &&
               s_[pos_] != '\n' && s_[pos_] != '\r')
            ++pos_;
        tag.name = std::string(s_.substr(start, pos_ - start));
        if (tag.name.empty()) fail("empty tag name");
        // Attributes are skipped (quoted values may hold '>' or '/').
        while (pos_ < s_.size() && s_[pos_] != '>') {
            char c = s_[pos_];
            if (c == '"' || c == '\'') {
                // Jumps to the matching quote of the same kind, so the other kind may appear
                // inside the value.
                auto end = s_.find(c, pos_ + 1);
                if (end == std::string_view::npos) fail("unterminated attribute");
                pos_ = end + 1;
                continue;
            }
            if (c == '/' && pos_ + 1 < s_.size() && s_[pos_ + 1] == '>') tag.selfClosing = true;
            ++pos_;
        }
        if (pos_ >= s_.size()) fail("unterminated tag");
        ++pos_;
        if (tag.closing && tag.selfClosing) fail("malformed closing tag");
        return tag;
    }

    // Encodes one code point in one to four bytes; the caller has already limited it to 0x10FFFF
    // and excluded surrogates. For 0x20AC the third branch gives 0xE0 | 2, 0x80 | 0x02 and 0x80 |
    // 0x2C, that is E2 82 AC.
    static void appendUtf8(std::string& out, unsigned long cp) {
        if (cp < 0x80) out += char(cp);
        else if (cp < 0x800) {
            out += char(0xC0 | (cp >> 6));
            out += char(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += char(0xE0 | (cp >> 12));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        } else {
            out += char(0xF0 | (cp >> 18));
            out += char(0x80 | ((cp >> 12) & 0x3F));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        }
    }

    // Character data up to the closing tag `name`, with entities and CDATA decoded.
    std::string readText(const std::string& name) {
        std::string out;
        while (true) {
            if (pos_ >= s_.size()) fail("unterminated <" + name + ">");
            if (startsWith("<![CDATA[")) {
                pos_ += 9;
                auto end = s_.find("]]>", pos_);
                if (end == std::string_view::npos) fail("unterminated CDATA");
                // CDATA is copied as it stands, so an "&amp;" inside it remains five characters.
                out.append(s_.substr(pos_, end - pos_));
                pos_ = end + 3;
            } else if (startsWith("<!--")) {
                skipPast("-->");
            } else if (s_[pos_] == '<') {
                // The closing tag is consumed here, so callers must not read it again. A nested
                // element fails the check below, as these elements hold text only.
                Tag close = readTag();
                if (!close.closing || close.name != name) fail("expected </" + name + ">");
                return out;
            } else if (s_[pos_] == '&') {
                auto end = s_.find(';', pos_);
                // Allows at most 11 characters between '&' and ';', so a stray '&' cannot pair
                // with a distant semicolon.
                if (end == std::string_view::npos || end - pos_ > 12) fail("malformed entity");
                std::string_view entity = s_.substr(pos_ + 1, end - pos_ - 1);
                if (entity == "amp") out += '&';
                else if (entity == "lt") out += '<';
                else if (entity == "gt") out += '>';
                else if (entity == "quot") out += '"';
                else if (entity == "apos") out += '\'';
                else if (entity.size() > 1 && entity[0] == '#') {
                    bool hex = entity[1] == 'x' || entity[1] == 'X';
                    // For "&#x41;" the entity is "#x41", the digits are "41" and base 16 gives 65,
                    // the letter A.
                    std::string digits(entity.substr(hex ? 2 : 1));
                    char* endp = nullptr;
                    errno = 0;
                    unsigned long cp = std::strtoul(digits.c_str(), &endp, hex ? 16 : 10);
                    // endp catches trailing characters that are not digits and errno catches
                    // overflow, which is why errno is cleared beforehand.
                    if (digits.empty() || *endp || errno || cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
                        fail("malformed character reference");
                    appendUtf8(out, cp);
                } else {
                    fail("unknown entity");
                }
                pos_ = end + 1;
            } else {
                out += s_[pos_++];
            }
        }
    }

    // Gathers six bits per character and emits a byte whenever eight are available. "TWE=" starts
    // with 19 and 22, making 12 bits: the top eight are 77 ('M') and four stay. The 4 from 'E'
    // makes ten bits, giving 97 ('a'), and the last two bits are dropped.
    static bool decodeBase64(const std::string& in, std::string& out) {
        int bits = 0, value = 0;
        for (char c : in) {
            int d;
            if (c >= 'A' && c <= 'Z') d = c - 'A';
            else if (c >= 'a' && c <= 'z') d = c - 'a' + 26;
            else if (c >= '0' && c <= '9') d = c - '0' + 52;
            else if (c == '+') d = 62;
            else if (c == '/') d = 63;
            else if (c == '=' || c == ' ' || c == '\n' || c == '\r' || c == '\t') continue;
            else return false;
            value = (value << 6) | d;
            bits += 6;
            if (bits >= 8) {
                bits -= 8;
                out += char((value >> bits) & 0xFF);
            }
        }
        return true;
    }

    // Expects the opening tag to have been read already and consumes everything through the
    // matching closing tag.
    PropertyListValue parseValue(const Tag& tag) {
        if (tag.closing) fail("unexpected </" + tag.name + ">");
        // Bounds the recursion, so deeply nested input ends in an error rather than an exhausted
        // stack. Level 256 is still accepted. A failure leaves the count raised, which does not
        // matter because the exception ends the parse.
        if (++depth_ > 256) fail("nesting too deep");
        PropertyListValue v;
        const std::string& n = tag.name;
        if (n == "true" || n == "false") {
            v.type = PropertyListValue::Type::boolean;
            v.boolean = n == "true";
            // Accepts the long form "<true></true>" too, with nothing but white space between the
            // tags.
            if (!tag.selfClosing) {
                skipSpace();
                Tag close = readTag();
                if (!close.closing || close.name != n) fail("expected </" + n + ">");
            }
        } else if (n == "string" || n == "date" || n == "data" || n == "integer" || n == "real") {
            // A self-closing tag counts as empty text: fine for string, date and data, refused
            // below for integer and real.
            std::string text = tag.selfClosing ? std::string() : readText(n);
            if (n == "string") {
                v.type = PropertyListValue::Type::string;
                v.text = std::move(text);
            } else if (n == "date") {
                v.type = PropertyListValue::Type::date;
                v.text = std::move(text);
            } else if (n == "data") {
                v.type = PropertyListValue::Type::data;
                if (!decodeBase64(text, v.text)) fail("malformed <data>");
            } else if (n == "integer") {
                v.type = PropertyListValue::Type::integer;
                // strtoll skips leading white space but stops at trailing space, which the endp
                // check would then refuse, so both ends are trimmed.
                std::size_t b = text.find_first_not_of(" \t\r\n"), e = text.find_last_not_of(" \t\r\n");
                std::string t = b == std::string::npos ? std::string() : text.substr(b, e - b + 1);
                char* endp = nullptr;
                errno = 0;
                // The base is chosen here so that a leading zero does not mean octal: "010" is
                // ten, while "0x1F" is 31.
                bool hex = t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X');
                long long value = std::strtoll(t.c_str(), &endp, hex ? 16 : 10);
                if (t.empty() || *endp || errno) fail("malformed <integer>");
                v.integer = value;
            } else {
                v.type = PropertyListValue::Type::real;
                char* endp = nullptr;
                v.real = std::strtod(text.c_str(), &endp);
                if (text.empty() || *endp) fail("malformed <real>");
            }
        } else if (n == "array") {
            v.type = PropertyListValue::Type::array;
            if (!tag.selfClosing) {
                while (true) {
                    skipMisc();
                    Tag next = readTag();
                    // Any other closing tag goes on to parseValue and is refused there.
                    if (next.closing && next.name == "array") break;
                    v.array.push_back(parseValue(next));
                }
            }
        } else if (n == "dict") {
            v.type = PropertyListValue::Type::dictionary;
            if (!tag.selfClosing) {
                while (true) {
                    skipMisc();
                    Tag next = readTag();
                    if (next.closing && next.name == "dict") break;
                    if (next.name != "key" || next.closing) fail("expected <key>");
                    std::string key = next.selfClosing ? std::string() : readText("key");
                    skipMisc();
                    // A repeated key overwrites the earlier value, so the last one wins. A key
                    // directly followed by "</dict>" fails, since a closing tag is no value.
                    v.dictionary[key] = parseValue(readTag());
                }
            }
        } else {
            fail("unknown element <" + n + ">");
        }
        --depth_;
        return v;
    }

    // Only a view: the caller's bytes must stay alive during the parse, while the resulting values
    // hold their own copies.
    std::string_view s_;
    // Never exceeds s_.size(); substr would throw std::out_of_range beyond it.
    std::size_t pos_ = 0;
    int depth_ = 0;
};

}  // namespace

PropertyListValue PropertyList::parse(std::string_view bytes) { return Parser(bytes).document(); }

}  // namespace zorvy::update
