// Content to model, the model's limits, cell references and the package writer.
#include "office/SpreadsheetEngine.h"

#include "common/Text.h"
#include "office/OfficeXML.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <charconv>
#include <cctype>
#include <cmath>
#include <limits>
#include <cstdlib>

namespace zorvy::office::OfficeSpreadsheetEngine {

namespace {

using OfficeTools::OfficeError;

// Starts the content types, workbook, workbook relationships, styles and worksheet strings built
// below. XML allows nothing before a declaration, so each of those strings is constructed from it
// rather than having it added later.
constexpr std::string_view kSheetDeclaration = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)";
constexpr std::string_view kMainNamespace = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";

// Gives the fewest digits that read back as the same double, so 0.1 stays "0.1". std::to_chars
// ignores the locale, so the decimal mark is a point whatever the machine's settings, and it
// writes no terminating zero, which is why the string's length comes from result.ptr.
std::string shortestDouble(double value) {
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// Whole widths get a decimal part, so 15 becomes "15.0" while 12.5 stays as it is. Text with an
// exponent is left alone, because ".0" after an exponent would not be a number.
std::string widthText(double width) {
    std::string text = shortestDouble(width);
    if (text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

// Expects a JSON number. Integers are printed from their own 64-bit type, signed or unsigned, and
// never pass through a double, so 9007199254740993 keeps its last digit.
std::string numberText(const Json& number) {
    if (number.is_number_integer()) {
        return number.is_number_unsigned() ? std::to_string(number.get<std::uint64_t>())
                                           : std::to_string(number.get<std::int64_t>());
    }
    const double value = number.get<double>();
    // Whole doubles are printed as plain integers: shortestDouble would turn 100000.0 into
    // "1e+05", since that is shorter. The 1e15 bound keeps the cast well inside the 64-bit range,
    // and the finite test comes first because casting an infinity or NaN is undefined.
    if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 1e15) {
        return std::to_string(static_cast<std::int64_t>(value));
    }
    return shortestDouble(value);
}

// Whole-text decimal floating-point number (no white space, no "nan"/"inf" words).
std::optional<double> sheetDecimalNumber(std::string_view text) {
    // digits counts the mantissa digits on both sides of the point together, so "5." and ".5" pass
    // while "", "-" and "." fail.
    std::size_t i = 0, digits = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
    }
    if (digits == 0) return std::nullopt;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        // An exponent mark needs at least one digit after its optional sign: "1e3" and "1e-3"
        // pass, "1e" and "1e+" do not.
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        std::size_t exponentDigits = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++exponentDigits;
        if (exponentDigits == 0) return std::nullopt;
    }
    // Anything left over refuses the whole text, so "12px" and "12 " give nothing instead of 12.
    if (i != text.size()) return std::nullopt;
    // strtod needs a terminated string, which a string_view does not promise, hence the copy. The
    // grammar above does not limit size: "1e999" passes and comes back as infinity, so callers
    // have to test for a finite value.
    std::string copy(text);
    return std::strtod(copy.c_str(), nullptr);
}

// Strips equals signs from both ends and leaves inner ones: "==A1=B1=" becomes "A1=B1". Text made
// only of equals signs becomes empty, because the second loop stops at begin.
std::string trimEquals(std::string text) {
    std::size_t begin = 0, end = text.size();
    while (begin < end && text[begin] == '=') ++begin;
    while (end > begin && text[end - 1] == '=') --end;
    return text.substr(begin, end - begin);
}

// Splits UTF-8 text at line ends and drops the separators. The result has at least one entry:
// empty text gives one empty line, and a separator at the very end gives a final empty line.
std::vector<std::string> contentLines(const std::string& text) {
    // Line feed, carriage return, VT, FF, NEL, LS, PS each end a line.
    std::vector<std::string> lines;
    std::string current;
    std::size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // width is the byte length of the separator at i, or 0 for ordinary text. NEL takes two
        // bytes in UTF-8, LS and PS three; the length tests come before the later bytes are read,
        // so a sequence cut off at the end of the text counts as ordinary bytes.
        std::size_t width = 0;
        if (c == '\n' || c == '\r' || c == 0x0B || c == 0x0C) width = 1;
        else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85) width = 2;
        else if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                 (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9))
            width = 3;
        if (width) {
            lines.push_back(std::move(current));
            // A moved-from string has an unspecified value, so it has to be cleared before it
            // collects the next line.
            current.clear();
            i += width;
        } else {
            current += text[i++];
        }
    }
    lines.push_back(std::move(current));
    return lines;
}

// defaultStyle holds for the values that bring no style of their own: workbook passes 1 for
// headers and 0 for body rows, and cell lets an object's "style" override it.
std::vector<Cell> cellRow(const std::vector<Json>& values, int defaultStyle) {
    std::vector<Cell> row;
    row.reserve(values.size());
    for (const Json& value : values) row.push_back(cell(&value, defaultStyle));
    return row;
}

}  // namespace

// ---- Content to model

int styleID(const Json* value) {
    // Returns a position in the cellXfs list of fixedStylesPart. Numbers are clamped while still
    // 64 bits wide, so a huge value ends at kMaxStyle instead of wrapping when narrowed to int; a
    // negative one ends at 0.
    if (value && value->is_number()) {
        const std::int64_t id = OfficeXML::integer(value, 0);
        return static_cast<int>(std::clamp<std::int64_t>(id, 0, kMaxStyle));
    }
    // Words are matched without regard to case, and the numbers returned have to stay in step with
    // the order of the formats in fixedStylesPart. An unknown word gives 0, the plain format.
    const std::string word = text::lowercased(OfficeXML::string(value));
    if (word == "header") return 1;
    if (word == "currency" || word == "money") return 2;
    if (word == "percent" || word == "percentage") return 3;
    if (word == "date") return 4;
    if (word == "bold" || word == "total") return 5;
    if (word == "accent" || word == "highlight") return 6;
    return 0;
}

