// The whole update road with the real programs: two bundles made by scripts/bundle (the
// program and helper trusting the tests' key), the installed 1.0 running offscreen checks
// the loopback update server, downloads 1.1, starts the real helper and quits; the helper
// swaps the bundles and the relaunched 1.1 acknowledges as its window appears. With a 1.1
// that crashes at start the helper rolls back to 1.0 and leaves the failure file the next
// launch shows. Every wait is a hang guard of minutes, never a verdict on speed.
#include "common/Environment.h"
#include "common/Sha256.h"
#include "update_support/AppBundleInspector.h"
#include "update_support/ProcessControl.h"
#include "update_support/UpdateManifest.h"

#include "BundleFixture.h"
#include "UpdateArchiveFixture.h"
#include "UpdateServerFixture.h"
#include "support/TestSupport.h"
#include "QtTestSupport.h"

#include <QProcess>
#include <QtTest>

#include <csignal>
#include <filesystem>

namespace zorvy {
namespace {

namespace fs = std::filesystem;
using namespace update;
using namespace update::testing;
using zorvy::testing::readFile;


class Road {
public:
    Road() : server(tmp.path()) {
        home = tmp.path() / "home";
        data = home / ".local/share";
        fs::create_directories(data);
        environment = QProcessEnvironment::systemEnvironment();
        const std::pair<const char*, std::string> values[] = {
            {"HOME", home.string()},
            {"XDG_DATA_HOME", data.string()},
            {"XDG_CONFIG_HOME", (home / ".config").string()},
            {"XDG_CACHE_HOME", (home / ".cache").string()},
            {"XDG_STATE_HOME", (home / ".local/state").string()},
            {"QT_QPA_PLATFORM", "offscreen"},
            {"QTWEBENGINE_DISABLE_SANDBOX", "1"},
            {"DBUS_SESSION_BUS_ADDRESS", "disabled:"},
            {"ZORVY_UPDATE_BASE_URL", server.url("/update/")},
            {"ZORVY_UPDATE_CA_FILE", server.caFile().string()},
            // The sanitized programs' own teardown is not what this road checks.
            {"ASAN_OPTIONS", "detect_leaks=0:abort_on_error=0"},
        };
        for (const auto& [name, value] : values) environment.insert(name, QString::fromStdString(value));
        installed = home / "Applications/Zorvy AI.app";
    }
    ~Road() {
        for (pid_t pid : ProcessControl::runningInstances(installed / "Contents/Linux/ZorvyAI")) ::kill(pid, SIGKILL);
        for (pid_t pid : ProcessControl::runningInstances(installed / "Contents/Helpers/ZorvyAIUpdateHelper"))
            ::kill(pid, SIGKILL);
    }

    // scripts/bundle with the built test programs; the bundle's path.
    fs::path bundle(const std::string& version, const std::string& build, const char* program,
                    QStringList extra = {}) {
        const fs::path out = tmp.path() / ("bundle-" + version + "-" + build + "-" + fs::path(program).filename().string());
        QProcess p;
        p.setProcessEnvironment(environment);
        QStringList args = {QString::fromStdString(qttestSource() + "/scripts/bundle"), "--program", program, "--helper",
                            ZORVY_E2E_HELPER, "--sign-tool", ZORVY_E2E_SIGN_TOOL, "--resources", ZORVY_E2E_RESOURCES,
                            "--key", QString::fromStdString(testKeyFile().string()), "--version",
                            QString::fromStdString(version), "--build-number", QString::fromStdString(build),
                            "--output", QString::fromStdString(out.string())};
        args += extra;
        p.start("bash", args);
        if (!p.waitForFinished(zorvy::qttest::kProgramHangGuardMs) || p.exitCode() != 0)
            qFatal("scripts/bundle failed: %s", p.readAllStandardError().constData());
        return out / "Zorvy AI.app";
    }
    static std::string qttestSource() { return qgetenv("ZORVY_TEST_SOURCE_DIR").toStdString(); }

    // Serves `replacement` as the update to 1.1 (build 2).
    void offer(const fs::path& replacement) {
        const std::string zip = zipFolder(replacement, "Zorvy AI.app");
        UpdateManifest m;
        m.updateAvailable = true;
        m.latestVersion = "1.1";
        m.latestBuild = "2";
        m.downloadURL = server.url("/Zorvy-AI-1.1.zip");
        m.sha256 = hexLower(zorvy::sha256(zip).data(), 32);
        m.sizeBytes = zip.size();
        m.releaseNotes = "Version 1.1";
        m.minimumSystemVersion = "2.0";
        server.answer("/update/", {200, m.encode()});
        server.answer("/Zorvy-AI-1.1.zip", {200, zip});
    }
    // Installs 1.0 (build 1) the way a user does: the bundle's program with --install into
    // the Applications folder of the home.
    void install10() {
        bundle("1.0", "1", ZORVY_E2E_PROGRAM,
               {"--install", "--prefix", QString::fromStdString(installed.parent_path().string())});
    }
    // Starts the installed program, which checks, downloads the offer, starts the helper and
    // quits by itself; then the server offers nothing more. Fails the test when the program
    // does not start, does not quit or fetched no archive.
    void runTheInstalledUntilItHandsOver(bool thenNothingMore = true) {
        QProcess app;
        app.setProcessEnvironment(environment);
        app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        app.start(QString::fromStdString((installed / "Contents/Linux/ZorvyAI").string()), {});
        QVERIFY(app.waitForStarted(zorvy::qttest::kProgramHangGuardMs));
        QVERIFY2(app.waitForFinished(zorvy::qttest::kProgramHangGuardMs), trace().constData());
        QVERIFY(archiveFetched());
        if (thenNothingMore) server.answer("/update/", {404, "no more"});
    }
    bool archiveFetched() const { return requestsFor("/Zorvy-AI-1.1.zip") > 0; }
    int requestsFor(const std::string& prefix) const {
        int n = 0;
        for (const auto& r : server.requests())
            if (r.rfind(prefix, 0) == 0) ++n;
        return n;
    }
    std::string installedVersion() const {
        try {
            return AppBundleInspector::inspect(installed, "ai.zorvy.mac", "1.1", "2", std::nullopt).version;
        } catch (...) {
        }
        try {
            return AppBundleInspector::inspect(installed, "ai.zorvy.mac", "1.0", "1", std::nullopt).version;
        } catch (...) {
        }
        return "";
    }
    fs::path support() const { return data / "ai.zorvy.mac"; }
    // What the road reached, for a failure message: the server's requests and the update files.
    QByteArray trace() const {
        QByteArray text = "requests:";
        for (const auto& r : server.requests()) text += " " + QByteArray::fromStdString(r);
        text += "\nfiles:";
        std::error_code ec;
        if (fs::exists(support()))
            for (auto it = fs::recursive_directory_iterator(support(), ec); it != fs::recursive_directory_iterator(); it.increment(ec))
                if (it.depth() < 3) text += "\n  " + QByteArray::fromStdString(it->path().string());
        return text;
    }
    bool emptyOrMissing(const fs::path& folder) const { return !fs::exists(folder) || fs::is_empty(folder); }

