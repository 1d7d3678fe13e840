// The Word writer, reader and edits, checked against fixed XML, python-docx and
// LibreOffice's own re-saved packages.
#include "office/OfficeWordEngine.h"

#include "office/OfficeError.h"
#include "office/OfficeXML.h"

#include "TestSupport.h"
#include "logic/office/PythonTestSupport.h"
#include "logic/office/WordDocumentTestSupport.h"

#include <gtest/gtest.h>

namespace zorvy::office {
namespace {

using namespace wordtest;

// Pins down what OfficeWordEngine writes, reads and edits, mostly by comparing whole strings of
// XML. Writer tests go through create() and cut out the body up to the first section properties
// that open with a 12240 wide page, so that cut only suits documents with such a page. Edit tests
// write a package to a temp directory, call edit() on its path and read the same file back. Where
// a test makes several edits, each works on the result of the one before, so their order is part
// of the expected text. Tests of single helpers such as replaceTextNodes pass strings and need no
// file.
std::string wordDocBody(const Package& p) {
    const std::string& xml = p.at("word/document.xml");
    const auto begin = xml.find("<w:body>") + 8;
    return xml.substr(begin, xml.find("<w:sectPr><w:pgSz w:w=\"12240\"") - begin);
}

// The title argument is only a fallback for content that is an object without a title of its own.
// Reading the archive back through readValidated means that a malformed archive fails here, before
// any XML is compared.
Package wordCreated(const Json& content, const std::string& title = "Fallback") {
    return MiniZip::readValidated(OfficeWordEngine::create(&content, title, "Zorvy AI"));
}

// Returns the message instead of throwing, so that a refusal can be compared as text. The "(no
// error)" result matches no expected message, so an edit that wrongly succeeds fails the
// comparison too.
std::string wordEditError(const std::filesystem::path& path, const std::string& command, const Json& args) {
    try {
        OfficeWordEngine::edit(path, command, args);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no error)";
}

TEST(WordDocumentWriter, SmallDocumentMatchesTemplatesByteForByte) {
    FakeEnvironment env;
    env.setNow(std::chrono::system_clock::from_time_t(1'800'000'000));  // fixed: the expected part is made at another moment
    // The content has its own title, so the "x" passed to create() must not appear. The ampersand
    // tests escaping in the body and in the core properties alike.
    const Json content = {{"title", "Q&A"}, {"sections", Json::array({{{"heading", "Intro"}, {"bullets", {"a"}}}})}};
    const Package p = MiniZip::readValidated(OfficeWordEngine::create(&content, "x", "Zorvy AI", env));
    std::vector<std::string> names;
    for (const auto& [name, data] : p) names.push_back(name);
    // The names are in byte order: "[" comes before "_", and "_" before the lower-case letters. A
    // new document has no header or footer part; set_header and set_footer add those.
    EXPECT_EQ(names, (std::vector<std::string>{"[Content_Types].xml", "_rels/.rels", "docProps/app.xml",
                                               "docProps/core.xml", "word/_rels/document.xml.rels", "word/document.xml",
                                               "word/numbering.xml", "word/settings.xml", "word/styles.xml"}));
    // The title is centred, a heading without a level becomes Heading1, and the bullet points to
    // list 1 of numbering.xml. The reference to the list is a bare number, so it must agree with
    // the numbering part compared below.
    EXPECT_EQ(p.at("word/document.xml"),
              kDocOpen +
                  R"(<w:p><w:pPr><w:pStyle w:val="Title"/><w:jc w:val="center"/></w:pPr><w:r><w:t xml:space="preserve">Q&amp;A</w:t></w:r></w:p>)"
                  R"(<w:p><w:pPr><w:pStyle w:val="Heading1"/></w:pPr><w:r><w:t xml:space="preserve">Intro</w:t></w:r></w:p>)"
                  R"(<w:p><w:pPr><w:pStyle w:val="ListParagraph"/><w:numPr><w:ilvl w:val="0"/><w:numId w:val="1"/></w:numPr></w:pPr><w:r><w:t xml:space="preserve">a</w:t></w:r></w:p>)"
                  R"(<w:sectPr><w:pgSz w:w="12240" w:h="15840"/><w:pgMar w:top="1080" w:right="1080" w:bottom="1080" w:left="1080" w:header="720" w:footer="720" w:gutter="0"/><w:cols w:space="720"/><w:docGrid w:linePitch="360"/></w:sectPr>)" +
                  kDocClose);
    // create() uses rId1 to rId3. The header and footer edits add relationships under ids of their
    // own, rIdZorvyHead and rIdZorvyFoot, which cannot clash with these.
    EXPECT_EQ(p.at("word/_rels/document.xml.rels"),
              kDecl + R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
                      R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>)"
                      R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/numbering" Target="numbering.xml"/>)"
                      R"(<Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/settings" Target="settings.xml"/>)"
                      "</Relationships>");
    EXPECT_EQ(p.at("word/settings.xml"),
              kDecl + R"(<w:settings xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:zoom w:percent="100"/><w:defaultTabStop w:val="720"/><w:characterSpacingControl w:val="doNotCompress"/><w:compat/><w:decimalSymbol w:val="."/><w:listSeparator w:val=","/></w:settings>)");
    // w:num 1 leads to the bullet definition and w:num 2 to the decimal one. Appended lists use
    // the same two numbers without touching this part, so swapping them would turn bullets into
    // numbers in the append commands as well.
    EXPECT_EQ(p.at("word/numbering.xml"),
              kDecl + "<w:numbering xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">\n  " +
                  R"(<w:abstractNum w:abstractNumId="0"><w:multiLevelType w:val="singleLevel"/><w:lvl w:ilvl="0"><w:start w:val="1"/><w:numFmt w:val="bullet"/><w:lvlText w:val="•"/><w:lvlJc w:val="left"/><w:pPr><w:tabs><w:tab w:val="num" w:pos="720"/></w:tabs><w:ind w:left="720" w:hanging="360"/></w:pPr><w:rPr><w:rFonts w:ascii="Arial" w:hAnsi="Arial"/></w:rPr></w:lvl></w:abstractNum>)" +
                  "\n  " +
                  R"(<w:abstractNum w:abstractNumId="1"><w:multiLevelType w:val="singleLevel"/><w:lvl w:ilvl="0"><w:start w:val="1"/><w:numFmt w:val="decimal"/><w:lvlText w:val="%1."/><w:lvlJc w:val="left"/><w:pPr><w:tabs><w:tab w:val="num" w:pos="720"/></w:tabs><w:ind w:left="720" w:hanging="360"/></w:pPr></w:lvl></w:abstractNum>)" +
                  "\n  " + R"(<w:num w:numId="1"><w:abstractNumId w:val="0"/></w:num><w:num w:numId="2"><w:abstractNumId w:val="1"/></w:num>)" +
                  "\n</w:numbering>");
    // The expected part is built with the same environment as the document, so both take their
    // time from the one fixed clock.
    EXPECT_EQ(p.at("docProps/core.xml"), OfficeXML::zuvaProperties("Q&A", "Zorvy AI", env));
    EXPECT_EQ(p.at("docProps/app.xml"), OfficeXML::appProperties("Zorvy AI for Microsoft Word"));
    for (const auto& [name, data] : p) EXPECT_EQ(OfficeXML::wellFormednessError(data), std::nullopt) << name;
}

// Each case creates a document and compares its body alone, so the shared parts and the page setup
// stay out of the expected text. An empty body string means that the content gave no paragraph at
// all.
TEST(WordDocumentWriter, ContentShapesGiveTheseBodies) {
    struct Case {
        // The title is the fallback given to create(). The plain string and the null content
        // ignore their "F", while the empty object turns it into a Title paragraph; most other
        // cases pass an empty fallback to keep a title out of the body.
        Json content;
        std::string title;
        std::string body;
    };
    const std::string normal = R"(<w:p><w:pPr><w:pStyle w:val="Normal"/></w:pPr><w:r><w:t xml:space="preserve">)";
    const std::string end = "</w:t></w:r></w:p>";
    // Outside of sections, "\r" and "\n" each split a text, so "a\r\nb" gives three paragraphs
    // with an empty one in the middle. Inside a section a newline becomes a w:br within the same
    // paragraph, and each piece repeats the bold run properties. Level 7 is held to Heading3, and
    // a level may be the string "2". An unknown alignment is dropped, an empty style becomes
    // Normal, and a short row is filled with empty cells up to the widest row.
    const std::vector<Case> cases = {
        {"Hello\nWorld", "F", normal + "Hello" + end + normal + "World" + end},
        {nullptr, "F", normal + end},
        {Json::object(), "F",
         R"(<w:p><w:pPr><w:pStyle w:val="Title"/><w:jc w:val="center"/></w:pPr><w:r><w:t xml:space="preserve">F</w:t></w:r></w:p>)"},
        {{{"title", ""}, {"text", "a\r\nb"}}, "", normal + "a" + end + normal + end + normal + "b" + end},
        {{{"sections", Json::array({{{"type", "heading"}, {"text", "T"}, {"level", 7}}})}}, "",
         R"(<w:p><w:pPr><w:pStyle w:val="Heading3"/></w:pPr><w:r><w:t xml:space="preserve">T</w:t></w:r></w:p>)"},
        {{{"sections", Json::array({{{"heading", "H"}, {"level", "2"}, {"text", "ignored"}}})}}, "",
         R"(<w:p><w:pPr><w:pStyle w:val="Heading2"/></w:pPr><w:r><w:t xml:space="preserve">H</w:t></w:r></w:p>)"},
        {{{"sections", Json::array({{{"text", "x\n\ny"}, {"style", ""}, {"bold", true}, {"alignment", "Justify"}}})}}, "",
         R"(<w:p><w:pPr><w:pStyle w:val="Normal"/><w:jc w:val="both"/></w:pPr><w:r><w:rPr><w:b/></w:rPr><w:t xml:space="preserve">x</w:t></w:r><w:r><w:br/></w:r><w:r><w:rPr><w:b/></w:rPr><w:t xml:space="preserve"></w:t></w:r><w:r><w:br/></w:r><w:r><w:rPr><w:b/></w:rPr><w:t xml:space="preserve">y</w:t></w:r></w:p>)"},
        {{{"sections", Json::array({{{"text", "m"}, {"alignment", "middle"}, {"style", "A\"<"}}})}}, "",
         R"(<w:p><w:pPr><w:pStyle w:val="A&quot;&lt;"/></w:pPr><w:r><w:t xml:space="preserve">m</w:t></w:r></w:p>)"},
        {{{"sections", Json::array({{{"bullets", true}, {"items", {"i"}}}})}}, "", ""},
        {{{"sections", Json::array({{{"rows", {{"a"}, {"b", "c", "d"}}}}})}}, "",
         OfficeWordEngine::tableXML({}, {{"a", "", ""}, {"b", "c", "d"}})},
        {{{"sections", "not an array"}}, "", ""},
    };
    // The body is compared as a whole, so an extra empty paragraph fails a case as surely as a
    // missing one.
    for (const Case& c : cases) {
        EXPECT_EQ(wordDocBody(wordCreated(c.content, c.title)), c.body) << c.content.dump();
    }
}

// A section may carry several kinds of content at once, and the order of the blocks is fixed by
// the engine: heading, paragraphs, bullets, numbered items, table, page break. The plain text "T"
// gives no block here, because the section has a heading.
TEST(WordDocumentWriter, OneSectionWithEveryKindInOrder) {
    const Json section = {{"heading", "H"}, {"text", "T"}, {"paragraphs", {"a", "b"}}, {"bullets", {"u"}},
                          {"numbered", {"n"}}, {"headers", {"h1"}}, {"rows", {{1, nullptr}}}, {"page_break", true}};
    const auto blocks = OfficeWordEngine::blocks(section);
    // One heading, two paragraphs, one bullet, one numbered item, one table and one page break
    // make seven. A wrong count has to stop the test, since the lines below index into the vector.
    ASSERT_EQ(blocks.size(), 7u);
    EXPECT_EQ(blocks[0].style, "Heading1");
    EXPECT_EQ(blocks[1].text, "a");
    EXPECT_EQ(blocks[2].text, "b");
    // A bullet and a numbered item are told apart by this flag, which later decides between list 1
    // and list 2.
    EXPECT_FALSE(blocks[3].numbered);
    EXPECT_TRUE(blocks[4].numbered);
    EXPECT_EQ(blocks[5].headers, std::vector<std::string>{"h1"});
    // Cells are turned into strings while the blocks are built: the number 1 becomes "1" and null
    // becomes an empty cell.
    EXPECT_EQ(blocks[5].rows, (std::vector<std::vector<std::string>>{{"1", ""}}));
    EXPECT_EQ(blocks[6].kind, OfficeWordEngine::Block::Kind::pageBreak);
    const std::string table = OfficeWordEngine::blockXML(blocks[5]);
    // The grid follows the widest row. There is one header but the data row has two cells, so two
    // columns are expected.
    EXPECT_NE(table.find(R"(<w:gridCol w:w="2400"/><w:gridCol w:w="2400"/></w:tblGrid>)"), std::string::npos);
    // Cells of the header row are shaded and bold, though the paragraph in them keeps the Normal
    // style.
    EXPECT_NE(table.find(R"(<w:shd w:fill="D9EAF7"/></w:tcPr><w:p><w:pPr><w:pStyle w:val="Normal"/></w:pPr><w:r><w:rPr><w:b/></w:rPr><w:t xml:space="preserve">h1</w:t>)"),
              std::string::npos);
}

TEST(WordDocumentReader, LinesOfParagraphsBreaksCellsAndTextBoxes) {
    // The text box stands in the middle of its paragraph, so a paragraph ends inside another one.
    // A reader that stopped at the first closing w:p would lose "after".
    const std::string textBox =
        R"(<w:p><w:r><w:t>before </w:t></w:r><w:r><w:pict><v:textbox><w:txbxContent><w:p><w:r><w:t>inside</w:t></w:r></w:p></w:txbxContent></v:textbox></w:pict></w:r><w:r><w:t>after</w:t></w:r></w:p>)";
    const Package p = packageWithBody(para("A") + "<w:p/><w:p></w:p>" + R"(<w:p><w:r><w:br w:type="page"/></w:r></w:p>)" +
                                      OfficeWordEngine::tableXML({}, {{"x", "y"}}) + textBox + para("a &amp; b") + kSect);
    // The two empty paragraphs and the page break together leave a single blank line between A and
    // x. Each table cell gets its own line, and the text box comes after the full text of the
    // paragraph around it, not at the place where it is anchored.
    EXPECT_EQ(OfficeWordEngine::read(p, "/f.docx"), "A\n\nx\ny\nbefore after\ninside\na & b");
    try {
        // A package without a document part is refused with an OfficeError that names the path
        // passed in. The path serves only for the message here, as no such file is opened by the
        // test.
        OfficeWordEngine::read(Package{}, "/tmp/f.docx");
        FAIL();
    } catch (const OfficeTools::OfficeError& e) {
        EXPECT_STREQ(e.what(), "Could not read Office document: /tmp/f.docx");
    }
}

// Six edits go to one file in turn, and the final body must be the old one followed by the new
// paragraphs in the order of the calls.
TEST(WordDocumentEdits, AppendCommandsGoBeforeTheBodySectionAndKeepOtherParts) {
    testing::TempDir dir;
    const Json content = {{"title", "T"}};
    testing::writeFile(dir.path() / "a.docx", OfficeWordEngine::create(&content, "T", "Zorvy AI"));
    const auto path = dir.path() / "a.docx";
    const Package before = readPackage(path);
    OfficeWordEngine::edit(path, "append_paragraph", {{"text", "p1"}});
    // A level above the range is held to 3, while one that is not a number falls back to 1, so
    // these two calls give Heading3 and Heading1.
    OfficeWordEngine::edit(path, "append_heading", {{"text", "h"}, {"level", 5}});
    OfficeWordEngine::edit(path, "append_heading", {{"text", "h"}, {"level", "x"}});
    // Both calls point to list 2 and not to a new list, so word processors count n1 and n2 as one
    // sequence.
    OfficeWordEngine::edit(path, "append_numbered", {{"items", {"n1"}}});
    OfficeWordEngine::edit(path, "append_numbered", {{"items", {"n2"}}});
    // The arguments hold the command's own name as well. It must not be taken for content, and the
    // expected body has no trace of it.
    OfficeWordEngine::edit(path, "append_section",
                           {{"command", "append_section"}, {"heading", "S"}, {"bullets", {"b1", "b2"}}, {"page_break", true}});
    const Package after = readPackage(path);
    // Appending changes the document part only; the styles and lists it refers to are already
    // there from create().
    for (const auto& [name, data] : before)
        if (name != "word/document.xml") EXPECT_EQ(after.at(name), data) << name;
    const std::string body = wordDocBody(after);
    // Starting from the old body shows that nothing before the insertion point was altered, and
    // wordDocBody ends at the section properties, so content placed after them would be missing
    // from the comparison.
    EXPECT_EQ(body, wordDocBody(before) + OfficeWordEngine::paragraphXML("p1", "Normal", false, false, "") +
                        OfficeWordEngine::paragraphXML("h", "Heading3", false, false, "") +
                        OfficeWordEngine::paragraphXML("h", "Heading1", false, false, "") +
                        OfficeWordEngine::paragraphXML("n1", "ListParagraph", false, false, "", 2) +
                        OfficeWordEngine::paragraphXML("n2", "ListParagraph", false, false, "", 2) +
                        OfficeWordEngine::paragraphXML("S", "Heading1", false, false, "") +
                        OfficeWordEngine::paragraphXML("b1", "ListParagraph", false, false, "", 1) +
                        OfficeWordEngine::paragraphXML("b2", "ListParagraph", false, false, "", 1) +
                        R"(<w:p><w:r><w:br w:type="page"/></w:r></w:p>)");
}

// A refused edit must throw with the exact message and leave the file byte for byte as it was.
// This means that the engine has to find out that it cannot do a command before it writes
// anything.
TEST(WordDocumentEdits, RefusalsLeaveTheFileAsItWas) {
    testing::TempDir dir;
    const auto path = writePackage(dir, packageWithBody(para("Hello") + para("split ") + kSect));
    Package bodiless = packageWithBody("");
    // With neither section properties nor a closing w:body there is no place to insert content or
    // a header reference, so appends, page breaks, headers and footers share one message.
    bodiless["word/document.xml"] = kDecl + "<w:document xmlns:w=\"x\"><w:p/></w:document>";
    const auto noBody = writePackage(dir, bodiless, "nobody.docx");
    struct Case {
        std::filesystem::path file;
        std::string command;
        Json args;
        std::string message;
    };
    const std::string noBodyMessage = "The Word document has no body (neither section properties nor </w:body>) to change.";
    // The first file has paragraphs 0 and 1, so index 2 is the first one past the end. Matching is
    // case-sensitive both in replace_text and in delete_paragraph, which is why "hello" does not
    // find "Hello". An append_section that holds nothing but its command name counts as empty.
    const std::vector<Case> cases = {
        {path, "append_bullets", {{"items", Json::array()}}, "List editing requires non-empty items."},
        {path, "append_table", Json::object(), "append_table requires headers or rows."},
        {path, "append_section", {{"command", "append_section"}}, "append_section has no content."},
        {path, "replace_text", {{"new_text", "x"}}, "replace_text requires old_text."},
        {path, "replace_text", {{"old_text", "split Hello"}}, "The exact Word text was not found; it may be split across formatted runs."},
        {path, "replace_text", {{"old_text", "hello"}}, "The exact Word text was not found; it may be split across formatted runs."},
        {path, "delete_paragraph", {{"index", 2}}, "delete_paragraph requires a valid zero-based index or a non-empty matching text."},
        {path, "delete_paragraph", {{"match", "hello"}}, "delete_paragraph requires a valid zero-based index or a non-empty matching text."},
        {path, "rename", Json::object(),
         "Unsupported Word command: rename. Use append_paragraph, append_heading, append_bullets, append_numbered, "
         "append_table, append_section, page_break, replace_text, delete_paragraph, set_header, set_footer, or set_properties."},
        {noBody, "append_paragraph", {{"text", "x"}}, noBodyMessage},
        {noBody, "page_break", Json::object(), noBodyMessage},
        {noBody, "set_header", {{"text", "x"}}, noBodyMessage},
        {noBody, "set_footer", {{"text", "x"}}, noBodyMessage},
    };
    for (const Case& c : cases) {
        // The bytes are taken again for each case, as the cases share two files.
        const std::string bytes = testing::readFile(c.file);
        EXPECT_EQ(wordEditError(c.file, c.command, c.args), c.message) << c.command << " " << c.args.dump();
        EXPECT_EQ(testing::readFile(c.file), bytes) << c.command;
    }
}

// Matching respects entities: a search for "amp" must not hit the inside of an escaped ampersand,
// or the replacement would break the XML. The digits of a numeric reference are out of reach for
// the same reason.
TEST(WordDocumentEdits, ReplaceTextCountsWholeOccurrencesOutsideEntities) {
    struct Case {
        std::string inner, oldText, newText, result;
        // Counts the occurrences in one copy of the inner text, while the document below holds two
        // copies.
        int count;
    };
    // The old text is compared in escaped form, so "&" finds "&amp;" and "<y>" finds its escaped
    // spelling. In "&amp;amp" only the trailing letters match, giving "&amp;Z". Occurrences are
    // taken from the left and do not overlap: in "aaa" the first two letters become "b" and the
    // last "a" stays, with a count of 1.
    const std::vector<Case> cases = {
        {"a &amp; b", "amp", "x", "a &amp; b", 0},
        {"a &amp; b", "&", "and", "a and b", 1},
        {"x &lt;y&gt;", "<y>", "z", "x z", 1},
        {"&amp;amp", "amp", "Z", "&amp;Z", 1},
        {"it's", "it's", "its", "it's", 0},
        {"it&apos;s", "it's", "its", "its", 1},
        {"&#233;t&#233;", "233", "1", "&#233;t&#233;", 0},
        {"one one", "one", "1", "1 1", 2},
        {"aaa", "aa", "b", "ba", 1},
    };
    for (const Case& c : cases) {
        // The text stands once in a plain w:t and once in a w:t with an attribute, so both forms
        // of the opening tag must be recognised. They have no paragraph around them and still do
        // not join: "aaa" twice gives "ba" twice.
        const std::string doc = "<w:t>" + c.inner + "</w:t><w:t xml:space=\"preserve\">" + c.inner + "</w:t>";
        const auto r = OfficeWordEngine::replaceTextNodes(doc, c.oldText, c.newText);
        EXPECT_EQ(r.count, 2 * c.count) << c.inner << " / " << c.oldText;
        EXPECT_EQ(r.document, "<w:t>" + c.result + "</w:t><w:t xml:space=\"preserve\">" + c.result + "</w:t>") << c.inner;
    }
}

// The texts of one paragraph that only run markup separates read as one: an occurrence
// split over formatted runs is replaced, the new text standing where the old one began.
// Tabs, breaks, hyperlinks and paragraph ends keep texts apart.
TEST(WordDocumentEdits, ReplaceTextFindsTextSplitOverRuns) {
    // The second run is bold in the first case, to show that the text left over there keeps its
    // own formatting while the new text takes that of the first run.
    const std::string bold = "<w:r><w:rPr><w:b/></w:rPr>";
    struct Case {
        const char* label;
        std::string document, oldText, newText, result;
        int count;
    };
    // In the first case "yo" and "ur text" become "my" and " text". The rest now begins with a
    // space, so its w:t gains xml:space="preserve"; without it a word processor may drop the
    // space. Runs that lose all their text stay as empty w:t elements, which keeps the run
    // structure intact. In the seam case "&amp;" and "amp; b" show as "&amp; b" on the page, which
    // does not contain "& b", so nothing is replaced.
    const std::vector<Case> cases = {
        {"two runs", "<w:p><w:r><w:t>yo</w:t></w:r>" + bold + "<w:t>ur text</w:t></w:r></w:p>", "your", "my",
         "<w:p><w:r><w:t>my</w:t></w:r>" + bold + "<w:t xml:space=\"preserve\"> text</w:t></w:r></w:p>", 1},
        {"three runs", "<w:p><w:r><w:t>a</w:t></w:r><w:r><w:t>b</w:t></w:r><w:r><w:t>c</w:t></w:r></w:p>", "abc", "x",
         "<w:p><w:r><w:t>x</w:t></w:r><w:r><w:t></w:t></w:r><w:r><w:t></w:t></w:r></w:p>", 1},
        {"one in a run and one across two", "<w:p><w:r><w:t>ab a</w:t></w:r><w:r><w:t>b</w:t></w:r></w:p>", "ab", "Z",
         "<w:p><w:r><w:t>Z Z</w:t></w:r><w:r><w:t></w:t></w:r></w:p>", 2},
        {"a tab between", "<w:p><w:r><w:t>yo</w:t><w:tab/><w:t>ur</w:t></w:r></w:p>", "your", "my",
         "<w:p><w:r><w:t>yo</w:t><w:tab/><w:t>ur</w:t></w:r></w:p>", 0},
        {"a break between", "<w:p><w:r><w:t>yo</w:t><w:br/><w:t>ur</w:t></w:r></w:p>", "your", "my",
         "<w:p><w:r><w:t>yo</w:t><w:br/><w:t>ur</w:t></w:r></w:p>", 0},
        {"a hyperlink after", R"(<w:p><w:r><w:t>yo</w:t></w:r><w:hyperlink r:id="rId1"><w:r><w:t>ur</w:t></w:r></w:hyperlink></w:p>)",
         "your", "my", R"(<w:p><w:r><w:t>yo</w:t></w:r><w:hyperlink r:id="rId1"><w:r><w:t>ur</w:t></w:r></w:hyperlink></w:p>)", 0},
        {"two paragraphs", "<w:p><w:r><w:t>yo</w:t></w:r></w:p><w:p><w:r><w:t>ur</w:t></w:r></w:p>", "your", "my",
         "<w:p><w:r><w:t>yo</w:t></w:r></w:p><w:p><w:r><w:t>ur</w:t></w:r></w:p>", 0},
        {"an entity over the seam", "<w:p><w:r><w:t>a &amp;</w:t></w:r><w:r><w:t>amp; b</w:t></w:r></w:p>", "& b", "+",
         "<w:p><w:r><w:t>a &amp;</w:t></w:r><w:r><w:t>amp; b</w:t></w:r></w:p>", 0},
        {"an escaped text over the seam", "<w:p><w:r><w:t>Salt &amp;</w:t></w:r><w:r><w:t xml:space=\"preserve\"> pepper</w:t></w:r></w:p>",
         "& pepper", "and salt", "<w:p><w:r><w:t>Salt and salt</w:t></w:r><w:r><w:t xml:space=\"preserve\"></w:t></w:r></w:p>", 1},
    };
    // Cases with a count of 0 expect the document back unchanged, which also guards against half a
    // match being removed.
    for (const Case& c : cases) {
        const auto r = OfficeWordEngine::replaceTextNodes(c.document, c.oldText, c.newText);
        EXPECT_EQ(r.count, c.count) << c.label;
        // No document in these cases has an mc:Fallback copy.
        EXPECT_EQ(r.hidden, 0) << c.label;
        EXPECT_EQ(r.document, c.result) << c.label;
    }
}

// replace_text says how many occurrences it replaced; a text box's fallback copy
// (mc:Fallback) is changed with the text box but not counted, and a text that stands only
// there is refused, the file kept.
TEST(WordDocumentEdits, ReplaceTextCountsWhatReadersShow) {
    testing::TempDir dir;
    // The words go into the XML as they are, so callers must pass text that needs no escaping.
    const auto box = [](const std::string& words) {
        return R"(<w:txbxContent><w:p><w:r><w:t>)" + words + "</w:t></w:r></w:p></w:txbxContent>";
    };
    // One text box stored twice with the same words: as a drawing in mc:Choice and as an older
    // w:pict in mc:Fallback. Readers show one of the two, so the user sees a single "boxed text".
    const std::string both = R"(<w:p><w:r><mc:AlternateContent xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006"><mc:Choice Requires="wps"><w:drawing>)" +
                             box("boxed text") + "</w:drawing></mc:Choice><mc:Fallback><w:pict>" + box("boxed text") +
                             "</w:pict></mc:Fallback></mc:AlternateContent></w:r></w:p>";
    // Here the drawing is empty and the words stand only in the fallback.
    const std::string fallbackOnly = R"(<w:p><w:r><mc:AlternateContent xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006"><mc:Choice Requires="wps"><w:drawing/></mc:Choice><mc:Fallback><w:pict>)" +
                                     box("old words") + "</w:pict></mc:Fallback></mc:AlternateContent></w:r></w:p>";
    // The lone "yo" in the first paragraph must not join with the next paragraph. In the second,
    // "yo" and "ur" form one occurrence and "your two" holds another, so the count is 2.
    const auto split = writePackage(dir, packageWithBody(para("yo") + "<w:p><w:r><w:t>yo</w:t></w:r><w:r><w:t>ur one, your two</w:t></w:r></w:p>" + kSect),
                                    "split.docx");
    EXPECT_EQ(OfficeWordEngine::edit(split, "replace_text", {{"old_text", "your"}, {"new_text", "my"}}), "2 occurrences replaced");
    EXPECT_EQ(OfficeWordEngine::read(readPackage(split), "f"), "yo\nmy one, my two");

