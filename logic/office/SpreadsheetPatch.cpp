// Writing an edit back into the package it was read from: the parts, elements and
// attributes the edit does not change stay exactly as they were read.
#include "office/SpreadsheetEngine.h"

#include "common/Text.h"
#include "office/OfficePresentationEngine.h"
#include "office/OfficeXML.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <set>

namespace zorvy::office::OfficeSpreadsheetEngine {

namespace patching {
namespace {

using OfficeTools::OfficeError;

// The main and relationship namespaces exist in two forms. The strict main name decides, in run,
// whether the workbook is Strict; the transitional names are what the engine writes and what
// keepStrict looks for afterwards.
constexpr std::string_view kTransitionalMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr std::string_view kStrictMain = "http://purl.oclc.org/ooxml/spreadsheetml/main";
constexpr std::string_view kTransitionalRelationships = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr std::string_view kStrictRelationships = "http://purl.oclc.org/ooxml/officeDocument/relationships";
constexpr std::string_view kWorksheetContentType = "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml";
constexpr std::string_view kStylesContentType = "application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml";

// One replacement of [begin, end) of a text; an insertion when begin == end.
struct Splice {
    // Offsets count in the text as it was read, never in a text that other splices have already
    // changed. Edits can therefore be collected in any order and applied together by spliced.
    std::size_t begin, end;
    std::string text;
};

// Sorts the splices by offset and walks the text once, copying the gaps between them. For "abcdef"
// with {1, 3, "X"} and {3, 3, "Y"} it copies "a", adds X, moves to 3, adds Y and copies "def",
// giving "aXYdef".
std::string spliced(std::string_view xml, std::vector<Splice> splices) {
    // At one offset, insertions go before a replacement that starts there.
    std::stable_sort(splices.begin(), splices.end(), [](const Splice& a, const Splice& b) {
        if (a.begin != b.begin) return a.begin < b.begin;
        // The sort is stable, so two insertions at one offset come out in the order they were
        // pushed. Runs of new rows and several added sheets rely on that.
        return a.begin == a.end && b.begin != b.end;
    });
    std::string out;
    out.reserve(xml.size());
    std::size_t at = 0;
    for (const Splice& splice : splices) {
        if (splice.begin > at) out.append(xml.substr(at, splice.begin - at));
        out += splice.text;
        // The position never moves back, so a splice that ends inside a range already replaced
        // does not bring source text back a second time.
        at = std::max(at, splice.end);
    }
    out.append(xml.substr(at));
    return out;
}

// Accepts a text only when the whole of it is one number in range: empty text, blanks, trailing
// characters and overflow give nothing. std::from_chars does not take a plus sign, so one is
// dropped first: "+5" reads as 5, while "+-5" keeps its plus and is refused.
std::optional<long long> wholeNumber(std::string_view text) {
    if (text.size() > 1 && text.front() == '+' && text[1] != '-') text.remove_prefix(1);
    long long value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return std::nullopt;
    return value;
}

// An integer attribute read as the worksheet reader reads it.
std::optional<long long> numberAttribute(std::string_view tag, std::string_view name) {
    const auto value = OfficeXML::attribute(tag, name);
    if (!value) return std::nullopt;
    const Json json = *value;
    // The smallest 64-bit value is passed as the fallback and so marks an attribute that holds no
    // integer. An attribute with exactly that value would also read as absent.
    constexpr std::int64_t kNone = std::numeric_limits<std::int64_t>::min();
    const std::int64_t number = OfficeXML::integer(&json, kNone);
    if (number == kNone) return std::nullopt;
    return number;
}

// std::to_chars gives the shortest text that reads back as the same double. A whole number gets a
// decimal part, so 12 becomes "12.0" while 8.43 stays as it is.
std::string widthValueText(double width) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, width);
    std::string out(buffer, result.ptr);
    if (out.find_first_of(".e") == std::string::npos) out += ".0";
    return out;
}

// The offset of the first start or empty tag of `xml` whose name is one of `names`.
std::optional<std::size_t> firstTagOf(std::string_view xml, std::initializer_list<std::string_view> names) {
    std::optional<std::size_t> found;
    OfficeXML::forEachTag(xml, [&](const OfficeXML::Tag& tag) {
        if (tag.kind == OfficeXML::Tag::Kind::end) return true;
        // The order of the names does not matter: the tag that stands first in the document wins.
        // Returning false from the callback ends the scan there.
        if (std::find(names.begin(), names.end(), tag.name) == names.end()) return true;
        found = tag.begin;
        return false;
    });
    return found;
}

// The offset of the root element's end tag `</name`, searched from the end.
std::optional<std::size_t> rootEnd(std::string_view xml, std::string_view name) {
    // The offset is that of the "<" of the end tag, so text inserted there becomes the last child
    // of the root.
    const std::size_t at = xml.rfind("</" + std::string(name));
    if (at == std::string_view::npos) return std::nullopt;
    return at;
}

// True for a cell that has to stand in the file. Empty text or number cells without a style are
// fillers of the model; an empty cell with style 2 counts as written, and so does a boolean or
// formula cell whatever its value.
bool written(const Cell& cell) {
    return !(cell.value.empty() && cell.style < 1 && (cell.kind == CellKind::text || cell.kind == CellKind::number));
}

// Brings an entry name to the form used in part names: "\xl\styles.xml" becomes "xl/styles.xml".
// Letter case is kept, so comparisons lower-case the result themselves.
std::string packageName(std::string_view entry) {
    std::string name(entry);
    std::replace(name.begin(), name.end(), '\\', '/');
    while (!name.empty() && name.front() == '/') name.erase(0, 1);
    return name;
}

// The slash at the end is kept so that a relative target can simply be appended: "xl/workbook.xml"
// gives "xl/", and a part at the top of the package gives an empty string.
std::string folderOf(std::string_view part) {
    const std::string name = packageName(part);
    const std::size_t slash = name.rfind('/');
    return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

// Relationships of a part stand in a _rels folder beside it: "xl/worksheets/sheet1.xml" gives
// "xl/worksheets/_rels/sheet1.xml.rels".
std::string relsPartOf(std::string_view part) {
    const std::string name = packageName(part);
    const std::size_t slash = name.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
    return folder + "_rels/" + (slash == std::string::npos ? name : name.substr(slash + 1)) + ".rels";
}

// The part a relationships part belongs to ("" for the package's own).
std::string sourceOfRels(std::string_view relsPart) {
    const std::string name = packageName(relsPart);
    const std::size_t marker = name.rfind("_rels/");
    if (marker == std::string::npos || !text::endsWith(name, ".rels")) return {};
    // 6 is the length of "_rels/" and 5 that of ".rels". For "xl/_rels/workbook.xml.rels" the
    // marker is at 3, so "xl/" is joined with the 12 characters "workbook.xml". For "_rels/.rels"
    // nothing is left, which is the package's own source.
    return name.substr(0, marker) + name.substr(marker + 6, name.size() - marker - 6 - 5);
}

// ---- A worksheet's cells

struct RowElement {
    // 0-based, like the rows of the model; the r attribute in the file is one higher.
    int index = 0;
    std::size_t begin = 0, end = 0;  // within the sheetData's inner text
    // A view into the worksheet text, as the cell elements below are. That text must stay alive
    // and unchanged while the row is in use.
    std::string_view start;          // the start tag
    bool selfClosing = false;
    // When this is false, the scan stopped at the first cell out of order and the map below is
    // incomplete. rowText then ignores the map and writes the cells from the model.
    bool regular = true;                       // cells in strictly increasing columns
    std::map<int, std::string_view> cells;     // column to the whole c element
};

// A cell element as read, standing at `reference` with the format `style` (nothing: as read).
std::string keptCell(std::string_view element, const std::string& reference, std::optional<int> style, int styleCap) {
    const std::size_t tagEnd = element.find('>');
    const std::string_view start = element.substr(0, tagEnd == std::string_view::npos ? element.size() : tagEnd + 1);
    std::string tag(start);
    // The reference differs when a sort moved the row: an element read as B5 and now standing in
    // row 2 must say B2. When it already matches, the tag is left alone down to its quotes.
    if (const auto r = findAttribute(tag, "r"); !r || tag.substr(r->valueBegin, r->valueEnd - r->valueBegin) != reference) {
        tag = withAttribute(tag, "r", reference);
    }
    if (style) {
        // The cap keeps the index inside the format table the edit is allowed to use.
        const int written = std::min(*style, styleCap);
        if (written >= 1) {
            tag = withAttribute(tag, "s", std::to_string(written));
        } else if (const auto s = findAttribute(tag, "s")) {
            // Style 0 is the default format and is written as no s attribute at all. The erased
            // span runs from the white space before the name through the closing quote, so a tag
            // with r="A1" s="3" keeps just r="A1".
            tag.erase(s->begin, s->valueEnd + 1 - s->begin);
        }
    }
    return tag + std::string(element.substr(start.size()));
}

// The row's text for its cells as the edit left them. `original` gives the row's start tag
// (its attributes stay where they stand), `source` the cell elements the row's cells were
// read from (another row's when a sort moved them there), `before` those cells as read.
// A cell equal to what was read keeps its element, one whose format alone changed keeps it
// with the new format; the others are written as the engine writes them.
std::string rowText(const RowElement* original, const RowElement* source, const std::vector<Cell>* before,
                    const std::vector<Cell>& after, int index, int styleCap) {
    const std::string number = std::to_string(index + 1);
    std::string cells;
    int first = -1, last = -1;
    // Elements can be reused only when the source row was read completely and the cells read from
    // it are there to compare with. Otherwise each cell is written from the model.
    const bool kept = source && source->regular && before;
    std::size_t columns = after.size();
    if (kept && !source->cells.empty()) columns = std::max(columns, static_cast<std::size_t>(source->cells.rbegin()->first) + 1);
    for (std::size_t c = 0; c < columns; ++c) {
        const int column = static_cast<int>(c);
        const std::string reference = columnName(column) + number;
        std::string xml;
        const auto element = kept ? source->cells.find(column) : std::map<int, std::string_view>::const_iterator{};
        // The iterator is looked at only when kept is true, since otherwise it belongs to no map.
        // An element without a matching cell in the model cannot be compared, so it is not reused.
        const bool hasElement = kept && element != source->cells.end() && c < before->size();
        const Cell* was = hasElement ? &(*before)[c] : nullptr;
        // A column past the end of the new row has no cell here and takes none of the branches
        // below, so its old element disappears.
        const Cell* is = c < after.size() ? &after[c] : nullptr;
        if (was && is && *was == *is) {
            // The reference is passed even for an equal cell, because the row may stand under a
            // new number.
            xml = keptCell(element->second, reference, std::nullopt, styleCap);
        } else if (was && is && was->value == is->value && was->kind == is->kind) {
            xml = keptCell(element->second, reference, is->style, styleCap);
        } else if (is) {
            xml = cellXML(*is, reference, styleCap);
        }
        // A cell that yields no text leaves a gap, and it must not count towards the first and
        // last column used for spans.
        if (xml.empty()) continue;
        if (first < 0) first = column;
        last = column;
        cells += xml;
    }
    std::string start;
    if (original) {
        start = std::string(original->start);
        // Without r a row takes its number from its place after the row before it. Rows inserted
        // or removed above would shift it, so the number is made explicit.
        if (!findAttribute(start, "r")) start = withAttribute(start, "r", number);
        if (first >= 0) {
            if (const auto spans = findAttribute(start, "spans")) {
                const std::string value = start.substr(spans->valueBegin, spans->valueEnd - spans->valueBegin);
                const std::size_t colon = value.find(':');
                const auto low = colon == std::string::npos ? std::nullopt : wholeNumber(std::string_view(value).substr(0, colon));
                const auto high = colon == std::string::npos ? std::nullopt : wholeNumber(std::string_view(value).substr(colon + 1));
                // Spans are 1-based and are only ever widened, so that they cover all the cells
                // written. With "1:3" and cells now reaching column index 4, the high end 3 is
                // below 5 and the value becomes "1:5". A value that does not read as two numbers
                // stays as it is.
                if (low && high && (*low > first + 1 || *high < last + 1)) {
                    start = withAttribute(start, "spans", std::to_string(std::min<long long>(*low, first + 1)) + ":" +
                                                              std::to_string(std::max<long long>(*high, last + 1)));
                }
            }
        }
        if (original->selfClosing) {
            if (cells.empty()) return start;
            // An empty-element tag has to be opened before cells can go into it: the ">" and the
            // "/" before it are cut off and a plain ">" is put back.
            std::size_t end = start.size() - 1;  // the ">"
            if (end && start[end - 1] == '/') --end;
            start = start.substr(0, end) + ">";
        }
    } else {
        start = "<row r=\"" + number + "\">";
    }
    return start + cells + "</row>";
}

// The sheetData element with the rows of `after`; `origins` (empty: none moved) gives the
// row of `before` each row of `after` came from.
std::string patchedSheetData(std::string_view data, const Sheet& before, const Sheet& after, const std::vector<int>& origins,
                             int styleCap) {
    const auto found = OfficeXML::elements(data, "sheetData");
    // The text passed in is empty when the worksheet had no sheetData at all; a new element is
    // then built at the end.
    const bool selfClosing = found.empty() || found.front().selfClosing;
    const std::string_view inner = selfClosing ? std::string_view() : found.front().inner(data);

    std::vector<RowElement> rows;
    bool regular = true;
    int count = 0;
    for (const OfficeXML::Element& element : OfficeXML::elements(inner, "row")) {
        RowElement row;
        row.begin = element.begin;
        row.end = element.end;
        row.start = element.startTag(inner);
        row.selfClosing = element.selfClosing;
        // A row without r follows the one before it: after a row with r="7" (index 6) count is 7,
        // so the next row is index 7, worksheet row 8.
        row.index = count;
        if (const auto r = OfficeXML::attribute(row.start, "r")) {
            const auto number = wholeNumber(*r);
            // A number that cannot be read becomes -1, which the check below treats as out of
            // order.
            row.index = number ? static_cast<int>(*number - 1) : -1;
        }
        // Row indexes must rise strictly and lie within the rows that were read. The comparisons
        // further down index before.rows with them, and the splices rely on document order being
        // row order.
        if (row.index < 0 || (!rows.empty() && row.index <= rows.back().index) || row.index >= static_cast<int>(before.rows.size())) {
            regular = false;
            break;
        }
        count = row.index + 1;
        const std::string_view rowInner = element.inner(inner);
        int length = 0;
        for (const OfficeXML::Element& cellElement : OfficeXML::elements(rowInner, "c")) {
            // A cell without r stands directly to the right of the cell before it, so after B
            // comes C.
            int column = length;
            if (const auto r = OfficeXML::attribute(cellElement.startTag(rowInner), "r")) {
                const auto position = cellPosition(*r);
                column = position ? position->second : -1;
            }
            if (column < 0 || (!row.cells.empty() && column <= row.cells.rbegin()->first)) {
                // Only this row loses its element map; the other rows can still be patched in
                // place.
                row.regular = false;
                break;
            }
            row.cells[column] = cellElement.whole(rowInner);
            length = column + 1;
        }
        rows.push_back(std::move(row));
    }

    const int total = static_cast<int>(after.rows.size());
    // The map holds pointers into the vector of rows, which therefore must not grow or be
    // reordered from here on.
    std::map<int, const RowElement*> byIndex;
    for (const RowElement& row : rows) byIndex[row.index] = &row;
    // The row of `before` that row r of `after` holds, when it is one.
    auto originOf = [&](int r) -> std::optional<int> {
        // A row beyond the given origins counts as unmoved. One whose index lies outside the rows
        // read is new: with 3 rows read, index 3 has no origin.
        const int origin = r < static_cast<int>(origins.size()) ? origins[static_cast<std::size_t>(r)] : r;
        if (origin < 0 || origin >= static_cast<int>(before.rows.size())) return std::nullopt;
        return origin;
    };
    // A row can exist in the model without an element in the file, when the file left a gap there.
    // It has an origin but no source, and its cells are written from the model.
    auto sourceOf = [&](std::optional<int> origin) -> const RowElement* {
        if (!origin) return nullptr;
        const auto found = byIndex.find(*origin);
        return found == byIndex.end() ? nullptr : found->second;
    };
    // Text of a row that has no element in the file. It may still reuse cell elements, when a sort
    // moved a row with elements into this gap.
    auto newRow = [&](int r) -> std::string {
        const auto& cells = after.rows[static_cast<std::size_t>(r)];
        const auto origin = originOf(r);
        const RowElement* source = sourceOf(origin);
        const std::string text = rowText(nullptr, source, origin ? &before.rows[static_cast<std::size_t>(*origin)] : nullptr,
                                         cells, r, styleCap);
        if (text != "<row r=\"" + std::to_string(r + 1) + "\"></row>") return text;
        // A row without content is left out and remains a gap in the numbering. The last one is
        // the exception: its empty element shows how far the sheet reaches.
        return r == total - 1 ? "<row r=\"" + std::to_string(r + 1) + "\"/>" : std::string();
    };

    std::string rebuilt;
    if (!regular) {
        // Rows out of order or repeated: written whole from the model.
        for (int r = 0; r < total; ++r) {
            const auto& cells = after.rows[static_cast<std::size_t>(r)];
            const bool any = std::any_of(cells.begin(), cells.end(), written);
            if (!any && r != total - 1) continue;
            // With null pointers rowText has nothing to reuse, so the cells and the row's tag are
            // both written new.
            rebuilt += any ? rowText(nullptr, nullptr, nullptr, cells, r, styleCap) : "<row r=\"" + std::to_string(r + 1) + "\"/>";
        }
    } else {
        std::vector<Splice> splices;
        std::set<int> present;
        for (const RowElement& row : rows) {
            present.insert(row.index);
            if (row.index >= total) {
                // The sheet became shorter: an element beyond its last row is cut out.
                splices.push_back({row.begin, row.end, {}});
                continue;
            }
            const auto origin = originOf(row.index);
            // Equal cells are not enough to leave the row alone. If the row came from elsewhere,
            // its elements may differ in things the model does not hold, so the origin must match
            // too.
            if (origin == row.index && after.rows[row.index] == before.rows[row.index]) {
                // A row the edit does not write stays as it was read.
                if (!findAttribute(row.start, "r")) {
                    // Even an untouched row gets its number when it had none, since rows inserted
                    // or dropped before it would otherwise renumber it. Its cells are not looked
                    // at.
                    splices.push_back({row.begin, row.begin + row.start.size(),
                                       withAttribute(row.start, "r", std::to_string(row.index + 1))});
                }
                continue;
            }
            // The start tag comes from the row at this position and the cells come from the row of
            // origin. Row attributes such as the height thus stay in place while a sort moves the
            // cells.
            splices.push_back({row.begin, row.end,
                               rowText(&row, sourceOf(origin), origin ? &before.rows[static_cast<std::size_t>(*origin)] : nullptr,
                                       after.rows[row.index], row.index, styleCap)});
        }
        // Both lists rise, so one forward pass finds each place. With file rows at indexes 0 and
        // 4, a new row at index 2 passes the first and goes in before the second; a row past the
        // last element goes to the end of the inner text.
        std::size_t next = 0;
        for (int r = 0; r < total; ++r) {
            if (present.count(r)) continue;
            std::string text = newRow(r);
            if (text.empty()) continue;
            while (next < rows.size() && rows[next].index < r) ++next;
            const std::size_t at = next < rows.size() ? rows[next].begin : inner.size();
            splices.push_back({at, at, std::move(text)});
        }
        rebuilt = spliced(inner, std::move(splices));
    }
    if (found.empty()) return rebuilt.empty() ? "<sheetData/>" : "<sheetData>" + rebuilt + "</sheetData>";
    const OfficeXML::Element& element = found.front();
    if (selfClosing) {
        if (rebuilt.empty()) return std::string(data);
        std::string start(element.startTag(data));
        // The tag ends in "/>"; these two characters are cut and replaced by ">" so that the
        // element can take content and keep its attributes.
        start.erase(start.size() - 2);
        return std::string(data.substr(0, element.begin)) + start + ">" + rebuilt + "</sheetData>" +
               std::string(data.substr(element.end));
    }
    // Only the inner text is replaced, so the start and end tags of sheetData stay as read.
    return std::string(data.substr(0, element.contentBegin)) + rebuilt + std::string(data.substr(element.contentEnd));
}

// ---- The parts of a worksheet before and after its cells

struct Bounds {
    // 0-based and inclusive on all four sides.
    int top, left, bottom, right;
};

// The smallest rectangle around the cells that are really written, so fillers that merely pad the
// model do not enlarge it. Nothing when the sheet has no such cell.
std::optional<Bounds> usedBounds(const Sheet& sheet) {
    std::optional<Bounds> bounds;
    for (std::size_t r = 0; r < sheet.rows.size(); ++r) {
        const auto& cells = sheet.rows[r];
        for (std::size_t c = 0; c < cells.size(); ++c) {
            if (!written(cells[c])) continue;
            const int row = static_cast<int>(r), column = static_cast<int>(c);
            if (!bounds) bounds = Bounds{row, column, row, column};
            bounds->top = std::min(bounds->top, row);
            bounds->bottom = std::max(bounds->bottom, row);
            bounds->left = std::min(bounds->left, column);
            bounds->right = std::max(bounds->right, column);
        }
    }
    return bounds;
}

// {0, 0, 4, 2} gives "A1:C5"; a rectangle of one cell gives a single reference without a colon.
std::string rangeText(const Bounds& b) {
    const std::string first = columnName(b.left) + std::to_string(b.top + 1);
    if (b.top == b.bottom && b.left == b.right) return first;
    return first + ":" + columnName(b.right) + std::to_string(b.bottom + 1);
}

// With exact set, the range is counted from A1 to the last used cell and may shrink. Without it
// the range only grows: B2:D10 with cells used in A1:C5 becomes A1:D10. A worksheet that has no
// dimension element gets none, as the element is optional.
std::string patchedDimension(std::string head, const Sheet& after, bool exact) {
    const auto found = OfficeXML::elements(head, "dimension");
    if (found.empty()) return head;
    const auto used = usedBounds(after);
    const std::string_view start = found.front().startTag(head);
    std::optional<Bounds> old;
    if (const auto ref = OfficeXML::attribute(start, "ref")) {
        if (const auto range = rangeBounds(*ref)) old = Bounds{range->startRow, range->startColumn, range->endRow, range->endColumn};
    }
    std::string ref;
    if (exact) {
        ref = used ? rangeText(Bounds{0, 0, used->bottom, used->right}) : "A1";
    } else {
        if (!used) return head;
        // The old range already covers the cells, so the text stays exactly as read.
        if (old && used->top >= old->top && used->left >= old->left && used->bottom <= old->bottom && used->right <= old->right)
            return head;
        Bounds merged = *used;
        if (old) {
            merged = Bounds{std::min(old->top, used->top), std::min(old->left, used->left), std::max(old->bottom, used->bottom),
                            std::max(old->right, used->right)};
        }
        ref = rangeText(merged);
    }
    // Built before the text changes, because start is a view into head and replacing would leave
    // it dangling.
    const std::string replaced = withAttribute(start, "ref", ref);
    head.replace(found.front().begin, start.size(), replaced);
    return head;
}

// One changed column width: the <col> covering the column is split around it, or a new one
// stands in column order.
std::string patchedColumn(std::string head, int column, double width) {
    // Columns are 0-based in the model and 1-based in min and max.
    const std::string number = std::to_string(column + 1);
    const std::string single = "<col min=\"" + number + "\" max=\"" + number + "\" width=\"" + widthValueText(width) +
                               "\" customWidth=\"1\"/>";
    const auto cols = OfficeXML::elements(head, "cols");
    if (cols.empty()) {
        // The head ends where sheetData begins, and the format places cols directly before
        // sheetData, so the end of the head is the right place.
        head.append("<cols>" + single + "</cols>");
        return head;
    }
    const OfficeXML::Element& list = cols.front();
    if (list.selfClosing) {
        std::string start(list.startTag(head));
        start.erase(start.size() - 2);
        head.replace(list.begin, list.end - list.begin, start + ">" + single + "</cols>");
        return head;
    }
    const std::string_view inner = list.inner(head);
    const auto elements = OfficeXML::elements(inner, "col");
    std::optional<std::size_t> covering;
    std::optional<std::size_t> insertAt;
    for (std::size_t i = 0; i < elements.size(); ++i) {
        const std::string_view tag = elements[i].startTag(inner);
        const auto min = numberAttribute(tag, "min");
        const auto max = numberAttribute(tag, "max");
        if (!min) continue;
        // A col element without max is taken to cover just its min column.
        const long long high = max.value_or(*min);
        if (*min <= column + 1 && column + 1 <= high) covering = i;
        // The first element that starts after the column marks the place for a new one, which
        // keeps the list in column order. If none does, the new element goes last.
        if (!insertAt && *min > column + 1) insertAt = elements[i].begin;
    }
    std::string replacedInner(inner);
    if (covering) {
        const OfficeXML::Element& element = elements[*covering];
        const std::string_view tag = element.startTag(inner);
        // Can be read without a test: an element is chosen as covering only after its min was
        // read.
        const long long min = *numberAttribute(tag, "min");
        const long long max = numberAttribute(tag, "max").value_or(min);
        // A <col> is empty; its whole text is its tag.
        const std::string whole(element.whole(inner));
        auto piece = [&](long long low, long long high) {
            return withAttribute(withAttribute(whole, "min", std::to_string(low)), "max", std::to_string(high));
        };
        // For min 2, max 6 and column index 3 (number 4), the pieces are 2 to 3, 4 alone and 5 to
        // 6. The outer pieces keep the old width, and all three keep the other attributes, such as
        // style or hidden. A piece that would cover no column is not written.
        std::string pieces;
        if (min < column + 1) pieces += piece(min, column);
        pieces += withAttribute(withAttribute(piece(column + 1, column + 1), "width", widthValueText(width)), "customWidth", "1");
        if (max > column + 1) pieces += piece(column + 2, max);
        replacedInner.replace(element.begin, element.end - element.begin, pieces);
    } else {
        replacedInner.insert(insertAt.value_or(replacedInner.size()), single);
    }
    head.replace(list.contentBegin, list.contentEnd - list.contentBegin, replacedInner);
    return head;
}

std::string paneXML(int freezeRows) {
    // Without frozen rows there is no pane, only a selection at A1.
    if (freezeRows <= 0) return R"(<selection activeCell="A1" sqref="A1"/>)";
    // The lower pane starts at the row after the frozen ones: with 2 frozen rows the split is 2
    // and the top left cell is A3.
    const std::string topLeft = "A" + std::to_string(static_cast<long>(freezeRows) + 1);
    return "<pane ySplit=\"" + std::to_string(freezeRows) + "\" topLeftCell=\"" + topLeft +
           R"(" activePane="bottomLeft" state="frozen"/>)" + "<selection pane=\"bottomLeft\" activeCell=\"" + topLeft +
           "\" sqref=\"" + topLeft + "\"/>";
}

// The first sheet view with the frozen rows of `freezeRows`; its other attributes and
// children (the selected tab, zoom, grid lines) stay.
std::string patchedPane(std::string head, int freezeRows) {
    const auto views = OfficeXML::elements(head, "sheetViews");
    const std::string view = "<sheetView workbookViewId=\"0\">" + paneXML(freezeRows) + "</sheetView>";
    if (views.empty()) {
        // The views must stand before sheetFormatPr and cols. When neither is there, the end of
        // the head, right before the cells, is the place.
        const std::size_t at = firstTagOf(head, {"sheetFormatPr", "cols"}).value_or(head.size());
        head.insert(at, "<sheetViews>" + view + "</sheetViews>");
        return head;
    }
    const OfficeXML::Element& list = views.front();
    if (list.selfClosing) {
        std::string start(list.startTag(head));
        start.erase(start.size() - 2);
        head.replace(list.begin, list.end - list.begin, start + ">" + view + "</sheetViews>");
        return head;
    }
    const std::string_view inner = list.inner(head);
    const auto found = OfficeXML::elements(inner, "sheetView");
    std::string replacedInner(inner);
    if (found.empty()) {
        replacedInner.insert(0, view);
    } else {
        const OfficeXML::Element& element = found.front();
        std::string start(element.startTag(inner));
        std::string children;
        if (element.selfClosing) {
            start.erase(start.size() - 2);
            start += ">";
        } else {
            const std::string_view viewInner = element.inner(inner);
            std::vector<Splice> removed;
            for (const char* name : {"pane", "selection"}) {
                // Old pane and selection elements go, since they describe the former split; the
                // view's other children are kept in their order.
                for (const OfficeXML::Element& child : OfficeXML::elements(viewInner, name)) removed.push_back({child.begin, child.end, {}});
            }
            children = spliced(viewInner, std::move(removed));
        }
        // The new pane comes before the kept children, as the format expects pane and selection
        // first in a view. Only the first view is changed.
        replacedInner.replace(element.begin, element.end - element.begin, start + paneXML(freezeRows) + children + "</sheetView>");
    }
    head.replace(list.contentBegin, list.contentEnd - list.contentBegin, replacedInner);
    return head;
}

// The elements that follow the auto filter in a worksheet, in the standard's order.
std::optional<std::size_t> afterAutoFilter(std::string_view tail) {
    // Elements that belong between the cells and the filter, such as sheetProtection and
    // scenarios, are not in this list. A new filter is therefore never placed in front of them
    // because of a match here.
    return firstTagOf(tail, {"sortState", "dataConsolidate", "customSheetViews", "mergeCells", "phoneticPr",
                             "conditionalFormatting", "dataValidations", "hyperlinks", "printOptions", "pageMargins",
                             "pageSetup", "headerFooter", "rowBreaks", "colBreaks", "customProperties", "cellWatches",
                             "ignoredErrors", "smartTags", "drawing", "legacyDrawing", "legacyDrawingHF", "drawingHF",
                             "picture", "oleObjects", "controls", "webPublishItems", "tableParts", "extLst"});
}

std::string filterRange(const Sheet& sheet) {
    // Starts at 1 so that rows without cells still give column A. Three rows, the widest with 4
    // cells, give "A1:D3". The caller makes sure there is at least one row.
    std::size_t widest = 1;
    for (const auto& cells : sheet.rows) widest = std::max(widest, cells.size());
    return "A1:" + columnName(static_cast<int>(widest) - 1) + std::to_string(sheet.rows.size());
}

// Three outcomes: the filter is removed when it is off or the sheet has no rows, a new one is
// added when there was none, and a kept one gets the new range only after the table was rewritten.
std::string patchedAutoFilter(std::string tail, const Sheet& before, const Sheet& after, bool rewroteTable) {
    const auto filters = OfficeXML::elements(tail, "autoFilter");
    if (!after.autoFilter || after.rows.empty()) {
        std::vector<Splice> removed;
        for (const OfficeXML::Element& filter : filters) removed.push_back({filter.begin, filter.end, {}});
        return spliced(tail, std::move(removed));
    }
    if (!before.autoFilter || filters.empty()) {
        // Before the first element that must follow a filter, else before the root's end tag.
        const std::size_t at = afterAutoFilter(tail).value_or(rootEnd(tail, "worksheet").value_or(tail.size()));
        tail.insert(at, "<autoFilter ref=\"" + filterRange(after) + "\"/>");
        return tail;
    }
    if (rewroteTable) {
        const OfficeXML::Element& filter = filters.front();
        const std::string_view start = filter.startTag(tail);
        // Only the start tag is replaced, so the filter's children stay.
        tail.replace(filter.begin, start.size(), withAttribute(start, "ref", filterRange(after)));
    }
    return tail;
}

// The worksheet text with the changes from `before` to `after` written into it.
std::string patchedWorksheet(const std::string& xml, const Sheet& before, const Sheet& after, const std::vector<int>& origins,
                             const EditedWorkbook& edited) {
    const auto data = OfficeXML::elements(xml, "sheetData");
    std::string head, sheetData, tail;
    if (!data.empty()) {
        head = xml.substr(0, data.front().begin);
        sheetData = xml.substr(data.front().begin, data.front().end - data.front().begin);
        tail = xml.substr(data.front().end);
    } else {
        // Without sheetData the cut goes before the first element that must follow the cells, or
        // before the root's end tag when there is none. Cells written later then land in a valid
        // position.
        auto at = firstTagOf(xml, {"sheetCalcPr", "sheetProtection", "protectedRanges", "scenarios", "autoFilter", "sortState",
                                   "dataConsolidate", "customSheetViews", "mergeCells", "phoneticPr", "conditionalFormatting",
                                   "dataValidations", "hyperlinks", "printOptions", "pageMargins", "pageSetup",
                                   "headerFooter", "drawing", "legacyDrawing", "tableParts", "extLst"});
        if (!at) at = rootEnd(xml, "worksheet");
        if (!at) {
            throw OfficeError::invalidCommand("Zorvy cannot find where the cells of worksheet `" + after.name +
                                              "` belong in the file, so it will not rewrite the workbook.");
        }
        head = xml.substr(0, *at);
        tail = xml.substr(*at);
    }
    if (after.rows != before.rows) {
        sheetData = patchedSheetData(sheetData, before, after, origins, edited.styleCap);
        head = patchedDimension(std::move(head), after, edited.rewroteTable);
    }
    for (const auto& [column, width] : after.columnWidths) {
        const auto old = before.columnWidths.find(column);
        // Each changed width scans the head again, because the change before it moved the offsets.
        if (old == before.columnWidths.end() || old->second != width) head = patchedColumn(std::move(head), column, width);
    }
    if (after.freezeRows != before.freezeRows) head = patchedPane(std::move(head), after.freezeRows);
    // After a table was rewritten the filter is looked at even when it stayed on, since its range
    // has to follow the new rows.
    if (after.autoFilter != before.autoFilter || (edited.rewroteTable && after.rows != before.rows)) {
        tail = patchedAutoFilter(std::move(tail), before, after, edited.rewroteTable);
    }
    return head + sheetData + tail;
}

// The name is left out on purpose: a rename is written in the workbook part and in formulas, so it
// alone does not require patching the cells.
bool sameContent(const Sheet& a, const Sheet& b) {
    return a.rows == b.rows && a.columnWidths == b.columnWidths && a.freezeRows == b.freezeRows && a.autoFilter == b.autoFilter;
}

bool hasFormula(const Sheet& sheet) {
    for (const auto& cells : sheet.rows) {
        for (const Cell& cell : cells) {
            if (cell.kind == CellKind::formula) return true;
        }
    }
    return false;
}

// True when a formula cell of `before` is not the same in `after`.
bool formulaChanged(const Sheet& before, const Sheet& after) {
    // Compares by position, so a formula that a sort moved counts as changed, and so does one
    // whose style differs. A formula that only appears in the new sheet does not, as the old
    // calculation chain has no entry for it.
    for (std::size_t r = 0; r < before.rows.size(); ++r) {
        for (std::size_t c = 0; c < before.rows[r].size(); ++c) {
            const Cell& cell = before.rows[r][c];
            if (cell.kind != CellKind::formula) continue;
            if (r >= after.rows.size() || c >= after.rows[r].size() || !(after.rows[r][c] == cell)) return true;
        }
    }
    return false;
}

// ---- Relationships and content types

struct Link {
    std::string id, type, target, part;  // part: the resolved entry, empty when external or absent
    std::size_t begin, end;             // the element within the relationships text
};

std::vector<Link> linksOf(const Package& entries, const std::string& relsText, std::string_view source) {
    std::vector<Link> links;
    for (const OfficeXML::Element& element : OfficeXML::elements(relsText, "Relationship")) {
        const std::string_view tag = element.startTag(relsText);
        Link link{OfficeXML::attribute(tag, "Id").value_or(""), OfficeXML::attribute(tag, "Type").value_or(""),
                  OfficeXML::attribute(tag, "Target").value_or(""), {}, element.begin, element.end};
        const auto mode = OfficeXML::attribute(tag, "TargetMode");
        if (!link.target.empty() && (!mode || text::lowercased(*mode) != "external")) {
            // The target is resolved from the part the relationships belong to; an empty source
            // stands for the package itself.
            if (const auto resolved = OfficePresentationEngine::resolvedPackagePath(link.target, source)) {
                // Stores the entry's own spelling, so that the part can be used directly as a key
                // of the package.
                link.part = entryName(entries, *resolved).value_or("");
            }
        }
        links.push_back(std::move(link));
    }
    return links;
}

// The last segment of a relationship type in lower case. It is the same for the Strict and the
// transitional form, so callers can compare one word such as "worksheet" or "calcchain".
std::string typeKind(std::string_view type) {
    const std::size_t slash = type.rfind('/');
    return text::lowercased(slash == std::string_view::npos ? type : type.substr(slash + 1));
}

// Goes on from the highest number used after "rId". With rId1, rId7 and an id of another form the
// result is rId8; asked again with rId8 in taken, it gives rId9. The set is needed because ids
// handed out during this edit are not yet in links.
std::string freshId(const std::vector<Link>& links, const std::set<std::string>& taken) {
    long long highest = 0;
    for (const Link& link : links) {
        if (text::startsWith(link.id, "rId")) highest = std::max(highest, wholeNumber(link.id.substr(3)).value_or(0));
    }
    for (long long n = highest + 1;; ++n) {
        const std::string id = "rId" + std::to_string(n);
        if (!taken.count(id) && std::none_of(links.begin(), links.end(), [&](const Link& l) { return l.id == id; })) return id;
    }
}

// Applies one edit to a copy of the package. The workbook and relationships texts stay as read
// while splices for them are collected, then both are written once; the content types text is
// changed at once, and other parts go straight into out_. Meant for a single call of run. It holds
// references to its arguments, which must outlive it.
class PackageEdit {
public:
    PackageEdit(const Package& entries, const WorkbookLayout& layout, const EditedWorkbook& edited, const Environment& env)
        : entries_(entries), layout_(layout), edited_(edited), env_(env), out_(entries) {}

