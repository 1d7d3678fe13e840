// Edits of workbooks that hold what an edit can break, one workbook per kind of content (the
// reasons edits were once refused for): an edit away from it changes only the row it writes
// (with the dimension and the modified time) and an independent reader sees everything else
// as before; an edit that reaches it does the right thing, or is refused naming it and
// leaves the file byte for byte as it was.
#include "office/SpreadsheetEngine.h"

#include "TestSupport.h"
#include "common/Text.h"
#include "logic/office/PythonTestSupport.h"
#include "office/OfficeXML.h"

#include <gtest/gtest.h>

#include <functional>

namespace zorvy::office {
namespace {

using namespace OfficeSpreadsheetEngine;

// The default namespace of the spreadsheet parts written by hand below.
constexpr std::string_view kSheetMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
// Serves two ends: it is the namespace behind the `r` prefix of the r:id attributes, and the stem
// of the relationship types, to which "/pivotTable", "/drawing" and the like are appended.
constexpr std::string_view kOfficeRelationships = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// The workbooks openpyxl writes: each has the worksheet "Sheet" with a header row (name,
// value) and rows 2 to 5 (item2 to item5, 20 to 50), and one kind of content.
constexpr const char* kMakeWorkbooks = R"py(
import sys, os, datetime, openpyxl
from openpyxl.comments import Comment
from openpyxl.worksheet.table import Table
from openpyxl.worksheet.datavalidation import DataValidation
from openpyxl.worksheet.hyperlink import Hyperlink
from openpyxl.formatting.rule import CellIsRule
from openpyxl.styles import PatternFill, Protection
from openpyxl.chart import BarChart, Reference
from openpyxl.workbook.defined_name import DefinedName
from openpyxl.workbook.protection import WorkbookProtection
out = sys.argv[1]
def book():
    wb = openpyxl.Workbook(); ws = wb.active; ws.title = 'Sheet'
    ws['A1'] = 'name'; ws['B1'] = 'value'
    for r in range(2, 6):
        ws.cell(r, 1, 'item%d' % r); ws.cell(r, 2, r * 10)
    return wb, ws
def chart(ws):
    c = BarChart(); c.add_data(Reference(ws, min_col=2, min_row=1, max_row=5), titles_from_data=True); return c
def charts(wb, ws): wb.create_sheet('Plot').add_chart(chart(ws), 'B2')
def chartsheet(wb, ws): wb.create_chartsheet('Chart').add_chart(chart(ws))
def comments(wb, ws): ws['A3'].comment = Comment('note', 'me')
def tables(wb, ws): ws.add_table(Table(displayName='Sales', ref='A1:B5'))
def formats(wb, ws):
    ws.conditional_formatting.add('B2:B5', CellIsRule(operator='greaterThan', formula=['20'], fill=PatternFill('solid', fgColor='FFFF0000')))
def validations(wb, ws):
    dv = DataValidation(type='whole', operator='between', formula1='0', formula2='100'); ws.add_data_validation(dv); dv.add('B2:B5')
def hyperlinks(wb, ws): ws['A2'].hyperlink = 'https://example.com/'
def protection(wb, ws):
    ws.protection.sheet = True; ws['C7'].protection = Protection(locked=False)
def structure(wb, ws): wb.security = WorkbookProtection(lockStructure=True)
def hidden_rows(wb, ws): ws.row_dimensions[3].hidden = True
def hidden_columns(wb, ws): ws.column_dimensions['B'].hidden = True
def hidden_sheets(wb, ws):
    h = wb.create_sheet('Hidden'); h['A1'] = 1; h.sheet_state = 'hidden'
def arrays(wb, ws):
    ws['C2'] = '=B2:B3*2'; ws.formula_attributes['C2'] = {'t': 'array', 'ref': 'C2:C3'}
def names(wb, ws):
    wb.defined_names.append(DefinedName('Total', attr_text='Sheet!$B$2:$B$5'))
    other = wb.create_sheet('Other'); other['A1'] = '=SUM(Sheet!B2:B5)'; other['B1'] = '=Total'
    other['C1'] = 'go'; other['C1'].hyperlink = Hyperlink(ref='C1', location='Sheet!A1')
def dates(wb, ws):
    wb.iso_dates = True; ws['C2'] = datetime.datetime(2026, 1, 5)
def errors(wb, ws): ws['C2'] = '#N/A'
def merged(wb, ws): ws.merge_cells('D2:E3')
def plain(wb, ws): pass
for make in [charts, chartsheet, comments, tables, formats, validations, hyperlinks, protection, structure, hidden_rows,
             hidden_columns, hidden_sheets, arrays, names, dates, errors, merged, plain]:
    wb, ws = book(); make(wb, ws); wb.save(os.path.join(out, make.__name__ + '.xlsx'))
)py";

// What openpyxl sees of each workbook named on the command line, one line per fact, each
// led by the file's position and the sheet; the cells the edits away from the features
// write (H40, C7) are left out.
constexpr const char* kSummary = R"py(
import sys, openpyxl
for n, path in enumerate(sys.argv[1:]):
    try:
        wb = openpyxl.load_workbook(path)
    except Exception as e:
        print(n, 'unreadable', type(e).__name__); continue
    print(n, 'names', sorted((d.name, d.attr_text) for d in wb.defined_names.definedName))
    print(n, 'external links', len(wb._external_links), 'protected', bool(wb.security and wb.security.lockStructure))
    for ws in wb.worksheets:
        t = ws.title
        for (r, c), cell in sorted(ws._cells.items()):
            if cell.coordinate not in ('H40', 'C7') and cell.value is not None:
                print(n, t, cell.coordinate, cell.data_type, repr(cell.value), cell.style_id)
            if cell.comment: print(n, t, 'comment', cell.coordinate, cell.comment.text)
            if cell.hyperlink: print(n, t, 'link', cell.coordinate, cell.hyperlink.target, cell.hyperlink.location)
        print(n, t, 'state', ws.sheet_state, 'protected', ws.protection.sheet, 'merged', sorted(str(m) for m in ws.merged_cells.ranges))
        print(n, t, 'tables', sorted(ws.tables.items()), 'charts', len(ws._charts), 'pivots', len(ws._pivots))
        print(n, t, 'validations', [str(v.sqref) for v in ws.data_validations.dataValidation])
        print(n, t, 'formats', sorted(str(r.sqref) for r in ws.conditional_formatting))
        print(n, t, 'hidden rows', sorted(k for k, d in ws.row_dimensions.items() if d.hidden),
              'hidden columns', sorted(k for k, d in ws.column_dimensions.items() if d.hidden))
    for cs in wb.chartsheets: print(n, cs.title, 'chart sheet', len(cs._charts))
)py";

