#include "files/FileBackupStore.h"

#include "common/AgentDate.h"
#include "common/AgentSettings.h"
#include "common/FileRead.h"
#include "common/FileSync.h"
#include "common/Sha256.h"
#include "common/ShownText.h"
#include "common/Text.h"
#include "common/Uuid.h"
#include "files/FaultPoint.h"
#include "files/FileSystemItems.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <mutex>
#include <sstream>

namespace zorvy::files {

namespace fs = std::filesystem;

// ---------------------------------------------------------------- BackupError

BackupError BackupError::recursiveTarget(const std::string& path) {
    return {Kind::recursiveTarget, "Refusing to back up `" + path + "` because it contains Zorvy AI's backup store."};
}
BackupError BackupError::unavailable(const std::string& reason) {
    return {Kind::unavailable, "The file was not changed because a recoverable backup could not be saved: " + reason};
}
BackupError BackupError::corruptSnapshot(const std::string& path) {
    return {Kind::corruptSnapshot,
            "The saved backup for `" + path + "` failed its integrity check, so the live file was left untouched."};
}
BackupError BackupError::rollbackFailed(const std::string& original, const std::string& rollback) {
    return {Kind::rollbackFailed, "The operation failed (" + original + ") and automatic rollback also failed (" +
                                      rollback + "). The durable snapshot was kept for manual recovery."};
}
BackupError BackupError::unauthorizedUndo() {
    return {Kind::unauthorizedUndo,
            uiKey("There is no recent recoverable change inside the folders currently granted to Zorvy AI.")};
}
BackupError BackupError::unreadableRecord() {
    return {Kind::unreadableRecord,
            uiKey("A newer record of the file history cannot be read, so undo and redo stop there. The backup "
                  "status names it.")};
}

namespace {

const char* kRecoveredFailure = "Recovered an interrupted mutation before the next file operation.";
const char* kInterrupted = "an earlier file operation was interrupted";
const char* kNoPaths = "the operation did not declare any affected paths";
const char* kCommitFailure = "Could not commit the backup journal: ";
const char* kLockOpenFailure = "could not open the backup coordinator lock";
const char* kLockFailure = "could not lock the backup journal";
const char* kNested = "another journalled file operation is already running on this thread";
const char* kMarkerPrefix = "uses-up ";
const char* kPreviousRecordName = "record.json.previous";

// Never destroyed, so journal work during static destruction still finds it.
std::mutex& processLock() {
    static auto* lock = new std::mutex;
    return *lock;
}
thread_local bool tHoldsJournal = false;
std::atomic<std::uint64_t> gRecordReads{0};

std::string describe(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return describeError(e);
    } catch (...) {
        return "unknown error";
    }
}

// `ancestor` equals `path` or is a folder above it.
bool isSameOrAncestor(const std::string& ancestor, const std::string& path) {
    if (ancestor == path) return true;
    if (ancestor == "/") return !path.empty() && path.front() == '/';
    return path.size() > ancestor.size() && path.compare(0, ancestor.size(), ancestor) == 0 &&
           path[ancestor.size()] == '/';
}

std::size_t characterCount(const std::string& s) { return text::toUtf32(s).size(); }

bool isStoredName(const std::string& name) {
    static const std::string prefix = "snapshot-";
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return false;
    return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                       [](char c) { return c >= '0' && c <= '9'; });
}

std::vector<fs::path> livePaths(const Record& record) {
    std::vector<fs::path> out;
    for (const auto& s : record.snapshots) out.emplace_back(s.path);
    return out;
}

// The answer of an undo or redo: `done`'s id and operation and the paths `target` saved.
UndoResult undoResult(const Record& done, const Record& target) {
    UndoResult result;
    result.operationID = done.id;
    result.operation = done.operation;
    for (const auto& s : target.snapshots) result.paths.push_back(s.path);
    return result;
}

bool hasSnapshotOf(const Record& record, const std::optional<std::string>& filter) {
    if (!filter) return true;
    return std::any_of(record.snapshots.begin(), record.snapshots.end(),
                       [&](const Snapshot& s) { return s.path == *filter; });
}

// The live item at `path`, reached below its anchor when it has one, else through its
// parent folder opened by path.
ItemBeneath liveItem(const FileBackupStore::RestoreAnchor& anchor, const fs::path& path, bool createParents) {
    if (anchor)
        if (auto root = anchor(path)) return openItemBeneath(*root, path, createParents);
    return openItemByPath(path, createParents);
}

// The live item at `path`, or nothing when no folder on the way can be opened inside its
// anchor (missing, not a folder, or a link leading out): then nothing lies there that the
// journal may read or remove.
std::optional<ItemBeneath> existingLiveItem(const FileBackupStore::RestoreAnchor& anchor, const fs::path& path) {
    try {
        return liveItem(anchor, path, false);
    } catch (const fs::filesystem_error& e) {
        const int code = e.code().value();
        if (e.code().category() == std::system_category() &&
            (code == ENOENT || code == ENOTDIR || code == ELOOP || code == EXDEV || code == EACCES ||
             code == ENAMETOOLONG))
            return std::nullopt;
        throw;
    }
}

// Refuses a path with a name longer than the file system that would hold it allows (asked of
// the nearest existing folder above it; NAME_MAX when none answers): nothing could be made
// there, and a record of it would only fail its own rollback.
void refuseOverlongNames(const fs::path& path) {
    long limit = -1;
    for (fs::path probe = path.parent_path();; probe = probe.parent_path()) {
        limit = ::pathconf(probe.c_str(), _PC_NAME_MAX);
        if (limit > 0 || probe == probe.parent_path()) break;
    }
    if (limit <= 0) limit = NAME_MAX;
    for (const auto& part : path) {
        const std::string& name = part.native();
        if (name.size() <= static_cast<std::size_t>(limit)) continue;
        throw BackupError::unavailable("the name `" + text::prefixGraphemes(text::sanitizeUtf8(name), 40) +
                                       "…` is longer than the " + std::to_string(limit) +
                                       " bytes the file system allows for a name");
    }
}

