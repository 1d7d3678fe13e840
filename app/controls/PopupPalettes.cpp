#include "app/controls/PopupPalettes.h"

#include <QMetaObject>
#include <QSet>

namespace zorvy {

namespace {

// The popups of the window: those declared in its QML (the window's children) and those
// inside items made later (loaders, views' delegates), found through the visual tree.
void collectPopups(QObject* object, QSet<QObject*>& popups) {
    const QList<QObject*> children = object->findChildren<QObject*>();
    for (QObject* child : children)
        if (child->inherits("QQuickPopup")) popups.insert(child);
}

void collectFromItems(QQuickItem* item, QSet<QObject*>& popups) {
    const QList<QObject*> children = item->children();
    for (QObject* child : children)
        if (child->inherits("QQuickPopup")) popups.insert(child);
    const QList<QQuickItem*> items = item->childItems();
    for (QQuickItem* child : items) collectFromItems(child, popups);
}

}  // namespace

PopupPalettes::PopupPalettes(QObject* parent) : QObject(parent) {}

void PopupPalettes::setWindow(QQuickWindow* window) {
    if (window_ == window) return;
    if (window_) disconnect(window_, nullptr, this, nullptr);
    window_ = window;
    if (window_) connect(window_, &QQuickWindow::paletteChanged, this, &PopupPalettes::schedule);
    emit windowChanged();
}

void PopupPalettes::schedule() {
    if (scheduled_) return;
    scheduled_ = true;
    QMetaObject::invokeMethod(this, &PopupPalettes::refresh, Qt::QueuedConnection);
}

void PopupPalettes::refresh() {
    scheduled_ = false;
    if (!window_) return;
    QSet<QObject*> popups;
    collectPopups(window_, popups);
    collectFromItems(window_->contentItem(), popups);
    for (QObject* popup : std::as_const(popups)) {
        // An open popup follows its parent already.
        if (popup->property("visible").toBool()) continue;
        const QVariant parent = popup->property("parent");
        if (!parent.value<QQuickItem*>()) continue;
        popup->setProperty("parent", QVariant::fromValue(&spare_));
        popup->setProperty("parent", parent);
    }
}

}  // namespace zorvy
