#pragma once
// The file tool's search_text operation: a literal text or a regular expression looked for
// in one file or through a folder tree below a granted root. Reads only regular files (a
// pipe, socket or device is never opened for reading), never follows a link while walking,
// and never reads a file above FileTools::maxTextSearchFileBytes.
#include "common/JSONText.h"
#include "common/Text.h"
#include "files/FileActionReader.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvy {
class CancellationFlag;
}

namespace zorvy::files {

class FileTextSearch {
public:
    // {"followup": {_kind, operation, query, searched, file_pattern, matches, files_scanned,
    // files_visited, skipped_unreadable_or_large, truncated}}, or {"message"} when nothing is
    // at `target`. Throws ToolContractError for an empty query or an invalid expression.
    // `cancel`, when set, stops a folder walk early (the result is then marked truncated).
    // Runs on the caller's thread.
    static Json searchTextOperation(const std::filesystem::path& target, const std::filesystem::path& root,
                                    const Json& arguments, const DocumentTextReaders& readers,
                                    const CancellationFlag* cancel = nullptr);

    // The text search_text looks through in `file`, or nothing when the file is skipped: an
    // image, media or archive file, a file over the size limit (`knownSize` when given, else
    // its own), something other than a regular file, an unreadable PDF or Office document
    // (or one this build has no reader for), a binary file, or bytes that are not UTF-8.
    static std::optional<std::string> searchableText(const std::filesystem::path& file,
                                                     std::optional<std::int64_t> knownSize,
                                                     const DocumentTextReaders& readers);

    // Texts of which every match of the ICU expression `pattern` holds at least one
    // (lower-cased ASCII when `foldCase`; then only ASCII characters count as literal), or
    // nothing when no such texts can be told from the pattern.
    static std::optional<std::vector<std::string>> requiredLiterals(std::string_view pattern, bool foldCase);

    // "^…$" with "*" as any run and "?" as any one character, every other character
    // literal; case-insensitive.
    static text::Regex globExpression(std::string_view glob);
};

}  // namespace zorvy::files
