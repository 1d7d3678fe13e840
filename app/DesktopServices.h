#pragma once
// What the interface asks of the desktop, behind one interface so tests script it.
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
};

// Google Chrome (`google-chrome` on PATH) first, else `xdg-open`. Each is started directly
// with the URL as its one argument, never through a shell. Thread-safe.
class SystemDesktopServices final : public DesktopServices {
public:
    // Reads PATH from `environment`, which must outlive this object.
    explicit SystemDesktopServices(const Environment& environment);
    bool openInBrowser(const QUrl& url) override;

private:
    const Environment& environment_;
};

}  // namespace zorvy
