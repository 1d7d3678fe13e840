/*
 * Turns plain text into PDF bytes with Pango and Cairo, and takes the text back out of a PDF with
 * Poppler. Writing lays the whole text out once as one tall Pango layout, then deals its lines
 * onto pages while Cairo streams the output into a string. Reading trims the text of each page and
 * joins the pages with blank lines. The two directions share no state and fail differently: a
 * Cairo surface error gives an empty string, while a PDF that cannot be opened throws
 * ToolContractError.
 */
#include "documents/engine/EngineParts.h"

#include "common/Text.h"
#include "documents/PdfDocuments.h"
#include "tools/ToolContractError.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <pango/pangocairo.h>
#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>

#include <memory>
#include <vector>

namespace fs = std::filesystem;

namespace zorvy::documents::engine {

namespace {

// Poppler reports damaged files on standard error by default; its messages never reach users.
void silencePopplerOnce() {
    // A function-local static is initialised once even when threads race, so the error function is
    // replaced a single time per process.
    static const bool done = [] {
        poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr);
        return true;
    }();
    (void)done;
}

std::string utf8Of(const poppler::ustring& text) {
    auto bytes = text.to_utf8();
    return std::string(bytes.begin(), bytes.end());
}

// Cairo hands over output in pieces, so each piece is appended. `closure` is the string given when
// the surface was created, and it must stay alive until the surface is finished.
cairo_status_t appendToString(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

struct CairoSurfaceFree {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct CairoFree {
    void operator()(cairo_t* c) const { cairo_destroy(c); }
};
struct GObjectFree {
    void operator()(void* o) const { g_object_unref(o); }
};
struct FontDescriptionFree {
    void operator()(PangoFontDescription* d) const { pango_font_description_free(d); }
};

}  // namespace

// The PDF bytes of `text` laid out on Letter pages; empty when Cairo failed.
std::string layOutPdf(const std::string& text) {
    using namespace PdfDocuments;
    // The inset is taken off both sides, so the frame is the printable area in points.
    const double frameWidth = pageWidth - 2 * frameInset;
    const double frameHeight = pageHeight - 2 * frameInset;
    std::string bytes;
    // `bytes` is declared before the surface and so is destroyed after it, since closing a surface
    // can still write to the stream.
    std::unique_ptr<cairo_surface_t, CairoSurfaceFree> surface(
        cairo_pdf_surface_create_for_stream(appendToString, &bytes, pageWidth, pageHeight));
    // Cairo returns an error surface rather than null, so the status is the thing to test.
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return {};
    cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_CREATOR, "Zorvy AI");
    std::unique_ptr<cairo_t, CairoFree> cr(cairo_create(surface.get()));

    std::unique_ptr<PangoLayout, GObjectFree> layout(pango_cairo_create_layout(cr.get()));
    // PDF user space is in points: 72 units per inch (Pango assumes 96 unless told).
    pango_cairo_context_set_resolution(pango_layout_get_context(layout.get()), 72);
    // The resolution was changed after the layout was made; without this call the layout could
    // keep measurements taken at the old one.
    pango_layout_context_changed(layout.get());
    std::unique_ptr<PangoFontDescription, FontDescriptionFree> font(pango_font_description_from_string("Sans 11"));
    pango_layout_set_font_description(layout.get(), font.get());
    // Pango measures in 1/1024 of a point here: a width of 468 points is passed as 479232.
    pango_layout_set_width(layout.get(), static_cast<int>(frameWidth * PANGO_SCALE));
    // Lines break between words, and inside a word only when it is too long for a line of its own.
    pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD_CHAR);
    pango_layout_set_text(layout.get(), text.data(), static_cast<int>(text.size()));

    // Lines go on the current page while they fit in the frame; a page always takes at
    // least one line, so layout always advances.
    int pages = 0;
    double pageTop = 0;  // layout y (points) of the current page's first line
    bool pageHasLines = false;
    cairo_set_source_rgb(cr.get(), 0, 0, 0);
    PangoLayoutIter* iter = pango_layout_get_iter(layout.get());
    // Pango gives even an empty text one line, so the body runs at least once and an empty text
    // becomes one blank page.
    do {
        PangoRectangle logical;
        pango_layout_iter_get_line_extents(iter, nullptr, &logical);
        const double top = static_cast<double>(logical.y) / PANGO_SCALE;
        const double bottom = static_cast<double>(logical.y + logical.height) / PANGO_SCALE;
        if (pageHasLines && bottom - pageTop > frameHeight) {
            cairo_show_page(cr.get());
            ++pages;
            pageTop = top;
            pageHasLines = false;
        }
        const double baseline = static_cast<double>(pango_layout_iter_get_baseline(iter)) / PANGO_SCALE;
        const double x = frameInset + static_cast<double>(logical.x) / PANGO_SCALE;
        // Taking off `pageTop` turns a layout position into a page position: with an inset of 72,
        // a baseline at 102 and `pageTop` at 90, the line is drawn at 84.
        cairo_move_to(cr.get(), x, frameInset + baseline - pageTop);
        pango_cairo_show_layout_line(cr.get(), pango_layout_iter_get_line_readonly(iter));
        pageHasLines = true;
    } while (pango_layout_iter_next_line(iter));
    pango_layout_iter_free(iter);
    // The loop ends a page only when another line needs room, so the last page is still open here.
    if (pageHasLines) {
        cairo_show_page(cr.get());
        ++pages;
    }
    // The context goes before the surface is finished, as nothing may be drawn after that.
    // Finishing writes the closing part of the PDF, so `bytes` is complete, and the status final,
    // only afterwards.
    cr.reset();
    cairo_surface_finish(surface.get());
    if (pages == 0 || cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return {};
    return bytes;
}

std::string readPdfText(const fs::path& file) {
    silencePopplerOnce();
    std::unique_ptr<poppler::document> document(poppler::document::load_from_file(file.string()));
    // A null document means loading failed; a locked one was loaded but needs a password for its
    // text.
    if (!document || document->is_locked()) throw ToolContractError("That PDF could not be opened.");
    std::string joined;
    const int count = document->pages();
    for (int index = 0; index < count; ++index) {
        std::unique_ptr<poppler::page> page(document->create_page(index));
        // Reading order (columns one after the other), not the physical line-by-line layout.
        std::string pageText =
            page ? text::trimWhitespaceAndNewlines(
                       utf8Of(page->text(poppler::rectf(), poppler::page::non_raw_non_physical_layout)))
                 : std::string();
        // The separator is added even for an empty page: "a", an empty page and "b" are joined
        // with four newlines between the letters. The last trim drops separators at the ends, so a
        // PDF without text gives an empty string.
        if (index > 0) joined += "\n\n";
        joined += pageText;
    }
    return text::trimWhitespaceAndNewlines(joined);
}

}  // namespace zorvy::documents::engine
