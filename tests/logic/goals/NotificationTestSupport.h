/*
 * Lets tests observe notifications and reminder timers either in process, through a recording
 * object, or over real D-Bus traffic on a private daemon. For the latter, the bus is created first
 * and its address is passed to the fake servers, so it must outlive them. Each fake claims its
 * well-known name in its constructor and then answers calls on its own thread. Handlers store what
 * they receive under a mutex, and tests read it back as copies. In the fake unit manager, a unit
 * file counts for starting only after a Reload has picked it up.
 */
#pragma once
// Notification fakes: a centre that records what it is asked and can refuse or fail, a private
// session bus (a dbus-daemon started by the test, killed by its pid at the end), a stand-in
// org.freedesktop.Notifications server on it that records every Notify call, and a stand-in
// systemd user manager (org.freedesktop.systemd1) over a folder of unit files.
#include "goals/NotificationCenter.h"
#include "support/TestSupport.h"

#include <systemd/sd-bus.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

// POSIX leaves this declaration to the program. PrivateBus hands it to posix_spawnp so that the
// daemon inherits the test's environment.
extern char** environ;

namespace zorvy::testing {

// Records what the tool asks of the notification centre; can refuse or fail.
class RecordingNotificationCenter final : public NotificationCenter {
public:
    // The count goes up before the failure is thrown, so authorizations includes refused and
    // failed attempts.
    bool authorize() override {
        ++authorizations;
        if (failAuthorization) throw NotificationError("no session bus");
        return granted;
    }
    // Throws before recording, so a failed add leaves no trace in added or pending().
    NotificationDelivery add(const NotificationRequest& request) override {
        if (failAdds) throw NotificationError("the desktop refused");
        added.push_back(request);
        return delivery;
    }
    // Identifiers are logged as given, even ones that were not added, so a test can check exactly
    // what was asked for.
    void remove(const std::vector<std::string>& identifiers) override {
        removed.insert(removed.end(), identifiers.begin(), identifiers.end());
    }
    // What was added and not removed.
    std::vector<NotificationRequest> pending() const override {
        // Matches by identifier alone, without regard to order. Two requests with the same
        // identifier both show up until it is removed, and then both disappear.
        std::vector<NotificationRequest> out;
        for (const auto& r : added)
            if (std::find(removed.begin(), removed.end(), r.identifier) == removed.end()) out.push_back(r);
        return out;
    }

