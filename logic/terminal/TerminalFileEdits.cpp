/*
 * Carries out the write and edit operations on text files and builds their results in the shape of
 * a command's result. Both resolve the target first, then replace the file through a scratch file
 * inside a journalled step, and add a diff preview. A write takes the whole body, while an edit
 * replaces one snippet that must occur exactly once. Missing arguments throw, but an edit that
 * does not fit the file comes back as a failed result with nothing changed. The old contents are
 * read before the replacement, since the preview needs them afterwards.
 */
#include "tools/ToolContractError.h"
#include "common/Text.h"
#include "files/FileActionMutations.h"
#include "files/FileBackupStore.h"
#include "files/FileSystemItems.h"
#include "files/PathResolver.h"
#include "terminal/TerminalErrors.h"
#include "terminal/TerminalTools.h"
#include "terminal/UnifiedDiff.h"

#include <algorithm>
#include <fstream>
#include <system_error>

namespace zorvy::terminal::TerminalTools {

namespace {

// The most bytes of an overwritten file read for the preview. A larger file is compared by
// its first whole lines within the bound: its preview is cut at 4000 characters anyway, and
// the file is never held in memory whole.
constexpr std::size_t kPreviewReadBytes = std::size_t(8) << 20;

// Reads a file whole, or at most `limit` bytes of it, cut at a line end where possible. Gives
// nullopt when the file cannot be opened or the stream reports a read error.
std::optional<std::string> readBytes(const fs::path& path, std::size_t limit = std::string::npos) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes;
    if (limit == std::string::npos) {
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } else {
        // The extra byte tells a file of exactly `limit` bytes from a longer one. With a limit of
        // 10, a 10-byte file is kept whole, while a 12-byte file yields 11 bytes and is cut.
        bytes.resize(limit + 1);
        in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        bytes.resize(static_cast<std::size_t>(in.gcount()));
        if (bytes.size() > limit) {
            // The search starts at the last byte allowed. With a limit of 10, a line feed at index
            // 6 leaves 7 bytes, and one at index 10 is ignored because keeping it would exceed the
            // limit.
            const auto lastLineFeed = bytes.rfind('\n', limit - 1);
            bytes.resize(lastLineFeed == std::string::npos ? limit : lastLineFeed + 1);
            // Without a line feed the cut may split a character: drop its leading bytes.
            if (lastLineFeed == std::string::npos) {
                // UTF-8 continuation bytes have the form 10xxxxxx and lead bytes start at 0xC0.
                // For "a", E2, 82 the loop drops 82 and the next line drops E2, leaving "a". A
                // complete multi-byte character at the cut goes too, which a preview can spare; a
                // split one would make the text fail the UTF-8 check in writeFile.
                auto byte = [&] { return static_cast<unsigned char>(bytes.back()); };
                while (!bytes.empty() && (byte() & 0xC0) == 0x80) bytes.pop_back();
                if (!bytes.empty() && byte() >= 0xC0) bytes.pop_back();
            }
        }
    }
    // Reaching the end early sets the end and fail bits but not the bad bit, so a file shorter
    // than the buffer is not mistaken for an error.
    if (in.bad()) return std::nullopt;
    return bytes;
}

// The missing-or-null rule of the write and edit arguments.
std::optional<Json> present(const Json& arguments, const char* key) {
    auto v = valueOf(arguments, key);
    if (!v || v->is_null()) return std::nullopt;
    return v;
}

// Counts matches that do not overlap: "aa" occurs twice in "aaaa". An empty needle gives 0, since
// it would match at the same place forever; editFile therefore reports an empty `old_text` as not
// found.
std::size_t occurrences(std::string_view text, std::string_view needle) {
    if (needle.empty()) return 0;
    std::size_t count = 0;
    for (std::size_t at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + needle.size()))
        ++count;
    return count;
}