    Package run() {
        book_ = workbookPartText(entries_, layout_.workbookPart);
        // Decided by the workbook part alone. Added parts are converted accordingly, and
        // keepStrict checks the result.
        strict_ = book_.find(kStrictMain) != std::string::npos;
        rels_ = workbookPartText(entries_, layout_.relationshipsPart);
        links_ = linksOf(entries_, rels_, packageName(layout_.workbookPart));
        if (const auto types = entryName(entries_, "[Content_Types].xml")) {
            typesEntry_ = *types;
            types_ = text::sanitizeUtf8(entries_.at(*types));
        }
        // The elements hold views into book_, which therefore must not change until its splices
        // are applied.
        const auto sheetElements = sheetElementsOf(book_);
        // From here on one index means the same sheet in the sheet elements, the layout and the
        // sheets as read. If the counts differ, an edit could land in the wrong worksheet, so it
        // is refused.
        if (sheetElements.size() != layout_.sheets.size() || edited_.before.size() != layout_.sheets.size()) {
            throw OfficeError::invalidCommand("Zorvy could not match the workbook's sheet list to its worksheets, so it will "
                                              "not rewrite the workbook.");
        }

        bool cellsChanged = false, dropChain = false;
        std::vector<bool> kept(edited_.before.size(), false);
        std::vector<std::pair<std::size_t, std::string>> renamed;
        std::vector<std::size_t> added;
        std::optional<std::size_t> previous;
        for (std::size_t k = 0; k < edited_.after.size(); ++k) {
            const Sheet& after = edited_.after[k];
            const auto& origin = edited_.origins[k];
            if (!origin) {
                added.push_back(k);
                cellsChanged = true;
                continue;
            }
            // Origins must rise strictly: 0, 2 is fine and means sheet 1 is deleted; 2, 0 would be
            // a reordering. The same test refuses one origin used twice.
            if (previous && *origin <= *previous) {
                throw OfficeError::invalidCommand("Zorvy cannot reorder the sheets of a workbook.");
            }
            previous = origin;
            kept[*origin] = true;
            const Sheet& before = edited_.before[*origin];
            if (after.name != before.name) renamed.emplace_back(*origin, after.name);
            if (sameContent(before, after)) continue;
            const std::string& part = layout_.sheets[*origin].part;
            // One lasting empty list, so that the reference below has something to bind to when no
            // rows of the sheet moved.
            static const std::vector<int> unmoved;
            const std::vector<int>& origins = k < edited_.rowOrigins.size() ? edited_.rowOrigins[k] : unmoved;
            // Worksheets are patched before any rename is carried out. renameSheet reads out_ and
            // rewrites formulas in the patched text; in the other order this assignment would
            // overwrite its work.
            out_[part] = patchedWorksheet(workbookPartText(entries_, part), before, after, origins, edited_);
            if (after.rows != before.rows) cellsChanged = true;
            if (formulaChanged(before, after)) dropChain = true;
        }
        std::vector<std::size_t> deleted;
        for (std::size_t i = 0; i < kept.size(); ++i) {
            if (!kept[i]) deleted.push_back(i);
        }
        // The chain names cells by sheet, so entries of a deleted sheet would point nowhere.
        if (!deleted.empty()) dropChain = true;

        bool formulas = false;
        for (const Sheet& sheet : edited_.after) formulas = formulas || hasFormula(sheet);
        // Formulas of deleted sheets count as well, so such an edit still asks for a recalculation
        // when cells changed.
        for (std::size_t i : deleted) formulas = formulas || hasFormula(edited_.before[i]);

        std::vector<Splice> bookSplices, relsSplices;
        std::set<std::string> takenIds;
        for (const auto& [index, name] : renamed) renameSheet(sheetElements[index], edited_.before[index].name, name, bookSplices);
        // The deleted sheets leave out_ before references to them are searched. Their own
        // formulas, and those of sheets deleted together, then do not block the deletion. A
        // refusal after this point loses nothing, since out_ is only a copy.
        for (std::size_t index : deleted) deleteSheet(index, sheetElements, bookSplices, relsSplices);
        if (!deleted.empty()) {
            refuseDanglingReferences(deleted);
            adjustForDeleted(deleted, bookSplices);
        }
        for (std::size_t k : added) addSheet(edited_.after[k], sheetElements, bookSplices, relsSplices, takenIds);
        if (cellsChanged && formulas) recalculateOnLoad(bookSplices);
        if (dropChain) dropCalculationChain(relsSplices);
        writeStyles(relsSplices, takenIds);
        matchMacroContentType();

        // The collected offsets all refer to the text as read, so they are applied in one go after
        // the last step that adds any.
        if (!bookSplices.empty()) out_[layout_.workbookPart] = spliced(book_, std::move(bookSplices));
        if (!relsSplices.empty()) out_[layout_.relationshipsPart] = spliced(rels_, std::move(relsSplices));
        if (!typesEntry_.empty() && typesChanged_) out_[typesEntry_] = types_;
        touchCoreProperties();
        // Runs after the last write, so that it sees the parts as they will be saved.
        keepStrict();
        OfficeXML::checkChangedParts(entries_, out_);
        return out_;
    }

private:
    struct SheetElement {
        std::size_t begin, end;  // within the workbook text
        std::string_view start;
        std::string id;
    };

