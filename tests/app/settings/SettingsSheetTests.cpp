// The settings window as the main window opens it: the content view's sheet over the real
// view model, runtime and app.db (temporary data home), signed in through the scripted
// website, with the program's translator, offscreen. A language or appearance chosen on a
// page applies to the open window at once; a confirmed log-out or account deletion closes
// the window once the call has started, without waiting for it to end.
#include "app/shell/AppTranslator.h"
#include "interface/AppAppearance.h"
#include "interface/AppLanguage.h"
#include "interface/ThemePalette.h"

#include "OnboardingScreens.h"
#include "logic/state/ScriptedWebsite.h"

#include <QQmlComponent>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace zorvy {

using qttest::ChatViewModelFixture;
using qttest::OnboardingScreen;
using qttest::shown;

// Named, not anonymous: the test class's lambdas capture these types.
namespace settingssheet {

// Holds the runtime's removal of the server token (the first step of a log-out and of an
// account deletion, taken on the runtime's executor) once armed, until released.
struct CallGate {
    void pass() {
        std::unique_lock lock(mutex);
        if (!armed) return;
        ++entered;
        changed.notify_all();
        changed.wait(lock, [this] { return released; });
    }
    void arm() {
        std::lock_guard lock(mutex);
        armed = true;
    }
    void release() {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }
    int calls() {
        std::lock_guard lock(mutex);
        return entered;
    }

    std::mutex mutex;
    std::condition_variable changed;
    bool armed = false;
    bool released = false;
    int entered = 0;
};

// Releases the gate when the test ends, however it ends, before the runtime is destroyed.
struct ReleasedAtTheEnd {
    std::shared_ptr<CallGate> gate;
    ~ReleasedAtTheEnd() { gate->release(); }
};

QColor colour(ThemeColor which, ColorScheme scheme) {
    const ThemeRGBA c = themeColor(which, scheme);
    return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue), float(c.alpha));
}

// The main window's content over a signed-in account, the settings sheet open on its
// General page.
class SheetScreen {
public:
    explicit SheetScreen(std::shared_ptr<CallGate> gate = std::make_shared<CallGate>())
        : gate_(gate),
          screen_(QStringLiteral("ContentView"), 16 * qttest::GiB, QSize{1280, 860}, [gate](ChatViewModelFixture& f) {
              f.configureRuntime = [gate](NativeAgentRuntime::Options& options) {
                  options.deleteServerToken = [gate](std::int64_t) { gate->pass(); };
              };
          }) {
        translator_.install(screen_.window().engine());
        QObject::connect(&vm(), &ChatViewModel::languageChanged, &translator_, &AppTranslator::languageChanged);
        if (!screen_.ready()) return;
        screen_.fixture().website().answer(
            "/api/login/", 200, R"({"user":{"email":"ada@example.com","first_name":"Ada"},"token":"server-token"})");
        vm().setAuthEmail(QStringLiteral("ada@example.com"));
        vm().setAuthPassword(QStringLiteral("correct horse"));
        vm().login();
        if (!ChatViewModelFixture::spinUntil([this] { return vm().isSignedIn() && !vm().isAuthenticating(); })) return;
        if (!screen_.fixture().waitUntilSettled()) return;
        // The sheet is made when settings are first presented.
        vm().setIsSettingsPresented(true);
        for (QObject* o : screen_.root()->findChildren<QObject*>())
            if (o->objectName() == QLatin1String("settingsSheet")) sheet_ = qobject_cast<QQuickWindow*>(o);
        if (!sheet_) return;
        ready_ = QTest::qWaitForWindowExposed(sheet_) && view() && screen_.fixture().waitUntilSettled();
    }
    ~SheetScreen() { QCoreApplication::removeTranslator(&translator_); }

