// The whole main window (Main.qml over the real view model, runtime and app.db of a
// temporary data home) under a real X server, as a new user meets it: the rename dialog,
// the sign-in spinner, the model picker's entries, the approval banner's fields, the
// onboarding progress bar, rounded image thumbnails, the menu bar in the dark appearance
// and its shortcut hints, the file choosers, a folder allowed during a chat, the sidebar's
// chat list and search, and a way out of a model that fails to load. Each screen is kept as a PNG
// in the build's test-output folder, in both appearances and the three languages where
// the case shows text.
#include "ScreenshotSupport.h"
#include "app/controls/Theme.h"
#include "app/controls/WindowActions.h"
#include "app/shell/AppTranslator.h"
#include "app/shell/QuickFilePanels.h"
#include "app/viewmodel/ChatViewModel.h"
#include "app/viewmodel/ContentViewState.h"
#include "app/viewmodel/QuestsViewModel.h"
#include "common/AgentDate.h"
#include "agent/ToolRouter.h"
#include "files/PathResolver.h"
#include "goals/GoalPlanDrafts.h"
#include "goals/LocalCalendar.h"
#include "goals/QuestService.h"
#include "office/OfficeWordEngine.h"
#include "interface/AppAppearance.h"

#include "ChatViewModelFixture.h"
#include "QtTestSupport.h"
#include "logic/runtime/RuntimeFakes.h"
#include "model/testing/ScriptedGenerationBackend.h"

#include <QDir>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QQmlApplicationEngine>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

namespace zorvy {

namespace {

namespace fs = std::filesystem;
using qttest::ChatViewModelFixture;
using testing::ScriptedReply;

// These are folder names as well as model names: the Window constructor makes a folder of this
// name under Models, and brokenModelLeavesAWayOut compares them with the name of the selected
// model. A changed spelling here has to match the name under which the program lists the model.
constexpr const char* kLark = "qwen3.5-4b-mlx-4bit";
constexpr const char* kWren = "qwen3.5-9b-mlx-4bit";

using qttest::Look;
// Cases pick looks by position as well as looping over the array: 0 and 1 are English light and
// dark, 2 and 3 Uzbek, 4 and 5 Russian, so kLooks[5] is Russian in the dark appearance. Reordering
// the entries would silently change what those cases check. The name also ends up in the picture's
// file name.
constexpr Look kLooks[] = {
    {"en-light", AppLanguage::english, AppAppearance::light}, {"en-dark", AppLanguage::english, AppAppearance::dark},
    {"uz-light", AppLanguage::uzbek, AppAppearance::light},   {"uz-dark", AppLanguage::uzbek, AppAppearance::dark},
    {"ru-light", AppLanguage::russian, AppAppearance::light}, {"ru-dark", AppLanguage::russian, AppAppearance::dark},
};

// A fixed account that `Window::open` puts straight into the view model, so no sign-in request is
// sent. Just the id, the address and the first name are filled in; the other fields keep their
// defaults.
LocalAccount signedInAccount() {
    LocalAccount account;
    account.id = 7;
    account.email = "ada@example.com";
    account.firstName = "Ada";
    return account;
}

// Builds the text a scripted model reply uses to ask for a tool: the marker, then a JSON object.
// For fileCall("write", "/x/a.txt") the object has the name file_action and the arguments
// operation "write" and path "/x/a.txt". The name has to equal the one given to the pass-through
// normalizer in Window's constructor.
std::string fileCall(const std::string& operation, const std::string& path) {
    return "RERIZ_ODODI_TOOL: " +
           JSONText::encode(Json{{"name", "file_action"},
                                 {"arguments", Json{{"operation", operation}, {"path", path}}}});
}

// Compares channel by channel, with the tolerance included and alpha ignored. For example (230,
// 20, 20) and (215, 30, 25) differ by 15, 10 and 5, so they are near at a tolerance of 40 but not
// at 12.
bool near(const QColor& a, const QColor& b, int tolerance) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// The contrast ratio of two opaque colours (1 to 21), by their relative luminance.
double contrast(const QColor& a, const QColor& b) {
    auto luminance = [](const QColor& c) {
        // Turns a gamma-coded sRGB channel in 0..1 into linear light, because the weights in the
        // next step hold for linear values. The darkest values take the straight part of the
        // curve. A mid value of 0.5 comes out near 0.214, not 0.5.
        auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    // Putting the lighter colour on top makes the order of the arguments irrelevant. The 0.05
    // keeps the divisor above zero for black: white on black gives 1.05 / 0.05 = 21, and a colour
    // on itself gives 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The strongest contrast any pixel of `area` (scene coordinates) of `shot` makes with
// `background`: the text drawn there, if any.
double strongestContrast(const QImage& shot, const QRectF& area, const QColor& background) {
    // Scene coordinates are device-independent while the picture is in device pixels, hence the
    // scaling: at a ratio of 2 an area at (10, 10) of 20 × 5 covers 40 × 10 pixels from (20, 20).
    // The rectangle grows outward to whole pixels, then is cut to the picture so that no pixel
    // outside it is read.
    const QRect pixels = QRectF(area.topLeft() * shot.devicePixelRatio(), area.size() * shot.devicePixelRatio())
                             .toAlignedRect()
                             .intersected(shot.rect());
    // 1 is the contrast of a colour with itself. An area that is empty, lies outside the picture
    // or holds nothing but the background therefore returns 1, which is under the limits of 3 and
    // 4.5 the callers ask for.
    double strongest = 1;
    // QRect's bottom() and right() name the last row and column inside the rectangle, so both
    // loops include them. An empty rectangle has them before its top and left, and the loops do
    // not run.
    for (int y = pixels.top(); y <= pixels.bottom(); ++y)
        for (int x = pixels.left(); x <= pixels.right(); ++x)
            strongest = std::max(strongest, contrast(shot.pixelColor(x, y), background));
    return strongest;
}

// The main window as the program opens it, over the fixture's view model.
class Window {
public:
    // `models`: model folders put in the data home's Models folder before the start.
    explicit Window(std::vector<std::string> models = {kLark}, std::uint64_t memory = 64ull << 30,
                    std::shared_ptr<testing::FakeDispatcher> dispatcher = nullptr) {
        // Set before `open` starts the view model. The default of 64 GiB is 64 shifted left by 30
        // bits; the picker cases pass 16 GiB so that a model that asks for 32 GB is shown with its
        // requirement.
        f.env.setPhysicalMemory(memory);
        if (dispatcher) {
            // A dispatcher given by the test replaces the one in the runtime's options. The router
            // then knows a single family, files, whose normalizer passes "file_action" through, so
            // a call built by fileCall can reach the test's handler. The shared pointer is
            // captured by value and stays alive as long as the hook does.
            f.configureRuntime = [dispatcher](NativeAgentRuntime::Options& options) {
                ToolFamilies families;
                families.files = std::make_shared<testing::PassThroughNormalizer>("file_action");
                options.router = std::make_shared<const ToolRouter>(families);
                options.dispatcher = dispatcher;
            };
        }
        // Gives the start-up something to find: a folder with a small configuration and a model
        // file of four letters, with no weights in it. An empty list leaves the Models folder
        // without any model, which is how the onboarding case gets its screen.
        for (const auto& name : models) {
            const fs::path folder = f.env.dataHome() / "Zorvy AI" / "Models" / name;
            fs::create_directories(folder);
            // The stream is a temporary, so the file is flushed and closed at the end of the
            // statement. Both files are complete on disk before `open` starts the view model.
            std::ofstream(folder / "config.json") << R"({"architectures":["Qwen3ForCausalLM"]})";
            std::ofstream(folder / "model.gguf") << "GGUF";
        }
    }
    ~Window() {
        // The order matters. The engine goes first, taking the window and its bindings with it
        // while the view model they read still exists. Then the fixture stops, and the translator
        // is taken out of the application last, before the member itself is destroyed.
        engine_.reset();
        f.stop();
        QCoreApplication::removeTranslator(&translator_);
    }

    // Starts the view model and opens the window; `signIn` signs the account in.
    bool open(bool signIn = true, QSize size = {1080, 740}) {
        // Starts the fixture, which makes the view model. Whatever a case changes through `f`,
        // `panels` or `loaded` for the start has to be set before this call.
        auto& vm = f.start();
        engine_ = std::make_unique<QQmlApplicationEngine>();
        qttest::prepareEngine(*engine_);
        // Installed before the QML is loaded, so the first strings are already translated. The
        // connection that follows passes later language changes from the view model on to the
        // translator, and `look` depends on it to switch the texts of an open window.
        translator_.install(engine_.get());
        QObject::connect(&vm, &ChatViewModel::languageChanged, &translator_, &AppTranslator::languageChanged);
        // Initial properties apply to the root object as it is created, so they must be given
        // before `load`. The view model is passed as a plain pointer and stays with the fixture.
        // The file panels are left out when the case has none.
        QVariantMap properties{{QStringLiteral("viewModel"), QVariant::fromValue(&vm)}};
        if (panels) properties.insert(QStringLiteral("filePanels"), QVariant::fromValue(panels));
        engine_->setInitialProperties(properties);
        engine_->load(QUrl(QStringLiteral("qrc:/qt/qml/Zorvy/Ui/Main.qml")));
        // `load` returns nothing; an error in the QML shows as an empty list of root objects.
        // Returning false makes the case's QVERIFY on `open` fail here, not later on a null
        // window.
        if (engine_->rootObjects().isEmpty()) return false;
        window_ = qobject_cast<QQuickWindow*>(engine_->rootObjects().front());
        if (!window_) return false;
        // Runs before this function waits for anything, so a case can attach its connections
        // before the first frame. The size is set after it.
        if (loaded) loaded(*window_);
        window_->resize(size);
        // The three waits run in this order and stop at the first that fails: the window is on
        // screen, it has the keyboard, and the program's start-up has finished. Cases that send
        // keys rely on the focus taken here.
        if (!QTest::qWaitForWindowExposed(window_, qttest::kHangGuardMs) || !qttest::takeFocus(*window_) ||
            !f.waitForStartUp())
            return false;
        if (!f.waitUntilSettled()) return false;  // the start-up's chat list refresh has landed
        // The account goes in once the start-up work has landed. Without it the window stays on
        // the "signIn" screen; with it the screen moves on, but not necessarily before this
        // function returns, so callers wait for the screen they need.
        if (signIn) vm.setAccount(signedInAccount());
        return true;
    }
    bool waitForShellReady() {
        // Polls until three things hold together: the shell is the screen, the view model reports
        // a ready model, and the loading view is gone from the item tree. The last one matters
        // because the overlay could still lie over what a case wants to click. False means the
        // time limit passed.
        return QTest::qWaitFor([&] {
            return screen() == QLatin1String("shell") && vm().isModelReady() && !item("modelLoadingView");
        }, qttest::kHangGuardMs);
    }

    ChatViewModel& vm() { return f.vm(); }
    QQuickWindow* window() const { return window_; }
    QQmlApplicationEngine* engine() const { return engine_.get(); }
    // An empty string while the content does not exist yet, so a waiting comparison simply keeps
    // trying.
    QString screen() const { return content() ? content()->property("screen").toString() : QString(); }
    // The item that carries the `screen` and `viewState` properties is reached as the parent of
    // the item named "gate". Null as long as "gate" is not in the tree; `screen` and `viewState`
    // both handle that.
    QQuickItem* content() const { return qttest::findItem(window_->contentItem(), QStringLiteral("gate")) ?
                                         qttest::findItem(window_->contentItem(), QStringLiteral("gate"))->parentItem() : nullptr; }
    // The state object belongs to the QML side; the pointer is good as long as the window is.
    // Cases use it to open the rename dialog or set the search without clicking.
    ContentViewState* viewState() const {
        return content() ? qvariant_cast<ContentViewState*>(content()->property("viewState")) : nullptr;
    }
    // Searches the visual tree under the window's content and gives null when nothing has the
    // name. Callers repeat the lookup inside a wait when the item may be made late.
    QQuickItem* item(const QString& name) const { return qttest::findItem(window_->contentItem(), name); }
    QList<QQuickItem*> items(const QString& name) const { return qttest::findItems(window_->contentItem(), name); }
    // Walks the QObject children, not the visual tree. Menus, dialogs and the settings window are
    // not items, so `item` cannot find them and cases use this for them.
    QObject* object(const QString& name) const { return window_->findChild<QObject*>(name); }

    // Sets both halves of the look on the view model, then runs the events already queued so that
    // handlers of the change have their turn. It does not wait for a new frame; a case that reads
    // pixels calls `settle` afterwards.
    void look(const Look& look) {
        vm().setLanguage(AppLanguage(look.language));
        vm().setAppearance(AppAppearance(look.appearance));
        QCoreApplication::processEvents();
    }
    // Sends a left click at the middle of the item, in scene coordinates of the main window. The
    // target must not be null and must belong to this window: the event goes to the point, so an
    // item lying on top would receive it instead. The settings cases use their own click for the
    // other window.
    void click(QQuickItem* target) {
        const QPointF at = target->mapToScene({target->width() / 2, target->height() / 2});
        QTest::mouseClick(window_, Qt::LeftButton, {}, at.toPoint());
    }
    // The window's frame once queued work ran and two frames in a row came out the same (a
    // transition has ended however slowly the machine draws); a view that never stops moving,
    // such as a running spinner, gives its frame after a few tries.
    QImage settle() { return qttest::settledFrame(*window_); }
    // Keeps `shot` as <name>.png in the test-output folder.
    static void keep(const QImage& shot, const QString& name) {
        // A later case that uses the same name would write the same picture again, so names carry
        // the case and, where it varies, the look.
        qttest::keepScreenshot(shot, QStringLiteral("main-window"), name);
    }
    // The pixel of `shot` at the scene point `scene`.
    static QColor pixel(const QImage& shot, QPointF scene) {
        // Scales the point from scene units to device pixels and drops the fraction: (10.5, 4) at
        // a ratio of 2 reads pixel (21, 8). The point is not cut to the picture, so it has to lie
        // within the frame.
        const QPointF at = scene * shot.devicePixelRatio();
        return shot.pixelColor(int(at.x()), int(at.y()));
    }

    // Public so that cases can reach the environment, the scripted backend and the folders. As the
    // first member it is destroyed last, after the engine and the translator.
    ChatViewModelFixture f;
    // The program's file panels, hosted by the window when set before `open`.
    QuickFilePanels* panels = nullptr;
    // Called by `open` once the window is made, before it is shown.
    std::function<void(QQuickWindow&)> loaded;

private:
    AppTranslator translator_;
    std::unique_ptr<QQmlApplicationEngine> engine_;
    // Owned by the engine as its root object, so it is never deleted here. Null until `open` has
    // loaded the QML, and no longer valid once the engine is gone; the lookups above need a
    // successful `open`.
    QQuickWindow* window_ = nullptr;
};

// The item's whole box in scene coordinates, with the offsets of its parents applied, so boxes of
// items from different branches of the tree can be compared.
QRectF sceneRect(QQuickItem* item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); }

// The preview's first page (its rectangle, the picture of the page inside it) once it exists.
QQuickItem* firstPage(const Window& w) {
    // The view may hand out its pages in any order, so the page is chosen by its `index` property
    // and not by its place in the list.
    for (QQuickItem* page : w.items(QStringLiteral("previewPage")))
        if (page->property("index").toInt() == 0) return page;
    return nullptr;
}
// Accepts null so that `pageDrawn` can be called while the page does not exist yet; it then
// reports false and the surrounding wait goes on.
QQuickItem* pageImage(QQuickItem* page) {
    return page ? qttest::findItem(page, QStringLiteral("previewPageImage")) : nullptr;
}
// Drawn: its picture is made, at the size its rendering asks for.
bool pageDrawn(QQuickItem* page) {
    // The status alone is not enough after a resize or a zoom, when a picture may still be there
    // at its earlier size. Comparing the picture's own width with the width asked for tells the
    // two apart: 600 against a request for 750 is not drawn yet.
    QQuickItem* image = pageImage(page);
    return image && image->isVisible() && image->property("status").toInt() == 1 &&  // Ready
           image->property("implicitWidth").toReal() == image->property("sourceSize").toSizeF().width();
}

}  // namespace

// A case builds its own Window with its own data home, so chats, settings and models do not carry
// over from one case to the next. What the cases do share is the theme and the window actions
// below, handed to the QML side once for the whole run. Q_OBJECT in a source file is what makes
// the include of the .moc file at the end necessary.
class MainWindowScreenshotTests : public QObject {
    Q_OBJECT
private slots:
    // Has to run before the first window is made, as the QML reads these shared objects. The test
    // keeps its own pointer to the theme, which lets the menu bar case compare a drawn colour with
    // `theme_.sidebar()`.
    void initTestCase() {
        Theme::setShared(&theme_);
        WindowActions::setShared(&actions_);
    }
    // Withdraws the shared pointers while the two members still exist, so nothing is left pointing
    // at them once the test object is destroyed.
    void cleanupTestCase() {
        Theme::setShared(nullptr);
        WindowActions::setShared(nullptr);
    }

