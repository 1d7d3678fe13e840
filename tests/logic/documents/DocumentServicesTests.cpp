/*
 * Checks that the PDF engines plug into the file tool and work there from end to end. The first
 * test writes a PDF through the tool, then reads and searches it through the same context, so each
 * step relies on the file left by the one before. The second calls the engines and readers
 * directly and shows that PDF work succeeds while office documents are turned down.
 */
#include "documents/DocumentServices.h"

#include "files/FileToolExecutor.h"

#include "tools/ToolContractError.h"

#include "DocumentFixtures.h"
#include "logic/files/FilesTestSupport.h"

#include <gtest/gtest.h>

namespace zorvy::documents {
namespace {

using namespace zorvy::documents::testing;
using zorvy::files::FolderGrants;
using zorvy::files::testing::JournalTest;
using zorvy::files::testing::MemoryFolderStore;

class DocumentFileToolTest : public JournalTest {
protected:
    // The folder is granted to the same id, 1, that `grants` is built with; the file actions below
    // all work inside it.
    DocumentFileToolTest() { store.grantFolder(1, work.string()); }

    // Must stay above `grants`, because members are initialised in declaration order and `grants`
    // is built from it.
    MemoryFolderStore store;
    FolderGrants grants{store, 1, env};
};

TEST_F(DocumentFileToolTest, FileToolWritesAPdfWhoseTextItsOwnReadAndSearchFind) {
    PdfDocumentEngines engines;
    // The context takes the address of `engines`, which therefore has to outlive each action run
    // with it.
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
    // Asserted, not just expected, because the next line indexes the first match.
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
    // Only the start of the message is fixed, as rfind with position 0 is a prefix test. Creating
    // and editing report failure in their returned text, while exporting throws.
    EXPECT_TRUE(engines.createOffice(dir / "a.docx", "x").rfind("Could not", 0) == 0);
    EXPECT_FALSE(engines.editOffice(dir / "a.docx", Json::object()).rfind("Updated", 0) == 0);
    EXPECT_THROW(engines.exportOffice(dir / "a.docx", dir / "a.odt"), ToolContractError);
}

}  // namespace
}  // namespace zorvy::documents
