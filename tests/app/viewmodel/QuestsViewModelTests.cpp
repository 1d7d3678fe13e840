// The goals view model owned by the chat view model, over the real runtime and a real
// quests.db in a temporary data home; the reaction hold reads a manual clock and the
// excitement timer is run by hand.
#include "app/viewmodel/ChatViewModel.h"
#include "app/viewmodel/QuestsViewModel.h"
#include "runtime/NativeAgentRuntime.h"
#include "common/AgentDate.h"
#include "common/PlatformWording.h"
#include "goals/Companion.h"
#include "interface/AppLanguage.h"
#include "logic/goals/NotificationTestSupport.h"
#include "interface/UserDefaults.h"
#include "goals/GoalPlanDrafts.h"
#include "goals/LocalCalendar.h"
#include "goals/NotificationCenter.h"
#include "goals/ReminderTools.h"
#include "state/SQLiteDatabase.h"

#include "dispatch/BuiltFamilies.h"
#include "model/testing/ScriptedGenerationBackend.h"

#include "ChatViewModelFixture.h"
#include "QtTestSupport.h"

#include <QDateTime>
#include <QLocale>
#include <QSignalSpy>
#include <QtTest>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <future>

namespace zorvy {
namespace {

using namespace std::chrono_literals;
using qttest::ChatViewModelFixture;

// A notification centre that allows every notification and keeps them.
using AllowingNotifications = testing::RecordingNotificationCenter;

bool isLineOf(CompanionEvent event, const std::string& line) {
    const auto& lines = BotVoice::lines(event);
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

struct QuestsFixture {
    // `withModel`: every tool family and a model folder named `modelName` in the data home's
    // model folder, answered by the scripted engine.
    // `notifications`: the runtime's notification centre (null: the desktop's); `configure`
    // changes the view model's options before it starts.
    explicit QuestsFixture(std::uint64_t memory = 64ull << 30, bool withModel = false,
                           const std::string& modelName = "qwen3.5-4b-mlx-4bit",
                           std::shared_ptr<NotificationCenter> notifications = nullptr,
                           const std::function<void(QuestsViewModel::Options&)>& configure = {}) {
        f.env.setNow(now);
        if (withModel) {
            // Every tool family of this build, and one model folder for the scripted engine.
            const auto models = f.env.dataHome() / "Zorvy AI" / "Models";
            f.configureRuntime = [models, notifications](NativeAgentRuntime::Options& options) {
                options = dispatch::withBuiltFamilies(std::move(options));
                options.modelSearchRoots = std::vector<std::filesystem::path>{models};
                if (notifications) options.notifications = notifications;
            };
            const auto folder = models / modelName;
            std::filesystem::create_directories(folder);
            std::ofstream(folder / "config.json") << R"({"architectures":["Qwen3ForCausalLM"],"model_type":"qwen3"})";
            std::ofstream(folder / "model.gguf") << "GGUF";
        }
        f.env.setPhysicalMemory(memory);
        f.quests.clock = &clock;
        f.quests.after = [this](std::chrono::milliseconds delay, std::function<void()> action) {
            timers.emplace_back(delay, std::move(action));
        };
        if (configure) configure(f.quests);
        f.start();
        QVERIFY(f.waitForStartUp());
    }
    QuestsViewModel& q() { return *f.vm().quests(); }
    NativeAgentRuntime& runtime() { return f.vm().runtime(); }

    // A goal made through the runtime; its change notice refreshes the view model, which is
    // awaited.
    Goal goal(const std::string& title, std::optional<Instant> deadline = std::nullopt,
              std::vector<NewQuestTask> tasks = {{"First step", std::nullopt, 15}}) {
        const std::size_t before = q().goals().size();
        std::optional<std::string> deadlineText;
        if (deadline) deadlineText = AgentDate::isoString(*deadline);
        Goal made = runtime().questCreateGoal(title, "", "personal", "🎯", std::nullopt, deadlineText, tasks).get();
        [&] { QVERIFY(ChatViewModelFixture::spinUntil([&] { return q().goals().size() == before + 1; })); }();
        return made;
    }
    // The streak as stored, with the last active day `daysAgo` days before now.
    void setStreak(std::int64_t count, int daysAgo) {
        runtime().questBoard().get();  // the profile row exists
        const auto zone = LocalCalendar::currentTimeZoneId();
        const auto day = LocalCalendar::addingDays(LocalCalendar::dayOf(now, zone), -daysAgo);
        SQLiteDatabase db((f.stateFolder() / "quests.db").string());
        db.execute("UPDATE player_profiles SET streak_count = ?, last_active_date = ?",
                   {count, LocalCalendar::dayString(day)});
    }
    // Refreshes and waits until the board shows `condition`.
    template <class C>
    bool refreshUntil(C condition) {
        q().refresh();
        return ChatViewModelFixture::spinUntil(condition);
    }
    // Ticks the goal's first task and waits until the view model shows the update and the
    // tick's own outcome has landed (the refresh its change notice starts may land first).
    void tick(const Goal& goal) {
        const Goal shown = *std::find_if(q().goals().begin(), q().goals().end(),
                                         [&](const Goal& g) { return g.id == goal.id; });
        const bool was = shown.tasks.front().isDone;
        q().toggleTask(shown.tasks.front(), shown);
        [&] {
            QVERIFY(ChatViewModelFixture::spinUntil([&] {
                for (const auto& g : q().goals())
                    if (g.id == goal.id) return g.tasks.front().isDone != was;
                return false;
            }));
            QVERIFY(f.waitUntilSettled());
        }();
    }

    const Instant now = std::chrono::sys_days(std::chrono::year(2026) / 4 / 15) + 10h;
    ChatViewModelFixture f;
    ManualMonotonicClock clock;
    std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> timers;
};

}  // namespace

class QuestsViewModelTests : public QObject {
    Q_OBJECT

private slots:
    void startsEmptyAndOpenChatSwitchesThePane() {
        QuestsFixture t;
        QCOMPARE(t.q().streak(), 0);
        QVERIFY(!t.q().selectedGoal());
        QVERIFY(isLineOf(CompanionEvent::idleNudge, t.q().botLine()));
        QVERIFY(!t.q().botExcited());
        t.f.vm().setActivePane(ChatViewModel::MainPane::quests);
        t.q().callOpenChat();
        QCOMPARE(t.f.vm().activePane(), ChatViewModel::MainPane::chat);
    }

