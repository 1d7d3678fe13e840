// The first-model chooser over the real view model: which cards a computer's memory gives,
// which one is recommended, the card texts and the install progress block.
#include "app/controls/Theme.h"

#include "OnboardingScreens.h"

#include <algorithm>

namespace zorvy {

using qttest::GiB;
using qttest::OnboardingScreen;
using qttest::shown;

class ModelOnboardingViewTests : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { Theme::setShared(&theme_); }
    void cleanupTestCase() { Theme::setShared(nullptr); }

    void memoryDecidesTheCardsAndTheRecommendedOne() {
        struct Case {
            std::uint64_t memory;
            QStringList cards;
            QString recommended;
            QString heading;
        };
        const QString tail = QStringLiteral(" of memory. Zorvy only shows models it can run safely.");
        const Case cases[] = {
            {8 * GiB - 1, {}, {}, "This computer has 8 GB" + tail},
            {8 * GiB, {"lark"}, "lark", "This computer has 8 GB" + tail},
            {16 * GiB - 1, {"lark"}, "lark", "This computer has 16 GB" + tail},
            {16 * GiB, {"lark", "wren"}, "wren", "This computer has 16 GB" + tail},
        };
        for (const auto& c : cases) {
            OnboardingScreen screen(QStringLiteral("ModelOnboardingView"), c.memory);
            QVERIFY(screen.ready());
            QCOMPARE(OnboardingScreen::textOf(screen.item("memoryHeading")), c.heading);
            QCOMPARE(cardIds(screen), c.cards);
            QString recommended;
            for (const QString& id : cardIds(screen)) {
                QQuickItem* card = cardItem(screen, id);
                const bool marked = shown(qttest::itemBelow(card, "recommendedBadge"));
                const qreal outline = card->property("border").value<QObject*>()->property("width").toReal();
                QCOMPARE(outline, marked ? 1.5 : 1.0);
                if (marked) {
                    QVERIFY2(recommended.isEmpty(), "two recommended cards");
                    recommended = id;
                }
            }
            QCOMPARE(recommended, c.recommended);
            QVERIFY(shown(screen.item("privacyNote")));
        }
    }

    void cardsOfTheStarterTiers() {
        OnboardingScreen screen(QStringLiteral("ModelOnboardingView"), 16 * GiB);
        QVERIFY(screen.ready());
        struct Expected {
            const char* id;
            const char* title;
            const char* memory;
            const char* download;
            const char* button;
        };
        const Expected tiers[] = {
            {"lark", "Zorvy Lark 4B", "8 GB RAM minimum", "3.1 GB download \u00B7 5 GB free space", "Download 4B"},
            {"wren", "Zorvy Wren 9B", "16 GB RAM minimum", "6.0 GB download \u00B7 7 GB free space", "Download 9B"},
        };
        for (const auto& tier : tiers) {
            QQuickItem* card = cardItem(screen, QString::fromLatin1(tier.id));
            QVERIFY(card);
            auto text = [card](const char* name) {
                return OnboardingScreen::textOf(qttest::itemBelow(card, name));
            };
            QCOMPARE(text("cardTitle"), QString::fromUtf8(tier.title));
            QCOMPARE(text("memoryRequirement"), QString::fromUtf8(tier.memory));
            QCOMPARE(text("downloadRequirement"), QString::fromUtf8(tier.download));
            QCOMPARE(text("downloadButton"), QString::fromUtf8(tier.button));
            QCOMPARE(text("licenceLink"), QStringLiteral("Qwen \u00B7 MLX Community \u00B7 Apache-2.0"));
            QVERIFY(card->height() >= 285);
        }
        // Cards share the row equally.
        QCOMPARE(cardItem(screen, "lark")->width(), cardItem(screen, "wren")->width());
    }

    void theProgressBlockFollowsTheInstall() {
        OnboardingScreen screen(QStringLiteral("ModelOnboardingView"), 16 * GiB, {900, 900});
        QVERIFY(screen.ready());
        auto& vm = screen.viewModel();
        QQuickItem* block = screen.item("installProgress");
        QQuickItem* note = screen.item("privacyNote");
        QVERIFY(!shown(block));
        screen.settle();
        QQuickItem* cards = screen.item("modelChoices");
        const qreal noteWithoutBlock = note->mapToScene({0, 0}).y() - cards->mapToScene({0, 0}).y();

        vm.setIsInstallingModel(true);
        vm.setModelInstallProgress(0.4);
        vm.setModelInstallStatus(QStringLiteral("Downloading model.gguf…"));
        QVERIFY(shown(block));
        QCOMPARE(screen.item("installBar")->property("value").toDouble(), 0.4);
        QCOMPARE(OnboardingScreen::textOf(screen.item("installStatus")), QStringLiteral("Downloading model.gguf…"));
        for (QQuickItem* button : screen.items("downloadButton")) QVERIFY(!button->isEnabled());
        screen.settle();
        QVERIFY(note->mapToScene({0, 0}).y() - cards->mapToScene({0, 0}).y() > noteWithoutBlock + 10);

        // A failure leaves its text under the bar at the last fraction, buttons enabled again.
        vm.setIsInstallingModel(false);
        vm.setModelInstallStatus(QStringLiteral("The model catalogue's signature is not valid."));
        QVERIFY(shown(block));
        QCOMPARE(screen.item("installBar")->property("value").toDouble(), 0.4);
        for (QQuickItem* button : screen.items("downloadButton")) QVERIFY(button->isEnabled());

        // At most two lines.
        vm.setModelInstallStatus(QString("A status that goes on and on. ").repeated(20));
        QQuickItem* status = screen.item("installStatus");
        screen.settle();
        QVERIFY(status->property("truncated").toBool());
        QVERIFY(status->property("lineCount").toInt() <= 2);
    }

private:
    static QStringList cardIds(const OnboardingScreen& screen) {
        QStringList ids;
        const QVariantList cards = screen.root()->property("cards").toList();
        for (const QVariant& card : cards) ids << card.toMap().value("id").toString();
        return ids;
    }
    static QQuickItem* cardItem(const OnboardingScreen& screen, const QString& id) {
        return qttest::itemBelow(screen.root(), ("modelCard_" + id).toLatin1().constData());
    }
    Theme theme_{nullptr};
};

}  // namespace zorvy

QTEST_MAIN(zorvy::ModelOnboardingViewTests)
#include "ModelOnboardingViewTests.moc"