// Packs the parts into the bytes of an .xlsx file; `MiniZip::readValidated` goes the other way.
std::string zipped(const Package& parts) { return MiniZip::archive(OfficeXML::entries(parts)); }

// `xml` with `cells` added at the end of row `row`.
std::string withCells(std::string xml, int row, const std::string& cells) {
    // The search text includes the closing quote, so row 2 does not match row 20. If the row is
    // missing, `at` is npos and the search for its end gives npos too.
    const std::size_t at = xml.find("<row r=\"" + std::to_string(row) + "\"");
    const std::size_t end = xml.find("</row>", at);
    // A fatal ASSERT needs a function that returns void, so this check is non-fatal and the insert
    // below has its own guard; inserting at npos would throw.
    EXPECT_NE(end, std::string::npos) << row;
    if (end != std::string::npos) xml.insert(end, cells);
    return xml;
}

void addContentType(Package& package, const std::string& part, const std::string& type) {
    std::string& types = package["[Content_Types].xml"];
    // An Override gives one part its content type and must stand inside the Types element, hence
    // the insert before the last closing tag. The strings go in unescaped, so they must hold no
    // characters special to XML.
    types.insert(types.rfind("</Types>"), "<Override PartName=\"/" + part + "\" ContentType=\"" + type + "\"/>");
}

void addRelationship(Package& package, const std::string& relsPart, const std::string& id, const std::string& type,
                     const std::string& target, bool external = false) {
    // `operator[]` creates the part when it is missing. The empty string is then given an empty
    // Relationships element, so a sheet that had no relationships can receive its first.
    std::string& rels = package[relsPart];
    if (rels.empty()) rels = R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"></Relationships>)";
    // The id must be unique within this part. A target outside the package needs
    // TargetMode="External"; without it the target is taken as the name of a part inside the
    // package.
    rels.insert(rels.rfind("</Relationships>"), "<Relationship Id=\"" + id + "\" Type=\"" + type + "\" Target=\"" + target +
                                                     "\"" + (external ? " TargetMode=\"External\"" : "") + "/>");
}

// A sheet listed in the workbook with its part, relationship type and content type.
void addSheet(Package& package, const std::string& name, const std::string& part, const std::string& type,
              const std::string& contentType, const std::string& xml) {
    package[part] = xml;
    addContentType(package, part, contentType);
    // Relationship targets are relative to the folder of the part that owns them, here xl/, so
    // `substr(3)` drops that prefix: "xl/custom/sheet1.xml" becomes "custom/sheet1.xml". The part
    // name must therefore start with "xl/".
    addRelationship(package, "xl/_rels/workbook.xml.rels", "rIdX" + name, type, part.substr(3));
    std::string& book = package["xl/workbook.xml"];
    // `sheetId` is fixed at 9 and has to be unique in a workbook, so a package can take one sheet
    // through this helper. The `r` prefix is declared on the element itself, so it works whatever
    // the root element declares.
    book.insert(book.find("</sheets>"), "<sheet xmlns:r=\"" + std::string(kOfficeRelationships) + "\" name=\"" + name +
                                            "\" sheetId=\"9\" r:id=\"rIdX" + name + "\"/>");
}