    void aBoardSoonAfterAReactionKeepsTheLine() {
        QuestsFixture t;
        const Goal first = t.goal("Run", t.now - 24h);  // overdue
        t.q().openGoal(first);                           // a reaction
        const std::string reaction = t.q().botLine();
        t.clock.advance(3s);
        t.goal("Read");
        QCOMPARE(t.q().botLine(), reaction);
        t.clock.advance(4s);  // 7 s after the reaction
        t.goal("Write");
        QVERIFY(t.q().botLine() != reaction);
        QVERIFY(isLineOf(CompanionEvent::overdue, t.q().botLine()));
    }

    void theAmbientLineFollowsDeadlinesThenTheStreak() {
        struct Case {
            const char* name;
            std::vector<std::chrono::hours> activeDeadlines;  // from now
            std::optional<std::chrono::hours> completedDeadline;
            std::int64_t streak;
            CompanionEvent expected;
        };
        const std::vector<Case> cases = {
            {"overdue over due soon", {-24h, 24h}, std::nullopt, 0, CompanionEvent::overdue},
            {"due tomorrow", {24h}, std::nullopt, 0, CompanionEvent::deadlineSoon},
            {"a completed goal's past deadline", {}, -24h, 0, CompanionEvent::idleNudge},
            {"beyond 48 hours", {49h}, std::nullopt, 0, CompanionEvent::idleNudge},
            {"streak 3", {}, std::nullopt, 3, CompanionEvent::streakMilestone},
            {"streak 2", {}, std::nullopt, 2, CompanionEvent::idleNudge},
        };
        for (const Case& c : cases) {
            QuestsFixture t;
            for (auto offset : c.activeDeadlines) t.goal("Active", t.now + offset);
            if (c.completedDeadline) {
                const Goal done = t.goal("Done", t.now + *c.completedDeadline);
                t.runtime().questCompleteGoal(done.id).get();
            }
            if (c.streak) t.setStreak(c.streak, 0);
            QVERIFY2(t.refreshUntil([&] {
                         // (completing a goal starts a streak of 1)
                         const std::size_t count = c.activeDeadlines.size() + (c.completedDeadline ? 1 : 0);
                         return (c.streak == 0 || t.q().streak() == c.streak) && t.q().goals().size() == count &&
                                (!c.completedDeadline || t.q().goals().back().status == GoalStatus::completed);
                     }),
                     c.name);
            QVERIFY2(isLineOf(c.expected, t.q().botLine()), c.name);
        }
    }

