// The package property parts and writing a package to a file.
#include "office/OfficeXML.h"

#include "TestSupport.h"
#include "files/FileSystemItems.h"
#include "logic/office/PythonTestSupport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace zorvy::office {
namespace {

// Checks the small XML parts that each Office package carries and the step that turns a set of
// parts into a zip file on disk. The first tests compare generated XML with literal text, so a
// changed attribute, order or escape fails them. The next writes over an existing file and then
// provokes failures to see what remains. The last builds minimal packages from the same property
// functions and lets python-docx and openpyxl read the values back, so the result does not rest on
// this program's own reader. The declaration below is the prefix shared by the expected texts and
// the hand-written parts.
const std::string kDeclaration = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)";

// 2026-03-14T09:26:53.750Z
std::chrono::system_clock::time_point sampleInstant() {
    // Counted in milliseconds from the Unix epoch. The odd 750 ms are there so that a test can see
    // the fraction being dropped.
    return std::chrono::system_clock::time_point(std::chrono::milliseconds(1773480413750));
}

// The ids and their order belong to the expected text, so even a harmless reordering of the
// relationships fails here.
TEST(OfficePackageParts, RootRelationshipsByteForByte) {
    EXPECT_EQ(OfficeXML::rootRelationships("word/document.xml&x"),
              kDeclaration +
                  R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
                  R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml&x"/>)"
                  R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties" Target="docProps/core.xml"/>)"
                  R"(<Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/extended-properties" Target="docProps/app.xml"/>)"
                  "</Relationships>");
}

TEST(OfficePackageParts, CorePropertiesByteForByte) {
    FakeEnvironment env;
    // A fixed clock makes both timestamps predictable: 09:26:53.750 must come out as 09:26:53Z,
    // cut to whole seconds rather than rounded up to 54.
    env.setNow(sampleInstant());
    // Title and author together hold the five characters XML has predefined entities for, and each
    // must arrive as its entity. Created and modified carry the same instant.
    EXPECT_EQ(OfficeXML::zuvaProperties("Q1 <Plan> & \"Budget\"", "O'Neil", env),
              kDeclaration +
                  R"(<cp:coreProperties xmlns:cp="http://schemas.openxmlformats.org/package/2006/metadata/core-properties")"
                  R"( xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:dcterms="http://purl.org/dc/terms/")"
                  R"( xmlns:dcmitype="http://purl.org/dc/dcmitype/" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">)"
                  "<dc:title>Q1 &lt;Plan&gt; &amp; &quot;Budget&quot;</dc:title>"
                  "<dc:creator>O&apos;Neil</dc:creator>"
                  "<cp:lastModifiedBy>Zorvy AI</cp:lastModifiedBy>"
                  R"(<dcterms:created xsi:type="dcterms:W3CDTF">2026-03-14T09:26:53Z</dcterms:created>)"
                  R"(<dcterms:modified xsi:type="dcterms:W3CDTF">2026-03-14T09:26:53Z</dcterms:modified>)"
                  "</cp:coreProperties>");
}

TEST(OfficePackageParts, AppPropertiesByteForByte) {
    // The opening is the same for the three variants below, which differ only in the elements that
    // follow it.
    const std::string head =
        kDeclaration +
        R"(<Properties xmlns="http://schemas.openxmlformats.org/officeDocument/2006/extended-properties")"
        R"( xmlns:vt="http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes">)";
    // With neither count given, the slide and title elements are left out altogether rather than
    // written as zero.
    EXPECT_EQ(OfficeXML::appProperties("Zorvy AI Word"),
              head + "<Application>Zorvy AI Word</Application><AppVersion>1.0</AppVersion></Properties>");
    // The second argument is the slide count. Giving it adds Slides and also PresentationFormat.
    EXPECT_EQ(OfficeXML::appProperties("A&B", 3),
              head + "<Application>A&amp;B</Application><AppVersion>1.0</AppVersion><Slides>3</Slides>"
                     "<PresentationFormat>Widescreen</PresentationFormat></Properties>");
    // The third argument is a count of titles, not the titles themselves: 2 gives a vector of size
    // 2 with two empty strings. The slide count is nullopt, so no Slides element appears.
    EXPECT_EQ(OfficeXML::appProperties("Sheets", std::nullopt, 2),
              head + "<Application>Sheets</Application><AppVersion>1.0</AppVersion>"
                     R"(<TitlesOfParts><vt:vector size="2" baseType="lpstr"><vt:lpstr></vt:lpstr><vt:lpstr></vt:lpstr></vt:vector></TitlesOfParts>)"
                     "</Properties>");
    // Covers what the literal comparisons leave out: both counts at once, and core properties made
    // without an environment argument. An empty optional means that no error was found.
    for (const std::string& part : {OfficeXML::appProperties("x", 1, 1), OfficeXML::rootRelationships("a.xml"),
                                    OfficeXML::zuvaProperties("t", "a")})
        EXPECT_EQ(OfficeXML::wellFormednessError(part), std::nullopt) << part;
}

