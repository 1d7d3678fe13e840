#include "CompanionScene.h"

#include "interface/TavMeshes.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QSet>
#include <QVector3D>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>

namespace zorvy {
namespace {

// Which of the program's X windows the X server reports fully covered by other windows. Qt
// does not ask for these reports; the robot's clock asks for them on its window, and one
// filter of the X connection's events keeps the answer for every window. Where a compositing
// desktop draws each window apart, the server never reports a window covered.
class CoveredWindows : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT

public:
    static CoveredWindows& shared() {
        static CoveredWindows* windows = [] {
            auto* made = new CoveredWindows;
            QCoreApplication::instance()->installNativeEventFilter(made);
            return made;
        }();
        return *windows;
    }

    // Asks the X server to report when `window` is covered or uncovered (X only); until its
    // first report the window counts as uncovered (an earlier window may have had its id).
    void watch(QWindow* window) {
        // The X platform only (the offscreen one answers for X as well, without a connection).
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        if (!x11 || QGuiApplication::platformName() != QLatin1String("xcb") || !window->handle()) return;
        xcb_connection_t* connection = x11->connection();
        if (!connection) return;
        const auto id = xcb_window_t(window->winId());
        if (covered_.remove(id)) emit changed();
        xcb_get_window_attributes_reply_t* attributes =
            xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, id), nullptr);
        if (!attributes) return;
        const std::uint32_t mask = attributes->your_event_mask | XCB_EVENT_MASK_VISIBILITY_CHANGE;
        std::free(attributes);
        xcb_change_window_attributes(connection, id, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(connection);
    }
    bool covered(QWindow* window) const { return window->handle() && covered_.contains(window->winId()); }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t") return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7F) != XCB_VISIBILITY_NOTIFY) return false;
        const auto* visibility = static_cast<const xcb_visibility_notify_event_t*>(message);
        const bool now = visibility->state == XCB_VISIBILITY_FULLY_OBSCURED;
        if (now == covered_.contains(visibility->window)) return false;
        if (now)
            covered_.insert(visibility->window);
        else
            covered_.remove(visibility->window);
        emit changed();
        return false;
    }

signals:
    void changed();

private:
    QSet<WId> covered_;
};

}  // namespace

TavShape::TavShape(QQuick3DObject* parent) : QQuick3DGeometry(parent) { rebuild(); }

void TavShape::setKind(Kind kind) {
    if (kind_ == kind) return;
    kind_ = kind;
    rebuild();
}
void TavShape::setWidth(float value) { set(width_, value); }
void TavShape::setHeight(float value) { set(height_, value); }
void TavShape::setLength(float value) { set(length_, value); }
void TavShape::setRadius(float value) { set(radius_, value); }

void TavShape::set(float& field, float value) {
    if (field == value) return;
    field = value;
    rebuild();
}

void TavShape::rebuild() {
    TavMesh mesh;
    switch (kind_) {
    case Box: mesh = tavChamferedBox(width_, height_, length_, radius_); break;
    case Cylinder: mesh = tavCylinder(radius_, height_); break;
    case Sphere: mesh = tavSphere(radius_); break;
    case Capsule: mesh = tavCapsule(radius_, height_); break;
    }
    clear();
    QByteArray vertices(qsizetype(mesh.vertices.size() * sizeof(float)), Qt::Uninitialized);
    std::memcpy(vertices.data(), mesh.vertices.data(), size_t(vertices.size()));
    QByteArray indices(qsizetype(mesh.indices.size() * sizeof(std::uint32_t)), Qt::Uninitialized);
    std::memcpy(indices.data(), mesh.indices.data(), size_t(indices.size()));
    setStride(TavMesh::floatsPerVertex * int(sizeof(float)));
    setPrimitiveType(PrimitiveType::Triangles);
    addAttribute(Attribute::PositionSemantic, 0, Attribute::F32Type);
    addAttribute(Attribute::NormalSemantic, 3 * int(sizeof(float)), Attribute::F32Type);
    addAttribute(Attribute::IndexSemantic, 0, Attribute::U32Type);
    setVertexData(vertices);
    setIndexData(indices);
    setBounds(QVector3D(mesh.minimum[0], mesh.minimum[1], mesh.minimum[2]),
              QVector3D(mesh.maximum[0], mesh.maximum[1], mesh.maximum[2]));
    update();
    emit shapeChanged();
}

