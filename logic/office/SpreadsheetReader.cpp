// Reading a workbook package into the model, and into plain text.
#include "office/SpreadsheetEngine.h"

#include "common/Text.h"
#include "office/OfficePresentationEngine.h"
#include "office/OfficeXML.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace zorvy::office::OfficeSpreadsheetEngine {

namespace {

using OfficeTools::OfficeError;

// Builds the form used only to compare part names: "\XL\Workbook.xml" and "xl/workbook.xml" both
// become "xl/workbook.xml". It is not a key of the package, so callers go on using the entry's own
// spelling.
std::string normalizedPartName(std::string_view name) {
    std::string out(name);
    std::replace(out.begin(), out.end(), '\\', '/');
    while (!out.empty() && out.front() == '/') out.erase(0, 1);
    return text::lowercased(out);
}

// The last segment of a relationship type, lower-cased ("worksheet", "officedocument").
std::string relationshipKind(std::string_view type) {
    // A type without a slash is taken whole. Because the result is lower-cased, each kind that
    // workbookLayout compares with has to be written in lower case too.
    const std::size_t slash = type.rfind('/');
    return text::lowercased(slash == std::string_view::npos ? type : type.substr(slash + 1));
}

struct Relationship {
    std::string kind;
    std::string part;  // resolved part name; empty for an external or unresolvable target
    // The type as the package spells it; workbookLayout passes this on in rootLinks, while `kind`
    // serves for comparing.
    std::string type;
};

// The relationships of the part `source` (its Id to kind and target part).
std::map<std::string, Relationship> relationshipsOf(const Package& entries, std::string_view entry,
                                                    std::string& relsPartOut) {
    // Keyed by Id, so a loop over the result runs in the string order of the Ids ("rId10" before
    // "rId2"), not in document order. Callers that take the first match of a kind depend on that
    // order.
    std::map<std::string, Relationship> result;
    std::string sourceName(entry);
    std::replace(sourceName.begin(), sourceName.end(), '\\', '/');
    const std::string_view source = sourceName;
    // The relationships of "xl/workbook.xml" are in "xl/_rels/workbook.xml.rels": folder "xl/",
    // then "_rels/", then the file name with ".rels". An empty entry gives "_rels/.rels", the
    // links of the package itself.
    const std::size_t slash = source.rfind('/');
    const std::string folder = slash == std::string_view::npos ? std::string() : std::string(source.substr(0, slash + 1));
    const std::string file(slash == std::string_view::npos ? source : source.substr(slash + 1));
    const auto rels = entryName(entries, folder + "_rels/" + file + ".rels");
    // Without a relationships part the map is empty and relsPartOut keeps the value the caller
    // gave it.
    if (!rels) return result;
    relsPartOut = *rels;
    const std::string xml = workbookPartText(entries, *rels);
    for (const OfficeXML::Element& element : OfficeXML::elements(xml, "Relationship")) {
        const std::string_view tag = element.startTag(xml);
        const auto id = OfficeXML::attribute(tag, "Id");
        const auto target = OfficeXML::attribute(tag, "Target");
        if (!id || !target) continue;
        const std::string type = OfficeXML::attribute(tag, "Type").value_or("");
        Relationship relationship{relationshipKind(type), {}, type};
        const auto mode = OfficeXML::attribute(tag, "TargetMode");
        // A missing TargetMode counts as internal. An external link is still recorded with its
        // kind, but its part stays empty, which callers take as "nothing to open".
        if (!mode || text::lowercased(*mode) != "external") {
            // Targets are relative to the source part's folder (a leading slash: to the root).
            if (const auto resolved = OfficePresentationEngine::resolvedPackagePath(*target, source)) {
                // Looking the target up again turns it into the exact key of the package, so a
                // part that is not empty can be used directly with entries.find.
                relationship.part = entryName(entries, *resolved).value_or("");
            }
        }
        // A repeated Id replaces the earlier relationship.
        result[*id] = std::move(relationship);
    }
    return result;
}

// A whole decimal integer with an optional sign; nothing otherwise or on overflow.
std::optional<long long> sheetWholeInteger(std::string_view text) {
    std::size_t i = (!text.empty() && (text[0] == '+' || text[0] == '-')) ? 1 : 0;
    // A lone sign or an empty text has no digits and is refused. At most 18 digits pass, leading
    // zeros included; the largest such number is below the long long limit of about 9.2e18, so the
    // conversion below cannot overflow.
    if (i == text.size() || text.size() - i > 18) return std::nullopt;
    for (std::size_t j = i; j < text.size(); ++j) {
        if (text[j] < '0' || text[j] > '9') return std::nullopt;
    }
    // The copy supplies the terminating null that strtoll needs and a string_view does not
    // promise.
    return std::strtoll(std::string(text).c_str(), nullptr, 10);
}

int sheetIntAttribute(std::string_view tag, std::string_view name, int fallback) {
    const auto value = OfficeXML::attribute(tag, name);
    if (!value) return fallback;
    const Json json = *value;
    const std::int64_t number = OfficeXML::integer(&json, fallback);
    // The clamp comes before the cast because a 64-bit value outside the range of int would turn
    // into a different number; with a 32-bit int, 3000000000 ends as 2147483647.
    return static_cast<int>(std::clamp<std::int64_t>(number, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// One line per row with tabs between the cells. Empty rows and cells still produce their
// separators, so positions in the text match positions in the sheet. A formula cell shows "=" and
// its formula, as parseSheet stores no computed result for it.
std::string sheetText(const Sheet& sheet) {
    std::string out;
    for (std::size_t r = 0; r < sheet.rows.size(); ++r) {
        if (r) out += '\n';
        for (std::size_t c = 0; c < sheet.rows[r].size(); ++c) {
            if (c) out += '\t';
            const Cell& item = sheet.rows[r][c];
            if (item.kind == CellKind::formula) out += '=';
            out += item.value;
        }
    }
    return out;
}

}  // namespace

// Finds tags by pattern instead of parsing the XML. For "col" the pattern is `<col\b[^>]*?/?>`:
// the word boundary keeps `<cols>` out, and since the slash is optional, plain start tags match as
// well as self-closing ones. Results are copies in document order.
std::vector<std::string> selfClosingTags(std::string_view xml, std::string_view tag) {
    std::vector<std::string> tags;
    std::string pattern = "<";
    for (char c : tag) {
        // Punctuation in a tag name is escaped so that it stands for itself in the pattern.
        if (!std::isalnum(static_cast<unsigned char>(c))) pattern += '\\';
        pattern += c;
    }
    pattern += R"(\b[^>]*?/?>)";
    try {
        const text::Regex regex(pattern);
        regex.forEachMatch(xml, [&](const text::RegexMatch& match) {
            tags.push_back(match.text);
            return true;
        });
    } catch (const std::invalid_argument&) {
        // A pattern the regex class rejects counts as no tags found, so callers need no error
        // handling of their own.
        return {};
    }
    return tags;
}

// Compares only the number formed by all digits of each name, so "sheet2.xml" comes before
// "sheet10.xml" (2 < 10). Names with equal numbers are equivalent here, whatever their letters; a
// caller that cares about their order needs a stable sort.
bool naturalOrder(std::string_view a, std::string_view b) {
    auto number = [](std::string_view name) {
        std::string digits;
        for (char c : name) {
            if (c >= '0' && c <= '9') digits += c;
        }
        // No digits, or more than 18 of them, count as 0 and sort first; the limit keeps strtoll
        // within range.
        if (digits.empty() || digits.size() > 18) return 0LL;
        return std::strtoll(digits.c_str(), nullptr, 10);
    };
    return number(a) < number(b);
}

// Fills a grid in which row r and column c of the file are rows[r-1][c-1]. Bad row, cell or
// column-width references throw and abandon the sheet, whereas a bad style, shared-string index or
// pane falls back to something usable. `shared` must be the complete list from sharedStrings,
// since cells point into it by position.
Sheet parseSheet(std::string_view name, std::string_view xml, const std::vector<std::string>& shared, int styleCap) {
    Sheet sheet;
    sheet.name = std::string(name);
    std::int64_t count = 0;
    for (const OfficeXML::Element& rowElement : OfficeXML::elements(xml, "row")) {
        const std::string_view rowStart = rowElement.startTag(xml);
        // A row without "r" follows the last row so far: after row 5 the size is 5, so the index
        // is 5, which is row 6.
        int index = static_cast<int>(sheet.rows.size());
        if (const auto r = OfficeXML::attribute(rowStart, "r")) {
            const auto number = sheetWholeInteger(*r);
            // Checked as long long, before the cast to int below could change the value.
            if (!number || *number < 1 || *number > kMaxRowNumber) {
                throw OfficeError::invalidCommand("Spreadsheet contains an invalid row reference: " + *r);
            }
            index = static_cast<int>(*number - 1);
        }
        // A second limit, apart from the valid row numbers: a single row with a huge number would
        // otherwise make the resize below create every row before it.
        if (index >= kMaxRows) {
            throw OfficeError::invalidCommand("Spreadsheet row " + std::to_string(index + 1) +
                                              " is beyond the safe 100000-row materialization limit.");
        }
        // The grid only grows here. Skipped row numbers become empty rows, and a row number that
        // comes late or twice lands in the row already there.
        if (static_cast<int>(sheet.rows.size()) <= index) sheet.rows.resize(static_cast<std::size_t>(index) + 1);
        const std::string_view rowText = rowElement.inner(xml);
        for (const OfficeXML::Element& cellElement : OfficeXML::elements(rowText, "c")) {
            const std::string_view start = cellElement.startTag(rowText);
            const std::string_view inner = cellElement.inner(rowText);
            // Likewise, a cell without "r" goes right behind the cells its row already holds.
            int column = static_cast<int>(sheet.rows[index].size());
            if (const auto r = OfficeXML::attribute(start, "r")) {
                const auto position = cellPosition(*r);
                // The reference has to name the row it stands in: "B3" is accepted inside row 3
                // and refused inside row 4.
                if (!position || position->first != index) {
                    throw OfficeError::invalidCommand("Spreadsheet contains an invalid cell reference: " + *r);
                }
                column = position->second;
            }
            // Has to run before the assignment at the end of this loop, which indexes
            // rows[index][column] with no bounds check of its own.
            ensure(index, column, sheet, count);
            const std::string type = OfficeXML::attribute(start, "t").value_or("");
            int style = sheetIntAttribute(start, "s", 0);
            // Brings the style into 0..styleCap: with a cap of 10, a style of 12 becomes 10 and -3
            // becomes 0.
            style = style < 1 ? 0 : std::min(style, styleCap);
            Cell item{"", CellKind::number, style};
            const auto formulas = OfficeXML::blocks(inner, "f");
            // A formula takes precedence over the cell's type, and its stored value in "v" is not
            // read.
            if (!formulas.empty()) {
                item.kind = CellKind::formula;
                item.value = OfficeXML::textContent(formulas.front());
            } else if (type == "inlineStr") {
                item.kind = CellKind::text;
                for (const OfficeXML::Element& is : OfficeXML::elements(inner, "is"))
                    if (!is.selfClosing) item.value += stringItemText(is.inner(inner));
            } else {
                const auto values = OfficeXML::blocks(inner, "v");
                const std::string v = values.empty() ? std::string() : OfficeXML::textContent(values.front());
                // An index that is not a whole number or lies outside the list matches no later
                // type either, so the cell ends in the last branch with kind number and the raw
                // index as its value.
                const auto sharedIndex = type == "s" ? sheetWholeInteger(v) : std::nullopt;
                if (sharedIndex && *sharedIndex >= 0 && *sharedIndex < static_cast<long long>(shared.size())) {
                    item.kind = CellKind::text;
                    item.value = shared[static_cast<std::size_t>(*sharedIndex)];
                } else if (type == "b") {
                    item.kind = CellKind::boolean;
                    item.value = v == "1" ? "true" : "false";
                } else if (type == "str") {
                    item.kind = CellKind::text;
                    item.value = v;
                } else {
                    // Plain numbers arrive here, as do types without a branch of their own such as
                    // "e" (errors); the text is kept as written, without conversion.
                    item.value = v;
                }
            }
            sheet.rows[index][column] = std::move(item);
        }
    }
    // Column widths and panes stand before the cells (the worksheet's element order), so the
    // pattern searches need not run over the whole cell data.
    const std::string_view head = xml.substr(0, std::min(xml.find("<sheetData"), xml.size()));
    // Without a "<sheetData" the search gives npos and the minimum turns it into the full length,
    // so the whole text is searched.
    for (const std::string& tag : selfClosingTags(head, "col")) {
        const int min = sheetIntAttribute(tag, "min", 0);
        // A missing max means a single column. A missing min reads as 0 and is refused by the
        // check below.
        const int max = sheetIntAttribute(tag, "max", min);
        if (min < 1 || max < min || max > kMaxColumns) {
            throw OfficeError::invalidCommand("Spreadsheet contains an invalid column-width range.");
        }
        const auto width = OfficeXML::attribute(tag, "width");
        const Json widthValue = width ? Json(*width) : Json();
        const double value = normalizedColumnWidth(&widthValue);
        // The file counts columns from 1 with both ends included, the map from 0: min 2 and max 4
        // set the keys 1, 2 and 3. Where ranges overlap, the later tag wins.
        for (int column = min - 1; column <= max - 1; ++column) sheet.columnWidths[column] = value;
    }
    if (const auto panes = selfClosingTags(head, "pane"); !panes.empty()) {
        const std::string split = OfficeXML::attribute(panes.front(), "ySplit").value_or("0");
        char* end = nullptr;
        const double value = std::strtod(split.c_str(), &end);
        // The whole attribute must be a number. strtod also accepts "inf" and "nan", hence
        // isfinite, and the upper bound keeps the cast to int defined. A fraction is cut off; if a
        // test fails, freezeRows keeps its default.
        if (!split.empty() && end == split.c_str() + split.size() && std::isfinite(value) && value >= 0 &&
            value <= kMaxRowNumber) {
            sheet.freezeRows = static_cast<int>(value);
        }
    }
    // Searched in the whole text and not in `head`, because a worksheet's autoFilter element
    // stands after the cell data.
    sheet.autoFilter = xml.find("<autoFilter") != std::string_view::npos;
    return sheet;
}

// Tries the exact key first and walks all entries only when that fails. The answer is the key as
// the package spells it, so it can be passed to workbookPartText, which accepts exact keys only.
// If several entries differ only in case or slashes, the first one met is returned.
std::optional<std::string> entryName(const Package& entries, std::string_view name) {
    if (entries.count(std::string(name))) return std::string(name);
    const std::string wanted = normalizedPartName(name);
    for (const auto& [entry, bytes] : entries) {
        (void)bytes;
        if (normalizedPartName(entry) == wanted) return entry;
    }
    return std::nullopt;
}

// Gives an empty text for an unknown entry. Otherwise the result is cleaned and has its names
// rewritten, so its offsets need not match the raw bytes; element positions are valid only with
// the very string they were found in.
std::string workbookPartText(const Package& entries, const std::string& entry) {
    const auto found = entries.find(entry);
    if (found == entries.end()) return {};
    return OfficeXML::canonicalNames(text::sanitizeUtf8(found->second), OfficeXML::spreadsheetNamespaces());
}

// Joins the text of the runs in order, cutting out the phonetic guides: runs "A" and "B" with a
// guide "x" between them give "AB". `from` marks the end of the last guide.
std::string stringItemText(std::string_view item) {
    std::string out;
    std::size_t from = 0;
    // Phonetic guides (rPh) are reading aids, not part of the text Excel shows.
    for (const OfficeXML::Element& guide : OfficeXML::elements(item, "rPh")) {
        // Positions found in a slice count from the start of that slice, so inner must be given
        // the same slice again, not `item`.
        for (const OfficeXML::Element& t : OfficeXML::elements(item.substr(from, guide.begin - from), "t"))
            out += OfficeXML::textContent(t.inner(item.substr(from, guide.begin - from)));
        from = guide.end;
    }
    const std::string_view rest = item.substr(from);
    for (const OfficeXML::Element& t : OfficeXML::elements(rest, "t")) out += OfficeXML::textContent(t.inner(rest));
    return out;
}

// Follows the links from the package root to the workbook, and from there to its parts and sheets.
// If no workbook is found, the layout comes back with an empty workbookPart and no sheets, not as
// an error.
WorkbookLayout workbookLayout(const Package& entries) {
    WorkbookLayout layout;
    std::string ignored;
    for (const auto& [id, relationship] : relationshipsOf(entries, "", ignored)) {
        (void)id;
        if (relationship.part.empty()) continue;
        // The first match in Id order wins; the same goes for the shared strings, styles and theme
        // below.
        if (relationship.kind == "officedocument" && layout.workbookPart.empty()) layout.workbookPart = relationship.part;
        layout.rootLinks.push_back({relationship.type, relationship.part});
    }
    // Falls back to the usual name when the root links lead to no workbook.
    if (layout.workbookPart.empty()) layout.workbookPart = entryName(entries, "xl/workbook.xml").value_or("");
    if (layout.workbookPart.empty()) return layout;
    const auto relationships = relationshipsOf(entries, layout.workbookPart, layout.relationshipsPart);
    for (const auto& [id, relationship] : relationships) {
        (void)id;
        if (relationship.kind == "sharedstrings" && layout.sharedStringsPart.empty()) layout.sharedStringsPart = relationship.part;
        if (relationship.kind == "styles" && layout.stylesPart.empty()) layout.stylesPart = relationship.part;
        if (relationship.kind == "theme" && layout.themePart.empty()) layout.themePart = relationship.part;
    }
    const std::string book = workbookPartText(entries, layout.workbookPart);
    for (const OfficeXML::Element& element : OfficeXML::elements(book, "sheet")) {
        const std::string_view tag = element.startTag(book);
        const auto name = OfficeXML::attribute(tag, "name");
        const auto id = OfficeXML::attribute(tag, "r:id");
        ListedSheet listed;
        listed.name = name.value_or("");
        const auto found = id ? relationships.find(*id) : relationships.end();
        // A sheet whose id is missing or unknown stays in the list with an empty part, so the list
        // has one entry per sheet element, in workbook order.
        if (found != relationships.end()) {
            listed.part = found->second.part;
            const std::string& kind = found->second.kind;
            using Kind = ListedSheet::Kind;
            listed.kind = kind == "worksheet"                                   ? Kind::worksheet
                          : kind == "chartsheet"                                ? Kind::chartsheet
                          : kind == "dialogsheet"                               ? Kind::dialogsheet
                          : kind == "xlmacrosheet" || kind == "xlintlmacrosheet" ? Kind::macrosheet
                                                                                : Kind::other;
        } else {
            listed.kind = ListedSheet::Kind::other;
        }
        // A sheet without a name loses its part, which makes sheetParts pass over it.
        if (!name) listed.part.clear();
        layout.sheets.push_back(std::move(listed));
    }
    return layout;
}

std::vector<std::pair<std::string, std::string>> sheetParts(const Package& entries) {
    std::vector<std::pair<std::string, std::string>> listed;
    for (const ListedSheet& sheet : workbookLayout(entries).sheets) {
        if (!sheet.part.empty()) listed.emplace_back(sheet.name, sheet.part);
    }
    // When the workbook lists no sheet with a part, the worksheets are gathered by file name
    // instead.
    if (listed.empty()) {
        std::vector<std::string> names;
        for (const auto& [name, bytes] : entries) {
            (void)bytes;
            const std::string normalized = normalizedPartName(name);
            if (text::startsWith(normalized, "xl/worksheets/sheet") && text::endsWith(normalized, ".xml")) names.push_back(name);
        }
        // Plain string order would put sheet10.xml before sheet2.xml.
        std::stable_sort(names.begin(), names.end(),
                         [](const std::string& a, const std::string& b) { return naturalOrder(a, b); });
        // The invented names count positions, not file numbers: sheet3.xml and sheet7.xml alone
        // become "Sheet1" and "Sheet2".
        for (std::size_t i = 0; i < names.size(); ++i) listed.emplace_back("Sheet" + std::to_string(i + 1), names[i]);
    }
    return listed;
}

std::vector<std::string> sharedStrings(const Package& entries, const WorkbookLayout& layout) {
    std::vector<std::string> shared;
    std::string part = layout.sharedStringsPart;
    if (part.empty()) part = entryName(entries, "xl/sharedStrings.xml").value_or("");
    if (part.empty()) return shared;
    const std::string xml = workbookPartText(entries, part);
    for (const OfficeXML::Element& item : OfficeXML::elements(xml, "si")) {
        // An empty item still takes a place in the list; leaving it out would shift every later
        // index by one and give cells the wrong text.
        shared.push_back(item.selfClosing ? std::string() : stringItemText(item.inner(xml)));
    }
    return shared;
}

// The shared strings are loaded once, before any sheet, because each sheet's cells refer to them
// by index. An error thrown by parseSheet ends the whole read, so there is no partial result.
std::vector<Sheet> parseWorkbook(const Package& entries, int styleCap) {
    const WorkbookLayout layout = workbookLayout(entries);
    const std::vector<std::string> shared = sharedStrings(entries, layout);
    std::vector<Sheet> sheets;
    for (const auto& [name, part] : sheetParts(entries)) {
        if (!entries.count(part)) continue;
        sheets.push_back(parseSheet(name, workbookPartText(entries, part), shared, styleCap));
    }
    return sheets;
}

// A single sheet is returned without a heading; with several, each gets a "Sheet: name" line and a
// blank line separates them. The path serves only the error raised when there are no sheets.
std::string read(const Package& entries, const std::filesystem::path& path) {
    const std::vector<Sheet> sheets = parseWorkbook(entries);
    if (sheets.empty()) throw OfficeError::unreadable(path.string());
    if (sheets.size() == 1) return sheetText(sheets.front());
    std::string out;
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        if (i) out += "\n\n";
        out += "Sheet: " + sheets[i].name + "\n" + sheetText(sheets[i]);
    }
    return out;
}

}  // namespace zorvy::office::OfficeSpreadsheetEngine
