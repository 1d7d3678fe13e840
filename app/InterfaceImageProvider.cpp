#include "app/InterfaceImageProvider.h"

#include <QQmlEngine>

namespace zorvy {

InterfaceImageProvider::InterfaceImageProvider(std::shared_ptr<const BrandImages> brand)
    : QQuickImageProvider(QQuickImageProvider::Image), brand_(std::move(brand)) {}

QImage InterfaceImageProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize) {
    const QStringList parts = id.split('/');
    const QSize target = requestedSize.isValid() && !requestedSize.isEmpty() ? requestedSize : QSize(64, 64);
    QImage image;
    if (parts.size() == 3) {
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
