#include "state/KeychainStore.h"

#include "common/Base64.h"
#include "common/DamagedFiles.h"
#include "common/FileRead.h"
#include "common/FileSync.h"
#include "common/JSONText.h"
#include "common/Sha256.h"
#include "common/Text.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <system_error>
#include <vector>

namespace zorvy::KeychainStore {

namespace {

namespace fs = std::filesystem;

// Enters the key derivation before the machine id. Every build that must read the same
// files uses the same label.
constexpr std::string_view kKeyLabel = "Zorvy AI credential file key 1";
static_assert(kKeyLabel.size() == 30);

constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;
constexpr const char* kFileName = "credentials.dat";
constexpr const char* kLockName = "credentials.dat.lock";

using Entries = std::map<std::string, std::map<std::string, std::string>>;

std::mutex& processLock() {
    static std::mutex lock;
    return lock;
}

std::string errnoText(int error) { return std::error_code(error, std::generic_category()).message(); }

KeychainError writeFailed(const std::string& what, int error) {
    return KeychainError(KeychainError::Kind::writeFailed,
                         "The credential file could not be written (" + what + ": " + errnoText(error) + ").");
}

KeychainError unreadable(const fs::path& file, const std::string& reason) {
    return KeychainError(KeychainError::Kind::unreadableFile,
                         "The credential file " + file.string() + " could not be read (" + reason + ").");
}

// ---- Key -------------------------------------------------------------------------------

// The AES-256 key, wiped when it goes away.
class Key {
public:
    explicit Key(const Sha256Digest& digest) : bytes_(digest) {}
    ~Key() { OPENSSL_cleanse(bytes_.data(), bytes_.size()); }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    const unsigned char* data() const { return bytes_.data(); }

private:
    Sha256Digest bytes_;
};

// SHA-256 of the label followed directly by the machine id; nothing without a machine id.
std::unique_ptr<Key> deriveKey(const Environment& env) {
    const auto id = env.machineId();
    if (!id || id->empty()) return nullptr;
    std::string material = std::string(kKeyLabel) + *id;
    auto key = std::make_unique<Key>(sha256(material));
    OPENSSL_cleanse(material.data(), material.size());
    return key;
}

// ---- Sealed boxes ------------------------------------------------------------------------

struct CipherContextDeleter {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter>;

// Base64 of nonce ‖ ciphertext ‖ tag. Throws KeychainError::sealFailed.
std::string seal(const std::string& value, const Key& key) {
    const auto fail = [] {
        return KeychainError(KeychainError::Kind::sealFailed, "The secret could not be encrypted.");
    };
    std::string box(kNonceSize + value.size() + kTagSize, '\0');
    auto* bytes = reinterpret_cast<unsigned char*>(box.data());
    if (RAND_bytes(bytes, static_cast<int>(kNonceSize)) != 1) throw fail();
    CipherContext ctx(EVP_CIPHER_CTX_new());
    int length = 0;
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceSize), nullptr) != 1 ||
        EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), bytes) != 1)
        throw fail();
    if (!value.empty() &&
        (EVP_EncryptUpdate(ctx.get(), bytes + kNonceSize, &length,
                           reinterpret_cast<const unsigned char*>(value.data()), static_cast<int>(value.size())) != 1 ||
         static_cast<std::size_t>(length) != value.size()))
        throw fail();
    int finalLength = 0;
    if (EVP_EncryptFinal_ex(ctx.get(), bytes + kNonceSize + value.size(), &finalLength) != 1 || finalLength != 0 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize),
                            bytes + kNonceSize + value.size()) != 1)
        throw fail();
    return encodeBase64(box);
}

