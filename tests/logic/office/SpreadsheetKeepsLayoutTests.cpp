// An edit of a workbook keeps what it does not change: every part, element and attribute
// of the package is written back as it was read (column widths and styles, row heights,
// page setup, headers and footers, sheet views, printer settings, the thumbnail, the
// document properties), and a Strict workbook stays Strict. Each fixture is built here part
// by part and the edited package is compared with it part by part.
#include "office/SpreadsheetEngine.h"

#include "TestSupport.h"
#include "common/Environment.h"
#include "common/Text.h"
#include "logic/office/PythonTestSupport.h"
#include "office/OfficeXML.h"

#include <gtest/gtest.h>

#include <chrono>

namespace zorvy::office {
namespace {

using namespace OfficeSpreadsheetEngine;
using OfficeTools::OfficeError;

// Every XML part built by hand in these tests starts with this exact text. Since parts are
// compared as whole strings, the declaration is held to the same rule as the rest: an edited part
// that came back with another declaration would fail.
constexpr std::string_view kDeclaration = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)";
// This must name the same instant that the fixture's constructor gives the fake clock. The two are
// written separately, so a change to one needs the same change to the other.
constexpr std::string_view kEditTime = "2026-03-14T09:26:53Z";
// The fixture uses this one value for both the created and the modified time. That is deliberate
// ground for touched(): an edit that replaced the time wherever it occurs would also alter the
// created element and fail the comparison.
constexpr std::string_view kReadTime = "2020-01-02T03:04:05Z";

// The namespaces a hand-made workbook is written in.
struct Names {
    // The types value ends in a slash because a relationship name such as "worksheet" or "styles"
    // is appended straight to it. The relationships value is the namespace bound to the r prefix
    // and has no slash.
    std::string main, relationships, types;  // types: the folder of the relationship types
};
const Names kTransitional{"http://schemas.openxmlformats.org/spreadsheetml/2006/main",
                          "http://schemas.openxmlformats.org/officeDocument/2006/relationships",
                          "http://schemas.openxmlformats.org/officeDocument/2006/relationships/"};
// handMadeWorkbook recognises this set by comparing the main namespace, and tests also search
// edited packages for its strings and for those of kTransitional.
const Names kStrict{"http://purl.oclc.org/ooxml/spreadsheetml/main", "http://purl.oclc.org/ooxml/officeDocument/relationships",
                    "http://purl.oclc.org/ooxml/officeDocument/relationships/"};

// What a hand-made workbook carries beyond its two sheets "First" and "Second" (the edited one).
struct Layout {
    // This text lands directly after the sheetViews element. The file format fixes the order of a
    // sheet's children, so sheetFormatPr has to come before cols here.
    std::string head;      // elements of Second between its dimension and its sheetData
    // The text is pasted straight after r="2", so a value that is not empty must begin with a
    // space.
    std::string rowAttributes;  // on Second's row 2
    // A headerFooter in this text also steers where the pageSetup element is inserted when
    // printerSettings is set. No fixture here combines printerSettings with a tail that has its
    // own pageSetup.
    std::string tail;      // elements of Second after its sheetData
    bool printerSettings = false;  // Second's page setup names a printer settings part
    bool thumbnail = false;
    // Without an activeTab attribute the first sheet is the active one, as the format's default is
    // index 0. Tests that need Second active set activeTab="1", since the index counts from zero.
    std::string workbookView = R"(<workbookView xWindow="0" yWindow="0" windowWidth="20000" windowHeight="10000"/>)";
    std::string secondView = R"(<sheetView workbookViewId="0"/>)";
};

// Builds the package as a map from part name to bytes, pasting the layout's fragments unparsed
// into fixed templates. Second always holds A1 (shared string 0), B1 = 10, A2 = 45000 in format 1,
// B2 = 1, C2 = 7 and B3 = 3. The tests search for these cells by their literal text, so changing
// one here means changing the expected replacements too.
Package handMadeWorkbook(const Layout& layout, const Names& names = kTransitional) {
    const std::string decl(kDeclaration);
    Package parts;
    // The bin and jpeg defaults are listed whether or not the layout has such parts, so the layout
    // options never alter this part. A test that expects it to change adds or removes an Override
    // or swaps the workbook's content type.
    std::string types = decl +
                        R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
                        R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
                        R"(<Default Extension="xml" ContentType="application/xml"/>)"
                        R"(<Default Extension="bin" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.printerSettings"/>)"
                        R"(<Default Extension="jpeg" ContentType="image/jpeg"/>)"
                        R"(<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>)"
                        R"(<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>)"
                        R"(<Override PartName="/xl/worksheets/sheet2.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>)"
                        R"(<Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/>)"
                        R"(<Override PartName="/xl/sharedStrings.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/>)"
                        R"(<Override PartName="/docProps/core.xml" ContentType="application/vnd.openxmlformats-package.core-properties+xml"/>)"
                        R"(<Override PartName="/docProps/app.xml" ContentType="application/vnd.openxmlformats-officedocument.extended-properties+xml"/>)"
                        "</Types>";
    parts["[Content_Types].xml"] = types;
    // Only the officeDocument and extended-properties relationships take their prefix from names.
    // The core properties and thumbnail relationships belong to the package conventions, whose
    // addresses are the same in the Strict and the transitional form.
    std::string root = decl + R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)" +
                       "<Relationship Id=\"rId1\" Type=\"" + names.types + "officeDocument\" Target=\"xl/workbook.xml\"/>" +
                       R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties" Target="docProps/core.xml"/>)" +
                       "<Relationship Id=\"rId3\" Type=\"" + names.types + "extended-properties\" Target=\"docProps/app.xml\"/>";
    if (layout.thumbnail) {
        root += R"(<Relationship Id="rId4" Type="http://schemas.openxmlformats.org/package/2006/relationships/metadata/thumbnail" Target="docProps/thumbnail.jpeg"/>)";
        // The bytes contain zeros, so the length is passed explicitly: building the string from
        // the pointer alone would stop after four bytes. One is taken off sizeof to leave out the
        // literal's terminating zero.
        static constexpr char kThumbnail[] = "\xFF\xD8\xFF\xE0\0\x10JFIF\0thumbnail\xFF\xD9";
        parts["docProps/thumbnail.jpeg"] = std::string(kThumbnail, sizeof kThumbnail - 1);
    }
    parts["_rels/.rels"] = root + "</Relationships>";
    parts["docProps/core.xml"] =
        decl +
        R"(<cp:coreProperties xmlns:cp="http://schemas.openxmlformats.org/package/2006/metadata/core-properties" xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:dcterms="http://purl.org/dc/terms/" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">)"
        "<dc:title>Budget 2026</dc:title><dc:creator>Ada Lovelace</dc:creator><cp:lastModifiedBy>Charles Babbage</cp:lastModifiedBy>"
        "<dcterms:created xsi:type=\"dcterms:W3CDTF\">" + std::string(kReadTime) + "</dcterms:created>"
        "<dcterms:modified xsi:type=\"dcterms:W3CDTF\">" + std::string(kReadTime) + "</dcterms:modified></cp:coreProperties>";
    parts["docProps/app.xml"] =
        decl + R"(<Properties xmlns="http://schemas.openxmlformats.org/officeDocument/2006/extended-properties"><Application>Microsoft Excel</Application></Properties>)";
    // The conformance attribute appears only for the Strict names, so a transitional fixture has
    // no such attribute for an edit to keep.
    const std::string strictAttribute = names.main == kStrict.main ? " conformance=\"strict\"" : "";
    parts["xl/workbook.xml"] = decl + "<workbook xmlns=\"" + names.main + "\" xmlns:r=\"" + names.relationships + "\"" +
                               strictAttribute + "><bookViews>" + layout.workbookView +
                               R"(</bookViews><sheets><sheet name="First" sheetId="1" r:id="rId1"/><sheet name="Second" sheetId="2" r:id="rId2"/></sheets><calcPr calcId="191029"/></workbook>)";
    // The ids rId1 to rId4 are all taken here, which is why tests that make the engine add a
    // relationship expect rId5.
    parts["xl/_rels/workbook.xml.rels"] =
        decl + R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)" +
        "<Relationship Id=\"rId1\" Type=\"" + names.types + "worksheet\" Target=\"worksheets/sheet1.xml\"/>" +
        "<Relationship Id=\"rId2\" Type=\"" + names.types + "worksheet\" Target=\"worksheets/sheet2.xml\"/>" +
        "<Relationship Id=\"rId3\" Type=\"" + names.types + "styles\" Target=\"styles.xml\"/>" +
        "<Relationship Id=\"rId4\" Type=\"" + names.types + "sharedStrings\" Target=\"sharedStrings.xml\"/></Relationships>";
    // There are two cell formats: index 0 is plain and index 1 uses number format 14, a built-in
    // date format, so A2's 45000 reads as a date. A format appended by an edit therefore gets
    // index 2, the s="2" that the format_range tests expect.
    parts["xl/styles.xml"] =
        decl + "<styleSheet xmlns=\"" + names.main +
        R"("><fonts count="1"><font><sz val="10"/><name val="Arial"/></font></fonts><fills count="2"><fill><patternFill patternType="none"/></fill><fill><patternFill patternType="gray125"/></fill></fills><borders count="1"><border><left/><right/><top/><bottom/><diagonal/></border></borders><cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs><cellXfs count="2"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/><xf numFmtId="14" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/></cellXfs></styleSheet>)";
    // The only string has index 0, and A1 of both sheets refers to it. One test appends an empty
    // second string to get index 1.
    parts["xl/sharedStrings.xml"] = decl + "<sst xmlns=\"" + names.main + R"(" count="1" uniqueCount="1"><si><t>shared</t></si></sst>)";
    parts["xl/worksheets/sheet1.xml"] =
        decl + "<worksheet xmlns=\"" + names.main +
        R"("><dimension ref="A1"/><sheetViews><sheetView workbookViewId="0"/></sheetViews><sheetData><row r="1"><c r="A1" t="s"><v>0</v></c></row></sheetData><pageMargins left="0.7" right="0.7" top="0.75" bottom="0.75" header="0.3" footer="0.3"/></worksheet>)";
    // The layout is const and shared with the caller, so the pageSetup is inserted into a copy of
    // its tail.
    std::string tail = layout.tail;
    if (layout.printerSettings) {
        parts["xl/worksheets/_rels/sheet2.xml.rels"] =
            decl + R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)" +
            "<Relationship Id=\"rId1\" Type=\"" + names.types +
            "printerSettings\" Target=\"../printerSettings/printerSettings1.bin\"/></Relationships>";
        // The first byte is zero, so a string made from the pointer alone would be empty. As with
        // the thumbnail, the size is passed without the literal's terminator.
        static constexpr char kPrinter[] = "\x00\x01printer\x02\x03\xFF";
        parts["xl/printerSettings/printerSettings1.bin"] = std::string(kPrinter, sizeof kPrinter - 1);
        // The format wants pageMargins, pageSetup, headerFooter in that order. If the tail has a
        // headerFooter, the new element goes just before it. If not, find returns npos, the
        // largest size_t value, and min turns that into the end of the tail.
        const std::size_t at = std::min(tail.find("<headerFooter"), tail.size());
        tail.insert(at, R"(<pageSetup paperSize="9" orientation="landscape" r:id="rId1"/>)");
    }
    // The r namespace is declared on the root even when no printer settings are asked for, so the
    // r:id in an inserted pageSetup always has its prefix bound.
    parts["xl/worksheets/sheet2.xml"] =
        decl + "<worksheet xmlns=\"" + names.main + "\" xmlns:r=\"" + names.relationships +
        R"("><dimension ref="A1:C3"/><sheetViews>)" + layout.secondView + "</sheetViews>" + layout.head +
        R"(<sheetData><row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1"><v>10</v></c></row><row r="2")" + layout.rowAttributes +
        R"(><c r="A2" s="1"><v>45000</v></c><c r="B2"><v>1</v></c><c r="C2"><v>7</v></c></row><row r="3"><c r="B3"><v>3</v></c></row></sheetData>)" +
        tail + "</worksheet>";
    return parts;
}

