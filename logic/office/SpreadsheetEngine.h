#pragma once
// The system's own writer, reader and editor of Excel workbooks (.xlsx, .xlsm). Everything
// goes through one small in-memory model, an array of Sheet: a new workbook is built from
// fixed templates and per-cell XML; an existing one is read with the OfficeXML tag scanner.
// An edit reads the whole workbook into the model, changes it and writes back into the
// package only what the change touches (editedPackage); every other part, element and
// attribute stays as it was read. What an edit would break where it writes or moves cells
// (checkEdit) is refused before anything is written.
//
// Pure functions over their arguments (only `edit` touches the file system), callable from
// any thread. Failures are OfficeTools::OfficeError unless stated otherwise.
#include "common/Environment.h"
#include "common/JSONText.h"
#include "office/MiniZip.h"
#include "office/OfficeError.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zorvy::office::OfficeSpreadsheetEngine {

enum class CellKind { text, number, boolean, formula };

// One cell. `value` is the text, the number's text, "true"/"false", or the formula without
// its leading "=". `style` indexes the workbook's cell formats (0 to 6 in the engine's own
// table; a workbook that keeps its own styles part keeps the file's indexes).
struct Cell {
    std::string value;
    CellKind kind = CellKind::text;
    int style = 0;
    bool operator==(const Cell&) const = default;
};

struct Sheet {
    std::string name;
    std::vector<std::vector<Cell>> rows;  // row i is worksheet row i+1, cell j column j+1
    std::map<int, double> columnWidths;   // 0-based column → width in character units
    int freezeRows = 0;
    bool autoFilter = false;
    bool operator==(const Sheet&) const = default;
};

// Model limits.
inline constexpr int kMaxRows = 100000;
inline constexpr int kMaxColumns = 16384;
inline constexpr std::int64_t kMaxCells = 1000000;
inline constexpr int kMaxRowNumber = 1048576;
inline constexpr int kMaxStyle = 6;

// ---- Content to model

// The sheets described by the model's content (never empty).
std::vector<Sheet> workbook(const Json* content);
// One cell from a JSON cell value.
Cell cell(const Json* value, int defaultStyle);
// 0 to 6 from a style id or style word.
int styleID(const Json* value);
// 3 to 80; 15 when not a finite number.
double normalizedColumnWidth(const Json* value);
// `proposed` cleaned, cut to 31 characters and made unique ignoring case against `sheets`.
std::string uniqueSheetName(std::string_view proposed, const std::vector<Sheet>& sheets);

// ---- Writing

// Bytes of a complete package for the content. Throws OfficeError when a limit of the model
// is exceeded or a formula reaches outside the workbook; the archive writer's refusal passes.
std::string create(const Json* content, std::string_view title, std::string_view author, bool macroEnabled);
// What a package written from the model carries beyond it: a workbook properties element,
// and whole parts with the relationships and content types that wire them in. (Edits do not
// write from the model; they write their changes into the package read, see editedPackage.)
struct CarriedParts {
    std::string workbookProperties;  // a workbookPr element, or empty
    struct Wired {
        std::string type;    // relationship type
        std::string target;  // as written in the relationship
    };
    std::vector<Wired> rootRelationships;      // added to _rels/.rels
    std::vector<Wired> workbookRelationships;  // added to xl/_rels/workbook.xml.rels
    Package parts;                             // written as they are, under these names
    std::vector<std::string> contentTypes;     // Default and Override elements for them
};

// The parts of a package holding `sheets` (the default sheet when empty). `stylesPart`
// empty means the engine's fixed styles; otherwise that text is written as xl/styles.xml
// and style ids are written as they are.
std::map<std::string, std::string> workbookParts(const std::vector<Sheet>& sheets, std::string_view title,
                                                 std::string_view author, bool macroEnabled,
                                                 std::string_view stylesPart = {},
                                                 const std::vector<std::string>& sheetTails = {},
                                                 const CarriedParts& carried = {});
// Bytes of the package workbookParts describes.
std::string makeWorkbook(const std::vector<Sheet>& sheets, std::string_view title, std::string_view author,
                         bool macroEnabled);