    // The field of the rename dialog lies inside the dialog in every language.
    void renameFieldFitsTheDialog() {
        Window w;
        QVERIFY(w.open());
        QVERIFY(w.waitForShellReady());
        // The `.get()` waits for the save to finish, so the list read on the next line contains
        // the chat. That list is then set on the view model directly, and `front()` below can
        // count on an entry.
        w.vm().runtime().saveChat("C1", "Quarterly budget", "[]", "").get();
        w.vm().setChats(w.vm().runtime().chats().get());
        for (const Look& look : kLooks) {
            w.look(look);
            w.viewState()->beginRename(variantOf(w.vm().chats().front()));
            QQuickItem* field = w.item(QStringLiteral("renameField"));
            ZORVY_TRY_VERIFY(field && field->isVisible());
            // The dialog's frame has no name to search for, so the loop climbs from the field to
            // the first ancestor that is a popup's item. If there is none the loop ends with null
            // and the check that follows fails.
            auto* dialog = qobject_cast<QQuickItem*>(field->parentItem());
            while (dialog && !dialog->inherits("QQuickPopupItem")) dialog = dialog->parentItem();
            QVERIFY(dialog);
            const QImage shot = w.settle();
            Window::keep(shot, QStringLiteral("rename-dialog-") + look.name);
            const QRectF inner = sceneRect(dialog);
            const QRectF box = sceneRect(field);
            // Asks for at least one unit of room on both sides, not just no overlap. With a dialog
            // from 300 to 700 the field may reach from 301 to 699. The message prints the four
            // edges, as the width of the texts differs by language.
            QVERIFY2(box.right() <= inner.right() - 1 && box.left() >= inner.left() + 1,
                     qPrintable(QStringLiteral("%1: field %2..%3 in dialog %4..%5")
                                    .arg(look.name).arg(box.left()).arg(box.right()).arg(inner.left()).arg(inner.right())));
            w.viewState()->dismissRename();
            // Waits for the dialog to be gone before the next look starts. Otherwise the next pass
            // could find the closing field still visible and take its picture.
            ZORVY_TRY_VERIFY(!field->isVisible());
        }
    }

    // While a sign-in request runs, the spinner's dots fill its 20 × 20 place.
    void signInSpinnerShowsItsDots() {
        Window w;
        // Without an account the window stays on the sign-in screen, which is the one under test.
        QVERIFY(w.open(/*signIn=*/false));
        ZORVY_TRY_COMPARE(w.screen(), QStringLiteral("signIn"));
        for (const Look& look : {kLooks[0], kLooks[1]}) {
            w.look(look);
            // Sets the state by hand, so the spinner runs without a request and for as long as the
            // case needs. It is set back at the end of the pass, and the second look starts from
            // an idle screen.
            w.vm().setIsAuthenticating(true);
            QQuickItem* spinner = qttest::findItem(w.item(QStringLiteral("loginView")), QStringLiteral("spinner"));
            ZORVY_TRY_VERIFY(spinner && spinner->isVisible());
            // The spinner item can have its full size while the part that paints the dots is tiny.
            // So the size is checked on its content item, where at least 16 of the 20 units must
            // be used in both directions.
            auto* dots = qvariant_cast<QQuickItem*>(spinner->property("contentItem"));
            QVERIFY(dots);
            QVERIFY2(dots->width() >= 16 && dots->height() >= 16,
                     qPrintable(QStringLiteral("dots drawn in %1 × %2").arg(dots->width()).arg(dots->height())));
            QTest::qWait(400);  // a pause before the picture: the dots fade in
            const QImage shot = w.settle();
            Window::keep(shot, QStringLiteral("sign-in-spinner-") + look.name);
            w.vm().setIsAuthenticating(false);
        }
    }

    // Every entry of the model picker is shown whole, the reason of a disabled one included,
    // its size in the interface language.
    void modelPickerEntriesAreWhole() {
        // Two installed models and 16 GiB of memory: the case needs at least one entry that names
        // a 32 GB requirement, and one model that loads so that the shell becomes ready.
        Window w({kLark, kWren}, 16ull << 30);
        QVERIFY(w.open());
        QVERIFY(w.waitForShellReady());
        for (const Look& look : kLooks) {
            w.look(look);
            QQuickItem* picker = w.item(QStringLiteral("modelPicker"));
            QVERIFY(picker);
            w.click(picker);
            auto* menu = w.object(QStringLiteral("modelMenu"));
            // `opened` becomes true when the opening transition has ended, so the entries have
            // their final sizes when they are measured.
            ZORVY_TRY_VERIFY(menu && menu->property("opened").toBool());
            const QList<QQuickItem*> entries = w.items(QStringLiteral("modelMenuEntry"));
            // The menu lists models that are not installed too: the count is five here with two
            // installed, and also in the next case with one.
            QCOMPARE(entries.size(), 5);
            const QImage shot = w.settle();
            Window::keep(shot, QStringLiteral("model-picker-") + look.name);
            const QString requirement = look.language == AppLanguage::russian ? QStringLiteral("32 ГБ ОЗУ")
                                        : look.language == AppLanguage::uzbek ? QStringLiteral("32 GB operativ xotira")
                                                                              : QStringLiteral("32 GB RAM");
            bool requiresShown = false;
            for (QQuickItem* entry : entries) {
                // The label may join the number and its unit with a no-break space. It is replaced
                // by an ordinary space so that the text can be compared with the requirement
                // written above.
                const QString label = entry->property("text").toString().replace(QChar(0x00A0), QLatin1Char(' '));
                // The implicit width is what the entry needs for its full text, the width is what
                // it got. A larger need would mean a cut or elided label; half a unit is allowed
                // for rounding.
                QVERIFY2(entry->implicitWidth() <= entry->width() + 0.5,
                         qPrintable(QStringLiteral("%1 (%2 of %3)").arg(label).arg(entry->width()).arg(entry->implicitWidth())));
                QVERIFY(sceneRect(entry).right() <= w.window()->width());
                // Gathers over the loop whether one of the entries carries the requirement in the
                // current language. Without this the widths could all pass with the reason
                // missing.
                requiresShown = requiresShown || label.contains(requirement);
            }
            QVERIFY2(requiresShown, look.name);
            QMetaObject::invokeMethod(menu, "close");
            // `visible` turns false after the closing transition, later than `opened`. The next
            // pass clicks the picker again and must not meet the old menu on its way out.
            ZORVY_TRY_VERIFY(!menu->property("visible").toBool());
        }
    }

    // With no model selected (only a tier too large for this machine installed) every
    // entry still shows its label, so the user sees why each is disabled.
    void modelPickerEntriesShowWithoutASelection() {
        // The single installed model needs more than the 16 GiB given, so none gets selected. No
        // model becomes ready either, which is why the case waits for the shell screen and not for
        // `waitForShellReady`.
        Window w({"qwen3.5-27b-mlx-4bit"}, 16ull << 30);
        QVERIFY(w.open());
        ZORVY_TRY_COMPARE(w.screen(), QStringLiteral("shell"));
        QVERIFY(!w.vm().selectedModel());
        for (const Look& look : {kLooks[0], kLooks[1]}) {
            w.look(look);
            QQuickItem* picker = w.item(QStringLiteral("modelPicker"));
            QVERIFY(picker);
            w.click(picker);
            auto* menu = w.object(QStringLiteral("modelMenu"));
            ZORVY_TRY_VERIFY(menu && menu->property("opened").toBool());
            const QList<QQuickItem*> entries = w.items(QStringLiteral("modelMenuEntry"));
            QCOMPARE(entries.size(), 5);
            Window::keep(w.settle(), QStringLiteral("model-picker-no-selection-") + look.name);
            QStringList labels;
            for (QQuickItem* entry : entries) labels << entry->property("text").toString();
            // A label has the form name, spaced em dash, note. An entry that lost its note, or
            // came out empty, fails here, and the message shows all the labels joined.
            for (const QString& label : labels) QVERIFY2(label.contains(QStringLiteral(" \u2014 ")), qPrintable(labels.join('|')));
            // Counts the labels that contain this text and wants exactly one, which catches both a
            // missing requirement and the same model listed twice. The words are English because
            // both looks of this case are.
            QVERIFY2(labels.filter(QStringLiteral("Zorvy Hawk \u2014 Requires 32 GB RAM")).size() == 1,
                     qPrintable(labels.join('|')));
            QMetaObject::invokeMethod(menu, "close");
            ZORVY_TRY_VERIFY(!menu->property("visible").toBool());
        }
    }

