// Text recognition of a full US Letter PDF page of 11 pt text: the whole recognize call
// (open, render at 1530 × 1980, recognise) against the bare Tesseract call (start, set
// the image, recognise, read the text) on the same rendered bitmap. The first should stay
// within 1.2 times the second. Run it without OMP_THREAD_LIMIT: the recogniser keeps itself
// to its caller's thread, so the figures match a run with OMP_THREAD_LIMIT=1 (the counter
// "threads" is the process's thread count after the runs: no OpenMP workers were started).
// Each benchmark runs one page per repetition over five repetitions, interleaved at random
// with the others' (unless the command line says otherwise), so the whole program stays
// under two minutes and the medians of the three see the same machine load.
#include "documents/LocalOCRService.h"
#include "documents/PdfDocuments.h"

#include <benchmark/benchmark.h>
#include <leptonica/allheaders.h>
#include <poppler-document.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>
#include <tesseract/baseapi.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace zorvy::documents;

namespace {

struct LetterPage {
    LetterPage() {
        std::string templ = (fs::temp_directory_path() / "zorvy-bench-XXXXXX").string();
        if (!::mkdtemp(templ.data())) std::abort();
        folder = templ;
        pdf = folder / "letter.pdf";
        std::string text;
        for (int i = 1; i <= 40; ++i)
            text += "Line " + std::to_string(i) + ": the quick brown fox jumps over the lazy dog near 42 rivers.\n";
        if (!PdfDocuments::writeText(pdf, text)) std::abort();

        // The bitmap the recogniser sees: the page in grey at 2.5 × 72 dpi.
        std::unique_ptr<poppler::document> document(poppler::document::load_from_file(pdf.string()));
        if (document->pages() != 1) std::abort();  // the text fills exactly one page
        std::unique_ptr<poppler::page> page(document->create_page(0));
        poppler::page_renderer renderer;
        renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
        renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
        renderer.set_image_format(poppler::image::format_gray8);
        poppler::image image = renderer.render_page(page.get(), 180, 180, 0, 0, 1530, 1980);
        pix = pixCreate(image.width(), image.height(), 8);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                pixSetPixel(pix, x, y, static_cast<unsigned char>(image.const_data()[y * image.bytes_per_row() + x]));
        pixSetResolution(pix, 180, 180);
        bitmap.width = image.width();
        bitmap.height = image.height();
        bitmap.dpi = 180;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                bitmap.pixels.push_back(static_cast<std::uint8_t>(image.const_data()[y * image.bytes_per_row() + x]));
        // Tesseract keeps its language data in a process-wide cache after the first start;
        // warm it once so no benchmark pays for the first load.
        (void)LocalOCRService::recognizeBitmap(bitmap, 1, "eng", true);
    }
    ~LetterPage() {
        pixDestroy(&pix);
        fs::remove_all(folder);
    }
    fs::path folder;
    fs::path pdf;
    PIX* pix = nullptr;
    GreyBitmap bitmap;
};

LetterPage& letter() {
    static LetterPage page;
    return page;
}

void BM_RecognizeLetterPage(benchmark::State& state) {
    auto& page = letter();
    for (auto _ : state) {
        auto pages = LocalOCRService::recognize(page.pdf, {}, true);
        benchmark::DoNotOptimize(pages);
    }
    state.counters["threads"] = static_cast<double>(
        std::distance(fs::directory_iterator("/proc/self/task"), fs::directory_iterator()));
}
BENCHMARK(BM_RecognizeLetterPage)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);

// The recogniser's own part alone, on the same bitmap.
void BM_RecognizeBitmap(benchmark::State& state) {
    auto& page = letter();
    for (auto _ : state) {
        auto result = LocalOCRService::recognizeBitmap(page.bitmap, 1, "eng", true);
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_RecognizeBitmap)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);

void BM_BareTesseractOnTheSameBitmap(benchmark::State& state) {
    auto& page = letter();
    for (auto _ : state) {
        tesseract::TessBaseAPI api;
        if (api.Init(LocalOCRService::tessdataFolder(), "eng", tesseract::OEM_LSTM_ONLY) != 0) std::abort();
        api.SetPageSegMode(tesseract::PSM_AUTO);  // the layout the recogniser asks for
        api.SetImage(page.pix);
        std::unique_ptr<char[]> text(api.GetUTF8Text());
        benchmark::DoNotOptimize(text.get());
        api.End();
    }
}
BENCHMARK(BM_BareTesseractOnTheSameBitmap)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);

}  // namespace

int main(int argc, char** argv) {
    // Random interleaving by default; a flag given on the command line comes later and wins.
    std::vector<char*> args(argv, argv + argc);
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave.data());
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
