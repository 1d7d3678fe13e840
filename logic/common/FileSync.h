#pragma once
// The one way the project flushes written files to the disk. A replacement is durable when
// the new file's data is flushed before the rename that publishes it (syncDescriptor on
// the open file) and its folder is flushed after the rename (syncFolder), so the new name
// survives a crash too.
//
// Tests watch every flush through a ScopedSyncObserver and fail one through a
// ScopedSyncFailure.
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

namespace zorvy::fileSync {

struct SyncEvent {
    enum class Kind { file, folder };
    Kind kind;
    // The path the caller named for the flushed file or folder.
    std::filesystem::path path;
};

// Flushes the open descriptor `fd` (a file or a folder) whose path is `path`. Returns 0, or
// the errno value of the failed flush. The event's kind is the descriptor's: a folder
// descriptor counts as a folder flush.
int syncDescriptor(int fd, const std::filesystem::path& path);

// Writes all of `bytes` to `fd`, retrying after EINTR. False on failure, with errno set.
bool writeAll(int fd, std::string_view bytes);

// Replaces `path` with `bytes` durably: a temporary file `tempPrefix` + six random characters
// in the same folder (created 0600, exclusively), written, flushed, renamed over `path`, then
// the folder flushed. Returns 0, or the errno value of the failed step; on a failure (the
// folder's flush after the rename included) the temporary file is gone and `path` is as it
// was: the file it replaced is put back, or a file it created removed.
int replaceFile(const std::filesystem::path& path, std::string_view bytes, const std::string& tempPrefix);

// Opens `folder` read-only and flushes its entries. Returns 0, or the errno value of the
// failed open or flush.
int syncFolder(const std::filesystem::path& folder);

// Flushes that need no order among themselves, run at the same time: each one added starts
// at once on a thread of its own (on the caller's thread when no thread can be started, or
// when kMaxFlushThreads of the group's threads have not been waited for yet), so
// a journalling file system serves flushes waiting together with one commit. Each flush is
// still a full flush of its own file or folder; nothing is durable through the group until
// wait() has returned 0. A folder that can't be flushed (EINVAL) has nothing to flush and
// counts as flushed. Reports reach the observer from wait(), in the order added.
class FlushGroup {
public:
    static constexpr std::size_t kMaxFlushThreads = 16;

    FlushGroup();
    // Waits for every flush still running; their outcome is lost.
    ~FlushGroup();
    FlushGroup(const FlushGroup&) = delete;
    FlushGroup& operator=(const FlushGroup&) = delete;

    // Flushes the open descriptor `fd` named `path`; `fd` must stay open until wait() returns.
    void addDescriptor(int fd, const std::filesystem::path& path);
    // Opens `folder` read-only now and flushes its entries.
    void addFolder(const std::filesystem::path& folder);
    // Flushes the open descriptor `fd` named `path` and closes it once flushed (also when the
    // group is left without waiting).
    void adoptDescriptor(int fd, const std::filesystem::path& path);
    // Waits for every flush added; returns 0, or the errno value of the first one (in the
    // order added) whose open or flush failed, and then names its path in `failed` when given.
    int wait(std::filesystem::path* failed = nullptr);

private:
    struct Item;
    void start(std::unique_ptr<Item> item);
    std::vector<std::unique_ptr<Item>> items_;
};

// Folder flushes kept for later. While a Collecting scope over it is open on a thread, every
// folder flush made through syncFolderOrDefer (and file flush through syncFileOrDefer) on
// that thread is not run but kept (the item stays open, one entry per item however often it
// is named), until its owner starts them all in a FlushGroup beside flushes of its own. The
// backup journal keeps a change's folder flushes for its commit: the change counts only once
// the commit is published, and the commit is published only after these flushes have
// returned.
class DeferredFolderFlushes {
public:
    DeferredFolderFlushes();
    // Closes every folder still kept; those flushes are dropped.
    ~DeferredFolderFlushes();
    DeferredFolderFlushes(const DeferredFolderFlushes&) = delete;
    DeferredFolderFlushes& operator=(const DeferredFolderFlushes&) = delete;

    class Collecting {
    public:
        explicit Collecting(DeferredFolderFlushes& into);
        ~Collecting();
        Collecting(const Collecting&) = delete;
        Collecting& operator=(const Collecting&) = delete;

    private:
        DeferredFolderFlushes* previous_;
    };

    // How many folders are kept.
    std::size_t size() const { return kept_.size(); }
    // Starts every kept flush in `group`, which closes the folders once they are flushed;
    // nothing stays kept.
    void startIn(FlushGroup& group);

private:
    friend int syncFolderOrDefer(int fd, const std::filesystem::path& path);
    friend int syncFileOrDefer(int fd, const std::filesystem::path& path);
    struct Kept {
        int fd;  // the set's own descriptor
        dev_t device;
        ino_t inode;
        std::filesystem::path path;
    };
    std::vector<Kept> kept_;
};

// Flushes the open folder descriptor `fd` named `path` now, as syncDescriptor does, or, while
// a DeferredFolderFlushes collects on this thread, keeps a descriptor of its own for it and
// returns 0 (also when it can't keep one: it then flushes now).
int syncFolderOrDefer(int fd, const std::filesystem::path& path);
// The same for the open file `fd` named `path`: a file linked into a folder after its bytes
// were flushed, whose new link count is then made durable beside the folder's flush.
int syncFileOrDefer(int fd, const std::filesystem::path& path);

// While one exists, every successful flush above is reported to `observer` after it
// happened, on the flushing thread. One observer at a time (a second replaces the first
// until it ends); for tests.
class ScopedSyncObserver {
public:
    explicit ScopedSyncObserver(std::function<void(const SyncEvent&)> observer);
    ~ScopedSyncObserver();
    ScopedSyncObserver(const ScopedSyncObserver&) = delete;
    ScopedSyncObserver& operator=(const ScopedSyncObserver&) = delete;
};

// While one exists, every flush above first asks `failure`, on the flushing thread, with the
// event it would report; a value other than 0 is the errno value the flush then fails with,
// without flushing. One at a time; for tests.
class ScopedSyncFailure {
public:
    explicit ScopedSyncFailure(std::function<int(const SyncEvent&)> failure);
    ~ScopedSyncFailure();
    ScopedSyncFailure(const ScopedSyncFailure&) = delete;
    ScopedSyncFailure& operator=(const ScopedSyncFailure&) = delete;
};

}  // namespace zorvy::fileSync
