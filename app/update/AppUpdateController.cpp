#include "app/update/AppUpdateController.h"

#include "common/Environment.h"
#include "common/Text.h"
#include "interface/RuntimeTexts.h"
#include "update_support/PropertyList.h"
#include "update_support/UpdateEndpoint.h"
#include "update_support/UpdateHealthMarker.h"
#include "update_support/UpdateInstaller.h"
#include "update_support/UpdatePaths.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <fstream>
#include <sstream>
#include <syslog.h>

namespace zorvy {

namespace fs = std::filesystem;
using update::AppUpdateError;
using update::UpdateInstallationPhase;
using update::UpdateManifest;
using Kind = UpdateInstallationPhase::Kind;

namespace {

constexpr std::uint64_t kManifestLimit = 1'048'576;
const char* const kCancelled = "The update was cancelled. The app was not changed.";

void writeSyslog(int priority, const std::string& message) {
    static const bool opened = [] {
        ::openlog("ai.zorvy.mac", LOG_PID, LOG_USER);
        return true;
    }();
    (void)opened;
    ::syslog(priority, "[updates] %s", message.c_str());
}

std::optional<std::string> readFileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream s;
    s << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return s.str();
}

// Runs `body` on the interface thread when `target` still exists.
template <typename Body>
void post(AppUpdateController* target, Body body) {
    QMetaObject::invokeMethod(target, std::move(body), Qt::QueuedConnection);
}

}  // namespace

UpdateLaunchGate& UpdateLaunchGate::shared() {
    static UpdateLaunchGate gate;
    return gate;
}

AppUpdateController::AppUpdateController(AppUpdateContext context, QObject* parent)
    : QObject(parent), context_(std::move(context)) {
    if (!context_.gate) context_.gate = &UpdateLaunchGate::shared();
    if (!context_.log) context_.log = &writeSyslog;
    // exit, not quit: quit asks every window to close, and the sheet refuses while busy.
    if (!context_.terminate) context_.terminate = [] { QCoreApplication::exit(0); };

    // The installed version and build: the Info.plist of the bundle that holds the
    // executable (Contents/Linux/<program>), else the defaults.
    const fs::path program = update::UpdatePaths::resolvingSymlinks(context_.executable);
    const fs::path contents = program.parent_path().parent_path();
    if (program.parent_path().filename() == "Linux" && contents.filename() == "Contents") {
        if (auto bytes = readFileBytes(contents / "Info.plist")) {
            try {
                const auto plist = update::PropertyList::parse(*bytes);
                if (const auto* v = plist.find("CFBundleShortVersionString"); v && v->stringValue()) currentVersion_ = v->text;
                if (const auto* v = plist.find("CFBundleVersion"); v && v->stringValue()) currentBuild_ = v->text;
            } catch (const std::exception&) {
            }
        }
    }

    try {
        pendingHealthMarkerPath_ = update::UpdateHealthLaunchArgument::markerPath(context_.arguments);
    } catch (const std::exception& e) {
        log(LOG_ERR, std::string("Rejected update health argument: ") + e.what());
    }

    try {
        if (auto bytes = readFileBytes(update::UpdatePaths::failureFile(*context_.environment));
            bytes && !bytes->empty() && text::isValidUtf8(*bytes))
            recoveredFailure_ = *bytes;
    } catch (const std::exception&) {
        // An unreadable failure file gives no notice.
    }
}

AppUpdateController::~AppUpdateController() {
    cancelled_ = true;
    joinWorker();
}

void AppUpdateController::joinWorker() {
    if (worker_.joinable()) worker_.join();
}

void AppUpdateController::log(int priority, const std::string& message) const { context_.log(priority, message); }

QString AppUpdateController::latestVersion() const {
    return manifest_ ? QString::fromStdString(manifest_->latestVersion) : QString();
}
QString AppUpdateController::latestBuild() const {
    return manifest_ ? QString::fromStdString(manifest_->latestBuild) : QString();
}
QString AppUpdateController::releaseNotes() const {
    return manifest_ ? QString::fromStdString(manifest_->releaseNotes) : QString();
}
bool AppUpdateController::showsReleaseNotes() const {
    return manifest_ && !text::trimWhitespaceAndNewlines(manifest_->releaseNotes).empty();
}
QString AppUpdateController::statusText() const {
    const auto text = phase_.statusText();
    return text ? QString::fromStdString(shownRuntimeText(*text)) : QString();
}
QString AppUpdateController::failureMessage() const {
    return isFailed() ? QString::fromStdString(shownRuntimeText(phase_.message)) : QString();
}
QString AppUpdateController::recoveredFailure() const {
    return recoveredFailure_ ? QString::fromStdString(shownRuntimeText(*recoveredFailure_)) : QString();
}

