#pragma once
// The XML text helpers shared by the Word, presentation and spreadsheet engines: a tag
// scanner over the text of a part (no XML parser: parts are built from templates and
// edited as text), entity escaping, a well-formedness check for edited parts, coercions of
// the model's JSON argument values, the package property parts every new document carries,
// and the step from an in-memory package to a file.
//
// All texts are UTF-8; every offset is a byte offset into the text searched, so results
// are always whole substrings of it. Pure functions, callable from any thread; only
// writePackage touches the file system.
#include "common/Environment.h"
#include "common/JSONText.h"
#include "office/MiniZip.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvy::office::OfficeXML {

// ---- Elements
//
// An element named T starts with "<T>" or with "<T" followed by XML white space, its
// attributes and ">" (so w:p never matches w:pPr); attribute values are read as quoted, so a
// ">" inside one does not end the tag. A start tag that ends in "/>" (with or without
// attributes: <w:br/>, <c r="B2" s="1"/>) is a complete empty element. An end tag is
// "</T>", white space allowed before the ">". Comments, CDATA sections, processing
// instructions and declarations are skipped: nothing inside them is an element.

struct Element {
    std::size_t begin = 0;         // the "<" of the start tag
    std::size_t contentBegin = 0;  // just after the start tag
    std::size_t contentEnd = 0;    // the "<" of the end tag; contentBegin for an empty element
    std::size_t end = 0;           // just after the end tag (after "/>" for an empty element)
    bool selfClosing = false;      // written as one tag ending in "/>"

    std::string_view whole(std::string_view xml) const { return xml.substr(begin, end - begin); }
    std::string_view startTag(std::string_view xml) const { return xml.substr(begin, contentBegin - begin); }
    std::string_view inner(std::string_view xml) const { return xml.substr(contentBegin, contentEnd - contentBegin); }
    bool operator==(const Element&) const = default;
};

// Which end tag closes an element.
enum class EndTag {
    first,     // the first end tag of that name after the start tag (nested elements of the
               // same name end the outer one at the inner one's end tag)
    matching,  // the end tag at the same depth; only outermost elements are listed
};

// Every element named `tag`, in document order, not overlapping one another; empty
// elements included (selfClosing). A start tag without a closing end tag is no element.
std::vector<Element> elements(std::string_view xml, std::string_view tag, EndTag endTag = EndTag::first);

// The element whose start tag begins at byte `offset`, closed by its matching end tag (same
// name, same depth); nothing when no start tag begins there or it is never closed.
std::optional<Element> elementAt(std::string_view xml, std::size_t offset);

// One tag of a part, as forEachTag() meets it.
struct Tag {
    enum class Kind { start, empty, end };
    Kind kind = Kind::start;
    std::string_view name;
    std::size_t begin = 0;  // the "<"
    std::size_t end = 0;    // just after the ">"
};
// Calls `each` with every start, empty-element and end tag of `xml` in document order until
// it returns false; comments, CDATA sections, instructions and declarations are skipped
// whole. One pass over the text.
template <typename Each>
void forEachTag(std::string_view xml, Each&& each);

// The whole text of each non-empty element named `tag` (EndTag::first), in document order.
std::vector<std::string> completeBlocks(std::string_view xml, std::string_view tag);
// The inner text of each non-empty element named `tag` (EndTag::first), in document order.
std::vector<std::string> blocks(std::string_view xml, std::string_view tag);
// blocks() of each tag in the order given, concatenated, each text unescaped.
std::vector<std::string> texts(std::string_view xml, const std::vector<std::string>& tags);
// The value of the first attribute `name` of `xml`, unescaped, in double or single quotes;
// nothing when absent. A text that begins with "<" is read as one start tag, any other text
// as an attribute list (`r="B2" s="1"`). Attributes are walked in order with their quoted
// values skipped whole, so `name="a r:id="` and `name='a r:id="x"'` hold no attribute r:id;
// the text is never searched for the name.
std::optional<std::string> attribute(std::string_view xml, std::string_view name);

// The character data of an XML fragment as a reader sees it: markup dropped (the text of
// nested elements kept), the five entities and numeric character references decoded, CDATA
// sections taken literally, comments and processing instructions dropped.
std::string textContent(std::string_view xml);

// ---- Namespaces
//
// The engines name elements and attributes with fixed prefixes (w:p, a:t, r:id; SpreadsheetML
// without one). A part may bind those namespaces to other prefixes (<x:c>, <ns0:p>) or use a
// default namespace; canonicalNames() rewrites such a part so that every element and
// attribute name of a listed namespace carries that namespace's prefix, scopes respected.

struct NamespacePrefix {
    std::string_view uri;
    std::string_view prefix;  // "" for the default namespace (elements only)
};

// `xml` with the names of the listed namespaces spelled with their prefixes; the text
// unchanged when it already is, or when a listed prefix is bound to a namespace of another
// name somewhere in it (then no spelling is safe). Namespace declarations are renamed with
// their names; a declaration of a namespace listed without prefix stays and also becomes
// the default one, so prefixed attributes stay bound.
std::string canonicalNames(std::string_view xml, const std::vector<NamespacePrefix>& canonical);

// The namespaces of the three engines with their prefixes: SpreadsheetML (no prefix),
// WordprocessingML (w), PresentationML (p), DrawingML (a), relationships (r), markup
// compatibility (mc); transitional and strict names alike.
const std::vector<NamespacePrefix>& spreadsheetNamespaces();
const std::vector<NamespacePrefix>& wordNamespaces();
const std::vector<NamespacePrefix>& presentationNamespaces();

