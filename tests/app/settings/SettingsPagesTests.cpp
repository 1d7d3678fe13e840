// The settings window's building blocks and its Models, General, Appearance, Profile and
// Memory pages over the real view model (scripted engine, temporary data home) on a 16 GiB
// computer with the Lark model installed, offscreen: what each shows for the view model's
// state, what its controls call, and that outside texts are never read as markup.
#include "SettingsScreens.h"

#include "model/ZorvyModels.h"
#include "state/SQLiteDatabase.h"

#include <QQmlComponent>
#include <QQmlContext>

namespace zorvy {

using qttest::SettingsScreen;
using qttest::shown;
// Called as id, fact, category and importance: memory(3, "Tea", "PREFERENCE", 5) becomes the row
// "Tea" with "Preference · importance 5" below it. A local variable of the same name hides it in
// the spec row test.
constexpr auto memory = qttest::savedMemory;

namespace {

// A missing item gives an empty string, so a comparison with an expected text fails cleanly
// instead of crashing. The same rule means an emptiness check cannot tell a missing item from an
// empty one.
QString textOf(QQuickItem* item) { return item ? item->property("text").toString() : QString(); }

// Searches from the root of the screen, so the Models page must be showing. The joined name is a
// temporary that lives until the end of the whole expression, long enough for the lookup to read
// its characters.
QQuickItem* card(SettingsScreen& s, const char* id) {
    return qttest::itemBelow(s.root(), (QByteArray("modelCard_") + id).constData());
}
QQuickItem* within(QQuickItem* item, const char* name) { return qttest::itemBelow(item, name); }

}  // namespace

// All tests share one window, view model and database, and Qt Test runs the slots in the order
// they are declared. A test that changes the catalog, installation state, environment or database
// puts it back, because the next test starts from what it finds there.
class SettingsPagesTests : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        // With Lark as the one installed folder, its card shows an installed model while the cards
        // of the other tiers offer a download. 16 GiB puts the compatibility limit between Wren
        // and Kite.
        screen_ = std::make_unique<SettingsScreen>(16 * qttest::GiB, std::vector<std::string>{qttest::kLarkFolder});
        QVERIFY(screen_->ready());
    }
    void cleanupTestCase() { screen_.reset(); }
    void init() {
        // Qt Test drops these patterns after each test function, so they are set again before
        // every one. QML binding errors arrive as warnings and therefore fail the test in which
        // they appear, as does the warning from make().
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
        // Resets only the language, look and window size. Account, memories and the selected page
        // carry over from the previous test.
        screen_->look(AppLanguage::english, AppAppearance::light);
        screen_->window().resize(1080, 740);
    }

    // ---- Building blocks

    void cardWithoutTitleOrFootnoteShowsOnlyItsContent() {
        std::unique_ptr<QQuickItem> card(make(R"(SettingsCard { width: 400; Rectangle { objectName: "inside"; width: 50; height: 30 } })"));
        QVERIFY(card);
        QVERIFY(!within(card.get(), "cardTitle")->isVisible());
        QVERIFY(!within(card.get(), "cardFootnote")->isVisible());
        QQuickItem* inside = within(card.get(), "inside");
        // The card pads its content by 24 on each side, so the 30 high rectangle starts at (24,
        // 24) and the card is 24 + 30 + 24 = 78 high. Hidden title and footnote must add nothing
        // to that sum.
        QCOMPARE(inside->mapToItem(card.get(), {0, 0}), QPointF(24, 24));
        QCOMPARE(card->height(), 30.0 + 48);
        QCOMPARE(within(card.get(), "cardFill")->property("radius").toReal(), 14.0);
        QCOMPARE(within(card.get(), "cardBorder")->property("radius").toReal(), 16.0);
        // With only a footnote, the footnote follows the content.
        card->setProperty("footnote", QStringLiteral("Below"));
        QVERIFY(within(card.get(), "cardFootnote")->isVisible());
        // The content ends at 24 + 30 = 54, so a footnote placed after it starts beyond that. The
        // layout moves items in a later pass, hence the wait.
        ZORVY_TRY_VERIFY(within(card.get(), "cardFootnote")->mapToItem(card.get(), {0, 0}).y() > 24 + 30);
    }

    void rowWithALongSubtitleGrowsAndKeepsItsControlAtTheTop() {
        // The 44 characters repeated 8 times make 352, far more than one line of a 600 wide row
        // can hold.
        const QString longText = QString(QStringLiteral("A subtitle of several sentences that wraps. ")).repeated(8);
        std::unique_ptr<QQuickItem> row(make(R"(SettingsRow { width: 600; title: "Title"; Rectangle { objectName: "control"; width: 40; height: 20 } })"));
        QVERIFY(row);
        // Measured before the subtitle is set, so the growth is judged against this row's own
        // one-line height and not a fixed number that depends on the font.
        const qreal shortHeight = row->height();
        row->setProperty("subtitle", longText);
        ZORVY_TRY_VERIFY(row->height() > shortHeight + 30);
        QQuickItem* trailing = within(row.get(), "rowTrailing");
        // The trailing area keeps at least 190 of the 600 whatever the text needs, and ends
        // exactly at the right edge.
        QVERIFY(trailing->width() >= 190);
        QCOMPARE(trailing->x() + trailing->width(), 600.0);
        QQuickItem* control = within(row.get(), "control");
        // The 40 wide control is right-aligned, so it starts at 560. The fixed 7 from the top is
        // checked after the row has grown: a vertically centred control would have moved down with
        // it.
        QCOMPARE(control->mapToItem(row.get(), {0, 0}), QPointF(600 - 40, 7));
        QCOMPARE(within(row.get(), "rowSubtitle")->property("lineCount").toInt() > 1, true);
    }

    void statusTextTakesNoSpaceOnlyWhenEmpty() {
        std::unique_ptr<QQuickItem> column(make(R"(Column {
            width: 300
            Rectangle { width: 10; height: 10 }
            StatusText { objectName: "status" }
            Rectangle { objectName: "after"; width: 10; height: 10 }
        })"));
        QVERIFY(column);
        QQuickItem* status = within(column.get(), "status");
        QQuickItem* after = within(column.get(), "after");
        // A Column skips invisible children, so with an empty status the second rectangle sits
        // directly below the first, at 10. Any height or spacing left for the status would push it
        // further down.
        ZORVY_TRY_COMPARE(after->y(), 10.0);
        // One space still counts as text: the status stays visible and takes up a line. Only the
        // truly empty string removes it from the column.
        status->setProperty("text", QStringLiteral(" "));
        QVERIFY(status->isVisible());
        ZORVY_TRY_VERIFY(after->y() > 10.0 + 8);
        QCOMPARE(status->property("textFormat").toInt(), 0);  // plain text
    }

    // A new text below what a scrolling page shows scrolls it into view, whole.
    void aNewStatusTextScrollsIntoView() {
        std::unique_ptr<QQuickItem> page(make(R"(Flickable {
            width: 300
            height: 200
            contentHeight: column.height
            Column {
                id: column
                width: 300
                Rectangle { width: 10; height: 600 }
                StatusText { objectName: "status" }
            }
        })"));
        QVERIFY(page);
        QQuickItem* status = within(page.get(), "status");
        // The status lies below 600 of content in a 200 high view, so it starts out of sight and
        // the scroll position can change only because of the new text.
        QCOMPARE(page->property("contentY").toReal(), 0.0);
        status->setProperty("text", QStringLiteral("Google disconnected."));
        // To show the whole status, the view's bottom edge must reach 600 plus the status height.
        // With a status 20 high that means contentY of at least 620 - 200 = 420. The content also
        // ends there, so the next check allows no more than 420 and rules out scrolling past the
        // end.
        ZORVY_TRY_VERIFY(page->property("contentY").toReal() >= 600 + status->height() - 200);
        QVERIFY(page->property("contentY").toReal() <= page->property("contentHeight").toReal() - 200);
    }

    void badgeColoursFollowTheState() {
        std::unique_ptr<QQuickItem> badge(make(R"(StatusBadge {})"));
        QVERIFY(badge);
        const QColor accent = screen_->theme().accent();
        const QColor grey(0x8e, 0x8e, 0x93);
        struct Case {
            bool connected;
            QColor colour;
            const char* label;
        };
        // One badge is switched between both states, so its label and colours must follow the
        // property after creation and not just be right at the start.
        for (const Case c : {Case{true, accent, "Connected"}, Case{false, grey, "Not connected"}}) {
            badge->setProperty("connected", c.connected);
            QQuickItem* label = within(badge.get(), "badgeLabel");
            QCOMPARE(textOf(label), QString::fromLatin1(c.label));
            QCOMPARE(label->property("color").value<QColor>().rgb(), c.colour.rgb());
            const QColor fill = badge->property("color").value<QColor>();
            // Label, fill and dot share one base colour and differ in opacity. The fill's colour
            // and its 12 % alpha are therefore compared separately, the alpha with a tolerance
            // because QColor stores channels as integers.
            QCOMPARE(fill.rgb() & 0xffffff, c.colour.rgb() & 0xffffff);
            QVERIFY(qAbs(fill.alphaF() - 0.12) < 0.01);
            const QColor dot = within(badge.get(), "badgeDot")->property("color").value<QColor>();
            QVERIFY(qAbs(dot.alphaF() - (c.connected ? 1.0 : 0.5)) < 0.01);
        }
    }

    void secureFieldNeverShowsItsText() {
        std::unique_ptr<QQuickItem> field(make(R"(DarkField { secure: true; placeholder: "Password"; text: "hunter2" })"));
        QVERIFY(field);
        QCOMPARE(field->property("text").toString(), QStringLiteral("hunter2"));
        // The property text keeps the real password for the program, while displayText is what
        // gets drawn. "hunter2" must give 7 mask characters, one for each typed, and none of the
        // original ones. This local name hides the helper shown() for the rest of the test.
        const QString shown = field->property("displayText").toString();
        QCOMPARE(shown.size(), 7);
        QVERIFY(!shown.contains(QStringLiteral("h")) && !shown.contains(QStringLiteral("2")));
    }

    // ---- Models page

    void modelsPageMarksWhatThisComputerCannotRun() {
        QVERIFY(screen_->show(QStringLiteral("models")));
        struct Case {
            const char* id;
            const char* requirement;  // empty: compatible
            bool recommended;
            bool link;
            const char* storage;
        };
        // Recommendation and compatibility are independent: Kite is the recommended tier and still
        // needs 32 GB, so on this 16 GB computer its card has both the mark and the
        // incompatibility line. The source link appears on the compatible cards alone.
        const Case cases[] = {
            {"lark", "", false, true, "5 GB needed"},
            {"wren", "", false, true, "7 GB needed"},
            {"kite", "Requires 32 GB RAM — not compatible with this computer", true, false, "20 GB needed"},
            {"hawk", "Requires 32 GB RAM — not compatible with this computer", false, false, "16 GB needed"},
            {"eagle", "Requires 64 GB RAM — not compatible with this computer", false, false, "40 GB needed"},
        };
        for (const Case& c : cases) {
            QQuickItem* model = card(*screen_, c.id);
            QVERIFY2(model, c.id);
            // An empty requirement stands for a compatible tier. The warning line must then be
            // hidden, and its text is not looked at.
            const bool incompatible = *c.requirement != '\0';
            QCOMPARE(within(model, "incompatibleLine")->isVisible(), incompatible);
            // The expected text contains a dash outside Latin-1, so it has to be read as UTF-8.
            if (incompatible) QCOMPARE(textOf(within(model, "incompatibleText")), QString::fromUtf8(c.requirement));
            QCOMPARE(within(model, "recommendedLine")->isVisible(), c.recommended);
            // The border is a grouped property of a QML rectangle. C++ gets it as an object of its
            // own and reads the width from that.
            QCOMPARE(model->property("border").value<QObject*>()->property("width").toReal(), c.recommended ? 1.5 : 1.0);
            QCOMPARE(within(model, "sourceLink")->isVisible(), c.link);
            if (c.link) QCOMPARE(textOf(within(model, "sourceLinkText")), QStringLiteral("Qwen · MLX Community · Apache-2.0"));
            // Each row of a card has an item called "specValue", so the search is first narrowed
            // to the storage row. Searching the whole card could return the value of another row.
            QCOMPARE(textOf(within(within(model, "storageRow"), "specValue")), QString::fromUtf8(c.storage));
            QVERIFY(model->height() >= 250);
        }
        // The installed, selected Lark is active; downloads of tiers it cannot run are disabled.
        ZORVY_TRY_VERIFY(shown(within(card(*screen_, "lark"), "activeMark")));
        // Wren is compatible and not installed, so it can be downloaded. Kite offers the same
        // button, but its 32 GB requirement keeps it disabled.
        QVERIFY(within(card(*screen_, "wren"), "downloadButton")->isEnabled());
        QVERIFY(!within(card(*screen_, "kite"), "downloadButton")->isEnabled());
    }

    void modelsGridFitsColumnsOfAtLeast270() {
        QVERIFY(screen_->show(QStringLiteral("models")));
        QQuickItem* page = screen_->page();
        QVERIFY(page);
        // Columns are at least 270 wide with gaps of 12, so n columns need 270n + 12(n - 1): 552
        // for two and 834 for three. Each limit is tested together with the width one below it.
        for (const auto [width, columns] : {std::pair{551, 1}, std::pair{552, 2}, std::pair{833, 2}, std::pair{834, 3}}) {
            page->setWidth(width);
            QCOMPARE(page->property("columns").toInt(), columns);
            // The cards share what the gaps leave. At 834 that is (834 - 24) / 3 = 270 each, at
            // 833 it is (833 - 12) / 2 = 410.5, and a single column takes the full 551.
            QCOMPARE(card(*screen_, "wren")->width(), (width - (columns - 1) * 12.0) / columns);
        }
    }

    void oneInstallationShowsOnEveryCardWithoutACopyUntilItEnds() {
        QVERIFY(screen_->show(QStringLiteral("models")));
        auto& vm = screen_->vm();
        // Progress and status are set before the flag, so the cards already have a text to show
        // when the installation is reported as running.
        vm.setModelInstallProgress(0.4);
        vm.setModelInstallStatus(QStringLiteral("Downloading Zorvy Wren… 40%"));
        vm.setIsInstallingModel(true);
        for (const char* id : {"wren", "kite", "hawk", "eagle"}) {
            // The view model holds one installation state, not one for each model. Hawk and Eagle
            // therefore show Wren's progress too, and Lark is left out because it has a local
            // copy.
            QVERIFY2(shown(within(card(*screen_, id), "installProgress")), id);
            QCOMPARE(textOf(within(card(*screen_, id), "installStatus")), QStringLiteral("Downloading Zorvy Wren… 40%"));
            // A running installation blocks further downloads on all of these cards. Wren is the
            // telling case, since it is compatible and its button is enabled otherwise.
            QVERIFY(!within(card(*screen_, id), "downloadButton")->isEnabled());
        }
        QVERIFY(!shown(within(card(*screen_, "lark"), "installProgress")));
        // A failed installation leaves its status behind in the view model; the page hides it.
        vm.setModelInstallStatus(QStringLiteral("The download failed."));
        vm.setIsInstallingModel(false);
        // The status is not empty here, so hiding the progress has to come from the flag.
        for (const char* id : {"wren", "kite"}) QVERIFY(!shown(within(card(*screen_, id), "installProgress")));
        QVERIFY(within(card(*screen_, "wren"), "downloadButton")->isEnabled());
        vm.setModelInstallStatus(QString());
        // An installation that has no status yet shows no progress on any card.
        vm.setIsInstallingModel(true);
        // Progress needs both the flag and a non-empty status, while the button looks at the flag
        // alone. Without a status the bar is hidden, yet a second download still cannot be
        // started.
        for (const char* id : {"wren", "kite"}) {
            QVERIFY2(!shown(within(card(*screen_, id), "installProgress")), id);
            QVERIFY(!within(card(*screen_, id), "downloadButton")->isEnabled());
        }
        vm.setIsInstallingModel(false);
    }

    // The outline marks the recommended tier, installed or not: the accent at 60 % and 1.5
    // wide; every other card has the 1-wide border colour of the current look.
    void outlineMarksTheRecommendedTierInstalledOrNot() {
        // The four entries are copies of one spec that differ only in id, recommendation and
        // installed copy, so a difference between their outlines can come from nothing else.
        auto& vm = screen_->vm();
        // Taken as a copy, because setCatalog() below replaces the view model's own list and the
        // real one is put back at the end.
        const auto catalog = vm.catalog();
        struct Case {
            const char* id;
            bool recommended;
            bool installed;
        };
        const Case cases[] = {{"starred", true, false}, {"starred_here", true, true}, {"plain", false, false},
                              {"plain_here", false, true}};
        std::vector<ModelCatalogEntry> entries;
        for (const Case& c : cases) {
            ZorvyModelSpec spec = ZorvyModels::all().front();
            spec.id = c.id;
            spec.recommended = c.recommended;
            std::optional<LocalModel> installed;
            if (c.installed) installed = LocalModel(std::string("/models/") + c.id, c.id, std::string("/models/") + c.id, "qwen3", 1, "local");
            entries.push_back({spec, installed});
        }
        vm.setCatalog(entries);
        QVERIFY(screen_->show(QStringLiteral("models")));
        for (const auto look : {AppAppearance::light, AppAppearance::dark}) {
            screen_->look(AppLanguage::english, look);
            for (const Case& c : cases) {
                QQuickItem* model = card(*screen_, c.id);
                QVERIFY2(model, c.id);
                // The "use" button belongs to an installed model that is not the selected one. It
                // confirms that the made-up copy reached the card before the outline is judged.
                QCOMPARE(shown(within(model, "useButton")), c.installed);
                QObject* border = model->property("border").value<QObject*>();
                const QColor colour = border->property("color").value<QColor>();
                // Read again for each look, because the theme's border colour depends on it. The
                // page stays open meanwhile, so the cards have to follow the change.
                const QColor expected = c.recommended ? screen_->theme().accent() : screen_->theme().border();
                QCOMPARE(border->property("width").toReal(), c.recommended ? 1.5 : 1.0);
                QCOMPARE(colour.rgb() & 0xffffff, expected.rgb() & 0xffffff);
                // The theme's border colour may itself be translucent, so a plain card is compared
                // with that colour's own alpha. The accent must be faded to 0.6.
                QVERIFY2(qAbs(colour.alphaF() - (c.recommended ? 0.6 : expected.alphaF())) < 0.01, c.id);
            }
        }
        vm.setCatalog(catalog);
    }

    // A row's label is translated and its sizes follow the interface language; a value kept
    // as text is shown as stored, even one that has an entry in the translation table
    // ("Local"); the storage a model needs says so in words.
    void specRowsTranslateTheirLabelsAndShowSizesInTheLanguage() {
        auto& vm = screen_->vm();
        const auto catalog = vm.catalog();
        ZorvyModelSpec spec = ZorvyModels::all().front();
        spec.id = "figures";
        spec.paramLabel = "Local";
        vm.setCatalog({ModelCatalogEntry{spec, std::nullopt}});
        QVERIFY(screen_->show(QStringLiteral("models")));
        // The expected figures come from the spec itself, so a change to the catalog's
        // requirements does not break this test. Only the words around the numbers are fixed.
        const QString memory = QString::number(spec.minMemoryGB), storage = QString::number(spec.minStorageGB);
        struct Case {
            AppLanguage language;
            QStringList labels;
            QStringList values;
        };
        for (const Case& c :
             {Case{AppLanguage::english, {"Size", "Memory", "Storage"}, {"Local", memory + " GB RAM", storage + " GB needed"}},
              Case{AppLanguage::russian,
                   {"Размер", "Память", "Хранилище"},
                   {"Local", memory + " ГБ ОЗУ", "нужно " + storage + " ГБ"}},
              Case{AppLanguage::uzbek,
                   {"Hajmi", "Xotira", "Xotira hajmi"},
                   {"Local", memory + " GB operativ xotira", storage + " GB kerak"}}}) {
            // The page is opened once before the loop, so its texts have to change in place when
            // the language does.
            screen_->look(c.language, AppAppearance::light);
            QStringList labels, values;
            // Labels and values are collected separately in item order, so position links them:
            // the first label, Size, belongs to the first value, "Local".
            for (QQuickItem* label : qttest::itemsBelow(card(*screen_, "figures"), "specLabel")) labels << textOf(label);
            // A figure and its unit may be joined by a no-break space (U+00A0) to keep them on one
            // line. It is turned into an ordinary space so that it compares equal to the expected
            // text.
            for (QQuickItem* value : qttest::itemsBelow(card(*screen_, "figures"), "specValue"))
                values << textOf(value).replace(QChar(0x00A0), QLatin1Char(' '));
            QCOMPARE(labels, c.labels);
            QCOMPARE(values, c.values);
        }
        vm.setCatalog(catalog);
    }

    // ---- General and Appearance pages

    void languagePickerNamesEachLanguageInItsOwnScript() {
        // The labels and their order must be the same in both interface languages, so that people
        // can find their own language whatever is set now.
        for (const auto language : {AppLanguage::english, AppLanguage::russian}) {
            screen_->look(language, AppAppearance::light);
            QVERIFY(screen_->show(QStringLiteral("general")));
            QQuickItem* picker = screen_->item("languagePicker");
            QStringList labels;
            for (const QVariant& choice : picker->property("choices").toList()) labels << choice.toMap().value("label").toString();
            QCOMPARE(labels, (QStringList{"English", QStringLiteral("O‘zbekcha"), QStringLiteral("Русский")}));
        }
        // General is still selected from the loop. Emptying the selection first makes the
        // following show() a real change of page.
        screen_->root()->setProperty("selection", QString());
        QVERIFY(screen_->show(QStringLiteral("general")));
        // Emits the picker's signal with a language code, as choosing an entry does, without
        // having to open the list. The choice must reach the view model and retitle the open page.
        QMetaObject::invokeMethod(screen_->item("languagePicker"), "picked", Q_ARG(QString, QStringLiteral("uz")));
        QCOMPARE(screen_->vm().language(), AppLanguage(AppLanguage::uzbek));
        QCOMPARE(textOf(screen_->item("pageTitle")), QStringLiteral("Umumiy"));
    }

    void refusedLaunchAtLoginShowsTheRealStateAndTheError() {
        QTemporaryDir config;
        // A folder cannot be created where a file of the same name exists, so writing the
        // autostart entry fails even for a user with full rights to the directory.
        QVERIFY(QFile(config.filePath("autostart")).open(QIODevice::WriteOnly));  // a file where the folder belongs
        screen_->fixture().env.set("XDG_CONFIG_HOME", config.path().toStdString());
        QVERIFY(screen_->show(QStringLiteral("general")));
        auto& vm = screen_->vm();
        // An older message is put in place first, so the wait below can tell that the error
        // replaced it. The single "installStatus" item checked later shows that no second line was
        // added.
        vm.setApplicationInstallStatus(QStringLiteral("Installed in ~/Applications."));
        QQuickItem* toggle = screen_->item("launchAtLoginToggle");
        QVERIFY(!toggle->property("checked").toBool());
        screen_->click(toggle);
        ZORVY_TRY_VERIFY(textOf(screen_->item("installStatus")) != QStringLiteral("Installed in ~/Applications."));
        QVERIFY(!vm.launchAtLogin());
        // The click asked for on. After the refusal the toggle has to return to the view model's
        // value and not keep what was clicked.
        QVERIFY(!toggle->property("checked").toBool());
        QVERIFY(!textOf(screen_->item("installStatus")).isEmpty());
        QCOMPARE(screen_->items("installStatus").size(), 1);
        // The temporary folder is deleted at the end of this test, so the environment must stop
        // pointing to it for the tests that follow.
        screen_->fixture().env.unset("XDG_CONFIG_HOME");
        vm.setApplicationInstallStatus(QString());
        QVERIFY(!shown(screen_->item("installStatus")));
    }

    void appearanceTilesStayFixedWhateverIsChosen() {
        QVERIFY(screen_->show(QStringLiteral("appearance")));
        // Each value differs from the one before it, so every click is a real change, and the last
        // one returns to light.
        for (const char* value : {"dark", "system", "light"}) {
            screen_->click(screen_->item((QByteArray("segment_") + value).constData()));
            QCOMPARE(screen_->vm().appearanceRawValue(), QString::fromLatin1(value));
            // The preview colours are fixed and do not come from the current theme: the light tile
            // stays at 250 while the whole app is dark, and the dark one at 33 while it is light.
            QCOMPARE(screen_->item("lightPreview")->property("color").value<QColor>().rgb(), qRgb(250, 250, 250));
            QCOMPARE(screen_->item("darkPreview")->property("color").value<QColor>().rgb(), qRgb(33, 33, 33));
            QCOMPARE(screen_->items("lightPreview").size() + screen_->items("darkPreview").size(), 2);
        }
    }

    // ---- Profile page

    void profileShowsTheEmailOnBothLinesWithoutAName() {
        auto& vm = screen_->vm();
        vm.setAccount(std::nullopt);
        QVERIFY(screen_->show(QStringLiteral("profile")));
        // Without an account there is nothing to show in its card, but the card with the log out
        // and delete buttons remains.
        QVERIFY(!shown(screen_->item("accountCard")));
        QVERIFY(shown(screen_->item("dangerCard")));
        LocalAccount account;
        account.id = 3;
        account.email = "<b>x</b>@example.com";
        vm.setAccount(account);
        QVERIFY(shown(screen_->item("accountCard")));
        // With no first name the name line falls back to the email, so the address appears twice.
        // Its tags must show as typed characters, which the plain text format (0) ensures.
        QCOMPARE(textOf(screen_->item("accountName")), QStringLiteral("<b>x</b>@example.com"));
        QCOMPARE(textOf(screen_->item("accountEmail")), QStringLiteral("<b>x</b>@example.com"));
        QCOMPARE(screen_->item("accountName")->property("textFormat").toInt(), 0);
    }

    void cancelledAlertsChangeNothingAndConfirmedOnesCloseTheWindow() {
        auto& vm = screen_->vm();
        LocalAccount account;
        account.id = 4;
        account.email = "ada@example.com";
        account.firstName = "Ada";
        vm.setAccount(account);
        vm.setIsSettingsPresented(true);
        QVERIFY(screen_->show(QStringLiteral("profile")));
        // Both alerts are cancelled before one is confirmed, because confirming ends the session
        // these checks rely on.
        for (const auto& [button, alert] : {std::pair{"logoutButton", "logoutAlert"}, std::pair{"deleteButton", "deleteAlert"}}) {
            screen_->click(screen_->item(button));
            QObject* dialog = screen_->page()->findChild<QObject*>(QString::fromLatin1(alert));
            QVERIFY(dialog);
            // A popup reports opened only after its opening transition has finished. A click sent
            // earlier could miss a button that is still moving.
            ZORVY_TRY_VERIFY(dialog->property("opened").toBool());
            // Qt places an open popup in the window's overlay and not below the page, so the
            // dialog is found as an object and its items through its content item. The search
            // starts at the parent because the buttons need not be inside the content item.
            QQuickItem* cancel = qttest::itemBelow(qobject_cast<QQuickItem*>(dialog->property("contentItem").value<QObject*>())->parentItem(), "alertCancel");
            QVERIFY(cancel);
            screen_->click(cancel);
            ZORVY_TRY_VERIFY(!dialog->property("visible").toBool());
            QVERIFY(vm.isSettingsPresented());
            QVERIFY(vm.account().has_value());
        }
        screen_->click(screen_->item("logoutButton"));
        QObject* dialog = screen_->page()->findChild<QObject*>(QStringLiteral("logoutAlert"));
        ZORVY_TRY_VERIFY(dialog->property("opened").toBool());
        screen_->click(qttest::itemBelow(qobject_cast<QQuickItem*>(dialog->property("contentItem").value<QObject*>())->parentItem(), "alertConfirm"));
        ZORVY_TRY_VERIFY(!vm.isSettingsPresented());
        // Logging out can leave work running. It has to finish before the next test uses the same
        // view model.
        QVERIFY(screen_->fixture().waitUntilSettled());
    }

    // ---- Memory page

    void memoryRowsShowDetailsAndDividersBetweenRowsOnly() {
        QVERIFY(screen_->show(QStringLiteral("memory")));
        auto& vm = screen_->vm();
        // Relies on no earlier test having stored a memory. Forgetting needs something to forget,
        // while refreshing is possible with an empty list.
        QVERIFY(shown(screen_->item("noMemories")));
        QVERIFY(!screen_->item("forgetAllButton")->isEnabled());
        QVERIFY(screen_->item("refreshButton")->isEnabled());
        // The categories cover three spellings: "work_context" becomes "Work Context" and
        // "PREFERENCE" becomes "Preference". Importance 0 must be printed like any other number
        // and not dropped as if it were missing.
        vm.setPermanentMemories({memory(1, "<img src=\"file:///etc/passwd\"> and <b>x</b>", "other", 3),
                                 memory(2, "Works late", "work_context", 0), memory(3, "Tea", "PREFERENCE", 5)});
        QVERIFY(!shown(screen_->item("noMemories")));
        QVERIFY(screen_->item("forgetAllButton")->isEnabled());
        const auto rows = screen_->items("memoryRow");
        QCOMPARE(rows.size(), 3);
        QStringList details, facts;
        QList<bool> dividers;
        for (QQuickItem* row : rows) {
            details << textOf(within(row, "memoryDetails"));
            facts << textOf(within(row, "memoryFact"));
            dividers << within(row, "memoryDivider")->isVisible();
            QCOMPARE(within(row, "memoryFact")->property("textFormat").toInt(), 0);
        }
        QCOMPARE(details, (QStringList{QStringLiteral("Other · importance 3"), QStringLiteral("Work Context · importance 0"),
                                       QStringLiteral("Preference · importance 5")}));
        QCOMPARE(facts.first(), QStringLiteral("<img src=\"file:///etc/passwd\"> and <b>x</b>"));
        // A divider separates a row from the next one, so three rows have two and the last has
        // none. The single row set below is first and last at once and has none either.
        QCOMPARE(dividers, (QList<bool>{true, true, false}));
        vm.setPermanentMemories({memory(1, "Only one", "other", 3)});
        QCOMPARE(screen_->items("memoryRow").size(), 1);
        QVERIFY(!within(screen_->items("memoryRow").first(), "memoryDivider")->isVisible());
    }

    void secondSwitchIsDisabledWhileMemoryIsOffAndKeepsItsValue() {
        QVERIFY(screen_->show(QStringLiteral("memory")));
        auto& vm = screen_->vm();
        QQuickItem* automatic = screen_->item("automaticSavingToggle");
        // The stored settings may arrive after the page opens. Clicking before then would switch
        // from the wrong starting value.
        ZORVY_TRY_VERIFY(screen_->item("memoryEnabledToggle")->property("checked").toBool());
        screen_->click(screen_->item("memoryEnabledToggle"));
        ZORVY_TRY_VERIFY(!vm.permanentMemorySettings().enabled);
        QVERIFY(!automatic->isEnabled());
        // Turning memory off only blocks the second switch. Both the control and the view model
        // keep its value, so it applies again when memory is turned back on.
        QVERIFY(automatic->property("checked").toBool());
        QVERIFY(vm.permanentMemorySettings().automaticSaving);
        // Besides checking the way back, this restores the state that the test of refused switches
        // waits for.
        screen_->click(screen_->item("memoryEnabledToggle"));
        ZORVY_TRY_VERIFY(vm.permanentMemorySettings().enabled);
        QVERIFY(automatic->isEnabled());
    }

    void forgetEverythingAsksFirstAndCancelKeepsTheFacts() {
        QVERIFY(screen_->show(QStringLiteral("memory")));
        auto& vm = screen_->vm();
        // The button is disabled while the list is empty, so one memory is needed before it can be
        // clicked.
        vm.setPermanentMemories({memory(1, "Tea", "other", 3)});
        screen_->click(screen_->item("forgetAllButton"));
        QObject* dialog = screen_->page()->findChild<QObject*>(QStringLiteral("clearMemoryAlert"));
        ZORVY_TRY_VERIFY(dialog->property("opened").toBool());
        screen_->click(qttest::itemBelow(qobject_cast<QQuickItem*>(dialog->property("contentItem").value<QObject*>())->parentItem(), "alertCancel"));
        ZORVY_TRY_VERIFY(!dialog->property("visible").toBool());
        QCOMPARE(vm.permanentMemories().size(), std::size_t(1));
    }

    // With app.db refusing to store the switches, either switch shows the stored value again
    // and the page's status line says why.
    void aRefusedMemorySwitchShowsTheStoredValue() {
        QVERIFY(screen_->show(QStringLiteral("memory")));
        auto& vm = screen_->vm();
        ZORVY_TRY_VERIFY(vm.permanentMemorySettings().enabled && vm.permanentMemorySettings().automaticSaving);
        // A second connection to the same file. The triggers become part of the database, so they
        // also apply to the statements the view model runs through its own connection.
        SQLiteDatabase database(screen_->fixture().databasePath().string());
        // Covers both ways of storing the switches, a new row or a change to an existing one.
        // RAISE(ABORT) undoes the statement and returns its text as the error, which the page is
        // expected to show.
        for (const char* when : {"INSERT", "UPDATE"})
            database.execute(std::string("CREATE TRIGGER refuse_switches_") + when + " BEFORE " + when +
                             " ON permanent_memory_settings BEGIN SELECT RAISE(ABORT, 'switches are read-only'); END");
        for (const char* name : {"memoryEnabledToggle", "automaticSavingToggle"}) {
            // Without this, the message left by the first switch would satisfy the wait for the
            // second one before its own save had failed.
            vm.setPermanentMemoryStatus(QString());
            QQuickItem* toggle = screen_->item(name);
            QVERIFY2(toggle->isEnabled() && toggle->property("checked").toBool(), name);
            screen_->click(toggle);
            ZORVY_TRY_VERIFY(textOf(screen_->item("memoryStatus")).contains(QStringLiteral("switches are read-only")));
            QVERIFY2(toggle->property("checked").toBool(), name);
            QVERIFY(vm.permanentMemorySettings().enabled && vm.permanentMemorySettings().automaticSaving);
        }
        // Triggers stay in the database file until dropped and would make every later save of
        // these settings fail.
        for (const char* when : {"INSERT", "UPDATE"}) database.execute(std::string("DROP TRIGGER refuse_switches_") + when);
        vm.setPermanentMemoryStatus(QString());
    }

    // Each confirmation of the Profile and Memory pages: its texts, the destructive action
    // first and "Cancel" second.
    void confirmationsNameTheirActionAndPutItFirst() {
        auto& vm = screen_->vm();
        LocalAccount account;
        account.id = 5;
        account.email = "ada@example.com";
        vm.setAccount(account);
        struct Case {
            const char* page;
            const char* button;
            const char* alert;
            const char* title;
            const char* message;
            const char* action;
        };
        for (const Case& c :
             {Case{"profile", "logoutButton", "logoutAlert", "Log out of Zorvy AI?",
                   "You'll return to the sign-in screen. Your chats and files stay on this computer.", "Log out"},
              Case{"profile", "deleteButton", "deleteAlert", "Delete this account?",
                   "All chats saved on this computer will be removed. Your account on the Zorvy website is not deleted.",
                   "Delete"},
              Case{"memory", "forgetAllButton", "clearMemoryAlert", "Forget every permanent memory?",
                   "Chats and account connections will not be removed.", "Forget everything"}}) {
            QVERIFY(screen_->show(QString::fromLatin1(c.page)));
            // Set after the page is shown and before the click, because "Forget everything" can be
            // pressed only with at least one memory present.
            if (std::string_view(c.page) == "memory") vm.setPermanentMemories({memory(1, "Tea", "other", 3)});
            screen_->click(screen_->item(c.button));
            QObject* dialog = screen_->page()->findChild<QObject*>(QString::fromLatin1(c.alert));
            QVERIFY2(dialog, c.alert);
            ZORVY_TRY_VERIFY(dialog->property("opened").toBool());
            // The parent of the content item is the popup's own item, below which the message and
            // both buttons are found.
            QQuickItem* popup = qobject_cast<QQuickItem*>(dialog->property("contentItem").value<QObject*>())->parentItem();
            QCOMPARE(dialog->property("title").toString(), QString::fromUtf8(c.title));
            QCOMPARE(textOf(within(popup, "alertMessage")), QString::fromUtf8(c.message));
            QQuickItem* confirm = within(popup, "alertConfirm");
            QQuickItem* cancel = within(popup, "alertCancel");
            QCOMPARE(textOf(confirm), QString::fromUtf8(c.action));
            QCOMPARE(textOf(cancel), QStringLiteral("Cancel"));
            const auto buttons = confirm->parentItem()->childItems();
            // The order among the siblings is taken as the order of the buttons. If "Cancel" had
            // another parent its index would be -1, and the comparison would fail as well.
            QVERIFY(buttons.indexOf(confirm) >= 0 && buttons.indexOf(confirm) < buttons.indexOf(cancel));
            screen_->click(cancel);
            ZORVY_TRY_VERIFY(!dialog->property("visible").toBool());
        }
        // Three alerts were opened and cancelled, so the account and the one memory must still be
        // there.
        QVERIFY(vm.account().has_value());
        QCOMPARE(vm.permanentMemories().size(), std::size_t(1));
    }

    void modelNamesAreNeverReadAsMarkup() {
        auto spec = ZorvyModels::all().front();
        spec.id = "markup";
        // The brand holds an image tag and bold text. Read as markup, the tags would vanish from
        // view and the image would be loaded. As plain text the name appears exactly as stored.
        spec.brand = "<img src=\"file:///etc/passwd\"><b>x</b>";
        auto& vm = screen_->vm();
        const auto catalog = vm.catalog();
        vm.setCatalog({ModelCatalogEntry{spec, std::nullopt}});
        QVERIFY(screen_->show(QStringLiteral("models")));
        QQuickItem* brand = within(card(*screen_, "markup"), "modelBrand");
        QCOMPARE(textOf(brand), QString::fromStdString(spec.brand));
        QCOMPARE(brand->property("textFormat").toInt(), 0);
        vm.setCatalog(catalog);
    }

    // The card's three actions, and the memory a tier asks for counted in GiB (2^30 bytes)
    // exactly: Wren asks for 16 GB.
    void cardActionsFollowInstallationSelectionAndExactMemory() {
        // Each case needs a computer with a different amount of memory, so it builds its own
        // screen. Until the shared one is rebuilt at the end, screen_ is null and make() cannot be
        // used.
        screen_.reset();
        struct Case {
            std::uint64_t memory;
            bool wrenUsable;
        };
        // 16 GiB is 17179869184 bytes. One byte less still rounds to 16 GB, yet Wren must then be
        // refused, so the comparison has to use bytes and not a rounded number.
        for (const Case c : {Case{16 * qttest::GiB, true}, Case{16 * qttest::GiB - 1, false}}) {
            SettingsScreen screen(c.memory, {qttest::kLarkFolder, qttest::kWrenFolder});
            QVERIFY(screen.ready());
            QVERIFY(screen.show(QStringLiteral("models")));
            // Whichever the start chose, Lark is chosen here from its own card.
            if (QQuickItem* larkUse = within(card(screen, "lark"), "useButton"); shown(larkUse)) screen.click(larkUse);
            ZORVY_TRY_VERIFY(shown(within(card(screen, "lark"), "activeMark")));
            QQuickItem* wren = card(screen, "wren");
            QQuickItem* use = within(wren, "useButton");
            // A card offers one of three things: the badge when selected, the "use" button when
            // installed but not selected, and the download area when there is no local copy. Wren
            // is installed here and Lark is selected.
            QVERIFY(shown(use) && !shown(within(wren, "activeMark")) && !shown(within(wren, "downloadArea")));
            QCOMPARE(use->isEnabled(), c.wrenUsable);
            QCOMPARE(within(wren, "incompatibleLine")->isVisible(), !c.wrenUsable);
            // Kite is not installed, so it keeps its download area even though this computer
            // cannot run it.
            QVERIFY(shown(within(card(screen, "kite"), "downloadArea")));
            if (!c.wrenUsable) {
                // Wren selected all the same (a choice the view model itself refuses): its
                // card keeps the disabled button and never shows the badge.
                for (const ModelCatalogEntry& entry : screen.vm().catalog())
                    if (entry.spec.id == "wren") screen.vm().setSelectedModel(entry.installed);
                // Confirms that the direct assignment took effect. Otherwise the missing badge
                // below would prove nothing.
                QVERIFY(screen.vm().selectedModel() && screen.vm().selectedModel()->name == qttest::kWrenFolder);
                // Once Lark's card offers "use" again, the cards have taken in the new selection.
                // Only then does it mean something that Wren still has no badge.
                ZORVY_TRY_VERIFY(shown(within(card(screen, "lark"), "useButton")));
                QVERIFY(shown(use) && !use->isEnabled());
                QVERIFY(!shown(within(wren, "activeMark")));
                continue;
            }
            screen.click(use);
            ZORVY_TRY_VERIFY(shown(within(card(screen, "wren"), "activeMark")));
            // Selecting Wren takes the badge from Lark, whose card returns to the "use" button.
            QVERIFY(shown(within(card(screen, "lark"), "useButton")));
        }
        // Same arguments as in initTestCase(), so a test added after this one finds the usual
        // screen.
        screen_ = std::make_unique<SettingsScreen>(16 * qttest::GiB, std::vector<std::string>{qttest::kLarkFolder});
        QVERIFY(screen_->ready());
    }