    std::vector<SheetElement> sheetElementsOf(const std::string& book) const {
        std::vector<SheetElement> found;
        for (const OfficeXML::Element& element : OfficeXML::elements(book, "sheet")) {
            const std::string_view start = element.startTag(book);
            found.push_back({element.begin, element.end, start, OfficeXML::attribute(start, "r:id").value_or("")});
        }
        return found;
    }

    // The sheet's new name, and every formula, defined name, hyperlink and pivot table
    // source that names the sheet written for it.
    void renameSheet(const SheetElement& element, const std::string& oldName, const std::string& newName,
                     std::vector<Splice>& splices) {
        // Replaces the start tag only, which keeps the sheet's id, relationship and state
        // attributes.
        splices.push_back({element.begin, element.begin + element.start.size(),
                           withAttribute(element.start, "name", OfficeXML::escape(newName))});
        for (const OfficeXML::Element& name : OfficeXML::elements(book_, "definedName")) {
            if (name.selfClosing) continue;
            // The text is decoded before the search, so that an escaped character in a sheet name
            // matches, and escaped again when written back.
            const RenamedReferences renamed = renamedSheetReferences(OfficeXML::textContent(name.inner(book_)), oldName, newName);
            if (renamed.count) splices.push_back({name.contentBegin, name.contentEnd, formulaElementText(renamed.text)});
        }
        // Searches out_ rather than the package as read, so worksheets patched earlier and sheets
        // renamed before this one keep their changes.
        for (auto& [part, text] : sheetMentions(out_, layout_, oldName, newName).parts) out_[part] = std::move(text);
    }