// Turns one JSON value into a cell. An object is unwrapped first: {"style": "percent", "value":
// 0.25} takes style 3 and then calls cell again on 0.25, giving a number cell with the text
// "0.25". A nested object without a style inherits the one already found.
Cell cell(const Json* value, int defaultStyle) {
    if (value && value->is_object()) {
        const Json* style = OfficeXML::member(*value, "style");
        const int id = style ? styleID(style) : defaultStyle;
        // "formula" wins over "value" when an object has both. Cells store formulas without the
        // leading equals sign, which is the form sheetXML writes and validateFormulas scans.
        if (const Json* formula = OfficeXML::member(*value, "formula")) {
            return Cell{trimEquals(OfficeXML::string(formula)), CellKind::formula, id};
        }
        return cell(OfficeXML::member(*value, "value"), id);
    }
    // The words "true" and "false" are the stored form of a boolean; cellXML turns them into 1 and
    // 0 when writing.
    if (value && value->is_boolean()) return Cell{value->get<bool>() ? "true" : "false", CellKind::boolean, defaultStyle};
    if (value && value->is_number()) return Cell{numberText(*value), CellKind::number, defaultStyle};
    std::string text = OfficeXML::string(value);
    // Plain text that starts with an equals sign becomes a formula, so "=A1+1" is stored as
    // "A1+1". Numbers held in text stay text.
    if (!text.empty() && text.front() == '=') return Cell{text.substr(1), CellKind::formula, defaultStyle};
    return Cell{std::move(text), CellKind::text, defaultStyle};
}

// Text that is no plain decimal number gives the default of 15, other values are held between 3
// and 80. The finite test precedes the clamp, so "1e999" gives 15 rather than 80.
double normalizedColumnWidth(const Json* value) {
    const auto number = sheetDecimalNumber(OfficeXML::string(value));
    if (!number || !std::isfinite(*number)) return 15;
    return std::clamp(*number, 3.0, 80.0);
}

// Makes a name Excel accepts and that no sheet in the given list has: forbidden characters are
// dropped, blanks trimmed, and the length held to 31. "Q1/Q2" becomes "Q1Q2". Trimming follows the
// removal because dropping a character can expose a blank at either end.
std::string uniqueSheetName(std::string_view proposed, const std::vector<Sheet>& sheets) {
    std::string cleaned;
    for (char c : proposed) {
        if (std::string_view(":\\/?*[]").find(c) == std::string_view::npos) cleaned += c;
    }
    cleaned = text::trimWhitespaceAndNewlines(cleaned);
    if (cleaned.empty()) cleaned = "Sheet";
    // Cutting is done on code points, so a character of several UTF-8 bytes is never split in the
    // middle.
    const std::u32string points = text::toUtf32(cleaned);
    const std::u32string base = points.substr(0, 31);
    // Names are compared case-folded because a workbook treats "Data" and "data" as the same sheet
    // name.
    auto taken = [&](const std::u32string& candidate) {
        const std::string folded = text::caseFolded(text::fromUtf32(candidate));
        return std::any_of(sheets.begin(), sheets.end(),
                           [&](const Sheet& sheet) { return text::caseFolded(sheet.name) == folded; });
    };
    if (!taken(base)) return text::fromUtf32(base);
    // Tries " 2", " 3" and so on, shortening the base to make room for the suffix: a 31-character
    // base keeps 29 characters before " 2". Each number gives a different candidate and the list
    // of sheets is finite, so a free name is found. The lower bound of 1 keeps the length from
    // going negative.
    for (int n = 2;; ++n) {
        const std::u32string suffix = text::toUtf32(" " + std::to_string(n));
        const std::size_t keep = std::max<std::ptrdiff_t>(1, 31 - static_cast<std::ptrdiff_t>(suffix.size()));
        const std::u32string candidate = base.substr(0, keep) + suffix;
        if (!taken(candidate)) return text::fromUtf32(candidate);
    }
}