// The worksheet part of one sheet. Cells the model holds only as fillers (empty text,
// style 0) are not written, so a cell absent from the file stays absent. `tail` (whole elements, for example a mergeCells
// element carried from the file) is written after the auto filter. `styleCap` bounds s.
std::string sheetXML(const Sheet& sheet, std::string_view tail = {}, int styleCap = kMaxStyle);
std::string cellXML(const Cell& cell, std::string_view reference, int styleCap = kMaxStyle);
// The engine's fixed styles part.
const std::string& fixedStylesPart();

// ---- Reading

// Where a workbook's parts are, found the way a reader of a real package finds them: the
// workbook part through the root relationships (xl/workbook.xml when there are none), the
// sheets, shared strings, styles and theme through the workbook's relationships. Part names
// are entry names of the package as written (backslashes and letter case as they are).
struct ListedSheet {
    std::string name;
    std::string part;  // empty when the relationship names no part of the package
    enum class Kind { worksheet, chartsheet, dialogsheet, macrosheet, other } kind = Kind::worksheet;
};
struct WorkbookLayout {
    std::string workbookPart;   // empty when the package has none
    std::string relationshipsPart;
    std::vector<ListedSheet> sheets;  // every sheet element of the workbook, in order
    std::string sharedStringsPart, stylesPart, themePart;  // empty when absent
    struct Link {
        std::string type;  // the relationship type as written
        std::string part;  // the entry it names
    };
    std::vector<Link> rootLinks;  // the package's root relationships to parts it holds
};
WorkbookLayout workbookLayout(const Package& entries);
// The package entry `name` (a part name such as xl/styles.xml) stands under, compared as a
// package reader compares them: backslashes as slashes, a leading slash dropped, letter case
// ignored. Nothing when there is none.
std::optional<std::string> entryName(const Package& entries, std::string_view name);
// The text of one part: UTF-8 repaired, SpreadsheetML names without prefix.
std::string workbookPartText(const Package& entries, const std::string& entry);
// The text of one string item (an si or is element's content) as Excel shows it: its t
// elements and runs, without phonetic guides.
std::string stringItemText(std::string_view item);

// Every listed worksheet, in workbook order (may be empty); style ids above `styleCap`
// become `styleCap`.
std::vector<Sheet> parseWorkbook(const Package& entries, int styleCap = kMaxStyle);
// The (sheet name, worksheet part name) pairs parseWorkbook reads, in order; parts missing
// from `entries` included.
std::vector<std::pair<std::string, std::string>> sheetParts(const Package& entries);
// One worksheet; style ids above `styleCap` become `styleCap`.
Sheet parseSheet(std::string_view name, std::string_view xml, const std::vector<std::string>& shared,
                 int styleCap = kMaxStyle);
// Plain text of all sheets; `unreadable` with `path` when there is none.
std::string read(const Package& entries, const std::filesystem::path& path);
// Every start or empty-element tag named `tag`, as text, in document order.
std::vector<std::string> selfClosingTags(std::string_view xml, std::string_view tag);
// Where attribute `name` stands in the start tag `tag`, its value in either quote; nothing
// when the tag has no such attribute or is not well formed up to it.
struct AttributeSpan {
    std::size_t begin;       // the white space before the name
    std::size_t valueBegin;  // just after the opening quote
    std::size_t valueEnd;    // the closing quote
};
std::optional<AttributeSpan> findAttribute(std::string_view tag, std::string_view name);
// The start tag `tag` with attribute `name` set to `value` (already escaped): its value
// replaced where it stands, in either quote, or the attribute added last.
std::string withAttribute(std::string_view tag, std::string_view name, std::string_view value);
// True when the digits of `a` read as a smaller number than those of `b`.
bool naturalOrder(std::string_view a, std::string_view b);

// ---- References and limits

std::string columnName(int index);
std::optional<int> columnIndex(std::string_view text);
std::optional<std::pair<int, int>> cellPosition(std::string_view text);
// Grows `sheet` so (row, column) exists, counting new cells into `materializedCells`.
void ensure(int row, int column, Sheet& sheet, std::int64_t& materializedCells);
void ensure(int row, int column, Sheet& sheet);
void validateMaterializedWorkbook(const std::vector<Sheet>& sheets);
// Throws OfficeError when a formula cell of `sheets` reaches outside the workbook (web
// requests, external programs, DDE links, other files or URLs).
void validateFormulas(const std::vector<Sheet>& sheets);
// The reason a formula (without "=") reaches outside the workbook, or nothing.
std::optional<std::string> externalReach(std::string_view formula);

