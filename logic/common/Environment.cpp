/*
 * Answers questions about variables, folders, memory, disk and clock, either from the running
 * system or from values a test has stored. ProcessEnvironment keeps no state and asks the system
 * again on each call, turning a failed lookup into nothing or a fallback. FakeEnvironment guards
 * its stored values with one mutex and returns copies. The data folder is worked out in the base
 * class from the virtual lookups, so both kinds share that rule.
 */
#include "common/Environment.h"

#include <pwd.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <utility>

extern char** environ;

namespace zorvy {

namespace {
std::string trimAscii(std::string s) {
    const char* ws = " \t\r\n";
    auto b = s.find_first_not_of(ws);
    // Text that is all blanks has no first character to keep; substr with npos would throw.
    if (b == std::string::npos) return {};
    auto e = s.find_last_not_of(ws);
    return s.substr(b, e - b + 1);
}
}  // namespace

std::filesystem::path Environment::dataHome() const {
    // The empty test must come before front(), which is undefined on an empty string.
    if (auto v = variable("XDG_DATA_HOME"); v && !v->empty() && v->front() == '/') return *v;
    return homeDirectory() / ".local" / "share";
}

const Environment& Environment::process() {
    static const ProcessEnvironment env;
    return env;
}

// The text is copied at once, since a later change to the environment may invalidate getenv's
// pointer.
std::optional<std::string> ProcessEnvironment::variable(const std::string& name) const {
    if (const char* v = std::getenv(name.c_str())) return std::string(v);
    return std::nullopt;
}

std::map<std::string, std::string> ProcessEnvironment::variables() const {
    std::map<std::string, std::string> out;
    // The array ends with a null entry, and environ itself can be null once the environment has
    // been cleared.
    for (char** e = environ; e && *e; ++e) {
        std::string entry(*e);
        // Only the first '=' separates, so "A=b=c" gives A the value "b=c". If a name occurs
        // twice, emplace keeps the first.
        auto eq = entry.find('=');
        if (eq == std::string::npos) continue;
        out.emplace(entry.substr(0, eq), entry.substr(eq + 1));
    }
    return out;
}

std::filesystem::path ProcessEnvironment::homeDirectory() const {
    if (const char* h = std::getenv("HOME"); h && *h) return h;
    struct passwd pw {};
    struct passwd* result = nullptr;
    char buf[4096];
    // getpwuid_r also returns 0 when the user has no entry, leaving result null. pw_dir points
    // into buf, so it is copied into the returned path before buf goes away.
    if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &result) == 0 && result && result->pw_dir)
        return result->pw_dir;
    return "/";
}

std::optional<std::filesystem::path> ProcessEnvironment::documentsDirectory() const {
    // XDG user-dirs: XDG_DOCUMENTS_DIR in the environment or in user-dirs.dirs.
    auto home = homeDirectory();
    // Replaces a leading $HOME, five characters: with home /home/ann, "$HOME/Docs" becomes
    // /home/ann/Docs. Other text is returned unchanged.
    auto expand = [&](std::string v) -> std::filesystem::path {
        if (v.rfind("$HOME", 0) == 0) return home.string() + v.substr(5);
        return v;
    };
    if (auto v = variable("XDG_DOCUMENTS_DIR"); v && !v->empty()) return expand(*v);
    std::filesystem::path config = home / ".config";
    if (auto c = variable("XDG_CONFIG_HOME"); c && !c->empty() && c->front() == '/') config = *c;
    std::ifstream in(config / "user-dirs.dirs");
    std::string line;
    // The first non-empty setting wins. The key must start the line, so commented-out settings are
    // passed over; a file that cannot be opened yields no lines and ends in nothing.
    while (std::getline(in, line)) {
        const std::string key = "XDG_DOCUMENTS_DIR=";
        if (line.rfind(key, 0) != 0) continue;
        std::string v = trimAscii(line.substr(key.size()));
        // The length test keeps a lone quote from counting as both ends and size() - 2 from
        // wrapping below zero.
        if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
        if (!v.empty()) return expand(v);
    }
    return std::nullopt;
}