    zorvy::testing::TempDir tmp;
    UpdateServerFixture server;
    fs::path home, data, installed;
    QProcessEnvironment environment;
};

}  // namespace

class UpdateEndToEndTests : public QObject {
    Q_OBJECT
private slots:
    void aRunning10UpdatesItselfTo11() {
        Road road;
        road.install10();
        QVERIFY(fs::exists(road.installed / "Contents/Helpers/ZorvyAIUpdateHelper"));
        QVERIFY(fs::exists(road.data / "applications/ai.zorvy.ZorvyAI.desktop"));
        QVERIFY(readFile(road.data / "applications/ai.zorvy.ZorvyAI.desktop").find("Exec=\"" + road.installed.string()) !=
                std::string::npos);
        road.offer(road.bundle("1.1", "2", ZORVY_E2E_PROGRAM));
        // The running 1.0 downloads, hands over and quits by itself.
        road.runTheInstalledUntilItHandsOver();
        if (QTest::currentTestFailed()) return;
        // The helper swaps, relaunches 1.1, which acknowledges; the helper then cleans up.
        ZORVY_TRY_VERIFY(road.installedVersion() == "1.1" && road.emptyOrMissing(road.support() / "Update Health") &&
                                     road.emptyOrMissing(road.support() / "Update Work") &&
                                     ProcessControl::runningInstances(road.installed / "Contents/Helpers/ZorvyAIUpdateHelper").empty());
        QVERIFY(!fs::exists(road.support() / "UpdateFailure.txt"));
        QVERIFY(!road.emptyOrMissing(road.support() / "Update Backups"));
        QVERIFY(!ProcessControl::runningInstances(road.installed / "Contents/Linux/ZorvyAI").empty());
    }

    void aCrashing11RollsBackTo10AndLeavesTheNotice() {
        Road road;
        road.install10();
        road.offer(road.bundle("1.1", "2", ZORVY_E2E_CRASH_APP));
        // The server goes on offering the crashing build.
        road.runTheInstalledUntilItHandsOver(/*thenNothingMore=*/false);
        if (QTest::currentTestFailed()) return;
        // No acknowledgement comes: after its wait the helper restores 1.0, writes the
        // failure file and starts 1.0 again.
        const fs::path failure = road.support() / "UpdateFailure.txt";
        ZORVY_TRY_VERIFY(fs::exists(failure) &&
                                     ProcessControl::runningInstances(road.installed / "Contents/Helpers/ZorvyAIUpdateHelper").empty());
        QCOMPARE(QString::fromStdString(road.installedVersion()), QString("1.0"));
        const std::string text = readFile(failure);
        QVERIFY2(text.rfind("Zorvy AI could not finish installing its update. ", 0) == 0, text.c_str());
        // The failed build is noted, and its download and unpacked copy go. (The helper runs
        // from the bundle it swapped back, so it may still be finishing when it no longer
        // shows as running.)
        ZORVY_TRY_VERIFY2(fs::exists(road.support() / "UpdateFailedBuild.txt") &&
                              road.emptyOrMissing(road.support() / "Update Work"),
                          road.trace().constData());
        QCOMPARE(QString::fromStdString(readFile(road.support() / "UpdateFailedBuild.txt")), QString("1.1\n2\n"));
        // The relaunched 1.0 shows the notice and keeps the file until it is dismissed; it
        // checks again and does not install the build that crashed (the program of this
        // road presses Update whenever an update is offered).
        ZORVY_TRY_VERIFY(!ProcessControl::runningInstances(road.installed / "Contents/Linux/ZorvyAI").empty());
        ZORVY_TRY_VERIFY2(road.requestsFor("/update/") >= 2, road.trace().constData());
        QTest::qWait(2000);  // a pause: a second download must not start
        QCOMPARE(road.requestsFor("/Zorvy-AI-1.1.zip"), 1);
        QCOMPARE(QString::fromStdString(road.installedVersion()), QString("1.0"));
        QVERIFY(fs::exists(failure));
    }
};

}  // namespace zorvy

QTEST_GUILESS_MAIN(zorvy::UpdateEndToEndTests)
#include "UpdateEndToEndTests.moc"
