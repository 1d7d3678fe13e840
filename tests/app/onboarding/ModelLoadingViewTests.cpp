// The model loading overlay over the real view model: what it shows for each loading state
// and installed-model list, and what its two buttons set off.
#include "OnboardingScreens.h"

#include <algorithm>

namespace zorvy {

using qttest::OnboardingScreen;
using qttest::shown;

namespace {

LocalModel modelFolder(const std::string& name) {
    return LocalModel("/models/" + name, name, "/models/" + name, "qwen3", 1000, "Zorvy AI");
}

// One row as the test reads it back from the view.
struct ShownRow {
    QString label;
    QString title;
    QString tagline;
    qreal opacity = 1;
    QString bar;  // the indicator that is visible

    bool operator==(const ShownRow&) const = default;
};

// How QCOMPARE prints a row.
char* toString(const ShownRow& row) {
    return qstrdup(QStringLiteral("%1 | %2 | %3 | %4 | %5")
                       .arg(row.label, row.title, row.tagline)
                       .arg(row.opacity)
                       .arg(row.bar)
                       .toUtf8()
                       .constData());
}

}  // namespace

class ModelLoadingViewTests : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        screen_ = std::make_unique<OnboardingScreen>(QStringLiteral("ModelLoadingView"), 16 * qttest::GiB);
        QVERIFY(screen_->ready());
    }
    void cleanupTestCase() { screen_.reset(); }

    void switchingShowsOneRowPerModelTakingPart() {
        const LocalModel lark = modelFolder("qwen3.5-4b-mlx-4bit");
        const LocalModel wren = modelFolder("qwen3.5-9b-mlx-4bit");
        const QString larkLabel = QStringLiteral("\u26A1\uFE0F  Zorvy Lark");
        const QString wrenLabel = QStringLiteral("\U0001F9E0  Zorvy Wren");
        const QString larkTagline = QStringLiteral("Fast \u00B7 Everyday");
        const QString wrenTagline = QStringLiteral("Balanced \u00B7 Reliable");
        struct Case {
            std::optional<LocalModel> from;
            bool unloaded;
            QString title;
            QList<ShownRow> rows;
        };
        const Case cases[] = {
            {std::nullopt, false, "Starting Zorvy AI", {{wrenLabel, "Loading", wrenTagline, 1, "runningBar"}}},
            {std::nullopt, true, "Starting Zorvy AI", {{wrenLabel, "Loading", wrenTagline, 1, "runningBar"}}},
            {lark, false, "Switching model",
             {{larkLabel, "Unloading", larkTagline, 1, "runningBar"},
              {wrenLabel, "Waiting", wrenTagline, 0.55, "waitingBar"}}},
            {lark, true, "Switching model",
             {{larkLabel, "Unloaded", larkTagline, 1, "doneBar"},
              {wrenLabel, "Loading", wrenTagline, 1, "runningBar"}}},
        };
        screen_->viewModel().setModels({lark, wren});
        for (const auto& c : cases) {
            screen_->viewModel().setModelLoadState(ModelLoadState::switching(c.from, wren, c.unloaded));
            QVERIFY(shown(screen_->item("switchingScreen")));
            QCOMPARE(OnboardingScreen::textOf(screen_->item("switchingTitle")), c.title);
            ZORVY_TRY_COMPARE(rows(), c.rows);
            for (const char* other : {"failedScreen", "preparingScreen", "noModelScreen"})
                QVERIFY(!shown(screen_->item(other)));
        }
    }

    void aFolderOutsideTheTiersShowsItsReadableName() {
        const LocalModel own = modelFolder("my-llama-8b-instruct");
        screen_->viewModel().setModels({own});
        screen_->viewModel().setModelLoadState(ModelLoadState::switching(std::nullopt, own, true));
        ZORVY_TRY_COMPARE(rows(), (QList<ShownRow>{{"  My Llama 8B", "Loading", "Local model", 1, "runningBar"}}));
    }

    // Each row's tagline chip and title are whole in every language (the Uzbek and Russian
    // taglines and titles are the longest): the chip is as wide as its text and lies inside
    // the row, under the name when the line is too short for all of it.
    void aRowsTaglineAndTitleAreWholeInEveryLanguage() {
        const LocalModel lark = modelFolder("qwen3.5-4b-mlx-4bit");
        const LocalModel wren = modelFolder("qwen3.5-9b-mlx-4bit");
        const LocalModel own = modelFolder("tiny-chain");
        auto& vm = screen_->viewModel();
        vm.setModels({lark, wren, own});
        const ModelLoadState states[] = {ModelLoadState::switching(lark, wren, false),
                                         ModelLoadState::switching(wren, own, false),
                                         ModelLoadState::switching(own, lark, false),
                                         ModelLoadState::switching(own, wren, true)};
        for (const auto language : {AppLanguage::english, AppLanguage::uzbek, AppLanguage::russian}) {
            vm.setLanguage(AppLanguage(language));
            for (const auto& state : states) {
                vm.setModelLoadState(ModelLoadState::none());
                vm.setModelLoadState(state);
                ZORVY_TRY_COMPARE(int(rows().size()), 2);
                for (QQuickItem* row : screen_->items("phaseRow")) {
                    if (!shown(row)) continue;
                    QQuickItem* tagline = qttest::itemBelow(row, "rowTagline");
                    QQuickItem* title = qttest::itemBelow(row, "rowTitle");
                    QVERIFY(tagline && title);
                    QQuickItem* chip = tagline->parentItem();  // the capsule the tagline is drawn in
                    const QString what = QStringLiteral("%1 / %2").arg(OnboardingScreen::textOf(tagline),
                                                                        OnboardingScreen::textOf(title));
                    for (QQuickItem* text : {tagline, title}) {
                        QVERIFY2(!text->property("truncated").toBool(), qPrintable(what));
                        QVERIFY2(text->width() + 0.5 >= text->implicitWidth(), qPrintable(what));
                    }
                    QVERIFY2(chip->width() + 0.5 >= tagline->implicitWidth() + 10, qPrintable(what));
                    const QRectF inRow = chip->mapRectToItem(row, QRectF(0, 0, chip->width(), chip->height()));
                    QVERIFY2(inRow.left() >= 0 && inRow.right() <= row->width() && inRow.bottom() <= row->height(),
                             qPrintable(what));
                    const QRectF titleInRow = title->mapRectToItem(row, QRectF(0, 0, title->width(), title->height()));
                    QVERIFY2(titleInRow.right() <= row->width() && !titleInRow.intersects(inRow), qPrintable(what));
                }
            }
        }
        vm.setLanguage(AppLanguage(AppLanguage::english));
    }

    void theOtherStatesShowTheirScreen() {
        auto& vm = screen_->viewModel();
        const QString longMessage = QString("The model could not be opened: ").repeated(6);
        struct Case {
            ModelLoadState state;
            bool models;
            const char* screen;  // null: nothing is drawn
        };
        const Case cases[] = {
            {ModelLoadState::failed(longMessage.toStdString()), true, "failedScreen"},
            {ModelLoadState::none(), true, "preparingScreen"},
            {ModelLoadState::none(), false, "noModelScreen"},
            {ModelLoadState::ready(modelFolder("qwen3.5-4b-mlx-4bit")), true, nullptr},
        };
        for (const auto& c : cases) {
            vm.setModels(c.models ? std::vector<LocalModel>{modelFolder("qwen3.5-4b-mlx-4bit")}
                                  : std::vector<LocalModel>{});
            vm.setModelLoadState(c.state);
            for (const char* name : {"switchingScreen", "failedScreen", "preparingScreen", "noModelScreen"}) {
                const bool expected = c.screen && qstrcmp(name, c.screen) == 0;
                QVERIFY2(shown(screen_->item(name)) == expected, name);
            }
        }
        // The failure message is shown as given and wraps inside the column.
        vm.setModelLoadState(ModelLoadState::failed(longMessage.toStdString()));
        QQuickItem* message = screen_->item("failureMessage");
        QCOMPARE(OnboardingScreen::textOf(message), longMessage);
        QVERIFY(message->property("lineCount").toInt() > 1);
        QVERIFY(message->width() <= 360);
    }

    void tryAgainRetriesTheLoad() {
        auto& vm = screen_->viewModel();
        vm.setModels({});
        vm.setSelectedModel(std::nullopt);
        vm.setModelLoadState(ModelLoadState::failed("Model file is damaged."));
        vm.setStatus(QString());
        screen_->click(screen_->item("retryButton"));
        // Nothing compatible is installed: the retry only says so; the failure screen stays.
        ZORVY_TRY_COMPARE(vm.status(), QStringLiteral("No installed model is compatible with this computer"));
        QVERIFY(shown(screen_->item("failedScreen")));
        QCOMPARE(OnboardingScreen::textOf(screen_->item("failureMessage")), QStringLiteral("Model file is damaged."));
    }

    void recheckRefreshesThenAsksForTheLoad() {
        auto& vm = screen_->viewModel();
        vm.setModels({});
        vm.setModelLoadState(ModelLoadState::none());
        QVERIFY(shown(screen_->item("noModelScreen")));
        screen_->click(screen_->item("recheckButton"));
        ZORVY_TRY_VERIFY(shown(screen_->item("failedScreen")));
        QCOMPARE(OnboardingScreen::textOf(screen_->item("failureMessage")),
                 QStringLiteral("No installed model is compatible with this computer"));
    }

