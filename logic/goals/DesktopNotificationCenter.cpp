/*
 * Keeps reminders in one JSON list and shows them on the desktop, either from a scheduler thread
 * in the application or from a separate command started by a timer. Both sides lock the list, read
 * it from the file, send, and write back what is left, so the file and not memory carries the
 * state between them. Inside the application the mutex is taken before the file lock, and timers
 * are changed after the file lock is released. The scheduler thread first matches timers to the
 * list, then alternates between delivering what is due and sleeping until the next moment or a
 * wake-up.
 */
#include "goals/DesktopNotificationCenter.h"

#include "common/FileSync.h"
#include "common/JSONText.h"
#include "common/Uuid.h"
#include "goals/SessionBus.h"
#include "goals/UserTimers.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

namespace zorvy {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using namespace sessionbus;

constexpr const char* kLockName = ".notifications.lock";
// An entry this far ahead when its timer fires was moved later: its timer is set again.
constexpr seconds kEarlyFiring{60};
// How often a reminder's command asks again for a notification server that did not answer.
constexpr milliseconds kServerRetry{500};

std::int64_t epochSeconds(Instant t) { return duration_cast<seconds>(t.time_since_epoch()).count(); }

// The list file holds whole seconds, so a request is cut to that form before it is stored or given
// a timer: 10.7 s after the epoch becomes 10 s.
Instant wholeSecondsOf(Instant t) { return Instant(duration_cast<system_clock::duration>(seconds(epochSeconds(t)))); }

// The entries of the file's JSON text; entries of unexpected shape are skipped.
std::vector<NotificationRequest> decodeEntries(const std::string& bytes) {
    std::vector<NotificationRequest> out;
    const Json root = JSONText::parseObject(bytes);
    auto list = root.find("pending");
    // A missing or non-array list reads as empty, not as an error.
    if (list == root.end() || !list->is_array()) return out;
    for (const auto& e : *list) {
        if (!e.is_object()) continue;
        auto id = e.find("identifier"), title = e.find("title"), body = e.find("body"), moment = e.find("moment");
        if (id == e.end() || title == e.end() || body == e.end() || moment == e.end() || !id->is_string() ||
            !title->is_string() || !body->is_string() || !moment->is_number_integer())
            continue;
        const auto s = moment->get<std::int64_t>();
        // Keeps the conversion below from overflowing: with nanosecond ticks a 64-bit clock ends
        // near 9.22 billion seconds, so 9 billion fits and leaves room to add the grace and retry
        // times.
        if (s < -9'000'000'000LL || s > 9'000'000'000LL) continue;
        NotificationRequest entry{id->get<std::string>(), title->get<std::string>(), body->get<std::string>(),
                                  Instant(duration_cast<system_clock::duration>(seconds(s)))};
        // The account is optional: without an integer there, the entry is kept and just carries no
        // account.
        if (auto account = e.find("account"); account != e.end() && account->is_number_integer())
            entry.account = account->get<std::int64_t>();
        out.push_back(std::move(entry));
    }
    return out;
}

// A file that cannot be opened, as before the first save, gives an empty list.
std::vector<NotificationRequest> loadList(const fs::path& store) {
    std::ifstream in(store, std::ios::binary);
    if (!in) return {};
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return decodeEntries(bytes.str());
}

// Replaces the list file atomically (0600); throws NotificationError.
void saveList(const fs::path& store, const std::vector<NotificationRequest>& entries) {
    Json list = Json::array();
    for (const auto& e : entries) {
        Json entry{{"identifier", e.identifier}, {"title", e.title}, {"body", e.body}, {"moment", epochSeconds(e.moment)}};
        if (e.account) entry["account"] = *e.account;
        list.push_back(std::move(entry));
    }
    const std::string bytes = JSONText::encode(Json{{"pending", list}, {"version", 1}});
    const fs::path folder = store.parent_path();
    // The temporary file sits in the list's own folder because a rename replaces atomically only
    // within one file system. The unique name keeps it apart from a leftover of an interrupted
    // save.
    const fs::path temporary = folder / (".notifications.json." + makeUuid() + ".tmp");
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) throw NotificationError(std::string("Could not save the pending notifications: ") + std::strerror(errno));
    // Holds the first error met; each later step runs only while it is zero, and cleanup calls
    // that change errno cannot disturb it.
    int failure = fileSync::writeAll(fd, bytes) ? 0 : errno;
    // The data must reach the disk before the rename, or a crash could leave the list's name on an
    // incomplete file.
    if (!failure) failure = fileSync::syncDescriptor(fd, temporary);
    ::close(fd);
    if (!failure && ::rename(temporary.c_str(), store.c_str()) != 0) failure = errno;
    // On this path the previous list is still in place under its name; only the temporary file
    // goes.
    if (failure) {
        ::unlink(temporary.c_str());
        throw NotificationError(std::string("Could not save the pending notifications: ") + std::strerror(failure));
    }
    fileSync::syncFolder(folder);
}