// Builds the model from loose JSON and returns at least one sheet. It applies no size limits and
// does not look into formulas, so create runs both checks on the result.
std::vector<Sheet> workbook(const Json* content) {
    std::vector<Sheet> sheets;
    if (!content || !content->is_object()) {
        Sheet sheet;
        sheet.name = "Sheet1";
        // Content that is no object fills column A, one line to a row. The cells are made directly
        // as text without calling cell, so here a line starting with an equals sign stays text.
        for (std::string& line : contentLines(OfficeXML::string(content))) {
            sheet.rows.push_back({Cell{std::move(line), CellKind::text, 0}});
        }
        sheets.push_back(std::move(sheet));
        return sheets;
    }
    std::vector<const Json*> objects;
    const Json* list = OfficeXML::member(*content, "sheets");
    // The "sheets" list counts only if every item is an object; otherwise the content itself is
    // read as a single sheet. all_of is true for an empty list, so "sheets": [] leaves objects
    // empty and the blank sheet at the end of the function is what comes back.
    const bool listOfObjects = list && list->is_array() &&
                               std::all_of(list->begin(), list->end(), [](const Json& item) { return item.is_object(); });
    if (listOfObjects) {
        for (const Json& item : *list) objects.push_back(&item);
    } else {
        objects.push_back(content);
    }
    for (std::size_t p = 0; p < objects.size(); ++p) {
        const Json& object = *objects[p];
        Sheet sheet;
        std::string name = OfficeXML::string(OfficeXML::member(object, "name"));
        // Unnamed sheets are numbered by their position in the input, so the third object becomes
        // "Sheet3" even when the first two have names.
        if (name.empty()) name = "Sheet" + std::to_string(p + 1);
        // sheets holds only the earlier ones at this point, so the first sheet with a name keeps
        // it and later ones get the number.
        sheet.name = uniqueSheetName(name, sheets);
        const Json* headers = OfficeXML::member(object, "headers");
        const bool hasHeaders = headers && headers->is_array() && !headers->empty();
        if (hasHeaders) sheet.rows.push_back(cellRow(std::vector<Json>(headers->begin(), headers->end()), 1));
        for (const auto& row : OfficeXML::rows(OfficeXML::member(object, "rows"))) sheet.rows.push_back(cellRow(row, 0));
        // Only a header row can be frozen: without headers the result is 0 whatever
        // "freeze_header" says. The filter below has no such condition, so a sheet without headers
        // can still ask for one.
        sheet.freezeRows = hasHeaders && OfficeXML::boolean(OfficeXML::member(object, "freeze_header"), hasHeaders) ? 1 : 0;
        sheet.autoFilter = OfficeXML::boolean(OfficeXML::member(object, "auto_filter"), hasHeaders);
        if (const Json* widths = OfficeXML::member(object, "column_widths"); widths && widths->is_object()) {
            for (const auto& [key, width] : widths->items()) {
                // Keys are column letters, so "b" sets the width of index 1. A key that names no
                // column is skipped without an error.
                if (const auto column = columnIndex(text::uppercased(key))) {
                    sheet.columnWidths[*column] = normalizedColumnWidth(&width);
                }
            }
        }
        sheets.push_back(std::move(sheet));
    }
    if (sheets.empty()) sheets.push_back(Sheet{"Sheet1", {}, {}, 0, false});
    return sheets;
}

// ---- References and limits

std::string columnName(int index) {
    std::string name;
    for (long n = static_cast<long>(index) + 1; n > 0; n = (n - 1) / 26) {
        name.insert(name.begin(), static_cast<char>('A' + (n - 1) % 26));
    }
    return name;
}

// The inverse of columnName, in either case of letters. "AA" is 1 * 26 + 1 = 27, so index 26;
// "XFD" is 24 * 676 + 6 * 26 + 4 = 16384, so index 16383. Three letters at most keep the sum small
// enough that it can't overflow before the range test.
std::optional<int> columnIndex(std::string_view text) {
    if (text.empty() || text.size() > 3) return std::nullopt;
    int value = 0;
    for (char c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c < 'A' || c > 'Z') return std::nullopt;
        value = value * 26 + (c - 'A' + 1);
    }
    if (value < 1 || value > kMaxColumns) return std::nullopt;
    return value - 1;
}

// Reads a plain reference into zero-based row and column, row first: "B12" gives {11, 1}. Ranges,
// "$B$2", "B0" and a column or row alone give nothing.
std::optional<std::pair<int, int>> cellPosition(std::string_view text) {
    std::size_t split = 0;
    while (split < text.size() && std::isalpha(static_cast<unsigned char>(text[split]))) ++split;
    const std::string_view letters = text.substr(0, split), digits = text.substr(split);
    // Eight digits at most keep the number within the range of long, so std::stol below can't
    // throw; the real row limit is tested afterwards.
    if (letters.empty() || digits.empty() || digits.size() > 8) return std::nullopt;
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
    const long number = std::stol(std::string(digits));
    if (number < 1 || number > kMaxRowNumber) return std::nullopt;
    const auto column = columnIndex(letters);
    if (!column) return std::nullopt;
    return std::pair<int, int>{static_cast<int>(number - 1), *column};
}

// Grows the sheet until the cell at row and column exists. The checks all come before the first
// resize, so a refused edit leaves both the sheet and the count as they were. materializedCells is
// the caller's running total and must already include the cells the sheet has.
void ensure(int row, int column, Sheet& sheet, std::int64_t& materializedCells) {
    if (row < 0 || column < 0 || row > kMaxRowNumber - 1 || column > kMaxColumns - 1) {
        throw OfficeError::invalidCommand("Spreadsheet cells must be within A1:XFD1048576.");
    }
    // Tighter than the worksheet's own boundary, because rows are stored densely: reaching a row
    // creates every row above it too.
    if (row > kMaxRows - 1) {
        throw OfficeError::invalidCommand("Cell " + columnName(column) + std::to_string(row + 1) +
                                          " would materialize more than 100000 worksheet rows.");
    }
    const std::int64_t length =
        row < static_cast<int>(sheet.rows.size()) ? static_cast<std::int64_t>(sheet.rows[row].size()) : 0;
    // Only the addressed row gains cells. With 3 cells in it, column index 9 needs 10 - 3 = 7
    // more; a row that is already long enough needs none.
    const std::int64_t needed = std::max<std::int64_t>(0, column + 1 - length);
    // Compares with what is left of the budget instead of adding to the total. The min keeps the
    // remainder from going below zero when the total is already over the limit, so an edit that
    // needs no new cells still passes.
    if (needed > kMaxCells - std::min(materializedCells, kMaxCells)) {
        throw OfficeError::invalidCommand("This edit would materialize more than 1000000 worksheet cells.");
    }
    if (static_cast<int>(sheet.rows.size()) <= row) sheet.rows.resize(static_cast<std::size_t>(row) + 1);
    // Taken only after the rows have been resized, since growing the outer vector can move the
    // rows and leave an earlier reference dangling.
    auto& cells = sheet.rows[row];
    if (static_cast<int>(cells.size()) <= column) cells.resize(static_cast<std::size_t>(column) + 1);
    materializedCells += needed;
}

