#include "app/controls/InterfaceImageProvider.h"

#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QQmlEngine>
#include <QUrl>
#include <QtPlugin>

// HEIC and HEIF pictures (app/heif) read like the formats Qt's own plugins read.
Q_IMPORT_PLUGIN(ZorvyHeifImagePlugin)

namespace zorvy {

namespace {

// "<radius>/<width>x<height>/<percent-encoded path>" drawn as described in the header.
QImage roundedThumbnail(const QString& spec, const QSize& requestedSize) {
    const int first = spec.indexOf(QLatin1Char('/'));
    const int second = first < 0 ? -1 : spec.indexOf(QLatin1Char('/'), first + 1);
    if (second < 0) return {};
    bool okRadius = false;
    const double radius = spec.left(first).toDouble(&okRadius);
    const QStringList frame = spec.mid(first + 1, second - first - 1).split(QLatin1Char('x'));
    bool okWidth = false, okHeight = false;
    const int width = frame.value(0).toInt(&okWidth), height = frame.value(1).toInt(&okHeight);
    if (!okRadius || radius < 0 || frame.size() != 2 || !okWidth || !okHeight || width < 1 || height < 1 ||
        width > 4096 || height > 4096)
        return {};
    const QString path = QUrl::fromPercentEncoding(spec.mid(second + 1).toUtf8());
    if (path.isEmpty() || !path.startsWith(QLatin1Char('/'))) return {};

    QSize target(width, height);
    if (requestedSize.isValid() && requestedSize.width() >= width && requestedSize.height() >= height &&
        requestedSize.width() <= 4 * width && requestedSize.height() <= 4 * height)
        target = requestedSize;
    const double scale = double(target.width()) / width;

    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize original = reader.size();
    // Pictures with a palette (1-bit and 8-bit indexed PNGs among them) come out of a scaled
    // read as noise: they are read whole and scaled in true colour below.
    const QImage::Format stored = reader.imageFormat();
    const bool paletted = stored == QImage::Format_Mono || stored == QImage::Format_MonoLSB ||
                          stored == QImage::Format_Indexed8;
    if (!paletted && original.isValid() && !original.isEmpty())
        reader.setScaledSize(original.scaled(target, Qt::KeepAspectRatioByExpanding));
    QImage picture = reader.read();
    if (picture.isNull()) return {};
    if (picture.format() == QImage::Format_Mono || picture.format() == QImage::Format_MonoLSB ||
        picture.format() == QImage::Format_Indexed8)
        picture = picture.convertToFormat(QImage::Format_ARGB32);
    const QSize covering = picture.size().scaled(target, Qt::KeepAspectRatioByExpanding);
    const QImage filled = picture.size() == covering
                              ? picture
                              : picture.scaled(covering, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);

    QImage out(target, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(target)), radius * scale, radius * scale);
    painter.setClipPath(shape);
    const QPoint offset((target.width() - filled.width()) / 2, (target.height() - filled.height()) / 2);
    painter.drawImage(offset, filled);
    return out;
}

}  // namespace

InterfaceImageProvider::InterfaceImageProvider(std::shared_ptr<const BrandImages> brand)
    : QQuickImageProvider(QQuickImageProvider::Image), brand_(std::move(brand)) {}

QImage InterfaceImageProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize) {
    if (id.startsWith(QLatin1String("thumbnail/"))) {
        const QImage thumbnail = roundedThumbnail(id.mid(10), requestedSize);
        if (size) *size = thumbnail.size();
        return thumbnail;
    }
    const QStringList parts = id.split('/');
    QSize target = requestedSize.isValid() && !requestedSize.isEmpty() ? requestedSize : QSize(64, 64);
    if (parts.size() == 4) {
        const QStringList dimensions = parts[3].split('x');
        bool okWidth = false, okHeight = false;
        const int width = dimensions.value(0).toInt(&okWidth), height = dimensions.value(1).toInt(&okHeight);
        if (dimensions.size() != 2 || !okWidth || !okHeight || width < 1 || height < 1 || width > 4096 || height > 4096) {
            if (size) *size = QSize();
            return {};
        }
        target = QSize(width, height);
    }
    QImage image;
    if (parts.size() == 3 || parts.size() == 4) {
        const QColor color(QStringLiteral("#") + parts[2]);
        if (color.isValid()) {
            if (parts[0] == QLatin1String("brand") && brand_) {
                const auto style = parts[1] == QLatin1String("mark") ? BrandImages::Style::mark : BrandImages::Style::full;
                image = brand_->brandLogo(style, target, color);
            } else if (parts[0] == QLatin1String("symbol")) {
                image = symbolImage(parts[1], target, color);
            }
        }
    }
    if (size) *size = image.size();
    return image;
}

void InterfaceImageProvider::install(QQmlEngine& engine, std::shared_ptr<const BrandImages> brand) {
    engine.addImageProvider(QStringLiteral("zorvy"), new InterfaceImageProvider(std::move(brand)));
}

}  // namespace zorvy
