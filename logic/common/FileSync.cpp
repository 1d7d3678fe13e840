/*
 * Flushes files and folders to disk with fsync: at once, in parallel through a FlushGroup, or
 * later through a set that collects per thread. Each flush first asks the injected failure for an
 * error, then runs flush(), and a success is reported to the observer; a group holds its reports
 * back until wait(). The two test hooks sit in process-wide slots behind one lock, while the
 * collecting target is thread-local. A kept flush runs only after startIn() hands it to a group.
 */
#include "common/FileSync.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <utility>
#include <unistd.h>

namespace zorvy::fileSync {

namespace {

using Observer = std::function<void(const SyncEvent&)>;

// Guards both hook slots, the observer's and the failure's. As a function-local static it is built
// on first use, so no static initialisation order matters.
std::mutex& observerLock() {
    static std::mutex m;
    return m;
}
std::shared_ptr<Observer>& currentObserver() {
    static std::shared_ptr<Observer> observer;
    return observer;
}

void report(SyncEvent::Kind kind, const std::filesystem::path& path) {
    // The shared pointer is copied under the lock and called outside it, so the observer may
    // itself flush or swap hooks without deadlock, and stays alive if its scope ends meanwhile.
    std::shared_ptr<Observer> observer;
    {
        std::lock_guard<std::mutex> guard(observerLock());
        observer = currentObserver();
    }
    if (observer) (*observer)(SyncEvent{kind, path});
}

using Failure = std::function<int(const SyncEvent&)>;

std::shared_ptr<Failure>& currentFailure() {
    static std::shared_ptr<Failure> failure;
    return failure;
}

// The errno value a test has a flush fail with, or 0.
int injectedFailure(SyncEvent::Kind kind, const std::filesystem::path& path) {
    // Workers of a FlushGroup come through here too, so the function may be called from several
    // threads at once; the lock covers only the copy.
    std::shared_ptr<Failure> failure;
    {
        std::lock_guard<std::mutex> guard(observerLock());
        failure = currentFailure();
    }
    return failure ? (*failure)(SyncEvent{kind, path}) : 0;
}

// A descriptor that fstat refuses counts as a file; the flush that follows then gives the error.
bool isFolder(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
}

// Only EINTR is retried; another error is returned at once, read from errno before a further call
// can overwrite it.
int flush(int fd) {
    int rc;
    do {
        rc = ::fsync(fd);
    } while (rc != 0 && errno == EINTR);
    return rc == 0 ? 0 : errno;
}

}  // namespace

int syncDescriptor(int fd, const std::filesystem::path& path) {
    const SyncEvent::Kind kind = isFolder(fd) ? SyncEvent::Kind::folder : SyncEvent::Kind::file;
    if (int error = injectedFailure(kind, path)) return error;
    if (int error = flush(fd)) return error;
    report(kind, path);
    return 0;
}

// A write may take fewer bytes than asked. With 10 bytes and a first write of 4, done becomes 4
// and the next call offers the remaining 6. Empty input succeeds without a write.
bool writeAll(int fd, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

int replaceFile(const std::filesystem::path& path, std::string_view bytes, const std::string& tempPrefix) {
    const std::filesystem::path folder = path.parent_path();
    std::string temp = (folder / (tempPrefix + "XXXXXX")).string();
    // mkostemp fills in the six X characters in place, so from here on temp holds the real name
    // that the unlink and rename below need.
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return errno;
    const auto fail = [&](int error) {
        ::unlink(temp.c_str());
        return error;
    };
    if (!writeAll(fd, bytes)) {
        // Saved before close and unlink, either of which may change errno.
        const int error = errno;
        ::close(fd);
        return fail(error);
    }
    if (const int error = syncDescriptor(fd, temp); error != 0) {
        ::close(fd);
        return fail(error);
    }
    // Some file systems report a delayed write error only at close, so the result is checked while
    // the old file is still in place.
    if (::close(fd) != 0) return fail(errno);
    // The file that was there stays reachable under a second name until the new one's entry
    // is flushed: when that flush fails it is put back, so the caller is never told of a
    // failure over a file that changed.
    const std::string previous = temp + ".previous";
    // A hard link keeps the old content reachable without copying it: the rename below moves only
    // the name in path, not this second one.
    const bool keptPrevious = ::link(path.c_str(), previous.c_str()) == 0;
    // Only ENOENT shows that nothing stood at path, so only then may the rollback remove what is
    // there. It must be read before another call changes errno.
    const bool hadNone = !keptPrevious && errno == ENOENT;
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        const int error = errno;
        if (keptPrevious) ::unlink(previous.c_str());
        return fail(error);
    }
    // EINVAL means that the folder can't be flushed at all, which counts as success here, as it
    // does in a group. Another error undoes the rename, and the second folder flush tries to make
    // that undo durable; its own result is dropped so the caller gets the first error.
    if (const int error = syncFolder(folder); error != 0 && error != EINVAL) {
        if (keptPrevious)
            (void)::rename(previous.c_str(), path.c_str());
        else if (hadNone)
            (void)::unlink(path.c_str());
        (void)syncFolder(folder);
        return error;
    }
    if (keptPrevious) ::unlink(previous.c_str());
    return 0;
}

// Asks for the injected failure itself instead of calling syncDescriptor, as the kind is already
// certain: O_DIRECTORY makes open fail on anything but a folder.
int syncFolder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    int error = injectedFailure(SyncEvent::Kind::folder, folder);
    if (error == 0) error = flush(fd);
    ::close(fd);
    if (error) return error;
    report(SyncEvent::Kind::folder, folder);
    return 0;
}