private:
    // The rows the overlay shows, top to bottom.
    QList<ShownRow> rows() const {
        screen_->settle();
        QList<QQuickItem*> items = screen_->items("phaseRow");
        items.erase(std::remove_if(items.begin(), items.end(), [](QQuickItem* item) { return !shown(item); }),
                    items.end());
        std::sort(items.begin(), items.end(),
                  [](QQuickItem* a, QQuickItem* b) { return a->mapToScene({0, 0}).y() < b->mapToScene({0, 0}).y(); });
        QList<ShownRow> out;
        for (QQuickItem* item : items) {
            ShownRow row;
            row.label = OnboardingScreen::textOf(qttest::itemBelow(item, "rowLabel"));
            row.title = OnboardingScreen::textOf(qttest::itemBelow(item, "rowTitle"));
            row.tagline = OnboardingScreen::textOf(qttest::itemBelow(item, "rowTagline"));
            row.opacity = item->opacity();
            for (const char* bar : {"runningBar", "doneBar", "waitingBar"}) {
                if (shown(qttest::itemBelow(item, bar))) row.bar = QString::fromLatin1(bar);
            }
            out.push_back(row);
        }
        return out;
    }

    std::unique_ptr<OnboardingScreen> screen_;
};

}  // namespace zorvy

QTEST_MAIN(zorvy::ModelLoadingViewTests)
#include "ModelLoadingViewTests.moc"
