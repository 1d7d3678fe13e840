#include "documents/engine/EngineParts.h"

#include "common/Text.h"
#include "tools/ToolContractError.h"

#include <leptonica/allheaders.h>
#include <libheif/heif.h>
#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>

namespace fs = std::filesystem;

namespace zorvy::documents::engine {

namespace {

constexpr const char* kImageNotOpened = "The image could not be opened.";
constexpr const char* kPageNotRendered = "The page could not be rendered for text recognition.";

// Leptonica and Poppler print their complaints about damaged files on standard error.
void silenceLibrariesOnce() {
    static const bool done = [] {
        setMsgSeverity(L_SEVERITY_NONE);
        poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr);
        return true;
    }();
    (void)done;
}

struct PixFree {
    void operator()(PIX* pix) const { pixDestroy(&pix); }
};
using PixPtr = std::unique_ptr<PIX, PixFree>;

bool sizeAllowed(std::int64_t width, std::int64_t height) {
    return width > 0 && height > 0 && width <= LocalOCRService::maxImageSide &&
           height <= LocalOCRService::maxImageSide && width * height <= LocalOCRService::maxImagePixels;
}

// An 8-bit Pix of `height` rows of `width` grey bytes, `stride` bytes apart.
PixPtr greyPix(const std::uint8_t* rows, int width, int height, std::size_t stride, int dpi) {
    PixPtr pix(pixCreate(width, height, 8));
    if (!pix) throw ToolContractError(kPageNotRendered);
    l_uint32* data = pixGetData(pix.get());
    const std::size_t wordsPerLine = static_cast<std::size_t>(pixGetWpl(pix.get()));
    for (int y = 0; y < height; ++y)
        std::memcpy(data + y * wordsPerLine, rows + y * stride, static_cast<std::size_t>(width));
    // Leptonica keeps the bytes of each 32-bit word in big-endian order.
    pixEndianByteSwap(pix.get());
    if (dpi > 0) pixSetResolution(pix.get(), dpi, dpi);
    return pix;
}

std::string readFileBytes(const fs::path& file) {
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) throw ToolContractError(kImageNotOpened);
    std::ifstream in(file, std::ios::binary);
    if (!in) throw ToolContractError(kImageNotOpened);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw ToolContractError(kImageNotOpened);
    return bytes;
}

struct HeifContextFree {
    void operator()(heif_context* c) const { heif_context_free(c); }
};
struct HeifHandleFree {
    void operator()(heif_image_handle* h) const { heif_image_handle_release(h); }
};
struct HeifImageFree {
    void operator()(heif_image* i) const { heif_image_release(i); }
};

// The primary image of a HEIF file as grey (its luma plane).
PixPtr loadHeic(const std::string& bytes) {
    std::unique_ptr<heif_context, HeifContextFree> context(heif_context_alloc());
    if (!context) throw ToolContractError(kImageNotOpened);
    if (heif_context_read_from_memory_without_copy(context.get(), bytes.data(), bytes.size(), nullptr).code !=
        heif_error_Ok)
        throw ToolContractError(kImageNotOpened);
    heif_image_handle* rawHandle = nullptr;
    if (heif_context_get_primary_image_handle(context.get(), &rawHandle).code != heif_error_Ok || !rawHandle)
        throw ToolContractError(kImageNotOpened);
    std::unique_ptr<heif_image_handle, HeifHandleFree> handle(rawHandle);
    if (!sizeAllowed(heif_image_handle_get_width(handle.get()), heif_image_handle_get_height(handle.get())))
        throw ToolContractError(kImageNotOpened);
    heif_image* rawImage = nullptr;
    if (heif_decode_image(handle.get(), &rawImage, heif_colorspace_monochrome, heif_chroma_monochrome, nullptr)
                .code != heif_error_Ok ||
        !rawImage)
        throw ToolContractError(kImageNotOpened);
    std::unique_ptr<heif_image, HeifImageFree> image(rawImage);
    const int width = heif_image_get_width(image.get(), heif_channel_Y);
    const int height = heif_image_get_height(image.get(), heif_channel_Y);
    const int bits = heif_image_get_bits_per_pixel_range(image.get(), heif_channel_Y);
    int stride = 0;
    const std::uint8_t* plane = heif_image_get_plane_readonly(image.get(), heif_channel_Y, &stride);
    if (!plane || !sizeAllowed(width, height) || stride <= 0 || bits <= 0 || bits > 16)
        throw ToolContractError(kImageNotOpened);
    if (bits <= 8) return greyPix(plane, width, height, static_cast<std::size_t>(stride), 0);
    // Deeper samples are 16-bit words in machine order; keep their top eight bits.
    std::vector<std::uint8_t> grey(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const std::uint16_t*>(plane + static_cast<std::size_t>(y) * stride);
        for (int x = 0; x < width; ++x)
            grey[static_cast<std::size_t>(y) * width + x] = static_cast<std::uint8_t>(row[x] >> (bits - 8));
    }
    return greyPix(grey.data(), width, height, static_cast<std::size_t>(width), 0);
}

