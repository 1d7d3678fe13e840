#pragma once
// The desktop's light or dark preference, read from the desktop portal's Settings interface
// ("org.freedesktop.appearance" "color-scheme": 1 is dark) over D-Bus and watched through its
// SettingChanged signal. Without a bus, a portal or a readable value the scheme is light.
// Main thread (the object's thread); the read is asynchronous, so the first value arrives
// after construction through `schemeChanged`.
#include "interface/AppAppearance.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QObject>

namespace zorvy {

class DesktopColorScheme final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool dark READ dark NOTIFY schemeChanged)
public:
    // Watches the portal on `bus` (the session bus by default).
    explicit DesktopColorScheme(QObject* parent = nullptr);
    explicit DesktopColorScheme(const QDBusConnection& bus, QObject* parent = nullptr);

    ColorScheme scheme() const { return scheme_; }
    bool dark() const { return scheme_ == ColorScheme::dark; }

    static constexpr const char* portalService = "org.freedesktop.portal.Desktop";
    static constexpr const char* portalPath = "/org/freedesktop/portal/desktop";
    static constexpr const char* settingsInterface = "org.freedesktop.portal.Settings";
    static constexpr const char* appearanceNamespace = "org.freedesktop.appearance";
    static constexpr const char* colorSchemeKey = "color-scheme";

signals:
    void schemeChanged();

private slots:
    void onSettingChanged(const QDBusMessage& message);

private:
    void apply(ColorScheme scheme);

    QDBusConnection bus_;
    ColorScheme scheme_ = ColorScheme::light;
};

}  // namespace zorvy
