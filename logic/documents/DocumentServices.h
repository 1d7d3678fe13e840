#pragma once
// How the runtime plugs this library into the file tool and the dispatcher: the PDF text
// reader, the PDF writer beside the Office engines, and the run of a validated
// `ocr_action` call. Calls run synchronously on the caller's thread.
#include "common/JSONText.h"
#include "files/FileActionMutations.h"
#include "files/FileActionReader.h"
#include "files/PathResolver.h"
#include "tools/ToolCall.h"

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

// Runs a validated `ocr_action` call: `path` resolved for reading (root not allowed, no
// extra folders; its errors pass through), `languages` taken when it is an array (each
// element's text form, empty texts dropped), `fast` when it is a boolean. Returns
// {"followup": {"_kind": "local_ocr", "path", "pages": [{"page", "text", "confidence"}]}};
// the recogniser's errors pass through.
Json executeOcrAction(const ToolCall& call, const files::PathResolver& resolver);

}  // namespace zorvy::documents
