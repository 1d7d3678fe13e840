// The Word writer (content to blocks, blocks to XML, the fixed parts) and the Word reader.
#include "office/OfficeWordEngine.h"

#include "common/Text.h"
#include "office/OfficeError.h"
#include "office/OfficeXML.h"

#include <algorithm>

namespace zorvy::office::OfficeWordEngine {

namespace {

constexpr std::string_view kWordDeclaration = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)";
constexpr std::string_view kWordMainNamespace = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
// Shared by both directions: create() stores the body under this key and read() looks it up there.
// The content-type override spells the same path with a leading slash, so changing one means
// changing both.
constexpr std::string_view kWordDocumentPart = "word/document.xml";

std::string wordLower(std::string_view s) { return text::lowercased(s); }

// Each matching code point is a break of its own. The set reaches past LF and CR to vertical tab,
// form feed, NEL and the two Unicode separators. Vertical tab and form feed are not legal
// characters in XML 1.0, so treating them as breaks also keeps them out of the written text.
bool isWordLineBreak(char32_t c) {
    return c == 0x0A || c == 0x0B || c == 0x0C || c == 0x0D || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// The package's type table. Relationship parts are covered by their extension, and each other part
// that create() stores has an Override here. A part added to create() needs its own line, or it
// falls back to plain application/xml and Word does not know what it is.
std::string wordContentTypesXML() {
    std::string xml(kWordDeclaration);
    xml += R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)";
    xml += R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)";
    xml += R"(<Default Extension="xml" ContentType="application/xml"/>)";
    xml += R"(<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>)";
    xml += R"(<Override PartName="/word/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml"/>)";
    xml += R"(<Override PartName="/word/numbering.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.numbering+xml"/>)";
    xml += R"(<Override PartName="/word/settings.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.settings+xml"/>)";
    xml += R"(<Override PartName="/docProps/core.xml" ContentType="application/vnd.openxmlformats-package.core-properties+xml"/>)";
    xml += R"(<Override PartName="/docProps/app.xml" ContentType="application/vnd.openxmlformats-officedocument.extended-properties+xml"/>)";
    xml += "</Types>";
    return xml;
}

// Targets are relative to the folder of the main part, so "styles.xml" means word/styles.xml. They
// have to match the keys under which create() stores these parts.
std::string wordDocumentRelationshipsXML() {
    std::string xml(kWordDeclaration);
    xml += R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)";
    xml += R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>)";
    xml += R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/numbering" Target="numbering.xml"/>)";
    xml += R"(<Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/settings" Target="settings.xml"/>)";
    xml += "</Relationships>";
    return xml;
}