    void tickingSpeaksByWhatTheUpdateBrought() {
        QuestsFixture t;
        // One task worth 20 points: ticking it completes the goal.
        const Goal goal = t.goal("Finish", std::nullopt, {{"The only step", std::nullopt, 20}});
        t.tick(goal);
        QVERIFY(isLineOf(CompanionEvent::goalCompleted, t.q().botLine()));
        QVERIFY(t.q().botExcited());
        QCOMPARE(t.timers.size(), std::size_t(1));
        QCOMPARE(t.timers[0].first, std::chrono::milliseconds(4000));
        t.timers[0].second();
        QVERIFY(!t.q().botExcited());

        // Unticking awards nothing and says nothing.
        const std::string line = t.q().botLine();
        t.tick(goal);
        QCOMPARE(t.q().botLine(), line);
        QVERIFY(!t.q().botExcited());

        // Points without completing the goal: a task line, not excited.
        const Goal two = t.goal("Two steps", std::nullopt, {{"One", std::nullopt, 15}, {"Two", std::nullopt, 15}});
        t.tick(two);
        QVERIFY(isLineOf(CompanionEvent::taskCompleted, t.q().botLine()));
        QVERIFY(!t.q().botExcited());
    }

    void extendingTheStreakToSevenSpeaksButEightDoesNot() {
        struct Case {
            std::int64_t before;
            CompanionEvent expected;
            bool excited;
        };
        for (const Case& c : {Case{6, CompanionEvent::streakMilestone, true},
                              Case{7, CompanionEvent::taskCompleted, false}}) {
            QuestsFixture t;
            const Goal goal = t.goal("Daily", std::nullopt, {{"One", std::nullopt, 15}, {"Two", std::nullopt, 15}});
            t.setStreak(c.before, 1);
            t.tick(goal);
            QCOMPARE(t.q().streak(), c.before + 1);
            QVERIFY(isLineOf(c.expected, t.q().botLine()));
            QCOMPARE(t.q().botExcited(), c.excited);
        }
    }

    void planCreationRunsOnceAndShowsItsFailure() {
        struct Case {
            std::uint64_t memory;
            QString status;
        };
        for (const Case& c : {Case{8ull << 30, QStringLiteral("Planning every day with Zorvy Lark 4B…")},
                              Case{16ull << 30, QStringLiteral("Planning every day with Zorvy Wren 9B…")}}) {
            QuestsFixture t(c.memory);
            t.q().setIsNewGoalPresented(true);
            QSignalSpy creating(&t.q(), &QuestsViewModel::isCreatingPlanChanged);
            const GoalSetupAnswers answers("Learn to swim", "", "", 3, 30, t.now, "", 9, 0, false, false,
                                           GoalPlanMode::automatic, "");
            t.q().createDailyPlan(answers);
            t.q().createDailyPlan(answers);  // one plan at a time
            QVERIFY(t.q().isCreatingPlan());
            QCOMPARE(t.q().planCreationStatus(), c.status);
            QVERIFY(t.q().planCreationError().isEmpty());
            // No planning model is installed here: the creation fails, the wizard stays.
            QVERIFY(ChatViewModelFixture::spinUntil([&] { return !t.q().isCreatingPlan(); }));
            QCOMPARE(creating.count(), 2);
            QVERIFY(!t.q().planCreationError().isEmpty());
            QVERIFY(t.q().planCreationStatus().isEmpty());
            QVERIFY(t.q().isNewGoalPresented());
            QVERIFY(t.q().goals().empty());
        }
        NativeAgentRuntime::GoalPlanCreationResult result;
        result.planningModel = "qwen3.5-9b-mlx-4bit";
        QCOMPARE(QuestsViewModel::planCreatedText(result),
                 QStringLiteral("Created and checked with qwen3.5-9b-mlx-4bit."));
        result.usedAIPersonalization = false;
        QCOMPARE(QuestsViewModel::planCreatedText(result),
                 QStringLiteral("Created with the validated planner because model output did not pass the exact-day "
                                "checks."));
    }

