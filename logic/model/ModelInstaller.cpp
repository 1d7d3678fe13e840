/*
 * Installs a model folder either from a signed catalogue or from a folder already on disk. Both
 * routes check the free space, take a lease on the Models folder, fill a hidden staging folder
 * beside the final one, check it as a whole and hand it to replace(), which moves it into place.
 * The download route first verifies the catalogue, the chosen entry and the machine's memory, and
 * then checks each file as it arrives. The lease must come before the staging folder, because
 * taking it may sweep such folders away. Guards on the stack remove unfinished work when an error
 * is thrown.
 */
#include "model/ModelInstaller.h"

#include "common/Text.h"
#include "common/Uuid.h"
#include "model/FolderCopy.h"
#include "model/ModelCatalog.h"
#include "model/ModelManifestSecurity.h"
#include "common/ParsedURL.h"
#include "common/Base64.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <limits>
#include <set>
#include <system_error>

namespace zorvy {

namespace fs = std::filesystem;

namespace {

// Disk space is reported in units of 10^9 bytes, memory in units of 2^30 bytes.
constexpr std::int64_t kDecimalGB = 1'000'000'000;
constexpr std::uint64_t kBinaryGB = 1ull << 30;
// Room demanded on top of the catalogue's total before a download starts; adopting a local folder
// does not add it.
constexpr std::int64_t kSpaceMargin = 1'000'000'000;

// Deletes `path` (recursively, without following links) when it goes out of scope, unless
// released; a failure to delete is ignored.
class RemoveOnExit {
public:
    explicit RemoveOnExit(fs::path path) : path_(std::move(path)) {}
    ~RemoveOnExit() {
        if (path_.empty()) return;
        std::error_code ec;
        // The error_code overload is needed because a destructor may run while another exception
        // is in flight. A path that has since been renamed away is simply not found, so a
        // successful install needs no extra step to disarm the guard.
        fs::remove_all(path_, ec);
    }
    // A copy would delete the same path a second time, possibly while the other owner still uses
    // it.
    RemoveOnExit(const RemoveOnExit&) = delete;
    RemoveOnExit& operator=(const RemoveOnExit&) = delete;

private:
    fs::path path_;
};

// Looks at the entry itself and not at a link's target, so a dangling link still counts as
// something occupying the name.
bool existsAnything(const fs::path& p) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(p, ec));
}

// True for ".{name}-{UUID}.download" and ".{name}-{UUID}.install".
bool isStagingName(const std::string& name) {
    std::string_view rest(name);
    if (rest.size() < 2 || rest.front() != '.') return false;
    for (std::string_view suffix : {std::string_view(".download"), std::string_view(".install")}) {
        if (!text::endsWith(rest, suffix)) continue;
        std::string_view base = rest.substr(0, rest.size() - suffix.size());
        // The least length is a dot, a hyphen and 36 UUID characters. It also keeps the two index
        // calculations below from wrapping around.
        if (base.size() < 1 + 1 + 36) return false;
        std::string_view uuid = base.substr(base.size() - 36);
        // For ".m-{UUID}.download" the base has 39 characters, so the hyphen is expected at index
        // 2, directly before the UUID. Demanding a real UUID keeps the sweep from deleting a
        // hidden folder that merely ends in the same suffix.
        return base[base.size() - 37] == '-' && isUuid(std::string(uuid));
    }
    return false;
}

// A shared advisory lock on the Models folder for the length of one install. The first
// install that finds no other holder sweeps the staging folders (and the partial
// downloads inside them) that interrupted installs left behind.
class ModelsFolderLease {
public:
    explicit ModelsFolderLease(const fs::path& models) {
        // A flock lock lasts as long as a descriptor of this open file exists; O_CLOEXEC stops a
        // program started meanwhile from inheriting it and holding the lock on.
        fd_ = ::open(models.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd_ < 0) return;  // no lock and no sweep; the install itself still runs
        // The exclusive lock is granted only when no other install holds its shared lock, so
        // staging folders found then belong to nobody. The attempt does not wait: if another
        // install is running, the sweep is left to a later one.
        if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) sweep(models);
        // Turns the exclusive lock into a shared one, or waits here until another install has
        // finished its sweep. A signal may interrupt the wait, hence the retry; any other failure
        // ends the loop and the install goes on without the lock.
        while (::flock(fd_, LOCK_SH) != 0 && errno == EINTR) {
        }
    }
    ~ModelsFolderLease() {
        // Closing the descriptor releases the lock.
        if (fd_ >= 0) ::close(fd_);
    }
    ModelsFolderLease(const ModelsFolderLease&) = delete;
    ModelsFolderLease& operator=(const ModelsFolderLease&) = delete;