// The parts hand-written into openpyxl's plain workbook for the content openpyxl cannot write.
std::map<std::string, Package> patchedWorkbooks(const Package& plain) {
    // The keys become file names, and the `file` fields of the features below must repeat them.
    // Each block starts from its own copy of `plain`, so the kinds of content do not mix.
    std::map<std::string, Package> made;
    const std::string sheetPart = "xl/worksheets/sheet1.xml";
    const std::string sheetRels = "xl/worksheets/_rels/sheet1.xml.rels";
    const std::string drawingType = "application/vnd.openxmlformats-officedocument.drawing+xml";
    {
        Package p = plain;
        std::string& sheet = p[sheetPart];
        // C2 is the master of the shared formula: it holds the text and the range C2:C5, which the
        // other cells depend on.
        sheet = withCells(sheet, 2, R"(<c r="C2"><f t="shared" ref="C2:C5" si="0">B2*2</f><v>40</v></c>)");
        // The followers hold just the index si="0", from which a reader derives the master's
        // formula moved down: B2*2 in C2 means B3*2 in C3. The stored value is r * 20 because
        // column B holds r * 10, so C3 shows 60.
        for (int r = 3; r <= 5; ++r) {
            sheet = withCells(sheet, r, "<c r=\"C" + std::to_string(r) + "\"><f t=\"shared\" si=\"0\"/><v>" +
                                            std::to_string(r * 20) + "</v></c>");
        }
        made["shared"] = p;
    }
    {
        Package p = plain;
        // The text is split into two runs, with line breaks and indentation between the elements.
        // An edit elsewhere in the row must keep these very bytes, and a reader has to join the
        // runs to "bold plain" without the white space that lies outside the t elements.
        p[sheetPart] = withCells(p[sheetPart], 2,
                                 "<c r=\"C2\" t=\"inlineStr\"><is>\n  <r><rPr><b/></rPr><t>bold</t></r>"
                                 "<r><t xml:space=\"preserve\"> plain</t></r>\n</is></c>");
        made["rich"] = p;
    }
    {
        // A pivot table at D2:D3 over A1:B5, with its cache.
        Package p = plain;
        // The cache holds no records and asks to be refreshed on load. Its source names the sheet
        // in a `sheet` attribute, which is a reference outside formulas that renaming the sheet
        // has to follow.
        p["xl/pivotCache/pivotCacheDefinition1.xml"] =
            "<pivotCacheDefinition xmlns=\"" + std::string(kSheetMain) +
            R"(" refreshOnLoad="1" recordCount="0"><cacheSource type="worksheet"><worksheetSource ref="A1:B5" sheet="Sheet"/></cacheSource><cacheFields count="2"><cacheField name="name" numFmtId="0"><sharedItems/></cacheField><cacheField name="value" numFmtId="0"><sharedItems containsSemiMixedTypes="0" containsString="0" containsNumber="1" containsInteger="1" minValue="20" maxValue="50"/></cacheField></cacheFields></pivotCacheDefinition>)";
        // `cacheId` 1 must match the pivotCache entry put into the workbook below, and `fld="1"`
        // picks the second cache field, `value`, counting from zero.
        p["xl/pivotTables/pivotTable1.xml"] =
            "<pivotTableDefinition xmlns=\"" + std::string(kSheetMain) +
            R"(" name="PivotTable1" cacheId="1" dataCaption="Values" updatedVersion="6" minRefreshableVersion="3" createdVersion="6"><location ref="D2:D3" firstHeaderRow="1" firstDataRow="1" firstDataCol="0"/><pivotFields count="2"><pivotField showAll="0"/><pivotField dataField="1" showAll="0"/></pivotFields><dataFields count="1"><dataField name="Sum of value" fld="1" baseField="0" baseItem="0"/></dataFields></pivotTableDefinition>)";
        // Three relationships tie the pivot table in: the table to its cache, the sheet to the
        // table, and the workbook to the cache. The targets are relative to the folder of their
        // owner, so the cache is "../pivotCache/" from the table but "pivotCache/" from the
        // workbook.
        addRelationship(p, "xl/pivotTables/_rels/pivotTable1.xml.rels", "rId1", std::string(kOfficeRelationships) + "/pivotCacheDefinition",
                        "../pivotCache/pivotCacheDefinition1.xml");
        addRelationship(p, sheetRels, "rId1", std::string(kOfficeRelationships) + "/pivotTable", "../pivotTables/pivotTable1.xml");
        addRelationship(p, "xl/_rels/workbook.xml.rels", "rIdP", std::string(kOfficeRelationships) + "/pivotCacheDefinition",
                        "pivotCache/pivotCacheDefinition1.xml");
        std::string& book = p["xl/workbook.xml"];
        // The schema fixes the order of the workbook's children, and pivotCaches come after
        // calcPr. The inner search finds calcPr, the outer one the end of that self-closed
        // element, and 2 steps over its closing characters.
        const std::size_t calc = book.find("/>", book.find("<calcPr")) + 2;
        book.insert(calc, "<pivotCaches><pivotCache xmlns:r=\"" + std::string(kOfficeRelationships) + "\" cacheId=\"1\" r:id=\"rIdP\"/></pivotCaches>");
        addContentType(p, "xl/pivotTables/pivotTable1.xml", "application/vnd.openxmlformats-officedocument.spreadsheetml.pivotTable+xml");
        addContentType(p, "xl/pivotCache/pivotCacheDefinition1.xml",
                       "application/vnd.openxmlformats-officedocument.spreadsheetml.pivotCacheDefinition+xml");
        // These cells hold the result as an application would have stored it: 20 + 30 + 40 + 50 =
        // 140.
        p[sheetPart] = withCells(withCells(p[sheetPart], 2, R"(<c r="D2" t="inlineStr"><is><t>Sum of value</t></is></c>)"), 3,
                                 R"(<c r="D3"><v>140</v></c>)");
        made["pivot"] = p;
    }
    {
        // A link to another workbook whose sheet is named like this one's, and formulas over both.
        Package p = plain;
        // The linked workbook's sheet is also called `Sheet`, so `[1]Sheet!A1` and `Sheet!A1`
        // differ by the prefix alone, and a rename must tell them apart.
        p["xl/externalLinks/externalLink1.xml"] =
            "<externalLink xmlns=\"" + std::string(kSheetMain) + "\"><externalBook xmlns:r=\"" + std::string(kOfficeRelationships) +
            R"(" r:id="rId1"><sheetNames><sheetName val="Sheet"/></sheetNames><sheetDataSet><sheetData sheetId="0"><row r="1"><cell r="A1"><v>7</v></cell></row></sheetData></sheetDataSet></externalBook></externalLink>)";
        // The link target is a file outside the package, so this relationship is marked external;
        // the one from the workbook to the link part below is not.
        addRelationship(p, "xl/externalLinks/_rels/externalLink1.xml.rels", "rId1", std::string(kOfficeRelationships) + "/externalLinkPath",
                        "other.xlsx", true);
        addRelationship(p, "xl/_rels/workbook.xml.rels", "rIdE", std::string(kOfficeRelationships) + "/externalLink", "externalLinks/externalLink1.xml");
        addContentType(p, "xl/externalLinks/externalLink1.xml", "application/vnd.openxmlformats-officedocument.spreadsheetml.externalLink+xml");
        std::string& book = p["xl/workbook.xml"];
        // 9 is the length of "</sheets>", so the element lands right after the sheet list, ahead
        // of the defined names and calcPr as the schema orders them.
        book.insert(book.find("</sheets>") + 9,
                    "<externalReferences><externalReference xmlns:r=\"" + std::string(kOfficeRelationships) + "\" r:id=\"rIdE\"/></externalReferences>");
        // C2 refers to the other workbook alone, while C3 mixes both kinds in one formula. Its
        // stored 27 is the 20 of B2 plus the linked 7.
        p[sheetPart] = withCells(withCells(p[sheetPart], 2, R"(<c r="C2"><f>[1]Sheet!A1</f><v>7</v></c>)"), 3,
                                 R"(<c r="C3"><f>Sheet!B2+[1]Sheet!A1</f><v>27</v></c>)");
        made["external"] = p;
    }
    {
        Package p = plain;
        // A dialog sheet is listed in the workbook just as a worksheet is; its relationship type
        // and content type set it apart, not its place in the list.
        addSheet(p, "Dialog1", "xl/dialogsheets/sheet1.xml", std::string(kOfficeRelationships) + "/dialogsheet",
                 "application/vnd.openxmlformats-officedocument.spreadsheetml.dialogsheet+xml",
                 "<dialogsheet xmlns=\"" + std::string(kSheetMain) + "\"><sheetViews><sheetView workbookViewId=\"0\"/></sheetViews></dialogsheet>");
        made["dialog"] = p;
    }
    {
        Package p = plain;
        // The relationship type matches none of the standard kinds of sheet, so the engine has to
        // report it as a sheet of another kind.
        addSheet(p, "Custom", "xl/custom/sheet1.xml", "http://example.com/relationships/customSheet", "application/xml",
                 "<customSheet xmlns=\"" + std::string(kSheetMain) + "\"/>");
        made["other kind"] = p;
    }
    {
        // A drawing holding one shape, anchored at D2.
        Package p = plain;
        // Anchors count columns and rows from zero, so from 3, 1 to 5, 4 means D2 to F5.
        p["xl/drawings/drawing1.xml"] =
            R"(<xdr:wsDr xmlns:xdr="http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing" xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main"><xdr:twoCellAnchor><xdr:from><xdr:col>3</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>1</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:from><xdr:to><xdr:col>5</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>4</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:to><xdr:sp macro="" textlink=""><xdr:nvSpPr><xdr:cNvPr id="2" name="Box"/><xdr:cNvSpPr/></xdr:nvSpPr><xdr:spPr><a:prstGeom prst="rect"><a:avLst/></a:prstGeom></xdr:spPr></xdr:sp><xdr:clientData/></xdr:twoCellAnchor></xdr:wsDr>)";
        addContentType(p, "xl/drawings/drawing1.xml", drawingType);
        addRelationship(p, sheetRels, "rId1", std::string(kOfficeRelationships) + "/drawing", "../drawings/drawing1.xml");
        std::string& sheet = p[sheetPart];
        // The r:id here must equal the id of the relationship added above, or the sheet would
        // point to no drawing.
        sheet.insert(sheet.rfind("</worksheet>"), "<drawing xmlns:r=\"" + std::string(kOfficeRelationships) + "\" r:id=\"rId1\"/>");
        made["drawings"] = p;
    }
    return made;
}

