// The Word reader against documents as other programs write them: tabs and breaks inside a
// paragraph, alternative content, other namespace prefixes, and hostile nesting; and the
// presentation reader against other prefixes.
#include "office/OfficeError.h"
#include "office/OfficePresentationEngine.h"
#include "office/OfficeWordEngine.h"
#include "office/OfficeXML.h"

#include "TestSupport.h"
#include "common/Text.h"
#include "logic/office/PythonTestSupport.h"
#include "logic/office/WordDocumentTestSupport.h"

#include <gtest/gtest.h>

namespace zorvy::office {
namespace {

using namespace wordtest;

// packageWithBody() with the property parts its root relationships name, as python-docx needs.
Package openablePackage(const std::string& body) {
    Package p = packageWithBody(body);
    p[std::string(OfficeXML::kCorePropertiesPart)] = OfficeXML::zuvaProperties("t", "a");
    p[std::string(OfficeXML::kAppPropertiesPart)] = OfficeXML::appProperties("test");
    return p;
}

std::string wordFailure(const std::function<void()>& run) {
    try {
        run();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no error)";
}

// Tabs, line breaks and carriage returns inside a paragraph read as python-docx reads them;
// tab stops in the paragraph's properties are no text; a page break adds nothing.
TEST(WordDocumentText, TabsAndBreaksInsideAParagraph) {
    const std::string tabs =
        R"(<w:p><w:pPr><w:tabs><w:tab w:val="left" w:pos="720"/><w:tab w:val="center" w:pos="4680"/></w:tabs></w:pPr>)"
        R"(<w:r><w:t>assigned</w:t><w:tab/><w:t>left</w:t></w:r><w:r><w:tab/><w:t>center</w:t><w:tab/></w:r><w:r><w:t>right</w:t></w:r></w:p>)";
    const std::string breaks =
        R"(<w:p><w:r><w:t>one</w:t><w:br/><w:t>two</w:t><w:br w:type="textWrapping"/><w:t>three</w:t><w:cr/><w:t>four</w:t></w:r></w:p>)";
    testing::TempDir dir;
    const auto path = writePackage(dir, openablePackage(tabs + breaks + kSect));
    const std::string expected = "assigned\tleft\tcenter\tright\none\ntwo\nthree\nfour";
    EXPECT_EQ(OfficeWordEngine::read(readPackage(path), path.string()), expected);
    const auto run = testing::runPython(
        "import sys, docx\nprint('\\n'.join(p.text for p in docx.Document(sys.argv[1]).paragraphs), end='')\n", {path.string()});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output, expected);
    const Package page = packageWithBody(R"(<w:p><w:r><w:t>a</w:t><w:br w:type="page"/><w:t>b</w:t></w:r></w:p>)" + kSect);
    EXPECT_EQ(OfficeWordEngine::read(page, "f"), "ab");
}

// A text box written as alternative content (the DrawingML choice and its VML fallback) is
// read once.
TEST(WordDocumentText, AlternativeContentIsReadOnce) {
    const std::string box = [] {
        const std::string inner = R"(<w:txbxContent><w:p><w:r><w:t>boxed</w:t></w:r></w:p></w:txbxContent>)";
        return R"(<w:p><w:r><w:t>before </w:t></w:r><w:r><mc:AlternateContent><mc:Choice Requires="wps"><w:drawing><wps:txbx>)" + inner +
               R"(</wps:txbx></w:drawing></mc:Choice><mc:Fallback><w:pict><v:textbox>)" + inner +
               R"(</v:textbox></w:pict></mc:Fallback></mc:AlternateContent></w:r><w:r><w:t>after</w:t></w:r></w:p>)";
    }();
    Package p = packageWithBody(box + para("last") + kSect);
    std::string& document = p["word/document.xml"];
    document = text::replaceAll(
        document, "<w:document ",
        R"(<w:document xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006" xmlns:wps="urn:wps" xmlns:v="urn:v" )");
    EXPECT_EQ(OfficeWordEngine::read(p, "f"), "before after\nboxed\nlast");
}

// A document that spells WordprocessingML with another prefix (as ElementTree writes it) or
// as the default namespace reads and edits like one written with w.
TEST(WordDocumentText, OtherPrefixesReadAndEditByNamespace) {
    const std::string body = para("Hello") + R"(<w:p><w:r><w:t>a</w:t><w:tab/><w:t>b</w:t></w:r></w:p>)" + kSect;
    const Package plain = openablePackage(body);
    Package ns0 = plain;
    std::string& document = ns0["word/document.xml"];
    document = text::replaceAll(text::replaceAll(text::replaceAll(document, "<w:", "<ns0:"), "</w:", "</ns0:"), " w:", " ns0:");
    document = text::replaceAll(document, "xmlns:w=", "xmlns:ns0=");
    ASSERT_EQ(document.find("w:"), std::string::npos);
    EXPECT_EQ(OfficeWordEngine::read(ns0, "f"), "Hello\na\tb");

    testing::TempDir dir;
    const auto path = writePackage(dir, ns0);
    ASSERT_EQ(wordFailure([&] { OfficeWordEngine::edit(path, "replace_text", {{"old_text", "Hello"}, {"new_text", "Hi"}}); }),
              "(no error)");
    ASSERT_EQ(wordFailure([&] { OfficeWordEngine::edit(path, "append_paragraph", {{"text", "added"}}); }), "(no error)");
    const std::string edited = readPackage(path).at("word/document.xml");
    EXPECT_EQ(OfficeXML::wellFormednessError(edited), std::nullopt);
    const auto run = testing::runPython(
        "import sys, docx\nprint('|'.join(p.text for p in docx.Document(sys.argv[1]).paragraphs))\n", {path.string()});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output, "Hi|a\tb|added\n");

