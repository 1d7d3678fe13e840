/*
 * Checks which tool families autoCapabilityActivation turns on for a user's request, judged from
 * its text alone. The result holds a set of tool selections and separate flags such as office,
 * fileSystem, ocr and memory, and the two can differ for one request. Many rows are near misses,
 * where a keyword appears but the family must stay off. A change to the matching rules should
 * therefore be checked against both the positive and the negative rows.
 */
#include "agent/CapabilityActivation.h"

#include <gtest/gtest.h>

namespace zorvy {
namespace {

using S = ToolSelection;
using CapabilityActivation::autoCapabilityActivation;

// Naming the product is not enough when the request only asks for a definition. "what is onedrive"
// stays off, while "explain what is in my onedrive" is about the user's own files. A definition
// question followed by a command, as in "show unread", also turns the flag on.
TEST(CapabilityActivation, MicrosoftNeedsPersonalWordsInDefinitionQuestions) {
    const std::pair<const char*, bool> rows[] = {
        {"what is onedrive", false},
        {"explain what is in my onedrive", true},
        {"list my sharepoint files", true},
        {"what is microsoft 365? show unread", true},
        {"hello there, how are you", false},
        {"define outlook", false},
    };
    for (const auto& [request, expected] : rows) EXPECT_EQ(autoCapabilityActivation(request).microsoft, expected) << request;
}

// Asking not to let the user forget something is a reminder and not a memory request, even when
// the words "remember-that" occur in it. Saving, showing and deleting memories all count, in
// English, Uzbek and Russian. The bare word at the end of "nudge me tomorrow, remember" does not.
TEST(CapabilityActivation, MemoryFlag) {
    const std::pair<const char*, bool> rows[] = {
        {"don't let me forget to call mom", false},
        {"do not let me forget my remember-that note", false},
        {"what do you remember about me", true},
        {"show my saved memories", true},
        {"delete the memory about tea", true},
        {"eslab qol: men choyni yaxshi ko'raman", true},
        {"Запомни, что я люблю чай", true},
        {"забудь мой адрес", true},
        {"nudge me tomorrow, remember", false},
        {"book a flight", false},
    };
    for (const auto& [request, expected] : rows) EXPECT_EQ(autoCapabilityActivation(request).memory, expected) << request;
}

// An overview counts as workday only with personal sources such as inbox and tasks, so one of "the
// project" does not. Likewise a screenshot alone is no request to read its text.
TEST(CapabilityActivation, WorkdayAndOcrFlags) {
    EXPECT_TRUE(autoCapabilityActivation("give me my morning briefing").workday);
    EXPECT_TRUE(autoCapabilityActivation("an overview of my inbox and tasks").workday);
    EXPECT_FALSE(autoCapabilityActivation("an overview of the project").workday);
    EXPECT_TRUE(autoCapabilityActivation("what needs attention today").workday);

    EXPECT_TRUE(autoCapabilityActivation("extract the total from this receipt").ocr);
    EXPECT_TRUE(autoCapabilityActivation("run ocr on page two").ocr);
    EXPECT_FALSE(autoCapabilityActivation("take a screenshot").ocr);
}

// Office and fileSystem are decided separately, and the same noun can lead to either, depending on
// the verb around it.
TEST(CapabilityActivation, OfficeAndFileSystemPaths) {
    // The files selection is present although fileSystem is off, so neither can stand in for the
    // other.
    const auto workbook = autoCapabilityActivation("create an excel workbook for the budget");
    EXPECT_TRUE(workbook.selections.count(S::files));
    EXPECT_TRUE(workbook.office);
    EXPECT_FALSE(workbook.fileSystem);  // the "files" manifest is not matched

    // "report" could name a document, but undoing a change is file system work.
    const auto undo = autoCapabilityActivation("undo the last change to the report");
    EXPECT_FALSE(undo.office);
    EXPECT_TRUE(undo.fileSystem);

    // Moving a document treats it as a file, so the word "document" must not bring in the office
    // tools.
    const auto move = autoCapabilityActivation("move the word document into the backup folder");
    EXPECT_FALSE(move.office);  // file management
    EXPECT_TRUE(move.fileSystem);

    const auto find = autoCapabilityActivation("find the spreadsheet with the budget");
    EXPECT_FALSE(find.office);  // office nouns without a verb while finding files

    const auto files = autoCapabilityActivation("list my files in the project folder");
    EXPECT_TRUE(files.fileSystem);
    EXPECT_FALSE(files.office);

    // One request can set two flags and hold back a third: recognition and office are on, and
    // recognition keeps fileSystem off despite the .pdf name.
    const auto scan = autoCapabilityActivation("read the scanned document report.pdf");
    EXPECT_TRUE(scan.ocr);
    EXPECT_TRUE(scan.office);  // the office manifest's phrase "document"
    EXPECT_FALSE(scan.fileSystem);  // files inferred (.pdf), but text recognition is on
}

TEST(CapabilityActivation, MessagingFlagsAndSelections) {
    // No app is named, yet sending to a person selects Telegram, and the exact set shows that
    // nothing else is selected.
    const auto telegram = autoCapabilityActivation("send it to Anna");
    EXPECT_EQ(telegram.selections, (std::set<ToolSelection>{S::telegram}));
    EXPECT_TRUE(telegram.telegram);
    EXPECT_FALSE(telegram.instagram);

    // Naming Instagram replaces that default, so the same kind of request must not enable both
    // messengers.
    const auto insta = autoCapabilityActivation("reply to my insta messages");
    EXPECT_TRUE(insta.instagram);
    EXPECT_FALSE(insta.telegram);

    const auto nothing = autoCapabilityActivation("");
    // Empty text must equal the default value in every compared field, not just in the flags
    // tested above.
    EXPECT_EQ(nothing, AutoCapabilityActivation{});

    // One sentence can select several tools. Only the presence of these three is checked, so
    // further selections would not fail the test.
    const auto mixed = autoCapabilityActivation("remind me at 9 and add a goal milestone to my calendar");
    EXPECT_TRUE(mixed.selections.count(S::reminders));
    EXPECT_TRUE(mixed.selections.count(S::quests));
    EXPECT_TRUE(mixed.selections.count(S::calendar));
}

// Requests in each interface language that must, and must not, enable each family.
TEST(CapabilityActivation, FamiliesAreFoundInEveryLanguage) {
    // The families checked here; microsoft and instagram have their own tests above.
    enum class Family { terminal, files, office, calendar, gmail, reminders, quests, telegram, memory, workday, ocr };
    // Looks a family up where the result keeps it: some are entries in selections, others are
    // flags. The files family reads fileSystem and not the files selection, which can be set
    // without it.
    const auto enabled = [](const AutoCapabilityActivation& a, Family f) {
        switch (f) {
            case Family::terminal: return a.selections.count(S::terminal) > 0;
            case Family::files: return a.fileSystem;
            case Family::office: return a.office;
            case Family::calendar: return a.selections.count(S::calendar) > 0;
            case Family::gmail: return a.selections.count(S::gmail) > 0;
            case Family::reminders: return a.selections.count(S::reminders) > 0;
            case Family::quests: return a.selections.count(S::quests) > 0;
            case Family::telegram: return a.telegram;
            case Family::memory: return a.memory;
            case Family::workday: return a.workday;
            case Family::ocr: return a.ocr;
        }
        // Every enumerator returns above. With no default case, a compiler that warns about
        // unhandled enumerators can point out a new family.
        return false;
    };
    struct Row {
        const char* request;
        Family family;
        bool expected;
    };
    // The Uzbek rows use the curved mark in words such as ko‘rsat, while the memory test above
    // uses a plain apostrophe, so both spellings must match. The two negative rows are a Russian
    // word that means a team as well as a command, and a question about what a desktop is.
    const Row rows[] = {
        {"run touch made-by-terminal.txt in the terminal", Family::terminal, true},
        {"выполни команду в терминале: touch made-by-terminal.txt", Family::terminal, true},
        {"terminalda buyruqni bajar: touch made-by-terminal.txt", Family::terminal, true},
        {"отправь привет команде в телеграме", Family::terminal, false},  // a team, not a command
        {"rename the file in my Documents folder", Family::files, true},
        {"переименуй файл в папке Документы", Family::files, true},
        {"hujjatlar jildidagi faylni o‘chirib tashla", Family::files, true},
        {"что такое рабочий стол?", Family::files, false},
        {"create a presentation about sales", Family::office, true},
        {"создай презентацию о продажах", Family::office, true},
        {"sotuvlar haqida taqdimot tayyorla", Family::office, true},
        {"что у меня в календаре завтра?", Family::calendar, true},
        {"ertangi taqvimimni ko‘rsat", Family::calendar, true},
        {"проверь мою почту", Family::gmail, true},
        {"pochtamni tekshir", Family::gmail, true},
        {"напомни мне позвонить маме", Family::reminders, true},
        {"onamga qo‘ng‘iroq qilishni eslatib qo‘y", Family::reminders, true},
        {"добавь новую цель", Family::quests, true},
        {"yangi maqsad qo‘sh", Family::quests, true},
        {"отправь сообщение Азизу", Family::telegram, true},
        {"Azizga telegramda xabar yubor", Family::telegram, true},
        {"yodda tut: men choyni yaxshi ko‘raman", Family::memory, true},
        {"сделай сводку по почте и задачам", Family::workday, true},
        {"pochta va vazifalar bo‘yicha qisqa sharh", Family::workday, true},
        {"распознай текст на скриншоте", Family::ocr, true},
        {"skrinshotdagi matnni o‘qib ber", Family::ocr, true},
    };
    // Each row checks its own family only, so a request may enable others unnoticed; the small
    // talk below is compared as a whole.
    for (const Row& row : rows)
        EXPECT_EQ(enabled(autoCapabilityActivation(row.request), row.family), row.expected) << row.request;

    // Small talk enables nothing in any language.
    for (const char* chat : {"hello, how are you?", "привет, как дела?", "salom, qalaysan?", "расскажи анекдот"})
        EXPECT_EQ(autoCapabilityActivation(chat), AutoCapabilityActivation{}) << chat;
}

}  // namespace
}  // namespace zorvy
