#include "interface/ShownNumbers.h"

#include "common/ByteCountFormat.h"

#include <gtest/gtest.h>

#include <string>

namespace zorvy {
namespace {

constexpr auto en = AppLanguage::english;
constexpr auto uz = AppLanguage::uzbek;
constexpr auto ru = AppLanguage::russian;

// ICU separates a figure from its unit with a no-break space: the texts below write it " ".
std::string spaced(std::string text) {
    for (std::size_t at; (at = text.find("\u00A0")) != std::string::npos;) text.replace(at, 2, " ");
    for (std::size_t at; (at = text.find("\u202F")) != std::string::npos;) text.replace(at, 3, " ");
    return text;
}

TEST(ShownNumbers, GigabytesInEachLanguage) {
    struct Case {
        double gigabytes;
        int digits;
        AppLanguage language;
        const char* expected;
    };
    const Case cases[] = {
        {24, 0, en, "24 GB"},    {3.1, 1, en, "3.1 GB"},   {6.0, 1, en, "6.0 GB"},   {23.6, 0, en, "24 GB"},
        {24, 0, ru, "24 ГБ"},    {3.1, 1, ru, "3,1 ГБ"},   {6.0, 1, ru, "6,0 ГБ"},   {1024, 0, ru, "1024 ГБ"},
        {24, 0, uz, "24 GB"},    {3.1, 1, uz, "3,1 GB"},   {6.0, 1, uz, "6,0 GB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(spaced(shownGigabytes(c.gigabytes, c.digits, c.language)), c.expected)
            << c.gigabytes << " in " << c.language.rawValue();
}

TEST(ShownNumbers, MemoryRequirementsAndMilliseconds) {
    EXPECT_EQ(shownMemoryRequirement(8, en), "8 GB RAM");
    EXPECT_EQ(spaced(shownMemoryRequirement(64, ru)), "64 ГБ ОЗУ");
    EXPECT_EQ(spaced(shownMemoryRequirement(16, uz)), "16 GB operativ xotira");
    EXPECT_EQ(shownMilliseconds(41.6, en), "42 ms");
    EXPECT_EQ(spaced(shownMilliseconds(41.6, ru)), "42 мс");
    EXPECT_EQ(spaced(shownMilliseconds(7, uz)), "7 ms");
}

// File sizes keep English's units and rounding in every language; only the words and the
// decimal separator are the language's.
TEST(ShownNumbers, FileSizesRoundAsInEnglish) {
    struct Case {
        std::int64_t bytes;
        const char* english;
        const char* russian;
        const char* uzbek;
    };
    const Case cases[] = {
        {0, "Zero KB", "0 кБ", "0 kB"},
        {1, "1 byte", "1 байт", "1 bayt"},
        {512, "512 bytes", "512 байт", "512 bayt"},
        {12'345, "12 KB", "12 кБ", "12 kB"},
        {999'500, "1 MB", "1 МБ", "1 MB"},
        {1'500'000, "1.5 MB", "1,5 МБ", "1,5 MB"},
        {4'390'000'000, "4.39 GB", "4,39 ГБ", "4,39 GB"},
        {2'000'000'000, "2 GB", "2 ГБ", "2 GB"},
        {-1'500'000, "-1.5 MB", "-1,5 МБ", "-1,5 MB"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shownByteCount(c.bytes, en), formatFileByteCount(c.bytes)) << c.bytes;
        EXPECT_EQ(shownByteCount(c.bytes, en), c.english) << c.bytes;
        EXPECT_EQ(spaced(shownByteCount(c.bytes, ru)), c.russian) << c.bytes;
        EXPECT_EQ(spaced(shownByteCount(c.bytes, uz)), c.uzbek) << c.bytes;
    }
}

}  // namespace
}  // namespace zorvy
