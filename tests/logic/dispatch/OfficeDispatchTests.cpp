// Each office function end to end with the families this build has: the model's call
// through the router, the file tool changing the file in a journalled transaction, and the
// undo that puts the old bytes back. The export runs over a fake soffice.
#include "dispatch/BuiltFamilies.h"
#include "logic/dispatch/DispatchTestSupport.h"
#include "office/MiniZip.h"
#include "office/OfficeFunctionRegistry.h"
#include "office/OfficeTools.h"
#include "office/SpreadsheetEngine.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace zorvy::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Holds one router, built from the families of this build, for a whole test; run(), env and the
// temp and work folders come from the base fixture. GoogleTest constructs a new fixture for each
// test, so no file or journal entry is carried over in these members.
class OfficeEndToEnd : public DispatchFixture {
protected:
    OfficeEndToEnd() : router(dispatch::builtToolFamilies()) {
        // The folder is created before TMPDIR names it, so code that takes its temporary folder
        // from this environment finds one that exists and stays inside the test's own tree.
        fs::create_directories(temp / "tmp");
        env.set("TMPDIR", (temp / "tmp").string());
    }

    // The model's call, routed and run as the runtime does.
    Json call(const std::string& name, const Json& arguments) {
        // The model names a function such as office_read, while the router hands back the one tool
        // office_action with rewritten arguments. The check on the name does not stop the test, so
        // a wrongly routed call still runs and shows its own result too.
        const ToolCall routed = router.validatedToolCall(Json{{"name", name}, {"arguments", arguments}});
        EXPECT_EQ(routed.name, "office_action");
        return run(routed.name, routed.arguments(), "please do it");
    }
    // The call names no file, so what it takes back depends on what was done last. Call it
    // straight after the change under test. A reply whose message is not text makes get throw,
    // which fails the test.
    std::string undo() { return run("file_action", Json{{"operation", "undo"}})["message"].get<std::string>(); }
    // Reads the file straight from disk through the office reader and not through the router, so
    // the checks on a change do not depend on office_read.
    std::string text(const fs::path& file) {
        office::LibreOfficeBridge::Settings settings;
        settings.environment = &env;
        return office::OfficeTools::readText(file, settings);
    }
    // Creating the file is a journalled change of its own. A test that edits or exports afterwards
    // and then undoes once takes back only that later step, and this document stays.
    fs::path document() {
        const fs::path file = work / "plan.docx";
        call("office_create_document",
             Json{{"path", file.string()},
                  {"title", "Plan"},
                  {"sections", Json::array({Json{{"heading", "Goals"}, {"paragraphs", Json::array({"Ship it"})}}})}});
        return file;
    }

    // True when a header part of the package holds `words`.
    static bool hasHeader(const fs::path& docx, const std::string& words) {
        // The call to rfind with position 0 is a starts-with test: word/header1.xml passes and
        // word/document.xml does not. The words are looked for in the raw part, so they must stand
        // there unbroken by markup.
        for (const auto& [name, data] : office::MiniZip::read(readFile(docx)))
            if (name.rfind("word/header", 0) == 0 && data.find(words) != std::string::npos) return true;
        return false;
    }

    ToolRouter router;
};

TEST_F(OfficeEndToEnd, CreateFunctionsWriteAFileTheUndoRemoves) {
    struct Case {
        std::string function;
        Json arguments;
        std::string file;
        std::string text;
    };
    // The arguments leave out the path, which the loop adds once the work folder is known. The
    // workbook row ["a", 1] is expected as "a\t1", because the reader puts a tab between cells.
    const std::vector<Case> cases = {
        {"office_create_document",
         Json{{"title", "Plan"}, {"sections", Json::array({Json{{"paragraphs", Json::array({"Ship it"})}}})}},
         "plan.docx", "Ship it"},
        {"office_create_workbook",
         Json{{"sheets", Json::array({Json{{"name", "Data"}, {"rows", Json::array({Json::array({"a", 1})})}}})}},
         "data.xlsx", "a\t1"},
        {"office_create_presentation",
         Json{{"title", "Deck"}, {"slides", Json::array({Json{{"title", "Hello deck"}}})}}, "deck.pptx", "Hello deck"},
    };
    for (const auto& c : cases) {
        Json arguments = c.arguments;
        arguments["path"] = (work / c.file).string();
        const Json result = call(c.function, arguments);
        EXPECT_EQ(result["message"], "Created Office document `" + (work / c.file).string() +
                                         "` with professional formatting. You can undo this.")
            << result.dump();
        EXPECT_THAT(text(work / c.file), HasSubstr(c.text));
        // A created file is journalled as a write, unlike the edits and exports below, which undo
        // under their own names. There were no old bytes to put back, so the undo has to remove
        // the file.
        EXPECT_THAT(undo(), StartsWith("Undid write"));
        EXPECT_FALSE(fs::exists(work / c.file)) << c.file;
    }
}

TEST_F(OfficeEndToEnd, ReadReturnsTheText) {
    const fs::path file = document();
    const Json result = call("office_read", Json{{"path", file.string()}});
    EXPECT_THAT(result["followup"].dump(), HasSubstr("Ship it"));
}