private:
    static void sweep(const fs::path& models) {
        std::error_code ec;
        std::vector<fs::path> leftovers;
        for (fs::directory_iterator it(models, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
            // Paths are collected first and deleted afterwards, because deleting entries during
            // the iteration could disturb it.
            if (isStagingName(it->path().filename().string())) leftovers.push_back(it->path());
        }
        for (const auto& p : leftovers) fs::remove_all(p, ec);
    }
    int fd_ = -1;
};

std::string backupTimestamp(std::chrono::system_clock::time_point now) {
    std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm utc{};
    gmtime_r(&t, &utc);
    char buffer[32];
    // Gives, for example, "2031-04-05T06-07-08Z": UTC, with hyphens in place of colons in the time
    // so that it suits a file name.
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H-%M-%SZ", &utc);
    return buffer;
}

// Rounds up for values that are not negative: 6,600,000,000 over 1,000,000,000 gives 6 plus 1 for
// the remainder, so 7. Adding after the division avoids the overflow that value + unit - 1 could
// cause.
std::int64_t ceilDiv(std::int64_t value, std::int64_t unit) { return value / unit + (value % unit != 0 ? 1 : 0); }

// Accepts one path component only, so that joining the name to a folder cannot lead out of that
// folder.
bool isBareFileName(const std::string& path) {
    if (path.empty() || path == "." || path == "..") return false;
    return path.find('/') == std::string::npos && path.find('\0') == std::string::npos;
}

// std::filesystem takes "/a/b/" to have the parent "/a/b"; without the slash the parent is "/a",
// which is what the adoption needs. A lone "/" is kept.
fs::path withoutTrailingSeparators(const fs::path& p) {
    std::string s = p.string();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

}  // namespace

ModelInstaller::ModelInstaller(std::string modelKey, std::string manifestURL, ModelServerSettings settings,
                               const Environment& env)
    : selectedModelName_(text::lowercased(modelKey)), manifestURL_(std::move(manifestURL)),
      settings_(std::move(settings)), env_(env) {}

fs::path ModelInstaller::modelsDirectory(const Environment& env) { return env.dataHome() / "Zorvy AI" / "Models"; }

fs::path ModelInstaller::installedModelURL(const Environment& env) {
    return modelsDirectory(env) / std::string(modelName);
}

fs::path ModelInstaller::installedModelURL(const Environment& env, const std::string& name) {
    return modelsDirectory(env) / name;
}

fs::path ModelInstaller::supportDirectory() const { return modelsDirectory(env_).parent_path(); }

const std::vector<std::string>& ModelInstaller::requiredFiles() {
    // Built once on first use, so the returned reference stays valid between calls.
    static const std::vector<std::string> files{"config.json", "LICENSE", "MODEL_SOURCE.txt"};
    return files;
}

bool ModelInstaller::verifySignature(const ModelRemoteFile& file, const std::string& modelID) const {
    return ModelManifestSecurity::verifyFileSignature(file, modelID, settings_.trustedCatalogPublicKey,
                                                      settings_.fileSigningContext);
}

// ---- checks ----