// Defines the style ids that the block code refers to by name: Normal, Title, Heading1 to
// Heading3, ListParagraph and TableGrid. Renaming an id here without changing blocks(),
// document(), paragraphXML(), tableXML() and blockXML() leaves paragraphs or tables pointing at a
// style that does not exist.
std::string wordStylesXML() {
    std::string xml(kWordDeclaration);
    xml += R"(<w:styles xmlns:w=")" + std::string(kWordMainNamespace) + R"(">)";
    const auto line = [&xml](std::string_view child) { xml += "\n  "; xml += child; };
    // Font sizes are in half-points and paragraph spacing in twentieths of a point: 22 is 11 pt
    // text, and 100 is 5 pt after each paragraph. With the "auto" rule the line height counts in
    // 240ths of a line, so 276 is 1.15 lines.
    line(R"(<w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:ascii="Aptos" w:hAnsi="Aptos"/><w:sz w:val="22"/><w:szCs w:val="22"/></w:rPr></w:rPrDefault><w:pPrDefault><w:pPr><w:spacing w:after="100" w:line="276" w:lineRule="auto"/></w:pPr></w:pPrDefault></w:docDefaults>)");
    line(R"(<w:style w:type="paragraph" w:default="1" w:styleId="Normal"><w:name w:val="Normal"/><w:qFormat/></w:style>)");
    line(R"(<w:style w:type="paragraph" w:styleId="Title"><w:name w:val="Title"/><w:basedOn w:val="Normal"/><w:next w:val="Normal"/><w:qFormat/><w:pPr><w:spacing w:before="240" w:after="240"/><w:jc w:val="center"/></w:pPr><w:rPr><w:b/><w:color w:val="17365D"/><w:sz w:val="40"/></w:rPr></w:style>)");
    // Outline levels count from zero, so Heading1 has level 0 and Heading3 has level 2. They are
    // what places the headings in Word's navigation pane and tables of contents.
    line(R"(<w:style w:type="paragraph" w:styleId="Heading1"><w:name w:val="heading 1"/><w:basedOn w:val="Normal"/><w:next w:val="Normal"/><w:qFormat/><w:pPr><w:keepNext/><w:spacing w:before="300" w:after="120"/><w:outlineLvl w:val="0"/></w:pPr><w:rPr><w:b/><w:color w:val="17365D"/><w:sz w:val="32"/></w:rPr></w:style>)");
    line(R"(<w:style w:type="paragraph" w:styleId="Heading2"><w:name w:val="heading 2"/><w:basedOn w:val="Normal"/><w:next w:val="Normal"/><w:qFormat/><w:pPr><w:keepNext/><w:spacing w:before="240" w:after="100"/><w:outlineLvl w:val="1"/></w:pPr><w:rPr><w:b/><w:color w:val="2F5597"/><w:sz w:val="28"/></w:rPr></w:style>)");
    line(R"(<w:style w:type="paragraph" w:styleId="Heading3"><w:name w:val="heading 3"/><w:basedOn w:val="Normal"/><w:next w:val="Normal"/><w:qFormat/><w:pPr><w:keepNext/><w:spacing w:before="200" w:after="80"/><w:outlineLvl w:val="2"/></w:pPr><w:rPr><w:b/><w:color w:val="4472C4"/><w:sz w:val="24"/></w:rPr></w:style>)");
    line(R"(<w:style w:type="paragraph" w:styleId="ListParagraph"><w:name w:val="List Paragraph"/><w:basedOn w:val="Normal"/><w:pPr><w:ind w:left="720" w:hanging="360"/></w:pPr></w:style>)");
    line(R"(<w:style w:type="table" w:styleId="TableGrid"><w:name w:val="Table Grid"/><w:tblPr><w:tblBorders><w:top w:val="single" w:sz="4" w:color="B4C6E7"/><w:left w:val="single" w:sz="4" w:color="B4C6E7"/><w:bottom w:val="single" w:sz="4" w:color="B4C6E7"/><w:right w:val="single" w:sz="4" w:color="B4C6E7"/><w:insideH w:val="single" w:sz="4" w:color="D9E2F3"/><w:insideV w:val="single" w:sz="4" w:color="D9E2F3"/></w:tblBorders></w:tblPr></w:style>)");
    xml += "\n</w:styles>";
    return xml;
}

// Two one-level list formats and the two ids that paragraphs use to reach them. Paragraphs refer
// to a w:num, never directly to a w:abstractNum, and the schema wants the abstract definitions
// first.
std::string wordNumberingXML() {
    std::string xml(kWordDeclaration);
    xml += R"(<w:numbering xmlns:w=")" + std::string(kWordMainNamespace) + R"(">)";
    xml += "\n  ";
    xml += R"(<w:abstractNum w:abstractNumId="0"><w:multiLevelType w:val="singleLevel"/><w:lvl w:ilvl="0"><w:start w:val="1"/><w:numFmt w:val="bullet"/><w:lvlText w:val="•"/><w:lvlJc w:val="left"/><w:pPr><w:tabs><w:tab w:val="num" w:pos="720"/></w:tabs><w:ind w:left="720" w:hanging="360"/></w:pPr><w:rPr><w:rFonts w:ascii="Arial" w:hAnsi="Arial"/></w:rPr></w:lvl></w:abstractNum>)";
    xml += "\n  ";
    xml += R"(<w:abstractNum w:abstractNumId="1"><w:multiLevelType w:val="singleLevel"/><w:lvl w:ilvl="0"><w:start w:val="1"/><w:numFmt w:val="decimal"/><w:lvlText w:val="%1."/><w:lvlJc w:val="left"/><w:pPr><w:tabs><w:tab w:val="num" w:pos="720"/></w:tabs><w:ind w:left="720" w:hanging="360"/></w:pPr></w:lvl></w:abstractNum>)";
    xml += "\n  ";
    // The link to blockXML(): numId 1 leads to abstract 0, the bullets, and numId 2 to abstract 1,
    // the decimals shown as "1.", "2." and so on. The numbers passed there must stay in step with
    // these.
    xml += R"(<w:num w:numId="1"><w:abstractNumId w:val="0"/></w:num><w:num w:numId="2"><w:abstractNumId w:val="1"/></w:num>)";
    xml += "\n</w:numbering>";
    return xml;
}