std::vector<std::filesystem::path> ProcessEnvironment::machineIdFiles() {
    // Containers and some minimal installs have only D-Bus's copy, or neither.
    return {"/etc/machine-id", "/var/lib/dbus/machine-id"};
}

std::optional<std::string> ProcessEnvironment::machineIdFrom(const std::vector<std::filesystem::path>& files) {
    for (const auto& file : files) {
        std::ifstream in(file);
        std::string id;
        // When the file cannot be opened, getline leaves id empty and the loop moves on to the
        // next file.
        std::getline(in, id);
        id = trimAscii(id);
        if (!id.empty()) return id;
    }
    return std::nullopt;
}

std::optional<std::string> ProcessEnvironment::machineId() const { return machineIdFrom(machineIdFiles()); }

std::optional<std::uint64_t> ProcessEnvironment::physicalMemory() const {
    long pages = sysconf(_SC_PHYS_PAGES);
    long size = sysconf(_SC_PAGE_SIZE);
    // sysconf reports failure as -1, which the casts below would turn into a huge size. With
    // 4194304 pages of 4096 bytes the result is 17179869184.
    if (pages <= 0 || size <= 0) return std::nullopt;
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(size);
}

std::optional<std::uint64_t> ProcessEnvironment::availableMemory() const {
    std::ifstream in("/proc/meminfo");
    std::string line;
    while (std::getline(in, line)) {
        const std::string key = "MemAvailable:";
        if (line.rfind(key, 0) != 0) continue;
        const std::string digits = trimAscii(line.substr(key.size()));
        std::uint64_t kib = 0;
        std::size_t at = 0;
        // Stops at the first non-digit, leaving the digit count in at; the remainder must be the
        // unit. "8000000 kB" gives kib 8000000, at 7 and a result of 8192000000 bytes. An overlong
        // number may wrap kib, but the length test then discards it.
        for (; at < digits.size() && digits[at] >= '0' && digits[at] <= '9'; ++at) {
            kib = kib * 10 + static_cast<std::uint64_t>(digits[at] - '0');
        }
        // At most 15 digits, so the byte count cannot overflow.
        if (at == 0 || at > 15 || trimAscii(digits.substr(at)) != "kB") return std::nullopt;
        return kib * 1024;
    }
    return std::nullopt;
}

std::optional<std::string> ProcessEnvironment::memoryInfo() const {
    std::ifstream in("/proc/meminfo");
    if (!in) return std::nullopt;
    std::ostringstream text;
    // Files under /proc report a size of 0, so the text is streamed to its end instead of being
    // sized first.
    text << in.rdbuf();
    return text.str();
}

std::optional<std::uint64_t> ProcessEnvironment::availableCapacity(const std::filesystem::path& path) const {
    struct statvfs st {};
    if (statvfs(path.c_str(), &st) != 0) return std::nullopt;
    // f_bavail leaves out blocks reserved for root, unlike f_bfree, and is counted in units of
    // f_frsize, not f_bsize. A path that does not exist makes statvfs fail, which gives nothing.
    return static_cast<std::uint64_t>(st.f_bavail) * static_cast<std::uint64_t>(st.f_frsize);
}

std::chrono::system_clock::time_point ProcessEnvironment::now() const {
    return std::chrono::system_clock::now();
}

// The remaining facts start as nothing, and the clock follows real time until setNow or advance is
// called.
FakeEnvironment::FakeEnvironment() : home_("/home/tester"), documents_("/home/tester/Documents") {}