    // The approval banner's title reads in the interface language, as the work log's steps do.
    void theApprovalTitleSpeaksTheInterfaceLanguage() {
        Window w;
        QVERIFY(w.open());
        QVERIFY(w.waitForShellReady());
        // `title` is the English text an approval request carries, `shown` what the banner has to
        // display for it. The look is held by reference, which is fine as kLooks lives as long as
        // the program.
        struct Case {
            const Look& look;
            const char* title;
            const char* shown;
        };
        // The same title is tried in all three languages, with two others for further services and
        // actions. English is the control: there the title has to come out unchanged.
        const Case cases[] = {
            {kLooks[2], "Gmail: send email", "Gmail: xat yuborish"},
            {kLooks[5], "Gmail: send email", "Gmail: отправка письма"},
            {kLooks[3], "Files: write", "Fayllar: yozish"},
            {kLooks[4], "Telegram: send text", "Telegram: отправка сообщения"},
            {kLooks[0], "Gmail: send email", "Gmail: send email"},
        };
        for (const Case& c : cases) {
            w.look(c.look);
            AgentActionApprovalRequest request;
            request.id = "A2";
            request.title = c.title;
            request.summary = "Review and edit the proposed action before it runs.";
            request.fields = {{"to", "team@example.com"}};
            // The request is put on the view model directly, without an agent run behind it.
            // Setting it back to nullopt at the end of the pass takes it away, so the next title
            // is not read from the previous banner.
            w.vm().setPendingActionApproval(request);
            QQuickItem* title = nullptr;
            // The lookup sits inside the awaited expression, so it is repeated until the banner
            // has been made. A pointer fetched once before the wait could stay null.
            ZORVY_TRY_VERIFY((title = w.item(QStringLiteral("approvalTitle"))) && title->isVisible());
            QCOMPARE(title->property("text").toString(), QString::fromUtf8(c.shown));
            Window::keep(w.settle(), QStringLiteral("approval-title-") + c.look.name);
            w.vm().setPendingActionApproval(std::nullopt);
        }
    }

    // The approval banner's editable fields have a visible rounded border.
    void approvalFieldsHaveABorder() {
        Window w;
        QVERIFY(w.open());
        QVERIFY(w.waitForShellReady());
        AgentActionApprovalRequest request;
        request.id = "A1";
        request.title = "Rename file";
        request.summary = "Rename report.txt";
        request.fields = {{"path", "/home/me/report.txt"}, {"new_name", "final.txt"}};
        w.vm().setPendingActionApproval(request);
        // The editors under test get their values from here, so the fields are set in addition to
        // the request; the title case above does without them. The container is built from the
        // iterator pair, as its type differs from that of the request's fields.
        w.vm().setPendingActionFields({request.fields.begin(), request.fields.end()});
        for (const Look& look : {kLooks[0], kLooks[1]}) {
            w.look(look);
            QQuickItem* editor = w.item(QStringLiteral("field:path"));
            ZORVY_TRY_VERIFY(editor && editor->isVisible());
            QQuickItem* frame = qttest::findItem(editor, QStringLiteral("inputFrame"));
            QVERIFY(frame);
            const QImage shot = w.settle();
            Window::keep(shot, QStringLiteral("approval-banner-") + look.name);
            const QRectF box = sceneRect(frame);
            // Two reference colours at the field's middle height: four units outside its left edge
            // and four units inside it. Both are far enough from the edge not to touch the border
            // line.
            const QColor fill = Window::pixel(shot, {box.left() - 4, box.center().y()});
            const QColor inside = Window::pixel(shot, {box.left() + 4, box.center().y()});
            bool seen = false;
            // A thin line may fall between whole units, so five points are tried, from half a unit
            // outside to one and a half inside. One counts as border when it differs by 40 in
            // lightness (0 to 255) from both reference colours. With 250 outside and 255 inside,
            // an edge of 205 passes; a mere step from one fill to the other does not.
            for (qreal dx = -0.5; dx <= 1.5; dx += 0.5) {
                const QColor edge = Window::pixel(shot, {box.left() + dx, box.center().y()});
                seen = seen || (std::abs(edge.lightness() - fill.lightness()) >= 40 &&
                                std::abs(edge.lightness() - inside.lightness()) >= 40);
            }
            QVERIFY2(seen, qPrintable(QStringLiteral("%1: no border at the field's left edge").arg(look.name)));
        }
    }

    // The onboarding's install progress is at most 520 wide, in every language.
    void onboardingProgressIsAtMost520() {
        // An empty model list leads a signed-in user to the onboarding screen.
        Window w({});
        QVERIFY(w.open());
        ZORVY_TRY_COMPARE(w.screen(), QStringLiteral("onboarding"));
        // The progress is set by hand and no download runs, so the bar stands still at 40 % while
        // it is measured. The status text stays the same in all looks.
        w.vm().setIsInstallingModel(true);
        w.vm().setModelInstallProgress(0.4);
        w.vm().setModelInstallStatus(QStringLiteral("Downloading Zorvy Lark… 40%"));
        for (const Look& look : kLooks) {
            w.look(look);
            QQuickItem* bar = w.item(QStringLiteral("installBar"));
            ZORVY_TRY_VERIFY(bar && bar->isVisible());
            const QImage shot = w.settle();
            Window::keep(shot, QStringLiteral("onboarding-") + look.name);
            QVERIFY2(bar->width() <= 520, qPrintable(QStringLiteral("%1 wide").arg(bar->width())));
            // The lower limit keeps the check above honest: a bar that collapsed to nothing would
            // also be at most 520 wide.
            QVERIFY(bar->width() >= 300);
        }
    }

    // Thumbnails in the composer strip and in messages have rounded corners (8 and 10).
    void imageThumbnailsHaveRoundedCorners() {
        Window w;
        QVERIFY(w.open());
        QVERIFY(w.waitForShellReady());
        // The space in the name also puts the conversion from a path to an image source to the
        // test.
        const QString picture = QString::fromStdString((w.f.root() / "red picture.png").string());
        QImage red(400, 300, QImage::Format_RGB32);
        red.fill(QColor(230, 20, 20));
        QVERIFY(red.save(picture));
        ChatMessage message;
        message.id = "M1";
        message.role = ChatMessage::Role::user;
        message.text = "What is this?";
        // The same picture is used in a sent message and, two lines on, in the composer strip,
        // which gives the two thumbnails the loop waits for.
        message.imagePaths = {picture.toStdString()};
        w.vm().setMessages({message});
        w.vm().setSelectedImages({picture});
        for (const Look& look : {kLooks[0], kLooks[1]}) {
            w.look(look);
            QList<QQuickItem*> thumbnails;
            // Counts just the images that are visible and have a width, as one found by name may
            // still be waiting for its layout.
            auto shownThumbnails = [&] {
                QList<QQuickItem*> shown;
                for (QQuickItem* image : w.items(QStringLiteral("thumbnailImage")))
                    if (image->isVisible() && image->width() > 0) shown << image;
                return shown;
            };
            // The list is assigned within the condition, so after a timeout the message reports
            // the count of the last try.
            ZORVY_TRY_VERIFY2((thumbnails = shownThumbnails()).size() == 2,
                         qPrintable(QStringLiteral("%1 thumbnails, %2 messages").arg(thumbnails.size()).arg(w.vm().messages().size())));
            // Waits until the picture has been loaded. Before that the place is empty and its
            // pixels say nothing about the corners.
            for (QQuickItem* image : thumbnails) ZORVY_TRY_COMPARE(image->property("status").toInt(), 1);  // Ready
            const QImage shot = w.settle();
            Window::keep(shot, QStringLiteral("image-thumbnails-") + look.name);
            for (QQuickItem* image : thumbnails) {
                const QRectF box = sceneRect(image);
                QVERIFY(near(Window::pixel(shot, box.center()), QColor(230, 20, 20), 12));
                // An arc of radius r passes its corner's diagonal about 0.29 r from both edges:
                // 2.3 units for radius 8 and 2.9 for radius 10. The point at 0.5 therefore lies
                // outside the arc and must not be red, while the one at 6 lies inside and must be.
                const QColor corner = Window::pixel(shot, box.topLeft() + QPointF(0.5, 0.5));
                QVERIFY2(!near(corner, QColor(230, 20, 20), 40),
                         qPrintable(QStringLiteral("%1 × %2 thumbnail: square corner").arg(box.width()).arg(box.height())));
                const QColor inset = Window::pixel(shot, box.topLeft() + QPointF(6, 6));
                QVERIFY(near(inset, QColor(230, 20, 20), 40));
            }
        }
    }

    // The menu bar follows the dark appearance and the File menu shows its shortcuts.
    void menuBarFollowsTheAppearanceAndShowsShortcuts() {
        Window w;
        QVERIFY(w.open());
        QVERIFY(w.waitForShellReady());
        for (const Look& look : kLooks) {
            w.look(look);
            QQuickItem* bar = w.item(QStringLiteral("menuBar"));
            QVERIFY(bar);
            QImage shot = w.settle();
            const QRectF box = sceneRect(bar);
            // Read near the right end of the bar, away from the menu titles at its start, so the
            // pixel shows the bar's own colour and no text.
            const QColor ground = Window::pixel(shot, {box.right() - 10, box.center().y()});
            // The same theme object the QML side uses, read after the look was applied, so the
            // expected colour changes with the appearance.
            const QColor expected = theme_.sidebar();
            QVERIFY2(near(ground, expected, 12), qPrintable(QStringLiteral("%1: menu bar %2, theme %3")
                                                                  .arg(look.name, ground.name(), expected.name())));
            auto* file = w.object(QStringLiteral("fileMenu"));
            QVERIFY(file);
            QMetaObject::invokeMethod(file, "open");
            ZORVY_TRY_VERIFY(file->property("opened").toBool());
            shot = w.settle();
            Window::keep(shot, QStringLiteral("file-menu-") + look.name);
            QStringList hints;
            for (QQuickItem* hint : w.items(QStringLiteral("shortcutHint"))) hints << hint->property("text").toString();
            // Compares the whole list, so the order, the number and the spelling of the hints are
            // fixed. They are the same in all languages, unlike the entries' labels.
            QCOMPARE(hints, (QStringList{QStringLiteral("Ctrl+N"), QStringLiteral("Ctrl+,"), QStringLiteral("Ctrl+Q")}));
            // The entries' labels (the leading half; the shortcut hints are at the trailing edge)
            // stand out from the menu's own ground in both appearances.
            for (QQuickItem* entry : w.items(QStringLiteral("fileMenuItem"))) {
                const QRectF row = sceneRect(entry);
                // Two units under the row's top edge, above the letters, so the colour is the
                // menu's ground and not a piece of text.
                const QColor menuGround = Window::pixel(shot, {row.center().x(), row.top() + 2});
                // The left half of the row with four units trimmed off. For a row of 200 × 30 at
                // the origin this is x from 4 to 100 and y from 4 to 26, which leaves out the
                // hints on the right.
                const QRectF label(row.left() + 4, row.top() + 4, row.width() / 2 - 4, row.height() - 8);
                const double strongest = strongestContrast(shot, label, menuGround);
                // A label with too little contrast, or none drawn at all, stays under 3: an area
                // of plain ground returns 1.
                QVERIFY2(strongest >= 3, qPrintable(QStringLiteral("%1: entry text contrast %2 on %3")
                                                        .arg(look.name).arg(strongest).arg(menuGround.name())));
            }
            QMetaObject::invokeMethod(file, "close");
            ZORVY_TRY_VERIFY(!file->property("visible").toBool());
        }
    }

    // The menu bar is made after the window's first frame, in the place kept for it from the
    // start: the content below it never moves, in any language.
    void menuBarComesAfterTheFirstFrameInItsPlace() {
        Window w;
        // Records where the content starts when the window is made and again whenever its y
        // changes. A list that still has one entry at the end proves that the content did not
        // move, even for a moment between two checks.
        QList<qreal> contentTops;
        // Starts as true so that the case cannot pass by accident: if the hook returns early
        // because there is no content, the check after `open` fails.
        bool barBeforeTheFirstFrame = true;
        w.loaded = [&](QQuickWindow& window) {
            QQuickItem* content = w.content();
            if (!content) return;
            contentTops << content->mapToScene({0, 0}).y();
            QObject::connect(content, &QQuickItem::yChanged, content,
                             [&contentTops, content] { contentTops << content->mapToScene({0, 0}).y(); });
            barBeforeTheFirstFrame = w.item(QStringLiteral("menuBar")) != nullptr;
            // The handler has to disconnect itself, but the connection is known only after
            // `connect` returns. The shared handle solves this: the lambda holds a copy and the
            // value is filled in before the handler runs.
            auto first = std::make_shared<QMetaObject::Connection>();
            *first = QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&w, &barBeforeTheFirstFrame, first] {
                // Makes the handler act on the first frame alone. It is connected as queued
                // because `frameSwapped` can come from the render thread, while items may be
                // looked up only on the window's own thread.
                QObject::disconnect(*first);
                barBeforeTheFirstFrame = barBeforeTheFirstFrame || w.item(QStringLiteral("menuBar")) != nullptr;
            }, Qt::QueuedConnection);
        };
        // Opened without an account, as the menu bar is there on the sign-in screen too.
        QVERIFY(w.open(false));
        QQuickItem* bar = nullptr;
        ZORVY_TRY_VERIFY((bar = w.item(QStringLiteral("menuBar"))) && bar->height() > 0);
        QVERIFY(!barBeforeTheFirstFrame);
        for (const Look& look : kLooks) {
            w.look(look);
            w.settle();
            QCOMPARE(sceneRect(bar).top(), 0.0);
            // The single entry equals the bar's height: with a bar of 30 the list is {30}. So the
            // content started at that place before the bar existed, and no look moved it.
            QCOMPARE(contentTops, QList<qreal>{bar->height()});
            QCOMPARE(w.content()->mapToScene({0, 0}).y(), bar->height());
        }
    }

