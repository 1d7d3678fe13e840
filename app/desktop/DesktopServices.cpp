#include "app/desktop/DesktopServices.h"

#include "common/Environment.h"
#include "common/Text.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <optional>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace zorvy {
namespace {

std::optional<std::string> findOnPath(const Environment& environment, const std::string& program) {
    const auto path = environment.variable("PATH");
    if (!path) return std::nullopt;
    for (const auto& folder : text::split(*path, ":")) {
        if (folder.empty() || folder.front() != '/') continue;
        const std::string candidate = folder + "/" + program;
        std::error_code ec;
        if (std::filesystem::is_regular_file(candidate, ec) && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

// Starts `program` with `argument`; nothing when it could not be executed.
std::optional<pid_t> spawn(const std::string& program, const std::string& argument) {
    std::string arg0 = program;
    std::string arg1 = argument;
    char* argv[] = {arg0.data(), arg1.data(), nullptr};
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t pid = 0;
    const int result = ::posix_spawn(&pid, program.c_str(), nullptr, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    if (result != 0) return std::nullopt;
    return pid;
}

// Reaps `pid` whenever it ends, so a browser that keeps running never becomes a zombie.
void reapLater(pid_t pid) {
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

// Opens `folder` with `opener` (xdg-open), if there is one, without waiting for it.
void openFolder(const std::optional<std::string>& opener, const QString& folder) {
    if (!opener) return;
    if (const auto pid = spawn(*opener, folder.toStdString())) reapLater(*pid);
}

}  // namespace

SystemDesktopServices::SystemDesktopServices(const Environment& environment)
    : SystemDesktopServices(environment, QDBusConnection::sessionBus()) {}

SystemDesktopServices::SystemDesktopServices(const Environment& environment, const QDBusConnection& bus)
    : environment_(environment), bus_(bus) {}

void SystemDesktopServices::revealInFileManager(const QString& path) {
    const QString item = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const QString folder = QFileInfo(item).path();
    // Looked up now: the answer may arrive after this object is gone.
    const auto opener = findOnPath(environment_, "xdg-open");
    if (!bus_.isConnected()) {
        openFolder(opener, folder);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(fileManagerService, fileManagerPath, fileManagerInterface,
                                                       QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(item).toString(QUrl::FullyEncoded)} << QString();
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, showItemsTimeoutMilliseconds));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [opener, folder](QDBusPendingCallWatcher* done) {
        if (done->isError()) openFolder(opener, folder);
        done->deleteLater();
    });
}

bool SystemDesktopServices::openInBrowser(const QUrl& url) {
    const QString scheme = url.scheme();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) return false;
    const std::string text = url.toString(QUrl::FullyEncoded).toStdString();

    if (const auto chrome = findOnPath(environment_, "google-chrome")) {
        if (const auto pid = spawn(*chrome, text)) {
            reapLater(*pid);
            return true;
        }
    }
    const auto opener = findOnPath(environment_, "xdg-open");
    if (!opener) return false;
    const auto pid = spawn(*opener, text);
    if (!pid) return false;
    // xdg-open reports a missing handler through its exit status; one that is still running
    // after a few seconds is showing the page.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        const pid_t done = ::waitpid(*pid, &status, WNOHANG);
        if (done == *pid) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (done < 0 && errno != EINTR) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    reapLater(*pid);
    return true;
}

}  // namespace zorvy