    // By default permission is granted and every add succeeds with desktop delivery. Tests set
    // these fields directly to choose another outcome.
    bool granted = true;
    bool failAuthorization = false;
    bool failAdds = false;
    NotificationDelivery delivery = NotificationDelivery::desktop;
    int authorizations = 0;
    std::vector<NotificationRequest> added;
    std::vector<std::string> removed;
};

// A dbus-daemon of its own, listening in a temporary folder; killed (by its pid) at the end.
class PrivateBus {
public:
    // Writes a bus configuration, starts the daemon on it and returns only once the daemon has
    // printed its address, so a constructed object can be connected to at once.
    explicit PrivateBus(bool notificationsActivatable = false) {
        const std::filesystem::path services = tmp.path() / "services";
        std::filesystem::create_directories(services);
        // Makes the name activatable with a program that exits at once with failure. The bus then
        // lists the service, but a call that tries to activate it gets an error.
        if (notificationsActivatable)
            writeFile(services / "org.freedesktop.Notifications.service",
                                      "[D-BUS Service]\nName=org.freedesktop.Notifications\nExec=/bin/false\n");
        const std::filesystem::path config = tmp.path() / "bus.conf";
        // The socket is created inside the temporary folder, so parallel runs do not collide. The
        // policy lets any client own any name and send to any destination; without it the fakes
        // could not claim their names.
        writeFile(config, "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
                                          "1.0//EN\" \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                          "<busconfig><type>session</type><listen>unix:dir=" +
                                              tmp.path().string() + "</listen><servicedir>" + services.string() +
                                              "</servicedir><policy context=\"default\"><allow send_destination=\"*\" "
                                              "eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/>"
                                              "</policy></busconfig>\n");
        // Carries the address from the daemon to the test: the daemon writes to one end and the
        // constructor reads from the other.
        int fds[2];
        if (::pipe(fds) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Puts the pipe's write end at descriptor 3 in the child, the number that
        // --print-address=3 names. The two must change together.
        posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
        const std::string configArg = "--config-file=" + config.string();
        // With --nofork the daemon stays the spawned process itself, so pid is the process that
        // the destructor signals and waits for.
        const char* argv[] = {"dbus-daemon", configArg.c_str(), "--nofork", "--nopidfile", "--print-address=3", nullptr};
        const int r = posix_spawnp(&pid, "dbus-daemon", &actions, nullptr, const_cast<char* const*>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        if (r != 0) throw std::runtime_error("dbus-daemon did not start");
        // The parent's own write end is closed before this loop. Otherwise a daemon that died
        // early would leave the read waiting for ever instead of seeing the end of the pipe. The
        // address ends at the first newline.
        char c;
        while (::read(fds[0], &c, 1) == 1 && c != '\n') address += c;
        ::close(fds[0]);
        // Empty means that the daemon ended before printing anything, for example because it
        // rejected the configuration.
        if (address.empty()) throw std::runtime_error("dbus-daemon gave no address");
    }
    // Waiting after the signal reaps the child and makes sure it has ended before the members are
    // destroyed, so the temporary folder with its socket is removed last.
    ~PrivateBus() {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
    }

    TempDir tmp;
    pid_t pid = -1;
    std::string address;
};

// One received Notify call, copied out of the message. The sound stays empty when the call has no
// "sound-name" hint, and actions is the flat list as sent, with keys and labels alternating.
struct NotifyCall {
    std::string app, summary, body, sound;
    std::vector<std::string> actions;
    int timeout = 0;
};

// org.freedesktop.Notifications on its own thread and connection. With `actions` it offers
// actions, and click(id) makes it send what a server sends for a click on notification `id`.
// Its first `refusedCapabilities` GetCapabilities calls fail, as a server's still starting.
class FakeNotificationServer {
public:
    // The order matters: connect, add the object, claim the name, then start the thread. A client
    // that sees the name therefore finds the object in place. Once the thread runs, the connection
    // is left to it alone, because an sd-bus connection must not be used from two threads at once.
    FakeNotificationServer(const std::string& address, bool bodyMarkup, bool actions = false,
                           int refusedCapabilities = 0)
        : markup_(bodyMarkup), actions_(actions), refusedCapabilities_(refusedCapabilities) {
        sd_bus_new(&bus_);
        sd_bus_set_address(bus_, address.c_str());
        sd_bus_set_bus_client(bus_, 1);
        if (sd_bus_start(bus_) < 0) throw std::runtime_error("fake server: no bus");
        // Static because sd-bus keeps a pointer to the table instead of copying it, so it must
        // outlive the connection. Each signature must match the order in which its handler reads
        // the message.
        static const sd_bus_vtable vtable[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_METHOD("Notify", "susssasa{sv}i", "u", &FakeNotificationServer::onNotify, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_METHOD("GetCapabilities", "", "as", &FakeNotificationServer::onCapabilities,
                          SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_SIGNAL("ActionInvoked", "us", 0),
            SD_BUS_SIGNAL("NotificationClosed", "uu", 0),
            SD_BUS_VTABLE_END};
        // The last argument is what the static handlers receive as self.
        sd_bus_add_object_vtable(bus_, nullptr, "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                                 vtable, this);
        // Without queueing flags, a name that already has an owner is an error, so a second server
        // on the same bus throws here.
        if (sd_bus_request_name(bus_, "org.freedesktop.Notifications", 0) < 0)
            throw std::runtime_error("fake server: name not acquired");
        thread_ = std::thread([this] {
            while (!stop_) {
                sendClicks();
                // A positive result means that something was processed and more may be queued, so
                // the loop goes round again without waiting.
                if (sd_bus_process(bus_, nullptr) > 0) continue;
                // The wait is in microseconds. At most 20 ms pass before the loop looks at stop_
                // and the queued clicks again, since neither of them wakes it.
                sd_bus_wait(bus_, 20'000);
            }
        });
    }
    ~FakeNotificationServer() {
        // The thread must be joined before the connection is released, as it may still be inside
        // sd_bus_process or sd_bus_wait.
        stop_ = true;
        thread_.join();
        sd_bus_flush_close_unref(bus_);
    }

    std::vector<NotifyCall> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    // Waits (up to the hang guard) for `n` calls.
    bool waitForCalls(std::size_t n) const {
        // Polls every 10 ms through calls(), which takes the lock only for the copy, so the
        // server's thread can keep recording. After the deadline the count is read once more, and
        // false means that too few calls came.
        const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
        while (calls().size() < n && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return calls().size() >= n;
    }
    // The click on notification `id` (its number in call order, from 1): ActionInvoked
    // "default", then NotificationClosed, sent from the server's thread.
    void click(std::uint32_t id) {
        // Only queues the id, without checking that such a notification exists. The signals go out
        // on the next round of the server's loop.
        std::lock_guard lock(mutex_);
        clicks_.push_back(id);
    }

private:
    void sendClicks() {
        std::vector<std::uint32_t> ids;
        {
            std::lock_guard lock(mutex_);
            // Takes the whole queue under the lock and emits after releasing it, so click() does
            // not wait on bus traffic and each queued click is sent once.
            ids.swap(clicks_);
        }
        for (std::uint32_t id : ids) {
            sd_bus_emit_signal(bus_, "/org/freedesktop/Notifications", "org.freedesktop.Notifications", "ActionInvoked",
                               "us", id, "default");
            // 2 is the reason code that the notification specification gives to a dismissal by the
            // user. The suffix matters because the "u" type reads an unsigned argument from the
            // variable list.
            sd_bus_emit_signal(bus_, "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                               "NotificationClosed", "uu", id, 2u);
        }
        if (!ids.empty()) sd_bus_flush(bus_);
    }

    static int onCapabilities(sd_bus_message* m, void* self, sd_bus_error* error) {
        auto* server = static_cast<FakeNotificationServer*>(self);
        // Counts down per call: with refusedCapabilities set to 2, the first two calls fail and
        // the third gets the list.
        if (server->refusedCapabilities_ > 0) {
            --server->refusedCapabilities_;
            return sd_bus_error_set(error, "org.freedesktop.DBus.Error.Spawn.ChildExited", "Still starting.");
        }
        sd_bus_message* reply = nullptr;
        sd_bus_message_new_method_return(m, &reply);
        // Filled by hand because the number of strings depends on the flags: "body" is there in
        // every reply, the other two only when the test asked for them.
        sd_bus_message_open_container(reply, 'a', "s");
        sd_bus_message_append(reply, "s", "body");
        if (server->markup_) sd_bus_message_append(reply, "s", "body-markup");
        if (server->actions_) sd_bus_message_append(reply, "s", "actions");
        sd_bus_message_close_container(reply);
        // A null bus means the one the message belongs to.
        const int r = sd_bus_send(nullptr, reply, nullptr);
        sd_bus_message_unref(reply);
        return r;
    }

    static int onNotify(sd_bus_message* m, void* self, sd_bus_error*) {
        auto* server = static_cast<FakeNotificationServer*>(self);
        const char *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
        std::uint32_t replaces = 0;
        NotifyCall call;
        // The arguments have to be read in signature order. The returned pointers belong to the
        // message, hence the copies into strings.
        sd_bus_message_read(m, "susss", &app, &replaces, &icon, &summary, &body);
        call.app = app;
        call.summary = summary;
        call.body = body;
        char** actions = nullptr;
        // This call allocates both the array and its strings for the caller, so each string is
        // freed after copying and the array after the loop.
        sd_bus_message_read_strv(m, &actions);
        for (char** a = actions; a && *a; ++a) {
            call.actions.emplace_back(*a);
            std::free(*a);
        }
        std::free(actions);
        // Walks the hints, an array of key and variant pairs. Each entry must be read to its end
        // and left before the next can be entered, which is why hints other than the sound are
        // skipped and not just ignored.
        sd_bus_message_enter_container(m, 'a', "{sv}");
        while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
            const char* key = nullptr;
            sd_bus_message_read(m, "s", &key);
            if (std::string(key) == "sound-name") {
                const char* sound = nullptr;
                sd_bus_message_read(m, "v", "s", &sound);
                call.sound = sound;
            } else {
                sd_bus_message_skip(m, "v");
            }
            sd_bus_message_exit_container(m);
        }
        sd_bus_message_exit_container(m);
        sd_bus_message_read(m, "i", &call.timeout);
        std::uint32_t id = 0;
        {
            std::lock_guard lock(server->mutex_);
            server->calls_.push_back(call);
            // The id is the count after the push, so the first notification gets 1. This is the
            // number that click() expects. The replaces field is read but not used, so every call
            // gets a new id.
            id = static_cast<std::uint32_t>(server->calls_.size());
        }
        return sd_bus_reply_method_return(m, "u", id);
    }

    sd_bus* bus_ = nullptr;
    bool markup_;
    bool actions_;
    int refusedCapabilities_;  // the server's thread only
    // Set by the destructor's thread and read by the server's, hence atomic.
    std::atomic<bool> stop_{false};
    std::thread thread_;
    // Guards calls_ and clicks_, which the test and the server's thread share. Mutable so that the
    // const readers can lock it.
    mutable std::mutex mutex_;
    std::vector<NotifyCall> calls_;
    std::vector<std::uint32_t> clicks_;
};

// A stand-in systemd user manager: org.freedesktop.systemd1 on the bus, with the Manager
// calls the reminder timers use, over the unit files of `folder`. Reload loads the units
// there; enabling links a timer under timers.target.wants as systemctl does; starting needs
// a loaded unit; a timer runs from its start until it is stopped.
class FakeUserManager {
public:
    // Nothing is loaded at first, even when the folder already holds unit files: a start fails
    // until a Reload has been received.
    FakeUserManager(const std::string& address, std::filesystem::path folder) : folder_(std::move(folder)) {
        sd_bus_new(&bus_);
        sd_bus_set_address(bus_, address.c_str());
        sd_bus_set_bus_client(bus_, 1);
        if (sd_bus_start(bus_) < 0) throw std::runtime_error("fake manager: no bus");
        // StartUnit and RestartUnit share a handler, which tells them apart only in the call log.
        static const sd_bus_vtable vtable[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_METHOD("Reload", "", "", &FakeUserManager::onReload, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_METHOD("EnableUnitFiles", "asbb", "ba(sss)", &FakeUserManager::onEnable, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_METHOD("DisableUnitFiles", "asb", "a(sss)", &FakeUserManager::onDisable, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_METHOD("StartUnit", "ss", "o", &FakeUserManager::onStart, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_METHOD("RestartUnit", "ss", "o", &FakeUserManager::onStart, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_METHOD("StopUnit", "ss", "o", &FakeUserManager::onStop, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_METHOD("CleanUnit", "sas", "", &FakeUserManager::onClean, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_METHOD("StartTransientUnit", "ssa(sv)a(sa(sv))", "o", &FakeUserManager::onTransient,
                          SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_VTABLE_END};
        sd_bus_add_object_vtable(bus_, nullptr, "/org/freedesktop/systemd1", "org.freedesktop.systemd1.Manager", vtable,
                                 this);
        if (sd_bus_request_name(bus_, "org.freedesktop.systemd1", 0) < 0)
            throw std::runtime_error("fake manager: name not acquired");
        thread_ = std::thread([this] {
            while (!stop_) {
                if (sd_bus_process(bus_, nullptr) > 0) continue;
                sd_bus_wait(bus_, 20'000);
            }
        });
    }
    ~FakeUserManager() {
        // Same order as in the notification server: stop, join, and only then release the
        // connection.
        stop_ = true;
        thread_.join();
        sd_bus_flush_close_unref(bus_);
    }

    // The timers started and not stopped since, in name order.
    std::vector<std::string> running() const {
        // Copied from a sorted set, so a timer that was started and then restarted is listed once.
        std::lock_guard lock(mutex_);
        return {running_.begin(), running_.end()};
    }
    // Every call, as "Method unit" (units joined by a space; Reload alone).
    std::vector<std::string> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    // The ExecStart programs of the transient services started.
    std::vector<std::string> launched() const {
        std::lock_guard lock(mutex_);
        return launched_;
    }
    // Refuses every EnableUnitFiles from now on.
    void refuseEnabling() {
        // Refused calls still appear in calls(), because the handler records them before it looks
        // at this flag.
        std::lock_guard lock(mutex_);
        refuseEnable_ = true;
    }

private:
    static FakeUserManager* of(void* self) { return static_cast<FakeUserManager*>(self); }
    // Takes the mutex itself, and the mutex is not recursive. Handlers must therefore call it
    // before or after their own locked section; a call from inside one would deadlock.
    void record(const std::string& call) {
        std::lock_guard lock(mutex_);
        calls_.push_back(call);
    }
    // Copies the names and frees what sd-bus allocated, the strings first and then the array.
    static std::vector<std::string> readNames(sd_bus_message* m) {
        char** names = nullptr;
        std::vector<std::string> out;
        sd_bus_message_read_strv(m, &names);
        for (char** n = names; n && *n; ++n) {
            out.emplace_back(*n);
            std::free(*n);
        }
        std::free(names);
        return out;
    }
    static std::string joined(const std::vector<std::string>& names) {
        std::string out;
        for (const auto& n : names) out += (out.empty() ? "" : " ") + n;
        return out;
    }

    static int onReload(sd_bus_message* m, void* self, sd_bus_error*) {
        auto* manager = of(self);
        std::set<std::string> loaded;
        std::error_code ec;
        // The error_code forms turn a missing folder into an empty set instead of an exception
        // thrown inside a bus callback. Directories such as timers.target.wants are passed over.
        for (std::filesystem::directory_iterator it(manager->folder_, ec), end; !ec && it != end; it.increment(ec))
            if (it->is_regular_file()) loaded.insert(it->path().filename().string());
        manager->record("Reload");
        std::lock_guard lock(manager->mutex_);
        // A running unit stays loaded after its file went, as the real manager keeps it.
        for (const auto& name : manager->running_) loaded.insert(name);
        // Replaces the whole set, so a unit whose file is gone and which is not running can no
        // longer be started.
        manager->loaded_ = std::move(loaded);
        return sd_bus_reply_method_return(m, "");
    }

    static int onEnable(sd_bus_message* m, void* self, sd_bus_error* error) {
        auto* manager = of(self);
        const auto names = readNames(m);
        manager->record("EnableUnitFiles " + joined(names));
        {
            std::lock_guard lock(manager->mutex_);
            if (manager->refuseEnable_)
                return sd_bus_error_set(error, "org.freedesktop.DBus.Error.AccessDenied", "Enabling is refused.");
        }
        // All names are checked before any link is made, so one missing file leaves the folder as
        // it was.
        for (const auto& name : names)
            if (!std::filesystem::exists(manager->folder_ / name))
                return sd_bus_error_setf(error, "org.freedesktop.systemd1.NoSuchUnit", "Unit file %s does not exist.",
                                         name.c_str());
        const auto wants = manager->folder_ / "timers.target.wants";
        std::filesystem::create_directories(wants);
        for (const auto& name : names) {
            // The error is dropped on purpose of the check above: a link that already exists
            // simply stays, so enabling twice succeeds.
            std::error_code ec;
            std::filesystem::create_symlink(manager->folder_ / name, wants / name, ec);
        }
        sd_bus_message* reply = nullptr;
        sd_bus_message_new_method_return(m, &reply);
        // The reply's signature is "ba(sss)": a true flag, then an array with 0 entries, so the
        // links made are not reported to the caller.
        sd_bus_message_append(reply, "b", 1);
        sd_bus_message_append(reply, "a(sss)", 0);
        const int r = sd_bus_send(nullptr, reply, nullptr);
        sd_bus_message_unref(reply);
        return r;
    }

    static int onDisable(sd_bus_message* m, void* self, sd_bus_error*) {
        auto* manager = of(self);
        const auto names = readNames(m);
        manager->record("DisableUnitFiles " + joined(names));
        for (const auto& name : names) {
            // Removing a link that does not exist is not an error. Only the link goes: the unit
            // file stays, and a running timer keeps running.
            std::error_code ec;
            std::filesystem::remove(manager->folder_ / "timers.target.wants" / name, ec);
        }
        return sd_bus_reply_method_return(m, "a(sss)", 0);
    }

    static int onStart(sd_bus_message* m, void* self, sd_bus_error* error) {
        auto* manager = of(self);
        const char *name = nullptr, *mode = nullptr;
        sd_bus_message_read(m, "ss", &name, &mode);
        // Logs the member name from the message, "StartUnit" or "RestartUnit". This comes before
        // the check, so attempts on unknown units are logged too.
        manager->record(std::string(sd_bus_message_get_member(m)) + " " + name);
        {
            std::lock_guard lock(manager->mutex_);
            // Looks at what the last Reload loaded and not at the folder, so a unit file written
            // since then is still not found.
            if (!manager->loaded_.count(name))
                return sd_bus_error_setf(error, "org.freedesktop.systemd1.NoSuchUnit", "Unit %s not found.", name);
            manager->running_.insert(name);
        }
        return sd_bus_reply_method_return(m, "o", "/org/freedesktop/systemd1/job/1");
    }

    static int onStop(sd_bus_message* m, void* self, sd_bus_error* error) {
        auto* manager = of(self);
        const char *name = nullptr, *mode = nullptr;
        sd_bus_message_read(m, "ss", &name, &mode);
        manager->record(std::string("StopUnit ") + name);
        {
            std::lock_guard lock(manager->mutex_);
            // A unit that is loaded but not running can be stopped without error. One that is not
            // loaded gives NoSuchUnit.
            if (!manager->loaded_.count(name))
                return sd_bus_error_setf(error, "org.freedesktop.systemd1.NoSuchUnit", "Unit %s not loaded.", name);
            manager->running_.erase(name);
            // Makes the next CleanUnit for this name fail once as busy.
            manager->stopping_.insert(name);
        }
        return sd_bus_reply_method_return(m, "o", "/org/freedesktop/systemd1/job/2");
    }

    // As the real manager: the first clean after a stop comes while the stop job still runs.
    static int onClean(sd_bus_message* m, void* self, sd_bus_error* error) {
        auto* manager = of(self);
        const char* name = nullptr;
        sd_bus_message_read(m, "s", &name);
        {
            std::lock_guard lock(manager->mutex_);
            // erase returns 1 when the name was marked, and clears the mark in the same step.
            // After a stop, the first clean gets UnitBusy and the second succeeds. The busy
            // attempt is not logged, so calls() shows only the one that went through.
            if (manager->stopping_.erase(name))
                return sd_bus_error_setf(error, "org.freedesktop.systemd1.UnitBusy", "Unit is not inactive.");
        }
        manager->record(std::string("CleanUnit ") + name);
        return sd_bus_reply_method_return(m, "");
    }

    // Starts no process: it only collects the program paths from the ExecStart property for
    // launched(). The auxiliary units at the end of the message are left unread.
    static int onTransient(sd_bus_message* m, void* self, sd_bus_error*) {
        auto* manager = of(self);
        const char *name = nullptr, *mode = nullptr;
        sd_bus_message_read(m, "ss", &name, &mode);
        manager->record(std::string("StartTransientUnit ") + name);
        sd_bus_message_enter_container(m, 'a', "(sv)");
        // sd-bus names a struct by the type code 'r', although the signature writes it with
        // parentheses.
        while (sd_bus_message_enter_container(m, 'r', "sv") > 0) {
            const char* key = nullptr;
            sd_bus_message_read(m, "s", &key);
            if (std::string(key) == "ExecStart") {
                // The value is nested three deep: a variant, an array of commands, and a struct
                // with the path, the arguments and a flag. Every container entered must be exited
                // in reverse order, or the next property cannot be read.
                sd_bus_message_enter_container(m, 'v', "a(sasb)");
                sd_bus_message_enter_container(m, 'a', "(sasb)");
                while (sd_bus_message_enter_container(m, 'r', "sasb") > 0) {
                    const char* path = nullptr;
                    sd_bus_message_read(m, "s", &path);
                    {
                        std::lock_guard lock(manager->mutex_);
                        manager->launched_.emplace_back(path);
                    }
                    // Steps over the argument list and the flag, so that the struct is fully read
                    // before it is left.
                    sd_bus_message_skip(m, "asb");
                    sd_bus_message_exit_container(m);
                }
                sd_bus_message_exit_container(m);
                sd_bus_message_exit_container(m);
            } else {
                // A property of no interest must still be consumed before its entry can be closed.
                sd_bus_message_skip(m, "v");
            }
            sd_bus_message_exit_container(m);
        }
        return sd_bus_reply_method_return(m, "o", "/org/freedesktop/systemd1/job/3");
    }

    std::filesystem::path folder_;
    sd_bus* bus_ = nullptr;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    // Guards the three sets, both logs and refuseEnable_. folder_ needs no lock, as it does not
    // change after construction.
    mutable std::mutex mutex_;
    // Names that may be started or stopped, as of the last Reload.
    std::set<std::string> loaded_;
    std::set<std::string> running_;
    // Names stopped since their last CleanUnit attempt. A restart does not clear the mark.
    std::set<std::string> stopping_;
    std::vector<std::string> calls_;
    std::vector<std::string> launched_;
    bool refuseEnable_ = false;
};

}  // namespace zorvy::testing