// Counts the sheet's cells anew on each call and then throws the total away. That walks over all
// rows, so for a series of edits the overload with a running count does less work.
void ensure(int row, int column, Sheet& sheet) {
    std::int64_t count = 0;
    for (const auto& cells : sheet.rows) count += static_cast<std::int64_t>(cells.size());
    ensure(row, column, sheet, count);
}

// Checks whole sheets that did not grow through ensure, such as those built by workbook. The cell
// limit applies to each sheet separately, because sum starts again at 0, and the first breach
// throws.
void validateMaterializedWorkbook(const std::vector<Sheet>& sheets) {
    for (const Sheet& sheet : sheets) {
        const std::string quoted = "Worksheet `" + sheet.name + "`";
        if (sheet.rows.size() > static_cast<std::size_t>(kMaxRows)) {
            throw OfficeError::invalidCommand(quoted + " exceeds the 100000-row materialization limit.");
        }
        std::int64_t sum = 0;
        for (const auto& cells : sheet.rows) {
            if (cells.size() > static_cast<std::size_t>(kMaxColumns)) {
                throw OfficeError::invalidCommand(quoted + " exceeds Excel's XFD column boundary.");
            }
            sum += static_cast<std::int64_t>(cells.size());
            if (sum > kMaxCells) throw OfficeError::invalidCommand(quoted + " exceeds the 1000000-cell materialization limit.");
        }
        // Widths are kept apart from the cells, so the row checks say nothing about them, and
        // sheetXML writes an element for each entry as it stands.
        for (const auto& [column, width] : sheet.columnWidths) {
            (void)width;
            if (column < 0 || column > kMaxColumns - 1) {
                throw OfficeError::invalidCommand(quoted + " contains a column width outside A:XFD.");
            }
        }
    }
}

namespace {

// `formula` in compatibility form, letters case-folded, without the characters a display
// leaves out (soft hyphens, zero-width spaces and joiners, variation selectors):
// full-width "ＷＥＢＳＥＲＶＩＣＥ" with a soft hyphen inside reads "webservice".
std::string foldedForMatching(std::string_view formula) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* folding = icu::Normalizer2::getNFKCCasefoldInstance(status);
    // If ICU can't supply the folding or fails to apply it, the formula comes back unchanged, and
    // externalReach then checks the written form alone.
    if (U_FAILURE(status)) return std::string(formula);
    const icu::UnicodeString folded = folding->normalize(
        icu::UnicodeString::fromUTF8(icu::StringPiece(formula.data(), static_cast<int32_t>(formula.size()))), status);
    if (U_FAILURE(status)) return std::string(formula);
    std::string out;
    folded.toUTF8String(out);
    return out;
}

// The text of the first argument of the call whose "(" is at `open`, up to the "," or ";"
// or ")" that ends it outside literals and nested parentheses; trimmed of spaces.
std::string firstArgument(std::string_view formula, std::size_t open) {
    // For IF(A1,"a,b",C1) with open at the first parenthesis the result is A1; for
    // HYPERLINK(IF(A1,"a,b",C1),B1) it is the whole inner IF call. A doubled quote flips inString
    // twice and so leaves it unchanged. If the call is never closed, the argument runs to the end
    // of the formula.
    std::size_t depth = 0;
    bool inString = false;
    std::size_t end = open + 1;
    for (; end < formula.size(); ++end) {
        const char c = formula[end];
        if (c == '"') inString = !inString;
        if (inString) continue;
        if (c == '(' || c == '{') ++depth;
        // The depth is tested before it is lowered, so a closing bracket at depth 0 is the call's
        // own and ends the argument, while a nested one only takes the depth down.
        if ((c == ')' || c == '}') && depth-- == 0) break;
        if ((c == ',' || c == ';') && depth == 0) break;
    }
    return text::trimWhitespaceAndNewlines(formula.substr(open + 1, end - open - 1));
}

// The value of `argument` when it is one string literal ("" inside it an escaped quote).
std::optional<std::string> literalValue(const std::string& argument) {
    // Tells a lone literal from an expression that merely starts and ends with quotes: "a""b"
    // yields a"b, but "a"&"b" yields nothing, because the quote after a is not doubled. An empty
    // literal yields an empty string, which differs from no value.
    if (argument.size() < 2 || argument.front() != '"' || argument.back() != '"') return std::nullopt;
    std::string value;
    for (std::size_t i = 1; i + 1 < argument.size(); ++i) {
        if (argument[i] == '"') {
            // The second half of a doubled quote may not be the closing quote itself, so a pair
            // that would use up the last character is refused.
            if (argument[i + 1] != '"' || i + 2 >= argument.size()) return std::nullopt;
            ++i;
        }
        value += argument[i];
    }
    return value;
}

