#pragma once
// The nine operations of the file tool that change the user's files: write, append, edit,
// delete, move, copy, mkdir, office_edit and office_export. Each checks its inputs and the
// situation on disk first, answering a refusal as {"message"} with nothing changed, then
// runs the change as one journalled transaction under the context's user, so it can be
// rolled back on failure and undone later. Locations come resolved inside `root`.
//
// Raised: ToolContractError for malformed input and engine refusals, the journal's
// BackupError, and the file system's errors (after the journal put every path back).
// Runs on the caller's thread; the journal's locks serialise the changes themselves.
#include "common/JSONText.h"
#include "files/FileToolContext.h"

#include <filesystem>
#include <optional>

namespace zorvy::files {

class FileMutatingOperations {
public:
    // `context` must outlive the object.
    explicit FileMutatingOperations(const FileToolContext& context) : context_(context) {}

    // `content` absent (null pointer) writes an empty file. Without `overwriteExisting` an
    // existing name gets a free "<stem> <n>.<ext>" instead.
    Json writeOperation(const std::filesystem::path& location, const std::filesystem::path& root, const Json* content,
                        bool overwriteExisting) const;
    Json appendOperation(const std::filesystem::path& location, const std::filesystem::path& root,
                         const Json* content) const;
    Json editOperation(const std::filesystem::path& location, const std::filesystem::path& root, const Json* oldText,
                       const Json* newText) const;
    // `explicitUserRequest` absent skips the check that the user asked for a deletion.
    Json deleteOperation(const std::filesystem::path& location, const std::filesystem::path& root,
                         const std::optional<Json>& explicitUserRequest) const;
    Json moveOrCopyOperation(const std::filesystem::path& source, const std::filesystem::path& destination,
                             const std::filesystem::path& sourceRoot, const std::filesystem::path& destinationRoot,
                             bool copy) const;
    Json mkdirOperation(const std::filesystem::path& location, const std::filesystem::path& root) const;
    Json officeEditOperation(const std::filesystem::path& location, const std::filesystem::path& root,
                             const Json& arguments) const;
    Json officeExportOperation(const std::filesystem::path& source, const std::filesystem::path& destination,
                               const std::filesystem::path& destinationRoot) const;

private:
    const FileToolContext& context_;
};

}  // namespace zorvy::files
