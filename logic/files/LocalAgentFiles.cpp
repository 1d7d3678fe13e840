// Listing, reading, the journalled write, move and move to the trash, and undo.
#include "files/LocalAgent.h"

#include "common/FileRead.h"
#include "common/Text.h"
#include "common/Uuid.h"
#include "files/FileActionMutations.h"
#include "files/FileSystemItems.h"
#include "files/FileSystemItems.h"
#include "files/PathResolver.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>

namespace zorvy::files {

namespace fs = std::filesystem;

namespace {

// Makes names in trash/ and for temporary files distinct even when the file names are equal.
std::string freshToken() { return text::replaceAll(makeUuid(), "-", ""); }

// Compares text only, so both paths must already be in the same standardised form. The separator
// check keeps /a/bc from counting as below /a/b, and equal paths give false.
bool isStrictlyBelow(const fs::path& path, const fs::path& folder) {
    const std::string p = path.string();
    const std::string f = folder.string();
    // "/" already ends in the separator, so the general test below would look for a second one at
    // index 1 and fail.
    if (f == "/") return p.size() > 1 && p.front() == '/';
    return p.size() > f.size() && p.compare(0, f.size(), f) == 0 && p[f.size()] == '/';
}

// Moves the item; refuses an existing destination and a folder moved into itself.
void moveItem(const fs::path& source, const fs::path& destination) {
    // This test precedes the folder creation below, which would otherwise make new folders inside
    // the very item being moved.
    if (isStrictlyBelow(destination, source))
        throw fs::filesystem_error("could not move", source, destination,
                                   std::make_error_code(std::errc::invalid_argument));
    // The reriz ododi's own folders, reached by path as before.
    const fs::path to = standardizedPath(destination);
    std::error_code ec;
    // The destination's parent may not exist yet, for example when an undo puts a file back into a
    // folder removed since.
    fs::create_directories(to.parent_path(), ec);
    if (ec) throw fs::filesystem_error("could not create folder", to.parent_path(), ec);
    const fs::path from = standardizedPath(source);
    FileActionMutations::moveOrCopyStep(from.parent_path(), from, to.parent_path(), to, false);
}

// Gives the root in the form resolve() uses, so that a resolved path can be compared with it and
// shortened by its length.
fs::path workspaceRoot(const AgentPaths& paths) {
    const fs::path& w = paths.workspace;
    return resolveSymlinks(standardizedPath(w.is_absolute() ? w : fs::absolute(w)));
}

// Lets moveFile declare the source and the destination's creation targets to the journal as one
// list.
std::vector<fs::path> concatenated(std::vector<fs::path> first, const std::vector<fs::path>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

}  // namespace

// ---------------------------------------------------------------- reading

std::vector<std::string> LocalAgent::listFiles(const std::string& path) {
    const fs::path folder = resolve(path);
    if (itemKind(folder) != SnapshotKind::directory) throw AgentZuvaError::notADirectory(path);
    const std::string root = workspaceRoot(paths_).string();
    std::vector<std::string> entries;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string full = entry.path().string();
        // Entries are returned relative to the root so that they can be handed back to resolve().
        // With root /w, /w/docs/a.txt loses three characters and becomes docs/a.txt; with root /
        // only the leading slash goes.
        if (root == "/" && full.size() > 1)
            entries.push_back(full.substr(1));
        else if (full.size() > root.size() + 1 && full.compare(0, root.size(), root) == 0 && full[root.size()] == '/')
            entries.push_back(full.substr(root.size() + 1));
        else
            entries.push_back(entry.path().filename().string());
    }
    // Directory iteration has no specified order, so sorting is what makes the result repeatable.
    std::sort(entries.begin(), entries.end());
    return entries;
}

std::string LocalAgent::readFile(const std::string& path) {
    const fs::path file = resolve(path);
    // Non-blocking, so a pipe in the workspace cannot stall the open; only files are read.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) throw fs::filesystem_error("could not read", file, std::error_code(errno, std::system_category()));
    struct stat st {};
    // The type is read from the open descriptor, so it belongs to the file that will be read even
    // if the path is replaced meanwhile. A directory can be opened read-only and is turned away
    // only here, with EISDIR.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        ::close(fd);
        throw fs::filesystem_error("could not read", file, std::error_code(error, std::system_category()));
    }
    std::string bytes;
    // The error comes back as a value, so the descriptor is closed on both outcomes before
    // anything is thrown.
    const int error = readToEnd(fd, bytes);
    ::close(fd);
    if (error != 0) throw fs::filesystem_error("could not read", file, std::error_code(error, std::system_category()));
    if (!text::isValidUtf8(bytes))
        throw fs::filesystem_error("could not read as UTF-8 text", file,
                                   std::make_error_code(std::errc::illegal_byte_sequence));
    return bytes;
}

// ---------------------------------------------------------------- changes

