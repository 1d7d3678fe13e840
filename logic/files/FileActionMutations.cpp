/*
 * Carries out single file changes and words the results of undo and redo. Most steps take a
 * granted root and a target, open the parent folder through `openItemBeneath`, and then act on
 * that open folder and a name instead of walking the path again. Text changes replace the file
 * through a scratch name; their bytes can be staged beforehand and handed to the matching step,
 * which can still do the work without them. Office and PDF output goes through the document
 * engines by path. Undo and redo run in the journal, limited by tests built from the granted
 * folders.
 */
#include "files/FileActionMutations.h"

#include "tools/ToolContractError.h"
#include "common/AgentSettings.h"
#include "common/FileSync.h"
#include "common/Text.h"
#include "files/FileActionReader.h"
#include "files/FileSystemItems.h"
#include "files/PathResolver.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace zorvy::files {

namespace fs = std::filesystem;

namespace {

// Opening with `true` makes the missing folders. The opened item is dropped, because the callers
// pass a path to a document engine.
void createParentFolders(const fs::path& root, const fs::path& target) {
    (void)openItemBeneath(root, target, true);
}

// The scratch name of atomic writes to `target` (see scratchPathFor).
std::string scratchName(const fs::path& target) { return scratchPathFor(standardizedPath(target)).filename().string(); }

// `bytes` when they may be edited as text, else ToolContractError.
std::string editableText(std::string bytes) {
    FileActionReader::refuseBinary(bytes);
    if (!text::isValidUtf8(bytes))
        throw ToolContractError("That file is not valid UTF-8 text, so it cannot be edited without changing "
                                "other bytes. Write the whole file instead.");
    return bytes;
}

// Byte range of the first occurrence of `needle` in `haystack`, where canonically
// equivalent sequences count as equal; matches start and end on character boundaries.
std::optional<std::pair<std::size_t, std::size_t>> findCanonical(const std::string& haystack,
                                                                 const std::string& needle) {
    // An empty needle would match at every position, so it counts as not found.
    if (needle.empty()) return std::nullopt;
    // Exact bytes: the usual case, and canonically equal by definition.
    std::size_t exact = haystack.find(needle);
    // Texts already composed (ASCII always is) hold a canonically equal span only as the same
    // bytes: the first exact match is the answer, found without composing anything.
    if (text::isNFC(needle) && text::isNFC(haystack)) {
        if (exact == std::string::npos) return std::nullopt;
        return std::make_pair(exact, exact + needle.size());
    }
    // The walk below costs a composition per character: it is kept to texts of a size an
    // edit of prose or code has.
    constexpr std::size_t kCanonicalSearchLimit = 8 * 1024 * 1024;
    const std::string target = text::nfc(needle);
    const std::string whole = haystack.size() > kCanonicalSearchLimit ? std::string() : text::nfc(haystack);
    // A text over the limit, or one whose composed form does not hold the composed needle, can
    // offer only the exact byte match.
    if (haystack.size() > kCanonicalSearchLimit || whole.find(target) == std::string::npos) {
        if (exact == std::string::npos) return std::nullopt;
        return std::make_pair(exact, exact + needle.size());
    }
    // Walk character boundaries; the span grows until its composed form is as long as the
    // composed needle.
    auto chars = text::graphemes(haystack);
    // Byte offset where each character starts, plus one last entry for the end of the text so that
    // `offsets[j + 1]` is valid for the last character. For "a", then "e" with a combining accent,
    // then "b", the sizes 1, 3 and 1 give 0, 1, 4, 5.
    std::vector<std::size_t> offsets;
    std::size_t offset = 0;
    for (const auto& c : chars) {
        offsets.push_back(offset);
        offset += c.size();
    }
    offsets.push_back(offset);
    for (std::size_t i = 0; i < chars.size(); ++i) {
        // An exact match bounds the walk: an equivalent span counts only if it starts no later, so
        // the earliest match wins.
        if (exact != std::string::npos && offsets[i] > exact) break;
        std::string span;
        for (std::size_t j = i; j < chars.size(); ++j) {
            span += chars[j];
            // The whole span is composed again each time, since a character added at its end may
            // combine with what came before.
            std::string composed = text::nfc(span);
            if (composed == target) return std::make_pair(offsets[i], offsets[j + 1]);
            // Gives up on this start once the span cannot grow into the target. Against the target
            // "cat", "ca" agrees so far and goes on, while "co" differs in its second byte and
            // stops. A span that still agrees may run up to 16 bytes past the target's length.
            if (composed.size() > target.size() + 16 || target.compare(0, std::min(composed.size(), target.size()),
                                                                       composed, 0,
                                                                       std::min(composed.size(), target.size())) != 0)
                break;
        }
    }
    if (exact != std::string::npos) return std::make_pair(exact, exact + needle.size());
    return std::nullopt;
}

}  // namespace

