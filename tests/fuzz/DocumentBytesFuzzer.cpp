// Any bytes saved as a .pdf, .png or .heic file must be decoded (PDF pages rendered) and
// recognised, or refused with a ToolContractError, and never crash, hang or leak. The first
// byte picks the extension. Every input is decoded; only inputs whose images are all tiny go
// on to text recognition, whose cost grows with the pixels and not with the outside bytes.
#include "documents/LocalOCRService.h"
#include "tools/ToolContractError.h"

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

const std::filesystem::path& scratchFolder() {
    static const std::filesystem::path folder = [] {
        auto path = std::filesystem::temp_directory_path() / ("zorvy-fuzz-documents-" + std::to_string(::getpid()));
        std::filesystem::create_directories(path);
        return path;
    }();
    return folder;
}

}  // namespace

// Poppler looks up substitutes for fonts a PDF names but does not embed through fontconfig
// and drops a pattern of a few hundred bytes on the way; that memory is the libraries', not ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static const char* const kExtensions[] = {"pdf", "png", "heic"};
    const auto file = scratchFolder() / (std::string("input.") + kExtensions[data[0] % 3]);
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
    }
    try {
        namespace ocr = zorvy::documents::LocalOCRService;
        constexpr long kRecognisedPixels = 96L * 96L;
        const auto images = ocr::decode(file);
        const bool tiny = std::all_of(images.begin(), images.end(),
                                      [](const auto& image) { return long(image.width) * image.height <= kRecognisedPixels; });
        if (tiny && images.size() <= 2) (void)ocr::recognize(file, {}, data[0] % 2 == 0);
    } catch (const zorvy::ToolContractError&) {
    }
    std::filesystem::remove(file);
    return 0;
}
