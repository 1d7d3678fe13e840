#pragma once
// PDF text for the file tool's read and search, and PDF writing of plain text with real,
// searchable text (Poppler reads; Cairo and Pango write). Any thread; nothing shared.
#include "common/JSONText.h"

#include <filesystem>
#include <optional>
#include <string>

namespace zorvy::documents::PdfDocuments {

// Every page's text in reading order (a column's lines before the next column's), trimmed,
// joined by "\n\n" (empty pages kept in the join), the whole trimmed. ToolContractError
// "That PDF could not be opened." when it can't be (locked documents included).
std::string readText(const std::filesystem::path& file);

// Page geometry of written PDFs, in points.
inline constexpr double pageWidth = 612;
inline constexpr double pageHeight = 792;
inline constexpr double frameInset = 72;

// Writes the text form of `content` (a string as it is, null as empty, any other value as
// JSON; an empty text as one space) in "Sans 11", laid out in the 468 × 648 pt frame of
// Letter pages, one page per frame of lines, to `target` through a scratch file renamed
// into place. "Created PDF `<target>`." on success; nothing when no PDF could be written.
std::optional<std::string> writeText(const std::filesystem::path& target, const Json& content);

}  // namespace zorvy::documents::PdfDocuments
