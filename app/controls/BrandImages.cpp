#include "app/controls/BrandImages.h"

#include "interface/BrandResources.h"
#include "interface/SymbolNames.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QIcon>
#include <QPainter>
#include <QSvgRenderer>

namespace zorvy {

BrandImages::BrandImages(QString resourceFolder) : folder_(std::move(resourceFolder)) {}

QString BrandImages::defaultResourceFolder() {
    // In the application bundle (Contents/Linux/ZorvyAI) the resources are Contents/Resources;
    // in a build tree they are ../share/zorvy-ai/Resources.
    const QString program = QCoreApplication::applicationDirPath();
    const QString contents = QDir::cleanPath(program + "/..");
    if (QDir(program).dirName() == QLatin1String("Linux") && QDir(contents).dirName() == QLatin1String("Contents"))
        return contents;
    return QDir::cleanPath(program + "/../share/zorvy-ai");
}

QImage BrandImages::load(const char* name, std::once_flag& once, QImage& slot) const {
    std::call_once(once, [&] {
        const auto file = findBrandResource(folder_.toStdString(), name);
        if (!file) return;
        QImage image(QString::fromStdString(file->string()));
        if (!image.isNull()) slot = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    });
    return slot;
}

QImage BrandImages::logo() const { return load("ZorvyLogo", logoOnce_, logo_); }
QImage BrandImages::mark() const { return load("ZorvyMark", markOnce_, mark_); }

QImage BrandImages::brandLogo(Style style, QSize size, const QColor& color) const {
    const QImage image = style == Style::mark ? mark() : logo();
    if (image.isNull()) return symbolImage("sparkle", size, color);
    const QImage fitted = size.isValid() && !size.isEmpty()
                              ? image.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                              : image;
    return tintedByAlpha(fitted, color);
}

bool BrandImages::applyWindowIcon() const {
    const auto file = findBrandResource(folder_.toStdString(), "AppIcon");
    if (!file) return false;
    const QImage image(QString::fromStdString(file->string()));
    if (image.isNull()) return false;
    QGuiApplication::setWindowIcon(QIcon(QPixmap::fromImage(image)));
    return true;
}

QImage tintedByAlpha(const QImage& source, const QColor& color) {
    QImage out = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&out);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(out.rect(), color);
    return out;
}

QImage symbolImage(const QString& systemSymbol, QSize size, const QColor& color) {
    const auto icon = tablerIconForSymbol(systemSymbol.toStdString());
    if (!icon) return {};
    QFile file(QStringLiteral(":/zorvy/symbols/%1.svg").arg(QString::fromUtf8(icon->data(), int(icon->size()))));
    if (!file.open(QIODevice::ReadOnly)) return {};
    // The artwork strokes and fills with "currentColor"; any opaque colour gives the alpha.
    QByteArray svg = file.readAll();
    svg.replace("currentColor", "#000000");
    QSvgRenderer renderer(svg);
    if (!renderer.isValid()) return {};
    const QSize target = size.isValid() && !size.isEmpty() ? size : renderer.defaultSize();
    QImage image(target, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        const QSizeF natural = renderer.defaultSize();
        const QSizeF fitted = natural.scaled(target, Qt::KeepAspectRatio);
        renderer.render(&painter, QRectF(QPointF((target.width() - fitted.width()) / 2,
                                                 (target.height() - fitted.height()) / 2),
                                         fitted));
    }
    return tintedByAlpha(image, color);
}

}  // namespace zorvy
