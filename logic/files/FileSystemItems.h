#pragma once
// Low-level operations on file-system items used by the backup journal and the file tool's
// steps. No operation follows a symbolic link it meets; special files (pipes, sockets,
// devices) are recreated, never opened. Failures throw std::filesystem::filesystem_error
// carrying the system's error code and the path.
//
// Items inside an allowed root are reached through a descriptor of their parent folder,
// opened from the root without leaving it (`openItemBeneath`), and changed with *at()
// calls on that descriptor: a folder swapped for a link after a path was checked can't
// redirect a change outside the root. The path-based operations open the parent folder by
// its path and are meant for the journal's own files.
#include "files/BackupRecord.h"
#include "common/FileSync.h"

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace zorvy::files {

// ---- Folder descriptors

// An open folder descriptor (O_RDONLY | O_DIRECTORY), closed when the handle goes away.
class FolderHandle {
public:
    FolderHandle() = default;
    FolderHandle(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
    ~FolderHandle();
    FolderHandle(FolderHandle&& other) noexcept;
    FolderHandle& operator=(FolderHandle&& other) noexcept;
    FolderHandle(const FolderHandle&) = delete;
    FolderHandle& operator=(const FolderHandle&) = delete;

    int fd() const { return fd_; }
    // The location the folder was opened for, for messages.
    const std::filesystem::path& path() const { return path_; }

private:
    int fd_ = -1;
    std::filesystem::path path_;
};

// One item reached through its parent folder's descriptor: operations act on `name` inside
// `parent` and never follow a link at `name`.
struct ItemBeneath {
    FolderHandle parent;
    std::string name;
    std::filesystem::path path;  // the standardised location, for messages
};

// The folder `folder` (the root itself or a location lexically below it), opened from
// `root` without leaving it: openat2 with RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS where the
// kernel has it, else a walk of O_NOFOLLOW | O_DIRECTORY opens that reads each link and
// follows it by hand. Either way a relative link that stays inside the root is followed,
// while an absolute link, a link climbing out of the root or a `folder` outside it fails
// with EXDEV, and more than 40 links with ELOOP. With `createMissing`, missing folders below
// the root are made on the way (mode 0777 less the umask), never at a link's target.
FolderHandle openFolderBeneath(const std::filesystem::path& root, const std::filesystem::path& folder,
                               bool createMissing);
// The item at `location` below `root`, its parent opened with openFolderBeneath. The root
// itself is reached through its own parent, opened by path.
ItemBeneath openItemBeneath(const std::filesystem::path& root, const std::filesystem::path& location,
                            bool createParents);
// The item at `location`, its parent folder opened by path (links on the way followed);
// with `createParents` the missing parent folders are made first.
ItemBeneath openItemByPath(const std::filesystem::path& location, bool createParents);
// The item at `location` below `root` (the root itself included), opened for reading: its
// parent through openFolderBeneath, then its own name with O_NOFOLLOW | O_NONBLOCK, so a
// link swapped in on the way after the path was checked can't lead a read out of the root
// (EXDEV or ELOOP on the way, ELOOP at the name itself). The descriptor is whatever opened
// (a folder, a regular file, a pipe that never blocks the open): callers check it with fstat.
FolderHandle openForReadingBeneath(const std::filesystem::path& root, const std::filesystem::path& location);

// A private copy of one item for readers that take a path (the PDF, Office and image
// readers): a regular file, or a folder with its regular files and subfolders (links and
// special files left out), read through the descriptor of its parent and copied into a new
// 0700 folder below the system's temporary folder under the item's own name. Anything else
// fails with EINVAL. The copy is removed when the value goes away.
class StagedCopy {
public:
    explicit StagedCopy(const ItemBeneath& item);
    ~StagedCopy();
    StagedCopy(const StagedCopy&) = delete;
    StagedCopy& operator=(const StagedCopy&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // `message` with the copy's path replaced by `shown`, so a reader's error names the
    // user's file.
    std::string shownAs(std::string message, const std::filesystem::path& shown) const;

private:
    std::filesystem::path folder_;
    std::filesystem::path path_;
};

// Runs `reader` on a StagedCopy of `item` and returns what it returns. An error whose
// message names the copy is thrown again as ToolContractError naming `item.path` instead;
// any other error passes unchanged.
std::string readThroughCopy(const ItemBeneath& item,
                            const std::function<std::string(const std::filesystem::path&)>& reader);

// Makes openFolderBeneath use the O_NOFOLLOW walk even where openat2 exists (tests only;
// set while no file work runs on other threads).
void useComponentWalkForTesting(bool on);

// What is at `name` in the folder `dirfd`, without following a link; absent when its
// attributes can't be read. Never fails.
SnapshotKind itemKindAt(int dirfd, const std::string& name);
// Removes the item (a folder with everything below it) without following links; nothing
// there is no error. `shown` names the item in errors.
void removeItemAt(int dirfd, const std::string& name, const std::filesystem::path& shown);
// copyItemPreservingMetadata between two folder descriptors; the destination name must be
// free. On failure whatever the attempt left at the destination is removed. With `flushes`,
// a regular file's flush is started there instead of waited for: the copy is durable only
// once the group's wait() has returned 0.
void copyItemAt(const ItemBeneath& source, const ItemBeneath& destination, SnapshotKind kind,
                fileSync::FlushGroup* flushes = nullptr);
// atomicReplaceFile and atomicAppendFile on an item reached through its folder; the scratch
// file `scratchName` lies in the same folder.
void atomicReplaceFileAt(const ItemBeneath& target, const std::string& scratchName, std::string_view bytes,
                         std::optional<mode_t> mode = std::nullopt, fileSync::FlushGroup* alongside = nullptr);
void atomicAppendFileAt(const ItemBeneath& target, const std::string& scratchName, std::string_view suffix);

// A replacement's new bytes written ahead: an unnamed file (O_TMPFILE) in the target's
// folder, given the mode and owner the replacement would give it, its flush started at once
// on a thread of its own. Nothing anyone can see changes until atomicReplaceFileAt links it
// under the scratch name and renames it over the target, and a file never linked is freed
// by the file system, also after a crash. Holds nothing when the folder can't hold such a
// file (no O_TMPFILE there, a folder still to be made, a failed write): the replacement
// then writes the bytes itself.
class StagedFile {
public:
    StagedFile() = default;
    ~StagedFile();
    StagedFile(StagedFile&& other) noexcept;
    StagedFile& operator=(StagedFile&& other) noexcept;
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    bool holdsBytes() const { return fd_ >= 0; }

private:
    friend StagedFile stageFileAt(const ItemBeneath& target, const std::string& scratchName, std::string_view bytes);
    friend void atomicReplaceFileAt(const ItemBeneath& target, const std::string& scratchName, std::string_view bytes,
                                    StagedFile& staged);
    void drop();

    int fd_ = -1;
    std::size_t size_ = 0;
    mode_t mode_ = 0;
    bool owned_ = false;  // given the target's owner
    uid_t uid_ = 0;
    gid_t gid_ = 0;
    std::unique_ptr<fileSync::FlushGroup> flush_;
};

// `bytes` staged for a replacement of `target` through `scratchName` (see StagedFile), the
// name under which its flush is reported; never fails.
StagedFile stageFileAt(const ItemBeneath& target, const std::string& scratchName, std::string_view bytes);
// atomicReplaceFileAt with the bytes `staged` holds (staged for this target and these
// `bytes`): once its flush has returned it is linked under `scratchName` and renamed over
// the target, so the replacement makes no flush wait of its own; the folder flush, and the
// file's own for its new link, are kept like the folder flush of a replacement. An empty
// `staged`, or one that can't be linked there, is replaced as atomicReplaceFileAt does.
// `staged` is empty afterwards.
void atomicReplaceFileAt(const ItemBeneath& target, const std::string& scratchName, std::string_view bytes,
                         StagedFile& staged);
// The bytes of a regular file reached through its folder (a link, pipe or device is an
// error, never opened for reading).
std::string readFileAt(const ItemBeneath& file);
// Every byte left to read from the open descriptor `fd`; a failed read names `shown`.
std::string readAllOf(int fd, const std::filesystem::path& shown);

// ---- Items by path

// What is at `path` now, without following a final symbolic link; absent when its
// attributes can't be read. Never fails.
SnapshotKind itemKind(const std::filesystem::path& path);
// True when anything is at `path`, a dangling symbolic link included.
bool itemExists(const std::filesystem::path& path);
// The size of the item's own entry (lstat), or nothing when unreadable.
std::optional<std::int64_t> itemSize(const std::filesystem::path& path);

// Copies the item at `source` (of kind `kind`) to `destination`, which must not exist:
// regular files as a copy-on-write clone where the file system offers one, else by bytes;
// folders with their whole tree; symbolic links as links; other items recreated with
// mknod. Mode, times, extended attributes and (where permitted) owner are kept. Copied
// regular files and folders are flushed to stable storage.
void copyItemPreservingMetadata(const std::filesystem::path& source, const std::filesystem::path& destination,
                                SnapshotKind kind);

// Removes the item and, for a folder, everything below it; never follows links. Nothing
// there is no error.
void removeItem(const std::filesystem::path& path);

// Creates `folder` and its missing parents; throws filesystem_error ("could not create folder").
void createFolders(const std::filesystem::path& folder);

// SHA-256 of the file's bytes as 64 lowercase hex digits, read in pieces of 1 MiB.
std::string sha256OfFile(const std::filesystem::path& path);

// Flushes the item (file or folder) to stable storage.
void syncItem(const std::filesystem::path& path);

// The mode a new file gets from open(2) with 0666 under the process's umask.
mode_t defaultNewFileMode();

// Writes `bytes` to `scratch` (removed first when present), flushes it, gives it `mode`
// (or, when none, the target's current mode, or the default for a new file), renames it
// over `target` in one step and flushes the folder. The target is always either the old or
// the new file. `scratch` must lie in the target's folder. Flushes already started in
// `alongside` are waited for with the scratch file's, so the rename follows all of them (a
// failed one fails the replacement, which then leaves the target as it was).
// The folder flush after the rename is kept for later while a
// fileSync::DeferredFolderFlushes collects on this thread.
void atomicReplaceFile(const std::filesystem::path& target, const std::filesystem::path& scratch,
                       std::string_view bytes, std::optional<mode_t> mode = std::nullopt,
                       fileSync::FlushGroup* alongside = nullptr);

// Like atomicReplaceFile, but the new content is the target's current bytes (copied, not
// loaded whole) followed by `suffix`.
void atomicAppendFile(const std::filesystem::path& target, const std::filesystem::path& scratch,
                      std::string_view suffix);

// The absolute form of a path with every symbolic link resolved on its longest existing
// prefix (like realpath); the part after the first missing component is appended as
// written. "." and empty components are dropped and ".." steps back from what has been
// resolved so far, as the kernel does ("link/.." is the folder above the link's target).
// A new name below a linked folder therefore lands where the link points. More than 40
// links on the way (the kernel's limit) stop the resolution at the link where it gave up
// and set `tooManyLinks` when given. Never fails.
std::filesystem::path resolveSymlinks(const std::filesystem::path& path, bool* tooManyLinks = nullptr);

// The scratch name the file tool's atomic writes use beside `target`: a hidden name in the
// same folder, the same for every write to that target.
std::filesystem::path scratchPathFor(const std::filesystem::path& target);

// The description of an error for users and records: a filesystem_error's message, or
// what() of any other exception.
std::string describeError(const std::exception& error);

}  // namespace zorvy::files