void AppUpdateController::setPresented(bool presented) {
    if (isPresented_ == presented) return;
    isPresented_ = presented;
    emit isPresentedChanged();
}

void AppUpdateController::setPhase(UpdateInstallationPhase phase) {
    if (phase_ == phase) return;
    phase_ = std::move(phase);
    emit phaseChanged();
    emit shownTextsChanged();
}

void AppUpdateController::setManifest(std::optional<UpdateManifest> manifest) {
    manifest_ = std::move(manifest);
    emit manifestChanged();
}

// ---- Update check

void AppUpdateController::checkOnce() {
    if (!context_.gate->claim()) {
        emit checkFinished();
        return;
    }
    joinWorker();
    worker_ = std::thread([this] { runCheck(); });
}

void AppUpdateController::runCheck() {
    const std::string version = currentVersion_, build = currentBuild_;
    try {
        const std::string url = update::UpdateEndpoint::url(version, build, context_.settings.baseAddress);
        std::string body;
        update::UpdateTransferOptions options;
        options.timeoutSeconds = 20;
        options.limit = kManifestLimit;
        options.cancelled = &cancelled_;
        const auto result = update::updateGet(url, context_.settings, options, [&](std::string_view bytes) {
            body.append(bytes);
            return true;
        });
        if (result.status < 200 || result.status > 299) throw AppUpdateError::response("Expected an HTTP 2xx response.");
        if (result.exceeded) throw AppUpdateError::response("The manifest exceeded 1 MB.");
        UpdateManifest manifest = UpdateManifest::decode(body);
        manifest.validate(version, build);
        // A build whose installation failed and was rolled back is not offered again.
        bool failedBefore = false;
        try {
            if (auto record = readFileBytes(update::UpdatePaths::failedBuildFile(*context_.environment))) {
                const auto failed = update::UpdatePaths::parseFailedBuildRecord(*record);
                failedBefore = failed && failed->first == manifest.latestVersion && failed->second == manifest.latestBuild;
            }
        } catch (const std::exception&) {
            // No readable record: nothing failed before.
        }
        if (manifest.updateAvailable && failedBefore)
            log(LOG_NOTICE, "Update " + manifest.latestVersion + " (build " + manifest.latestBuild +
                                ") failed to install before and is not offered again");
        post(this, [this, manifest, failedBefore] {
            if (manifest.updateAvailable && !failedBefore) {
                setManifest(manifest);
                if (update::UpdateInstaller::minimumSystemVersionIsMet(manifest.minimumSystemVersion))
                    setPhase(UpdateInstallationPhase::of(Kind::ready));
                else
                    setPhase(UpdateInstallationPhase::failed(
                        AppUpdateError::systemVersion(manifest.minimumSystemVersion).errorDescription()));
                // The notice of a failed update comes first, alone; the offer follows it.
                if (recoveredFailure_) offerAfterNotice_ = true;
                else setPresented(true);
            }
            emit checkFinished();
        });
        return;
    } catch (const update::UpdateTransferCancelled&) {
        log(LOG_DEBUG, "Update check was cancelled");
    } catch (const std::exception& e) {
        log(LOG_ERR, std::string("Update check failed: ") + e.what());
    }
    post(this, [this] { emit checkFinished(); });
}

// ---- Offer

void AppUpdateController::skip() {
    if (phase_.isBusy()) return;
    setPresented(false);
    if (manifest_) setManifest(std::nullopt);
    setPhase(UpdateInstallationPhase::of(Kind::ready));
}

// ---- Installation

void AppUpdateController::install() {
    if (!manifest_ || installing_) return;
    const UpdateManifest manifest = *manifest_;
    installing_ = true;
    auto fail = [this](const std::string& description) { failInstall(description, true); };
    if (!update::UpdateInstaller::minimumSystemVersionIsMet(manifest.minimumSystemVersion))
        return fail(AppUpdateError::systemVersion(manifest.minimumSystemVersion).errorDescription());
    fs::path currentApp;
    try {
        currentApp = update::UpdateInstaller::currentApplication(context_.executable);
    } catch (const std::exception& e) {
        return fail(e.what());
    }
    joinWorker();
    worker_ = std::thread([this, manifest, currentApp] { runInstall(manifest, currentApp); });
}