    // The File menu's shortcuts act wherever the keyboard is, a message's text included:
    // Ctrl+N starts a new chat, Ctrl+, opens the settings, Ctrl+Q quits.
    void fileMenuShortcutsWorkAfterAClickIntoAMessage() {
        Window w;
        QVERIFY(w.open());
        QVERIFY(w.waitForShellReady());
        ChatMessage asked;
        asked.id = "U1";
        asked.role = ChatMessage::Role::user;
        asked.text = "A question whose words the user selects";
        asked.createdAt = w.f.env.now();
        // Sets the message anew on each call, since Ctrl+N leaves an empty chat behind. It ends
        // with the keyboard in the message's text, the situation in which the shortcuts have to
        // work.
        const auto clickIntoTheMessage = [&] {
            w.vm().setMessages({asked});
            QQuickItem* text = nullptr;
            ZORVY_TRY_VERIFY((text = w.item(QStringLiteral("userBubbleText"))) && text->isVisible());
            w.settle();
            w.click(text);
            ZORVY_TRY_VERIFY(text->hasActiveFocus());
        };
        clickIntoTheMessage();
        // A new chat shows as a change of the selected id, so the id is noted before the key is
        // pressed.
        const QString before = w.vm().selectedChatId();
        QVERIFY(qttest::pressInFocus(*w.window(), Qt::Key_N, Qt::ControlModifier));
        ZORVY_TRY_VERIFY(w.vm().selectedChatId() != before);
        QVERIFY(w.vm().messages().empty());

        clickIntoTheMessage();
        QVERIFY(qttest::pressInFocus(*w.window(), Qt::Key_Comma, Qt::ControlModifier));
        ZORVY_TRY_VERIFY(w.vm().isSettingsPresented());
        w.vm().setIsSettingsPresented(false);
        // The keyboard comes back to the main window when the settings close.
        ZORVY_TRY_VERIFY(w.window()->isActive());

        clickIntoTheMessage();
        // The quit request is read from the engine's signal. The spy has to listen before the key
        // is pressed, or the signal would be missed.
        QSignalSpy quit(w.engine(), &QQmlEngine::quit);
        QVERIFY(qttest::pressInFocus(*w.window(), Qt::Key_Q, Qt::ControlModifier));
        ZORVY_TRY_COMPARE(quit.count(), 1);
    }

    // A folder allowed from the permission banner is listed under Projects at once.
    void folderAllowedDuringAChatIsListed() {
        auto dispatcher = std::make_shared<testing::FakeDispatcher>();
        Window w({kLark}, 64ull << 30, dispatcher);
        const fs::path folder = w.f.root() / "Reports 2026";
        fs::create_directories(folder);
        // Plays a tool that lacks access the first time: call 0 throws the error that names the
        // folder, which brings up the permission banner, and later calls succeed. The folder is
        // captured by value, so the handler does not depend on the local variable.
        dispatcher->handler = [folder](const ToolCall&, int index) -> Json {
            if (index == 0) throw files::FileAccessNotGrantedError(folder.string());
            return Json{{"message", "Wrote the file"}};
        };
        QVERIFY(w.open());
        QVERIFY(w.waitForShellReady());
        // Replies are used in the order they are queued: first the tool call that meets the
        // refusal, then the closing text once the tool has worked. Both have to be in place before
        // `send`.
        w.f.backend().enqueue(ScriptedReply::text({fileCall("write", (folder / "a.txt").string())}));
        w.f.backend().enqueue(ScriptedReply::text({"Written."}));
        w.vm().setSelectedTool(ToolSelection::files);
        w.vm().setDraft(QStringLiteral("write it"));
        w.vm().send();
        QQuickItem* allow = nullptr;
        ZORVY_TRY_VERIFY((allow = w.item(QStringLiteral("allowFolderButton"))) && allow->isVisible());
        Window::keep(w.settle(), QStringLiteral("folder-permission-banner"));
        w.click(allow);
        // The row's object name contains the full path, so the wait ends for this folder and no
        // other. The path has to be written the same way as in the error the handler throws.
        const QString row = QStringLiteral("projectRow:") + QString::fromStdString(folder.string());
        ZORVY_TRY_VERIFY(w.item(row) != nullptr);
        Window::keep(w.settle(), QStringLiteral("folder-listed-under-projects"));
    }

    // Each file chooser of the window opens and answers: the program's own image chooser takes
    // up to three images in one choice, Qt's folder and save dialogs load (they need
    // Qt.labs.folderlistmodel); the folder dialog hands back the folder chosen in it.
    void everyChooserOpensAndAnswers() {
        Window w;
        QuickFilePanels panels;
        // The window takes a plain pointer and does not own the panels. It must be set before
        // `open`, which passes it on as an initial property.
        w.panels = &panels;
        QVERIFY(w.open());
        QVERIFY(w.waitForShellReady());
        const fs::path pictures = w.f.root() / "Pictures";
        fs::create_directories(pictures);
        QStringList expected;
        for (const char* name : {"a.png", "b.jpg", "c.png", "d.png"}) {
            QImage image(60, 40, QImage::Format_RGB32);
            image.fill(Qt::darkCyan);
            const QString path = QString::fromStdString((pictures / name).string());
            // The third letter picks the format: "b.jpg" has a j there and is saved as JPEG, the
            // others have a p and become PNG. The chooser is thus tried with both kinds.
            QVERIFY(image.save(path, name[2] == 'j' ? "JPG" : "PNG"));
            expected << path;
        }
        std::ofstream(pictures / "notes.txt") << "not an image";

        // The outer optional tells "not answered yet" from an answer with an empty list, so the
        // wait below ends when the callback has run, whatever it brought.
        std::optional<QStringList> images;
        panels.chooseImages([&](QStringList paths) { images = paths; });
        auto* chooser = w.object(QStringLiteral("imageChooser"));
        ZORVY_TRY_VERIFY(chooser && chooser->property("opened").toBool());
        // Points the chooser straight at the test's folder, as its starting folder is not one the
        // test controls.
        chooser->setProperty("folder", QUrl::fromLocalFile(QString::fromStdString(pictures.string())));
        ZORVY_TRY_VERIFY(w.item(QStringLiteral("chooserEntry:d.png")));
        // Checked after d.png has appeared, so the folder has been read and a missing notes.txt
        // means it was filtered out, not that the list was still loading.
        QVERIFY(!w.item(QStringLiteral("chooserEntry:notes.txt")));
        // Clicked in an order that differs from the names' order. The answer has to be c, a, b:
        // the order of the clicks, with the fourth picture left out because three is the limit.
        for (const char* name : {"c.png", "a.png", "b.jpg", "d.png"})  // the fourth is one too many
            w.click(w.item(QStringLiteral("chooserEntry:") + QString::fromLatin1(name)));
        Window::keep(w.settle(), QStringLiteral("image-chooser"));
        w.click(w.item(QStringLiteral("chooserAttach")));
        ZORVY_TRY_VERIFY(images.has_value());
        QCOMPARE(*images, (QStringList{expected[2], expected[0], expected[1]}));

        // Qt's own folder and save dialogs: each shows, and its choice comes back.
        // Qt's own dialog is a popup of the window, made when the dialog opens: its path bar
        // is drawn.
        auto dialogShown = [&] {
            // Qt's class for the path bar is private, so it is recognised by a part of its class
            // name. Hidden ones do not count, which lets the same check tell that a dialog has
            // closed. The recursion needs std::function, as a plain lambda cannot call itself by
            // name.
            std::function<bool(QQuickItem*)> drawn = [&](QQuickItem* item) {
                if (QString::fromLatin1(item->metaObject()->className()).contains(QLatin1String("BreadcrumbBar")) &&
                    item->isVisible())
                    return true;
                for (QQuickItem* child : item->childItems())
                    if (drawn(child)) return true;
                return false;
            };
            // Starts one level above the content item when there is one, so that popups drawn
            // beside the content are searched too.
            return drawn(w.window()->contentItem()->parentItem() ? w.window()->contentItem()->parentItem()
                                                                  : w.window()->contentItem());
        };
        // Two layers: the outer one is filled when the callback has run, the inner one holds the
        // path or nothing if the user chose none. Waiting on the outer one works for both answers.
        std::optional<std::optional<QString>> folder;
        panels.chooseFolder([&](std::optional<QString> path) { folder = path; });
        auto* folderDialog = w.object(QStringLiteral("folderDialog"));
        QVERIFY(folderDialog);
        QTest::qWait(1000);  // a pause before the picture; the frame is then taken once it stops changing
        Window::keep(w.settle(), QStringLiteral("folder-dialog"));
        ZORVY_TRY_VERIFY2(dialogShown(), "the folder dialog is drawn");
        const QUrl pictureFolder = QUrl::fromLocalFile(QString::fromStdString(pictures.string()));
        // Sets the shown folder and the chosen one, then accepts, in place of clicking through the
        // dialog. The path has to come back unchanged through the callback.
        folderDialog->setProperty("currentFolder", pictureFolder);
        folderDialog->setProperty("selectedFolder", pictureFolder);
        QMetaObject::invokeMethod(folderDialog, "accept");
        ZORVY_TRY_VERIFY(folder.has_value());
        ZORVY_TRY_VERIFY(!dialogShown());
        QCOMPARE(folder->value_or(QString()), QString::fromStdString(pictures.string()));

        std::optional<std::optional<QString>> saved;
        SavePanelRequest request;
        request.proposedFileName = QStringLiteral("report.docx");
        panels.chooseSaveLocation(request, [&](std::optional<QString> path) { saved = path; });
        auto* saveDialog = w.object(QStringLiteral("saveDialog"));
        QVERIFY(saveDialog);
        ZORVY_TRY_VERIFY2(dialogShown(), "the save dialog is drawn");
        Window::keep(w.settle(), QStringLiteral("save-dialog"));
        // Closing it answers the request with no place.
        QMetaObject::invokeMethod(saveDialog, "reject");
        // The callback has run, so the outer optional is filled while the inner one is empty. A
        // request that was dropped without an answer would leave the outer one empty and time out
        // here.
        ZORVY_TRY_VERIFY(saved.has_value());
        QVERIFY(!saved->has_value());
        ZORVY_TRY_VERIFY(!dialogShown());
    }

