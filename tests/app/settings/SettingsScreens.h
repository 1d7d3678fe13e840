#pragma once
// What the settings window's suites share: the settings view over the chat view model of
// ChatViewModelFixture (real runtime, scripted engine, temporary data home) on a computer
// of the test's memory, with model folders put in place before the start, the program's
// translator, and ways to choose a page, a language and an appearance. Interface thread.
#include "ScreenshotSupport.h"
#include "app/controls/Theme.h"
#include "app/shell/AppTranslator.h"
#include "app/viewmodel/ChatViewModel.h"
#include "memory/PermanentMemoryRecord.h"
#include "interface/AppAppearance.h"

#include "OnboardingScreens.h"

#include <QDir>
#include <QQuickView>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace zorvy::qttest {

inline constexpr const char* kLarkFolder = "qwen3.5-4b-mlx-4bit";
inline constexpr const char* kWrenFolder = "qwen3.5-9b-mlx-4bit";

// A saved memory with the given text, category and importance (key "key.<id>").
inline PermanentMemoryRecord savedMemory(std::int64_t id, std::string fact, std::string category, int importance) {
    PermanentMemoryRecord record;
    record.id = id;
    record.key = "key." + std::to_string(id);
    record.fact = std::move(fact);
    record.category = std::move(category);
    record.importance = importance;
    return record;
}

class SettingsScreen {
public:
    // `models`: model folders put in the data home's Models folder before the start.
    explicit SettingsScreen(std::uint64_t physicalMemory = 16 * GiB, std::vector<std::string> models = {},
                            QSize size = {1080, 740}) {
        fixture_.env.setPhysicalMemory(physicalMemory);
        for (const auto& name : models) {
            const std::filesystem::path folder = fixture_.env.dataHome() / "Zorvy AI" / "Models" / name;
            std::filesystem::create_directories(folder);
            std::ofstream(folder / "config.json") << R"({"architectures":["Qwen3ForCausalLM"]})";
            std::ofstream(folder / "model.gguf") << "GGUF";
        }
        Theme::setShared(&theme_);
        fixture_.start();
        prepareEngine(*window_.engine());
        translator_.install(window_.engine());
        QObject::connect(&fixture_.vm(), &ChatViewModel::languageChanged, &translator_, &AppTranslator::languageChanged);
        // What the main window's content does for every window: the theme follows the choice.
        QObject::connect(&fixture_.vm(), &ChatViewModel::appearanceChanged, &theme_,
                         [this] { theme_.setAppearance(fixture_.vm().appearance()); });
        window_.setInitialProperties({{"viewModel", QVariant::fromValue<QObject*>(&fixture_.vm())}});
        window_.setResizeMode(QQuickView::SizeRootObjectToView);
        window_.resize(size);
        window_.setSource(QUrl(QStringLiteral("qrc:/qt/qml/Zorvy/Settings/SettingsView.qml")));
        if (window_.status() != QQuickView::Ready) {
            for (const auto& error : window_.errors()) qWarning() << error.toString();
            return;
        }
        window_.show();
        ready_ = QTest::qWaitForWindowExposed(&window_) && fixture_.waitForStartUp() && fixture_.waitUntilSettled();
    }
    ~SettingsScreen() {
        window_.setSource({});
        fixture_.stop();
        QCoreApplication::removeTranslator(&translator_);
        Theme::setShared(nullptr);
    }

    bool ready() const { return ready_; }
    ChatViewModel& vm() { return fixture_.vm(); }
    ChatViewModelFixture& fixture() { return fixture_; }
    QQuickView& window() { return window_; }
    Theme& theme() { return theme_; }
    QQuickItem* root() const { return window_.rootObject(); }
    QQuickItem* item(const char* name) const { return itemBelow(root(), name); }
    QList<QQuickItem*> items(const char* name) const { return itemsBelow(root(), name); }
    // The shown page's root item, or null for a page that shows only its title.
    QQuickItem* page() const {
        QQuickItem* loader = item("settingsPage");
        return loader ? qobject_cast<QQuickItem*>(loader->property("item").value<QObject*>()) : nullptr;
    }

    // Shows `page` (a raw value) and waits until the work it started has landed.
    bool show(const QString& page) {
        root()->setProperty("selection", page);
        QCoreApplication::processEvents();
        return fixture_.waitUntilSettled();
    }
    void look(AppLanguage language, AppAppearance appearance) {
        vm().setLanguage(language);
        vm().setAppearance(appearance);
        QCoreApplication::processEvents();
    }
    void click(QQuickItem* target) {
        QTest::mouseClick(&window_, Qt::LeftButton, {}, target->mapToScene(target->boundingRect().center()).toPoint());
    }
    // The frame once two frames in a row came out the same.
    QImage settle() { return qttest::settledFrame(window_); }
    // The pixel of `shot` at the scene point `scene`.
    static QColor pixel(const QImage& shot, QPointF scene) {
        const QPointF at = scene * shot.devicePixelRatio();
        return shot.pixelColor(int(at.x()), int(at.y()));
    }

private:
    Theme theme_{nullptr};
    ChatViewModelFixture fixture_;
    QQuickView window_;
    AppTranslator translator_;
    bool ready_ = false;
};

}  // namespace zorvy::qttest