    // The status texts speak the interface language of the moment; the model's name and the
    // planner's label go in as they are.
    void planCreationTextsFollowTheInterfaceLanguage() {
        struct Case {
            AppLanguage::Value language;
            QString planning, checked, validated;
        };
        const Case cases[] = {
            {AppLanguage::english, QStringLiteral("Planning every day with Zorvy Wren 9B…"),
             QStringLiteral("Created and checked with qwen3.5-9b-mlx-4bit."),
             QStringLiteral("Created with the validated planner because model output did not pass the exact-day "
                            "checks.")},
            {AppLanguage::russian, QStringLiteral("Планирую каждый день с помощью Zorvy Wren 9B…"),
             QStringLiteral("Создано и проверено с помощью qwen3.5-9b-mlx-4bit."),
             QStringLiteral("Создано проверенным планировщиком: ответ модели не прошёл проверку по дням.")},
            {AppLanguage::uzbek, QStringLiteral("Har bir kun Zorvy Wren 9B bilan rejalashtirilmoqda…"),
             QStringLiteral("qwen3.5-9b-mlx-4bit yordamida yaratildi va tekshirildi."),
             QStringLiteral("Model natijasi kunma-kun tekshiruvdan o‘tmagani uchun tekshirilgan rejalashtiruvchi "
                            "bilan yaratildi.")},
        };
        NativeAgentRuntime::GoalPlanCreationResult checked;
        checked.planningModel = "qwen3.5-9b-mlx-4bit";
        checked.usedAIPersonalization = true;
        NativeAgentRuntime::GoalPlanCreationResult validated = checked;
        validated.usedAIPersonalization = false;
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        UserDefaults defaults(dir.filePath(QStringLiteral("defaults.json")).toStdString());
        UserDefaults::setStandard(&defaults);
        struct Restore {
            ~Restore() { UserDefaults::setStandard(nullptr); }
        } restore;
        for (const Case& c : cases) {
            AppLanguage::setCurrent(c.language);
            QCOMPARE(QuestsViewModel::planningText(16ull << 30), c.planning);
            QCOMPARE(QuestsViewModel::planCreatedText(checked), c.checked);
            QCOMPARE(QuestsViewModel::planCreatedText(validated), c.validated);
        }
    }

    void aPlanTheModelDraftsOpensTheNewGoal() {
        // The runtime stores a plan only when the planning model's own draft passed the
        // checks, so the validated-planner text never comes from it (its wording is checked
        // on the text function above).
        struct Case {
            std::uint64_t memory;
            std::string model;
            QString planning;
        };
        for (const Case& c : {Case{8ull << 30, "qwen3.5-4b-mlx-4bit", QStringLiteral("Zorvy Lark 4B")},
                              Case{16ull << 30, "qwen3.5-9b-mlx-4bit", QStringLiteral("Zorvy Wren 9B")}}) {
            QuestsFixture t(c.memory, true, c.model);
            std::vector<GoalPlanDayDraft> days;
            for (std::int64_t day = 1; day <= 3; ++day)
                days.emplace_back(day, "Pool day " + std::to_string(day), "Breathing",
                                  std::vector<GoalPlanTaskDraft>{{"Swim " + std::to_string(day * 2) + " lengths",
                                                                  "Slow and steady", "Lengths", 20}});
            const GoalPlanDraft draft("Learn to swim", "Three days in the pool", "fitness", days);
            // A thinking model's reply: its thoughts, then the plan.
            t.f.backend().enqueue(testing::ScriptedReply::text(
                {"<think>Reading the answers.</think>", "Here is the plan: " + encodeGoalPlanDraft(draft)}));
            t.q().setIsNewGoalPresented(true);
            const GoalSetupAnswers answers("Learn to swim", "", "", 3, 30, t.now, "", 9, 0, false, false,
                                           GoalPlanMode::automatic, "");
            t.q().createDailyPlan(answers);
            QCOMPARE(t.q().planCreationStatus(), "Planning every day with " + c.planning + "…");
            QVERIFY(ChatViewModelFixture::spinUntil([&] { return !t.q().isCreatingPlan(); }));
            QVERIFY2(t.q().planCreationError().isEmpty(), qPrintable(t.q().planCreationError()));
            // The planning model by its label, as in the status while planning.
            QCOMPARE(t.q().planCreationStatus(), "Created and checked with " + c.planning + ".");
            QCOMPARE(QString::fromStdString(t.q().goals().front().planningModel), c.planning);
            QCOMPARE(t.q().goals().size(), std::size_t(1));
            QCOMPARE(t.q().goals().front().title, std::string("Learn to swim"));
            QVERIFY(t.q().selectedGoal());
            QCOMPARE(t.q().selectedGoal()->id, t.q().goals().front().id);
            QVERIFY(!t.q().isNewGoalPresented());
            QVERIFY(isLineOf(CompanionEvent::goalCreated, t.q().botLine()));
        }
    }