    // The panels the settings window asks for open over it and take its clicks, in each
    // appearance: Folders → "Allow a folder…" (the home folder refused, a folder inside it
    // allowed, each outcome on the page) and Profile → "Export…" (its save panel).
    void panelsOfTheSettingsWindowOpenOverIt() {
        Window w;
        // The program's panels, for the view model and the window alike.
        auto quickPanels = std::make_shared<QuickFilePanels>();
        QuickFilePanels& panels = *quickPanels;
        // The view model asks for panels and the window shows them, so both must hold the same
        // object. With two, a request made by the settings page would never appear on screen. Both
        // are set before `open`.
        w.f.filePanels = quickPanels;
        w.panels = quickPanels.get();
        QVERIFY(w.open());
        QVERIFY(w.waitForShellReady());
        const fs::path projects = w.f.home() / "Projects";
        // The subfolder gives the folder panel a row to highlight when it shows Projects, and
        // serves later as the target of the typed path.
        fs::create_directories(projects / "Reports");
        const QString home = QString::fromStdString(w.f.home().string());
        // Popups (the panels among them) are drawn in a window's overlay.
        auto overlayOf = [](QQuickWindow* window) -> QQuickItem* {
            for (QQuickItem* child : window->contentItem()->childItems())
                if (child->inherits("QQuickOverlay")) return child;
            return nullptr;
        };
        // Clicks in the window it is given, unlike `Window::click`, which always uses the main
        // one. On a null target the check records a failure and leaves the lambda alone, not the
        // case.
        auto clickIn = [](QQuickWindow* window, QQuickItem* target) {
            QVERIFY(target);
            QTest::mouseClick(window, Qt::LeftButton, {}, target->mapToScene(target->boundingRect().center()).toPoint());
        };
        for (const Look& look : {kLooks[0], kLooks[1]}) {
            w.look(look);
            w.vm().setIsSettingsPresented(true);
            // The settings are a window of their own with their own item tree, overlay and scene
            // coordinates. Lookups, clicks and pictures below therefore go through `sheet`.
            auto* sheet = qobject_cast<QQuickWindow*>(w.object(QStringLiteral("settingsSheet")));
            QVERIFY(sheet);
            QVERIFY(QTest::qWaitForWindowExposed(sheet));
            // Searches again on each call, since the items of a page may appear after its row is
            // clicked. A pointer kept from before could miss them.
            auto inSheet = [&](const char* name) { return qttest::findItem(sheet->contentItem(), QString::fromLatin1(name)); };
            // A visible button of a panel drawn in `root` showing `text`.
            std::function<QQuickItem*(QQuickItem*, const QString&)> button = [&](QQuickItem* root, const QString& text) -> QQuickItem* {
                // Stops at a hidden item and skips everything under it, so a button of a closed
                // panel is not found. A null root, as when a window has no overlay yet, also gives
                // null.
                if (!root || !root->isVisible()) return nullptr;
                if (root->inherits("QQuickAbstractButton") && root->property("text").toString() == text) return root;
                for (QQuickItem* child : root->childItems())
                    if (QQuickItem* found = button(child, text)) return found;
                return nullptr;
            };

            ZORVY_TRY_VERIFY(inSheet("pageRow_folders"));
            clickIn(sheet, inSheet("pageRow_folders"));
            ZORVY_TRY_VERIFY(inSheet("folderAllow") && inSheet("folderAllow")->isVisible());
            // The panels are made with the first one asked for.
            QObject* folderDialog = nullptr;
            // Two choices in order: the home folder itself, which must be refused, and a folder
            // inside it, which must be allowed. The picture is taken for the second alone, where
            // the panel has the Reports row to show.
            const struct {
                QString folder;
                const char* outcome;  // part of the page's status line
                bool pictured;
            } choices[] = {{home, "can't be a work folder", false},
                           {QString::fromStdString(projects.string()), "Work folder allowed", true}};
            for (const auto& choice : choices) {
                clickIn(sheet, inSheet("folderAllow"));
                QQuickItem* allow = nullptr;
                // One request is waiting for its answer: the click arrived, and it was taken once.
                ZORVY_TRY_VERIFY(panels.pendingCount() == 1);
                ZORVY_TRY_VERIFY((folderDialog = w.object(QStringLiteral("folderDialog"))));
                ZORVY_TRY_VERIFY((allow = button(overlayOf(sheet), QStringLiteral("Allow Folder"))));
                QVERIFY2(!button(overlayOf(w.window()), QStringLiteral("Allow Folder")),
                         "the folder panel is drawn in the main window, under the settings window");
                // Chooses the folder through the dialog's properties, but the answer is given by a
                // real click on the button further down. That click is what proves the panel can
                // be reached over the settings window.
                const QUrl url = QUrl::fromLocalFile(choice.folder);
                folderDialog->setProperty("currentFolder", url);
                folderDialog->setProperty("selectedFolder", url);
                QTest::qWait(300);  // a pause before the picture; the frame is then taken once it stops changing
                if (choice.pictured) {
                    QQuickItem* selected = nullptr;
                    ZORVY_TRY_VERIFY((selected = qttest::findItem(overlayOf(sheet), QStringLiteral("folderDialogDelegate0"))) &&
                                     selected->property("highlighted").toBool());
                    const QImage shot = qttest::settledFrame(*sheet);
                    qttest::keepScreenshot(shot, QStringLiteral("main-window"),
                                           QStringLiteral("settings-folder-panel-") + look.name);
                    panelReadable(shot, overlayOf(sheet), selected, QString::fromLatin1(look.name));
                    // A failed QVERIFY inside panelReadable returns from that function only.
                    // Without this check the case would carry on after the failure.
                    if (QTest::currentTestFailed()) return;
                }
                clickIn(sheet, allow);
                ZORVY_TRY_VERIFY(!button(overlayOf(sheet), QStringLiteral("Allow Folder")));
                ZORVY_TRY_VERIFY2(inSheet("foldersStatus") && inSheet("foldersStatus")->isVisible() &&
                                      inSheet("foldersStatus")->property("text").toString().contains(
                                          QString::fromLatin1(choice.outcome)),
                                  qPrintable(w.vm().status()));
            }
            // The grant is listed under the folder's canonical path, with links resolved, so the
            // expected path is resolved in the same way before it is compared.
            QVERIFY(w.vm().grantedFolders().contains(QString::fromStdString(fs::canonical(projects).string())));

            clickIn(sheet, inSheet("pageRow_profile"));
            ZORVY_TRY_VERIFY(inSheet("exportButton") && inSheet("exportButton")->isVisible());
            clickIn(sheet, inSheet("exportButton"));
            // The save panel opens over the settings window; its Cancel takes the click (the
            // proposed place is the desktop's documents folder, outside this test's home).
            QQuickItem* cancel = nullptr;
            ZORVY_TRY_VERIFY(button(overlayOf(sheet), QStringLiteral("Save")) &&
                             (cancel = button(overlayOf(sheet), QStringLiteral("Cancel"))));
            QVERIFY2(!button(overlayOf(w.window()), QStringLiteral("Save")),
                     "the save panel is drawn in the main window, under the settings window");
            // The count is one while the panel is open and zero after Cancel, so cancelling also
            // answers the request and leaves nothing waiting.
            QCOMPARE(panels.pendingCount(), 1);
            QTest::qWait(300);  // a pause before the picture; the frame is then taken once it stops changing
            qttest::keepScreenshot(qttest::settledFrame(*sheet), QStringLiteral("main-window"),
                                   QStringLiteral("settings-export-panel-") + look.name);
            clickIn(sheet, cancel);
            ZORVY_TRY_VERIFY(!button(overlayOf(sheet), QStringLiteral("Save")));
            QCOMPARE(panels.pendingCount(), 0);

            // A name typed in another folder by keyboard alone, then Return: the panel opens with
            // the keyboard in its name field, the name before the extension selected, closes on
            // Return and the export is written there.
            clickIn(sheet, inSheet("exportButton"));
            ZORVY_TRY_VERIFY(button(overlayOf(sheet), QStringLiteral("Save")));
            QQuickItem* nameField = nullptr;
            ZORVY_TRY_VERIFY((nameField = qttest::findItem(overlayOf(sheet), QStringLiteral("fileNameTextField"))) &&
                             nameField->isVisible());
            ZORVY_TRY_VERIFY2(nameField->hasActiveFocus(), "the save panel's name field has the keyboard");
            QCOMPARE(nameField->property("selectedText").toString(), QStringLiteral("zorvy-account-export"));
            auto* saveDialog = w.object(QStringLiteral("saveDialog"));
            QVERIFY(saveDialog);
            // Moves the panel to the test's own folder, so the export is not written to the
            // desktop's documents folder.
            saveDialog->setProperty("currentFolder", QUrl::fromLocalFile(QString::fromStdString(projects.string())));
            // The panel opens with just the part before the extension selected. Ctrl+A widens this
            // to the whole name, so the typed text replaces the extension too and does not end up
            // in front of it.
            QTest::keyClick(sheet, Qt::Key_A, Qt::ControlModifier);
            const QString typed = QStringLiteral("renamed-") + look.name + QStringLiteral(".json");
            // Sends the name key by key, as a user would type it. The conversion to Latin-1 is
            // enough because the name is plain ASCII, such as renamed-en-light.json.
            for (const QChar c : typed) QTest::keyClick(sheet, c.toLatin1());
            QCOMPARE(nameField->property("text").toString(), typed);
            QTest::keyClick(sheet, Qt::Key_Return);
            ZORVY_TRY_VERIFY2(!button(overlayOf(sheet), QStringLiteral("Save")), "Return accepts the save panel");
            const fs::path written = projects / typed.toStdString();
            // The closed panel is not proof of an export, so the file itself is awaited. If it
            // does not come, the account page's message is printed as the reason.
            ZORVY_TRY_VERIFY2(fs::exists(written), qPrintable(w.vm().authMessage()));
            QCOMPARE(panels.pendingCount(), 0);

            // A whole path typed over the name is the place, whatever folder the panel shows.
            clickIn(sheet, inSheet("exportButton"));
            ZORVY_TRY_VERIFY((nameField = qttest::findItem(overlayOf(sheet), QStringLiteral("fileNameTextField"))) &&
                             nameField->isVisible() && nameField->hasActiveFocus());
            // The panel is asked for anew and the typed path leads to Projects/Reports. Finding
            // the file there shows that the path itself decided the place, not the folder last
            // shown. The name holds the look, so the two passes write different files.
            const fs::path whole = projects / "Reports" / ("whole-" + std::string(look.name) + ".json");
            QTest::keyClick(sheet, Qt::Key_A, Qt::ControlModifier);
            for (const QChar c : QString::fromStdString(whole.string())) QTest::keyClick(sheet, c.toLatin1());
            QTest::keyClick(sheet, Qt::Key_Return);
            ZORVY_TRY_VERIFY2(fs::exists(whole), qPrintable(w.vm().authMessage()));
            QCOMPARE(panels.pendingCount(), 0);
            w.vm().setIsSettingsPresented(false);
            ZORVY_TRY_VERIFY(!sheet->isVisible());
        }

        // Qt's save panel speaks the program's language: no English label in Uzbek or Russian.
        for (const Look& look : {kLooks[2], kLooks[5]}) {
            w.look(look);
            w.vm().setIsSettingsPresented(true);
            auto* sheet = qobject_cast<QQuickWindow*>(w.object(QStringLiteral("settingsSheet")));
            QVERIFY(sheet);
            QVERIFY(QTest::qWaitForWindowExposed(sheet));
            auto inSheet = [&](const char* name) { return qttest::findItem(sheet->contentItem(), QString::fromLatin1(name)); };
            ZORVY_TRY_VERIFY(inSheet("pageRow_profile"));
            clickIn(sheet, inSheet("pageRow_profile"));
            ZORVY_TRY_VERIFY(inSheet("exportButton") && inSheet("exportButton")->isVisible());
            clickIn(sheet, inSheet("exportButton"));
            QQuickItem* nameField = nullptr;
            ZORVY_TRY_VERIFY((nameField = qttest::findItem(overlayOf(sheet), QStringLiteral("fileNameTextField"))) &&
                             nameField->isVisible());
            QStringList english;
            std::function<void(QQuickItem*)> collect = [&](QQuickItem* item) {
                const QString text = item->property("text").toString();
                // The comparison is with the whole label, so a longer text that merely contains
                // "Save" does not count. The name field is left out, as its text is a file name
                // and not a label.
                if (item->isVisible() && item != nameField &&
                    QStringList{"File name", "Filter", "Save", "Cancel"}.contains(text))
                    english << text;
                for (QQuickItem* child : item->childItems()) collect(child);
            };
            collect(overlayOf(sheet));
            QVERIFY2(english.isEmpty(), qPrintable(QString::fromLatin1(look.name) + QStringLiteral(": ") + english.join(", ")));
            QTest::keyClick(sheet, Qt::Key_Escape);
            // After Esc the field may be gone from the tree or just hidden; both mean the panel is
            // closed. The request must then be answered as well, so that the next pass starts with
            // none waiting.
            ZORVY_TRY_VERIFY(!qttest::findItem(overlayOf(sheet), QStringLiteral("fileNameTextField")) ||
                             !qttest::findItem(overlayOf(sheet), QStringLiteral("fileNameTextField"))->isVisible());
            ZORVY_TRY_COMPARE(panels.pendingCount(), 0);
            w.vm().setIsSettingsPresented(false);
            ZORVY_TRY_VERIFY(!sheet->isVisible());
        }
    }

