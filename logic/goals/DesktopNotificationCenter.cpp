#include "goals/DesktopNotificationCenter.h"

#include "common/FileSync.h"
#include "common/JSONText.h"
#include "common/Text.h"
#include "common/Uuid.h"

#include <systemd/sd-bus.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

namespace zorvy {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

constexpr const char* kNotificationsName = "org.freedesktop.Notifications";
constexpr const char* kNotificationsPath = "/org/freedesktop/Notifications";
constexpr const char* kAppName = "Zorvy AI";
constexpr const char* kSoundName = "message-new-instant";
constexpr std::uint64_t kBusCallTimeoutMicroseconds = 10'000'000;

struct BusDeleter {
    void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
using BusPtr = std::unique_ptr<sd_bus, BusDeleter>;

struct MessageDeleter {
    void operator()(sd_bus_message* m) const { sd_bus_message_unref(m); }
};
using MessagePtr = std::unique_ptr<sd_bus_message, MessageDeleter>;

// Frees the error's texts when the scope ends.
struct BusError {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    ~BusError() { sd_bus_error_free(&error); }
    std::string text(int r) const {
        if (error.message && *error.message) return error.message;
        return std::strerror(-r);
    }
};

// A D-Bus address value with every byte outside the unescaped set written as %XX.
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

std::optional<std::string> sessionBusAddress(const Environment& env) {
    if (auto address = env.variable("DBUS_SESSION_BUS_ADDRESS"))
        if (!text::trimWhitespaceAndNewlines(*address).empty()) return text::trimWhitespaceAndNewlines(*address);
    if (auto runtime = env.variable("XDG_RUNTIME_DIR"); runtime && !runtime->empty()) {
        const fs::path socket = fs::path(*runtime) / "bus";
        std::error_code ec;
        if (fs::exists(socket, ec)) return "unix:path=" + addressValue(socket.string());
    }
    return std::nullopt;
}

// A new client connection to the session bus; throws NotificationError.
BusPtr openSessionBus(const Environment& env) {
    const auto address = sessionBusAddress(env);
    if (!address) throw NotificationError("No desktop session bus is available for notifications.");
    sd_bus* raw = nullptr;
    int r = sd_bus_new(&raw);
    if (r < 0) throw NotificationError(std::string("Could not prepare a session bus connection: ") + std::strerror(-r));
    BusPtr bus(raw);
    if ((r = sd_bus_set_address(bus.get(), address->c_str())) < 0 || (r = sd_bus_set_bus_client(bus.get(), 1)) < 0 ||
        (r = sd_bus_set_method_call_timeout(bus.get(), kBusCallTimeoutMicroseconds)) < 0 ||
        (r = sd_bus_start(bus.get())) < 0)
        throw NotificationError(std::string("Could not connect to the desktop session bus: ") + std::strerror(-r));
    return bus;
}

MessagePtr callBus(sd_bus* bus, const char* method, const char* signature, const char* argument) {
    BusError error;
    sd_bus_message* reply = nullptr;
    const int r = sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                     method, &error.error, &reply, signature, argument);
    if (r < 0) throw NotificationError("The desktop session bus did not answer: " + error.text(r));
    return MessagePtr(reply);
}

// Reads an "as" reply into texts; throws NotificationError.
std::vector<std::string> readStrings(sd_bus_message* reply) {
    char** strv = nullptr;
    const int r = sd_bus_message_read_strv(reply, &strv);
    if (r < 0) throw NotificationError(std::string("Unreadable answer on the session bus: ") + std::strerror(-r));
    std::vector<std::string> out;
    for (char** s = strv; s && *s; ++s) {
        out.emplace_back(*s);
        std::free(*s);
    }
    std::free(strv);
    return out;
}

// True when the notification server's capabilities include body markup; false when it
// does not or cannot say.
bool serverReadsMarkup(sd_bus* bus) {
    BusError error;
    sd_bus_message* raw = nullptr;
    if (sd_bus_call_method(bus, kNotificationsName, kNotificationsPath, kNotificationsName, "GetCapabilities",
                           &error.error, &raw, "") < 0)
        return false;
    MessagePtr reply(raw);
    try {
        const auto caps = readStrings(reply.get());
        return std::find(caps.begin(), caps.end(), "body-markup") != caps.end();
    } catch (const NotificationError&) {
        return false;
    }
}

// Sends one notification; throws NotificationError.
void notify(sd_bus* bus, const NotificationRequest& request, const std::string& body) {
    sd_bus_message* raw = nullptr;
    int r = sd_bus_message_new_method_call(bus, &raw, kNotificationsName, kNotificationsPath, kNotificationsName,
                                           "Notify");
    if (r < 0) throw NotificationError(std::string("Could not build the notification: ") + std::strerror(-r));
    MessagePtr message(raw);
    if ((r = sd_bus_message_append(message.get(), "susss", kAppName, 0u, "", request.title.c_str(), body.c_str())) < 0 ||
        (r = sd_bus_message_append(message.get(), "as", 0)) < 0 ||
        (r = sd_bus_message_append(message.get(), "a{sv}", 1, "sound-name", "s", kSoundName)) < 0 ||
        (r = sd_bus_message_append(message.get(), "i", -1)) < 0)
        throw NotificationError(std::string("Could not build the notification: ") + std::strerror(-r));
    BusError error;
    sd_bus_message* reply = nullptr;
    r = sd_bus_call(bus, message.get(), 0, &error.error, &reply);
    if (r < 0) throw NotificationError("The desktop did not show the notification: " + error.text(r));
    sd_bus_message_unref(reply);
}

std::int64_t epochSeconds(Instant t) { return duration_cast<seconds>(t.time_since_epoch()).count(); }

// The entries of the file's JSON text; entries of unexpected shape are skipped.
std::vector<NotificationRequest> decodeEntries(const std::string& bytes) {
    std::vector<NotificationRequest> out;
    const Json root = JSONText::parseObject(bytes);
    auto list = root.find("pending");
    if (list == root.end() || !list->is_array()) return out;
    for (const auto& e : *list) {
        if (!e.is_object()) continue;
        auto id = e.find("identifier"), title = e.find("title"), body = e.find("body"), moment = e.find("moment");
        if (id == e.end() || title == e.end() || body == e.end() || moment == e.end() || !id->is_string() ||
            !title->is_string() || !body->is_string() || !moment->is_number_integer())
            continue;
        const auto s = moment->get<std::int64_t>();
        if (s < -9'000'000'000LL || s > 9'000'000'000LL) continue;
        out.push_back({id->get<std::string>(), title->get<std::string>(), body->get<std::string>(),
                       Instant(duration_cast<system_clock::duration>(seconds(s)))});
    }
    return out;
}

}  // namespace