    // The sheet's element, relationship and part go, with every part that only the parts
    // going name (its printer settings, drawings and their charts, comments, tables).
    void deleteSheet(std::size_t index, const std::vector<SheetElement>& elements, std::vector<Splice>& bookSplices,
                     std::vector<Splice>& relsSplices) {
        const SheetElement& element = elements[index];
        bookSplices.push_back({element.begin, element.end, {}});
        for (const Link& link : links_) {
            if (link.id == element.id) relsSplices.push_back({link.begin, link.end, {}});
        }
        // Grows while the parts are followed. A part already in it is not visited again, so parts
        // that name each other do not loop.
        std::set<std::string> gone;
        std::vector<std::string> pending{layout_.sheets[index].part};
        while (!pending.empty()) {
            const std::string part = pending.back();
            pending.pop_back();
            if (!gone.insert(part).second) continue;
            const auto rels = entryName(entries_, relsPartOf(part));
            if (!rels) continue;
            // The relationships part is listed before its targets are tested; otherwise its own
            // links would count as outside references and keep them alive.
            gone.insert(*rels);
            for (const Link& link : linksOf(entries_, workbookPartText(entries_, *rels), packageName(part))) {
                // A part that something remaining still names is kept: a drawing used by this
                // sheet alone goes, while an image another drawing also names stays.
                if (!link.part.empty() && !gone.count(link.part) && !referencedOutside(link.part, gone)) pending.push_back(link.part);
            }
        }
        // Removed only after the walk is complete, as referencedOutside reads the relationships
        // out of out_ during it.
        for (const std::string& entry : gone) removePart(entry);
    }

