#pragma once
// The application's update client: one check per process for a newer build, the update
// sheet's state, the installation pipeline up to the start of the update helper and the
// application's exit, the notice of a failed previous update, and the acknowledgement of a
// healthy relaunch.
//
// Threads: the object lives on the interface thread and every published property changes
// there. The network request and the installer's file steps run on one worker thread each
// (never two at a time); their results are posted back. The destructor cancels and joins
// any worker.
#include "update_support/UpdateClientTypes.h"
#include "update_support/UpdateManifest.h"
#include "update_support/UpdateTransfer.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zorvy {

class Environment;

// Lets the update check run once per process, however many windows or controllers ask.
class UpdateLaunchGate {
public:
    // True for the first caller only.
    bool claim() { return !claimed_.exchange(true); }
    static UpdateLaunchGate& shared();

private:
    std::atomic<bool> claimed_{false};
};

// What the controller is built from. The defaults are the program's; tests replace them.
struct AppUpdateContext {
    const Environment* environment = nullptr;  // required; outlives the controller
    update::UpdateClientSettings settings;
    // The running executable (/proc/self/exe): its bundle gives the installed version.
    std::filesystem::path executable = "/proc/self/exe";
    // The complete launch argument list, program path included.
    std::vector<std::string> arguments;
    UpdateLaunchGate* gate = nullptr;  // nullptr: the process's shared gate
    // One line of the update log (syslog, ident "ai.zorvy.mac", category "updates").
    std::function<void(int priority, const std::string& message)> log;
    // Ends the application after the hand-over (QCoreApplication::exit(0) by default).
    std::function<void()> terminate;
    std::chrono::milliseconds restartDelay{350};
};

class AppUpdateController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The update controller is made by the program.")

    Q_PROPERTY(bool hasManifest READ hasManifest NOTIFY manifestChanged)
    Q_PROPERTY(QString latestVersion READ latestVersion NOTIFY manifestChanged)
    Q_PROPERTY(QString latestBuild READ latestBuild NOTIFY manifestChanged)
    Q_PROPERTY(QString releaseNotes READ releaseNotes NOTIFY manifestChanged)
    Q_PROPERTY(bool showsReleaseNotes READ showsReleaseNotes NOTIFY manifestChanged)
    Q_PROPERTY(bool isPresented READ isPresented WRITE setPresented NOTIFY isPresentedChanged)
    Q_PROPERTY(bool isBusy READ isBusy NOTIFY phaseChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY shownTextsChanged)
    Q_PROPERTY(bool isFailed READ isFailed NOTIFY phaseChanged)
    Q_PROPERTY(QString failureMessage READ failureMessage NOTIFY shownTextsChanged)
    Q_PROPERTY(bool hasRecoveredFailure READ hasRecoveredFailure NOTIFY recoveredFailureChanged)
    Q_PROPERTY(QString recoveredFailure READ recoveredFailure NOTIFY shownTextsChanged)
    Q_PROPERTY(QString currentVersion READ currentVersion CONSTANT)
    Q_PROPERTY(QString currentBuild READ currentBuild CONSTANT)

public:
    explicit AppUpdateController(AppUpdateContext context, QObject* parent = nullptr);
    ~AppUpdateController() override;

    // The once-per-process check; returns at once, the result arrives later (checkFinished).
    Q_INVOKABLE void checkOnce();
    // Closes the offer unless an installation is running.
    Q_INVOKABLE void skip();
    // Installs the offered update; returns at once. Ends with the helper started and the
    // application asked to quit, or with the failed phase (installFinished either way).
    Q_INVOKABLE void install();
    // Deletes the failure file and clears the notice, when there is one.
    Q_INVOKABLE void dismissRecoveredFailure();
    // Acknowledges the pending health marker of this launch, once.
    Q_INVOKABLE void acknowledgeHealthyLaunchIfNeeded();

    const std::optional<update::UpdateManifest>& manifest() const { return manifest_; }
    const update::UpdateInstallationPhase& phase() const { return phase_; }
    const std::optional<std::string>& pendingHealthMarkerPath() const { return pendingHealthMarkerPath_; }
    bool healthAcknowledged() const { return healthAcknowledged_; }

    bool hasManifest() const { return manifest_.has_value(); }
    QString latestVersion() const;
    QString latestBuild() const;
    QString releaseNotes() const;
    bool showsReleaseNotes() const;
    bool isPresented() const { return isPresented_; }
    void setPresented(bool presented);
    bool isBusy() const { return phase_.isBusy(); }
    // The texts the sheet and the notice show, in the interface language of the moment (the
    // phase keeps the English, which the update log records).
    QString statusText() const;
    bool isFailed() const { return phase_.kind == update::UpdateInstallationPhase::Kind::failed; }
    QString failureMessage() const;
    bool hasRecoveredFailure() const { return recoveredFailure_.has_value(); }
    QString recoveredFailure() const;
    QString currentVersion() const { return QString::fromStdString(currentVersion_); }
    QString currentBuild() const { return QString::fromStdString(currentBuild_); }
    // The interface language changed: the texts above are read again.
    void languageChanged() { emit shownTextsChanged(); }

signals:
    void manifestChanged();
    void isPresentedChanged();
    void phaseChanged();
    void recoveredFailureChanged();
    // With every change of the phase or the notice, and of the interface language.
    void shownTextsChanged();
    void checkFinished();
    void installFinished();

private:
    void setPhase(update::UpdateInstallationPhase phase);
    void setManifest(std::optional<update::UpdateManifest> manifest);
    void log(int priority, const std::string& message) const;
    void runCheck();
    void runInstall(update::UpdateManifest manifest, std::filesystem::path currentApp);
    void finishInstall(const update::UpdateManifest& manifest, const std::filesystem::path& currentApp,
                       const std::filesystem::path& replacement, const std::filesystem::path& backup,
                       const std::filesystem::path& workFolder);
    void failInstall(const std::string& description, bool logged);
    void joinWorker();

    AppUpdateContext context_;
    std::optional<update::UpdateManifest> manifest_;
    bool isPresented_ = false;
    update::UpdateInstallationPhase phase_;
    std::optional<std::string> recoveredFailure_;
    std::optional<std::string> pendingHealthMarkerPath_;
    bool healthAcknowledged_ = false;
    bool installing_ = false;
    bool offerAfterNotice_ = false;  // an offer waits for the failure notice's dismissal
    std::string currentVersion_ = "0.0.0";
    std::string currentBuild_ = "0";
    std::atomic<bool> cancelled_{false};
    std::thread worker_;
};

}  // namespace zorvy