// Returns the target itself when it is free, else the first free numbered name: with `report.txt`
// taken, `report 2.txt` is tried, then `report 3.txt`.
fs::path FileActionMutations::collisionSafeCreationPath(const fs::path& target) {
    if (!itemExists(target)) return target;
    const fs::path name = target.filename();
    const std::string stem = name.stem().string();
    // Only the last extension is split off, so `a.tar.gz` becomes `a.tar 2.gz`. A leading dot does
    // not start an extension: `.profile` becomes `.profile 2`.
    std::string ext = name.extension().string();
    if (!ext.empty() && ext.front() == '.') ext.erase(0, 1);
    // A path that ends in a slash has no filename, which leaves nothing to number.
    if (stem.empty()) throw ToolContractError("The requested filename is empty.");
    for (int n = 2; n <= 10000; ++n) {
        std::string candidate = stem + " " + std::to_string(n);
        if (!ext.empty()) candidate += "." + ext;
        fs::path location = target.parent_path() / candidate;
        if (!itemExists(location)) return location;
    }
    throw ToolContractError("Could not find a free filename beside `" + name.string() + "`.");
}

// The targets come first in their given order, followed by their scratch paths. `shownPaths` uses
// the same `scratchPathFor` rule to take the extra entries out again.
std::vector<fs::path> FileActionMutations::withScratchPaths(const std::vector<fs::path>& targets) {
    std::vector<fs::path> out = targets;
    for (const auto& t : targets) out.push_back(scratchPathFor(t));
    return out;
}

void FileActionMutations::writeTextStep(const fs::path& root, const fs::path& target, const std::string& content) {
    const ItemBeneath item = openItemBeneath(root, target, true);
    atomicReplaceFileAt(item, scratchName(target), content);
}

StagedFile FileActionMutations::stageText(const fs::path& root, const fs::path& target, const std::string& content) {
    try {
        // Opened with `false`, so staging ahead of the step makes no folders.
        return stageFileAt(openItemBeneath(root, target, false), scratchName(target), content);
    } catch (const std::exception&) {
        return {};  // a folder still to be made: the step writes the bytes itself
    }
}

// `content` is still needed beside `staged`, because `stageText` returns an empty one after any
// failure. Root and target should be those given to `stageText`, as the scratch name is derived
// from the target.
void FileActionMutations::writeTextStep(const fs::path& root, const fs::path& target, const std::string& content,
                                        StagedFile& staged) {
    const ItemBeneath item = openItemBeneath(root, target, true);
    atomicReplaceFileAt(item, scratchName(target), content, staged);
}

// `existedBefore` is the caller's finding and is not checked again here. When it is false,
// `content` becomes the whole file instead of being added to it.
void FileActionMutations::appendStep(const fs::path& root, const fs::path& target, const std::string& content,
                                     bool existedBefore) {
    const ItemBeneath item = openItemBeneath(root, target, true);
    if (existedBefore)
        atomicAppendFileAt(item, scratchName(target), content);
    else
        atomicReplaceFileAt(item, scratchName(target), content);
}

