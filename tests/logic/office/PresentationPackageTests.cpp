// Every presentation command on a deck we wrote, on a hand-made deck whose slide list
// order differs from its part numbers, and on that deck as LibreOffice re-saved it; the
// results read back and open in LibreOffice.
#include "office/OfficePresentationEngine.h"

#include "office/OfficeXML.h"

#include "TestSupport.h"
#include "logic/office/OfficeLibreOfficeSupport.h"

#include <gtest/gtest.h>

namespace zorvy::office {
namespace {

// One command with its arguments, and a fragment the deck's text must contain afterwards.
struct DeckCommandCase {
    std::string command;
    Json args;
    std::string textAfter;
};

std::filesystem::path deckFixture(const std::string& name) {
    return testing::sourceDir() / "tests/logic/office/fixtures" / name;
}

// The hand-made deck is compared in full. For the re-saved one just the order of the three titles
// is checked, so other differences in its text do not fail the test.
TEST(PresentationPackages, HandMadeDeckReadsInListOrder) {
    const Package p = MiniZip::readValidated(testing::readFile(deckFixture("deck-source.pptx")));
    EXPECT_EQ(OfficePresentationEngine::read(p, "d"),
              "Slide 1\nFirst\nOne\n\nSlide 2\nSecond\nSalt & pepper\n\nSlide 3\nThird\nThree");
    const Package lo = MiniZip::readValidated(testing::readFile(deckFixture("libreoffice-deck.pptx")));
    const std::string text = OfficePresentationEngine::read(lo, "d");
    EXPECT_LT(text.find("First"), text.find("Second"));
    EXPECT_LT(text.find("Second"), text.find("Third"));
}

TEST(PresentationPackages, EveryCommandOnOursHandMadeAndLibreOfficeFiles) {
    testing::TempDir dir;
    // The titles and the "Salt & pepper" bullet match those of the hand-made deck, so one expected
    // fragment per command serves all three sources.
    const Json content = {{"title", "Ours"},
                          {"slides", Json::array({{{"title", "First"}, {"bullets", {"One"}}},
                                                  {{"title", "Second"}, {"bullets", {"Salt & pepper"}}},
                                                  {{"title", "Third"}, {"bullets", {"Three"}}}})}};
    testing::writeFile(dir.path() / "ours.pptx", OfficePresentationEngine::create(&content, "x", "Zorvy AI"));
    // Slide numbers in the fragments show where a slide ended up: the duplicate of slide 1 goes to
    // the end as slide 4, and deleting slide 2 moves Third up to its number.
    const std::vector<DeckCommandCase> cases = {
        {"add_slide", {{"title", "Added"}, {"bullets", {"a"}}, {"position", 2}}, "Slide 2\nAdded"},
        {"duplicate_slide", {{"slide", 1}}, "Slide 4\nFirst"},
        {"delete_slide", {{"slide", 2}}, "Slide 2\nThird"},
        {"move_slide", {{"from", 3}, {"to", 1}}, "Slide 1\nThird"},
        {"set_title", {{"slide", 1}, {"title", "Renamed"}}, "Slide 1\nRenamed"},
        {"set_body", {{"slide", 3}, {"bullets", {"New body"}}}, "New body"},
        {"replace_text", {{"old_text", "&"}, {"new_text", "and"}, {"slide", 2}}, "Salt and pepper"},
    };
    const std::vector<std::pair<std::string, std::filesystem::path>> sources = {
        {"ours", dir.path() / "ours.pptx"},
        {"hand", deckFixture("deck-source.pptx")},
        {"lo", deckFixture("libreoffice-deck.pptx")},
    };
    std::vector<std::filesystem::path> edited;
    for (const auto& [label, source] : sources) {
        const std::string original = testing::readFile(source);
        for (const DeckCommandCase& c : cases) {
            const auto path = dir.path() / (label + "-" + c.command + ".pptx");
            // Each command gets a fresh copy of the source, so no case sees the result of an
            // earlier one.
            testing::writeFile(path, original);
            std::string error;
            // The exception is turned into a string so that the assertion below can name the
            // source and the command that failed.
            try {
                OfficePresentationEngine::edit(path, c.command, c.args);
            } catch (const std::exception& e) {
                error = e.what();
            }
            ASSERT_EQ(error, "") << label << " " << c.command;
            const Package p = MiniZip::readValidated(testing::readFile(path));
            // Other parts, such as images, are not XML and are left out of the check.
            for (const auto& [name, data] : p)
                if (name.ends_with(".xml") || name.ends_with(".rels"))
                    EXPECT_EQ(OfficeXML::wellFormednessError(data), std::nullopt) << label << " " << c.command << " " << name;
            const std::string text = OfficePresentationEngine::read(p, path.string());
            EXPECT_NE(text.find(c.textAfter), std::string::npos) << label << " " << c.command << "\n" << text;
            edited.push_back(path);
        }
    }
    // The skip stands after the loop, so the edits are still checked in full on a machine without
    // LibreOffice.
    if (!testing::haveSoffice()) GTEST_SKIP() << "LibreOffice is not installed";
    // The unedited deck is opened too, which makes 3 sources times 7 commands plus 1, or 22 files.
    edited.push_back(dir.path() / "ours.pptx");
    EXPECT_EQ(testing::filesLibreOfficeCannotOpen(dir.path(), edited), std::vector<std::string>{});
}

}  // namespace
}  // namespace zorvy::office