// ---- The kept summary
//
// users/<id>/operations/.summary (hidden, so no listing takes it for a record) holds the
// counts of the user's records, so a summary reads one small file instead of every record.
// The counts follow every record the journal writes, from an empty journal on, so the file
// is written, without a flush, at the end of each journalled call that changed a record or
// counted them all, and removed before the call's first record write: in `prepare` before
// the operations folder is flushed with the saved copies, or, for a write without a
// preparation before it (recovery), with a flush of its own. So a kept summary that
// survives a crash was written after every record it counts, and one that may not is gone.
// It also names the operations folder's identity and link count (one per record folder), so
// record folders added or removed by anything else make it stale; its counts must add up to
// the folders it accounts for, its digest must match, and the newest records it names must
// still be readable when a summary is asked for. Missing, torn, stale or not adding up, it is
// counted afresh from every record by the next summary.
const char* const kSummaryName = ".summary";
const char* const kSummaryScratchName = ".summary.partial";
const char* const kSummaryHeader = "zorvy-journal-summary 2";
constexpr std::size_t kNewestKept = 8;       // newest record ids a summary checks are still readable
constexpr std::size_t kUnreadableKept = 32;  // more unreadable records than this are counted each time

struct KeptSummary {
    std::int64_t userID = 0;
    bool known = false;        // `counts` are those of the user's records now
    bool removed = false;      // the stored file is gone for this call (durably before any record changes)
    bool changed = false;      // a record changed since the file was read
    Summary counts;            // without the unreadable records' paths
    std::string newestChangeID;  // the record `counts.newestChangeAt` comes from
    std::int64_t others = 0;     // records in no count of the summary: kept and used-up safety records
    std::int64_t folders = 0;    // operation folders holding a record.json, readable or not
    std::vector<std::string> newestIDs;     // newest first
    std::vector<std::string> unreadableIDs;  // newest first
};
thread_local KeptSummary* tKept = nullptr;

KeptSummary* keptFor(std::int64_t userID) { return tKept && tKept->userID == userID ? tKept : nullptr; }

void countRecord(KeptSummary& kept, const Record& r, std::int64_t sign) {
    Summary& s = kept.counts;
    if (r.status == RecordStatus::committed && r.eligibleForUndo)
        s.committed += sign;
    else if (r.status == RecordStatus::undone && r.eligibleForUndo)
        s.undone += sign;
    else if (r.status == RecordStatus::rolledBack)
        s.rolledBack += sign;
    else if (r.status == RecordStatus::prepared)
        s.prepared += sign;
    else
        kept.others += sign;
    s.snapshotCount += sign * static_cast<std::int64_t>(r.snapshots.size());
    if (sign < 0) return;
    // A record's id, eligibility and creation time never change.
    if (r.eligibleForUndo && (!s.newestChangeAt || r.id > kept.newestChangeID)) {
        s.newestChangeAt = r.createdAt;
        kept.newestChangeID = r.id;
    }
    auto& newest = kept.newestIDs;
    if (std::find(newest.begin(), newest.end(), r.id) == newest.end()) {
        newest.insert(std::upper_bound(newest.begin(), newest.end(), r.id, std::greater<>()), r.id);
        if (newest.size() > kNewestKept) newest.pop_back();
    }
}

// The operations folder's identity and link count (one per record folder on most file
// systems), as one line.
std::string folderStamp(const fs::path& operations) {
    struct stat st {};
    if (::stat(operations.c_str(), &st) != 0) return "none";
    return std::to_string(st.st_dev) + " " + std::to_string(st.st_ino) + " " + std::to_string(st.st_nlink);
}

std::string idList(const std::vector<std::string>& ids) { return ids.empty() ? "-" : text::join(ids, " "); }

std::vector<std::string> idsOf(std::string_view line) {
    std::vector<std::string> out;
    if (line == "-") return out;
    for (const auto& id : text::split(line, " ")) out.emplace_back(id);
    return out;
}

std::string encodeKept(const KeptSummary& kept, const std::string& stamp) {
    const Summary& s = kept.counts;
    std::string text = std::string(kSummaryHeader) + "\n" + stamp + "\n";
    for (std::int64_t n : {s.committed, s.undone, s.rolledBack, s.prepared, s.snapshotCount, kept.others, kept.folders})
        text += std::to_string(n) + " ";
    text.back() = '\n';
    text += (s.newestChangeAt ? kept.newestChangeID + "\n" + *s.newestChangeAt : std::string("-\n-")) + "\n";
    text += idList(kept.newestIDs) + "\n" + idList(kept.unreadableIDs) + "\n";
    return text + SHA256Hex::hash(text) + "\n";
}

// The record folders the link count `stamp` names, or nothing where a folder's link count
// does not follow its subfolders (btrfs, or very large folders on ext4).
std::optional<std::int64_t> foldersOfStamp(const std::string& stamp) {
    const auto parts = text::split(stamp, " ");
    if (parts.size() != 3) return std::nullopt;
    const std::int64_t links = std::strtoll(std::string(parts[2]).c_str(), nullptr, 10);
    if (links < 2) return std::nullopt;
    return links - 2;
}

// The counts of a complete file whose stamp is `stamp`, when they add up.
bool decodeKept(const std::string& text, const std::string& stamp, KeptSummary& kept) {
    if (text.empty() || text.back() != '\n') return false;  // torn
    const auto lines = text::split(std::string_view(text).substr(0, text.size() - 1), "\n");
    if (lines.size() != 8 || lines[0] != kSummaryHeader || lines[1] != stamp) return false;
    const std::size_t digestAt = text.size() - lines[7].size() - 1;
    if (lines[7] != SHA256Hex::hash(std::string_view(text).substr(0, digestAt))) return false;
    std::istringstream numbers{std::string(lines[2])};
    Summary s;
    std::int64_t others = 0, folders = 0;
    if (!(numbers >> s.committed >> s.undone >> s.rolledBack >> s.prepared >> s.snapshotCount >> others >> folders))
        return false;
    if ((lines[3] == "-") != (lines[4] == "-")) return false;
    const auto newest = idsOf(lines[5]);
    const auto unreadable = idsOf(lines[6]);
    // The counts must add up to the folders counted, and those to the folders there.
    for (std::int64_t n : {s.committed, s.undone, s.rolledBack, s.prepared, s.snapshotCount, others})
        if (n < 0) return false;
    const std::int64_t readable = s.committed + s.undone + s.rolledBack + s.prepared + others;
    if (readable + static_cast<std::int64_t>(unreadable.size()) != folders) return false;
    if (s.snapshotCount < readable) return false;  // every record saves at least one path
    if (const auto there = foldersOfStamp(stamp); there && *there != folders) return false;
    if (lines[3] != "-") s.newestChangeAt = std::string(lines[4]);
    kept.counts = s;
    kept.newestChangeID = lines[3] == "-" ? std::string() : std::string(lines[3]);
    kept.others = others;
    kept.folders = folders;
    kept.newestIDs = newest;
    kept.unreadableIDs = unreadable;
    kept.known = true;
    return true;
}