DesktopNotificationCenter::DesktopNotificationCenter(fs::path stateDirectory, const Environment& env, Options options)
    : storePath_(stateDirectory / "notifications.json"), env_(env), options_(options) {
    std::error_code ec;
    if (!fs::exists(stateDirectory, ec)) {
        fs::create_directories(stateDirectory);
        fs::permissions(stateDirectory, fs::perms::owner_all, fs::perm_options::replace);
    }
    scheduler_ = std::thread([this] { run(); });
}

DesktopNotificationCenter::~DesktopNotificationCenter() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wakeUp_.notify_all();
    scheduler_.join();
}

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
    {
        MessagePtr reply = callBus(bus.get(), "NameHasOwner", "s", kNotificationsName);
        int owned = 0;
        if (sd_bus_message_read(reply.get(), "b", &owned) < 0)
            throw NotificationError("Unreadable answer on the session bus.");
        if (owned) return true;
    }
    MessagePtr reply = callBus(bus.get(), "ListActivatableNames", "", nullptr);
    const auto names = readStrings(reply.get());
    return std::find(names.begin(), names.end(), kNotificationsName) != names.end();
}

void DesktopNotificationCenter::add(const NotificationRequest& request) {
    {
        std::lock_guard lock(mutex_);
        auto entries = load();
        std::erase_if(entries, [&](const NotificationRequest& e) { return e.identifier == request.identifier; });
        NotificationRequest stored = request;
        stored.moment = Instant(duration_cast<system_clock::duration>(seconds(epochSeconds(request.moment))));
        entries.push_back(std::move(stored));
        save(entries);
        woken_ = true;
    }
    wakeUp_.notify_all();
}

