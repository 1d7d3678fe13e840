#pragma once
// The session bus as the notification centre uses it (sd-bus): connections owned by one
// thread each, the bus daemon's own calls, and the two desktop services the reminders go
// through: org.freedesktop.Notifications, which shows them, and the systemd user manager,
// which keeps their timers (goals/UserTimers.h).
//
// Every function throws NotificationError with a user-facing description on failure.
#include "common/Environment.h"
#include "goals/NotificationCenter.h"

#include <systemd/sd-bus.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zorvy::sessionbus {

struct BusDeleter {
    void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
using BusPtr = std::unique_ptr<sd_bus, BusDeleter>;

struct MessageDeleter {
    void operator()(sd_bus_message* m) const { sd_bus_message_unref(m); }
};
using MessagePtr = std::unique_ptr<sd_bus_message, MessageDeleter>;

// An sd-bus error that is freed when the scope ends.
struct BusError {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    BusError() = default;
    BusError(const BusError&) = delete;
    BusError& operator=(const BusError&) = delete;
    ~BusError() { sd_bus_error_free(&error); }
    // The error's message, else the text of the negative errno `r`.
    std::string text(int r) const;
    // True when the error has this D-Bus name.
    bool is(const char* name) const;
};

// The longest wait for one answer on the bus.
inline constexpr std::uint64_t kCallTimeoutMicroseconds = 10'000'000;

// A D-Bus address value with every byte outside the unescaped set written as %XX.
std::string addressValue(const std::string& raw);
// DBUS_SESSION_BUS_ADDRESS when set and not blank, else XDG_RUNTIME_DIR/bus when that
// socket exists; nothing when there is neither.
std::optional<std::string> sessionBusAddress(const Environment& env);
// A new connection to `address`: a bus client of a bus daemon (`busClient`), or a direct
// connection to one peer.
BusPtr open(const std::string& address, bool busClient);
// A new client connection to the session bus.
BusPtr openSessionBus(const Environment& env);

// A call of the bus daemon (org.freedesktop.DBus) with no or one text argument.
MessagePtr callBusDaemon(sd_bus* bus, const char* method, const char* signature, const char* argument);
// True when `name` has an owner on the bus.
bool nameHasOwner(sd_bus* bus, const char* name);
// Reads an "as" value of `reply`.
std::vector<std::string> readStrings(sd_bus_message* reply);

// ---- org.freedesktop.Notifications ----------------------------------------------------------

inline constexpr const char* kNotificationsName = "org.freedesktop.Notifications";
inline constexpr const char* kNotificationsPath = "/org/freedesktop/Notifications";

// The notification server's capabilities; nothing when it does not answer.
std::optional<std::vector<std::string>> askServerCapabilities(sd_bus* bus);
// The notification server's capabilities; empty when it does not answer.
std::vector<std::string> serverCapabilities(sd_bus* bus);

// Shows `request` ("Zorvy AI", the default sound, the server's own time-out) with `body` as
// the text, and with the action "default" labelled `clickLabel` when one is given. Returns
// the server's id of the notification. A request that cannot be put into a message (text
// that is not UTF-8) throws NotificationBuildError; an unanswered or refused call throws
// NotificationError.
std::uint32_t notify(sd_bus* bus, const NotificationRequest& request, const std::string& body,
                     const std::optional<std::string>& clickLabel);

class NotificationBuildError : public NotificationError {
public:
    using NotificationError::NotificationError;
};

// The server's ActionInvoked and NotificationClosed signals on one connection, seen from
// the construction on: made before `notify`, it misses no click of that notification.
class ClickWatch {
public:
    // Adds the two signal matches to `bus`, which must outlive the watch.
    explicit ClickWatch(sd_bus* bus);
    ~ClickWatch();
    ClickWatch(const ClickWatch&) = delete;
    ClickWatch& operator=(const ClickWatch&) = delete;

    // Waits until the notification `id` is clicked (true), or it is closed, the connection
    // ends or `timeout` has passed (false).
    bool waitForClick(std::uint32_t id, std::chrono::milliseconds timeout);

private:
    static int onInvoked(sd_bus_message* m, void* self, sd_bus_error*);
    static int onClosed(sd_bus_message* m, void* self, sd_bus_error*);

    sd_bus* bus_;
    sd_bus_slot* invoked_ = nullptr;
    sd_bus_slot* closed_ = nullptr;
    std::vector<std::uint32_t> clicked_;
    std::vector<std::uint32_t> closedIds_;
};

}  // namespace zorvy::sessionbus