std::string wordSettingsXML() {
    std::string xml(kWordDeclaration);
    xml += R"(<w:settings xmlns:w=")" + std::string(kWordMainNamespace) + R"(">)";
    xml += R"(<w:zoom w:percent="100"/><w:defaultTabStop w:val="720"/><w:characterSpacingControl w:val="doNotCompress"/><w:compat/><w:decimalSymbol w:val="."/><w:listSeparator w:val=","/>)";
    xml += "</w:settings>";
    return xml;
}

// One Normal paragraph per line. Blank lines become empty paragraphs, and an empty body still
// gives one, because splitLines() returns at least one line.
std::vector<Block> wordPlainTextBlocks(std::string_view body) {
    std::vector<Block> result;
    for (std::string& line : splitLines(body)) result.push_back(Block::paragraph(std::move(line), "Normal"));
    return result;
}

// All or nothing: one element that is not an object rejects the whole array. An empty array
// passes, which does no harm because the caller then loops over nothing.
bool wordIsObjectArray(const Json* value) {
    if (!value || !value->is_array()) return false;
    return std::all_of(value->begin(), value->end(), [](const Json& e) { return e.is_object(); });
}

// The lines of a document part (canonical names), in the order of the paragraphs' start
// tags, joined by line feeds. One pass: a stack of the open paragraphs, each with the slot of
// its line; whenever no paragraph is open every slot is final and joins the text, so what is
// held beside the text is one outermost paragraph's lines, never one slot per paragraph of
// the part.
std::string wordText(std::string_view xml) {
    // The slot is an index and not a pointer, because slots can reallocate when a nested paragraph
    // adds its own line.
    struct Open {
        std::size_t slot;
        bool hasBreak = false;
    };
    // A disengaged slot is a paragraph that closed without content. It stays in place so that the
    // indices of later slots and of open paragraphs remain right. Slots of open paragraphs are
    // engaged throughout.
    std::vector<std::optional<std::string>> slots;
    std::vector<Open> open;
    std::string out;
    // A separate flag, since an empty text does not prove that no line was written. A first
    // paragraph holding only a page break gives an empty line, so with "A" after it the result is
    // "\nA".
    bool first = true;
    // Appends the surviving lines in slot order and empties the list. The argument marks slots to
    // leave out; it may be shorter than the list, and an empty one leaves out nothing.
    const auto flush = [&](const std::vector<bool>& unclosed) {
        for (std::size_t i = 0; i < slots.size(); ++i) {
            if (!slots[i] || (i < unclosed.size() && unclosed[i])) continue;
            if (!first) out += '\n';
            out += *slots[i];
            first = false;
        }
        slots.clear();
    };
    // Fallback content repeats in an older form what the mc:Choice beside it already holds, so
    // reading both would double the text. Paragraph properties can hold w:tab elements that define
    // tab stops, which would otherwise be read as tab characters.
    std::string_view skipped;  // the element whose content is not read (mc:Fallback, w:pPr)
    std::size_t skippedDepth = 0;
    std::size_t textBegin = std::string_view::npos;
    // Text goes to the innermost open paragraph. The pointer is valid only until slots changes, so
    // it is fetched anew for each tag, after the paragraph tags have been dealt with.
    const auto current = [&]() -> std::string* { return open.empty() ? nullptr : &*slots[open.back().slot]; };
    // A break counts for the enclosing paragraphs too, so an outer paragraph whose only content is
    // a nested one with a page break is still kept as an empty line.
    const auto markBreak = [&] {
        for (Open& paragraph : open) paragraph.hasBreak = true;
    };
    OfficeXML::forEachTag(xml, [&](const OfficeXML::Tag& tag) {
        using Kind = OfficeXML::Tag::Kind;
        // Until the skipped element closes, only tags of its own name matter. Counting nested ones
        // keeps an inner end tag from ending the skip early: start, start, end, end runs the depth
        // 1, 2, 1, 0.
        if (!skipped.empty()) {
            if (tag.name == skipped && tag.kind == Kind::start) ++skippedDepth;
            if (tag.name == skipped && tag.kind == Kind::end && --skippedDepth == 0) skipped = {};
            return true;
        }
        if (tag.name == "mc:Fallback" || tag.name == "w:pPr") {
            // A self-closing element has no content and no end tag. Starting a skip on one would
            // swallow the rest of the document.
            if (tag.kind == Kind::start) {
                skipped = tag.name;
                skippedDepth = 1;
            }
            return true;
        }
        if (tag.name == "w:p") {
            if (tag.kind == Kind::start) {
                // Checked before the push, so the stack never holds more than the limit. Going
                // over it fails the whole read instead of returning part of the text.
                if (open.size() >= kMaxParagraphNesting) {
                    throw OfficeTools::OfficeError::invalidCommand(
                        "The Word document nests paragraphs more than " + std::to_string(kMaxParagraphNesting) +
                        " levels deep, which Zorvy does not read.");
                }
                // The slot is taken at the start tag, which is what puts lines in start-tag order.
                // An outer paragraph with "A", a nested "B" and then "C" gives "AC" in slot 0 and
                // "B" in slot 1, so the text reads "AC\nB".
                slots.emplace_back(std::string());
                open.push_back({slots.size() - 1});
            } else if (tag.kind == Kind::end && !open.empty()) {
                const Open closed = open.back();
                open.pop_back();
                // Paragraphs without text or a break leave no line. The last slot can simply be
                // removed, since every paragraph still open has a lower index; an earlier one is
                // only reset, so that the slots after it do not shift.
                if (slots[closed.slot]->empty() && !closed.hasBreak) {
                    if (closed.slot + 1 == slots.size()) slots.pop_back();
                    else slots[closed.slot].reset();
                }
                if (open.empty()) flush({});
            }
            // Any paragraph tag abandons a text element that is still open, so a stretch of text
            // can never run across a paragraph boundary and take markup along with it.
            textBegin = std::string_view::npos;
            return true;
        }
        std::string* line = current();
        if (tag.name == "w:t") {
            if (tag.kind == Kind::start) textBegin = tag.end;
            // The text is cut from the raw XML between the two tags and then decoded. An end tag
            // without a recorded start is ignored, and text outside any paragraph is dropped.
            if (tag.kind == Kind::end && textBegin != std::string_view::npos) {
                if (line) *line += OfficeXML::textContent(xml.substr(textBegin, tag.begin - textBegin));
                textBegin = std::string_view::npos;
            }
        } else if (tag.kind != Kind::end && line) {
            if (tag.name == "w:tab") {
                *line += '\t';
            } else if (tag.name == "w:br" || tag.name == "w:cr") {
                // Marked for every kind of break. Page and column breaks add no character, so this
                // mark alone keeps a paragraph that holds nothing else.
                markBreak();
                const std::string type =
                    tag.name == "w:br" ? OfficeXML::attribute(xml.substr(tag.begin, tag.end - tag.begin), "w:type").value_or("")
                                       : std::string();
                if (type != "page" && type != "column") *line += '\n';
            }
        }
        return true;
    });
    // Paragraphs never closed are no paragraphs.
    std::vector<bool> unclosed(slots.size(), false);
    // Drops only the paragraphs that are themselves still open at the end of the part. Nested ones
    // that did close inside them keep their lines.
    for (const Open& paragraph : open) unclosed[paragraph.slot] = true;
    flush(unclosed);
    return out;
}

}  // namespace

