#include "documents/DocumentServices.h"

#include "files/FileToolExecutor.h"

#include "tools/ToolContractError.h"

#include "DocumentFixtures.h"
#include "logic/files/FilesTestSupport.h"

#include <gtest/gtest.h>

namespace zorvy::documents {
namespace {

using namespace zorvy::documents::testing;
using zorvy::files::FileAccessNotGrantedError;
using zorvy::files::FolderGrants;
using zorvy::files::PathResolver;
using zorvy::files::testing::JournalTest;
using zorvy::files::testing::MemoryFolderStore;

class OcrActionTest : public JournalTest {
protected:
    OcrActionTest() { store.grantFolder(1, work.string()); }

    Json run(const Json& arguments) { return executeOcrAction(ToolCall("ocr_action", arguments), resolver); }
    std::string error(const Json& arguments) {
        return zorvy::testing::errorText([&] { run(arguments); });
    }

    MemoryFolderStore store;
    FolderGrants grants{store, 1, env};
    PathResolver resolver{grants};
};

TEST_F(OcrActionTest, FollowupHoldsTheResolvedPathAndThePages) {
    writeWordsImage(work / "scan.png", "INVOICE 4721");
    const Json result = run({{"path", (work / "." / "scan.png").string()}});
    ASSERT_EQ(result.size(), 1u);
    const Json& followup = result.at("followup");
    EXPECT_EQ(followup.at("_kind"), "local_ocr");
    EXPECT_EQ(followup.at("path"), (work / "scan.png").string());
    ASSERT_EQ(followup.at("pages").size(), 1u);
    const Json& page = followup.at("pages")[0];
    EXPECT_EQ(page.at("page"), 1);
    EXPECT_NE(page.at("text").get<std::string>().find("INVOICE 4721"), std::string::npos);
    EXPECT_GT(page.at("confidence").get<double>(), 0.5);
}

TEST_F(OcrActionTest, ArgumentsOfTheWrongTypeAreIgnored) {
    writeWordsImage(work / "scan.png", "INVOICE");
    const std::string path = (work / "scan.png").string();
    // A language text that the table refuses shows that a non-array is not read at all.
    for (const Json& arguments : {Json{{"path", path}, {"languages", "klingon"}}, Json{{"path", path}, {"fast", "true"}},
                                  Json{{"path", path}, {"languages", {"", "en-US"}}, {"fast", true}}})
        EXPECT_EQ(run(arguments).at("followup").at("pages").size(), 1u) << arguments.dump();
    EXPECT_EQ(error({{"path", path}, {"languages", {"en", 7}}}), "Local OCR does not support the language `7`.");
}

TEST_F(OcrActionTest, PathsAreResolvedForReadingInsideTheGrantedFolders) {
    fs::create_directories(tmp.path() / "elsewhere");
    writeWordsImage(tmp.path() / "elsewhere" / "scan.png", "SECRET");
    try {
        run({{"path", (tmp.path() / "elsewhere" / "scan.png").string()}});
        ADD_FAILURE() << "read outside the granted folders";
    } catch (const FileAccessNotGrantedError& e) {
        EXPECT_EQ(e.folder(), (tmp.path() / "elsewhere").string());
    }
    EXPECT_EQ(error({{"path", "   "}}), "A file path is required");
    fs::create_symlink(tmp.path() / "elsewhere" / "scan.png", work / "link.png");
    EXPECT_THROW(run({{"path", (work / "link.png").string()}}), FileAccessNotGrantedError);
    EXPECT_EQ(error({{"path", (work / "photo.webp").string()}}), "Local OCR does not support .webp.");
}

TEST_F(OcrActionTest, FileToolWritesAPdfWhoseTextItsOwnReadAndSearchFind) {
    PdfDocumentEngines engines;
    const files::FileToolContext context{grants, journal, withPdfReader(), &engines};
    auto fileAction = [&](const Json& arguments) {
        return files::FileTools::executeFileTool(ToolCall("file_action", arguments), std::nullopt, {}, context);
    };
    const std::string path = (work / "minutes.pdf").string();
    const Json written = fileAction({{"operation", "write"}, {"path", path},
                                     {"content", "Meeting minutes\nBudget approved for Tashkent office"}});
    EXPECT_EQ(written.value("message", ""), "Created PDF `" + path + "`. You can undo this.") << written.dump();
    const Json read = fileAction({{"operation", "read"}, {"path", path}});
    EXPECT_EQ(read.at("followup").value("content", ""), "Meeting minutes\nBudget approved for Tashkent office")
        << read.dump();
    const Json found = fileAction({{"operation", "search_text"}, {"path", work.string()}, {"query", "Tashkent"}});
    ASSERT_EQ(found.at("followup").at("matches").size(), 1u) << found.dump();
    EXPECT_EQ(found.at("followup").at("matches")[0].at("path"), path);
}

TEST(PdfDocumentEngines, PdfHereOfficeElsewhere) {
    zorvy::testing::TempDir dir;
    PdfDocumentEngines engines;
    EXPECT_EQ(engines.writePDF(dir / "a.pdf", "Hello PDF"), "Created PDF `" + (dir / "a.pdf").string() + "`.");
    const auto readers = withPdfReader();
    ASSERT_TRUE(readers.readPDF);
    EXPECT_FALSE(readers.readOffice);
    EXPECT_EQ(readers.readPDF(dir / "a.pdf"), "Hello PDF");
    EXPECT_TRUE(engines.createOffice(dir / "a.docx", "x").rfind("Could not", 0) == 0);
    EXPECT_FALSE(engines.editOffice(dir / "a.docx", Json::object()).rfind("Updated", 0) == 0);
    EXPECT_THROW(engines.exportOffice(dir / "a.docx", dir / "a.odt"), ToolContractError);
}

}  // namespace
}  // namespace zorvy::documents
