// Brand artwork lookup, the "sparkle" fallback, tinting by alpha, the window icon and the
// image provider QML uses.
#include "app/BrandImages.h"
#include "app/InterfaceImageProvider.h"

#include "QtTestSupport.h"

#include <QGuiApplication>
#include <QIcon>
#include <QQmlEngine>
#include <QQuickView>
#include <QtTest>

namespace zorvy {
namespace {

void writeImage(const QString& path, QColor color, QSize size = {8, 4}) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QImage image(size, QImage::Format_ARGB32);
    image.fill(color);
    QVERIFY(image.save(path));
}

}  // namespace

class BrandTests : public QObject {
    Q_OBJECT
private slots:
    void looksInResourcesFirstThenAtTheTop() {
        QTemporaryDir dir;
        writeImage(dir.filePath("ZorvyMark.png"), Qt::red);
        BrandImages topOnly(dir.path());
        QVERIFY(!topOnly.mark().isNull());
        QCOMPARE(topOnly.mark().pixelColor(0, 0), QColor(Qt::red));
        QVERIFY(topOnly.logo().isNull());

        writeImage(dir.filePath("Resources/ZorvyMark.png"), Qt::blue);
        BrandImages both(dir.path());
        QCOMPARE(both.mark().pixelColor(0, 0), QColor(Qt::blue));
        // Loaded once: a file that appears later is not seen by the same object.
        writeImage(dir.filePath("ZorvyLogo.png"), Qt::green);
        QVERIFY(topOnly.logo().isNull());
    }

    void aMissingOrUnreadableLogoShowsTheSparkle() {
        QTemporaryDir dir;
        QFile broken(dir.filePath("ZorvyMark.png"));
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write("not a png");
        broken.close();
        BrandImages brand(dir.path());
        const QColor tint(10, 200, 30);
        const QImage sparkle = symbolImage("sparkle", {32, 32}, tint);
        QVERIFY(!sparkle.isNull());
        QCOMPARE(brand.brandLogo(BrandImages::Style::full, {32, 32}, tint), sparkle);
        QCOMPARE(brand.brandLogo(BrandImages::Style::mark, {32, 32}, tint), sparkle);
        // The symbol is drawn: some pixels carry the tint, the corners stay clear.
        int inked = 0;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x)
                if (const QColor c = sparkle.pixelColor(x, y); c.alpha() == 255) {
                    ++inked;
                    QCOMPARE(c.rgb(), tint.rgb());
                }
        QVERIFY(inked > 20);
        QCOMPARE(sparkle.pixelColor(0, 0).alpha(), 0);
        QVERIFY(symbolImage("no.such.symbol", {16, 16}, tint).isNull());
    }

    void tintKeepsOnlyTheAlpha() {
        QImage source(2, 1, QImage::Format_ARGB32);
        source.setPixelColor(0, 0, QColor(255, 0, 0, 255));
        source.setPixelColor(1, 0, QColor(0, 0, 255, 0));
        const QImage tinted = tintedByAlpha(source, QColor(0, 128, 0));
        QCOMPARE(tinted.pixelColor(0, 0), QColor(0, 128, 0, 255));
        QCOMPARE(tinted.pixelColor(1, 0).alpha(), 0);
    }

    void theBuildsArtworkLoadsAndSetsTheWindowIcon() {
        BrandImages brand(qttest::buildResourceFolder());
        QVERIFY(!brand.logo().isNull());
        QVERIFY(!brand.mark().isNull());
        QVERIFY(brand.applyWindowIcon());
        QVERIFY(!QGuiApplication::windowIcon().isNull());
        QTemporaryDir empty;
        QVERIFY(!BrandImages(empty.path()).applyWindowIcon());
        // A logo scaled into a frame keeps its aspect ratio.
        const QImage fitted = brand.brandLogo(BrandImages::Style::full, {100, 100}, Qt::white);
        QCOMPARE(fitted.width(), 100);
        QVERIFY(fitted.height() < 100);
    }

    void theImageProviderServesBrandAndSymbols() {
        QTemporaryDir empty;
        InterfaceImageProvider provider(std::make_shared<BrandImages>(empty.path()));
        QSize size;
        const QImage logo = provider.requestImage("brand/full/ff0000", &size, {24, 24});
        QCOMPARE(size, QSize(24, 24));
        QCOMPARE(logo, symbolImage("sparkle", {24, 24}, QColor(255, 0, 0)));
        QVERIFY(!provider.requestImage("symbol/trash/80ffffff", &size, {}).isNull());
        QCOMPARE(size, QSize(64, 64));
        QVERIFY(!provider.requestImage("symbol/trash/000000/20x10", &size, {}).isNull());
        QCOMPARE(size, QSize(20, 10));
        QVERIFY(provider.requestImage("symbol/trash/000000/0x10", &size, {}).isNull());
        QVERIFY(provider.requestImage("symbol/trash/000000/99999x10", &size, {}).isNull());
        QVERIFY(provider.requestImage("symbol/trash/notacolour", &size, {}).isNull());
        QVERIFY(provider.requestImage("nothing", &size, {}).isNull());
    }

    void brandLogoDrawsTheTintedArtworkInQml() {
        QQuickView view;
        qttest::prepareEngine(*view.engine());
        view.setColor(Qt::white);
        view.setSource(QUrl::fromLocalFile(qttest::sourceDir() + "/tests/app/data/BrandLogos.qml"));
        QVERIFY2(view.status() == QQuickView::Ready, qPrintable(view.errors().value(0).toString()));
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // The logo (left half) is red, the mark (right half) blue; nothing else is drawn.
        auto count = [&](QRect area, auto test) {
            const QImage shot = view.grabWindow();
            int n = 0;
            for (int y = area.top(); y <= area.bottom(); ++y)
                for (int x = area.left(); x <= area.right(); ++x) n += test(shot.pixelColor(x, y)) ? 1 : 0;
            return n;
        };
        auto red = [](QColor c) { return c.red() > 200 && c.green() < 60 && c.blue() < 60; };
        auto blue = [](QColor c) { return c.blue() > 200 && c.red() < 60 && c.green() < 60; };
        ZORVY_TRY_VERIFY(count({0, 0, 120, 40}, red) > 100);
        ZORVY_TRY_VERIFY(count({120, 0, 40, 40}, blue) > 100);
        QCOMPARE(count({0, 0, 120, 40}, blue), 0);
    }
};

}  // namespace zorvy

QTEST_MAIN(zorvy::BrandTests)
#include "BrandTests.moc"