    const auto boxed = writePackage(dir, packageWithBody(both + kSect), "boxed.docx");
    // Two copies change but the message counts one, in the singular.
    EXPECT_EQ(OfficeWordEngine::edit(boxed, "replace_text", {{"old_text", "boxed"}, {"new_text", "framed"}}), "1 occurrence replaced");
    const std::string document = readPackage(boxed).at("word/document.xml");
    // No "boxed" is left anywhere, so the drawing and the fallback copy still agree after the
    // edit.
    EXPECT_EQ(document.find("boxed"), std::string::npos);
    EXPECT_NE(document.find("<mc:Fallback><w:pict><w:txbxContent><w:p><w:r><w:t>framed text</w:t>"), std::string::npos);

    const auto hidden = writePackage(dir, packageWithBody(fallbackOnly + kSect), "hidden.docx");
    const std::string bytes = testing::readFile(hidden);
    // This message differs from the one for a text that is not found at all, so the caller can
    // tell that the words exist but are not shown.
    EXPECT_EQ(wordEditError(hidden, "replace_text", {{"old_text", "old"}, {"new_text", "new"}}),
              "The exact Word text stands only in the fallback copy of a text box (mc:Fallback), which word processors do not "
              "show; Zorvy did not change it.");
    EXPECT_EQ(testing::readFile(hidden), bytes);
}

