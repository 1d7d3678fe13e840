// The program entry of Zorvy AI: one application, one chat view model over one agent
// runtime (the llama.cpp engine registered as the default), one main window. Everything runs
// on the interface thread; the view model and the runtime live until the window's event
// loop has ended.
#include "app/controls/BrandImages.h"
#include "app/controls/InterfaceImageProvider.h"
#include "app/controls/Theme.h"
#include "app/controls/WindowActions.h"
#include "app/desktop/DesktopColorScheme.h"
#include "app/desktop/DesktopServices.h"
#include "app/shell/AppTranslator.h"
#include "app/shell/ControlReport.h"
#include "app/shell/ProgramEnvironment.h"
#include "app/shell/QuickFilePanels.h"
#include "app/shell/UiModules.h"
#include "app/update/AppUpdateController.h"
#include "app/viewmodel/ChatViewModel.h"
#include "runtime/NativeAgentRuntime.h"
#include "common/AgentSettings.h"
#include "common/Environment.h"
#include "dispatch/BuiltFamilies.h"
#include "goals/DesktopNotificationCenter.h"
#include "interface/AppLanguage.h"
#include "model/llama/LlamaGenerationBackend.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlEngine>
#include <QQuickWindow>

#include <malloc.h>
#include <memory>
#include <string_view>
#include <unistd.h>