std::string FileActionMutations::readTextForEdit(const fs::path& root, const fs::path& target) {
    // The bytes come back unaltered once accepted, which `stageEdit` depends on when it compares
    // its `text` with the file byte for byte.
    return editableText(FileActionReader::readBytes(root, target));
}

void FileActionMutations::editStep(const fs::path& root, const fs::path& target, const std::string& oldText,
                                   const std::string& newText) {
    // An edit needs an existing file, so no folders are made.
    const ItemBeneath item = openItemBeneath(root, target, false);
    std::optional<std::string> updated = editedText(editableText(readFileAt(item)), oldText, newText);
    // When the old text is not found the file is left untouched and no error is raised; a caller
    // that must tell the difference can ask `editedText` or `countOccurrences`.
    if (!updated) return;
    atomicReplaceFileAt(item, scratchName(target), *updated);
}

// Replaces the first match only. In "abcd", changing "bc" to "X" finds the range 1 to 3, reserves
// 4 - 2 + 1 = 3 bytes and gives "aXd". Nothing is returned when there is no match, which keeps
// that case apart from an edit that leaves an empty text.
std::optional<std::string> FileActionMutations::editedText(const std::string& text, const std::string& oldText,
                                                           const std::string& newText) {
    auto found = findCanonical(text, oldText);
    if (!found) return std::nullopt;
    std::string updated;
    updated.reserve(text.size() - (found->second - found->first) + newText.size());
    updated.append(text, 0, found->first).append(newText).append(text, found->second);
    return updated;
}

