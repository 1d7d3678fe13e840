// What an edit must not break in the workbook it is written into: each refusal is keyed to
// the cells and rows the command writes or moves, never to what else the workbook holds.
#include "office/SpreadsheetEngine.h"

#include "common/Text.h"
#include "office/OfficePresentationEngine.h"
#include "office/OfficeXML.h"

#include <algorithm>
#include <set>

namespace zorvy::office::OfficeSpreadsheetEngine {

namespace {

using OfficeTools::OfficeError;

// Compares a workbook before and after an edit and throws at the first thing the edit would
// damage; a normal return means it is accepted. checkEdit looks at the list of sheets first, then
// hands each sheet that existed before to checkSheet, which leaves at once if its contents are
// unchanged. Otherwise scanSheet gathers a SheetScan from the sheet's XML and its linked parts,
// and the differences between the two cell grids are tested against it, moved rows first and sheet
// protection last. Rows and columns are zero-based throughout and become one-based only in
// messages.
std::string cellName(int row, int column) { return columnName(column) + std::to_string(row + 1); }

// Both corners are inclusive, so a range of one cell has equal corners and prints as `B2`, not
// `B2:B2`.
std::string rangeName(const RangeBounds& b) {
    const std::string first = cellName(b.startRow, b.startColumn);
    if (b.startRow == b.endRow && b.startColumn == b.endColumn) return first;
    return first + ":" + cellName(b.endRow, b.endColumn);
}

bool inside(const RangeBounds& b, int row, int column) {
    return row >= b.startRow && row <= b.endRow && column >= b.startColumn && column <= b.endColumn;
}

// The two spellings of a true XML boolean. Callers pass an empty string for a missing attribute,
// which therefore reads as false.
bool truth(std::string_view value) { return value == "1" || value == "true"; }

// Accepts bare digits only: an empty string, a sign, a space or a decimal point gives no value, so
// a result is never negative.
std::optional<long long> wholeNumber(std::string_view value) {
    // Eighteen digits always fit a long long, so the multiplication below cannot overflow.
    if (value.empty() || value.size() > 18) return std::nullopt;
    long long number = 0;
    for (char c : value) {
        if (c < '0' || c > '9') return std::nullopt;
        number = number * 10 + (c - '0');
    }
    return number;
}

// The relationships of `part`: each one's type kind (last segment, lower-cased) and the
// entry it names.
std::vector<std::pair<std::string, std::string>> linksFrom(const Package& entries, const std::string& part) {
    std::vector<std::pair<std::string, std::string>> links;
    std::string source = part;
    // Entry paths may be written with backslashes; the folder split and the resolving of relative
    // targets below work on forward slashes.
    std::replace(source.begin(), source.end(), '\\', '/');
    const std::size_t slash = source.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : source.substr(0, slash + 1);
    const std::string file = slash == std::string::npos ? source : source.substr(slash + 1);
    // The relationships of a part sit in a `_rels` folder beside it: `xl/worksheets/sheet1.xml`
    // has `xl/worksheets/_rels/sheet1.xml.rels`. A part without that entry has no links.
    const auto rels = entryName(entries, folder + "_rels/" + file + ".rels");
    if (!rels) return links;
    const std::string xml = workbookPartText(entries, *rels);
    for (const OfficeXML::Element& element : OfficeXML::elements(xml, "Relationship")) {
        const std::string_view tag = element.startTag(xml);
        const auto mode = OfficeXML::attribute(tag, "TargetMode");
        // An external target, such as a web address, names nothing inside the package.
        if (mode && text::lowercased(*mode) == "external") continue;
        const std::string type = OfficeXML::attribute(tag, "Type").value_or("");
        const auto target = OfficeXML::attribute(tag, "Target");
        if (!target) continue;
        const auto resolved = OfficePresentationEngine::resolvedPackagePath(*target, source);
        if (!resolved) continue;
        const auto entry = entryName(entries, *resolved);
        if (!entry) continue;
        // A type is a URI, so one ending in `/relationships/pivotTable` becomes `pivottable`.
        // Callers must compare against lower-case kinds.
        const std::size_t cut = type.rfind('/');
        links.emplace_back(text::lowercased(cut == std::string::npos ? type : type.substr(cut + 1)), *entry);
    }
    return links;
}

// What one worksheet holds that an edit of its cells or rows can break.
struct SheetScan {
    struct Formula {
        // Position of the cell that encloses the formula element.
        int row = 0, column = 0;
        std::string type;  // shared, array or dataTable
        // The cells the formula covers. In a shared group only the anchor carries it; the
        // followers have just the group number, and checkSheet tells them apart by this.
        std::optional<RangeBounds> ref;
        std::string group;  // si of a shared formula
    };
    struct Named {
        std::string name;
        RangeBounds range{};
        bool header = true;  // a table's first row holds its column names
    };
    std::vector<Formula> formulas;
    std::set<int> hiddenRows;
    std::vector<RangeBounds> merged, hyperlinks;
    std::vector<std::pair<int, int>> comments;
    std::vector<Named> tables, pivots;
    // Empty means the sheet is not protected, and checkSheet relies on that. The tag is kept whole
    // so that forbids can look up single permissions in it later.
    std::string protection;  // the sheetProtection start tag of a protected sheet
    // For locked cells: the rows' own formats, the columns' formats and the cells present.
    std::map<int, int> rowStyles;
    struct ColumnStyle {
        int min, max, style;
    };
    std::vector<ColumnStyle> columnStyles;
    // Cells that have an element of their own in the XML, filled only when the sheet may be
    // protected.
    std::set<std::pair<int, int>> present;
};

SheetScan scanSheet(const Package& entries, const std::string& part) {
    SheetScan scan;
    const std::string xml = workbookPartText(entries, part);
    // In a worksheet the protection element comes after the cells, so the walk below would learn
    // of it too late to start collecting cell positions. This text search decides beforehand and
    // spares other sheets the large set.
    const bool maybeProtected = xml.find("<sheetProtection") != std::string::npos;
    int row = -1, column = -1;
    auto number = [](std::string_view tag, std::string_view name) {
        return wholeNumber(OfficeXML::attribute(tag, name).value_or(""));
    };
    OfficeXML::forEachTag(xml, [&](const OfficeXML::Tag& tag) {
        if (tag.kind == OfficeXML::Tag::Kind::end) return true;
        const std::string_view start = std::string_view(xml).substr(tag.begin, tag.end - tag.begin);
        if (tag.name == "row") {
            const auto r = number(start, "r");
            // The row number is optional in the XML: a row without a usable one follows the row
            // before it. After `r="5"` (index 4) an unnumbered row gets index 5, and the starting
            // value of -1 makes a first unnumbered row index 0.
            row = r && *r >= 1 && *r <= kMaxRowNumber ? static_cast<int>(*r - 1) : row + 1;
            // Restarts the count, so that a first cell without a reference lands in column 0.
            column = -1;
            if (truth(OfficeXML::attribute(start, "hidden").value_or(""))) scan.hiddenRows.insert(row);
            if (truth(OfficeXML::attribute(start, "customFormat").value_or(""))) {
                scan.rowStyles[row] = static_cast<int>(number(start, "s").value_or(0));
            }
        } else if (tag.name == "c") {
            const auto r = OfficeXML::attribute(start, "r");
            // A cell's own reference overrides the running position, row included. Without one the
            // cell follows its left neighbour: after `C2` comes column index 3, which is D.
            const auto position = r ? cellPosition(*r) : std::nullopt;
            if (position) {
                row = position->first;
                column = position->second;
            } else {
                ++column;
            }
            if (maybeProtected) scan.present.insert({row, column});
        } else if (tag.name == "f") {
            const std::string type = OfficeXML::attribute(start, "t").value_or("");
            // Ordinary formulas belong to one cell alone and can be overwritten or moved without
            // harming others, so they are not recorded.
            if (type == "shared" || type == "array" || type == "dataTable") {
                SheetScan::Formula formula{row, column, type, std::nullopt, OfficeXML::attribute(start, "si").value_or("")};
                if (const auto ref = OfficeXML::attribute(start, "ref")) formula.ref = rangeBounds(*ref);
                scan.formulas.push_back(std::move(formula));
            }
        } else if (tag.name == "col") {
            const auto min = number(start, "min");
            const auto max = number(start, "max");
            const auto style = number(start, "style");
            // The XML counts columns from 1 and the scan from 0. A missing `max` makes the entry
            // cover the single column `min`.
            if (min && style) {
                scan.columnStyles.push_back({static_cast<int>(*min - 1), static_cast<int>(max.value_or(*min) - 1),
                                             static_cast<int>(*style)});
            }
        } else if (tag.name == "mergeCell" || tag.name == "hyperlink") {
            if (const auto range = rangeBounds(OfficeXML::attribute(start, "ref").value_or(""))) {
                (tag.name == "mergeCell" ? scan.merged : scan.hyperlinks).push_back(*range);
            }
        } else if (tag.name == "sheetProtection") {
            // The element can be present without being in force; only a true `sheet` attribute
            // switches protection on. The tag is copied because `start` points into `xml`, which
            // ends with this function.
            if (truth(OfficeXML::attribute(start, "sheet").value_or(""))) scan.protection = std::string(start);
        }
        return true;
    });
    // Comments, tables and pivot tables are stored in parts of their own, reached through the
    // sheet's relationships. Other kinds are skipped before their text is read.
    for (const auto& [kind, linked] : linksFrom(entries, part)) {
        if (kind != "comments" && kind != "threadedcomment" && kind != "table" && kind != "pivottable") continue;
        const std::string text = workbookPartText(entries, linked);
        if (kind == "comments" || kind == "threadedcomment") {
            for (const std::string& tag : selfClosingTags(text, kind == "comments" ? "comment" : "threadedComment")) {
                if (const auto range = rangeBounds(OfficeXML::attribute(tag, "ref").value_or(""))) {
                    // A comment hangs on one cell, so the first corner of its reference is enough.
                    scan.comments.emplace_back(range->startRow, range->startColumn);
                }
            }
        } else if (kind == "table") {
            const auto root = OfficeXML::elements(text, "table");
            if (root.empty()) continue;
            const std::string_view start = root.front().startTag(text);
            const auto range = rangeBounds(OfficeXML::attribute(start, "ref").value_or(""));
            if (!range) continue;
            std::string name = OfficeXML::attribute(start, "displayName").value_or("");
            if (name.empty()) name = OfficeXML::attribute(start, "name").value_or("");
            // A table has a header row unless its count is explicitly 0; a missing attribute means
            // 1.
            scan.tables.push_back({name, *range, OfficeXML::attribute(start, "headerRowCount").value_or("1") != "0"});
        } else {
            const auto root = OfficeXML::elements(text, "pivotTableDefinition");
            const auto location = selfClosingTags(text, "location");
            if (root.empty() || location.empty()) continue;
            const auto range = rangeBounds(OfficeXML::attribute(location.front(), "ref").value_or(""));
            if (!range) continue;
            // The header flag is false because checkSheet guards a pivot table's whole range, not
            // just its first row.
            scan.pivots.push_back({OfficeXML::attribute(root.front().startTag(text), "name").value_or(""), *range, false});
        }
    }
    return scan;
}

// Whether each cell format of the styles part locks its cells (the default), read from its
// protection element or that of the cell style it is based on.
std::vector<bool> lockingFormats(const std::string& styles) {
    auto formats = [&](std::string_view list) {
        // An unset `locked` means that the format says nothing itself, which must stay distinct
        // from an explicit false so that the base style can be asked.
        std::vector<std::pair<std::optional<bool>, std::optional<long long>>> out;  // locked, xfId
        const auto found = OfficeXML::elements(styles, list);
        // With the list absent or empty the result is empty too. checkSheet then finds no entry
        // for a cell's style and treats the cell as locked.
        if (found.empty() || found.front().selfClosing) return out;
        const std::string_view inner = found.front().inner(styles);
        for (const OfficeXML::Element& xf : OfficeXML::elements(inner, "xf", OfficeXML::EndTag::matching)) {
            const std::string_view whole = xf.whole(inner);
            std::optional<bool> locked;
            for (const std::string& tag : selfClosingTags(whole, "protection")) {
                if (const auto value = OfficeXML::attribute(tag, "locked")) locked = truth(*value);
            }
            out.emplace_back(locked, wholeNumber(OfficeXML::attribute(xf.startTag(inner), "xfId").value_or("")));
        }
        return out;
    };
    const auto bases = formats("cellStyleXfs");
    std::vector<bool> locks;
    // The result is indexed by a cell's style number, so order and count must match `cellXfs`. The
    // format's own setting wins, then that of its base, then the default of locked. A silent
    // format with xfId 2 whose base 2 says `locked="0"` comes out unlocked; with an xfId past the
    // end of the bases it comes out locked.
    for (const auto& [locked, base] : formats("cellXfs")) {
        bool value = true;
        if (locked) value = *locked;
        else if (base && *base < static_cast<long long>(bases.size()) && bases[static_cast<std::size_t>(*base)].first)
            value = *bases[static_cast<std::size_t>(*base)].first;
        locks.push_back(value);
    }
    return locks;
}

// True unless the protection start tag allows `action` (the standard's defaults: a
// protected sheet allows none of these).
bool forbids(const std::string& protection, std::string_view action) {
    const auto value = OfficeXML::attribute(protection, action);
    // The attributes state prohibitions: `sort="0"` permits sorting, while `sort="1"` or no
    // attribute forbids it.
    return !value || truth(*value);
}

// Throws, so nothing after a call runs. The order of the checks therefore decides which message
// the user sees when several apply.
[[noreturn]] void refuse(const std::string& message) { throw OfficeError::invalidCommand(message); }

std::string kindName(ListedSheet::Kind kind) {
    switch (kind) {
    case ListedSheet::Kind::chartsheet: return "a chart sheet";
    case ListedSheet::Kind::dialogsheet: return "a dialog sheet";
    case ListedSheet::Kind::macrosheet: return "a macro sheet";
    default: return "a sheet of another kind";
    }
}

struct Change {
    int row, column;
    bool value;  // the value or its kind changed, not only the format
};

// Requires `edited.origins[k]` to be set, which checkEdit ensures by skipping new sheets. `k`
// indexes the sheets after the edit, `origin` those before it and in the layout; the two differ
// once sheets have been added or removed.
void checkSheet(const Package& entries, const WorkbookLayout& layout, const EditedWorkbook& edited, std::size_t k,
                const std::vector<bool>& locks) {
    const std::size_t origin = *edited.origins[k];
    const Sheet& before = edited.before[origin];
    const Sheet& after = edited.after[k];
    // An untouched sheet passes before its XML is read, whatever it holds. This also lets
    // workbooks with chart or macro sheets be edited elsewhere.
    if (before.rows == after.rows && before.columnWidths == after.columnWidths && before.freezeRows == after.freezeRows &&
        before.autoFilter == after.autoFilter) {
        return;
    }
    const ListedSheet& listed = layout.sheets[origin];
    const std::string sheet = "worksheet `" + after.name + "`";
    if (listed.kind != ListedSheet::Kind::worksheet) {
        refuse("`" + before.name + "` is " + kindName(listed.kind) + ", not a worksheet; Zorvy writes cells only into worksheets.");
    }
    const SheetScan scan = scanSheet(entries, listed.part);

    // Rows a sort moved take nothing along but their cells.
    if (k < edited.rowOrigins.size() && !edited.rowOrigins[k].empty()) {
        std::set<int> moved;
        const auto& origins = edited.rowOrigins[k];
        for (std::size_t r = 0; r < origins.size(); ++r) {
            // `origins[r]` is the former index of the row now at `r`. For {0, 2, 1} rows 1 and 2
            // have moved and row 0 has not.
            if (origins[r] != static_cast<int>(r)) moved.insert(static_cast<int>(r));
        }
        // Finds the first moved row at or below the top of the range and asks whether it is still
        // inside. With rows 1 and 4 moved, a range over rows 2 to 3 finds row 4 and is not
        // crossed.
        auto crosses = [&](const RangeBounds& b) {
            const auto first = moved.lower_bound(b.startRow);
            return first != moved.end() && *first <= b.endRow;
        };
        // Everything the moved rows would leave behind, named together: each kind with its
        // first places ("comments (on A2, A5)").
        std::vector<std::pair<std::string, std::vector<std::string>>> left;
        // Adds a place under its kind once only, so a cell with both a classic and a threaded
        // comment is listed a single time. The kind strings end in an open parenthesis, which the
        // message builder below closes.
        auto leaves = [&left](const std::string& kind, const std::string& place) {
            auto it = std::find_if(left.begin(), left.end(), [&](const auto& item) { return item.first == kind; });
            if (it == left.end()) it = left.insert(left.end(), {kind, {}});
            if (std::find(it->second.begin(), it->second.end(), place) == it->second.end()) it->second.push_back(place);
        };
        if (!moved.empty()) {
            if (!scan.protection.empty() && forbids(scan.protection, "sort")) {
                refuse("Worksheet `" + after.name + "` is protected against sorting; Zorvy will not sort it. Unprotect "
                       "the sheet in a spreadsheet application first.");
            }
            for (const RangeBounds& range : scan.merged)
                if (crosses(range)) leaves("merged cells (", rangeName(range));
            for (const auto& [row, column] : scan.comments)
                if (moved.count(row)) leaves("comments (on ", cellName(row, column));
            for (const RangeBounds& range : scan.hyperlinks)
                if (crosses(range)) leaves("hyperlinks (on ", rangeName(range));
            for (const SheetScan::Named& table : scan.tables)
                if (crosses(table.range)) leaves("table `" + table.name + "` (", rangeName(table.range));
            for (const SheetScan::Named& pivot : scan.pivots)
                if (crosses(pivot.range)) leaves("pivot table `" + pivot.name + "` (", rangeName(pivot.range));
            for (const SheetScan::Formula& formula : scan.formulas) {
                // An array formula or data table counts if any row of its range moves. The range
                // of a shared formula is ignored, because each of its cells has its own entry and
                // is judged by its own row.
                const bool hit = moved.count(formula.row) || (formula.ref && formula.type != "shared" && crosses(*formula.ref));
                if (hit) leaves("shared or array formulas (in ", cellName(formula.row, formula.column));
            }
            for (int row : scan.hiddenRows)
                if (moved.count(row)) leaves("hidden rows (row ", std::to_string(row + 1));
        }
        if (!left.empty()) {
            constexpr std::size_t kShown = 3;
            std::string list;
            for (std::size_t i = 0; i < left.size(); ++i) {
                // Builds text such as `comments (on A2, A5, A7, …) and hidden rows (row 9)`: kinds
                // are joined by commas with `and` before the last, and past three places an
                // ellipsis stands for the rest.
                list += i ? (i + 1 == left.size() ? " and " : ", ") : "";
                list += left[i].first;
                const auto& places = left[i].second;
                for (std::size_t k = 0; k < places.size() && k < kShown; ++k) list += (k ? ", " : "") + places[k];
                list += places.size() > kShown ? ", …)" : ")";
            }
            refuse("Sorting " + sheet + " would move rows away from its " + list +
                   ", which would stay where they are. Zorvy will not sort it; use a spreadsheet application.");
        }
    }
    // Any merged range on the sheet is enough for this refusal, but only if the rewrite really
    // altered the rows.
    if (edited.rewroteTable && !scan.merged.empty() && before.rows != after.rows) {
        refuse("Worksheet `" + after.name + "` has merged cells (" + rangeName(scan.merged.front()) +
               "); a new table would run under them. Zorvy will not write it; unmerge them in a spreadsheet application "
               "first.");
    }

    // The cells the command wrote, and those whose format alone changed.
    std::vector<Change> changes;
    // Stands in for a cell that one of the two grids does not have, so a row that merely gained or
    // lost trailing blank cells yields no changes.
    const Cell blank;
    const std::size_t rows = std::max(before.rows.size(), after.rows.size());
    for (std::size_t r = 0; r < rows; ++r) {
        // Gives the references below something lasting to bind to when a grid has no such row,
        // without copying any row.
        static const std::vector<Cell> none;
        const auto& was = r < before.rows.size() ? before.rows[r] : none;
        const auto& is = r < after.rows.size() ? after.rows[r] : none;
        if (was == is) continue;
        for (std::size_t c = 0; c < std::max(was.size(), is.size()); ++c) {
            const Cell& a = c < was.size() ? was[c] : blank;
            const Cell& b = c < is.size() ? is[c] : blank;
            if (a == b) continue;
            changes.push_back({static_cast<int>(r), static_cast<int>(c), a.value != b.value || a.kind != b.kind});
        }
    }
    // Ordered by row, then column, which the range search below depends on. Cells with only a new
    // format are left out, since they disturb no formula.
    std::set<std::pair<int, int>> writtenCells;
    for (const Change& change : changes)
        if (change.value) writtenCells.insert({change.row, change.column});
    auto written = [&](int row, int column) { return writtenCells.count({row, column}) > 0; };
    // Maps each group number to all its cells, anchor included, so that the anchor's followers can
    // be found.
    std::map<std::string, std::vector<std::pair<int, int>>> sharedGroups;
    for (const SheetScan::Formula& formula : scan.formulas)
        if (formula.type == "shared") sharedGroups[formula.group].emplace_back(formula.row, formula.column);

    for (const SheetScan::Formula& formula : scan.formulas) {
        if (writtenCells.empty()) break;
        if (formula.type != "shared" && formula.ref) {
            // An array formula (or data table) fills its range as one: written only whole, or
            // through its first cell when the rest of the range is left empty.
            const RangeBounds& range = *formula.ref;
            const bool anchor = written(formula.row, formula.column);
            bool others = false, filled = false;
            // Column -1 sorts before every real column, so the search starts at the first written
            // cell of the range's top row.
            for (auto it = writtenCells.lower_bound({range.startRow, -1}); it != writtenCells.end() && it->first <= range.endRow; ++it) {
                if (inside(range, it->first, it->second) && !(it->first == formula.row && it->second == formula.column)) others = true;
            }
            // Matters only when the first cell is written: looks for another cell of the range
            // that the edit leaves alone and that still holds a value. Rows and cells beyond the
            // edited grid count as empty.
            for (int r = range.startRow; anchor && !filled && r <= range.endRow && r < static_cast<int>(after.rows.size()); ++r) {
                const auto& cells = after.rows[static_cast<std::size_t>(r)];
                for (int c = range.startColumn; c <= range.endColumn && c < static_cast<int>(cells.size()); ++c) {
                    if ((r != formula.row || c != formula.column) && !written(r, c) && !cells[c].value.empty()) filled = true;
                }
            }
            // For an array formula in B2:B4, writing only B3 is refused. Writing only B2 is
            // refused while B3 or B4 still holds a value and passes when both are empty. Writing
            // all three passes.
            if ((!anchor && others) || filled) {
                refuse("Cells " + rangeName(range) + " of " + sheet + " hold one array formula; Zorvy will not write " +
                       "part of it. Write the whole range, or change the formula in a spreadsheet application.");
            }
        } else if (formula.type == "shared" && formula.ref && written(formula.row, formula.column)) {
            // The anchor of a shared formula: the cells that follow it would be left without one.
            for (const auto& [row, column] : sharedGroups[formula.group]) {
                if (written(row, column)) continue;
                refuse("Cell " + cellName(formula.row, formula.column) + " of " + sheet +
                       " holds a shared formula that other cells of " + rangeName(*formula.ref) +
                       " follow; changing it would leave them empty. Zorvy will not write it; change the formula in a "
                       "spreadsheet application.");
            }
        }
    }
    for (const SheetScan::Named& table : scan.tables) {
        if (!table.header) continue;
        for (const Change& change : changes) {
            // Only new values in the header row matter; the data rows of a table may be written,
            // and header cells may be formatted.
            if (!change.value || change.row != table.range.startRow || !inside(table.range, change.row, change.column)) continue;
            refuse("Cell " + cellName(change.row, change.column) + " of " + sheet + " is a column name of table `" +
                   table.name + "`; Zorvy will not change it, since the table would keep the old name. Rename the column "
                   "in a spreadsheet application.");
        }
    }
    for (const SheetScan::Named& pivot : scan.pivots) {
        for (const Change& change : changes) {
            if (!change.value || !inside(pivot.range, change.row, change.column)) continue;
            refuse("Cell " + cellName(change.row, change.column) + " of " + sheet + " is part of pivot table `" +
                   pivot.name + "` (" + rangeName(pivot.range) + "); Zorvy will not write into it.");
        }
    }
    // Concerns a sheet filter that is new, or one present while a table is rewritten; removing a
    // filter passes. The first table on the sheet is enough to refuse, wherever its range lies.
    if (after.autoFilter && (!before.autoFilter || edited.rewroteTable)) {
        for (const SheetScan::Named& table : scan.tables) {
            refuse("Worksheet `" + after.name + "` holds table `" + table.name + "` (" + rangeName(table.range) +
                   "), which has a filter of its own; Zorvy will not add a sheet filter over it.");
        }
    }

    if (scan.protection.empty()) return;
    const std::string locked = "Worksheet `" + after.name + "` is protected";
    const std::string unprotect = " Unprotect the sheet in a spreadsheet application first.";
    // Finds the format in force before the edit, so a format set by the same command cannot unlock
    // its own target. A cell present in the XML uses its own style; an absent one takes its row's
    // format, then its column's, then 0. If D7 is absent and column D has an unlocked format, D7
    // may be written.
    auto styleOf = [&](int row, int column) {
        if (scan.present.count({row, column})) {
            return static_cast<std::size_t>(row) < before.rows.size() && static_cast<std::size_t>(column) < before.rows[row].size()
                       ? before.rows[row][column].style
                       : 0;
        }
        if (const auto found = scan.rowStyles.find(row); found != scan.rowStyles.end()) return found->second;
        for (const SheetScan::ColumnStyle& style : scan.columnStyles)
            if (column >= style.min && column <= style.max) return style.style;
        return 0;
    };
    for (const Change& change : changes) {
        if (change.value) {
            const int style = styleOf(change.row, change.column);
            // A style number without an entry in `locks` counts as locked, so a workbook without a
            // styles part has every cell of a protected sheet locked.
            const bool isLocked = style < 0 || static_cast<std::size_t>(style) >= locks.size() || locks[style];
            if (isLocked) {
                refuse(locked + " and cell " + cellName(change.row, change.column) + " is locked; Zorvy will not write into it." +
                       unprotect);
            }
        } else if (forbids(scan.protection, "formatCells")) {
            refuse(locked + " against formatting cells; Zorvy will not format " + cellName(change.row, change.column) + "." +
                   unprotect);
        }
    }
    if (before.columnWidths != after.columnWidths && forbids(scan.protection, "formatColumns")) {
        refuse(locked + " against formatting columns; Zorvy will not change a column's width." + unprotect);
    }
    // No permission is consulted here: on a protected sheet any change to the filter is refused.
    if (before.autoFilter != after.autoFilter) {
        refuse(locked + "; Zorvy will not change its auto filter." + unprotect);
    }
}

}  // namespace

// Call this before the edit is written. It returns nothing and reports a refusal by throwing.
void checkEdit(const Package& entries, const WorkbookLayout& layout, const EditedWorkbook& edited) {
    bool structure = edited.after.size() != edited.before.size();
    for (std::size_t k = 0; k < edited.after.size() && !structure; ++k) {
        // A sheet without an origin is new. Checking this as well as the count catches an edit
        // that deletes one sheet and adds another, where the totals stay equal.
        structure = !edited.origins[k] || edited.after[k].name != edited.before[*edited.origins[k]].name;
    }
    if (structure) {
        const std::string book = workbookPartText(entries, layout.workbookPart);
        for (const std::string& tag : selfClosingTags(book, "workbookProtection")) {
            if (truth(OfficeXML::attribute(tag, "lockStructure").value_or(""))) {
                refuse("The workbook's structure is protected; Zorvy will not add, rename or delete its sheets. Unprotect "
                       "it in a spreadsheet application first.");
            }
        }
    }
    // Filled at the first sheet that needs it and reused for the rest, since all sheets share one
    // styles part.
    std::optional<std::vector<bool>> locks;
    for (std::size_t k = 0; k < edited.after.size(); ++k) {
        // A new sheet has no earlier contents that the edit could break.
        if (!edited.origins[k]) continue;
        if (!locks) {
            locks = layout.stylesPart.empty() ? std::vector<bool>{}
                                              : lockingFormats(workbookPartText(entries, layout.stylesPart));
        }
        checkSheet(entries, layout, edited, k, *locks);
    }
}

}  // namespace zorvy::office::OfficeSpreadsheetEngine
