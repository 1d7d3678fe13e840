// The runtime's English sentences as the interface shows them: whole rows, known forms with
// their values kept, and answers read sentence by sentence outside quoted names.
#include "interface/RuntimeTexts.h"

#include "interface/AppLanguage.h"
#include "interface/UserDefaults.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>

namespace zorvy {
namespace {

// Runs each test on settings of its own in a temporary folder. The tests pick a language through
// speak, and the texts are then looked up in that language.
class RuntimeTexts : public ::testing::Test {
protected:
    void SetUp() override { UserDefaults::setStandard(&defaults); }
    void TearDown() override { UserDefaults::setStandard(nullptr); }
    // Writes the setting under its key directly, so these tests also depend on the lookup reading
    // that key on every call and not remembering an earlier language.
    void speak(const char* language) { defaults.set("appLanguage", language); }
    testing::TempDir dir;
    UserDefaults defaults{dir / "defaults.json"};
};

// Values move to where the translation needs them: "(40 characters)" becomes "(символов: 40)", and
// in Uzbek the file name comes first. A path is kept as it is, but a known word such as "write" is
// translated inside its sentence. The full stop in `/w/a. b.txt` does not split the answer,
// because it stands between backquotes. Three dots become one ellipsis character only where the
// status is known; "Something new..." keeps its dots.
TEST_F(RuntimeTexts, ShowsStepsAndAnswersInTheInterfaceLanguage) {
    struct Case {
        const char* language;
        std::string english;
        std::string shown;
    };
    const Case cases[] = {
        {"ru", "Writing note.txt", "Запись note.txt"},
        {"uz", "Writing note.txt", "note.txt yozilmoqda"},
        {"ru", "Running a terminal step", "Выполнение шага в терминале"},
        {"ru", "Canceled by user", "Отменено пользователем"},
        {"uz", "Exit code 0", "Chiqish kodi 0"},
        {"ru", "Files: write", "Файлы: запись"},
        {"ru", "43 bytes", "43 байт"},
        {"ru", "Created `/home/u/Documents/Zorvy AI Files/note.txt` (40 characters). You can undo this.",
         "Создан файл `/home/u/Documents/Zorvy AI Files/note.txt` (символов: 40). Это можно отменить."},
        {"uz", "Undid write and removed `/w/a. b.txt`. The safety snapshot was retained.",
         "yozish bekor qilindi va `/w/a. b.txt` olib tashlandi. Xavfsizlik nusxasi saqlab qolindi."},
        // A sentence the table does not know stays as written, and so does the rest of an
        // answer around it.
        {"ru", "Something new happened. You can undo this.", "Something new happened. Это можно отменить."},
        {"ru", "ls -l", "ls -l"},
        {"en", "Writing note.txt", "Writing note.txt"},
        // The model service's statuses end in three dots; its failures keep their detail.
        {"ru", "Wrapping up the answer...", "Завершение ответа\u2026"},
        {"uz", "Completing an interrupted response...", "Uzilib qolgan javob yakunlanmoqda\u2026"},
        {"ru", "Analyzing 1 selected image...", "Анализ выбранного изображения (1)\u2026"},
        {"uz", "Analyzing 3 selected images...", "Tanlangan 3 ta rasm tahlil qilinmoqda\u2026"},
        {"ru", "Direct llama.cpp inference failed: bad_alloc",
         "Ошибка работы локальной модели через llama.cpp: bad_alloc"},
        {"ru", "Something new...", "Something new..."},
        {"en", "Wrapping up the answer...", "Wrapping up the answer..."},
    };
    for (const Case& c : cases) {
        // The language has to be set before the lookup, since neighbouring rows use different
        // ones.
        speak(c.language);
        EXPECT_EQ(shownRuntimeText(c.english), c.shown) << c.language << ": " << c.english;
    }
}

// A pending action's title, "<service>: <operation>": whole where the work log's forms know
// it, else the service's name and the operation's words each translated; an unknown part
// stays as written.
TEST_F(RuntimeTexts, ShowsActionTitlesInTheInterfaceLanguage) {
    struct Case {
        const char* language;
        const char* english;
        const char* shown;
    };
    // "Files" is translated while names such as Gmail stay. "Notion: create page" has an operation
    // without a translation and comes back unchanged, as does "Rename file", which has no service
    // part at all.
    const Case cases[] = {
        {"ru", "Files: write", "Файлы: запись"},
        {"uz", "Files: office export", "Fayllar: hujjatni eksport qilish"},
        {"ru", "Gmail: send email", "Gmail: отправка письма"},
        {"uz", "Gmail: trash message", "Gmail: xatni savatga tashlash"},
        {"ru", "Calendar: respond invite", "Calendar: ответ на приглашение"},
        {"uz", "Google Drive: share file", "Google Drive: faylni ulashish"},
        {"ru", "Microsoft 365: create event", "Microsoft 365: создание события"},
        {"uz", "Telegram: send text", "Telegram: xabar yuborish"},
        {"ru", "Instagram: send text", "Instagram: отправка сообщения"},
        {"ru", "Notion: create page", "Notion: create page"},
        {"ru", "Rename file", "Rename file"},
        {"en", "Gmail: send email", "Gmail: send email"},
    };
    for (const Case& c : cases) {
        speak(c.language);
        EXPECT_EQ(shownActionTitle(c.english), c.shown) << c.language << ": " << c.english;
    }
}

// A form is looked up by its English format, so one without a row would be recognised but have no
// translation to show. The check runs one way only: rows that belong to no form are allowed.
TEST_F(RuntimeTexts, EveryFormHasItsRow) {
    std::set<std::string> keys;
    for (const auto& row : translationRowsForTesting()) keys.insert(row.english);
    for (const auto& form : runtimeTextForms()) EXPECT_TRUE(keys.count(std::string(form.format))) << form.format;
}

// The format must cover the whole text from its first character to its last, so "Rewriting a.txt"
// does not match "Writing %@", and "Done." does not match "Done".
TEST(PlaceholderValues, MatchLiteralPartsOutsideQuotesAndNonEmptyValues) {
    struct Case {
        const char* format;
        const char* text;
        // No value means the text does not match; an empty list means it matches a format without
        // placeholders, as "Done" does.
        std::optional<std::vector<std::string>> values;
    };
    // In "Copied `a to b` to `c`." the first " to " lies between backquotes and is skipped, so the
    // split falls on the second one. The backquotes stay part of the values.
    const Case cases[] = {
        {"Writing %@", "Writing a.txt", std::vector<std::string>{"a.txt"}},
        {"Writing %@", "Writing ", std::nullopt},
        {"Writing %@", "Rewriting a.txt", std::nullopt},
        {"Copied %@ to %@.", "Copied `a to b` to `c`.", std::vector<std::string>{"`a to b`", "`c`"}},
        {"Created %@ (%@ characters).", "Created `x` (4 characters).", std::vector<std::string>{"`x`", "4"}},
        // A value holds no sentence end outside a quoted name.
        {"%@ already exists.", "Moved a to b. c already exists.", std::nullopt},
        {"%@ already exists.", "`a. b` already exists.", std::vector<std::string>{"`a. b`"}},
        {"Done", "Done", std::vector<std::string>{}},
        {"Done", "Done.", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto values = placeholderValues(c.format, c.text);
        EXPECT_EQ(values.has_value(), c.values.has_value()) << c.format << " / " << c.text;
        // Both sides must hold a list before they are dereferenced; a mismatch has already been
        // reported by the line above.
        if (values && c.values)
            EXPECT_EQ(std::vector<std::string>(values->begin(), values->end()), *c.values) << c.format << " / " << c.text;
    }
}

}  // namespace
}  // namespace zorvy
