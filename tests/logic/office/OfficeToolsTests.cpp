// The office facade: engine choice by extension, the conversion road for the other
// formats (over fake soffice programs) and the messages the file tool passes on.
#include "office/OfficeTools.h"

#include "logic/office/OfficeConversionTestSupport.h"
#include "office/MiniZip.h"
#include "office/OfficeWordEngine.h"

#include "TestSupport.h"
#include "common/Environment.h"

#include <gtest/gtest.h>

namespace zorvy::office {
namespace {

namespace fs = std::filesystem;
using conversiontest::kPresentationDestinations;
using conversiontest::kSpreadsheetDestinations;
using conversiontest::kWordDestinations;
using conversiontest::namesStartingWith;

// Drives the office facade through its public calls for creating, reading, editing and exporting,
// with a small script standing in for LibreOffice. The fixture keeps documents, scratch folders
// and the script inside one temporary directory, and passes their places on through a fake
// environment. A test that needs a conversion installs a script first, and may swap it midway,
// since the environment is consulted at call time. Create and edit report refusals in the returned
// text, while read and export throw, so the tests check the two pairs differently.
class OfficeFacadeTest : public ::testing::Test {
protected:
    OfficeFacadeTest() {
        // The folder must exist before it is named as TMPDIR. Keeping it apart from the documents
        // lets tests look for leftover scratch folders there.
        fs::create_directories(temp / "tmp");
        env.set("TMPDIR", (temp / "tmp").string());
        settings = conversiontest::fakeSettings(env);
    }
    // The body is shell code that can use $out and $stem for the output folder and the source name
    // without its extension. A later call takes the place of an earlier one.
    void useConverter(const std::string& body) {
        env.set("ZORVY_SOFFICE", conversiontest::writeConverter(temp / "bin", body).string());
    }
    // Turns the outcome into text that can be compared. A read that unexpectedly succeeds gives
    // "(read)", which matches none of the expected messages.
    std::string readError(const fs::path& file) {
        try {
            OfficeTools::readText(file, settings);
        } catch (const std::exception& error) {
            return error.what();
        }
        return "(read)";
    }

