#include "app/shell/QuickFilePanels.h"

#include <QDir>
#include <QFileInfo>
#include <QMetaMethod>
#include <QStandardPaths>
#include <QTimer>

namespace zorvy {

namespace {

// The first chosen path; none when the user cancelled; an empty path when the user confirmed
// a choice that names no local file.
std::optional<QString> firstPath(const QStringList& paths) {
    if (paths.isEmpty()) return std::nullopt;
    return paths.front();
}

// A chosen value as a local path: a file URL, a URL with no scheme or a plain text that is a
// path (Qt's own panels hand back a typed name without the scheme), resolved against
// `folder` when it is relative; empty for anything else.
QString localPath(const QVariant& value, const QUrl& folder) {
    const QUrl url = value.metaType().id() == QMetaType::QUrl ? value.toUrl() : QUrl(value.toString());
    QString path;
    if (url.isLocalFile()) {
        path = url.toLocalFile();
    } else if (url.scheme().isEmpty()) {
        path = url.path();
        if (path.isEmpty()) path = value.toString();
    } else {
        return {};
    }
    if (path.isEmpty()) return {};
    if (QDir::isRelativePath(path)) {
        if (!folder.isLocalFile()) return {};
        path = QDir(folder.toLocalFile()).filePath(path);
    }
    return QDir::cleanPath(path);
}

}  // namespace

QuickFilePanels::QuickFilePanels(QObject* parent) : QObject(parent) {}

// Requests still open are dropped unanswered: their owners go with the application.
QuickFilePanels::~QuickFilePanels() = default;

void QuickFilePanels::enqueue(std::function<void(QStringList)> done, QMetaMethod signal,
                              std::function<void(int)> handOver) {
    const int id = nextId_++;
    pending_.emplace(id, std::move(done));
    if (isSignalConnected(signal)) {
        handOver(id);
    } else if (hostExpected_) {
        waitingForHost_.push_back([handOver = std::move(handOver), id] { handOver(id); });
        if (!hostWanted_) {
            hostWanted_ = true;
            emit hostWantedChanged();
        }
    } else {
        QTimer::singleShot(0, this, [this, id] { answer(id, {}); });
        handOver(id);
    }
}

void QuickFilePanels::hostReady() {
    auto waiting = std::move(waitingForHost_);
    waitingForHost_.clear();
    for (auto& handOver : waiting) handOver();
}

void QuickFilePanels::chooseFolder(std::function<void(std::optional<QString>)> done) {
    enqueue([done = std::move(done)](QStringList paths) { done(firstPath(paths)); },
            QMetaMethod::fromSignal(&QuickFilePanels::folderRequested), [this](int id) { emit folderRequested(id); });
}

void QuickFilePanels::chooseImages(std::function<void(QStringList)> done) {
    enqueue(std::move(done), QMetaMethod::fromSignal(&QuickFilePanels::imagesRequested),
            [this](int id) { emit imagesRequested(id); });
}

void QuickFilePanels::chooseSaveLocation(const SavePanelRequest& request,
                                         std::function<void(std::optional<QString>)> done) {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QUrl proposed = QUrl::fromLocalFile(folder + QLatin1Char('/') + request.proposedFileName);
    enqueue([done = std::move(done)](QStringList paths) { done(firstPath(paths)); },
            QMetaMethod::fromSignal(&QuickFilePanels::saveRequested),
            [this, title = request.title, acceptLabel = request.acceptLabel, proposed,
             filters = request.nameFilters](int id) { emit saveRequested(id, title, acceptLabel, proposed, filters); });
}

QUrl QuickFilePanels::imagesFolder() const {
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (!pictures.isEmpty() && QFileInfo(pictures).isDir()) return QUrl::fromLocalFile(pictures);
    return QUrl::fromLocalFile(QDir::homePath());
}

void QuickFilePanels::answer(int id, const QVariantList& urls, const QUrl& folder) {
    auto it = pending_.find(id);
    if (it == pending_.end()) return;
    auto done = std::move(it->second);
    pending_.erase(it);
    QStringList paths;
    for (const auto& value : urls) {
        const QString path = localPath(value, folder);
        if (!path.isEmpty()) paths.push_back(path);
    }
    // A confirmed choice with no usable path is told apart from a cancel.
    if (paths.isEmpty() && !urls.isEmpty()) paths.push_back(QString());
    done(std::move(paths));
}

}  // namespace zorvy