std::vector<NotificationRequest> DesktopNotificationCenter::pending() const {
    std::lock_guard lock(mutex_);
    return load();
}

void DesktopNotificationCenter::wake() {
    {
        std::lock_guard lock(mutex_);
        woken_ = true;
    }
    wakeUp_.notify_all();
}

std::vector<NotificationRequest> DesktopNotificationCenter::load() const {
    std::ifstream in(storePath_, std::ios::binary);
    if (!in) return {};
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return decodeEntries(bytes.str());
}

void DesktopNotificationCenter::save(const std::vector<NotificationRequest>& entries) const {
    Json list = Json::array();
    for (const auto& e : entries)
        list.push_back({{"identifier", e.identifier}, {"title", e.title}, {"body", e.body},
                        {"moment", epochSeconds(e.moment)}});
    const std::string bytes = JSONText::encode(Json{{"pending", list}, {"version", 1}});
    const fs::path folder = storePath_.parent_path();
    const fs::path temporary = folder / (".notifications.json." + makeUuid() + ".tmp");
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) throw NotificationError(std::string("Could not save the pending notifications: ") + std::strerror(errno));
    std::size_t written = 0;
    int failure = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            failure = errno;
            break;
        }
        written += static_cast<std::size_t>(n);
    }
    if (!failure) failure = fileSync::syncDescriptor(fd, temporary);
    ::close(fd);
    if (!failure && ::rename(temporary.c_str(), storePath_.c_str()) != 0) failure = errno;
    if (failure) {
        ::unlink(temporary.c_str());
        throw NotificationError(std::string("Could not save the pending notifications: ") + std::strerror(failure));
    }
    fileSync::syncFolder(folder);
}

std::optional<system_clock::time_point> DesktopNotificationCenter::deliverDue() {
    std::vector<NotificationRequest> due;
    const Instant now = env_.now();
    {
        std::lock_guard lock(mutex_);
        for (const auto& e : load())
            if (e.moment <= now) due.push_back(e);
    }

    std::vector<NotificationRequest> sent;
    if (!due.empty()) {
        try {
            BusPtr bus = openSessionBus(env_);
            const bool markup = serverReadsMarkup(bus.get());
            for (const auto& e : due) {
                try {
                    notify(bus.get(), e, markup ? escapeMarkup(e.body) : e.body);
                    sent.push_back(e);
                } catch (const NotificationError& error) {
                    syslog(LOG_WARNING, "Zorvy AI: a reminder notification was not shown: %s", error.what());
                }
            }
        } catch (const NotificationError& error) {
            syslog(LOG_WARNING, "Zorvy AI: reminder notifications wait for the session bus: %s", error.what());
        }
    }

    std::lock_guard lock(mutex_);
    auto entries = load();
    const auto before = entries.size();
    // Only the entry that was sent goes: one replaced meanwhile under the same identifier stays.
    std::erase_if(entries, [&](const NotificationRequest& e) {
        if (std::find(sent.begin(), sent.end(), e) != sent.end()) return true;
        return e.moment + options_.retryWindow < now;
    });
    if (entries.size() != before) {
        try {
            save(entries);
        } catch (const NotificationError& error) {
            syslog(LOG_WARNING, "Zorvy AI: %s", error.what());
        }
    }
    std::optional<system_clock::time_point> next;
    for (const auto& e : entries)
        if (e.moment > now && (!next || e.moment < *next)) next = e.moment;
    return next;
}

void DesktopNotificationCenter::run() {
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
        if (next) wait = std::clamp(duration_cast<milliseconds>(*next - env_.now()), milliseconds(0), wait);
        wakeUp_.wait_for(lock, wait, [this] { return stop_ || woken_; });
        woken_ = false;
        if (stop_) return;
    }
}

}  // namespace zorvy
