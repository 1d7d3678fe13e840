// The tag scanner, the element readers, entity escaping and the well-formedness check.
// The scanner is one forward pass over the UTF-8 text; every character is looked at a
// bounded number of times, so its work is linear in the part's size.
#include "office/OfficeXML.h"

#include "common/Text.h"

#include <algorithm>
#include <cstring>

namespace zorvy::office::OfficeXML {

namespace {

bool isXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// ---- Markup tokens

enum class TokenKind {
    startTag,      // <name ...> or <name .../>
    endTag,        // </name>
    comment,       // <!-- ... -->
    cdata,         // <![CDATA[ ... ]]>
    instruction,   // <? ... ?>
    declaration,   // <! ... > (a document type declaration)
    stray,         // a "<" that begins no markup
    unterminated,  // a comment, CDATA section or instruction that never ends: nothing follows
};

struct Token {
    TokenKind kind = TokenKind::stray;
    std::size_t begin = 0;
    std::size_t end = 0;  // just after the markup
    std::string_view name;
    bool selfClosing = false;
};

// The markup that begins at `at` (which holds "<").
Token tokenAt(std::string_view xml, std::size_t at) {
    Token token;
    token.begin = at;
    token.end = at + 1;
    const std::string_view rest = xml.substr(at);
    const auto delimited = [&](std::size_t open, std::string_view close, TokenKind kind) {
        const std::size_t found = xml.find(close, at + open);
        if (found == std::string_view::npos) {
            token.kind = TokenKind::unterminated;
            token.end = xml.size();
        } else {
            token.kind = kind;
            token.end = found + close.size();
        }
        return token;
    };
    if (rest.starts_with("<!--")) return delimited(4, "-->", TokenKind::comment);
    if (rest.starts_with("<![CDATA[")) return delimited(9, "]]>", TokenKind::cdata);
    if (rest.starts_with("<?")) return delimited(2, "?>", TokenKind::instruction);
    if (rest.starts_with("<!")) {
        const std::size_t close = xml.find('>', at + 2);
        if (close == std::string_view::npos) return delimited(2, ">", TokenKind::declaration);
        token.kind = TokenKind::declaration;
        token.end = close + 1;
        return token;
    }

    const bool isEnd = rest.starts_with("</");
    std::size_t i = at + (isEnd ? 2 : 1);
    const std::size_t nameBegin = i;
    while (i < xml.size() && !isXmlSpace(xml[i]) && xml[i] != '>' && xml[i] != '/' && xml[i] != '<' &&
           xml[i] != '"' && xml[i] != '\'' && xml[i] != '=')
        ++i;
    if (i == nameBegin) return token;  // stray
    token.name = xml.substr(nameBegin, i - nameBegin);

    if (isEnd) {
        while (i < xml.size() && isXmlSpace(xml[i])) ++i;
        if (i < xml.size() && xml[i] == '>') {
            token.kind = TokenKind::endTag;
            token.end = i + 1;
        }
        return token;
    }
    // Attributes run to the first ">" outside quotes; a "<" anywhere before it means the
    // tag is broken (XML allows no "<" in attribute values either).
    char quote = 0;
    for (; i < xml.size(); ++i) {
        const char c = xml[i];
        if (c == '<') return token;
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            token.kind = TokenKind::startTag;
            token.end = i + 1;
            token.selfClosing = xml[i - 1] == '/';
            return token;
        }
    }
    return token;
}

// Walks the markup tokens of `xml` from `from`, in order.
class Tokens {
public:
    explicit Tokens(std::string_view xml, std::size_t from = 0) : xml_(xml), pos_(from) {}
    std::optional<Token> next() {
        if (pos_ >= xml_.size()) return std::nullopt;
        const void* found = std::memchr(xml_.data() + pos_, '<', xml_.size() - pos_);
        if (!found) {
            pos_ = xml_.size();
            return std::nullopt;
        }
        const Token token = tokenAt(xml_, static_cast<std::size_t>(static_cast<const char*>(found) - xml_.data()));
        pos_ = token.end;
        return token;
    }
    std::size_t position() const { return pos_; }

private:
    std::string_view xml_;
    std::size_t pos_;
};

std::vector<Element> firstEndElements(std::string_view xml, std::string_view tag) {
    std::vector<Element> result;
    Tokens tokens(xml);
    bool noEndTagsLeft = false;
    while (auto token = tokens.next()) {
        if (token->kind == TokenKind::unterminated) break;
        if (token->kind != TokenKind::startTag || token->name != tag) continue;
        if (token->selfClosing) {
            result.push_back({token->begin, token->end, token->end, token->end, true});
            continue;
        }
        if (noEndTagsLeft) continue;
        Tokens inner(xml, token->end);
        std::optional<Token> closing;
        while (auto candidate = inner.next()) {
            if (candidate->kind == TokenKind::unterminated) break;
            if (candidate->kind == TokenKind::endTag && candidate->name == tag) {
                closing = candidate;
                break;
            }
        }
        if (!closing) {
            noEndTagsLeft = true;
            continue;
        }
        result.push_back({token->begin, token->end, closing->begin, closing->end, false});
        tokens = Tokens(xml, closing->end);
    }
    return result;
}

std::vector<Element> matchingEndElements(std::string_view xml, std::string_view tag) {
    std::vector<Element> found;
    std::vector<Token> open;
    Tokens tokens(xml);
    while (auto token = tokens.next()) {
        if (token->kind == TokenKind::unterminated) break;
        if (token->name != tag) continue;
        if (token->kind == TokenKind::startTag) {
            if (token->selfClosing) found.push_back({token->begin, token->end, token->end, token->end, true});
            else open.push_back(*token);
        } else if (token->kind == TokenKind::endTag && !open.empty()) {
            const Token start = open.back();
            open.pop_back();
            found.push_back({start.begin, start.end, token->begin, token->end, false});
        }
    }
    // Matched pairs nest, so an element lies inside another exactly when it begins before
    // that one ends; only the outermost are kept.
    std::sort(found.begin(), found.end(), [](const Element& a, const Element& b) { return a.begin < b.begin; });
    std::vector<Element> outermost;
    std::size_t reach = 0;
    for (const Element& element : found) {
        if (!outermost.empty() && element.begin < reach) continue;
        outermost.push_back(element);
        reach = element.end;
    }
    return outermost;
}

// ---- Characters

// The code point at `at` and its length in bytes, or nothing for ill-formed UTF-8.
std::optional<std::pair<char32_t, std::size_t>> decodeUtf8(std::string_view s, std::size_t at) {
    const auto b0 = static_cast<unsigned char>(s[at]);
    if (b0 < 0x80) return std::pair<char32_t, std::size_t>{b0, 1};
    std::size_t length;
    char32_t c;
    char32_t minimum;
    if ((b0 & 0xE0) == 0xC0) {
        length = 2, c = b0 & 0x1F, minimum = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        length = 3, c = b0 & 0x0F, minimum = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        length = 4, c = b0 & 0x07, minimum = 0x10000;
    } else {
        return std::nullopt;
    }
    if (s.size() - at < length) return std::nullopt;
    for (std::size_t k = 1; k < length; ++k) {
        const auto b = static_cast<unsigned char>(s[at + k]);
        if ((b & 0xC0) != 0x80) return std::nullopt;
        c = (c << 6) | (b & 0x3F);
    }
    if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
    return std::pair<char32_t, std::size_t>{c, length};
}

// The Char production of XML 1.0.
bool isXmlChar(char32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

bool isNameStartByte(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' || c >= 0x80;
}
bool isNameByte(unsigned char c) { return isNameStartByte(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

bool isName(std::string_view name) {
    if (name.empty() || !isNameStartByte(static_cast<unsigned char>(name[0]))) return false;
    return std::all_of(name.begin(), name.end(), [](char c) { return isNameByte(static_cast<unsigned char>(c)); });
}

// The length of the reference that begins with "&" at `at`, or nothing when it is not one
// of the five named entities or a numeric reference to an XML character.
std::optional<std::size_t> referenceLength(std::string_view s, std::size_t at) {
    // The longest reference is "&#x10FFFF;" (or "&#1114111;"); look no further than that.
    const std::size_t semicolon = s.substr(0, std::min(s.size(), at + 12)).find(';', at + 1);
    if (semicolon == std::string_view::npos) return std::nullopt;
    const std::string_view body = s.substr(at + 1, semicolon - at - 1);
    const std::size_t length = semicolon - at + 1;
    if (body == "lt" || body == "gt" || body == "amp" || body == "quot" || body == "apos") return length;
    if (body.size() < 2 || body[0] != '#') return std::nullopt;
    const bool hex = body[1] == 'x';
    const std::string_view digits = body.substr(hex ? 2 : 1);
    if (digits.empty()) return std::nullopt;
    std::uint32_t value = 0;
    for (const char c : digits) {
        std::uint32_t digit;
        if (c >= '0' && c <= '9') digit = static_cast<std::uint32_t>(c - '0');
        else if (hex && c >= 'a' && c <= 'f') digit = static_cast<std::uint32_t>(c - 'a' + 10);
        else if (hex && c >= 'A' && c <= 'F') digit = static_cast<std::uint32_t>(c - 'A' + 10);
        else return std::nullopt;
        value = value * (hex ? 16 : 10) + digit;
        if (value > 0x10FFFF) return std::nullopt;
    }
    if (!isXmlChar(value)) return std::nullopt;
    return length;
}

std::string at(std::size_t offset) { return " at byte " + std::to_string(offset); }

// Character data between markup: references must be valid and "]]>" may not appear.
std::optional<std::string> textError(std::string_view xml, std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
        if (xml[i] == '&') {
            const auto length = referenceLength(xml.substr(0, end), i);
            if (!length) return "unknown or malformed entity reference" + at(i);
            i += *length - 1;
        } else if (xml[i] == '>' && i >= begin + 2 && xml[i - 1] == ']' && xml[i - 2] == ']') {
            return "\"]]>\" in character data" + at(i - 2);
        }
    }
    return std::nullopt;
}

// The attributes of a start tag token: white space before each, name, "=", a quoted value
// without "<" and with valid references, each name once.
std::optional<std::string> startTagError(std::string_view xml, const Token& token) {
    std::size_t i = token.begin + 1 + token.name.size();
    const std::size_t close = token.end - (token.selfClosing ? 2 : 1);
    if (!isName(token.name)) return "invalid element name `" + std::string(token.name) + "`" + at(token.begin);
    std::vector<std::string_view> names;
    for (;;) {
        const std::size_t spaceBegin = i;
        while (i < close && isXmlSpace(xml[i])) ++i;
        if (i >= close) return i == close ? std::nullopt : std::optional<std::string>("malformed start tag" + at(token.begin));
        if (i == spaceBegin) return "missing white space before an attribute" + at(i);
        const std::size_t nameBegin = i;
        while (i < close && isNameByte(static_cast<unsigned char>(xml[i]))) ++i;
        const std::string_view name = xml.substr(nameBegin, i - nameBegin);
        if (!isName(name)) return "malformed attribute" + at(nameBegin);
        while (i < close && isXmlSpace(xml[i])) ++i;
        if (i >= close || xml[i] != '=') return "attribute `" + std::string(name) + "` without a value" + at(nameBegin);
        ++i;
        while (i < close && isXmlSpace(xml[i])) ++i;
        if (i >= close || (xml[i] != '"' && xml[i] != '\''))
            return "unquoted value of attribute `" + std::string(name) + "`" + at(i);
        const char quote = xml[i];
        const std::size_t valueBegin = ++i;
        while (i < close && xml[i] != quote) ++i;
        if (i >= close) return "unterminated value of attribute `" + std::string(name) + "`" + at(valueBegin);
        if (auto error = textError(xml, valueBegin, i)) return error;
        ++i;
        if (std::find(names.begin(), names.end(), name) != names.end())
            return "duplicate attribute `" + std::string(name) + "`" + at(nameBegin);
        names.push_back(name);
    }
}

bool isBlank(std::string_view xml, std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i)
        if (!isXmlSpace(xml[i])) return false;
    return true;
}


// ---- Attributes of one start tag

struct TagAttribute {
    std::string_view name;
    std::string_view value;  // between the quotes, as written
    char quote = '"';
    std::size_t begin = 0;   // of the name, within the tag
    std::size_t end = 0;     // just after the closing quote
};

// Calls `each` with every attribute of the start tag `tag`, in order, until it returns false.
// A text that begins with "<" is a whole start tag (its element name is skipped); any other
// text is read as the attribute list alone. Values in either quote are skipped whole; the
// walk ends at the tag's end or at the first thing that is no attribute.
template <typename Each>
void forEachAttribute(std::string_view tag, Each&& each) {
    std::size_t i = 0;
    if (tag.starts_with("<")) {
        i = 1;
        while (i < tag.size() && !isXmlSpace(tag[i]) && tag[i] != '>' && tag[i] != '/') ++i;
    }
    for (;;) {
        while (i < tag.size() && isXmlSpace(tag[i])) ++i;
        if (i >= tag.size() || tag[i] == '>' || tag[i] == '/') return;
        const std::size_t nameBegin = i;
        while (i < tag.size() && !isXmlSpace(tag[i]) && tag[i] != '=' && tag[i] != '>' && tag[i] != '/') ++i;
        const std::string_view attributeName = tag.substr(nameBegin, i - nameBegin);
        while (i < tag.size() && isXmlSpace(tag[i])) ++i;
        if (i >= tag.size() || tag[i] != '=') return;
        ++i;
        while (i < tag.size() && isXmlSpace(tag[i])) ++i;
        if (i >= tag.size() || (tag[i] != '"' && tag[i] != '\'')) return;
        const char quote = tag[i];
        const std::size_t valueBegin = ++i;
        const std::size_t valueEnd = tag.find(quote, valueBegin);
        if (valueEnd == std::string_view::npos) return;
        i = valueEnd + 1;
        if (!each(TagAttribute{attributeName, tag.substr(valueBegin, valueEnd - valueBegin), quote, nameBegin, i})) return;
    }
}

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// Character data with the five entities and numeric references decoded; anything else
// that starts with "&" stays as written.
void appendDecoded(std::string& out, std::string_view data) {
    std::size_t i = 0;
    while (i < data.size()) {
        const std::size_t amp = data.find('&', i);
        if (amp == std::string_view::npos) {
            out.append(data.substr(i));
            return;
        }
        out.append(data.substr(i, amp - i));
        i = amp;
        const auto length = referenceLength(data, amp);
        if (!length) {
            out.push_back('&');
            ++i;
            continue;
        }
        const std::string_view body = data.substr(amp + 1, *length - 2);
        if (body == "lt") out.push_back('<');
        else if (body == "gt") out.push_back('>');
        else if (body == "amp") out.push_back('&');
        else if (body == "quot") out.push_back('"');
        else if (body == "apos") out.push_back('\'');
        else {
            const bool hex = body[1] == 'x';
            appendUtf8(out, static_cast<char32_t>(std::stoul(std::string(body.substr(hex ? 2 : 1)), nullptr, hex ? 16 : 10)));
        }
        i += *length;
    }
}

// ---- Namespace scopes

struct NamespaceDeclaration {
    std::size_t depth;
    std::string_view prefix;  // "" for the default namespace
    std::string_view uri;
};

std::optional<std::string_view> declaredPrefix(std::string_view attributeName) {
    if (attributeName == "xmlns") return std::string_view();
    if (attributeName.starts_with("xmlns:")) return attributeName.substr(6);
    return std::nullopt;
}

const NamespacePrefix* listedNamespace(const std::vector<NamespacePrefix>& canonical, std::string_view uri) {
    for (const NamespacePrefix& entry : canonical)
        if (entry.uri == uri) return &entry;
    return nullptr;
}

bool listedPrefix(const std::vector<NamespacePrefix>& canonical, std::string_view prefix) {
    return std::any_of(canonical.begin(), canonical.end(), [&](const NamespacePrefix& e) { return e.prefix == prefix; });
}

// The namespace `prefix` is bound to in the scope of `declarations`, or nothing.
std::optional<std::string_view> resolvePrefix(const std::vector<NamespaceDeclaration>& declarations,
                                              std::string_view prefix) {
    for (auto it = declarations.rbegin(); it != declarations.rend(); ++it)
        if (it->prefix == prefix) return it->uri;
    return std::nullopt;
}

// Whether the declarations of `xml` already spell every listed namespace with its prefix
// (true), call for a rewrite (false), or make one unsafe (nothing).
std::optional<bool> namesAlreadyCanonical(std::string_view xml, const std::vector<NamespacePrefix>& canonical) {
    bool canonicalAlready = true;
    for (std::size_t at = xml.find("xmlns"); at != std::string_view::npos; at = xml.find("xmlns", at + 5)) {
        if (at == 0 || !isXmlSpace(xml[at - 1])) continue;
        std::size_t i = at + 5;
        std::string_view prefix;
        if (i < xml.size() && xml[i] == ':') {
            const std::size_t begin = ++i;
            while (i < xml.size() && isNameByte(static_cast<unsigned char>(xml[i]))) ++i;
            prefix = xml.substr(begin, i - begin);
        }
        while (i < xml.size() && isXmlSpace(xml[i])) ++i;
        if (i >= xml.size() || xml[i] != '=') continue;
        ++i;
        while (i < xml.size() && isXmlSpace(xml[i])) ++i;
        if (i >= xml.size() || (xml[i] != '"' && xml[i] != '\'')) continue;
        const std::size_t end = xml.find(xml[i], i + 1);
        if (end == std::string_view::npos) break;
        const std::string_view uri = xml.substr(i + 1, end - i - 1);
        const NamespacePrefix* listed = listedNamespace(canonical, uri);
        if (listed) {
            if (listed->prefix != prefix) canonicalAlready = false;
        } else if (listedPrefix(canonical, prefix)) {
            // A listed prefix bound to another namespace (the default one undeclared is fine).
            if (!(prefix.empty() && uri.empty())) return std::nullopt;
        }
    }
    return canonicalAlready;
}

}  // namespace

namespace detail {

Scanned scanAt(std::string_view xml, std::size_t at) {
    const Token token = tokenAt(xml, at);
    Scanned scanned;
    scanned.tag.name = token.name;
    scanned.tag.begin = token.begin;
    scanned.tag.end = std::max(token.end, at + 1);
    switch (token.kind) {
    case TokenKind::startTag:
        scanned.tag.kind = token.selfClosing ? Tag::Kind::empty : Tag::Kind::start;
        break;
    case TokenKind::endTag:
        scanned.tag.kind = Tag::Kind::end;
        break;
    case TokenKind::unterminated:
        scanned.unterminated = true;
        break;
    default:
        scanned.markupOnly = true;
        break;
    }
    return scanned;
}

}  // namespace detail

// ---- Readers

std::vector<Element> elements(std::string_view xml, std::string_view tag, EndTag endTag) {
    if (tag.empty()) return {};
    return endTag == EndTag::first ? firstEndElements(xml, tag) : matchingEndElements(xml, tag);
}

std::optional<Element> elementAt(std::string_view xml, std::size_t offset) {
    if (offset >= xml.size() || xml[offset] != '<') return std::nullopt;
    const Token start = tokenAt(xml, offset);
    if (start.kind != TokenKind::startTag) return std::nullopt;
    if (start.selfClosing) return Element{start.begin, start.end, start.end, start.end, true};
    std::size_t depth = 1;
    Tokens tokens(xml, start.end);
    while (auto token = tokens.next()) {
        if (token->kind == TokenKind::unterminated) break;
        if (token->name != start.name) continue;
        if (token->kind == TokenKind::startTag && !token->selfClosing) {
            ++depth;
        } else if (token->kind == TokenKind::endTag && --depth == 0) {
            return Element{start.begin, start.end, token->begin, token->end, false};
        }
    }
    return std::nullopt;
}

std::vector<std::string> completeBlocks(std::string_view xml, std::string_view tag) {
    std::vector<std::string> result;
    for (const Element& element : elements(xml, tag))
        if (!element.selfClosing) result.emplace_back(element.whole(xml));
    return result;
}

std::vector<std::string> blocks(std::string_view xml, std::string_view tag) {
    std::vector<std::string> result;
    for (const Element& element : elements(xml, tag))
        if (!element.selfClosing) result.emplace_back(element.inner(xml));
    return result;
}

std::vector<std::string> texts(std::string_view xml, const std::vector<std::string>& tags) {
    std::vector<std::string> result;
    for (const std::string& tag : tags)
        for (const std::string& inner : blocks(xml, tag)) result.push_back(unescape(inner));
    return result;
}

std::optional<std::string> attribute(std::string_view xml, std::string_view name) {
    if (name.empty()) return std::nullopt;
    std::optional<std::string> found;
    forEachAttribute(xml, [&](const TagAttribute& a) {
        if (a.name != name) return true;
        found = unescape(a.value);
        return false;
    });
    return found;
}

// ---- Well-formedness

std::optional<std::string> wellFormednessError(std::string_view xml) {
    std::size_t start = xml.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    for (std::size_t i = start; i < xml.size();) {
        const auto decoded = decodeUtf8(xml, i);
        if (!decoded) return "ill-formed UTF-8" + at(i);
        if (!isXmlChar(decoded->first)) return "character not allowed in XML" + at(i);
        i += decoded->second;
    }

    std::vector<std::string_view> open;
    bool rootSeen = false;
    std::size_t textBegin = start;
    Tokens tokens(xml, start);
    while (auto token = tokens.next()) {
        if (open.empty()) {
            if (!isBlank(xml, textBegin, token->begin)) return "text outside the root element" + at(textBegin);
        } else if (auto error = textError(xml, textBegin, token->begin)) {
            return error;
        }
        textBegin = token->end;
        switch (token->kind) {
        case TokenKind::unterminated:
            return "unterminated markup" + at(token->begin);
        case TokenKind::stray:
            return "\"<\" that begins no markup" + at(token->begin);
        case TokenKind::declaration:
            return "document type declaration" + at(token->begin);
        case TokenKind::comment: {
            const std::string_view body = xml.substr(token->begin + 4, token->end - token->begin - 7);
            if (body.find("--") != std::string_view::npos || body.ends_with("-"))
                return "\"--\" inside a comment" + at(token->begin);
            break;
        }
        case TokenKind::cdata:
            if (open.empty()) return "CDATA section outside the root element" + at(token->begin);
            break;
        case TokenKind::instruction: {
            std::size_t nameEnd = token->begin + 2;
            while (nameEnd < token->end - 2 && !isXmlSpace(xml[nameEnd])) ++nameEnd;
            const std::string target = text::lowercased(xml.substr(token->begin + 2, nameEnd - token->begin - 2));
            if (target.empty()) return "processing instruction without a target" + at(token->begin);
            if (target == "xml" && token->begin != start) return "misplaced XML declaration" + at(token->begin);
            break;
        }
        case TokenKind::startTag:
            if (auto error = startTagError(xml, *token)) return error;
            if (open.empty() && rootSeen) return "second root element" + at(token->begin);
            rootSeen = true;
            if (!token->selfClosing) open.push_back(token->name);
            break;
        case TokenKind::endTag:
            if (open.empty() || open.back() != token->name)
                return "unbalanced end tag `</" + std::string(token->name) + ">`" + at(token->begin);
            open.pop_back();
            break;
        }
    }
    if (!open.empty()) return "unclosed element `<" + std::string(open.back()) + ">`";
    if (!isBlank(xml, textBegin, xml.size())) return "text outside the root element" + at(textBegin);
    if (!rootSeen) return std::string("no root element");
    return std::nullopt;
}

// ---- Entities

std::string escape(std::string_view input) {
    std::string sanitized;
    if (!text::isValidUtf8(input)) {
        sanitized = text::sanitizeUtf8(input);
        input = sanitized;
    }
    std::string out;
    out.reserve(input.size() + input.size() / 8);
    for (std::size_t i = 0; i < input.size(); ++i) {
        const auto c = static_cast<unsigned char>(input[i]);
        switch (c) {
        case '&': out += "&amp;"; continue;
        case '<': out += "&lt;"; continue;
        case '>': out += "&gt;"; continue;
        case '"': out += "&quot;"; continue;
        case '\'': out += "&apos;"; continue;
        default: break;
        }
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') continue;
        // U+FFFE and U+FFFF (EF BF BE, EF BF BF) are no XML characters.
        if (c == 0xEF && i + 2 < input.size() && static_cast<unsigned char>(input[i + 1]) == 0xBF &&
            (static_cast<unsigned char>(input[i + 2]) & 0xFE) == 0xBE) {
            i += 2;
            continue;
        }
        out.push_back(static_cast<char>(c));
    }
    return out;
}

std::string unescape(std::string_view input) {
    static constexpr std::pair<std::string_view, char> kEntities[] = {
        {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}, {"&amp;", '&'}};
    std::string out;
    out.reserve(input.size());
    std::size_t i = 0;
    while (i < input.size()) {
        const std::size_t amp = input.find('&', i);
        if (amp == std::string_view::npos) {
            out.append(input.substr(i));
            break;
        }
        out.append(input.substr(i, amp - i));
        i = amp;
        bool replaced = false;
        for (const auto& [entity, character] : kEntities) {
            if (input.substr(i).starts_with(entity)) {
                out.push_back(character);
                i += entity.size();
                replaced = true;
                break;
            }
        }
        if (!replaced) {
            out.push_back('&');
            ++i;
        }
    }
    return out;
}

// ---- Text content

std::string textContent(std::string_view xml) {
    std::string out;
    out.reserve(xml.size());
    std::size_t textBegin = 0;
    Tokens tokens(xml);
    while (auto token = tokens.next()) {
        appendDecoded(out, xml.substr(textBegin, token->begin - textBegin));
        if (token->kind == TokenKind::cdata) out.append(xml.substr(token->begin + 9, token->end - token->begin - 12));
        if (token->kind == TokenKind::unterminated) return out;
        textBegin = token->end;
    }
    appendDecoded(out, xml.substr(std::min(textBegin, xml.size())));
    return out;
}

// ---- Namespaces

std::string canonicalNames(std::string_view xml, const std::vector<NamespacePrefix>& canonical) {
    const auto already = namesAlreadyCanonical(xml, canonical);
    if (!already || *already) return std::string(xml);

    std::vector<NamespaceDeclaration> declarations;
    std::size_t depth = 0;
    std::string out;
    out.reserve(xml.size() + xml.size() / 16);
    // The spelling of a qualified element name in the current scope.
    const auto renamed = [&](std::string_view name, bool element) -> std::string {
        const std::size_t colon = name.find(':');
        const std::string_view prefix = colon == std::string_view::npos ? std::string_view() : name.substr(0, colon);
        const std::string_view local = colon == std::string_view::npos ? name : name.substr(colon + 1);
        if (!element && prefix.empty()) return std::string(name);  // no namespace
        const auto uri = resolvePrefix(declarations, prefix);
        const NamespacePrefix* listed = uri ? listedNamespace(canonical, *uri) : nullptr;
        if (!listed || (!element && listed->prefix.empty())) return std::string(name);
        return listed->prefix.empty() ? std::string(local) : std::string(listed->prefix) + ":" + std::string(local);
    };
    std::size_t copied = 0;
    Tokens tokens(xml);
    while (auto token = tokens.next()) {
        if (token->kind == TokenKind::unterminated) break;
        if (token->kind == TokenKind::endTag) {
            out.append(xml.substr(copied, token->begin - copied));
            out += "</" + renamed(token->name, true) + ">";
            copied = token->end;
            while (!declarations.empty() && declarations.back().depth == depth) declarations.pop_back();
            if (depth) --depth;
            continue;
        }
        if (token->kind != TokenKind::startTag) continue;
        ++depth;
        const std::string_view tag = xml.substr(token->begin, token->end - token->begin);
        forEachAttribute(tag, [&](const TagAttribute& a) {
            if (const auto prefix = declaredPrefix(a.name)) declarations.push_back({depth, *prefix, a.value});
            return true;
        });
        out.append(xml.substr(copied, token->begin - copied));
        out += "<" + renamed(token->name, true);
        std::vector<std::string> written;
        std::size_t after = 1 + token->name.size();
        forEachAttribute(tag, [&](const TagAttribute& a) {
            std::vector<std::string> names;
            if (const auto prefix = declaredPrefix(a.name)) {
                const NamespacePrefix* listed = listedNamespace(canonical, a.value);
                if (!listed) names.emplace_back(a.name);
                else {
                    if (!prefix->empty() && listed->prefix.empty()) names.emplace_back(a.name);
                    names.push_back(listed->prefix.empty() ? std::string("xmlns") : "xmlns:" + std::string(listed->prefix));
                }
            } else {
                names.push_back(renamed(a.name, false));
            }
            for (const std::string& name : names) {
                if (std::find(written.begin(), written.end(), name) != written.end()) continue;
                written.push_back(name);
                out += ' ';
                out += name;
                out += '=';
                out += a.quote;
                out += a.value;
                out += a.quote;
            }
            after = a.end;
            return true;
        });
        // Whatever follows the last attribute (white space, "/>" or ">") as written.
        std::size_t rest = after;
        while (rest < tag.size() && isXmlSpace(tag[rest])) ++rest;
        out.append(tag.substr(rest));
        copied = token->end;
        if (token->selfClosing) {
            while (!declarations.empty() && declarations.back().depth == depth) declarations.pop_back();
            --depth;
        }
    }
    out.append(xml.substr(copied));
    return out;
}

namespace {

constexpr std::string_view kRelationshipsTransitional = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr std::string_view kRelationshipsStrict = "http://purl.oclc.org/ooxml/officeDocument/relationships";
constexpr std::string_view kMarkupCompatibility = "http://schemas.openxmlformats.org/markup-compatibility/2006";

}  // namespace

const std::vector<NamespacePrefix>& spreadsheetNamespaces() {
    static const std::vector<NamespacePrefix> names = {
        {"http://schemas.openxmlformats.org/spreadsheetml/2006/main", ""},
        {"http://purl.oclc.org/ooxml/spreadsheetml/main", ""},
        {kRelationshipsTransitional, "r"},
        {kRelationshipsStrict, "r"},
        {kMarkupCompatibility, "mc"},
    };
    return names;
}

const std::vector<NamespacePrefix>& wordNamespaces() {
    static const std::vector<NamespacePrefix> names = {
        {"http://schemas.openxmlformats.org/wordprocessingml/2006/main", "w"},
        {"http://purl.oclc.org/ooxml/wordprocessingml/main", "w"},
        {kRelationshipsTransitional, "r"},
        {kRelationshipsStrict, "r"},
        {kMarkupCompatibility, "mc"},
    };
    return names;
}

const std::vector<NamespacePrefix>& presentationNamespaces() {
    static const std::vector<NamespacePrefix> names = {
        {"http://schemas.openxmlformats.org/presentationml/2006/main", "p"},
        {"http://purl.oclc.org/ooxml/presentationml/main", "p"},
        {"http://schemas.openxmlformats.org/drawingml/2006/main", "a"},
        {"http://purl.oclc.org/ooxml/drawingml/main", "a"},
        {kRelationshipsTransitional, "r"},
        {kRelationshipsStrict, "r"},
        {kMarkupCompatibility, "mc"},
    };
    return names;
}

}  // namespace zorvy::office::OfficeXML
