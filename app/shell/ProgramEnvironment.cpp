#include "app/shell/ProgramEnvironment.h"

#include <QByteArray>
#include <QtGlobal>

#include <systemd/sd-bus.h>

#include <cstdio>

namespace zorvy {

namespace {

// Whether `name` has an owner on the user's session bus; false without a session bus.
bool sessionBusNameOwned(const char* name) {
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) return false;
    sd_bus* bus = nullptr;
    if (sd_bus_open_user(&bus) < 0) return false;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    int owned = 0;
    if (sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           "NameHasOwner", &error, &reply, "s", name) >= 0) {
        if (sd_bus_message_read(reply, "b", &owned) < 0) owned = 0;
    }
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    sd_bus_flush_close_unref(bus);
    return owned != 0;
}

}  // namespace

bool prepareWebEngineSandbox(unsigned effectiveUserId) {
    if (effectiveUserId != 0 || qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX")) return false;
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    std::fputs("Zorvy AI: running as root, so the math view's web engine starts without its sandbox\n", stderr);
    return true;
}

bool preferDesktopFileChooser() {
    const QByteArray theme = qgetenv("QT_QPA_PLATFORMTHEME");
    // Qt's themes that bring a chooser of the desktop's own.
    if (!theme.isEmpty())
        return theme == "xdgdesktopportal" || theme == "flatpak" || theme == "snap" || theme == "gtk3";
    if (!sessionBusNameOwned("org.freedesktop.portal.Desktop")) return false;
    qputenv("QT_QPA_PLATFORMTHEME", "xdgdesktopportal");
    return true;
}

std::filesystem::path runningExecutable() {
    std::error_code ec;
    std::string path = std::filesystem::read_symlink("/proc/self/exe", ec).string();
    constexpr std::string_view deleted = " (deleted)";
    if (path.ends_with(deleted)) path.resize(path.size() - deleted.size());
    return path;
}

}  // namespace zorvy