// The plaintext, or nothing when the text is not a box that this key opens to UTF-8.
std::optional<std::string> open(const std::string& text, const Key& key) {
    const auto box = decodeStrictBase64(text);
    if (!box || box->size() < kNonceSize + kTagSize) return std::nullopt;
    const auto* bytes = reinterpret_cast<const unsigned char*>(box->data());
    const std::size_t cipherSize = box->size() - kNonceSize - kTagSize;
    std::string plain(cipherSize, '\0');
    CipherContext ctx(EVP_CIPHER_CTX_new());
    int length = 0;
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceSize), nullptr) != 1 ||
        EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), bytes) != 1)
        return std::nullopt;
    if (cipherSize > 0 &&
        EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()), &length, bytes + kNonceSize,
                          static_cast<int>(cipherSize)) != 1)
        return std::nullopt;
    std::array<unsigned char, kTagSize> tag{};
    std::memcpy(tag.data(), bytes + kNonceSize + cipherSize, kTagSize);
    int finalLength = 0;
    const bool authentic =
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize), tag.data()) == 1 &&
        EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()) + length, &finalLength) == 1;
    if (!authentic) {
        OPENSSL_cleanse(plain.data(), plain.size());
        return std::nullopt;
    }
    if (!text::isValidUtf8(plain)) return std::nullopt;
    return plain;
}

// ---- File --------------------------------------------------------------------------------

enum class FileState { missing, decoded, undecodable };

struct Loaded {
    FileState state = FileState::missing;
    Entries entries;
};

std::optional<Entries> decode(const std::string& bytes) {
    const auto json = JSONText::parse(bytes);
    if (!json || !json->is_object()) return std::nullopt;
    Entries entries;
    for (const auto& [service, accounts] : json->items()) {
        if (!accounts.is_object()) return std::nullopt;
        auto& target = entries[service];
        for (const auto& [account, value] : accounts.items()) {
            if (!value.is_string()) return std::nullopt;
            target[account] = value.get<std::string>();
        }
    }
    return entries;
}

// Reads and decodes the file. Only a missing file counts as empty. Throws
// KeychainError::unreadableFile for one that exists but cannot be read, is a link or is not
// a regular file; the open never waits, so a pipe put in its place can't hang the caller.
Loaded load(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR) return {};
        throw unreadable(file, errnoText(error));
    }
    struct FdCloser {
        int fd;
        ~FdCloser() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (fstat(fd, &st) != 0) throw unreadable(file, errnoText(errno));
    if (!S_ISREG(st.st_mode)) throw unreadable(file, "not a regular file");
    // A file of ours that others may read is narrowed to its owner before it is read.
    if ((st.st_mode & 077) != 0 && st.st_uid == ::geteuid()) {
        if (::fchmod(fd, 0600) == 0)
            syslog(LOG_WARNING, "Zorvy AI: %s could be read by other users; it was made private.", file.c_str());
    }
    std::string bytes;
    if (const int error = readToEnd(fd, bytes)) throw unreadable(file, errnoText(error));
    auto entries = decode(bytes);
    if (!entries) return Loaded{FileState::undecodable, {}};
    return Loaded{FileState::decoded, std::move(*entries)};
}

// Creates the folder and each missing folder above it 0700, whatever the umask, and narrows
// an existing folder of ours that others can reach. Throws KeychainError::writeFailed.
void ensureFolder(const fs::path& folder) {
    std::vector<fs::path> missing;
    struct stat st {};
    for (fs::path p = folder; !p.empty() && ::lstat(p.c_str(), &st) != 0 && errno == ENOENT; p = p.parent_path()) {
        missing.push_back(p);
        if (p == p.parent_path()) break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it)
        if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) throw writeFailed("creating " + it->string(), errno);
    if (::stat(folder.c_str(), &st) != 0) throw writeFailed("reading " + folder.string(), errno);
    if (!S_ISDIR(st.st_mode)) throw writeFailed(folder.string(), ENOTDIR);
    if ((st.st_mode & 077) != 0 && st.st_uid == ::geteuid() && ::chmod(folder.c_str(), 0700) != 0)
        throw writeFailed("restricting " + folder.string(), errno);
}