std::vector<std::string> identifiersOf(const std::vector<NotificationRequest>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e.identifier);
    return out;
}

bool contains(const std::vector<std::string>& list, const std::string& value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

}  // namespace

// The lock every process holds while it reads, shows or changes the list (flock on a file
// beside it: the list itself is replaced by renames).
class DesktopNotificationCenter::ListLock {
public:
    // The folder must exist already. A flock belongs to the open descriptor, so a second ListLock
    // in the same process waits too: taking one while holding another would block forever.
    explicit ListLock(const fs::path& folder) {
        const fs::path path = folder / kLockName;
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd_ < 0)
            throw NotificationError(std::string("Could not open the pending notifications: ") + std::strerror(errno));
        // A signal can interrupt the wait without granting the lock, so that case asks again.
        while (::flock(fd_, LOCK_EX) != 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            ::close(fd_);
            throw NotificationError(std::string("Could not lock the pending notifications: ") + std::strerror(error));
        }
    }
    // Closing the descriptor releases the lock; the lock file itself stays for the next holder.
    ~ListLock() { ::close(fd_); }
    ListLock(const ListLock&) = delete;
    ListLock& operator=(const ListLock&) = delete;

private:
    int fd_ = -1;
};

DesktopNotificationCenter::DesktopNotificationCenter(fs::path stateDirectory, const Environment& env, Options options)
    : storePath_(stateDirectory / "notifications.json"), env_(env), options_(std::move(options)) {
    std::error_code ec;
    // Only a folder created here gets the owner-only mode; an existing one keeps its permissions.
    if (!fs::exists(stateDirectory, ec)) {
        fs::create_directories(stateDirectory);
        fs::permissions(stateDirectory, fs::perms::owner_all, fs::perm_options::replace);
    }
    timers_ = std::make_unique<UserTimers>(env_, options_.program, stateDirectory);
    // Started last, because run() uses timers_ straight away.
    scheduler_ = std::thread([this] { run(); });
}

DesktopNotificationCenter::~DesktopNotificationCenter() {
    {
        // Set under the mutex so that the scheduler cannot miss it between testing its wait
        // condition and falling asleep.
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wakeUp_.notify_all();
    // Waits for a delivery round in progress to finish, since stop_ is looked at only between
    // rounds.
    scheduler_.join();
}

// Works in one pass over the input, so an ampersand it has just written is not escaped again. The
// reserved size is a minimum: "a&b" grows from 3 bytes to 7.
std::string DesktopNotificationCenter::escapeMarkup(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else
            out += c;
    }
    return out;
}

bool DesktopNotificationCenter::authorize() {
    BusPtr bus = openSessionBus(env_);
    if (nameHasOwner(bus.get(), kNotificationsName)) return true;
    // Reached when nobody owns the name now: a server the bus can start on demand counts as well.
    MessagePtr reply = callBusDaemon(bus.get(), "ListActivatableNames", "", nullptr);
    const auto names = readStrings(reply.get());
    return std::find(names.begin(), names.end(), kNotificationsName) != names.end();
}

