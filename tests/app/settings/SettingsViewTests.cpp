// The settings window over the real view model (scripted engine, temporary data home),
// offscreen: the page list and its search, the detail column, the sheet's opening and
// closing, and the building blocks every page is made of.
#include "app/shell/AppTranslator.h"
#include "interface/AppLanguage.h"
#include "interface/SettingsPages.h"

#include "OnboardingScreens.h"

#include <QQmlComponent>
#include <QQuickWindow>

namespace zorvy {

using qttest::OnboardingScreen;
using qttest::shown;

namespace {

// The sidebar as the user sees it: each visible group header followed by its rows' titles.
QStringList sidebarLines(QQuickItem* root) {
    QStringList lines;
    for (QQuickItem* group : qttest::findItems(root, QStringLiteral("settingsPageList"))) {
        std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
            if (!item->isVisible()) return;
            const QString name = item->objectName();
            if (name == QLatin1String("groupHeader")) lines << "# " + item->property("text").toString();
            else if (name.startsWith(QLatin1String("pageRow_"))) lines << item->property("text").toString();
            QList<QQuickItem*> children = item->childItems();
            std::stable_sort(children.begin(), children.end(),
                             [](QQuickItem* a, QQuickItem* b) { return a->y() < b->y(); });
            for (QQuickItem* child : children) walk(child);
        };
        walk(group);
    }
    return lines;
}

}  // namespace

