// The palette per appearance, and the desktop portal's colour scheme read and watched over
// a private bus from a fake portal.
#include "app/controls/Theme.h"
#include "app/desktop/DesktopColorScheme.h"

#include "QtTestSupport.h"

#include <QDBusAbstractAdaptor>
#include <QDBusVariant>
#include <QSignalSpy>
#include <QtTest>

namespace zorvy {
namespace {

// The portal's Settings interface as the real one answers: Read wraps the value twice.
class FakePortal final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    QVariant value = QVariant::fromValue(uint(1));

public slots:
    QDBusVariant Read(const QString& nameSpace, const QString& key) {
        if (nameSpace != "org.freedesktop.appearance" || key != "color-scheme") return QDBusVariant(QVariant(QString()));
        return QDBusVariant(QVariant::fromValue(QDBusVariant(value)));
    }

signals:
    void SettingChanged(const QString& nameSpace, const QString& key, const QDBusVariant& value);
};

}  // namespace

class ThemeTests : public QObject {
    Q_OBJECT
private slots:
    void colorsFollowTheChosenAppearance() {
        Theme theme(nullptr);
        QCOMPARE(theme.appearance(), QStringLiteral("system"));
        QVERIFY(!theme.dark());  // no desktop: light
        QCOMPARE(theme.textPrimary(), QColor::fromRgbF(0.08f, 0.08f, 0.08f, 1));
        QCOMPARE(theme.border(), QColor::fromRgbF(0, 0, 0, 0.11f));
        const QColor accentLight = theme.accent();
        QSignalSpy changed(&theme, &Theme::changed);
        theme.setAppearance(QStringLiteral("dark"));
        QCOMPARE(changed.count(), 1);
        QVERIFY(theme.dark());
        QCOMPARE(theme.textPrimary(), QColor::fromRgbF(0.94f, 0.94f, 0.94f, 1));
        QCOMPARE(theme.border(), QColor::fromRgbF(1, 1, 1, 0.08f));
        QCOMPARE(theme.accent(), accentLight);
        QCOMPARE(theme.accent(), QColor::fromRgbF(0.30f, 0.78f, 0.55f, 1));
        theme.setAppearance(QStringLiteral("Dark"));  // not a raw value: system
        QCOMPARE(theme.appearance(), QStringLiteral("system"));
        QVERIFY(!theme.dark());
    }

    void withoutABusTheDesktopIsLight() {
        DesktopColorScheme desktop(QDBusConnection(QStringLiteral("no bus")));
        QVERIFY(!desktop.dark());
    }

    void readsAndWatchesThePortal() {
        qttest::PrivateBus bus;
        if (!bus.isRunning()) QSKIP("dbus-daemon could not be started");
        FakePortal portal;
        {
            QDBusConnection service = bus.connect(QStringLiteral("portal"));
            QVERIFY(service.registerService(DesktopColorScheme::portalService));
            QVERIFY(service.registerObject(DesktopColorScheme::portalPath, &portal,
                                           QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals));
        }
        QDBusConnection client = bus.connect(QStringLiteral("client"));
        {
            DesktopColorScheme desktop(client);
            Theme theme(&desktop);
            QSignalSpy changed(&theme, &Theme::changed);
            ZORVY_TRY_VERIFY(desktop.dark());
            QVERIFY(theme.dark());
            QCOMPARE(theme.sidebar(), QColor::fromRgbF(0.094f, 0.094f, 0.094f, 1));
            QVERIFY(changed.count() >= 1);

            // A light choice overrides the desktop; system follows it again.
            theme.setAppearance(AppAppearance::light);
            QVERIFY(!theme.dark());
            theme.setAppearance(AppAppearance::system);
            QVERIFY(theme.dark());

            // Values other than 1 read as light; other keys are ignored.
            emit portal.SettingChanged("org.freedesktop.appearance", "accent-color", QDBusVariant(uint(0)));
            emit portal.SettingChanged("org.freedesktop.appearance", "color-scheme", QDBusVariant(uint(2)));
            ZORVY_TRY_VERIFY(!desktop.dark());
            QVERIFY(!theme.dark());
            emit portal.SettingChanged("org.freedesktop.appearance", "color-scheme", QDBusVariant(uint(1)));
            ZORVY_TRY_VERIFY(desktop.dark());
        }
        {
            portal.value = QVariant::fromValue(uint(0));
            DesktopColorScheme desktop(client);
            QTest::qWait(200);  // a pause, not a wait: the check after it is that nothing (more) happens
            QVERIFY(!desktop.dark());
        }
        QDBusConnection::disconnectFromBus(QStringLiteral("client"));
        QDBusConnection::disconnectFromBus(QStringLiteral("portal"));
    }
};

}  // namespace zorvy

QTEST_GUILESS_MAIN(zorvy::ThemeTests)
#include "ThemeTests.moc"