// The list is saved before the timer is set, so a failed save throws with no new timer made, while
// a failed timer still leaves an entry for the scheduler thread. The mutex covers both steps,
// which keeps two calls for one identifier from mixing.
NotificationDelivery DesktopNotificationCenter::add(const NotificationRequest& request) {
    NotificationRequest stored = request;
    stored.moment = wholeSecondsOf(request.moment);
    NotificationDelivery delivery = NotificationDelivery::whileRunning;
    {
        std::lock_guard lock(mutex_);
        {
            ListLock file(storePath_.parent_path());
            auto entries = load();
            // Removing first keeps identifiers unique in the list; a replaced entry moves to the
            // end.
            std::erase_if(entries, [&](const NotificationRequest& e) { return e.identifier == stored.identifier; });
            entries.push_back(stored);
            save(entries);
        }
        // A moment already here is the scheduler's to show now.
        if (!options_.program.empty() && stored.moment > env_.now() &&
            UserTimers::isReminderIdentifier(stored.identifier)) {
            try {
                timers_->schedule({stored});
                delivery = NotificationDelivery::desktop;
            } catch (const NotificationError& error) {
                syslog(LOG_INFO, "Zorvy AI: a reminder is shown only while Zorvy AI runs: %s", error.what());
                // Once no timer is recorded for it, deliverDue counts the entry as due at its
                // moment, without the grace time.
                dropTimers({stored.identifier});
            }
        } else {
            // A replaced entry does not keep the timer of its old moment.
            dropTimers({stored.identifier});
        }
        // The flag outlasts the notification: if the scheduler is not yet asleep, its next wait
        // ends at once and it takes the new entry into account.
        woken_ = true;
    }
    wakeUp_.notify_all();
    return delivery;
}

// The scheduler is not woken: a sleep aimed at a removed entry simply ends with nothing to show.
void DesktopNotificationCenter::remove(const std::vector<std::string>& identifiers) {
    if (identifiers.empty()) return;
    std::lock_guard lock(mutex_);
    {
        ListLock file(storePath_.parent_path());
        auto entries = load();
        const auto before = entries.size();
        std::erase_if(entries, [&](const NotificationRequest& e) { return contains(identifiers, e.identifier); });
        if (entries.size() != before) save(entries);
    }
    // Runs even when no entry matched, which also clears a timer left without an entry. A failed
    // save throws before this, so entries still listed keep their timers.
    dropTimers(identifiers);
}

std::vector<NotificationRequest> DesktopNotificationCenter::pending() const {
    std::lock_guard lock(mutex_);
    ListLock file(storePath_.parent_path());
    return load();
}

void DesktopNotificationCenter::wake() {
    {
        std::lock_guard lock(mutex_);
        woken_ = true;
    }
    wakeUp_.notify_all();
}

// Neither load nor save locks. The caller holds one ListLock from reading to writing, or a change
// made by another process in between would be overwritten.
std::vector<NotificationRequest> DesktopNotificationCenter::load() const { return loadList(storePath_); }

void DesktopNotificationCenter::save(const std::vector<NotificationRequest>& entries) const {
    saveList(storePath_, entries);
}

// A refusal is only logged because the list has already changed. A timer left behind starts a
// command that finds no entry, tries the cancel again and shows nothing.
void DesktopNotificationCenter::dropTimers(const std::vector<std::string>& identifiers) const {
    try {
        timers_->cancel(identifiers);
    } catch (const NotificationError& error) {
        syslog(LOG_WARNING, "Zorvy AI: a reminder timer was not removed: %s", error.what());
    }
}

void DesktopNotificationCenter::reconcile() {
    std::lock_guard lock(mutex_);
    std::vector<NotificationRequest> entries;
    {
        ListLock file(storePath_.parent_path());
        entries = load();
    }
    const auto pendingIds = identifiersOf(entries);
    std::vector<std::string> stale;
    // With a and b pending and timers for b and c, only c is stale.
    for (auto& id : timers_->scheduled())
        if (!contains(pendingIds, id)) stale.push_back(std::move(id));
    dropTimers(stale);

    if (options_.program.empty()) return;
    const Instant now = env_.now();
    std::vector<NotificationRequest> ahead;
    // Entries already due get no timer here; the delivery round that follows deals with them.
    for (const auto& e : entries)
        if (e.moment > now && UserTimers::isReminderIdentifier(e.identifier)) ahead.push_back(e);
    if (ahead.empty() || !timers_->available()) return;
    try {
        timers_->schedule(ahead);
    } catch (const NotificationError& error) {
        syslog(LOG_WARNING, "Zorvy AI: reminder timers were not set: %s", error.what());
    }
}

