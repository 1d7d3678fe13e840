#include "terminal/CommandWords.h"

#include "common/Text.h"

#include <fnmatch.h>

#include <algorithm>
#include <cctype>

namespace zorvy::terminal::review {

const Names& escalationPrograms() {
    static const Names n{"sudo", "sudoedit", "doas", "su", "pkexec", "run0", "machinectl", "ksu", "calife", "super"};
    return n;
}

// File-system makers, partition, discard and secure-erase tools.
const Names& diskTools() {
    static const Names n{"mke2fs",  "mkswap",   "mkntfs",   "mkdosfs",  "mkexfatfs",  "mkexfat",    "mkreiserfs",
                         "mkudffs", "mkbtrfs",  "mkxfs",    "wipefs",   "sgdisk",     "sfdisk",     "gdisk",
                         "cgdisk",  "cfdisk",   "fdisk",    "parted",   "blkdiscard", "cryptsetup", "mdadm",
                         "dmsetup", "lvremove", "vgremove", "pvremove", "hdparm",     "sg_format",  "badblocks",
                         "shred",   "wipe",     "srm",      "scrub",    "diskutil",   "zpool",      "killall5"};
    return n;
}

const Names& powerPrograms() {
    static const Names n{"shutdown", "reboot", "halt", "poweroff", "kexec"};
    return n;
}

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
                         "kill-user",
                         "terminate-user",
                         "kill-session",
                         "terminate-session"};
    return n;
}

const Names& shells() {
    static const Names n{"sh",     "bash", "zsh",   "dash", "ksh",  "mksh", "lksh", "pdksh", "oksh",
                         "ash",    "yash", "fish",  "csh",  "tcsh", "rc",   "es",   "posh",  "rbash",
                         "elvish", "nu",   "xonsh", "pwsh", "osh",  "ysh",  "hush", "loksh"};
    return n;
}

// Interpreters that read a program from standard input when given no script, with the
// options that take their program inline.
const Names& interpreters() {
    static const Names n{"python", "pypy",   "node",  "nodejs", "deno",   "bun",       "ruby",   "perl", "php",
                         "lua",    "luajit", "tclsh", "wish",   "expect", "osascript", "jshell", "irb",  "julia"};
    return n;
}

const Names& downloaders() {
    static const Names n{"curl", "wget",        "fetch", "aria2c", "http",  "https",  "httpie",
                         "xh",   "lwp-request", "GET",   "nc",     "ncat",  "netcat", "socat",
                         "ftp",  "tftp",        "scp",   "sftp",   "rsync", "wget2",  "lynx"};
    return n;
}

// Programs whose output is arbitrary text built from their input: what a shell runs from
// them cannot be read beforehand.
const Names& generators() {
    static const Names n{"base64", "base32",  "basenc",  "xxd",       "uudecode", "openssl", "gpg",    "gpg2",
                         "gunzip", "zcat",    "bunzip2", "bzcat",     "unxz",     "xzcat",   "unlzma", "lzcat",
                         "unzstd", "zstdcat", "lz4cat",  "rev",       "tr",       "printf",  "iconv",  "python",
                         "perl",   "ruby",    "node",    "php",       "awk",      "gawk",    "mawk",   "sed",
                         "od",     "dd",      "recode",  "uncompress"};
    return n;
}

const Names& compressors() {
    static const Names n{"gzip", "bzip2", "xz", "lzma", "zstd", "lz4", "brotli", "pigz", "pbzip2", "lzip"};
    return n;
}

const Names& locators() {
    static const Names n{"which",   "command",  "type", "readlink", "realpath",
                         "dirname", "basename", "pwd",  "whereis",  "printenv"};
    return n;
}

