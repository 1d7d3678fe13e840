/*
 * Checks and translates a caller's OCR request before handing it to the document engine. File
 * calls first reduce the extension to a supported lower-case form, and recognition also maps
 * language codes to Tesseract names, so a bad extension or language is refused before the engine
 * is called. Bitmaps skip both steps.
 */
#include "documents/LocalOCRService.h"

#include "common/Text.h"
#include "documents/DocumentEngine.h"
#include "tools/ToolContractError.h"

#include <algorithm>

#ifndef ZORVY_TESSDATA_DIR
// Used only when the build does not define the folder itself.
#define ZORVY_TESSDATA_DIR "/usr/share/tesseract-ocr/5/tessdata"
#endif

namespace fs = std::filesystem;

namespace zorvy::documents {

namespace {

// The lower-cased extension of `file` when the recogniser reads it, else the refusal.
std::string supportedExtension(const fs::path& file) {
    // The engine compares this text with "pdf" and "heic" exactly and treats the rest as raster
    // images, so ".PDF" has to become "pdf" here. A name without an extension gives an empty
    // string, which is refused.
    std::string extension = file.extension().string();
    if (!extension.empty() && extension.front() == '.') extension.erase(0, 1);
    extension = text::lowercased(extension);
    if (!LocalOCRService::supportedExtensions().count(extension))
        throw ToolContractError("Local OCR does not support ." + extension + ".");
    return extension;
}

}  // namespace

const std::set<std::string>& LocalOCRService::supportedExtensions() {
    static const std::set<std::string> set{"pdf", "png", "jpg", "jpeg", "heic", "tif", "tiff", "bmp", "gif"};
    return set;
}

const char* LocalOCRService::tessdataFolder() { return ZORVY_TESSDATA_DIR; }

std::string LocalOCRService::tesseractLanguages(const std::vector<std::string>& codes) {
    static const std::pair<const char*, const char*> kTable[] = {
        {"en", "eng"}, {"en-us", "eng"}, {"en-gb", "eng"}, {"ru", "rus"},           {"ru-ru", "rus"},
        {"uz", "uzb"}, {"uz-latn", "uzb"}, {"uz-cyrl", "uzb_cyrl"},
    };
    std::vector<std::string> names;
    for (const auto& code : codes) {
        const std::string folded = text::lowercased(code);  // language tags ignore letter case
        const char* name = nullptr;
        for (const auto& [tag, tesseractName] : kTable)
            if (folded == tag) name = tesseractName;
        // One unknown code refuses the whole request, even when the others are known.
        if (!name) throw ToolContractError("Local OCR does not support the language `" + code + "`.");
        // Different codes can share a Tesseract name: en-US, ru, en-GB gives "eng+rus", with the
        // first mention deciding the place.
        if (std::find(names.begin(), names.end(), name) == names.end()) names.emplace_back(name);
    }
    if (names.empty()) return "eng";
    std::string joined;
    for (const auto& n : names) joined += (joined.empty() ? "" : "+") + n;
    return joined;
}

OCRPageResult LocalOCRService::recognizeBitmap(const GreyBitmap& bitmap, int page, const std::string& languages,
                                               bool accurate) {
    // `languages` is passed through untranslated, so it must already hold Tesseract names such as
    // "eng+rus", not codes such as "en-US".
    return callEngine(&DocumentEngine::recognizeBitmap, bitmap, page, languages, tessdataFolder(), accurate);
}

std::vector<OCRPageResult> LocalOCRService::recognize(const fs::path& file, const std::vector<std::string>& languages,
                                                      bool accurate) {
    const std::string extension = supportedExtension(file);
    const std::string tesseractNames = tesseractLanguages(languages);
    return callEngine(&DocumentEngine::recognize, file, extension, tesseractNames, tessdataFolder(), accurate);
}

std::vector<DecodedImage> LocalOCRService::decode(const fs::path& file) {
    const std::string extension = supportedExtension(file);
    return callEngine(&DocumentEngine::decode, file, extension);
}

}  // namespace zorvy::documents