// Returns the reason a formula reaches outside the workbook, or nothing. The tests run in order
// and the first hit decides the wording, which is phrased to follow "uses" in the message of
// validateFormulas.
std::optional<std::string> reachIn(std::string_view formula) {
    // Scan outside double-quoted string literals ("" inside one is an escaped quote); the
    // literals are looked at on their own.
    std::string outside;
    // A doubled quote closes one entry and opens the next, so "a""b" is kept here as the two
    // pieces a and b. literalValue is what puts such a literal back together.
    std::vector<std::string> literals;
    bool inString = false;
    for (char c : formula) {
        if (c == '"') {
            if (!inString) literals.emplace_back();
            inString = !inString;
            // Quotes and everything between them become blanks one for one, so outside stays
            // exactly as long as formula. The later use of match positions as offsets into formula
            // depends on this.
            outside += ' ';
            continue;
        }
        if (inString) literals.back() += c;
        outside += inString ? ' ' : c;
    }
    // An unquoted DDE link: application|topic!item (cmd|' /C calc'!A0).
    if (outside.find('|') != std::string::npos) return std::string("a DDE link");
    // The look-behind keeps a longer name that merely ends in one of these words, such as MYCALL,
    // from matching. It also bars a preceding point, so prefixes of the _xlfn. kind have to be
    // consumed by the optional group. The expressions here are static, so each is compiled once.
    static const text::Regex functions(
        R"((?<![A-Za-z0-9_.])(?:_xl[A-Za-z]+\.)*(WEBSERVICE|IMAGE|RTD|CALL|REGISTER\.ID|REGISTER|DDE|STOCKHISTORY|EXEC|IMPORTDATA|IMPORTXML|IMPORTHTML|IMPORTFEED|IMPORTRANGE)\s*\()",
        text::Regex::CaseInsensitive);
    if (const auto match = functions.firstMatch(outside)) {
        return "the function " + text::uppercased(match->groups[0].value_or(""));
    }
    // Three shapes: brackets holding a file name or a number before an exclamation mark, as in
    // [Book2.xlsx]Sheet1!A1 or [1]Sheet1!A1; a quoted sheet name containing a slash, backslash or
    // colon; and a URL scheme outside quotes. A table column such as Sales[Amount] matches none of
    // them.
    static const text::Regex otherFile(R"(\[[^\]]*(?:\.[A-Za-z]{2,5}|\d+)\][^!]*!|'[^']*[\\/:][^']*'!|://)");
    if (otherFile.search(outside)) return std::string("a reference to another file or a URL");
    // A name or sheet of another workbook named by its file alone: Book1.xlsx!MyName,
    // 'Q1 Book.ods'!A1.
    static const text::Regex workbookFile(
        R"((?:[A-Za-z0-9_]|'[^']*)\.(?:xl[a-z]{0,2}|od[sf]|fods|ots|csv|numbers)'?!)", text::Regex::CaseInsensitive);
    if (workbookFile.search(outside)) return std::string("a reference to another file or a URL");
    // Texts that name a file or a share (HYPERLINK("file:///…"), INDIRECT("'file:///…'#$A.A1"))
    // and, inside INDIRECT, texts that name another workbook or a URL.
    static const text::Regex fileText(R"(^\s*(?:\\\\|//)|file:|'#)", text::Regex::CaseInsensitive);
    static const text::Regex indirect(R"((?<![A-Za-z0-9_.])INDIRECT\s*\()", text::Regex::CaseInsensitive);
    static const text::Regex workbookText(R"(\[[^\]]*\]|://|#\$)");
    // Bracketed text in a literal is often just a label, so workbookText counts only when the
    // formula calls INDIRECT, which turns text into a reference. fileText counts in any formula.
    const bool usesIndirect = indirect.search(outside);
    for (const std::string& literal : literals) {
        if (fileText.search(literal) || (usesIndirect && workbookText.search(literal))) {
            return std::string("a reference to another file or a URL");
        }
    }
    // Calls whose answer depends on the computer or whose link is made of the workbook's
    // contents: INFO("directory"), CELL("filename"), HYPERLINK("http://…"&A1).
    static const text::Regex calls(R"((?<![A-Za-z0-9_.])(?:_xl[A-Za-z]+\.)*(INFO|CELL|HYPERLINK)\s*\()",
                                   text::Regex::CaseInsensitive);
    static const text::Regex cellReference(R"(^\$?[A-Za-z]{1,3}\$?[0-9]{1,7}$)");
    // Every such call is looked at, since a harmless first one says nothing about the next.
    for (const auto& match : calls.allMatches(outside)) {
        const std::string name = text::uppercased(match.groups[0].value_or(""));
        // The pattern ends with the opening parenthesis, so match.end - 1 is its position. The
        // argument is cut from formula, because in outside the literals are already blank.
        const std::string argument = firstArgument(formula, match.end - 1);
        const auto value = literalValue(argument);
        // kind stays empty when the argument is computed, which the tests below treat differently
        // for each function.
        const std::string kind = value ? text::lowercased(text::trimWhitespaceAndNewlines(*value)) : "";
        // INFO passes only with one of these three literal words; INFO(A1) has an empty kind and
        // is refused, as its answer can't be known here.
        if (name == "INFO" && kind != "numfile" && kind != "origin" && kind != "recalc")
            return std::string("the function INFO, which tells about the computer");
        // CELL works the other way round: any literal except "filename" passes, so CELL("row",A1)
        // is accepted and CELL(B1) is not.
        if (name == "CELL" && (!value || kind == "filename"))
            return std::string("the function CELL with \"filename\", which tells where the file lies");
        // A link may take one literal or one plain cell: HYPERLINK(B2) and HYPERLINK($B$2) pass,
        // HYPERLINK("page"&B2) does not.
        if (name == "HYPERLINK" && !value && !cellReference.search(argument))
            return std::string("a link whose address is made of the workbook's contents");
    }
    // A web address joined to other text: the contents of cells sent along with it.
    static const text::Regex address(R"(://|^\s*(?:mailto|www\.))", text::Regex::CaseInsensitive);
    static const text::Regex joining(R"(&|(?<![A-Za-z0-9_.])(?:_xl[A-Za-z]+\.)*(?:CONCAT|CONCATENATE|TEXTJOIN)\s*\()",
                                     text::Regex::CaseInsensitive);
    // Joining is judged for the formula as a whole, not for the literal beside it: an address in
    // one literal and an ampersand anywhere outside quotes are enough. A fixed web address in a
    // formula that joins nothing passes.
    const bool joins = joining.search(outside);
    for (const std::string& literal : literals) {
        if (joins && address.search(literal)) return std::string("a link whose address is made of the workbook's contents");
    }
    return std::nullopt;
}

}  // namespace

