// Edit commands over our own workbooks and over LibreOffice and openpyxl saves; openpyxl
// reads the results independently.
#include "office/SpreadsheetEngine.h"

#include "TestSupport.h"
#include "common/Text.h"
#include "office/OfficeXML.h"
#include "logic/office/PythonTestSupport.h"

#include <gtest/gtest.h>

namespace zorvy::office {
namespace {

using namespace OfficeSpreadsheetEngine;
using OfficeTools::OfficeError;

// Googletest builds a new fixture object for each test, so a workbook written under dir by one
// test is not seen by another. The helpers go through the file on disk: made writes it,
// editFailure changes it in place, and sheetsOf and column read it back.
class SpreadsheetEdits : public ::testing::Test {
protected:
    // Tests that need a plain workbook describe it as JSON and let create produce the bytes. The
    // returned path is what the other helpers take; a test wanting two books at once must pass
    // different names.
    std::filesystem::path made(const std::string& contentJson, const std::string& name = "book.xlsx") {
        const auto path = dir / name;
        const Json content = Json::parse(contentJson);
        testing::writeFile(path, create(&content, "book", "Zorvy AI", false));
        return path;
    }
    // The edit's refusal, or "(edited)".
    static std::string editFailure(const std::filesystem::path& path, std::string_view command, const std::string& json) {
        // Both outcomes become a string, so one EXPECT_EQ tells success from the exact refusal
        // text. Only OfficeError is caught: a different exception, such as one from malformed JSON
        // in the test itself, escapes and fails the test instead of passing for a refusal.
        try {
            edit(path, command, Json::parse(json));
        } catch (const OfficeError& error) {
            return error.what();
        }
        return "(edited)";
    }
    // Parses the file again on each call, so the result is a snapshot: a Sheet fetched before an
    // edit doesn't show that edit and has to be fetched again.
    static std::vector<Sheet> sheetsOf(const std::filesystem::path& path) {
        return parseWorkbook(MiniZip::readValidated(testing::readFile(path)));
    }
    // The index counts from zero and must not be negative. Rows may be shorter than the sheet is
    // wide, so a row that ends before the column gives an empty string, the same as a cell with no
    // value.
    static std::vector<std::string> column(const Sheet& sheet, int index) {
        std::vector<std::string> values;
        for (const auto& row : sheet.rows) values.push_back(index < static_cast<int>(row.size()) ? row[index].value : "");
        return values;
    }
    testing::TempDir dir;
};

TEST_F(SpreadsheetEdits, SetCellGrowsTheSheetWithinTheLimits) {
    const auto path = made(R"({"sheets": [{"name": "Data"}]})");
    // The sheet starts without rows. C5 has to create five rows, and the lower-case reference is
    // accepted.
    ASSERT_EQ(editFailure(path, "set_cell", R"({"cell": "c5", "value": 42})"), "(edited)");
    Sheet sheet = sheetsOf(path).front();
    // An ASSERT, because the next check indexes row 4 and must not run on a shorter vector.
    ASSERT_EQ(sheet.rows.size(), 5u);
    // C is the third column, so A5 and B5 appear as two default cells before the number.
    const std::vector<Cell> fifth{{}, {}, {"42", CellKind::number, 0}};
    EXPECT_EQ(sheet.rows[4], fifth);
    // Checked in the written XML rather than in the parsed model: the declared used range has to
    // grow along with the cells.
    EXPECT_NE(MiniZip::readValidated(testing::readFile(path)).at("xl/worksheets/sheet1.xml").find(R"(<dimension ref="A1:C5"/>)"),
              std::string::npos);
    // A value may also be an object carrying a formula and a style name. The leading equals sign
    // is dropped in the model, and currency reads back as style 2.
    ASSERT_EQ(editFailure(path, "set_cell", R"({"cell": "A1", "value": {"formula": "=A1*2", "style": "currency"}})"), "(edited)");
    EXPECT_EQ(sheetsOf(path).front().rows[0][0], (Cell{"A1*2", CellKind::formula, 2}));
    // One row past the limit of 100000.
    EXPECT_EQ(editFailure(path, "set_cell", R"({"cell": "A100001", "value": 1})"),
              "Cell A100001 would materialize more than 100000 worksheet rows.");
    // XFD is the last allowed column: 24 * 676 + 6 * 26 + 4 = 16384. It reads back below at index
    // 16383.
    EXPECT_EQ(editFailure(path, "set_cell", R"({"cell": "XFD1", "value": 1})"), "(edited)");
    // Absolute references with dollar signs are refused, not normalised.
    EXPECT_EQ(editFailure(path, "set_cell", R"({"cell": "$A$1", "value": 1})"), "Invalid spreadsheet cell: $A$1");
    // A formula made of equals signs alone counts as no formula.
    EXPECT_EQ(editFailure(path, "set_formula", R"({"cell": "b2", "formula": "=="})"), "set_formula requires a formula.");
    // 26 columns by 5000 rows is 130000 cells. The row count alone is within the limit, so it is
    // the product that is refused.
    EXPECT_EQ(editFailure(path, "format_range", R"({"range": "A1:Z5000", "style": "bold"})"),
              "format_range is limited to 100000 cells per operation.");
    // The corners come in reverse order and are taken as A1:D10. The sheet had five rows, so
    // formatting also has to grow it to ten for D10 to carry the bold style, 5.
    ASSERT_EQ(editFailure(path, "format_range", R"({"range": "D10:A1", "style": "bold"})"), "(edited)");
    sheet = sheetsOf(path).front();
    EXPECT_EQ(sheet.rows[9][3].style, 5);
    EXPECT_EQ(sheet.rows[0][16383].value, "1");
}

TEST_F(SpreadsheetEdits, TargetSheetMustExist) {
    const auto path = made(R"({"sheets": [{"name": "Sheet1", "rows": [[1]]}, {"name": "Data", "rows": [[2]]}]})");
    // The raw bytes are kept so that a refusal can be shown to leave the file untouched, not
    // merely equivalent.
    const std::string before = testing::readFile(path);
    // sheet_index counts from one, so with two sheets both 0 and 3 are out of range. When neither
    // the name nor the index matches, the message speaks of the name.
    const std::pair<const char*, const char*> refusals[] = {
        {R"({"sheet": "Missing"})", "The workbook has no worksheet `Missing`."},
        {R"({"sheet_index": 3})", "The workbook has no worksheet number 3."},
        {R"({"sheet_index": 0})", "The workbook has no worksheet number 0."},
        {R"({"sheet_index": "two"})", "The workbook has no worksheet number two."},
        {R"({"sheet": "Missing", "sheet_index": 9})", "The workbook has no worksheet `Missing`."},
    };
    for (const auto& [arguments, message] : refusals) {
        EXPECT_EQ(editFailure(path, "delete_sheet", arguments), message) << arguments;
        EXPECT_EQ(testing::readFile(path), before) << arguments;
    }
    // The name is not found but the index is valid, so the index decides, here given as a string.
    // Sheet 2 is Data, which leaves Sheet1.
    ASSERT_EQ(editFailure(path, "delete_sheet", R"({"sheet": "Missing", "sheet_index": "2"})"), "(edited)");
    ASSERT_EQ(sheetsOf(path).size(), 1u);
    EXPECT_EQ(sheetsOf(path).front().name, "Sheet1");
    EXPECT_EQ(editFailure(path, "delete_sheet", "{}"), "A workbook must keep at least one worksheet.");
}

TEST_F(SpreadsheetEdits, SortRowsIsNumericThenCollatedAndStable) {
    // Column v numbers the rows in their original order, which makes ties visible and lets a later
    // sort on it restore that order.
    const auto path = made(R"({"headers": ["k", "v"], "rows": [["nan", 1], ["inf", 2], ["1e3", 3], ["abc", 4], ["10", 5],
                                ["9", 6], ["", 7], ["ABC", 8], ["file10", 9], ["file9", 10]]})");
    ASSERT_EQ(editFailure(path, "sort_rows", R"({"column": "a"})"), "(edited)");
    // The header stays on top. Numbers come first by value, so 1e3 sorts as 1000 after 10; then
    // text, with the empty cell ahead of it. Digits inside text compare by value (file9 before
    // file10), and inf and nan are treated as words, not numbers.
    const std::vector<std::string> ascending = {"k", "9", "10", "1e3", "", "abc", "ABC", "file9", "file10", "inf", "nan"};
    EXPECT_EQ(column(sheetsOf(path).front(), 0), ascending);
    EXPECT_EQ(column(sheetsOf(path).front(), 1)[5], "4");  // abc before the equal ABC: stable
    ASSERT_EQ(editFailure(path, "sort_rows", R"({"column": 1, "ascending": false})"), "(edited)");
    // Not a plain reversal of the list above: abc still precedes ABC, because equal keys keep
    // their order in a descending sort too.
    const std::vector<std::string> descending = {"k", "nan", "inf", "file10", "file9", "abc", "ABC", "", "1e3", "10", "9"};
    EXPECT_EQ(column(sheetsOf(path).front(), 0), descending);
    // The two flags contradict each other here, and descending wins: false means ascending, so v
    // runs from 1 to 10 again.
    ASSERT_EQ(editFailure(path, "sort_rows", R"({"column": "B", "ascending": false, "descending": false})"), "(edited)");
    EXPECT_EQ(column(sheetsOf(path).front(), 1), (std::vector<std::string>{"v", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}));
    // A numeric column counts from one, up to the same 16384 columns as XFD.
    EXPECT_EQ(editFailure(path, "sort_rows", R"({"column": 0})"), "sort_rows column must be between 1 and 16384.");
    EXPECT_EQ(editFailure(path, "sort_rows", R"({"column": 20000})"), "sort_rows column must be between 1 and 16384.");
    EXPECT_EQ(editFailure(path, "sort_rows", R"({"column": "a1"})"), "Invalid spreadsheet column: A1");
}

