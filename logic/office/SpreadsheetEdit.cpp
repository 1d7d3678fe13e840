// The thirteen edit commands over the workbook model. What a command must not break where it
// writes is checked by checkEdit before the edit is written back into the package.
#include "office/SpreadsheetEngine.h"

#include "common/Text.h"
#include "office/OfficePresentationEngine.h"
#include "office/OfficeXML.h"

#include <unicode/ucol.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <numeric>
#include <sstream>

namespace zorvy::office::OfficeSpreadsheetEngine {

namespace {

using OfficeTools::OfficeError;

constexpr std::string_view kUnsupportedCommand =
    "Unsupported Excel command: {command}. Use write_table, append_row, set_cell, set_formula, add_sheet, rename_sheet, "
    "delete_sheet, clear_range, format_range, set_column_width, freeze_panes, set_auto_filter, or sort_rows.";

bool editPartText(const Package& entries, const std::string& name, std::string& out) {
    const auto entry = entryName(entries, name);
    if (!entry) return false;
    out = workbookPartText(entries, *entry);
    return true;
}

std::string packageName(std::string_view entry) {
    std::string name(entry);
    std::replace(name.begin(), name.end(), '\\', '/');
    while (!name.empty() && name.front() == '/') name.erase(0, 1);
    return name;
}

bool hasPartUnder(const Package& entries, std::string_view prefix) {
    const std::string wanted = text::lowercased(prefix);
    return std::any_of(entries.begin(), entries.end(), [&](const auto& entry) {
        return text::startsWith(text::lowercased(packageName(entry.first)), wanted);
    });
}

// The last segment of every relationship type in the package, lower-cased.
std::vector<std::string> relationshipKinds(const Package& entries) {
    std::vector<std::string> kinds;
    for (const auto& [name, bytes] : entries) {
        if (!text::endsWith(text::lowercased(name), ".rels")) continue;
        const std::string xml = text::sanitizeUtf8(bytes);
        for (const OfficeXML::Element& element : OfficeXML::elements(xml, "Relationship")) {
            const std::string type = OfficeXML::attribute(element.startTag(xml), "Type").value_or("");
            const std::size_t slash = type.rfind('/');
            kinds.push_back(text::lowercased(slash == std::string::npos ? type : type.substr(slash + 1)));
        }
    }
    return kinds;
}

// A VBA project, found by its part wherever it is, its relationship or its content type
// (the macro-enabled workbook type names none), whatever the file is named.
bool hasMacroProject(const Package& entries) {
    for (const auto& [name, bytes] : entries) {
        (void)bytes;
        const std::string normalized = text::lowercased(packageName(name));
        if (normalized == "vbaproject.bin" || text::endsWith(normalized, "/vbaproject.bin")) return true;
    }
    const auto kinds = relationshipKinds(entries);
    if (std::find(kinds.begin(), kinds.end(), "vbaproject") != kinds.end()) return true;
    std::string types;
    if (!editPartText(entries, "[Content_Types].xml", types)) return false;
    for (const char* tag : {"Override", "Default"}) {
        for (const OfficeXML::Element& element : OfficeXML::elements(types, tag)) {
            const std::string type = text::lowercased(OfficeXML::attribute(element.startTag(types), "ContentType").value_or(""));
            if (type == "application/vnd.ms-office.vbaproject") return true;
        }
    }
    return false;
}

bool hasMacroSheets(const Package& entries, const WorkbookLayout& layout) {
    if (hasPartUnder(entries, "xl/macrosheets/")) return true;
    if (std::any_of(layout.sheets.begin(), layout.sheets.end(),
                    [](const ListedSheet& sheet) { return sheet.kind == ListedSheet::Kind::macrosheet; })) {
        return true;
    }
    std::string types;
    if (editPartText(entries, "[Content_Types].xml", types) && types.find("macrosheet+xml") != std::string::npos) return true;
    const auto kinds = relationshipKinds(entries);
    return std::any_of(kinds.begin(), kinds.end(),
                       [](const std::string& kind) { return kind == "xlmacrosheet" || kind == "xlintlmacrosheet"; });
}

// The file's own styles part, to which the engine's formats are appended as edits use them.
class WorkbookFormats {
public:
    explicit WorkbookFormats(std::string styles) : styles_(std::move(styles)) {}

