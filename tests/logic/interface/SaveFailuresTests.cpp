// A file the user saves that cannot be written: the common causes the file system reports read
// as a sentence naming the place in the interface language, never the system's English text.
#include "interface/SaveFailures.h"

#include "interface/AppLanguage.h"
#include "interface/UserDefaults.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace zorvy {
namespace {

namespace fs = std::filesystem;

class SaveFailures : public ::testing::Test {
protected:
    void SetUp() override { UserDefaults::setStandard(&defaults); }
    void TearDown() override { UserDefaults::setStandard(nullptr); }
    testing::TempDir dir;
    UserDefaults defaults{dir / "defaults.json"};
};

std::exception_ptr fileSystemError(int error) {
    // As the writers throw it: the scratch file beside the target is the path named.
    return std::make_exception_ptr(fs::filesystem_error(
        "could not create", "/media/usb/.export.json.zorvy-partial", std::error_code(error, std::system_category())));
}

TEST_F(SaveFailures, SayTheCommonCausesWithThePlace) {
    struct Case {
        const char* language;
        std::exception_ptr error;
        const char* shown;
    };
    const Case cases[] = {
        {"en", fileSystemError(ENOSPC), "There is not enough free space to save in /media/usb."},
        {"ru", fileSystemError(ENOSPC), "Недостаточно свободного места, чтобы сохранить в /media/usb."},
        {"uz", fileSystemError(EDQUOT), "/media/usb ichida saqlash uchun bo‘sh joy yetarli emas."},
        {"en", fileSystemError(EACCES), "You don't have permission to save in /media/usb."},
        {"ru", fileSystemError(EPERM), "Нет прав на сохранение в папке /media/usb."},
        {"uz", fileSystemError(EACCES), "/media/usb jildida saqlash uchun ruxsatingiz yo‘q."},
        {"en", fileSystemError(EROFS), "/media/usb is on a read-only disk."},
        {"ru", fileSystemError(EROFS), "Папка /media/usb находится на диске только для чтения."},
        {"uz", fileSystemError(EROFS), "/media/usb jildi faqat o‘qish mumkin bo‘lgan diskda."},
        {"ru", fileSystemError(EEXIST), "export.json уже существует."},
        {"en", fileSystemError(ENOENT), "The folder /media/usb does not exist."},
        {"ru", fileSystemError(ENOTDIR), "Папки /media/usb не существует."},
        {"uz", fileSystemError(ENOENT), "/media/usb jildi mavjud emas."},
        {"ru", fileSystemError(ENAMETOOLONG), "Имя export.json слишком длинное."},
        {"uz", fileSystemError(ENAMETOOLONG), "export.json nomi juda uzun."},
        // Any other failure of the disk: a general sentence, the system's text left out.
        {"ru", fileSystemError(EIO), "Не удалось сохранить файл в папке /media/usb."},
        {"uz", std::make_exception_ptr(std::system_error(EIO, std::generic_category(), "could not flush")),
         "Faylni /media/usb ichida saqlab bo‘lmadi."},
    };
    for (const Case& c : cases) {
        defaults.set("appLanguage", c.language);
        const auto shown = shownSaveFailure(c.error, "/media/usb/export.json");
        ASSERT_TRUE(shown.has_value()) << c.shown;
        EXPECT_EQ(*shown, c.shown);
    }
}

TEST_F(SaveFailures, LeaveTheProgramsOwnErrorsToTheirText) {
    defaults.set("appLanguage", "ru");
    EXPECT_FALSE(shownSaveFailure(std::make_exception_ptr(std::runtime_error("Backup unavailable.")), "/tmp/a.json"));
    EXPECT_FALSE(shownSaveFailure(nullptr, "/tmp/a.json"));
}

}  // namespace
}  // namespace zorvy