// A paragraph may hold a text box with paragraphs of its own, so removal must run to the matching
// end tag. Stopping at the first one would leave the tail behind and break the XML.
TEST(WordDocumentEdits, DeleteParagraphRemovesTheTargetUpToItsOwnEnd) {
    testing::TempDir dir;
    // There is text before, inside and after the box, so a cut that ends too early leaves "tail"
    // in the result.
    const std::string textBox =
        R"(<w:p><w:r><w:t>box owner</w:t></w:r><w:r><w:pict><v:textbox xmlns:v="urn:schemas-microsoft-com:vml"><w:txbxContent><w:p><w:r><w:t>inside</w:t></w:r></w:p></w:txbxContent></v:textbox></w:pict></w:r><w:r><w:t>tail</w:t></w:r></w:p>)";
    struct Case {
        Json args;
        std::string remaining;
    };
    // The body begins with a self-closing paragraph, which counts as index 0. That makes "first"
    // index 1 and the paragraph with the text box index 2.
    const std::string body = "<w:p/>" + para("first") + textBox + para("last") + kSect;
    // An index may be a number or a string of digits. When it is not usable, as with -1, true or
    // 2.5, the match text decides instead; true must not pass for 1, nor may 2.5 be rounded down
    // to 2.
    const std::vector<Case> cases = {
        {{{"index", 0}}, para("first") + textBox + para("last")},
        {{{"index", "1"}}, "<w:p/>" + textBox + para("last")},
        {{{"index", 2}}, "<w:p/>" + para("first") + para("last")},
        {{{"match", "box owner"}}, "<w:p/>" + para("first") + para("last")},
        {{{"index", -1}, {"match", "last"}}, "<w:p/>" + para("first") + textBox},
        {{{"index", true}, {"match", "first"}}, "<w:p/>" + textBox + para("last")},
        {{{"index", 2.5}, {"match", "first"}}, "<w:p/>" + textBox + para("last")},
    };
    for (const Case& c : cases) {
        // Every case writes the full body to the same path again, so deletions do not add up.
        const auto path = writePackage(dir, packageWithBody(body));
        OfficeWordEngine::edit(path, "delete_paragraph", c.args);
        EXPECT_EQ(readPackage(path).at("word/document.xml"), kDocOpen + c.remaining + kSect + kDocClose) << c.args.dump();
    }
}

