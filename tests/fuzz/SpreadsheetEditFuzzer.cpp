// Workbook edits over fuzzed packages: the input is either a whole archive or the text of
// the first worksheet inside a fixed two-sheet package, and its first byte picks the
// command. An edit either throws OfficeError, an ArchiveError or a filesystem error, or
// leaves a file whose changed parts are well-formed, that reads again, and (set_cell) whose
// cells other than the edited one read as they did before.
#include "OfficeEditFuzzing.h"
#include "office/OfficeError.h"
#include "office/OfficeXML.h"
#include "office/SpreadsheetEngine.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

using namespace zorvy;
using namespace zorvy::office;

namespace {

// Runs one workbook edit per input and checks the result against the workbook as it read
// beforehand. The low bit of the first byte chooses between a raw archive and sheet text placed in
// the fixed package, and the remaining bits choose the command. The model is parsed from the input
// bytes, checkEdit then writes and edits the scratch file, and that file is read back for the
// order and cell comparisons. The path is built once, so each run overwrites the same file.
const std::filesystem::path& sheetFuzzPath() {
    static const std::filesystem::path path = fuzzing::scratchFile("spreadsheet-edit", ".xlsx");
    return path;
}

// The parts depend on one another, so change them together. activeTab and localSheetId count from
// 0, so the value 1 in both means sheet B, whose autoFilter covers the same A1:B2 as the hidden
// defined name. Commands that delete, rename or filter sheets therefore meet references outside
// the sheet they touch.
Package fixedPackage(std::string sheet) {
    constexpr const char* kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
    constexpr const char* kRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    Package p;
    p["[Content_Types].xml"] =
        R"(<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="xml" ContentType="application/xml"/><Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/></Types>)";
    p["_rels/.rels"] = std::string(R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type=")") +
                       kRel + R"(/officeDocument" Target="xl/workbook.xml"/><Relationship Id="rId2" Type="http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties" Target="docProps/core.xml"/></Relationships>)";
    p["docProps/core.xml"] =
        R"(<cp:coreProperties xmlns:cp="http://schemas.openxmlformats.org/package/2006/metadata/core-properties" xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:dcterms="http://purl.org/dc/terms/"><dc:creator>a</dc:creator><dcterms:modified>2020-01-01T00:00:00Z</dcterms:modified></cp:coreProperties>)";
    p["xl/workbook.xml"] = std::string("<workbook xmlns=\"") + kMain + "\" xmlns:r=\"" + kRel +
                           R"("><bookViews><workbookView activeTab="1"/></bookViews><sheets><sheet name="A" sheetId="1" r:id="rId1"/><sheet name="B" sheetId="2" r:id="rId2"/></sheets><definedNames><definedName name="_xlnm._FilterDatabase" localSheetId="1" hidden="1">B!$A$1:$B$2</definedName></definedNames><calcPr calcId="1"/></workbook>)";
    p["xl/_rels/workbook.xml.rels"] =
        std::string(R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type=")") + kRel +
        R"(/worksheet" Target="worksheets/sheet1.xml"/><Relationship Id="rId2" Type=")" + kRel +
        R"(/worksheet" Target="worksheets/sheet2.xml"/><Relationship Id="rId3" Type=")" + kRel +
        R"(/sharedStrings" Target="sharedStrings.xml"/><Relationship Id="rId4" Type=")" + kRel +
        R"(/calcChain" Target="calcChain.xml"/></Relationships>)";
    // The empty item in the middle holds index 1, so "s2" is index 2; a reader that dropped empty
    // items would resolve t="s" cells to the wrong string.
    p["xl/sharedStrings.xml"] = std::string("<sst xmlns=\"") + kMain + R"("><si><t>s0</t></si><si/><si><t>s2</t></si></sst>)";
    p["xl/calcChain.xml"] = std::string("<calcChain xmlns=\"") + kMain + R"("><c r="A1" i="1"/></calcChain>)";
    // The fuzzed text goes in as it is and may be empty or malformed, so the edit may refuse the
    // package.
    p["xl/worksheets/sheet1.xml"] = std::move(sheet);
    p["xl/worksheets/sheet2.xml"] = std::string("<worksheet xmlns=\"") + kMain +
                                    R"("><sheetData><row r="1" ht="20" customHeight="1"><c r="A1"><v>1</v></c></row></sheetData><autoFilter ref="A1:B2"/></worksheet>)";
    return p;
}

// The cells that hold something, by sheet, row and column.
using CellMap = std::map<std::tuple<std::size_t, std::size_t, std::size_t>, OfficeSpreadsheetEngine::Cell>;
// Keys count from 0 in sheet, row and column, so A1 of the first sheet is {0, 0, 0}. Leaving blank
// cells out lets two models compare equal when one merely has longer padded rows.
CellMap heldCells(const std::vector<OfficeSpreadsheetEngine::Sheet>& sheets) {
    CellMap cells;
    for (std::size_t s = 0; s < sheets.size(); ++s) {
        for (std::size_t r = 0; r < sheets[s].rows.size(); ++r) {
            for (std::size_t c = 0; c < sheets[s].rows[r].size(); ++c) {
                const auto& cell = sheets[s].rows[r][c];
                // An empty cell still counts as held when it has a style of 1 or more, or a kind
                // other than text or number, so losing either shows up as a difference.
                const bool blank = cell.value.empty() && cell.style < 1 &&
                                   (cell.kind == OfficeSpreadsheetEngine::CellKind::text ||
                                    cell.kind == OfficeSpreadsheetEngine::CellKind::number);
                if (!blank) cells[{s, r, c}] = cell;
            }
        }
    }
    return cells;
}

