#include "app/InterfaceImageProvider.h"

#include <QQmlEngine>

namespace zorvy {

InterfaceImageProvider::InterfaceImageProvider(std::shared_ptr<const BrandImages> brand)
    : QQuickImageProvider(QQuickImageProvider::Image), brand_(std::move(brand)) {}

QImage InterfaceImageProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize) {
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