// `xml` without the row element `row` and the dimension element.
std::string withoutRowAndDimension(std::string xml, int row) {
    // A row that is not there is no error. An edit to H40 adds row 40 to a sheet that had none, so
    // the text from before passes through uncut and matches the one from after once its row is
    // removed.
    const std::string start = "<row r=\"" + std::to_string(row) + "\"";
    if (const std::size_t at = xml.find(start); at != std::string::npos) {
        const std::size_t selfEnd = xml.find('>', at);
        // A self-closed row ends at its own tag; looking for "</row>" there would run on and cut
        // the next row as well. 6 is the length of that closing tag.
        const std::size_t end = xml[selfEnd - 1] == '/' ? selfEnd + 1 : xml.find("</row>", at) + 6;
        xml.erase(at, end - at);
    }
    // Writing H40 widens the used range, for example from A1:B5 to A1:H40, so the dimension may
    // differ between the two texts and is cut from both.
    if (const std::size_t at = xml.find("<dimension"); at != std::string::npos) xml.erase(at, xml.find("/>", at) + 2 - at);
    return xml;
}

std::string withoutModifiedTime(std::string xml) {
    const std::size_t at = xml.find("<dcterms:modified");
    // 19 is the length of the closing tag. Text without the element is returned unchanged.
    if (at != std::string::npos) xml.erase(at, xml.find("</dcterms:modified>", at) + 19 - at);
    return xml;
}

