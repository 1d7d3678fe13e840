/*
 * Checks the translation table and the lookup built on it, where the English text itself is the
 * key. AppLanguage::text tries an exact row first, then rows whose "%@" placeholders can absorb
 * part of the text, and otherwise returns its input unchanged. tr and trf do the same with the
 * current language, which is read from the standard UserDefaults under "appLanguage". That store
 * is process-wide, so the tests using it install their own and take it away afterwards. The table
 * is built on first need, which is why the last test uses a separate process.
 */
#include "interface/AppLanguage.h"

#include "common/PlatformWording.h"
#include "common/Text.h"
#include "interface/AppAppearance.h"
#include "interface/UserDefaults.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <set>

namespace zorvy {
namespace {

// Counts matches that do not overlap, stepping past each one found: "...." holds "..." once. The
// searched text must not be empty, because the step would then be zero and the loop would not end.
std::size_t count(std::string_view text, std::string_view what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string_view::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

// Finds a row by its exact English text, case included, and returns null when there is none. The
// key must already be in this platform's wording, since nothing is converted here. The result
// points into the table and is not a copy.
const TranslationRow* row(std::string_view english) {
    for (const auto& r : translationRowsForTesting())
        if (r.english == english) return &r;
    return nullptr;
}

// The fixed row count makes adding or losing an entry a deliberate change.
TEST(TranslationTable, HoldsEveryEntryOnceWithBothTexts) {
    const auto& rows = translationRowsForTesting();
    EXPECT_EQ(rows.size(), 869u);
    std::set<std::string> keys;
    for (const auto& r : rows) {
        // insert reports false in its second member when the key is already in the set, which is
        // how a duplicate is caught.
        EXPECT_TRUE(keys.insert(r.english).second) << "duplicate key " << r.english;
        EXPECT_FALSE(r.uz.empty()) << r.english;
        EXPECT_FALSE(r.ru.empty()) << r.english;
    }
    // Pairs that differ only by case or a trailing ellipsis are separate entries.
    for (const char* key : {"New Chat", "New chat", "Allow folder", "Allow Folder", "Clear all", "Clear all…",
                            "Delete", "Delete…"})
        EXPECT_NE(row(key), nullptr) << key;
}

// Looks at the form of the texts, not their meaning: a translation must be fillable with the same
// values as its key and follow the same typography.
TEST(TranslationTable, KeepsPlaceholdersEllipsesAndApostrophes) {
    std::size_t placeholderKeys = 0;
    for (const auto& r : translationRowsForTesting()) {
        const auto keyPlaceholders = count(r.english, "%@");
        if (keyPlaceholders > 0) ++placeholderKeys;
        // Two at most, filled in order: every translation keeps them in the English order.
        EXPECT_LE(keyPlaceholders, 2u) << r.english;
        // Values are filled in by position, so a translation with fewer placeholders would lose a
        // value and one with more would show an empty spot.
        EXPECT_EQ(count(r.uz, "%@"), keyPlaceholders) << r.english;
        EXPECT_EQ(count(r.ru, "%@"), keyPlaceholders) << r.english;
        for (const auto* text : {&r.english, &r.uz, &r.ru}) {
            EXPECT_EQ(count(*text, "%d"), 0u) << *text;
            // Three plain dots are banned in favour of the single ellipsis character. Lookup is
            // exact, so a key written the other way would not be found.
            EXPECT_EQ(count(*text, "..."), 0u) << *text;
            // Each "%@" contributes one percent sign, so equal counts mean there is no other one.
            // A text such as "50% of %@" would count two against one and fail.
            EXPECT_EQ(count(*text, "%") , count(*text, "%@")) << "another conversion in " << *text;
        }
        if (text::endsWith(r.english, "…")) {
            EXPECT_TRUE(text::endsWith(r.uz, "…")) << r.english;
            EXPECT_TRUE(text::endsWith(r.ru, "…")) << r.english;
        }
        // Translations use typographic apostrophes throughout, so a plain one is a typing slip.
        EXPECT_EQ(count(r.uz, "'"), 0u) << r.uz;
        EXPECT_EQ(count(r.ru, "'"), 0u) << r.ru;
        // English keys use the plain apostrophe apart from these three. The comparison works both
        // ways: a new key with a curly one fails, and so does a listed key that loses it.
        const bool typographicKey = r.english == "Choose the language for Zorvy AI’s interface and default assistant replies." ||
                                    r.english == "What’s new" ||
                                    r.english == "Check the details. Then I’ll build, validate, save, and schedule the plan.";
        EXPECT_EQ(count(r.english, "’") > 0, typographicKey) << r.english;
    }
    EXPECT_EQ(placeholderKeys, 127u);
}

// A row counts when both translations equal the key, as names like "Telegram" do. Text copied into
// both columns without being translated would join the set and fail here; a match in just one
// language is not noticed.
TEST(TranslationTable, TranslatesExactlyNineKeysToThemselves) {
    std::set<std::string> selfTranslated;
    for (const auto& r : translationRowsForTesting())
        if (r.uz == r.english && r.ru == r.english) selfTranslated.insert(r.english);
    EXPECT_EQ(selfTranslated, (std::set<std::string>{"Calendar", "Docs", "Drive", "Gmail", "Google",
                                                     "Instagram", "Redirect URI: %@", "Telegram", "iCloud Drive"}));
}

TEST(TranslationTable, HoldsTheTellingRows) {
    struct Case { const char* english; const char* uz; const char* ru; };
    const Case cases[] = {
        {"Cancel", "Bekor qilish", "Отмена"},
        {"Appearance", "Ko‘rinish", "Внешний вид"},
        {"API credentials", "API ma’lumotlari", "Данные API"},
        {"Dark", "Qorong‘i", "Тёмная"},
        {"Uzbek", "O‘zbekcha", "Узбекский"},
        {"Thinking…", "O‘ylamoqda…", "Думаю…"},
        {"Loading %@…", "%@ yuklanmoqda…", "Загружаю %@…"},
        {"Connected %@.", "%@ ulandi.", "%@ подключено."},
        {"Planning every day with %@…", "Har bir kun %@ bilan rejalashtirilmoqda…", "Планирую каждый день с помощью %@…"},
        {"%@ connected.", "%@ ulandi.", "%@ подключено."},
        {"Enter the 6-digit code we sent to %@.", "%@ manziliga yuborilgan 6 xonali kodni kiriting.",
         "Введите 6-значный код, отправленный на %@."},
        {"Chat was answered but could not be saved: %@", "Chatga javob berildi, lekin saqlanmadi: %@",
         "Ответ был создан, но чат не удалось сохранить: %@"},
        {"Open Settings (⌘,) to install a model.", "Model o‘rnatish uchun Sozlamalarni (⌘,) oching.",
         "Откройте Настройки (⌘,), чтобы установить модель."},
        {"Choose the language for Zorvy AI’s interface and default assistant replies.",
         "Zorvy AI interfeysi va assistentning odatiy javob tili.",
         "Язык интерфейса Zorvy AI и ответов ассистента по умолчанию."},
        {"Telegram", "Telegram", "Telegram"},
    };
    // The rows above are written with the Mac wording and converted on both sides before
    // comparing. text() is given the converted key, as it does not convert it itself.
    for (const auto& c : cases) {
        // Keys and texts hold this platform's wording ("Ctrl+," for "⌘,").
        const std::string key = platformWording(c.english);
        EXPECT_EQ(AppLanguage(AppLanguage::uzbek).text(key), platformWording(c.uz)) << c.english;
        EXPECT_EQ(AppLanguage(AppLanguage::russian).text(key), platformWording(c.ru)) << c.english;
    }
    // Spells out the converted wording literally. The loop alone would still pass if
    // platformWording and the table both kept the Mac shortcut.
    EXPECT_EQ(AppLanguage(AppLanguage::uzbek).text("Open Settings (Ctrl+,) to install a model."),
              "Model o‘rnatish uchun Sozlamalarni (Ctrl+,) oching.");
    const auto* link = row("Don't know your ID? Open [@userinfobot](https://t.me/userinfobot) on Telegram, send it "
                           "any message, and copy-paste the number it replies.");
    // Stops the test on a missing row, because the next lines read through the pointer.
    ASSERT_NE(link, nullptr);
    // The link markup must survive translation letter for letter, so that both languages lead to
    // the same place.
    EXPECT_NE(link->uz.find("[@userinfobot](https://t.me/userinfobot)"), std::string::npos);
    EXPECT_NE(link->ru.find("[@userinfobot](https://t.me/userinfobot)"), std::string::npos);
}

// Only the keys are searched for Mac terms here, and the rows that follow confirm that the
// replacement wording is present.
TEST(TranslationTable, KeysSpeakOfThisPlatform) {
    for (const auto& r : translationRowsForTesting()) {
        for (const char* mac : {"this Mac", "your Mac", "for Mac", "Finder", "⌘", ".dylib", "macOS"})
            EXPECT_EQ(r.english.find(mac), std::string::npos) << r.english;
    }
    EXPECT_NE(row("Zorvy AI for Linux"), nullptr);
    EXPECT_NE(row("Local apps"), nullptr);
    EXPECT_NE(row("Show in File Manager"), nullptr);
    EXPECT_NE(row("Google uses owner-only local app storage; other integrations may use the Zorvy AI credential file"),
              nullptr);
}

TEST(AppLanguageLookup, FindsOnlyExactTextsWithoutCrossLanguageFallback) {
    const AppLanguage en = AppLanguage::english, uz = AppLanguage::uzbek, ru = AppLanguage::russian;
    EXPECT_EQ(en.text("Cancel"), "Cancel");
    EXPECT_EQ(uz.text("Cancel"), "Bekor qilish");
    EXPECT_EQ(ru.text("Cancel"), "Отмена");
    // A text without a translation comes back in English, not in the other language.
    EXPECT_EQ(ru.text("Reopened %@."), "Reopened %@.");
    EXPECT_EQ(uz.text("Clear all..."), "Clear all...");
    EXPECT_EQ(uz.text("cancel"), "cancel");
    // Case matters: these two keys differ in one letter and have different Uzbek texts, while the
    // "New Chat" pair below shares one.
    EXPECT_EQ(uz.text("Allow folder"), "Jildga ruxsat berish");
    EXPECT_EQ(uz.text("Allow Folder"), "Jildga ruxsat");
    EXPECT_EQ(uz.text("New Chat"), "Yangi chat");
    EXPECT_EQ(uz.text("New chat"), "Yangi chat");
    EXPECT_EQ(uz.text(""), "");
}

// Text that was already filled in can still be translated. "Loading Qwen 3…" fits the key "Loading
// %@…" with the value "Qwen 3", which is then put into "%@ yuklanmoqda…". The key's fixed parts
// must cover the text from start to end and the value must not be empty.
TEST(AppLanguageLookup, TranslatesTextsMadeFromKeysWithPlaceholders) {
    const AppLanguage en = AppLanguage::english, uz = AppLanguage::uzbek, ru = AppLanguage::russian;
    struct Case {
        const char* text;
        AppLanguage language;
        const char* expected;
    };
    const Case cases[] = {
        // A runtime error with a count, a refusal naming a folder, a status with a model's name.
        {"The agent reached the safe limit of 8 tool rounds", ru, "Агент достиг безопасного предела раундов инструментов: 8"},
        {"/root can't be a work folder. Choose a folder inside your home folder that holds no system or app data.", uz,
         "/root ish jildi bo\u2018la olmaydi. Uy jildingiz ichidan tizim yoki ilova ma\u2019lumotlari bo\u2018lmagan "
         "jildni tanlang."},
        {"Loading Qwen 3…", uz, "Qwen 3 yuklanmoqda…"},
        // A library that could not be opened, with the loader's reason (colons in it).
        {"libcurl.so.4 could not be loaded: libcurl.so.4: cannot open shared object file: No such file or directory", ru,
         "Не удалось загрузить libcurl.so.4: libcurl.so.4: cannot open shared object file: No such file or directory"},
        // Two values, each kept as written, even one that holds the key's own words.
        {"3/5 tasks", ru, "3/5 задач"},
        {"Loading Loading x……", uz, "Loading x… yuklanmoqda…"},
        // An exact row wins over a key with placeholders; English is never looked up.
        {"Cancel", uz, "Bekor qilish"},
        {"The agent reached the safe limit of 8 tool rounds", en, "The agent reached the safe limit of 8 tool rounds"},
        // No value, or text around the key's words, is no match.
        {"Loading …", uz, "Loading …"},
        {"Now Loading Qwen…", uz, "Now Loading Qwen…"},
        {"The agent reached the safe limit of 8 tool rounds.", ru, "The agent reached the safe limit of 8 tool rounds."},
    };
    // In "Loading Loading x……" the first "Loading " and the last ellipsis belong to the key, so
    // the value is "Loading x…" and is carried over untranslated.
    for (const Case& c : cases) EXPECT_EQ(AppLanguage(c.language).text(c.text), c.expected) << c.text;
}

TEST(AppLanguageCases, HaveTheirRawValuesNamesAndInstructions) {
    std::vector<std::string> names;
    // The order of allCases is checked together with the names. Each language is named in its own
    // tongue, whatever language is current.
    for (auto language : AppLanguage::allCases) names.emplace_back(AppLanguage(language).displayName());
    EXPECT_EQ(names, (std::vector<std::string>{"English", "O‘zbekcha", "Русский"}));
    EXPECT_EQ(AppLanguage(AppLanguage::uzbek).localeIdentifier(), "uz");
    EXPECT_EQ(AppLanguage::fromRawValue("ru"), AppLanguage(AppLanguage::russian));
    // Raw values are matched exactly, without trimming or changing case, and anything else gives
    // an empty result.
    for (const char* raw : {"RU", "de", "", " en"}) EXPECT_FALSE(AppLanguage::fromRawValue(raw)) << raw;
    const std::string english(AppLanguage(AppLanguage::english).assistantInstruction());
    const std::string russian(AppLanguage(AppLanguage::russian).assistantInstruction());
    // The instruction is English prose in both cases, but only the Russian one of these two asks
    // for a default reply language.
    EXPECT_EQ(english.find("by default"), std::string::npos);
    EXPECT_EQ(russian, "Preferred app language: Russian. Reply in Russian by default unless the user asks for another "
                       "language. Keep code, commands, file paths, and API names unchanged.");
}

// Gives each test a defaults file of its own and makes it the standard store. The directory is
// declared before the defaults that live in it, since members are built in that order. TearDown
// removes the pointer before the fixture is destroyed, otherwise it would dangle.
class CurrentLanguage : public ::testing::Test {
protected:
    void SetUp() override { UserDefaults::setStandard(&defaults); }
    void TearDown() override { UserDefaults::setStandard(nullptr); }
    testing::TempDir dir;
    UserDefaults defaults{dir / "defaults.json"};
};

TEST_F(CurrentLanguage, ReadsTheStoredRawValueAndFallsBackToEnglish) {
    // The new store holds no language yet, so this is the case of a missing value.
    EXPECT_EQ(AppLanguage::current(), AppLanguage::english);
    struct Case { Json stored; AppLanguage expected; };
    // An unknown code, wrong case, empty text and a number all fall back to English. The valid
    // value comes last to show that a fallback does not stick and that the store is read again
    // after each change.
    const Case cases[] = {{"de", AppLanguage::english}, {"EN", AppLanguage::english}, {"", AppLanguage::english},
                          {3, AppLanguage::english}, {"ru", AppLanguage::russian}};
    for (const auto& c : cases) {
        defaults.set("appLanguage", c.stored);
        EXPECT_EQ(AppLanguage::current(), c.expected) << c.stored.dump();
    }
    AppLanguage::setCurrent(AppLanguage::uzbek);
    EXPECT_EQ(defaults.string("appLanguage"), "uz");
    // A second object opened on the same file sees the value, so setCurrent has already written it
    // to disk when it returns.
    EXPECT_EQ(UserDefaults(dir / "defaults.json").string("appLanguage"), "uz");
    EXPECT_EQ(AppLanguage::current(), AppLanguage::uzbek);
}

TEST_F(CurrentLanguage, TranslatesAndFormatsWithTheCurrentLanguage) {
    // Nothing is stored yet, so the language is English and the key itself is filled in.
    EXPECT_EQ(trf("Loading %@…", {"Qwen 3"}), "Loading Qwen 3…");
    AppLanguage::setCurrent(AppLanguage::uzbek);
    EXPECT_EQ(tr("Cancel"), "Bekor qilish");
    // The Uzbek text puts the value first, so the translation has to be found before the value is
    // inserted.
    EXPECT_EQ(trf("Loading %@…", {"Qwen 3"}), "Qwen 3 yuklanmoqda…");
    // Values are never translated, and a placeholder in a value is not formatted again.
    EXPECT_EQ(trf("Working in %@.", {"Cancel %@"}), "Cancel %@ ichida ishlanmoqda.");
    // A key without a translation still gets its value, in the English text.
    EXPECT_EQ(trf("Reopened %@.", {"Notes"}), "Reopened Notes.");
    // Labels follow the language current at the time: the same appearance reads differently once
    // Russian is set.
    EXPECT_EQ(AppAppearance(AppAppearance::dark).label(), "Qorong‘i");
    AppLanguage::setCurrent(AppLanguage::russian);
    EXPECT_EQ(AppAppearance(AppAppearance::dark).label(), "Тёмная");
}

// A missing value becomes empty text and a surplus one is ignored. "%%" shrinks to a single sign,
// while "%d" and a percent sign at the very end stay as they are.
TEST(FormatPlaceholders, SubstitutesInOrderAndKeepsOtherPercentSigns) {
    EXPECT_EQ(formatPlaceholders("%@ and %@", {"a", "b"}), "a and b");
    EXPECT_EQ(formatPlaceholders("%@ and %@", {"a"}), "a and ");
    EXPECT_EQ(formatPlaceholders("100%% of %@", {"x"}), "100% of x");
    EXPECT_EQ(formatPlaceholders("50% %d %", {"x"}), "50% %d %");
}

TEST(TranslationTableBuild, EnglishNeverBuildsTheTable) {
    // A fresh process, so no earlier test has built the table.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The flag is read before the Russian lookup, since that lookup builds the table. Exit code 0
    // needs both halves: not built after ten English lookups, and built after the Russian one,
    // which proves that the flag can change at all.
    EXPECT_EXIT(
        {
            const AppLanguage en = AppLanguage::english;
            for (int i = 0; i < 10; ++i) (void)en.text("Cancel");
            const bool builtByEnglish = translationTableBuiltForTesting();
            (void)AppLanguage(AppLanguage::russian).text("Cancel");
            std::exit(!builtByEnglish && translationTableBuiltForTesting() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace zorvy