std::int64_t LocalAgent::journalledOperation(const std::string& journalOperation, const std::vector<fs::path>& declared,
                                             const std::string& kind, const std::optional<std::string>& path,
                                             const Json& payload, const std::function<void()>& step) {
    // Stays empty when the journal fails before the step runs or when the insert itself fails;
    // then there is no record to delete.
    std::optional<std::int64_t> recordId;
    try {
        journal_.perform(backupUserID_, journalOperation, declared, [&] {
            // The record comes before the step, so a failed insert stops the operation while the
            // files are still untouched.
            recordId = recordOperation(kind, path, payload);
            step();
        });
    } catch (...) {
        // Reached both when the step throws and when the journal fails after it, so a change that
        // did not go through leaves nothing to undo.
        if (recordId) deleteOperationRecord(*recordId);
        throw;
    }
    return *recordId;
}

fs::path LocalAgent::writeFile(const std::string& path, const std::string& content) {
    const fs::path target = resolve(path);
    const bool existed = itemExists(target);
    // The copy is taken before the journalled step because the payload stored with the operation
    // has to name it. A new file has no earlier content, and its backup path stays empty.
    const fs::path backup = existed ? backupFile(target) : fs::path();
    // The temporary sits beside its target, which keeps both on one filesystem, as an atomic
    // rename requires. For notes.txt the name is .notes.txt.<token>.tmp.
    const fs::path temporary = target.parent_path() / ("." + target.filename().string() + "." + freshToken() + ".tmp");
    // These keys are what undoFileOperation reads back: existed decides between restoring the copy
    // and removing the file. The path is stored as the caller gave it and is resolved again on
    // undo.
    const Json payload = {{"path", path}, {"existed", existed}, {"backup_path", backup.string()}};
    const std::int64_t recordId = journalledOperation(
        "reriz_ododi_write", PathResolver::creationTargets(target, workspaceRoot(paths_)), "write_file", path, payload,
        [&] {
            // The temporary's name is unlinked on both ways out; the result is not checked, so a
            // name that is already gone does no harm.
            try {
                createFolders(target.parent_path());
                atomicReplaceFile(target, temporary, content);
            } catch (...) {
                ::unlink(temporary.c_str());
                throw;
            }
            ::unlink(temporary.c_str());
        });
    // Logged only after the journal has returned, so a failed write adds no line. The count is in
    // bytes, not characters.
    audit("write_file", {{"path", path}, {"bytes", static_cast<std::int64_t>(content.size())}, {"undo_id", recordId}});
    return target;
}

fs::path LocalAgent::moveFile(const std::string& source, const std::string& destination) {
    const fs::path from = resolve(source);
    const fs::path to = resolve(destination);
    // The payload keeps the two texts as given rather than the resolved locations, so an undo
    // resolves them against the workspace as it is then.
    const std::int64_t recordId =
        journalledOperation("reriz_ododi_move", concatenated({from}, PathResolver::creationTargets(to, workspaceRoot(paths_))),
                            "move_file", source, {{"source", source}, {"destination", destination}},
                            [&] { moveItem(from, to); });
    audit("move_file", {{"source", source}, {"destination", destination}, {"undo_id", recordId}});
    return to;
}

fs::path LocalAgent::trashFile(const std::string& path) {
    const fs::path item = resolve(path);
    // moveItem refuses an existing destination, so without the token a second a.txt could not be
    // trashed while the first is still there.
    const fs::path entry = trashDirectory_ / (freshToken() + "-" + item.filename().string());
    const std::int64_t recordId =
        journalledOperation("reriz_ododi_trash", {item, entry}, "trash_file", path,
                            {{"path", path}, {"trash_path", entry.string()}}, [&] { moveItem(item, entry); });
    audit("trash_file", {{"path", path}, {"trash_path", entry.string()}, {"undo_id", recordId}});
    return entry;
}

// ---------------------------------------------------------------- undo

LocalAgent::UndoResult LocalAgent::undoOperation(std::int64_t id) {
    const auto rows = database_->query("SELECT kind, payload, undone_at FROM operations WHERE id = ?", {id});
    if (rows.empty()) throw AgentZuvaError::operationNotFound(id);
    const auto kind = SQLiteDatabase::cell(rows.front(), "kind").stringValue();
    const auto payloadText = SQLiteDatabase::cell(rows.front(), "payload").stringValue();
    // A row whose kind or payload is not text cannot be interpreted and is reported like a missing
    // one.
    if (!kind || !payloadText) throw AgentZuvaError::operationNotFound(id);
    // An early answer for the usual case. Another undo can still finish after this read, so both
    // undo paths check again when they mark the record.
    if (!SQLiteDatabase::cell(rows.front(), "undone_at").isNull()) throw AgentZuvaError::operationAlreadyUndone();
    const Json payload = JSONText::parseObject(*payloadText);
    // Taken once, so the row and the returned result carry the same text; undoFileOperation also
    // uses it to recognise its own mark.
    const std::string undoneAt = nowText();
    // A reminder lives only in the database, so its undo needs a transaction but not the file
    // journal.
    if (*kind == "add_reminder")
        undoReminder(id, payload, undoneAt);
    else if (*kind == "write_file" || *kind == "move_file" || *kind == "trash_file")
        undoFileOperation(id, *kind, payload, undoneAt);
    else
        throw AgentZuvaError::unsupportedUndo(*kind);
    audit("undo", {{"undo_id", id}, {"kind", *kind}});
    return {id, *kind, undoneAt};
}