    testing::TempDir temp;
    FakeEnvironment env;
    LibreOfficeBridge::Settings settings;
};

// The phrase "Ship it" is the marker that later tests look for after creating, converting or
// editing this document.
const Json kDocument =
    Json{{"title", "Plan"},
         {"sections", Json::array({Json{{"heading", "Goals"}, {"paragraphs", Json::array({"Ship it"})}}})}};

TEST_F(OfficeFacadeTest, CreatesEachModernFormatWithItsEngine) {
    // Two things at once: the extension is matched regardless of case, and the missing folders
    // new/deep are created on the way.
    const fs::path xlsm = temp / "new" / "deep" / "report.XLSM";
    EXPECT_EQ(OfficeTools::create(xlsm, nullptr, settings),
              "Created Office document `" + xlsm.string() + "` with professional formatting.");
    const fs::path xlsx = temp / "report.xlsx";
    OfficeTools::create(xlsx, nullptr, settings);
    // The content types part tells the two workbook kinds apart: it mentions macroEnabled for
    // .xlsm and must not for .xlsx.
    const auto types = [](const fs::path& p) { return MiniZip::read(testing::readFile(p))["[Content_Types].xml"]; };
    EXPECT_NE(types(xlsm).find("macroEnabled"), std::string::npos);
    EXPECT_EQ(types(xlsx).find("macroEnabled"), std::string::npos);

    const fs::path docx = temp / "plan.docx";
    EXPECT_EQ(OfficeTools::create(docx, &kDocument, settings),
              "Created Office document `" + docx.string() + "` with professional formatting.");
    // Reading the file back shows that the given content reached the package, not just that a file
    // was made.
    EXPECT_NE(OfficeTools::readText(docx, settings).find("Ship it"), std::string::npos);
    const Json deck = Json{{"slides", Json::array({Json{{"title", "Hello deck"}}})}};
    const fs::path pptx = temp / "deck.pptx";
    OfficeTools::create(pptx, &deck, settings);
    EXPECT_NE(OfficeTools::readText(pptx, settings).find("Hello deck"), std::string::npos);
}

TEST_F(OfficeFacadeTest, CreateRefusesOtherFormatsAndWritesNothing) {
    // This script would succeed without producing anything. It is installed so that an unwanted
    // run could be noticed at the end of the test.
    useConverter("exit 0");
    struct Case {
        std::string name;
        std::string error;
    };
    // There are two kinds of refusal. The first three extensions are simply unsupported for
    // creation; the last three belong to a known family, so the message names that family and
    // lists the destinations it does have.
    const std::vector<Case> cases = {
        {"notes.txt", "Unsupported Office format: txt"},
        {"data.csv", "Unsupported Office format: csv"},
        {"paper.pdf", "Unsupported Office format: pdf"},
        {"notes.pages", std::string("Cannot export a word file to .pages on Linux. ") + kWordDestinations},
        {"budget.numbers",
         std::string("Cannot export a spreadsheet file to .numbers on Linux. ") + kSpreadsheetDestinations},
        {"deck.key", std::string("Cannot export a presentation file to .key on Linux. ") + kPresentationDestinations},
    };
    for (const auto& c : cases) {
        const fs::path target = temp / "out" / c.name;
        EXPECT_EQ(OfficeTools::create(target, &kDocument, settings),
                  "Could not create `" + target.string() + "`: " + c.error);
        // A refusal must come before anything is written, so neither the target nor a scratch
        // folder may remain.
        EXPECT_FALSE(fs::exists(target)) << c.name;
    }
    EXPECT_TRUE(namesStartingWith(temp / "tmp", "Zorvy-Office-Create-").empty());
    EXPECT_FALSE(fs::exists(temp / "bin" / "arguments.txt"));  // the converter never ran
}

TEST_F(OfficeFacadeTest, ReadingErrors) {
    testing::writeFile(temp / "broken.docx", "not a zip archive");
    testing::writeFile(temp / "notes.txt", "plain");
    // A folder with a .docx name exists but cannot be read as a file, and must give the same
    // message as a damaged or missing one.
    fs::create_directories(temp / "folder.docx");
    struct Case {
        fs::path file;
        std::string message;
    };
    const std::vector<Case> cases = {
        {temp / "broken.docx", "Could not read Office document: " + (temp / "broken.docx").string()},
        {temp / "missing.docx", "Could not read Office document: " + (temp / "missing.docx").string()},
        {temp / "folder.docx", "Could not read Office document: " + (temp / "folder.docx").string()},
        {temp / "notes.txt", "Unsupported Office format: txt"},
    };
    // The first three messages carry the full path, whereas an unsupported format is named by its
    // extension alone, even though notes.txt exists.
    for (const auto& c : cases) EXPECT_EQ(readError(c.file), c.message);
}

TEST_F(OfficeFacadeTest, OtherFormatsAreReadFromAConvertedCopy) {
    const fs::path docx = temp / "plan.docx";
    OfficeTools::create(docx, &kDocument, settings);
    // The script ignores the content of its source and delivers the document made above. Finding
    // "Ship it" therefore proves that the text came from the converted copy.
    useConverter("cp \"" + docx.string() + "\" \"$out/$stem.docx\"");
    // A package-style document is a folder; a legacy file is read as bytes first.
    fs::create_directories(temp / "Notes.pages" / "Data");
    testing::writeFile(temp / "old.doc", "\xD0\xCF\x11\xE0");
    for (const fs::path& file : {temp / "Notes.pages", temp / "old.doc"}) {
        EXPECT_NE(OfficeTools::readText(file, settings).find("Ship it"), std::string::npos) << file;
        // The scratch folder of each read has to be removed before the next one starts.
        EXPECT_TRUE(namesStartingWith(temp / "tmp", "Zorvy-Office-").empty());
    }
    // Now the conversion fails. What the script prints on its error stream must reach the caller
    // behind the fixed prefix, and the scratch folder must be removed on this path too.
    useConverter("echo 'source could not be loaded' >&2; exit 1");
    EXPECT_EQ(readError(temp / "old.doc"), "LibreOffice export failed: source could not be loaded");
    EXPECT_TRUE(namesStartingWith(temp / "tmp", "Zorvy-Office-").empty());
}

TEST_F(OfficeFacadeTest, EditNormalisesTheCommandAndAnswers) {
    const fs::path docx = temp / "plan.docx";
    OfficeTools::create(docx, &kDocument, settings);
    // The command is trimmed and lower-cased before use, so " Replace_Text \n" runs as
    // replace_text, and the answer shows that cleaned form.
    EXPECT_EQ(OfficeTools::edit(
                  docx, Json{{"command", " Replace_Text \n"}, {"old_text", "Ship"}, {"new_text", "Launch"}}, settings),
              "Updated `" + docx.string() + "` with replace_text: 1 occurrence replaced.");
    EXPECT_NE(OfficeTools::readText(docx, settings).find("Launch it"), std::string::npos);

    // Taken after the successful edit, so the comparison at the end covers only the refused ones.
    const std::string before = testing::readFile(docx);
    struct Case {
        fs::path file;
        Json arguments;
        std::string error;
    };
    testing::writeFile(temp / "deck.key", "k");
    testing::writeFile(temp / "old.doc", "d");
    // A missing command and a blank one count as the same mistake. The last two commands are
    // given, but their formats are refused, as editing does not go through a converted copy.
    const std::vector<Case> cases = {
        {docx, Json{{"old_text", "a"}}, "Office editing requires a command."},
        {docx, Json{{"command", "  "}}, "Office editing requires a command."},
        {temp / "deck.key", Json{{"command", "add_slide"}}, "Unsupported Office format: key"},
        {temp / "old.doc", Json{{"command", "replace_text"}}, "Unsupported Office format: doc"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OfficeTools::edit(c.file, c.arguments, settings),
                  "Could not update `" + c.file.string() + "`: " + c.error);
    EXPECT_EQ(testing::readFile(docx), before);
}

TEST_F(OfficeFacadeTest, ExportAnswersWithBothPaths) {
    const fs::path docx = temp / "plan.docx";
    OfficeTools::create(docx, &kDocument, settings);
    // In printf a doubled percent sign prints one, so the output file starts with %PDF-1.5.
    useConverter("printf '%%PDF-1.5' > \"$out/$stem.pdf\"");
    EXPECT_EQ(OfficeTools::exportFile(docx, temp / "plan.pdf", settings),
              "Exported `" + docx.string() + "` to `" + (temp / "plan.pdf").string() + "`.");
    // The script still writes only a .pdf, and asking for .doc ends in an exception instead of an
    // answer text.
    EXPECT_THROW(OfficeTools::exportFile(docx, temp / "plan.doc", settings), LibreOfficeBridge::BridgeError);
}

}  // namespace
}  // namespace zorvy::office
