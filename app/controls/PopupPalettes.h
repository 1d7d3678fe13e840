#pragma once
// Keeps the popups of a plain `Window` (menus, dialogs, drawers, combo box lists) in the
// window's palette when it changes, as ApplicationWindow does for its own. A popup takes its
// palette from its parent item when it is made and while it is open; one that is closed
// when the palette changes (the appearance turning dark, say) would otherwise keep the old
// colours. Its own palette roles stay as they are. Main thread.
//
//     Window { id: window; palette.window: Theme.chat; PopupPalettes { window: window } }
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqmlregistration.h>

namespace zorvy {

class PopupPalettes : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickWindow* window READ window WRITE setWindow NOTIFY windowChanged)
public:
    explicit PopupPalettes(QObject* parent = nullptr);

    QQuickWindow* window() const { return window_; }
    void setWindow(QQuickWindow* window);

signals:
    void windowChanged();

private:
    // The window's palette changes role by role: that is gathered into one pass on the next
    // turn of the event loop.
    void schedule();
    // Has every closed popup of the window take its palette again from its parent item.
    void refresh();

    QPointer<QQuickWindow> window_;
    // A parent outside every scene, held for a moment: a popup takes its palette again when
    // its parent item changes.
    QQuickItem spare_;
    bool scheduled_ = false;
};

}  // namespace zorvy