    // A formula, defined name, hyperlink or pivot table source left naming a deleted sheet
    // would break: the deletion is refused, naming them.
    void refuseDanglingReferences(const std::vector<std::size_t>& deleted) const {
        for (std::size_t index : deleted) {
            const std::string& name = edited_.before[index].name;
            std::vector<std::string> places;
            for (const OfficeXML::Element& defined : OfficeXML::elements(book_, "definedName")) {
                if (defined.selfClosing) continue;
                const std::string_view start = defined.startTag(book_);
                // A name scoped to the deleted sheet goes with it in adjustForDeleted, so it is no
                // reason to refuse. A name without a scope gives nothing here and is examined.
                if (wholeNumber(OfficeXML::attribute(start, "localSheetId").value_or("")) == static_cast<long long>(index)) continue;
                if (renamedSheetReferences(OfficeXML::textContent(defined.inner(book_)), name, "").count) {
                    places.push_back("the defined name `" + OfficeXML::attribute(start, "name").value_or("") + "`");
                }
            }
            for (const std::string& place : sheetMentions(out_, layout_, name, "").places) places.push_back(place);
            if (places.empty()) continue;
            std::string list;
            // Joins the places as prose: two become "a and b", three become "a, b and c".
            for (std::size_t i = 0; i < places.size(); ++i) list += (i ? (i + 1 == places.size() ? " and " : ", ") : "") + places[i];
            throw OfficeError::invalidCommand("Worksheet `" + name + "` is named by " + list +
                                              "; deleting it would break them. Zorvy will not delete it; change them first "
                                              "or use a spreadsheet application.");
        }
    }