void ModelInstaller::validate(const ModelRemoteModel& entry) const {
    const auto invalid = [] { return ModelInstallerError::manifestInvalid(); };
    // The comparison is exact, so an id with capitals, although found by the case-insensitive
    // lookup in download(), is refused here.
    if (entry.id != selectedModelName_) throw invalid();
    if (entry.displayName.empty() || entry.parameterLabel.empty() || entry.license.empty()) throw invalid();
    auto source = ParsedURL::parse(entry.sourceURL);
    if (!source || text::lowercased(source->scheme) != "https") throw invalid();
    // Four is the least that can pass: the three required files and one weight file.
    if (entry.files.size() < 4 || entry.files.size() > 64) throw invalid();
    // The upper bound also means that adding the space margin in download() cannot overflow.
    if (entry.totalBytes < 1 || entry.totalBytes > 100'000'000'000) throw invalid();

    static const text::Regex hexDigest("^[0-9a-fA-F]{64}$");
    std::set<std::string> paths;
    std::int64_t sum = 0;
    for (const auto& file : entry.files) {
        if (file.sizeBytes < 1) throw invalid();
        if (!isBareFileName(file.path)) throw invalid();
        // Hidden names are refused because the weight check and the size count both skip them.
        // Calling front() is valid here, since an empty path has already been rejected.
        if (file.path.front() == '.') throw invalid();
        if (file.path.find('\\') != std::string::npos) throw invalid();
        if (!paths.insert(file.path).second) throw invalid();
        if (!hexDigest.search(file.sha256)) throw invalid();
        auto signature = decodeStrictBase64(file.signature);
        // 64 bytes is the length of an Ed25519 signature. Only the form is tested here; the
        // signature itself is verified after the file has been downloaded.
        if (!signature || signature->size() != 64) throw invalid();
        // Tests the remaining room before adding, as signed overflow would be undefined behaviour.
        if (sum > std::numeric_limits<std::int64_t>::max() - file.sizeBytes) throw invalid();
        sum += file.sizeBytes;
        if (!ModelDownload::isTrusted(file.downloadURL(), settings_.trustedModelHost)) throw invalid();
    }
    // Progress and the space check rely on the stated total, so it has to equal the sum of the
    // files exactly.
    if (sum != entry.totalBytes) throw invalid();
    for (const auto& required : requiredFiles())
        if (!paths.count(required)) throw invalid();
    bool hasWeights = std::any_of(paths.begin(), paths.end(), [](const std::string& p) { return text::endsWith(p, ".gguf"); });
    if (!hasWeights) throw invalid();
}

// Used on the staging folder by both routes, as the last test before replace().
void ModelInstaller::validate(const fs::path& folder) const {
    auto model = ModelCatalog::inspect(folder);
    if (!model) throw ModelInstallerError::invalidSource();
    std::string lowered = text::lowercased(lastPathComponent(folder));
    // This is a substring test, so it still works on a staging folder, whose name contains the
    // model's name between a dot and a UUID.
    for (const auto& fragment : ModelCatalog::excludedNames())
        if (lowered.find(fragment) != std::string::npos) throw ModelInstallerError::invalidSource();
    try {
        ModelManifestSecurity::validateWeightShards(folder);
    } catch (...) {
        throw ModelInstallerError::invalidSource();
    }
}

// ---- space, sizes, replacement ----

void ModelInstaller::ensureSpace(std::int64_t bytes) {
    fs::path support = supportDirectory();
    // The folder has to exist first, because the capacity is asked for this path.
    fs::create_directories(support);
    std::optional<std::uint64_t> capacity = env_.availableCapacity(support);
    // An unknown capacity counts as too little when any bytes are needed. A request for zero bytes
    // passes either way.
    bool tooLittle = capacity ? (bytes > 0 && *capacity < static_cast<std::uint64_t>(bytes)) : bytes > 0;
    if (tooLittle) throw ModelInstallerError::insufficientSpace(ceilDiv(std::max<std::int64_t>(bytes, 0), kDecimalGB));
}

// Adds up regular files and ignores links and hidden entries. A folder that cannot be opened
// counts as 0, and a file whose size cannot be read is left out.
std::int64_t ModelInstaller::directorySize(const fs::path& folder) const {
    std::int64_t total = 0;
    std::error_code ec;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    if (ec) return 0;
    for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (ec) break;
        std::string name = it->path().filename().string();
        if (!name.empty() && name.front() == '.') {
            // Without this the walk would skip a hidden folder's own entry but still descend into
            // it and count its contents.
            it.disable_recursion_pending();
            continue;
        }
        std::error_code sec;
        auto status = fs::symlink_status(it->path(), sec);
        if (sec || !fs::is_regular_file(status)) continue;
        auto size = fs::file_size(it->path(), sec);
        if (!sec) total += static_cast<std::int64_t>(size);
    }
    return total;
}

fs::path ModelInstaller::moveToBackup(const fs::path& folder) {
    fs::path backups = supportDirectory() / "Backups" / "Models";
    fs::create_directories(backups);
    // The timestamp has a resolution of one second, so the UUID keeps two backups of the same
    // model apart.
    fs::path target = backups / (lastPathComponent(folder) + "-" + backupTimestamp(env_.now()) + "-" + makeUuid());
    fs::rename(folder, target);
    return target;
}