// Applies the swaps in order, each to the result of the one before. A later search text can
// therefore also match what an earlier swap put in, so the order of the list matters.
std::string replacedAll(std::string textValue, const std::vector<std::pair<std::string, std::string>>& swaps) {
    for (const auto& [from, to] : swaps) textValue = text::replaceAll(textValue, from, to);
    return textValue;
}

// Packs the map into the archive bytes that write() puts on disk, so the engine gets a real
// workbook file and not the map itself.
std::string packageBytes(const Package& parts) { return MiniZip::archive(OfficeXML::entries(parts)); }

// GoogleTest makes a new fixture object for each test, so every test has its own clock and folder.
// Tests follow one path: write a package, run edited() on the file, then hand both packages to
// expectParts with the exact bytes of the parts that should differ.
class SpreadsheetKeepsLayout : public ::testing::Test {
protected:
    // The clock is fixed before any edit runs, so every edit in a test stamps the same modified
    // time. That lets two edits in a row on one file share a single expected core properties part.
    SpreadsheetKeepsLayout() {
        using namespace std::chrono;
        env.setNow(sys_days{year{2026} / 3 / 14} + hours{9} + minutes{26} + seconds{53});
    }
    // Writing again under the same name replaces the file. Tests use this to go back to the
    // original package between edits, and they pass a name when the extension matters.
    std::filesystem::path write(const Package& parts, const std::string& name = "book.xlsx") {
        const auto path = dir / name;
        testing::writeFile(path, packageBytes(parts));
        return path;
    }
    // The package after `command`, which must succeed.
    Package edited(const std::filesystem::path& path, std::string_view command, const std::string& json) {
        // An exception is recorded as a failure with the command and its JSON, and the function
        // then carries on. The caller still gets a package to compare, so one failing case in a
        // table does not keep the later ones from running. Parsing the JSON sits inside the try as
        // well, so a std::exception from it is reported the same way.
        try {
            edit(path, command, Json::parse(json), env);
        } catch (const std::exception& error) {
            ADD_FAILURE() << command << " " << json << ": " << error.what();
        }
        // The edit works on the file in place, so its result is read back from disk. Going through
        // readValidated means the written archive also has to pass that reader.
        return MiniZip::readValidated(testing::readFile(path));
    }
    // The core properties as they must be after an edit: the modified time alone changed.
    static std::string touched(const Package& before) {
        // The search text includes the closing tag because the created element holds the same
        // time. Only the modified element ends in </dcterms:modified>, so it alone is replaced.
        return text::replaceAll(before.at("docProps/core.xml"), std::string(kReadTime) + "</dcterms:modified>",
                                std::string(kEditTime) + "</dcterms:modified>");
    }
    // Every part of `after` is the part of `before` of that name, except those in `changed`,
    // which are as given there; no other part came or went.
    static void expectParts(const Package& before, const Package& after, const std::map<std::string, std::string>& changed,
                            const std::string& label) {
        // This pass walks the original parts and catches those that vanished or whose bytes
        // differ. A part named in changed is compared with the bytes given there, any other with
        // its original bytes.
        for (const auto& [name, bytes] : before) {
            const auto found = after.find(name);
            if (found == after.end()) {
                ADD_FAILURE() << label << ": " << name << " is gone";
                // Without a matching part there is nothing to compare, and going on would
                // dereference the end iterator.
                continue;
            }
            const auto expected = changed.find(name);
            EXPECT_EQ(found->second, expected == changed.end() ? bytes : expected->second) << label << ": " << name;
        }
        // The second pass looks only at parts the original did not have; the rest were compared
        // above. A new part is allowed only if changed names it, and then its bytes must match.
        for (const auto& [name, bytes] : after) {
            if (before.count(name)) continue;
            const auto expected = changed.find(name);
            if (expected == changed.end()) ADD_FAILURE() << label << ": " << name << " is new";
            else EXPECT_EQ(bytes, expected->second) << label << ": " << name;
        }
        // The first pass sees only original parts and the second only resulting ones, so a new
        // part that was expected but never written would slip past both. This pass catches it.
        for (const auto& [name, bytes] : changed) {
            (void)bytes;
            EXPECT_TRUE(after.count(name)) << label << ": " << name << " is missing";
        }
    }
    // The clock set in the constructor reaches the engine through this object, which is passed to
    // each edit.
    FakeEnvironment env;
    testing::TempDir dir;
};