// True when `folder` lists no entry but hidden ones (also when it can't be listed).
bool holdsNoRecordFolder(const fs::path& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return true;
    bool none = true;
    while (struct dirent* entry = ::readdir(dir))
        if (entry->d_name[0] != '.') {
            none = false;
            break;
        }
    ::closedir(dir);
    return none;
}

// The names in `folder` but hidden ones, newest first (record identifiers begin with their time);
// none when the folder cannot be read.
std::vector<std::string> namesNewestFirst(const fs::path& folder) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return names;
    while (struct dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (!name.empty() && name.front() != '.') names.push_back(std::move(name));
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end(), std::greater<>());
    return names;
}

}  // namespace

// ---------------------------------------------------------------- layout

FileBackupStore::FileBackupStore(const Environment& env, RecoveryGuard recoveryGuard, RestoreAnchor anchor)
    : env_(env), recoveryGuard_(std::move(recoveryGuard)), anchor_(std::move(anchor)) {}

fs::path FileBackupStore::root() const { return AgentSettings::stateDirectory(env_) / "file_backups"; }

fs::path FileBackupStore::userRoot(std::int64_t userID) const { return root() / "users" / std::to_string(userID); }

fs::path FileBackupStore::operationRoot(std::int64_t userID, const std::string& id) const {
    return userRoot(userID) / "operations" / id;
}

void FileBackupStore::ensureDirectory(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) throw fs::filesystem_error("could not create folder", folder, ec);
    if (::chmod(folder.c_str(), 0700) != 0)
        throw fs::filesystem_error("could not set permissions", folder,
                                   std::error_code(errno, std::system_category()));
}

void FileBackupStore::ensureRoot(std::int64_t userID) const {
    ensureDirectory(root());
    ensureDirectory(root() / "users");
    ensureDirectory(userRoot(userID));
    ensureDirectory(userRoot(userID) / "operations");
}

std::string FileBackupStore::operationID() const {
    auto micros = AgentDate::microsecondsSinceEpoch(env_.now());
    unsigned long long value = micros < 0 ? 0ULL : static_cast<unsigned long long>(micros);
    char digits[32];
    std::snprintf(digits, sizeof digits, "%020llu", value);
    return std::string(digits) + "-" + makeUuidLowercase();
}

std::string FileBackupStore::now() const { return AgentDate::isoString(env_.now()); }

// ---------------------------------------------------------------- records

void FileBackupStore::writeRecord(const Record& record, fileSync::FlushGroup* alongside) const {
    writeRecordImpl(record, alongside, true);
}

namespace {

// Replaces record.json through a scratch file. The record that was there is kept under a
// second name until the new one's folder entry is flushed: when that flush (or any step)
// fails, it is renamed back, so a failed write leaves the record as it was.
void replaceRecordFile(const fs::path& folder, const std::string& text, fileSync::FlushGroup* alongside) {
    const fs::path file = folder / "record.json";
    const fs::path previous = folder / kPreviousRecordName;
    (void)::unlink(previous.c_str());
    const bool keptPrevious = ::link(file.c_str(), previous.c_str()) == 0;
    try {
        atomicReplaceFile(file, folder / "record.json.partial", text, 0600, alongside);
    } catch (...) {
        if (keptPrevious && ::rename(previous.c_str(), file.c_str()) == 0) (void)fileSync::syncFolder(folder);
        throw;
    }
    if (keptPrevious) (void)::unlink(previous.c_str());
}

}  // namespace

void FileBackupStore::writeRecordImpl(const Record& record, fileSync::FlushGroup* alongside, bool clearMarker) const {
    std::string text = encodeRecordText(record);
    fs::path folder = operationRoot(record.userID, record.id);
    removeKeptSummary(record.userID, true);
    KeptSummary* kept = keptFor(record.userID);
    std::optional<Record> before;
    if (kept && kept->known) before = readRecord(record.userID, record.id);
    try {
        // A prepared record is findable by recovery before it is published.
        if (record.status == RecordStatus::prepared) markPending(record.userID, record.id);
        faultPoint("record.write");
        if (record.status != RecordStatus::prepared || !writeFirstRecord(folder, text)) {
            replaceRecordFile(folder, text, alongside);
            if (record.status != RecordStatus::prepared && clearMarker) clearPending(record.userID, record.id);
        }
    } catch (...) {
        if (kept) kept->known = false;  // whether the record changed is not known
        throw;
    }
    faultPoint("record.written");
    if (kept && kept->known) {
        if (before)
            countRecord(*kept, *before, -1);
        else
            ++kept->folders;
        countRecord(*kept, record, 1);
        kept->changed = true;
    }
}

void FileBackupStore::removeKeptSummary(std::int64_t userID, bool flush) const {
    KeptSummary* kept = keptFor(userID);
    if (kept && kept->removed) return;
    const fs::path operations = userRoot(userID) / "operations";
    const bool existed = ::unlink((operations / kSummaryName).c_str()) == 0;
    if (existed && flush) syncItem(operations);
    if (kept) kept->removed = true;
}

void FileBackupStore::loadKeptSummary(std::int64_t userID) const {
    KeptSummary* kept = keptFor(userID);
    if (!kept) return;
    const fs::path operations = userRoot(userID) / "operations";
    const int fd = ::open((operations / kSummaryName).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // A journal without records has nothing to count: its counts follow from here on.
        if (errno == ENOENT && holdsNoRecordFolder(operations)) kept->known = true;
        return;
    }
    std::string bytes;
    struct stat st {};
    const bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size < 16384 && readToEnd(fd, bytes) == 0;
    ::close(fd);
    if (ok) decodeKept(bytes, folderStamp(operations), *kept);
}