// One edit that reaches the feature, run on a fresh copy of its workbook. With `refusal` set it
// must fail with that text and leave the file as it was; otherwise it must succeed, and `check`
// then looks at the parts.
struct Touch {
    const char* command;
    const char* arguments;
    const char* refusal;  // a part of the refusal; nullptr when the edit must succeed
    // Left empty, the edit still has to succeed and give well-formed parts that openpyxl can read.
    std::function<void(const Package& before, const Package& after)> check = nullptr;
};

// `row` has to be the row of the cell in `outside`, because that row is cut from both texts before
// they are compared: protection writes C7 and so has 7. `file` is the workbook's name in `made`
// without its extension, and must be unique among the features, since the edited copies are named
// after it.
struct Feature {
    const char* label;  // the name the refusal once gave it
    const char* file;
    const char* fact;     // a part of what openpyxl sees of the feature
    const char* outside;  // set_cell arguments writing away from the feature
    int row;              // the row that edit writes
    std::vector<Touch> touches;
};

// A missing part reads as an empty string, so a failed `holds` prints the text it looked for
// instead of ending in an exception from `at`.
std::string part(const Package& package, const std::string& name) {
    const auto found = package.find(name);
    return found == package.end() ? std::string() : found->second;
}

// A check that `name` holds `text` after the edit.
std::function<void(const Package&, const Package&)> holds(std::string name, std::string text) {
    // Both strings are captured by value, since the function is kept in the feature table and
    // called long after these parameters are gone.
    return [name, text](const Package&, const Package& after) {
        EXPECT_NE(part(after, name).find(text), std::string::npos) << name << " lacks " << text << ":\n" << part(after, name);
    };
}

// A check that every part of the package but those named stayed as it was.
std::function<void(const Package&, const Package&)> keeps(std::vector<std::string> parts) {
    return [parts](const Package& before, const Package& after) {
        // Compares just the parts listed in `parts`, byte for byte, with their text before the
        // edit.
        for (const std::string& name : parts) EXPECT_EQ(part(after, name), part(before, name)) << name;
    };
}

class SpreadsheetFeatureEdits : public ::testing::Test {
protected:
    // gtest builds a new fixture for a test, so the folder belongs to that test and lasts until
    // its end.
    testing::TempDir dir;
};

