// The update client against a loopback HTTPS update server with its own CA: the check
// once per process and its refusals, the offer and skip per phase, the installation up to
// the helper's start (and its failures, leaving no work folder), the failed-update notice
// and the healthy-launch acknowledgement.
#include "app/update/AppUpdateController.h"
#include "common/Environment.h"
#include "common/Sha256.h"
#include "interface/RuntimeTexts.h"
#include "interface/UserDefaults.h"
#include "update_support/UpdateHealthMarker.h"
#include "update_support/UpdateSupportError.h"
#include "update_support/UpdatePaths.h"

#include "BundleFixture.h"
#include "UpdateArchiveFixture.h"
#include "UpdateServerFixture.h"
#include "support/TestSupport.h"
#include "QtTestSupport.h"

#include <QSignalSpy>
#include <QtTest>

#include <filesystem>
#include <sys/stat.h>
#include <syslog.h>

namespace zorvy {
namespace {

namespace fs = std::filesystem;
using namespace update;
using namespace update::testing;
using zorvy::testing::readFile;
using zorvy::testing::writeFile;


std::string sha(const std::string& bytes) { return hexLower(zorvy::sha256(bytes).data(), 32); }

class Harness {
public:
    Harness() : server(tmp.path()) {
        env.set("XDG_DATA_HOME", (tmp.path() / "data").string());
        env.set("HOME", tmp.path().string());
        env.setHome(tmp.path());
        installed = tmp.path() / "apps/Zorvy AI.app";
        BundleOptions options;  // 1.0, build 1
        makeBundle(installed, options);
        // A stand-in helper that records its command line.
        writeFile(installed / "Contents/Helpers/ZorvyAIUpdateHelper",
                  "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > \"$XDG_DATA_HOME/helper-arguments\"\n");
        ::chmod((installed / "Contents/Helpers/ZorvyAIUpdateHelper").c_str(), 0755);
        signBundle(installed, testKeyPem());
    }

    std::unique_ptr<AppUpdateController> controller(std::vector<std::string> arguments = {"ZorvyAI"},
                                                    fs::path executable = {}) {
        AppUpdateContext context;
        context.environment = &env;
        context.settings.baseAddress = server.url("/update/");
        context.settings.certificateAuthorityFile = server.caFile();
        context.executable = executable.empty() ? installed / "Contents/Linux/ZorvyAI" : executable;
        context.arguments = std::move(arguments);
        context.gate = &gate;
        context.log = [this](int priority, const std::string& line) { logs.emplace_back(priority, line); };
        context.terminate = [this] { ++terminations; };
        context.restartDelay = std::chrono::milliseconds(10);
        return std::make_unique<AppUpdateController>(std::move(context));
    }

    static bool check(AppUpdateController& c) {
        QSignalSpy done(&c, &AppUpdateController::checkFinished);
        c.checkOnce();
        return done.count() > 0 || done.wait(zorvy::qttest::kHangGuardMs);
    }
    static bool install(AppUpdateController& c) {
        QSignalSpy done(&c, &AppUpdateController::installFinished);
        c.install();
        return done.count() > 0 || done.wait(zorvy::qttest::kHangGuardMs);
    }

    UpdateManifest manifest(const std::string& archive, const std::string& minimum = "2.0") const {
        UpdateManifest m;
        m.updateAvailable = true;
        m.latestVersion = "1.1";
        m.latestBuild = "2";
        m.downloadURL = server.url("/Zorvy-1.1.zip");
        m.sha256 = sha(archive);
        m.sizeBytes = archive.empty() ? 1 : archive.size();
        m.releaseNotes = "Faster.";
        m.minimumSystemVersion = minimum;
        return m;
    }
    void offer(const UpdateManifest& m) { server.answer("/update/", {200, m.encode()}); }
    // A signed 1.1 bundle, zipped.
    std::string newArchive() {
        const fs::path built = tmp.path() / "new/Zorvy AI.app";
        BundleOptions options;
        options.version = "1.1";
        options.build = "2";
        makeSignedBundle(built, options);
        return zipFolder(built, "Zorvy AI.app");
    }
    int errorLines() const {
        int n = 0;
        for (const auto& [priority, line] : logs) n += priority == LOG_ERR;
        return n;
    }
    fs::path support() const { return tmp.path() / "data/ai.zorvy.mac"; }
    bool workFoldersLeft() const {
        const fs::path root = support() / "Update Work";
        return fs::exists(root) && !fs::is_empty(root);
    }

