/*
 * Loads a JSON object once through readObject and then serves typed lookups from memory. set and
 * remove change the object first and then call writeLocked, which writes the whole object out
 * again, all under one hold of the mutex. A failed set-aside while loading clears writable_, and
 * from then on each write is refused. standard() picks between an installed instance and one built
 * on first need.
 */
#include "interface/UserDefaults.h"

#include "common/DamagedFiles.h"
#include "common/Environment.h"
#include "common/FileSync.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

namespace zorvy {
namespace {

// Not owned. The release store in setStandard pairs with the acquire load in standard(), so a
// thread that sees the pointer also sees the finished object behind it.
std::atomic<UserDefaults*> installedStandard{nullptr};

// The object `file` holds. A missing or empty file is an empty object. Any other file that
// is not one readable JSON object is set aside under a dated name (DamagedFiles) before
// anything is written in its place; when that fails `writable` turns false, so the file is
// never replaced.
Json readObject(const std::filesystem::path& file, bool& writable) {
    struct stat st {};
    // lstat looks at the entry itself, so a link that points nowhere does not count as missing
    // here; it fails to open below and is set aside.
    if (::lstat(file.c_str(), &st) != 0) return Json::object();
    if (S_ISREG(st.st_mode) && st.st_size == 0) return Json::object();
    std::ifstream in(file, std::ios::binary);
    if (in) {
        std::ostringstream text;
        text << in.rdbuf();
        // Valid JSON of another kind, such as [1], is treated as damaged too, because the lookups
        // need an object with keys.
        if (auto parsed = JSONText::parse(text.str()); parsed && parsed->is_object()) return std::move(*parsed);
    }
    syslog(LOG_WARNING, "Zorvy AI: %s is not a JSON object; starting from empty defaults", file.c_str());
    try {
        DamagedFiles::setAside(file, std::chrono::system_clock::now());
    } catch (const std::exception&) {
        writable = false;
    }
    return Json::object();
}

using fileSync::writeAll;

}  // namespace

// Members are initialised in declaration order, so readObject gets the finished file_ and not the
// parameter, which has been moved from by then.
UserDefaults::UserDefaults(std::filesystem::path file)
    : file_(std::move(file)), values_(readObject(file_, writable_)) {}

std::filesystem::path UserDefaults::standardFile(const Environment& environment) {
    std::filesystem::path config;
    // The empty check has to precede front(), which is undefined on an empty string.
    if (auto xdg = environment.variable("XDG_CONFIG_HOME"); xdg && !xdg->empty() && xdg->front() == '/') {
        config = *xdg;
    } else {
        config = environment.homeDirectory() / ".config";
    }
    return config / "Zorvy AI" / "defaults.json";
}

UserDefaults& UserDefaults::standard() {
    if (UserDefaults* installed = installedStandard.load(std::memory_order_acquire)) return *installed;
    // Built only when nothing is installed, so a program that installs its own defaults first does
    // not read the user's file here. The language makes this first construction thread-safe.
    static UserDefaults processDefaults(standardFile(Environment::process()));
    return processDefaults;
}

void UserDefaults::setStandard(UserDefaults* defaults) { installedStandard.store(defaults, std::memory_order_release); }

std::optional<Json> UserDefaults::value(std::string_view key) const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    // Returns a copy, so the caller holds no reference into values_ once the lock is released.
    return *it;
}

std::optional<std::string> UserDefaults::string(std::string_view key) const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    if (it == values_.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

std::optional<bool> UserDefaults::boolean(std::string_view key) const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    if (it == values_.end() || !it->is_boolean()) return std::nullopt;
    return it->get<bool>();
}

std::optional<std::vector<std::string>> UserDefaults::stringList(std::string_view key) const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    if (it == values_.end() || !it->is_array()) return std::nullopt;
    std::vector<std::string> list;
    for (const auto& item : *it) {
        // One item of another type refuses the whole list: ["a", 1] gives nothing, while [] gives
        // an empty list.
        if (!item.is_string()) return std::nullopt;
        list.push_back(item.get<std::string>());
    }
    return list;
}

bool UserDefaults::set(std::string_view key, Json value) {
    std::lock_guard lock(mutex_);
    values_[std::string(key)] = std::move(value);
    return writeLocked();
}

bool UserDefaults::setStringList(std::string_view key, const std::vector<std::string>& list) {
    // Takes no lock here: set locks mutex_, which is not recursive, so holding it already would
    // deadlock.
    return set(key, Json(list));
}

bool UserDefaults::remove(std::string_view key) {
    std::lock_guard lock(mutex_);
    // Erasing a missing key changes nothing, but the file is still written.
    values_.erase(std::string(key));
    return writeLocked();
}

// The caller must hold mutex_, which keeps values_ still during the dump and stops an older copy
// from being renamed over a newer one.
bool UserDefaults::writeLocked() const {
    if (!writable_) {
        syslog(LOG_ERR, "Zorvy AI: %s was not written: the damaged file could not be set aside", file_.c_str());
        return false;
    }
    const auto folder = file_.parent_path();
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // The temporary file sits in the target's folder because rename cannot cross file systems.
    // mkstemp replaces the X characters in place, so temp then holds the real name.
    std::string temp = (folder / ".defaults.json.XXXXXX").string();
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        syslog(LOG_ERR, "Zorvy AI: could not write %s: %s", file_.c_str(), std::strerror(errno));
        return false;
    }
    ::fchmod(fd, 0600);
    // The replace handler substitutes invalid UTF-8 instead of throwing, so one bad string cannot
    // stop the write.
    bool written = writeAll(fd, values_.dump(2, ' ', false, Json::error_handler_t::replace) + "\n");
    int writeErrno = errno;
    if (written) {
        // The data must be on disk before the rename, or a crash could leave the final name on
        // incomplete contents.
        writeErrno = fileSync::syncDescriptor(fd, temp);
        written = writeErrno == 0;
    }
    ::close(fd);
    if (!written || ::rename(temp.c_str(), file_.c_str()) != 0) {
        // Picks the error of the step that failed, and reads errno before unlink can change it.
        const int failure = written ? errno : writeErrno;
        ::unlink(temp.c_str());
        syslog(LOG_ERR, "Zorvy AI: could not write %s: %s", file_.c_str(), std::strerror(failure));
        return false;
    }
    fileSync::syncFolder(folder);
    return true;
}

}  // namespace zorvy