TEST_F(SpreadsheetEdits, CommandsOnTheModel) {
    const auto path = made(R"({"sheets": [{"name": "Sheet1", "headers": ["a", "b"], "rows": [[1, 2], [3, 4]],
                                            "column_widths": {"A": 20}}, {"name": "Data"}]})");
    // The sheet is found although the case differs. The new name is already taken by the second
    // sheet, so a number is appended.
    EXPECT_EQ(editFailure(path, "rename_sheet", R"({"sheet": "sheet1", "new_name": "Data"})"), "(edited)");
    EXPECT_EQ(sheetsOf(path)[0].name, "Data 2");
    // The new name may also come under the key name, and the slash, which a sheet name can't
    // contain, is dropped.
    EXPECT_EQ(editFailure(path, "rename_sheet", R"({"sheet_index": 1, "name": "a/b"})"), "(edited)");
    EXPECT_EQ(sheetsOf(path)[0].name, "ab");
    // Without a name the new sheets are called Sheet and then Sheet 2. Headers passed to add_sheet
    // turn on neither frozen rows nor a filter.
    EXPECT_EQ(editFailure(path, "add_sheet", R"({"headers": ["h"]})"), "(edited)");
    EXPECT_EQ(editFailure(path, "add_sheet", "{}"), "(edited)");
    auto sheets = sheetsOf(path);
    ASSERT_EQ(sheets.size(), 4u);
    EXPECT_EQ(sheets[2].name, "Sheet");
    EXPECT_EQ(sheets[3].name, "Sheet 2");
    EXPECT_EQ(sheets[2].freezeRows, 0);
    EXPECT_FALSE(sheets[2].autoFilter);
    // write_table replaces the old header and rows as a whole instead of overlaying them, while
    // the column width set at creation survives.
    EXPECT_EQ(editFailure(path, "write_table", R"({"sheet": "ab", "rows": [["x"]]})"), "(edited)");
    sheets = sheetsOf(path);
    const std::vector<std::vector<Cell>> table{{Cell{"x", CellKind::text, 0}}};
    EXPECT_EQ(sheets[0].rows, table);
    EXPECT_EQ(sheets[0].freezeRows, 0);
    EXPECT_FALSE(sheets[0].autoFilter);
    EXPECT_EQ(sheets[0].columnWidths, (std::map<int, double>{{0, 20.0}}));
    // No sheet is named, so the row goes to the first one, below the single row x, and the formula
    // lands in B2.
    EXPECT_EQ(editFailure(path, "append_row", R"({"values": [1, "=A1"]})"), "(edited)");
    // The range reaches past the data, into column C and row 3, which is allowed; only B2 holds
    // something to clear.
    EXPECT_EQ(editFailure(path, "clear_range", R"({"range": "b2:c3"})"), "(edited)");
    // A cleared cell holds nothing, as after Excel's Clear Contents: it is not written at all.
    const std::vector<Cell> cleared{{"1", CellKind::number, 0}};
    EXPECT_EQ(sheetsOf(path)[0].rows[1], cleared);
    EXPECT_EQ(MiniZip::readValidated(testing::readFile(path)).at("xl/worksheets/sheet1.xml").find("r=\"B2\""),
              std::string::npos);
    EXPECT_EQ(editFailure(path, "clear_range", R"({"range": "A1:"})"), "clear_range requires a range such as A2:D20.");
    // Requested rows are clamped to 0 through 100, and a missing count means 1.
    const std::pair<const char*, int> freezes[] = {{R"({"rows": 500})", 100}, {R"({"rows": -2})", 0}, {"{}", 1}};
    for (const auto& [arguments, rows] : freezes) {
        ASSERT_EQ(editFailure(path, "freeze_panes", arguments), "(edited)");
        EXPECT_EQ(sheetsOf(path)[0].freezeRows, rows) << arguments;
    }
    EXPECT_EQ(editFailure(path, "set_column_width", R"({"column": "1"})"), "set_column_width requires a column such as A or AB.");
    EXPECT_EQ(editFailure(path, "set_auto_filter", R"({"enabled": "no"})"), "(edited)");
    // Taken after the last accepted edit; both refusals that follow must leave these bytes alone.
    const std::string before = testing::readFile(path);
    EXPECT_EQ(editFailure(path, "merge_cells", "{}"),
              "Unsupported Excel command: merge_cells. Use write_table, append_row, set_cell, set_formula, add_sheet, "
              "rename_sheet, delete_sheet, clear_range, format_range, set_column_width, freeze_panes, set_auto_filter, "
              "or sort_rows.");
    // The raw string needs its own delimiter because the JSON contains a closing parenthesis
    // followed by a quote, which would end a plain one. Only the start of the message is compared.
    EXPECT_EQ(editFailure(path, "set_cell", R"j({"cell": "A1", "value": "=WEBSERVICE(\"http://x\")"})j").substr(0, 26),
              "The formula in A1 of works");
    EXPECT_EQ(testing::readFile(path), before);
}

