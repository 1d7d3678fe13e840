#pragma once
// Documents the tests draw themselves: words rendered with Cairo and Pango into images of
// every format the recogniser opens (HEIC through libheif's encoder) and into PDFs with
// real text, with a page image only, or with no pages.
#include "TestSupport.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <leptonica/allheaders.h>
#include <libheif/heif.h>
#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>
#include <pango/pangocairo.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace zorvy::documents::testing {

namespace fs = std::filesystem;

// Draws `words` (line feeds start new lines) in black at (40, 40) of `cr`.
inline void drawWords(cairo_t* cr, const std::string& words, const char* font = "Sans Bold 28") {
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* description = pango_font_description_from_string(font);
    pango_layout_set_font_description(layout, description);
    pango_layout_set_text(layout, words.c_str(), -1);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_move_to(cr, 40, 40);
    pango_cairo_show_layout(cr, layout);
    pango_font_description_free(description);
    g_object_unref(layout);
}

// A white `width` × `height` image surface with `words` drawn on it (none for "").
inline cairo_surface_t* wordsSurface(const std::string& words, int width = 900, int height = 260) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    if (!words.empty()) drawWords(cr, words);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    return surface;
}

// The surface as an 8-bit grey Pix.
inline PIX* greyPixOf(cairo_surface_t* surface) {
    const int width = cairo_image_surface_get_width(surface);
    const int height = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    PIX* pix = pixCreate(width, height, 8);
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(data + y * stride);
        for (int x = 0; x < width; ++x) {
            const std::uint32_t v = row[x];
            const unsigned grey = (((v >> 16) & 255) * 299 + ((v >> 8) & 255) * 587 + (v & 255) * 114) / 1000;
            pixSetPixel(pix, x, y, grey);
        }
    }
    return pix;
}

inline void writeHeic(PIX* grey, const fs::path& file) {
    heif_context* context = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    if (heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder).code != heif_error_Ok)
        throw std::runtime_error("no HEVC encoder in libheif");
    heif_encoder_set_lossy_quality(encoder, 90);
    const int width = pixGetWidth(grey), height = pixGetHeight(grey);
    heif_image* image = nullptr;
    heif_image_create(width, height, heif_colorspace_monochrome, heif_chroma_monochrome, &image);
    heif_image_add_plane(image, heif_channel_Y, width, height, 8);
    int stride = 0;
    std::uint8_t* plane = heif_image_get_plane(image, heif_channel_Y, &stride);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            l_uint32 v = 0;
            pixGetPixel(grey, x, y, &v);
            plane[y * stride + x] = static_cast<std::uint8_t>(v);
        }
    heif_image_handle* handle = nullptr;
    if (heif_context_encode_image(context, image, encoder, nullptr, &handle).code != heif_error_Ok)
        throw std::runtime_error("HEIC encoding failed");
    heif_context_write_to_file(context, file.c_str());
    heif_image_handle_release(handle);
    heif_image_release(image);
    heif_encoder_release(encoder);
    heif_context_free(context);
}

