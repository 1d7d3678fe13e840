#pragma once
// What the tests of the sign-in, model loading and first-model views share: a real chat
// view model over a real runtime (no engine) in a temporary data home, on a fake
// environment whose physical memory the test chooses, and one of the module's views shown
// over it in a window of its own. Interface thread.
#include "app/ChatViewModel.h"

#include "agent/runtime/NativeAgentRuntime.h"
#include "common/Environment.h"
#include "interface/UserDefaults.h"

#include "QtTestSupport.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdint>
#include <memory>

namespace zorvy::qttest {

inline constexpr std::uint64_t GiB = 1'073'741'824ull;

class OnboardingScreen {
public:
    // `view` is the file name of a view of the module ("LoginView"); the account service
    // talks to `websiteURL` (by default a loopback port nobody listens on).
    OnboardingScreen(const QString& view, std::uint64_t physicalMemory, QSize size = {900, 720},
                     const QString& websiteURL = QString()) {
        const std::filesystem::path home = dir_.path().toStdString();
        environment_.setHome(home);
        environment_.set("XDG_DATA_HOME", (home / "data").string());
        environment_.set("XDG_CONFIG_HOME", (home / "config").string());
        environment_.setMachineId("0123456789abcdef0123456789abcdef");
        environment_.setPhysicalMemory(physicalMemory);
        environment_.set("ZORVY_WEBSITE_URL", websiteURL.isEmpty()
                                                  ? "http://127.0.0.1:" + std::to_string(freePort())
                                                  : websiteURL.toStdString());
        defaults_ = std::make_unique<UserDefaults>(home / "config" / "defaults.json");
        NativeAgentRuntime::Options options;
        options.environment = &environment_;
        ChatViewModelServices services;
        services.environment = &environment_;
        services.defaults = defaults_.get();
        viewModel_ = std::make_unique<ChatViewModel>(
            std::make_unique<NativeAgentRuntime>(nullptr, nullptr, std::move(options)), std::move(services));

        prepareEngine(*window_.engine());
        window_.setInitialProperties({{"viewModel", QVariant::fromValue<QObject*>(viewModel_.get())}});
        window_.setResizeMode(QQuickView::SizeRootObjectToView);
        window_.setColor(Qt::black);
        window_.resize(size);
        window_.setSource(QUrl(QStringLiteral("qrc:/qt/qml/Zorvy/Ui/qml/") + view + QStringLiteral(".qml")));
        if (window_.status() != QQuickView::Ready) {
            for (const auto& error : window_.errors()) qWarning() << error.toString();
            return;
        }
        window_.show();
        ready_ = QTest::qWaitForWindowExposed(&window_);
    }
    ~OnboardingScreen() {
        window_.setSource({});
        viewModel_.reset();
    }

    bool ready() const { return ready_; }
    ChatViewModel& viewModel() { return *viewModel_; }
    FakeEnvironment& environment() { return environment_; }
    QQuickView& window() { return window_; }
    QQuickItem* root() const { return window_.rootObject(); }

    // The first item of `objectName` in the view's item tree (depth first), or null.
    QQuickItem* item(const char* objectName) const {
        const auto found = items(objectName);
        return found.isEmpty() ? nullptr : found.front();
    }
    // Every item of `objectName` in the view's item tree, depth first.
    QList<QQuickItem*> items(const char* objectName) const { return itemsBelow(root(), objectName); }
    static QList<QQuickItem*> itemsBelow(QQuickItem* item, const char* objectName) {
        QList<QQuickItem*> found;
        if (!item) return found;
        if (item->objectName() == QLatin1String(objectName)) found.push_back(item);
        for (QQuickItem* child : item->childItems()) found += itemsBelow(child, objectName);
        return found;
    }
    static QQuickItem* itemBelow(QQuickItem* item, const char* objectName) {
        const auto found = itemsBelow(item, objectName);
        return found.isEmpty() ? nullptr : found.front();
    }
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
    QTemporaryDir dir_;
    FakeEnvironment environment_;
    std::unique_ptr<UserDefaults> defaults_;
    std::unique_ptr<ChatViewModel> viewModel_;
    QQuickView window_;
    bool ready_ = false;
};

// True when `item` and every item above it are visible.
inline bool shown(const QQuickItem* item) { return item && item->isVisible(); }

}  // namespace zorvy::qttest
