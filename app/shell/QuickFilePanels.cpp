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

int QuickFilePanels::enqueue(std::function<void(QStringList)> done, bool hosted) {
    const int id = nextId_++;
    pending_.emplace(id, std::move(done));
    if (!hosted) QTimer::singleShot(0, this, [this, id] { answer(id, {}); });
    return id;
}

void QuickFilePanels::chooseFolder(std::function<void(std::optional<QString>)> done) {
    const int id = enqueue([done = std::move(done)](QStringList paths) { done(firstPath(paths)); },
                           isSignalConnected(QMetaMethod::fromSignal(&QuickFilePanels::folderRequested)));
    emit folderRequested(id);
}

void QuickFilePanels::chooseImages(std::function<void(QStringList)> done) {
    const int id = enqueue(std::move(done), isSignalConnected(QMetaMethod::fromSignal(&QuickFilePanels::imagesRequested)));
    emit imagesRequested(id);
}

void QuickFilePanels::chooseSaveLocation(const SavePanelRequest& request,
                                         std::function<void(std::optional<QString>)> done) {
    const int id = enqueue([done = std::move(done)](QStringList paths) { done(firstPath(paths)); },
                           isSignalConnected(QMetaMethod::fromSignal(&QuickFilePanels::saveRequested)));
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    emit saveRequested(id, request.title, request.acceptLabel,
                       QUrl::fromLocalFile(folder + QLatin1Char('/') + request.proposedFileName), request.nameFilters);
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