// `words` drawn into an image file whose format is named by the file's extension.
inline void writeWordsImage(const fs::path& file, const std::string& words) {
    cairo_surface_t* surface = wordsSurface(words);
    std::string extension = file.extension().string();
    for (auto& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (extension == ".png") {
        cairo_surface_write_to_png(surface, file.c_str());
        cairo_surface_destroy(surface);
        return;
    }
    PIX* grey = greyPixOf(surface);
    cairo_surface_destroy(surface);
    if (extension == ".heic") {
        writeHeic(grey, file);
    } else {
        int format = IFF_UNKNOWN;
        if (extension == ".jpg" || extension == ".jpeg") format = IFF_JFIF_JPEG;
        if (extension == ".tif" || extension == ".tiff") format = IFF_TIFF_ZIP;
        if (extension == ".bmp") format = IFF_BMP;
        if (extension == ".gif") format = IFF_GIF;
        if (format == IFF_UNKNOWN || pixWrite(file.c_str(), grey, format) != 0)
            throw std::runtime_error("could not write " + file.string());
    }
    pixDestroy(&grey);
}

// A PDF of `width` × `height` pt pages, one per entry, each entry's words as real text
// (an empty entry leaves its page blank).
inline void writeTextPdf(const fs::path& file, const std::vector<std::string>& pages, double width = 360,
                         double height = 200) {
    cairo_surface_t* surface = cairo_pdf_surface_create(file.c_str(), width, height);
    cairo_t* cr = cairo_create(surface);
    for (const auto& words : pages) {
        if (!words.empty()) drawWords(cr, words);
        cairo_show_page(cr);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

// A one-page PDF whose only content is a picture of `words` (no text layer).
inline void writeScannedPdf(const fs::path& file, const std::string& words) {
    cairo_surface_t* picture = wordsSurface(words);
    cairo_surface_t* surface = cairo_pdf_surface_create(file.c_str(), 450, 130);
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, 0.5, 0.5);
    cairo_set_source_surface(cr, picture, 0, 0);
    cairo_paint(cr);
    cairo_show_page(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    cairo_surface_destroy(picture);
}

// A well-formed PDF whose page tree is empty.
inline void writeZeroPagePdf(const fs::path& file) {
    std::string body = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    offsets.push_back(body.size());
    body += "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n";
    offsets.push_back(body.size());
    body += "2 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\n";
    const std::size_t xref = body.size();
    body += "xref\n0 3\n0000000000 65535 f \n";
    for (auto offset : offsets) {
        char line[32];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        body += line;
    }
    body += "trailer\n<< /Size 3 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    zorvy::testing::writeFile(file, body);
}

// A PNG header announcing 40000 × 40000 grey pixels (1.6 GB when decoded), with no image data to speak of.
inline std::string hugePngHeader() {
    static const char bytes[] =
        "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x9c\x40\x00\x00\x9c\x40\x08\x00"
        "\x00\x00\x00\x74\x67\x51\xd9\x00\x00\x00\x0b\x49\x44\x41\x54\x78\x9c\x63\x60\x80\x01\x00\x00\x0a\x00\x01"
        "\x7f\x80\x74\x5e\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82";
    return std::string(bytes, sizeof bytes - 1);
}

}  // namespace zorvy::documents::testing

namespace zorvy::documents::testing {

// Drops the font and encoder caches that Pango, Cairo, fontconfig and libheif keep for the
// process, after the last test, so the leak checker sees only this program's own memory.
class LibraryCachesReset : public ::testing::Environment {
public:
    void SetUp() override { heif_init(nullptr); }
    void TearDown() override {
        pango_cairo_font_map_set_default(nullptr);
        cairo_debug_reset_static_data();
        FcFini();
        heif_deinit();
    }
};
inline ::testing::Environment* const kLibraryCachesReset =
    ::testing::AddGlobalTestEnvironment(new LibraryCachesReset);

}  // namespace zorvy::documents::testing

namespace zorvy::documents::testing {

// A newspaper-like page: two columns of `lines` (one entry a line), each one paragraph
// drawn at x = 40 and x = 320 of a 600 × 400 surface, their lines side by side.
inline void drawTwoColumns(cairo_t* cr, const std::vector<std::string>& left, const std::vector<std::string>& right,
                           const char* font) {
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* description = pango_font_description_from_string(font);
    pango_layout_set_font_description(layout, description);
    cairo_set_source_rgb(cr, 0, 0, 0);
    for (const auto* column : {&left, &right}) {
        std::string text;
        for (const auto& line : *column) text += (text.empty() ? "" : "\n") + line;
        pango_layout_set_text(layout, text.c_str(), -1);
        cairo_move_to(cr, column == &left ? 40 : 320, 40);
        pango_cairo_show_layout(cr, layout);
    }
    pango_font_description_free(description);
    g_object_unref(layout);
}

// A one-page 600 × 400 pt PDF of two text columns (real text).
inline void writeTwoColumnPdf(const fs::path& file, const std::vector<std::string>& left,
                              const std::vector<std::string>& right) {
    cairo_surface_t* surface = cairo_pdf_surface_create(file.c_str(), 600, 400);
    cairo_t* cr = cairo_create(surface);
    drawTwoColumns(cr, left, right, "Sans 12");
    cairo_show_page(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

// A PNG of two text columns, 1200 × 800 pixels (the 600 × 400 layout drawn at twice the size).
inline void writeTwoColumnImage(const fs::path& file, const std::vector<std::string>& left,
                                const std::vector<std::string>& right) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1200, 800);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_scale(cr, 2, 2);
    drawTwoColumns(cr, left, right, "Serif 13");
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    cairo_surface_write_to_png(surface, file.c_str());
    cairo_surface_destroy(surface);
}

// A PNG of `words` turned by `quarterTurns` × 90° clockwise (a scan fed in sideways or upside down).
inline void writeRotatedWordsImage(const fs::path& file, const std::string& words, int quarterTurns) {
    cairo_surface_t* upright = wordsSurface(words, 1000, 360);
    const int w = cairo_image_surface_get_width(upright), h = cairo_image_surface_get_height(upright);
    const bool sideways = quarterTurns % 2 != 0;
    cairo_surface_t* turned = cairo_image_surface_create(CAIRO_FORMAT_RGB24, sideways ? h : w, sideways ? w : h);
    cairo_t* cr = cairo_create(turned);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_translate(cr, (sideways ? h : w) / 2.0, (sideways ? w : h) / 2.0);
    cairo_rotate(cr, quarterTurns * G_PI / 2);
    cairo_translate(cr, -w / 2.0, -h / 2.0);
    cairo_set_source_surface(cr, upright, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(turned);
    cairo_surface_write_to_png(turned, file.c_str());
    cairo_surface_destroy(turned);
    cairo_surface_destroy(upright);
}

}  // namespace zorvy::documents::testing

namespace zorvy::documents::testing {

// The two columns of the newspaper fixtures.
inline const std::vector<std::string> kLeftColumn = {
    "Rivers carry the spring", "water down from the", "mountains every year,", "filling the old canals",
    "that feed the orchards", "along the valley floor", "before the summer heat."};
inline const std::vector<std::string> kRightColumn = {
    "Markets open at dawn", "and close before the", "evening prayer call,", "when traders count the",
    "coins of the long day", "and carry their goods", "home through the dust."};

// The columns read in order: every left line, then every right line, joined by `between`.
inline std::string columnsInOrder(const std::string& between) {
    std::string out;
    for (const auto& line : kLeftColumn) out += (out.empty() ? "" : "\n") + line;
    out += between;
    for (std::size_t i = 0; i < kRightColumn.size(); ++i) out += (i ? "\n" : "") + kRightColumn[i];
    return out;
}

}  // namespace zorvy::documents::testing