// This factory and the three below set the kind together with the fields that blockXML() reads for
// that kind; other fields keep their defaults.
Block Block::paragraph(std::string text, std::string style, bool bold, bool italic, std::string alignment) {
    Block b;
    b.kind = Kind::paragraph;
    b.text = std::move(text);
    b.style = std::move(style);
    b.bold = bold;
    b.italic = italic;
    b.alignment = std::move(alignment);
    return b;
}

Block Block::list(std::vector<std::string> items, bool numbered) {
    Block b;
    b.kind = Kind::list;
    b.items = std::move(items);
    b.numbered = numbered;
    return b;
}

Block Block::table(std::vector<std::string> headers, std::vector<std::vector<std::string>> rows) {
    Block b;
    b.kind = Kind::table;
    b.headers = std::move(headers);
    b.rows = std::move(rows);
    return b;
}

Block Block::pageBreak() {
    Block b;
    b.kind = Kind::pageBreak;
    return b;
}

// Returns one line more than there are breaks, so the result is never empty: "a\n\nb\n" gives "a",
// "", "b" and "", and empty input gives a single empty line. Working on code points lets the
// multi-byte breaks such as U+2028 be compared as single values.
std::vector<std::string> splitLines(std::string_view input) {
    std::vector<std::string> lines(1);
    const std::u32string code = text::toUtf32(input);
    std::size_t start = 0;
    for (std::size_t i = 0; i < code.size(); ++i) {
        if (!isWordLineBreak(code[i])) continue;
        lines.back() = text::fromUtf32(std::u32string_view(code).substr(start, i - start));
        lines.emplace_back();
        start = i + 1;
    }
    // The rest after the last break. When the input ends in a break, start equals the length,
    // which substr accepts and answers with an empty view.
    lines.back() = text::fromUtf32(std::u32string_view(code).substr(start));
    return lines;
}