TEST_F(SpreadsheetEdits, MacroProjectsAreNotRewritten) {
    // The upper-case extension must be recognised as .xlsm too.
    const auto xlsm = dir / "m.XLSM";
    Package package = MiniZip::readValidated(makeWorkbook({}, "m", "a", true));
    package["xl/vbaProject.bin"] = "code";
    // Just the part is added, with neither a relationship nor a content type entry, and that is
    // enough for the refusal.
    testing::writeFile(xlsm, MiniZip::archive(OfficeXML::entries(package)));
    const std::string before = testing::readFile(xlsm);
    EXPECT_EQ(editFailure(xlsm, "set_cell", R"({"cell": "A1", "value": 1})"),
              "This .xlsm contains VBA macros. Zorvy will not rewrite it because that could destroy signed macro code; "
              "convert a copy to .xlsx or use Microsoft Excel.");
    EXPECT_EQ(testing::readFile(xlsm), before);
    package.erase("xl/vbaProject.bin");
    // With the part gone the same file name is editable, so the refusal depends on the macro
    // project and not on the extension.
    testing::writeFile(xlsm, MiniZip::archive(OfficeXML::entries(package)));
    ASSERT_EQ(editFailure(xlsm, "set_cell", R"({"cell": "A1", "value": 1})"), "(edited)");
    // The rewritten file must still declare the macro-enabled main type, matching its extension.
    EXPECT_NE(MiniZip::readValidated(testing::readFile(xlsm)).at("[Content_Types].xml").find("macroEnabled.main+xml"),
              std::string::npos);

    // A macro project in a file named .xlsx is found by its part, its relationship or its
    // content type, and the file is left as it was.
    const std::string named =
        "This workbook contains VBA macros although its name does not say so. Zorvy will not rewrite it because that "
        "could destroy signed macro code; use a spreadsheet application.";
    Package plain = MiniZip::readValidated(makeWorkbook({}, "m", "a", true));
    const std::string vbaType = "application/vnd.ms-office.vbaProject";
    const std::string vbaRelationship = "http://schemas.microsoft.com/office/2006/relationships/vbaProject";
    std::vector<std::pair<const char*, Package>> hidden;
    {
        // Each case starts from its own copy of plain, so the marks of one don't leak into the
        // next.
        Package p = plain;
        p["xl/vbaProject.bin"] = "code";
        std::string& types = p["[Content_Types].xml"];
        // New entries go just before the closing tag to keep the XML well formed. If the tag were
        // absent, rfind would give npos and insert would throw, failing the test.
        types.insert(types.rfind("</Types>"), "<Default Extension=\"bin\" ContentType=\"" + vbaType + "\"/>");
        std::string& rels = p["xl/_rels/workbook.xml.rels"];
        rels.insert(rels.rfind("</Relationships>"), "<Relationship Id=\"rId99\" Type=\"" + vbaRelationship + "\" Target=\"vbaProject.bin\"/>");
        hidden.emplace_back("as Excel saves it", p);
    }
    {
        Package p = plain;
        p["xl/project/macros.dat"] = "code";
        std::string& types = p["[Content_Types].xml"];
        // The part has an unremarkable name and no relationship is added; the content type
        // override is the mark that gives it away.
        types.insert(types.rfind("</Types>"), "<Override PartName=\"/xl/project/macros.dat\" ContentType=\"" + vbaType + "\"/>");
        hidden.emplace_back("under another name, by its content type", p);
    }
    {
        Package p = plain;
        p["xl/project/macros.dat"] = "code";
        std::string& rels = p["xl/_rels/workbook.xml.rels"];
        // The reverse case: no content type entry is added for the part. The target is relative to
        // the xl folder, so it resolves to xl/project/macros.dat.
        rels.insert(rels.rfind("</Relationships>"),
                    "<Relationship Id=\"rId99\" Type=\"" + vbaRelationship + "\" Target=\"project/macros.dat\"/>");
        hidden.emplace_back("under another name, by its relationship", p);
    }
    for (const auto& [label, p] : hidden) {
        const auto xlsx = dir / "hidden.xlsx";
        testing::writeFile(xlsx, MiniZip::archive(OfficeXML::entries(p)));
        const std::string bytes = testing::readFile(xlsx);
        EXPECT_EQ(editFailure(xlsx, "set_cell", R"({"cell": "A1", "value": 1})"), named) << label;
        EXPECT_EQ(testing::readFile(xlsx), bytes) << label;
    }
}