// Several cases share one file, which works because every case is undone before the next begins.
// The move_slide case, for example, always meets the slides in the order First, Second.
TEST_F(OfficeEndToEnd, EditFunctionsChangeTheFileAndUndoRestoresTheOldBytes) {
    const fs::path docx = document();
    const fs::path xlsx = work / "book.xlsx";
    call("office_create_workbook", Json{{"path", xlsx.string()}, {"sheets", Json::array({Json{{"name", "Sheet"}}})}});
    const fs::path pptx = work / "deck.pptx";
    call("office_create_presentation",
         Json{{"path", pptx.string()},
              {"title", "Deck"},
              {"slides", Json::array({Json{{"title", "First"}}, Json{{"title", "Second"}}})}});

    struct Case {
        std::string function;
        fs::path file;
        std::string command;
        Json parameters;
        // Runs between the edit and the undo, the only time the change is on disk. The lambdas
        // capture the local paths by reference, so the paths must outlive the table.
        std::function<void()> check;
    };
    // Slide positions count from 1: moving slide 1 to 2 turns First, Second into Second, First, so
    // Second must be found at the smaller offset.
    const std::vector<Case> cases = {
        {"office_edit_document", docx, "append_paragraph", Json{{"text", "Added line"}},
         [&] { EXPECT_THAT(text(docx), HasSubstr("Added line")); }},
        {"office_edit_document", docx, "set_header", Json{{"text", "Header words"}},
         [&] { EXPECT_TRUE(hasHeader(docx, "Header words")); }},
        {"office_edit_workbook", xlsx, "rename_sheet", Json{{"new_name", "Q4"}},
         [&] {
             EXPECT_EQ(office::OfficeSpreadsheetEngine::parseWorkbook(office::MiniZip::read(readFile(xlsx))).at(0).name,
                       "Q4");
         }},
        {"office_edit_presentation", pptx, "move_slide", Json{{"slide", 1}, {"to", 2}},
         [&] { EXPECT_LT(text(pptx).find("Second"), text(pptx).find("First")); }},
        {"office_edit_presentation", pptx, "add_slide",
         Json{{"title", "Third"}, {"body", "Body words"}}, [&] { EXPECT_THAT(text(pptx), HasSubstr("Body words")); }},
    };
    for (const auto& c : cases) {
        // The whole file is kept, not its text, so an undo that wrote an equal document in a
        // differently packed archive would fail.
        const std::string before = readFile(c.file);
        const Json result =
            call(c.function, Json{{"path", c.file.string()}, {"command", c.command}, {"parameters", c.parameters}});
        EXPECT_EQ(result["message"], "Updated `" + c.file.string() + "` with " + c.command + ". You can undo this.")
            << result.dump();
        c.check();
        EXPECT_THAT(undo(), StartsWith("Undid office_edit"));
        EXPECT_EQ(readFile(c.file), before) << c.command;
    }
}

TEST_F(OfficeEndToEnd, ExportPublishesTheConvertedFileTheUndoRemoves) {
    const fs::path docx = document();
    const fs::path script = temp / "bin" / "soffice";
    // The fake depends on the order of the arguments it is given: the tenth is the output folder
    // and the eleventh the source file. With plan.docx as source, basename and %.* leave plan, so
    // it writes plan.pdf in that folder. The braces matter, since the shell reads $10 as $1
    // followed by 0, and printf turns %% into a single percent sign.
    writeFile(script, "#!/bin/sh\nname=$(basename \"${11}\"); printf '%%PDF-1.4 fake' > \"${10}/${name%.*}.pdf\"\n");
    ::chmod(script.c_str(), 0755);
    env.set("ZORVY_SOFFICE", script.string());
    // The exports folder does not exist yet, so the export has to create it.
    const fs::path pdf = work / "exports" / "plan.pdf";
    const Json result = call("office_export", Json{{"path", docx.string()}, {"destination", pdf.string()}});
    EXPECT_EQ(result["message"], "Exported `" + docx.string() + "` to `" + pdf.string() + "`. You can undo this.")
        << result.dump();
    EXPECT_EQ(readFile(pdf), "%PDF-1.4 fake");
    EXPECT_THAT(undo(), StartsWith("Undid office_export"));
    EXPECT_FALSE(fs::exists(pdf));
    // The export made this folder, so its undo must remove it as well; deleting only the PDF would
    // leave an empty folder behind.
    EXPECT_FALSE(fs::exists(work / "exports"));
}

TEST(OfficePromptWiring, BuiltProvidersOfferTheOfficePrompt) {
    ToolPromptProviders providers;
    dispatch::addBuiltPromptProviders(providers);
    EXPECT_EQ(providers.toolsPrompt(ToolPromptFamily::office), office::OfficeFunctionRegistry::toolsPrompt());
    // With a request and a limit of 2 the prompt is cut down to the best matching functions, under
    // a heading of its own.
    const std::string ranked = providers.toolsPrompt(ToolPromptFamily::office, "make a spreadsheet budget", 2);
    EXPECT_THAT(ranked, StartsWith("OFFICE FUNCTIONS FOR THIS REQUEST:\n"));
    std::size_t blocks = 0;
    // Searching on from at + 1 keeps the same block from being found twice. The heading is not
    // counted, because its word FUNCTIONS is not followed by office_.
    for (std::size_t at = ranked.find("FUNCTION office_"); at != std::string::npos;
         at = ranked.find("FUNCTION office_", at + 1))
        ++blocks;
    EXPECT_EQ(blocks, 2u);
    EXPECT_THAT(providers.toolsPrompt(ToolPromptFamily::files),
                HasSubstr(office::OfficeFunctionRegistry::toolsPrompt()));
}

}  // namespace
}  // namespace zorvy::testing
