#pragma once
// The Word engine: new .docx packages assembled from fixed templates and per-block XML
// fragments, the plain text of an existing package, and precise edits of an existing file.
// No XML parser: parts are read and changed as text with the OfficeXML scanner.
//
// Pure functions over their arguments, callable from any thread; only edit() touches the
// file system (one read, one atomic replace).
#include "common/Environment.h"
#include "common/JSONText.h"
#include "office/MiniZip.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvy::office::OfficeWordEngine {

// One block of a new document's body, in document order.
struct Block {
    enum class Kind { paragraph, list, table, pageBreak };
    Kind kind = Kind::paragraph;
    // paragraph
    std::string text;
    std::string style;
    bool bold = false;
    bool italic = false;
    std::string alignment;
    // list
    std::vector<std::string> items;
    bool numbered = false;
    // table
    std::vector<std::string> headers;
    std::vector<std::vector<std::string>> rows;

    static Block paragraph(std::string text, std::string style, bool bold = false, bool italic = false,
                           std::string alignment = {});
    static Block list(std::vector<std::string> items, bool numbered);
    static Block table(std::vector<std::string> headers, std::vector<std::vector<std::string>> rows);
    static Block pageBreak();
};

// The resolved title, author and body blocks of a new document.
struct Document {
    std::string title;
    std::string author;
    std::vector<Block> blocks;
};

// Text split at every line-break character (LF, VT, FF, CR, U+0085, U+2028, U+2029), each
// one a separator of its own; always at least one (possibly empty) line.
std::vector<std::string> splitLines(std::string_view text);

// The content the model authored (a JSON object of sections, or anything else as plain
// text; null for no content) to title, author and blocks.
Document document(const Json* content, const std::string& fallbackTitle, const std::string& fallbackAuthor);
// The blocks of one section object, in order.
std::vector<Block> blocks(const Json& section);
std::string blockXML(const Block& block);
std::string paragraphXML(std::string_view text, std::string_view style, bool bold, bool italic,
                         std::string_view alignment, std::optional<int> numberingID = std::nullopt);
std::string tableXML(const std::vector<std::string>& headers, const std::vector<std::vector<std::string>>& rows);

// The bytes of a complete new nine-part package. `env` gives the property times.
std::string create(const Json* content, const std::string& title, const std::string& author,
                   const Environment& env = Environment::process());

// How deep paragraphs may nest inside one another (through text boxes) in a document the
// engine reads or edits; deeper nesting is refused.
inline constexpr std::size_t kMaxParagraphNesting = 32;

// The plain text of a package: one line per paragraph that holds text or a break, joined
// with line feeds; a tab reads as a tab and a line break (w:br, w:cr) as a line feed, page
// and column breaks as nothing. A paragraph holding a text box is one line of its own text
// (before and after the box); the box's paragraphs follow as lines of their own. Of
// alternative content (mc:AlternateContent) only the choice is read, never the fallback.
// Elements are read by namespace, whatever their prefix. One pass over the part. Throws
// OfficeTools::OfficeError unreadable with `path` when word/document.xml is missing, and
// invalidCommand when paragraphs nest deeper than kMaxParagraphNesting.
std::string read(const Package& entries, const std::string& path);

// ---- Edits

// Applies `command` (trimmed, lower-cased by the caller) with its `arguments` object to the
// .docx file at `path` and rewrites the file atomically. Every part the command changed is
// checked for well-formedness first; any failure throws before the file is touched
// (OfficeTools::OfficeError, MiniZip::ArchiveError, or the write's error). Answers what the
// caller's report should add ("2 occurrences replaced" for replace_text), else nothing.
std::string edit(const std::filesystem::path& path, const std::string& command, const Json& arguments,
                 const Environment& env = Environment::process());

// Inserts block XML at the end of the body content: before the body's own (last) section
// properties, or before </w:body>; in a text without a body, before the first <w:sectPr.
// Throws OfficeTools::OfficeError invalidCommand when the text has neither.
void insert(std::string_view xml, std::string& document);

struct Replacement {
    std::string document;
    int count = 0;   // occurrences replaced
    int hidden = 0;  // of them, those inside alternative content (mc:Fallback) readers do not show
};
// Every occurrence of `oldText` (plain text) in the text of the w:t elements replaced by
// `newText`. Occurrences are found in the stored (escaped) text, none beginning or ending
// inside an entity or character reference; the texts of one paragraph that only run markup
// separates are read as one, so an occurrence split over formatted runs is found: the new
// text goes where it begins, and the rest of it leaves the runs it stood in. Tabs, breaks,
// fields, drawings, hyperlinks and nested paragraphs end such a text.
Replacement replaceTextNodes(std::string_view document, std::string_view oldText, std::string_view newText);

// In the escaped text `haystack`, every non-overlapping occurrence of the escaped `needle`
// that neither begins nor ends inside an entity or character reference replaced by
// `replacement`; the number replaced. Shared with the presentation engine.
int replaceOutsideReferences(std::string& haystack, std::string_view needle, std::string_view replacement);

// A non-negative whole number from an integer, a whole number or a decimal text; nothing
// for anything else (booleans included).
std::optional<std::size_t> validParagraphIndex(const Json* value);

// Writes the header (set_header) or footer (set_footer) text into the part the section's
// default reference names, or into the first free headerN.xml / footerN.xml which it wires
// in (reference, relationship, content type). Throws invalidCommand when the document has
// neither section properties nor a body.
void setHeaderOrFooter(const std::string& command, std::string_view text, bool pageNumbers, std::string& document,
                       Package& entries);

}  // namespace zorvy::office::OfficeWordEngine
