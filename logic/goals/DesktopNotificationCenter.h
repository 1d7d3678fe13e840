#pragma once
// The notification centre of the Linux desktop: org.freedesktop.Notifications on the
// session bus (sd-bus) shows the notifications, and the systemd user manager schedules
// them (UserTimers: one timer per pending reminder, which starts the program's
// `--show-reminder` command at its moment, so a reminder appears while the application is
// closed, and at the next login when the machine was off). Pending notifications are kept
// in notifications.json in the state folder (mode 0600, replaced atomically), the one list
// the timers follow: adding, removing and showing change the list and the timers together,
// and a new centre first brings the timers in line with the list.
//
// Where no user manager answers (another init, a container) a notification gets no timer
// and one scheduler thread of the centre shows it at its moment, while the application
// runs; entries that fell due while it was closed are shown when the next centre starts.
// That thread also shows an entry whose timer has not shown it a minute after its moment.
// A send that fails is retried at later wake-ups until 24 hours after the entry's moment.
//
// Threads: every public operation may be called from any thread. The list is changed under
// one mutex and a lock file (.notifications.lock beside it), which every process showing
// or changing it holds, so an entry is shown once, by whoever takes it first. Each bus
// conversation uses a connection of its own, opened and closed by the calling thread
// (sd-bus connections are not shared between threads).
#include "common/Environment.h"
#include "goals/NotificationCenter.h"

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zorvy {

class UserTimers;

struct DesktopNotificationOptions {
    // The longest sleep of the scheduler between two looks at the clock (clock jumps,
    // suspend).
    std::chrono::milliseconds wakeInterval{std::chrono::seconds(60)};
    // How long after its moment a notification whose send keeps failing is dropped.
    std::chrono::seconds retryWindow{std::chrono::hours(24)};
    // The program the user manager starts to show a reminder: "<program> --show-reminder
    // <identifier> <state folder>". Empty: no timers; only the scheduler thread shows.
    std::filesystem::path program;
    // How long after its moment an entry with a timer is left to the timer before the
    // scheduler thread shows it itself.
    std::chrono::seconds timerGrace{std::chrono::seconds(60)};
};

class DesktopNotificationCenter final : public NotificationCenter {
public:
    using Options = DesktopNotificationOptions;

    // The command-line word of the program's reminder command (showScheduledCommand).
    static constexpr const char* showArgument = "--show-reminder";

    // The pending list is notifications.json in `stateDirectory` (created 0700 when
    // missing). `env` supplies the clock, the folders and the session bus address
    // (DBUS_SESSION_BUS_ADDRESS, else XDG_RUNTIME_DIR/bus) and must outlive the centre.
    // Starts the scheduler thread, which first brings the timers in line with the list,
    // then shows every entry already due.
    DesktopNotificationCenter(std::filesystem::path stateDirectory, const Environment& env = Environment::process(),
                              Options options = {});
    // Stops and joins the scheduler; pending entries and their timers stay.
    ~DesktopNotificationCenter() override;
    DesktopNotificationCenter(const DesktopNotificationCenter&) = delete;
    DesktopNotificationCenter& operator=(const DesktopNotificationCenter&) = delete;

    // True when org.freedesktop.Notifications has an owner on the session bus or can be
    // activated there. Throws NotificationError when there is no session bus or the bus
    // does not answer.
    bool authorize() override;
    // Stores the request (replacing a pending one of the same identifier), gives it a timer
    // when a user manager takes one (`desktop`; else `whileRunning`) and wakes the
    // scheduler. Throws NotificationError when the list cannot be saved.
    NotificationDelivery add(const NotificationRequest& request) override;
    // Takes the entries away, then their timers. Throws NotificationError when the list
    // cannot be saved.
    void remove(const std::vector<std::string>& identifiers) override;
    // The pending entries in the file, in file order.
    std::vector<NotificationRequest> pending() const override;
    // Makes the scheduler look at the clock now (after a resume, or a test's clock change).
    void wake();

    // The file holding the pending list.
    const std::filesystem::path& storePath() const { return storePath_; }

    // `text` with &, < and > written as entities, for a desktop that reads body markup.
    static std::string escapeMarkup(const std::string& text);

    // What the reminder command does besides showing.
    static constexpr std::chrono::minutes kServerWait{3};
    struct ShowOptions {
        // The program a timer set again starts (empty: an early timer is left as it is).
        std::filesystem::path program;
        // Run when the user clicks the notification (servers that offer actions only).
        std::function<void()> onClick;
        // The label of the click's action, where a server shows one.
        std::string clickLabel = "Open Zorvy AI";
        // How long the command waits for a click.
        std::chrono::milliseconds clickWait{std::chrono::hours(12)};
        // How long the command keeps trying when no notification server answers yet (a
        // timer caught up at login fires before the desktop has started one).
        std::chrono::milliseconds serverWait{kServerWait};
    };
    // Shows the pending entry `identifier` of the list in `stateDirectory` now, unless it
    // has gone or lies more than a minute ahead (then its timer is set again); a shown entry
    // leaves the list and its timer goes. Servers that offer actions get the default action,
    // and the command then waits for the click. Returns the exit status: 0 shown or nothing
    // to show, 1 when it could not be shown within `serverWait` (the entry stays, for the
    // application to show at its next start).
    static int showScheduled(const std::string& identifier, const std::filesystem::path& stateDirectory,
                             const Environment& env, const ShowOptions& options);
    // The program's reminder command: `arguments` are the words after the program's name
    // ("--show-reminder", the identifier, the state folder). A click on the action
    // `clickLabel` starts `program` as a service of the user manager. Returns the exit
    // status (2 for words it does not take).
    static int showScheduledCommand(const std::vector<std::string>& arguments, const std::filesystem::path& program,
                                    const Environment& env, const std::string& clickLabel = "Open Zorvy AI",
                                    std::chrono::milliseconds serverWait = kServerWait);

private:
    class ListLock;

    std::vector<NotificationRequest> load() const;
    void save(const std::vector<NotificationRequest>& entries) const;
    void run();
    // Gives the pending entries ahead their timers and takes the timers of identifiers that
    // are no longer pending away.
    void reconcile();
    // Sends every due entry; returns the moment of the next wake-up for an entry, if any.
    std::optional<std::chrono::system_clock::time_point> deliverDue();
    // Takes the timers of `identifiers` away, logging a refusal.
    void dropTimers(const std::vector<std::string>& identifiers) const;

    std::filesystem::path storePath_;
    const Environment& env_;
    Options options_;
    std::unique_ptr<UserTimers> timers_;
    mutable std::mutex mutex_;
    std::condition_variable wakeUp_;
    bool stop_ = false;
    bool woken_ = false;
    std::thread scheduler_;
};

}  // namespace zorvy
