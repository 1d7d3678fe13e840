#include "documents/DocumentServices.h"

#include "documents/LocalOCRService.h"
#include "documents/PdfDocuments.h"
#include "tools/ToolContractError.h"

namespace fs = std::filesystem;

namespace zorvy::documents {

files::DocumentTextReaders withPdfReader(files::DocumentTextReaders readers) {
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
    throw ToolContractError("Exporting Office documents is not available in this build.");
}

std::optional<std::string> PdfDocumentEngines::writePDF(const fs::path& target, const Json& content) {
    return PdfDocuments::writeText(target, content);
}

Json executeOcrAction(const ToolCall& call, const files::PathResolver& resolver) {
    const Json arguments = call.arguments();
    const auto pathValue = arguments.find("path");
    const fs::path location =
        resolver.resolvePath(pathValue == arguments.end() ? Json() : *pathValue, "read", false, {});

    std::vector<std::string> languages;
    if (auto it = arguments.find("languages"); it != arguments.end() && it->is_array()) {
        for (const auto& element : *it) {
            std::string code = element.is_string() ? element.get<std::string>() : JSONText::dump(element);
            if (!code.empty()) languages.push_back(std::move(code));
        }
    }
    bool accurate = true;
    if (auto it = arguments.find("fast"); it != arguments.end() && it->is_boolean()) accurate = !it->get<bool>();

    Json pages = Json::array();
    for (const auto& page : LocalOCRService::recognize(location, languages, accurate))
        pages.push_back({{"page", page.page}, {"text", page.text}, {"confidence", page.confidence}});
    return {{"followup", {{"_kind", "local_ocr"}, {"path", location.string()}, {"pages", pages}}}};
}

}  // namespace zorvy::documents
