// A screenshot of the first-model chooser of a 16 GiB computer under a real X server
// (Xvfb), kept as a PNG in the build's test-output folder, with the recommended card's
// outline probed: accent at 0.7 over the background, the other card's the plain border.
#include "app/controls/Theme.h"

#include "OnboardingScreens.h"
#include "QtTestSupport.h"

#include <QDir>

#include <algorithm>
#include <filesystem>
#include <fstream>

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

    // The sign-in form after a launch that found app.db damaged: the notice wraps inside the
    // form, in the light and the dark appearance, in English and in Russian (the longest).
    void damageNoticeOnTheSignInForm() {
        OnboardingScreen screen(QStringLiteral("LoginView"), 16 * GiB, {1000, 760}, [](qttest::ChatViewModelFixture& f) {
            std::filesystem::create_directories(f.databasePath().parent_path());
            std::ofstream(f.databasePath()) << "not a database at all";
        });
        QVERIFY(screen.ready());
        auto& vm = screen.viewModel();
        ZORVY_TRY_VERIFY(vm.authMessage().startsWith(QStringLiteral("Zorvy AI could not read app.db")));
        const QString english = vm.authMessage();
        const QString russian = QString::fromStdString(formatPlaceholders(
            AppLanguage(AppLanguage::russian)
                .text("Zorvy AI could not read %@ and started a new one. The damaged file was kept as %@."),
            {"app.db", english.section(QLatin1Char(' '), -1).chopped(1).toStdString()}));
        const QString folder = qEnvironmentVariable("ZORVY_TEST_BINARY_DIR") + QStringLiteral("/test-output");
        QVERIFY(QDir().mkpath(folder));
        const std::pair<const char*, AppAppearance::Value> looks[] = {{"light", AppAppearance::light},
                                                                       {"dark", AppAppearance::dark}};
        for (const QString& text : {english, russian}) {
            vm.setAuthMessage(text);
            for (const auto& [name, appearance] : looks) {
                theme_.setAppearance(AppAppearance(appearance));
                const QImage shot = screen.settle();
                QVERIFY(!shot.isNull());
                const QString path = folder + QStringLiteral("/sign-in-damage-notice-%1-%2.png")
                                                  .arg(text == english ? "en" : "ru", QLatin1String(name));
                QVERIFY(shot.save(path));
                qInfo("screenshot: %s", qPrintable(path));
                QQuickItem* line = qttest::itemBelow(screen.root(), "statusLine");
                QVERIFY(line);
                QVERIFY(line->isVisible());
                QCOMPARE(line->property("text").toString(), text);
                QVERIFY2(line->property("lineCount").toInt() >= 2, "the notice wraps");
                const QRectF shown = line->mapRectToScene(QRectF(0, 0, line->width(), line->height()));
                QVERIFY2(shown.bottom() <= screen.root()->height() && shown.right() <= screen.root()->width(),
                         "the notice lies inside the window");
                QVERIFY(line->property("contentHeight").toReal() <= line->height() + 0.5);
            }
        }
        theme_.setAppearance(AppAppearance(AppAppearance::light));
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
