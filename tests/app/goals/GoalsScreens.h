#pragma once
// What the goals screen suites share: the chat view model of ChatViewModelFixture (real
// runtime, scripted engine, temporary data home and quests.db) and the goals screen
// (QuestsView.qml over the one goals view model) in a window of its own, with the interface
// translator. Plans are written straight into quests.db through a second goals store over
// the same file, starting on a chosen calendar day relative to today. Interface thread.
#include "app/shell/AppTranslator.h"
#include "app/viewmodel/ChatViewModel.h"
#include "app/viewmodel/QuestsViewModel.h"
#include "runtime/NativeAgentRuntime.h"
#include "goals/GoalPlanDrafts.h"
#include "goals/LocalCalendar.h"
#include "goals/NotificationCenter.h"
#include "logic/goals/NotificationTestSupport.h"
#include "goals/QuestService.h"
#include "state/SQLiteDatabase.h"

#include "ChatViewModelFixture.h"
#include "QtTestSupport.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QQuickWindow>
#include <QtTest>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zorvy::qttest {

// The runtime's notification centre in these suites: it allows and records, so plans made
// here never reach the desktop.
using RecordedNotifications = testing::RecordingNotificationCenter;

// One plan day to store: its tasks' points and which of them are done.
struct DaySpec {
    std::vector<std::int64_t> points;
    std::vector<bool> done;
};

class GoalsScreen {
public:
    // `withModel`: every tool family and a planning model folder for this memory (16 GiB:
    // the 9B key), answered by the scripted engine.
    explicit GoalsScreen(QSize size = {1000, 760}, bool withModel = false) {
        fixture_.env.setPhysicalMemory(16ull << 30);
        if (withModel) {
            const auto models = fixture_.env.dataHome() / "Zorvy AI" / "Models";
            fixture_.configureRuntime = [models, notifications = notifications_](NativeAgentRuntime::Options& options) {
                options.modelSearchRoots = std::vector<std::filesystem::path>{models};
                options.notifications = notifications;
            };
            const auto folder = models / "qwen3.5-9b-mlx-4bit";
            std::filesystem::create_directories(folder);
            std::ofstream(folder / "config.json") << R"({"architectures":["Qwen3ForCausalLM"],"model_type":"qwen3"})";
            std::ofstream(folder / "model.gguf") << "GGUF";
        }
        auto& vm = fixture_.start();
        translator_.install(window_.engine());
        QObject::connect(&vm, &ChatViewModel::languageChanged, &translator_, &AppTranslator::languageChanged);
        prepareEngine(*window_.engine());
        window_.setResizeMode(QQuickView::SizeRootObjectToView);
        window_.resize(size);
        ready_ = fixture_.waitForStartUp() && show();
    }
    ~GoalsScreen() {
        window_.setSource({});
        store_.reset();
        fixture_.stop();
        QCoreApplication::removeTranslator(&translator_);
    }

    // Builds the screen anew, as the goals pane does each time it is shown.
    bool show() {
        window_.setSource({});
        window_.setInitialProperties({{"viewModel", QVariant::fromValue<QObject*>(&q())}});
        window_.setSource(QUrl(QStringLiteral("qrc:/qt/qml/Zorvy/Goals/QuestsView.qml")));
        if (window_.status() != QQuickView::Ready) {
            for (const auto& error : window_.errors()) qWarning() << error.toString();
            return false;
        }
        window_.show();
        return QTest::qWaitForWindowExposed(&window_, qttest::kHangGuardMs) && qttest::takeFocus(window_);
    }

    bool ready() const { return ready_; }
    ChatViewModelFixture& fixture() { return fixture_; }
    // The reminders plans made with the model asked for.
    const RecordedNotifications& notifications() const { return *notifications_; }
    ChatViewModel& vm() { return fixture_.vm(); }
    QuestsViewModel& q() { return *fixture_.vm().quests(); }
    NativeAgentRuntime& runtime() { return fixture_.vm().runtime(); }
    QQuickView& window() { return window_; }
    QQuickItem* root() const { return window_.rootObject(); }
    std::filesystem::path questsDb() const { return fixture_.stateFolder() / "quests.db"; }

    // Items of the screen, of its popups (their overlay lies under the window's content item)
    // and of the setup wizard's window.
    QQuickItem* item(const QString& name) const {
        if (QQuickItem* found = findItem(window_.contentItem(), name)) return found;
        if (QQuickWindow* w = wizard()) return findItem(w->contentItem(), name);
        return nullptr;
    }
    QList<QQuickItem*> items(const QString& name) const { return findItems(window_.contentItem(), name); }
    static QString textOf(const QQuickItem* item) { return item ? item->property("text").toString() : QString(); }
    // The setup wizard's window while it is open.
    QQuickWindow* wizard() const {
        QQuickItem* loader = findItem(window_.contentItem(), QStringLiteral("setupWizardLoader"));
        return loader ? qvariant_cast<QQuickWindow*>(loader->property("item")) : nullptr;
    }