    zorvy::testing::TempDir tmp;
    FakeEnvironment env;
    UpdateServerFixture server;
    UpdateLaunchGate gate;
    fs::path installed;
    std::vector<std::pair<int, std::string>> logs;
    int terminations = 0;
};

}  // namespace

class AppUpdateControllerTests : public QObject {
    Q_OBJECT
private slots:
    void checksOncePerProcessEvenAfterAFailure() {
        Harness h;
        h.server.answer("/update/", {404, "no"});
        auto first = h.controller();
        QVERIFY(Harness::check(*first));
        QCOMPARE(h.server.requests().size(), size_t(1));
        QVERIFY(h.server.requests()[0].find("version=1.0") != std::string::npos);
        QVERIFY(h.server.requests()[0].find("platform=linux") != std::string::npos);
        h.offer(h.manifest("zip"));
        QVERIFY(Harness::check(*first));
        auto second = h.controller();  // the same process gate
        QVERIFY(Harness::check(*second));
        QCOMPARE(h.server.requests().size(), size_t(1));
        QVERIFY(!second->hasManifest());
    }

    void refusedAnswersGiveNoOfferAndOneLogLine_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("bodyBytes");
        QTest::addColumn<bool>("endless");
        QTest::addColumn<bool>("toHttp");
        QTest::addColumn<QString>("logged");
        QTest::newRow("304") << 304 << 0 << false << false << "Expected an HTTP 2xx response.";
        QTest::newRow("404") << 404 << 10 << false << false << "Expected an HTTP 2xx response.";
        QTest::newRow("1,048,577 bytes") << 200 << 1'048'577 << false << false << "The manifest exceeded 1 MB.";
        QTest::newRow("endless body") << 200 << 0 << true << false << "The manifest exceeded 1 MB.";
        QTest::newRow("https to http redirect") << 302 << 0 << false << true
                                                << "The download was redirected to a non-HTTPS address.";
    }
    void refusedAnswersGiveNoOfferAndOneLogLine() {
        QFETCH(int, status);
        QFETCH(int, bodyBytes);
        QFETCH(bool, endless);
        QFETCH(bool, toHttp);
        QFETCH(QString, logged);
        Harness h;
        if (toHttp) {
            h.server.redirect("/update/", "http://127.0.0.1:9/update/");
        } else {
            UpdateServerFixture::Answer answer{status, std::string(static_cast<std::size_t>(bodyBytes), ' ')};
            answer.endless = endless;
            h.server.answer("/update/", answer);
        }
        auto c = h.controller();
        QVERIFY(Harness::check(*c));
        QVERIFY(!c->hasManifest());
        QVERIFY(!c->isPresented());
        QCOMPARE(h.errorLines(), 1);
        QVERIFY2(h.logs.back().second.find(logged.toStdString()) != std::string::npos, h.logs.back().second.c_str());
        if (endless) QVERIFY(h.server.endlessBytesSent() < 64u << 20);  // stopped, not read to the end
    }

    void aManifestOfExactlyOneMegabyteIsDecoded() {
        Harness h;
        std::string body = h.manifest("zip").encode();
        body.append(1'048'576 - body.size(), ' ');
        h.server.answer("/update/", {200, body});
        auto c = h.controller();
        QVERIFY(Harness::check(*c));
        QVERIFY(c->hasManifest());
        QVERIFY(c->isPresented());
        QCOMPARE(c->latestVersion(), QString("1.1"));
        QVERIFY(c->phase() == UpdateInstallationPhase::of(UpdateInstallationPhase::Kind::ready));
    }

    void noUpdateAvailableOffersNothing() {
        Harness h;
        UpdateManifest m = h.manifest("zip");
        m.updateAvailable = false;
        m.latestVersion = "1.0";
        m.latestBuild = "1";
        h.offer(m);
        auto c = h.controller();
        QVERIFY(Harness::check(*c));
        QVERIFY(!c->hasManifest());
        QVERIFY(!c->isPresented());
        QCOMPARE(h.errorLines(), 0);
    }

    void aTooHighMinimumIsOfferedFailedAndInstallTouchesNothing() {
        Harness h;
        h.offer(h.manifest("zip", "999.1"));
        auto c = h.controller();
        QVERIFY(Harness::check(*c));
        QVERIFY(c->isPresented());
        const QString text = "This update requires glibc 999.1 or later.";
        QCOMPARE(c->failureMessage(), text);
        QVERIFY(Harness::install(*c));
        QCOMPARE(c->failureMessage(), text);
        QCOMPARE(h.server.requests().size(), size_t(1));  // no download
        QVERIFY(!fs::exists(h.support() / "Update Work"));
        QVERIFY(!fs::exists(h.support() / "Update Backups"));
    }

