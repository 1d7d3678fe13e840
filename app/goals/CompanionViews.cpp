#include "app/goals/CompanionViews.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtGlobal>

#include <limits>
#include <memory>

#include <dlfcn.h>

namespace zorvy {

CompanionViews::~CompanionViews() { release(nullptr, std::numeric_limits<std::uint64_t>::max()); }

QUrl CompanionViews::robot() const {
    // Opened once and kept: its QML module registers itself as it loads.
    static const bool opened = [] {
        if (::dlopen(ZORVY_COMPANION_LIBRARY, RTLD_NOW | RTLD_LOCAL)) return true;
        qWarning("Zorvy AI: the goal coach's robot is not available: %s", ::dlerror());
        return false;
    }();
    return opened ? QUrl(QStringLiteral("qrc:/qt/qml/Zorvy/Companion/TavBotView.qml")) : QUrl();
}

QQuickItem* CompanionViews::createRobot(QQuickItem* area, const QVariantMap& properties) {
    QQmlEngine* engine = area ? qmlEngine(area) : nullptr;
    const QUrl address = robot();
    if (!engine || address.isEmpty()) return nullptr;
    QQmlComponent component(engine, address);
    QObject* made = component.createWithInitialProperties(properties, qmlContext(area));
    auto* view = qobject_cast<QQuickItem*>(made);
    if (!view) {
        qWarning("Zorvy AI: the goal coach's robot could not be made: %s", qPrintable(component.errorString()));
        delete made;
        return nullptr;
    }
    QQmlEngine::setObjectOwnership(view, QQmlEngine::CppOwnership);
    view->setParent(this);
    view->setParentItem(area);
    QQmlProperty(view, QStringLiteral("anchors.fill")).write(QVariant::fromValue(area));
    // The window it is drawn in, kept for the moment its area takes it out of it.
    auto shownIn = std::make_shared<QPointer<QQuickWindow>>(view->window());
    connect(view, &QQuickItem::windowChanged, this, [shownIn](QQuickWindow* window) {
        if (window) *shownIn = window;
    });
    connect(view, &QQuickItem::parentChanged, this, [this, view, shownIn](QQuickItem* parent) {
        if (!parent) retire(view, shownIn->data());
    });
    return view;
}

void CompanionViews::retire(QQuickItem* view, QQuickWindow* window) {
    view->disconnect(this);
    view->setVisible(false);
    if (!window || !window->isVisible()) {
        view->deleteLater();  // not here: its area is still taking it out
        return;
    }
    const std::uint64_t number = retirements_.load() + 1;
    retired_.append({view, window, number});
    retirements_.store(number);
    watch(window);
    window->update();
}

void CompanionViews::watch(QQuickWindow* window) {
    const QObject* key = window;
    if (watched_.contains(key)) return;
    watched_.insert(key);
    const QPointer<CompanionViews> self(this);
    // On the render thread, with the interface thread waiting: the views retired so far are
    // out of the frame just synchronised.
    connect(window, &QQuickWindow::afterSynchronizing, this, [self, key, this] {
        const std::uint64_t upTo = retirements_.load();
        QMetaObject::invokeMethod(this, [self, key, upTo] {
            if (self) self->release(key, upTo);
        }, Qt::QueuedConnection);
    }, Qt::DirectConnection);
    // Also told by a window being destroyed, its own part already gone: only its address is
    // used.
    connect(window, &QQuickWindow::visibleChanged, this, [this, key](bool visible) {
        if (!visible) release(key, std::numeric_limits<std::uint64_t>::max());
    });
    connect(window, &QObject::destroyed, this, [this, key] {
        watched_.remove(key);
        release(key, std::numeric_limits<std::uint64_t>::max());
    });
}

void CompanionViews::release(const QObject* window, std::uint64_t upTo) {
    QList<QPointer<QQuickItem>> going;
    for (auto it = retired_.begin(); it != retired_.end();) {
        const bool ofWindow = !window || it->window == window || !it->window;
        if (ofWindow && it->number <= upTo) {
            going.append(it->view);
            it = retired_.erase(it);
        } else {
            ++it;
        }
    }
    for (const auto& view : going) delete view.data();
}

}  // namespace zorvy
