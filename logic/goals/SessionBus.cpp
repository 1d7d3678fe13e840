/*
 * Shows desktop notifications over the D-Bus session bus through sd-bus and reports whether one
 * was clicked. The environment yields a bus address, the address yields a started connection, and
 * the remaining functions make blocking calls on that connection, either to the bus daemon or to
 * the notification server. To catch a click, create the ClickWatch before calling notify on the
 * same connection, then pass the returned id to waitForClick; signals arriving earlier would
 * otherwise be lost. The callbacks run only while the connection is being processed, which the
 * wait loop does itself.
 */
#include "goals/SessionBus.h"

#include "common/Text.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace zorvy::sessionbus {

namespace {

constexpr const char* kAppName = "Zorvy AI";
constexpr const char* kSoundName = "message-new-instant";

}  // namespace

// Expects the negative errno that sd-bus returns, hence the sign change: -110 is looked up as 110.
// The other side's own message is preferred when the error reply carried one.
std::string BusError::text(int r) const {
    if (error.message && *error.message) return error.message;
    return std::strerror(-r);
}

bool BusError::is(const char* name) const { return sd_bus_error_has_name(&error, name); }

// Escapes a value for a D-Bus address, where a comma would end the value and a semicolon would
// start another address. Each other byte becomes a percent sign and two hex digits: a space, 0x20,
// gives "%20". The loop variable is unsigned so that bytes above 127 are valid for isalnum and as
// table indexes.
std::string addressValue(const std::string& raw) {
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned char c : raw) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '/' || c == '.' || c == '\\') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// A non-blank bus variable wins and is returned without escaping, as it is already in address
// syntax. Otherwise the runtime directory is tried: /run/user/1000 gives
// "unix:path=/run/user/1000/bus", provided that path exists.
std::optional<std::string> sessionBusAddress(const Environment& env) {
    if (auto address = env.variable("DBUS_SESSION_BUS_ADDRESS"))
        if (!text::trimWhitespaceAndNewlines(*address).empty()) return text::trimWhitespaceAndNewlines(*address);
    if (auto runtime = env.variable("XDG_RUNTIME_DIR"); runtime && !runtime->empty()) {
        const std::filesystem::path socket = std::filesystem::path(*runtime) / "bus";
        std::error_code ec;
        // With the error code overload, a path that cannot be examined counts as absent instead of
        // throwing.
        if (std::filesystem::exists(socket, ec)) return "unix:path=" + addressValue(socket.string());
    }
    return std::nullopt;
}

BusPtr open(const std::string& address, bool busClient) {
    sd_bus* raw = nullptr;
    int r = sd_bus_new(&raw);
    if (r < 0) throw NotificationError(std::string("Could not prepare a session bus connection: ") + std::strerror(-r));
    // Ownership passes to the smart pointer before the next step that can throw, so a failed setup
    // releases the connection.
    BusPtr bus(raw);
    // The address and client mode must be set before the start, as sd-bus refuses to change them
    // afterwards. The chain stops at the first failure, leaving its code in r for the message.
    if ((r = sd_bus_set_address(bus.get(), address.c_str())) < 0 ||
        (r = sd_bus_set_bus_client(bus.get(), busClient ? 1 : 0)) < 0 ||
        (r = sd_bus_set_method_call_timeout(bus.get(), kCallTimeoutMicroseconds)) < 0 ||
        (r = sd_bus_start(bus.get())) < 0)
        throw NotificationError(std::string("Could not connect to the desktop session bus: ") + std::strerror(-r));
    return bus;
}

BusPtr openSessionBus(const Environment& env) {
    const auto address = sessionBusAddress(env);
    if (!address) throw NotificationError("No desktop session bus is available for notifications.");
    // Client mode makes sd-bus register with the daemon by its Hello call, which a message bus
    // requires before other traffic.
    return open(*address, true);
}

// Exactly one string is passed on, so the signature must be "s" or empty; anything else would make
// sd-bus read arguments that are not there.
MessagePtr callBusDaemon(sd_bus* bus, const char* method, const char* signature, const char* argument) {
    BusError error;
    sd_bus_message* reply = nullptr;
    const int r = sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                     method, &error.error, &reply, signature, argument);
    if (r < 0) throw NotificationError("The desktop session bus did not answer: " + error.text(r));
    return MessagePtr(reply);
}

bool nameHasOwner(sd_bus* bus, const char* name) {
    MessagePtr reply = callBusDaemon(bus, "NameHasOwner", "s", name);
    // sd-bus writes a D-Bus boolean through an int pointer, so a C++ bool would be too small.
    int owned = 0;
    if (sd_bus_message_read(reply.get(), "b", &owned) < 0)
        throw NotificationError("Unreadable answer on the session bus.");
    return owned != 0;
}

std::vector<std::string> readStrings(sd_bus_message* reply) {
    char** strv = nullptr;
    const int r = sd_bus_message_read_strv(reply, &strv);
    if (r < 0) throw NotificationError(std::string("Unreadable answer on the session bus: ") + std::strerror(-r));
    std::vector<std::string> out;
    // The caller owns both the strings and the array, so each string is freed once copied and the
    // array last. An empty list may come back as a null array, hence the first test.
    for (char** s = strv; s && *s; ++s) {
        out.emplace_back(*s);
        std::free(*s);
    }
    std::free(strv);
    return out;
}

