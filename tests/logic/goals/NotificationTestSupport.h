#pragma once
// Notification fakes: a centre that records what it is asked and can refuse or fail, a private
// session bus (a dbus-daemon started by the test, killed by its pid at the end) and a stand-in
// org.freedesktop.Notifications server on it that records every Notify call.
#include "goals/NotificationCenter.h"
#include "support/TestSupport.h"

#include <systemd/sd-bus.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace zorvy::testing {

// Records what the tool asks of the notification centre; can refuse or fail.
class RecordingNotificationCenter final : public NotificationCenter {
public:
    bool authorize() override {
        ++authorizations;
        if (failAuthorization) throw NotificationError("no session bus");
        return granted;
    }
    void add(const NotificationRequest& request) override {
        if (failAdds) throw NotificationError("the desktop refused");
        added.push_back(request);
    }

    bool granted = true;
    bool failAuthorization = false;
    bool failAdds = false;
    int authorizations = 0;
    std::vector<NotificationRequest> added;
};

// A dbus-daemon of its own, listening in a temporary folder; killed (by its pid) at the end.
class PrivateBus {
public:
    explicit PrivateBus(bool notificationsActivatable = false) {
        const std::filesystem::path services = tmp.path() / "services";
        std::filesystem::create_directories(services);
        if (notificationsActivatable)
            writeFile(services / "org.freedesktop.Notifications.service",
                                      "[D-BUS Service]\nName=org.freedesktop.Notifications\nExec=/bin/false\n");
        const std::filesystem::path config = tmp.path() / "bus.conf";
        writeFile(config, "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
                                          "1.0//EN\" \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                          "<busconfig><type>session</type><listen>unix:dir=" +
                                              tmp.path().string() + "</listen><servicedir>" + services.string() +
                                              "</servicedir><policy context=\"default\"><allow send_destination=\"*\" "
                                              "eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/>"
                                              "</policy></busconfig>\n");
        int fds[2];
        if (::pipe(fds) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
        const std::string configArg = "--config-file=" + config.string();
        const char* argv[] = {"dbus-daemon", configArg.c_str(), "--nofork", "--nopidfile", "--print-address=3", nullptr};
        const int r = posix_spawnp(&pid, "dbus-daemon", &actions, nullptr, const_cast<char* const*>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        if (r != 0) throw std::runtime_error("dbus-daemon did not start");
        char c;
        while (::read(fds[0], &c, 1) == 1 && c != '\n') address += c;
        ::close(fds[0]);
        if (address.empty()) throw std::runtime_error("dbus-daemon gave no address");
    }
    ~PrivateBus() {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
    }

    TempDir tmp;
    pid_t pid = -1;
    std::string address;
};

struct NotifyCall {
    std::string app, summary, body, sound;
    int timeout = 0;
};

// org.freedesktop.Notifications on its own thread and connection.
class FakeNotificationServer {
public:
    FakeNotificationServer(const std::string& address, bool bodyMarkup) : markup_(bodyMarkup) {
        sd_bus_new(&bus_);
        sd_bus_set_address(bus_, address.c_str());
        sd_bus_set_bus_client(bus_, 1);
        if (sd_bus_start(bus_) < 0) throw std::runtime_error("fake server: no bus");
        static const sd_bus_vtable vtable[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_METHOD("Notify", "susssasa{sv}i", "u", &FakeNotificationServer::onNotify, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_METHOD("GetCapabilities", "", "as", &FakeNotificationServer::onCapabilities,
                          SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_VTABLE_END};
        sd_bus_add_object_vtable(bus_, nullptr, "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                                 vtable, this);
        if (sd_bus_request_name(bus_, "org.freedesktop.Notifications", 0) < 0)
            throw std::runtime_error("fake server: name not acquired");
        thread_ = std::thread([this] {
            while (!stop_) {
                if (sd_bus_process(bus_, nullptr) > 0) continue;
                sd_bus_wait(bus_, 20'000);
            }
        });
    }
    ~FakeNotificationServer() {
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
        const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
        while (calls().size() < n && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return calls().size() >= n;
    }

private:
    static int onCapabilities(sd_bus_message* m, void* self, sd_bus_error*) {
        auto* server = static_cast<FakeNotificationServer*>(self);
        sd_bus_message* reply = nullptr;
        sd_bus_message_new_method_return(m, &reply);
        if (server->markup_)
            sd_bus_message_append(reply, "as", 2, "body", "body-markup");
        else
            sd_bus_message_append(reply, "as", 1, "body");
        const int r = sd_bus_send(nullptr, reply, nullptr);
        sd_bus_message_unref(reply);
        return r;
    }

    static int onNotify(sd_bus_message* m, void* self, sd_bus_error*) {
        auto* server = static_cast<FakeNotificationServer*>(self);
        const char *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
        std::uint32_t replaces = 0;
        NotifyCall call;
        sd_bus_message_read(m, "susss", &app, &replaces, &icon, &summary, &body);
        call.app = app;
        call.summary = summary;
        call.body = body;
        sd_bus_message_skip(m, "as");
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
        {
            std::lock_guard lock(server->mutex_);
            server->calls_.push_back(call);
        }
        return sd_bus_reply_method_return(m, "u", static_cast<std::uint32_t>(server->calls().size()));
    }

    sd_bus* bus_ = nullptr;
    bool markup_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<NotifyCall> calls_;
};

}  // namespace zorvy::testing
