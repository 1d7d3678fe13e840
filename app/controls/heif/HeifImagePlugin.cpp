#include "app/controls/heif/HeifImagePlugin.h"

#include <QImage>
#include <QIODevice>

#include <libheif/heif.h>

#include <cstring>
#include <memory>

namespace {

struct ContextFree {
    void operator()(heif_context* c) const { heif_context_free(c); }
};
struct HandleFree {
    void operator()(heif_image_handle* h) const { heif_image_handle_release(h); }
};
struct ImageFree {
    void operator()(heif_image* i) const { heif_image_release(i); }
};

// Larger pictures are refused rather than decoded (about 268 million pixels).
constexpr qint64 kMaxPixels = qint64(1) << 28;
// The file sizes read into memory at most.
constexpr qint64 kMaxFileBytes = qint64(512) << 20;

}  // namespace

bool ZorvyHeifImageHandler::canRead(QIODevice* device) {
    if (!device) return false;
    const QByteArray head = device->peek(12);
    if (head.size() < 12 || head.mid(4, 4) != "ftyp") return false;
    const QByteArray brand = head.mid(8, 4);
    for (const char* known : {"heic", "heix", "heim", "heis", "hevc", "hevx", "hevm", "hevs", "mif1", "msf1"})
        if (brand == known) return true;
    return false;
}

bool ZorvyHeifImageHandler::canRead() const {
    if (!canRead(device())) return false;
    const_cast<ZorvyHeifImageHandler*>(this)->setFormat("heic");
    return true;
}

bool ZorvyHeifImageHandler::read(QImage* out) {
    if (!out || !device()) return false;
    if (device()->size() > kMaxFileBytes) return false;
    const QByteArray bytes = device()->readAll();
    std::unique_ptr<heif_context, ContextFree> context(heif_context_alloc());
    if (!context ||
        heif_context_read_from_memory_without_copy(context.get(), bytes.constData(), size_t(bytes.size()), nullptr)
                .code != heif_error_Ok)
        return false;
    heif_image_handle* rawHandle = nullptr;
    if (heif_context_get_primary_image_handle(context.get(), &rawHandle).code != heif_error_Ok || !rawHandle)
        return false;
    std::unique_ptr<heif_image_handle, HandleFree> handle(rawHandle);
    const int declaredWidth = heif_image_handle_get_width(handle.get());
    const int declaredHeight = heif_image_handle_get_height(handle.get());
    if (declaredWidth <= 0 || declaredHeight <= 0 || qint64(declaredWidth) * declaredHeight > kMaxPixels) return false;
    heif_image* rawImage = nullptr;
    if (heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, nullptr).code !=
            heif_error_Ok ||
        !rawImage)
        return false;
    std::unique_ptr<heif_image, ImageFree> image(rawImage);
    const int width = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int height = heif_image_get_height(image.get(), heif_channel_interleaved);
    int stride = 0;
    const std::uint8_t* plane = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    if (!plane || width <= 0 || height <= 0 || qint64(width) * height > kMaxPixels || stride < width * 4) return false;
    QImage picture(width, height, QImage::Format_RGBA8888);
    if (picture.isNull()) return false;
    for (int y = 0; y < height; ++y)
        std::memcpy(picture.scanLine(y), plane + std::size_t(y) * std::size_t(stride), std::size_t(width) * 4);
    *out = std::move(picture);
    return true;
}

QImageIOPlugin::Capabilities ZorvyHeifImagePlugin::capabilities(QIODevice* device, const QByteArray& format) const {
    if (format == "heic" || format == "heif") return CanRead;
    if (!format.isEmpty()) return {};
    if (device && device->isReadable() && ZorvyHeifImageHandler::canRead(device)) return CanRead;
    return {};
}

QImageIOHandler* ZorvyHeifImagePlugin::create(QIODevice* device, const QByteArray& format) const {
    auto* handler = new ZorvyHeifImageHandler;
    handler->setDevice(device);
    handler->setFormat(format.isEmpty() ? QByteArray("heic") : format);
    return handler;
}