    // The new plan's daily reminders are told with the creation's status, in the interface
    // language: their first and last moments (in that language's month names), how
    // Telegram went, or why none were scheduled; the runtime's English reasons are translated.
    void theRemindersOfANewPlanAreToldInTheInterfaceLanguage() {
        using Reminders = NativeAgentRuntime::PlanReminders;
        const auto at = [](int month, int day, int hour, int minute) {
            const QDateTime local(QDate(2026, month, day), QTime(hour, minute));
            return Instant(std::chrono::milliseconds(local.toMSecsSinceEpoch()));
        };
        const auto result = [](std::string message, Reminders reminders = {}) {
            NativeAgentRuntime::GoalPlanCreationResult r;
            r.reminderMessage = std::move(message);
            r.reminders = std::move(reminders);
            return r;
        };
        const Reminders many{30, at(3, 3, 7, 30), at(4, 1, 7, 30), Reminders::Telegram::scheduled, ""};
        const Reminders one{1, at(3, 3, 7, 30), at(3, 3, 7, 30), Reminders::Telegram::notAsked, ""};
        const Reminders noTelegram{2, at(3, 3, 7, 30), at(3, 4, 7, 30), Reminders::Telegram::failed, "timed out"};
        const std::string refusal =
            platformWording("Notifications are disabled for Zorvy AI. Enable them in System Settings, then ask again.");
        const std::string failed = std::string(NativeAgentRuntime::planRemindersFailedPrefix) + "the desktop refused";
        struct Case {
            const char* name;
            NativeAgentRuntime::GoalPlanCreationResult result;
            QString en, uz, ru;
        };
        const std::vector<Case> cases = {
            {"thirty with Telegram", result("Scheduled …", many),
             QStringLiteral("Daily reminders are set from 3 March, 07:30 to 1 April, 07:30. They will also come on "
                            "Telegram."),
             QStringLiteral("Kunlik eslatmalar o\u2018rnatildi: 3 mart, 07:30 dan 1 aprel, 07:30 gacha. Ular "
                            "Telegram orqali ham keladi."),
             QStringLiteral("Ежедневные напоминания установлены с 3 марта, 07:30 по 1 апреля, 07:30. Они также "
                            "придут в Telegram.")},
            {"one", result("Scheduled …", one), QStringLiteral("A daily reminder is set for 3 March, 07:30."),
             QStringLiteral("Kunlik eslatma 3 mart, 07:30 ga o\u2018rnatildi."),
             QStringLiteral("Ежедневное напоминание установлено на 3 марта, 07:30.")},
            {"Telegram failed", result("Scheduled …", noTelegram),
             QStringLiteral("Daily reminders are set from 3 March, 07:30 to 4 March, 07:30. Telegram delivery was "
                            "not scheduled: timed out"),
             QStringLiteral("Kunlik eslatmalar o\u2018rnatildi: 3 mart, 07:30 dan 4 mart, 07:30 gacha. Telegram "
                            "orqali yetkazish rejalashtirilmadi: timed out"),
             QStringLiteral("Ежедневные напоминания установлены с 3 марта, 07:30 по 4 марта, 07:30. Доставка в "
                            "Telegram не запланирована: timed out")},
            {"notifications disabled", result(refusal), QString::fromStdString(refusal),
             QStringLiteral("Zorvy AI uchun bildirishnomalar o\u2018chirilgan. Ish stoli bildirishnoma xizmatini "
                            "ishga tushiring va qayta so\u2018rang."),
             QStringLiteral("Уведомления для Zorvy AI отключены. Запустите службу уведомлений рабочего стола и "
                            "попросите снова.")},
            {"all past", result("That time is already in the past. Tell me a future time."),
             QStringLiteral("That time is already in the past. Tell me a future time."),
             QStringLiteral("Bu vaqt allaqachon o\u2018tib ketgan. Kelajakdagi vaqtni ayting."),
             QStringLiteral("Это время уже прошло. Назовите время в будущем.")},
            {"the reminder step failed", result(failed),
             QStringLiteral("The plan was saved, but its daily reminders could not be scheduled: the desktop refused"),
             QStringLiteral("Reja saqlandi, lekin uning kunlik eslatmalarini rejalashtirib bo\u2018lmadi: the desktop "
                            "refused"),
             QStringLiteral("План сохранён, но его ежедневные напоминания не удалось запланировать: the desktop "
                            "refused")},
            {"none asked for", result(""), QString(), QString(), QString()},
        };
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        UserDefaults defaults(dir.filePath(QStringLiteral("defaults.json")).toStdString());
        UserDefaults::setStandard(&defaults);
        struct Restore {
            ~Restore() { UserDefaults::setStandard(nullptr); }
        } restore;
        for (const Case& c : cases) {
            for (const auto& [language, expected] :
                 {std::pair{AppLanguage::english, c.en}, {AppLanguage::uzbek, c.uz}, {AppLanguage::russian, c.ru}}) {
                AppLanguage::setCurrent(language);
                QCOMPARE(QuestsViewModel::plannedRemindersText(c.result), expected);
            }
        }
    }