// PNG, JPEG, TIFF, BMP and GIF through Leptonica, after its header's size is checked.
PixPtr loadRaster(const std::string& bytes) {
    const auto* data = reinterpret_cast<const l_uint8*>(bytes.data());
    l_int32 format = 0, width = 0, height = 0, bps = 0, spp = 0, colormap = 0;
    if (bytes.empty() || pixReadHeaderMem(data, bytes.size(), &format, &width, &height, &bps, &spp, &colormap) != 0 ||
        !sizeAllowed(width, height))
        throw ToolContractError(kImageNotOpened);
    switch (format) {
        case IFF_PNG: case IFF_JFIF_JPEG: case IFF_BMP: case IFF_GIF: case IFF_TIFF: case IFF_TIFF_PACKBITS:
        case IFF_TIFF_RLE: case IFF_TIFF_G3: case IFF_TIFF_G4: case IFF_TIFF_LZW: case IFF_TIFF_ZIP:
        case IFF_TIFF_JPEG: case IFF_PNM:
            break;
        default:
            throw ToolContractError(kImageNotOpened);
    }
    PixPtr pix(pixReadMem(data, bytes.size()));
    if (!pix || !sizeAllowed(pixGetWidth(pix.get()), pixGetHeight(pix.get()))) throw ToolContractError(kImageNotOpened);
    PixPtr grey(pixConvertTo8(pix.get(), 0));
    if (!grey) throw ToolContractError(kPageNotRendered);
    return grey;
}

// Tesseract's OpenMP loops ask for several threads each (their own fixed counts); on a busy
// machine those threads spin waiting for one another far longer than one thread computes.
// Recognition runs on the caller's thread alone: OpenMP regions become inactive for the
// process (its only OpenMP user is the recogniser). libgomp comes with libtesseract, so its
// entry points are looked up rather than linked, whichever compiler built this program.
void limitRecognitionThreadsOnce() {
    static const bool done = [] {
        using SetInt = void (*)(int);
        if (auto setLevels = reinterpret_cast<SetInt>(::dlsym(RTLD_DEFAULT, "omp_set_max_active_levels")))
            setLevels(0);
        if (auto setThreads = reinterpret_cast<SetInt>(::dlsym(RTLD_DEFAULT, "omp_set_num_threads")))
            setThreads(LocalOCRService::recognitionThreads);
        return true;
    }();
    (void)done;
}

bool hasOrientationData(const char* tessdata) {
    static const bool installed = [tessdata] {
        std::error_code ec;
        return fs::is_regular_file(fs::path(tessdata) / "osd.traineddata", ec);
    }();
    return installed;
}

