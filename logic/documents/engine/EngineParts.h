#pragma once
// The document engine's work (documents/DocumentEngine.h) as it throws: ToolContractError for
// the refusals the calls document, std::runtime_error when the recogniser fails.
#include "documents/LocalOCRService.h"

#include <filesystem>
#include <string>
#include <vector>

namespace zorvy::documents::engine {

std::string readPdfText(const std::filesystem::path& file);
std::string layOutPdf(const std::string& text);
std::vector<OCRPageResult> recognize(const std::filesystem::path& file, const std::string& extension,
                                     const std::string& tesseractLanguages, const char* tessdata, bool accurate);
std::vector<DecodedImage> decode(const std::filesystem::path& file, const std::string& extension);
OCRPageResult recognizeBitmap(const GreyBitmap& bitmap, int page, const std::string& tesseractLanguages,
                              const char* tessdata, bool accurate);

}  // namespace zorvy::documents::engine
