#pragma once
// What the tests of the sign-in, model loading and first-model views share: the chat view
// model of ChatViewModelFixture (real runtime, scripted engine and website, temporary data
// home) on a fake environment whose physical memory the test chooses, and one of the
// module's views shown over it in a window of its own. Interface thread.
#include "ChatViewModelFixture.h"
#include "QtTestSupport.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QtTest>

#include <cstdint>
#include <functional>

namespace zorvy::qttest {

inline constexpr std::uint64_t GiB = 1'073'741'824ull;

// Every item of `objectName` in the item tree below `item` (itself included), depth first.
inline QList<QQuickItem*> itemsBelow(QQuickItem* item, const char* objectName) {
    QList<QQuickItem*> found;
    if (!item) return found;
    if (item->objectName() == QLatin1String(objectName)) found.push_back(item);
    for (QQuickItem* child : item->childItems()) found += itemsBelow(child, objectName);
    return found;
}
// The first of them, or null.
inline QQuickItem* itemBelow(QQuickItem* item, const char* objectName) {
    const auto found = itemsBelow(item, objectName);
    return found.isEmpty() ? nullptr : found.front();
}
// True when `item` and every item above it are visible.
inline bool shown(const QQuickItem* item) { return item && item->isVisible(); }

class OnboardingScreen {
public:
    // `view` is the file name of a view of the module ("LoginView"); `prepare` (when given)
    // scripts the fixture's environment, website and data home before the view model starts.
    OnboardingScreen(const QString& view, std::uint64_t physicalMemory, QSize size = {900, 720},
                     const std::function<void(ChatViewModelFixture&)>& prepare = {}) {
        fixture_.env.setPhysicalMemory(physicalMemory);
        if (prepare) prepare(fixture_);
        fixture_.start();
        prepareEngine(*window_.engine());
        window_.setInitialProperties({{"viewModel", QVariant::fromValue<QObject*>(&fixture_.vm())}});
        window_.setResizeMode(QQuickView::SizeRootObjectToView);
        window_.setColor(Qt::black);
        window_.resize(size);
        window_.setSource(qttest::viewUrl(view));
        if (window_.status() != QQuickView::Ready) {
            for (const auto& error : window_.errors()) qWarning() << error.toString();
            return;
        }
        window_.show();
        ready_ = QTest::qWaitForWindowExposed(&window_) && fixture_.waitForStartUp();
    }
    ~OnboardingScreen() {
        window_.setSource({});
        fixture_.stop();
    }

    bool ready() const { return ready_; }
    ChatViewModel& viewModel() { return fixture_.vm(); }
    ChatViewModelFixture& fixture() { return fixture_; }
    QQuickView& window() { return window_; }
    QQuickItem* root() const { return window_.rootObject(); }

    // The first item of `objectName` in the view's item tree (depth first), or null.
    QQuickItem* item(const char* objectName) const { return itemBelow(root(), objectName); }
    // Every item of `objectName` in the view's item tree, depth first.
    QList<QQuickItem*> items(const char* objectName) const { return itemsBelow(root(), objectName); }
    // The "text" property of `item` (a Text, field or button), or empty for null.
    static QString textOf(QQuickItem* item) { return item ? item->property("text").toString() : QString(); }

    // A left click in the middle of `item`.
    void click(QQuickItem* item) {
        QTest::mouseClick(&window_, Qt::LeftButton, {}, item->mapToScene(item->boundingRect().center()).toPoint());
    }
    // Types `text` (ASCII) into the item that has the focus.
    void type(const QString& text) {
        for (const QChar c : text) QTest::keyClick(&window_, c.toLatin1());
    }
    // Lays the view out and draws it once, after queued work ran; returns the frame.
    QImage settle() {
        QCoreApplication::processEvents();
        return window_.grabWindow();
    }

private:
    ChatViewModelFixture fixture_;
    QQuickView window_;
    bool ready_ = false;
};

}  // namespace zorvy::qttest