    // Through the runtime: a plan with daily reminders says so with its status, and the plan
    // it opens shows it until the plan is closed.
    void aCreatedPlanTellsItsRemindersUntilItIsClosed() {
        auto notifications = std::make_shared<AllowingNotifications>();
        QuestsFixture t(16ull << 30, true, "qwen3.5-9b-mlx-4bit", notifications);
        std::vector<GoalPlanDayDraft> days;
        for (std::int64_t day = 1; day <= 3; ++day)
            days.emplace_back(day, "Pool day " + std::to_string(day), "Breathing",
                              std::vector<GoalPlanTaskDraft>{{"Swim", "Slow", "Lengths", 20}});
        t.f.backend().enqueue(testing::ScriptedReply::text(
            {encodeGoalPlanDraft(GoalPlanDraft("Learn to swim", "Three days", "fitness", days))}));
        QSignalSpy notice(&t.q(), &QuestsViewModel::createdPlanNoticeChanged);
        // 10:00 on the first day: its 09:00 is past, so days 2 and 3 get their reminders.
        const GoalSetupAnswers answers("Learn to swim", "", "", 3, 30, t.now, "", 9, 0, true, false,
                                       GoalPlanMode::automatic, "");
        t.q().createDailyPlan(answers);
        QVERIFY(ChatViewModelFixture::spinUntil([&] { return !t.q().isCreatingPlan(); }));
        QVERIFY2(t.q().planCreationError().isEmpty(), qPrintable(t.q().planCreationError()));
        QCOMPARE(notifications->added.size(), std::size_t(2));
        const QLocale english(QStringLiteral("en"));
        const auto shown = [&](Instant moment) {
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(moment.time_since_epoch()).count();
            return english.toString(QDateTime::fromMSecsSinceEpoch(ms), QStringLiteral("d MMMM, HH:mm"));
        };
        const QString expected = "Created and checked with Zorvy Wren 9B. Daily reminders are set from " +
                                 shown(notifications->added.front().moment) + " to " +
                                 shown(notifications->added.back().moment) + ".";
        QCOMPARE(t.q().planCreationStatus(), expected);
        QCOMPARE(t.q().createdPlanNotice(), expected);
        QVERIFY(t.q().selectedGoal());
        t.q().closeGoal();
        QVERIFY(t.q().createdPlanNotice().isEmpty());
        QCOMPARE(t.q().planCreationStatus(), expected);  // the status stays until the next creation
        QCOMPARE(notice.count(), 2);
    }

    void aGoalTheToolMakesInAChatTurnReachesTheBoard() {
        QuestsFixture t(64ull << 30, true);
        auto& vm = t.f.vm();
        vm.ensureModelLoaded();
        QVERIFY(ChatViewModelFixture::spinUntil([&] { return vm.isModelReady(); }));
        const std::string call =
            "RERIZ_ODODI_TOOL: " +
            JSONText::encode(Json{{"name", "goal_action"},
                                  {"arguments", Json{{"operation", "create_goal"}, {"title", "Learn Spanish"}}}});
        t.f.backend().enqueue(testing::ScriptedReply::text({call}));
        t.f.backend().enqueue(testing::ScriptedReply::text({"Your goal is set."}));
        vm.setDraft(QStringLiteral("Create a goal to learn Spanish"));
        vm.send();
        // No refresh is asked for: the goals store's change notice brings the board.
        QVERIFY(ChatViewModelFixture::spinUntil(
            [&] {
                if (vm.pendingActionApproval()) vm.answerActionApproval(true);
                return !t.q().goals().empty();
            }));
        QCOMPARE(t.q().goals().front().title, std::string("Learn Spanish"));
    }