int main(int argc, char* argv[]) {
    using namespace zorvy;
    // A reminder's timer starts the program to show that one reminder: no window, no Qt.
    if (argc > 1 && std::string_view(argv[1]) == DesktopNotificationCenter::showArgument)
        return DesktopNotificationCenter::showScheduledCommand(std::vector<std::string>(argv + 1, argv + argc),
                                                               runningExecutable(), Environment::process(),
                                                               tr("Open Zorvy AI"));
    // The complete launch arguments, before Qt takes its own options out of them.
    std::vector<std::string> launchArguments(argv, argv + argc);
    // The controls draw with the Theme's colours on the plain style, whatever the desktop's.
    if (qEnvironmentVariableIsEmpty("QT_QUICK_CONTROLS_STYLE")) qputenv("QT_QUICK_CONTROLS_STYLE", "Basic");
    // The scene graph packs small images (symbols, the brand mark) into one texture atlas sized
    // by default to the window rounded up to powers of two: 2048 × 1024, 8 MiB of memory for the
    // few kilobytes of images a screen shows. 512 × 512 holds them all; a larger image gets a
    // texture of its own, drawn the same.
    if (qEnvironmentVariableIsEmpty("QSG_ATLAS_WIDTH") && qEnvironmentVariableIsEmpty("QSG_ATLAS_HEIGHT")) {
        qputenv("QSG_ATLAS_WIDTH", "512");
        qputenv("QSG_ATLAS_HEIGHT", "512");
    }
    prepareWebEngineSandbox(geteuid());
    const bool desktopChooser = preferDesktopFileChooser();
    // The math views' web engine, opened with the first math block, shares the window's
    // OpenGL context: the shared context and OpenGL are asked for before the application.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    if (const auto api = QQuickWindow::graphicsApi();
        api != QSGRendererInterface::OpenGL && api != QSGRendererInterface::Vulkan)
        QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    QGuiApplication application(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Zorvy AI"));
    QGuiApplication::setDesktopFileName(QStringLiteral("ai.zorvy.ZorvyAI"));

    auto brand = std::make_shared<BrandImages>(BrandImages::defaultResourceFolder());

    const Environment& environment = Environment::process();
    LlamaGenerationBackend::registerAsDefault();

    DesktopColorScheme desktopScheme;
    Theme theme(&desktopScheme);
    Theme::setShared(&theme);
    auto desktop = std::make_shared<SystemDesktopServices>(environment);
    WindowActions actions(desktop.get());
    WindowActions::setShared(&actions);

    // One notification centre from launch on: its timers show reminders while the program is
    // closed, and it shows those that fell due without one; the reminder tool and plan
    // reminders add to it.
    DesktopNotificationCenter::Options notificationOptions;
    notificationOptions.program = runningExecutable();
    auto notifications = std::make_shared<DesktopNotificationCenter>(AgentPaths::defaults(environment).stateDirectory,
                                                                     environment, notificationOptions);
    NativeAgentRuntime::Options options;
    options.environment = &environment;
    options.notifications = notifications;
    // One set of held integration clients for the tool dispatcher and the connection pages.
    auto clients = std::make_shared<dispatch::HeldClients>();
    dispatch::NativeToolDispatcher::Options dispatcherOptions;
    dispatcherOptions.notifications = notifications;
    dispatcherOptions.clients = clients;
    auto panels = std::make_shared<QuickFilePanels>();
    panels->setDesktopChooser(desktopChooser);
    QQmlEngine::setObjectOwnership(panels.get(), QQmlEngine::CppOwnership);
    ChatViewModelServices services;
    services.environment = &environment;
    services.desktop = desktop;
    services.filePanels = panels;
    services.integrationOptions.clients = clients;
    auto viewModel = std::make_unique<ChatViewModel>(
        std::make_unique<NativeAgentRuntime>(nullptr, nullptr,
                                             dispatch::withBuiltFamilies(std::move(options), dispatcherOptions)),
        std::move(services));

    // The update client, the only reader of the command line, from the running bundle.
    AppUpdateContext updateContext;
    updateContext.environment = &environment;
    updateContext.settings = update::UpdateClientSettings::fromEnvironment(environment);
    updateContext.arguments = std::move(launchArguments);
    AppUpdateController updates(std::move(updateContext));
    QQmlEngine::setObjectOwnership(&updates, QQmlEngine::CppOwnership);
#ifdef ZORVY_UPDATE_PRESS_UPDATE
    // The end-to-end update test's program only: Update is pressed as soon as it is offered.
    QObject::connect(&updates, &AppUpdateController::isPresentedChanged, &updates, [&updates] {
        if (updates.isPresented() && !updates.isBusy() && !updates.isFailed()) updates.install();
    });
#endif

    auto engine = std::make_unique<QQmlApplicationEngine>();
    engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    InterfaceImageProvider::install(*engine, brand);
    AppTranslator translator;
    translator.install(engine.get());
    QObject::connect(viewModel.get(), &ChatViewModel::languageChanged, &translator, &AppTranslator::languageChanged);
    QObject::connect(viewModel.get(), &ChatViewModel::languageChanged, &updates, &AppUpdateController::languageChanged);
    engine->setInitialProperties({{QStringLiteral("viewModel"), QVariant::fromValue(viewModel.get())},
                                  {QStringLiteral("filePanels"), QVariant::fromValue(panels.get())},
                                  {QStringLiteral("updates"), QVariant::fromValue(&updates)}});
    QObject::connect(engine.get(), &QQmlApplicationEngine::objectCreationFailed, &application,
                     [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
    engine->load(QUrl(QStringLiteral("qrc:/qt/qml/Zorvy/Ui/Main.qml")));
    // The window icon (a 512-pixel picture the desktop gets in several sizes) is not part of
    // the first frame: it is set once the window has shown that frame. Then the memory the
    // engine freed while it read and made the first screen, most of it at the top of the heap
    // where the allocator would keep it for the life of the process, is handed back.
    if (auto* window = engine->rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(engine->rootObjects().front())) {
        auto applied = std::make_shared<QMetaObject::Connection>();
        *applied = QObject::connect(window, &QQuickWindow::frameSwapped, &application, [brand, applied] {
            QObject::disconnect(*applied);
            brand->applyWindowIcon();
            ::malloc_trim(0);
        }, Qt::QueuedConnection);
    } else {
        brand->applyWindowIcon();
    }
    // Where the controls are, only when a test that drives the program asks for it.
    auto controlReport = ControlReport::fromEnvironment(environment);

    const int status = QGuiApplication::exec();
    controlReport.reset();
    // The window and every binding over the view model go first (a binding alive past the
    // view model would read it as null), then the view model (and its runtime), then the
    // services it was given.
    engine.reset();
    viewModel.reset();
    Theme::setShared(nullptr);
    WindowActions::setShared(nullptr);
    return status;
}
