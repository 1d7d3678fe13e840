#include "app/controls/PopupPalettes.h"

#include <QMetaObject>
#include <QSet>

namespace zorvy {

namespace {

void addPopups(const QList<QObject*>& objects, QSet<QObject*>& popups) {
    for (QObject* object : objects)
        if (object->inherits("QQuickPopup")) popups.insert(object);
}

void addPopupsOfItems(QQuickItem* item, QSet<QObject*>& popups) {
    addPopups(item->children(), popups);
    const QList<QQuickItem*> items = item->childItems();
    for (QQuickItem* child : items) addPopupsOfItems(child, popups);
}

// The popups of the window: those its QML declares (the window's descendants) and those of
// items whose owner is elsewhere (a view's delegates), found through the visual tree.
QSet<QObject*> popupsOf(QQuickWindow* window) {
    QSet<QObject*> popups;
    addPopups(window->findChildren<QObject*>(), popups);
    addPopupsOfItems(window->contentItem(), popups);
    return popups;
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
    const QSet<QObject*> popups = popupsOf(window_);
    for (QObject* popup : popups) {
        // An open popup follows its parent already.
        if (popup->property("visible").toBool()) continue;
        const QVariant parent = popup->property("parent");
        if (!parent.value<QQuickItem*>()) continue;
        popup->setProperty("parent", QVariant::fromValue(&spare_));
        popup->setProperty("parent", parent);
    }
}

}  // namespace zorvy