    void skipPerPhase() {
        Harness h;
        const std::string zip = h.newArchive();
        UpdateManifest m = h.manifest(zip);
        m.sha256 = std::string(64, '0');  // the installation fails at verification
        h.offer(m);
        UpdateServerFixture::Answer slow{200, zip};
        slow.delayMilliseconds = 1500;
        h.server.answer("/Zorvy-1.1.zip", slow);
        auto c = h.controller();
        QVERIFY(Harness::check(*c));
        QSignalSpy done(c.get(), &AppUpdateController::installFinished);
        c->install();
        ZORVY_TRY_VERIFY(c->isBusy() || done.count() > 0);
        if (c->isBusy()) {  // downloading: skip and a second install change nothing
            c->skip();
            c->install();
            QVERIFY(c->isPresented());
            QVERIFY(c->hasManifest());
        }
        QVERIFY(done.count() > 0 || done.wait(zorvy::qttest::kHangGuardMs));
        QCOMPARE(done.count(), 1);
        QCOMPARE(c->failureMessage(), QString("The download failed SHA-256 verification. The app was not changed."));
        QVERIFY(!h.workFoldersLeft());
        c->skip();  // failed: hides and forgets
        QVERIFY(!c->isPresented());
        QVERIFY(!c->hasManifest());
        QVERIFY(c->phase() == UpdateInstallationPhase::of(UpdateInstallationPhase::Kind::ready));
        c->skip();  // again: the same state
        QVERIFY(!c->isPresented());
        QVERIFY(!c->hasManifest());
    }

    void installsUpToTheHelperAndQuits() {
        Harness h;
        const std::string zip = h.newArchive();
        h.offer(h.manifest(zip));
        h.server.answer("/Zorvy-1.1.zip", {200, zip});
        auto c = h.controller();
        QVERIFY(Harness::check(*c));
        std::vector<UpdateInstallationPhase::Kind> phases;
        connect(c.get(), &AppUpdateController::phaseChanged, this, [&] { phases.push_back(c->phase().kind); });
        QVERIFY(Harness::install(*c));
        QVERIFY2(!c->isFailed(), c->failureMessage().toUtf8().constData());
        using K = UpdateInstallationPhase::Kind;
        const std::vector<K> expected = {K::downloading, K::verifying, K::unpacking, K::validating, K::backingUp,
                                         K::restarting};
        QVERIFY(phases == expected);
        QCOMPARE(h.terminations, 1);
        const fs::path recorded = h.tmp.path() / "data/helper-arguments";
        ZORVY_TRY_VERIFY(fs::exists(recorded) && !readFile(recorded).empty());
        const auto lines = QString::fromStdString(readFile(recorded)).trimmed().split('\n');
        QCOMPARE(lines.size(), 19);
        QCOMPARE(lines[1], QString("--parent-pid"));
        QCOMPARE(lines[2], QString::number(::getpid()));
        QCOMPARE(lines[4], QString::fromStdString(h.installed.string()));
        QVERIFY(lines[6].endsWith("/extracted/Zorvy AI.app"));
        QVERIFY(fs::exists(lines[6].toStdString()));  // the work folder stays for the helper
        QVERIFY(lines[8].contains("/Update Backups/Zorvy AI-1.0-1-"));
        QVERIFY(fs::exists(lines[8].toStdString()));
        QCOMPARE(lines[14], QString("1.1"));
        QCOMPARE(lines[18], QString::fromStdString((h.support() / "UpdateFailure.txt").string()));
    }

    void failuresBeforeTheWorkFolderOrAfterItLeaveNone() {
        Harness h;
        h.offer(h.manifest("zip"));
        // Not the packaged app: no work folder is made.
        writeFile(h.tmp.path() / "build/ZorvyAI", "x");
        auto loose = h.controller({"ZorvyAI"}, h.tmp.path() / "build/ZorvyAI");
        QCOMPARE(loose->currentVersion(), QString("0.0.0"));
        QCOMPARE(loose->currentBuild(), QString("0"));
        QVERIFY(Harness::check(*loose));
        QVERIFY(Harness::install(*loose));
        QCOMPARE(loose->failureMessage(), QString("The update helper could not be started. Updates can only be "
                                                  "installed from the packaged Zorvy AI app."));
        QVERIFY(!fs::exists(h.support() / "Update Work"));

        // A download of the wrong size: the work folder made for it is removed.
        Harness g;
        const std::string zip = g.newArchive();
        g.offer(g.manifest(zip));
        g.server.answer("/Zorvy-1.1.zip", {200, zip + "x"});
        auto c = g.controller();
        QVERIFY(Harness::check(*c));
        QVERIFY(Harness::install(*c));
        QCOMPARE(c->failureMessage(), QString("The download size did not match the manifest (expected %1 bytes, "
                                              "received %2).").arg(zip.size()).arg(zip.size() + 1));
        QVERIFY(fs::exists(g.support() / "Update Work"));
        QVERIFY(!g.workFoldersLeft());
        QVERIFY(g.logs.back().second.rfind("Update installation failed: ", 0) == 0);
    }