void FileBackupStore::storeKeptSummary(std::int64_t userID) const {
    KeptSummary* kept = keptFor(userID);
    if (!kept || !kept->known || !kept->changed || kept->unreadableIDs.size() > kUnreadableKept) return;
    const fs::path operations = userRoot(userID) / "operations";
    const fs::path scratch = operations / kSummaryScratchName;
    const std::string text = encodeKept(*kept, folderStamp(userRoot(userID) / "operations"));
    // Not flushed: a file lost to a crash is counted afresh.
    const int fd = ::open(scratch.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return;
    const bool written = fileSync::writeAll(fd, text);
    if (::close(fd) != 0 || !written || ::rename(scratch.c_str(), (operations / kSummaryName).c_str()) != 0)
        (void)::unlink(scratch.c_str());
}

// The first record of an operation is written in place: until it is complete and flushed no
// live path has been touched, and a torn record.json fails to decode, which recovery and
// the listings treat like a record never written. False when a record.json is already
// there (it is then replaced through a scratch copy).
bool FileBackupStore::writeFirstRecord(const fs::path& folder, std::string_view text) {
    const fs::path file = folder / "record.json";
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (errno == EEXIST) return false;
        throw fs::filesystem_error("could not create", file, std::error_code(errno, std::system_category()));
    }
    int error = fileSync::writeAll(fd, text) ? 0 : errno;
    if (error == 0) {
        // The record's bytes and its name in the folder: both are needed, in no order.
        fileSync::FlushGroup flushes;
        flushes.addDescriptor(fd, file);
        flushes.addFolder(folder);
        error = flushes.wait();
    }
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error != 0) throw fs::filesystem_error("could not write", file, std::error_code(error, std::system_category()));
    return true;
}

std::uint64_t FileBackupStore::recordReads() { return gRecordReads.load(std::memory_order_relaxed); }

std::optional<Record> FileBackupStore::readRecord(std::int64_t userID, const std::string& id) const {
    return loadRecord(userID, id).record;
}

FileBackupStore::LoadedRecord FileBackupStore::loadRecord(std::int64_t userID, const std::string& id) const {
    using State = LoadedRecord::State;
    if (id.empty() || id.front() == '.' || id.find('/') != std::string::npos) return {};
    gRecordReads.fetch_add(1, std::memory_order_relaxed);
    const fs::path file = userRoot(userID) / "operations" / id / "record.json";
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return {errno == ENOENT || errno == ENOTDIR ? State::missing : State::unreadable, std::nullopt};
    std::string bytes;
    struct stat st {};
    const bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && readToEnd(fd, bytes) == 0;
    ::close(fd);
    if (!ok) return {State::unreadable, std::nullopt};
    auto record = decodeRecordText(bytes);
    // A record must live in its own folder under its own user: its id and user decide
    // where restores read saved copies from.
    if (!record || record->id != id || record->userID != userID) return {State::unreadable, std::nullopt};
    return {State::readable, std::move(record)};
}

std::vector<std::string> FileBackupStore::recordIDs(std::int64_t userID) const {
    return namesNewestFirst(userRoot(userID) / "operations");
}

// ---------------------------------------------------------------- the pending index

fs::path FileBackupStore::pendingRoot(std::int64_t userID) const { return userRoot(userID) / "pending"; }

void FileBackupStore::ensurePendingIndex(std::int64_t userID) const {
    const fs::path index = pendingRoot(userID);
    if (itemKind(index) == SnapshotKind::directory) return;
    // A journal without records has an empty index; should the new folder's name not
    // survive a crash, the next call builds the index again from the records then written.
    if (recordIDs(userID).empty()) {
        ensureDirectory(index);
        return;
    }
    // Built once from a full scan (a journal written before the index existed), in a scratch
    // folder renamed into place, so a crash while building leaves no partial index.
    const fs::path building = userRoot(userID) / "pending.building";
    removeItem(building);
    ensureDirectory(building);
    for (const auto& record : allRecords(userID)) {
        if (record.status != RecordStatus::prepared) continue;
        const int fd = ::open((building / record.id).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0)
            throw fs::filesystem_error("could not create", building / record.id,
                                       std::error_code(errno, std::system_category()));
        ::close(fd);
    }
    syncItem(building);
    if (::rename(building.c_str(), index.c_str()) != 0)
        throw fs::filesystem_error("could not rename", building, index, std::error_code(errno, std::system_category()));
    syncItem(userRoot(userID));
}

void FileBackupStore::createPendingMarker(std::int64_t userID, const std::string& id,
                                          const std::optional<std::string>& usesUp,
                                          fileSync::FlushGroup* flushes) const {
    ensurePendingIndex(userID);
    const fs::path marker = pendingRoot(userID) / id;
    // An existing marker keeps what it names.
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | (usesUp ? O_TRUNC : 0);
    const int fd = ::open(marker.c_str(), flags, 0600);
    if (fd < 0) throw fs::filesystem_error("could not create", marker, std::error_code(errno, std::system_category()));
    if (!usesUp) {
        ::close(fd);
        return;
    }
    if (!fileSync::writeAll(fd, kMarkerPrefix + *usesUp + "\n")) {
        const int error = errno;
        ::close(fd);
        throw fs::filesystem_error("could not write", marker, std::error_code(error, std::system_category()));
    }
    if (flushes) {
        flushes->adoptDescriptor(fd, marker);
        return;
    }
    const int error = fileSync::syncDescriptor(fd, marker);
    ::close(fd);
    if (error != 0) throw fs::filesystem_error("could not flush", marker, std::error_code(error, std::system_category()));
}

void FileBackupStore::markPending(std::int64_t userID, const std::string& id) const {
    createPendingMarker(userID, id);
    // Only the marker's name matters, so its folder is what is flushed.
    syncItem(pendingRoot(userID));
}

