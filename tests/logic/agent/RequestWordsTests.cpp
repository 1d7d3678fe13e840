// The Uzbek and Russian words of the change checks: a request names the change; a question,
// a past or a passive form asks for nothing.
#include "tools/RequestWords.h"

#include <gtest/gtest.h>

namespace zorvy {
namespace {

TEST(RequestWords, RequestsNameTheChangeInEveryLanguage) {
    struct Case {
        const char* english;
        const char* request;
        bool requested;
    };
    const Case cases[] = {
        {"delete", "удали этот файл", true},
        {"delete", "Удалите, пожалуйста", true},
        {"delete", "надо удалить старые логи", true},
        {"delete", "кто удалил файл?", false},         // past
        {"delete", "файл удалён?", false},             // participle
        {"delete", "faylni o'chir", true},
        {"delete", "faylni o‘chiring", true},          // U+2018
        {"delete", "faylni oʻchirib tashla", true},    // U+02BB, the converb
        {"delete", "fayl o'chirildimi?", false},       // passive past
        {"send", "отправь ему отчёт", true},
        {"send", "он отправил отчёт?", false},
        {"send", "hisobotni yuboring", true},
        {"send", "hisobot yuborildimi?", false},
        {"update", "ma'lumotlarni yangilang", true},   // a root ending in a vowel
        {"update", "yangilab qo'y", true},
        {"mute", "отключи уведомления группы", true},
        {"mute", "уведомления отключены?", false},
        {"block", "почему он заблокирован?", false},
        {"block", "заблокируй этот номер", true},
        {"delete", "delete it", false},                // the English word is each check's own
        {"fly", "лети", false},                        // a word without translations
    };
    for (const Case& c : cases) EXPECT_EQ(RequestWords::requested(c.english, c.request), c.requested) << c.request;
    EXPECT_TRUE(RequestWords::requestedAny({"remove", "send"}, "yuborib qo'y"));
    EXPECT_FALSE(RequestWords::requestedAny({"remove", "send"}, "что нового?"));
    EXPECT_TRUE(RequestWords::translations("fly").empty());
    EXPECT_FALSE(RequestWords::translations("delete").empty());
}

}  // namespace
}  // namespace zorvy
