/*
 * Connects PDF reading and writing to the file tool and forwards Office work to another engine
 * when one was supplied. PDF writing never depends on that engine, so it works with a null
 * `office_`.
 */
#include "documents/DocumentServices.h"

#include "documents/PdfDocuments.h"
#include "tools/ToolContractError.h"

namespace fs = std::filesystem;

namespace zorvy::documents {

files::DocumentTextReaders withPdfReader(files::DocumentTextReaders readers) {
    // Replaces only the PDF reader; the other readers in the caller's set are returned as they
    // came.
    readers.readPDF = [](const fs::path& file) { return PdfDocuments::readText(file); };
    return readers;
}

std::string PdfDocumentEngines::createOffice(const fs::path& target, const Json& content) {
    if (office_) return office_->createOffice(target, content);
    return "Could not create the document: creating Office documents is not available in this build.";
}

std::string PdfDocumentEngines::editOffice(const fs::path& target, const Json& arguments) {
    if (office_) return office_->editOffice(target, arguments);
    return "Editing Office documents is not available in this build.";
}

std::string PdfDocumentEngines::exportOffice(const fs::path& source, const fs::path& destination) {
    if (office_) return office_->exportOffice(source, destination);
    // Unlike creating and editing, which return their refusal as result text, this one throws.
    throw ToolContractError("Exporting Office documents is not available in this build.");
}

std::optional<std::string> PdfDocumentEngines::writePDF(const fs::path& target, const Json& content) {
    return PdfDocuments::writeText(target, content);
}

}  // namespace zorvy::documents
