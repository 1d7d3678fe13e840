/*
 * Turns pending reminders into pairs of systemd user units, a timer and a one-shot service, and
 * drives the user manager over D-Bus to enable, start, stop and clean them. The unit files on disk
 * are the only record: nothing is cached between calls, and the command line inside a service file
 * decides whether an identifier belongs to this object's state folder. Scheduling writes the files
 * first, then reloads, enables and starts. Cancelling stops and disables first, then deletes the
 * files and reloads.
 */
#include "goals/UserTimers.h"

#include "common/FileSync.h"
#include "common/Text.h"
#include "common/Uuid.h"
#include "goals/SessionBus.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

namespace zorvy {

namespace {

namespace fs = std::filesystem;
using namespace sessionbus;

constexpr const char* kManagerName = "org.freedesktop.systemd1";
constexpr const char* kManagerPath = "/org/freedesktop/systemd1";
constexpr const char* kManagerInterface = "org.freedesktop.systemd1.Manager";
constexpr std::string_view kIdentifierPrefix = "zorvy-reminder-";
constexpr const char* kShowArgument = "--show-reminder";
// Together with the pause below this bounds the waiting in cancel: 20 attempts of 25 ms are at
// most half a second of sleep per timer.
constexpr int kCleanAttempts = 20;
constexpr std::chrono::milliseconds kCleanPause{25};

// A connection to the user manager: its private socket first (as systemctl --user does),
// else its name on the session bus; nothing when neither answers.
std::optional<BusPtr> connectManager(const Environment& env) {
    if (auto runtime = env.variable("XDG_RUNTIME_DIR"); runtime && !runtime->empty() && runtime->front() == '/') {
        const fs::path socket = fs::path(*runtime) / "systemd" / "private";
        std::error_code ec;
        if (fs::is_socket(socket, ec)) {
            try {
                // The private socket leads straight to the manager with no bus daemon in between,
                // so it is opened as a peer connection. A failure here is swallowed and the
                // session bus is tried next.
                return open("unix:path=" + addressValue(socket.string()), false);
            } catch (const NotificationError&) {
            }
        }
    }
    const auto address = sessionBusAddress(env);
    if (!address) return std::nullopt;
    try {
        BusPtr bus = open(*address, true);
        // Reaching the bus daemon does not prove that a manager runs, so its name must have an
        // owner as well.
        if (nameHasOwner(bus.get(), kManagerName)) return bus;
    } catch (const NotificationError&) {
    }
    return std::nullopt;
}

// For callers that can do nothing without a manager. cancel uses connectManager directly, because
// it still deletes files when none answers.
BusPtr requireManager(const Environment& env) {
    auto bus = connectManager(env);
    if (!bus) throw NotificationError("No systemd user manager is running for this session.");
    return std::move(*bus);
}

// A refusal of the manager, with the D-Bus name of its error.
class ManagerRefusal : public NotificationError {
public:
    ManagerRefusal(const std::string& message, std::string name) : NotificationError(message), name(std::move(name)) {}
    // Kept apart from the message so that cancel can tell a busy unit, which is worth asking
    // again, from other refusals. Empty when the error carries no name.
    std::string name;
};

// One method call of the manager; `append` adds the arguments. Throws NotificationError
// (ManagerRefusal when the manager answered with an error).
template <class Append>
void callManager(sd_bus* bus, const char* method, Append append) {
    sd_bus_message* raw = nullptr;
    int r = sd_bus_message_new_method_call(bus, &raw, kManagerName, kManagerPath, kManagerInterface, method);
    if (r < 0) throw NotificationError(std::string("Could not ask the user manager: ") + std::strerror(-r));
    MessagePtr message(raw);
    // `append` follows the sd-bus convention: a negative errno on failure, zero or more on
    // success.
    if ((r = append(message.get())) < 0)
        throw NotificationError(std::string("Could not ask the user manager: ") + std::strerror(-r));
    BusError error;
    sd_bus_message* reply = nullptr;
    // A timeout of 0 selects the connection's default. The content of the reply is not needed, so
    // it is released before the result is looked at; it is null after a failure, which unref
    // accepts.
    r = sd_bus_call(bus, message.get(), 0, &error.error, &reply);
    sd_bus_message_unref(reply);
    if (r < 0)
        throw ManagerRefusal(std::string("The user manager refused ") + method + ": " + error.text(r),
                             error.error.name ? error.error.name : "");
}

// Appends one "as" argument. The first failing step leaves its negative result in `r`, which skips
// the remaining steps and reaches the caller.
int appendNames(sd_bus_message* m, const std::vector<std::string>& names) {
    int r = sd_bus_message_open_container(m, 'a', "s");
    for (const auto& name : names)
        if (r >= 0) r = sd_bus_message_append(m, "s", name.c_str());
    if (r >= 0) r = sd_bus_message_close_container(m);
    return r;
}

void reload(sd_bus* bus) {
    callManager(bus, "Reload", [](sd_bus_message*) { return 0; });
}

// Returns once the manager has queued the job, not when the job is done. Mode "replace" lets it
// displace a conflicting job that is still queued.
void unitJob(sd_bus* bus, const char* method, const std::string& unit) {
    callManager(bus, method, [&](sd_bus_message* m) { return sd_bus_message_append(m, "ss", unit.c_str(), "replace"); });
}

// A command-line word of a unit's Exec line: quoted, with the unit file's specifier and
// variable signs doubled. Throws NotificationError for control characters, which a unit
// line cannot carry.
std::string execWord(const std::string& raw) {
    std::string out = "\"";
    for (char c : raw) {
        // Without the unsigned cast, the bytes of a UTF-8 character could be negative and would be
        // taken for control characters.
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f) throw NotificationError("The path " + raw + " cannot be named in a timer unit.");
        // Inside the quotes a backslash or quote needs a backslash, while % and $ are doubled;
        // spaces need nothing. /opt/a b/50% becomes "/opt/a b/50%%".
        if (c == '\\' || c == '"') out += '\\';
        if (c == '%' || c == '$') out += c;
        out += c;
    }
    return out + "\"";
}

// "YYYY-MM-DD HH:MM:SS UTC" of `moment`; throws NotificationError outside what the
// calendar of a timer takes.
std::string calendarText(Instant moment) {
    const std::int64_t seconds =
        std::chrono::duration_cast<std::chrono::seconds>(moment.time_since_epoch()).count();
    std::tm utc{};
    const std::time_t t = static_cast<std::time_t>(seconds);
    // gmtime_r gives null when the year does not fit its field. The range also keeps the year at
    // four digits, so the text is 23 characters long and fits the buffer.
    if (!::gmtime_r(&t, &utc) || utc.tm_year + 1900 < 1970 || utc.tm_year + 1900 > 2199)
        throw NotificationError("A timer cannot fire at this moment.");
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d UTC", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
    return text;
}

// The text of a unit file; nothing when it cannot be read.
std::optional<std::string> unitFileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Writes `text` to `path` unless it already holds it; true when it wrote. Throws.
bool writeUnit(const fs::path& path, const std::string& text) {
    // An absent optional equals no string, so a missing or unreadable file is written. The result
    // tells schedule whether a reload and a restart are needed.
    if (unitFileText(path) == text) return false;
    if (const int error = fileSync::replaceFile(path, text, "." + path.filename().string() + "."); error != 0)
        throw NotificationError("Could not write " + path.string() + ": " + std::strerror(error));
    return true;
}

}  // namespace

