#pragma once
// What the interface asks of the desktop, behind one interface so tests script it.
#include <QDBusConnection>
#include <QString>
#include <QUrl>

namespace zorvy {

class Environment;

class DesktopServices {
public:
    virtual ~DesktopServices() = default;
    // Opens an http or https `url` in the browser; false when it is of another scheme or
    // no browser could be started. Blocks the calling thread for at most a few seconds
    // (never call it on the interface thread).
    virtual bool openInBrowser(const QUrl& url) = 0;
    // Shows the file or folder at the absolute `path` selected in the file manager, and
    // never opens the item itself. Returns at once; call it on a thread with an event loop
    // (the interface thread), which receives the desktop's answer.
    virtual void revealInFileManager(const QString& path) = 0;
};

// Browser: Google Chrome (`google-chrome` on PATH) first, else `xdg-open`. Reveal: the file
// manager's org.freedesktop.FileManager1.ShowItems on the session bus, else, when that call
// fails or no bus is connected, `xdg-open` on the folder holding the item. Every program is
// started directly with its one argument, never through a shell. Thread-safe.
class SystemDesktopServices final : public DesktopServices {
public:
    static constexpr const char* fileManagerService = "org.freedesktop.FileManager1";
    static constexpr const char* fileManagerPath = "/org/freedesktop/FileManager1";
    static constexpr const char* fileManagerInterface = "org.freedesktop.FileManager1";
    // How long the file manager may take to answer before the folder is opened instead.
    static constexpr int showItemsTimeoutMilliseconds = 5000;

    // Reads PATH from `environment`, which must outlive this object; reveals over the
    // session bus.
    explicit SystemDesktopServices(const Environment& environment);
    // The same, revealing over `bus`.
    SystemDesktopServices(const Environment& environment, const QDBusConnection& bus);
    bool openInBrowser(const QUrl& url) override;
    void revealInFileManager(const QString& path) override;

private:
    const Environment& environment_;
    QDBusConnection bus_;
};

}  // namespace zorvy
