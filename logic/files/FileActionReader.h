#pragma once
// The read-only operations of the file tool (read, list, find by name, stat) and the text
// readers they share. Every operation takes a location already resolved inside `root` and
// reaches it again from a descriptor of `root` (openFolderBeneath, openForReadingBeneath), so
// a folder swapped for a link after the check can't turn a read into one outside the root.
// The PDF and Office readers get a private copy read that way (StagedCopy).
// Plain-text files are streamed: what is kept in memory is bounded by the read limit,
// never by the file's size.
#include "common/JSONText.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvy::files {

// Text extractors of other subsystems (PDF pages, Office documents). An empty function
// means the extractor is not part of this build.
struct DocumentTextReaders {
    // All pages' text; throws ToolContractError "That PDF could not be opened." when it can't.
    std::function<std::string(const std::filesystem::path&)> readPDF;
    // The document's plain text; throws the engine's error.
    std::function<std::string(const std::filesystem::path&)> readOffice;
};

// The outcome of reading a window of lines.
struct TextWindow {
    std::vector<std::string> lines;  // the lines of the window, repaired UTF-8
    std::size_t firstIndex = 0;      // zero-based index of the first line asked for (at most total)
    std::size_t lastConsumed = 0;    // number of the last line consumed (firstIndex when none)
    std::size_t total = 0;           // lines in the whole text
    bool clipped = false;            // a single over-long line was cut to the limit
};

class FileActionReader {
public:
    explicit FileActionReader(DocumentTextReaders readers = {}) : readers_(std::move(readers)) {}

    // {"message"} for a missing item; a folder's listing; an image note; else a text read.
    Json readOperation(const std::filesystem::path& location, const std::filesystem::path& root,
                       const Json& arguments) const;
    Json listOperation(const std::filesystem::path& location, const std::filesystem::path& root) const;
    // Throws ToolContractError "Provide a 'name' to search for." for an empty query.
    Json findOperation(const std::filesystem::path& location, const std::filesystem::path& root,
                       const Json& query) const;

    // Reached through its parent's descriptor below `root`, the final name not followed.
    // {"followup": {_kind, operation "stat", path (relative), absolute_path, type "dir" or
    // "file", size, extension, created_at (birth time, null when the file system keeps
    // none), modified_at, readable, writable}}; {"message"} when nothing is there.
    static Json statOperation(const std::filesystem::path& location, const std::filesystem::path& root);

    // ---- Shared helpers
    // The file's bytes, whole and unchanged; ToolContractError when the path (links followed)
    // is not a regular file; the platform's error when it can't be opened or read.
    static std::string readBytes(const std::filesystem::path& file);
    // The same for a location inside `root`, reached through the root's descriptor
    // (openForReadingBeneath); its errors too.
    static std::string readBytes(const std::filesystem::path& root, const std::filesystem::path& file);
    // ToolContractError "That file looks binary, so its contents cannot be read as text." when
    // the first 4096 bytes of `bytes` hold a zero byte.
    static void refuseBinary(std::string_view bytes);
    // The file's text with invalid UTF-8 repaired; `readBytes`' errors, then `refuseBinary`'s.
    static std::string readText(const std::filesystem::path& file);
    static std::string readText(const std::filesystem::path& root, const std::filesystem::path& file);
    // Lines from the 1-based `requestedStart`, at most `requestedCount`, while their
    // characters plus joining line feeds stay within FileTools::maxFileReadChars; a first
    // line longer than that is clipped. Streams the file; the whole file is scanned for the total.
    static TextWindow readPlainTextWindow(const std::filesystem::path& file, std::int64_t requestedStart,
                                          std::optional<std::int64_t> requestedCount);
    // The same over a descriptor already open for reading (from its current offset);
    // `file` names it in errors.
    static TextWindow readPlainTextWindow(int fd, const std::filesystem::path& file, std::int64_t requestedStart,
                                          std::optional<std::int64_t> requestedCount);
    // The same window over lines already in memory.
    static TextWindow windowOverLines(const std::vector<std::string>& lines, std::int64_t requestedStart,
                                      std::optional<std::int64_t> requestedCount);

    // "There is no file at `<path>`<suffix>." with " Did you mean: `a`, `b`?" when names
    // in the same folder are similar. With `root`, the folder is listed through the root's
    // descriptor (nothing is suggested when it no longer opens inside it).
    static std::string missingFileMessage(const std::filesystem::path& location, const std::string& suffix,
                                          const std::optional<std::filesystem::path>& root = std::nullopt);
    // At most three names in the location's folder scoring at least 0.6 against its name
    // (both lower-cased), best first; `root` as for missingFileMessage.
    static std::vector<std::string> similarNames(const std::filesystem::path& location,
                                                 const std::optional<std::filesystem::path>& root = std::nullopt);
    static double nameMatchScore(const std::string& name, const std::string& queryFold);
    // True when something is there and it is a folder (links followed).
    static bool isDir(const std::filesystem::path& location);

private:
    Json textReadResult(const std::filesystem::path& location, const std::filesystem::path& root,
                        const TextWindow& window, std::int64_t requestedStart, bool plainWindow) const;

    DocumentTextReaders readers_;
};

}  // namespace zorvy::files
