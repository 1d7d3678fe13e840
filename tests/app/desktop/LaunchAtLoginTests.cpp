// The autostart entry: the Exec quoting (checked against GLib's own reader through
// `gio launch`), the enabled rule over written entries, and writes the folder refuses.
#include "app/desktop/ApplicationBundle.h"
#include "app/desktop/LaunchAtLogin.h"
#include "common/Environment.h"

#include "QtTestSupport.h"
#include "support/TestSupport.h"

#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

#include <filesystem>
#include <unistd.h>

namespace zorvy {
namespace {

namespace fs = std::filesystem;

using testing::readFile;
using testing::writeFile;

}  // namespace

class LaunchAtLoginTests : public QObject {
    Q_OBJECT
private slots:
    void execArgumentQuotesByTheDesktopEntryRules_data() {
        QTest::addColumn<QByteArray>("argument");
        QTest::addColumn<QByteArray>("written");
        QTest::newRow("plain") << QByteArray("/opt/zorvy/ZorvyAI") << QByteArray("\"/opt/zorvy/ZorvyAI\"");
        QTest::newRow("bundle name with a space")
            << QByteArray("/home/me/Applications/Zorvy AI.app/Contents/Linux/ZorvyAI")
            << QByteArray("\"/home/me/Applications/Zorvy AI.app/Contents/Linux/ZorvyAI\"");
        // Inside quotes `"`, `` ` ``, `$` and `\` take a backslash, which the string escape doubles.
        QTest::newRow("dollar and backtick") << QByteArray("/a/$(id)`x`") << QByteArray("\"/a/\\\\$(id)\\\\`x\\\\`\"");
        QTest::newRow("quote and backslash") << QByteArray("/a/\"b\\c") << QByteArray("\"/a/\\\\\"b\\\\\\\\c\"");
        QTest::newRow("percent is not a field code") << QByteArray("/a/100%u") << QByteArray("\"/a/100%%u\"");
        QTest::newRow("line break cannot start a new key")
            << QByteArray("/a/b\nHidden=true\tc") << QByteArray("\"/a/b\\nHidden=true\\tc\"");
        QTest::newRow("other reserved characters need only the quotes")
            << QByteArray("/a/'<>~|&;*?#()") << QByteArray("\"/a/'<>~|&;*?#()\"");
        QTest::newRow("UTF-8") << QByteArray("/home/\xc3\xa9/Zorvy") << QByteArray("\"/home/\xc3\xa9/Zorvy\"");
    }
    void execArgumentQuotesByTheDesktopEntryRules() {
        QFETCH(QByteArray, argument);
        QFETCH(QByteArray, written);
        QCOMPARE(QByteArray::fromStdString(LaunchAtLogin::execArgument(argument.toStdString())), written);
    }

    void execArgumentRefusesWhatAnEntryCannotHold() {
        for (const std::string& bad : {std::string(), std::string("/a/\x01"), std::string("/a/\x7f"),
                                      std::string("/a/\xff\xfe"), std::string("/a\0b", 4)}) {
            QVERIFY_THROWS_EXCEPTION(std::invalid_argument, LaunchAtLogin::execArgument(bad));
        }
    }

    // GLib's reader (the one GNOME's and most sessions' autostart use) starts exactly the
    // program written, whatever it is called.
    void gioStartsTheProgramTheEntryNames() {
        const QString gio = QStandardPaths::findExecutable(QStringLiteral("gio"));
        if (gio.isEmpty()) QSKIP("gio (libglib2.0-bin) is not installed");
        QTemporaryDir dir;
        const fs::path root = dir.path().toStdString();
        const fs::path program = root / "Zorvy AI.app/Contents/Linux" / "Zo$r`v\"y\\AI 'x' (1)";
        const fs::path log = root / "ran.log";
        writeFile(program, "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$#\" > '" + log.string() + "'\n");
        fs::permissions(program, fs::perms::owner_all);
        FakeEnvironment env;
        env.set("XDG_CONFIG_HOME", (root / "config").string());
        LaunchAtLogin::enable(env, program);

        QProcess launch;
        QProcessEnvironment launchEnvironment = QProcessEnvironment::systemEnvironment();
        launchEnvironment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("disabled:"));
        launch.setProcessEnvironment(launchEnvironment);
        launch.start(gio, {QStringLiteral("launch"), QString::fromStdString(LaunchAtLogin::entryFile(env).string())});
        QVERIFY(launch.waitForFinished(qttest::kHangGuardMs));
        QCOMPARE(launch.exitCode(), 0);
        ZORVY_TRY_VERIFY(fs::exists(log) && fs::file_size(log) > 0);
        QCOMPARE(QString::fromStdString(readFile(log)), QString::fromStdString(program.string() + "\n0\n"));
    }

    void enabledMeansPresentAndNotSwitchedOff_data() {
        QTest::addColumn<QByteArray>("entry");
        QTest::addColumn<bool>("enabled");
        const QByteArray head = "[Desktop Entry]\nType=Application\nExec=/opt/z\n";
        QTest::newRow("plain entry") << head << true;
        QTest::newRow("Hidden=true") << head + "Hidden=true\n" << false;
        QTest::newRow("Hidden=false") << head + "Hidden=false\n" << true;
        QTest::newRow("GNOME switch off, spaces around =") << head + "X-GNOME-Autostart-enabled = false\n" << false;
        QTest::newRow("GNOME switch on") << head + "X-GNOME-Autostart-enabled=true\n" << true;
        QTest::newRow("keys of another group do not count")
            << head + "[Desktop Action quit]\nHidden=true\nX-GNOME-Autostart-enabled=false\n" << true;
        QTest::newRow("a comment is no key") << head + "#Hidden=true\n" << true;
        QTest::newRow("empty file") << QByteArray() << true;
    }
    void enabledMeansPresentAndNotSwitchedOff() {
        QFETCH(QByteArray, entry);
        QFETCH(bool, enabled);
        QTemporaryDir dir;
        FakeEnvironment env;
        env.set("XDG_CONFIG_HOME", dir.path().toStdString());
        QVERIFY(!LaunchAtLogin::isEnabled(env));
        writeFile(LaunchAtLogin::entryFile(env), entry.toStdString());
        QCOMPARE(LaunchAtLogin::isEnabled(env), enabled);
    }