    // The settings window's confirmations are drawn in the current appearance: log out,
    // delete the account, clear the chats, forget every memory; Cancel takes the click.
    void settingsConfirmationsFollowTheAppearance() {
        Window w;
        QVERIFY(w.open());
        QVERIFY(w.waitForShellReady());
        // One remembered fact, put in when the memory page is shown, so that there is something
        // for the "forget all" button to act on.
        PermanentMemoryRecord memory;
        memory.id = 1;
        memory.key = "tea";
        memory.category = "preference";
        memory.fact = "Likes green tea";
        struct Case {
            const char* page;
            const char* button;
            const char* alert;
        };
        // Names the settings page, the button that asks and the dialog it has to open. Two
        // questions share the profile page, so that page is clicked twice in a row.
        const Case cases[] = {{"profile", "logoutButton", "logoutAlert"},
                              {"profile", "deleteButton", "deleteAlert"},
                              {"privacy", "privacyClearAll", "clearAllConfirmation"},
                              {"memory", "forgetAllButton", "clearMemoryAlert"}};
        for (const Look& look : {kLooks[0], kLooks[1]}) {
            w.look(look);
            const bool dark = look.appearance == AppAppearance::dark;
            w.vm().setIsSettingsPresented(true);
            auto* sheet = qobject_cast<QQuickWindow*>(w.object(QStringLiteral("settingsSheet")));
            QVERIFY(sheet);
            QVERIFY(QTest::qWaitForWindowExposed(sheet));
            auto inSheet = [&](const char* name) { return qttest::findItem(sheet->contentItem(), QString::fromLatin1(name)); };
            auto clickIn = [&](QQuickItem* target) {
                QVERIFY(target);
                QTest::mouseClick(sheet, Qt::LeftButton, {}, target->mapToScene(target->boundingRect().center()).toPoint());
            };
            for (const Case& c : cases) {
                ZORVY_TRY_VERIFY(inSheet((std::string("pageRow_") + c.page).c_str()));
                clickIn(inSheet((std::string("pageRow_") + c.page).c_str()));
                // The memory page reads the (empty) store as it opens: the fact goes in after.
                if (std::string_view(c.page) == "memory") {
                    QVERIFY(w.f.waitUntilSettled());
                    w.vm().setPermanentMemories({memory});
                }
                // Waits for enabled as well as visible, since a click on a disabled button would
                // open nothing and the failure would show up only at the dialog.
                ZORVY_TRY_VERIFY(inSheet(c.button) && inSheet(c.button)->isVisible() && inSheet(c.button)->isEnabled());
                clickIn(inSheet(c.button));
                // The dialog is looked up as an object of the settings window, because a popup is
                // not an item of its content.
                QObject* alert = sheet->findChild<QObject*>(QString::fromLatin1(c.alert));
                QVERIFY2(alert, c.alert);
                ZORVY_TRY_VERIFY(alert->property("opened").toBool());
                auto* message = qobject_cast<QQuickItem*>(alert->property("contentItem").value<QObject*>());
                QVERIFY(message);
                const QImage shot = qttest::settledFrame(*sheet);
                qttest::keepScreenshot(shot, QStringLiteral("main-window"),
                                       QStringLiteral("settings-") + QString::fromLatin1(c.alert) + QLatin1Char('-') + look.name);
                // The alert's background beside its message, and its message's colour.
                const QPointF beside = message->mapToScene({-6, message->height() / 2}) * shot.devicePixelRatio();
                const QColor background = shot.pixelColor(beside.toPoint());
                // The two limits leave a wide gap: below 0.35 in dark, above 0.8 in light. A
                // middle grey fails in both, and so does a dialog that kept the other appearance's
                // ground.
                QVERIFY2(dark ? background.lightnessF() < 0.35 : background.lightnessF() > 0.8,
                         qPrintable(QString::fromLatin1(c.alert) + QLatin1Char(' ') + background.name()));
                QQuickItem* text = qttest::findItem(message, QStringLiteral("alertMessage"));
                // The message is either an item named alertMessage within the content or the
                // content item itself, so the colour is taken from whichever exists.
                const QColor ink = text ? text->property("color").value<QColor>() : message->property("color").value<QColor>();
                QVERIFY2(dark ? ink.lightnessF() > 0.6 : ink.lightnessF() < 0.4, qPrintable(ink.name()));
                QQuickItem* cancel = nullptr;
                std::function<QQuickItem*(QQuickItem*)> find = [&](QQuickItem* item) -> QQuickItem* {
                    if (item->objectName() == QLatin1String("alertCancel")) return item;
                    for (QQuickItem* child : item->childItems())
                        if (QQuickItem* found = find(child)) return found;
                    return nullptr;
                };
                // The search starts at the parent of the content, as the buttons are not inside
                // the message. A missing button gives null, which the click reports as a failure.
                cancel = find(message->parentItem());
                clickIn(cancel);
                ZORVY_TRY_VERIFY(!alert->property("visible").toBool());
            }
            // Log out and delete were both opened and cancelled in this pass, so the account must
            // still be signed in.
            QVERIFY(w.vm().isSignedIn());
            w.vm().setIsSettingsPresented(false);
            ZORVY_TRY_VERIFY(!sheet->isVisible());
        }
    }

    // The sidebar's chats in every look: Today's under their header, then Recents, each row
    // inside the list and below the one before; a search shows its results under "Results",
    // or "No matches", and Esc in the search field empties it; a chat row's right-click menu
    // renames that chat.
    void sidebarListsChatsUnderTheirHeaders() {
        Window w;
        QVERIFY(w.open());
        QVERIFY(w.waitForShellReady());
        // The records and the program's clock get the same moment. If they differed, the chats
        // meant for today could be sorted under another day.
        const Instant now = std::chrono::system_clock::now();
        w.f.env.setNow(now);
        std::vector<ChatRecord> chats;
        // The id is the chat's position in the list, so "Trip to Samarkand", added second, becomes
        // chat-1. The rename check at the end of this case relies on that.
        const auto add = [&chats](const std::string& title, Instant at) {
            ChatRecord record;
            record.id = "chat-" + std::to_string(chats.size());
            record.title = title;
            record.createdAt = record.updatedAt = AgentDate::isoString(at);
            chats.push_back(std::move(record));
        };
        add("Quarterly budget", now - std::chrono::minutes(5));
        add("Trip to Samarkand", now - std::chrono::minutes(50));
        // Starts three days back and goes one day further for each chat, up to 42 days for number
        // 39. None can fall on today, and with the two above the list holds 42 chats, newest
        // first.
        for (int i = 0; i < 40; ++i) add("Older notes " + std::to_string(i), now - std::chrono::hours(24 * (3 + i)));
        w.vm().setChats(chats);

        QQuickItem* list = w.item(QStringLiteral("sidebarList"));
        QVERIFY(list);
        // The chat rows on screen (within the list's rectangle), top to bottom.
        const auto shownRows = [&w, list] {
            QList<QQuickItem*> rows;
            // Walks the whole tree, since a list may keep rows outside its visible part. These are
            // dropped by testing the row's box against the list's box.
            std::function<void(QQuickItem*)> walk = [&](QQuickItem* at) {
                if (at->objectName().startsWith(QLatin1String("chatRow:")) && at->isVisible() &&
                    sceneRect(at).intersects(sceneRect(list)))
                    rows << at;
                for (QQuickItem* child : at->childItems()) walk(child);
            };
            walk(w.window()->contentItem());
            // The order of child items says nothing about their place on screen, so the rows are
            // sorted by their top edge. The checks on neighbours and on the first three rows need
            // this.
            std::sort(rows.begin(), rows.end(),
                      [](QQuickItem* a, QQuickItem* b) { return sceneRect(a).top() < sceneRect(b).top(); });
            return rows;
        };
        // Several items can have the same name, hidden ones among them, so the first visible one
        // is returned, or null.
        const auto shown = [&w](const QString& name) {
            for (QQuickItem* found : w.items(name))
                if (found->isVisible()) return found;
            return static_cast<QQuickItem*>(nullptr);
        };
        // Each row within the list's width and below the one before; `header` above the first
        // row of its section.
        const auto laidOut = [&](const QString& look) {
            // Returns a description of the first fault found, or an empty string when the layout
            // is right. The caller hands that text to QVERIFY2, which then fails in the case
            // itself and names the row and the look.
            const QRectF inner = sceneRect(list);
            const auto rows = shownRows();
            if (rows.isEmpty()) return QStringLiteral("%1: no rows").arg(look);
            for (int i = 0; i < rows.size(); ++i) {
                const QRectF box = sceneRect(rows.at(i));
                if (box.left() < inner.left() + 1 || box.right() > inner.right() - 1 || box.height() < 20)
                    return QStringLiteral("%1: %2 at %3..%4 in a list %5..%6")
                        .arg(look, rows.at(i)->objectName()).arg(box.left()).arg(box.right())
                        .arg(inner.left()).arg(inner.right());
                if (i > 0 && box.top() < sceneRect(rows.at(i - 1)).bottom())
                    return QStringLiteral("%1: %2 overlaps the row above").arg(look, rows.at(i)->objectName());
            }
            // The object name of a row tells its section, as in chatRow:today:Quarterly budget.
            // The loop takes the topmost row of a section and compares it with the section's
            // header.
            for (const char* section : {"today", "recents", "results"}) {
                QQuickItem* header = shown(QString::fromLatin1(section) + QStringLiteral("Header"));
                const auto first = std::find_if(rows.begin(), rows.end(), [&](QQuickItem* row) {
                    return row->objectName().startsWith(QStringLiteral("chatRow:") + QString::fromLatin1(section) + ":");
                });
                // A section without rows on screen is skipped, so the same check serves the usual
                // list and the search results.
                if (first == rows.end()) continue;
                if (!header) return QStringLiteral("%1: no %2 header").arg(look, QString::fromLatin1(section));
                const QRectF top = sceneRect(header);
                if (top.bottom() > sceneRect(*first).top() + 0.5 || top.left() < inner.left())
                    return QStringLiteral("%1: the %2 header at %3..%4 over its first row at %5")
                        .arg(look, QString::fromLatin1(section)).arg(top.top()).arg(top.bottom())
                        .arg(sceneRect(*first).top());
                // A header must also clear the row above it, which belongs to the section before.
                // For the first row on screen there is no such row, and `first - 1` must not be
                // read.
                if (first != rows.begin() && top.top() < sceneRect(*(first - 1)).bottom())
                    return QStringLiteral("%1: the %2 header overlaps the row above it").arg(look, QString::fromLatin1(section));
            }
            return QString();
        };

        for (const Look& look : kLooks) {
            w.look(look);
            ZORVY_TRY_VERIFY(shown(QStringLiteral("todayHeader")) && shown(QStringLiteral("recentsHeader")));
            const QImage shot = w.settle();
            Window::keep(shot, QStringLiteral("sidebar-chats-") + look.name);
            const QString fault = laidOut(QString::fromLatin1(look.name));
            QVERIFY2(fault.isEmpty(), qPrintable(fault));
            const auto rows = shownRows();
            QCOMPARE(rows.at(0)->objectName(), QStringLiteral("chatRow:today:Quarterly budget"));
            QCOMPARE(rows.at(1)->objectName(), QStringLiteral("chatRow:today:Trip to Samarkand"));
            QCOMPARE(rows.at(2)->objectName(), QStringLiteral("chatRow:recents:Older notes 0"));
            // Of the 42 chats fewer than 40 may be on screen, which shows that the list scrolls
            // inside its area and was not stretched to hold them all.
            QVERIFY2(rows.size() < 40, qPrintable(QString::number(rows.size())));  // only those on screen

            w.viewState()->setSearch(QStringLiteral("notes 1"));
            ZORVY_TRY_VERIFY(shown(QStringLiteral("resultsHeader")));
            ZORVY_TRY_COMPARE(shownRows().size(), 11);  // "Older notes 1" and 10 to 19
            Window::keep(w.settle(), QStringLiteral("sidebar-search-") + look.name);
            const QString searchFault = laidOut(QString::fromLatin1(look.name) + QStringLiteral(" (search)"));
            QVERIFY2(searchFault.isEmpty(), qPrintable(searchFault));
            // During a search the usual rows and the section headers give way to the results, so
            // neither may still be visible.
            QVERIFY(!shown(QStringLiteral("brandRow")) && !shown(QStringLiteral("todayHeader")));

            w.viewState()->setSearch(QStringLiteral("zzz"));
            QQuickItem* none = nullptr;
            ZORVY_TRY_VERIFY((none = shown(QStringLiteral("noMatches"))) != nullptr);
            QVERIFY(shownRows().isEmpty());
            QVERIFY(sceneRect(list).contains(sceneRect(none).topLeft()));
            Window::keep(w.settle(), QStringLiteral("sidebar-no-matches-") + look.name);
            // An empty text ends the search. The checks that follow make sure the list did not
            // stay scrolled to where the results had left it.
            w.viewState()->setSearch(QString());
            ZORVY_TRY_VERIFY(shown(QStringLiteral("brandRow")));
            // The list is back at its top, the usual rows above today's chats.
            ZORVY_TRY_VERIFY(!shownRows().isEmpty() &&
                             shownRows().front()->objectName() == QStringLiteral("chatRow:today:Quarterly budget"));
            QVERIFY(sceneRect(shown(QStringLiteral("brandRow"))).top() >= sceneRect(list).top());
        }

        // Typed into the search field, then Esc: the search is empty and the field keeps the
        // focus; Esc again (nothing to clear) changes nothing.
        QQuickItem* search = w.item(QStringLiteral("searchField"));
        QVERIFY(search && qttest::takeFocus(*w.window()));
        w.click(search);
        ZORVY_TRY_VERIFY(search->hasActiveFocus());
        for (const char c : std::string("samarkand")) QTest::keyClick(w.window(), c);
        ZORVY_TRY_COMPARE(w.viewState()->search(), QStringLiteral("samarkand"));
        // The typed word is in lower case and the title has a capital S, so the single hit also
        // shows that the search ignores case.
        ZORVY_TRY_COMPARE(shownRows().size(), 1);
        QVERIFY(qttest::pressInFocus(*w.window(), Qt::Key_Escape));
        ZORVY_TRY_COMPARE(w.viewState()->search(), QString());
        QCOMPARE(search->property("text").toString(), QString());
        ZORVY_TRY_VERIFY(shown(QStringLiteral("brandRow")));
        QVERIFY(search->hasActiveFocus());
        QVERIFY(qttest::pressInFocus(*w.window(), Qt::Key_Escape));
        QCOMPARE(w.viewState()->search(), QString());

        // The right-click menu of the second row renames that chat, not another row's.
        w.look(kLooks[0]);
        QQuickItem* row = nullptr;
        ZORVY_TRY_VERIFY((row = shown(QStringLiteral("chatRow:today:Trip to Samarkand"))) != nullptr);
        const QPointF at = row->mapToScene({row->width() / 2, row->height() / 2});
        QTest::mouseClick(w.window(), Qt::RightButton, {}, at.toPoint());
        QQuickItem* rename = nullptr;
        ZORVY_TRY_VERIFY((rename = shown(QStringLiteral("renameChatItem"))) != nullptr);
        Window::keep(w.settle(), QStringLiteral("sidebar-chat-menu"));
        w.click(rename);
        QQuickItem* field = nullptr;
        ZORVY_TRY_VERIFY((field = w.item(QStringLiteral("renameField"))) && field->isVisible());
        QCOMPARE(field->property("text").toString(), QStringLiteral("Trip to Samarkand"));
        // The field's text alone could come from another chat with the same title, so the id of
        // the rename target is checked too.
        QCOMPARE(w.viewState()->renameTarget().toMap().value(QStringLiteral("id")).toString(), QStringLiteral("chat-1"));
        w.viewState()->dismissRename();
    }

