#pragma once
// The "zorvy" image provider: QML shows tinted brand and symbol images through
//   image://zorvy/brand/full/<rrggbb or aarrggbb>[/<width>x<height>]  the logo (the "sparkle"
//                                                                      symbol when missing)
//   image://zorvy/brand/mark/<colour>[/<width>x<height>]               the mark (likewise)
//   image://zorvy/symbol/<system-symbol name>/<colour>[/<width>x<height>]
// at the size the id names, else the requested source size, else 64 × 64, and
//   image://zorvy/thumbnail/<radius>/<width>x<height>/<percent-encoded local path>
// the image file scaled to fill a <width> × <height> frame (centre kept), its corners
// rounded by <radius>, all in the frame's units; drawn at the requested source size (the
// frame times the screen's pixel ratio) when one is given. An unreadable file gives no
// image. Called on QML's image threads.
#include "app/controls/BrandImages.h"

#include <QQuickImageProvider>

#include <memory>

class QQmlEngine;

namespace zorvy {

class InterfaceImageProvider final : public QQuickImageProvider {
public:
    explicit InterfaceImageProvider(std::shared_ptr<const BrandImages> brand);

    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;

    // Adds a provider over `brand` to `engine` under the name "zorvy" (the engine owns it).
    static void install(QQmlEngine& engine, std::shared_ptr<const BrandImages> brand);

private:
    std::shared_ptr<const BrandImages> brand_;
};

}  // namespace zorvy