// The file and its hidden scratch name beside it, so a crash mid-write leaves no scratch
// file after the journal's recovery.
std::vector<fs::path> withScratch(std::vector<fs::path> paths, const fs::path& target) {
    // This must be the same name the write step derives from the target, because the journal knows
    // the scratch file only by this path.
    paths.push_back(files::scratchPathFor(target));
    return paths;
}

}  // namespace

// Resolves the `path` argument of a write or edit. A missing file is accepted unless `mustExist`
// is set, but an existing folder is refused either way.
fs::path fileTarget(const std::optional<Json>& raw, const fs::path& cwd, bool mustExist, const Environment& env) {
    const std::string value = raw && raw->is_string() ? raw->get<std::string>() : "";
    if (text::trimSpacesAndTabs(value).empty()) throw ToolContractError("A file path is required for write/edit");
    const fs::path target = resolveInsideRoot(raw, cwd, "file path", env);
    if (mustExist && !files::itemExists(target)) throw ToolContractError("file does not exist: " + target.string());
    std::error_code ec;
    if (fs::is_directory(target, ec)) throw ToolContractError("path is a folder, not a file: " + target.string());
    return target;
}

// Returns the text unchanged when the occurrence is empty or absent. That early return also keeps
// the size sum below from wrapping, since a found occurrence is never longer than the text.
std::string replaceFirst(std::string_view text, std::string_view occurrence, std::string_view replacement) {
    const std::size_t at = occurrence.empty() ? std::string_view::npos : text.find(occurrence);
    if (at == std::string_view::npos) return std::string(text);
    std::string out;
    out.reserve(text.size() - occurrence.size() + replacement.size());
    out.append(text.substr(0, at)).append(replacement).append(text.substr(at + occurrence.size()));
    return out;
}

std::string changePreview(std::string_view before, std::string_view after, const std::string& label) {
    return UnifiedDiff::bounded(before, after, label, maxChangePreviewChars, "\n\u2026 diff truncated");
}

// Derives success from `stderrText`: any text there gives exit code 1, so outcomeBanner announces
// a refused edit as a failure just as it does for a command.
Json editFollowup(const fs::path& path, const fs::path& cwd, const std::string& label, const std::string& stdoutText,
                  const std::string& stderrText, const std::string& preview) {
    Json result = {{"_kind", "terminal"},
                   {"operation", "edit"},
                   {"command", "edit " + label},
                   {"path", path.string()},
                   {"cwd", cwd.string()},
                   {"exit_code", stderrText.empty() ? 0 : 1},
                   {"timed_out", false},
                   {"stdout", stdoutText},
                   {"stderr", stderrText},
                   {"output_truncated", false},
                   {"change_preview", preview}};
    return Json{{"followup", result}};
}

Json writeFile(const Json& arguments, const fs::path& cwd, const files::FolderGrants& grants, const Environment& env) {
    const fs::path target = fileTarget(valueOf(arguments, "path"), cwd, false, env);
    auto contentValue = present(arguments, "content");
    if (!contentValue) throw ToolContractError("write requires \"content\" (the full file body)");
    const std::string content = plainText(*contentValue);
    // The limit counts graphemes, not bytes, so the encoded content may be larger than the limit
    // suggests.
    const std::size_t characters = text::graphemeCount(content);
    if (characters > maxFileContentChars) throw ToolContractError("file content is limited to 200000 characters");

    // Must be asked before the write, after which the file exists in either case. It selects
    // "Overwrote" or "Created" and whether there is old text to compare.
    const bool existed = files::itemExists(target);
    std::string before;
    // An old file that cannot be read or is not UTF-8 leaves `before` empty. The write still goes
    // on, and the preview then compares the new text with nothing.
    if (existed)
        if (auto bytes = readBytes(target, kPreviewReadBytes); bytes && text::isValidUtf8(*bytes))
            before = std::move(*bytes);

    const std::string label = relativeLabel(target, env);
    files::FileBackupStore store = files::FileActionMutations::guardedJournal(grants);
    store.perform(grants.userId(), "terminal_write",
                  withScratch(files::PathResolver::creationTargets(target, resolvedFileRoot(env)), target), [&] {
                      // Missing parent folders are made inside the journalled step, whose list of
                      // creation targets was worked out beforehand.
                      fs::create_directories(target.parent_path());
                      files::atomicReplaceFile(target, files::scratchPathFor(target), content);
                  });

    // One more than the number of line feeds: "a\nb" counts as 2 lines, and so does "a\n".
    const std::size_t lines = 1 + static_cast<std::size_t>(std::count(content.begin(), content.end(), '\n'));
    Json result = {{"_kind", "terminal"},
                   {"operation", "write"},
                   {"command", "write " + label},
                   {"path", target.string()},
                   {"cwd", cwd.string()},
                   {"exit_code", 0},
                   {"timed_out", false},
                   {"stdout", std::string(existed ? "Overwrote" : "Created") + " " + label + " (" +
                                  std::to_string(characters) + " chars, " + std::to_string(lines) + " lines)."},
                   {"stderr", ""},
                   {"output_truncated", false},
                   {"change_preview", changePreview(before, content, label)}};
    return Json{{"followup", result}};
}

