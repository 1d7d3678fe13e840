/*
 * Answers the read, stat, list and find requests about paths under an allowed root, and returns
 * each result as JSON holding either a followup object or a plain message. A read is sorted by
 * kind: folders go to the listing, images are handed on by path, PDF and Office files go through
 * pluggable readers, and the rest is streamed as text. WindowBuilder takes lines in order, decides
 * which fit the line count and character limit, and reports where the next read should start.
 * Stat, list, find and the text read work from descriptors opened beneath the root, so what is
 * examined is what was opened. Listing and reading call each other when the path turns out to be
 * the other kind.
 */
#include "files/FileActionReader.h"

#include "tools/ToolContractError.h"
#include "common/AgentDate.h"
#include "common/StringSimilarity.h"
#include "common/Text.h"
#include "files/FileCallNormalizer.h"
#include "files/FileSystemItems.h"
#include "files/FileTools.h"
#include "files/PathResolver.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <sstream>

namespace zorvy::files {

namespace fs = std::filesystem;

namespace {

const char* kBinaryMessage = "That file looks binary, so its contents cannot be read as text.";
const char* kClippedNote = "A single line exceeded the read limit and was clipped. Use search_text to locate content within it.";
// Bytes of one line kept while streaming; a longer line is certainly past the character limit.
constexpr std::size_t kLineByteCap = 4 * 1024 * 1024;

// Plain ASCII has one character per byte, so the costly grapheme count is kept for other lines. A
// carriage return also takes the slow way, because CR followed by LF is a single grapheme.
std::size_t characterCount(std::string_view line) {
    bool plain = std::all_of(line.begin(), line.end(),
                             [](char c) { return static_cast<unsigned char>(c) < 0x80 && c != '\r'; });
    return plain ? line.size() : text::graphemeCount(line);
}

// Feeds lines one by one and keeps the window of the read limit.
class WindowBuilder {
public:
    // The request counts lines from 1 and the builder from 0: a start of 5 becomes index 4, and 0
    // or a negative start becomes index 0.
    WindowBuilder(std::int64_t requestedStart, std::optional<std::int64_t> requestedCount)
        : first_(static_cast<std::size_t>(std::max<std::int64_t>(requestedStart, 1) - 1)), count_(requestedCount) {}

    // True while line `index` would still be looked at.
    bool wants(std::size_t index) const { return collecting_ && index >= first_; }

    // `overlong` marks a line cut while streaming because it passed the byte cap.
    void feed(std::size_t index, std::string_view raw, bool overlong) {
        // Lines must arrive in ascending order. Those before the start are ignored, as is
        // everything after the window has closed.
        if (!wants(index)) return;
        // The window closes on the first line beyond the count, not on the last one kept: with a
        // count of 2, the third line offered switches collecting off and is not consumed.
        if (count_ && static_cast<std::int64_t>(taken_) >= *count_) {
            collecting_ = false;
            return;
        }
        std::string line = text::isValidUtf8(raw) ? std::string(raw) : text::sanitizeUtf8(raw);
        std::size_t length = overlong ? std::string::npos : characterCount(line);
        // Every line after the first also pays for the newline that joins it to the one before.
        // Lines of 3 and 4 characters bring the running total to 3 and then 8, the length of the
        // joined text.
        std::size_t add = overlong ? std::string::npos : length + (taken_ > 0 ? 1 : 0);
        // The overlong test comes first so that its npos marker never enters the sum, where it
        // would wrap around.
        if (overlong || running_ + add > FileTools::maxFileReadChars) {
            // A first line that is too long on its own is kept in shortened form and marked as
            // consumed; otherwise the suggested next start would be this same line again and a
            // caller could never get past it. When lines were already taken, the long line is left
            // whole for the next window.
            if (taken_ == 0) {
                window_.lines.push_back(text::prefixGraphemes(line, FileTools::maxFileReadChars));
                window_.lastConsumed = index + 1;
                window_.clipped = overlong || length > FileTools::maxFileReadChars;
                taken_ = 1;
            }
            collecting_ = false;
            return;
        }
        window_.lines.push_back(std::move(line));
        running_ += add;
        ++taken_;
        window_.lastConsumed = index + 1;
    }