// A command that names no sheet writes into the first worksheet, also when a chart sheet
// stands before it; the chart sheet stays as it was.
TEST_F(SpreadsheetEdits, NoSheetNamedMeansTheFirstWorksheet) {
    const auto path = dir / "chart-first.xlsx";
    // openpyxl builds the file; position 0 puts the chart sheet Plot ahead of Data, so the first
    // sheet in the workbook is not a worksheet.
    const auto run = testing::runPython(
        "import sys, openpyxl\nfrom openpyxl.chart import BarChart, Reference\n"
        "wb = openpyxl.Workbook(); ws = wb.active; ws.title = 'Data'\n"
        "for r in range(1, 4): ws.append(['x%d' % r, r])\n"
        "chart = BarChart(); chart.add_data(Reference(ws, min_col=2, min_row=1, max_row=3))\n"
        "wb.create_chartsheet('Plot', 0).add_chart(chart)\n"
        "wb.save(sys.argv[1])\n",
        {path.string()});
    ASSERT_EQ(run.status, 0) << run.output;
    const Package before = MiniZip::readValidated(testing::readFile(path));
    ASSERT_EQ(editFailure(path, "set_cell", R"({"cell": "D9", "value": 5})"), "(edited)");
    const Package after = MiniZip::readValidated(testing::readFile(path));
    // The chart parts must be identical byte for byte. A part lost in the edit makes at throw,
    // which fails the test as well.
    for (const auto& [name, data] : before)
        if (text::startsWith(name, "xl/chartsheets/") || text::startsWith(name, "xl/charts/")) EXPECT_EQ(after.at(name), data) << name;
    const auto check = testing::runPython(
        "import sys, openpyxl\nwb = openpyxl.load_workbook(sys.argv[1])\n"
        "print(wb.sheetnames, wb['Data']['D9'].value, wb['Data']['B3'].value, len(wb['Plot']._charts))\n",
        {path.string()});
    // The order of sheets is kept, D9 went to Data, the old B3 is still 3 and Plot still has its
    // one chart. The status needs no check of its own, since a failed script would not print this
    // line.
    EXPECT_EQ(check.output, "['Plot', 'Data'] 5 3 1\n");
}

