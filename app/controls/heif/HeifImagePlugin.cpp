#include "app/controls/heif/HeifImagePlugin.h"

#include <QImage>
#include <QIODevice>

#include <libheif/heif.h>

#include <dlfcn.h>

#include <cstring>
#include <memory>
#include <type_traits>

namespace {

// libheif and the codecs it brings are opened with the first picture read, not when the
// program starts: the handful of calls below are looked up once, from the library's stable
// name. Without the library no HEIC picture is read.
struct Heif {
    decltype(&heif_context_alloc) contextAlloc = nullptr;
    decltype(&heif_context_free) contextFree = nullptr;
    decltype(&heif_context_read_from_memory_without_copy) readFromMemory = nullptr;
    decltype(&heif_context_get_primary_image_handle) primaryImageHandle = nullptr;
    decltype(&heif_image_handle_release) handleRelease = nullptr;
    decltype(&heif_image_handle_get_width) handleWidth = nullptr;
    decltype(&heif_image_handle_get_height) handleHeight = nullptr;
    decltype(&heif_decode_image) decodeImage = nullptr;
    decltype(&heif_image_release) imageRelease = nullptr;
    decltype(&heif_image_get_width) imageWidth = nullptr;
    decltype(&heif_image_get_height) imageHeight = nullptr;
    decltype(&heif_image_get_plane_readonly) planeReadonly = nullptr;

    // The library, opened once and never closed; null when it or one of its calls is missing.
    static const Heif* get() {
        static const Heif* const loaded = [] () -> const Heif* {
            void* library = ::dlopen("libheif.so.1", RTLD_NOW | RTLD_LOCAL);
            if (!library) return nullptr;
            static Heif heif;
            bool complete = true;
            const auto bind = [&](auto& slot, const char* name) {
                slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(::dlsym(library, name));
                complete = complete && slot != nullptr;
            };
            bind(heif.contextAlloc, "heif_context_alloc");
            bind(heif.contextFree, "heif_context_free");
            bind(heif.readFromMemory, "heif_context_read_from_memory_without_copy");
            bind(heif.primaryImageHandle, "heif_context_get_primary_image_handle");
            bind(heif.handleRelease, "heif_image_handle_release");
            bind(heif.handleWidth, "heif_image_handle_get_width");
            bind(heif.handleHeight, "heif_image_handle_get_height");
            bind(heif.decodeImage, "heif_decode_image");
            bind(heif.imageRelease, "heif_image_release");
            bind(heif.imageWidth, "heif_image_get_width");
            bind(heif.imageHeight, "heif_image_get_height");
            bind(heif.planeReadonly, "heif_image_get_plane_readonly");
            return complete ? &heif : nullptr;
        }();
        return loaded;
    }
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
    const Heif* heif = Heif::get();
    if (!heif) return false;
    const QByteArray bytes = device()->readAll();
    const auto contextFree = [heif](heif_context* c) { heif->contextFree(c); };
    std::unique_ptr<heif_context, decltype(contextFree)> context(heif->contextAlloc(), contextFree);
    if (!context ||
        heif->readFromMemory(context.get(), bytes.constData(), size_t(bytes.size()), nullptr).code != heif_error_Ok)
        return false;
    heif_image_handle* rawHandle = nullptr;
    if (heif->primaryImageHandle(context.get(), &rawHandle).code != heif_error_Ok || !rawHandle) return false;
    const auto handleFree = [heif](heif_image_handle* h) { heif->handleRelease(h); };
    std::unique_ptr<heif_image_handle, decltype(handleFree)> handle(rawHandle, handleFree);
    const int declaredWidth = heif->handleWidth(handle.get());
    const int declaredHeight = heif->handleHeight(handle.get());
    if (declaredWidth <= 0 || declaredHeight <= 0 || qint64(declaredWidth) * declaredHeight > kMaxPixels) return false;
    heif_image* rawImage = nullptr;
    if (heif->decodeImage(handle.get(), &rawImage, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, nullptr).code !=
            heif_error_Ok ||
        !rawImage)
        return false;
    const auto imageFree = [heif](heif_image* i) { heif->imageRelease(i); };
    std::unique_ptr<heif_image, decltype(imageFree)> image(rawImage, imageFree);
    const int width = heif->imageWidth(image.get(), heif_channel_interleaved);
    const int height = heif->imageHeight(image.get(), heif_channel_interleaved);
    int stride = 0;
    const std::uint8_t* plane = heif->planeReadonly(image.get(), heif_channel_interleaved, &stride);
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