    // Moves the window out, so the builder is spent afterwards. A start past the end is pulled
    // back to the total: with 10 lines and a requested start of 50, both firstIndex and
    // lastConsumed become 10, which reads as nothing left rather than as a truncated result.
    TextWindow finish(std::size_t total) {
        window_.total = total;
        window_.firstIndex = std::min(first_, total);
        if (taken_ == 0) window_.lastConsumed = window_.firstIndex;
        return std::move(window_);
    }

private:
    // Zero-based index of the first line the window may hold.
    std::size_t first_;
    std::optional<std::int64_t> count_;
    // Goes from true to false once and never back, so the lines kept are always one unbroken run.
    bool collecting_ = true;
    std::size_t taken_ = 0;
    // Characters of the kept lines as they will be joined, newlines between them included.
    std::size_t running_ = 0;
    TextWindow window_;
};

const char* kNotRegular = "That path is not a regular file, so its contents cannot be read as text.";

// An open descriptor that is a regular file; a pipe, socket or device would block the read
// or never end, so only regular files are read.
void requireRegular(int fd, const fs::path& file) {
    // The descriptor is examined rather than the path, so the answer holds for the very file that
    // will be read, even if the path is replaced meanwhile.
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        throw fs::filesystem_error("could not read attributes", file, std::error_code(errno, std::system_category()));
    if (!S_ISREG(st.st_mode)) throw ToolContractError(kNotRegular);
}

// The file at `file` by its path (links followed), opened without blocking and checked.
FolderHandle openByPathForReading(const fs::path& file) {
    // Checking first avoids opening a device or pipe at all, since opening one can itself have
    // effects. It is only an early answer: the path may change before the open, which is why the
    // open does not block and the descriptor is checked again. A failing stat is passed over, and
    // the open then reports the error.
    struct stat st {};
    if (::stat(file.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) throw ToolContractError(kNotRegular);
    FolderHandle opened(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC), file);
    // EIO stands in when errno is zero, so the exception never carries a code that means success.
    if (opened.fd() < 0)
        throw fs::filesystem_error("could not open", file, std::error_code(errno ? errno : EIO, std::system_category()));
    requireRegular(opened.fd(), file);
    return opened;
}

// At most `size` bytes from `fd`; 0 at the end.
std::size_t readSome(int fd, char* data, std::size_t size, const fs::path& file) {
    for (;;) {
        const ssize_t n = ::read(fd, data, size);
        // A short read is returned as it is; a caller that needs a full buffer has to loop.
        if (n >= 0) return static_cast<std::size_t>(n);
        // A signal arrived before any data was read, so the read is simply tried again.
        if (errno == EINTR) continue;
        throw fs::filesystem_error("could not read", file, std::error_code(errno, std::system_category()));
    }
}

std::string readAllBytes(int fd, const fs::path& file) { return readAllOf(fd, file); }


// The folder at `location`, opened below `root` and ready for readdir; null when it can't be.
DIR* openListing(const fs::path& root, const fs::path& location) {
    try {
        FolderHandle folder = openFolderBeneath(root, location, false);
        // The directory stream gets a descriptor of its own, so it does not depend on `folder`,
        // which ends with this block. Once fdopendir succeeds the stream owns the duplicate and
        // closedir closes it; if it fails, the duplicate still has to be closed here.
        const int fd = ::dup(folder.fd());
        if (fd < 0) return nullptr;
        DIR* dir = ::fdopendir(fd);
        if (!dir) ::close(fd);
        return dir;
    } catch (const std::exception&) {
        return nullptr;
    }
}

// The names in the open folder `dir` (taken over and closed) other than "." and "..", in
// byte order.
std::vector<std::string> sortedEntryNames(DIR* dir) {
    std::vector<std::string> names;
    if (!dir) return names;
    while (struct dirent* e = ::readdir(dir)) {
        std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(std::move(name));
    }
    ::closedir(dir);
    // readdir promises no order, so sorting is what makes suggestions, search order and the cut at
    // the visit limit repeatable for the same folder.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

// ---------------------------------------------------------------- text readers

void FileActionReader::refuseBinary(std::string_view bytes) {
    // Only the first 4096 bytes are searched for a zero byte, so a file with its first one further
    // on still counts as text. UTF-16 text with ASCII letters near its start is refused, as each
    // such letter carries a zero byte.
    if (std::memchr(bytes.data(), 0, std::min<std::size_t>(bytes.size(), 4096)))
        throw ToolContractError(kBinaryMessage);
}

// Opens by path and follows links, with no root to hold it in; the overload that takes a root is
// the one that confines the open.
std::string FileActionReader::readBytes(const fs::path& file) {
    const FolderHandle opened = openByPathForReading(file);
    return readAllBytes(opened.fd(), file);
}

std::string FileActionReader::readBytes(const fs::path& root, const fs::path& file) {
    const FolderHandle opened = openForReadingBeneath(root, file);
    requireRegular(opened.fd(), file);
    return readAllBytes(opened.fd(), file);
}

// The binary test runs on the raw bytes, before any repair. Text that is merely not valid UTF-8 is
// sanitized instead of refused, so the result can differ from the bytes on disk.
std::string FileActionReader::readText(const fs::path& file) {
    std::string bytes = readBytes(file);
    refuseBinary(bytes);
    return text::isValidUtf8(bytes) ? bytes : text::sanitizeUtf8(bytes);
}

std::string FileActionReader::readText(const fs::path& root, const fs::path& file) {
    std::string bytes = readBytes(root, file);
    refuseBinary(bytes);
    return text::isValidUtf8(bytes) ? bytes : text::sanitizeUtf8(bytes);
}

TextWindow FileActionReader::readPlainTextWindow(const fs::path& file, std::int64_t requestedStart,
                                                 std::optional<std::int64_t> requestedCount) {
    const FolderHandle opened = openByPathForReading(file);
    return readPlainTextWindow(opened.fd(), file, requestedStart, requestedCount);
}

// Streams the file in 1 MiB chunks and carries an unfinished line over from one chunk to the next.
// It reads to the end even after the window has closed, because the total line count is part of
// the answer; memory stays bounded by the chunk, one capped line and the window. `file` serves
// only for error messages.
TextWindow FileActionReader::readPlainTextWindow(int fd, const fs::path& file, std::int64_t requestedStart,
                                                 std::optional<std::int64_t> requestedCount) {
    requireRegular(fd, file);
    WindowBuilder builder(requestedStart, requestedCount);
    std::vector<char> chunk(1 << 20);
    std::string line;
    bool overlong = false;
    bool any = false;
    bool checkedHead = false;
    std::string head;
    std::size_t index = 0;
    for (;;) {
        std::size_t got = 0;
        // Fill the chunk, so the first 4096 bytes are looked at together.
        while (got < chunk.size()) {
            const std::size_t n = readSome(fd, chunk.data() + got, chunk.size() - got, file);
            // A chunk is left partly filled only at the end of the file; the head check and the
            // exit at the bottom of the loop both rely on this.
            if (n == 0) break;
            got += n;
        }
        if (got == 0) break;
        if (!checkedHead) {
            head.append(chunk.data(), std::min(got, 4096 - head.size()));
            // The head is judged once 4096 bytes are in hand or the file has proved shorter than a
            // chunk, and in either case before any line of it is fed to the builder.
            if (head.size() >= 4096 || got < chunk.size()) {
                refuseBinary(head);
                checkedHead = true;
            }
        }
        any = true;
        const char* p = chunk.data();
        const char* end = p + got;
        while (p < end) {
            const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
            const char* stop = nl ? nl : end;
            // Bytes are copied only for lines the builder still wants. The others are counted by
            // their newlines alone, which keeps skipping to a late start cheap.
            if (builder.wants(index) && !overlong) {
                std::size_t n = static_cast<std::size_t>(stop - p);
                if (line.size() + n > kLineByteCap) {
                    // Fills the line to exactly the cap and drops the rest. The cut can fall
                    // inside a UTF-8 sequence, which feed repairs before it shortens the line.
                    line.append(p, kLineByteCap - line.size());
                    overlong = true;
                } else {
                    line.append(p, n);
                }
            }
            // No newline is left in this chunk, so `line` and `index` stay as they are and the
            // next chunk continues the same line.
            if (!nl) break;
            builder.feed(index, line, overlong);
            line.clear();
            overlong = false;
            ++index;
            p = nl + 1;
        }
        if (got < chunk.size()) break;
    }
    if (!checkedHead) refuseBinary(head);
    // A file without a single byte has 0 lines, not one empty line.
    if (!any) return builder.finish(0);
    // Whatever follows the last newline counts as a line, even when it is empty: "a\nb" has 2
    // lines and "a\nb\n" has 3.
    builder.feed(index, line, overlong);
    return builder.finish(index + 1);
}

TextWindow FileActionReader::windowOverLines(const std::vector<std::string>& lines, std::int64_t requestedStart,
                                             std::optional<std::int64_t> requestedCount) {
    WindowBuilder builder(requestedStart, requestedCount);
    for (std::size_t i = 0; i < lines.size() && builder.wants(i); ++i) builder.feed(i, lines[i], false);
    return builder.finish(lines.size());
}

// ---------------------------------------------------------------- small helpers

bool FileActionReader::isDir(const fs::path& location) {
    // Follows links, so a link to a folder counts as a folder here. A path that cannot be examined
    // gives false, the same as one that is not a folder.
    struct stat st {};
    return ::stat(location.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Compares the missing name with its would-be neighbours, ignoring case, and returns at most three
// that score 0.6 or more, best first. Equal scores keep byte order because the sort is stable. A
// folder that cannot be opened yields no suggestions instead of an error.
std::vector<std::string> FileActionReader::similarNames(const fs::path& location,
                                                       const std::optional<fs::path>& root) {
    const fs::path folder = location.parent_path();
    const std::vector<std::string> names =
        sortedEntryNames(root ? openListing(*root, folder) : ::opendir(folder.c_str()));
    const std::string missing = text::lowercased(location.filename().string());
    std::vector<std::pair<double, std::string>> scored;
    for (const auto& name : names) {
        double ratio = StringSimilarity::sequenceRatio(missing, text::lowercased(name));
        if (ratio >= 0.6) scored.emplace_back(ratio, name);
    }
    std::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<std::string> out;
    for (std::size_t i = 0; i < scored.size() && i < 3; ++i) out.push_back(scored[i].second);
    return out;
}

std::string FileActionReader::missingFileMessage(const fs::path& location, const std::string& suffix,
                                                 const std::optional<fs::path>& root) {
    std::string message = "There is no file at `" + location.string() + "`" + suffix + ".";
    auto names = similarNames(location, root);
    if (!names.empty()) {
        std::vector<std::string> quoted;
        for (const auto& n : names) quoted.push_back("`" + n + "`");
        message += " Did you mean: " + text::join(quoted, ", ") + "?";
    }
    return message;
}

// Expects `queryFold` to be lowercased already. A name that contains the query gets at least 0.9,
// because plain similarity punishes the extra length: "rep" shares 3 characters with the 10 of
// "report.txt", about 0.46, although it is plainly a match.
double FileActionReader::nameMatchScore(const std::string& name, const std::string& queryFold) {
    const std::string folded = text::lowercased(name);
    double score = folded == queryFold ? 1.0 : StringSimilarity::sequenceRatio(queryFold, folded);
    if (folded.find(queryFold) != std::string::npos) score = std::max(score, 0.9);
    return score;
}

// ---------------------------------------------------------------- read

Json FileActionReader::textReadResult(const fs::path& location, const fs::path& root, const TextWindow& w,
                                      std::int64_t requestedStart, bool plainWindow) const {
    Json r = Json::object();
    r["_kind"] = "file";
    r["operation"] = "read";
    r["path"] = PathResolver::relative(location, root);
    r["content"] = text::join(w.lines, "\n");
    if (plainWindow)
        r["start_line"] = w.firstIndex < w.total ? static_cast<std::int64_t>(w.firstIndex + 1) : requestedStart;
    else
        r["start_line"] = requestedStart;
    // lastConsumed is the index just past the last line taken, which is also that line's number
    // counted from 1. With 10 of 25 lines taken from the top, end_line is 10, next_start_line is
    // 11 and truncated is true.
    r["end_line"] = w.lastConsumed;
    r["total_lines"] = w.total;
    // A clipped line makes the result truncated even when it is the last one; next_start_line is
    // then left out, since no later line remains.
    r["truncated"] = w.lastConsumed < w.total || w.clipped;
    if (w.lastConsumed < w.total) r["next_start_line"] = w.lastConsumed + 1;
    if (w.clipped) r["note"] = kClippedNote;
    return Json{{"followup", std::move(r)}};
}

Json FileActionReader::readOperation(const fs::path& location, const fs::path& root, const Json& arguments) const {
    std::error_code ec;
    // fs::exists follows the link, so a link to nothing is answered as a missing file, and the
    // error code form keeps a failed lookup from throwing.
    if (!itemExists(location) || (itemKind(location) == SnapshotKind::symbolicLink && !fs::exists(location, ec)))
        return Json{{"message", missingFileMessage(location, "", root)}};
    const std::string ext = FileTools::lowercasedExtension(location.string());
    // Worked out before the folder test because a folder whose extension is an Office-readable one
    // is passed on to the Office reader instead of being listed.
    const bool officeReadable = FileTools::officeReadableSuffixes().count(ext) > 0;
    if (isDir(location) && !officeReadable) return listOperation(location, root);
    if (FileTools::imageSuffixes().count(ext)) {
        const std::string rel = PathResolver::relative(location, root);
        Json followup = {{"_kind", "file"},
                         {"operation", "read"},
                         {"path", rel},
                         {"note", "The image `" + rel +
                                      "` is attached to this turn and shown to you directly. Describe or use what "
                                      "you see; do not ask to re-open it."}};
        // The image is not opened here; its path is passed along for the caller to attach.
        return Json{{"followup", followup}, {"image_paths", Json::array({location.string()})}};
    }
    const Json args = arguments.is_object() ? arguments : Json::object();
    std::int64_t start = 1;
    if (auto it = args.find("start_line"); it != args.end())
        if (auto v = FileTools::integerValue(&*it)) start = std::max<std::int64_t>(*v, 1);
    // Left empty when the argument is absent or not an integer, so that only the character limit
    // ends the window. A given count is brought into 1 to maxReadLineCount, which turns 0 into 1.
    std::optional<std::int64_t> count;
    if (auto it = args.find("line_count"); it != args.end())
        if (auto v = FileTools::integerValue(&*it))
            count = std::clamp<std::int64_t>(*v, 1, static_cast<std::int64_t>(FileTools::maxReadLineCount));
    const bool pdf = FileTools::pdfSuffixes().count(ext) > 0;
    if (!pdf && !officeReadable) {
        const bool windowed = args.contains("start_line") || args.contains("line_count");
        const FolderHandle opened = openForReadingBeneath(root, location);
        return textReadResult(location, root, readPlainTextWindow(opened.fd(), location, start, count), start,
                              windowed);
    }
    const auto& reader = pdf ? readers_.readPDF : readers_.readOffice;
    if (!reader)
        throw ToolContractError(pdf ? "Reading PDF files is not available in this build."
                                    : "Reading Office documents is not available in this build.");
    const std::string whole = readThroughCopy(openItemBeneath(root, location, false), reader);
    // Empty extracted text is made an empty list outright, so it is reported as 0 lines.
    std::vector<std::string> lines = whole.empty() ? std::vector<std::string>{} : text::split(whole, "\n");
    return textReadResult(location, root, windowOverLines(lines, start, count), start, false);
}

// ---------------------------------------------------------------- stat

namespace {

Json agentDate(const struct statx_timestamp& t) {
    return AgentDate::isoString(Instant(std::chrono::duration_cast<Instant::duration>(
        std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec))));
}

}  // namespace

// Describes the item itself without following a link in the last place, so a dangling link still
// gets a description here while a read reports it as missing. Any failure to reach or examine the
// item ends in the missing-file message, not in an exception.
Json FileActionReader::statOperation(const fs::path& location, const fs::path& root) {
    std::optional<ItemBeneath> item;
    try {
        item.emplace(openItemBeneath(root, location, false));
    } catch (const std::exception&) {
        // No folder on the way opens inside the root: nothing there to describe.
    }
    struct statx sx {};
    if (!item || ::statx(item->parent.fd(), item->name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME,
                         &sx) != 0)
        return Json{{"message", missingFileMessage(location, "", root)}};
    // Both values are borrowed from `item`, which has to stay alive until the access checks below
    // are done.
    const int dirfd = item->parent.fd();
    const char* name = item->name.c_str();
    const bool folder = S_ISDIR(sx.stx_mode);
    // Not every file system records a creation time, so stx_mask is asked whether each date was
    // really filled in, and null is reported when it was not. The access checks use the effective
    // user, the identity a real open would be judged by.
    Json followup = {{"_kind", "file"},
                     {"operation", "stat"},
                     {"path", PathResolver::relative(location, root)},
                     {"absolute_path", location.string()},
                     {"type", folder ? "dir" : "file"},
                     {"size", static_cast<std::int64_t>(sx.stx_size)},
                     {"extension", FileTools::lowercasedExtension(location.string())},
                     {"created_at", (sx.stx_mask & STATX_BTIME) ? agentDate(sx.stx_btime) : Json(nullptr)},
                     {"modified_at", (sx.stx_mask & STATX_MTIME) ? agentDate(sx.stx_mtime) : Json(nullptr)},
                     {"readable", ::faccessat(dirfd, name, R_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) == 0},
                     {"writable", ::faccessat(dirfd, name, W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) == 0}};
    return Json{{"followup", std::move(followup)}};
}

// ---------------------------------------------------------------- list

Json FileActionReader::listOperation(const fs::path& location, const fs::path& root) const {
    if (!itemExists(location)) return Json{{"message", "There is no folder at `" + location.string() + "`."}};
    if (!isDir(location)) return readOperation(location, root, Json::object());
    struct Entry {
        fs::path url;
        std::string name;
        std::string foldedName;
        bool directory = false;
        std::int64_t size = 0;
        std::optional<Instant> modified;
    };
    std::vector<Entry> entries;
    // A folder that no longer opens inside the root lists as empty.
    if (DIR* dir = openListing(root, location)) {
        // The descriptor belongs to `dir` and goes with closedir. Looking entries up relative to
        // it keeps them tied to the folder that was opened, whatever happens to its path
        // meanwhile.
        const int dirfd = ::dirfd(dir);
        while (struct dirent* e = ::readdir(dir)) {
            std::string name = e->d_name;
            if (name == "." || name == "..") continue;
            Entry entry;
            entry.url = location / name;
            entry.name = name;
            // Used for sorting only. Composed and decomposed spellings of an accented letter fold
            // to the same key, while the reported name keeps its own bytes.
            entry.foldedName = text::nfc(text::lowercased(name));
            struct stat st {};
            if (::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
                // The link itself is examined, so a link to a folder is listed as a file with the
                // link's own size.
                entry.directory = S_ISDIR(st.st_mode);
                entry.size = entry.directory ? 0 : static_cast<std::int64_t>(st.st_size);
                entry.modified = Instant(std::chrono::duration_cast<Instant::duration>(
                    std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
            } else {
                entry.directory = ::fstatat(dirfd, name.c_str(), &st, 0) == 0 && S_ISDIR(st.st_mode);
            }
            entries.push_back(std::move(entry));
        }
        ::closedir(dir);
    }
    // Folders come first, then folded names in order; names that fold alike keep the order in
    // which readdir gave them.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (a.directory != b.directory) return a.directory;
        return a.foldedName < b.foldedName;
    });
    Json reported = Json::array();
    // The limit applies after sorting, so the entries left out are the last in order, and
    // total_entries still counts all of them.
    for (std::size_t i = 0; i < entries.size() && i < FileTools::maxListingEntries; ++i) {
        const auto& e = entries[i];
        reported.push_back({{"name", e.name},
                            {"path", PathResolver::relative(e.url, root)},
                            {"type", e.directory ? "dir" : "file"},
                            {"size", e.directory ? Json(nullptr) : Json(e.size)},
                            {"modified_at", e.modified ? Json(AgentDate::isoString(*e.modified)) : Json(nullptr)}});
    }
    Json followup = {{"_kind", "file"},
                     {"operation", "list"},
                     {"path", PathResolver::relative(location, root)},
                     {"entries", reported},
                     {"total_entries", entries.size()},
                     {"truncated", reported.size() < entries.size()}};
    return Json{{"followup", followup}};
}

// ---------------------------------------------------------------- find

namespace {

struct Candidate {
    fs::path url;
    bool directory = false;
    std::string folded;
    bool exact = false;
};

// Depth first, names in byte order, links never followed, skipped names neither counted
// nor entered. `dirfd` is the open folder `folder` (kept open by the caller); subfolders are
// opened from it without following links.
void walk(int dirfd, const fs::path& folder, std::vector<Candidate>& out, const std::string& queryFold,
          std::size_t& visits) {
    // sortedEntryNames closes the stream it is given, so it gets a duplicate; `dirfd` itself is
    // needed afterwards to examine and open the entries.
    const int listFd = ::dup(dirfd);
    DIR* dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (!dir && listFd >= 0) ::close(listFd);
    // All names are collected and the stream closed before any subfolder is entered, so each level
    // of depth holds just one descriptor open. A null stream gives no names.
    for (const auto& name : sortedEntryNames(dir)) {
        // `visits` is shared by the whole recursion, so once the limit is reached every level
        // above returns at its next name as well.
        if (visits >= FileTools::findMaxVisits) return;
        if (name.front() == '.' || FileTools::findSkipDirs().count(name)) continue;
        fs::path url = folder / name;
        struct stat st {};
        bool directory = ::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0
                             ? S_ISDIR(st.st_mode)
                             : ::fstatat(dirfd, name.c_str(), &st, 0) == 0 && S_ISDIR(st.st_mode);
        Candidate c;
        c.url = url;
        c.directory = directory;
        c.folded = text::lowercased(name);
        c.exact = c.folded == queryFold;
        // A folder is recorded before its contents and stays a candidate even if it cannot be
        // opened below.
        out.push_back(std::move(c));
        ++visits;
        if (!directory) continue;
        // O_NOFOLLOW covers the moment between the check and the open: a folder swapped for a link
        // in that time fails to open and is not entered.
        const int child = ::openat(dirfd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (child < 0) continue;
        walk(child, url, out, queryFold, visits);
        ::close(child);
    }
}

// A cheap filter ahead of the full similarity score, with `q` the query's length in graphemes. It
// rejects a name when twice the characters it could share, divided by both lengths together, stays
// under 0.6.
bool canReachFuzzyThreshold(const std::string& nameFold, const std::string& queryFold,
                            const std::map<std::string, std::size_t>& queryCounts, std::size_t q) {
    // Names containing the query pass at once, because nameMatchScore gives them 0.9 however much
    // longer they are.
    if (nameFold.find(queryFold) != std::string::npos) return true;
    auto nameChars = text::graphemes(nameFold);
    const double n = static_cast<double>(nameChars.size());
    const double total = static_cast<double>(q) + n;
    // Length alone settles many names: a query of 3 against a name of 12 can reach at most 2 × 3 /
    // 15 = 0.4. The zero test avoids dividing when both are empty.
    if (total == 0 || 2.0 * std::min(static_cast<double>(q), n) / total < 0.6) return false;
    // Works on a copy, since matching uses the counts up and the next name needs them whole. A
    // repeated character counts only as often as the query has it: "aab" and "abb" share 2, giving
    // 4 / 6, while "abcd" and "abxy" give 4 / 8 and are rejected.
    std::map<std::string, std::size_t> remaining = queryCounts;
    std::size_t shared = 0;
    for (const auto& c : nameChars) {
        auto it = remaining.find(c);
        if (it != remaining.end() && it->second > 0) {
            --it->second;
            ++shared;
        }
    }
    return 2.0 * static_cast<double>(shared) / total >= 0.6;
}

}  // namespace

Json FileActionReader::findOperation(const fs::path& location, const fs::path& root, const Json& rawQuery) const {
    // A query that is not a string is treated as an empty one and ends in the same error as blank
    // text.
    const std::string query = text::trimWhitespace(rawQuery.is_string() ? rawQuery.get<std::string>() : "");
    if (query.empty()) throw ToolContractError("Provide a 'name' to search for.");
    if (!itemExists(location))
        return Json{{"message", "There is no folder at `" + location.string() + "` to search in."}};
    if (!isDir(location)) return readOperation(location, root, Json::object());
    const std::string queryFold = text::lowercased(query);
    auto queryChars = text::graphemes(queryFold);
    std::map<std::string, std::size_t> counts;
    for (const auto& c : queryChars) ++counts[c];

    // `kept` points into this vector, so nothing may be added to it or removed from it after the
    // walk.
    std::vector<Candidate> visited;
    std::size_t visits = 0;
    try {
        const FolderHandle start = openFolderBeneath(root, location, false);
        walk(start.fd(), location, visited, queryFold, visits);
    } catch (const std::exception&) {
        // A folder that no longer opens inside the root holds nothing to find.
    }

    struct Scored {
        double score;
        const Candidate* candidate;
    };
    std::vector<Scored> kept;
    // Exact names skip scoring and go in first; the second pass leaves them out so that none
    // appears twice.
    for (const auto& c : visited)
        if (c.exact) kept.push_back({1.0, &c});
    for (const auto& c : visited) {
        if (c.exact || !canReachFuzzyThreshold(c.folded, queryFold, counts, queryChars.size())) continue;
        double score = nameMatchScore(c.url.filename().string(), queryFold);
        if (score >= 0.6 && score > 0) kept.push_back({score, &c});
    }
    // Between equal scores the path with fewer code points wins, which favours items nearer the
    // search folder; if that ties too, walk order stands.
    std::stable_sort(kept.begin(), kept.end(), [](const Scored& a, const Scored& b) {
        if (a.score != b.score) return a.score > b.score;
        return text::toUtf32(a.candidate->url.string()).size() < text::toUtf32(b.candidate->url.string()).size();
    });
    Json matches = Json::array();
    std::vector<double> rounded;
    for (std::size_t i = 0; i < kept.size() && i < FileTools::maxFindResults; ++i) {
        double r = std::round(kept[i].score * 100.0) / 100.0;
        rounded.push_back(r);
        matches.push_back({{"name", kept[i].candidate->url.filename().string()},
                           {"path", kept[i].candidate->url.string()},
                           {"type", kept[i].candidate->directory ? "dir" : "file"},
                           {"score", r}});
    }
    // Compared in hundredths, as reported, so 1.0 - 0.8 counts as a gap of 0.2.
    auto hundredths = [](double v) { return static_cast<long>(std::lround(v * 100.0)); };
    // Confident means a top score of at least 0.95 with the runner-up 0.20 or more behind. An
    // exact name beside one that merely contains the query gives 100 and 90, a gap of 10, so it is
    // not confident; nor is a lone 0.9.
    bool confident = !rounded.empty() && hundredths(rounded[0]) >= 95 &&
                     (rounded.size() == 1 || hundredths(rounded[0]) - hundredths(rounded[1]) >= 20);
    Json followup = {{"_kind", "file"},  {"operation", "find"}, {"query", query},
                     {"searched", location.string()}, {"matches", matches}, {"confident", confident}};
    return Json{{"followup", followup}};
}

}  // namespace zorvy::files