// Holds the file lock while sending, so a reminder command cannot show the same entry meanwhile.
// The result is the earliest moment still ahead; an entry whose send failed is not part of it and
// is tried again at the next wake-up, at most wakeInterval later.
std::optional<system_clock::time_point> DesktopNotificationCenter::deliverDue() {
    const Instant now = env_.now();
    std::optional<system_clock::time_point> next;
    std::vector<std::string> gone;
    std::lock_guard lock(mutex_);
    {
        ListLock file(storePath_.parent_path());
        auto entries = load();
        std::vector<NotificationRequest> due;
        // With the default grace of 60 seconds, an entry for 12:00:00 is due here at 12:01:00 if
        // it has a timer, and at 12:00:00 if not.
        for (const auto& e : entries) {
            // An entry with a timer is the timer's to show; the scheduler steps in only late.
            const Instant when = timers_->isScheduled(e.identifier) ? e.moment + options_.timerGrace : e.moment;
            if (when <= now)
                due.push_back(e);
            else if (!next || when < *next)
                next = when;
        }

        std::vector<NotificationRequest> sent;
        if (!due.empty()) {
            try {
                BusPtr bus = openSessionBus(env_);
                const auto caps = serverCapabilities(bus.get());
                const bool markup = std::find(caps.begin(), caps.end(), "body-markup") != caps.end();
                for (const auto& e : due) {
                    try {
                        notify(bus.get(), e, markup ? escapeMarkup(e.body) : e.body, std::nullopt);
                        sent.push_back(e);
                    } catch (const NotificationBuildError& error) {
                        // One entry that cannot be built does not hold back the others; it stays
                        // listed for later rounds.
                        syslog(LOG_WARNING, "Zorvy AI: a reminder notification was not shown: %s", error.what());
                    } catch (const NotificationError& error) {
                        // The desktop did not answer: the rest waits for the next wake-up.
                        syslog(LOG_WARNING, "Zorvy AI: a reminder notification was not shown: %s", error.what());
                        break;
                    }
                }
            } catch (const NotificationError& error) {
                syslog(LOG_WARNING, "Zorvy AI: reminder notifications wait for the session bus: %s", error.what());
            }
        }

        const auto before = entries.size();
        // Drops what was sent and what is past the retry window. An entry found only after the
        // window has passed still gets one attempt above before it goes.
        std::erase_if(entries, [&](const NotificationRequest& e) {
            const bool drop = std::find(sent.begin(), sent.end(), e) != sent.end() ||
                              e.moment + options_.retryWindow < now;
            if (drop) gone.push_back(e.identifier);
            return drop;
        });
        if (entries.size() != before) {
            try {
                save(entries);
            } catch (const NotificationError& error) {
                syslog(LOG_WARNING, "Zorvy AI: %s", error.what());
                // The file still holds these entries, so their timers must stay too.
                gone.clear();
            }
        }
    }
    dropTimers(gone);
    return next;
}

void DesktopNotificationCenter::run() {
    // An exception leaving the thread's function would end the whole process, so this step and
    // each round catch their own.
    try {
        reconcile();
    } catch (const std::exception& error) {
        syslog(LOG_WARNING, "Zorvy AI: reminder timers: %s", error.what());
    }
    for (;;) {
        std::optional<system_clock::time_point> next;
        try {
            next = deliverDue();
        } catch (const std::exception& error) {
            syslog(LOG_WARNING, "Zorvy AI: reminder notifications: %s", error.what());
        }
        std::unique_lock lock(mutex_);
        if (stop_) return;
        auto wait = duration_cast<milliseconds>(options_.wakeInterval);
        // With a 60-second interval, an entry 25 seconds ahead gives a 25-second sleep, one 10
        // minutes ahead gives 60 seconds, and a moment just passed gives none.
        if (next) wait = std::clamp(duration_cast<milliseconds>(*next - env_.now()), milliseconds(0), wait);
        wakeUp_.wait_for(lock, wait, [this] { return stop_ || woken_; });
        woken_ = false;
        if (stop_) return;
    }
}

// ---- The reminder command the user manager's timer starts -------------------------------------

