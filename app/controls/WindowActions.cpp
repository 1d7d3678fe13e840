#include "app/controls/WindowActions.h"

#include "app/desktop/DesktopServices.h"
#include "common/MarkdownInline.h"

#include <QClipboard>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlEngine>
#include <QThread>

namespace zorvy {
namespace {

QPointer<WindowActions> sharedActions;

// xdg-open with one argument, never through a shell.
void startOpener(const QString& argument) {
    QProcess::startDetached(QStringLiteral("xdg-open"), {argument});
}

}  // namespace

WindowActions::WindowActions(DesktopServices* desktop, QObject* parent) : QObject(parent), desktop_(desktop) {}

WindowActions* WindowActions::create(QQmlEngine* engine, QJSEngine*) {
    if (sharedActions) {
        QQmlEngine::setObjectOwnership(sharedActions, QQmlEngine::CppOwnership);
        return sharedActions;
    }
    return new WindowActions(nullptr, engine);
}

void WindowActions::setShared(WindowActions* actions) { sharedActions = actions; }

void WindowActions::record(const QString& request) {
    requests_.push_back(request);
    emit requestsChanged();
}

void WindowActions::runDetached(std::function<void()> work) {
    QThread* thread = QThread::create(std::move(work));
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
}

void WindowActions::copyText(const QString& text) {
    if (QClipboard* clipboard = QGuiApplication::clipboard()) {
        clipboard->clear();
        clipboard->setText(text);
    }
    record(QStringLiteral("copy ") + text);
}

bool WindowActions::openLink(const QString& link) {
    if (!MarkdownInline::isOpenableLink(link.toStdString())) return false;
    const QUrl url(link, QUrl::StrictMode);
    if (!url.isValid()) return false;
    record(QStringLiteral("link ") + link);
    if (!desktop_) return true;
    if (url.scheme().compare(QLatin1String("mailto"), Qt::CaseInsensitive) == 0) {
        startOpener(url.toString(QUrl::FullyEncoded));
    } else {
        DesktopServices* desktop = desktop_;
        runDetached([desktop, url] { desktop->openInBrowser(url); });
    }
    return true;
}

bool WindowActions::openWebPage(const QString& link) {
    const QUrl url(link, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty()) return false;
    record(QStringLiteral("link ") + link);
    if (!desktop_) return true;
    DesktopServices* desktop = desktop_;
    runDetached([desktop, url] { desktop->openInBrowser(url); });
    return true;
}

void WindowActions::openFolder(const QString& path) {
    record(QStringLiteral("open ") + path);
    if (desktop_) startOpener(QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded));
}

void WindowActions::showInFileManager(const QString& path) {
    record(QStringLiteral("show ") + path);
    if (!desktop_) return;
    const QString uri = QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
                                                       QStringLiteral("/org/freedesktop/FileManager1"),
                                                       QStringLiteral("org.freedesktop.FileManager1"),
                                                       QStringLiteral("ShowItems"));
    call << QStringList{uri} << QString();
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, 5000), this);
    const QString parent = QFileInfo(path).absolutePath();
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [watcher, parent] {
        // Without a file manager on the bus, the folder that holds the item opens instead.
        if (watcher->isError()) startOpener(QUrl::fromLocalFile(parent).toString(QUrl::FullyEncoded));
        watcher->deleteLater();
    });
}

}  // namespace zorvy
