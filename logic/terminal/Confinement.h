#pragma once
// Kernel confinement of the terminal tool's commands. The command's process restricts itself
// with Landlock before its shell is executed, so whatever the command review misses stays
// harmless: it may write only inside the locations of its plan (the declared writable
// paths, the temporary folders, the tool caches), may read and run what the user can, can
// never gain privileges (no_new_privs, also where Landlock is missing), connects out and
// listens over TCP only when its plan allows the network (Landlock ABI 4 and later), and,
// where a mount namespace can be made, finds the system bus's sockets replaced by an empty
// node. A kernel without Landlock leaves the command to the review's rules alone.
//
// The ruleset is built in the parent (Ruleset); the child only enforces it (ChildSteps),
// with async-signal-safe system calls between fork and exec.
#include "common/Environment.h"
#include "common/JSONText.h"

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvy::terminal {
struct CommandReview;
}

namespace zorvy::terminal::confinement {

namespace fs = std::filesystem;

// The Landlock ABI version the kernel offers, or 0 when it has none (Linux before 5.13, or
// Landlock not enabled). Asked of the kernel on every call.
int landlockVersion();

// A location the command may change, beyond reading everything.
struct Grant {
    enum Kind {
        tree,         // the folder and everything below it
        file,         // the file itself: write, truncate
        makeFolders,  // new folders below it, nothing else
    } kind = tree;
    fs::path path;
    bool operator==(const Grant&) const = default;
};

struct Plan {
    std::vector<Grant> grants;
    // TCP connections and listening allowed.
    bool network = true;
    // The system bus's sockets, replaced by an empty node when a mount namespace can be made.
    std::vector<fs::path> hiddenSockets;
    // Declared files to be made directly in a broad folder: each is made empty before the
    // command starts (so the command may write it without the folder being opened) and
    // removed again after a run that left it empty and untouched.
    std::vector<fs::path> placeholders;
};

// Makes the plan's placeholders that do not exist yet; returns the ones made, with what
// tells them apart afterwards.
struct Placeholder {
    fs::path path;
    dev_t device = 0;
    ino_t inode = 0;
    std::int64_t modifiedNanoseconds = 0;
};
std::vector<Placeholder> makePlaceholders(const Plan& plan);
// Removes each placeholder that is still the empty file that was made.
void removeUntouchedPlaceholders(const std::vector<Placeholder>& made);

// The temporary folders a command may always write: /tmp, /var/tmp, /dev/shm and $TMPDIR.
std::vector<fs::path> temporaryFolders(const Environment& env);
// True when `path` (absolute, standardised) lies in one of the temporary folders.
bool isTemporary(const fs::path& path, const Environment& env);
// The caches a build writes, where they exist: $XDG_CACHE_HOME (else ~/.cache, made when
// missing), ~/.npm, ~/.yarn, ~/.local/share/pnpm, ~/.bun/install/cache, ~/.cargo/registry,
// ~/.cargo/git, ~/go/pkg/mod, ~/.gradle/caches, ~/.m2/repository, ~/.ccache.
std::vector<fs::path> toolCaches(const Environment& env);
// The system bus's sockets: /run/dbus/system_bus_socket, systemd's private socket, and
// the unix path of $DBUS_SYSTEM_BUS_ADDRESS.
std::vector<fs::path> systemBusSockets(const Environment& env);

// The plan for a command that declared `declared` (the resolved writable targets):
// - an existing declared folder is a tree; one that holds one of the system's own folders
//   is opened entry by entry around it (so nothing reaches the own folder, and no new entry
//   can be made directly in it);
// - an existing declared file is writable itself, and so is the folder it is in unless
//   that folder is the home folder, the file root, one of their ancestors, or holds an own
//   folder ("broad"); a declared path that does not exist yet opens the nearest folder that
//   exists the same way, but a broad one only for making folders, and a declared file of a
//   broad folder (a name with an extension) becomes a placeholder;
// - the temporary folders, the writable devices (/dev/null, /dev/tty, /dev/pts, …), the tool
//   caches and `extraFiles` (a started process's log) are writable;
// - TCP is allowed unless the review judged every program local; the system bus is hidden
//   unless a program talks to system services.
Plan planFor(const std::vector<fs::path>& declared, const CommandReview& review,
             const std::vector<fs::path>& extraFiles, const Environment& env);

// A ruleset built from a plan, ready for a child to enforce. Movable, closes its descriptor.
class Ruleset {
public:
    Ruleset() = default;
    // Never throws: a kernel without Landlock gives a ruleset with no descriptor.
    static Ruleset build(const Plan& plan);
    ~Ruleset();
    Ruleset(Ruleset&& other) noexcept;
    Ruleset& operator=(Ruleset&& other) noexcept;
    Ruleset(const Ruleset&) = delete;
    Ruleset& operator=(const Ruleset&) = delete;

    int descriptor() const { return fd_; }
    int version() const { return version_; }

private:
    int fd_ = -1;
    int version_ = 0;
};

// What the child does before it executes the shell, all of it prepared in the parent.
struct ChildSteps {
    int ruleset = -1;  // enforced after no_new_privs; -1 for none
    std::vector<std::string> hiddenSockets;
    // "uid uid 1" and "gid gid 1": the maps of a user namespace made for the mount namespace
    // when the process may not make one itself.
    std::string uidMap;
    std::string gidMap;
};

ChildSteps childSteps(const Ruleset& ruleset, const Plan& plan);

// Runs in the child between fork and exec: async-signal-safe system calls only. Returns 0,
// or the errno of the step that failed (nothing may then be executed). A mount namespace
// that cannot be made leaves the sockets where they are; `busHidden` says which.
int enforceInChild(const ChildSteps& steps, bool& busHidden);

// The sentence for the first terminal result of a process whose kernel has no Landlock;
// nothing after the first call, or when the kernel has it.
std::optional<std::string> unavailableNoticeOnce();

// The paths a confined command was refused writing, read from its error output: those that
// lie outside every location of the plan. Relative ones are taken below `cwd`.
std::vector<std::string> refusedWrites(std::string_view output, const fs::path& cwd, const Plan& plan,
                                       const Environment& env);
// The sentence that tells the model which paths were outside and that they must be declared.
std::string refusedWritesNote(const std::vector<std::string>& paths);

}  // namespace zorvy::terminal::confinement