// Variables whose value some program runs as a command.
const Names& commandVariables() {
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

// Without a version suffix: "python3.11" gives "python", "perl5" gives "perl".
std::string withoutVersion(const std::string& name) {
    std::string out = name;
    while (!out.empty() && (std::isdigit(static_cast<unsigned char>(out.back())) || out.back() == '.')) out.pop_back();
    return out.empty() ? name : out;
}

bool isOption(const std::string& t) { return t.size() > 1 && t[0] == '-' && t != "--"; }
bool isShortCluster(const std::string& t) { return t.size() > 1 && t[0] == '-' && t[1] != '-'; }
bool clusterHas(const std::string& t, char c) { return isShortCluster(t) && t.find(c, 1) != std::string::npos; }

bool isSameOrBelow(const std::string& path, const std::string& root) {
    if (path == root) return true;
    if (root == "/") return !path.empty() && path.front() == '/';
    return path.size() > root.size() && path.compare(0, root.size(), root) == 0 && path[root.size()] == '/';
}

// A device node other than the harmless ones.
bool isRawDevice(const std::string& path) {
    if (!text::startsWith(path, "/dev/")) return false;
    const std::string rest = path.substr(5);
    static const Names harmless{"null",  "zero",   "full",   "random", "urandom", "tty",
                                "stdin", "stdout", "stderr", "ptmx",   "console"};
    if (harmless.count(rest)) return false;
    for (const char* tree : {"fd/", "pts/", "shm/", "mqueue/"})
        if (text::startsWith(rest, tree)) return false;
    return !rest.empty();
}

// A file of the kernel's own interfaces (/proc, /sys), other than a process's descriptors.
bool isKernelFile(const std::string& path) {
    for (const char* tree : {"/proc", "/sys"}) {
        if (path == tree) return true;
        if (!text::startsWith(path, std::string(tree) + "/")) continue;
        if (std::string_view(tree) == "/sys") return true;
        // /proc/self/fd/N, /proc/thread-self/fd/N and /proc/PID/fd/N name open descriptors.
        const std::string rest = path.substr(6);
        const auto slash = rest.find('/');
        const std::string process = rest.substr(0, slash);
        const bool isProcess = process == "self" || process == "thread-self" ||
                               (!process.empty() && std::all_of(process.begin(), process.end(), [](char c) {
                                   return std::isdigit(static_cast<unsigned char>(c));
                               }));
        return !(isProcess && slash != std::string::npos && text::startsWith(rest.substr(slash), "/fd/"));
    }
    return false;
}

bool isStandardInput(const std::string& path) {
    return path == "/dev/stdin" || path == "/dev/fd/0" || path == "/proc/self/fd/0" || path == "/proc/thread-self/fd/0";
}

// A pattern component that stands for (nearly) every entry of its folder.
bool isBroadPattern(const std::string& part) {
    std::string_view rest(part);
    if (!rest.empty() && rest.front() == '.') rest.remove_prefix(1);
    if (rest.empty()) return false;
    while (!rest.empty()) {
        if (rest.front() == '*' || rest.front() == '?') {
            rest.remove_prefix(1);
        } else if (rest.front() == '[') {
            const auto close = rest.find(']', 2);
            if (close == std::string_view::npos) return false;
            rest.remove_prefix(close + 1);
        } else {
            return false;
        }
    }
    return true;
}

bool hasPatternCharacter(const std::string& part) { return part.find_first_of("*?[") != std::string::npos; }

// True when the target is `folder`, one of its ancestors, or (nearly) every entry below it.
bool reaches(const Target& t, const std::vector<std::string>& folder) {
    for (std::size_t k = 0; k < t.parts.size(); ++k) {
        if (k >= folder.size()) {
            for (std::size_t j = k; j < t.parts.size(); ++j)
                if (!t.pattern[j] || !isBroadPattern(t.parts[j])) return false;
            return true;
        }
        if (t.pattern[k]) {
            if (::fnmatch(t.parts[k].c_str(), folder[k].c_str(), FNM_PERIOD) != 0) return false;
        } else if (t.parts[k] != folder[k]) {
            return false;
        }
    }
    return true;
}

std::vector<std::string> components(const fs::path& p) {
    std::vector<std::string> out;
    for (const auto& part : p)
        if (part != "/" && !part.empty()) out.push_back(part.string());
    return out;
}

}  // namespace zorvy::terminal::review