    // The Goals row shows the streak (the flame and the number, orange, at the row's trailing
    // edge) from a streak of one day on, and nothing at a streak of 0.
    void goalsRowShowsTheStreak() {
        Window w;
        QVERIFY(w.open());
        QVERIFY(w.waitForShellReady());
        QuestsViewModel& quests = *w.vm().quests();
        quests.refresh();
        // Without a loaded profile a streak of 0 could just mean that nothing has been read yet,
        // so the case waits for the profile first.
        ZORVY_TRY_VERIFY(quests.profile().has_value());
        QCOMPARE(quests.streak(), qint64(0));
        QVERIFY(w.item(QStringLiteral("goalsRow")));
        QVERIFY(!w.item(QStringLiteral("goalsStreak")));

        // A task done today: a streak of one day.
        QuestService store(w.f.stateFolder() / "quests.db", w.f.env);
        // The plan has to belong to the user whose streak the sidebar shows, so the id is taken
        // from the program's own board.
        const std::int64_t userId = w.vm().runtime().questBoard().get().profile.userId;
        // Noon of the current day in the local time zone: the start of the day plus twelve hours,
        // which keeps clear of both midnights.
        const Instant start = LocalCalendar::startOfDay(std::chrono::system_clock::now(),
                                                        LocalCalendar::currentTimeZoneId(), 0) + std::chrono::hours(12);
        const GoalSetupAnswers setup("Run a 5k", "", "Beginner", 1, 30, start, "", 9, 0, false, false,
                                     GoalPlanMode::automatic, "");
        const Goal goal = store.createPlan(
            userId, setup,
            GoalPlanDraft("Run a 5k", "", "personal",
                          {GoalPlanDayDraft(1, "Day 1", "Focus", {GoalPlanTaskDraft("Jog 10 minutes", "", "", 10)})}),
            "Zorvy Wren 9B");
        store.setTaskDone(goal.days[0].tasks[0].id, true, userId);
        quests.refresh();
        ZORVY_TRY_COMPARE(quests.streak(), qint64(1));

        for (const Look& look : kLooks) {
            w.look(look);
            QQuickItem* label = nullptr;
            ZORVY_TRY_VERIFY((label = w.item(QStringLiteral("goalsStreak"))) && label->isVisible());
            QCOMPARE(w.item(QStringLiteral("goalsStreakCount"))->property("text").toString(), QStringLiteral("1"));
            const QImage shot = w.settle();
            Window::keep(shot, QStringLiteral("goals-streak-") + look.name);
            const QRectF row = sceneRect(w.item(QStringLiteral("goalsRow")));
            const QRectF box = sceneRect(label);
            // Three conditions in one: the label lies within the row, ends at least 9 units before
            // the row's right edge, and begins in its right half.
            QVERIFY2(row.contains(box) && box.right() <= row.right() - 9 && box.left() > row.center().x(),
                     qPrintable(QStringLiteral("%1: streak at %2,%3 in a row to %4").arg(look.name)
                                    .arg(box.left()).arg(box.right()).arg(row.right())));
            // Samples the label once per scene unit and counts the points close to the expected
            // orange. Asking for twelve rules out a few stray pixels and a label drawn in the
            // usual text colour.
            int orange = 0;
            for (qreal x = box.left(); x < box.right(); x += 1)
                for (qreal y = box.top(); y < box.bottom(); y += 1)
                    if (near(Window::pixel(shot, {x, y}), QColor(0xff, 0x95, 0x00), 40)) ++orange;
            QVERIFY2(orange >= 12, qPrintable(QStringLiteral("%1: %2 orange pixels").arg(look.name).arg(orange)));
        }
    }

    // The switching overlay's rows keep their titles and bars inside the rows' 12-point
    // padding, with long model names and taglines too.
    void loadingOverlayRowsKeepTheirPadding() {
        Window w({kLark, kWren});
        QVERIFY(w.open());
        ZORVY_TRY_COMPARE(w.screen(), QStringLiteral("shell"));
        QVERIFY(w.waitForShellReady());
        const auto& models = w.vm().models();
        QVERIFY(models.size() >= 2);
        for (const Look& look : kLooks) {
            w.look(look);
            for (const bool unloaded : {true, false}) {
                // Sets the switching state by hand, once with the old model still unloading and
                // once with it gone, so both phases stand still for the picture. No model is
                // loaded or unloaded.
                w.vm().setModelLoadState(ModelLoadState::switching(models[0], models[1], unloaded));
                QQuickItem* overlay = nullptr;
                ZORVY_TRY_VERIFY((overlay = w.item(QStringLiteral("modelLoadingView"))) && overlay->isVisible());
                QList<QQuickItem*> rows;
                ZORVY_TRY_VERIFY((rows = w.items(QStringLiteral("phaseRow"))).size() == 2);
                const QImage shot = w.settle();
                Window::keep(shot, QStringLiteral("loading-rows-") + (unloaded ? "unloaded-" : "unloading-") + look.name);
                for (QQuickItem* row : rows) {
                    // The row's box less 12 on each side, the area its contents must stay in.
                    const QRectF inside = sceneRect(row).adjusted(12, 12, -12, -12);
                    // Which of these parts exist depends on the phase, so a missing or hidden one
                    // is skipped and not counted as a fault.
                    for (const char* part : {"rowTitle", "rowLabel", "rowTagline", "doneBar", "runningBar", "waitingBar"}) {
                        QQuickItem* item = qttest::findItem(row, QString::fromLatin1(part));
                        if (!item || !item->isVisible()) continue;
                        const QRectF box = sceneRect(item);
                        // A text's drawn extent, which passes its box when it does not fit.
                        const QVariant content = item->property("contentWidth");
                        // Items that are not texts have no `contentWidth`, and their box is used.
                        // A text at 100 with a box 80 wide but 95 of content ends at 195, not 180,
                        // which reveals an overflow that the box alone would hide.
                        const qreal right = content.isValid() ? box.left() + content.toReal() : box.right();
                        QVERIFY2(box.left() >= inside.left() - 0.5 && std::max(box.right(), right) <= inside.right() + 0.5,
                                 qPrintable(QStringLiteral("%1 %2: %3 to %4, the padding ends at %5")
                                                .arg(look.name, QString::fromLatin1(part)).arg(box.left())
                                                .arg(std::max(box.right(), right)).arg(inside.right())));
                    }
                }
            }
        }
        // Takes down the overlay that the loop put up, so the window closes from an ordinary ready
        // state.
        w.vm().setModelLoadState(ModelLoadState::ready(w.vm().models()[1]));
    }

    // Previewing a .docx shows its pages (converted once to PDF by LibreOffice, off the
    // interface thread), with a spinner while it converts.
    void officeFilePreviewShowsThePages() {
        Window w;
        QVERIFY(w.open());
        QVERIFY(w.waitForShellReady());
        const fs::path document = w.f.root() / "Quarterly report.docx";
        const Json content = "Quarterly report\nRevenue grew by twelve percent in the third quarter.";
        // Writes the document's bytes unchanged, which needs the binary mode. The temporary stream
        // closes the file at the end of the statement, before the message that refers to it is
        // shown.
        std::ofstream(document, std::ios::binary) << office::OfficeWordEngine::create(&content, "Quarterly report", "Ada");
        ChatMessage message;
        message.id = "M1";
        message.role = ChatMessage::Role::assistant;
        message.text = "Here is the report.";
        message.filePaths = {document.string()};
        w.vm().setMessages({message});
        for (const Look& look : {kLooks[0], kLooks[1]}) {
            w.look(look);
            QQuickItem* previewButton = nullptr;
            ZORVY_TRY_VERIFY((previewButton = w.item(QStringLiteral("previewButton"))) && previewButton->isVisible());
            w.click(previewButton);
            QQuickItem* converting = nullptr;
            ZORVY_TRY_VERIFY(converting = w.item(QStringLiteral("officeConverting")));
            QQuickItem* failed = w.item(QStringLiteral("officeFailed"));
            QVERIFY(failed);
            // The first opening converts (the spinner shows meanwhile); the second finds the copy.
            if (look.appearance == AppAppearance::light) QVERIFY(converting->isVisible());
            ZORVY_TRY_VERIFY2(!converting->isVisible(), "the conversion ends");
            QVERIFY2(!failed->isVisible(), qPrintable(w.item(QStringLiteral("officeFailure"))->property("text").toString()));
            QQuickItem* page = nullptr;
            ZORVY_TRY_VERIFY((page = firstPage(w)) && pageDrawn(page));
            const QImage shot = w.settle();
            Window::keep(shot, QStringLiteral("office-preview-docx-") + look.name);
            // A white page with dark text at its top.
            const QRectF box = sceneRect(page);
            QVERIFY(box.width() > 100 && box.height() > 100);
            int white = 0, dark = 0;
            // Samples every third unit in the upper third of the page. An area without a page has
            // no white points, and a page without text has no dark ones, so both counts are
            // needed.
            for (qreal x = box.left() + 2; x < box.right() - 2; x += 3)
                for (qreal y = box.top() + 2; y < box.top() + box.height() / 3; y += 3) {
                    const QColor c = Window::pixel(shot, {x, y});
                    if (c.lightness() > 240) ++white;
                    else if (c.lightness() < 120) ++dark;
                }
            QVERIFY2(white > 100 && dark > 5, qPrintable(QStringLiteral("%1 white, %2 dark").arg(white).arg(dark)));
            w.click(w.item(QStringLiteral("closePreviewButton")));
            ZORVY_TRY_VERIFY(!w.item(QStringLiteral("officeConverting")));
        }
    }

