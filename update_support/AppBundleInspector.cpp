/*
 * Decides whether a folder is an acceptable application bundle from its property list and the
 * first bytes of its main executable. The checks go from the folder's shape to the plist, then the
 * four required strings, the expected values and last the executable file, and the first broken
 * rule ends the run with an exception. Metadata is therefore returned only when every check has
 * passed. No state is kept between calls, so each inspection reads the disk afresh.
 */
#include "update_support/AppBundleInspector.h"

#include "update_support/PropertyList.h"
#include "update_support/UpdatePaths.h"
#include "update_support/UpdateSupportError.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>


namespace zorvy::update {

namespace fs = std::filesystem;

namespace {

// Changes only ASCII letters, so the result does not depend on the locale: ".APP" becomes ".app",
// while bytes of multi-byte characters stay as they are.
std::string lowercased(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Returns nothing when the file cannot be opened or read, or holds more than 64 MiB. An empty file
// is a success with an empty string.
std::optional<std::string> readWholeFile(const fs::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string bytes;
    char buffer[65536];
    while (true) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A signal can interrupt the read before data arrives; that is no failure, so the read is
        // repeated.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
        // Tested after each append, so memory use passes the limit by at most one 64 KiB block. A
        // file of exactly 64 MiB is still accepted.
        if (bytes.size() > (64u << 20)) {
            ::close(fd);
            return std::nullopt;
        }
    }
    ::close(fd);
    return bytes;
}

// Turns a file-system error from elfArchitecture into an invalidBundle error. A file that is no
// known ELF and one for another processor give the same message.
void validateArchitecture(const std::string& architecture, const fs::path& executableURL) {
    std::optional<std::string> found;
    try {
        found = AppBundleInspector::elfArchitecture(executableURL);
    } catch (const fs::filesystem_error&) {
        throw UpdateSupportError::invalidBundle("the executable architecture could not be inspected");
    }
    if (!found || *found != architecture)
        throw UpdateSupportError::invalidBundle("the executable does not contain " + architecture);
}

}  // namespace

std::optional<std::string> AppBundleInspector::elfArchitecture(const fs::path& executable) {
    int fd = ::open(executable.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) UpdatePaths::throwErrno("cannot open", executable);
    // Twenty bytes are enough: the magic is at 0 to 3, the class at 4, the byte order at 5 and the
    // machine number at 18 and 19.
    unsigned char h[20] = {};
    ssize_t n = ::read(fd, h, sizeof h);
    // close may overwrite errno, so the value left by read is kept for the exception.
    int saved = errno;
    ::close(fd);
    if (n < 0) {
        errno = saved;
        UpdatePaths::throwErrno("cannot read", executable);
    }
    if (n < 20 || h[0] != 0x7F || h[1] != 'E' || h[2] != 'L' || h[3] != 'F') return std::nullopt;
    const int elfClass = h[4], data = h[5];
    if (data != 1 && data != 2) return std::nullopt;
    // The machine number is stored in the file's own byte order. With order 1 (little-endian) the
    // bytes 3E 00 give 62, which is x86_64; with order 2 the same number is stored as 00 3E.
    unsigned machine = data == 1 ? (h[18] | (h[19] << 8)) : ((h[18] << 8) | h[19]);
    // The class must fit the machine (1 is 32-bit, 2 is 64-bit). Machine 62 with class 1 gives
    // nothing, not "x86_64".
    switch (machine) {
    case 62: return elfClass == 2 ? std::optional<std::string>("x86_64") : std::nullopt;
    case 183: return elfClass == 2 ? std::optional<std::string>("arm64") : std::nullopt;
    case 3: return elfClass == 1 ? std::optional<std::string>("i386") : std::nullopt;
    case 40: return elfClass == 1 ? std::optional<std::string>("arm") : std::nullopt;
    case 243: return elfClass == 2 ? std::optional<std::string>("riscv64") : std::nullopt;
    default: return std::nullopt;
    }
}

AppBundleMetadata AppBundleInspector::inspect(const fs::path& appURL, const std::string& expectedIdentifier,
                                              const std::string& expectedVersion, const std::string& expectedBuild,
                                              const std::optional<std::string>& expectedArchitecture) {
    const fs::path app = UpdatePaths::standardized(appURL);
    struct stat st = UpdatePaths::lstatOrThrow(app);
    if (!S_ISDIR(st.st_mode) || lowercased(app.extension().string()) != ".app")
        throw UpdateSupportError::invalidBundle("the archive does not contain a regular .app bundle");

    auto bytes = readWholeFile(app / UpdatePaths::infoPlistPath);
    if (!bytes) throw UpdateSupportError::invalidBundle("Contents/Info.plist could not be read");
    PropertyListValue plist = PropertyList::parse(*bytes);
    if (plist.type != PropertyListValue::Type::dictionary)
        throw UpdateSupportError::invalidBundle("Contents/Info.plist is malformed");

    // An absent key, a value that fails the string test and an empty string are all reported as
    // missing.
    auto requiredString = [&](const std::string& key) {
        const PropertyListValue* v = plist.find(key);
        if (!v || !v->stringValue() || v->text.empty()) throw UpdateSupportError::invalidBundle(key + " is missing");
        return v->text;
    };
    // All four values are read before any is compared, so a missing key is reported ahead of a
    // mismatch.
    AppBundleMetadata metadata;
    metadata.identifier = requiredString("CFBundleIdentifier");
    metadata.version = requiredString("CFBundleShortVersionString");
    metadata.build = requiredString("CFBundleVersion");
    metadata.executable = requiredString("CFBundleExecutable");

    if (metadata.identifier != expectedIdentifier)
        throw UpdateSupportError::invalidBundle("CFBundleIdentifier does not match " + expectedIdentifier);
    if (metadata.version != expectedVersion)
        throw UpdateSupportError::invalidBundle("CFBundleShortVersionString does not match the manifest");
    if (metadata.build != expectedBuild)
        throw UpdateSupportError::invalidBundle("CFBundleVersion does not match the manifest");
    // This must come before the name is joined to a path below: once it equals the fixed name, the
    // plist cannot lead the lookup to another file.
    const std::string requiredExecutable = UpdatePaths::applicationExecutable;
    if (metadata.executable != requiredExecutable)
        throw UpdateSupportError::invalidBundle("CFBundleExecutable is not " + requiredExecutable);
    const PropertyListValue* packageType = plist.find("CFBundlePackageType");
    if (!packageType || !packageType->stringValue() || packageType->text != "APPL")
        throw UpdateSupportError::invalidBundle("CFBundlePackageType is not APPL");

    const fs::path executable = app / UpdatePaths::executableFolder / metadata.executable;
    struct stat est = UpdatePaths::lstatOrThrow(executable);
    // access asks for the calling process's real user, so an execute bit that does not apply to
    // that user is not enough.
    if (!S_ISREG(est.st_mode) || ::access(executable.c_str(), X_OK) != 0)
        throw UpdateSupportError::invalidBundle("CFBundleExecutable is not a regular executable file");

    // Without an expected architecture the ELF header is not read at all.
    if (expectedArchitecture) validateArchitecture(*expectedArchitecture, executable);
    return metadata;
}

}  // namespace zorvy::update
