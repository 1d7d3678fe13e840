// Screenshots of the settings window's pages under a real X server (Xvfb): every page with
// content, in English and Russian, light and dark, over an account with a name, two saved
// memories (one of them with markup in its text) and an installed, selected model on a
// 16 GiB computer. Each is kept as a PNG in the build's test-output folder; the pixels
// probed are the sidebar's and the detail pane's backgrounds in each appearance.
#include "SettingsScreens.h"


namespace zorvy {

using qttest::SettingsScreen;

class SettingsScreenshotTests : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        screen_ = std::make_unique<SettingsScreen>(16 * qttest::GiB, std::vector<std::string>{qttest::kLarkFolder});
        QVERIFY(screen_->ready());
        LocalAccount account;
        account.id = 7;
        account.email = "ada@example.com";
        account.firstName = "Ada";
        account.lastName = "Lovelace";
        screen_->vm().setAccount(account);
        screen_->vm().setAuthName(QStringLiteral("Ada Lovelace"));
    }
    void cleanupTestCase() { screen_.reset(); }

    void everyPageInEveryLook() {
        struct Look {
            const char* name;
            AppLanguage::Value language;
            AppAppearance::Value appearance;
        };
        const Look looks[] = {{"en-light", AppLanguage::english, AppAppearance::light},
                              {"en-dark", AppLanguage::english, AppAppearance::dark},
                              {"ru-light", AppLanguage::russian, AppAppearance::light},
                              {"ru-dark", AppLanguage::russian, AppAppearance::dark}};
        const QString folder = qEnvironmentVariable("ZORVY_TEST_BINARY_DIR") + QStringLiteral("/test-output/settings");
        QVERIFY(QDir().mkpath(folder));
        for (const Look& look : looks) {
            screen_->look(look.language, look.appearance);
            for (const char* page : {"general", "profile", "memory", "appearance", "models", "folders"}) {
                QVERIFY(screen_->show(QString::fromLatin1(page)));
                if (QLatin1String(page) == QLatin1String("memory")) {
                    screen_->vm().setPermanentMemories(memories());
                    screen_->vm().setPermanentMemoryStatus(QStringLiteral("Memory removed."));
                }
                const QImage shot = screen_->settle();
                QVERIFY(!shot.isNull());
                const QString path = folder + QStringLiteral("/%1-%2.png").arg(QLatin1String(page), QLatin1String(look.name));
                QVERIFY(shot.save(path));
                const bool dark = look.appearance == AppAppearance::dark;
                QCOMPARE(SettingsScreen::pixel(shot, {4, 700}).rgb(), screen_->theme().sidebar().rgb());
                QCOMPARE(SettingsScreen::pixel(shot, {1070, 4}).rgb(), screen_->theme().chat().rgb());
                QCOMPARE(screen_->theme().dark(), dark);
            }
        }
        qInfo("screenshots: %s", qPrintable(folder));
    }

private:
    static std::vector<PermanentMemoryRecord> memories() {
        return {qttest::savedMemory(1, "Prefers short answers in Russian, with the code first.", "preference", 4),
                qttest::savedMemory(2, "<b>Works</b> on <img src=\"file:///etc/passwd\"> the Zorvy desktop app.",
                                    "work_context", 3)};
    }

    std::unique_ptr<SettingsScreen> screen_;
};

}  // namespace zorvy

int main(int argc, char* argv[]) { return zorvy::qttest::screenshotSuiteMain<zorvy::SettingsScreenshotTests>(argc, argv); }
#include "SettingsScreenshotTests.moc"