// One flush of a group with its outcome. The worker writes folder and error, so other threads may
// read them only after join().
struct FlushGroup::Item {
    std::filesystem::path path;
    int fd = -1;
    bool ownsFd = false;
    int error = 0;
    bool folder = false;
    std::thread worker;

    void run() {
        folder = isFolder(fd);
        error = injectedFailure(folder ? SyncEvent::Kind::folder : SyncEvent::Kind::file, path);
        if (error != 0) return;
        error = flush(fd);
        if (error == EINVAL && folder) error = 0;  // a folder that can't be flushed has nothing to flush
    }
    // The descriptor is closed only after the thread that uses it has ended. Clearing ownsFd makes
    // a second call harmless, which matters because wait() and the destructor both join.
    void join() {
        if (worker.joinable()) worker.join();
        if (ownsFd) ::close(fd);
        ownsFd = false;
    }
    ~Item() { join(); }
};

FlushGroup::FlushGroup() = default;

FlushGroup::~FlushGroup() {
    for (auto& item : items_) item->join();
}

void FlushGroup::start(std::unique_ptr<Item> item) {
    // The vector may move its unique_ptrs as it grows, but the Item stays where it is, so the
    // worker can hold this raw pointer.
    Item* raw = item.get();
    items_.push_back(std::move(item));
    if (raw->fd < 0) {
        raw->error = EBADF;
        return;
    }
    // A finished thread stays joinable until joined, so this counts threads not yet waited for.
    // With 16 of them, the 17th flush runs here and blocks the caller.
    std::size_t running = 0;
    for (const auto& other : items_)
        if (other->worker.joinable()) ++running;
    if (running >= kMaxFlushThreads) {
        raw->run();
        return;
    }
    try {
        raw->worker = std::thread([raw] { raw->run(); });
    } catch (const std::system_error&) {
        raw->run();
    }
}

void FlushGroup::addDescriptor(int fd, const std::filesystem::path& path) {
    auto item = std::make_unique<Item>();
    item->path = path;
    item->fd = fd;
    start(std::move(item));
}

void FlushGroup::adoptDescriptor(int fd, const std::filesystem::path& path) {
    auto item = std::make_unique<Item>();
    item->path = path;
    item->fd = fd;
    item->ownsFd = fd >= 0;
    start(std::move(item));
}

