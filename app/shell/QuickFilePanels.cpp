#include "app/shell/QuickFilePanels.h"

#include <QDir>
#include <QFileInfo>
#include <QMetaMethod>
#include <QStandardPaths>
#include <QTimer>

namespace zorvy {

namespace {

std::optional<QString> firstPath(const QStringList& paths) {
    if (paths.isEmpty()) return std::nullopt;
    return paths.front();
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

void QuickFilePanels::answer(int id, const QVariantList& urls) {
    auto it = pending_.find(id);
    if (it == pending_.end()) return;
    auto done = std::move(it->second);
    pending_.erase(it);
    QStringList paths;
    for (const auto& value : urls) {
        const QUrl url = value.toUrl();
        if (url.isLocalFile()) paths.push_back(url.toLocalFile());
    }
    done(std::move(paths));
}

}  // namespace zorvy