std::optional<std::string> FileBackupStore::markedUsesUp(std::int64_t userID, const std::string& id) const {
    const int fd = ::open((pendingRoot(userID) / id).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string bytes;
    const bool ok = readToEnd(fd, bytes, 256) == 0;
    ::close(fd);
    const std::string prefix = kMarkerPrefix;
    if (!ok || bytes.size() <= prefix.size() + 1 || bytes.compare(0, prefix.size(), prefix) != 0 || bytes.back() != '\n')
        return std::nullopt;
    std::string other = bytes.substr(prefix.size(), bytes.size() - prefix.size() - 1);
    if (other.empty() || other.front() == '.' || other.find('/') != std::string::npos) return std::nullopt;
    return other;
}

bool FileBackupStore::dropMarkerDurably(std::int64_t userID, const std::string& id) const {
    const fs::path marker = pendingRoot(userID) / id;
    if (::unlink(marker.c_str()) != 0 && errno != ENOENT) return false;
    try {
        syncItem(pendingRoot(userID));
    } catch (...) {
        return false;
    }
    return true;
}

void FileBackupStore::clearPending(std::int64_t userID, const std::string& id) const {
    // A marker left behind (a crash right after the record was written) only makes the next
    // recovery read that one record again.
    (void)::unlink((pendingRoot(userID) / id).c_str());
}

std::vector<std::string> FileBackupStore::pendingIDs(std::int64_t userID) const {
    ensurePendingIndex(userID);
    return namesNewestFirst(pendingRoot(userID));
}

std::vector<Record> FileBackupStore::allRecords(std::int64_t userID) const {
    std::vector<Record> records;
    for (const auto& name : recordIDs(userID))
        if (auto record = readRecord(userID, name)) records.push_back(std::move(*record));
    std::stable_sort(records.begin(), records.end(), [](const Record& a, const Record& b) { return a.id > b.id; });
    return records;
}

Record FileBackupStore::update(const Record& record, RecordStatus status, const std::optional<std::string>& failure,
                               fileSync::FlushGroup* alongside) const {
    return updateImpl(record, status, failure, alongside, true);
}

Record FileBackupStore::updateImpl(const Record& record, RecordStatus status, const std::optional<std::string>& failure,
                                   fileSync::FlushGroup* alongside, bool clearMarker) const {
    Record copy = record;
    copy.status = status;
    copy.failure = failure;
    if (status == RecordStatus::committed || status == RecordStatus::rolledBack) copy.completedAt = now();
    if (status == RecordStatus::undone) copy.undoneAt = now();
    writeRecordImpl(copy, alongside, clearMarker);
    return copy;
}

SnapshotKind FileBackupStore::snapshotKind(const fs::path& path) { return itemKind(path); }

std::string FileBackupStore::sha256(const fs::path& path) { return sha256OfFile(path); }

void FileBackupStore::copyItemPreservingMetadata(const fs::path& source, const fs::path& destination,
                                                 SnapshotKind kind) {
    files::copyItemPreservingMetadata(source, destination, kind);
}

// ---------------------------------------------------------------- lock

void FileBackupStore::lockedErased(std::int64_t userID, const std::function<void()>& body) {
    if (tHoldsJournal) throw BackupError::unavailable(kNested);
    std::lock_guard<std::mutex> guard(processLock());
    tHoldsJournal = true;
    KeptSummary kept;
    kept.userID = userID;
    tKept = &kept;
    struct Release {
        ~Release() {
            tHoldsJournal = false;
            tKept = nullptr;
        }
    } release;
    try {
        ensureRoot(userID);
    } catch (const std::exception& e) {
        throw BackupError::unavailable(describeError(e));
    }
    fs::path lockPath = root() / "coordinator.lock";
    int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) throw BackupError::unavailable(kLockOpenFailure);
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        ::close(fd);
        throw BackupError::unavailable(kLockFailure);
    }
    struct Unlock {
        int fd;
        ~Unlock() {
            ::flock(fd, LOCK_UN);
            ::close(fd);
        }
    } unlock{fd};
    faultPoint("lock.acquired");
    loadKeptSummary(userID);
    struct Store {
        const FileBackupStore* store;
        std::int64_t userID;
        ~Store() {
            try {
                store->storeKeptSummary(userID);
            } catch (...) {
            }
        }
    } storeAfter{this, userID};
    body();
}

// ---------------------------------------------------------------- perform

void FileBackupStore::performErased(std::int64_t userID, const std::string& operation,
                                    const std::vector<fs::path>& paths, const std::function<void()>& body,
                                    const std::function<void()>* stage) {
    lockedErased(userID, [&] {
        recoverPrepared(userID);
        Record record = prepareMarked(userID, operation, paths, true, std::nullopt, std::nullopt, stage);
        faultPoint("perform.prepared");
        // The folder flushes that publish the body's renames wait for the commit: until it is
        // published the change does not count, so they are made beside the commit's own
        // scratch file, once per folder, and the commit is renamed into place after them all.
        fileSync::DeferredFolderFlushes changeFolders;
        try {
            fileSync::DeferredFolderFlushes::Collecting collecting(changeFolders);
            body();
        } catch (...) {
            std::exception_ptr bodyError = std::current_exception();
            rollBack(record, describe(bodyError), describe(bodyError));
            std::rethrow_exception(bodyError);
        }
        faultPoint("perform.body-done");
        try {
            fileSync::FlushGroup withCommit;
            changeFolders.startIn(withCommit);
            update(record, RecordStatus::committed, std::nullopt, &withCommit);
        } catch (...) {
            std::string commitError = describe(std::current_exception());
            rollBack(record, commitError, kCommitFailure + commitError);
            throw BackupError::unavailable(commitError);
        }
        faultPoint("perform.committed");
    });
}

std::vector<fs::path> FileBackupStore::canonicalPaths(const std::vector<fs::path>& paths) {
    std::vector<fs::path> out;
    std::vector<std::string> seen;
    for (const auto& p : paths) {
        fs::path canonical = standardizedPath(p.is_absolute() ? p : fs::absolute(p));
        std::string text = canonical.string();
        if (std::find(seen.begin(), seen.end(), text) != seen.end()) continue;
        seen.push_back(text);
        out.push_back(std::move(canonical));
    }
    return out;
}

bool FileBackupStore::isProtected(const fs::path& path) const {
    const std::string lexicalRoot = standardizedPath(root()).string();
    const std::string resolvedRoot = resolveSymlinks(standardizedPath(root())).string();
    const std::string lexical = standardizedPath(path).string();
    const std::string resolved = resolveSymlinks(standardizedPath(path)).string();
    for (const auto& r : {lexicalRoot, resolvedRoot})
        for (const auto& p : {lexical, resolved})
            if (isSameOrAncestor(p, r) || isSameOrAncestor(r, p)) return true;
    return false;
}

void FileBackupStore::validateTargets(const std::vector<fs::path>& paths) const {
    for (const auto& p : paths)
        if (isProtected(p)) throw BackupError::recursiveTarget(p.string());
}

Record FileBackupStore::prepare(std::int64_t userID, const std::string& operation, const std::vector<fs::path>& paths,
                                bool eligibleForUndo, const std::optional<std::string>& reversesOperation) const {
    return prepareMarked(userID, operation, paths, eligibleForUndo, reversesOperation, std::nullopt);
}