// One fixture per kind of loss once seen: a set_cell keeps it, and the only differences in
// the package are the edited cell and the modified time.
TEST_F(SpreadsheetKeepsLayout, SetCellChangesOnlyTheCellAndTheModifiedTime) {
    struct Case {
        const char* label;
        Layout layout;
    };
    std::vector<Case> cases;
    // Sets only the three text fragments and leaves the other fields at their defaults. Cases that
    // need a view, printer settings or a thumbnail fill in a Layout by hand.
    auto layout = [](std::string head, std::string rowAttributes, std::string tail) {
        Layout made;
        made.head = std::move(head);
        made.rowAttributes = std::move(rowAttributes);
        made.tail = std::move(tail);
        return made;
    };
    // Numbers such as 21.5 and 12.8 are compared as text, so an engine that parsed them and
    // printed them in another form would fail even if the value were equal.
    cases.push_back({"default column width", layout(R"(<sheetFormatPr baseColWidth="10" defaultColWidth="21.5" defaultRowHeight="12.8"/>)", "", "")});
    // The attributes stand on row 2, the row that holds B2. The case therefore covers a row the
    // edit rewrites, not only one it leaves alone.
    cases.push_back({"custom row heights", layout("", R"( spans="1:3" ht="30.75" customHeight="1" s="1" customFormat="1")", "")});
    cases.push_back({"page setup and margins",
                     layout("", "", R"(<printOptions gridLines="1" horizontalCentered="1"/><pageMargins left="0.25" right="0.25" top="0.5" bottom="0.5" header="0.2" footer="0.2"/><pageSetup paperSize="9" scale="85" orientation="landscape" fitToHeight="0"/>)")});
    // The header and footer codes contain escaped ampersands. They must come back as &amp;,
    // neither unescaped nor escaped twice.
    cases.push_back({"header and footer",
                     layout("", "", R"(<pageMargins left="0.7" right="0.7" top="0.75" bottom="0.75" header="0.3" footer="0.3"/><headerFooter differentFirst="1"><oddHeader>&amp;C&amp;A</oddHeader><oddFooter>&amp;CPage &amp;P of &amp;N</oddFooter></headerFooter>)")});
    cases.push_back({"column default styles",
                     layout(R"(<sheetFormatPr defaultRowHeight="15"/><cols><col min="1" max="1" width="12.7109375" style="1" customWidth="1"/><col min="2" max="4" width="30" style="1" bestFit="1" customWidth="1"/></cols>)", "", "")});
    // This case adds two binary parts, the sheet's own relationships part, and a pageSetup whose
    // r:id points into it. All four must come through a cell edit unchanged.
    Layout printing;
    printing.printerSettings = true;
    printing.thumbnail = true;
    cases.push_back({"printer settings and thumbnail", printing});
    Layout active;
    // Both indexes count from zero, so activeTab="1" is Second. The matching tabSelected is set in
    // the sheet's own view below, so the state is spread over two parts.
    active.workbookView = R"(<workbookView xWindow="240" yWindow="120" windowWidth="28800" windowHeight="12300" tabRatio="500" firstSheet="1" activeTab="1"/>)";
    active.secondView = R"(<sheetView tabSelected="1" zoomScale="125" zoomScaleNormal="125" workbookViewId="0"><selection activeCell="C2" sqref="C2"/></sheetView>)";
    cases.push_back({"active sheet tab", active});
    // The bare layout leaves the core and app properties as the point of interest: title, author,
    // last editor and created time must stay, and only the modified time moves.
    cases.push_back({"document properties", Layout{}});
    // 16384 is the last column a sheet can have. A single col element covers them all, and the
    // edit must not split it or expand it into separate columns.
    cases.push_back({"one range over every column",
                     layout(R"(<cols><col min="1" max="16384" width="9.140625" style="1"/></cols>)", "", "")});

    for (const Case& item : cases) {
        const Package original = handMadeWorkbook(item.layout);
        const auto path = write(original);
        // The new number replaces 1 in B2, and the cell's element is otherwise the same. The
        // expected sheet is made from the original text, so whatever the layout put around that
        // cell is checked too.
        const Package number = edited(path, "set_cell", R"({"sheet": "Second", "cell": "B2", "value": 5})");
        const std::string& sheet = original.at("xl/worksheets/sheet2.xml");
        expectParts(original, number,
                    {{"xl/worksheets/sheet2.xml", text::replaceAll(sheet, R"(<c r="B2"><v>1</v></c>)", R"(<c r="B2"><v>5</v></c>)")},
                     {"docProps/core.xml", touched(original)}},
                    item.label);
        // A text goes in as an inline string; the shared strings stay as they were.
        const Package textCell = edited(path, "set_cell", R"({"sheet": "Second", "cell": "B2", "value": "new"})");
        expectParts(original, textCell,
                    {{"xl/worksheets/sheet2.xml",
                      text::replaceAll(sheet, R"(<c r="B2"><v>1</v></c>)",
                                       R"(<c r="B2" t="inlineStr"><is><t xml:space="preserve">new</t></is></c>)")},
                     {"docProps/core.xml", touched(original)}},
                    item.label);
    }
}