// The unit folder is worked out once here, so a later change of XDG_CONFIG_HOME does not move it
// for this object.
UserTimers::UserTimers(const Environment& env, fs::path program, fs::path stateDirectory)
    : env_(env),
      program_(std::move(program)),
      stateDirectory_(std::move(stateDirectory)),
      folder_(unitFolder(env)) {}

fs::path UserTimers::unitFolder(const Environment& env) {
    if (auto xdg = env.variable("XDG_CONFIG_HOME"); xdg && !xdg->empty() && xdg->front() == '/')
        return fs::path(*xdg) / "systemd" / "user";
    return env.homeDirectory() / ".config" / "systemd" / "user";
}

// Since only digits may follow the prefix, an accepted identifier can go into a file name and an
// Exec line without quoting. "zorvy-reminder-42" passes; "zorvy-reminder-" and "zorvy-reminder-4a"
// do not.
bool UserTimers::isReminderIdentifier(std::string_view identifier) {
    if (!identifier.starts_with(kIdentifierPrefix)) return false;
    const std::string_view digits = identifier.substr(kIdentifierPrefix.size());
    return !digits.empty() && digits.size() <= 19 &&
           std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool UserTimers::available() const { return connectManager(env_).has_value(); }

// Names no unit to start, so systemd activates the service with the same base name; the two files
// must keep sharing it. AccuracySec is set because the default would let the timer fire up to a
// minute late.
std::string UserTimers::timerText(const NotificationRequest& request) const {
    return "# A reminder of Zorvy AI; removed once it has been shown or is no longer pending.\n"
           "[Unit]\nDescription=Zorvy AI reminder\n\n"
           "[Timer]\nOnCalendar=" +
           calendarText(request.moment) +
           "\nAccuracySec=1s\nPersistent=true\n\n"
           "[Install]\nWantedBy=timers.target\n";
}

// Paths are made absolute because the manager does not run the command in the caller's working
// directory. The end of the ExecStart line, from the show argument on, is what owns() searches
// for, so the two must change together.
std::string UserTimers::serviceText(const std::string& identifier) const {
    const fs::path program = fs::absolute(program_).lexically_normal();
    const fs::path state = fs::absolute(stateDirectory_).lexically_normal();
    return "# Shows a reminder of Zorvy AI at its moment.\n"
           "[Unit]\nDescription=Zorvy AI reminder\nCollectMode=inactive-or-failed\n\n"
           "[Service]\nType=oneshot\nExecStart=" +
           execWord(program.string()) + " " + kShowArgument + " " + identifier + " " + execWord(state.string()) +
           "\n";
}

void UserTimers::schedule(const std::vector<NotificationRequest>& requests) const {
    if (requests.empty()) return;
    struct Units {
        std::string name;
        std::string timer;
        std::string service;
    };
    // All texts are built before anything is connected or written: a bad identifier or moment
    // anywhere in the list throws while the folder is still untouched.
    std::vector<Units> units;
    for (const auto& request : requests) {
        if (!isReminderIdentifier(request.identifier))
            throw NotificationError("The notification " + request.identifier + " has no timer.");
        units.push_back({request.identifier, timerText(request), serviceText(request.identifier)});
    }
    BusPtr bus = requireManager(env_);
    std::error_code ec;
    fs::create_directories(folder_, ec);
    if (ec) throw NotificationError("Could not create " + folder_.string() + ": " + ec.message());

    std::vector<std::string> rewritten;
    for (const auto& u : units) {
        const bool service = writeUnit(folder_ / (u.name + ".service"), u.service);
        // The timer write stands first in the condition so that it runs even when the service was
        // rewritten; the other way round, || would skip it.
        if (writeUnit(folder_ / (u.name + ".timer"), u.timer) || service) rewritten.push_back(u.name);
    }
    // The manager works from its loaded copy of the units, so changed files must be reloaded
    // before the timers are started.
    if (!rewritten.empty()) reload(bus.get());
    std::vector<std::string> timers;
    for (const auto& u : units) timers.push_back(u.name + ".timer");
    callManager(bus.get(), "EnableUnitFiles", [&](sd_bus_message* m) {
        int r = appendNames(m, timers);
        // The two flags are runtime (false, so the links survive a reboot) and force (true, so a
        // conflicting link is replaced).
        return r < 0 ? r : sd_bus_message_append(m, "bb", 0, 1);
    });
    // Enabling only links a timer for later starts of timers.target; for the present session it
    // has to be started as well.
    for (const auto& u : units) {
        // A timer whose moment changed starts anew; an unchanged one keeps running.
        const bool changed = std::find(rewritten.begin(), rewritten.end(), u.name) != rewritten.end();
        unitJob(bus.get(), changed ? "RestartUnit" : "StartUnit", u.name + ".timer");
    }
}

bool UserTimers::owns(const std::string& identifier) const {
    if (!isReminderIdentifier(identifier)) return false;
    const auto text = unitFileText(folder_ / (identifier + ".service"));
    if (!text) return false;
    try {
        // The program path is left out, so units written for another location of the program still
        // count. The leading space, the quotes and the line end keep a longer identifier or folder
        // name from matching.
        const std::string tail = std::string(" ") + kShowArgument + " " + identifier + " " +
                                 execWord(fs::absolute(stateDirectory_).lexically_normal().string()) + "\n";
        return text->find(tail) != std::string::npos;
    } catch (const NotificationError&) {
        // A state folder that execWord rejects cannot stand in a unit, so nothing is owned.
        return false;
    }
}

void UserTimers::cancel(const std::vector<std::string>& identifiers) const {
    std::vector<std::string> present;
    // Drops duplicates and identifiers whose service is absent or names another state folder. When
    // none remain, no connection is opened.
    for (const auto& id : identifiers)
        if (std::find(present.begin(), present.end(), id) == present.end() && owns(id)) present.push_back(id);
    if (present.empty()) return;

    // The first failure is kept and thrown at the very end, so that a refusal does not prevent the
    // files from being deleted.
    std::optional<std::string> failure;
    std::optional<BusPtr> bus = connectManager(env_);
    if (bus) {
        std::vector<std::string> timers;
        for (const auto& id : present) timers.push_back(id + ".timer");
        // Each may fail for a timer the manager never loaded: nothing to stop or clean.
        for (const auto& timer : timers) {
            try {
                unitJob(bus->get(), "StopUnit", timer);
            } catch (const NotificationError&) {
            }
        }
        try {
            callManager(bus->get(), "DisableUnitFiles", [&](sd_bus_message* m) {
                int r = appendNames(m, timers);
                return r < 0 ? r : sd_bus_message_append(m, "b", 0);
            });
        } catch (const NotificationError& error) {
            failure = error.what();
        }
        // The persistent timer's stamp of its last run, once the stop job has made the timer
        // inactive: the manager runs the job after answering, so a busy timer is asked again
        // a few times.
        for (const auto& timer : timers) {
            for (int attempt = 0; attempt < kCleanAttempts; ++attempt) {
                try {
                    callManager(bus->get(), "CleanUnit", [&](sd_bus_message* m) {
                        int r = sd_bus_message_append(m, "s", timer.c_str());
                        return r < 0 ? r : sd_bus_message_append(m, "as", 1, "state");
                    });
                    break;
                } catch (const ManagerRefusal& refusal) {
                    // Only a busy unit is retried. Another refusal, or running out of attempts, is
                    // passed over without being recorded as a failure.
                    if (refusal.name != "org.freedesktop.systemd1.UnitBusy") break;
                    std::this_thread::sleep_for(kCleanPause);
                } catch (const NotificationError&) {
                    break;
                }
            }
        }
    }
    for (const auto& id : present) {
        std::error_code ec;
        // DisableUnitFiles normally removes this link; deleting it here covers a missing or
        // refusing manager. The service file goes last because owns() reads it: after an
        // interruption before that point, a later cancel still recognises the reminder.
        fs::remove(folder_ / "timers.target.wants" / (id + ".timer"), ec);
        fs::remove(folder_ / (id + ".timer"), ec);
        fs::remove(folder_ / (id + ".service"), ec);
    }
    (void)fileSync::syncFolder(folder_);
    if (bus) {
        try {
            reload(bus->get());
        } catch (const NotificationError& error) {
            if (!failure) failure = error.what();
        }
    }
    if (failure) throw NotificationError(*failure);
}

std::vector<std::string> UserTimers::scheduled() const {
    std::vector<std::string> out;
    std::error_code ec;
    // A missing folder gives an empty list, and an error midway ends the listing with what was
    // found so far.
    for (fs::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!name.ends_with(".timer")) continue;
        std::string id = name.substr(0, name.size() - 6);
        if (owns(id)) out.push_back(std::move(id));
    }
    // The order is by bytes, not by number: "zorvy-reminder-10" comes before "zorvy-reminder-9".
    std::sort(out.begin(), out.end());
    return out;
}

