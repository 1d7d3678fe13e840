#pragma once
// The part of this library that Poppler, Tesseract, Leptonica, libheif, Cairo and Pango do,
// built as its own library (libzorvy_document_engine.so, logic/documents/engine) that the first
// PDF or text-recognition call opens, so a program that reads no document loads none of those
// libraries. Programs find it through their library search path (the bundle's Frameworks
// folder); tests and benchmarks link it, and the first call finds it loaded. Nothing is thrown
// across the library's edge: each call reports its refusal in an EngineFailure, and `rethrow`
// turns that back into the exception PdfDocuments and LocalOCRService document.
#include "documents/LocalOCRService.h"

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#define ZORVY_DOCUMENT_ENGINE_LIBRARY "libzorvy_document_engine.so"
#define ZORVY_DOCUMENT_ENGINE_ENTRY "zorvy_document_engine"

namespace zorvy::documents {

// A call's refusal: a ToolContractError's or another error's message.
struct EngineFailure {
    enum class Kind { none, contract, runtime };
    Kind kind = Kind::none;
    std::string message;
};

// The engine's calls. Each leaves `failure` at none when it succeeded.
struct DocumentEngine {
    // PdfDocuments::readText.
    std::string (*readPdfText)(const std::filesystem::path& file, EngineFailure& failure);
    // The PDF bytes of `text` laid out as PdfDocuments::writeText documents; empty when Cairo failed.
    std::string (*layOutPdf)(const std::string& text, EngineFailure& failure);
    // LocalOCRService::recognize of a file whose lower-cased extension `extension` is supported,
    // with the recogniser's language names and trained data folder.
    std::vector<OCRPageResult> (*recognize)(const std::filesystem::path& file, const std::string& extension,
                                            const std::string& tesseractLanguages, const char* tessdata,
                                            bool accurate, EngineFailure& failure);
    // LocalOCRService::decode of a file whose lower-cased extension `extension` is supported.
    std::vector<DecodedImage> (*decode)(const std::filesystem::path& file, const std::string& extension,
                                        EngineFailure& failure);
    // LocalOCRService::recognizeBitmap.
    OCRPageResult (*recognizeBitmap)(const GreyBitmap& bitmap, int page, const std::string& tesseractLanguages,
                                     const char* tessdata, bool accurate, EngineFailure& failure);
};

// The library's one entry: its calls.
using DocumentEngineEntry = const DocumentEngine* (*)();

// The engine, opened with the first call from any thread and kept open; std::runtime_error
// when its library cannot be opened or lacks its entry.
const DocumentEngine& documentEngine();

// Throws what `failure` holds (ToolContractError or std::runtime_error); nothing for none.
void rethrow(const EngineFailure& failure);

// Makes one of the engine's calls with `arguments` and its failure, and throws what it reports.
template <typename Result, typename... Parameters, typename... Arguments>
Result callEngine(Result (*DocumentEngine::*call)(Parameters...), Arguments&&... arguments) {
    EngineFailure failure;
    Result result = (documentEngine().*call)(std::forward<Arguments>(arguments)..., failure);
    rethrow(failure);
    return result;
}

}  // namespace zorvy::documents