// The quarter turns clockwise that set `pix` upright, by Tesseract's orientation detection
// (0 without the orientation data, or when it finds no text or is unsure).
int uprightQuarterTurns(PIX* pix, const char* tessdata) {
    if (!hasOrientationData(tessdata)) return 0;
    std::vector<std::string> names{"debug_file"};
    std::vector<std::string> values{"/dev/null"};
    tesseract::TessBaseAPI osd;
    if (osd.Init(tessdata, "osd", tesseract::OEM_TESSERACT_ONLY, nullptr, 0, &names,
                 &values, false) != 0)
        return 0;
    osd.SetPageSegMode(tesseract::PSM_OSD_ONLY);
    osd.SetImage(pix);
    if (pixGetXRes(pix) <= 0) osd.SetSourceResolution(70);
    int degrees = 0;
    float confidence = 0;
    const bool found = osd.DetectOrientationScript(&degrees, &confidence, nullptr, nullptr);
    osd.End();
    // Tesseract's own threshold for trusting a detected orientation.
    constexpr float kMinimumConfidence = 2.0f;
    if (!found || confidence < kMinimumConfidence || degrees % 90 != 0) return 0;
    return ((360 - degrees) / 90) % 4;
}

// The recogniser's text lines of `pix` as it stands, in the reading order of the layout
// Tesseract finds (columns, blocks).
OCRPageResult recognizeAsItStands(PIX* pix, int page, const std::string& languages, const char* tessdata,
                                  bool accurate) {
    // Tesseract's own messages go nowhere; fast recognition skips the inverted-text pass.
    std::vector<std::string> names{"debug_file"};
    std::vector<std::string> values{"/dev/null"};
    if (!accurate) {
        names.push_back("tessedit_do_invert");
        values.push_back("0");
    }
    tesseract::TessBaseAPI api;
    if (api.Init(tessdata, languages.c_str(), tesseract::OEM_LSTM_ONLY, nullptr, 0, &names,
                 &values, false) != 0)
        throw std::runtime_error("The on-device text recogniser could not start.");
    api.SetPageSegMode(tesseract::PSM_AUTO);
    api.SetImage(pix);
    if (pixGetXRes(pix) <= 0) api.SetSourceResolution(70);
    if (api.Recognize(nullptr) != 0) throw std::runtime_error("On-device text recognition failed.");
    OCRPageResult result;
    result.page = page;
    std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    double confidenceSum = 0;
    int lines = 0;
    if (it) {
        do {
            if (it->Empty(tesseract::RIL_TEXTLINE)) continue;
            std::unique_ptr<char[]> raw(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
            if (!raw) continue;
            std::string line = text::trimWhitespaceAndNewlines(raw.get());
            if (line.empty()) continue;
            if (lines > 0) result.text += "\n";
            result.text += line;
            confidenceSum += std::clamp(static_cast<double>(it->Confidence(tesseract::RIL_TEXTLINE)) / 100.0, 0.0, 1.0);
            ++lines;
        } while (it->Next(tesseract::RIL_TEXTLINE));
    }
    result.confidence = lines > 0 ? confidenceSum / lines : 0;
    api.End();
    return result;
}

// Mean line confidence below which a page may have been fed in sideways or upside down (the
// text of an upright clean page scores above 0.85).
constexpr double kUprightConfidence = 0.75;

// The text of `pix`; when its lines read poorly, the page's orientation is detected and a
// turned page is read again upright, keeping the better-scored reading. Upright pages pay
// for one reading only.
OCRPageResult recognizePix(PIX* pix, int page, const std::string& languages, const char* tessdata, bool accurate) {
    limitRecognitionThreadsOnce();
    OCRPageResult result = recognizeAsItStands(pix, page, languages, tessdata, accurate);
    if (result.confidence >= kUprightConfidence || !hasOrientationData(tessdata)) return result;
    const int quarterTurns = uprightQuarterTurns(pix, tessdata);
    if (quarterTurns == 0) return result;
    const PixPtr turned(pixRotateOrth(pix, quarterTurns));
    if (!turned) return result;
    OCRPageResult upright = recognizeAsItStands(turned.get(), page, languages, tessdata, accurate);
    return upright.confidence > result.confidence ? upright : result;
}

// The PDF page rendered in grey at its recognition size; nothing when the page is absent.
std::optional<GreyBitmap> renderPage(const poppler::document& document, int index) {
    std::unique_ptr<poppler::page> page(document.create_page(index));
    if (!page) return std::nullopt;
    const poppler::rectf box = page->page_rect(poppler::media_box);
    const auto size = LocalOCRService::pageRenderSize(std::abs(box.width()), std::abs(box.height()));
    poppler::page_renderer renderer;
    renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
    renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
    renderer.set_image_format(poppler::image::format_gray8);
    const double dpi = 72.0 * size.scale;
    poppler::image image = renderer.render_page(page.get(), dpi, dpi, 0, 0, size.width, size.height);
    if (!image.is_valid() || image.format() != poppler::image::format_gray8 || image.width() <= 0 ||
        image.height() <= 0)
        throw ToolContractError(kPageNotRendered);
    GreyBitmap bitmap;
    bitmap.width = image.width();
    bitmap.height = image.height();
    bitmap.dpi = static_cast<int>(std::lround(dpi));
    bitmap.pixels.resize(static_cast<std::size_t>(bitmap.width) * bitmap.height);
    const auto* rows = reinterpret_cast<const std::uint8_t*>(image.const_data());
    for (int y = 0; y < bitmap.height; ++y)
        std::memcpy(bitmap.pixels.data() + static_cast<std::size_t>(y) * bitmap.width,
                    rows + static_cast<std::size_t>(y) * image.bytes_per_row(), static_cast<std::size_t>(bitmap.width));
    return bitmap;
}

// Hands each image of `file` to `visit(PIX*, page)` in page order, decoded or rendered as the
// recogniser reads it: one for an image file, one per PDF page (an absent page is skipped and
// later pages keep their numbers). Throws the refusals `recognize` documents.
template <typename Visit>
void visitImages(const fs::path& file, const std::string& extension, Visit&& visit) {
    silenceLibrariesOnce();
    if (extension == "pdf") {
        std::unique_ptr<poppler::document> document(poppler::document::load_from_file(file.string()));
        if (!document || document->is_locked()) throw ToolContractError("The PDF could not be opened.");
        const int count = document->pages();
        for (int index = 0; index < count; ++index) {
            auto bitmap = renderPage(*document, index);
            if (!bitmap) continue;
            PixPtr pix = greyPix(bitmap->pixels.data(), bitmap->width, bitmap->height,
                                 static_cast<std::size_t>(bitmap->width), bitmap->dpi);
            visit(pix.get(), index + 1);
        }
        return;
    }
    const std::string bytes = readFileBytes(file);
    PixPtr pix = extension == "heic" ? loadHeic(bytes) : loadRaster(bytes);
    visit(pix.get(), 1);
}

}  // namespace

