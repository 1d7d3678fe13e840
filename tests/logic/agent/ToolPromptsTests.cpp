/*
 * Checks which tool prompts are assembled for a request, in what order and with how large a limit
 * per family. Stub providers echo their name and the limit they receive, so an expected list such
 * as "office(2)" shows both the choice of family and its budget. The file, memory and workday
 * prompts are the real texts. An explicit selection maps to fixed prompts, while automatic mode
 * works from an activation record, either given directly or derived from the request text. The
 * fixed notes are pinned by length and by a few phrases.
 */
#include "agent/ToolPrompts.h"

#include "agent/MemoryFunctionRegistry.h"
#include "agent/RankedFunctionPromptProvider.h"
#include "agent/WorkdayFunctionRegistry.h"
#include "common/Text.h"
#include "files/FilePromptProviders.h"
#include "files/FileTools.h"

#include <gtest/gtest.h>

namespace zorvy {
namespace {

using F = ToolPromptFamily;
using S = ToolSelection;

// Answers "<name>" for the fixed prompt and "<name>(<limit>)" for a request prompt.
class RecordingProvider final : public ToolPromptProvider {
public:
    explicit RecordingProvider(std::string name) : name_(std::move(name)) {}
    std::string toolsPrompt() const override { return name_; }
    // The request text is ignored; the limit in the result tells a test that this overload was
    // used and with which budget.
    std::string toolsPrompt(std::string_view, int limit) const override {
        return name_ + "(" + std::to_string(limit) + ")";
    }

private:
    std::string name_;
};

// Combines a stub for each listed family with the real file prompt, which is added last and leaves
// the office and ocr stubs in place.
ToolPromptProviders allProviders() {
    ToolPromptProviders p;
    const std::pair<F, const char*> families[] = {
        {F::terminal, "terminal"},       {F::office, "office"},        {F::documentIntelligence, "ocr"},
        {F::telegramFunctions, "tgfn"},  {F::telegramCapabilities, "tgcap"}, {F::instagram, "instagram"},
        {F::microsoft, "microsoft"},     {F::gmail, "gmail"},          {F::googleDrive, "drive"},
        {F::calendar, "calendar"},       {F::reminders, "reminders"},  {F::quests, "quests"},
        {F::connectedApps, "connected"},
    };
    for (const auto& [family, name] : families) p.set(family, std::make_shared<RecordingProvider>(name));
    files::addFilePromptProviders(p);
    return p;
}

// Sizes are in bytes, and the line counts are pieces around "\n", so 13 pieces mean 12 line
// breaks. A deliberate edit to a note needs its numbers changed here as well.
TEST(ToolPromptsNotes, FixedTextsHaveTheirLengths) {
    EXPECT_EQ(ToolPrompts::capabilitiesNote().size(), 946u);
    EXPECT_EQ(text::split(ToolPrompts::capabilitiesNote(), "\n").size(), 13u);
    EXPECT_EQ(ToolPrompts::continuationNote().size(), 687u);
    EXPECT_EQ(text::split(ToolPrompts::continuationNote(), "\n").size(), 9u);
    EXPECT_EQ(ToolPrompts::delegatedContentContinuationNote().size(), 534u);
    EXPECT_EQ(text::split(ToolPrompts::delegatedContentContinuationNote(), "\n").size(), 7u);
    for (const std::string* note : {&ToolPrompts::capabilitiesNote(), &ToolPrompts::continuationNote(),
                                    &ToolPrompts::delegatedContentContinuationNote()})
        EXPECT_NE(note->back(), '\n');
}

TEST(ToolPromptsNotes, RepairInstruction) {
    // With an empty request the instruction ends right after its last heading, which makes this
    // string the exact prefix of every repaired one.
    const std::string empty = ToolPrompts::toolJSONRepairInstruction("");
    EXPECT_EQ(empty.size(), 1102u);
    EXPECT_TRUE(text::endsWith(empty, "\nOriginal user request:\n"));
    EXPECT_EQ(empty.find("RERIZ_ODODI_TOOL:"), 257u);
    // "Output exactly one " has 19 characters and the marker with its colon has 17, so these two
    // checks cover the text directly on either side of the marker at 257.
    EXPECT_EQ(empty.substr(257 - 19, 19), "Output exactly one ");
    EXPECT_EQ(empty.substr(257 + 17, 21), " line followed by one");

    // The line break, indentation and quotes must arrive unescaped and untrimmed.
    const std::string request = "make a budget.xlsx\n  with \"rows\"";
    const std::string repaired = ToolPrompts::toolJSONRepairInstruction(request);
    EXPECT_EQ(repaired, empty + request);
    EXPECT_NE(repaired.find("\"Use when\" rule match the original request"), std::string::npos);
    EXPECT_NE(repaired.find("`overwrite_existing` unless"), std::string::npos);
}

TEST(ToolPromptsExplicit, OneTextPerSelection) {
    const auto p = allProviders();
    EXPECT_TRUE(ToolPrompts::toolPrompts(S::automatic, p).empty());
    // Expected texts carry no limit in brackets, so an explicit selection uses the fixed prompt.
    // Telegram gives only its capabilities text here, while automatic mode adds the functions text
    // too.
    const std::pair<S, const char*> rows[] = {
        {S::terminal, "terminal"}, {S::telegram, "tgcap"},     {S::instagram, "instagram"},
        {S::gmail, "gmail"},       {S::google, "drive"},       {S::calendar, "calendar"},
        {S::reminders, "reminders"}, {S::quests, "quests"},    {S::slack, "connected"},
        {S::discord, "connected"}, {S::x, "connected"},
    };
    for (const auto& [selection, expected] : rows)
        EXPECT_EQ(ToolPrompts::toolPrompts(selection, p), (std::vector<std::string>{expected}))
            << ToolSelections::rawValue(selection);
    EXPECT_EQ(ToolPrompts::toolPrompts(S::x, p), ToolPrompts::toolPrompts(S::slack, p));
    // Files yields one string, not two: the file prompt and the office prompt joined by a blank
    // line.
    EXPECT_EQ(ToolPrompts::toolPrompts(S::files, p),
              (std::vector<std::string>{files::FileTools::fileSystemToolsPrompt() + "\n\noffice"}));

    // Families not built yet contribute nothing; the file prompt stands alone.
    ToolPromptProviders onlyFiles;
    files::addFilePromptProviders(onlyFiles);
    EXPECT_TRUE(ToolPrompts::toolPrompts(S::terminal, onlyFiles).empty());
    // Without an office provider the separator disappears along with the text.
    EXPECT_EQ(ToolPrompts::toolPrompts(S::files, onlyFiles),
              (std::vector<std::string>{files::FileTools::fileSystemToolsPrompt()}));
}

TEST(ToolPromptsAuto, BudgetTable) {
    // Count of active items → budget: 0 and 1 give 15, then 7, 5, 3, 3, 2, 2, and 2 above 7.
    const int expected[] = {15, 15, 7, 5, 3, 3, 2, 2, 2, 2};
    for (int count = 0; count <= 9; ++count) {
        AutoCapabilityActivation a;
        bool* flags[] = {&a.memory, &a.workday, &a.microsoft, &a.ocr, &a.office, &a.fileSystem, &a.telegram,
                         &a.instagram};
        // There are eight flags, so a count of nine needs the selections below for its last item.
        for (int i = 0; i < count && i < 8; ++i) *flags[i] = true;
        if (count > 8) a.selections = {S::slack, S::discord, S::x};  // the three count once
        EXPECT_EQ(ToolPrompts::budgetPerFamily(a), expected[count]) << count;
    }
    AutoCapabilityActivation selections;
    selections.selections = {S::terminal, S::gmail, S::google, S::calendar, S::reminders, S::quests, S::files,
                             S::telegram, S::instagram};
    EXPECT_EQ(ToolPrompts::budgetPerFamily(selections), 2);  // six selections count, files/telegram/instagram not
    // Only terminal and gmail count here: 15 / 2 gives 7, where four counted items would give 3.
    selections.selections = {S::terminal, S::gmail, S::files, S::telegram};
    EXPECT_EQ(ToolPrompts::budgetPerFamily(selections), 7);
}

TEST(ToolPromptsAuto, OneActiveTelegramItem) {
    // One Telegram request brings two prompts, functions before capabilities. Their limits of 6
    // and 7 both stay under the 15 that the table gives for a single item.
    const auto prompts = ToolPrompts::autoToolPrompts("send it to Anna", allProviders());
    EXPECT_EQ(prompts, (std::vector<std::string>{"tgfn(6)", "tgcap(7)"}));
}

TEST(ToolPromptsAuto, EveryRowInOrderWithNineItems) {
    AutoCapabilityActivation a;
    // Telegram is set both as a flag and as a selection, yet each of its two prompts appears once.
    // With this many active items the budget is down to 2.
    a.memory = a.workday = a.microsoft = a.ocr = a.office = a.fileSystem = a.telegram = a.instagram = true;
    a.selections = {S::terminal, S::telegram, S::gmail, S::google, S::calendar, S::reminders, S::quests, S::x};
    const auto prompts = ToolPrompts::autoToolPrompts(a, "remember that I like tea", allProviders());
    // The first two prompts are real registry texts and are compared separately below. In the
    // rest, a name without brackets marks a family asked for its fixed prompt.
    const std::vector<std::string> tail(prompts.begin() + 2, prompts.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"microsoft(2)", "ocr", "office(2)", "tgfn(2)", "instagram(2)",
                                              files::FileTools::fileSystemToolsPrompt(), "terminal", "tgcap(2)",
                                              "gmail", "drive", "calendar", "reminders", "quests", "connected"}));
    ASSERT_GE(prompts.size(), 2u);
    // The memory registry prompt carries exactly one ranked definition.
    EXPECT_TRUE(text::startsWith(prompts[0], "PERMANENT MEMORY FUNCTION REGISTRY:\n"));
    // The budget of 2 does not apply to memory: the request about remembering brings in the first
    // definition alone.
    EXPECT_EQ(prompts[0], MemoryFunctionRegistry::prompt({MemoryFunctionRegistry::definitions()[0]}));
    EXPECT_EQ(prompts[1], WorkdayFunctionRegistry::toolsPrompt());
}