// The advisory lock shared with other processes, held while the object lives. The folder
// must exist. A link in the lock file's place is refused, never followed: following it would
// create or lock a file wherever it points.
class FileLock {
public:
    explicit FileLock(const fs::path& folder) {
        const fs::path path = folder / kLockName;
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd_ < 0) throw writeFailed("opening " + path.string(), errno);
        while (::flock(fd_, LOCK_EX) != 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            ::close(fd_);
            throw writeFailed("locking " + path.string(), error);
        }
    }
    ~FileLock() { ::close(fd_); }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    int fd_ = -1;
};

using fileSync::writeAll;

// Writes `entries` to a fresh 0600 file beside `file` and renames it over `file`.
// Throws KeychainError::writeFailed, leaving the old file in place.
void save(const fs::path& folder, const fs::path& file, const Entries& entries) {
    Json json = Json::object();
    for (const auto& [service, accounts] : entries) {
        Json inner = Json::object();
        for (const auto& [account, value] : accounts) inner[account] = value;
        json[service] = std::move(inner);
    }
    const std::string bytes = JSONText::encode(json);

    std::string tempPath = (folder / "credentials.dat.tmp-XXXXXX").string();
    const int fd = ::mkstemp(tempPath.data());
    if (fd < 0) throw writeFailed("creating a file in " + folder.string(), errno);
    const auto failAfterCreate = [&](const std::string& what, int error) {
        ::close(fd);
        ::unlink(tempPath.c_str());
        return writeFailed(what, error);
    };
    if (::fchmod(fd, 0600) != 0) throw failAfterCreate("setting the file mode", errno);
    if (!writeAll(fd, bytes)) throw failAfterCreate("writing", errno);
    if (const int error = fileSync::syncDescriptor(fd, tempPath)) throw failAfterCreate("syncing", error);
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(tempPath.c_str());
        throw writeFailed("closing", error);
    }
    // The file that was there stays reachable under a second name until the new one's entry
    // is flushed: when that flush fails it is put back and the save reported as failed, so no
    // power loss takes back a save the caller was told of.
    const std::string previous = tempPath + ".previous";
    const bool keptPrevious = ::link(file.c_str(), previous.c_str()) == 0;
    const bool hadNone = !keptPrevious && errno == ENOENT;
    if (::rename(tempPath.c_str(), file.c_str()) != 0) {
        const int error = errno;
        ::unlink(tempPath.c_str());
        if (keptPrevious) ::unlink(previous.c_str());
        throw writeFailed("replacing " + file.string(), error);
    }
    if (const int error = fileSync::syncFolder(folder); error != 0 && error != EINVAL) {
        if (keptPrevious)
            (void)::rename(previous.c_str(), file.c_str());
        else if (hadNone)
            (void)::unlink(file.c_str());
        (void)fileSync::syncFolder(folder);
        throw writeFailed("syncing " + folder.string(), error);
    }
    if (keptPrevious) ::unlink(previous.c_str());
}

// Removes the scratch files of saves that stopped before their rename. Called with the file
// lock held, which every save holds, so none of them belongs to a save still running.
void removeStaleScratchFiles(const fs::path& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    const std::string prefix = std::string(kFileName) + ".tmp-";
    std::vector<std::string> stale;
    while (struct dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.compare(0, prefix.size(), prefix) == 0) stale.push_back(name);
    }
    ::closedir(dir);
    for (const auto& name : stale) {
        struct stat st {};
        const fs::path path = folder / name;
        if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(path.c_str());
    }
}