    // A build recorded as failed and rolled back is not offered again; another build is.
    void aBuildThatFailedBeforeIsNotOfferedAgain() {
        for (const auto& [recorded, offered] : {std::pair{std::pair{"1.1", "2"}, false}, std::pair{std::pair{"1.1", "1"}, true},
                                               std::pair{std::pair{"1.0", "2"}, true}}) {
            Harness h;
            writeFile(UpdatePaths::failedBuildFile(h.env), UpdatePaths::failedBuildRecord(recorded.first, recorded.second));
            h.offer(h.manifest("zip"));
            auto c = h.controller();
            QVERIFY(Harness::check(*c));
            QCOMPARE(c->hasManifest(), offered);
            QCOMPARE(c->isPresented(), offered);
            const bool told = std::any_of(h.logs.begin(), h.logs.end(), [](const auto& line) {
                return line.second == "Update 1.1 (build 2) failed to install before and is not offered again";
            });
            QCOMPARE(told, !offered);
        }
    }

    // The unpacked size is bounded by the manifest's archive size: an archive that expands
    // past sixteen times its size fails as too large, before anything is unpacked.
    void anArchiveExpandingPastItsAllowanceFailsAsTooLarge() {
        Harness h;
        const std::string zip = zipBytes({{"Zorvy AI.app/", 'd'},
                                          {"Zorvy AI.app/zeros", '-', std::string(64u << 20, '\0'), 0644, true}});
        QVERIFY(zip.size() * 16 < (64u << 20));
        h.offer(h.manifest(zip));
        h.server.answer("/Zorvy-1.1.zip", {200, zip});
        auto c = h.controller();
        QVERIFY(Harness::check(*c));
        QVERIFY(Harness::install(*c));
        QCOMPARE(c->failureMessage(), QString("The update archive could not be prepared. The expanded ZIP is too large."));
        QVERIFY(!h.workFoldersLeft());
    }

    void theFailureFileIsPublishedUnchangedAndDeletedOnlyOnDismiss() {
        Harness h;
        const fs::path file = h.support() / "UpdateFailure.txt";
        writeFile(file, "Zorvy AI could not finish installing its update. Boom.\n");
        auto c = h.controller();
        QCOMPARE(c->recoveredFailure(), QString("Zorvy AI could not finish installing its update. Boom.\n"));
        auto again = h.controller();  // not dismissed: the notice returns at the next launch
        QVERIFY(again->hasRecoveredFailure());
        c->dismissRecoveredFailure();
        QVERIFY(!c->hasRecoveredFailure());
        QVERIFY(!fs::exists(file));

        writeFile(file, "");
        auto empty = h.controller();
        QVERIFY(!empty->hasRecoveredFailure());
        empty->dismissRecoveredFailure();
        QVERIFY(fs::exists(file));  // nothing to dismiss: the file stays
        writeFile(file, "\xff\xfe bad");
        QVERIFY(!h.controller()->hasRecoveredFailure());
    }