int DesktopNotificationCenter::showScheduled(const std::string& identifier, const fs::path& stateDirectory,
                                             const Environment& env, const ShowOptions& options) {
    if (!UserTimers::isReminderIdentifier(identifier)) return 2;
    const fs::path store = stateDirectory / "notifications.json";
    const UserTimers timers(env, options.program, stateDirectory);
    std::optional<NotificationRequest> entry;
    bool shown = false;
    bool clickable = false;
    std::uint32_t shownId = 0;
    BusPtr bus;
    std::unique_ptr<ClickWatch> watch;
    // Measured on the steady clock, so setting the system time does not stretch or cut the wait.
    const auto giveUp = steady_clock::now() + options.serverWait;
    for (;;) {
        try {
            std::error_code ec;
            // Without this check a missing folder would make the lock fail again and again until
            // serverWait ran out.
            if (!fs::is_directory(stateDirectory, ec)) return 1;
            // Taken anew on each try and released before the pause, so the application can change
            // the list or show the entry in between.
            ListLock file(stateDirectory);
            auto entries = loadList(store);
            const auto found = std::find_if(entries.begin(), entries.end(),
                                            [&](const NotificationRequest& e) { return e.identifier == identifier; });
            // Forgets the copy from an earlier try, as the entry may have been removed since.
            entry.reset();
            if (found != entries.end()) entry = *found;
            // At 12:00:00 an entry for 12:00:45 is shown now; one for 12:05:00 stays listed and
            // gets its timer again after the loop.
            if (entry && entry->moment <= env.now() + kEarlyFiring) {
                bus = openSessionBus(env);
                // A server still starting (or failing to) is asked again: one that comes
                // later must be asked what it offers before the notification goes out.
                const auto asked = askServerCapabilities(bus.get());
                if (!asked) throw NotificationError("No notification server answered");
                const auto& caps = *asked;
                clickable = options.onClick && std::find(caps.begin(), caps.end(), "actions") != caps.end();
                // Created before the notification is sent, so a quick click finds it in place.
                watch = clickable ? std::make_unique<ClickWatch>(bus.get()) : nullptr;
                const bool markup = std::find(caps.begin(), caps.end(), "body-markup") != caps.end();
                shownId = notify(bus.get(), *entry, markup ? escapeMarkup(entry->body) : entry->body,
                                 clickable ? std::optional<std::string>(options.clickLabel) : std::nullopt);
                // Set before the save, so the handler below can tell a failed save from a failed
                // send and does not send twice.
                shown = true;
                entries.erase(found);
                saveList(store, entries);
            }
            break;
        } catch (const NotificationBuildError& error) {
            syslog(LOG_WARNING, "Zorvy AI: reminder %s was not shown: %s", identifier.c_str(), error.what());
            return 1;
        } catch (const NotificationError& error) {
            // Shown, but the list could not be written: the entry stays, and the application
            // shows it again rather than never.
            if (shown) return 1;
            if (steady_clock::now() >= giveUp) {
                syslog(LOG_WARNING, "Zorvy AI: reminder %s was not shown: %s", identifier.c_str(), error.what());
                return 1;
            }
        }
        // The watch uses the connection, so it goes first. The pause of 500 ms allows up to about
        // 360 tries in the default three minutes.
        watch.reset();
        bus.reset();
        std::this_thread::sleep_for(kServerRetry);
    }

    try {
        if (!entry || shown)
            timers.cancel({identifier});
        else if (!options.program.empty())
            timers.schedule({*entry});
    } catch (const NotificationError& error) {
        syslog(LOG_WARNING, "Zorvy AI: the timer of reminder %s: %s", identifier.c_str(), error.what());
    }
    // The list lock is free by now, so waiting hours for a click holds up no other process. A
    // clickable notification implies that the watch exists.
    if (shown && clickable && watch->waitForClick(shownId, options.clickWait)) {
        try {
            options.onClick();
        } catch (const std::exception& error) {
            syslog(LOG_WARNING, "Zorvy AI: could not open Zorvy AI: %s", error.what());
        }
    }
    return 0;
}

int DesktopNotificationCenter::showScheduledCommand(const std::vector<std::string>& arguments,
                                                    const fs::path& program, const Environment& env,
                                                    const std::string& clickLabel,
                                                    milliseconds serverWait) {
    if (arguments.size() != 3 || arguments[0] != showArgument || arguments[2].empty()) return 2;
    ShowOptions options;
    options.program = program;
    options.clickLabel = clickLabel;
    options.serverWait = serverWait;
    // Captures by reference, which works because showScheduled calls it before returning, while
    // the arguments still exist.
    options.onClick = [&] { UserTimers(env, program, arguments[2]).launch(program); };
    return showScheduled(arguments[1], arguments[2], env, options);
}

}  // namespace zorvy
