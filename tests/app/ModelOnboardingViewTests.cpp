// The first-model chooser over the real view model: which cards a computer's memory gives,
// which one is recommended, the card texts, the install progress block, and a screenshot of
// the 16 GiB chooser with its recommended outline probed.
#include "app/Theme.h"

#include "OnboardingScreens.h"

#include <QDir>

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

    // The chooser of a 16 GiB computer, kept as a PNG in the build's test output folder;
    // the outline of the recommended card is accent at 0.7 over the background, the other
    // card's the plain border colour.
    void screenshotAt16GiB() {
        OnboardingScreen screen(QStringLiteral("ModelOnboardingView"), 16 * GiB, {1000, 760});
        QVERIFY(screen.ready());
        QVERIFY(cardItem(screen, "wren"));
        const QImage shot = screen.settle();
        QVERIFY(!shot.isNull());
        const QString folder = qEnvironmentVariable("ZORVY_TEST_BINARY_DIR") + QStringLiteral("/test-output");
        QVERIFY(QDir().mkpath(folder));
        const QString path = folder + QStringLiteral("/model-onboarding-16GiB.png");
        QVERIFY(shot.save(path));
        qInfo("screenshot: %s (platform %s)", qPrintable(path), qPrintable(QGuiApplication::platformName()));

        // The pixels across the left edge of each card, at half its height.
        const qreal dpr = shot.devicePixelRatio();
        auto edge = [&](const char* id) {
            QQuickItem* card = cardItem(screen, QString::fromLatin1(id));
            const QPointF middle = card->mapToScene({0, card->height() / 2}) * dpr;
            QList<QColor> pixels;
            for (int dx = -1; dx <= 2; ++dx) pixels << shot.pixelColor(int(middle.x()) + dx, int(middle.y()));
            return pixels;
        };
        const QColor accentOutline = blend(theme_.accent(), 0.7, theme_.chat());
        const auto recommended = edge("wren");
        QVERIFY2(std::any_of(recommended.begin(), recommended.end(),
                             [&](const QColor& pixel) { return near(pixel, accentOutline, 12); }),
                 "the recommended card has the accent outline");
        const auto plain = edge("lark");
        QVERIFY2(std::all_of(plain.begin(), plain.end(),
                             [](const QColor& pixel) { return std::abs(pixel.red() - pixel.green()) <= 4; }),
                 "the other card's outline is the grey border");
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
    static QColor blend(const QColor& top, qreal alpha, const QColor& bottom) {
        auto mix = [alpha](int t, int b) { return int(t * alpha + b * (1 - alpha) + 0.5); };
        return QColor(mix(top.red(), bottom.red()), mix(top.green(), bottom.green()), mix(top.blue(), bottom.blue()));
    }
    static bool near(const QColor& a, const QColor& b, int tolerance) {
        return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
               std::abs(a.blue() - b.blue()) <= tolerance;
    }

    Theme theme_{nullptr};
};

}  // namespace zorvy

QTEST_MAIN(zorvy::ModelOnboardingViewTests)
#include "ModelOnboardingViewTests.moc"