// Gives nothing only when neither reading of the formula has a reason against it. Expects the
// stored form, without the leading equals sign.
std::optional<std::string> externalReach(std::string_view formula) {
    // As written, and as a spreadsheet may read it when it matches names by their
    // compatibility form: a full-width quote folded to "\"" must not hide a call either way.
    if (auto reason = reachIn(foldedForMatching(formula))) return reason;
    return reachIn(formula);
}

// Throws at the first formula with a reason and names its place: row index 4 and column index 1
// are reported as B5. Cells of other kinds are not scanned, so text that looks like a formula is
// left alone.
void validateFormulas(const std::vector<Sheet>& sheets) {
    for (const Sheet& sheet : sheets) {
        for (std::size_t r = 0; r < sheet.rows.size(); ++r) {
            for (std::size_t c = 0; c < sheet.rows[r].size(); ++c) {
                const Cell& item = sheet.rows[r][c];
                if (item.kind != CellKind::formula) continue;
                if (const auto reason = externalReach(item.value)) {
                    throw OfficeError::invalidCommand(
                        "The formula in " + columnName(static_cast<int>(c)) + std::to_string(r + 1) + " of worksheet `" +
                        sheet.name + "` uses " + *reason +
                        ", which reaches outside the workbook. Zorvy will not write it; remove it or use a spreadsheet application.");
                }
            }
        }
    }
}

// ---- Writing

const std::string& fixedStylesPart() {
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid. Fonts, fills, borders and cell formats refer to one another by position, so
    // inserting an entry shifts the ones after it, and each count attribute has to match its list.
    static const std::string part = [] {
        std::string xml(kSheetDeclaration);
        xml += "<styleSheet xmlns=\"" + std::string(kMainNamespace) + "\">\n";
        // Custom number formats start at 164 because lower ids belong to built-in formats. The
        // cell formats below refer to these three by id.
        xml += R"(  <numFmts count="3"><numFmt numFmtId="164" formatCode="$#,##0.00;[Red]-$#,##0.00"/><numFmt numFmtId="165" formatCode="0.0%"/><numFmt numFmtId="166" formatCode="yyyy-mm-dd"/></numFmts>)" "\n";
        xml += R"(  <fonts count="3"><font><sz val="11"/><name val="Aptos"/><family val="2"/></font><font><b/><color rgb="FFFFFFFF"/><sz val="11"/><name val="Aptos Display"/><family val="2"/></font><font><b/><color rgb="FF000000"/><sz val="11"/><name val="Aptos"/><family val="2"/></font></fonts>)" "\n";
        // Excel reserves the first two fills for "none" and "gray125", so the colours in use start
        // at fill 2, dark blue for headers, and fill 3, light blue for accents.
        xml += R"(  <fills count="4"><fill><patternFill patternType="none"/></fill><fill><patternFill patternType="gray125"/></fill><fill><patternFill patternType="solid"><fgColor rgb="FF1F4E78"/><bgColor indexed="64"/></patternFill></fill><fill><patternFill patternType="solid"><fgColor rgb="FFD9EAF7"/><bgColor indexed="64"/></patternFill></fill></fills>)" "\n";
        xml += R"(  <borders count="2"><border><left/><right/><top/><bottom/><diagonal/></border><border><left style="thin"><color rgb="FFD9E2F3"/></left><right style="thin"><color rgb="FFD9E2F3"/></right><top style="thin"><color rgb="FFD9E2F3"/></top><bottom style="thin"><color rgb="FFD9E2F3"/></bottom><diagonal/></border></borders>)" "\n";
        xml += R"(  <cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>)" "\n";
        // The position in this list is the number styleID returns and cellXML writes: 0 plain, 1
        // header, 2 currency, 3 percent, 4 date, 5 bold, 6 accent. A new format goes at the end,
        // together with the count, a word in styleID and kMaxStyle.
        xml += R"(  <cellXfs count="7"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/><xf numFmtId="0" fontId="1" fillId="2" borderId="1" xfId="0" applyFont="1" applyFill="1" applyBorder="1"/><xf numFmtId="164" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/><xf numFmtId="165" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/><xf numFmtId="166" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/><xf numFmtId="0" fontId="2" fillId="0" borderId="1" xfId="0" applyFont="1" applyBorder="1"/><xf numFmtId="0" fontId="0" fillId="3" borderId="1" xfId="0" applyFill="1" applyBorder="1"/></cellXfs>)" "\n";
        xml += R"(  <cellStyles count="1"><cellStyle name="Normal" xfId="0" builtinId="0"/></cellStyles><dxfs count="0"/><tableStyles count="0" defaultTableStyle="TableStyleMedium2" defaultPivotStyle="PivotStyleLight16"/>)" "\n";
        xml += "</styleSheet>";
        return xml;
    }();
    return part;
}

// Writes one cell at the given reference, or an empty string when there is nothing to store.
std::string cellXML(const Cell& item, std::string_view reference, int styleCap) {
    std::string xml = "<c r=\"";
    xml += reference;
    xml += '"';
    // An index beyond the last format would make the workbook invalid, so it is lowered to
    // styleCap. Style 0 is the default and needs no attribute.
    const int style = std::min(item.style, styleCap);
    if (style >= 1) xml += " s=\"" + std::to_string(style) + "\"";
    // A blank cell: nothing when it carries no format either, else the format alone.
    if (item.value.empty() && (item.kind == CellKind::text || item.kind == CellKind::number)) {
        return style >= 1 ? xml + "/>" : std::string();
    }
    switch (item.kind) {
    case CellKind::text:
        // The text sits in the cell itself, so the package needs no shared strings part. The space
        // attribute keeps leading and trailing blanks from being dropped on reading.
        xml += R"( t="inlineStr"><is><t xml:space="preserve">)" + OfficeXML::escape(item.value) + "</t></is></c>";
        break;
    case CellKind::number:
        xml += "><v>" + OfficeXML::escape(item.value) + "</v></c>";
        break;
    case CellKind::boolean:
        xml += std::string(R"( t="b"><v>)") + (item.value == "true" || item.value == "1" ? "1" : "0") + "</v></c>";
        break;
    case CellKind::formula:
        // No result is stored beside the formula; the workbook part asks for a full calculation on
        // loading, which fills it in.
        xml += "><f>" + OfficeXML::escape(item.value) + "</f></c>";
        break;
    }
    return xml;
}