// A LibreOffice save with its own number, date and bold formats and a merged range keeps
// them through the edits that cannot break them, and refuses a sort that would move rows
// from under the merged range.
TEST_F(SpreadsheetEdits, KeepsTheFileOwnFormatsAndMergedRanges) {
    const auto path = dir / "formats.xlsx";
    // Works on a copy, because the edits rewrite the file in place and the fixture must stay as
    // saved.
    testing::writeFile(path, testing::readFile(testing::sourceDir() / "tests/logic/office/fixtures/libreoffice-formats.xlsx"));
    ASSERT_EQ(editFailure(path, "set_cell", R"({"cell": "B3", "value": 333.5})"), "(edited)");
    ASSERT_EQ(editFailure(path, "set_cell", R"({"cell": "D2", "value": 9.5, "style": "currency"})"), "(edited)");
    ASSERT_EQ(editFailure(path, "format_range", R"({"range": "D3:D4", "style": "header"})"), "(edited)");
    // Taken after the three accepted edits, so the comparison covers just the refused sort and the
    // unknown command.
    const std::string before = testing::readFile(path);
    // Descending, the blank rows 5 and 6 go first: the merged range on row 6 would stay behind.
    EXPECT_EQ(editFailure(path, "sort_rows", R"({"column": "B", "descending": true})"),
              "Sorting worksheet `Budget` would move rows away from its merged cells (A6:C6), which would stay where they "
              "are. Zorvy will not sort it; use a spreadsheet application.");
    EXPECT_EQ(editFailure(path, "insert_rows", R"({"rows": 1})").substr(0, 39), "Unsupported Excel command: insert_rows.");
    EXPECT_EQ(testing::readFile(path), before);
    const auto run = testing::runPython(
        "import sys, openpyxl\n"
        "ws = openpyxl.load_workbook(sys.argv[1])['Budget']\n"
        "print(ws['A1'].font.b, ws['B2'].number_format, ws['C2'].number_format, ws['C2'].is_date, ws['B3'].value)\n"
        "print(ws['B3'].number_format, ws['B4'].number_format, [str(r) for r in ws.merged_cells.ranges], ws['A6'].value)\n"
        "print(ws['D2'].value, ws['D2'].number_format, ws['D3'].font.b, ws['D3'].fill.fgColor.rgb)\n",
        {path.string()});
    ASSERT_EQ(run.status, 0) << run.output;
    // The untouched cells keep their bold, number and date formats, and C2 is still recognised as
    // a date. D2 and D3 show the formats applied by name: currency as a number format, header as
    // bold with a fill colour.
    EXPECT_EQ(run.output,
              "True #,##0.00 yyyy\\-mm\\-dd True 333.5\n"
              "General #,##0.00 ['A6:C6'] Note merged\n"
              "9.5 $#,##0.00;[Red]-$#,##0.00 True FF1F4E78\n");
}

}  // namespace
}  // namespace zorvy::office
