// A screenshot of the first-model chooser of a 16 GiB computer under a real X server
// (Xvfb), kept as a PNG in the build's test-output folder, with the recommended card's
// outline probed: accent at 0.7 over the background, the other card's the plain border.
#include "app/Theme.h"

#include "OnboardingScreens.h"
#include "QtTestSupport.h"

#include <QDir>

#include <algorithm>

namespace zorvy {

using qttest::GiB;
using qttest::OnboardingScreen;

class OnboardingScreenshotTests : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { Theme::setShared(&theme_); }
    void cleanupTestCase() { Theme::setShared(nullptr); }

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

int main(int argc, char* argv[]) { return zorvy::qttest::screenshotSuiteMain<zorvy::OnboardingScreenshotTests>(argc, argv); }
#include "OnboardingScreenshotTests.moc"