    void enableWritesAndDisableRemovesTheEntry() {
        QTemporaryDir dir;
        const fs::path home = dir.path().toStdString();
        FakeEnvironment env;
        env.setHome(home);
        env.set("XDG_CONFIG_HOME", "relative/config");  // not absolute: ~/.config
        const fs::path entry = home / ".config/autostart/ai.zorvy.mac.desktop";
        QCOMPARE(LaunchAtLogin::entryFile(env), entry);

        LaunchAtLogin::enable(env, "/home/me/Applications/Zorvy AI.app/Contents/Linux/ZorvyAI");
        QVERIFY(LaunchAtLogin::isEnabled(env));
        QCOMPARE(QString::fromStdString(readFile(entry)),
                 QStringLiteral("[Desktop Entry]\nType=Application\nName=Zorvy AI\n"
                                "Exec=\"/home/me/Applications/Zorvy AI.app/Contents/Linux/ZorvyAI\"\n"
                                "Terminal=false\nX-GNOME-Autostart-enabled=true\n"));
        // A switched-off entry is replaced whole.
        writeFile(entry, "[Desktop Entry]\nExec=/old\nHidden=true\n");
        LaunchAtLogin::enable(env, "/opt/z");
        QVERIFY(LaunchAtLogin::isEnabled(env));
        QVERIFY(readFile(entry).find("Hidden") == std::string::npos);

        LaunchAtLogin::disable(env);
        QVERIFY(!fs::exists(entry));
        QVERIFY(!LaunchAtLogin::isEnabled(env));
        LaunchAtLogin::disable(env);  // nothing to remove
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, LaunchAtLogin::enable(env, "/a/\x01"));
        QVERIFY(!fs::exists(entry));
    }

    void refusedWritesThrowAndChangeNothing() {
        QTemporaryDir dir;
        const fs::path config = dir.path().toStdString();
        FakeEnvironment env;
        env.set("XDG_CONFIG_HOME", config.string());
        // A file where the autostart folder belongs refuses everyone, root included.
        writeFile(config / "autostart", "not a folder");
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, LaunchAtLogin::enable(env, "/opt/z"));
        QVERIFY(!LaunchAtLogin::isEnabled(env));
        fs::remove(config / "autostart");

        if (::geteuid() == 0) QSKIP("root writes into read-only folders");
        LaunchAtLogin::enable(env, "/opt/z");
        fs::permissions(config / "autostart", fs::perms::owner_read | fs::perms::owner_exec);
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, LaunchAtLogin::disable(env));
        QVERIFY(LaunchAtLogin::isEnabled(env));
        fs::permissions(config / "autostart", fs::perms::owner_all);
    }

    void bundleIsTheAppFolderAroundContentsLinux_data() {
        QTest::addColumn<QString>("executable");
        QTest::addColumn<QString>("bundle");
        QTest::addColumn<QString>("program");
        QTest::newRow("installed") << "/home/me/Applications/Zorvy AI.app/Contents/Linux/ZorvyAI"
                                   << "/home/me/Applications/Zorvy AI.app"
                                   << "/home/me/Applications/Zorvy AI.app/Contents/Linux/ZorvyAI";
        QTest::newRow("any .app name, standardised")
            << "/tmp/x/../Other.app/Contents/./Linux/ZorvyAI" << "/tmp/Other.app" << "/tmp/Other.app/Contents/Linux/ZorvyAI";
        QTest::newRow("another program of the bundle starts the application")
            << "/Applications/Zorvy AI.app/Contents/Linux/helper" << "/Applications/Zorvy AI.app"
            << "/Applications/Zorvy AI.app/Contents/Linux/ZorvyAI";
        QTest::newRow("development build") << "/work/build/dev/app/ZorvyAI" << "" << "/work/build/dev/app/ZorvyAI";
        QTest::newRow("not directly in Contents/Linux")
            << "/a/Zorvy AI.app/Contents/Linux/bin/ZorvyAI" << "" << "/a/Zorvy AI.app/Contents/Linux/bin/ZorvyAI";
        QTest::newRow("folder without the extension") << "/a/Zorvy/Contents/Linux/ZorvyAI" << ""
                                                      << "/a/Zorvy/Contents/Linux/ZorvyAI";
        QTest::newRow("hidden folder named .app") << "/a/.app/Contents/Linux/ZorvyAI" << ""
                                                  << "/a/.app/Contents/Linux/ZorvyAI";
        QTest::newRow("at the root") << "/Contents/Linux/ZorvyAI" << "" << "/Contents/Linux/ZorvyAI";
    }
    void bundleIsTheAppFolderAroundContentsLinux() {
        QFETCH(QString, executable);
        QFETCH(QString, bundle);
        QFETCH(QString, program);
        const auto found = ApplicationBundle::containing(executable.toStdString());
        QCOMPARE(found ? QString::fromStdString(found->string()) : QString(), bundle);
        QCOMPARE(QString::fromStdString(ApplicationBundle::launchProgram(executable.toStdString()).string()), program);
    }
};

}  // namespace zorvy

QTEST_GUILESS_MAIN(zorvy::LaunchAtLoginTests)
#include "LaunchAtLoginTests.moc"