// An empty value still counts as set; only unset makes variable() return nothing.
void FakeEnvironment::set(const std::string& name, std::string value) {
    std::lock_guard lock(mutex_);
    vars_[name] = std::move(value);
}
void FakeEnvironment::unset(const std::string& name) {
    std::lock_guard lock(mutex_);
    vars_.erase(name);
}
void FakeEnvironment::setHome(std::filesystem::path home) {
    std::lock_guard lock(mutex_);
    home_ = std::move(home);
}
void FakeEnvironment::setDocuments(std::optional<std::filesystem::path> documents) {
    std::lock_guard lock(mutex_);
    documents_ = std::move(documents);
}
void FakeEnvironment::setMachineId(std::optional<std::string> id) {
    std::lock_guard lock(mutex_);
    machineId_ = std::move(id);
}
void FakeEnvironment::setPhysicalMemory(std::optional<std::uint64_t> bytes) {
    std::lock_guard lock(mutex_);
    memory_ = bytes;
}
void FakeEnvironment::setAvailableMemory(std::optional<std::uint64_t> bytes) {
    std::lock_guard lock(mutex_);
    availableMemory_ = bytes;
}
void FakeEnvironment::setMemoryInfo(std::optional<std::string> text) {
    std::lock_guard lock(mutex_);
    memoryInfo_ = std::move(text);
}
void FakeEnvironment::setAvailableCapacity(std::optional<std::uint64_t> bytes) {
    std::lock_guard lock(mutex_);
    capacity_ = bytes;
}
void FakeEnvironment::setNow(std::chrono::system_clock::time_point now) {
    std::lock_guard lock(mutex_);
    now_ = now;
}
void FakeEnvironment::advance(std::chrono::system_clock::duration by) {
    std::lock_guard lock(mutex_);
    // With no time set, this freezes the clock at the real time plus the step; later steps add up,
    // so two of 60 s move it 120 s. It reads the system clock directly because now() would lock
    // mutex_ a second time.
    now_ = (now_ ? *now_ : std::chrono::system_clock::now()) + by;
}

std::optional<std::string> FakeEnvironment::variable(const std::string& name) const {
    std::lock_guard lock(mutex_);
    auto it = vars_.find(name);
    if (it == vars_.end()) return std::nullopt;
    return it->second;
}
std::map<std::string, std::string> FakeEnvironment::variables() const {
    std::lock_guard lock(mutex_);
    // The map is copied while the lock is held, so the caller can walk it as other threads set
    // variables.
    return vars_;
}
std::filesystem::path FakeEnvironment::homeDirectory() const {
    std::lock_guard lock(mutex_);
    return home_;
}
std::optional<std::filesystem::path> FakeEnvironment::documentsDirectory() const {
    std::lock_guard lock(mutex_);
    return documents_;
}
std::optional<std::string> FakeEnvironment::machineId() const {
    std::lock_guard lock(mutex_);
    return machineId_;
}
std::optional<std::uint64_t> FakeEnvironment::physicalMemory() const {
    std::lock_guard lock(mutex_);
    return memory_;
}
std::optional<std::uint64_t> FakeEnvironment::availableMemory() const {
    std::lock_guard lock(mutex_);
    return availableMemory_;
}
std::optional<std::string> FakeEnvironment::memoryInfo() const {
    std::lock_guard lock(mutex_);
    return memoryInfo_;
}
// The path is ignored: each volume appears to have the same space.
std::optional<std::uint64_t> FakeEnvironment::availableCapacity(const std::filesystem::path&) const {
    std::lock_guard lock(mutex_);
    return capacity_;
}
std::chrono::system_clock::time_point FakeEnvironment::now() const {
    std::lock_guard lock(mutex_);
    return now_ ? *now_ : std::chrono::system_clock::now();
}

// Matching is exact, so "TRUE" is not found; callers trim and lower the word first. A word such as
// "maybe" is neither truthy nor falsy, so one test is not the negation of the other.
bool isTruthyWord(const std::string& w) {
    static const std::set<std::string> words{"1", "true", "yes", "on"};
    return words.count(w) != 0;
}
bool isFalsyWord(const std::string& w) {
    static const std::set<std::string> words{"0", "false", "no", "off"};
    return words.count(w) != 0;
}

}  // namespace zorvy
