// Opening the browser through a fake PATH: Chrome first, then xdg-open, the URL as one
// argument and never through a shell. Revealing a file: the file manager's ShowItems on a
// private bus, else xdg-open on the folder, never on the file.
#include "app/desktop/DesktopServices.h"
#include "common/Environment.h"

#include "QtTestSupport.h"

#include <QtTest>

namespace zorvy {
namespace {

// An executable script in `folder` that writes its arguments, one per line, to `log` and
// exits with `status`.
void writeTool(const QString& folder, const QString& name, const QString& log, int status) {
    QFile file(folder + "/" + name);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '%1'\nexit %2\n").arg(log).arg(status).toUtf8());
    file.close();
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

QStringList readLog(const QString& log) {
    QFile file(log);
    if (!QTest::qWaitFor([&] { return file.exists() && file.size() > 0; }, qttest::kHangGuardMs)) return {};
    file.open(QIODevice::ReadOnly);
    return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
}

// org.freedesktop.FileManager1 as file managers serve it; records each ShowItems call.
class FakeFileManager final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    QList<QStringList> shown;

public slots:
    void ShowItems(const QStringList& uris, const QString& startupId) {
        Q_UNUSED(startupId);
        shown.append(uris);
    }
};

}  // namespace

class DesktopServicesTests : public QObject {
    Q_OBJECT
private slots:
    void chromeComesFirstAndGetsTheURLAsOneArgument() {
        QTemporaryDir bin;
        writeTool(bin.path(), "google-chrome", bin.filePath("chrome.log"), 0);
        writeTool(bin.path(), "xdg-open", bin.filePath("xdg.log"), 0);
        FakeEnvironment env;
        env.set("PATH", bin.path().toStdString());
        SystemDesktopServices desktop(env);
        const QUrl url(QStringLiteral("https://accounts.example.test/auth?a=1&b=two;echo%20x&c='$(id)'"));
        QVERIFY(desktop.openInBrowser(url));
        QCOMPARE(readLog(bin.filePath("chrome.log")), (QStringList{"1", url.toString(QUrl::FullyEncoded)}));
        QVERIFY(!QFile::exists(bin.filePath("xdg.log")));
    }

    void xdgOpenWhenChromeIsMissingOrDoesNotStart() {
        QTemporaryDir bin;
        writeTool(bin.path(), "xdg-open", bin.filePath("xdg.log"), 0);
        FakeEnvironment env;
        env.set("PATH", "relative/bin:" + bin.path().toStdString());
        SystemDesktopServices desktop(env);
        QVERIFY(desktop.openInBrowser(QUrl("http://127.0.0.1:8765/start")));
        QCOMPARE(readLog(bin.filePath("xdg.log")), (QStringList{"1", "http://127.0.0.1:8765/start"}));

        // Chrome is on PATH but cannot be executed: its interpreter is missing.
        QFile::remove(bin.filePath("xdg.log"));
        QFile chrome(bin.filePath("google-chrome"));
        QVERIFY(chrome.open(QIODevice::WriteOnly));
        chrome.write("#!/nonexistent/interpreter\n");
        chrome.close();
        chrome.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        QVERIFY(desktop.openInBrowser(QUrl("https://example.test/")));
        QCOMPARE(readLog(bin.filePath("xdg.log")), (QStringList{"1", "https://example.test/"}));
    }

    void failsWhenNothingOpensTheURL() {
        QTemporaryDir bin;
        writeTool(bin.path(), "xdg-open", bin.filePath("xdg.log"), 3);  // no handler
        FakeEnvironment env;
        env.set("PATH", bin.path().toStdString());
        SystemDesktopServices desktop(env);
        QVERIFY(!desktop.openInBrowser(QUrl("https://example.test/")));
        QFile::remove(bin.filePath("xdg.log"));
        QVERIFY(!desktop.openInBrowser(QUrl("file:///etc/passwd")));
        QVERIFY(!desktop.openInBrowser(QUrl("javascript:alert(1)")));
        QTest::qWait(100);  // a pause, not a wait: the check after it is that nothing (more) happens
        QVERIFY(!QFile::exists(bin.filePath("xdg.log")));
        env.set("PATH", "");
        QVERIFY(!desktop.openInBrowser(QUrl("https://example.test/")));
    }

    void revealAsksTheFileManagerToShowTheItem() {
        qttest::PrivateBus bus;
        if (!bus.isRunning()) QSKIP("dbus-daemon could not be started");
        FakeFileManager manager;
        {
            QDBusConnection service = bus.connect(QStringLiteral("file manager"));
            QVERIFY(service.registerService(SystemDesktopServices::fileManagerService));
            QVERIFY(service.registerObject(SystemDesktopServices::fileManagerPath, &manager,
                                           QDBusConnection::ExportAllSlots));
        }
        QTemporaryDir bin;
        writeTool(bin.path(), "xdg-open", bin.filePath("xdg.log"), 0);
        FakeEnvironment env;
        env.set("PATH", bin.path().toStdString());
        {
            SystemDesktopServices desktop(env, bus.connect(QStringLiteral("client")));
            desktop.revealInFileManager(bin.path() + "/../x/Report #1 50%.sh");
        }
        ZORVY_TRY_COMPARE(manager.shown.size(), 1);
        const QString item = QDir::cleanPath(bin.path() + "/../x/Report #1 50%.sh");
        QCOMPARE(manager.shown.first(), QStringList{QUrl::fromLocalFile(item).toString(QUrl::FullyEncoded)});
        QCOMPARE(QUrl(manager.shown.first().first()).toLocalFile(), item);
        QTest::qWait(200);  // a pause, not a wait: the check after it is that nothing (more) happens
        QVERIFY(!QFile::exists(bin.filePath("xdg.log")));
        QDBusConnection::disconnectFromBus(QStringLiteral("client"));
        QDBusConnection::disconnectFromBus(QStringLiteral("file manager"));
    }

    // Without a file manager (none on the bus, or no bus) xdg-open gets the folder: on the
    // file itself it could start a launcher or a script.
    void revealFallsBackToOpeningTheFolder() {
        qttest::PrivateBus bus;
        if (!bus.isRunning()) QSKIP("dbus-daemon could not be started");
        QTemporaryDir bin;
        writeTool(bin.path(), "xdg-open", bin.filePath("xdg.log"), 0);
        QVERIFY(QDir(bin.path()).mkdir("sub folder"));
        const QString script = bin.filePath("sub folder/run me.desktop");
        FakeEnvironment env;
        env.set("PATH", bin.path().toStdString());
        {
            SystemDesktopServices desktop(env, bus.connect(QStringLiteral("empty bus")));
            desktop.revealInFileManager(script);
            QCOMPARE(readLog(bin.filePath("xdg.log")), (QStringList{"1", bin.filePath("sub folder")}));
        }
        QDBusConnection::disconnectFromBus(QStringLiteral("empty bus"));

        QFile::remove(bin.filePath("xdg.log"));
        SystemDesktopServices offline(env, QDBusConnection(QStringLiteral("no bus")));
        offline.revealInFileManager(bin.filePath("sub folder"));  // a folder: its own folder opens
        QCOMPARE(readLog(bin.filePath("xdg.log")), (QStringList{"1", bin.path()}));
    }
};

}  // namespace zorvy

QTEST_GUILESS_MAIN(zorvy::DesktopServicesTests)
#include "DesktopServicesTests.moc"