Record FileBackupStore::prepareMarked(std::int64_t userID, const std::string& operation,
                                      const std::vector<fs::path>& paths, bool eligibleForUndo,
                                      const std::optional<std::string>& reversesOperation,
                                      const std::optional<std::string>& usesUp,
                                      const std::function<void()>* stage) const {
    auto canonical = canonicalPaths(paths);
    if (canonical.empty()) throw BackupError::unavailable(kNoPaths);
    validateTargets(canonical);
    for (const auto& p : canonical)
        if (!text::isValidUtf8(p.string()))
            throw BackupError::unavailable("the path `" + text::sanitizeUtf8(p.string()) +
                                           "` is not valid UTF-8 text, so it cannot be recorded");
    for (const auto& p : canonical) refuseOverlongNames(p);
    const std::string id = operationID();
    const fs::path folder = operationRoot(userID, id);
    const auto discard = [&] {
        std::error_code ec;
        fs::remove_all(folder, ec);
        if (!ec) clearPending(userID, id);
    };
    try {
        // The record's marker in the pending index (made before the folder, so every folder a
        // stop leaves behind is indexed and removed by the next call), the new folder's entry
        // and each saved copy of a file flush while the copies are made and digested; all are
        // durable before the record is written.
        fileSync::FlushGroup entries;
        createPendingMarker(userID, id, usesUp, &entries);
        ensureDirectory(folder);
        removeKeptSummary(userID, false);  // made durable by the operations folder's flush below
        entries.addFolder(pendingRoot(userID));
        entries.addFolder(folder.parent_path());
        Record record;
        record.schemaVersion = 1;
        record.id = id;
        record.userID = userID;
        record.operation = operation;
        record.eligibleForUndo = eligibleForUndo;
        record.reversesOperationID = reversesOperation;
        record.status = RecordStatus::prepared;
        std::vector<std::size_t> filesToDigest;
        for (std::size_t n = 0; n < canonical.size(); ++n) {
            Snapshot s;
            s.path = canonical[n].string();
            const std::optional<ItemBeneath> live = existingLiveItem(anchor_, canonical[n]);
            s.kind = live ? itemKindAt(live->parent.fd(), live->name) : SnapshotKind::absent;
            if (s.kind != SnapshotKind::absent) {
                s.storedName = "snapshot-" + std::to_string(n);
                fs::path stored = folder / *s.storedName;
                copyItemAt(*live, openItemByPath(stored, false), s.kind, &entries);
                s.byteCount = itemSize(stored);
                if (s.kind == SnapshotKind::file) filesToDigest.push_back(n);
                faultPoint("prepare.copied");
            }
            record.snapshots.push_back(std::move(s));
        }
        // The caller's stage starts its own flushes beside the copies' (see performStaged).
        if (stage && *stage) {
            try {
                (*stage)();
            } catch (...) {
            }
        }
        // Each saved copy is digested from the page cache while its flush runs.
        for (const std::size_t n : filesToDigest)
            record.snapshots[n].sha256 = sha256(folder / *record.snapshots[n].storedName);
        fs::path unflushed;
        if (const int error = entries.wait(&unflushed))
            throw fs::filesystem_error("could not flush", unflushed, std::error_code(error, std::system_category()));
        faultPoint("prepare.entries-flushed");
        // The record is written in place and flushed with the operation folder, whose entries
        // name it and the saved copies; all before any live path changes.
        record.createdAt = now();
        const std::string text = encodeRecordText(record);
        faultPoint("record.write");
        bool first = false;
        try {
            first = writeFirstRecord(folder, text);
        } catch (...) {
            if (KeptSummary* kept = keptFor(userID)) kept->known = false;
            throw;
        }
        if (!first) {
            writeRecord(record);
        } else if (KeptSummary* kept = keptFor(userID); kept && kept->known) {
            ++kept->folders;
            countRecord(*kept, record, 1);
            kept->changed = true;
        }
        return record;
    } catch (const BackupError&) {
        discard();
        throw;
    } catch (const std::exception& e) {
        discard();
        throw BackupError::unavailable(describeError(e));
    }
}

// ---------------------------------------------------------------- restore

fs::path FileBackupStore::verifiedStoredItem(const Snapshot& snapshot, const Record& record) const {
    if (!snapshot.storedName || !isStoredName(*snapshot.storedName)) throw BackupError::corruptSnapshot(snapshot.path);
    fs::path stored = operationRoot(record.userID, record.id) / *snapshot.storedName;
    if (!itemExists(stored)) throw BackupError::corruptSnapshot(snapshot.path);
    if (!snapshot.sha256) return stored;
    if (sha256(stored) != *snapshot.sha256) throw BackupError::corruptSnapshot(snapshot.path);
    return stored;
}

namespace {

// The hidden name beside `live` through which a restore replaces it (the same name the
// tool's own writes use, which their records declare), and a second one for the rare
// replacement that needs the old item out of the way first.
std::string restoreScratchName(const ItemBeneath& live) { return scratchPathFor(live.path).filename().string(); }

ItemBeneath besideItem(const ItemBeneath& live, const std::string& name) {
    FolderHandle parent(::fcntl(live.parent.fd(), F_DUPFD_CLOEXEC, 0), live.parent.path());
    if (parent.fd() < 0)
        throw fs::filesystem_error("could not open folder", live.path.parent_path(),
                                   std::error_code(errno, std::system_category()));
    return ItemBeneath{std::move(parent), name, live.path.parent_path() / name};
}

[[noreturn]] void failRename(const ItemBeneath& from, const ItemBeneath& to, int error) {
    throw fs::filesystem_error("could not put back", from.path, to.path, std::error_code(error, std::system_category()));
}

}  // namespace

