#include "app/shell/ControlReport.h"

#include "common/Environment.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSaveFile>

namespace zorvy {

namespace {

constexpr int kLongestText = 200;

// Walks `item` and its visual descendants; `window` is the window's rectangle, `shown` the
// part of it the item's clipping ancestors leave visible, `opacity` the ancestors' combined
// opacity.
// Whether the keyboard is on `item` or on an item inside it.
bool holdsTheKeyboard(const QQuickItem* item) {
    const QQuickItem* focus = item->window() ? item->window()->activeFocusItem() : nullptr;
    return focus && (focus == item || item->isAncestorOf(focus));
}

void collect(QQuickItem* item, const QRectF& window, QRectF shown, qreal opacity, QJsonArray& controls) {
    if (!item->isVisible()) return;
    opacity *= item->opacity();
    if (opacity < 0.01) return;
    const QRectF rect = item->mapRectToScene(item->boundingRect());
    const QRectF showing = rect.intersected(shown);
    if (!item->objectName().isEmpty() && !showing.isEmpty()) {
        QJsonObject control{{QStringLiteral("name"), item->objectName()},
                            {QStringLiteral("x"), qRound(showing.x())},
                            {QStringLiteral("y"), qRound(showing.y())},
                            {QStringLiteral("width"), qRound(showing.width())},
                            {QStringLiteral("height"), qRound(showing.height())},
                            {QStringLiteral("enabled"), item->isEnabled()},
                            {QStringLiteral("focused"), holdsTheKeyboard(item)}};
        for (const char* name : {"hovered", "checked", "highlighted"}) {
            const QVariant value = item->property(name);
            if (value.isValid() && value.typeId() == QMetaType::Bool)
                control.insert(QString::fromLatin1(name), value.toBool());
        }
        const QVariant text = item->property("text");
        if (text.isValid() && text.typeId() == QMetaType::QString && text.toString().size() <= kLongestText)
            control.insert(QStringLiteral("text"), text.toString());
        controls.append(control);
    }
    // A popup (menu, dialog) the item declares is reported by its own name while it is
    // open, as the frame its background is drawn in.
    for (QObject* child : item->children()) {
        if (qobject_cast<QQuickItem*>(child) || child->objectName().isEmpty()) continue;
        const QVariant opened = child->property("opened");
        if (opened.typeId() != QMetaType::Bool || !opened.toBool()) continue;
        auto* background = qvariant_cast<QQuickItem*>(child->property("background"));
        QQuickItem* frame = background ? background->parentItem() : nullptr;
        if (!frame || !frame->isVisible()) continue;
        const QRectF popup = frame->mapRectToScene(frame->boundingRect()).intersected(window);
        if (popup.isEmpty()) continue;
        controls.append(QJsonObject{{QStringLiteral("name"), child->objectName()},
                                    {QStringLiteral("x"), qRound(popup.x())},
                                    {QStringLiteral("y"), qRound(popup.y())},
                                    {QStringLiteral("width"), qRound(popup.width())},
                                    {QStringLiteral("height"), qRound(popup.height())},
                                    {QStringLiteral("enabled"), true}});
    }
    if (item->clip()) shown = showing;
    // A web view's items are the web engine's own (built without run-time type information)
    // and hold no control of the program.
    if (shown.isEmpty() || item->inherits("QQuickWebEngineView")) return;
    for (QQuickItem* child : item->childItems()) collect(child, window, shown, opacity, controls);
}

}  // namespace

std::unique_ptr<ControlReport> ControlReport::fromEnvironment(const Environment& environment) {
    const auto file = environment.variable("ZORVY_CONTROL_REPORT");
    if (!file || file->empty()) return nullptr;
    return std::make_unique<ControlReport>(QString::fromStdString(*file));
}

ControlReport::ControlReport(QString file, int intervalMs) : file_(std::move(file)) {
    timer_.setInterval(intervalMs);
    connect(&timer_, &QTimer::timeout, this, &ControlReport::refresh);
    timer_.start();
    QTimer::singleShot(0, this, &ControlReport::refresh);
}

QJsonObject ControlReport::snapshot() const {
    QJsonArray windows;
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        auto* quick = qobject_cast<QQuickWindow*>(window);
        if (!quick || !quick->isVisible()) continue;
        QJsonArray controls;
        const QRectF whole(0, 0, quick->width(), quick->height());
        collect(quick->contentItem(), whole, whole, 1.0, controls);
        windows.append(QJsonObject{{QStringLiteral("id"), QString::number(quick->winId())},
                                   {QStringLiteral("title"), quick->title()},
                                   {QStringLiteral("width"), quick->width()},
                                   {QStringLiteral("height"), quick->height()},
                                   {QStringLiteral("controls"), controls}});
    }
    return QJsonObject{{QStringLiteral("sequence"), sequence_}, {QStringLiteral("windows"), windows}};
}

void ControlReport::refresh() {
    QJsonObject report = snapshot();
    report.remove(QStringLiteral("sequence"));
    const QByteArray state = QJsonDocument(report).toJson(QJsonDocument::Compact);
    if (state == last_) return;
    report.insert(QStringLiteral("sequence"), sequence_ + 1);
    QSaveFile out(file_);
    if (!out.open(QIODevice::WriteOnly)) return;
    out.write(QJsonDocument(report).toJson(QJsonDocument::Compact));
    if (!out.commit()) return;
    last_ = state;
    ++sequence_;
}

}  // namespace zorvy
