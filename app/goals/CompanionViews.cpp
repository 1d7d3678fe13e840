#include "app/goals/CompanionViews.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QThreadPool>
#include <QtGlobal>

#include <limits>
#include <memory>

#include <dlfcn.h>
#include <malloc.h>

namespace zorvy {

namespace {

// After the last of a burst of robot views went: time for their windows' render threads to
// free what drew them.
constexpr int kGiveBackDelayMs = 1000;

std::atomic<int> heapTrimsDone{0};

}  // namespace

CompanionViews::CompanionViews(QObject* parent) : QObject(parent) {
    giveBack_.setSingleShot(true);
    giveBack_.setInterval(kGiveBackDelayMs);
    connect(&giveBack_, &QTimer::timeout, this, [] {
        QThreadPool::globalInstance()->start([] {
            ::malloc_trim(0);
            heapTrimsDone.fetch_add(1);
        });
    });
}

int CompanionViews::heapTrims() { return heapTrimsDone.load(); }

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
    // The window it is drawn in, kept for the moment its area takes it out of it. Told by the
    // area: a 3D view does not tell of its own window changes, and pages are often made before
    // they join the window.
    auto shownIn = std::make_shared<QPointer<QQuickWindow>>(area->window());
    connect(area, &QQuickItem::windowChanged, view, [shownIn](QQuickWindow* window) {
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
        giveBack_.start();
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
    if (!going.isEmpty()) giveBack_.start();
}

}  // namespace zorvy