void FileBackupStore::putBack(const Snapshot& snapshot, const fs::path& saved) const {
    const ItemBeneath live = liveItem(anchor_, snapshot.path, true);
    const int dir = live.parent.fd();
    const ItemBeneath scratch = besideItem(live, restoreScratchName(live));
    // The copy is made and flushed under the hidden name, then takes the live item's place in
    // one rename: a reader of the folder sees the item before or after, never a part of it.
    removeItemAt(dir, scratch.name, scratch.path);
    copyItemAt(openItemByPath(saved, false), scratch, snapshot.kind);
    faultPoint("restore.scratch-copied");
    const SnapshotKind liveKind = itemKindAt(dir, live.name);
    if (liveKind == SnapshotKind::absent ||
        (liveKind != SnapshotKind::directory && snapshot.kind != SnapshotKind::directory)) {
        if (::renameat(dir, scratch.name.c_str(), dir, live.name.c_str()) != 0) failRename(scratch, live, errno);
        return;
    }
    // A folder on either side: the two are exchanged, and the old item, now under the hidden
    // name, is removed.
    if (::renameat2(dir, scratch.name.c_str(), dir, live.name.c_str(), RENAME_EXCHANGE) != 0) {
        const int error = errno;
        if (error != EINVAL && error != ENOSYS && error != EOPNOTSUPP) failRename(scratch, live, error);
        // No exchange on this file system: the old item is renamed away first.
        const ItemBeneath aside = besideItem(live, scratchPathFor(scratch.path).filename().string());
        removeItemAt(dir, aside.name, aside.path);
        if (::renameat(dir, live.name.c_str(), dir, aside.name.c_str()) != 0) failRename(live, aside, errno);
        if (::renameat(dir, scratch.name.c_str(), dir, live.name.c_str()) != 0) failRename(scratch, live, errno);
        faultPoint("restore.renamed");
        removeItemAt(dir, aside.name, aside.path);
        return;
    }
    faultPoint("restore.renamed");
    removeItemAt(dir, scratch.name, scratch.path);
}

void FileBackupStore::takeAway(const Snapshot& snapshot) const {
    const std::optional<ItemBeneath> live = existingLiveItem(anchor_, snapshot.path);
    if (!live) return;
    const int dir = live->parent.fd();
    const SnapshotKind kind = itemKindAt(dir, live->name);
    if (kind == SnapshotKind::absent) return;
    if (kind != SnapshotKind::directory) {
        removeItemAt(dir, live->name, live->path);
        return;
    }
    // A folder leaves in one rename; its content is removed under the hidden name.
    const ItemBeneath scratch = besideItem(*live, restoreScratchName(*live));
    removeItemAt(dir, scratch.name, scratch.path);
    if (::renameat(dir, live->name.c_str(), dir, scratch.name.c_str()) != 0) failRename(*live, scratch, errno);
    faultPoint("restore.renamed");
    removeItemAt(dir, scratch.name, scratch.path);
}

void FileBackupStore::restore(const Record& record) const {
    for (const auto& s : record.snapshots)
        if (isProtected(s.path)) throw BackupError::recursiveTarget(s.path);
    // 1. Verify every saved copy before any live path is touched.
    std::map<std::string, fs::path> saved;
    for (const auto& s : record.snapshots)
        if (s.kind != SnapshotKind::absent) saved[s.path] = verifiedStoredItem(s, record);
    // 2. Shallowest first, each path takes its saved state in one rename (or loses its item):
    // a folder put back brings what lay inside it, and deeper paths then get their own state.
    // A restore that stopped midway can be repeated from the start with the same result.
    std::vector<const Snapshot*> order;
    for (const auto& s : record.snapshots) order.push_back(&s);
    std::stable_sort(order.begin(), order.end(), [](const Snapshot* a, const Snapshot* b) {
        return characterCount(a->path) < characterCount(b->path);
    });
    for (const Snapshot* s : order) {
        if (s->kind == SnapshotKind::absent) {
            takeAway(*s);
            faultPoint("restore.taken-away");
            continue;
        }
        auto it = saved.find(s->path);
        if (it == saved.end()) throw BackupError::corruptSnapshot(s->path);
        putBack(*s, it->second);
        faultPoint("restore.put-back");
    }
    // Each folder whose entries changed is flushed once, all of them at the same time; the
    // restore counts only once they all are. (The put-back copies themselves were flushed.)
    fileSync::FlushGroup folders;
    std::set<std::string> flushed;
    for (const Snapshot* s : order) {
        fs::path parent = fs::path(s->path).parent_path();
        if (flushed.insert(parent.string()).second && itemKind(parent) == SnapshotKind::directory)
            folders.addFolder(parent);
    }
    fs::path unflushed;
    if (const int error = folders.wait(&unflushed); error != 0 && error != ENOENT)
        throw fs::filesystem_error("could not flush", unflushed, std::error_code(error, std::system_category()));
}

void FileBackupStore::rollBack(const Record& record, const std::string& failure, const std::string& reason) const {
    try {
        restore(record);
    } catch (...) {
        throw BackupError::rollbackFailed(failure, describe(std::current_exception()));
    }
    try {
        update(record, RecordStatus::rolledBack, reason);
    } catch (...) {
    }
}

void FileBackupStore::recoverPrepared(std::int64_t userID) const {
    std::vector<std::string> pending;
    try {
        pending = pendingIDs(userID);
    } catch (const std::exception& e) {
        throw BackupError::unavailable(describeError(e));
    }
    using State = LoadedRecord::State;
    for (const auto& id : pending) {
        LoadedRecord loaded = loadRecord(userID, id);
        if (loaded.state != State::readable) {
            // Never published: the call stopped while it made the folder, the saved copies or
            // the first record (written in place, so it may be torn), before any live path
            // changed. A published record.json is only ever replaced whole.
            std::error_code ec;
            fs::remove_all(operationRoot(userID, id), ec);
            if (!ec) clearPending(userID, id);
            continue;
        }
        const Record& record = *loaded.record;
        if (record.status != RecordStatus::prepared) {
            // Committed: an undo's or a redo's commit whose record to use up may still need
            // its mark.
            try {
                if (record.status == RecordStatus::committed)
                    if (const auto usesUp = markedUsesUp(userID, id)) {
                        const LoadedRecord other = loadRecord(userID, *usesUp);
                        if (other.record && other.record->status == RecordStatus::committed)
                            update(*other.record, RecordStatus::undone, std::nullopt);
                    }
            } catch (...) {
                throw BackupError::rollbackFailed(kInterrupted, describe(std::current_exception()));
            }
            clearPending(userID, id);
            continue;
        }
        bool allowed = std::all_of(record.snapshots.begin(), record.snapshots.end(), [&](const Snapshot& s) {
            return !isProtected(s.path) && (!recoveryGuard_ || recoveryGuard_(fs::path(s.path)));
        });
        if (!allowed) continue;
        try {
            restore(record);
            update(record, RecordStatus::rolledBack, std::string(kRecoveredFailure));
        } catch (...) {
            throw BackupError::rollbackFailed(kInterrupted, describe(std::current_exception()));
        }
    }
}