TEST(ToolPromptsAuto, NothingActiveGivesNoPrompts) {
    EXPECT_TRUE(ToolPrompts::autoToolPrompts("hello there", allProviders()).empty());
    EXPECT_TRUE(ToolPrompts::autoToolPrompts("", allProviders()).empty());
}

TEST(ToolPromptsAuto, RankedProviderRanksItsDefinitions) {
    std::vector<AgentFunctionDefinition> defs{
        {"office_read_excel", "Read a workbook.", "Spreadsheet input.", {}},
        {"office_create_word", "Create a document.", "Document output.", {}},
        {"office_create_powerpoint", "Create slides.", "Presentation output.", {}},
    };
    // The renderer prints only names, so the string shows which definitions were picked and in
    // what order.
    const RankedFunctionPromptProvider provider(defs, [](const std::vector<AgentFunctionDefinition>& d) {
        std::string out;
        for (const auto& x : d) out += x.name + ";";
        return out;
    });
    // Without a request there is no ranking: all three definitions come back in the order given.
    EXPECT_EQ(provider.toolsPrompt(), "office_read_excel;office_create_word;office_create_powerpoint;");
    EXPECT_EQ(provider.toolsPrompt("create a word document", 1), "office_create_word;");
    ToolPromptProviders p;
    p.set(F::office, std::make_shared<RankedFunctionPromptProvider>(provider));
    // Only office has a provider, so no other family could add text. The other two definitions
    // share the word "create" with the request, but the expected one shares "excel" and
    // "workbook".
    const auto prompts = ToolPrompts::autoToolPrompts("create an excel workbook for the budget", p);
    EXPECT_EQ(prompts, (std::vector<std::string>{"office_read_excel;"}));
}

}  // namespace
}  // namespace zorvy