Document document(const Json* content, const std::string& fallbackTitle, const std::string& fallbackAuthor) {
    Document doc;
    if (content && content->is_object()) {
        doc.title = OfficeXML::string(OfficeXML::member(*content, "title"));
        // The fallbacks replace an empty value as well as a missing one, and the result feeds both
        // the Title paragraph and the core properties.
        if (doc.title.empty()) doc.title = fallbackTitle;
        doc.author = OfficeXML::string(OfficeXML::member(*content, "author"));
        if (doc.author.empty()) doc.author = fallbackAuthor;
        if (!doc.title.empty()) doc.blocks.push_back(Block::paragraph(doc.title, "Title", false, false, "center"));
        // Both keys are read, and "blocks" comes before "sections" whatever their order in the
        // JSON. A list that fails the object check is passed over as a whole.
        for (const char* key : {"blocks", "sections"}) {
            const Json* list = OfficeXML::member(*content, key);
            if (!wordIsObjectArray(list)) continue;
            for (const Json& section : *list)
                for (Block& block : blocks(section)) doc.blocks.push_back(std::move(block));
        }
        if (doc.blocks.empty()) {
            if (const Json* body = OfficeXML::member(*content, "text")) doc.blocks = wordPlainTextBlocks(OfficeXML::string(body));
        }
        return doc;
    }
    // Content that is not an object is treated as plain text. The title then goes only into the
    // document properties, with no Title paragraph in the body.
    doc.title = fallbackTitle;
    doc.author = fallbackAuthor;
    doc.blocks = wordPlainTextBlocks(OfficeXML::string(content));
    return doc;
}

// One section can yield several blocks, in a fixed order that does not depend on the order of its
// keys: heading or text, extra paragraphs, bullets, numbered items, table, page break. The type is
// compared in lower case, and it mostly decides where to look when a specific key is absent.
std::vector<Block> blocks(const Json& section) {
    std::vector<Block> result;
    const auto get = [&section](const char* key) { return OfficeXML::member(section, key); };
    const std::string type = wordLower(OfficeXML::string(get("type")));

    const Json* heading = get("heading");
    if (!heading && type == "heading") heading = get("text");
    if (heading) {
        // Only three heading styles exist, so the level is forced into 1 to 3: 0 becomes Heading1
        // and 7 becomes Heading3. Without a level it is 1.
        const std::int64_t level = std::clamp<std::int64_t>(OfficeXML::integer(get("level"), 1), 1, 3);
        result.push_back(Block::paragraph(OfficeXML::string(heading), "Heading" + std::to_string(level)));
    } else if (type == "paragraph" || get("text")) {
        std::string style = OfficeXML::string(get("style"));
        if (style.empty()) style = "Normal";
        result.push_back(Block::paragraph(OfficeXML::string(get("text")), std::move(style),
                                          OfficeXML::boolean(get("bold"), false),
                                          OfficeXML::boolean(get("italic"), false),
                                          OfficeXML::string(get("alignment"))));
    }
    for (std::string& text : OfficeXML::strings(get("paragraphs"))) result.push_back(Block::paragraph(std::move(text), "Normal"));

    const auto list = [&](const char* key, bool numbered) {
        const Json* value = get(key);
        // Lets a section of type "bullets" or "numbered" carry its entries under "items". The
        // specific key wins when both are present.
        if (!value && type == key) value = get("items");
        std::vector<std::string> items = OfficeXML::strings(value);
        if (!items.empty()) result.push_back(Block::list(std::move(items), numbered));
    };
    list("bullets", false);
    list("numbered", true);

    if (type == "table" || get("table") || get("rows")) {
        const Json* tableValue = get("table");
        // The table data may sit in a nested "table" object or directly in the section. The choice
        // is made once, so headers and rows always come from the same place.
        const Json& source = tableValue && tableValue->is_object() ? *tableValue : section;
        std::vector<std::string> headers = OfficeXML::strings(OfficeXML::member(source, "headers"));
        std::vector<std::vector<std::string>> rows;
        for (const std::vector<Json>& row : OfficeXML::rows(OfficeXML::member(source, "rows"))) {
            std::vector<std::string> cells;
            for (const Json& cell : row) cells.push_back(OfficeXML::string(&cell));
            rows.push_back(std::move(cells));
        }
        if (!headers.empty() || !rows.empty()) result.push_back(Block::table(std::move(headers), std::move(rows)));
    }
    if (type == "page_break" || OfficeXML::boolean(get("page_break"), false)) result.push_back(Block::pageBreak());
    return result;
}

