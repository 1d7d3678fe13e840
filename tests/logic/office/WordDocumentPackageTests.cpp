// Every Word command on a package we wrote, on a hand-made package with a text box, an
// escaped ampersand, even and default headers and two sections, and on that package as
// LibreOffice re-saved it; the results open in python-docx and LibreOffice.
#include "office/OfficeWordEngine.h"

#include "office/OfficeXML.h"

#include "TestSupport.h"
#include "logic/office/OfficeLibreOfficeSupport.h"
#include "logic/office/PythonTestSupport.h"

#include <gtest/gtest.h>

namespace zorvy::office {
namespace {

// Runs each Word command of a table on three source packages and checks the outcome at several
// levels. For each pair of source and command the test writes a fresh copy, edits it in place,
// parses its XML parts and looks for a text in what read() returns. The copies stay in the temp
// directory under names made of label and command, so later checks can open a given result by
// name. At the end the whole list goes to python-docx and then, where it is installed, to
// LibreOffice.
struct WordCommandCase {
    std::string command;
    Json args;
    std::string textAfter;  // a line the read text holds afterwards ("" for none)
};

// The table is shared by all three sources, so each source must hold an ampersand for replace_text
// and a paragraph with Owner for delete_paragraph. A command whose effect does not show up in the
// read text has an empty textAfter.
const std::vector<WordCommandCase>& wordCommandCases() {
    static const std::vector<WordCommandCase> cases = {
        {"append_paragraph", {{"text", "Appended"}}, "Appended"},
        {"append_heading", {{"text", "Head"}, {"level", 2}}, "Head"},
        {"append_bullets", {{"items", {"b1", "b2"}}}, "b2"},
        {"append_numbered", {{"items", {"n1"}}}, "n1"},
        {"append_table", {{"headers", {"K"}}, {"rows", Json::array({Json::array({"v"})})}}, "v"},
        {"append_section", {{"heading", "Sec"}, {"paragraphs", {"p"}}}, "Sec"},
        {"page_break", Json::object(), ""},
        {"replace_text", {{"old_text", "&"}, {"new_text", "and"}}, "and"},
        {"delete_paragraph", {{"match", "Owner"}}, ""},
        {"set_header", {{"text", "New header"}}, ""},
        {"set_footer", {{"text", "Foot"}, {"page_numbers", true}}, ""},
        {"set_properties", {{"title", "T"}}, ""},
    };
    return cases;
}

std::filesystem::path wordFixture(const std::string& name) {
    return testing::sourceDir() / "tests/logic/office/fixtures" / name;
}

TEST(WordDocumentPackages, EveryCommandOnOursHandMadeAndLibreOfficeFiles) {
    testing::TempDir dir;
    // These two texts feed the replace_text and delete_paragraph cases; without them edit() would
    // throw on this source.
    const Json content = {{"title", "Ours"}, {"sections", Json::array({{{"text", "Salt & pepper"}}, {{"text", "Owner"}}})}};
    testing::writeFile(dir.path() / "ours.docx", OfficeWordEngine::create(&content, "x", "Zorvy AI"));
    const std::vector<std::pair<std::string, std::filesystem::path>> sources = {
        {"ours", dir.path() / "ours.docx"},
        {"hand", wordFixture("word-source.docx")},
        {"lo", wordFixture("libreoffice-word.docx")},
    };
    std::vector<std::filesystem::path> edited;
    for (const auto& [label, source] : sources) {
        // The source is read once and written anew for each command, so no command sees the result
        // of another. Three sources and twelve commands make 36 files.
        const std::string original = testing::readFile(source);
        for (const WordCommandCase& c : wordCommandCases()) {
            const auto path = dir.path() / (label + "-" + c.command + ".docx");
            testing::writeFile(path, original);
            // An exception ends the test here, because the checks below need an edited file.
            ASSERT_NO_THROW(OfficeWordEngine::edit(path, c.command, c.args)) << label << " " << c.command;
            const Package p = MiniZip::readValidated(testing::readFile(path));
            // Only XML and relationship parts are parsed; a package may also hold binary parts
            // such as images.
            for (const auto& [name, data] : p)
                if (name.ends_with(".xml") || name.ends_with(".rels"))
                    EXPECT_EQ(OfficeXML::wellFormednessError(data), std::nullopt) << label << " " << c.command << " " << name;
            const std::string text = OfficeWordEngine::read(p, path.string());
            if (!c.textAfter.empty()) EXPECT_NE(text.find(c.textAfter), std::string::npos) << label << " " << c.command << "\n" << text;
            if (c.command == "delete_paragraph") EXPECT_EQ(text.find("Owner"), std::string::npos) << label;
            // The word "and" alone could stand elsewhere in a source, so the whole phrase shows
            // that the ampersand itself was replaced.
            if (c.command == "replace_text") EXPECT_NE(text.find("Salt and pepper"), std::string::npos) << label;
            edited.push_back(path);
        }
    }

    // The header goes to the first section, which has none: a new header3.xml, while the
    // last section's even and default headers stay. Appended content lands before the
    // body's own section properties.
    const Package header = MiniZip::readValidated(testing::readFile(dir.path() / "hand-set_header.docx"));
    EXPECT_NE(header.at("word/header3.xml").find("New header"), std::string::npos);
    EXPECT_NE(header.at("word/header2.xml").find("Default header"), std::string::npos);
    EXPECT_NE(header.at("word/header1.xml").find("Even header"), std::string::npos);
    // Section properties inside a paragraph's w:pPr end an earlier section, so this match proves
    // that the reference went to the first section and not to the body's own.
    EXPECT_NE(header.at("word/document.xml").find(R"(<w:pPr><w:sectPr><w:headerReference w:type="default" r:id="rIdZorvyHead"/>)"),
              std::string::npos);
    const std::string appended =
        MiniZip::readValidated(testing::readFile(dir.path() / "hand-append_paragraph.docx")).at("word/document.xml");
    // A missing "Appended" gives npos, which would pass this line but fails the next one.
    EXPECT_LT(appended.find("End of part one"), appended.find("Appended"));
    // rfind takes the last section properties, since the first section has its own earlier in the
    // text.
    EXPECT_LT(appended.find("Appended"), appended.rfind("<w:sectPr>"));

    std::vector<std::string> args;
    for (const auto& p : edited) args.push_back(p.string());
    // The script touches styles, cell texts, headers and footers, because merely opening a file
    // would not resolve them. It prints its count only if no file raised an error.
    const auto run = testing::runPython(
        "import sys, docx\n"
        "for f in sys.argv[1:]:\n"
        "    d = docx.Document(f)\n"
        "    [p.style and p.style.name for p in d.paragraphs]; [[c.text for c in r.cells] for t in d.tables for r in t.rows]\n"
        "    [s.header.paragraphs and s.footer.paragraphs for s in d.sections]\n"
        "print('read', len(sys.argv) - 1)\n",
        args);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output, "read " + std::to_string(edited.size()) + "\n");

    // The skip comes after the Python checks, so these still run on a machine without LibreOffice.
    if (!testing::haveSoffice()) GTEST_SKIP() << "LibreOffice is not installed";
    EXPECT_EQ(testing::filesLibreOfficeCannotOpen(dir.path(), edited), std::vector<std::string>{});
}

}  // namespace
}  // namespace zorvy::office