TavMotionClock::TavMotionClock(QObject* parent) : QObject(parent) {
    connect(&CoveredWindows::shared(), &CoveredWindows::changed, this, &TavMotionClock::updateRunning);
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &TavMotionClock::tick);
}

TavMotionClock::~TavMotionClock() {
    if (window_) window_->removeEventFilter(this);
    delete tracker_;
}

void TavMotionClock::setExcited(bool excited) {
    if (excited_ == excited) return;
    excited_ = excited;
    emit excitedChanged();
}

void TavMotionClock::setUnit(double unit) {
    if (unit_ == unit) return;
    unit_ = unit;
    emit poseChanged();
}

void TavMotionClock::setPixelsPerUnit(double pixels) {
    if (pixelsPerUnit_ == pixels) return;
    pixelsPerUnit_ = pixels;
    emit pixelsPerUnitChanged();
}

void TavMotionClock::setView(QQuickItem* view) {
    if (view_ == view) return;
    delete tracker_;
    view_ = view;
    if (view_) {
        // A plain item inside the view follows its window and visibility for it: a 3D view does
        // not announce a change of window itself.
        tracker_ = new QQuickItem;
        tracker_->setParent(view_);
        tracker_->setParentItem(view_);
        connect(tracker_, &QQuickItem::visibleChanged, this, &TavMotionClock::updateRunning);
        connect(tracker_, &QQuickItem::windowChanged, this, &TavMotionClock::watchWindow);
    }
    watchWindow(view_ ? view_->window() : nullptr);
    emit viewChanged();
}

void TavMotionClock::watchWindow(QQuickWindow* window) {
    if (window_ != window) {
        if (window_) {
            window_->removeEventFilter(this);
            disconnect(visibilityConnection_);
        }
        window_ = window;
        if (window_) {
            // Expose events say when the window starts or stops being drawn at all.
            window_->installEventFilter(this);
            if (window_->handle()) CoveredWindows::shared().watch(window_);
            visibilityConnection_ =
                connect(window_, &QWindow::visibilityChanged, this, &TavMotionClock::updateRunning);
        }
    }
    updateRunning();
}

bool TavMotionClock::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_ && event->type() == QEvent::Show) CoveredWindows::shared().watch(window_);
    if (watched == window_ && (event->type() == QEvent::Expose || event->type() == QEvent::Hide ||
                               event->type() == QEvent::Show))
        // After the window has handled the event, so that its exposure is the new one.
        QMetaObject::invokeMethod(this, &TavMotionClock::updateRunning, Qt::QueuedConnection);
    return QObject::eventFilter(watched, event);
}

void TavMotionClock::updateRunning() {
    const bool shown = complete_ && tracker_ && tracker_->isVisible() && window_ && window_->isVisible() &&
                       window_->isExposed() && window_->visibility() != QWindow::Minimized &&
                       window_->visibility() != QWindow::Hidden && !CoveredWindows::shared().covered(window_);
    if (shown == timer_.isActive()) return;
    if (shown) {
        elapsed_.start();
        scheduleNext();
    } else {
        timer_.stop();
    }
    emit runningChanged();
}

double TavMotionClock::framesPerSecond() const {
    const double pixelsPerSecond = motion_.speed(excited_) * pixelsPerUnit_;
    return std::clamp(pixelsPerSecond / pixelsPerFrame, minimumFramesPerSecond, maximumFramesPerSecond);
}

void TavMotionClock::scheduleNext() {
    // Whole milliseconds, rounded up: never more frames than the rate asks for.
    timer_.start(int(std::ceil(1000.0 / framesPerSecond())));
}

void TavMotionClock::tick() {
    // The time really elapsed since the last step, whenever the timer came.
    const double seconds = double(elapsed_.nsecsElapsed()) / 1e9;
    elapsed_.start();
    advance(seconds);
    scheduleNext();
}

double TavMotionClock::yawDegrees() const { return motion_.pose().pace.yaw * 180 / std::numbers::pi; }
double TavMotionClock::headYawDegrees() const { return motion_.pose().headYaw * 180 / std::numbers::pi; }

void TavMotionClock::advance(double seconds) {
    motion_.advance(seconds, excited_);
    emit poseChanged();
}

void TavMotionClock::componentComplete() {
    if (complete_) return;
    complete_ = true;
    motion_ = TavMotion(excited_);
    emit poseChanged();
    updateRunning();
}

}  // namespace zorvy

#include "CompanionScene.moc"
