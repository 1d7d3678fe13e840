/*
 * Reads PDF text through the document engine and writes plain text as a PDF: the engine returns
 * the finished bytes, and only then is the target replaced.
 */
#include "documents/PdfDocuments.h"

#include "common/Text.h"
#include "documents/DocumentEngine.h"
#include "files/FileSystemItems.h"

namespace fs = std::filesystem;

namespace zorvy::documents {

namespace {

std::string textFormOf(const Json& content) {
    // Taken directly because dumping a JSON string would put quotes and escapes into the document.
    if (content.is_string()) return content.get<std::string>();
    if (content.is_null()) return {};
    return JSONText::dump(content);
}

}  // namespace

std::string PdfDocuments::readText(const fs::path& file) {
    return callEngine(&DocumentEngine::readPdfText, file);
}

std::optional<std::string> PdfDocuments::writeText(const fs::path& target, const Json& content) {
    std::string text = textFormOf(content);
    if (text.empty()) text = " ";
    if (!text::isValidUtf8(text)) text = text::sanitizeUtf8(text);
    const std::string bytes = callEngine(&DocumentEngine::layOutPdf, text);
    if (bytes.empty()) return std::nullopt;
    try {
        // Only the file write is inside the `try`; an exception from the layout call above would
        // reach the caller.
        files::atomicReplaceFile(target, files::scratchPathFor(target), bytes);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return "Created PDF `" + target.string() + "`.";
}

}  // namespace zorvy::documents