void AppUpdateController::runInstall(UpdateManifest manifest, fs::path currentApp) {
    namespace installer = update::UpdateInstaller;
    const Environment& env = *context_.environment;
    fs::path work;
    auto phase = [this](Kind kind) { post(this, [this, kind] { setPhase(UpdateInstallationPhase::of(kind)); }); };
    auto checkCancelled = [this] {
        if (cancelled_) throw update::UpdateTransferCancelled();
    };
    std::string failure;
    bool cancelled = false;
    try {
        work = installer::makeWorkDirectory(env);
        checkCancelled();
        phase(Kind::downloading);
        const fs::path archive = installer::download(manifest, context_.settings, work, &cancelled_);
        checkCancelled();
        phase(Kind::verifying);
        installer::verifyArchive(archive, manifest);
        checkCancelled();
        phase(Kind::unpacking);
        const fs::path replacement = installer::unpackArchive(
            archive, work, {.archiveBytes = manifest.sizeBytes, .capacity = {}, .cancelled = [this] { return cancelled_.load(); }});
        checkCancelled();
        phase(Kind::validating);
        installer::validate(replacement, currentApp, manifest);
        checkCancelled();
        phase(Kind::backingUp);
        const fs::path backup = installer::createBackup(currentApp, currentVersion_, currentBuild_, env);
        checkCancelled();
        post(this, [this, manifest, currentApp, replacement, backup, work] {
            finishInstall(manifest, currentApp, replacement, backup, work);
        });
        return;
    } catch (const update::UpdateTransferCancelled&) {
        cancelled = true;
    } catch (const std::exception& e) {
        failure = e.what();
    }
    if (!work.empty()) {
        std::error_code ignored;
        fs::remove_all(work, ignored);
    }
    post(this, [this, failure, cancelled] { failInstall(cancelled ? kCancelled : failure, !cancelled); });
}

void AppUpdateController::finishInstall(const UpdateManifest& manifest, const fs::path& currentApp,
                                        const fs::path& replacement, const fs::path& backup, const fs::path& work) {
    try {
        update::UpdateInstaller::launchHelper(currentApp, replacement, backup, currentVersion_, currentBuild_, manifest,
                                              *context_.environment);
    } catch (const std::exception& e) {
        std::error_code ignored;
        fs::remove_all(work, ignored);
        failInstall(e.what(), true);
        return;
    }
    setPhase(UpdateInstallationPhase::of(Kind::restarting));
    // Once the helper runs, the application always ends: the helper waits for it.
    QTimer::singleShot(context_.restartDelay, this, [this] {
        emit installFinished();
        context_.terminate();
    });
}

void AppUpdateController::failInstall(const std::string& description, bool logged) {
    if (logged) log(LOG_ERR, "Update installation failed: " + description);
    installing_ = false;
    setPhase(UpdateInstallationPhase::failed(description));
    emit installFinished();
}

// ---- Notices and acknowledgement

void AppUpdateController::dismissRecoveredFailure() {
    if (!recoveredFailure_) return;
    try {
        std::error_code ignored;
        fs::remove(update::UpdatePaths::failureFile(*context_.environment), ignored);
    } catch (const std::exception&) {
    }
    recoveredFailure_.reset();
    emit recoveredFailureChanged();
    emit shownTextsChanged();
    if (offerAfterNotice_) {
        offerAfterNotice_ = false;
        if (manifest_) setPresented(true);
    }
}

void AppUpdateController::acknowledgeHealthyLaunchIfNeeded() {
    if (healthAcknowledged_ || !pendingHealthMarkerPath_) return;
    try {
        update::UpdateHealthMarkerStore::acknowledge(*pendingHealthMarkerPath_, currentVersion_, currentBuild_,
                                                     std::nullopt, *context_.environment);
    } catch (const std::exception& e) {
        log(LOG_ERR, std::string("Healthy-launch acknowledgment failed: ") + e.what());
        return;
    }
    healthAcknowledged_ = true;
    pendingHealthMarkerPath_.reset();
}

}  // namespace zorvy