void FlushGroup::addFolder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        // A failed open is kept as an item of its own, so wait() reports it in its place in the
        // order added.
        auto item = std::make_unique<Item>();
        item->path = folder;
        item->error = errno;
        items_.push_back(std::move(item));
        return;
    }
    addDescriptor(fd, folder);
    // The worker may already be running, but run() doesn't touch ownsFd; only join() reads it, on
    // the group's side.
    items_.back()->ownsFd = true;
}

int FlushGroup::wait(std::filesystem::path* failed) {
    int first = 0;
    // The loop goes on after a failure, so every descriptor is released and later successes are
    // still reported. Clearing the items afterwards lets the group be used again.
    for (auto& item : items_) {
        item->join();
        if (item->error != 0) {
            if (first == 0) {
                first = item->error;
                if (failed) *failed = item->path;
            }
            continue;
        }
        report(item->folder ? SyncEvent::Kind::folder : SyncEvent::Kind::file, item->path);
    }
    items_.clear();
    return first;
}

// ---------------------------------------------------------------- deferred folder flushes

namespace {
thread_local DeferredFolderFlushes* tCollecting = nullptr;
}

DeferredFolderFlushes::DeferredFolderFlushes() = default;

DeferredFolderFlushes::~DeferredFolderFlushes() {
    for (const auto& kept : kept_)
        if (kept.fd >= 0) ::close(kept.fd);
}

// Scopes nest: each remembers the target it replaced and puts it back. They must therefore end in
// reverse order, on the thread that opened them.
DeferredFolderFlushes::Collecting::Collecting(DeferredFolderFlushes& into) : previous_(tCollecting) {
    tCollecting = &into;
}

DeferredFolderFlushes::Collecting::~Collecting() { tCollecting = previous_; }

void DeferredFolderFlushes::startIn(FlushGroup& group) {
    for (auto& kept : kept_) {
        // The group's from here on, also should adopting it fail.
        group.adoptDescriptor(std::exchange(kept.fd, -1), kept.path);
    }
    kept_.clear();
}

int syncFolderOrDefer(int fd, const std::filesystem::path& path) { return syncFileOrDefer(fd, path); }

int syncFileOrDefer(int fd, const std::filesystem::path& path) {
    DeferredFolderFlushes* into = tCollecting;
    struct stat st {};
    if (!into || ::fstat(fd, &st) != 0) return syncDescriptor(fd, path);
    // Device and inode identify the item whatever path names it. The kept descriptor holds the
    // inode in use, so its number can't pass to another file meanwhile. The first path given is
    // the one reported.
    for (const auto& kept : into->kept_)
        if (kept.device == st.st_dev && kept.inode == st.st_ino) return 0;
    // A duplicate lets the caller close fd right away. When it can't be made or stored, the flush
    // runs now, so none is lost.
    const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0) return syncDescriptor(fd, path);
    try {
        into->kept_.push_back({own, st.st_dev, st.st_ino, path});
    } catch (...) {
        ::close(own);
        return syncDescriptor(fd, path);
    }
    return 0;
}

ScopedSyncObserver::ScopedSyncObserver(std::function<void(const SyncEvent&)> observer) {
    std::lock_guard<std::mutex> guard(observerLock());
    currentObserver() = std::make_shared<Observer>(std::move(observer));
}

// Empties the slot; a call already under way holds its own reference and may still finish after
// this.
ScopedSyncObserver::~ScopedSyncObserver() {
    std::lock_guard<std::mutex> guard(observerLock());
    currentObserver().reset();
}

ScopedSyncFailure::ScopedSyncFailure(std::function<int(const SyncEvent&)> failure) {
    std::lock_guard<std::mutex> guard(observerLock());
    currentFailure() = std::make_shared<Failure>(std::move(failure));
}

ScopedSyncFailure::~ScopedSyncFailure() {
    std::lock_guard<std::mutex> guard(observerLock());
    currentFailure().reset();
}

}  // namespace zorvy::fileSync