    // True when a relationships part of the package, other than those in `gone` and those of
    // parts in `gone`, names `part`.
    bool referencedOutside(const std::string& part, const std::set<std::string>& gone) const {
        for (const auto& [name, bytes] : out_) {
            // Reads out_, so relationships of sheets deleted earlier in the same edit no longer
            // count. A part shared only by two deleted sheets therefore goes with the second.
            if (gone.count(name) || !text::endsWith(text::lowercased(name), ".rels")) continue;
            const std::string source = sourceOfRels(name);
            // Relationships of a part that is going do not hold anything back, even if their own
            // entry has not been put in gone yet. The package's root relationships have an empty
            // source and are always considered.
            if (!source.empty() && std::any_of(gone.begin(), gone.end(), [&](const std::string& g) {
                    return text::lowercased(packageName(g)) == text::lowercased(source);
                })) {
                continue;
            }
            for (const Link& link : linksOf(entries_, text::sanitizeUtf8(bytes), source)) {
                if (link.part == part) return true;
            }
        }
        return false;
    }

    void removePart(const std::string& entry) {
        out_.erase(entry);
        // Part names in the content types begin with a slash and may differ in case, so both sides
        // are brought to one form: "/xl/worksheets/Sheet2.xml" matches "xl/worksheets/sheet2.xml".
        const std::string wanted = text::lowercased(packageName(entry));
        std::vector<Splice> removed;
        for (const OfficeXML::Element& element : OfficeXML::elements(types_, "Override")) {
            const auto name = OfficeXML::attribute(element.startTag(types_), "PartName");
            if (name && text::lowercased(packageName(*name)) == wanted) removed.push_back({element.begin, element.end, {}});
        }
        if (!removed.empty()) {
            // Applied at once, so that the next removal or addition works with current offsets.
            // Default elements stay, since they speak for an extension and not for one part.
            types_ = spliced(types_, std::move(removed));
            typesChanged_ = true;
        }
    }