// Cells that read empty (a shared string with no text, a bare <c/>, a formatted blank)
// are cells all the same: a row the edit does not write keeps them byte for byte, and so
// does a row it writes, around the cell it writes; a cell whose format alone changes keeps
// its element with the new format.
TEST_F(SpreadsheetKeepsLayout, CellsThatReadEmptyStayCells) {
    Package original = handMadeWorkbook(Layout{});
    // The added string has index 1 and no text. A cell with t="s" and the value 1 therefore exists
    // in the sheet but reads as empty.
    original["xl/sharedStrings.xml"] = text::replaceAll(original["xl/sharedStrings.xml"], "<si><t>shared</t></si>",
                                                        "<si><t>shared</t></si><si></si>");
    // This is a reference into the package, so the replacements below change the fixture that is
    // written to disk and compared later.
    std::string& sheet = original["xl/worksheets/sheet2.xml"];
    // The row mixes the kinds of cell: A3 points to the empty string, B3 holds a number, C3 is a
    // bare element and D3 is blank with format 1.
    const std::string emptyRow = R"(<row r="3"><c r="A3" t="s"><v>1</v></c><c r="B3"><v>3</v></c><c r="C3"/><c r="D3" s="1"/></row>)";
    sheet = text::replaceAll(sheet, R"(<row r="3"><c r="B3"><v>3</v></c></row>)", emptyRow);
    // Row 2 gets empty cells as well, to the right of B2, so that editing B2 rewrites a row that
    // contains them.
    sheet = text::replaceAll(sheet, R"(<c r="C2"><v>7</v></c>)", R"(<c r="C2" t="s"><v>1</v></c><c r="D2"/>)");
    // The cells in column D widen the used area, so the stated dimension is widened too. Otherwise
    // the fixture would disagree with itself and the expected text could not rely on the dimension
    // staying put.
    sheet = text::replaceAll(sheet, R"(<dimension ref="A1:C3"/>)", R"(<dimension ref="A1:D3"/>)");
    const auto path = write(original);
    struct Case {
        const char* arguments;
        std::string from, to;  // the one replacement in the sheet part
    };
    // The three edits touch a different row each. Writing D1 adds a cell to row 1 and leaves both
    // rows with empty cells unwritten; B2 and B3 rewrite a row around such cells. B3 also turns
    // from a number into an inline string, so its element changes form.
    const Case cases[] = {
        {R"({"sheet": "Second", "cell": "D1", "value": 5})", R"(<c r="B1"><v>10</v></c></row>)",
         R"(<c r="B1"><v>10</v></c><c r="D1"><v>5</v></c></row>)"},
        {R"({"sheet": "Second", "cell": "B2", "value": 5})", R"(<c r="B2"><v>1</v></c>)", R"(<c r="B2"><v>5</v></c>)"},
        {R"({"sheet": "Second", "cell": "B3", "value": "x"})", R"(<c r="B3"><v>3</v></c>)",
         R"(<c r="B3" t="inlineStr"><is><t xml:space="preserve">x</t></is></c>)"},
    };
    for (const Case& item : cases) {
        const std::string& before = original.at("xl/worksheets/sheet2.xml");
        // The expected part is made by replacing this text, so it must occur in the fixture.
        // Stopping here points at a stale table entry and not at the engine.
        ASSERT_NE(before.find(item.from), std::string::npos) << item.arguments;
        expectParts(original, edited(path, "set_cell", item.arguments),
                    {{"xl/worksheets/sheet2.xml", text::replaceAll(before, item.from, item.to)}, {"docProps/core.xml", touched(original)}},
                    item.arguments);
        // Each expectation starts from the original package, so the edit just made is undone
        // before the next case. The last turn also prepares the file for format_range below.
        write(original);
    }
    // A3, B3 and C3 get index 2, the first free one after the fixture's two formats, and keep
    // their values and the shared string type. D3 lies outside the range and stays at format 1.
    // The styles part has to change, so it is passed as its own expected value; what this check
    // pins down is the index the cells refer to.
    const Package formatted = edited(path, "format_range", R"({"sheet": "Second", "range": "A3:C3", "style": "bold"})");
    expectParts(original, formatted,
                {{"xl/worksheets/sheet2.xml",
                  text::replaceAll(sheet, emptyRow,
                                   R"(<row r="3"><c r="A3" t="s" s="2"><v>1</v></c><c r="B3" s="2"><v>3</v></c><c r="C3" s="2"/><c r="D3" s="1"/></row>)")},
                 {"xl/styles.xml", formatted.at("xl/styles.xml")},
                 {"docProps/core.xml", touched(original)}},
                "format_range");
}

// The workbook's content type follows the file's extension, as for a new workbook.
TEST_F(SpreadsheetKeepsLayout, MacroEnabledContentTypeFollowsTheExtension) {
    const std::string plain = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml";
    const std::string macro = "application/vnd.ms-excel.sheet.macroEnabled.main+xml";
    // Each file starts with the content type that does not fit its name: the xlsm file has the
    // plain type and the xlsx file the macro one. An engine that merely kept what it read would
    // fail both.
    const std::pair<const char*, bool> files[] = {{"named.xlsm", true}, {"named.xlsx", false}};
    for (const auto& [name, macroEnabled] : files) {
        Package original = handMadeWorkbook(Layout{});
        // The fixture is built with the plain type, which is already the mismatch wanted for the
        // xlsm name, so only the xlsx case needs the swap.
        if (!macroEnabled) original["[Content_Types].xml"] = text::replaceAll(original["[Content_Types].xml"], plain, macro);
        const std::string& sheet = original.at("xl/worksheets/sheet2.xml");
        expectParts(original, edited(write(original, name), "set_cell", R"({"sheet": "Second", "cell": "B2", "value": 5})"),
                    {{"xl/worksheets/sheet2.xml", text::replaceAll(sheet, R"(<c r="B2"><v>1</v></c>)", R"(<c r="B2"><v>5</v></c>)")},
                     {"[Content_Types].xml", text::replaceAll(original.at("[Content_Types].xml"), macroEnabled ? plain : macro,
                                                              macroEnabled ? macro : plain)},
                     {"docProps/core.xml", touched(original)}},
                    name);
    }
}