std::string paragraphXML(std::string_view text, std::string_view style, bool bold, bool italic,
                         std::string_view alignment, std::optional<int> numberingID) {
    // Every paragraph names a style, with Normal standing in for an empty one. The id is escaped
    // because it can come straight from the content's "style" value.
    std::string xml = "<w:p><w:pPr><w:pStyle w:val=\"";
    xml += style.empty() ? std::string("Normal") : OfficeXML::escape(style);
    xml += "\"/>";
    std::string align = wordLower(alignment);
    // WordprocessingML calls justified text "both". Any value outside the four accepted ones
    // writes no alignment, which leaves it to the style; a Title paragraph then still centres.
    if (align == "justify") align = "both";
    if (align == "left" || align == "center" || align == "right" || align == "both")
        xml += "<w:jc w:val=\"" + align + "\"/>";
    if (numberingID)
        xml += "<w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"" + std::to_string(*numberingID) + "\"/></w:numPr>";
    xml += "</w:pPr>";
    std::string runProperties;
    if (bold) runProperties += "<w:b/>";
    if (italic) runProperties += "<w:i/>";
    // A line feed inside w:t would not show as a new line in Word, so each line gets its own run
    // with a break run between: "a\nb" becomes run "a", break, run "b". wordText() turns that
    // break back into a line feed.
    const std::vector<std::string> lines = splitLines(text);
    for (std::size_t k = 0; k < lines.size(); ++k) {
        if (k > 0) xml += "<w:r><w:br/></w:r>";
        xml += "<w:r>";
        // Formatting belongs to a run and does not carry over to the next, so bold and italic are
        // repeated for each line.
        if (!runProperties.empty()) xml += "<w:rPr>" + runProperties + "</w:rPr>";
        // Without xml:space="preserve" Word drops spaces at the start and end of the text.
        xml += "<w:t xml:space=\"preserve\">" + OfficeXML::escape(lines[k]) + "</w:t></w:r>";
    }
    xml += "</w:p>";
    return xml;
}

std::string tableXML(const std::vector<std::string>& headers, const std::vector<std::vector<std::string>>& rows) {
    // Borrows the header and data rows instead of copying them, so both can be walked as one list.
    // The pointers are good only while the arguments live.
    std::vector<const std::vector<std::string>*> all;
    if (!headers.empty()) all.push_back(&headers);
    for (const auto& row : rows) all.push_back(&row);
    std::size_t columns = 1;
    if (!all.empty()) {
        columns = 0;
        // The widest row sets the column count, and shorter rows are filled up with empty cells:
        // two headers with rows of three and one cells give three columns throughout.
        for (const auto* row : all) columns = std::max(columns, row->size());
    }
    std::string xml = R"(<w:tbl><w:tblPr><w:tblStyle w:val="TableGrid"/><w:tblW w:w="0" w:type="auto"/><w:tblLook w:val="04A0" w:firstRow="1" w:lastRow="0" w:firstColumn="1" w:lastColumn="0" w:noHBand="0" w:noVBand="1"/></w:tblPr><w:tblGrid>)";
    for (std::size_t c = 0; c < columns; ++c) xml += R"(<w:gridCol w:w="2400"/>)";
    xml += "</w:tblGrid>";
    for (std::size_t r = 0; r < all.size(); ++r) {
        // The first row is a header only if headers were given; otherwise it is ordinary data and
        // gets neither shading nor bold.
        const bool header = r == 0 && !headers.empty();
        xml += "<w:tr>";
        for (std::size_t c = 0; c < columns; ++c) {
            xml += R"(<w:tc><w:tcPr><w:tcW w:w="2400" w:type="dxa"/>)";
            if (header) xml += R"(<w:shd w:fill="D9EAF7"/>)";
            xml += "</w:tcPr>";
            const std::string cell = c < all[r]->size() ? (*all[r])[c] : std::string();
            // Word requires a paragraph in every table cell. paragraphXML() writes one even for
            // empty text, so padded cells stay valid.
            xml += paragraphXML(cell, "Normal", header, false, "");
            xml += "</w:tc>";
        }
        xml += "</w:tr>";
    }
    xml += "</w:tbl>";
    return xml;
}