TEST(WordDocumentEdits, AppendGoesBeforeTheBodysOwnSectionInTwoSectionDocuments) {
    testing::TempDir dir;
    // The first section's properties are spelled exactly like kSect. Only their place inside a
    // paragraph tells them apart, so an edit that went for the first match would insert content
    // into the middle of this paragraph.
    const std::string first = R"(<w:p><w:pPr><w:sectPr><w:pgSz w:w="12240" w:h="15840"/></w:sectPr></w:pPr><w:r><w:t>one</w:t></w:r></w:p>)";
    const auto path = writePackage(dir, packageWithBody(first + para("two") + kSect));
    OfficeWordEngine::edit(path, "append_paragraph", {{"text", "three"}});
    EXPECT_EQ(readPackage(path).at("word/document.xml"),
              kDocOpen + first + para("two") + OfficeWordEngine::paragraphXML("three", "Normal", false, false, "") + kSect + kDocClose);
    // Without any section properties the content goes before </w:body>.
    const auto bare = writePackage(dir, packageWithBody(para("x")), "bare.docx");
    OfficeWordEngine::edit(bare, "page_break", Json::object());
    EXPECT_EQ(readPackage(bare).at("word/document.xml"),
              kDocOpen + para("x") + R"(<w:p><w:r><w:br w:type="page"/></w:r></w:p>)" + kDocClose);
}