    // The presentation reader likewise: DrawingML spelled d, PresentationML the default.
    const Json deck = {{"slides", Json::array({{{"title", "Plan"}, {"bullets", {"one", "two"}}}})}};
    Package pptx = MiniZip::readValidated(OfficePresentationEngine::create(&deck, "d", "Zorvy AI"));
    const std::string expected = OfficePresentationEngine::read(pptx, "d");
    std::string& slide = pptx["ppt/slides/slide1.xml"];
    slide = text::replaceAll(text::replaceAll(text::replaceAll(slide, "<a:", "<d:"), "</a:", "</d:"), "xmlns:a=", "xmlns:d=");
    slide = text::replaceAll(text::replaceAll(text::replaceAll(slide, "<p:", "<"), "</p:", "</"), "xmlns:p=", "xmlns=");
    ASSERT_EQ(slide.find("<a:"), std::string::npos);
    EXPECT_EQ(OfficePresentationEngine::read(pptx, "d"), expected);
    EXPECT_NE(expected.find("two"), std::string::npos);
    const auto deckPath = dir.path() / "prefixed.pptx";
    testing::writeFile(deckPath, MiniZip::archive(OfficeXML::entries(pptx)));
    ASSERT_EQ(wordFailure([&] { OfficePresentationEngine::edit(deckPath, "replace_text", {{"old_text", "two"}, {"new_text", "2"}}); }),
              "(no error)");
    const Package editedDeck = readPackage(deckPath);
    EXPECT_EQ(OfficeXML::wellFormednessError(editedDeck.at("ppt/slides/slide1.xml")), std::nullopt);
    EXPECT_EQ(OfficePresentationEngine::read(editedDeck, "d"), text::replaceAll(expected, "two", "2"));
}

// Paragraphs nested a million deep (a 17 KB file) are refused in one pass, by the reader and
// the edits alike; nesting within the bound reads, and a wide document reads in full.
TEST(WordDocumentText, NestingIsBoundedAndTheScanLinear) {
    std::string deep;
    deep.reserve(11000000);
    for (int i = 0; i < 1000000; ++i) deep += "<w:p>";
    for (int i = 0; i < 1000000; ++i) deep += "</w:p>";
    const Package hostile = packageWithBody(deep + kSect);
    const std::string refusal = "The Word document nests paragraphs more than 32 levels deep, which Zorvy does not read.";
    EXPECT_EQ(wordFailure([&] { OfficeWordEngine::read(hostile, "f"); }), refusal);
    testing::TempDir dir;
    const auto path = writePackage(dir, hostile);
    EXPECT_LT(std::filesystem::file_size(path), 64u * 1024);
    const std::string before = testing::readFile(path);
    EXPECT_EQ(wordFailure([&] { OfficeWordEngine::edit(path, "delete_paragraph", {{"index", 5}}); }),
              "The Word document nests paragraphs more than 32 levels deep, which Zorvy does not edit.");
    EXPECT_EQ(testing::readFile(path), before);

    std::string nested;
    for (int i = 0; i < 32; ++i) nested += "<w:p><w:r><w:t>" + std::to_string(i) + "</w:t></w:r><w:r><w:txbxContent>";
    for (int i = 0; i < 32; ++i) nested += "</w:txbxContent></w:r></w:p>";
    std::string lines;
    for (int i = 0; i < 32; ++i) lines += (i ? "\n" : "") + std::to_string(i);
    EXPECT_EQ(OfficeWordEngine::read(packageWithBody(nested + kSect), "f"), lines);

    std::string wide;
    for (int i = 0; i < 200000; ++i) wide += "<w:p><w:r><w:t>x</w:t></w:r></w:p><w:p/>";
    const std::string text = OfficeWordEngine::read(packageWithBody(wide + kSect), "f");
    EXPECT_EQ(text.size(), 200000u * 2 - 1);
}

}  // namespace
}  // namespace zorvy::office