    bool ready() const { return ready_; }
    ChatViewModel& vm() { return screen_.viewModel(); }
    QQuickWindow* sheet() const { return sheet_; }
    QQuickItem* content() const { return screen_.root(); }
    // The settings view the sheet holds now, or null while it holds none.
    QQuickItem* view() const {
        QQuickItem* loader = item("settingsContent");
        return loader ? qobject_cast<QQuickItem*>(loader->property("item").value<QObject*>()) : nullptr;
    }
    // The shown page's root item.
    QQuickItem* page() const {
        QQuickItem* loader = item("settingsPage");
        return loader ? qobject_cast<QQuickItem*>(loader->property("item").value<QObject*>()) : nullptr;
    }
    // An item of the sheet, its popups included.
    QQuickItem* item(const char* name) const { return qttest::itemBelow(sheet_->contentItem(), name); }
    // The visible text item of the sheet showing exactly `text`, popups included.
    QQuickItem* textItem(const QString& text) const { return withText(sheet_->contentItem(), text); }
    void click(QQuickItem* target) {
        QCoreApplication::processEvents();
        QTest::mouseClick(target->window(), Qt::LeftButton, {},
                          target->mapToScene(target->boundingRect().center()).toPoint());
    }
    // Chooses `page` in the sheet's sidebar and waits until the work it started has landed.
    bool choose(const char* page) {
        QQuickItem* row = item((QByteArray("pageRow_") + page).constData());
        if (!row) return false;
        click(row);
        return view()->property("selection").toString() == QLatin1String(page) && this->page() &&
               screen_.fixture().waitUntilSettled();
    }
    // A button of the confirmation `alert` of the shown page ("alertConfirm", "alertCancel").
    QQuickItem* alertButton(const char* alert, const char* button) const {
        QObject* dialog = page()->findChild<QObject*>(QString::fromLatin1(alert));
        if (!dialog || !dialog->property("opened").toBool()) return nullptr;
        auto* inside = qobject_cast<QQuickItem*>(dialog->property("contentItem").value<QObject*>());
        return inside ? qttest::itemBelow(inside->parentItem(), button) : nullptr;
    }
    std::shared_ptr<CallGate> gate() const { return gate_; }

private:
    static QQuickItem* withText(QQuickItem* root, const QString& text) {
        if (!root->isVisible()) return nullptr;
        if (root->inherits("QQuickText") && root->property("text").toString() == text) return root;
        for (QQuickItem* child : root->childItems())
            if (QQuickItem* found = withText(child, text)) return found;
        return nullptr;
    }

    std::shared_ptr<CallGate> gate_;
    OnboardingScreen screen_;
    AppTranslator translator_;
    QQuickWindow* sheet_ = nullptr;
    bool ready_ = false;
};

}  // namespace settingssheet
using namespace settingssheet;

