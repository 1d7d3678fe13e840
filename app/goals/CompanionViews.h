#pragma once
// Where the goals companion's robot view is (TavBotView.qml of the QML module Zorvy.Companion),
// and the making of each robot view. The robot's module and its scene parts
// (app/goals/companion/CompanionScene.h) are their own library (libzorvy_companion.so) over Qt
// Quick 3D, opened before the first view is made, so neither Qt Quick 3D nor its shader tools
// are loaded before the first robot. Programs find the library through their library search
// path (the bundle's Frameworks folder); tests link it.
//
// A robot view is this object's, not its area's. Qt Quick 3D 6.4 frees a view's materials on
// the interface thread the moment the view is deleted, while the render thread may still be
// drawing the frame that holds them; so a view whose area goes leaves the window at once and
// is deleted only after the window has synchronised a frame without it (at once when the
// window is gone or hidden). Main thread; the window's render thread only reports its
// synchronisations.
//
// A second after robot views were deleted, the heap's free pages are given back to the system
// (on a pool thread): the allocator would otherwise keep what the robots' render threads
// freed, and the program's resident memory would stay ≈55 MiB (a fifth) higher after the
// goals screens and the wizard went than before they first came.
#include <QSet>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QTimer>
#include <QUrl>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <atomic>
#include <cstdint>

#define ZORVY_COMPANION_LIBRARY "libzorvy_companion.so"

class QQuickWindow;

namespace zorvy {

class CompanionViews : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QUrl robot READ robot CONSTANT)
public:
    explicit CompanionViews(QObject* parent = nullptr);
    ~CompanionViews() override;

    // The robot view's address, after its library is open; empty (and a warning) when the
    // library cannot be opened.
    QUrl robot() const;

    // A new robot view filling `area`, made with `properties`; null (and a warning) when it
    // cannot be made. It goes when `area` goes, as told above.
    Q_INVOKABLE QQuickItem* createRobot(QQuickItem* area, const QVariantMap& properties);

    // Robot views whose area went and that are not deleted yet (tests).
    int retiredCount() const { return int(retired_.size()); }
    // How many times this process gave its heap's free pages back after robot views went
    // (tests and the bench).
    static int heapTrims();

private:
    struct Retired {
        QPointer<QQuickItem> view;
        // As a plain object: the window may be told of while it is half destroyed.
        QPointer<QObject> window;
        std::uint64_t number;  // its place in the order of retirements
    };
    void retire(QQuickItem* view, QQuickWindow* window);
    // Deletes the retired views of `window` (all when null) numbered up to `upTo`.
    void release(const QObject* window, std::uint64_t upTo);
    void watch(QQuickWindow* window);

    QList<Retired> retired_;
    QSet<const QObject*> watched_;
    // The last retirement's number, read on the render thread while the interface thread
    // waits for the synchronisation.
    std::atomic<std::uint64_t> retirements_{0};
    QTimer giveBack_;
};

}  // namespace zorvy
