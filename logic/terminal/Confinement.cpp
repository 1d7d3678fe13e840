/*
 * Confines a terminal command with Linux Landlock so that it can read everywhere but write only
 * where a plan grants it. planFor turns the declared paths into grants, placeholders and bus
 * sockets to hide; Ruleset::build turns the grants into a kernel ruleset, and childSteps packs its
 * descriptor with ready-made strings for enforceInChild, which applies them to the calling
 * process. Placeholders must be made before the ruleset is built, because a rule can only name a
 * path that can be opened. Afterwards removeUntouchedPlaceholders deletes the ones nobody used,
 * and refusedWrites searches the command's output for paths the plan did not cover.
 */
#include "terminal/Confinement.h"

#include "common/AgentSettings.h"
#include "common/Text.h"
#include "files/FileSystemItems.h"
#include "files/FolderGrants.h"
#include "terminal/CommandReview.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <set>

namespace zorvy::terminal::confinement {

namespace {

// The kernel's Landlock interface (include/uapi/linux/landlock.h), written out so that the
// build does not depend on how new the installed kernel headers are.
constexpr std::uint32_t kCreateRulesetVersion = 1U << 0;
constexpr int kRulePathBeneath = 1;

constexpr std::uint64_t kExecute = 1ULL << 0;
constexpr std::uint64_t kWriteFile = 1ULL << 1;
constexpr std::uint64_t kReadFile = 1ULL << 2;
constexpr std::uint64_t kReadDir = 1ULL << 3;
constexpr std::uint64_t kMakeDir = 1ULL << 7;
constexpr std::uint64_t kRefer = 1ULL << 13;     // ABI 2
constexpr std::uint64_t kTruncate = 1ULL << 14;  // ABI 3
// ABI 4: TCP.
constexpr std::uint64_t kBindTcp = 1ULL << 0;
constexpr std::uint64_t kConnectTcp = 1ULL << 1;

struct RulesetAttributes {
    std::uint64_t handledAccessFs = 0;
    // The TCP bits restart at zero, so kBindTcp and kExecute are the same number: network rights
    // belong in this field and file rights in the other, never mixed.
    std::uint64_t handledAccessNet = 0;
};

// Packed to match the kernel's own layout: 12 bytes, with no padding after the descriptor.
struct PathBeneathAttributes {
    std::uint64_t allowedAccess;
    std::int32_t parentFd;
} __attribute__((packed));

#ifndef SYS_landlock_create_ruleset
#define SYS_landlock_create_ruleset 444
#endif
#ifndef SYS_landlock_add_rule
#define SYS_landlock_add_rule 445
#endif
#ifndef SYS_landlock_restrict_self
#define SYS_landlock_restrict_self 446
#endif

// Every file-system right of the ABI, but ioctl on devices (ABI 5), which stays as it is.
std::uint64_t handledFs(int version) {
    // Bits 0 to 12, the thirteen rights of ABI 1. A right counted as handled is denied wherever no
    // rule grants it, so this mask decides what is forbidden by default.
    std::uint64_t rights = (1ULL << 13) - 1;
    // Without this right the kernel denies every move or link of a file into a different folder.
    // Handling it lets the tree grants, which carry all handled rights, permit such moves.
    if (version >= 2) rights |= kRefer;
    if (version >= 3) rights |= kTruncate;
    return rights;
}

// The rights that make sense on a single file. The kernel rejects a rule that gives folder rights,
// such as listing or creating entries, to something that is not a folder.
std::uint64_t fileRights(int version) {
    return kExecute | kWriteFile | kReadFile | (version >= 3 ? kTruncate : 0);
}

bool isSameOrBelow(const std::string& path, const std::string& root) {
    if (path == root) return true;
    // The root needs its own case: the test below looks for a slash just after the root's text,
    // and in "/home" the character after "/" is "h".
    if (root == "/") return !path.empty() && path.front() == '/';
    // The slash check keeps siblings apart: "/home/ab" begins with "/home/a" but is not below it.
    return path.size() > root.size() && path.compare(0, root.size(), root) == 0 && path[root.size()] == '/';
}

fs::path resolved(const fs::path& p) { return files::resolveSymlinks(standardizedPath(p)); }

// Uses lstat, so a dangling symbolic link counts as existing.
bool existsNoFollow(const fs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0;
}

bool isFolder(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
}

void addUnique(std::vector<Grant>& grants, Grant g) {
    if (std::find(grants.begin(), grants.end(), g) == grants.end()) grants.push_back(std::move(g));
}

// The folders no grant may reach into: the system's own folders.
std::vector<std::string> ownFolders(const Environment& env) {
    std::vector<std::string> out;
    for (const auto& own : files::FolderGrants::systemOwnFolders(env)) out.push_back(own.string());
    return out;
}

// True when the folder is one of the own folders or an ancestor of one. The arguments are the
// reverse of the usual question: each own folder is tested for lying below the given one.
bool holdsOwn(const std::string& folder, const std::vector<std::string>& own) {
    return std::any_of(own.begin(), own.end(), [&](const std::string& o) { return isSameOrBelow(o, folder); });
}

// The folder itself and everything in it, except the ways down to the own folders: each
// entry that leads to none is a tree of its own, the others are opened the same way.
void openAround(const fs::path& folder, const std::vector<std::string>& own, std::vector<Grant>& grants, int depth = 0) {
    // Bounds the recursion; whatever lies deeper simply gets no grant.
    if (depth > 16) return;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path entry = it->path();
        const std::string text = entry.string();
        if (std::any_of(own.begin(), own.end(), [&](const std::string& o) { return isSameOrBelow(text, o); }))
            continue;  // an own folder itself
        // With the own folder /x/a/b and the folder /x, the entry /x/c gets a grant at once, while
        // /x/a is opened in turn and everything in it except b is granted. Only entries present at
        // this moment are seen.
        if (!holdsOwn(text, own)) {
            std::error_code kind;
            // is_directory follows links, so the second test is needed to keep a link to a folder
            // from being granted as a tree.
            const bool folderEntry = it->is_directory(kind) && !it->is_symlink(kind);
            addUnique(grants, Grant{folderEntry ? Grant::tree : Grant::file, entry});
            continue;
        }
        openAround(entry, own, grants, depth + 1);
    }
}

// A name with an extension ("notes.txt"), not a dot-folder (".venv") or a bare name ("build").
bool looksLikeFile(const std::string& name) {
    const auto dot = name.rfind('.');
    // The extension must have one to five characters: "notes.txt" passes with three, while
    // "app.config" fails with six, as do ".venv" (dot at position 0) and "name." (nothing after
    // the dot).
    if (dot == std::string::npos || dot == 0 || dot + 1 >= name.size() || name.size() - dot - 1 > 5) return false;
    return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(dot) + 1, name.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
}

// Whole nanoseconds since the epoch, so that two timestamps can be compared as one number.
std::int64_t modified(const struct stat& st) {
    return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

}  // namespace

// Creates an empty file for each planned placeholder and records its identity, so that a later
// cleanup can tell it from a file the command wrote. Must run before Ruleset::build, which drops a
// grant whose path cannot be opened.
std::vector<Placeholder> makePlaceholders(const Plan& plan) {
    std::vector<Placeholder> made;
    for (const auto& p : plan.placeholders) {
        // O_EXCL makes the call fail when anything already has that name, links included. Such a
        // path is skipped and not recorded, so the cleanup never deletes a file that was there
        // before.
        const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0) continue;
        struct stat st {};
        if (::fstat(fd, &st) == 0) made.push_back({p, st.st_dev, st.st_ino, modified(st)});
        ::close(fd);
    }
    return made;
}