    const std::string& text() const { return styles_; }

    // The file's cell-format index for the engine's style `engineStyle` (0 stays 0).
    int index(int engineStyle) {
        if (engineStyle <= 0) return 0;
        if (const auto found = cache_.find(engineStyle); found != cache_.end()) return found->second;
        static constexpr std::string_view kFonts[] = {
            "", R"(<font><b/><color rgb="FFFFFFFF"/><sz val="11"/><name val="Aptos Display"/><family val="2"/></font>)",
            R"(<font><b/><color rgb="FF000000"/><sz val="11"/><name val="Aptos"/><family val="2"/></font>)"};
        static constexpr std::string_view kFills[] = {
            "", R"(<fill><patternFill patternType="solid"><fgColor rgb="FF1F4E78"/><bgColor indexed="64"/></patternFill></fill>)",
            R"(<fill><patternFill patternType="solid"><fgColor rgb="FFD9EAF7"/><bgColor indexed="64"/></patternFill></fill>)"};
        constexpr std::string_view kBorder =
            R"(<border><left style="thin"><color rgb="FFD9E2F3"/></left><right style="thin"><color rgb="FFD9E2F3"/></right><top style="thin"><color rgb="FFD9E2F3"/></top><bottom style="thin"><color rgb="FFD9E2F3"/></bottom><diagonal/></border>)";
        static constexpr std::string_view kCodes[] = {"", "", "$#,##0.00;[Red]-$#,##0.00", "0.0%", "yyyy-mm-dd"};
        int numFmt = 0, font = 0, fill = 0, border = 0;
        std::string flags;
        switch (engineStyle) {
        case 1:
            font = append("fonts", "font", kFonts[1]);
            fill = append("fills", "fill", kFills[1]);
            border = append("borders", "border", kBorder);
            flags = R"( applyFont="1" applyFill="1" applyBorder="1")";
            break;
        case 2:
        case 3:
        case 4:
            numFmt = numberFormat(kCodes[engineStyle]);
            flags = R"( applyNumberFormat="1")";
            break;
        case 5:
            font = append("fonts", "font", kFonts[2]);
            border = append("borders", "border", kBorder);
            flags = R"( applyFont="1" applyBorder="1")";
            break;
        default:
            fill = append("fills", "fill", kFills[2]);
            border = append("borders", "border", kBorder);
            flags = R"( applyFill="1" applyBorder="1")";
            break;
        }
        const std::string xf = "<xf numFmtId=\"" + std::to_string(numFmt) + "\" fontId=\"" + std::to_string(font) +
                               "\" fillId=\"" + std::to_string(fill) + "\" borderId=\"" + std::to_string(border) +
                               "\" xfId=\"0\"" + flags + "/>";
        const int id = append("cellXfs", "xf", xf);
        cache_[engineStyle] = id;
        return id;
    }

private:
    // Appends `child` inside the first `container` element, updating its count; the new
    // child's index among the container's `childTag` children.
    int append(std::string_view container, std::string_view childTag, std::string_view child) {
        auto found = OfficeXML::elements(styles_, container);
        if (found.empty()) {
            throw OfficeError::invalidCommand("The workbook's styles part has no " + std::string(container) +
                                              " list, so Zorvy cannot add a cell format to it.");
        }
        const OfficeXML::Element element = found.front();
        const std::string inner(element.inner(styles_));
        const int index = static_cast<int>(OfficeXML::elements(inner, childTag, OfficeXML::EndTag::matching).size());
        // The start tag keeps its other attributes; an empty element gets its end tag.
        std::string start = withAttribute(element.startTag(styles_), "count", std::to_string(index + 1));
        if (element.selfClosing) {
            start.pop_back();
            while (!start.empty() && (start.back() == '/' || start.back() == ' ')) start.pop_back();
            start += '>';
        }
        const std::string replaced = start + inner + std::string(child) + "</" + std::string(container) + ">";
        styles_.replace(element.begin, element.end - element.begin, replaced);
        return index;
    }