OCRPageResult recognizeBitmap(const GreyBitmap& bitmap, int page, const std::string& languages, const char* tessdata,
                              bool accurate) {
    if (bitmap.width <= 0 || bitmap.height <= 0 ||
        bitmap.pixels.size() < static_cast<std::size_t>(bitmap.width) * static_cast<std::size_t>(bitmap.height))
        throw ToolContractError(kPageNotRendered);
    PixPtr pix = greyPix(bitmap.pixels.data(), bitmap.width, bitmap.height, static_cast<std::size_t>(bitmap.width),
                         bitmap.dpi);
    return recognizePix(pix.get(), page, languages, tessdata, accurate);
}

std::vector<OCRPageResult> recognize(const fs::path& file, const std::string& extension,
                                     const std::string& tesseractLanguages, const char* tessdata, bool accurate) {
    std::vector<OCRPageResult> pages;
    visitImages(file, extension, [&](PIX* pix, int page) {
        pages.push_back(recognizePix(pix, page, tesseractLanguages, tessdata, accurate));
    });
    return pages;
}

std::vector<DecodedImage> decode(const fs::path& file, const std::string& extension) {
    std::vector<DecodedImage> images;
    visitImages(file, extension, [&](PIX* pix, int page) {
        images.push_back({page, static_cast<int>(pixGetWidth(pix)), static_cast<int>(pixGetHeight(pix))});
    });
    return images;
}

}  // namespace zorvy::documents::engine