// Setting a footer twice must replace its text without adding a second reference, relationship or
// content type. A header added afterwards must leave the footer in place.
TEST(WordDocumentEdits, FooterWithPageNumbersIsWiredInOnce) {
    testing::TempDir dir;
    const Json content = "x";
    testing::writeFile(dir.path() / "f.docx", OfficeWordEngine::create(&content, "T", "Zorvy AI"));
    const auto path = dir.path() / "f.docx";
    // The first call creates the part and its links; the second one finds them and only rewrites
    // the part, so "first" must be gone.
    OfficeWordEngine::edit(path, "set_footer", {{"text", "first"}, {"page_numbers", true}});
    OfficeWordEngine::edit(path, "set_footer", {{"text", "R&D"}, {"page_numbers", true}});
    // The page number request has no effect on a header: the expected header part below has no
    // PAGE field.
    OfficeWordEngine::edit(path, "set_header", {{"text", "Head"}, {"page_numbers", true}});
    const Package p = readPackage(path);
    const std::string& doc = p.at("word/document.xml");
    // References must come before the page size in section properties. The header was added last
    // but stands first, as a new reference goes to the very start of the element.
    EXPECT_NE(doc.find(R"(<w:sectPr><w:headerReference w:type="default" r:id="rIdZorvyHead"/><w:footerReference w:type="default" r:id="rIdZorvyFoot"/><w:pgSz)"),
              std::string::npos);
    // The "1" inside the PAGE field is only a stored result, which a word processor replaces with
    // the real page number when it lays out the page.
    EXPECT_EQ(p.at("word/footer1.xml"),
              kDecl + R"(<w:ftr xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:p><w:pPr><w:jc w:val="center"/></w:pPr><w:r><w:t xml:space="preserve">R&amp;D</w:t></w:r><w:r><w:t xml:space="preserve">  Page </w:t></w:r><w:fldSimple w:instr="PAGE"><w:r><w:t>1</w:t></w:r></w:fldSimple></w:p></w:ftr>)");
    EXPECT_EQ(p.at("word/header1.xml"),
              kDecl + R"(<w:hdr xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:p><w:pPr><w:jc w:val="center"/></w:pPr><w:r><w:t xml:space="preserve">Head</w:t></w:r></w:p></w:hdr>)");
    const auto count = [](const std::string& s, const std::string& needle) {
        int n = 0;
        for (auto at = s.find(needle); at != std::string::npos; at = s.find(needle, at + 1)) ++n;
        return n;
    };
    // A repeated id or content type entry would make the package invalid, so each of the places
    // that tie in the footer is counted, not just searched.
    EXPECT_EQ(count(doc, "rIdZorvyFoot"), 1);
    EXPECT_EQ(count(p.at("word/_rels/document.xml.rels"), R"(<Relationship Id="rIdZorvyFoot" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/footer" Target="footer1.xml"/>)"), 1);
    EXPECT_EQ(count(p.at("[Content_Types].xml"), R"(<Override PartName="/word/footer1.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.footer+xml"/>)"), 1);
    EXPECT_EQ(count(p.at("[Content_Types].xml"), "/word/header1.xml"), 1);
}

// Which part set_header writes depends on the default reference in the section: the part it names
// is overwritten, and if there is none a new part is added. A header for even pages is left alone
// in both cases.
TEST(WordDocumentEdits, HeaderGoesIntoThePartTheDefaultReferenceNames) {
    testing::TempDir dir;
    const std::string hdrType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/header";
    // The even header is listed first and owns header1.xml, so picking the first header
    // relationship or assuming the name header1.xml would hit the wrong part.
    const std::string rels = "<Relationship Id=\"rIdEven\" Type=\"" + hdrType + "\" Target=\"header1.xml\"/>" +
                             "<Relationship Id=\"rIdDef\" Type=\"" + hdrType + "\" Target=\"header2.xml\"/>";
    const std::string evenOnly = R"(<w:sectPr><w:headerReference w:type="even" r:id="rIdEven"/><w:pgSz w:w="1"/></w:sectPr>)";
    const std::string both = R"(<w:sectPr><w:headerReference w:type="even" r:id="rIdEven"/><w:headerReference w:type="default" r:id="rIdDef"/></w:sectPr>)";
    const std::string evenPart = kDecl + R"(<w:hdr xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:p/></w:hdr>)";

    // Both header parts start out equal, so any difference afterwards comes from the edit.
    Package withDefault = packageWithBody(para("x") + both, rels);
    withDefault["word/header1.xml"] = evenPart;
    withDefault["word/header2.xml"] = evenPart;
    auto path = writePackage(dir, withDefault);
    OfficeWordEngine::edit(path, "set_header", {{"text", "New"}});
    Package p = readPackage(path);
    EXPECT_EQ(p.at("word/header1.xml"), evenPart);
    EXPECT_NE(p.at("word/header2.xml").find(">New<"), std::string::npos);
    // The links were already complete, so the document and its relationships must stay unchanged
    // to the byte.
    EXPECT_EQ(p.at("word/document.xml"), withDefault.at("word/document.xml"));
    EXPECT_EQ(p.at("word/_rels/document.xml.rels"), withDefault.at("word/_rels/document.xml.rels"));

    // Only the even reference is present and header1.xml is taken, so the new default header is
    // stored as header2.xml.
    Package evenOnlyPackage = packageWithBody(para("x") + evenOnly, rels);
    evenOnlyPackage["word/header1.xml"] = evenPart;
    path = writePackage(dir, evenOnlyPackage, "even.docx");
    OfficeWordEngine::edit(path, "set_header", {{"text", "Default"}});
    p = readPackage(path);
    EXPECT_EQ(p.at("word/header1.xml"), evenPart);
    EXPECT_NE(p.at("word/header2.xml").find(">Default<"), std::string::npos);
    // The new default reference is put in front of the even one, which must survive; dropping it
    // would cut the even pages off from their header.
    EXPECT_NE(p.at("word/document.xml").find(R"(<w:sectPr><w:headerReference w:type="default" r:id="rIdZorvyHead"/><w:headerReference w:type="even")"),
              std::string::npos);
    // The id in the document and the target in the relationships have to agree, or the header
    // would not be found when the file is opened.
    EXPECT_NE(p.at("word/_rels/document.xml.rels").find(R"(Id="rIdZorvyHead" Type=")" + hdrType + R"(" Target="header2.xml")"),
              std::string::npos);
}

TEST(WordDocumentEdits, PropertiesAndValidParagraphIndex) {
    testing::TempDir dir;
    FakeEnvironment env;
    env.setNow(std::chrono::system_clock::from_time_t(1'800'000'000));  // fixed: the expected part is made at another moment
    // This package has no core properties part, so set_properties has to create it.
    const auto path = writePackage(dir, packageWithBody(para("x") + kSect));
    // A title that is a number is stored as its text, here "5". The fixed clock is passed in so
    // that the part can be compared whole.
    OfficeWordEngine::edit(path, "set_properties", {{"title", 5}}, env);
    EXPECT_EQ(readPackage(path).at("docProps/core.xml"), OfficeXML::zuvaProperties("5", "Zorvy AI", env));
    // Whole numbers pass even when stored as a floating point value, so 2.0 gives 2 but 2.5 gives
    // nothing. A string may have spaces around it and a plus sign, so " +4 " gives 4. Negative
    // numbers, booleans, null and other strings give no index. The function sees only the value,
    // so whether the paragraph exists has to be checked against the document elsewhere.
    const std::vector<std::pair<Json, std::optional<std::size_t>>> cases = {
        {0, 0}, {3, 3}, {-1, std::nullopt}, {true, std::nullopt}, {2.0, 2}, {2.5, std::nullopt},
        {" +4 ", 4}, {"-2", std::nullopt}, {"x", std::nullopt}, {"", std::nullopt}, {nullptr, std::nullopt}};
    for (const auto& [value, expected] : cases) EXPECT_EQ(OfficeWordEngine::validParagraphIndex(&value), expected) << value.dump();
}

// python-docx reads what we write and what we edit: paragraphs with styles, numbering,
// table cells, header and footer.
TEST(WordDocumentIndependentReader, PythonDocxReadsCreatedAndEditedFiles) {
    testing::TempDir dir;
    // The numbered item, the table and the ampersand each show up in the output below; the number
    // 1 in the row is read back as the string '1'.
    const Json content = {{"title", "Plan & Co"},
                          {"sections", Json::array({{{"heading", "Intro"}, {"numbered", {"one"}}},
                                                    {{"headers", {"K", "V"}}, {"rows", Json::array({Json::array({"a", 1})})}}})}};
    const auto path = dir.path() / "p.docx";
    testing::writeFile(path, OfficeWordEngine::create(&content, "x", "Zorvy AI"));
    // These edits build on each other in one file, so python-docx judges the sum of a list, a
    // replacement, a header and a footer.
    OfficeWordEngine::edit(path, "append_bullets", {{"items", {"b"}}});
    OfficeWordEngine::edit(path, "replace_text", {{"old_text", "&"}, {"new_text", "and"}});
    OfficeWordEngine::edit(path, "set_header", {{"text", "Top"}});
    OfficeWordEngine::edit(path, "set_footer", {{"text", "Bottom"}, {"page_numbers", true}});
    // For each paragraph the script prints the list number, or False when the paragraph has no
    // numbering. Paragraphs inside table cells are not part of d.paragraphs, which is why the
    // table is printed on its own.
    const std::string script = R"(
import sys, docx
d = docx.Document(sys.argv[1])
for p in d.paragraphs:
    num = p._p.pPr is not None and p._p.pPr.numPr is not None and p._p.pPr.numPr.numId.val
    print(p.style.name, '|', p.text, '|', num)
for t in d.tables:
    print([[c.text for c in r.cells] for r in t.rows])
s = d.sections[-1]
print('H', s.header.paragraphs[0].text)
print('F', s.footer.paragraphs[0].text)
)";
    const auto run = testing::runPython(script, {path.string()});
    // Python's own error text is shown on failure, and the comparison below would say little
    // without a finished run.
    ASSERT_EQ(run.status, 0) << run.output;
    // The list numbers 2 and 1 confirm the decimal and the bullet list of numbering.xml. The
    // footer line ends after "Page " because python-docx leaves out the runs inside a simple
    // field, so the stored page number does not appear.
    EXPECT_EQ(run.output,
              "Title | Plan and Co | False\nHeading 1 | Intro | False\nList Paragraph | one | 2\n"
              "List Paragraph | b | 1\n[['K', 'V'], ['a', '1']]\nH Top\nF Bottom  Page \n");
}

}  // namespace
}  // namespace zorvy::office