// The schema fixes the order of a worksheet's elements, so the pieces have to be added in this
// sequence. styleCap goes unchanged to each cell.
std::string sheetXML(const Sheet& sheet, std::string_view tail, int styleCap) {
    // Starts at 1 so that rows without cells still give a valid column: three such rows span
    // A1:A3, and three rows with at most four cells span A1:D3.
    std::size_t widest = 1;
    for (const auto& cells : sheet.rows) widest = std::max(widest, cells.size());
    const std::string usedRange =
        "A1:" + columnName(static_cast<int>(widest) - 1) + std::to_string(sheet.rows.size());
    std::string xml(kSheetDeclaration);
    xml += "<worksheet xmlns=\"" + std::string(kMainNamespace) + "\">";
    // With no rows the computed range would end in row 0, which does not exist, so A1 stands in
    // for it. The filter below is left out for the same reason.
    xml += "<dimension ref=\"" + (sheet.rows.empty() ? std::string("A1") : usedRange) + "\"/>";
    xml += "<sheetViews><sheetView workbookViewId=\"0\">";
    if (sheet.freezeRows <= 0) {
        xml += R"(<selection activeCell="A1" sqref="A1"/>)";
    } else {
        // The first row that scrolls: one frozen row gives A2, which serves as the lower pane's
        // top left cell and as the selection.
        const std::string topLeft = "A" + std::to_string(static_cast<long>(sheet.freezeRows) + 1);
        xml += "<pane ySplit=\"" + std::to_string(sheet.freezeRows) + "\" topLeftCell=\"" + topLeft +
               R"(" activePane="bottomLeft" state="frozen"/>)";
        xml += "<selection pane=\"bottomLeft\" activeCell=\"" + topLeft + "\" sqref=\"" + topLeft + "\"/>";
    }
    xml += "</sheetView></sheetViews><sheetFormatPr defaultRowHeight=\"15\"/>";
    // The schema does not allow an empty column list, so the element appears only when there is a
    // width to write.
    if (!sheet.columnWidths.empty()) {
        xml += "<cols>";
        for (const auto& [column, width] : sheet.columnWidths) {
            // Column numbers in the file count from 1, and min and max are equal because each
            // entry covers a single column.
            const std::string number = std::to_string(column + 1);
            xml += "<col min=\"" + number + "\" max=\"" + number + "\" width=\"" + widthText(width) + "\" customWidth=\"1\"/>";
        }
        xml += "</cols>";
    }
    xml += "<sheetData>";
    for (std::size_t r = 0; r < sheet.rows.size(); ++r) {
        const std::string rowNumber = std::to_string(r + 1);
        xml += "<row r=\"" + rowNumber + "\">";
        const auto& cells = sheet.rows[r];
        for (std::size_t c = 0; c < cells.size(); ++c) {
            xml += cellXML(cells[c], columnName(static_cast<int>(c)) + rowNumber, styleCap);
        }
        xml += "</row>";
    }
    xml += "</sheetData>";
    if (sheet.autoFilter && !sheet.rows.empty()) xml += "<autoFilter ref=\"" + usedRange + "\"/>";
    // Added as raw XML between the filter and the margins, so it may hold only elements the schema
    // allows at that place, in their own right order.
    xml += tail;
    xml += R"(<pageMargins left="0.7" right="0.7" top="0.75" bottom="0.75" header="0.3" footer="0.3"/>)";
    xml += "</worksheet>";
    return xml;
}