    int numberFormat(std::string_view code) {
        int highest = 163;
        for (const std::string& tag : selfClosingTags(styles_, "numFmt")) {
            const std::string id = OfficeXML::attribute(tag, "numFmtId").value_or("0");
            const Json json = id;
            highest = std::max<int>(highest, static_cast<int>(std::clamp<std::int64_t>(OfficeXML::integer(&json, 0), 0, 100000)));
        }
        const int id = highest + 1;
        const std::string child = "<numFmt numFmtId=\"" + std::to_string(id) + "\" formatCode=\"" +
                                  OfficeXML::escape(code) + "\"/>";
        if (OfficeXML::elements(styles_, "numFmts").empty()) {
            const auto sheetStart = OfficeXML::elements(styles_, "styleSheet");
            if (sheetStart.empty()) throw OfficeError::invalidCommand("The workbook's styles part has no styleSheet.");
            styles_.insert(sheetStart.front().contentBegin, "<numFmts count=\"0\"></numFmts>");
        }
        append("numFmts", "numFmt", child);
        return id;
    }

    std::string styles_;
    std::map<int, int> cache_;
};

// ICU root collation with numeric digit runs at secondary strength (case ignored).
class RowCollator {
public:
    RowCollator() {
        UErrorCode status = U_ZERO_ERROR;
        collator_ = ucol_open("", &status);
        if (U_FAILURE(status) || !collator_) throw OfficeError::invalidCommand("Text sorting is not available.");
        ucol_setAttribute(collator_, UCOL_NUMERIC_COLLATION, UCOL_ON, &status);
        ucol_setStrength(collator_, UCOL_SECONDARY);
    }
    ~RowCollator() { ucol_close(collator_); }
    RowCollator(const RowCollator&) = delete;
    RowCollator& operator=(const RowCollator&) = delete;

    // A byte key whose lexical order is the collation order.
    std::string key(const std::string& value) const {
        const std::u16string units = utf16(value);
        std::vector<uint8_t> buffer(units.size() * 4 + 16);
        int32_t length = ucol_getSortKey(collator_, reinterpret_cast<const UChar*>(units.data()),
                                         static_cast<int32_t>(units.size()), buffer.data(), static_cast<int32_t>(buffer.size()));
        if (length > static_cast<int32_t>(buffer.size())) {
            buffer.resize(static_cast<std::size_t>(length));
            length = ucol_getSortKey(collator_, reinterpret_cast<const UChar*>(units.data()),
                                     static_cast<int32_t>(units.size()), buffer.data(), length);
        }
        return std::string(reinterpret_cast<const char*>(buffer.data()), static_cast<std::size_t>(std::max(0, length)));
    }

private:
    static std::u16string utf16(const std::string& value) {
        std::u16string out;
        for (char32_t c : text::toUtf32(value)) {
            if (c >= 0x10000) {
                c -= 0x10000;
                out += static_cast<char16_t>(0xD800 + (c >> 10));
                out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
            } else {
                out += static_cast<char16_t>(c);
            }
        }
        return out;
    }
    UCollator* collator_ = nullptr;
};

std::optional<double> sortNumber(const std::string& text) {
    std::size_t i = 0, digits = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++digits;
    }
    if (!digits) return std::nullopt;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        std::size_t exponent = 0;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++exponent;
        if (!exponent) return std::nullopt;
    }
    if (i != text.size()) return std::nullopt;
    return std::strtod(text.c_str(), nullptr);
}

bool isEmptyArgument(const Json* value) {
    return !value || value->is_null() || (value->is_string() && value->get<std::string>().empty());
}


}  // namespace

