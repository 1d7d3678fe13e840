// Work folders, attached images, the file cards' reveal and save, installing the
// application into ~/Applications and launch at login.
//
// The copies of "save as" and of the installation run as journalled changes of the backup
// store on a worker thread (the journal's lock may be held by a turn's file change for as
// long as that takes); their outcome is posted back to the interface thread.
#include "app/viewmodel/ChatViewModel.h"
#include "app/viewmodel/SaveFailureText.h"

#include "app/desktop/ApplicationBundle.h"
#include "app/desktop/DesktopServices.h"
#include "app/desktop/LaunchAtLogin.h"
#include "app/desktop/UiText.h"
#include "interface/RuntimeTexts.h"
#include "runtime/NativeAgentRuntime.h"
#include "files/FileActionMutations.h"
#include "files/FileBackupStore.h"
#include "files/FolderGrantsSnapshot.h"
#include "files/ManagedFileLibrary.h"
#include "update_support/UpdatePaths.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <filesystem>
#include <future>

namespace zorvy {
namespace {

namespace fs = std::filesystem;
using update::UpdatePaths::standardized;

fs::path localFsPath(const QString& path) { return fs::path(path.toStdString()); }
QString fsPathText(const fs::path& path) { return QString::fromStdString(path.string()); }

// The copy step of "save as" and of the installation: whatever is at `destination` is
// removed, then `source` (a file, or a folder with everything in it, links kept as links)
// is copied there.
void copyReplacing(const fs::path& source, const fs::path& destination) {
    std::error_code ec;
    if (fs::symlink_status(destination, ec).type() != fs::file_type::not_found) fs::remove_all(destination);
    fs::copy(source, destination, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
}

// `path` exists (a link is followed).
bool existsAt(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

}  // namespace

// ---- Work folders

QString ChatViewModel::managedFilesFolder() const {
    return QString::fromStdString(files::ManagedFileLibrary::directory(*environment_).string());
}

void ChatViewModel::refreshGrantedFolders() {
    task([this] { refreshGrantedFoldersAsync(); });
}

void ChatViewModel::refreshGrantedFoldersAsync() { refreshGrantedFoldersAsync({}); }

void ChatViewModel::refreshGrantedFoldersAsync(std::function<void()> then) {
    await(
        runtime_->grantedFolders(),
        [this, then](std::vector<std::string> folders) {
            QStringList granted;
            for (const auto& folder : folders) granted.append(QString::fromStdString(folder));
            setGrantedFolders(granted);
            const QString managed = managedFilesFolder();
            if (!activeWorkFolder() || (*activeWorkFolder() != managed && !granted.contains(*activeWorkFolder())))
                setActiveWorkFolder(managed);
            if (then) then();
        },
        [this, then](const RuntimeFailure& failure) {
            setStatus(failure.description);
            if (then) then();
        });
}

void ChatViewModel::chooseWorkFolder() {
    filePanels().chooseFolder([this](std::optional<QString> chosen) {
        if (!chosen) return;
        if (chosen->isEmpty()) {
            setStatus(uiText(kUnusableChoice));
            return;
        }
        // The grant is stored with links resolved; the active folder takes that same text,
        // so the next repair finds it among the grants.
        std::error_code ec;
        const fs::path picked = localFsPath(*chosen);
        fs::path resolved = fs::canonical(picked.lexically_normal(), ec);
        if (ec) resolved = picked;
        task([this, resolved] {
            await(
                runtime_->grantFolder(resolved),
                [this, resolved] {
                    refreshGrantedFoldersAsync([this, resolved] {
                        setActiveWorkFolder(fsPathText(resolved));
                        setStatus(uiText("Work folder allowed"));
                    });
                },
                [this](const RuntimeFailure& failure) {
                    setStatus(qtText(shownRuntimeText(stdText(failure.description))));
                });
        });
    });
}

void ChatViewModel::revokeWorkFolder(const QString& path) {
    task([this, path] {
        await(
            runtime_->revokeFolder(path.toStdString()),
            [this, path] {
                refreshGrantedFoldersAsync([this, path] {
                    if (activeWorkFolder() == path) setActiveWorkFolder(managedFilesFolder());
                });
            },
            [this](const RuntimeFailure& failure) { setStatus(failure.description); });
    });
}

void ChatViewModel::selectWorkFolder(const QString& path) {
    // The active folder becomes the turn's workspace, whose listing enters the prompt: only
    // the managed folder and granted folders may be chosen.
    if (path != managedFilesFolder() && !grantedFolders().contains(path)) return;
    setActiveWorkFolder(path);
    setStatus(uiTextFormat("Working in %@.", {fsPathText(localFsPath(path).filename())}));
}

// ---- Images

void ChatViewModel::chooseImages() {
    filePanels().chooseImages([this](QStringList paths) {
        if (paths.isEmpty()) return;
        paths.removeAll(QString());
        if (paths.isEmpty()) {
            setStatus(uiText(kUnusableChoice));
            return;
        }
        setSelectedImages(paths.mid(0, 3));
    });
}

void ChatViewModel::removeSelectedImage(const QString& path) {
    QStringList kept = selectedImages();
    kept.removeAll(path);
    setSelectedImages(kept);
}

// ---- Files of a turn

void ChatViewModel::revealFile(const QString& path) {
    const fs::path item = standardized(localFsPath(path));
    if (!existsAt(item)) {
        setStatus(uiText("That file is no longer available."));
        return;
    }
    desktop()->revealInFileManager(fsPathText(item));
}

std::int64_t ChatViewModel::journalUserId() const { return account() ? account()->id : 1; }

void ChatViewModel::runJournalledCopy(std::string operation, fs::path source, fs::path destination,
                                      std::function<void()> onDone, std::function<void(QString)> onFailure) {
    const std::int64_t userId = journalUserId();
    // Its crash recovery stays inside the folders granted now, as the file tool's does.
    const Environment* environment = environment_;
    auto copy = std::async(std::launch::async, [environment, granted = runtime_->grantedFolders(), userId, operation,
                                                source, destination]() mutable {
        const files::FolderGrantsSnapshot grants(granted.get(), userId, *environment);
        files::FileBackupStore journal = files::FileActionMutations::guardedJournal(grants.grants());
        journal.perform(userId, operation, {destination}, [&] { copyReplacing(source, destination); });
    });
    await(
        std::move(copy), [onDone] { onDone(); },
        [onFailure, destination](const RuntimeFailure& failure) { onFailure(shownSaveFailureText(failure, destination)); });
}

void ChatViewModel::saveFileAs(const QString& path) {
    const fs::path source = standardized(localFsPath(path));
    if (!existsAt(source)) {
        setStatus(uiText("That file is no longer available."));
        return;
    }
    SavePanelRequest request;
    request.title = QStringLiteral("Save a copy");
    request.acceptLabel = QStringLiteral("Save");
    request.proposedFileName = fsPathText(source.filename());
    const QString extension = QFileInfo(request.proposedFileName).suffix();
    if (!extension.isEmpty())
        request.nameFilters = {QStringLiteral("%1 (*.%2)").arg(extension.toUpper(), extension)};
    filePanels().chooseSaveLocation(request, [this, source](std::optional<QString> chosen) {
        if (!chosen) return;
        if (chosen->isEmpty()) {
            setStatus(uiText(kUnusableChoice));
            return;
        }
        const fs::path destination = standardized(localFsPath(*chosen));
        // The same file under another name (a link on the way) counts as the source too:
        // removing the destination would remove the source.
        std::error_code ec;
        if (destination == source || fs::equivalent(destination, source, ec)) {
            setStatus(uiText("The file is already saved there."));
            return;
        }
        runJournalledCopy(
            "save_artifact_as", source, destination,
            [this, destination] {
                setStatus(uiTextFormat("Saved %@.", {fsPathText(destination.filename())}));
                desktop()->revealInFileManager(fsPathText(destination));
            },
            [this](const QString& error) { setStatus(error); });
    });
}

// ---- The application

QString ChatViewModel::applicationExecutable() const {
    return applicationExecutable_.isEmpty() ? QCoreApplication::applicationFilePath() : applicationExecutable_;
}

void ChatViewModel::installApplication() {
    const auto source = ApplicationBundle::containing(localFsPath(applicationExecutable()));
    if (!source) {
        setApplicationInstallStatus(uiText("This copy is not an installable app. Make one with scripts/bundle --install, which also installs it."));
        return;
    }
    if (source->parent_path() == fs::path(ApplicationBundle::systemApplicationsFolder)) {
        setApplicationInstallStatus(uiText("Already installed in Applications."));
        return;
    }
    const fs::path folder = standardized(environment_->homeDirectory() / "Applications");
    try {
        fs::create_directories(folder);
    } catch (const std::exception& error) {
        setApplicationInstallStatus(QString::fromUtf8(error.what()));
        return;
    }
    const fs::path destination = folder / ApplicationBundle::installedName;
    auto installed = [this, destination] {
        setApplicationInstallStatus(uiText("Installed in ~/Applications."));
        desktop()->revealInFileManager(fsPathText(destination));
    };
    // Already running from there (also through a link): nothing to copy.
    std::error_code ec;
    if (destination == *source || fs::equivalent(destination, *source, ec)) {
        installed();
        return;
    }
    runJournalledCopy("install_application", *source, destination, installed,
                      [this](const QString& error) { setApplicationInstallStatus(error); });
}

bool ChatViewModel::systemLaunchAtLogin() const { return LaunchAtLogin::isEnabled(*environment_); }

void ChatViewModel::setLaunchAtLogin(bool enabled) {
    QString error;
    try {
        if (enabled) {
            LaunchAtLogin::enable(*environment_, ApplicationBundle::launchProgram(localFsPath(applicationExecutable())));
        } else {
            LaunchAtLogin::disable(*environment_);
        }
    } catch (const std::exception& failure) {
        error = QString::fromUtf8(failure.what());
    }
    // The switch follows what the desktop will do, not what was asked.
    setLaunchAtLoginState(systemLaunchAtLogin());
    if (!error.isEmpty()) {
        setApplicationInstallStatus(error);
    } else {
        setApplicationInstallStatus(uiText(launchAtLogin() ? "Launch at Login enabled." : "Launch at Login disabled."));
    }
}

}  // namespace zorvy