class SettingsViewTests : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        screen_ = std::make_unique<OnboardingScreen>(QStringLiteral("SettingsView"), 16 * qttest::GiB, QSize{1080, 740});
        QVERIFY(screen_->ready());
        translator_.install(screen_->window().engine());
        QObject::connect(&screen_->viewModel(), &ChatViewModel::languageChanged, &translator_,
                         &AppTranslator::languageChanged);
    }
    void cleanupTestCase() {
        screen_.reset();
        QCoreApplication::removeTranslator(&translator_);
    }
    void init() {
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
        screen_->viewModel().setLanguage(AppLanguage::english);
        screen_->root()->setProperty("query", QString());
        screen_->root()->setProperty("selection", QStringLiteral("general"));
        screen_->window().resize(1080, 740);
        QCoreApplication::processEvents();
    }

    void emptyQueryListsEveryGroup() {
        const QStringList expected{"# Personal", "General", "Profile", "Memory", "Appearance", "Models",
                                   "# Workspace", "Folders", "Document history", "Task approvals", "Privacy",
                                   "# Integrations", "Integration health", "Known contacts", "Microsoft 365",
                                   "Google", QStringLiteral("Slack \u00b7 Discord \u00b7 X"), "Instagram",
                                   "Local apps", "Telegram"};
        QCOMPARE(sidebarLines(screen_->root()), expected);
    }

    void searchKeepsMatchingTitlesAndTheSelection() {
        struct Case {
            const char* language;
            QString query;
            QStringList expected;
        };
        const Case cases[] = {
            {"en", "google", {"# Integrations", "Google"}},
            {"en", "GOOGLE", {"# Integrations", "Google"}},
            {"en", "oog", {"# Integrations", "Google"}},
            {"en", " ",
             {"# Workspace", "Document history", "Task approvals", "# Integrations", "Integration health",
              "Known contacts", "Microsoft 365", QStringLiteral("Slack \u00b7 Discord \u00b7 X"), "Local apps"}},
            {"en", "nothing like it", {}},
            {"ru", QStringLiteral("ПАМ"), {QStringLiteral("# Личное"), QStringLiteral("Память")}},
            {"ru", "telegram", {QStringLiteral("# Интеграции"), "Telegram"}},
        };
        screen_->root()->setProperty("selection", QStringLiteral("memory"));
        for (const auto& c : cases) {
            screen_->viewModel().setLanguageRawValue(QString::fromLatin1(c.language));
            screen_->root()->setProperty("query", c.query);
            QCoreApplication::processEvents();
            QCOMPARE(sidebarLines(screen_->root()), c.expected);
            // The detail keeps the selected page whatever the search shows.
            QCOMPARE(screen_->root()->property("selection").toString(), QStringLiteral("memory"));
            QCOMPARE(OnboardingScreen::textOf(screen_->item("pageTitle")),
                     QString::fromStdString(AppLanguage::current().text("Memory")));
        }
    }

    void typingInTheSearchFieldFiltersTheList() {
        screen_->click(screen_->item("settingsSearch"));
        screen_->type(QStringLiteral("GoOg"));
        QCOMPARE(screen_->root()->property("query").toString(), QStringLiteral("GoOg"));
        QCOMPARE(sidebarLines(screen_->root()), (QStringList{"# Integrations", "Google"}));
    }

    // By keyboard alone: Tab from "Back to app" reaches the search field, the next Tab the
    // first page it keeps, and Return shows that page.
    void theKeyboardSearchesAndChoosesAPage() {
        auto* window = &screen_->window();
        screen_->item("backRow")->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(window, Qt::Key_Tab);
        ZORVY_TRY_VERIFY(screen_->item("settingsSearch")->hasActiveFocus());
        screen_->type(QStringLiteral("goo"));
        QCOMPARE(screen_->root()->property("query").toString(), QStringLiteral("goo"));
        QTest::keyClick(window, Qt::Key_Tab);
        ZORVY_TRY_VERIFY(screen_->item("pageRow_google") && screen_->item("pageRow_google")->hasActiveFocus());
        QTest::keyClick(window, Qt::Key_Return);
        QCOMPARE(screen_->root()->property("selection").toString(), QStringLiteral("google"));
        QCOMPARE(OnboardingScreen::textOf(screen_->item("pageTitle")), QStringLiteral("Google"));
    }

    void choosingARowMarksItAndShowsItsPage() {
        QQuickItem* models = screen_->item("pageRow_models");
        QQuickItem* general = screen_->item("pageRow_general");
        QVERIFY(general->property("selected").toBool());
        screen_->click(models);
        QVERIFY(models->property("selected").toBool());
        QVERIFY(!general->property("selected").toBool());
        QVERIFY(!screen_->item("backRow")->property("selected").toBool());
        QCOMPARE(OnboardingScreen::textOf(screen_->item("pageTitle")), QStringLiteral("Models"));
        // A page of its own under its title.
        screen_->click(screen_->item("pageRow_privacy"));
        QCOMPARE(OnboardingScreen::textOf(screen_->item("pageTitle")), QStringLiteral("Privacy"));
        QVERIFY(screen_->item("settingsPage")->property("item").value<QObject*>());
    }

    void everyPageOpensAViewOfItsOwn() {
        // Tall enough that the sidebar shows every row without scrolling.
        screen_->window().resize(1080, 1200);
        ZORVY_TRY_COMPARE(screen_->root()->height(), 1200.0);
        for (const SettingsGroup group : SettingsGroup::allCases) {
            for (const SettingsPage& page : visiblePages(group, "", AppLanguage::english)) {
                const QString id = QString::fromUtf8(page.rawValue().data(), qsizetype(page.rawValue().size()));
                screen_->click(screen_->item(("pageRow_" + id).toLatin1().constData()));
                QCOMPARE(screen_->root()->property("selection").toString(), id);
                QCOMPARE(OnboardingScreen::textOf(screen_->item("pageTitle")), QString::fromStdString(page.title()));
                QVERIFY2(screen_->item("settingsPage")->property("item").value<QObject*>(), qPrintable(id));
            }
        }
        screen_->window().resize(1080, 740);
        ZORVY_TRY_COMPARE(screen_->root()->height(), 740.0);
    }

    void languageChangeRetitlesSidebarAndDetailAtOnce() {
        screen_->viewModel().setLanguage(AppLanguage::russian);
        QCoreApplication::processEvents();
        QCOMPARE(OnboardingScreen::textOf(screen_->item("pageTitle")), QStringLiteral("Общие"));
        QCOMPARE(sidebarLines(screen_->root()).first(), QStringLiteral("# Личное"));
        QCOMPARE(OnboardingScreen::textOf(screen_->item("pageRow_google")), QStringLiteral("Google"));
    }

    void sidebarStaysFixedAndTheDetailColumnIsCentred() {
        struct Case {
            int width;
            qreal column;
        };
        // 980 (minimum): 736 − 104 for the text; 1400: capped at 820.
        for (const Case c : {Case{980, 736}, Case{1080, 820}, Case{1400, 820}}) {
            screen_->window().resize(c.width, 740);
            ZORVY_TRY_COMPARE(screen_->root()->width(), qreal(c.width));
            QCOMPARE(screen_->item("settingsSidebar")->width(), 244.0);
            QQuickItem* column = screen_->item("detailColumn");
            QCOMPARE(column->width(), c.column);
            const qreal pane = c.width - 244;
            QCOMPARE(column->x(), (pane - c.column) / 2);
            QCOMPARE(screen_->item("settingsPage")->width(), c.column - 104);
        }
    }

    void backRowClosesTheSheet() {
        auto& vm = screen_->viewModel();
        vm.setIsSettingsPresented(true);
        screen_->click(screen_->item("backRow"));
        QVERIFY(!vm.isSettingsPresented());
    }

    void sheetStartsAnewOnEachOpeningAndEscapeClosesIt() {
        auto& vm = screen_->viewModel();
        QQmlComponent component(screen_->window().engine());
        component.setData("import QtQuick\nimport Zorvy.Ui\n"
                          "SettingsSheet { required property ChatViewModel vm; viewModel: vm; visible: vm.isSettingsPresented }",
                          QUrl(QStringLiteral("qrc:/sheet.qml")));
        std::unique_ptr<QObject> object(component.createWithInitialProperties({{"vm", QVariant::fromValue(&vm)}}));
        QVERIFY2(object, qPrintable(component.errorString()));
        auto* sheet = qobject_cast<QQuickWindow*>(object.get());
        QVERIFY(sheet);
        QCOMPARE(sheet->minimumSize(), QSize(980, 640));
        QQuickItem* content = qttest::findItem(sheet->contentItem(), QStringLiteral("settingsContent"));
        QVERIFY(!content->property("item").value<QObject*>());  // nothing is built while closed
        for (int opening = 0; opening < 2; ++opening) {
            vm.setIsSettingsPresented(true);
            QVERIFY(QTest::qWaitForWindowExposed(sheet));
            auto* view = qobject_cast<QQuickItem*>(content->property("item").value<QObject*>());
            QVERIFY(view);
            QCOMPARE(view->property("selection").toString(), QStringLiteral("general"));
            QCOMPARE(view->property("query").toString(), QString());
            view->setProperty("selection", QStringLiteral("memory"));
            view->setProperty("query", QStringLiteral("mem"));
            QVERIFY(qttest::pressInFocus(*sheet, Qt::Key_Escape));
            ZORVY_TRY_VERIFY(!vm.isSettingsPresented());
            ZORVY_TRY_VERIFY(!content->property("item").value<QObject*>());
        }
    }

private:
    std::unique_ptr<OnboardingScreen> screen_;
    AppTranslator translator_;
};

}  // namespace zorvy

QTEST_MAIN(zorvy::SettingsViewTests)
#include "SettingsViewTests.moc"
