// Brand artwork lookup, the "sparkle" fallback, tinting by alpha, the window icon and the
// image provider QML uses.
#include "app/controls/BrandImages.h"
#include "app/controls/InterfaceImageProvider.h"

#include "QtTestSupport.h"

#include <QGuiApplication>
#include <QIcon>
#include <QImageReader>
#include <QUrl>

#include <libheif/heif.h>

#include <cstring>
#include <functional>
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

// A picture whose left half is red and right half blue.
QImage halves(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixelColor(x, y, x < size.width() / 2 ? QColor(220, 30, 30) : QColor(30, 40, 220));
    return image;
}

// `picture` as a HEIC file through libheif's HEVC encoder; false when it cannot be written.
bool writeHeic(const QImage& picture, const QString& path) {
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    heif_context* context = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    bool ok = heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder).code == heif_error_Ok;
    heif_image* image = nullptr;
    if (ok) {
        heif_encoder_set_lossy_quality(encoder, 95);
        ok = heif_image_create(rgb.width(), rgb.height(), heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image)
                     .code == heif_error_Ok &&
             heif_image_add_plane(image, heif_channel_interleaved, rgb.width(), rgb.height(), 8).code == heif_error_Ok;
    }
    if (ok) {
        int stride = 0;
        std::uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
        for (int y = 0; y < rgb.height(); ++y) std::memcpy(plane + y * stride, rgb.constScanLine(y), rgb.width() * 3);
        heif_image_handle* handle = nullptr;
        ok = heif_context_encode_image(context, image, encoder, nullptr, &handle).code == heif_error_Ok &&
             heif_context_write_to_file(context, QFile::encodeName(path).constData()).code == heif_error_Ok;
        if (handle) heif_image_handle_release(handle);
    }
    if (image) heif_image_release(image);
    if (encoder) heif_encoder_release(encoder);
    heif_context_free(context);
    return ok;
}

bool near(const QColor& a, const QColor& b, int tolerance) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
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

    // Every picture the image chooser accepts draws as its thumbnail and reads whole (the
    // preview), a palette PNG as well as a true-colour one.
    void everyAcceptedPictureDrawsAsAThumbnail() {
        QTemporaryDir folder;
        InterfaceImageProvider provider(std::make_shared<BrandImages>(folder.path()));
        const QImage picture = halves({400, 300});
        QImage paletted(picture.size(), QImage::Format_Mono);
        paletted.setColorTable({QColor(220, 30, 30).rgb(), QColor(30, 40, 220).rgb()});
        for (int y = 0; y < paletted.height(); ++y)
            for (int x = 0; x < paletted.width(); ++x) paletted.setPixel(x, y, x < paletted.width() / 2 ? 0 : 1);
        const struct {
            const char* name;
            std::function<bool(const QString&)> write;
        } cases[] = {
            {"true colour.png", [&](const QString& p) { return picture.save(p); }},
            {"one bit palette.png", [&](const QString& p) { return paletted.save(p); }},
            {"indexed.png", [&](const QString& p) { return picture.convertToFormat(QImage::Format_Indexed8).save(p); }},
            {"photo.jpg", [&](const QString& p) { return picture.save(p, "JPEG", 95); }},
            {"photo.webp", [&](const QString& p) { return picture.save(p, "WEBP", 95); }},
            {"phone.heic", [&](const QString& p) { return writeHeic(picture, p); }},
        };
        for (const auto& c : cases) {
            const QString path = folder.filePath(QString::fromLatin1(c.name));
            QVERIFY2(c.write(path), c.name);
            QVERIFY2(!QImageReader(path).read().isNull(), c.name);
            QSize size;
            const QImage thumb = provider.requestImage(
                "thumbnail/0/100x75/" + QString::fromLatin1(QUrl::toPercentEncoding(path)), &size, {});
            QVERIFY2(!thumb.isNull(), c.name);
            QCOMPARE(size, QSize(100, 75));
            for (const auto& [x, colour] : {std::pair{20, QColor(220, 30, 30)}, std::pair{80, QColor(30, 40, 220)}})
                QVERIFY2(near(thumb.pixelColor(x, 37), colour, 40),
                         qPrintable(QStringLiteral("%1 at %2: %3").arg(c.name).arg(x).arg(thumb.pixelColor(x, 37).name())));
        }
    }

    void brandLogoDrawsTheTintedArtworkInQml() {
        QQuickView view;
        qttest::prepareEngine(*view.engine());
        view.setColor(Qt::white);
        view.setSource(QUrl::fromLocalFile(qttest::sourceDir() + "/tests/app/controls/data/BrandLogos.qml"));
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