// Where an edit must change the sheet's layout, it changes that one thing: a column in a
// range splits the range around itself, a new column, pane or filter stands in its place in
// the sheet and all else stays.
TEST_F(SpreadsheetKeepsLayout, LayoutCommandsChangeOnlyWhatTheyName) {
    // The view carries a selection so that freezing panes has something to replace: its cell C2
    // must give way to a selection in the new pane.
    const std::string views = R"(<sheetView tabSelected="1" zoomScale="125" workbookViewId="0"><selection activeCell="C2" sqref="C2"/></sheetView>)";
    // With printerSettings set, handMadeWorkbook puts the pageSetup between these two elements.
    // Each case thus has a full run of elements after the data that must keep its order.
    const std::string print = R"(<pageMargins left="0.25" right="0.25" top="0.5" bottom="0.5" header="0.2" footer="0.2"/><headerFooter><oddHeader>&amp;C&amp;A</oddHeader></headerFooter>)";
    struct Case {
        const char* label;
        std::string head;
        const char* command;
        const char* arguments;
        std::string from, to;  // the one replacement in the sheet part
    };
    // Column C is number 3, so the range 1 to 16384 becomes 1 to 2, 3, and 4 to 16384. The middle
    // piece keeps style 1 and gains the width and customWidth. Column B starts the range 2 to 4,
    // so nothing is left of it and only two pieces result. Column A lies outside the ranges, so it
    // gets a new element in front, with no style to inherit. Widths the engine writes show a
    // decimal, such as 20.0, while the untouched pieces keep their original text.
    const Case cases[] = {
        {"a column inside a range of all columns", R"(<cols><col min="1" max="16384" width="9.140625" style="1"/></cols>)",
         "set_column_width", R"({"sheet": "Second", "column": "C", "width": 20})",
         R"(<col min="1" max="16384" width="9.140625" style="1"/>)",
         R"(<col min="1" max="2" width="9.140625" style="1"/><col min="3" max="3" width="20.0" style="1" customWidth="1"/><col min="4" max="16384" width="9.140625" style="1"/>)"},
        {"a column at the start of a styled range", R"(<cols><col min="2" max="4" width="30" style="1" customWidth="1"/></cols>)",
         "set_column_width", R"({"sheet": "Second", "column": "B", "width": 12.5})",
         R"(<col min="2" max="4" width="30" style="1" customWidth="1"/>)",
         R"(<col min="2" max="2" width="12.5" style="1" customWidth="1"/><col min="3" max="4" width="30" style="1" customWidth="1"/>)"},
        {"a column before the ranges", R"(<cols><col min="2" max="4" width="30" style="1" customWidth="1"/></cols>)",
         "set_column_width", R"({"sheet": "Second", "column": "A", "width": 8})", R"(<cols>)",
         R"(<cols><col min="1" max="1" width="8.0" customWidth="1"/>)"},
        {"a frozen pane in the selected view", "", "freeze_panes", R"({"sheet": "Second", "rows": 1})",
         R"(<selection activeCell="C2" sqref="C2"/>)",
         R"(<pane ySplit="1" topLeftCell="A2" activePane="bottomLeft" state="frozen"/><selection pane="bottomLeft" activeCell="A2" sqref="A2"/>)"},
        {"an auto filter before the page margins", "", "set_auto_filter", R"({"sheet": "Second"})", "<pageMargins",
         R"(<autoFilter ref="A1:C3"/><pageMargins)"},
    };
    for (const Case& item : cases) {
        // Only the head differs between the cases. The view, the print elements and the printer
        // settings are the same each time, so every command is checked against all of them.
        Layout layout;
        layout.head = item.head;
        layout.secondView = views;
        layout.tail = print;
        layout.printerSettings = true;
        const Package original = handMadeWorkbook(layout);
        const std::string& sheet = original.at("xl/worksheets/sheet2.xml");
        // A case whose search text is missing stops the test here, before a comparison built on it
        // could mislead.
        ASSERT_NE(sheet.find(item.from), std::string::npos) << item.label;
        // The unedited package is written over the same file for every case, so no command sees
        // the result of the one before. Freezing one row gives ySplit 1 with A2 as the first cell
        // below the split, and the filter without a range takes the used area A1:C3.
        const Package after = edited(write(original), item.command, item.arguments);
        expectParts(original, after,
                    {{"xl/worksheets/sheet2.xml", text::replaceAll(sheet, item.from, item.to)}, {"docProps/core.xml", touched(original)}},
                    item.label);
    }
}

