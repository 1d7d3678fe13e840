#pragma once
// The application's file panels: each request is handed, as a signal with a request id, to
// the QML host (FilePanelHost.qml, QtQuick.Dialogs) placed in the main window, which answers
// with `answer(id, urls)`. A window that makes its host with the first request says so with
// `expectHost()`: a request that finds no host then sets `hostWanted` and waits for
// `hostReady()`. With no host connected and none expected a request is cancelled. The
// callbacks run on the interface thread, once each, after the request returned.
// Interface thread.
#include "app/viewmodel/FilePanels.h"

#include <QObject>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <QMetaMethod>

#include <functional>
#include <map>
#include <vector>

namespace zorvy {

class QuickFilePanels : public QObject, public FilePanels {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application makes the file panels")
    // True: the dialogs go to the desktop's own chooser (Qt's platform theme brings one),
    // which takes several images in one choice; false: the program's own choosers, with
    // the image chooser of the host, which does too. Set before the host is made.
    Q_PROPERTY(bool desktopChooser READ desktopChooser CONSTANT)
    // Where the program's own image chooser opens: the user's pictures folder when it
    // exists, else the home folder.
    Q_PROPERTY(QUrl imagesFolder READ imagesFolder CONSTANT)
    // True from the first request that found no host while one is expected.
    Q_PROPERTY(bool hostWanted READ hostWanted NOTIFY hostWantedChanged)
public:
    explicit QuickFilePanels(QObject* parent = nullptr);
    ~QuickFilePanels() override;

    void chooseFolder(std::function<void(std::optional<QString>)> done) override;
    void chooseImages(std::function<void(QStringList)> done) override;
    void chooseSaveLocation(const SavePanelRequest& request, std::function<void(std::optional<QString>)> done) override;

    // The host's answer to request `id`: the chosen file URLs (urls or texts; a URL with no
    // scheme is a path, a relative one inside `folder`, the panel's folder), none when the
    // user cancelled. An unknown or answered id is ignored; non-file URLs are dropped, and a
    // confirmed choice of nothing usable comes back as one empty path.
    Q_INVOKABLE void answer(int id, const QVariantList& urls, const QUrl& folder = QUrl());
    // The window makes its host when `hostWanted` turns true.
    Q_INVOKABLE void expectHost() { hostExpected_ = true; }
    // The host is connected: the requests that waited for it are handed to it, in order.
    Q_INVOKABLE void hostReady();
    bool hostWanted() const { return hostWanted_; }

    bool desktopChooser() const { return desktopChooser_; }
    void setDesktopChooser(bool desktop) { desktopChooser_ = desktop; }
    QUrl imagesFolder() const;

    // Requests waiting for their answer.
    int pendingCount() const { return int(pending_.size()); }

signals:
    void hostWantedChanged();
    void folderRequested(int id);
    void imagesRequested(int id);
    // `proposedFile`: the proposed name in the user's documents folder.
    void saveRequested(int id, const QString& title, const QString& acceptLabel, const QUrl& proposedFile,
                       const QStringList& nameFilters);

private:
    // Registers `done` under a new id and hands the request to the host with `handOver`: at
    // once when `signal` has a host, once the host is ready when one is expected, else the
    // request is cancelled (later).
    void enqueue(std::function<void(QStringList)> done, QMetaMethod signal, std::function<void(int)> handOver);

    bool desktopChooser_ = false;
    bool hostExpected_ = false;
    bool hostWanted_ = false;
    std::vector<std::function<void()>> waitingForHost_;
    int nextId_ = 1;
    std::map<int, std::function<void(QStringList)>> pending_;
};

}  // namespace zorvy