std::optional<RangeBounds> rangeBounds(std::string_view textValue) {
    const std::vector<std::string> pieces = text::split(text::uppercased(textValue), ":");
    if (pieces.empty() || pieces.size() > 2) return std::nullopt;
    std::vector<std::pair<int, int>> positions;
    for (const std::string& piece : pieces) {
        if (piece.empty()) return std::nullopt;
        const auto position = cellPosition(piece);
        if (!position) return std::nullopt;
        positions.push_back(*position);
    }
    const auto& a = positions.front();
    const auto& b = positions.back();
    return RangeBounds{std::min(a.first, b.first), std::min(a.second, b.second), std::max(a.first, b.first),
                       std::max(a.second, b.second)};
}

void edit(const std::filesystem::path& path, std::string_view command, const Json& arguments, const Environment& env) {
    const std::string bytes = OfficeXML::readPackageFile(path);
    const Package entries = MiniZip::readValidated(bytes);
    const std::string extension = text::lowercased(path.extension().string());
    const bool macroEnabled = extension == ".xlsm";
    if (hasMacroProject(entries)) {
        if (macroEnabled) {
            throw OfficeError::invalidCommand(
                "This .xlsm contains VBA macros. Zorvy will not rewrite it because that could destroy signed macro code; "
                "convert a copy to .xlsx or use Microsoft Excel.");
        }
        throw OfficeError::invalidCommand(
            "This workbook contains VBA macros although its name does not say so. Zorvy will not rewrite it because that "
            "could destroy signed macro code; use a spreadsheet application.");
    }
    const WorkbookLayout layout = workbookLayout(entries);
    if (hasMacroSheets(entries, layout)) {
        throw OfficeError::invalidCommand(
            "This workbook contains Excel 4 macro sheets. Zorvy will not rewrite it because that could destroy macro "
            "code; use Microsoft Excel.");
    }
    static const std::vector<std::string> kCommands = {
        "write_table", "append_row",   "set_cell",         "set_formula",  "add_sheet",       "rename_sheet", "delete_sheet",
        "clear_range", "format_range", "set_column_width", "freeze_panes", "set_auto_filter", "sort_rows"};
    if (std::find(kCommands.begin(), kCommands.end(), command) == kCommands.end()) {
        throw OfficeError::invalidCommand(text::replaceAll(kUnsupportedCommand, "{command}", command));
    }
    // A workbook is rewritten only when every sheet it lists was found and read.
    if (layout.workbookPart.empty() || layout.sheets.empty()) throw OfficeError::unreadable(path.string());
    for (const ListedSheet& listed : layout.sheets) {
        if (listed.kind == ListedSheet::Kind::worksheet && listed.part.empty()) {
            throw OfficeError::invalidCommand("The workbook lists the worksheet `" + listed.name +
                                              "`, but Zorvy cannot find its part in the file; it will not rewrite the "
                                              "workbook without it.");
        }
    }

    // The file's own cell formats stay: its styles part and every s id are kept.
    std::string stylesText;
    const bool ownStyles = !layout.stylesPart.empty() && editPartText(entries, layout.stylesPart, stylesText) &&
                           stylesText != fixedStylesPart();
    const int styleCap = ownStyles ? std::numeric_limits<int>::max() : kMaxStyle;
    std::vector<Sheet> sheets = parseWorkbook(entries, styleCap);
    if (sheets.size() != layout.sheets.size()) throw OfficeError::unreadable(path.string());
    EditedWorkbook edited;
    edited.before = sheets;
    edited.styleCap = styleCap;
    for (std::size_t i = 0; i < sheets.size(); ++i) edited.origins.emplace_back(i);
    WorkbookFormats formats(ownStyles ? stylesText : std::string());
    auto style = [&](int engineStyle) { return ownStyles ? formats.index(engineStyle) : engineStyle; };
    auto restyled = [&](Cell item) {
        item.style = style(item.style);
        return item;
    };
    auto restyledRow = [&](const std::vector<Json>& values, int defaultStyle) {
        std::vector<Cell> row;
        for (const Json& value : values) row.push_back(restyled(cell(&value, defaultStyle)));
        return row;
    };
    auto member = [&](std::string_view key) { return OfficeXML::member(arguments, key); };
    const std::string sheetName = OfficeXML::string(member("sheet"));

    auto targetIndex = [&]() -> std::size_t {
        if (!sheetName.empty()) {
            const std::string folded = text::caseFolded(sheetName);
            for (std::size_t i = 0; i < sheets.size(); ++i) {
                if (text::caseFolded(sheets[i].name) == folded) return i;
            }
        }
        const Json* index = member("sheet_index");
        if (!isEmptyArgument(index)) {
            const std::int64_t number = OfficeXML::integer(index, 0);
            const bool numeric = index->is_number_integer() ||
                                 (index->is_number() && index->get<double>() == static_cast<double>(number)) ||
                                 (index->is_string() && OfficeXML::integer(index, -1) == number &&
                                  OfficeXML::integer(index, -2) == number);
            if (numeric && number >= 1 && number <= static_cast<std::int64_t>(sheets.size())) {
                return static_cast<std::size_t>(number - 1);
            }
            if (sheetName.empty()) {
                throw OfficeError::invalidCommand("The workbook has no worksheet number " + OfficeXML::string(index) + ".");
            }
        }
        if (!sheetName.empty()) throw OfficeError::invalidCommand("The workbook has no worksheet `" + sheetName + "`.");
        // Named by neither: the first worksheet (a chart sheet may stand first).
        for (std::size_t i = 0; i < layout.sheets.size(); ++i) {
            if (layout.sheets[i].kind == ListedSheet::Kind::worksheet) return i;
        }
        return 0;
    };
    auto tableRows = [&](Sheet& sheet, bool freezeDefault, bool filterDefault) {
        const Json* headers = member("headers");
        const bool hasHeaders = headers && headers->is_array() && !headers->empty();
        sheet.rows.clear();
        if (hasHeaders) sheet.rows.push_back(restyledRow(std::vector<Json>(headers->begin(), headers->end()), 1));
        for (const auto& row : OfficeXML::rows(member("rows"))) sheet.rows.push_back(restyledRow(row, 0));
        sheet.freezeRows = hasHeaders && OfficeXML::boolean(member("freeze_header"), freezeDefault) ? 1 : 0;
        sheet.autoFilter = hasHeaders && OfficeXML::boolean(member("auto_filter"), filterDefault);
    };
    auto targetCell = [&]() {
        const std::string reference = text::uppercased(OfficeXML::string(member("cell")));
        const auto position = cellPosition(reference);
        if (!position) throw OfficeError::invalidCommand("Invalid spreadsheet cell: " + reference);
        return *position;
    };

    if (command == "write_table") {
        tableRows(sheets[targetIndex()], true, true);
    } else if (command == "append_row") {
        Sheet& sheet = sheets[targetIndex()];
        const Json* values = member("values");
        sheet.rows.push_back(values && values->is_array() ? restyledRow(std::vector<Json>(values->begin(), values->end()), 0)
                                                          : std::vector<Cell>{});
    } else if (command == "set_cell") {
        Sheet& sheet = sheets[targetIndex()];
        const auto [row, column] = targetCell();
        ensure(row, column, sheet);
        sheet.rows[row][column] = restyled(cell(member("value"), styleID(member("style"))));
    } else if (command == "set_formula") {
        Sheet& sheet = sheets[targetIndex()];
        const auto [row, column] = targetCell();
        ensure(row, column, sheet);
        const Json* formula = member("formula");
        std::string formulaText = OfficeXML::string(formula ? formula : member("value"));
        std::size_t begin = 0, end = formulaText.size();
        while (begin < end && formulaText[begin] == '=') ++begin;
        while (end > begin && formulaText[end - 1] == '=') --end;
        formulaText = formulaText.substr(begin, end - begin);
        if (formulaText.empty()) throw OfficeError::invalidCommand("set_formula requires a formula.");
        sheet.rows[row][column] = Cell{formulaText, CellKind::formula, style(styleID(member("style")))};
    } else if (command == "add_sheet") {
        Sheet sheet;
        sheet.name = uniqueSheetName(OfficeXML::string(member("name")), sheets);
        tableRows(sheet, false, false);
        sheets.push_back(std::move(sheet));
        edited.origins.emplace_back();
    } else if (command == "rename_sheet") {
        const std::size_t index = targetIndex();
        const Json* newName = member("new_name");
        std::vector<Sheet> others;
        for (std::size_t i = 0; i < sheets.size(); ++i) {
            if (i != index) others.push_back(Sheet{sheets[i].name, {}, {}, 0, false});
        }
        sheets[index].name = uniqueSheetName(OfficeXML::string(newName ? newName : member("name")), others);
    } else if (command == "delete_sheet") {
        const std::size_t index = targetIndex();
        if (sheets.size() <= 1) throw OfficeError::invalidCommand("A workbook must keep at least one worksheet.");
        sheets.erase(sheets.begin() + static_cast<std::ptrdiff_t>(index));
        edited.origins.erase(edited.origins.begin() + static_cast<std::ptrdiff_t>(index));
    } else if (command == "clear_range") {
        Sheet& sheet = sheets[targetIndex()];
        const auto range = rangeBounds(OfficeXML::string(member("range")));
        if (!range) throw OfficeError::invalidCommand("clear_range requires a range such as A2:D20.");
        for (int r = range->startRow; r <= range->endRow && r < static_cast<int>(sheet.rows.size()); ++r) {
            auto& cells = sheet.rows[r];
            for (int c = range->startColumn; c <= range->endColumn && c < static_cast<int>(cells.size()); ++c) cells[c] = Cell{};
        }
    } else if (command == "format_range") {
        Sheet& sheet = sheets[targetIndex()];
        const auto range = rangeBounds(OfficeXML::string(member("range")));
        if (!range) throw OfficeError::invalidCommand("format_range requires a range such as A1:D10.");
        const std::int64_t area = static_cast<std::int64_t>(range->endRow - range->startRow + 1) *
                                  (range->endColumn - range->startColumn + 1);
        if (area > 100000) throw OfficeError::invalidCommand("format_range is limited to 100000 cells per operation.");
        const int id = style(styleID(member("style")));
        std::int64_t count = 0;
        for (const auto& cells : sheet.rows) count += static_cast<std::int64_t>(cells.size());
        for (int r = range->startRow; r <= range->endRow; ++r) {
            ensure(r, range->endColumn, sheet, count);
            for (int c = range->startColumn; c <= range->endColumn; ++c) sheet.rows[r][c].style = id;
        }
    } else if (command == "set_column_width") {
        Sheet& sheet = sheets[targetIndex()];
        const std::string letters = text::uppercased(OfficeXML::string(member("column")));
        const auto column = columnIndex(letters);
        if (!column) throw OfficeError::invalidCommand("set_column_width requires a column such as A or AB.");
        sheet.columnWidths[*column] = normalizedColumnWidth(member("width"));
    } else if (command == "freeze_panes") {
        Sheet& sheet = sheets[targetIndex()];
        sheet.freezeRows = static_cast<int>(std::clamp<std::int64_t>(OfficeXML::integer(member("rows"), 1), 0, 100));
    } else if (command == "set_auto_filter") {
        sheets[targetIndex()].autoFilter = OfficeXML::boolean(member("enabled"), true);
    } else {  // sort_rows
        const std::size_t index = targetIndex();
        Sheet& sheet = sheets[index];
        int column = 0;
        const Json* columnValue = member("column");
        if (columnValue && columnValue->is_number()) {
            const std::int64_t number = OfficeXML::integer(columnValue, 0);
            if (number < 1 || number > kMaxColumns) throw OfficeError::invalidCommand("sort_rows column must be between 1 and 16384.");
            column = static_cast<int>(number - 1);
        } else {
            const std::string letters = text::uppercased(OfficeXML::string(columnValue));
            if (!letters.empty()) {
                const auto found = columnIndex(letters);
                if (!found) throw OfficeError::invalidCommand("Invalid spreadsheet column: " + letters);
                column = *found;
            }
        }
        const std::size_t header = OfficeXML::boolean(member("has_header"), true) && !sheet.rows.empty() ? 1 : 0;
        // descending wins; without it, ascending false sorts descending.
        const Json* descendingValue = member("descending");
        const bool descending = descendingValue ? OfficeXML::boolean(descendingValue, false)
                                                : !OfficeXML::boolean(member("ascending"), true);
        if (header < sheet.rows.size()) {
            struct SortKey {
                std::optional<double> number;
                std::string collation;
            };
            const RowCollator collator;
            const std::size_t count = sheet.rows.size() - header;
            std::vector<SortKey> keys(count);
            for (std::size_t i = 0; i < count; ++i) {
                const auto& cells = sheet.rows[header + i];
                const std::string value = column < static_cast<int>(cells.size()) ? cells[column].value : std::string();
                keys[i].number = sortNumber(value);
                if (!keys[i].number) keys[i].collation = collator.key(value);
            }
            // Numbers (by value) before texts (by collation): a strict weak ordering.
            auto less = [&](std::size_t a, std::size_t b) {
                const SortKey& x = keys[a];
                const SortKey& y = keys[b];
                if (x.number && y.number) return *x.number < *y.number;
                if (x.number || y.number) return x.number.has_value();
                return x.collation < y.collation;
            };
            std::vector<std::size_t> order(count);
            std::iota(order.begin(), order.end(), 0);
            std::stable_sort(order.begin(), order.end(),
                             [&](std::size_t a, std::size_t b) { return descending ? less(b, a) : less(a, b); });
            std::vector<std::vector<Cell>> sorted;
            sorted.reserve(sheet.rows.size());
            std::vector<int> origins;
            for (std::size_t i = 0; i < header; ++i) {
                sorted.push_back(std::move(sheet.rows[i]));
                origins.push_back(static_cast<int>(i));
            }
            for (std::size_t i : order) {
                sorted.push_back(std::move(sheet.rows[header + i]));
                origins.push_back(static_cast<int>(header + i));
            }
            sheet.rows = std::move(sorted);
            edited.rowOrigins.resize(sheets.size());
            edited.rowOrigins[index] = std::move(origins);
        }
    }

    validateMaterializedWorkbook(sheets);
    // Formulas the edit writes must stay inside the workbook; those the file holds, moved
    // by a sort or not, stay as they are.
    for (std::size_t k = 0; k < sheets.size(); ++k) {
        const Sheet* before = edited.origins[k] ? &edited.before[*edited.origins[k]] : nullptr;
        const std::vector<int>* moved = k < edited.rowOrigins.size() && !edited.rowOrigins[k].empty() ? &edited.rowOrigins[k] : nullptr;
        for (std::size_t r = 0; r < sheets[k].rows.size(); ++r) {
            const std::size_t from = moved && r < moved->size() ? static_cast<std::size_t>((*moved)[r]) : r;
            const std::vector<Cell>* was = before && from < before->rows.size() ? &before->rows[from] : nullptr;
            for (std::size_t c = 0; c < sheets[k].rows[r].size(); ++c) {
                const Cell& item = sheets[k].rows[r][c];
                if (item.kind != CellKind::formula || (was && c < was->size() && (*was)[c].value == item.value)) continue;
                if (const auto reason = externalReach(item.value)) {
                    throw OfficeError::invalidCommand(
                        "The formula in " + columnName(static_cast<int>(c)) + std::to_string(r + 1) + " of worksheet `" +
                        sheets[k].name + "` uses " + *reason +
                        ", which reaches outside the workbook. Zorvy will not write it; remove it or use a spreadsheet "
                        "application.");
                }
            }
        }
    }
    edited.after = std::move(sheets);
    if (ownStyles) edited.styles = formats.text();
    edited.rewroteTable = command == "write_table";
    edited.macroEnabled = macroEnabled;
    checkEdit(entries, layout, edited);
    OfficeXML::writePackage(editedPackage(entries, layout, edited, env), path);
}

}  // namespace zorvy::office::OfficeSpreadsheetEngine
