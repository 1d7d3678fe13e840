#include "update_support/UpdateArchive.h"

#include "common/Text.h"
#include "update_support/UpdateClientTypes.h"
#include "update_support/UpdatePaths.h"
#include "update_support/UpdateTransfer.h"
#include "update_support/ZipLibrary.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace zorvy::update::UpdateArchive {

namespace fs = std::filesystem;

namespace {

const char* const kUnreadable = "The ZIP directory contains an unreadable entry.";
const char* const kDirectory = "The ZIP directory is too large or is not valid UTF-8.";
const char* const kUnsafe = "The ZIP contains an unsafe path.";
const char* const kTraversal = "The ZIP contains a path traversal entry.";
const char* const kLongName = "The ZIP contains a name longer than 255 bytes.";
const char* const kBelowFile = "The ZIP contains an entry below a file.";

// libzip, opened with the first archive read; without it that read fails as an unreadable
// archive, naming the library.
const ZipFunctions& libzip() {
    try {
        return ZipLibrary::get();
    } catch (const RuntimeLibraryError& error) {
        throw AppUpdateError::archive(std::string("The update archive could not be read: ") + error.what());
    }
}

struct ZipCloser {
    void operator()(zip_t* z) const { libzip().zip_discard(z); }
};
using ZipPtr = std::unique_ptr<zip_t, ZipCloser>;

ZipPtr openPath(const fs::path& archive) {
    int error = 0;
    zip_t* z = libzip().zip_open(archive.c_str(), ZIP_RDONLY, &error);
    if (!z) {
        if (error == ZIP_ER_OPEN || error == ZIP_ER_READ) {
            errno = error == ZIP_ER_OPEN ? ENOENT : EIO;
            UpdatePaths::throwErrno("cannot open the update archive", archive);
        }
        throw AppUpdateError::archive(kUnreadable);
    }
    return ZipPtr(z);
}

ZipPtr openBytes(std::string_view bytes) {
    zip_error_t error;
    libzip().zip_error_init(&error);
    zip_source_t* source = libzip().zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    if (!source) {
        libzip().zip_error_fini(&error);
        throw AppUpdateError::archive(kUnreadable);
    }
    zip_t* z = libzip().zip_open_from_source(source, ZIP_RDONLY, &error);
    libzip().zip_error_fini(&error);
    if (!z) {
        libzip().zip_source_free(source);
        throw AppUpdateError::archive(kUnreadable);
    }
    return ZipPtr(z);
}

std::vector<UpdateArchiveEntry> listOpen(zip_t* z) {
    const zip_int64_t count = libzip().zip_get_num_entries(z, 0);
    if (count < 0) throw AppUpdateError::archive(kUnreadable);
    std::vector<UpdateArchiveEntry> entries;
    std::uint64_t directoryBytes = 0;
    for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
        zip_stat_t st;
        libzip().zip_stat_init(&st);
        if (libzip().zip_stat_index(z, i, ZIP_FL_ENC_RAW, &st) != 0 || !(st.valid & ZIP_STAT_NAME) || !st.name ||
            !(st.valid & ZIP_STAT_SIZE))
            throw AppUpdateError::archive(kUnreadable);
        UpdateArchiveEntry entry;
        entry.index = i;
        entry.path = st.name;
        entry.size = st.size;
        entry.compressedSize = (st.valid & ZIP_STAT_COMP_SIZE) ? st.comp_size : 0;
        entry.method = (st.valid & ZIP_STAT_COMP_METHOD) ? st.comp_method : 0;
        entry.crc = (st.valid & ZIP_STAT_CRC) ? st.crc : 0;
        directoryBytes += entry.path.size() + 1;
        if (directoryBytes > maxDirectoryBytes || !text::isValidUtf8(entry.path)) throw AppUpdateError::archive(kDirectory);

        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        if (libzip().zip_file_get_external_attributes(z, i, 0, &system, &attributes) != 0)
            throw AppUpdateError::archive(kUnreadable);
        const bool slash = !entry.path.empty() && entry.path.back() == '/';
        if (system == ZIP_OPSYS_UNIX && (attributes >> 16) != 0) {
            const unsigned unixMode = attributes >> 16;
            entry.mode = unixMode & 07777;
            switch (unixMode & S_IFMT) {
            case S_IFREG: entry.type = '-'; break;
            case S_IFDIR: entry.type = 'd'; break;
            case S_IFLNK: entry.type = 'l'; break;
            case 0: entry.type = slash ? 'd' : '-'; break;
            default: continue;  // devices, pipes, sockets: not entries
            }
        } else {
            entry.type = slash || (attributes & 0x10) ? 'd' : '-';
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::string keyOf(std::string_view path) {
    std::size_t begin = 0, end = path.size();
    while (begin < end && path[begin] == '/') ++begin;
    while (end > begin && path[end - 1] == '/') --end;
    return text::lowercased(text::nfc(path.substr(begin, end - begin)));
}

// The key's pieces with empty ones dropped, joined again: "a//b" and "a/b" name one item.
std::vector<std::string> pieces(std::string_view key) {
    std::vector<std::string> result;
    for (auto& piece : text::split(key, "/"))
        if (!piece.empty()) result.push_back(piece);
    return result;
}

// ---- Unpacking, one name at a time below the staging folder

struct Fd {
    int fd = -1;
    Fd() = default;
    explicit Fd(int f) : fd(f) {}
    Fd(Fd&& o) noexcept : fd(o.fd) { o.fd = -1; }
    Fd& operator=(Fd&& o) noexcept {
        if (this != &o) {
            if (fd >= 0) ::close(fd);
            fd = o.fd;
            o.fd = -1;
        }
        return *this;
    }
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

// `folder` followed by `names`, made in one go (appending a name at a time costs more).
fs::path joined(const fs::path& folder, const std::vector<std::string>& names) {
    std::string text = folder.string();
    for (const auto& name : names) text += "/" + name;
    return text;
}

// Opens the folders below the staging folder one name at a time, never following a link (a
// link on the way fails with ELOOP or ENOTDIR), creating them (0700) where asked. It keeps
// the folders of the last path it reached open, so entries visited in path order cost one
// step per folder entered, however deep the tree. To bound the descriptors it holds, only
// the deepest kKeptFolders stay open, and above them every kSpacing-th; a folder above the
// deepest ones is reached again from the nearest one kept, at most kSpacing steps away.
class FolderCursor {
public:
    FolderCursor(int root, const fs::path& staging) : root_(root), staging_(staging) {}

    // The folder named by the first `count` of `names`.
    int at(const std::vector<std::string>& names, std::size_t count, bool create) {
        std::size_t common = 0;
        while (common < count && common < names_.size() && names_[common] == names[common]) ++common;
        names_.resize(common);
        open_.resize(common);
        reopen();
        for (std::size_t i = common; i < count; ++i) enter(names[i], create);
        return current();
    }
    // The folder `name` inside the current one, which becomes the current folder.
    int enter(const std::string& name, bool create) {
        const std::size_t i = names_.size();
        names_.push_back(name);
        open_.push_back(step(i, create));
        if (i >= kKeptFolders && !kept(i - kKeptFolders, i + 1)) open_[i - kKeptFolders] = Fd();
        return open_.back().fd;
    }
    // Back to the folder above the current one.
    void leave() {
        names_.pop_back();
        open_.pop_back();
    }
    // The current folder, opened again when it was let go.
    int current() {
        reopen();
        return open_.empty() ? root_ : open_.back().fd;
    }

private:
    static constexpr std::size_t kKeptFolders = 64;
    static constexpr std::size_t kSpacing = 256;

    // Opens the current folder again, from the nearest folder above it still open, when it
    // was let go.
    void reopen() {
        const std::size_t depth = open_.size();
        std::size_t from = depth;
        while (from > 0 && open_[from - 1].fd < 0) --from;
        for (std::size_t i = from; i < depth; ++i) {
            open_[i] = step(i, false);
            if (i > 0 && !kept(i - 1, depth)) open_[i - 1] = Fd();
        }
    }

    // Whether the folder at depth `i` stays open while the cursor is `depth` deep.
    static bool kept(std::size_t i, std::size_t depth) { return i + kKeptFolders >= depth || i % kSpacing == kSpacing - 1; }

    // Opens names_[i] in the folder above it, which is open.
    Fd step(std::size_t i, bool create) const {
        const int parent = i == 0 ? root_ : open_[i - 1].fd;
        if (create && ::mkdirat(parent, names_[i].c_str(), 0700) != 0 && errno != EEXIST)
            UpdatePaths::throwErrno("cannot create folder", shown(i + 1));
        Fd next(::openat(parent, names_[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (next.fd < 0) UpdatePaths::throwErrno("cannot open folder", shown(i + 1));
        return next;
    }
    fs::path shown(std::size_t count) const {
        return joined(staging_, std::vector<std::string>(names_.begin(), names_.begin() + static_cast<std::ptrdiff_t>(count)));
    }

    int root_;
    fs::path staging_;
    std::vector<std::string> names_;
    std::vector<Fd> open_;
};

unsigned modeOf(const UpdateArchiveEntry& entry, unsigned fallback) {
    return entry.mode & 0777 ? entry.mode & 0777 : fallback;
}

void writeFile(zip_t* z, const UpdateArchiveEntry& entry, int folder, const std::string& name, const fs::path& shown,
               const std::function<void()>& checkCancelled) {
    Fd out(::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (out.fd < 0) UpdatePaths::throwErrno("cannot create", shown);
    const auto mismatch = [&] {
        return AppUpdateError::archive("The ZIP entry " + entry.path + " does not match its declared size or checksum.");
    };
    zip_file_t* in = libzip().zip_fopen_index(z, entry.index, 0);
    if (!in) throw mismatch();
    std::unique_ptr<zip_file_t, decltype(libzip().zip_fclose)> file(in, libzip().zip_fclose);
    std::vector<char> buffer(1 << 16);
    std::uint64_t written = 0;
    uLong crc = crc32(0L, Z_NULL, 0);
    while (true) {
        checkCancelled();
        const zip_int64_t n = libzip().zip_fread(in, buffer.data(), buffer.size());
        if (n < 0) throw mismatch();
        if (n == 0) break;
        if (static_cast<std::uint64_t>(n) > entry.size - written) throw mismatch();
        crc = crc32(crc, reinterpret_cast<const Bytef*>(buffer.data()), static_cast<uInt>(n));
        for (zip_int64_t done = 0; done < n;) {
            const ssize_t w = ::write(out.fd, buffer.data() + done, static_cast<std::size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) UpdatePaths::throwErrno("cannot write", shown);
            done += w;
        }
        written += static_cast<std::uint64_t>(n);
    }
    if (written != entry.size || static_cast<std::uint32_t>(crc) != entry.crc) throw mismatch();
    if (::fchmod(out.fd, modeOf(entry, 0644)) != 0) UpdatePaths::throwErrno("cannot set the permissions of", shown);
    const int fd = out.fd;
    out.fd = -1;
    if (::close(fd) != 0) UpdatePaths::throwErrno("cannot write", shown);
}

std::string linkTarget(zip_t* z, const UpdateArchiveEntry& entry) {
    const auto bad = [&] { return AppUpdateError::archive("The ZIP entry " + entry.path + " is not a readable link."); };
    if (entry.size == 0 || entry.size > 4096) throw bad();
    zip_file_t* in = libzip().zip_fopen_index(z, entry.index, 0);
    if (!in) throw bad();
    std::unique_ptr<zip_file_t, decltype(libzip().zip_fclose)> file(in, libzip().zip_fclose);
    std::string target(static_cast<std::size_t>(entry.size) + 1, '\0');
    std::size_t got = 0;
    while (got < target.size()) {
        const zip_int64_t n = libzip().zip_fread(in, target.data() + got, target.size() - got);
        if (n < 0) throw bad();
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    if (got != entry.size) throw bad();
    target.resize(got);
    if (target.find('\0') != std::string::npos) throw bad();
    return target;
}

}  // namespace

std::vector<UpdateArchiveEntry> list(const fs::path& archive) {
    ZipPtr z = openPath(archive);
    return listOpen(z.get());
}

std::vector<UpdateArchiveEntry> listBytes(std::string_view bytes) {
    ZipPtr z = openBytes(bytes);
    return listOpen(z.get());
}

void validatePath(std::string_view path) {
    if (path.empty() || path.front() == '/' || path.find('\\') != std::string_view::npos ||
        path.find('\0') != std::string_view::npos)
        throw AppUpdateError::archive(kUnsafe);
    const auto parts = text::split(path, "/");
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (parts[i] == "." || parts[i] == "..") throw AppUpdateError::archive(kTraversal);
        if (i == 0 && parts[i].find(':') != std::string::npos) throw AppUpdateError::archive(kTraversal);
        if (parts[i].size() > NAME_MAX) throw AppUpdateError::archive(kLongName);
    }
}

void preflight(const std::vector<UpdateArchiveEntry>& entries) {
    // Keys with their empty pieces dropped: "a//b" and "a/b" are one item on disk.
    std::set<std::string> normalized;
    std::set<std::string> links, files;
    std::uint64_t count = 0, total = 0;
    for (const auto& entry : entries) {
        validatePath(entry.path);
        std::string key = text::join(pieces(keyOf(entry.path)), "/");
        if (key.empty() || !normalized.insert(key).second)
            throw AppUpdateError::archive("The ZIP contains duplicate or case-colliding paths.");
        if (++count > maxEntries) throw AppUpdateError::archive("The ZIP contains too many entries.");
        if (__builtin_add_overflow(total, entry.size, &total) || total > maxExpandedBytes)
            throw AppUpdateError::archive("The expanded ZIP is too large.");
        if (entry.type == 'l') links.insert(key);
        if (entry.type == '-') files.insert(key);
    }
    if (count == 0) throw AppUpdateError::archive("The ZIP is empty.");
    // Nothing may be written through a link, nor below a file: no entry lies below either.
    // In path order everything below an entry follows it directly, so one look each suffices.
    const auto holdsAnything = [&](const std::string& key) {
        const std::string below = key + "/";
        const auto next = normalized.lower_bound(below);
        return next != normalized.end() && next->compare(0, below.size(), below) == 0;
    };
    for (const auto& link : links)
        if (holdsAnything(link)) throw AppUpdateError::archive(kTraversal);
    for (const auto& file : files)
        if (holdsAnything(file)) throw AppUpdateError::archive(kBelowFile);
}

void walk(const fs::path& folder, const std::function<bool(const std::vector<std::string>&, const struct stat&)>& visit) {
    const auto uninspectable = [] { return AppUpdateError::archive("The extracted files could not be inspected."); };
    Fd root(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (root.fd < 0) throw uninspectable();
    // The names in a folder, sorted, so the whole walk goes in path order.
    const auto namesIn = [&](int parent, const char* name) {
        const int fd = name ? ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC) : ::dup(parent);
        DIR* dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
        if (!dir) {
            if (fd >= 0) ::close(fd);
            throw uninspectable();
        }
        std::vector<std::string> names;
        while (const struct dirent* entry = ::readdir(dir))
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) names.emplace_back(entry->d_name);
        ::closedir(dir);
        std::sort(names.begin(), names.end());
        return names;
    };
    struct Level {
        std::vector<std::string> names;
        std::size_t next = 0;
    };
    std::vector<Level> levels;
    levels.push_back({namesIn(root.fd, nullptr)});
    std::vector<std::string> path;  // of the folder whose names the top level holds
    FolderCursor cursor(root.fd, folder);  // at that folder
    while (!levels.empty()) {
        Level& level = levels.back();
        if (level.next == level.names.size()) {
            levels.pop_back();
            if (!path.empty()) {
                path.pop_back();
                cursor.leave();
            }
            continue;
        }
        const std::string name = level.names[level.next++];
        const int parent = cursor.current();
        struct stat st {};
        path.push_back(name);
        if (::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            UpdatePaths::throwErrno("cannot read the attributes of", joined(folder, path));
        if (visit(path, st) && S_ISDIR(st.st_mode)) {
            levels.push_back({namesIn(parent, name.c_str())});
            cursor.enter(name, false);
        } else {
            path.pop_back();
        }
    }
}

void extract(const fs::path& archive, const std::vector<UpdateArchiveEntry>& entries, const fs::path& staging,
             const std::function<bool()>& cancelled) {
    ZipPtr z = openPath(archive);
    Fd root(::open(staging.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (root.fd < 0) UpdatePaths::throwErrno("cannot open", staging);
    const auto checkCancelled = [&] {
        if (cancelled && cancelled()) throw UpdateTransferCancelled();
    };
    // In the order of their paths as text (a folder before what it holds, what it holds
    // together), so that the cursor enters each folder about once.
    struct Item {
        std::vector<std::string> names;
        std::string key;
        const UpdateArchiveEntry* entry;
    };
    std::vector<Item> items;
    items.reserve(entries.size());
    for (const auto& entry : entries) {
        auto names = pieces(entry.path);
        std::string key = text::join(names, "/");
        items.push_back({std::move(names), std::move(key), &entry});
    }
    std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.key < b.key; });
    const auto shown = [&](const Item& item) { return joined(staging, item.names); };

    FolderCursor cursor(root.fd, staging);
    std::vector<const Item*> folders, links;
    for (const auto& item : items) {
        checkCancelled();
        switch (item.entry->type) {
        case 'd':
            cursor.at(item.names, item.names.size(), true);
            folders.push_back(&item);
            break;
        case 'l': links.push_back(&item); break;
        default:
            writeFile(z.get(), *item.entry, cursor.at(item.names, item.names.size() - 1, true), item.names.back(),
                      shown(item), checkCancelled);
        }
    }
    for (const auto* item : links) {
        checkCancelled();
        const std::string target = linkTarget(z.get(), *item->entry);
        if (::symlinkat(target.c_str(), cursor.at(item->names, item->names.size() - 1, true),
                        item->names.back().c_str()) != 0)
            UpdatePaths::throwErrno("cannot create the link", shown(*item));
    }
    // Folder modes last, in reverse path order (what a folder holds before the folder), so a
    // read-only folder was still writable while its contents were written.
    for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
        checkCancelled();
        const int fd = cursor.at((*it)->names, (*it)->names.size(), false);
        if (::fchmod(fd, modeOf(*(*it)->entry, 0755)) != 0)
            UpdatePaths::throwErrno("cannot set the permissions of", shown(**it));
    }
}

}  // namespace zorvy::update::UpdateArchive