std::string blockXML(const Block& block) {
    switch (block.kind) {
    case Block::Kind::paragraph:
        return paragraphXML(block.text, block.style, block.bold, block.italic, block.alignment);
    case Block::Kind::list: {
        std::string xml;
        // A list has no element of its own in WordprocessingML. Each item is a paragraph that
        // points to a numbering id, 2 for numbered and 1 for bullets, as wordNumberingXML()
        // defines them.
        for (const std::string& item : block.items)
            xml += paragraphXML(item, "ListParagraph", false, false, "", block.numbered ? 2 : 1);
        return xml;
    }
    case Block::Kind::table:
        return tableXML(block.headers, block.rows);
    case Block::Kind::pageBreak:
        // Leaves the switch for the shared return below, so that every path returns a value.
        break;
    }
    return R"(<w:p><w:r><w:br w:type="page"/></w:r></w:p>)";
}

std::string create(const Json* content, const std::string& title, const std::string& author, const Environment& env) {
    const Document doc = document(content, title, author);
    std::string body(kWordDeclaration);
    body += R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><w:body>)";
    for (const Block& block : doc.blocks) body += blockXML(block);
    // The section properties must be the last child of the body. Sizes are in twentieths of a
    // point, 1440 to the inch: 12240 by 15840 is US Letter, 8.5 by 11 inches, and 1080 is a margin
    // of 0.75 inch.
    body += R"(<w:sectPr><w:pgSz w:w="12240" w:h="15840"/><w:pgMar w:top="1080" w:right="1080" w:bottom="1080" w:left="1080" w:header="720" w:footer="720" w:gutter="0"/><w:cols w:space="720"/><w:docGrid w:linePitch="360"/></w:sectPr></w:body></w:document>)";

    Package parts;
    parts["[Content_Types].xml"] = wordContentTypesXML();
    parts[std::string(OfficeXML::kRootRelationshipsPart)] = OfficeXML::rootRelationships(kWordDocumentPart);
    parts[std::string(OfficeXML::kAppPropertiesPart)] = OfficeXML::appProperties("Zorvy AI for Microsoft Word");
    // Uses the title and author as document() settled them, not the raw arguments, so the
    // properties agree with the title shown in the body.
    parts[std::string(OfficeXML::kCorePropertiesPart)] = OfficeXML::zuvaProperties(doc.title, doc.author, env);
    parts["word/_rels/document.xml.rels"] = wordDocumentRelationshipsXML();
    parts[std::string(kWordDocumentPart)] = std::move(body);
    parts["word/numbering.xml"] = wordNumberingXML();
    parts["word/settings.xml"] = wordSettingsXML();
    parts["word/styles.xml"] = wordStylesXML();
    return MiniZip::archive(OfficeXML::entries(parts));
}

// Gives back plain text only; styles, list markers and table structure are not kept. The path
// serves just to name the file in the error when the main part is absent.
std::string read(const Package& entries, const std::string& path) {
    const auto found = entries.find(std::string(kWordDocumentPart));
    if (found == entries.end()) throw OfficeTools::OfficeError::unreadable(path);
    // Copied only when the part is not valid UTF-8 already: the part may be large.
    std::string xml;
    if (text::isValidUtf8(found->second)) {
        // Files may bind the Word namespaces to other prefixes. The names have to be made
        // canonical before wordText() runs, because it compares literal names such as "w:p" and
        // "mc:Fallback".
        xml = OfficeXML::canonicalNames(found->second, OfficeXML::wordNamespaces());
    } else {
        xml = OfficeXML::canonicalNames(text::sanitizeUtf8(found->second), OfficeXML::wordNamespaces());
    }
    return wordText(xml);
}

}  // namespace zorvy::office::OfficeWordEngine