    // Sheet-numbered settings after deleting sheets: names scoped to a deleted sheet go, the
    // others and the workbook view's active and first tab follow their sheet.
    void adjustForDeleted(const std::vector<std::size_t>& deleted, std::vector<Splice>& splices) {
        // The new position of a sheet index, or nothing when that sheet is deleted. With sheet 1
        // deleted, 0 stays 0, 1 gives nothing and 2 becomes 1.
        auto moved = [&](long long index) -> std::optional<long long> {
            long long shift = 0;
            for (std::size_t gone : deleted) {
                if (static_cast<long long>(gone) == index) return std::nullopt;
                if (static_cast<long long>(gone) < index) ++shift;
            }
            return index - shift;
        };
        for (const OfficeXML::Element& name : OfficeXML::elements(book_, "definedName")) {
            const std::string_view start = name.startTag(book_);
            const auto scope = wholeNumber(OfficeXML::attribute(start, "localSheetId").value_or(""));
            // A name without a sheet scope belongs to the whole workbook and needs no renumbering.
            if (!scope) continue;
            const auto index = moved(*scope);
            if (!index) splices.push_back({name.begin, name.end, {}});
            else if (*index != *scope) splices.push_back({name.begin, name.begin + start.size(), withAttribute(start, "localSheetId", std::to_string(*index))});
        }
        // Counts the sheets after the edit, added ones included, and so gives the highest index a
        // view may point to.
        const long long remaining = static_cast<long long>(edited_.after.size());
        for (const OfficeXML::Element& view : OfficeXML::elements(book_, "workbookView")) {
            const std::string_view start = view.startTag(book_);
            std::string replaced(start);
            for (const char* attribute : {"activeTab", "firstSheet"}) {
                const auto value = wholeNumber(OfficeXML::attribute(replaced, attribute).value_or(""));
                if (!value) continue;
                long long shift = 0;
                for (std::size_t gone : deleted) {
                    if (static_cast<long long>(gone) < *value) ++shift;
                }
                // If the active sheet itself is deleted, the index stays and now means the sheet
                // after it, or the last one when none follows: deleting sheet 2 of three with
                // activeTab 2 gives 2, clamped to 1. The inner maximum keeps the upper bound from
                // falling below the lower.
                const long long index = std::clamp<long long>(*value - shift, 0, std::max<long long>(0, remaining - 1));
                if (index != *value) replaced = withAttribute(replaced, attribute, std::to_string(index));
            }
            // Both attributes are gathered in one replacement, as two splices over the same start
            // tag would collide.
            if (replaced != start) splices.push_back({view.begin, view.begin + start.size(), replaced});
        }
    }

    std::string relationshipBase() const {
        for (const Link& link : links_) {
            // 9 is the length of "worksheet". Cutting it from a type the file already uses yields
            // the prefix in the file's own form, ending in a slash.
            if (typeKind(link.type) == "worksheet") return link.type.substr(0, link.type.size() - 9);
        }
        return std::string(strict_ ? kStrictRelationships : kTransitionalRelationships) + "/";
    }

    void addContentType(const std::string& part, std::string_view type) {
        if (typesEntry_.empty()) return;
        const auto end = rootEnd(types_, "Types");
        if (!end) return;
        // Changes types_ directly, unlike the workbook and relationships texts. A part name in the
        // content types has to start with a slash, which packageName removed.
        types_.insert(*end, "<Override PartName=\"/" + OfficeXML::escape(packageName(part)) + "\" ContentType=\"" +
                                std::string(type) + "\"/>");
        typesChanged_ = true;
    }

    void addRelationship(const std::string& type, const std::string& target, std::vector<Splice>& splices,
                         std::set<std::string>& taken, std::string& idOut) {
        const auto end = rootEnd(rels_, "Relationships");
        if (!end) {
            throw OfficeError::invalidCommand("The workbook's relationships part cannot take a new sheet, so Zorvy will not "
                                              "rewrite the workbook.");
        }
        idOut = freshId(links_, taken);
        // The new element is only a splice so far and not in links_; without this entry a second
        // addition would receive the same id.
        taken.insert(idOut);
        splices.push_back({*end, *end, "<Relationship Id=\"" + idOut + "\" Type=\"" + OfficeXML::escape(type) +
                                           "\" Target=\"" + OfficeXML::escape(target) + "\"/>"});
    }

    void addSheet(const Sheet& sheet, const std::vector<SheetElement>& elements, std::vector<Splice>& bookSplices,
                  std::vector<Splice>& relsSplices, std::set<std::string>& taken) {
        const std::string folder = folderOf(layout_.workbookPart);
        std::string target;
        for (int n = 1;; ++n) {
            target = "worksheets/sheet" + std::to_string(n) + ".xml";
            // Looks in out_, so the names of sheets added just before are taken and those of parts
            // removed in this edit are free again. The comparison ignores case, as package names
            // do.
            if (!entryName(out_, folder + target)) break;
        }
        const std::string part = folder + target;
        std::string xml = sheetXML(sheet, {}, edited_.styleCap);
        // sheetXML writes the transitional namespace; a Strict workbook needs its own form, or
        // keepStrict would refuse the edit.
        if (strict_) xml = text::replaceAll(xml, kTransitionalMain, kStrictMain);
        out_[part] = std::move(xml);
        addContentType(part, kWorksheetContentType);
        std::string id;
        addRelationship(relationshipBase() + "worksheet", target, relsSplices, taken, id);
        long long sheetId = 0;
        for (const SheetElement& element : elements) {
            sheetId = std::max(sheetId, wholeNumber(OfficeXML::attribute(element.start, "sheetId").value_or("")).value_or(0));
        }
        // Continues after the highest id in the file, deleted sheets included. With 5 as the
        // highest, the first added sheet gets 6 and the second 7, as the counter grows with each
        // one.
        sheetId += 1 + static_cast<long long>(addedSheets_++);
        std::string tag = "<sheet name=\"" + OfficeXML::escape(sheet.name) + "\" sheetId=\"" + std::to_string(sheetId) + "\"";
        const auto root = OfficeXML::elements(book_, "workbook");
        // The r prefix of the id attribute must be bound to a namespace. If the root element does
        // not declare it, the sheet element declares it itself.
        const bool rootDeclares = !root.empty() && findAttribute(root.front().startTag(book_), "xmlns:r");
        if (!rootDeclares) {
            tag += " xmlns:r=\"" + std::string(strict_ ? kStrictRelationships : kTransitionalRelationships) + "\"";
        }
        tag += " r:id=\"" + id + "\"/>";
        const auto lists = OfficeXML::elements(book_, "sheets");
        if (lists.empty() || lists.front().selfClosing) {
            throw OfficeError::invalidCommand("The workbook part has no sheet list to add a sheet to, so Zorvy will not "
                                              "rewrite the workbook.");
        }
        // Inserted at the end of the list, so new sheets come last, in the order they were added.
        bookSplices.push_back({lists.front().contentEnd, lists.front().contentEnd, tag});
    }

    // Formulas the edit wrote have no cached result, and others may now be stale.
    void recalculateOnLoad(std::vector<Splice>& splices) {
        const auto found = OfficeXML::elements(book_, "calcPr");
        if (!found.empty()) {
            const std::string_view start = found.front().startTag(book_);
            const auto value = OfficeXML::attribute(start, "fullCalcOnLoad");
            // Already set in either spelling, so the workbook part needs no change for it.
            if (value && (*value == "1" || *value == "true")) return;
            splices.push_back({found.front().begin, found.front().begin + start.size(), withAttribute(start, "fullCalcOnLoad", "1")});
            return;
        }
        std::optional<std::size_t> at;
        // calcPr has a fixed place after these elements. They are tried from the last to the
        // first, so the one that stands directly before that place is found.
        for (const char* name : {"definedNames", "externalReferences", "functionGroups", "sheets"}) {
            const auto element = OfficeXML::elements(book_, name);
            if (!element.empty()) {
                at = element.front().end;
                break;
            }
        }
        if (at) splices.push_back({*at, *at, R"(<calcPr fullCalcOnLoad="1"/>)"});
    }

    // The calculation chain lists formula cells; one that names a changed or gone formula
    // makes Excel repair the file, and Excel rebuilds a missing one.
    void dropCalculationChain(std::vector<Splice>& splices) {
        for (const Link& link : links_) {
            if (typeKind(link.type) != "calcchain") continue;
            splices.push_back({link.begin, link.end, {}});
            if (!link.part.empty()) removePart(link.part);
        }
    }