// ---- Edits

struct RangeBounds {
    int startRow, startColumn, endRow, endColumn;
    bool operator==(const RangeBounds&) const = default;
};
std::optional<RangeBounds> rangeBounds(std::string_view text);

// One edit of a workbook read from a package: its sheets as read and as the command left
// them, and where each edited sheet came from.
struct EditedWorkbook {
    std::vector<Sheet> before;                        // one per listed sheet, as read
    std::vector<Sheet> after;                         // as the command left them
    std::vector<std::optional<std::size_t>> origins;  // per sheet of `after`: its index in `before`, nothing when added
    std::string styles;          // the styles part as the edit leaves it; empty: as it was
    int styleCap = kMaxStyle;    // the largest s id written
    bool rewroteTable = false;   // write_table: the dimension and a kept auto filter follow the new table
    std::optional<bool> macroEnabled;  // the workbook's content type to match (.xlsm or .xlsx); nothing: as it is
    // Per sheet of `after`: for each of its rows, the row of its origin sheet it was moved
    // from (sort_rows); empty when no row moved. A moved cell keeps its element as read.
    std::vector<std::vector<int>> rowOrigins;
};

// Throws OfficeError when writing `edited` into the package it was read from would break
// something the package holds, naming what and where: cells written into a chart or dialog
// sheet, into part of an array formula or a pivot table, over a shared formula other cells
// follow or over a table's header; rows moved under comments, hyperlinks, merged or hidden
// rows, tables, pivot tables or shared and array formulas; an auto filter over a table;
// changes a protected sheet or workbook structure does not allow. Whatever else the
// workbook holds stays as it is and is no reason to refuse.
void checkEdit(const Package& entries, const WorkbookLayout& layout, const EditedWorkbook& edited);

// ---- Sheet names in formulas

// `formula` (as a cell or defined name holds it, without "=") with every reference to the
// sheet `oldName` (compared ignoring case; plain, quoted and 3-D references, not those of
// other workbooks, not inside string literals or structured references) written for
// `newName`, and how many there were. With `newName` empty the text is returned as it is
// and only the references are counted.
struct RenamedReferences {
    std::string text;
    int count = 0;
};
RenamedReferences renamedSheetReferences(std::string_view formula, std::string_view oldName, std::string_view newName);
// A formula as the text of an element: &, < and > escaped, quotes and apostrophes as they
// are (as spreadsheet applications write them).
std::string formulaElementText(std::string_view formula);

// What of a package names one sheet: formulas of worksheets, tables and charts,
// validations and conditional formats, hyperlink locations and pivot table sources. `parts`
// holds each part that names it with those references rewritten for `newName` (only
// counted when `newName` is empty); `places` says where, for a refusal ("formulas in
// worksheet `Data`", "a chart", "a pivot table's source"). The workbook part (defined
// names) and the parts in `skipped` are not read.
struct SheetMentions {
    std::map<std::string, std::string> parts;
    std::vector<std::string> places;
};
SheetMentions sheetMentions(const Package& entries, const WorkbookLayout& layout, std::string_view oldName,
                            std::string_view newName, const std::vector<std::string>& skipped = {});
// `entries` with the edit written into them. Only what the edit changes is rewritten: the
// changed cells of a worksheet (their rows keep their attributes), the <col> of a changed
// column (a range is split around it), the frozen pane, the auto filter and the dimension;
// the workbook's sheet list, relationships and content types when sheets come, go or are
// renamed; the calculation chain goes when a formula it lists changes. The core properties
// keep everything but their modified time. Throws OfficeError when the package cannot take
// the edit in its own form (a Strict workbook stays Strict).
Package editedPackage(const Package& entries, const WorkbookLayout& layout, const EditedWorkbook& edited,
                      const Environment& env);

// Applies one edit command (lower-case) to the workbook at `path` and replaces the file
// atomically. On any failure the file is left byte for byte as it was. `env` gives the
// modified time written into the core properties.
void edit(const std::filesystem::path& path, std::string_view command, const Json& arguments,
          const Environment& env = Environment::process());

}  // namespace zorvy::office::OfficeSpreadsheetEngine