// Renames an undecodable file to credentials.dat.unreadable-<UTC time>[-n] and logs where
// it went. Throws KeychainError::writeFailed when it cannot be moved.
void moveAside(const fs::path& folder, const fs::path& file, const Environment& env) {
    const std::time_t now = std::chrono::system_clock::to_time_t(env.now());
    std::tm utc{};
    gmtime_r(&now, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
    const std::string base = std::string(kFileName) + ".unreadable-" + stamp;
    fs::path target = folder / base;
    struct stat st {};
    for (int n = 2; ::lstat(target.c_str(), &st) == 0; ++n) target = folder / (base + "-" + std::to_string(n));
    if (::rename(file.c_str(), target.c_str()) != 0) throw writeFailed("moving aside " + file.string(), errno);
    const std::string line = "Zorvy AI: the credential file could not be decoded and was moved to " +
                             target.string() + "; a new credential file was started.";
    syslog(LOG_WARNING, "%s", line.c_str());
    (void)fileSync::syncFolder(folder);
    DamagedFiles::recordNotice({file, target});
}

// Sets an undecodable file aside as soon as a read finds it, so the user hears of it before
// any new secret is saved; nothing is lost, the bytes are kept whole under the dated name.
void setAsideWhenUndecodable(const Environment& env) {
    const fs::path folder = folderPath(env);
    const fs::path file = filePath(env);
    try {
        FileLock lock(folder);
        if (load(file).state == FileState::undecodable) moveAside(folder, file, env);
    } catch (const KeychainError&) {
        // Told again by the next read or write, which fails the same way.
    }
}

}  // namespace

fs::path folderPath(const Environment& env) { return env.dataHome() / "Zorvy AI"; }

fs::path filePath(const Environment& env) { return folderPath(env) / kFileName; }

void setPassword(const std::string& service, const std::string& account, const std::string& password,
                 const Environment& env) {
    std::lock_guard guard(processLock());
    const auto key = deriveKey(env);
    if (!key)
        throw KeychainError(KeychainError::Kind::noMachineId,
                            "This computer has no machine id (/etc/machine-id), so secrets cannot be stored safely.");
    const std::string sealed = seal(password, *key);
    const fs::path folder = folderPath(env);
    const fs::path file = filePath(env);
    ensureFolder(folder);
    FileLock lock(folder);
    removeStaleScratchFiles(folder);
    Loaded loaded = load(file);
    if (loaded.state == FileState::undecodable) moveAside(folder, file, env);
    loaded.entries[service][account] = sealed;
    save(folder, file, loaded.entries);
}

std::optional<std::string> getPassword(const std::string& service, const std::string& account,
                                       const Environment& env) {
    std::lock_guard guard(processLock());
    const Loaded loaded = load(filePath(env));
    if (loaded.state == FileState::undecodable) setAsideWhenUndecodable(env);
    const auto s = loaded.entries.find(service);
    if (s == loaded.entries.end()) return std::nullopt;
    const auto a = s->second.find(account);
    if (a == s->second.end()) return std::nullopt;
    const auto key = deriveKey(env);
    if (!key) return std::nullopt;
    return open(a->second, *key);
}

void deletePassword(const std::string& service, const std::string& account, const Environment& env) {
    std::lock_guard guard(processLock());
    const fs::path folder = folderPath(env);
    const fs::path file = filePath(env);
    struct stat st {};
    if (::lstat(file.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR)) return;
    FileLock lock(folder);
    removeStaleScratchFiles(folder);
    Loaded loaded = load(file);
    if (loaded.state != FileState::decoded) return;
    const auto s = loaded.entries.find(service);
    if (s == loaded.entries.end()) return;
    s->second.erase(account);
    if (s->second.empty()) loaded.entries.erase(s);
    save(folder, file, loaded.entries);
}

std::vector<std::string> accounts(const std::string& service, const Environment& env) {
    std::lock_guard guard(processLock());
    const Loaded loaded = load(filePath(env));
    if (loaded.state == FileState::undecodable) setAsideWhenUndecodable(env);
    std::vector<std::string> names;
    if (const auto s = loaded.entries.find(service); s != loaded.entries.end())
        for (const auto& entry : s->second) names.push_back(entry.first);
    return names;
}

}  // namespace zorvy::KeychainStore
