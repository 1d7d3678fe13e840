#pragma once
// The notification centre of the Linux desktop: org.freedesktop.Notifications on the
// session bus (sd-bus). Pending notifications are kept in notifications.json in the state
// folder (mode 0600, replaced atomically), so they survive the application; one scheduler
// thread shows each at its moment and removes it once the desktop accepted it. Entries
// that fell due while the application was closed are shown when the next centre starts; a
// send that fails is retried at later wake-ups until 24 hours after the entry's moment.
//
// Threads: every public operation may be called from any thread; the pending list is
// guarded by one mutex. Each bus conversation uses a connection of its own, opened and
// closed by the calling thread (sd-bus connections are not shared between threads).
#include "common/Environment.h"
#include "goals/NotificationCenter.h"

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zorvy {

struct DesktopNotificationOptions {
    // The longest sleep of the scheduler between two looks at the clock (clock jumps,
    // suspend).
    std::chrono::milliseconds wakeInterval{std::chrono::seconds(60)};
    // How long after its moment a notification whose send keeps failing is dropped.
    std::chrono::seconds retryWindow{std::chrono::hours(24)};
};

class DesktopNotificationCenter final : public NotificationCenter {
public:
    using Options = DesktopNotificationOptions;

    // The pending list is notifications.json in `stateDirectory` (created 0700 when
    // missing). `env` supplies the clock and the session bus address
    // (DBUS_SESSION_BUS_ADDRESS, else XDG_RUNTIME_DIR/bus) and must outlive the centre.
    // Starts the scheduler thread, which first shows every entry already due.
    DesktopNotificationCenter(std::filesystem::path stateDirectory, const Environment& env = Environment::process(),
                              Options options = {});
    // Stops and joins the scheduler; pending entries stay in the file.
    ~DesktopNotificationCenter() override;
    DesktopNotificationCenter(const DesktopNotificationCenter&) = delete;
    DesktopNotificationCenter& operator=(const DesktopNotificationCenter&) = delete;

    // True when org.freedesktop.Notifications has an owner on the session bus or can be
    // activated there. Throws NotificationError when there is no session bus or the bus
    // does not answer.
    bool authorize() override;
    // Stores the request (replacing a pending one of the same identifier) and wakes the
    // scheduler. Throws NotificationError when the list cannot be saved.
    void add(const NotificationRequest& request) override;

    // The pending entries in the file, in file order.
    std::vector<NotificationRequest> pending() const;
    // Makes the scheduler look at the clock now (after a resume, or a test's clock change).
    void wake();

    // The file holding the pending list.
    const std::filesystem::path& storePath() const { return storePath_; }

    // `text` with &, < and > written as entities, for a desktop that reads body markup.
    static std::string escapeMarkup(const std::string& text);

private:
    std::vector<NotificationRequest> load() const;
    void save(const std::vector<NotificationRequest>& entries) const;
    void run();
    // Sends every due entry; returns the moment of the next future entry, if any.
    std::optional<std::chrono::system_clock::time_point> deliverDue();

    std::filesystem::path storePath_;
    const Environment& env_;
    Options options_;
    mutable std::mutex mutex_;
    std::condition_variable wakeUp_;
    bool stop_ = false;
    bool woken_ = false;
    std::thread scheduler_;
};

}  // namespace zorvy