namespace {

// What tells one version of the item at `file` from another without reading it.
std::optional<FileActionMutations::StagedEdit::Identity> identityOf(const ItemBeneath& file) {
    struct stat st {};
    // Links are not followed, so a symbolic link has no identity here, and neither does a folder
    // or a missing item. Such a target cannot be staged.
    if (::fstatat(file.parent.fd(), file.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    // Joins seconds and nanoseconds into one number that compares directly: 2 s and 5 ns become
    // 2000000005.
    const auto nanoseconds = [](const timespec& t) { return std::int64_t{t.tv_sec} * 1000000000 + t.tv_nsec; };
    // The change time is included because a program can set the modification time back, while the
    // system updates the change time itself.
    return FileActionMutations::StagedEdit::Identity{st.st_dev, st.st_ino, st.st_size, nanoseconds(st.st_mtim),
                                                     nanoseconds(st.st_ctim)};
}

}  // namespace

FileActionMutations::StagedEdit FileActionMutations::stageEdit(const fs::path& root, const fs::path& target,
                                                               const std::string& text, std::string edited) {
    StagedEdit staged;
    try {
        const ItemBeneath item = openItemBeneath(root, target, false);
        // The file is the one the edit was made from when it holds the same bytes and did not
        // change while they were read.
        const auto before = identityOf(item);
        if (!before || readFileAt(item) != text || identityOf(item) != before) return staged;
        staged.file = stageFileAt(item, scratchName(target), edited);
        // `bytes` and `from` are filled only once the file is staged, so `holdsBytes` alone tells
        // `editStep` whether the rest can be used.
        if (!staged.file.holdsBytes()) return staged;
        // Moved only now, because staging above still had to read `edited`.
        staged.bytes = std::move(edited);
        staged.from = *before;
    } catch (const std::exception&) {
        staged = StagedEdit{};  // the step reads and edits the file itself
    }
    return staged;
}

void FileActionMutations::editStep(const fs::path& root, const fs::path& target, const std::string& oldText,
                                   const std::string& newText, StagedEdit& staged) {
    // Taking the edit over ties its staged file to this call, whether the step returns or throws.
    StagedEdit held = std::move(staged);
    if (held.file.holdsBytes()) {
        const ItemBeneath item = openItemBeneath(root, target, false);
        // The prepared bytes are right only for the version they were made from; on any other they
        // would overwrite a newer change. A file that is gone has no identity and so does not
        // match either.
        if (identityOf(item) == held.from) {
            atomicReplaceFileAt(item, scratchName(target), held.bytes, held.file);
            return;
        }
    }
    // The outdated bytes are let go before the plain step runs, as it uses the same scratch name.
    // That step reads the current file and applies the edit to it.
    held.file = StagedFile{};
    editStep(root, target, oldText, newText);
}

// Counts matches that do not overlap: "aaa" holds "aa" once, because the search goes on at byte 2
// after the first match.
std::size_t FileActionMutations::countOccurrences(const std::string& text, const std::string& oldText) {
    if (oldText.empty()) return 0;
    // Composed texts (ASCII always is) have no other canonical form of a match.
    const bool composed = text::isNFC(text) && text::isNFC(oldText);
    std::size_t count = 0;
    std::size_t from = 0;
    while (from < text.size()) {
        std::optional<std::pair<std::size_t, std::size_t>> found;
        if (composed) {
            const std::size_t at = text.find(oldText, from);
            // Made relative to `from`, as the other branch also searches from there. For "ab" in
            // "abab", the second match lies at 2 and is stored as 0 to 2, which moves `from` to 4
            // and ends the loop.
            if (at != std::string::npos) found = std::make_pair(at - from, at - from + oldText.size());
        } else {
            found = findCanonical(text.substr(from), oldText);
        }
        if (!found) break;
        ++count;
        // Moves on by at least one byte, so the loop ends whatever range was found.
        from += std::max<std::size_t>(found->second, 1);
    }
    return count;
}

void FileActionMutations::deleteStep(const fs::path& root, const fs::path& target) {
    // A missing parent folder and a missing item are reported alike, with the target's own path,
    // so callers handle one error.
    const auto missing = [&] {
        return fs::filesystem_error("could not remove", target,
                                    std::make_error_code(std::errc::no_such_file_or_directory));
    };
    // Optional so that the item can be opened inside the `try` and still be used after it.
    std::optional<ItemBeneath> item;
    try {
        item.emplace(openItemBeneath(root, target, false));
    } catch (const fs::filesystem_error& e) {
        if (e.code() == std::errc::no_such_file_or_directory) throw missing();
        throw;
    }
    if (itemKindAt(item->parent.fd(), item->name) == SnapshotKind::absent) throw missing();
    // Removes by the same open folder and name that were just checked, so the path is not looked
    // up a second time.
    removeItemAt(item->parent.fd(), item->name, item->path);
}

void FileActionMutations::moveOrCopyStep(const fs::path& sourceRoot, const fs::path& source,
                                         const fs::path& destinationRoot, const fs::path& destination, bool copy) {
    const char* what = copy ? "could not copy" : "could not move";
    std::optional<ItemBeneath> from;
    try {
        from.emplace(openItemBeneath(sourceRoot, source, false));
    } catch (const fs::filesystem_error& e) {
        if (e.code() == std::errc::no_such_file_or_directory)
            throw fs::filesystem_error(what, source, std::make_error_code(std::errc::no_such_file_or_directory));
        throw;
    }
    SnapshotKind kind = itemKindAt(from->parent.fd(), from->name);
    if (kind == SnapshotKind::absent)
        throw fs::filesystem_error(what, source, std::make_error_code(std::errc::no_such_file_or_directory));
    // A folder can never go inside itself: the move would fail and the copy would never end.
    if (kind == SnapshotKind::directory) {
        // Links are resolved for this comparison, so a destination that reaches the source folder
        // through a link is caught too. The weak form is needed because the destination need not
        // exist yet. Copying `/data/a` to `/data/a/b` is refused here.
        std::error_code ec;
        const fs::path a = fs::weakly_canonical(source, ec);
        const fs::path b = fs::weakly_canonical(destination, ec);
        if (!ec && PathResolver::isInside(b, a))
            throw fs::filesystem_error(what, source, destination, std::make_error_code(std::errc::invalid_argument));
    }
    // The destination is opened after the checks on the source, since opening it makes missing
    // folders; a refused source leaves none behind.
    const ItemBeneath to = openItemBeneath(destinationRoot, destination, true);
    if (itemKindAt(to.parent.fd(), to.name) != SnapshotKind::absent)
        throw fs::filesystem_error(what, destination, std::make_error_code(std::errc::file_exists));
    if (copy) {
        copyItemAt(*from, to, kind);
        return;
    }
    // The flag makes the kernel refuse an existing destination as part of the rename itself, which
    // also covers an item that appeared after the check above.
    if (::renameat2(from->parent.fd(), from->name.c_str(), to.parent.fd(), to.name.c_str(), RENAME_NOREPLACE) == 0) {
        // A rename changes two folders, so both are flushed, the one with the new entry first.
        // EINVAL is let through, as some file systems cannot flush a folder.
        for (const auto& [fd, folder] : {std::pair{to.parent.fd(), destination.parent_path()},
                                         std::pair{from->parent.fd(), source.parent_path()}})
            if (const int error = fileSync::syncFolderOrDefer(fd, folder); error != 0 && error != EINVAL)
                throw fs::filesystem_error("could not flush", folder, std::error_code(error, std::system_category()));
        return;
    }
    // Saved at once, because later calls may overwrite `errno`.
    int err = errno;
    // EXDEV means two file systems; EINVAL and ENOSYS can mean that the flag or the call is not
    // supported. These go on to copying, while others, such as EEXIST, are thrown.
    if (err != EXDEV && err != EINVAL && err != ENOSYS)
        throw fs::filesystem_error("could not move", source, destination, std::error_code(err, std::system_category()));
    // Another file system: copy, then remove the source.
    copyItemAt(*from, to, kind);
    // The source goes last, so an exception from the copy leaves it in place.
    removeItemAt(from->parent.fd(), from->name, from->path);
}

void FileActionMutations::mkdirStep(const fs::path& root, const fs::path& folder) {
    (void)openFolderBeneath(root, folder, true);
}

std::string FileActionMutations::officeWriteStep(const fs::path& root, const fs::path& target, const Json& content,
                                                 DocumentEngines& engines) {
    createParentFolders(root, target);
    std::string message = engines.createOffice(target, content);
    // The engine reports failure in its message, so these opening words are part of the agreement
    // with it and must change on both sides together.
    if (text::startsWith(message, "Could not")) throw ToolContractError(message);
    return message;
}

std::string FileActionMutations::pdfWriteStep(const fs::path& root, const fs::path& target, const Json& content,
                                              DocumentEngines& engines) {
    createParentFolders(root, target);
    auto message = engines.writePDF(target, content);
    // Here failure is an empty result without a reason, so the message is supplied at this point.
    if (!message) throw ToolContractError("This build could not create a valid PDF.");
    return *message;
}

std::string FileActionMutations::officeEditStep(const fs::path& target, const Json& arguments,
                                                DocumentEngines& engines) {
    std::string message = engines.editOffice(target, arguments);
    // The test is the reverse of the one in `officeWriteStep`: only a message that begins with
    // "Updated" counts as success, and any other is thrown as the error.
    if (!text::startsWith(message, "Updated")) throw ToolContractError(message);
    return message;
}

std::string FileActionMutations::officeExportStep(const fs::path& destinationRoot, const fs::path& source,
                                                  const fs::path& destination, DocumentEngines& engines) {
    // Folders are made for the destination only; the source is just passed to the engine.
    createParentFolders(destinationRoot, destination);
    return engines.exportOffice(source, destination);
}

// ---------------------------------------------------------------- undo, redo

namespace {

// With no roots the answer is false, so an account without allowed folders has nothing restored.
bool insideSomeRoot(const fs::path& path, const std::vector<fs::path>& roots) {
    for (const auto& root : roots)
        if (PathResolver::isInside(path, root)) return true;
    return false;
}

// The restored paths worth naming: the scratch file of another listed path is internal.
std::vector<std::string> shownPaths(const std::vector<std::string>& paths) {
    std::vector<std::string> scratch;
    // Builds the scratch path of each entry, whether or not it is listed. Given a file and its
    // scratch path, the second loop finds the latter here and keeps only the file, in the original
    // order.
    for (const auto& p : paths) scratch.push_back(scratchPathFor(p).string());
    std::vector<std::string> out;
    for (const auto& p : paths)
        if (std::find(scratch.begin(), scratch.end(), p) == scratch.end()) out.push_back(p);
    return out;
}

std::string quotedPaths(const std::vector<std::string>& paths) {
    std::vector<std::string> quoted;
    for (const auto& p : paths) quoted.push_back("`" + p + "`");
    return text::join(quoted, ", ");
}

}  // namespace

FileBackupStore::RestoreTest FileActionMutations::restoreTest() const {
    // The roots are read once and copied into the test, so a whole undo or redo is judged by one
    // set of folders. One path outside them fails the entire list.
    auto roots = grants_.allowedRoots({});
    return [roots](const std::vector<fs::path>& paths) {
        for (const auto& p : paths)
            if (!insideSomeRoot(p, roots)) return false;
        return true;
    };
}

FileBackupStore::RecoveryGuard FileActionMutations::recoveryGuard(const FolderGrants& grants) {
    // Unlike `restoreTest`, this holds a reference and asks for the roots on each call, so
    // `grants` must outlive the returned guard.
    return [&grants](const fs::path& path) { return insideSomeRoot(path, grants.allowedRoots({})); };
}

FileBackupStore::RestoreAnchor FileActionMutations::restoreAnchor(const FolderGrants& grants) {
    return [&grants](const fs::path& path) -> std::optional<fs::path> {
        const std::string p = standardizedPath(path).string();
        std::optional<fs::path> best;
        for (const auto& root : grants.allowedRoots({})) {
            const std::string r = root.string();
            // The prefix must end at a path separator: the root `/data/a` holds `/data/a/x` but
            // not `/data/ab`, whose next character is "b". The root `/` is handled apart because
            // it already ends in the separator.
            const bool holds = p == r || (r == "/" ? !p.empty() && p.front() == '/'
                                                   : p.size() > r.size() && p.compare(0, r.size(), r) == 0 &&
                                                         p[r.size()] == '/');
            // The longest root wins: with `/data` and `/data/a` both allowed, `/data/a/x` is
            // anchored at `/data/a`. Without a match the result stays empty.
            if (holds && (!best || r.size() > best->string().size())) best = root;
        }
        return best;
    };
}

// "<lead> and restored `a`.", "<lead> and removed `b`." or "<lead> and restored `a`.
// Removed `b`.": a path that is there after the change was put back, one that is gone was
// removed (the change had made it).
std::string restoredAndRemoved(const std::vector<std::string>& paths, const std::string& lead) {
    std::vector<std::string> restored, removed;
    // Looks at the disk as it is now, so this must run after the journal has finished its work.
    for (const auto& p : paths) (itemExists(p) ? restored : removed).push_back(p);
    if (removed.empty()) return lead + " and restored " + quotedPaths(restored) + ".";
    if (restored.empty()) return lead + " and removed " + quotedPaths(removed) + ".";
    return lead + " and restored " + quotedPaths(restored) + ". Removed " + quotedPaths(removed) + ".";
}

Json FileActionMutations::undoOperation(const std::optional<fs::path>& path) {
    UndoResult result = journal_.undo(grants_.userId(), path, restoreTest());
    // Filtered before use, so scratch files appear neither in the message nor in `paths`.
    auto paths = shownPaths(result.paths);
    return Json{{"message", restoredAndRemoved(paths, "Undid " + result.operation) +
                                " The safety snapshot was retained."},
                {"operation_id", result.operationID},
                {"paths", paths}};
}

Json FileActionMutations::redoOperation(const std::optional<fs::path>& path) {
    // Goes through the same restore test as undo and returns the same members, so a caller can
    // treat both results alike.
    UndoResult result = journal_.redo(grants_.userId(), path, restoreTest());
    auto paths = shownPaths(result.paths);
    return Json{{"message", restoredAndRemoved(paths, "Redid the change") + " This redo can also be undone."},
                {"operation_id", result.operationID},
                {"paths", paths}};
}

}  // namespace zorvy::files