// Returns the package as part names mapped to contents. The content types, the relationships and
// the parts themselves have to agree on names and ids, which is why they are all built here from
// the same sheet count.
std::map<std::string, std::string> workbookParts(const std::vector<Sheet>& given, std::string_view title,
                                                 std::string_view author, bool macroEnabled, std::string_view stylesPart,
                                                 const std::vector<std::string>& sheetTails, const CarriedParts& carried) {
    const std::vector<Sheet> defaults{Sheet{"Sheet1", {}, {}, 0, false}};
    // A workbook must have a sheet, so an empty list is replaced by one blank sheet. Binding a
    // reference avoids copying the given sheets.
    const std::vector<Sheet>& sheets = given.empty() ? defaults : given;
    const std::size_t n = sheets.size();
    std::map<std::string, std::string> parts;

    std::string types(kSheetDeclaration);
    types += R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)";
    types += R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)";
    types += R"(<Default Extension="xml" ContentType="application/xml"/>)";
    // The flag changes only the declared type of the workbook part; no macros are written here,
    // and a macro part can come in only through carried.
    types += std::string(R"(<Override PartName="/xl/workbook.xml" ContentType=")") +
             (macroEnabled ? "application/vnd.ms-excel.sheet.macroEnabled.main+xml"
                           : "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml") +
             "\"/>";
    types += R"(<Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/>)";
    for (std::size_t k = 1; k <= n; ++k) {
        types += "<Override PartName=\"/xl/worksheets/sheet" + std::to_string(k) +
                 R"(.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>)";
    }
    types += "<Override PartName=\"/" + std::string(OfficeXML::kCorePropertiesPart) + "\" ContentType=\"" +
             std::string(OfficeXML::kCorePropertiesContentType) + "\"/>";
    types += "<Override PartName=\"/" + std::string(OfficeXML::kAppPropertiesPart) + "\" ContentType=\"" +
             std::string(OfficeXML::kAppPropertiesContentType) + "\"/>";
    // These strings go in unescaped, so each has to be a complete element already.
    for (const std::string& element : carried.contentTypes) types += element;
    types += "</Types>";
    parts["[Content_Types].xml"] = std::move(types);
    std::string root = OfficeXML::rootRelationships("xl/workbook.xml");
    if (!carried.rootRelationships.empty()) {
        std::string added;
        for (std::size_t i = 0; i < carried.rootRelationships.size(); ++i) {
            // Numbering starts at rId4, which stays unique as long as the text from
            // OfficeXML::rootRelationships uses no id from rId4 up.
            added += "<Relationship Id=\"rId" + std::to_string(i + 4) + "\" Type=\"" +
                     OfficeXML::escape(carried.rootRelationships[i].type) + "\" Target=\"" +
                     OfficeXML::escape(carried.rootRelationships[i].target) + "\"/>";
        }
        // The additions go just before the closing tag. The text has to contain that tag: without
        // it rfind returns npos and insert throws.
        root.insert(root.rfind("</Relationships>"), added);
    }
    parts[std::string(OfficeXML::kRootRelationshipsPart)] = std::move(root);
    parts[std::string(OfficeXML::kCorePropertiesPart)] = OfficeXML::zuvaProperties(title, author);
    parts[std::string(OfficeXML::kAppPropertiesPart)] =
        OfficeXML::appProperties("Zorvy AI for Microsoft Excel", std::nullopt, static_cast<int>(n));

    std::string book(kSheetDeclaration);
    book += "<workbook xmlns=\"" + std::string(kMainNamespace) +
            R"(" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)";
    // Raw XML again, placed here because the schema wants the workbook's properties before its
    // views.
    book += carried.workbookProperties;
    book += R"(<bookViews><workbookView xWindow="0" yWindow="0" windowWidth="24000" windowHeight="12000"/></bookViews><sheets>)";
    std::string rels(kSheetDeclaration);
    rels += R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)";
    for (std::size_t k = 1; k <= n; ++k) {
        const std::string number = std::to_string(k);
        // The sheet and its relationship share one number, and so does the file name sheetN.xml.
        // This is what ties a name to its part, so the two strings are filled in the same loop.
        book += "<sheet name=\"" + OfficeXML::escape(sheets[k - 1].name) + "\" sheetId=\"" + number + "\" r:id=\"rId" +
                number + "\"/>";
        rels += "<Relationship Id=\"rId" + number +
                R"(" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet)" +
                number + ".xml\"/>";
    }
    // Formulas are written without results, so the application is told to calculate everything
    // when it opens the file.
    book += R"(</sheets><calcPr calcId="191029" fullCalcOnLoad="1" forceFullCalc="1"/></workbook>)";
    // Ids continue after the sheets: with three sheets the styles get rId4 and the carried
    // relationships start at rId5.
    rels += "<Relationship Id=\"rId" + std::to_string(n + 1) +
            R"(" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>)";
    for (std::size_t i = 0; i < carried.workbookRelationships.size(); ++i) {
        rels += "<Relationship Id=\"rId" + std::to_string(n + 2 + i) + "\" Type=\"" +
                OfficeXML::escape(carried.workbookRelationships[i].type) + "\" Target=\"" +
                OfficeXML::escape(carried.workbookRelationships[i].target) + "\"/>";
    }
    rels += "</Relationships>";
    parts["xl/workbook.xml"] = std::move(book);
    parts["xl/_rels/workbook.xml.rels"] = std::move(rels);
    parts["xl/styles.xml"] = stylesPart.empty() ? fixedStylesPart() : std::string(stylesPart);
    // The cap fits only the built-in styles. How many formats a supplied styles part has is not
    // known here, so its cell styles are written unlowered and the caller has to keep them in
    // range.
    const int styleCap = stylesPart.empty() ? kMaxStyle : std::numeric_limits<int>::max();
    for (std::size_t k = 1; k <= n; ++k) {
        // Tails are matched to sheets by position; a sheet beyond the end of the list gets none.
        const std::string_view tail = k - 1 < sheetTails.size() ? std::string_view(sheetTails[k - 1]) : std::string_view();
        parts["xl/worksheets/sheet" + std::to_string(k) + ".xml"] = sheetXML(sheets[k - 1], tail, styleCap);
    }
    // emplace leaves an existing entry alone, so a carried part can't replace one generated above
    // under the same name.
    for (const auto& [name, bytes] : carried.parts) parts.emplace(name, bytes);
    return parts;
}

// Packs the parts with the built-in styles and nothing carried over. It checks neither limits nor
// formulas, so a caller with its own sheets has to run both validations first, as create does.
std::string makeWorkbook(const std::vector<Sheet>& sheets, std::string_view title, std::string_view author,
                         bool macroEnabled) {
    return MiniZip::archive(OfficeXML::entries(workbookParts(sheets, title, author, macroEnabled)));
}

// The size limits are checked before the formulas, so the slower scan runs only over a sheet list
// of bounded size. Either check throws before any package bytes are made.
std::string create(const Json* content, std::string_view title, std::string_view author, bool macroEnabled) {
    const std::vector<Sheet> sheets = workbook(content);
    validateMaterializedWorkbook(sheets);
    validateFormulas(sheets);
    return makeWorkbook(sheets, title, author, macroEnabled);
}

}  // namespace zorvy::office::OfficeSpreadsheetEngine
