#pragma once
// What the main window's views ask of the desktop directly, without the view model: the
// clipboard, links in assistant text, and the folder rows' file-manager actions. Main
// thread; every call returns at once (slow desktop work runs on a thread of its own).
//
// QML gets the instance installed with `WindowActions::setShared` (the application entry
// installs one over its DesktopServices), or, when none is installed, one that opens
// nothing and only records what it was asked (the tests read `requests`).
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <functional>

class QQmlEngine;
class QJSEngine;

namespace zorvy {

class DesktopServices;

class WindowActions : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // "<action> <argument>" for every request that reached the desktop, oldest first.
    Q_PROPERTY(QStringList requests READ requests NOTIFY requestsChanged)
public:
    // `desktop` is not owned and must outlive this object; null opens nothing.
    explicit WindowActions(DesktopServices* desktop, QObject* parent = nullptr);

    static WindowActions* create(QQmlEngine* engine, QJSEngine*);
    // Installs the instance QML uses (not owned). Before QML loads.
    static void setShared(WindowActions* actions);

    // Replaces the clipboard's content with `text` as plain text.
    Q_INVOKABLE void copyText(const QString& text);
    // Opens `link` when it is an http, https or mailto address; false (and nothing opened)
    // for any other.
    Q_INVOKABLE bool openLink(const QString& link);
    // Opens `link` in the browser when it is a valid https address with a host; false (and
    // nothing opened) for any other.
    Q_INVOKABLE bool openWebPage(const QString& link);
    // Opens a folder in the file manager.
    Q_INVOKABLE void openFolder(const QString& path);
    // Shows the file manager with the item at `path` selected.
    Q_INVOKABLE void showInFileManager(const QString& path);

    QStringList requests() const { return requests_; }

signals:
    void requestsChanged();

private:
    void record(const QString& request);
    void runDetached(std::function<void()> work);

    DesktopServices* desktop_;
    QStringList requests_;
};

}  // namespace zorvy
