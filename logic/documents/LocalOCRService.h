#pragma once
// On-device text recognition of image files and of every page of a PDF (Tesseract over
// Leptonica bitmaps; Poppler renders PDF pages; libheif decodes HEIC). Tesseract finds the
// page's layout itself (orientation, columns, reading order). Every call makes its own
// recogniser and shares nothing, so calls may run on any thread; each runs on its caller's
// thread only.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace zorvy::documents {

// The text recognised on one image or page.
struct OCRPageResult {
    int page = 1;           // 1 for the first page or for an image
    std::string text;       // the recognised lines joined by "\n"
    double confidence = 0;  // mean line confidence in [0, 1]; 0 when nothing was recognised

    bool operator==(const OCRPageResult&) const = default;
};

// An 8-bit grey bitmap, rows top to bottom, `width` bytes per row.
struct GreyBitmap {
    int width = 0;
    int height = 0;
    int dpi = 0;  // 0 when unknown
    std::vector<std::uint8_t> pixels;
};

// One image `recognize` reads: its page number and its size in pixels as the recogniser gets it.
struct DecodedImage {
    int page = 1;
    int width = 0;
    int height = 0;

    bool operator==(const DecodedImage&) const = default;
};

namespace LocalOCRService {

// pdf, png, jpg, jpeg, heic, tif, tiff, bmp, gif.
const std::set<std::string>& supportedExtensions();
// The largest image the recogniser opens, in pixels of its header's width × height, and
// the longest side; a larger image is "The image could not be opened.".
inline constexpr std::int64_t maxImagePixels = 100'000'000;
inline constexpr std::int64_t maxImageSide = 30'000;

// The threads one recognition runs on: the caller's alone.
inline constexpr int recognitionThreads = 1;

// The Tesseract language names for the model's language codes, in order without
// repeats; "eng" for an empty list. ToolContractError "Local OCR does not support the
// language `<code>`." for a code outside the fixed table.
std::string tesseractLanguages(const std::vector<std::string>& codes);

// The pixel size a PDF page of `width` × `height` points is rendered at: scale
// min(2400 / longer side, 2.5) (2 for an empty page), each side max(scale × side, 1).
struct RenderSize {
    int width = 1;
    int height = 1;
    double scale = 2;
};
inline RenderSize pageRenderSize(double width, double height) {
    if (!std::isfinite(width) || width < 0) width = 0;
    if (!std::isfinite(height) || height < 0) height = 0;
    const double longer = std::max(width, height);
    RenderSize size;
    size.scale = longer > 0 ? std::min(2400.0 / longer, 2.5) : 2.0;
    size.width = static_cast<int>(std::max(std::lround(size.scale * width), 1L));
    size.height = static_cast<int>(std::max(std::lround(size.scale * height), 1L));
    return size;
}

// One result per image, or per PDF page in page order (none for a PDF without pages).
// ToolContractError "Local OCR does not support .<ext>.", "The PDF could not be opened.",
// "The image could not be opened.", "The page could not be rendered for text
// recognition." or the language refusal; std::runtime_error when the recogniser cannot
// start. Any error ends the call without partial results.
std::vector<OCRPageResult> recognize(const std::filesystem::path& file, const std::vector<std::string>& languages,
                                     bool accurate);

// Every image of `file` decoded (a PDF's pages rendered) exactly as `recognize` would read
// them, without recognising text: the cheap half of a recognition, with the same refusals
// except the language check.
std::vector<DecodedImage> decode(const std::filesystem::path& file);

// Recognises one bitmap as page `page` with Tesseract languages `tesseractLanguages`.
OCRPageResult recognizeBitmap(const GreyBitmap& bitmap, int page, const std::string& tesseractLanguages,
                              bool accurate);

// The fixed folder of the recogniser's trained data (a build setting).
const char* tessdataFolder();

}  // namespace LocalOCRService

}  // namespace zorvy::documents