Json editFile(const Json& arguments, const fs::path& cwd, const files::FolderGrants& grants, const Environment& env) {
    const fs::path target = fileTarget(valueOf(arguments, "path"), cwd, true, env);
    auto oldValue = present(arguments, "old_text");
    auto newValue = present(arguments, "new_text");
    // Only missing or null values are turned away. An empty `new_text` is accepted and deletes the
    // snippet.
    if (!oldValue || !newValue) throw ToolContractError("edit requires \"old_text\" and \"new_text\"");
    const std::string oldText = plainText(*oldValue), newText = plainText(*newValue);
    const std::string label = relativeLabel(target, env);
    // Problems with the file's content are returned, not thrown, so the model gets a result that
    // tells it how to adjust the next attempt.
    auto refuse = [&](const std::string& message) { return editFollowup(target, cwd, label, "", message, ""); };

    // Checked before the read, because the read below has no limit of its own.
    if (auto size = files::itemSize(target); size && *size > maxEditFileBytes)
        return refuse(label + " is " + std::to_string(*size) +
                      " bytes \u2014 too large to text-edit safely. Use a targeted shell command instead, or rewrite "
                      "only the file you need.");
    // An unreadable file counts as empty text, in which no snippet can be found, so the edit ends
    // in a refusal below.
    const std::string bytes = readBytes(target).value_or("");
    // A zero byte is valid UTF-8, so the encoding check that follows would let such a file
    // through.
    if (bytes.find('\0') != std::string::npos)
        return refuse(label + " is a binary file, so a text edit would corrupt it. Nothing was changed.");
    // Writing a decoded copy back would replace every undecodable byte of the file.
    if (!text::isValidUtf8(bytes))
        return refuse(label + " is not valid UTF-8 text, so a text edit would corrupt its other bytes. Nothing was "
                              "changed.");

    const std::size_t count = occurrences(bytes, oldText);
    if (count == 0)
        return refuse("\"old_text\" was not found in " + label +
                      ", so nothing was changed. Read the file and pass an exact snippet that occurs once.");
    if (count > 1)
        return refuse("\"old_text\" appears " + std::to_string(count) + " times in " + label +
                      "; it must match exactly once. Include more surrounding context to make it unique.");

    // The count is exactly 1 here, so the first occurrence is the only one and the choice of place
    // is not in doubt.
    const std::string updated = replaceFirst(bytes, oldText, newText);
    files::FileBackupStore store = files::FileActionMutations::guardedJournal(grants);
    // The file already exists, so only it and its scratch file are listed, with no parent folders
    // to create.
    store.perform(grants.userId(), "terminal_edit", withScratch({target}, target),
                  [&] { files::atomicReplaceFile(target, files::scratchPathFor(target), updated); });
    return editFollowup(target, cwd, label, "Edited " + label + " (replaced 1 occurrence).", "",
                        changePreview(bytes, updated, label));
}

}  // namespace zorvy::terminal::TerminalTools
