// The integration pages in the settings window under a real X server (Xvfb), over the real
// view model, runtime and app.db: Microsoft 365, Google, Slack · Discord · X, Instagram,
// local apps and Telegram, each in the light and the dark appearance, in English and Uzbek,
// with links stored for some services so that both forms of a card are drawn. Each screen
// is kept as a PNG in the build's test-output folder; no QML warning may appear.
#include "ScreenshotSupport.h"
#include "app/controls/Theme.h"
#include "app/shell/AppTranslator.h"
#include "app/viewmodel/ChatViewModel.h"
#include "interface/AppAppearance.h"
#include "state/AppStore.h"

#include "ChatViewModelFixture.h"
#include "QtTestSupport.h"

#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

#include <memory>

namespace zorvy {
namespace {

using qttest::ChatViewModelFixture;

using qttest::Look;
constexpr Look kLooks[] = {
    {"en-light", AppLanguage::english, AppAppearance::light},
    {"en-dark", AppLanguage::english, AppAppearance::dark},
    {"uz-light", AppLanguage::uzbek, AppAppearance::light},
    {"uz-dark", AppLanguage::uzbek, AppAppearance::dark},
};

constexpr const char* kPages[] = {"microsoft", "google", "connectedApps", "instagram", "macApps", "telegram"};

}  // namespace

class AccountPagesScreenshotTests : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        Theme::setShared(&theme_);
        {
            AppStore store(f_.databasePath(), f_.env);
            const auto account = store.signIn("ada@example.com", "Ada");
            InstagramConnectionRecord instagram;
            instagram.status = "connected";
            instagram.username = "ada.ig";
            store.saveInstagramConnection(account.id, instagram);
            ExternalAppConnectionRecord calendar;
            calendar.app = ExternalApp::appleCalendar;
            calendar.status = "connected";
            store.saveExternalAppConnection(account.id, calendar);
            TelegramConnectionRecord telegram;
            telegram.status = TelegramConnectionStatus::pendingCode;
            telegram.phoneHint = "••••4567";
            store.saveTelegramConnection(account.id, telegram);
        }
        f_.env.set("ZORVY_TDJSON_LIBRARY", (f_.root() / "no-tdlib" / "libtdjson.so").string());
        auto& vm = f_.start();
        QVERIFY(f_.waitForStartUp());
        QVERIFY(ChatViewModelFixture::spinUntil([&] { return vm.fileBackupSummary().has_value(); }));
        vm.setMicrosoftClientId(QStringLiteral("00000000-aaaa-bbbb-cccc-123456789abc"));
        vm.setSelectedExternalAppRawValue(QStringLiteral("discord"));

        engine_ = std::make_unique<QQmlEngine>();
        qttest::prepareEngine(*engine_);
        translator_.install(engine_.get());
        QObject::connect(&vm, &ChatViewModel::languageChanged, &translator_, &AppTranslator::languageChanged);
    }
    void cleanupTestCase() {
        window_.reset();
        engine_.reset();
        f_.stop();
        QCoreApplication::removeTranslator(&translator_);
        Theme::setShared(nullptr);
    }
    void init() { QTest::failOnWarning(QRegularExpression(".*")); }

    void everyPageInEveryLook_data() {
        QTest::addColumn<QString>("page");
        for (const char* page : kPages) QTest::newRow(page) << QString::fromLatin1(page);
    }
    void everyPageInEveryLook() {
        QFETCH(QString, page);
        auto& vm = f_.vm();
        QQmlComponent component(engine_.get());
        component.setData("import QtQuick\nimport Zorvy.Ui\n"
                          "Window { id: w; width: 980; height: 900; visible: true; color: Theme.chat\n"
                          "  required property ChatViewModel viewModel\n  required property string page\n"
                          "  SettingsView { anchors.fill: parent; viewModel: w.viewModel; initialPage: w.page } }",
                          QUrl("qrc:/test/AccountPagesScene.qml"));
        window_.reset(qobject_cast<QQuickWindow*>(component.createWithInitialProperties(
            {{"viewModel", QVariant::fromValue(&vm)}, {"page", page}})));
        QVERIFY2(window_, qPrintable(component.errorString()));
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
        for (const Look& look : kLooks) {
            vm.setLanguage(AppLanguage(look.language));
            vm.setAppearance(AppAppearance(look.appearance));
            theme_.setAppearance(AppAppearance(look.appearance));
            const QImage shot = settle();
            QVERIFY(!shot.isNull());
            // The page's own background is drawn, not the bare window.
            keep(shot, page + QLatin1Char('-') + QLatin1String(look.name));
            // A page taller than the window is also kept scrolled to its end.
            QObject* detail = window_->findChild<QObject*>(QStringLiteral("settingsDetail"));
            QVERIFY(detail);
            const qreal hidden = detail->property("contentHeight").toReal() - detail->property("height").toReal();
            if (hidden > 0) {
                detail->setProperty("contentY", hidden);
                keep(settle(), page + QLatin1Char('-') + QLatin1String(look.name) + QStringLiteral("-end"));
                detail->setProperty("contentY", 0);
            }
        }
        vm.setLanguage(AppLanguage(AppLanguage::english));
        window_.reset();
    }

private:
    QImage settle() { return qttest::settledFrame(*window_); }
    static void keep(const QImage& shot, const QString& name) {
        qttest::keepScreenshot(shot, QStringLiteral("account-pages"), name);
    }

    Theme theme_{nullptr};
    ChatViewModelFixture f_;
    AppTranslator translator_;
    std::unique_ptr<QQmlEngine> engine_;
    std::unique_ptr<QQuickWindow> window_;
};

}  // namespace zorvy

int main(int argc, char* argv[]) { return zorvy::qttest::screenshotSuiteMain<zorvy::AccountPagesScreenshotTests>(argc, argv); }
#include "AccountPagesScreenshotTests.moc"
