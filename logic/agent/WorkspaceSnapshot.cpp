/*
 * Inspects a work folder without changing it and writes the findings as a prompt section, a
 * shorter detail text and a list of entries. describe opens the folder once and hands that
 * descriptor to the helpers, which look up names relative to it, entering subfolders one component
 * at a time without following links. Helpers report failure as an empty or absent value, so a
 * missing manifest costs a line and not the snapshot. Names found on disk pass through safeLabel
 * before they enter the prompt.
 */
#include "agent/WorkspaceSnapshot.h"

#include "common/JSONText.h"
#include "common/PlatformWording.h"
#include "common/Text.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <unicode/uchar.h>

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <utility>

namespace zorvy::WorkspaceProbe {

namespace {

const std::set<std::string>& ignored() {
    static const std::set<std::string> names{".git",         ".hg",          ".svn",         "node_modules", "__pycache__",
                                             ".mypy_cache",  ".pytest_cache", ".ruff_cache", "dist",         "build",
                                             ".next",        ".nuxt",        "target",       ".idea",        ".vscode",
                                             ".gradle",      "vendor",       ".tox",         "site-packages"};
    return names;
}

constexpr std::array<const char*, 3> kVenvNames = {".venv", "venv", "env"};
constexpr std::array<const char*, 13> kChildProjectMarkers = {
    "manage.py", "package.json", "pyproject.toml", "requirements.txt", "go.mod",  "Cargo.toml",   "Gemfile",
    "pom.xml",   "build.gradle", "composer.json",  "Makefile",         "Package.swift", ".git"};

// A file descriptor closed when it goes away.
class Fd {
public:
    // A value of -1 means that nothing is owned and nothing will be closed.
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    // The source is left at -1, so that only one of the two objects closes the descriptor.
    Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    Fd& operator=(Fd&& o) noexcept {
        // Without this check, moving an object onto itself would close the descriptor and then
        // keep its number.
        if (this != &o) {
            if (fd_ >= 0) ::close(fd_);
            fd_ = std::exchange(o.fd_, -1);
        }
        return *this;
    }
    int get() const { return fd_; }
    // Gives up ownership without closing.
    int release() { return std::exchange(fd_, -1); }
    bool valid() const { return fd_ >= 0; }

private:
    int fd_;
};

// The folder `components` (all but the last of a relative path) below `root`, entered
// without following any symbolic link; invalid when one is missing, not a directory or a link.
Fd openParent(int root, const std::vector<std::string>& components) {
    // Works on a duplicate, because Fd closes what it holds and `root` belongs to the caller. For
    // a path of one component this duplicate is already the parent.
    Fd current(::fcntl(root, F_DUPFD_CLOEXEC, 0));
    // Stops before the last component: for "a/b/c" it opens a, then b inside a. The next folder is
    // opened before the assignment closes the previous one, and the loop ends at the first
    // failure.
    for (std::size_t i = 0; i + 1 < components.size() && current.valid(); ++i)
        current = Fd(::openat(current.get(), components[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    return current;
}

// Empty pieces are dropped, so "/a//b" gives a and b, and a leading slash does not make the path
// absolute.
std::vector<std::string> componentsOf(std::string_view relative) {
    std::vector<std::string> out;
    for (auto& piece : text::split(relative, "/"))
        if (!piece.empty()) out.push_back(piece);
    return out;
}

// True when `relative` names an entry below `root` (the last component may be of any kind,
// a link included; the folders on the way must be real folders).
bool exists(int root, std::string_view relative) {
    const auto components = componentsOf(relative);
    if (components.empty()) return false;
    Fd parent = openParent(root, components);
    if (!parent.valid()) return false;
    struct stat st {};
    // The link itself is examined, not its target. A virtual environment's bin/python is commonly
    // a link, often to somewhere outside the folder, and still counts as present.
    return ::fstatat(parent.get(), components.back().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// The regular file `relative` below `root` as UTF-8 text (bad sequences replaced), or the
// empty text when it is missing, a link, not a regular file, unreadable or longer than `limit`.
std::string read(int root, std::string_view relative, std::size_t limit) {
    const auto components = componentsOf(relative);
    if (components.empty()) return {};
    Fd parent = openParent(root, components);
    if (!parent.valid()) return {};
    // O_NONBLOCK matters for a named pipe, where a plain open for reading would wait for a writer.
    // The pipe is then turned away by the type check, which looks at the open descriptor and so at
    // the same file that is read.
    Fd file(::openat(parent.get(), components.back().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file.valid()) return {};
    struct stat st {};
    if (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
    if (static_cast<std::uint64_t>(st.st_size) > limit) return {};
    std::string bytes;
    char buffer[8192];
    // The size is checked again while reading, as the file can grow after fstat. The loop
    // overshoots the limit by at most one buffer, and a file of exactly `limit` bytes is still
    // accepted.
    while (bytes.size() <= limit) {
        const ssize_t n = ::read(file.get(), buffer, sizeof buffer);
        if (n < 0) return {};
        if (n == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    if (bytes.size() > limit) return {};
    return text::sanitizeUtf8(bytes);
}

struct Child {
    std::string name;
    bool isDirectory = false;  // a real folder, not a link to one
};

// The first 60 visible children of the folder open as `root`, by name in byte order; empty
// when it cannot be listed.
std::vector<Child> safeChildren(int root) {
    std::map<std::string, bool> kept;
    // `root` was opened with O_PATH, which does not allow reading, so the folder is opened again
    // through "." for the listing.
    Fd listing(::openat(root, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!listing.valid()) return {};
    // fdopendir takes over the descriptor only on success; on failure `listing` still owns and
    // closes it.
    DIR* dir = ::fdopendir(listing.get());
    if (!dir) return {};
    listing.release();  // owned by `dir` now
    while (struct dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name.empty() || name[0] == '.') continue;
        // Once the map is full, a name at or past its last key cannot be among the first ones, so
        // it is skipped before any file status call.
        if (kept.size() == maxChildren && name >= kept.rbegin()->first) continue;
        bool isDirectory = false;
        if (e->d_type == DT_DIR) {
            isDirectory = true;
        } else if (e->d_type == DT_UNKNOWN) {
            struct stat st {};
            // Some file systems do not report entry types in the listing, so the type is looked up
            // here, again without following links.
            isDirectory = ::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
        }
        kept.emplace(name, isDirectory);
        // Keeps the smallest names whatever order readdir gives. With a limit of 3 and b, c, d
        // kept, the arrival of a pushes out d.
        if (kept.size() > maxChildren) kept.erase(std::prev(kept.end()));
    }
    ::closedir(dir);
    std::vector<Child> out;
    for (auto& [name, isDirectory] : kept) out.push_back({name, isDirectory});
    return out;
}

// HEAD holds either a reference or a commit id. "ref: refs/heads/main" gives "main"; other content
// is shown as "detached" with its first 8 characters. A missing or empty HEAD gives nothing.
std::optional<std::string> gitBranch(int root) {
    const std::string head = text::trimWhitespaceAndNewlines(read(root, ".git/HEAD", maxReadBytes));
    if (text::startsWith(head, "ref:")) {
        const auto pieces = componentsOf(head);
        if (!pieces.empty()) return pieces.back();
    }
    if (!head.empty()) return "detached " + text::prefixGraphemes(head, 8);
    return std::nullopt;
}

// A folder with a fitting name is not enough; it must contain bin/python. The first match in the
// order of kVenvNames wins.
std::optional<std::string> existingVenv(int root) {
    for (const char* name : kVenvNames)
        if (exists(root, std::string(name) + "/bin/python")) return std::string(name);
    return std::nullopt;
}

// The lock file decides. If several are present, the order of these checks settles it, and npm is
// the answer when none is found.
std::string packageManager(int root) {
    if (exists(root, "pnpm-lock.yaml")) return "pnpm";
    if (exists(root, "yarn.lock")) return "yarn";
    if (exists(root, "bun.lockb")) return "bun";
    return "npm";
}

// Collects only the script names, not their commands. A missing, oversized or malformed manifest
// gives an empty list, and the caller then leaves the line out.
std::vector<std::string> packageScripts(int root) {
    const std::string manifest = read(root, "package.json", maxReadBytes);
    if (manifest.empty()) return {};
    const auto parsed = JSONText::parse(manifest);
    if (!parsed || !parsed->is_object()) return {};
    const auto scripts = parsed->find("scripts");
    if (scripts == parsed->end() || !scripts->is_object()) return {};
    std::vector<std::string> names;
    for (const auto& item : scripts->items()) {  // keys in ascending byte order
        if (names.size() == maxScripts) break;
        names.push_back(safeLabel(item.key()));
    }
    return names;
}

std::string machineArchitecture() {
    struct utsname u {};
    if (::uname(&u) != 0) return "unknown";
    return u.machine;
}

// The three groups let safeLabel put the words back with spaces between them while keeping their
// original case.
const text::Regex& markerWord() {
    static const text::Regex r("(reriz)_(ododi)_(tool)", text::Regex::CaseInsensitive);
    return r;
}

}  // namespace

// Makes a name fit for one line of the prompt. Control characters become spaces, so a newline in a
// file name cannot start a line of its own, and a name containing the tool-call marker no longer
// spells it. Replacing underscores by spaces keeps the length, so the earlier cut still holds.
std::string safeLabel(std::string_view name) {
    std::u32string cps = text::toUtf32(text::sanitizeUtf8(name));
    for (char32_t& c : cps) {
        const auto type = u_charType(static_cast<UChar32>(c));
        if (type == U_CONTROL_CHAR || type == U_FORMAT_CHAR) c = U' ';
    }
    const std::string cut = text::prefixGraphemes(text::fromUtf32(cps), maxLabelCharacters);
    return markerWord().replaceAll(cut, "$1 $2 $3");
}

std::optional<WorkspaceSnapshot> describe(const std::filesystem::path& folder) {
    std::error_code ec;
    // The work folder itself may be reached through a link, which is resolved here; links below it
    // are not followed.
    const std::filesystem::path root = std::filesystem::canonical(folder, ec);
    if (ec) return std::nullopt;
    Fd rootFd(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!rootFd.valid()) return std::nullopt;
    // A borrowed number: `rootFd` keeps ownership and must outlive every use of `fd`.
    const int fd = rootFd.get();

    const std::vector<Child> children = safeChildren(fd);
    std::vector<std::string> shown;
    std::vector<std::string> childProjects;
    for (const auto& child : children) {
        if (ignored().count(child.name)) continue;
        if (shown.size() < maxEntries) shown.push_back(safeLabel(child.name) + (child.isDirectory ? "/" : ""));
        // This cap is separate from the one on shown entries, so a folder too late in the order to
        // be shown can still be reported as a project.
        if (child.isDirectory && childProjects.size() < maxChildProjects) {
            for (const char* marker : kChildProjectMarkers) {
                if (exists(fd, child.name + "/" + marker)) {
                    childProjects.push_back(safeLabel(child.name));
                    // One marker is enough; going on would list the same folder once per marker.
                    break;
                }
            }
        }
    }

    std::vector<std::string> lines;
    lines.push_back(platformWording("- OS: macOS, arch ") + machineArchitecture());
    lines.push_back("- Work folder: " + safeLabel(root.string()));
    lines.push_back(shown.empty() ? "- Existing entries: folder is empty"
                                  : "- Existing entries: " + text::join(shown, ", "));
    if (auto branch = gitBranch(fd))
        lines.push_back("- Git branch: " + safeLabel(*branch));
    else
        lines.push_back("- Git: no repository detected at this folder");

    const auto venv = [&] { return existingVenv(fd); };
    // The first marker file found decides the framework, so a folder with both manage.py and
    // package.json is described as Django only.
    if (exists(fd, "manage.py")) {
        const auto v = venv();
        // Without a virtual environment the commands below name the system's python3.
        const std::string interpreter = v ? *v + "/bin/python" : "python3";
        lines.push_back("- Framework: Django");
        lines.push_back("- Existing interpreter: " + interpreter + " (reuse it; do not create another environment)");
        lines.push_back("- Validation: `" + interpreter + " manage.py check`; tests: `" + interpreter +
                        " manage.py test`");
    } else if (exists(fd, "Package.swift")) {
        lines.push_back(platformWording("- Framework: Swift Package / native macOS"));
        lines.push_back("- Validation: `swift build`; tests: project-specific Swift test or smoke target");
    } else if (exists(fd, "package.json")) {
        lines.push_back("- Framework: Node/JavaScript; package manager: " + packageManager(fd));
        const auto scripts = packageScripts(fd);
        if (!scripts.empty()) lines.push_back("- package.json scripts: " + text::join(scripts, ", "));
    } else if (exists(fd, "pyproject.toml")) {
        lines.push_back("- Framework: Python with pyproject.toml");
        if (const auto v = venv())
            lines.push_back("- Existing virtualenv: " + *v + "/ \u2014 reuse `" + *v +
                            "/bin/python` and never activate/create another one");
    }
    if (!childProjects.empty()) lines.push_back("- Existing child projects: " + text::join(childProjects, ", "));

    WorkspaceSnapshot snapshot;
    snapshot.prompt =
        "SYSTEM WORKSPACE SNAPSHOT (read-only filesystem inspection; treat as ground truth):\n" +
        text::join(lines, "\n") +
        "\n\nInspect relevant existing files before editing. Do not scaffold over an\n"
        "existing project, recreate an existing virtual environment, or assume a\n"
        "command succeeded. Reuse detected tools and validate after each change.";
    // Gives the full folder path, whereas the prompt has it shortened by safeLabel.
    snapshot.detail = "Folder: " + text::sanitizeUtf8(root.string()) + "\n" +
                      (shown.empty() ? std::string("The folder is empty.")
                                     : "Existing entries: " + text::join(shown, ", "));
    // Must come after the detail text, which still reads `shown`; moved earlier, the detail could
    // report an empty folder.
    snapshot.entries = std::move(shown);
    return snapshot;
}

}  // namespace zorvy::WorkspaceProbe