    // A PDF's pages fill the preview's width and are drawn at the screen's pixel size, so
    // small print reads; drawn again at the new size when the window is resized or the page
    // zoomed; on a backdrop darker than the paper, each with an edge; the first at once, the
    // others as they scroll into view.
    void pdfPagesAreDrawnAtTheirShownSize() {
        Window w;
        QVERIFY(w.open());
        QVERIFY(w.waitForShellReady());
        const fs::path document = w.f.root() / "Minutes.pdf";
        {
            // The inner block matters: the painter and then the writer are destroyed at its end,
            // which finishes the PDF on disk before the preview opens it.
            QPdfWriter writer(QString::fromStdString(document.string()));
            writer.setPageSize(QPageSize(QPageSize::A4));
            // At 72 dots per inch one unit is one point, so A4 is about 595 × 842 units and the
            // coordinates below can be read as points. The last of the 50 lines starts at 50 + 49
            // × 14 = 736.
            writer.setResolution(72);
            QPainter painter(&writer);
            QFont font(QStringLiteral("DejaVu Sans"));
            font.setPointSizeF(10);
            painter.setFont(font);
            for (int sheet = 1; sheet <= 12; ++sheet) {
                // The writer begins with a page already there, so a new one is asked for from the
                // second sheet on. Otherwise the document would begin with an empty page and have
                // thirteen.
                if (sheet > 1) writer.newPage();
                for (int line = 0; line < 50; ++line)
                    painter.drawText(QPointF(40, 50 + line * 14),
                                     QStringLiteral("Page %1, line %2: the minutes of the weekly meeting.").arg(sheet).arg(line + 1));
            }
        }
        ChatMessage message;
        message.id = "M1";
        message.role = ChatMessage::Role::assistant;
        message.text = "Here are the minutes.";
        message.filePaths = {document.string()};
        w.vm().setMessages({message});
        for (const Look& look : {kLooks[0], kLooks[1]}) {
            w.look(look);
            // The pass before this one left the window 820 wide; the measurements start from the
            // full width again.
            w.window()->resize(1080, 740);
            QQuickItem* previewButton = nullptr;
            ZORVY_TRY_VERIFY((previewButton = w.item(QStringLiteral("previewButton"))) && previewButton->isVisible());
            w.click(previewButton);
            QQuickItem* page = nullptr;
            ZORVY_TRY_VERIFY((page = firstPage(w)) && pageDrawn(page));
            QQuickItem* backdrop = w.item(QStringLiteral("pageBackdrop"));
            QQuickItem* pages = w.item(QStringLiteral("previewPages"));
            QVERIFY(backdrop && backdrop->isVisible() && pages);
            const qreal ratio = w.window()->devicePixelRatio();
            // The picture has to be asked for in device pixels, not scene units: an image 600 wide
            // on a screen with ratio 2 needs a source size of 1200. A difference under one pixel
            // is allowed for rounding.
            const auto drawnAtItsSize = [&](QQuickItem* p) {
                QQuickItem* image = pageImage(p);
                const QSizeF asked = image->property("sourceSize").toSizeF();
                return pageDrawn(p) && std::abs(asked.width() - std::round(image->width() * ratio)) < 1 &&
                       std::abs(asked.height() - std::round(image->height() * ratio)) < 1;
            };
            // Fit to the width, an A4 page's shape, drawn at its size; the first of twelve,
            // the far ones not made yet.
            QCOMPARE(pages->property("count").toInt(), 12);
            // At its fitted size the page is 28 units narrower than the backdrop. The height then
            // has to follow from A4's shape, 842 / 595, or about 1.415 times the width.
            QVERIFY2(std::abs(page->width() - (backdrop->width() - 28)) < 1,
                     qPrintable(QStringLiteral("%1 in %2").arg(page->width()).arg(backdrop->width())));
            QVERIFY(std::abs(page->height() / page->width() - 842.0 / 595.0) < 0.01);
            QVERIFY(drawnAtItsSize(page));
            // The view knows of twelve pages but has made fewer items, so the far ones are left
            // until they are scrolled to.
            QVERIFY(w.items(QStringLiteral("previewPage")).size() < 12);
            // The backdrop sets the paper apart, and the page has an edge.
            const QImage shot = w.settle();
            Window::keep(shot, QStringLiteral("pdf-preview-") + look.name);
            // A point six units in from the backdrop's left edge and 40 below the page's top,
            // which is beside the paper in the margin.
            const QColor around = Window::pixel(shot, sceneRect(backdrop).topLeft() + QPointF(6, sceneRect(page).top() - sceneRect(backdrop).top() + 40));
            const QColor paper = Window::pixel(shot, sceneRect(page).topLeft() + QPointF(8, 8));
            QVERIFY2(paper.lightness() > 245 && around.lightness() < 160,
                     qPrintable(QStringLiteral("paper %1, backdrop %2").arg(paper.name(), around.name())));
            const QColor edge = Window::pixel(shot, sceneRect(page).topLeft() + QPointF(0.5, 40));
            QVERIFY2(edge.lightness() < 120, qPrintable(edge.name()));
            QCOMPARE(QQmlProperty::read(page, QStringLiteral("border.width")).toInt(), 1);
            // The text reads: a ten-point line stands more than ten pixels high at this width.
            QVERIFY(page->width() / 595.0 * 10 > 10);

            // A narrower window: the page follows and is drawn again at its new size.
            const qreal wide = page->width();
            w.window()->resize(820, 740);
            // Waits for both the new width and a picture made for it. The width changes at once
            // with the layout, while the picture may follow later.
            ZORVY_TRY_VERIFY(page->width() < wide - 100 && drawnAtItsSize(page));
            // Zoomed in: wider than the view, drawn at that size; zoom 1 fits it again.
            const qreal fit = page->width();
            QQuickItem* zoomIn = w.item(QStringLiteral("zoomInButton"));
            QVERIFY(zoomIn && zoomIn->isVisible());
            w.click(zoomIn);
            // One step of zoom is a quarter: a page of 500 becomes 625, and the label says 125%.
            // The fitted width is noted again after the resize, as the earlier one no longer
            // applies.
            ZORVY_TRY_VERIFY(std::abs(page->width() - fit * 1.25) < 1 && drawnAtItsSize(page));
            QCOMPARE(w.item(QStringLiteral("zoomLabel"))->property("text").toString(), QStringLiteral("125%"));
            QVERIFY(qttest::pressInFocus(*w.window(), Qt::Key_0, Qt::ControlModifier));
            ZORVY_TRY_VERIFY(std::abs(page->width() - fit) < 1 && drawnAtItsSize(page));
            // The next page by its button; the number follows.
            w.click(w.item(QStringLiteral("nextPageButton")));
            ZORVY_TRY_COMPARE(w.item(QStringLiteral("pageNumber"))->property("text").toString(), QStringLiteral("2 / 12"));
            w.click(w.item(QStringLiteral("closePreviewButton")));
            // Waits until the pages are gone from the tree, so the next look finds those of its
            // own preview and not the ones being closed.
            ZORVY_TRY_VERIFY(!w.item(QStringLiteral("previewPages")));
        }
    }

    // A selected model that fails to load leaves the picker and the settings reachable, and
    // the picker loads another model.
    void brokenModelLeavesAWayOut() {
        Window w({kLark, kWren});
        // Both settings must come before `open`, as the load that is meant to fail happens during
        // the start. The failure is asked for once, so the load of the other model later in the
        // case can succeed.
        w.f.backend().setLoaded(false);
        w.f.backend().failNextLoad("The model file is damaged.");
        QVERIFY(w.open());
        ZORVY_TRY_COMPARE(w.screen(), QStringLiteral("shell"));
        // The case cannot use `waitForShellReady` at this point, since no model becomes ready. It
        // waits for the failed state instead.
        ZORVY_TRY_VERIFY(w.vm().modelLoadState().kind() == ModelLoadState::Kind::failed);
        QQuickItem* failure = w.item(QStringLiteral("modelLoadingView"));
        ZORVY_TRY_VERIFY(failure && failure->isVisible());
        Window::keep(w.settle(), QStringLiteral("model-failed"));

        // Ctrl+, opens the settings over the failure.
        QVERIFY(qttest::pressInFocus(*w.window(), Qt::Key_Comma, Qt::ControlModifier));
        ZORVY_TRY_VERIFY(w.vm().isSettingsPresented());
        w.vm().setIsSettingsPresented(false);

        // The picker is drawn and takes the click.
        QQuickItem* picker = w.item(QStringLiteral("modelPicker"));
        QVERIFY(picker);
        // The failure screen and the picker must not share any area, or the click that follows
        // could land on the failure screen.
        QVERIFY2(sceneRect(failure).intersected(sceneRect(picker)).isEmpty(), "the failure screen covers the picker");
        w.click(picker);
        auto* menu = w.object(QStringLiteral("modelMenu"));
        ZORVY_TRY_VERIFY(menu && menu->property("opened").toBool());
        // Another installed model than the broken one.
        const QString broken = QString::fromStdString(w.vm().selectedModel()->name);
        QQuickItem* other = nullptr;
        // The tick in front of a label marks the selected model, so an enabled entry without it is
        // the other installed one. Taking the first enabled entry could choose the broken model
        // again.
        for (QQuickItem* entry : w.items(QStringLiteral("modelMenuEntry")))
            if (entry->property("enabled").toBool() && !entry->property("text").toString().startsWith(QStringLiteral("✓")))
                other = entry;
        QVERIFY(other);
        Window::keep(w.settle(), QStringLiteral("model-failed-picker"));
        w.click(other);
        // Ready again means that the failure view is gone and the newly chosen model has loaded.
        QVERIFY(w.waitForShellReady());
        const QString loaded = QString::fromStdString(w.vm().selectedModel()->name);
        QVERIFY2(loaded != broken && (loaded == QLatin1String(kLark) || loaded == QLatin1String(kWren)), qPrintable(loaded));
    }

private:
    // Qt's folder panel reads in `look`: the selected row's name against the row, and the
    // path bar's folder names against the bar.
    static void panelReadable(const QImage& shot, QQuickItem* overlay, QQuickItem* selected, const QString& look) {
        QQuickItem* label = selected->property("contentItem").value<QQuickItem*>();
        QVERIFY(label);
        const QRectF row = selected->mapRectToScene(QRectF(0, 0, selected->width(), selected->height()));
        // Read close to the row's right end at middle height, past the name, so it is the
        // highlight's colour against which the name has to be legible.
        const QColor rowColor = shot.pixelColor(
            (QPointF(row.right() - 8, row.center().y()) * shot.devicePixelRatio()).toPoint());
        const QRectF name = label->mapRectToScene(QRectF(0, 0, label->width(), label->height()));
        const double rowContrast = strongestContrast(shot, name, rowColor);
        QVERIFY2(rowContrast >= 4.5, qPrintable(QStringLiteral("%1: the selected row's name on %2: contrast %3")
                                                    .arg(look, rowColor.name()).arg(rowContrast)));

        // Looks for Qt's private path bar class by name, from the overlay down, as the bar is
        // given no object name here.
        std::function<QQuickItem*(QQuickItem*)> pathBar = [&](QQuickItem* item) -> QQuickItem* {
            if (item->inherits("QQuickFolderBreadcrumbBar")) return item;
            for (QQuickItem* child : item->childItems())
                if (QQuickItem* found = pathBar(child)) return found;
            return nullptr;
        };
        QQuickItem* bar = pathBar(overlay);
        QVERIFY(bar);
        const QRectF barArea = bar->mapRectToScene(QRectF(0, 0, bar->width(), bar->height()));
        const QColor barColor = shot.pixelColor(
            (QPointF(barArea.right() - 4, barArea.center().y()) * shot.devicePixelRatio()).toPoint());
        // Gathers the visible buttons that carry a text, which are the folder names. Buttons
        // without one are left out, as there would be no letters to measure.
        std::function<void(QQuickItem*, QList<QQuickItem*>&)> crumbs = [&](QQuickItem* item, QList<QQuickItem*>& out) {
            if (item->inherits("QQuickAbstractButton") && !item->property("text").toString().isEmpty() && item->isVisible())
                out << item;
            for (QQuickItem* child : item->childItems()) crumbs(child, out);
        };
        QList<QQuickItem*> folders;
        crumbs(bar, folders);
        // Without this check an empty list would skip the loop below and the path bar would pass
        // unread.
        QVERIFY(!folders.isEmpty());
        for (QQuickItem* folder : folders) {
            auto* text = folder->property("contentItem").value<QQuickItem*>();
            QVERIFY(text);
            // The area is the label's own box, and the ground was read at the bar's far right end.
            // The name is part of the message, as one folder can fail while its neighbours pass.
            const double barContrast =
                strongestContrast(shot, text->mapRectToScene(QRectF(0, 0, text->width(), text->height())), barColor);
            QVERIFY2(barContrast >= 4.5, qPrintable(QStringLiteral("%1: \"%2\" on the path bar's %3: contrast %4")
                                                        .arg(look, folder->property("text").toString(), barColor.name())
                                                        .arg(barContrast)));
        }
    }

    // Held by value without a Qt parent, so both live exactly as long as the test object. They are
    // shared with the QML side by pointer between initTestCase and cleanupTestCase.
    Theme theme_{nullptr};
    WindowActions actions_{nullptr};
};

}  // namespace zorvy

// The program's set-up is left to the shared helper, which gets the test class as its template
// argument. Its result becomes the exit code.
int main(int argc, char* argv[]) {
    return zorvy::qttest::screenshotSuiteMain<zorvy::MainWindowScreenshotTests>(argc, argv);
}
#include "MainWindowScreenshotTests.moc"