// Nothing when `xml` is a well-formed XML document as the office parts are written: one
// root element, balanced tags, quoted and unique attributes, only the five named entities
// and numeric character references, only XML 1.0 characters in valid UTF-8, terminated
// comments, CDATA sections and processing instructions, no document type declaration.
// Otherwise the first problem found, naming its byte offset ("unbalanced end tag `</w:p>`
// at byte 120").
std::optional<std::string> wellFormednessError(std::string_view xml);

// ---- Entities

// & < > " ' replaced by &amp; &lt; &gt; &quot; &apos; (in that order). Characters XML 1.0
// forbids (C0 controls other than tab, line feed and carriage return, U+FFFE, U+FFFF) are
// dropped and ill-formed UTF-8 becomes U+FFFD, so the result is always valid character data.
std::string escape(std::string_view text);
// &lt; &gt; &quot; &apos; and finally &amp; replaced by their characters, so "&amp;lt;"
// gives "&lt;". Numeric references are left as they are. unescape(escape(x)) == x for every
// text of XML characters.
std::string unescape(std::string_view text);

// ---- Model values (a missing key is a null pointer)

// The member `key` of `object`, or null when `object` is no object or lacks the key.
const Json* member(const Json& object, std::string_view key);
// Missing and null: ""; a text unchanged; any other value its compact JSON text (an
// integer in decimal).
std::string string(const Json* value);
// An integer unchanged (saturated to the 64-bit range), another number truncated toward
// zero, a boolean 1 or 0; otherwise the string form parsed whole as a decimal integer with
// an optional sign; `fallback` for anything else.
std::int64_t integer(const Json* value, std::int64_t fallback);
// A boolean unchanged, a number true when not zero; otherwise the lower-cased string form:
// "1", "true", "yes", "on" / "0", "false", "no", "off"; `fallback` for anything else.
bool boolean(const Json* value, bool fallback);
// An array: string() of each element; anything else: empty.
std::vector<std::string> strings(const Json* value);
// An array: one row per element, the element's items when it is an array, else an empty
// row; anything else: empty.
std::vector<std::vector<Json>> rows(const Json* value);
// The string form without "#" and spaces at either end, upper-cased, when it is exactly six
// hexadecimal digits; `fallback` unchanged otherwise.
std::string color(const Json* value, const std::string& fallback);

// ---- Package parts

inline constexpr std::string_view kRootRelationshipsPart = "_rels/.rels";
inline constexpr std::string_view kCorePropertiesPart = "docProps/core.xml";
inline constexpr std::string_view kAppPropertiesPart = "docProps/app.xml";
inline constexpr std::string_view kRelationshipsContentType =
    "application/vnd.openxmlformats-package.relationships+xml";
inline constexpr std::string_view kCorePropertiesContentType =
    "application/vnd.openxmlformats-package.core-properties+xml";
inline constexpr std::string_view kAppPropertiesContentType =
    "application/vnd.openxmlformats-officedocument.extended-properties+xml";

// The root relationships part: rId1 the main document part `officeTarget` (written as
// given), rId2 the core properties, rId3 the extended properties.
std::string rootRelationships(std::string_view officeTarget);
// The core properties part: title and author escaped, last modified by "Zorvy AI",
// created and modified both `env`'s current time in UTC (2026-03-14T09:26:53Z).
std::string zuvaProperties(std::string_view title, std::string_view author,
                           const Environment& env = Environment::process());
// An existing core properties part with its modified time set to `env`'s current time in
// UTC and nothing else changed: the dcterms:modified element's text is replaced, or the
// element is added (declaring its own namespaces) at the end of the root element.
std::string withModifiedTime(std::string_view coreXml, const Environment& env = Environment::process());
// The extended properties part: the application name, AppVersion 1.0, then Slides and
// PresentationFormat "Widescreen" when a slide count is given, and TitlesOfParts with one
// empty title per sheet when a sheet count is given.
std::string appProperties(std::string_view application, std::optional<int> slides = std::nullopt,
                          std::optional<int> sheets = std::nullopt);

// ---- Package to file

// One ZIP entry per part, in ascending byte order of part names.
std::vector<MiniZip::Entry> entries(const Package& parts);
// Archives `parts` and replaces `path` with the archive in one atomic step through the
// hidden scratch file files::scratchPathFor(path) beside it (a journalled caller declares
// that path too); a failed write leaves the previous file as it was. Throws
// MiniZip::ArchiveWriteError or the write's std::filesystem::filesystem_error.
void writePackage(const Package& parts, const std::filesystem::path& path);

// The bytes of the package file at `path`. Throws OfficeError::unreadable.
std::string readPackageFile(const std::filesystem::path& path);
// Throws OfficeError::invalidCommand ("The edit was not saved because it would leave {part}
// malformed: {detail}.") for the first XML or relationship part of `after` that is new or
// changed against `before` and is not well formed.
void checkChangedParts(const Package& before, const Package& after);

// ---- Implementation of forEachTag

namespace detail {
// The tag that begins at `at` (which holds "<"), or, for other markup, its kind and end:
// kind is start/empty/end for a tag; `markupOnly` is set for comments, CDATA, instructions,
// declarations and stray "<"; `unterminated` when nothing after it can be read.
struct Scanned {
    Tag tag;
    bool markupOnly = false;
    bool unterminated = false;
};
Scanned scanAt(std::string_view xml, std::size_t at);
}  // namespace detail

template <typename Each>
void forEachTag(std::string_view xml, Each&& each) {
    std::size_t pos = 0;
    while (pos < xml.size()) {
        const std::size_t at = xml.find('<', pos);
        if (at == std::string_view::npos) return;
        const detail::Scanned scanned = detail::scanAt(xml, at);
        if (scanned.unterminated) return;
        pos = scanned.tag.end;
        if (!scanned.markupOnly && !each(scanned.tag)) return;
    }
}

}  // namespace zorvy::office::OfficeXML