    // The sheet's progress and failure lines and the failed-update notice read in the
    // interface language; the phase and the log keep the English. Every progress line and
    // every failure the installer gives has its translation (names, versions and counts kept).
    void theSheetAndTheNoticeSpeakTheInterfaceLanguage() {
        Harness h;
        UserDefaults defaults(h.tmp.path() / "defaults.json");
        UserDefaults::setStandard(&defaults);
        struct Reset {
            ~Reset() { UserDefaults::setStandard(nullptr); }
        } reset;
        defaults.set("appLanguage", std::string("ru"));
        h.offer(h.manifest("zip", "999.1"));
        auto c = h.controller();
        QVERIFY(Harness::check(*c));
        QVERIFY(Harness::install(*c));
        QCOMPARE(c->failureMessage(), QStringLiteral("Для этого обновления нужна glibc 999.1 или новее."));
        QCOMPARE(c->phase().message, std::string("This update requires glibc 999.1 or later."));
        writeFile(h.support() / "UpdateFailure.txt", "Zorvy AI could not finish installing its update. Boom.\n");
        defaults.set("appLanguage", std::string("uz"));
        QCOMPARE(h.controller()->recoveredFailure(),
                 QStringLiteral("Zorvy AI yangilanishni o\u2018rnatishni yakunlay olmadi. Boom.\n"));

        using K = UpdateInstallationPhase::Kind;
        std::vector<std::string> english;
        for (const K kind : {K::downloading, K::verifying, K::unpacking, K::validating, K::backingUp, K::restarting})
            english.push_back(*UpdateInstallationPhase::of(kind).statusText());
        for (const AppUpdateError& e :
             {AppUpdateError::response("Expected an HTTP 2xx response."), AppUpdateError::response("The manifest exceeded 1 MB."),
              AppUpdateError::response("The ZIP download did not return HTTP 2xx."), AppUpdateError::sizeMismatch(10, 11),
              AppUpdateError::archive("There is not enough free disk space."),
              AppUpdateError::archive("The expanded ZIP is too large."),
              AppUpdateError::archive("The safety backup could not be created."),
              AppUpdateError::helper("Updates can only be installed from the packaged Zorvy AI app."),
              AppUpdateError::helper("The app's containing folder is not writable by this user."),
              AppUpdateError::helper("The signed helper is missing from the app bundle."),
              AppUpdateError::systemVersion("2.40"), AppUpdateError::unsafeDownload(), AppUpdateError::checksumMismatch()})
            english.push_back(e.errorDescription());
        english.push_back("The update was cancelled. The app was not changed.");
        english.push_back(UpdateSupportError::invalidBundle("Contents/Info.plist is malformed").errorDescription());
        english.push_back(UpdateSupportError::signature("the seal is broken").errorDescription());
        english.push_back(UpdateSupportError::invalidManifest("sha256 must contain exactly 64 hexadecimal characters")
                              .errorDescription());
        for (const char* language : {"uz", "ru"}) {
            defaults.set("appLanguage", std::string(language));
            for (const std::string& text : english) {
                const std::string shown = shownRuntimeText(text);
                QVERIFY2(shown != text, (std::string(language) + ": " + text).c_str());
                // Every sentence of it is translated: no English sentence start is left.
                for (const char* start : {"The ", "This ", "There ", "Updates ", "Expected ", "Downloading", "Verifying",
                                          "Unpacking", "Validating", "Creating", "Restarting"})
                    QVERIFY2(shown.find(start) == std::string::npos, (std::string(language) + ": " + shown).c_str());
            }
        }
        defaults.set("appLanguage", std::string("ru"));
        QCOMPARE(QString::fromStdString(shownRuntimeText(AppUpdateError::sizeMismatch(10, 11).errorDescription())),
                 QStringLiteral("Размер загрузки не совпал с манифестом (ожидалось 10 байт, получено 11)."));
    }

    void acknowledgesTheHealthMarkerOnce() {
        Harness h;
        const auto challenge = UpdateHealthMarkerStore::createPending("1.0", "1", std::nullopt, h.env);
        auto c = h.controller({"ZorvyAI", UpdateHealthLaunchArgument::flag, challenge.url.string()});
        QVERIFY(c->pendingHealthMarkerPath().has_value());
        c->acknowledgeHealthyLaunchIfNeeded();
        QVERIFY(c->healthAcknowledged());
        QVERIFY(UpdateHealthMarkerStore::read(challenge.url, std::nullopt, h.env).state == UpdateHealthState::healthy);
        fs::remove(challenge.url);
        c->acknowledgeHealthyLaunchIfNeeded();  // once only: the missing marker is not read again
        QCOMPARE(h.errorLines(), 0);

        auto twice = h.controller({"ZorvyAI", UpdateHealthLaunchArgument::flag, "/a", UpdateHealthLaunchArgument::flag, "/b"});
        QVERIFY(!twice->pendingHealthMarkerPath().has_value());
        QCOMPARE(h.errorLines(), 1);
        QVERIFY(h.logs.back().second.rfind("Rejected update health argument: ", 0) == 0);
        auto none = h.controller();
        none->acknowledgeHealthyLaunchIfNeeded();
        QCOMPARE(h.errorLines(), 1);
    }
};

}  // namespace zorvy

QTEST_GUILESS_MAIN(zorvy::AppUpdateControllerTests)
#include "AppUpdateControllerTests.moc"