    // A click at `at` in `item`'s coordinates (its middle when not given), in the window the
    // item is shown in.
    void click(QQuickItem* item, Qt::MouseButton button = Qt::LeftButton, std::optional<QPointF> at = {}) {
        const QPointF local = at ? *at : item->boundingRect().center();
        QTest::mouseClick(item->window(), button, {}, item->mapToScene(local).toPoint());
    }
    // Queued work has run and the window drew once.
    void settle() {
        QCoreApplication::processEvents();
        window_.grabWindow();
        if (QQuickWindow* w = wizard()) w->grabWindow();
    }

    // The id of the account the goals belong to.
    std::int64_t userId() {
        if (!userId_) userId_ = runtime().questBoard().get().profile.userId;
        return userId_;
    }
    // A plan of `days.size()` days stored straight into quests.db, its first day
    // `firstDayOffset` calendar days from today; the view model's board shows it before
    // this returns. Reminders as given; the plan is not selected.
    Goal plan(const std::string& title, std::vector<DaySpec> days, int firstDayOffset = 0, int minutes = 30,
              int reminderHour = 9, int reminderMinute = 0, bool app = false, bool telegram = false,
              const std::string& model = "Zorvy Wren 9B") {
        const auto zone = LocalCalendar::currentTimeZoneId();
        const Instant start =
            LocalCalendar::startOfDay(std::chrono::system_clock::now(), zone, firstDayOffset) + std::chrono::hours(12);
        std::vector<GoalPlanDayDraft> drafts;
        for (std::size_t d = 0; d < days.size(); ++d) {
            std::vector<GoalPlanTaskDraft> tasks;
            for (std::size_t t = 0; t < days[d].points.size(); ++t)
                tasks.emplace_back("Task " + std::to_string(d + 1) + "." + std::to_string(t + 1), "", "",
                                   days[d].points[t]);
            drafts.emplace_back(std::int64_t(d + 1), "Day " + std::to_string(d + 1), "Focus " + std::to_string(d + 1),
                                std::move(tasks));
        }
        const GoalSetupAnswers setup(title, "", "Beginner", std::int64_t(days.size()), minutes, start, "",
                                     reminderHour, reminderMinute, app, telegram, GoalPlanMode::automatic, "");
        const std::size_t before = q().goals().size();
        Goal goal = store().createPlan(userId(), setup, GoalPlanDraft(title, "", "personal", drafts), model);
        std::int64_t done = 0;
        for (std::size_t d = 0; d < days.size(); ++d)
            for (std::size_t t = 0; t < days[d].done.size(); ++t)
                if (days[d].done[t]) {
                    store().setTaskDone(goal.days[d].tasks[t].id, true, userId());
                    ++done;
                }
        const bool shown = waitForBoard([&] {
            return q().goals().size() == before + 1 && boardGoal(goal.id) && boardGoal(goal.id)->doneCount() == done;
        });
        if (!shown) qFatal("the board never showed the planned goal");
        return *boardGoal(goal.id);
    }
    // The goal of `id` as the view model shows it, or null.
    const Goal* boardGoal(std::int64_t id) {
        for (const auto& goal : q().goals())
            if (goal.id == id) return &goal;
        return nullptr;
    }
    // Refreshes until the board shows `condition`: asked again whenever no refresh is under
    // way, since an earlier refresh may land after the one asked here and show the board
    // as it was before.
    template <class C>
    bool waitForBoard(C condition) {
        q().refresh();
        return ChatViewModelFixture::spinUntil([&] {
            if (condition()) return true;
            if (fixture().vm().activeRuntimeWaits() == 0) q().refresh();
            return false;
        });
    }
    // The second goals store over the screen's quests.db.
    QuestService& store() {
        if (!store_) store_ = std::make_unique<QuestService>(questsDb(), fixture_.env);
        return *store_;
    }

private:
    std::shared_ptr<RecordedNotifications> notifications_ = std::make_shared<RecordedNotifications>();
    ChatViewModelFixture fixture_;
    AppTranslator translator_;
    QQuickView window_;
    std::unique_ptr<QuestService> store_;
    std::int64_t userId_ = 0;
    bool ready_ = false;
};

}  // namespace zorvy::qttest