private:
    // An item of the module made from `source` in the screen's engine (owned by the caller).
    QQuickItem* make(const char* source) {
        // Uses the engine of the running window, so the item gets the same module and theme as the
        // real pages.
        QQmlComponent component(screen_->window().engine());
        // The two imports are put in front so that a test's source holds only the component. Lines
        // in a QML error message are therefore counted with these two included.
        component.setData(QByteArray("import QtQuick\nimport Zorvy.Ui\n") + source, QUrl(QStringLiteral("qrc:/test.qml")));
        QObject* object = component.create();
        if (!object) {
            // The warning carries the QML error into the test log and also fails the test. The
            // caller's own check then stops it before the null pointer is used.
            qWarning() << component.errorString();
            return nullptr;
        }
        auto* item = qobject_cast<QQuickItem*>(object);
        // This sets only the visual parent, which places the item in the window so that it can be
        // visible and laid out. It does not transfer ownership: the caller's unique_ptr deletes
        // the item, which also removes it from the root.
        item->setParentItem(screen_->root());
        // Gives pending bindings and layout a chance to run, so callers can read sizes such as the
        // card's height straight away.
        QCoreApplication::processEvents();
        return item;
    }

    // Not null whenever a test starts. The test of the card actions empties it for its own screens
    // and fills it again before it ends.
    std::unique_ptr<SettingsScreen> screen_;
};

}  // namespace zorvy

QTEST_MAIN(zorvy::SettingsPagesTests)
#include "SettingsPagesTests.moc"