void ModelInstaller::replace(const fs::path& destination, const fs::path& newFolder) {
    std::optional<fs::path> backup;
    // The old folder must leave first, since a rename cannot replace a directory that has
    // contents.
    if (existsAnything(destination)) backup = moveToBackup(destination);
    try {
        fs::rename(newFolder, destination);
    } catch (...) {
        // Puts the old folder back if the new one could not take its place, but only while the
        // name is still free. An error of this second rename is swallowed so that the caller
        // receives the original one.
        if (backup && !existsAnything(destination)) {
            std::error_code ec;
            fs::rename(*backup, destination, ec);
        }
        throw;
    }
}

void ModelInstaller::removeInstalledModel() {
    fs::path installed = installedModelURL(env_, selectedModelName_);
    if (existsAnything(installed)) moveToBackup(installed);
}

// ---- download ----

fs::path ModelInstaller::download(const ProgressCallback& progress, const ModelCancellation* cancellation) {
    const auto report = [&](std::int64_t c, std::int64_t t, const std::string& file, ModelInstallPhase phase) {
        if (progress) progress(ModelInstallProgress{c, t, file, phase});
    };
    // The address is tested before any request is made; the address that finally answered is
    // tested again below, because redirects may have led elsewhere.
    if (!ModelDownload::isTrusted(manifestURL_, settings_.trustedModelHost)) throw ModelInstallerError::untrustedSource();
    report(0, 0, "Catalog", ModelInstallPhase::preparing);

    ModelDownload::FetchedData fetched;
    try {
        fetched = ModelDownload::fetchData(manifestURL_, kMaxCatalogBytes, settings_, cancellation);
    } catch (const ModelTransferTooLarge&) {
        throw ModelInstallerError::manifestInvalid();
    }
    if (fetched.response.statusCode != 200 || !ModelDownload::isTrusted(fetched.response.url, settings_.trustedModelHost) ||
        static_cast<std::int64_t>(fetched.body.size()) > kMaxCatalogBytes)
        throw ModelInstallerError::manifestInvalid();
    ModelRemoteCatalog catalog;
    try {
        catalog = ModelRemoteCatalog::decode(fetched.body);
    } catch (const ModelCatalogDecodingError&) {
        throw ModelInstallerError::manifestInvalid();
    }
    // Must stay ahead of the code that reads the entries: the sizes, addresses and digests used
    // from here on are believed because of this signature.
    if (!ModelManifestSecurity::verifyCatalogSignature(catalog, settings_.trustedCatalogPublicKey,
                                                       settings_.trustedCatalogKeyID, settings_.catalogSigningContext))
        throw ModelInstallerError::catalogSignatureMismatch();

    if (catalog.models.empty() || catalog.models.size() > 16) throw ModelInstallerError::manifestInvalid();
    std::set<std::string> ids;
    const ModelRemoteModel* entry = nullptr;
    for (const auto& model : catalog.models) {
        std::string lowered = text::lowercased(model.id);
        // Ids that differ only in case count as duplicates, because the lookup ignores case. The
        // loop runs on after a match so that later duplicates are found too.
        if (!ids.insert(lowered).second) throw ModelInstallerError::manifestInvalid();
        // Points into the catalogue, which therefore must stay alive and unchanged until the
        // install ends.
        if (!entry && lowered == selectedModelName_) entry = &model;
    }
    if (!entry) throw ModelInstallerError::manifestInvalid();
    validate(*entry);

    // Unknown memory counts as 0 and so fails any entry that states a minimum.
    std::uint64_t memory = env_.physicalMemory().value_or(0);
    if (memory < entry->minimumMemoryBytes) {
        // Rounds up: 17,179,869,184 bytes gives 16, and one byte more gives 17.
        std::uint64_t gb = entry->minimumMemoryBytes / kBinaryGB + (entry->minimumMemoryBytes % kBinaryGB != 0 ? 1 : 0);
        throw ModelInstallerError::incompatibleHardware(static_cast<std::int64_t>(gb));
    }

    const std::int64_t total = entry->totalBytes;
    fs::path destination = installedModelURL(env_, selectedModelName_);
    ensureSpace(total + kSpaceMargin);

    fs::path models = modelsDirectory(env_);
    fs::create_directories(models);
    // Taken before the staging folder exists, so its own sweep cannot remove it. As it is declared
    // before the guard, it is released after the guard has cleaned up.
    ModelsFolderLease lease(models);
    fs::path staging = models / ("." + selectedModelName_ + "-" + makeUuid() + ".download");
    fs::create_directories(staging);
    RemoveOnExit stagingGuard(staging);

    std::int64_t completed = 0;
    for (const auto& file : entry->files) {
        std::optional<std::string> url = file.downloadURL();
        if (!url || !ModelDownload::isTrusted(url, settings_.trustedModelHost)) throw ModelInstallerError::untrustedSource();
        report(completed, total, file.path, ModelInstallPhase::downloading);

        const std::int64_t before = completed;
        auto onBytes = [&](std::int64_t written) {
            // Limits the running count to this file's share. With 100 bytes done before, a file of
            // 50 and 70 reported, the interface sees 150 and not 170.
            report(before + std::min(std::max<std::int64_t>(written, 0), file.sizeBytes), total, file.path,
                   ModelInstallPhase::downloading);
        };
        ModelDownload::DownloadedFile downloaded;
        try {
            downloaded = ModelDownload::downloadFile(*url, staging, file.sizeBytes, settings_, onBytes, cancellation);
        } catch (const ModelTransferTooLarge&) {
            throw ModelInstallerError::sizeMismatch(file.path);
        }
        // Removes the temporary file if a check below throws. After the rename the old path no
        // longer exists and there is nothing left to delete.
        RemoveOnExit temporaryGuard(downloaded.file);

        if (downloaded.response.statusCode != 200 ||
            !ModelDownload::isTrusted(downloaded.response.url, settings_.trustedModelHost))
            throw ModelInstallerError::downloadFailed(file.path);
        auto size = static_cast<std::int64_t>(fs::file_size(downloaded.file));
        if (size != file.sizeBytes) throw ModelInstallerError::sizeMismatch(file.path);
        completed += size;
        report(completed, total, file.path, ModelInstallPhase::verifying);
        // The digest is taken from the bytes on disk and compared in lower case, as the catalogue
        // may spell it in either case.
        if (ModelDownload::sha256Hex(downloaded.file) != text::lowercased(file.sha256))
            throw ModelInstallerError::checksumMismatch(file.path);
        // This signature covers the model id, path, size and digest but not the contents, so it
        // vouches for the file only together with the digest comparison above.
        if (!verifySignature(file, entry->id)) throw ModelInstallerError::signatureMismatch(file.path);
        // The file gets its catalogue name only after passing its checks.
        fs::rename(downloaded.file, staging / file.path);
    }

    report(total, total, selectedModelName_, ModelInstallPhase::installing);
    // The files were checked one by one; this tests that together they form a usable model.
    validate(staging);
    replace(destination, staging);
    report(total, total, "Complete", ModelInstallPhase::installing);
    return destination;
}