class SettingsSheetTests : public QObject {
    Q_OBJECT
private slots:
    // The web view's module warns about three of its types once per process, when it is
    // first imported; that happens here, so any warning of a test is the test's own.
    void initTestCase() {
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData("import QtQml\nimport QtWebEngine\nQtObject {}", QUrl(QStringLiteral("qrc:/warm.qml")));
        std::unique_ptr<QObject> made(component.create());
        QVERIFY2(made, qPrintable(component.errorString()));
    }
    void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral(".*"))); }

    // Uzbek from the General page's picker and Dark from the Appearance page's segments: the
    // open window's texts and colours change with the choice, in the same settings view.
    void languageAndAppearanceApplyToTheOpenWindow() {
        SheetScreen s;
        QVERIFY(s.ready());
        auto& vm = s.vm();
        QQuickItem* view = s.view();
        QCOMPARE(s.item("pageTitle")->property("text").toString(), QStringLiteral("General"));

        s.click(s.item("languagePicker"));
        ZORVY_TRY_VERIFY(s.textItem(QStringLiteral("O‘zbekcha")));
        s.click(s.textItem(QStringLiteral("O‘zbekcha")));
        ZORVY_TRY_COMPARE(vm.language(), AppLanguage(AppLanguage::uzbek));
        struct Shown {
            const char* what;
            QString text;
            QString uzbek;
        };
        ZORVY_TRY_COMPARE(s.sheet()->title(), QStringLiteral("Sozlamalar"));
        for (const Shown& t : {Shown{"page title", s.item("pageTitle")->property("text").toString(), "Umumiy"},
                               Shown{"sidebar row", s.item("pageRow_general")->property("text").toString(), "Umumiy"},
                               Shown{"appearance row", s.item("pageRow_appearance")->property("text").toString(),
                                     QStringLiteral("Ko‘rinish")},
                               Shown{"row title", qttest::itemBelow(s.page(), "rowTitle")->property("text").toString(),
                                     "Til"}})
            QVERIFY2(t.text == t.uzbek, qPrintable(QString::fromLatin1(t.what) + ": " + t.text));

        QVERIFY(s.choose("appearance"));
        QCOMPARE(s.sheet()->color(), colour(ThemeColor::chat, ColorScheme::light));
        s.click(s.item("segment_dark"));
        QCOMPARE(vm.appearanceRawValue(), QStringLiteral("dark"));
        struct Painted {
            const char* what;
            QColor now;
            ThemeColor role;
        };
        for (const Painted& p : {Painted{"sheet", s.sheet()->color(), ThemeColor::chat},
                                 Painted{"settings view", s.view()->property("color").value<QColor>(), ThemeColor::chat},
                                 Painted{"card", qttest::itemBelow(s.page(), "cardFill")->property("color").value<QColor>(),
                                         ThemeColor::elevated},
                                 Painted{"main window", s.content()->property("color").value<QColor>(), ThemeColor::sidebar}})
            QVERIFY2(p.now == colour(p.role, ColorScheme::dark), p.what);
        // The frame drawn next shows the dark pane, still in Uzbek, in the same view.
        const QImage frame = s.sheet()->grabWindow();
        const QPointF pane = s.item("settingsDetail")->mapToScene({20, 20}) * frame.devicePixelRatio();
        QCOMPARE(frame.pixelColor(pane.toPoint()).rgb(), colour(ThemeColor::chat, ColorScheme::dark).rgb());
        QCOMPARE(s.item("pageTitle")->property("text").toString(), QStringLiteral("Ko‘rinish"));
        QCOMPARE(s.view(), view);
        QVERIFY(vm.isSettingsPresented() && s.sheet()->isVisible());
    }

    // A confirmed log-out or deletion closes the window (and drops its pages) while the
    // runtime still holds the call; the call then ends as usual.
    void confirmedLogOutAndDeletionCloseTheWindowWhileTheCallRuns() {
        struct Case {
            const char* button;
            const char* alert;
            const char* outcome;
        };
        for (const Case& c : {Case{"logoutButton", "logoutAlert", "Signed out."},
                              Case{"deleteButton", "deleteAlert", "Account deleted from this computer."}}) {
            SheetScreen s;
            ReleasedAtTheEnd released{s.gate()};
            QVERIFY2(s.ready(), c.button);
            auto& vm = s.vm();
            QVERIFY(s.choose("profile"));
            s.gate()->arm();
            s.click(s.item(c.button));
            ZORVY_TRY_VERIFY(s.alertButton(c.alert, "alertConfirm"));
            s.click(s.alertButton(c.alert, "alertConfirm"));
            QVERIFY2(ChatViewModelFixture::spinUntil([&] {
                         return s.gate()->calls() == 1 && !vm.isSettingsPresented() && !s.sheet()->isVisible() && !s.view();
                     }),
                     c.button);
            // The call has started and not ended.
            QVERIFY(vm.isSignedIn());
            QCOMPARE(vm.account()->email, std::string("ada@example.com"));
            s.gate()->release();
            QVERIFY2(ChatViewModelFixture::spinUntil([&] { return vm.authMessage() == QString::fromUtf8(c.outcome); }),
                     qPrintable(vm.authMessage()));
            QVERIFY(!vm.isSignedIn());
            QVERIFY(!vm.isSettingsPresented() && !s.sheet()->isVisible());
            QCOMPARE(s.gate()->calls(), 1);
        }
    }
};

}  // namespace zorvy

QTEST_MAIN(zorvy::SettingsSheetTests)
#include "SettingsSheetTests.moc"