// Nothing means the server gave no usable answer; an empty list means it answered and offers no
// capabilities.
std::optional<std::vector<std::string>> askServerCapabilities(sd_bus* bus) {
    BusError error;
    sd_bus_message* raw = nullptr;
    if (sd_bus_call_method(bus, kNotificationsName, kNotificationsPath, kNotificationsName, "GetCapabilities",
                           &error.error, &raw, "") < 0)
        return std::nullopt;
    MessagePtr reply(raw);
    try {
        return readStrings(reply.get());
    } catch (const NotificationError&) {
        return std::nullopt;
    }
}

// For callers to whom a silent server and one without capabilities are the same.
std::vector<std::string> serverCapabilities(sd_bus* bus) {
    return askServerCapabilities(bus).value_or(std::vector<std::string>());
}

std::uint32_t notify(sd_bus* bus, const NotificationRequest& request, const std::string& body,
                     const std::optional<std::string>& clickLabel) {
    sd_bus_message* raw = nullptr;
    int r = sd_bus_message_new_method_call(bus, &raw, kNotificationsName, kNotificationsPath, kNotificationsName,
                                           "Notify");
    if (r < 0) throw NotificationBuildError(std::string("Could not build the notification: ") + std::strerror(-r));
    MessagePtr message(raw);
    // The arguments must follow the order of the Notify signature. The 0 asks for a new
    // notification rather than replacing one, and the closing -1 leaves the expiry to the server.
    // Actions come as key and label pairs, so one action counts as 2 strings; "default" is the key
    // for clicking the notification itself.
    if ((r = sd_bus_message_append(message.get(), "susss", kAppName, 0u, "", request.title.c_str(), body.c_str())) < 0 ||
        (r = clickLabel ? sd_bus_message_append(message.get(), "as", 2, "default", clickLabel->c_str())
                        : sd_bus_message_append(message.get(), "as", 0)) < 0 ||
        (r = sd_bus_message_append(message.get(), "a{sv}", 1, "sound-name", "s", kSoundName)) < 0 ||
        (r = sd_bus_message_append(message.get(), "i", -1)) < 0)
        throw NotificationBuildError(std::string("Could not build the notification: ") + std::strerror(-r));
    BusError error;
    sd_bus_message* reply = nullptr;
    r = sd_bus_call(bus, message.get(), 0, &error.error, &reply);
    if (r < 0) throw NotificationError("The desktop did not show the notification: " + error.text(r));
    MessagePtr answer(reply);
    std::uint32_t id = 0;
    // The desktop has already accepted the notification, so an unreadable id is no error. Servers
    // never assign 0, so it stands for unknown.
    if (sd_bus_message_read(answer.get(), "u", &id) < 0) id = 0;
    return id;
}

// Both subscriptions hold this object's address, so it must not be moved or copied while they
// exist.
ClickWatch::ClickWatch(sd_bus* bus) : bus_(bus) {
    int r = sd_bus_match_signal(bus_, &invoked_, nullptr, kNotificationsPath, kNotificationsName, "ActionInvoked",
                                &ClickWatch::onInvoked, this);
    if (r >= 0)
        r = sd_bus_match_signal(bus_, &closed_, nullptr, kNotificationsPath, kNotificationsName, "NotificationClosed",
                                &ClickWatch::onClosed, this);
    if (r < 0) {
        // A constructor that throws gets no destructor call, so the first subscription is released
        // here.
        sd_bus_slot_unref(invoked_);
        throw NotificationError(std::string("Could not follow the notification: ") + std::strerror(-r));
    }
}

ClickWatch::~ClickWatch() {
    sd_bus_slot_unref(closed_);
    sd_bus_slot_unref(invoked_);
}

int ClickWatch::onInvoked(sd_bus_message* m, void* self, sd_bus_error*) {
    std::uint32_t id = 0;
    const char* action = nullptr;
    // The action's key is not compared: any action invoked on an id counts as a click. Ids of
    // other notifications are recorded too and sorted out in waitForClick.
    if (sd_bus_message_read(m, "us", &id, &action) >= 0) static_cast<ClickWatch*>(self)->clicked_.push_back(id);
    return 0;
}

int ClickWatch::onClosed(sd_bus_message* m, void* self, sd_bus_error*) {
    std::uint32_t id = 0;
    std::uint32_t reason = 0;
    if (sd_bus_message_read(m, "uu", &id, &reason) >= 0) static_cast<ClickWatch*>(self)->closedIds_.push_back(id);
    return 0;
}

bool ClickWatch::waitForClick(std::uint32_t id, std::chrono::milliseconds timeout) {
    using clock = std::chrono::steady_clock;
    // The steady clock keeps the limit unaffected by changes to the system time.
    const auto deadline = clock::now() + timeout;
    const auto has = [](const std::vector<std::uint32_t>& ids, std::uint32_t v) {
        return std::find(ids.begin(), ids.end(), v) != ids.end();
    };
    for (;;) {
        // A server sends ActionInvoked before it closes the clicked notification.
        if (has(clicked_, id)) return true;
        if (has(closedIds_, id)) return false;
        const int r = sd_bus_process(bus_, nullptr);
        if (r < 0) return false;
        // One call handles at most one message, so the lists are checked again after each, and
        // queued signals are drained before the deadline is looked at. Even a zero timeout
        // therefore sees a click that has already arrived.
        if (r > 0) continue;
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - clock::now());
        if (left.count() <= 0) return false;
        // Sleeps only for the time remaining: with a limit of 5000 ms and 1200 ms gone, at most
        // 3,800,000 microseconds. Waking proves nothing by itself; the loop looks again.
        if (sd_bus_wait(bus_, static_cast<std::uint64_t>(left.count())) < 0) return false;
    }
}

}  // namespace zorvy::sessionbus