TEST(OfficePackageFile, EntriesInByteOrderAndAtomicWrite) {
    // Listed out of order on purpose. By byte value '[' (0x5B) comes before '_' (0x5F), then 'd'
    // and 'w', which gives the sequence expected below.
    const Package parts = {{"word/document.xml", "<w/>"}, {"_rels/.rels", "r"}, {"[Content_Types].xml", "c"},
                           {"docProps/app.xml", "a"}};
    std::vector<std::string> names;
    for (const auto& entry : OfficeXML::entries(parts)) names.push_back(entry.name);
    EXPECT_EQ(names, (std::vector<std::string>{"[Content_Types].xml", "_rels/.rels", "docProps/app.xml", "word/document.xml"}));

    testing::TempDir dir;
    const auto path = dir / "report.docx";
    // An old file with mode 0640 is put in place first, so the write has to replace its content
    // and yet keep its permissions.
    testing::writeFile(path, "old");
    ::chmod(path.c_str(), 0640);
    OfficeXML::writePackage(parts, path);
    EXPECT_EQ(MiniZip::readValidated(testing::readFile(path)), parts);
    // The mask leaves just the nine read, write and execute bits for comparison; owner read and
    // write plus group read is 0640 again.
    EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write | std::filesystem::perms::group_read);
    // The scratch file beside the target must be gone once the write has succeeded.
    EXPECT_FALSE(std::filesystem::exists(files::scratchPathFor(path)));

    // A failed write leaves the previous file as it was.
    EXPECT_THROW(OfficeXML::writePackage({{std::string(70000, 'n'), "x"}}, path), MiniZip::ArchiveWriteError);
    // The call above fails on an entry name of 70000 bytes, more than the 65535 a zip name length
    // can express. This one fails because writePackage does not create a missing parent folder.
    EXPECT_THROW(OfficeXML::writePackage(parts, dir / "missing-folder" / "x.docx"), std::filesystem::filesystem_error);
    EXPECT_EQ(MiniZip::readValidated(testing::readFile(path)), parts);
}

// The smallest packages python-docx and openpyxl open, with our property parts.
Package minimalPackage(bool workbook, const std::string& title, const std::string& author) {
    // The two defaults cover parts by extension. Main parts, the worksheet and the property parts
    // are also .xml, so each needs an override naming its exact type.
    const std::string ct = kDeclaration +
        R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
        R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
        R"(<Default Extension="xml" ContentType="application/xml"/>)" +
        (workbook ? R"(<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>)"
                    R"(<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>)"
                  : R"(<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>)") +
        R"(<Override PartName="/docProps/core.xml" ContentType=")" + std::string(OfficeXML::kCorePropertiesContentType) + R"("/>)" +
        R"(<Override PartName="/docProps/app.xml" ContentType=")" + std::string(OfficeXML::kAppPropertiesContentType) + R"("/>)" +
        "</Types>";
    // The target given to rootRelationships must equal the key under which the main part is added
    // below, because readers find the document through that link.
    Package parts = {
        {"[Content_Types].xml", ct},
        {std::string(OfficeXML::kRootRelationshipsPart),
         OfficeXML::rootRelationships(workbook ? "xl/workbook.xml" : "word/document.xml")},
        {std::string(OfficeXML::kCorePropertiesPart), OfficeXML::zuvaProperties(title, author)},
        {std::string(OfficeXML::kAppPropertiesPart),
         workbook ? OfficeXML::appProperties("Zorvy AI", std::nullopt, 1) : OfficeXML::appProperties("Zorvy AI")},
    };
    if (workbook) {
        parts["xl/workbook.xml"] = kDeclaration +
            R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
            R"(<sheets><sheet name="Sheet1" sheetId="1" r:id="rId1"/></sheets></workbook>)";
        // The sheet entry in the workbook refers to its worksheet only as rId1, and this part
        // resolves that id. The target is relative to xl/, so worksheets/sheet1.xml means
        // xl/worksheets/sheet1.xml.
        parts["xl/_rels/workbook.xml.rels"] = kDeclaration +
            R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
            R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/></Relationships>)";
        parts["xl/worksheets/sheet1.xml"] = kDeclaration +
            R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData/></worksheet>)";
    } else {
        parts["word/document.xml"] = kDeclaration +
            R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body><w:p><w:r><w:t>Hi</w:t></w:r></w:p></w:body></w:document>)";
    }
    return parts;
}

TEST(OfficePackageFile, IndependentReadersSeeTitleAndAuthor) {
    testing::TempDir dir;
    // Markup characters test the escaping, and the two bytes C3 BC, one UTF-8 letter, test that
    // text beyond ASCII survives.
    const std::string title = "Plan & <Budget> \xC3\xBC";
    const std::string author = "O'Neil";
    const auto docx = dir / "props.docx";
    const auto xlsx = dir / "props.xlsx";
    OfficeXML::writePackage(minimalPackage(false, title, author), docx);
    OfficeXML::writePackage(minimalPackage(true, title, author), xlsx);
    // The script writes encoded bytes straight to the output buffer, so the result does not depend
    // on the console encoding Python picks. It joins seven values with newlines and adds none at
    // the end.
    const auto run = testing::runPython(
        "import sys, docx, openpyxl\n"
        "d = docx.Document(sys.argv[1]).core_properties\n"
        "w = openpyxl.load_workbook(sys.argv[2]).properties\n"
        "sys.stdout.buffer.write('\\n'.join([d.title, d.author, d.last_modified_by, w.title, w.creator,"
        " w.lastModifiedBy, str(w.created.year)]).encode('utf-8'))\n",
        {docx.string(), xlsx.string()});
    // Stops here if Python failed, for instance on an import, and shows its output instead of a
    // confusing text mismatch.
    ASSERT_EQ(run.status, 0) << run.output;
    // These packages were made without a fake clock, so the creation year is compared with the
    // current UTC year.
    const std::string year = std::to_string(
        std::chrono::year_month_day(std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now())).year().operator int());
    EXPECT_EQ(run.output, title + "\n" + author + "\nZorvy AI\n" + title + "\n" + author + "\nZorvy AI\n" + year);
}

}  // namespace
}  // namespace zorvy::office
