#pragma once
// How the dispatcher plugs this library into the file tool: the PDF text reader and the PDF
// writer beside the Office engines. Calls run synchronously on the caller's thread.
#include "common/JSONText.h"
#include "files/FileActionMutations.h"
#include "files/FileActionReader.h"

#include <filesystem>
#include <optional>
#include <string>

namespace zorvy::documents {

// `readers` with its PDF reader set to this library's.
files::DocumentTextReaders withPdfReader(files::DocumentTextReaders readers = {});

// The file tool's document engines: PDF writing here, Office work passed to `office`
// (which must outlive this object), or refused when there is none.
class PdfDocumentEngines final : public files::DocumentEngines {
public:
    explicit PdfDocumentEngines(files::DocumentEngines* office = nullptr) : office_(office) {}

    std::string createOffice(const std::filesystem::path& target, const Json& content) override;
    std::string editOffice(const std::filesystem::path& target, const Json& arguments) override;
    std::string exportOffice(const std::filesystem::path& source, const std::filesystem::path& destination) override;
    std::optional<std::string> writePDF(const std::filesystem::path& target, const Json& content) override;

private:
    files::DocumentEngines* office_;
};

}  // namespace zorvy::documents