void FileBackupStore::walkNewestFirst(std::int64_t userID, const std::function<bool(const Record&)>& visit) const {
    for (const auto& id : recordIDs(userID)) {
        const LoadedRecord loaded = loadRecord(userID, id);
        if (loaded.state == LoadedRecord::State::missing) continue;
        if (loaded.state == LoadedRecord::State::unreadable) throw BackupError::unreadableRecord();
        if (!visit(*loaded.record)) return;
    }
}

// ---------------------------------------------------------------- undo, redo, summary

void FileBackupStore::commitAndUseUp(const Record& done, const Record& usedUp, const std::function<void()>& step) {
    Record committed;
    try {
        step();
        // The one step that makes the change count: the marker written with `done` names
        // `usedUp`, so a stop after this rename is completed by the next call.
        committed = updateImpl(done, RecordStatus::committed, std::nullopt, nullptr, false);
    } catch (...) {
        std::exception_ptr stepError = std::current_exception();
        rollBack(done, describe(stepError), describe(stepError));
        std::rethrow_exception(stepError);
    }
    faultPoint("use-up.committed");
    try {
        update(usedUp, RecordStatus::undone, std::nullopt);
    } catch (...) {
        std::exception_ptr markError = std::current_exception();
        const std::string failure = describe(markError);
        // The commit is withdrawn before the live paths go back, so that no later call
        // completes it over them: marked rolled back, or else its marker dropped.
        bool withdrawn = false;
        try {
            updateImpl(committed, RecordStatus::rolledBack, failure, nullptr, true);
            withdrawn = true;
        } catch (...) {
        }
        if (!withdrawn && !dropMarkerDurably(done.userID, done.id))
            throw BackupError::rollbackFailed(failure, "the finished step could not be withdrawn, so it stays done");
        try {
            restore(committed);
        } catch (...) {
            throw BackupError::rollbackFailed(failure, describe(std::current_exception()));
        }
        std::rethrow_exception(markError);
    }
    clearPending(done.userID, done.id);
}

UndoResult FileBackupStore::undo(std::int64_t userID, const std::optional<fs::path>& path,
                                 const RestoreTest& canRestore) {
    return withExclusiveLock(userID, [&]() -> UndoResult {
        recoverPrepared(userID);
        std::optional<std::string> filter;
        if (path) filter = standardizedPath(*path).string();
        // Records are read newest first only until the one to undo is found.
        std::optional<Record> found;
        walkNewestFirst(userID, [&](const Record& r) {
            if (r.status != RecordStatus::committed || !r.eligibleForUndo) return true;
            if (!hasSnapshotOf(r, filter)) return true;
            if (!canRestore || !canRestore(livePaths(r))) return true;
            found = r;
            return false;
        });
        if (!found) throw BackupError::unauthorizedUndo();
        const Record& target = *found;
        const Record safety =
            prepareMarked(userID, "undo_safety:" + target.operation, livePaths(target), false, target.id, target.id);
        commitAndUseUp(safety, target, [&] { restore(target); });
        return undoResult(target, target);
    });
}

UndoResult FileBackupStore::redo(std::int64_t userID, const std::optional<fs::path>& path,
                                 const RestoreTest& canRestore) {
    return withExclusiveLock(userID, [&]() -> UndoResult {
        recoverPrepared(userID);
        std::optional<std::string> filter;
        if (path) filter = standardizedPath(*path).string();
        // Undone changes are redone in the reverse order of their undo: the newest safety
        // record not yet used up names the change undone last.
        std::optional<Record> found;
        std::optional<Record> safetyRecord;
        walkNewestFirst(userID, [&](const Record& r) {
            if (r.status != RecordStatus::committed || r.eligibleForUndo || !r.reversesOperationID) return true;
            const LoadedRecord target = loadRecord(userID, *r.reversesOperationID);
            if (target.state == LoadedRecord::State::unreadable) throw BackupError::unreadableRecord();
            if (!target.record) return true;
            const Record& t = *target.record;
            if (t.status != RecordStatus::undone || !t.eligibleForUndo) return true;
            if (!hasSnapshotOf(t, filter)) return true;
            if (!canRestore || !canRestore(livePaths(t))) return true;
            found = t;
            safetyRecord = r;
            return false;
        });
        if (!found) throw BackupError::unauthorizedUndo();
        const Record& target = *found;
        const Record& safety = *safetyRecord;
        const Record redoRecord =
            prepareMarked(userID, "redo:" + target.operation, livePaths(target), true, std::nullopt, safety.id);
        commitAndUseUp(redoRecord, safety, [&] { restore(safety); });
        return undoResult(redoRecord, target);
    });
}

Summary FileBackupStore::countEveryRecord(std::int64_t userID) const {
    KeptSummary counted;
    counted.userID = userID;
    for (const auto& id : recordIDs(userID)) {
        const LoadedRecord loaded = loadRecord(userID, id);
        if (loaded.state == LoadedRecord::State::missing) {
            // A folder left without a record.json holds nothing any record names.
            const fs::path folder = operationRoot(userID, id);
            if (itemKind(folder) == SnapshotKind::directory) {
                std::error_code ec;
                fs::remove_all(folder, ec);
            }
            continue;
        }
        ++counted.folders;
        if (loaded.state == LoadedRecord::State::unreadable)
            counted.unreadableIDs.push_back(id);
        else
            countRecord(counted, *loaded.record, 1);
    }
    if (KeptSummary* kept = keptFor(userID)) {
        counted.removed = kept->removed;
        *kept = counted;
        kept->known = kept->changed = true;
    }
    return counted.counts;
}

Summary FileBackupStore::summary(std::int64_t userID) {
    return withExclusiveLock(userID, [&]() -> Summary {
        recoverPrepared(userID);
        KeptSummary* kept = keptFor(userID);
        // The kept counts answer while the newest records they name can still be read and the
        // unreadable ones they name still can't.
        const auto readable = [&](const std::string& id) {
            return loadRecord(userID, id).state == LoadedRecord::State::readable;
        };
        const bool usable = kept && kept->known && std::all_of(kept->newestIDs.begin(), kept->newestIDs.end(), readable) &&
                            std::none_of(kept->unreadableIDs.begin(), kept->unreadableIDs.end(), readable);
        Summary s = usable ? kept->counts : countEveryRecord(userID);
        if (!kept) return s;
        kept->changed = true;  // stored again when the lock is given back, also when it was not there
        for (const auto& id : kept->unreadableIDs)
            s.unreadableRecords.push_back((operationRoot(userID, id) / "record.json").string());
        return s;
    });
}

}  // namespace zorvy::files