// ---- adoption ----

fs::path ModelInstaller::installExistingModel(const fs::path& source, const ProgressCallback& progress) {
    // Everything is derived from the standardised path, so a source written with "." or
    // ".." components can neither name a folder outside Models nor be installed under "..".
    const fs::path sourcePath = standardizedFilePath(withoutTrailingSeparators(source));
    bool found = false;
    // The source is accepted only if discovery in its parent folder lists it, so adoption follows
    // the same rules as the search for models.
    for (const auto& model : ModelCatalog::discover({sourcePath.parent_path()})) {
        if (standardizedFilePath(model.directory) == sourcePath) found = true;
    }
    if (!found) throw ModelInstallerError::invalidSource();

    const std::string name = lastPathComponent(sourcePath);
    const fs::path destination = installedModelURL(env_, name);
    // The model is already in its place; going on would copy it onto itself and leave the former
    // folder in the backups.
    if (sourcePath == standardizedFilePath(destination)) return destination;

    const std::int64_t size = directorySize(sourcePath);
    ensureSpace(size);
    fs::path models = modelsDirectory(env_);
    fs::create_directories(models);
    ModelsFolderLease lease(models);
    // Uses the source folder's name as it is written, not the installer's selected model name.
    fs::path staging = models / ("." + name + "-" + makeUuid() + ".install");
    if (progress) progress(ModelInstallProgress{0, size, name, ModelInstallPhase::installing});
    // Set up before the copy starts, so a copy that breaks off halfway is removed as well.
    RemoveOnExit stagingGuard(staging);
    if (!copyFolderTree(sourcePath, staging)) throw ModelInstallerError::invalidSource();
    validate(staging);
    replace(destination, staging);
    // Measured again so that the final report shows what is actually in place, with equal counts.
    std::int64_t installed = directorySize(destination);
    if (progress) progress(ModelInstallProgress{installed, installed, "Complete", ModelInstallPhase::installing});
    return destination;
}

}  // namespace zorvy