// Commands that move rows or change the sheet list keep the rows' attributes where they
// stand and the rest of the package as it was; the active tab follows its sheet.
TEST_F(SpreadsheetKeepsLayout, RowAndSheetCommandsKeepTheRest) {
    // The layout switches on nearly everything at once, so that each command in the table has many
    // unrelated things it could disturb.
    Layout layout;
    layout.head = R"(<sheetFormatPr defaultColWidth="21.5" defaultRowHeight="12.8"/><cols><col min="1" max="16384" width="9.140625" style="1"/></cols>)";
    // Only row 2 has a custom height. Sorting moves cells into and out of that row, which shows
    // whether the height stays with the row or wrongly travels with the cells.
    layout.rowAttributes = R"( ht="30.75" customHeight="1")";
    layout.tail = R"(<pageMargins left="0.25" right="0.25" top="0.5" bottom="0.5" header="0.2" footer="0.2"/><headerFooter><oddHeader>&amp;C&amp;A</oddHeader><oddFooter>&amp;CPage &amp;P</oddFooter></headerFooter>)";
    layout.printerSettings = true;
    layout.thumbnail = true;
    // Second is active at index 1. Deleting First moves Second to index 0, so activeTab must
    // become 0 for the same sheet to stay active. Deleting Second itself leaves only index 0 to
    // point to.
    layout.workbookView = R"(<workbookView xWindow="0" yWindow="0" windowWidth="20000" windowHeight="10000" activeTab="1"/>)";
    layout.secondView = R"(<sheetView tabSelected="1" workbookViewId="0"/>)";
    const Package original = handMadeWorkbook(layout);
    const std::string& sheet = original.at("xl/worksheets/sheet2.xml");
    const std::string& book = original.at("xl/workbook.xml");
    // The sort case uses this twice, in the search and in the result, to state that row 2 keeps
    // its start tag. Column B holds 1 in row 2 and 3 in row 3, so a descending sort swaps their
    // cells. A2 becomes A3 and takes its date format along, while the height stays on row 2.
    const std::string row2 = R"(<row r="2" ht="30.75" customHeight="1">)";
    const auto replaced = replacedAll;
    struct Case {
        const char* label;
        const char* command;
        const char* arguments;
        // Full expected bytes by part name, in the form expectParts takes. A part listed here may
        // be an altered one or a new one, such as the third sheet.
        std::map<std::string, std::string> changed;  // besides the core properties
        // Parts the command must remove. Deleting Second takes its relationships and the printer
        // settings with it, as that sheet alone refers to them.
        std::vector<std::string> gone;
    };
    // Appending writes row 4 and extends the dimension to A1:C4, while clearing A2:B2 removes both
    // cell elements, the format of A2 included, and leaves the dimension alone. The added sheet
    // gets the next free numbers, sheetId 3 and rId5, and its content is expected to equal what
    // sheetXML gives for an empty sheet. Deleting a sheet also removes its relationship and its
    // content type override, but the ids of the remaining sheets are not renumbered.
    const std::vector<Case> cases = {
        {"append_row", "append_row", R"({"sheet": "Second", "values": [4]})",
         {{"xl/worksheets/sheet2.xml",
           replaced(sheet, {{R"(<dimension ref="A1:C3"/>)", R"(<dimension ref="A1:C4"/>)"},
                            {"</row></sheetData>", R"(</row><row r="4"><c r="A4"><v>4</v></c></row></sheetData>)"}})}},
         {}},
        {"sort_rows", "sort_rows", R"({"sheet": "Second", "column": "B", "descending": true})",
         {{"xl/worksheets/sheet2.xml",
           replaced(sheet, {{row2 + R"(<c r="A2" s="1"><v>45000</v></c><c r="B2"><v>1</v></c><c r="C2"><v>7</v></c>)",
                             row2 + R"(<c r="B2"><v>3</v></c>)"},
                            {R"(<row r="3"><c r="B3"><v>3</v></c>)",
                             R"(<row r="3"><c r="A3" s="1"><v>45000</v></c><c r="B3"><v>1</v></c><c r="C3"><v>7</v></c>)"}})}},
         {}},
        {"clear_range", "clear_range", R"({"sheet": "Second", "range": "A2:B2"})",
         {{"xl/worksheets/sheet2.xml", replaced(sheet, {{R"(<c r="A2" s="1"><v>45000</v></c><c r="B2"><v>1</v></c>)", ""}})}},
         {}},
        {"rename_sheet", "rename_sheet", R"({"sheet": "Second", "new_name": "Q4 & more"})",
         {{"xl/workbook.xml", replaced(book, {{R"(name="Second")", R"(name="Q4 &amp; more")"}})}},
         {}},
        {"add_sheet", "add_sheet", R"({"name": "Third"})",
         {{"xl/workbook.xml", replaced(book, {{"</sheets>", R"(<sheet name="Third" sheetId="3" r:id="rId5"/></sheets>)"}})},
          {"xl/_rels/workbook.xml.rels",
           replaced(original.at("xl/_rels/workbook.xml.rels"),
                    {{"</Relationships>",
                      R"(<Relationship Id="rId5" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet3.xml"/></Relationships>)"}})},
          {"xl/worksheets/sheet3.xml", sheetXML(Sheet{"Third", {}, {}, 0, false})},
          {"[Content_Types].xml",
           replaced(original.at("[Content_Types].xml"),
                    {{"</Types>",
                      R"(<Override PartName="/xl/worksheets/sheet3.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/></Types>)"}})}},
         {}},
        {"delete_sheet before the active one", "delete_sheet", R"({"sheet": "First"})",
         {{"xl/workbook.xml",
           replaced(book, {{R"( activeTab="1")", R"( activeTab="0")"}, {R"(<sheet name="First" sheetId="1" r:id="rId1"/>)", ""}})},
          {"xl/_rels/workbook.xml.rels",
           replaced(original.at("xl/_rels/workbook.xml.rels"),
                    {{R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>)", ""}})},
          {"[Content_Types].xml",
           replaced(original.at("[Content_Types].xml"),
                    {{R"(<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>)", ""}})}},
         {"xl/worksheets/sheet1.xml"}},
        {"delete_sheet with its printer settings", "delete_sheet", R"({"sheet": "Second"})",
         {{"xl/workbook.xml",
           replaced(book, {{R"( activeTab="1")", R"( activeTab="0")"}, {R"(<sheet name="Second" sheetId="2" r:id="rId2"/>)", ""}})},
          {"xl/_rels/workbook.xml.rels",
           replaced(original.at("xl/_rels/workbook.xml.rels"),
                    {{R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet2.xml"/>)", ""}})},
          {"[Content_Types].xml",
           replaced(original.at("[Content_Types].xml"),
                    {{R"(<Override PartName="/xl/worksheets/sheet2.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>)", ""}})}},
         {"xl/worksheets/sheet2.xml", "xl/worksheets/_rels/sheet2.xml.rels", "xl/printerSettings/printerSettings1.bin"}},
    };
    for (const Case& item : cases) {
        // The file is named after the command, so the two delete_sheet cases share a name. Writing
        // the original first gives the second one a fresh start.
        const auto path = write(original, std::string(item.command) + ".xlsx");
        const Package after = edited(path, item.command, item.arguments);
        // Removed parts are taken out of the baseline, since expectParts would otherwise report
        // them as gone. It also works the other way: if the engine leaves such a part in the
        // package, it counts as new and fails.
        Package expected = original;
        for (const std::string& name : item.gone) expected.erase(name);
        // The table is const, so the entry for the modified time, which all commands share, goes
        // into a copy.
        std::map<std::string, std::string> changed = item.changed;
        changed["docProps/core.xml"] = touched(original);
        expectParts(expected, after, changed, item.label);
        // An independent reader opens the result and sees the layout.
        const auto run = testing::runPython(
            "import sys, openpyxl\nwb = openpyxl.load_workbook(sys.argv[1])\n"
            "print(wb.sheetnames, wb.active.title, wb.properties.creator, wb.properties.title)\n",
            {path.string()});
        // The check is on the exit status: openpyxl must load the file and reach the sheet names,
        // the active sheet and the properties without an error. What the script printed is added
        // to the message on failure. The test needs a Python with openpyxl installed.
        EXPECT_EQ(run.status, 0) << item.label << run.output;
    }
}

// Formulas keep their cached results until the spreadsheet application recalculates on
// opening; the calculation chain goes only when a formula it lists changes.
TEST_F(SpreadsheetKeepsLayout, FormulaCellsAreRecalculatedOnOpening) {
    Package original = handMadeWorkbook(Layout{});
    std::string& sheet = original["xl/worksheets/sheet2.xml"];
    // The cached result fits the fixture: A2 + B2 is 45000 + 1 = 45001. Once B2 changes, this
    // value is out of date, which is what makes the recalculation flag necessary.
    sheet = text::replaceAll(sheet, R"(<c r="C2"><v>7</v></c>)", R"(<c r="C2"><f>A2+B2</f><v>45001</v></c>)");
    // The chain is wired in the way the format requires: a relationship, a content type override
    // and the part itself. Keeping the first two as named strings lets the test add them now and
    // expect their exact removal later.
    const std::string chainRelationship =
        R"(<Relationship Id="rId9" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/calcChain" Target="calcChain.xml"/>)";
    const std::string chainType =
        R"(<Override PartName="/xl/calcChain.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.calcChain+xml"/>)";
    original["xl/_rels/workbook.xml.rels"] = text::replaceAll(original["xl/_rels/workbook.xml.rels"], "</Relationships>", chainRelationship + "</Relationships>");
    original["[Content_Types].xml"] = text::replaceAll(original["[Content_Types].xml"], "</Types>", chainType + "</Types>");
    // The chain lists C2 of the sheet with id 2, which is Second, the one formula in the workbook.
    original["xl/calcChain.xml"] = std::string(kDeclaration) + "<calcChain xmlns=\"" + kTransitional.main + R"("><c r="C2" i="2"/></calcChain>)";
    const auto path = write(original);
    // The flag is added to the existing calcPr element and its calcId stays. The same text serves
    // both edits below, so the second must not add the flag again.
    const std::string recalculating =
        text::replaceAll(original.at("xl/workbook.xml"), R"(<calcPr calcId="191029"/>)", R"(<calcPr calcId="191029" fullCalcOnLoad="1"/>)");

    // With B2 at 5 the sum would be 45005, but the stored 45001 is expected to stay, as the engine
    // leaves the calculation to the application. C2 still holds the same formula, so the chain
    // stays valid and is kept.
    expectParts(original, edited(path, "set_cell", R"({"sheet": "Second", "cell": "B2", "value": 5})"),
                {{"xl/worksheets/sheet2.xml", text::replaceAll(sheet, R"(<c r="B2"><v>1</v></c>)", R"(<c r="B2"><v>5</v></c>)")},
                 {"xl/workbook.xml", recalculating},
                 {"docProps/core.xml", touched(original)}},
                "a cell the formula reads");
    // The chain lists the cell whose formula is about to change, so the baseline for the second
    // edit is the original package without that part.
    Package withoutChain = original;
    withoutChain.erase("xl/calcChain.xml");
    // The file still holds the first edit, so the expected sheet has B2 at 5 as well. The new
    // formula is stored without its equals sign and without a cached value, because the old result
    // belonged to the old formula. The chain's relationship and content type must go together with
    // the part, or they would point to nothing.
    expectParts(withoutChain, edited(path, "set_formula", R"({"sheet": "Second", "cell": "C2", "formula": "=A2*2"})"),
                {{"xl/worksheets/sheet2.xml",
                  replacedAll(sheet, {{R"(<c r="B2"><v>1</v></c>)", R"(<c r="B2"><v>5</v></c>)"},
                                      {R"(<c r="C2"><f>A2+B2</f><v>45001</v></c>)", R"(<c r="C2"><f>A2*2</f></c>)"}})},
                 {"xl/workbook.xml", recalculating},
                 {"xl/_rels/workbook.xml.rels", text::replaceAll(original.at("xl/_rels/workbook.xml.rels"), chainRelationship, "")},
                 {"[Content_Types].xml", text::replaceAll(original.at("[Content_Types].xml"), chainType, "")},
                 {"docProps/core.xml", touched(original)}},
                "the formula itself");
}

// Rows an edit creates stand in order among the rows it keeps or rewrites.
TEST_F(SpreadsheetKeepsLayout, NewRowsStandInOrder) {
    Package original = handMadeWorkbook(Layout{});
    std::string& sheet = original["xl/worksheets/sheet2.xml"];
    // Taking row 1 out leaves a sheet that starts at row 2, so the range A1:B4 needs a new row
    // before the existing ones and another after them.
    sheet = text::replaceAll(sheet, R"(<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1"><v>10</v></c></row>)", "");
    const Package after = edited(write(original), "format_range", R"({"sheet": "Second", "range": "A1:B4", "style": "bold"})");
    // Rows 1 and 4 are created with blank formatted cells, and A3 is created in front of the
    // existing B3. A2 ends with index 2 like the blank cells, so the new format takes the place of
    // its date format while its value stays. Column C is outside the range and unchanged, and the
    // dimension grows to A1:C4 for the new last row.
    EXPECT_EQ(after.at("xl/worksheets/sheet2.xml"),
              replacedAll(sheet, {{R"(<dimension ref="A1:C3"/>)", R"(<dimension ref="A1:C4"/>)"},
                                  {R"(<sheetData><row r="2">)", R"(<sheetData><row r="1"><c r="A1" s="2"/><c r="B1" s="2"/></row><row r="2">)"},
                                  {R"(<c r="A2" s="1"><v>45000</v></c><c r="B2"><v>1</v></c>)", R"(<c r="A2" s="2"><v>45000</v></c><c r="B2" s="2"><v>1</v></c>)"},
                                  {R"(<row r="3"><c r="B3"><v>3</v></c></row>)",
                                   R"(<row r="3"><c r="A3" s="2"/><c r="B3" s="2"><v>3</v></c></row><row r="4"><c r="A4" s="2"/><c r="B4" s="2"/></row>)"}}));
}

// A workbook without a styles part gains the engine's own only when an edit writes a styled
// cell, wired in beside the other parts.
TEST_F(SpreadsheetKeepsLayout, AStyledCellBringsItsStyles) {
    Package original = handMadeWorkbook(Layout{});
    // The relationship, the override and the part are all removed, so that the package is
    // consistent without styles. The relationship has to match the text handMadeWorkbook writes,
    // character for character.
    const std::string stylesRelationship =
        R"(<Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>)";
    const std::string stylesType =
        R"(<Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/>)";
    original.erase("xl/styles.xml");
    original["xl/_rels/workbook.xml.rels"] = text::replaceAll(original["xl/_rels/workbook.xml.rels"], stylesRelationship, "");
    original["[Content_Types].xml"] = text::replaceAll(original["[Content_Types].xml"], stylesType, "");
    const auto path = write(original);
    const std::string& sheet = original.at("xl/worksheets/sheet2.xml");
    // A2 still refers to format 1, but a plain value in B2 must not bring in a styles part on that
    // account. Only a style in the edit itself does that.
    expectParts(original, edited(path, "set_cell", R"({"sheet": "Second", "cell": "B2", "value": 5})"),
                {{"xl/worksheets/sheet2.xml", text::replaceAll(sheet, R"(<c r="B2"><v>1</v></c>)", R"(<c r="B2"><v>5</v></c>)")},
                 {"docProps/core.xml", touched(original)}},
                "no style");
    // The index 5 is the place of bold in the engine's own styles part, not an index after the
    // fixture's formats as in the other tests. The new relationship is rId5: the number follows
    // the highest id in use, and the gap left by rId3 is not filled.
    expectParts(original, edited(path, "set_cell", R"({"sheet": "Second", "cell": "B2", "value": 5, "style": "bold"})"),
                {{"xl/worksheets/sheet2.xml", text::replaceAll(sheet, R"(<c r="B2"><v>1</v></c>)", R"(<c r="B2" s="5"><v>5</v></c>)")},
                 {"xl/styles.xml", fixedStylesPart()},
                 {"xl/_rels/workbook.xml.rels",
                  text::replaceAll(original.at("xl/_rels/workbook.xml.rels"), "</Relationships>",
                                   R"(<Relationship Id="rId5" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/></Relationships>)")},
                 {"[Content_Types].xml", text::replaceAll(original.at("[Content_Types].xml"), "</Types>", stylesType + "</Types>")},
                 {"docProps/core.xml", touched(original)}},
                "bold");
}

// A Strict workbook stays Strict: its edited parts keep the Strict names, and a sheet it
// gains is written in them; a package that mixes the two forms is refused unchanged.
TEST_F(SpreadsheetKeepsLayout, StrictWorkbookStaysStrict) {
    // The printer settings give the sheet a relationships part of its own, so the Strict names are
    // also tested outside the workbook's relationships.
    Layout layout;
    layout.head = R"(<sheetFormatPr defaultColWidth="21.5" defaultRowHeight="12.8"/>)";
    layout.printerSettings = true;
    const Package original = handMadeWorkbook(layout, kStrict);
    const auto path = write(original, "strict.xlsx");
    const std::string& sheet = original.at("xl/worksheets/sheet2.xml");
    expectParts(original, edited(path, "set_cell", R"({"sheet": "Second", "cell": "B2", "value": 5})"),
                {{"xl/worksheets/sheet2.xml", text::replaceAll(sheet, R"(<c r="B2"><v>1</v></c>)", R"(<c r="B2"><v>5</v></c>)")},
                 {"docProps/core.xml", touched(original)}},
                "strict set_cell");
    // This runs on the file after the set_cell above, which does not matter here because the
    // checks look at names and at the new sheet, not at the whole package.
    const Package added = edited(path, "add_sheet", R"({"name": "Third", "headers": ["h"]})");
    // The lines below read this part with at(), which throws if it is missing, so the test stops
    // here with a clear failure instead.
    ASSERT_TRUE(added.count("xl/worksheets/sheet3.xml"));
    EXPECT_NE(added.at("xl/worksheets/sheet3.xml").find(kStrict.main), std::string::npos);
    EXPECT_NE(added.at("xl/_rels/workbook.xml.rels").find(kStrict.types + "worksheet\" Target=\"worksheets/sheet3.xml\""),
              std::string::npos);
    // Each part is searched, not only the ones the edit wrote, so a single transitional name
    // anywhere fails. The package's own relationship and content type namespaces do not contain
    // either search string and are therefore not mistaken for a mix.
    for (const auto& [name, bytes] : added) {
        EXPECT_EQ(bytes.find(kTransitional.main), std::string::npos) << name;
        EXPECT_EQ(bytes.find(kTransitional.relationships), std::string::npos) << name;
    }
    // Index 2 is the third sheet. Its one header must be read back as a text cell in format 2,
    // which shows that the sheet written with Strict names can also be parsed by the engine.
    EXPECT_EQ(parseWorkbook(added).at(2).rows, (std::vector<std::vector<Cell>>{{Cell{"h", CellKind::text, 2}}}));

    // Strict sheets listed through transitional relationships: a new sheet could not be
    // wired in one form.
    Package mixed = original;
    // Only the prefix of the workbook's relationship types is swapped; the sheets and the workbook
    // part keep the Strict namespace.
    mixed["xl/_rels/workbook.xml.rels"] = text::replaceAll(mixed["xl/_rels/workbook.xml.rels"], kStrict.types, kTransitional.types);
    const auto mixedPath = write(mixed, "mixed.xlsx");
    // The raw file is kept for the comparison at the end. Comparing bytes and not parts shows that
    // a refused edit does not even repack the archive.
    const std::string before = testing::readFile(mixedPath);
    try {
        edit(mixedPath, "add_sheet", Json::parse(R"({"name": "Third"})"), env);
        // Reached only if the edit returns normally. An exception of a type other than OfficeError
        // is not caught here and fails the test through GoogleTest.
        ADD_FAILURE() << "the mixed workbook was edited";
    } catch (const OfficeError& error) {
        // The message is compared in full, so a change to its wording in the engine has to be made
        // here too.
        EXPECT_STREQ(error.what(),
                     "This workbook is saved in the Strict form of Office Open XML, and this edit would mix the transitional "
                     "form into it. Zorvy will not rewrite it; use a spreadsheet application.");
    }
    EXPECT_EQ(testing::readFile(mixedPath), before);
}

// A workbook the tool creates carries today's properties with the tool as author.
TEST_F(SpreadsheetKeepsLayout, NewWorkbookKeepsTodaysProperties) {
    // create returns the bytes of the archive and not a path, so the result goes straight to the
    // reader without a file.
    const Package created = MiniZip::readValidated(create(nullptr, "Plan", "Zorvy AI", false));
    const std::string& core = created.at("docProps/core.xml");
    // The three elements are searched for as one string, so their order and the absence of
    // anything between them are checked along with their values. The author name is expected in
    // both the creator and the last editor.
    EXPECT_NE(core.find("<dc:title>Plan</dc:title><dc:creator>Zorvy AI</dc:creator><cp:lastModifiedBy>Zorvy AI</cp:lastModifiedBy>"),
              std::string::npos);
    // The core properties of an edit: a missing modified time is added, nothing else.
    EXPECT_EQ(OfficeXML::withModifiedTime(R"(<cp:coreProperties xmlns:cp="c"><dc:creator xmlns:dc="d">Ada</dc:creator></cp:coreProperties>)", env),
              std::string(R"(<cp:coreProperties xmlns:cp="c"><dc:creator xmlns:dc="d">Ada</dc:creator>)") +
                  R"(<dcterms:modified xmlns:dcterms="http://purl.org/dc/terms/" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" xsi:type="dcterms:W3CDTF">)" +
                  std::string(kEditTime) + "</dcterms:modified></cp:coreProperties>");
}

}  // namespace
}  // namespace zorvy::office
