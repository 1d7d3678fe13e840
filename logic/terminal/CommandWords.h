#pragma once
// The program families, option shapes and path facts the command review judges by.
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace zorvy::terminal::review {

namespace fs = std::filesystem;
using Names = std::set<std::string, std::less<>>;

// A target path split into components, the ones holding pattern characters marked.
struct Target {
    std::vector<std::string> parts;
    std::vector<bool> pattern;

    fs::path literal() const {
        fs::path p("/");
        for (std::size_t i = 0; i < parts.size() && !pattern[i]; ++i) p /= parts[i];
        return p;
    }
};

const Names& escalationPrograms();
// File-system makers, partition, discard and secure-erase tools.
const Names& diskTools();
const Names& powerPrograms();
const Names& powerVerbs();
const Names& shells();
// Interpreters that read a program from standard input when given no script, with the
// options that take their program inline.
const Names& interpreters();
const Names& downloaders();
// Programs whose output is arbitrary text built from their input: what a shell runs from
// them cannot be read beforehand.
const Names& generators();
const Names& compressors();
const Names& locators();
// Variables whose value some program runs as a command.
const Names& commandVariables();
// Programs that only ever work on this computer's files and processes: a command made of
// them alone needs no network.
const Names& localPrograms();
// Programs that talk to the system's services over the system bus.
const Names& systemServiceTools();
// The D-Bus command-line clients.
const Names& busTools();
// Methods of the system's power, session and unit managers, as D-Bus names them.
const Names& powerAndSessionMethods();
const Names& unitMethods();
// systemctl's verbs that change units or the manager; the others only look.
const Names& unitChangingVerbs();
// The subcommands by which a package manager installs, removes or builds ("" for a bare
// run that installs, as yarn's), or nothing for a program that is none.
const Names* packageChangingSubcommands(const std::string& program);
// Without a version suffix: "python3.11" gives "python", "perl5" gives "perl".
std::string withoutVersion(const std::string& name);
// An option word ("-x", "--long"), not "-" or "--".
bool isOption(const std::string& t);
// A cluster of one-letter options ("-rf").
bool isShortCluster(const std::string& t);
bool clusterHas(const std::string& t, char c);
// True when `path` is `root` or lies below it (texts of standardised paths).
bool isSameOrBelow(const std::string& path, const std::string& root);
// A device node other than the harmless ones.
bool isRawDevice(const std::string& path);
// A file of the kernel's own interfaces (/proc, /sys), other than a process's descriptors.
bool isKernelFile(const std::string& path);
// A name for the standard input ("/dev/stdin", "/dev/fd/0", "/proc/self/fd/0").
bool isStandardInput(const std::string& path);
// A pattern component that stands for (nearly) every entry of its folder.
bool isBroadPattern(const std::string& part);
bool hasPatternCharacter(const std::string& part);
// True when the target is `folder`, one of its ancestors, or (nearly) every entry below it.
bool reaches(const Target& t, const std::vector<std::string>& folder);
// The names of the path's components, without the root.
std::vector<std::string> components(const fs::path& p);

}  // namespace zorvy::terminal::review
