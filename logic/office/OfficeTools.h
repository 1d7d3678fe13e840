#pragma once
// The one entry of the file tool into the office documents: the plain text of an office
// file, a new document, workbook or presentation from the model's JSON content, one edit
// command on an existing file, and exports to other formats. The Word, spreadsheet and
// presentation engines handle .docx, .xlsx/.xlsm and .pptx; every other format goes through
// the conversion bridge (LibreOffice).
//
// Stateless; runs synchronously on the caller's thread (the file tool's journalled
// transaction serialises it for the file system). Paths arrive resolved and validated.
#include "common/JSONText.h"
#include "files/FileActionMutations.h"
#include "files/FileActionReader.h"
#include "office/LibreOfficeBridge.h"
#include "office/OfficeError.h"

#include <filesystem>
#include <optional>
#include <string>

namespace zorvy::office::OfficeTools {

// The author of every created document.
inline constexpr const char* kAuthor = "Zorvy AI";

// The document's plain text. Throws OfficeError unreadable (a file that cannot be read
// and is not convertible), unsupported (an extension of no family), and the engines' and
// the bridge's errors.
std::string readText(const std::filesystem::path& file, const LibreOfficeBridge::Settings& settings = {});

// Creates the file from `content` (null: none) and answers "Created Office document
// `{path}` with professional formatting." or "Could not create `{path}`: {error}"; never
// throws. A failed create leaves the destination as it was.
std::string create(const std::filesystem::path& path, const Json* content,
                   const LibreOfficeBridge::Settings& settings = {});

// Applies the call's "command" (trimmed, lower-cased) with the whole `arguments` object and
// answers "Updated `{path}` with {command}." (with what the engine adds before the full
// stop: "Updated `{path}` with replace_text: 2 occurrences replaced.") or "Could not update
// `{path}`: {error}"; never throws.
std::string edit(const std::filesystem::path& path, const Json& arguments,
                 const LibreOfficeBridge::Settings& settings = {});

// Converts through the bridge and answers "Exported `{source}` to `{destination}`.";
// throws the bridge's error.
std::string exportFile(const std::filesystem::path& source, const std::filesystem::path& destination,
                       const LibreOfficeBridge::Settings& settings = {});

}  // namespace zorvy::office::OfficeTools

namespace zorvy::office {

// The file tool's Office engines over the facade. `settings.environment` must outlive the
// object. Writes no PDF (the PDF writer lives beside it).
class OfficeDocumentEngines final : public files::DocumentEngines {
public:
    explicit OfficeDocumentEngines(LibreOfficeBridge::Settings settings = {}) : settings_(settings) {}

    std::string createOffice(const std::filesystem::path& target, const Json& content) override;
    std::string editOffice(const std::filesystem::path& target, const Json& arguments) override;
    std::string exportOffice(const std::filesystem::path& source, const std::filesystem::path& destination) override;
    std::optional<std::string> writePDF(const std::filesystem::path& target, const Json& content) override;

private:
    LibreOfficeBridge::Settings settings_;
};

// `readers` with its Office reader set to OfficeTools::readText under `settings` (whose
// environment must outlive the readers).
files::DocumentTextReaders withOfficeReader(files::DocumentTextReaders readers,
                                            LibreOfficeBridge::Settings settings = {});

}  // namespace zorvy::office