TEST_F(SpreadsheetFeatureEdits, EditsAwayFromAFeatureKeepItAndEditsThatReachItAreRightOrRefused) {
    // The sources get a folder of their own, while the edited copies go directly into `dir`, so a
    // copy cannot overwrite a source.
    const auto made = dir / "made";
    std::filesystem::create_directories(made);
    // Python has to run first: the patched workbooks below start from the plain.xlsx it writes.
    const auto run = testing::runPython(kMakeWorkbooks, {made.string()});
    ASSERT_EQ(run.status, 0) << run.output;
    for (const auto& [name, package] : patchedWorkbooks(MiniZip::readValidated(testing::readFile(made / "plain.xlsx")))) {
        // The patched workbooks join those from openpyxl in one folder, so the loop over the
        // features can treat both alike.
        testing::writeFile(made / (name + ".xlsx"), zipped(package));
    }
    const std::string sheet1 = "xl/worksheets/sheet1.xml";
    // Joins two checks into one, because a `Touch` holds a single function. Nesting it gives
    // three, as the rename under "defined names" does. Both functions are copied into the result,
    // so they outlive this call.
    auto both = [](std::function<void(const Package&, const Package&)> a, std::function<void(const Package&, const Package&)> b) {
        return [a, b](const Package& before, const Package& after) {
            a(before, after);
            b(before, after);
        };
    };
    // The edits rely on the data: column B rises from 20 to 50 in rows 2 to 5, so a descending
    // sort reverses the rows and the cell from C2 must turn up in C5. A refusal is given as a
    // fragment of the message, usually with the feature and its range. After a rename, formulas
    // hold the new name in quotes, while the `sheet` attribute of the pivot source holds it bare.
    const std::vector<Feature> features = {
        {"charts", "charts", "Plot tables [] charts 1", R"({"cell": "H40", "value": 1})", 40,
         {{"set_cell", R"({"cell": "B3", "value": 99})", nullptr, keeps({"xl/charts/chart1.xml", "xl/drawings/drawing1.xml"})},
          {"rename_sheet", R"({"sheet": "Sheet", "new_name": "Data"})", nullptr, holds("xl/charts/chart1.xml", "<f>'Data'!$B$2:$B$5</f>")},
          {"delete_sheet", R"({"sheet": "Sheet"})", "Worksheet `Sheet` is named by a chart; deleting it would break them"},
          {"delete_sheet", R"({"sheet": "Plot"})", nullptr,
           [](const Package&, const Package& after) {
               // Deleting a sheet must take along the parts that were reached through it. `Plot`
               // owns the chart, its drawing and the drawing's relationships, even though the
               // chart's data lies in `Sheet`.
               for (const char* gone : {"xl/charts/chart1.xml", "xl/drawings/drawing1.xml", "xl/drawings/_rels/drawing1.xml.rels"})
                   EXPECT_EQ(after.count(gone), 0u) << gone;
               // The content type entry has to go too, or it would name a part the package no
               // longer holds.
               EXPECT_EQ(part(after, "[Content_Types].xml").find("/xl/charts/chart1.xml"), std::string::npos);
           }}}},
        {"charts (a chart sheet)", "chartsheet", "Chart chart sheet 1", R"({"cell": "H40", "value": 1})", 40,
         {{"set_cell", R"({"sheet": "Chart", "cell": "A1", "value": 1})",
           "`Chart` is a chart sheet, not a worksheet; Zorvy writes cells only into worksheets."}}},
        {"drawings", "drawings", "Sheet state visible", R"({"cell": "H40", "value": 1})", 40,
         {{"write_table", R"({"headers": ["a"], "rows": [[1], [2]]})", nullptr,
           both(keeps({"xl/drawings/drawing1.xml", "xl/worksheets/_rels/sheet1.xml.rels"}), holds(sheet1, "<drawing "))}}},
        {"comments", "comments", "Sheet comment A3 note", R"({"cell": "H40", "value": 1})", 40,
         {{"set_cell", R"({"cell": "A3", "value": "renamed"})", nullptr, keeps({"xl/comments/comment1.xml"})},
          {"sort_rows", R"({"column": "B", "descending": true})",
           "Sorting worksheet `Sheet` would move rows away from its comments (on A3)"}}},
        {"tables", "tables", "Sheet tables [('Sales', 'A1:B5')]", R"({"cell": "H40", "value": 1})", 40,
         {{"set_cell", R"({"cell": "B3", "value": 31})", nullptr, keeps({"xl/tables/table1.xml"})},
          {"set_cell", R"({"cell": "A1", "value": "label"})", "Cell A1 of worksheet `Sheet` is a column name of table `Sales`"},
          {"set_auto_filter", "{}", "holds table `Sales` (A1:B5), which has a filter of its own"},
          {"sort_rows", R"({"column": "B", "descending": true})", "would move rows away from its table `Sales` (A1:B5)"}}},
        {"pivot tables", "pivot", "pivots 1", R"({"cell": "H40", "value": 1})", 40,
         {{"set_cell", R"({"cell": "D3", "value": 1})", "Cell D3 of worksheet `Sheet` is part of pivot table `PivotTable1` (D2:D3)"},
          {"sort_rows", R"({"column": "B", "descending": true})", "would move rows away from its pivot table `PivotTable1`"},
          {"rename_sheet", R"({"sheet": "Sheet", "new_name": "Data"})", nullptr,
           holds("xl/pivotCache/pivotCacheDefinition1.xml", R"(<worksheetSource ref="A1:B5" sheet="Data"/>)")}}},
        {"external links", "external", "external links 1", R"({"cell": "H40", "value": 1})", 40,
         {{"rename_sheet", R"({"sheet": "Sheet", "new_name": "Data"})", nullptr,
           both(holds(sheet1, "<f>[1]Sheet!A1</f>"), holds(sheet1, "<f>'Data'!B2+[1]Sheet!A1</f>"))}}},
        {"dialog sheets", "dialog", "Dialog1 state visible", R"({"cell": "H40", "value": 1})", 40,
         {{"set_cell", R"({"sheet": "Dialog1", "cell": "A1", "value": 1})", "`Dialog1` is a dialog sheet, not a worksheet"}}},
        {"sheets of another kind", "other kind", "Custom state visible", R"({"cell": "H40", "value": 1})", 40,
         {{"set_cell", R"({"sheet": "Custom", "cell": "A1", "value": 1})", "`Custom` is a sheet of another kind, not a worksheet"}}},
        {"conditional formats", "formats", "Sheet formats ['B2:B5']", R"({"cell": "H40", "value": 1})", 40,
         {{"set_cell", R"({"cell": "B3", "value": 5})", nullptr, holds(sheet1, R"(<conditionalFormatting sqref="B2:B5">)")}}},
        {"data validations", "validations", "Sheet validations ['B2:B5']", R"({"cell": "H40", "value": 1})", 40,
         {{"set_cell", R"({"cell": "B3", "value": 500})", nullptr, holds(sheet1, R"(sqref="B2:B5")")}}},
        {"hyperlinks", "hyperlinks", "Sheet link A2 https://example.com/", R"({"cell": "H40", "value": 1})", 40,
         {{"set_cell", R"({"cell": "A2", "value": "site"})", nullptr, holds(sheet1, R"(ref="A2" r:id="rId1"/></hyperlinks>)")},
          {"sort_rows", R"({"column": "B", "descending": true})", "would move rows away from its hyperlinks (on A2)"}}},
        {"protection", "protection", "protected True", R"({"cell": "C7", "value": 1})", 7,
         {{"set_cell", R"({"cell": "H40", "value": 1})",
           "Worksheet `Sheet` is protected and cell H40 is locked; Zorvy will not write into it."},
          {"format_range", R"({"range": "C7", "style": "bold"})", "Worksheet `Sheet` is protected against formatting cells"},
          {"sort_rows", R"({"column": "B", "descending": true})", "Worksheet `Sheet` is protected against sorting"}}},
        {"protection (the workbook's structure)", "structure", "protected True", R"({"cell": "H40", "value": 1})", 40,
         {{"add_sheet", R"({"name": "More"})", "The workbook's structure is protected"},
          {"rename_sheet", R"({"new_name": "More"})", "The workbook's structure is protected"}}},
        {"hidden rows", "hidden_rows", "hidden rows [3]", R"({"cell": "H40", "value": 1})", 40,
         {{"set_cell", R"({"cell": "A3", "value": "x"})", nullptr, holds(sheet1, R"(<row r="3" hidden="1">)")},
          {"sort_rows", R"({"column": "B", "descending": true})", "would move rows away from its hidden rows (row 3)"}}},
        {"hidden columns", "hidden_columns", "hidden columns ['B']", R"({"cell": "H40", "value": 1})", 40,
         {{"set_cell", R"({"cell": "B3", "value": 1})", nullptr, holds(sheet1, R"(hidden="1")")}}},
        {"hidden sheets", "hidden_sheets", "Hidden state hidden", R"({"cell": "H40", "value": 1})", 40,
         {{"set_cell", R"({"sheet": "Hidden", "cell": "B2", "value": 2})", nullptr, holds("xl/workbook.xml", R"(state="hidden")")}}},
        {"shared formulas", "shared", "Sheet C3 f '=B3*2'", R"({"cell": "H40", "value": 1})", 40,
         {{"set_cell", R"({"cell": "C2", "value": 1})",
           "Cell C2 of worksheet `Sheet` holds a shared formula that other cells of C2:C5 follow"},
          {"set_cell", R"({"cell": "C4", "value": 1})", nullptr, holds(sheet1, R"(<f t="shared" ref="C2:C5" si="0">B2*2</f>)")},
          {"clear_range", R"({"range": "C2:C5"})", nullptr},
          {"sort_rows", R"({"column": "B", "descending": true})", "would move rows away from its shared or array formulas (in C2, C3, C4, …)"}}},
        {"array formulas", "arrays", "Sheet C2 f '=B2:B3*2'", R"({"cell": "H40", "value": 1})", 40,
         {{"set_cell", R"({"cell": "C3", "value": 1})", "Cells C2:C3 of worksheet `Sheet` hold one array formula"},
          {"clear_range", R"({"range": "C2:C3"})", nullptr},
          {"format_range", R"({"range": "C2:C3", "style": "bold"})", nullptr, holds(sheet1, R"(<f t="array" ref="C2:C3">)")}}},
        {"rich-text cells", "rich", "Sheet C2 s 'bold plain'", R"({"cell": "H40", "value": 1})", 40,
         {{"format_range", R"({"range": "C2", "style": "bold"})", nullptr, holds(sheet1, "<r><rPr><b/></rPr><t>bold</t></r>")},
          {"sort_rows", R"({"column": "B", "descending": true})", nullptr,
           holds(sheet1, "<c r=\"C5\" t=\"inlineStr\"><is>\n  <r><rPr><b/></rPr><t>bold</t></r>")}}},
        {"error cells", "errors", "Sheet C2 e '#N/A'", R"({"cell": "H40", "value": 1})", 40,
         {{"format_range", R"({"range": "C2", "style": "bold"})", nullptr, holds(sheet1, R"(t="e")")},
          {"sort_rows", R"({"column": "B", "descending": true})", nullptr, holds(sheet1, R"(<c r="C5" t="e"><v>#N/A</v></c>)")}}},
        {"date cells", "dates", "Sheet C2 d datetime.datetime(2026, 1, 5, 0, 0)", R"({"cell": "H40", "value": 1})", 40,
         {{"sort_rows", R"({"column": "B", "descending": true})", nullptr, holds(sheet1, R"(<c r="C5" s="1" t="d"><v>2026-01-05T00:00:00</v></c>)")}}},
        {"defined names", "names", "('Total', 'Sheet!$B$2:$B$5')", R"({"cell": "H40", "value": 1})", 40,
         {{"rename_sheet", R"({"sheet": "Sheet", "new_name": "Main data"})", nullptr,
           both(holds("xl/workbook.xml", "'Main data'!$B$2:$B$5</definedName>"),
                both(holds("xl/worksheets/sheet2.xml", "<f>SUM('Main data'!B2:B5)</f>"),
                     holds("xl/worksheets/sheet2.xml", R"(location="&apos;Main data&apos;!A1")")))},
          {"delete_sheet", R"({"sheet": "Sheet"})",
           "Worksheet `Sheet` is named by the defined name `Total`, formulas in worksheet `Other` and hyperlinks in worksheet "
           "`Other`; deleting it would break them."}}},
        {"merged cells", "merged", "merged ['D2:E3']", R"({"cell": "H40", "value": 1})", 40,
         {{"set_cell", R"({"cell": "D2", "value": 1})", nullptr, holds(sheet1, R"(<mergeCell ref="D2:E3"/>)")},
          {"sort_rows", R"({"column": "B", "descending": true})", "would move rows away from its merged cells (D2:E3)"},
          {"write_table", R"({"rows": [[1]]})", "Worksheet `Sheet` has merged cells (D2:E3)"}}},
    };

    // The order counts: a source is pushed directly before its outside copy, and a file's position
    // in this list is the number that leads its lines in the summary.
    std::vector<std::string> summaryFiles;
    for (const Feature& feature : features) {
        const auto source = made / (std::string(feature.file) + ".xlsx");
        // These bytes are kept for the whole round: they seed a fresh copy for each edit, and they
        // are what a refused edit must leave behind.
        const std::string bytes = testing::readFile(source);
        const Package original = MiniZip::readValidated(bytes);
        const auto outside = dir / (std::string(feature.file) + " outside.xlsx");
        testing::writeFile(outside, bytes);
        try {
            edit(outside, "set_cell", Json::parse(feature.outside));
        } catch (const std::exception& error) {
            // A failure here is recorded and the loop moves on to the next feature. This one's
            // touches are then skipped, and none of its files enter the summary, so the pairs
            // there stay intact.
            ADD_FAILURE() << feature.label << ": " << error.what();
            continue;
        }
        const Package after = MiniZip::readValidated(testing::readFile(outside));
        // The part is looked up through the workbook's own list instead of by a fixed name. It
        // belongs to the first sheet, where the outside edits write.
        const std::string sheetPart = workbookLayout(original).sheets.front().part;
        for (const auto& [name, text] : original) {
            // Fatal, because `at` below would throw for a missing part. Together with the equal
            // counts after the loop this shows that the set of parts is unchanged, with none lost
            // and none added.
            ASSERT_TRUE(after.count(name)) << feature.label << ": " << name;
            if (name == sheetPart) {
                // With the written row and the dimension cut from both sides, the rest has to
                // match byte for byte, so even a reordered attribute or a dropped element
                // elsewhere in the sheet shows up.
                EXPECT_EQ(withoutRowAndDimension(after.at(name), feature.row), withoutRowAndDimension(text, feature.row))
                    << feature.label;
            } else if (name == "docProps/core.xml") {
                // The modified time is the one thing an edit may change in this part; the creator
                // and the creation time are still compared.
                EXPECT_EQ(withoutModifiedTime(after.at(name)), withoutModifiedTime(text)) << feature.label;
            } else {
                EXPECT_EQ(after.at(name), text) << feature.label << ": " << name;
            }
        }
        EXPECT_EQ(after.size(), original.size()) << feature.label;
        summaryFiles.push_back(source.string());
        summaryFiles.push_back(outside.string());

        for (const Touch& touch : feature.touches) {
            // The path is shared by the touches of a feature but written afresh each time, so no
            // edit sees the result of the one before.
            const auto path = dir / (std::string(feature.file) + " touched.xlsx");
            testing::writeFile(path, bytes);
            std::string failure;
            try {
                edit(path, touch.command, Json::parse(touch.arguments));
            } catch (const std::exception& error) {
                // From here on an empty `failure` stands for an edit that went through.
                failure = error.what();
            }
            const std::string label = std::string(feature.label) + ", " + touch.command + " " + touch.arguments;
            if (touch.refusal) {
                // If the edit went through, the search in the empty string finds nothing, and the
                // message says "(edited)" in place of a refusal.
                EXPECT_NE(failure.find(touch.refusal), std::string::npos) << label << ": " << (failure.empty() ? "(edited)" : failure);
                // The file is read back from disk, so a refusal that comes after part of the file
                // was written fails here.
                EXPECT_EQ(testing::readFile(path), bytes) << label;
                continue;
            }
            // An unexpected refusal ends the whole test, since the checks below would be looking
            // at an unedited file.
            ASSERT_EQ(failure, "") << label;
            const Package touched = MiniZip::readValidated(testing::readFile(path));
            for (const auto& [name, text] : touched) {
                // Parts with other extensions need not be XML, so they are left out.
                if (text::endsWith(name, ".xml") || text::endsWith(name, ".rels"))
                    EXPECT_EQ(OfficeXML::wellFormednessError(text), std::nullopt) << label << ": " << name;
            }
            // An empty function counts as false and is skipped; calling it would throw.
            if (touch.check) touch.check(original, touched);
            // The next touch overwrites `path`, so the result is copied under a name of its own.
            // The list's size is taken before the push and grows with each one, which makes the
            // number unique.
            summaryFiles.push_back((dir / ("touched " + std::to_string(summaryFiles.size()) + ".xlsx")).string());
            std::filesystem::copy_file(path, summaryFiles.back());
        }
    }

    // openpyxl reads each workbook as it was and after the edit away from its feature alike,
    // and reads every workbook an edit that reached a feature wrote.
    const auto summary = testing::runPython(kSummary, summaryFiles);
    // The script reports a workbook it cannot load as a line of its own and goes on, so a bad
    // status means that the script itself failed.
    ASSERT_EQ(summary.status, 0) << summary.output;
    std::map<std::size_t, std::vector<std::string>> byFile;
    for (const std::string& line : text::split(summary.output, "\n")) {
        if (line.empty()) continue;
        // The number before the first space is the position in `summaryFiles`: "3 Sheet state
        // visible" is filed under 3 as "Sheet state visible". Dropping the number lets the lines
        // of two files be compared directly.
        const std::size_t space = line.find(' ');
        byFile[std::stoul(line.substr(0, space))].push_back(line.substr(space + 1));
    }
    for (std::size_t i = 0; i < summaryFiles.size(); ++i) {
        const std::string& file = summaryFiles[i];
        // The file name tells the three kinds apart. Touched copies have to be readable, outside
        // copies are compared with the source before them, and sources are passed over, as they
        // are used through index i - 1.
        if (file.find("touched ") != std::string::npos) {
            // Fatal, because `front` below needs at least one line.
            ASSERT_FALSE(byFile[i].empty()) << file;
            // The script prints "unreadable", which is ten letters, as the sole line of a workbook
            // that openpyxl could not load.
            EXPECT_NE(byFile[i].front().substr(0, 10), "unreadable") << file;
            continue;
        }
        if (file.find(" outside.xlsx") == std::string::npos) continue;
        // i - 1 is the source, which was pushed just before this copy, so i is at least 1 here.
        EXPECT_EQ(byFile[i], byFile[i - 1]) << file;
        const Feature* feature = nullptr;
        // The slash ties the match to the start of the file name, so a name that merely ends in
        // another feature's name would not match.
        for (const Feature& each : features)
            if (file.find("/" + std::string(each.file) + " outside.xlsx") != std::string::npos) feature = &each;
        ASSERT_NE(feature, nullptr) << file;
        // Equal readings would also result if the feature were missing from both files, so its
        // fact has to be found as well. As the two readings were just compared, finding it in the
        // copy speaks for the source too.
        EXPECT_TRUE(std::any_of(byFile[i].begin(), byFile[i].end(),
                                [&](const std::string& line) { return line.find(feature->fact) != std::string::npos; }))
            << feature->label << " lacks " << feature->fact << ":\n" << text::join(byFile[i], "\n");
    }
}

}  // namespace
}  // namespace zorvy::office