    // The goals' QML forms are made off the interface thread when the board arrives: a read
    // of the goals or the selected goal hands out the list already made (shared, not built
    // again), and a tick brings its goal's new form.
    void readingTheGoalsHandsOutTheFormsAlreadyMade() {
        QuestsFixture t;
        std::vector<NewQuestTask> many;
        for (int i = 0; i < 500; ++i) many.push_back({"Step " + std::to_string(i), std::nullopt, 15});
        const Goal big = t.goal("Big", std::nullopt, many);
        const Goal small = t.goal("Small");
        const QVariantList first = t.q().goalsValue();
        const QVariantList second = t.q().goalsValue();
        QVERIFY(first.isSharedWith(second));
        QCOMPARE(first.size(), 2);
        const auto formOf = [&](std::int64_t id) {
            for (const QVariant& goal : t.q().goalsValue())
                if (goal.toMap().value("id").toLongLong() == id) return goal.toMap();
            return QVariantMap();
        };
        QCOMPARE(formOf(big.id).value("tasks").toList().size(), 500);
        t.q().openGoal(big);
        const QVariant selected = t.q().selectedGoalValue();
        QVERIFY(selected.toMap().value("tasks").toList().isSharedWith(formOf(big.id).value("tasks").toList()));

        QSignalSpy changed(&t.q(), &QuestsViewModel::goalsChanged);
        t.tick(big);
        QCOMPARE(changed.count(), 1);
        QVERIFY(formOf(big.id).value("tasks").toList().at(0).toMap().value("isDone").toBool());
        QCOMPARE(formOf(small.id).value("title").toString(), QStringLiteral("Small"));
        QVERIFY(t.q().selectedGoalValue().toMap().value("tasks").toList().at(0).toMap().value("isDone").toBool());
    }

    // Boards come back on threads of their own: one read before another that arrives after
    // it is dropped, and the goals stay those of the newer.
    void anOlderBoardArrivingAfterANewerOneIsDropped() {
        std::vector<std::promise<QuestBoard>> answers;  // one per board asked, in asking order
        bool held = false;
        QuestsFixture t(64ull << 30, false, "qwen3.5-4b-mlx-4bit", nullptr, [&](QuestsViewModel::Options& options) {
            options.board = [&] {
                if (!held) {
                    std::promise<QuestBoard> empty;
                    empty.set_value({});
                    return empty.get_future();
                }
                answers.emplace_back();
                return answers.back().get_future();
            };
        });
        QVERIFY(t.f.waitUntilSettled());
        const auto boardWith = [](std::int64_t id, const char* title) {
            QuestBoard board;
            Goal goal;
            goal.id = id;
            goal.title = title;
            board.goals.push_back(goal);
            return board;
        };
        held = true;
        t.q().refresh();
        t.q().refresh();
        QCOMPARE(answers.size(), std::size_t(2));
        answers[1].set_value(boardWith(2, "Newer"));
        QVERIFY(ChatViewModelFixture::spinUntil([&] { return t.q().goals().size() == 1; }));
        QCOMPARE(t.q().goals().front().title, std::string("Newer"));
        answers[0].set_value(boardWith(1, "Older"));
        QVERIFY(t.f.waitUntilSettled());
        QCOMPARE(t.q().goals().size(), std::size_t(1));
        QCOMPARE(t.q().goals().front().title, std::string("Newer"));
    }

    void deletingTheSelectedGoalLeavesNoSelectedGoal() {
        QuestsFixture t;
        const Goal goal = t.goal("Temporary");
        t.q().openGoal(goal);
        QCOMPARE(t.q().selectedGoal()->id, goal.id);
        t.q().deleteGoal(goal);
        QVERIFY(ChatViewModelFixture::spinUntil([&] { return t.q().goals().empty(); }));
        QCOMPARE(t.q().selectedGoalId(), std::optional<std::int64_t>(goal.id));
        QVERIFY(!t.q().selectedGoal());
        t.q().closeGoal();
        QVERIFY(!t.q().selectedGoalId());
    }
};

}  // namespace zorvy

QTEST_GUILESS_MAIN(zorvy::QuestsViewModelTests)
#include "QuestsViewModelTests.moc"