    void writeStyles(std::vector<Splice>& relsSplices, std::set<std::string>& taken) {
        if (!layout_.stylesPart.empty()) {
            // Written only when the styles text differs from the one read, so an edit without new
            // formats leaves the part untouched.
            if (!edited_.styles.empty() && edited_.styles != workbookPartText(entries_, layout_.stylesPart)) {
                out_[layout_.stylesPart] = edited_.styles;
            }
            return;
        }
        // A workbook without a styles part gets the engine's own when a cell the edit wrote
        // has a style.
        bool styled = false;
        for (std::size_t k = 0; k < edited_.after.size() && !styled; ++k) {
            const Sheet& sheet = edited_.after[k];
            const Sheet* before = edited_.origins[k] ? &edited_.before[*edited_.origins[k]] : nullptr;
            for (std::size_t r = 0; r < sheet.rows.size() && !styled; ++r) {
                for (std::size_t c = 0; c < sheet.rows[r].size() && !styled; ++c) {
                    const Cell& cell = sheet.rows[r][c];
                    // A style index the file already held in the same place does not count. Only a
                    // cell the edit wrote or changed makes a styles part necessary.
                    const bool same = before && r < before->rows.size() && c < before->rows[r].size() && before->rows[r][c] == cell;
                    styled = cell.style >= 1 && !same;
                }
            }
        }
        if (!styled) return;
        const std::string folder = folderOf(layout_.workbookPart);
        std::string target = "styles.xml";
        // A styles entry may exist without a relationship to the workbook. It is not overwritten:
        // the next free name is taken, first styles.xml, then styles2.xml.
        for (int n = 2; entryName(out_, folder + target); ++n) target = "styles" + std::to_string(n) + ".xml";
        std::string xml = fixedStylesPart();
        if (strict_) xml = text::replaceAll(xml, kTransitionalMain, kStrictMain);
        out_[folder + target] = std::move(xml);
        addContentType(folder + target, kStylesContentType);
        std::string id;
        addRelationship(relationshipBase() + "styles", target, relsSplices, taken, id);
    }

    // The workbook's content type says macro-enabled exactly when the file is named so.
    void matchMacroContentType() {
        // An edit that does not state the kind of file leaves the content type alone.
        if (!edited_.macroEnabled || typesEntry_.empty()) return;
        constexpr std::string_view kPlain = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml";
        constexpr std::string_view kMacro = "application/vnd.ms-excel.sheet.macroEnabled.main+xml";
        const std::string wanted = text::lowercased(packageName(layout_.workbookPart));
        for (const OfficeXML::Element& element : OfficeXML::elements(types_, "Override")) {
            const std::string_view start = element.startTag(types_);
            const auto name = OfficeXML::attribute(start, "PartName");
            const auto type = OfficeXML::attribute(start, "ContentType");
            if (!name || !type || text::lowercased(packageName(*name)) != wanted) continue;
            const std::string_view target = *edited_.macroEnabled ? kMacro : kPlain;
            // Only the two types known here are exchanged for one another; a workbook part
            // declared with another type keeps it.
            if ((*type != kPlain && *type != kMacro) || *type == target) return;
            types_.replace(element.begin, start.size(), withAttribute(start, "ContentType", target));
            typesChanged_ = true;
            return;
        }
    }

    void touchCoreProperties() {
        std::string core;
        const std::string rootRels = entryName(entries_, "_rels/.rels").value_or("");
        if (!rootRels.empty()) {
            for (const Link& link : linksOf(entries_, text::sanitizeUtf8(entries_.at(rootRels)), "")) {
                // The relationship decides where the properties are, as their part may have
                // another name. The usual name is only tried when no relationship leads to an
                // entry.
                if (typeKind(link.type) == "core-properties" && !link.part.empty()) {
                    core = link.part;
                    break;
                }
            }
        }
        if (core.empty()) core = entryName(entries_, std::string(OfficeXML::kCorePropertiesPart)).value_or("");
        // A package without core properties gets none, and a part removed by the edit is not
        // brought back.
        if (core.empty() || !out_.count(core)) return;
        out_[core] = OfficeXML::withModifiedTime(text::sanitizeUtf8(entries_.at(core)), env_);
    }

    // A Strict workbook must not gain transitional names.
    void keepStrict() const {
        if (!strict_) return;
        for (const auto& [name, bytes] : out_) {
            const auto old = entries_.find(name);
            // Parts left byte for byte as read are not examined, so transitional names that were
            // in the file before do not stop the edit. The refusal concerns only parts this edit
            // wrote.
            if (old != entries_.end() && old->second == bytes) continue;
            if (bytes.find(kTransitionalMain) != std::string::npos || bytes.find(kTransitionalRelationships) != std::string::npos) {
                throw OfficeError::invalidCommand(
                    "This workbook is saved in the Strict form of Office Open XML, and this edit would mix the "
                    "transitional form into it. Zorvy will not rewrite it; use a spreadsheet application.");
            }
        }
    }

    const Package& entries_;
    const WorkbookLayout& layout_;
    const EditedWorkbook& edited_;
    const Environment& env_;
    // Begins as a full copy of the package read, so each part no step touches passes through
    // unchanged.
    Package out_;
    std::string book_, rels_, types_, typesEntry_;
    std::vector<Link> links_;
    bool strict_ = false, typesChanged_ = false;
    std::size_t addedSheets_ = 0;
};

}  // namespace
}  // namespace patching

Package editedPackage(const Package& entries, const WorkbookLayout& layout, const EditedWorkbook& edited,
                      const Environment& env) {
    // The package passed in is not modified, and an exception leaves no partial result behind.
    // checkEdit is not called on this path, so its refusals have to come before this call.
    return patching::PackageEdit(entries, layout, edited, env).run();
}

// Walks the tag attribute by attribute instead of searching for the name, so text inside another
// value cannot match: asked for s, it passes over t="s". For a c tag with r="A1" s="3" directly
// after it, the span is begin 9, valueBegin 13, valueEnd 14.
std::optional<AttributeSpan> findAttribute(std::string_view tag, std::string_view name) {
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    std::size_t i = 1;
    while (i < tag.size() && !space(tag[i]) && tag[i] != '/' && tag[i] != '>') ++i;  // the element name
    while (i < tag.size()) {
        // Remembered ahead of the white space, so that erasing from here to the closing quote
        // leaves no extra blank in the tag.
        const std::size_t before = i;
        while (i < tag.size() && space(tag[i])) ++i;
        if (i >= tag.size() || tag[i] == '/' || tag[i] == '>') return std::nullopt;
        const std::size_t nameBegin = i;
        while (i < tag.size() && !space(tag[i]) && tag[i] != '=' && tag[i] != '/' && tag[i] != '>') ++i;
        const std::string_view found = tag.substr(nameBegin, i - nameBegin);
        while (i < tag.size() && space(tag[i])) ++i;
        if (i >= tag.size() || tag[i] != '=') return std::nullopt;
        ++i;
        while (i < tag.size() && space(tag[i])) ++i;
        // A value without quotes ends the search, since it would not be clear where it stops.
        if (i >= tag.size() || (tag[i] != '"' && tag[i] != '\'')) return std::nullopt;
        const char quote = tag[i++];
        const std::size_t valueBegin = i;
        while (i < tag.size() && tag[i] != quote) ++i;
        if (i >= tag.size()) return std::nullopt;
        // The full name has to match, prefix included: r does not find r:id.
        if (found == name) return AttributeSpan{before, valueBegin, i};
        ++i;
    }
    return std::nullopt;
}

std::string withAttribute(std::string_view tag, std::string_view name, std::string_view value) {
    // Works on a copy, so a caller may pass a view into the very string it assigns the result to.
    std::string out(tag);
    if (const auto span = findAttribute(tag, name)) {
        out.replace(span->valueBegin, span->valueEnd - span->valueBegin, value);
        return out;
    }
    // Steps back over ">" and then "/", so a new attribute lands inside either kind of tag: adding
    // ht to an empty row element puts it before the "/>".
    std::size_t end = out.size();
    if (end && out[end - 1] == '>') --end;
    if (end && out[end - 1] == '/') --end;
    out.insert(end, " " + std::string(name) + "=\"" + std::string(value) + "\"");
    return out;
}

}  // namespace zorvy::office::OfficeSpreadsheetEngine