// True when the rows of the worksheet's sheetData, and the cells of each row, that carry a
// reference stand in increasing order.
bool inOrder(const std::string& sheet) {
    // Only the first sheetData is examined, and a sheet without one counts as ordered.
    const auto data = OfficeXML::elements(sheet, "sheetData");
    if (data.empty()) return true;
    const std::string_view rows = data.front().inner(sheet);
    long long last = 0;
    // Element ranges are offsets into the text that was scanned, so a row is resolved against rows
    // and a cell against cells; mixing the views would cut out the wrong text.
    for (const OfficeXML::Element& row : OfficeXML::elements(rows, "row")) {
        const auto r = OfficeXML::attribute(row.startTag(rows), "r");
        if (!r) continue;
        // atoll gives 0 for text that is no number, and last starts at 0, so r="x" or r="0" makes
        // the sheet unordered. Rows 1, 3, 3 fail at the second 3.
        const long long number = std::atoll(r->c_str());
        if (number <= last) return false;
        last = number;
        // Restarts for each row; -1 lets a cell in column 0 pass the test below.
        int column = -1;
        const std::string_view cells = row.inner(rows);
        for (const OfficeXML::Element& cell : OfficeXML::elements(cells, "c")) {
            const auto reference = OfficeXML::attribute(cell.startTag(cells), "r");
            const auto position = reference ? OfficeSpreadsheetEngine::cellPosition(*reference) : std::nullopt;
            // A cell without a usable reference is skipped and leaves column as it was. The row
            // part of a reference is not compared with its row.
            if (!position) continue;
            if (position->second <= column) return false;
            column = position->second;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // Entry 0 is tied to the pick == 0 check at the end, which expects 5 in B2, so keep it first.
    // The formula entry needs the j delimiter because its JSON contains a parenthesis followed by
    // a quote, which would end a plain raw string.
    static const std::pair<const char*, const char*> commands[] = {
        {"set_cell", R"({"cell":"B2","value":5})"},
        {"set_cell", R"({"cell":"C5","value":"a&b","style":"bold"})"},
        {"set_formula", R"j({"cell":"A1","formula":"=SUM(B1:B3)"})j"},
        {"append_row", R"({"values":[1,"x",true]})"},
        {"clear_range", R"({"range":"A1:B2"})"},
        {"format_range", R"({"range":"A1:C3","style":"header"})"},
        {"set_column_width", R"({"column":"C","width":20})"},
        {"freeze_panes", R"({"rows":2})"},
        {"set_auto_filter", R"({"enabled":true})"},
        {"set_auto_filter", R"({"enabled":false})"},
        {"sort_rows", R"({"column":"A"})"},
        {"write_table", R"({"headers":["h"],"rows":[[1],[2]]})"},
        {"add_sheet", R"({"name":"New","headers":["h"]})"},
        {"rename_sheet", R"({"sheet_index":2,"new_name":"C"})"},
        {"delete_sheet", R"({"sheet_index":1})"},
    };
    // A first byte of 6 has its low bit clear, so the fixed package is used, and 6 >> 1 = 3 picks
    // append_row. With 15 entries, a byte of 30 wraps to 0, the first set_cell.
    const std::size_t pick = (data[0] >> 1) % (sizeof commands / sizeof *commands);
    const auto& [command, arguments] = commands[pick];
    const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::string bytes =
        (data[0] & 1) ? std::string(rest) : MiniZip::archive(OfficeXML::entries(fixedPackage(std::string(rest))));

    std::vector<OfficeSpreadsheetEngine::Sheet> before;
    bool readable = true;
    try {
        before = OfficeSpreadsheetEngine::parseWorkbook(MiniZip::read(bytes));
    } catch (const OfficeTools::OfficeError&) {
        readable = false;
    }
    const auto edit = [command = command, arguments = arguments](const std::filesystem::path& path) {
        OfficeSpreadsheetEngine::edit(path, command, Json::parse(arguments));
    };
    fuzzing::checkEdit(sheetFuzzPath(), bytes, fuzzing::ArchiveErrors::allowed, edit);

    std::ifstream in(sheetFuzzPath(), std::ios::binary);
    const std::string after((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // checkEdit returns normally after a refusal too, so unchanged bytes are the only sign of one
    // here.
    if (after == bytes || !readable) return 0;  // refused, or written from what did not read before
    std::vector<OfficeSpreadsheetEngine::Sheet> edited;
    try {
        edited = OfficeSpreadsheetEngine::parseWorkbook(MiniZip::readValidated(after));
    } catch (const std::exception&) {
        std::abort();  // an edit must leave a workbook that reads
    }
    // Rows and the cells in them stay in order, as spreadsheet applications require.
    if (!(data[0] & 1) && inOrder(std::string(rest))) {
        // Order is demanded only if the fuzzed sheet text had it before the edit. A missing part
        // passes, since delete_sheet may remove it.
        const Package package = MiniZip::readValidated(after);
        const auto sheet = package.find("xl/worksheets/sheet1.xml");
        if (sheet != package.end() && !inOrder(sheet->second)) std::abort();
    }
    if (pick == 0) {
        CellMap was = heldCells(before), is = heldCells(edited);
        // B2 of the first sheet, counted from 0. It is erased from both maps because it may have
        // been held before, and the remaining cells must match exactly.
        const std::tuple<std::size_t, std::size_t, std::size_t> target{0, 1, 1};
        const auto changed = is.find(target);
        if (changed == is.end() || changed->second.value != "5") std::abort();
        was.erase(target);
        is.erase(target);
        if (was != is) std::abort();
    }
    return 0;
}
