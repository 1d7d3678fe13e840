// The document engine library's one exported symbol: its calls, each catching what the work
// throws so that no exception crosses the library's edge.
#include "documents/DocumentEngine.h"
#include "documents/engine/EngineParts.h"
#include "tools/ToolContractError.h"

#include <exception>

namespace zorvy::documents::engine {

namespace {

// Runs one engine call and reports its outcome through `failure`, keeping refusals apart from
// other errors so that the caller can tell them apart.
template <typename Work>
auto guarded(EngineFailure& failure, Work&& work) -> decltype(work()) {
    // Cleared first so that a reused `failure` cannot carry an earlier call's error into a
    // successful one.
    failure = {};
    try {
        return work();
    } catch (const ToolContractError& error) {
        failure = {EngineFailure::Kind::contract, error.what()};
    } catch (const std::exception& error) {
        failure = {EngineFailure::Kind::runtime, error.what()};
    }
    // After a failure the result is just an empty value, which success can also give: a PDF
    // without pages yields an empty list too. Callers must look at `failure`, not at the result.
    return {};
}

// The entries are matched to the table's members by position, so their order must follow the
// declaration of `DocumentEngine`.
const DocumentEngine kEngine{
    [](const std::filesystem::path& file, EngineFailure& failure) {
        return guarded(failure, [&] { return readPdfText(file); });
    },
    [](const std::string& text, EngineFailure& failure) {
        return guarded(failure, [&] { return layOutPdf(text); });
    },
    [](const std::filesystem::path& file, const std::string& extension, const std::string& languages,
       const char* tessdata, bool accurate, EngineFailure& failure) {
        return guarded(failure, [&] { return recognize(file, extension, languages, tessdata, accurate); });
    },
    [](const std::filesystem::path& file, const std::string& extension, EngineFailure& failure) {
        return guarded(failure, [&] { return decode(file, extension); });
    },
    [](const GreyBitmap& bitmap, int page, const std::string& languages, const char* tessdata, bool accurate,
       EngineFailure& failure) {
        return guarded(failure, [&] { return recognizeBitmap(bitmap, page, languages, tessdata, accurate); });
    },
};

}  // namespace

}  // namespace zorvy::documents::engine

// C linkage keeps the symbol's name unmangled, so it can be looked up by that plain name. The
// table is static, so the caller must not free it.
extern "C" __attribute__((visibility("default"))) const zorvy::documents::DocumentEngine* zorvy_document_engine() {
    return &zorvy::documents::engine::kEngine;
}