// Works in two stages: the kind selects the paths to declare and a closure that reverses the
// change, then the journal runs that closure and the marking as one step. A failure in either
// makes the journal step fail as a whole.
void LocalAgent::undoFileOperation(std::int64_t id, const std::string& kind, const Json& payload,
                                   const std::string& undoneAt) {
    auto text = [&](const char* key) { return JSONText::string(payload, key).value_or(""); };
    // A record whose paths are missing would name the workspace itself: refused.
    auto required = [&](const char* key) {
        std::string value = text(key);
        if (value.empty()) throw AgentZuvaError::unsupportedUndo(kind);
        return value;
    };

    std::vector<fs::path> declared;
    std::function<void()> reverse;
    if (kind == "write_file") {
        const std::string path = required("path");
        declared = {resolve(path)};
        // Accepts true or the number 1. A missing key or another value counts as false, which
        // means the write created the file.
        const Json existedValue = payload.value("existed", Json());
        const bool existed = existedValue == Json(true) || (existedValue.is_number() && existedValue == Json(1));
        const fs::path backup = text("backup_path");
        // The paths are resolved again when the closure runs, since links may have changed after
        // the declared list was built.
        reverse = [this, path, existed, backup] {
            const fs::path target = resolve(path);
            if (existed) {
                // Checked before the removal below, so a lost copy leaves the current file in
                // place.
                if (backup.empty() || !itemExists(backup)) throw AgentZuvaError::backupMissing();
                createFolders(target.parent_path());
                removeItem(target);
                copyItemPreservingMetadata(backup, target, itemKind(backup));
            } else if (itemExists(target)) {
                removeItem(target);
            }
        };
    } else if (kind == "move_file") {
        const std::string source = required("source");
        const std::string destination = required("destination");
        declared = {resolve(source), resolve(destination)};
        // The same move with its ends swapped. If something new now occupies the original place,
        // moveItem refuses and the undo fails instead of overwriting it.
        reverse = [this, source, destination] { moveItem(resolve(destination), resolve(source)); };
    } else {
        const std::string path = text("path");
        const fs::path entry = text("trash_path");
        // An empty or relative entry would be taken from the process's current directory, so such
        // a record is refused.
        if (!entry.is_absolute()) throw AgentZuvaError::unsupportedUndo(kind);
        declared = {resolve(path), entry};
        reverse = [this, path, entry] { moveItem(entry, resolve(path)); };
    }

    // Tells the handler below whether the mark was committed, because the journal can still fail
    // after the step has finished.
    bool marked = false;
    try {
        journal_.perform(backupUserID_, "reriz_ododi_undo:" + kind, declared, [&] {
            // Under the journal lock every file undo of every process is serialised: a
            // concurrent undo of the same record has either finished or not begun.
            const auto current = database_->query("SELECT undone_at FROM operations WHERE id = ?", {id});
            if (current.empty()) throw AgentZuvaError::operationNotFound(id);
            if (!SQLiteDatabase::cell(current.front(), "undone_at").isNull())
                throw AgentZuvaError::operationAlreadyUndone();
            // Files first, mark second: if the marking throws, the exception passes through the
            // journal, and the record is still open for another attempt.
            reverse();
            database_->transaction([&] {
                database_->execute("UPDATE operations SET undone_at = ? WHERE id = ? AND undone_at IS NULL",
                                   {undoneAt, id});
                if (database_->changes() != 1) throw AgentZuvaError::operationAlreadyUndone();
            });
            marked = true;
        });
    } catch (...) {
        // The journal put the files back (or failed to): the record is not undone.
        if (marked) {
            try {
                // Matching on undoneAt clears only a mark with this call's time. A failure here is
                // swallowed so that the caller receives the original error.
                database_->execute("UPDATE operations SET undone_at = NULL WHERE id = ? AND undone_at = ?",
                                   {id, undoneAt});
            } catch (...) {
            }
        }
        throw;
    }
}

void LocalAgent::undoReminder(std::int64_t id, const Json& payload, const std::string& undoneAt) {
    // With no usable id, -1 stands in; SQLite numbers these rows from 1 upward, so the delete
    // matches nothing and the operation is still marked undone.
    const std::int64_t reminderId = JSONText::integer(payload, "reminder_id").value_or(-1);
    database_->transaction([&] {
        database_->execute("DELETE FROM reminders WHERE id = ?", {reminderId});
        database_->execute("UPDATE operations SET undone_at = ? WHERE id = ? AND undone_at IS NULL", {undoneAt, id});
        // Throwing inside the transaction also rolls back the delete, so a call that loses to
        // another undo changes nothing.
        if (database_->changes() != 1) throw AgentZuvaError::operationAlreadyUndone();
    });
}

}  // namespace zorvy::files