void removeUntouchedPlaceholders(const std::vector<Placeholder>& made) {
    for (const auto& m : made) {
        struct stat st {};
        if (::lstat(m.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        // All four must match. Written content changes the size, a replacement has another inode,
        // and a mere touch changes the time; in each case the file counts as the command's own
        // result and stays.
        if (st.st_dev == m.device && st.st_ino == m.inode && st.st_size == 0 && modified(st) == m.modifiedNanoseconds)
            ::unlink(m.path.c_str());
    }
}

// The Landlock ABI number, or 0 when the kernel lacks Landlock or has it disabled. With this flag
// the system call only reports the version and creates no descriptor.
int landlockVersion() {
    const long v = ::syscall(SYS_landlock_create_ruleset, nullptr, 0, kCreateRulesetVersion);
    return v > 0 ? static_cast<int>(v) : 0;
}

std::vector<fs::path> temporaryFolders(const Environment& env) {
    // A temporary folder that holds the home folder, the file root or one of the system's
    // own folders is no scratch space.
    std::vector<std::string> kept{resolved(env.homeDirectory()).string()};
    // A relative file root is taken as relative to the home folder, here and in planFor.
    const fs::path root = AgentSettings::fileRoot(env);
    kept.push_back(resolved(root.is_absolute() ? root : env.homeDirectory() / root).string());
    for (const auto& own : ownFolders(env)) kept.push_back(own);
    std::vector<fs::path> out;
    auto add = [&](const fs::path& p) {
        if (!p.is_absolute() || !isFolder(p)) return;
        const fs::path r = resolved(p);
        // Compared after links are resolved, so if /var/tmp links to /tmp the folder is listed
        // once.
        if (std::find(out.begin(), out.end(), r) != out.end()) return;
        // The test runs from the kept folder upwards: TMPDIR=/home is dropped because the home
        // folder lies in it, but a TMPDIR somewhere inside the home folder is accepted.
        for (const auto& k : kept)
            if (isSameOrBelow(k, r.string())) return;
        out.push_back(r);
    };
    for (const char* p : {"/tmp", "/var/tmp", "/dev/shm"}) add(p);
    if (auto tmp = env.variable("TMPDIR"); tmp && !tmp->empty()) add(*tmp);
    return out;
}

bool isTemporary(const fs::path& path, const Environment& env) {
    const std::string p = standardizedPath(path).string();
    for (const auto& t : temporaryFolders(env))
        if (isSameOrBelow(p, t.string())) return true;
    return false;
}

std::vector<fs::path> toolCaches(const Environment& env) {
    const fs::path home = env.homeDirectory();
    std::vector<fs::path> out;
    fs::path cache = home / ".cache";
    // A relative XDG_CACHE_HOME is ignored and ~/.cache is used instead.
    if (auto xdg = env.variable("XDG_CACHE_HOME"); xdg && fs::path(*xdg).is_absolute()) cache = *xdg;
    std::error_code ec;
    // Asking for the list can create the cache folder. A rule needs an existing folder to attach
    // to, so without this a tool's first run could not make its cache. The new folder is open to
    // its owner only.
    if (!existsNoFollow(cache)) {
        fs::create_directories(cache, ec);
        if (!ec) fs::permissions(cache, fs::perms::owner_all, ec);
    }
    for (const fs::path& p :
         {cache, home / ".npm", home / ".yarn", home / ".local/share/pnpm", home / ".bun/install/cache",
          home / ".cargo/registry", home / ".cargo/git", home / "go/pkg/mod", home / ".gradle/caches",
          home / ".m2/repository", home / ".ccache"})
        if (isFolder(p)) out.push_back(resolved(p));
    return out;
}

// The sockets through which system services are reached, limited to those that exist: hideSockets
// mounts over each one and fails as a whole if a single mount fails.
std::vector<fs::path> systemBusSockets(const Environment& env) {
    std::vector<fs::path> out{"/run/dbus/system_bus_socket", "/run/systemd/private"};
    if (auto address = env.variable("DBUS_SYSTEM_BUS_ADDRESS")) {
        // An address list separates addresses by ";" and their fields by ",".
        // "unix:path=/a,guid=1;unix:path=/b" yields /a and /b; the bare "path=" key catches a path
        // that is not the first field.
        for (const auto& part : text::split(*address, ";"))
            for (const auto& field : text::split(part, ","))
                for (const char* key : {"unix:path=", "path="})
                    if (text::startsWith(field, key)) out.emplace_back(field.substr(std::strlen(key)));
    }
    std::vector<fs::path> present;
    for (const auto& p : out) {
        struct stat st {};
        if (p.is_absolute() && ::stat(p.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) {
            const fs::path r = resolved(p);
            if (std::find(present.begin(), present.end(), r) == present.end()) present.push_back(r);
        }
    }
    return present;
}

// Translates declared paths into the narrowest grants that still let ordinary tools work. Paths
// are resolved first, because the kernel judges the real file and not the link that led to it.
Plan planFor(const std::vector<fs::path>& declared, const CommandReview& review,
             const std::vector<fs::path>& extraFiles, const Environment& env) {
    Plan plan;
    const std::vector<std::string> own = ownFolders(env);
    const std::string home = resolved(env.homeDirectory()).string();
    const fs::path rootPath = AgentSettings::fileRoot(env);
    const std::string root = resolved(rootPath.is_absolute() ? rootPath : env.homeDirectory() / rootPath).string();
    // The home folder, the file root, their ancestors, and folders that hold an own folder.
    const auto broad = [&](const std::string& folder) {
        // A tree grant on such a folder would expose far more than was declared, so broad folders
        // get makeFolders at most.
        return isSameOrBelow(home, folder) || isSameOrBelow(root, folder) || holdsOwn(folder, own);
    };
    // The folder a new or replaced entry is made in.
    const auto openParent = [&](const fs::path& folder) {
        addUnique(plan.grants, Grant{broad(folder.string()) ? Grant::makeFolders : Grant::tree, folder});
    };
    for (const auto& raw : declared) {
        const fs::path path = resolved(raw);
        if (existsNoFollow(path)) {
            if (isFolder(path)) {
                if (holdsOwn(path.string(), own)) {
                    openAround(path, own, plan.grants);
                } else {
                    addUnique(plan.grants, Grant{Grant::tree, path});
                }
            } else {
                addUnique(plan.grants, Grant{Grant::file, path});
                // Many programs save by writing a new file and renaming it over the old one, which
                // needs rights on the folder. So /home/u/proj/a.txt also opens proj, while for
                // /home/u/.profile only the file itself is granted, as its parent is the home
                // folder.
                if (!broad(path.parent_path().string())) openParent(path.parent_path());
            }
            continue;
        }
        // For a path that does not exist yet, climbs to the nearest ancestor that does. Declaring
        // /home/u/p/x/y when only p exists opens p, so that the command can create x and y itself.
        fs::path parent = path.parent_path();
        while (!parent.empty() && parent != parent.parent_path() && !existsNoFollow(parent)) parent = parent.parent_path();
        if (parent.empty() || !isFolder(parent)) continue;
        const fs::path folder = resolved(parent);
        // A new file directly in a broad folder cannot be covered by opening that folder, so it is
        // created beforehand and granted alone. With the home folder /home/u, a missing
        // /home/u/notes.txt becomes a placeholder, while /home/u/build, taken for a folder, gets
        // only the right to make folders there.
        if (folder == path.parent_path() && broad(folder.string()) && looksLikeFile(path.filename().string())) {
            plan.placeholders.push_back(path);
            addUnique(plan.grants, Grant{Grant::file, path});
        }
        openParent(folder);
    }
    for (const auto& t : temporaryFolders(env)) addUnique(plan.grants, Grant{Grant::tree, t});
    for (const auto& c : toolCaches(env))
        if (!holdsOwn(c.string(), own)) addUnique(plan.grants, Grant{Grant::tree, c});
    for (const char* device : {"/dev/null", "/dev/zero", "/dev/full", "/dev/random", "/dev/urandom", "/dev/tty",
                               "/dev/ptmx"})
        if (existsNoFollow(device)) addUnique(plan.grants, Grant{Grant::file, device});
    if (isFolder("/dev/pts")) addUnique(plan.grants, Grant{Grant::tree, "/dev/pts"});
    for (const auto& f : extraFiles) addUnique(plan.grants, Grant{Grant::file, resolved(f)});
    plan.network = review.network;
    // The sockets stay reachable only when the review found that the command needs system
    // services.
    if (!review.systemServices) plan.hiddenSockets = systemBusSockets(env);
    return plan;
}

// Creates the kernel ruleset and adds one rule per grant. When Landlock is unavailable or creation
// fails, it returns a ruleset that was given no descriptor. Nothing is restricted yet: that
// happens in enforceInChild.
Ruleset Ruleset::build(const Plan& plan) {
    Ruleset out;
    const int version = landlockVersion();
    if (version <= 0) return out;
    RulesetAttributes attributes;
    attributes.handledAccessFs = handledFs(version);
    // Only the first field is passed unless TCP is to be restricted, so a kernel older than ABI 4
    // is not shown a field it does not know. Network rights left unhandled stay unrestricted.
    std::size_t size = sizeof(std::uint64_t);
    if (version >= 4 && !plan.network) {
        attributes.handledAccessNet = kBindTcp | kConnectTcp;
        size = sizeof attributes;
    }
    const long fd = ::syscall(SYS_landlock_create_ruleset, &attributes, size, 0U);
    if (fd < 0) return out;
    out.fd_ = static_cast<int>(fd);
    out.version_ = version;
    const auto add = [&](const fs::path& path, std::uint64_t rights) {
        // O_PATH is enough to name the target and needs no read permission on it. The rule stays
        // in the ruleset after the descriptor is closed. A path that cannot be opened loses its
        // grant without an error.
        const int target = ::open(path.c_str(), O_PATH | O_CLOEXEC);
        if (target < 0) return;
        // The kernel rejects a rule holding any right the ruleset does not handle, hence the mask.
        PathBeneathAttributes rule{rights & handledFs(version), target};
        (void)::syscall(SYS_landlock_add_rule, out.fd_, kRulePathBeneath, &rule, 0U);
        ::close(target);
    };
    // Reading, listing and executing are allowed from the root down. Rules along a path add up, so
    // the grants that follow only ever widen this.
    add("/", kExecute | kReadFile | kReadDir);
    for (const auto& g : plan.grants) {
        switch (g.kind) {
        // A tree grant may name something that is not a folder; it then gets file rights, since
        // the kernel would refuse the rest.
        case Grant::tree: add(g.path, isFolder(g.path) ? handledFs(version) : fileRights(version)); break;
        case Grant::file: add(g.path, fileRights(version)); break;
        case Grant::makeFolders: add(g.path, kMakeDir); break;
        }
    }
    return out;
}

Ruleset::~Ruleset() {
    if (fd_ >= 0) ::close(fd_);
}

// Clearing the source's descriptor leaves exactly one owner, so it is not closed twice.
Ruleset::Ruleset(Ruleset&& other) noexcept : fd_(other.fd_), version_(other.version_) { other.fd_ = -1; }

Ruleset& Ruleset::operator=(Ruleset&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        version_ = other.version_;
        other.fd_ = -1;
    }
    return *this;
}

// Gathers everything the child needs before it starts. The descriptor is borrowed, so the Ruleset
// must stay alive until the child has applied it.
ChildSteps childSteps(const Ruleset& ruleset, const Plan& plan) {
    ChildSteps steps;
    steps.ruleset = ruleset.descriptor();
    for (const auto& s : plan.hiddenSockets) steps.hiddenSockets.push_back(s.string());
    const auto uid = std::to_string(::geteuid());
    const auto gid = std::to_string(::getegid());
    // The form is inside id, outside id, count: "1000 1000 1" maps user 1000 to itself. The ids
    // must be read now, because inside a new user namespace they show as the overflow id until the
    // map is written.
    steps.uidMap = uid + " " + uid + " 1\n";
    steps.gidMap = gid + " " + gid + " 1\n";
    return steps;
}

namespace {

bool writeWhole(const char* path, const std::string& text) {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // The kernel takes an id map in a single write, so a short write counts as failure and is not
    // continued.
    const ssize_t n = ::write(fd, text.data(), text.size());
    ::close(fd);
    return n == static_cast<ssize_t>(text.size());
}

// A mount namespace of its own, made directly or inside a user namespace that maps only
// the user itself, with every socket covered by /dev/null.
bool hideSockets(const ChildSteps& steps) {
    // The direct way needs administrator rights; an ordinary user gets them only inside a user
    // namespace of its own.
    if (::unshare(CLONE_NEWNS) != 0) {
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
        // The order matters: an unprivileged process may write gid_map only after setgroups has
        // been denied.
        if (!writeWhole("/proc/self/setgroups", "deny") || !writeWhole("/proc/self/gid_map", steps.gidMap) ||
            !writeWhole("/proc/self/uid_map", steps.uidMap))
            return false;
    }
    // Makes every mount private first, so that the covers laid below do not spread to the rest of
    // the system.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
    for (const auto& socket : steps.hiddenSockets)
        if (::mount("/dev/null", socket.c_str(), nullptr, MS_BIND, nullptr) != 0) return false;
    return true;
}

}  // namespace

// Returns 0 or the errno of the step that failed. Failing to hide the sockets is not an error
// here: it is reported through busHidden alone, and the caller must look at it.
int enforceInChild(const ChildSteps& steps, bool& busHidden) {
    // Has to come before the Landlock step, since a process under a Landlock file-system ruleset
    // may no longer change mounts.
    busHidden = steps.hiddenSockets.empty() || hideSockets(steps);
    // Landlock demands this of a process without administrator rights. It also keeps setuid
    // programs from gaining privileges, is inherited by children and cannot be undone.
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return errno;
    if (steps.ruleset >= 0 && ::syscall(SYS_landlock_restrict_self, steps.ruleset, 0U) != 0) return errno;
    return 0;
}

std::optional<std::string> unavailableNoticeOnce() {
    static std::atomic<bool> told{false};
    // The atomic exchange gives the text to exactly one caller, even when several threads ask
    // together. The flag stays unset while Landlock is available.
    if (landlockVersion() > 0 || told.exchange(true)) return std::nullopt;
    return std::string(
        "This computer's kernel offers no Landlock (Linux 5.13 or later, with Landlock enabled), so terminal commands "
        "run without kernel confinement: only the command rules guard what they change.");
}

// Guesses from the command's messages which writes the confinement refused. It works line by line,
// prefers quoted names and turns to bare paths only when a line has none. The result holds at most
// eight distinct paths.
std::vector<std::string> refusedWrites(std::string_view output, const fs::path& cwd, const Plan& plan,
                                       const Environment& env) {
    static const text::Regex refusal("permission denied|operation not permitted|EACCES|EPERM",
                                     text::Regex::CaseInsensitive);
    static const text::Regex quoted("'([^'\\n]+)'|\u2018([^\u2019\\n]+)\u2019|\"([^\"\\n]+)\"|`([^'`\\n]+)'");
    static const text::Regex bare("(?:^|[\\s:=(])((?:~|\\.{1,2})?/[^\\s:'\"),]+)");
    std::vector<std::string> out;
    const std::string home = env.homeDirectory().string();
    const auto consider = [&](std::string candidate, bool mayBeRelative) {
        if (candidate.empty() || out.size() >= 8) return;
        if (candidate == "~" || text::startsWith(candidate, "~/")) candidate = home + candidate.substr(1);
        fs::path p(candidate);
        if (!p.is_absolute()) {
            // Relative names are accepted only from patterns that ask for it, and one with a space
            // is more likely a phrase than a path.
            if (!mayBeRelative || candidate.find(' ') != std::string::npos) return;
            p = cwd / p;
        }
        p = standardizedPath(p);
        if (text::startsWith(p.string(), "/proc/") || text::startsWith(p.string(), "/dev/")) return;
        const std::string at = resolved(p).string();
        for (const auto& g : plan.grants) {
            // A makeFolders grant does not allow writing files, so a path below it can still have
            // been refused by the confinement.
            if (g.kind == Grant::makeFolders) continue;
            // The plan already allowed this path, so the refusal came from the file's own
            // permissions and declaring it again would not help.
            if (g.kind == Grant::tree ? isSameOrBelow(at, g.path.string()) : at == g.path.string()) return;
        }
        // Grants are compared with the resolved path, but the reader is shown the path before
        // links are followed, closer to what the command printed.
        const std::string shown = p.string();
        if (std::find(out.begin(), out.end(), shown) == out.end()) out.push_back(shown);
    };
    // Refusals to read or list: under confinement reading is never refused, so these come
    // from the files' own permissions.
    static const text::Regex reading("cannot (?:open directory|access|read|stat)|for reading|opendir|scandir",
                                     text::Regex::CaseInsensitive);
    for (const auto& line : text::split(output, "\n")) {
        if (!refusal.search(line) || reading.search(line)) continue;
        bool found = false;
        for (const auto& m : quoted.allMatches(line)) {
            for (std::size_t g = 0; g < m.groups.size(); ++g)
                if (m.groups[g]) {
                    consider(*m.groups[g], true);
                    found = true;
                }
        }
        if (found) continue;
        for (const auto& m : bare.allMatches(line))
            if (m.groups.size() > 0 && m.groups[0]) consider(*m.groups[0], false);
        // "sh: 1: cannot create x: Permission denied", "touch: x: Permission denied"
        static const text::Regex before("([^\\s:]+): (?:[A-Za-z ]+: )?[Pp]ermission denied");
        if (auto m = before.firstMatch(line); m && !m->groups.empty() && m->groups[0]) consider(*m->groups[0], true);
    }
    return out;
}

// Words the refusal so that its reader knows the remedy: declare the paths and run the command
// again. Expects at least one path, since the sentence is built around the list.
std::string refusedWritesNote(const std::vector<std::string>& paths) {
    std::string list;
    for (const auto& p : paths) list += (list.empty() ? "" : ", ") + p;
    return "The command was not allowed to write " + list +
           ": outside the paths it declared in 'writable_paths'. Declare every file or folder the command changes "
           "there (Zorvy AI backs them up first) and run it again.";
}

}  // namespace zorvy::terminal::confinement
