/*
 * Supplies the vocabulary and the small text tests used to judge what a shell command would do.
 * The vocabulary functions each build a constant table on first call and hand out that same object
 * afterwards, so callers share it and must not expect a copy. The tables overlap, and the meaning
 * of a word therefore depends on which table is consulted first. Entries are bare program names,
 * verbs or method names without folders, and withoutVersion reduces a name like python3 to the
 * listed form. The path tests work on text alone and never touch the file system. For patterns,
 * components splits a folder into the parts that reaches compares with a target, with
 * isBroadPattern deciding about whatever lies below that folder.
 */
#include "terminal/CommandWords.h"

#include "common/Text.h"

#include <fnmatch.h>

#include <algorithm>
#include <cctype>
#include <map>

namespace zorvy::terminal::review {

// Programs that run a command or an editor under another user's rights. machinectl is also in
// systemServiceTools, because it manages containers as well as opening shells for other users, so
// a caller that asks for the service tools first sees it as one of those.
const Names& escalationPrograms() {
    static const Names n{"sudo", "sudoedit", "doas", "su", "pkexec", "run0", "machinectl", "ksu", "calife", "super"};
    return n;
}

// File-system makers, partition, discard and secure-erase tools.
const Names& diskTools() {
    // killall5 is no disk tool: it signals nearly all processes. Its final digit matters, since
    // withoutVersion would turn it into killall, an entry of localPrograms, so the full name has
    // to be looked up here before any shortening. shred is likewise in both tables.
    static const Names n{"mke2fs",  "mkswap",   "mkntfs",   "mkdosfs",  "mkexfatfs",  "mkexfat",    "mkreiserfs",
                         "mkudffs", "mkbtrfs",  "mkxfs",    "wipefs",   "sgdisk",     "sfdisk",     "gdisk",
                         "cgdisk",  "cfdisk",   "fdisk",    "parted",   "blkdiscard", "cryptsetup", "mdadm",
                         "dmsetup", "lvremove", "vgremove", "pvremove", "hdparm",     "sg_format",  "badblocks",
                         "shred",   "wipe",     "srm",      "scrub",    "diskutil",   "zpool",      "killall5"};
    return n;
}

// Program names that act by being started, in contrast to powerVerbs, which holds words given to
// another program. Names such as reboot, halt and kexec are in both tables because they exist in
// both forms.
const Names& powerPrograms() {
    // With the desktops' own ways to end the session or switch the computer off.
    static const Names n{"shutdown",           "reboot",         "halt",         "poweroff",
                         "kexec",              "gnome-session-quit", "xfce4-session-logout", "lxqt-leave",
                         "cinnamon-session-quit", "mate-session-save", "budgie-session-quit", "systemd-sleep",
                         "pm-suspend",         "pm-hibernate",   "pm-suspend-hybrid", "rtcwake"};
    return n;
}

// Verbs of systemctl and loginctl that stop the machine, change its running state or end a user's
// session. rescue, emergency, isolate and default belong here because switching to another target
// stops the units that target does not need, the graphical session possibly among them. Words like
// default are ordinary arguments elsewhere, so the verb means something only once the program is
// known.
const Names& powerVerbs() {
    static const Names n{"poweroff",
                         "reboot",
                         "halt",
                         "kexec",
                         "suspend",
                         "hibernate",
                         "hybrid-sleep",
                         "suspend-then-hibernate",
                         "soft-reboot",
                         "rescue",
                         "emergency",
                         "isolate",
                         "default",
                         "switch-root",
                         "kill-user",
                         "terminate-user",
                         "kill-session",
                         "terminate-session"};
    return n;
}

// Command shells, kept apart from interpreters because their input is itself made of commands. A
// versioned name such as ksh93 is not listed but becomes ksh through withoutVersion.
const Names& shells() {
    static const Names n{"sh",     "bash", "zsh",   "dash", "ksh",  "mksh", "lksh", "pdksh", "oksh",
                         "ash",    "yash", "fish",  "csh",  "tcsh", "rc",   "es",   "posh",  "rbash",
                         "elvish", "nu",   "xonsh", "pwsh", "osh",  "ysh",  "hush", "loksh"};
    return n;
}

// Interpreters that read a program from standard input when given no script, with the
// options that take their program inline.
const Names& interpreters() {
    // Entries carry no version, so python3 or lua5.4 is found only after withoutVersion has made
    // it python or lua. Several of these are in generators too, since the same program can either
    // run a text or produce one.
    static const Names n{"python", "pypy",   "node",  "nodejs", "deno",   "bun",       "ruby",   "perl", "php",
                         "lua",    "luajit", "tclsh", "wish",   "expect", "osascript", "jshell", "irb",  "julia"};
    return n;
}

// Programs that move data over the network, in either direction: scp, rsync and the netcat family
// send as well as fetch. GET is the libwww-perl command and is spelled in capitals, so a name must
// keep its case for the lookup.
const Names& downloaders() {
    static const Names n{"curl", "wget",        "fetch", "aria2c", "http",  "https",  "httpie",
                         "xh",   "lwp-request", "GET",   "nc",     "ncat",  "netcat", "socat",
                         "ftp",  "tftp",        "scp",   "sftp",   "rsync", "wget2",  "lynx"};
    return n;
}

// Programs whose output is arbitrary text built from their input: what a shell runs from
// them cannot be read beforehand.
const Names& generators() {
    // Some entries end in digits that are part of the name. withoutVersion would cut base64 to
    // base, which is not listed, so the name as written has to be tried as well as the shortened
    // one.
    static const Names n{"base64", "base32",  "basenc",  "xxd",       "uudecode", "openssl", "gpg",    "gpg2",
                         "gunzip", "zcat",    "bunzip2", "bzcat",     "unxz",     "xzcat",   "unlzma", "lzcat",
                         "unzstd", "zstdcat", "lz4cat",  "rev",       "tr",       "printf",  "iconv",  "python",
                         "perl",   "ruby",    "node",    "php",       "awk",      "gawk",    "mawk",   "sed",
                         "od",     "dd",      "recode",  "uncompress"};
    return n;
}

// These compress by default and unpack only when told to, for example with -d. The name alone
// therefore does not show whether the output is unpacked text, unlike gunzip or zcat, which are in
// generators.
const Names& compressors() {
    static const Names n{"gzip", "bzip2", "xz", "lzma", "zstd", "lz4", "brotli", "pigz", "pbzip2", "lzip"};
    return n;
}

// Programs that print a path, a name or a variable's value, typically inside a command
// substitution such as $(which python). command does so only with -v or -V; otherwise it runs its
// arguments, so its options have to be looked at too. All of these are also in localPrograms.
const Names& locators() {
    static const Names n{"which",   "command",  "type", "readlink", "realpath",
                         "dirname", "basename", "pwd",  "whereis",  "printenv"};
    return n;
}

// Variables whose value some program runs as a command.
const Names& commandVariables() {
    // The usual case is an assignment in front of a harmless-looking program, as in PAGER=prog git
    // log, where git starts prog. BASH_ENV and ENV work differently: they name a file whose
    // contents a shell executes when it starts.
    static const Names n{"GIT_SSH_COMMAND",
                         "GIT_SSH",
                         "GIT_PAGER",
                         "PAGER",
                         "MANPAGER",
                         "EDITOR",
                         "VISUAL",
                         "GIT_EDITOR",
                         "GIT_SEQUENCE_EDITOR",
                         "GIT_EXTERNAL_DIFF",
                         "GIT_ASKPASS",
                         "SSH_ASKPASS",
                         "SUDO_ASKPASS",
                         "LESSOPEN",
                         "LESSCLOSE",
                         "BROWSER",
                         "PROMPT_COMMAND",
                         "BASH_ENV",
                         "ENV",
                         "GIT_PROXY_COMMAND"};
    return n;
}

// Everyday utilities and shell builtins. Membership says nothing about the effect of a command:
// rm, dd and kill are here, and so are words that run what follows them, such as env, xargs,
// timeout, exec and eval. For those the inner command still has to be judged by itself. None of
// the entries of downloaders is repeated here.
const Names& localPrograms() {
    static const Names n{
        "ls",       "cat",      "echo",     "printf",    "cp",      "mv",       "rm",       "mkdir",    "rmdir",
        "touch",    "chmod",    "chown",    "chgrp",     "ln",      "readlink", "realpath", "basename", "dirname",
        "pwd",      "cd",       "pushd",    "popd",      "test",    "[",        "true",     "false",    "sleep",
        "date",     "head",     "tail",     "wc",        "sort",    "uniq",     "cut",      "tr",       "tee",
        "xargs",    "find",     "grep",     "egrep",     "fgrep",   "rg",       "sed",      "awk",      "gawk",
        "mawk",     "nawk",     "tar",      "gzip",      "gunzip",  "zcat",     "bzip2",    "bunzip2",  "bzcat",
        "xz",       "unxz",     "xzcat",    "zstd",      "unzstd",  "zip",      "unzip",    "du",       "df",
        "stat",     "file",     "md5sum",   "sha1sum",   "sha224sum", "sha256sum", "sha384sum", "sha512sum",
        "b2sum",    "cksum",    "diff",     "cmp",       "comm",    "patch",    "od",       "hexdump",  "xxd",
        "strings",  "nl",       "column",   "paste",     "join",    "split",    "csplit",   "fold",     "fmt",
        "expand",   "unexpand", "truncate", "mktemp",    "seq",     "yes",      "env",      "nice",     "nohup",
        "time",     "timeout",  "stdbuf",   "setsid",    "command", "builtin",  "exec",     "export",   "set",
        "unset",    "read",     "type",     "which",     "whereis", "jq",       "tree",     "less",     "more",
        "rev",      "base64",   "base32",   "iconv",     "sync",    "tac",      "id",       "whoami",   "groups",
        "uname",    "hostname", "uptime",   "ps",        "pgrep",   "kill",     "pkill",    "killall",  "free",
        "nproc",    "lscpu",    "lsblk",    "printenv",  "locale",  "tput",     "clear",    "sqlite3",  "cal",
        "bc",       "dc",       "expr",     "factor",    "shuf",    "numfmt",   "install",  "dd",       "pr",
        "tsort",    "logname",  "tty",      "stty",      "getconf", "wait",     "shift",    "local",    "return",
        "exit",     "source",   ".",        "eval",      "trap",    "alias",    "unalias",  "declare",  "typeset",
        "readonly", "let",      "getopts",  "hash",      "umask",   "ulimit",   "shopt",    "bat",      "watch",
        "flock",    "ionice",   "chrt",     "taskset",   "rename",  "unlink",   "shred",    "lsof",     "man",
        "info",     "help",     "bzip2recover", "7z",    "7za",     "xdg-user-dir", "mkfifo", "sum",    "vdir",
        "dir",      "link",     "nohup",    "[[",        "busybox"};
    return n;
}

// Front ends to system services, most of them talking over D-Bus. Many can both query and change,
// so the name has to be combined with the verb or method: systemctl status only reports, while
// systemctl stop is found in unitChangingVerbs. snap and flatpak also have rows in
// packageChangingSubcommands.
const Names& systemServiceTools() {
    static const Names n{"systemctl", "service",   "busctl",      "dbus-send",  "gdbus",       "qdbus",
                         "qdbus6",    "qdbus-qt5", "dbus",        "loginctl",   "timedatectl", "hostnamectl",
                         "localectl", "resolvectl", "networkctl", "nmcli",      "udisksctl",   "coredumpctl",
                         "machinectl", "portablectl", "homectl",  "userdbctl",  "bootctl",     "pkaction",
                         "pkcheck",   "fwupdmgr",  "flatpak",     "snap",       "systemd-run", "systemd-analyze",
                         "journalctl", "sd-bus", "dbus-monitor", "powerprofilesctl", "boltctl", "bluetoothctl"};
    return n;
}

// The subset of systemServiceTools that deals with the message bus directly. Their arguments name
// a bus method rather than a verb, so they pair with powerAndSessionMethods and unitMethods. A
// tool added here should be added to systemServiceTools too, to keep the subset complete.
const Names& busTools() {
    static const Names n{"dbus-send", "busctl", "gdbus", "qdbus", "qdbus6", "qdbus-qt5", "dbus", "dbus-monitor"};
    return n;
}

// Bus method names written entirely in lower case. On the bus they have mixed case, such as
// PowerOff or ScheduleShutdown, so a name must be lower-cased, and freed of any interface prefix,
// before the lookup. New entries have to follow the same form or they will never match.
const Names& powerAndSessionMethods() {
    static const Names n{"poweroff",         "reboot",         "halt",          "suspend",
                         "hibernate",        "hybridsleep",    "suspendthenhibernate", "kexec",
                         "softreboot",       "scheduleshutdown", "terminatesession", "terminateuser",
                         "terminateseat",    "killsession",    "killuser",      "shutdown",
                         "logout",           "requestshutdown", "requestreboot", "setrebootparameter",
                         "setreboottofirmwaresetup", "setreboottobootloaderentry", "switchroot", "exit"};
    return n;
}

// Methods of the systemd manager that change units or the manager itself, in the same lower-case
// form: StartUnit is listed as startunit. No interface is recorded, so general names like reload
// match whichever service offers them.
const Names& unitMethods() {
    static const Names n{"startunit",          "stopunit",           "restartunit",         "reloadunit",
                         "tryrestartunit",     "reloadorrestartunit", "reloadortryrestartunit", "killunit",
                         "cleanunit",          "freezeunit",         "thawunit",            "enqueueunitjob",
                         "enableunitfiles",    "disableunitfiles",   "maskunitfiles",       "unmaskunitfiles",
                         "linkunitfiles",      "reenableunitfiles",  "presetunitfiles",     "presetallunitfiles",
                         "setdefaulttarget",   "starttransientunit", "setunitproperties",   "reload",
                         "reexecute",          "setenvironment",     "unsetenvironment",    "revertunitfiles",
                         "adddependencyunitfiles", "attachprocessestounit", "bindmountunit", "mountimageunit",
                         "startunitreplace",   "disableunitfileswithflags", "enableunitfileswithflags"};
    return n;
}

// systemctl verbs that alter units, their files or the manager. Reading verbs such as status, show
// and cat are left out on purpose of the lookup: a miss here means no known change. isolate,
// default and switch-root are in powerVerbs as well, so the order of the two lookups decides how
// they are reported.
const Names& unitChangingVerbs() {
    static const Names n{"start",       "stop",          "restart",       "reload",        "try-restart",
                         "reload-or-restart", "try-reload-or-restart", "condrestart", "condreload", "condstop",
                         "force-reload", "enable",       "disable",       "reenable",      "preset",
                         "preset-all",  "mask",          "unmask",        "link",          "revert",
                         "add-wants",   "add-requires",  "edit",          "set-property",  "set-default",
                         "daemon-reload", "daemon-reexec", "kill",        "clean",         "freeze",
                         "thaw",        "set-environment", "unset-environment", "import-environment", "bind",
                         "mount-image", "service-log-level", "service-log-target", "log-level", "log-target",
                         "reset-failed", "service-watchdogs", "isolate",  "default",       "switch-root"};
    return n;
}

// Looks up the subcommands with which a package or build tool changes something. The result points
// into the static table, which is never modified after it is built, so it stays valid and must not
// be deleted. A null result means the program has no row, which differs from a row that lacks the
// given subcommand; callers must test for null first.
const Names* packageChangingSubcommands(const std::string& program) {
    // Words must match in full. npm accepts abbreviations and misspellings such as isntall and
    // udpate as aliases, so these are deliberate entries and must not be corrected. pacman and
    // dpkg choose their operation by option, so their rows hold words with a leading dash, and a
    // caller that skips options would never find them.
    static const std::map<std::string, Names, std::less<>> table{
        {"npm",
         {"i", "in", "ins", "inst", "insta", "instal", "install", "isnt", "isnta", "isntal", "isntall", "add", "ci",
          "clean-install", "install-test", "it", "install-ci-test", "cit", "un", "uninstall", "unlink", "rm", "r",
          "remove", "update", "up", "upgrade", "udpate", "dedupe", "ddp", "prune", "rebuild", "rb", "link", "ln",
          "init", "create", "innit", "publish", "unpublish", "deprecate", "pkg", "version", "shrinkwrap"}},
        {"pnpm",
         {"", "i", "install", "add", "remove", "rm", "un", "uninstall", "update", "up", "upgrade", "link", "ln",
          "unlink", "prune", "rebuild", "rb", "import", "dedupe", "fetch", "init", "create", "publish", "patch-commit"}},
        {"yarn",
         {"", "install", "add", "remove", "upgrade", "up", "upgrade-interactive", "link", "unlink", "init", "create",
          "import", "publish", "autoclean", "dedupe", "patch-commit"}},
        {"bun", {"install", "i", "add", "a", "remove", "rm", "update", "link", "unlink", "init", "create", "pm", "patch-commit"}},
        {"gem", {"install", "i", "uninstall", "update", "cleanup", "pristine", "build"}},
        {"cargo",
         {"install", "uninstall", "add", "remove", "rm", "update", "build", "b", "run", "r", "test", "t", "new",
          "init", "fix", "clean", "publish", "bench", "doc", "d", "vendor", "generate-lockfile", "fetch"}},
        {"go", {"install", "get", "build", "mod", "generate", "clean", "test", "work", "fix", "vet", "run"}},
        {"pip", {"install", "uninstall", "download", "wheel"}},
        {"pipx", {"install", "uninstall", "uninstall-all", "upgrade", "upgrade-all", "inject", "uninject", "reinstall",
                  "reinstall-all", "ensurepath", "pin", "unpin"}},
        {"uv", {"pip", "add", "remove", "sync", "lock", "venv", "init", "tool", "python", "build", "publish", "cache"}},
        {"poetry", {"install", "add", "remove", "update", "lock", "new", "init", "build", "publish", "sync"}},
        {"composer", {"install", "require", "update", "remove", "create-project", "dump-autoload", "u", "i", "r"}},
        {"bundle", {"install", "update", "add", "remove", "clean", "lock", "binstubs", "package", "cache", "init"}},
        {"conda", {"install", "create", "remove", "update", "uninstall", "upgrade", "clean", "env"}},
        {"mamba", {"install", "create", "remove", "update", "uninstall", "upgrade", "clean", "env"}},
        {"brew", {"install", "uninstall", "remove", "rm", "upgrade", "update", "reinstall", "tap", "untap", "link",
                  "unlink", "cleanup", "pin", "unpin", "bundle"}},
        {"apt", {"install", "remove", "purge", "upgrade", "full-upgrade", "dist-upgrade", "autoremove", "update",
                 "reinstall", "build-dep", "clean", "autoclean", "source", "download"}},
        {"apt-get", {"install", "remove", "purge", "upgrade", "dist-upgrade", "autoremove", "update", "build-dep",
                     "clean", "autoclean", "source", "download", "check"}},
        {"dnf", {"install", "remove", "erase", "upgrade", "update", "downgrade", "reinstall", "autoremove", "swap"}},
        {"yum", {"install", "remove", "erase", "upgrade", "update", "downgrade", "reinstall", "autoremove", "swap"}},
        {"pacman", {"-S", "-R", "-U", "-Syu", "-Sy", "-Rs", "-Rns"}},
        {"zypper", {"install", "in", "remove", "rm", "update", "up", "dist-upgrade", "dup", "patch"}},
        {"snap", {"install", "remove", "refresh", "revert", "enable", "disable"}},
        {"flatpak", {"install", "uninstall", "update", "remove"}},
        {"dpkg", {"-i", "--install", "-r", "--remove", "-P", "--purge", "--configure", "--unpack"}},
        {"deno", {"install", "uninstall", "add", "remove", "compile", "cache", "upgrade"}},
        {"dotnet", {"add", "remove", "restore", "build", "publish", "new", "tool", "clean", "pack", "workload"}},
        {"mvn", {"install", "package", "compile", "clean", "deploy", "verify", "test"}},
        {"gradle", {"build", "assemble", "clean", "install", "publish", "test"}},
        {"rustup", {"install", "uninstall", "update", "default", "toolchain", "target", "component", "self"}},
        {"nvm", {"install", "uninstall", "use", "alias"}},
    };
    // The key is the exact program name: pip has a row, while pip3 gives null unless
    // withoutVersion has reduced it to pip.
    const auto found = table.find(program);
    return found == table.end() ? nullptr : &found->second;
}

// Without a version suffix: "python3.11" gives "python", "perl5" gives "perl".
std::string withoutVersion(const std::string& name) {
    // Digits and dots are removed from the end only, so digits inside a name survive: sha256sum
    // and 7z come back unchanged. The cast to unsigned char is needed because isdigit is undefined
    // for negative values, which a plain char can hold for non-ASCII bytes.
    std::string out = name;
    while (!out.empty() && (std::isdigit(static_cast<unsigned char>(out.back())) || out.back() == '.')) out.pop_back();
    // A name made up entirely of digits and dots, such as the builtin ".", would vanish, so it is
    // returned as it was.
    return out.empty() ? name : out;
}

// A lone "-" usually stands for standard input and "--" ends the options, so neither counts as an
// option here. Everything else with a leading dash does, including a number such as -9.
bool isOption(const std::string& t) { return t.size() > 1 && t[0] == '-' && t != "--"; }
// Accepts -r and -rf but refuses --force and "--", whose second character is a dash.
bool isShortCluster(const std::string& t) { return t.size() > 1 && t[0] == '-' && t[1] != '-'; }
// The search starts at index 1 to skip the dash. For -rf both r and f are found, while --force
// never matches. A value attached to its option is not told apart: -ofile also contains f.
bool clusterHas(const std::string& t, char c) { return isShortCluster(t) && t.find(c, 1) != std::string::npos; }

// Compares text only: neither ".." nor symbolic links are resolved, so both paths should be
// normalised beforehand and root should have no trailing slash.
bool isSameOrBelow(const std::string& path, const std::string& root) {
    if (path == root) return true;
    // "/" needs its own case because the general test expects a slash right after the root's text.
    // For /etc that position holds "e", and the path would wrongly seem to lie outside.
    if (root == "/") return !path.empty() && path.front() == '/';
    // The character after the prefix must be a slash, so that /home/anna is not taken to lie below
    // /home/ann. The length test comes first and keeps the index within the string.
    return path.size() > root.size() && path.compare(0, root.size(), root) == 0 && path[root.size()] == '/';
}

// A device node other than the harmless ones.
bool isRawDevice(const std::string& path) {
    // Requires the trailing slash, so /dev itself is not a device; the folder written as /dev/ is
    // refused by the last line. The 5 below is the length of this prefix.
    if (!text::startsWith(path, "/dev/")) return false;
    const std::string rest = path.substr(5);
    // Names are compared whole: tty is exempt, but tty1 and sda are not and yield true.
    static const Names harmless{"null",  "zero",   "full",   "random", "urandom", "tty",
                                "stdin", "stdout", "stderr", "ptmx",   "console"};
    if (harmless.count(rest)) return false;
    // The trees end in a slash, so the exemption covers what lies below them, such as /dev/pts/0
    // or /dev/shm/data.
    for (const char* tree : {"fd/", "pts/", "shm/", "mqueue/"})
        if (text::startsWith(rest, tree)) return false;
    return !rest.empty();
}

// A file of the kernel's own interfaces (/proc, /sys), other than a process's descriptors.
bool isKernelFile(const std::string& path) {
    // Adding the slash before comparing keeps /process from passing as part of /proc.
    for (const char* tree : {"/proc", "/sys"}) {
        if (path == tree) return true;
        if (!text::startsWith(path, std::string(tree) + "/")) continue;
        // Wrapping the pointer in a string_view compares the characters; comparing two char
        // pointers would compare addresses.
        if (std::string_view(tree) == "/sys") return true;
        // /proc/self/fd/N, /proc/thread-self/fd/N and /proc/PID/fd/N name open descriptors.
        const std::string rest = path.substr(6);
        // For /proc/123/fd/4 the rest is 123/fd/4, the process is 123 and the tail is /fd/4, so
        // the result is false. For /proc/cpuinfo there is no slash, the whole rest becomes the
        // process, and the result is true.
        const auto slash = rest.find('/');
        const std::string process = rest.substr(0, slash);
        // The check for an empty name is needed because all_of is true for an empty range; without
        // it /proc//fd/1 would count as a process's descriptor.
        const bool isProcess = process == "self" || process == "thread-self" ||
                               (!process.empty() && std::all_of(process.begin(), process.end(), [](char c) {
                                   return std::isdigit(static_cast<unsigned char>(c));
                               }));
        // The slash test must come before substr, which throws when given npos as its start. The
        // fd folder itself, without a trailing slash, still counts as a kernel file.
        return !(isProcess && slash != std::string::npos && text::startsWith(rest.substr(slash), "/fd/"));
    }
    return false;
}

// Matches these exact spellings only. The "-" that many programs accept for standard input is not
// a path and has to be handled by the caller.
bool isStandardInput(const std::string& path) {
    return path == "/dev/stdin" || path == "/dev/fd/0" || path == "/proc/self/fd/0" || path == "/proc/thread-self/fd/0";
}

// A pattern component that stands for (nearly) every entry of its folder.
bool isBroadPattern(const std::string& part) {
    std::string_view rest(part);
    if (!rest.empty() && rest.front() == '.') rest.remove_prefix(1);
    // Rejects an empty component and ".", which name no entries; ".." fails in the loop at its
    // second dot.
    if (rest.empty()) return false;
    while (!rest.empty()) {
        if (rest.front() == '*' || rest.front() == '?') {
            rest.remove_prefix(1);
        } else if (rest.front() == '[') {
            // The search starts at index 2 because a "]" directly after the "[" is a member of the
            // set, as in []a]. The characters listed are not examined, so [ab]* counts as broad
            // too. An unclosed "[" is literal text and makes the pattern narrow.
            const auto close = rest.find(']', 2);
            if (close == std::string_view::npos) return false;
            rest.remove_prefix(close + 1);
        } else {
            return false;
        }
    }
    return true;
}

// Tests mere presence, without regard to quoting or closing: a lone "[" is enough here although
// isBroadPattern refuses it.
bool hasPatternCharacter(const std::string& part) { return part.find_first_of("*?[") != std::string::npos; }

// True when the target is `folder`, one of its ancestors, or (nearly) every entry below it.
bool reaches(const Target& t, const std::vector<std::string>& folder) {
    // Walks target and folder side by side; t.pattern must have an entry for each part. With the
    // folder home, ann, the target home ends the loop early and is an ancestor, so the result is
    // true. A target without parts is the root and reaches every folder.
    for (std::size_t k = 0; k < t.parts.size(); ++k) {
        // The target goes deeper than the folder. All its remaining parts must be broad patterns:
        // below home, ann the part * gives true, while docs or *.txt gives false.
        if (k >= folder.size()) {
            for (std::size_t j = k; j < t.parts.size(); ++j)
                if (!t.pattern[j] || !isBroadPattern(t.parts[j])) return false;
            return true;
        }
        if (t.pattern[k]) {
            // FNM_PERIOD makes a leading dot match only an explicit dot, as a shell does by
            // default, so * does not reach .config but .* does. Any nonzero result, an error
            // included, counts as no match.
            if (::fnmatch(t.parts[k].c_str(), folder[k].c_str(), FNM_PERIOD) != 0) return false;
        } else if (t.parts[k] != folder[k]) {
            return false;
        }
    }
    return true;
}

// Gives the folder form that reaches expects: /home/ann/ becomes home, ann and / becomes an empty
// list. The empty test drops the element that a trailing slash produces. Since the root is dropped
// too, home/ann gives the same result, so callers must make paths absolute first; "." and ".." are
// kept as parts.
std::vector<std::string> components(const fs::path& p) {
    std::vector<std::string> out;
    for (const auto& part : p)
        if (part != "/" && !part.empty()) out.push_back(part.string());
    return out;
}

}  // namespace zorvy::terminal::review