bool UserTimers::isScheduled(const std::string& identifier) const {
    std::error_code ec;
    // The identifier is checked first so that arbitrary text does not become part of a path.
    return isReminderIdentifier(identifier) && fs::exists(folder_ / (identifier + ".timer"), ec) && owns(identifier);
}

void UserTimers::launch(const fs::path& program) const {
    BusPtr bus = requireManager(env_);
    const std::string path = fs::absolute(program).lexically_normal().string();
    // A fresh UUID gives each launch a unit name of its own; in mode "fail" the manager would
    // refuse a name already in use.
    const std::string name = "app-ai.zorvy.ZorvyAI-" + text::replaceAll(makeUuidLowercase(), "-", "") + ".service";
    callManager(bus.get(), "StartTransientUnit", [&](sd_bus_message* m) {
        int r = sd_bus_message_append(m, "ss", name.c_str(), "fail");
        if (r >= 0) r = sd_bus_message_open_container(m, 'a', "(sv)");
        if (r >= 0) r = sd_bus_message_append(m, "(sv)", "Description", "s", "Zorvy AI");
        if (r >= 0) r = sd_bus_message_append(m, "(sv)", "CollectMode", "s", "inactive-or-failed");
        if (r >= 0) r = sd_bus_message_open_container(m, 'r', "sv");
        if (r >= 0) r = sd_bus_message_append(m, "s", "ExecStart");
        if (r >= 0) r = sd_bus_message_open_container(m, 'v', "a(sasb)");
        // One command: the binary, an argument list holding only argv[0], and 0 so that a failing
        // exit is not ignored.
        if (r >= 0) r = sd_bus_message_append(m, "a(sasb)", 1, path.c_str(), 1, path.c_str(), 0);
        // Closes the variant, the property struct and the property array, in reverse order of
        // opening.
        if (r >= 0) r = sd_bus_message_close_container(m);
        if (r >= 0) r = sd_bus_message_close_container(m);
        if (r >= 0) r = sd_bus_message_close_container(m);
        // The list of auxiliary units is part of the method's signature and must be sent even when
        // empty.
        if (r >= 0) r = sd_bus_message_append(m, "a(sa(sv))", 0);
        return r;
    });
}

}  // namespace zorvy
