#include "app/viewmodel/QuestsViewModel.h"

#include "app/desktop/UiText.h"

#include "goals/GoalPlanningEngine.h"
#include "goals/LocalCalendar.h"

#include <QDateTime>
#include <QLocale>
#include <QPointer>
#include <QTimer>
#include <QVariantMap>

#include <algorithm>
#include <future>

namespace zorvy {

namespace {

QString qt(const std::string& text) { return QString::fromStdString(text); }

QVariantMap variantOf(const QuestTask& task) {
    return {{QStringLiteral("id"), qint64(task.id)},
            {QStringLiteral("goalId"), qint64(task.goalId)},
            {QStringLiteral("title"), qt(task.title)},
            {QStringLiteral("isDone"), task.isDone},
            {QStringLiteral("dueAt"), task.dueAt ? QVariant(qt(*task.dueAt)) : QVariant()},
            {QStringLiteral("xp"), qint64(task.xp)},
            {QStringLiteral("points"), qint64(task.points())},
            {QStringLiteral("dayNumber"), qint64(task.dayNumber)},
            {QStringLiteral("detail"), qt(task.detail)},
            {QStringLiteral("target"), qt(task.target)}};
}

// A plan day as the day cards show it: `dateMs` (milliseconds since the epoch, null when the
// stored date cannot be read) for the today and overdue tests and the card's date label.
QVariantMap variantOf(const GoalDay& day) {
    QVariantList tasks;
    for (const auto& task : day.tasks) tasks.push_back(variantOf(task));
    const auto date = day.dateValue();
    QVariant dateMs;
    if (date) dateMs = qint64(std::chrono::duration_cast<std::chrono::milliseconds>(date->time_since_epoch()).count());
    return {{QStringLiteral("id"), qint64(day.id())},
            {QStringLiteral("dayNumber"), qint64(day.dayNumber)},
            {QStringLiteral("date"), qt(day.date)},
            {QStringLiteral("dateMs"), dateMs},
            {QStringLiteral("title"), qt(day.title)},
            {QStringLiteral("focus"), qt(day.focus)},
            {QStringLiteral("isComplete"), day.isComplete()},
            {QStringLiteral("score"), qint64(day.score())},
            {QStringLiteral("tasks"), tasks}};
}

QVariantMap variantOf(const Goal& goal) {
    QVariantList tasks;
    for (const auto& task : goal.tasks) tasks.push_back(variantOf(task));
    QVariantList days;
    for (const auto& day : goal.days) days.push_back(variantOf(day));
    return {{QStringLiteral("id"), qint64(goal.id)},
            {QStringLiteral("title"), qt(goal.title)},
            {QStringLiteral("detail"), qt(goal.detail)},
            {QStringLiteral("category"), qt(goal.category)},
            {QStringLiteral("emoji"), qt(goal.emoji)},
            {QStringLiteral("deadline"), goal.deadline ? QVariant(qt(*goal.deadline)) : QVariant()},
            {QStringLiteral("status"), qt(std::string(goalStatusText(goal.status)))},
            {QStringLiteral("progress"), goal.progress()},
            {QStringLiteral("timelineDays"), qint64(goal.timelineDays)},
            {QStringLiteral("minutesPerDay"), qint64(goal.minutesPerDay)},
            {QStringLiteral("reminderHour"), qint64(goal.reminderHour)},
            {QStringLiteral("reminderMinute"), qint64(goal.reminderMinute)},
            {QStringLiteral("appReminders"), goal.appReminders},
            {QStringLiteral("telegramReminders"), goal.telegramReminders},
            {QStringLiteral("planningModel"), qt(goal.planningModel)},
            {QStringLiteral("doneCount"), qint64(goal.doneCount())},
            {QStringLiteral("planScore"), qint64(goal.planScore())},
            {QStringLiteral("tasks"), tasks},
            {QStringLiteral("days"), days}};
}

// The names in a goal's and a plan day's QML form: the rows' roles.
const QStringList goalKeys{"id", "title", "detail", "category", "emoji", "deadline", "status", "progress",
                           "timelineDays", "minutesPerDay", "reminderHour", "reminderMinute", "appReminders",
                           "telegramReminders", "planningModel", "doneCount", "planScore", "tasks", "days"};
const QStringList dayKeys{"id", "dayNumber", "date", "dateMs", "title", "focus", "isComplete", "score", "tasks"};

// A board with the QML forms of its goals.
struct BoardForms {
    QuestBoard board;
    QVariantList goals;
};

// The board `board` will bring, with its forms. Deferred: the forms are made where the
// result is waited for, which is the calls' pool, never the interface thread.
std::future<BoardForms> withForms(std::future<QuestBoard> board) {
    return std::async(std::launch::deferred, [board = std::move(board)]() mutable {
        BoardForms out{board.get(), {}};
        out.goals.reserve(static_cast<qsizetype>(out.board.goals.size()));
        for (const auto& goal : out.board.goals) out.goals.push_back(variantOf(goal));
        return out;
    });
}

// A tick's update with the QML form of its goal, made the same way.
struct UpdateForm {
    std::optional<QuestUpdate> update;
    QVariant goal;
};

std::future<UpdateForm> withForm(std::future<std::optional<QuestUpdate>> update) {
    return std::async(std::launch::deferred, [update = std::move(update)]() mutable {
        UpdateForm out{update.get(), {}};
        if (out.update) out.goal = variantOf(out.update->goal);
        return out;
    });
}

}  // namespace

QuestsViewModel::QuestsViewModel(NativeAgentRuntime& runtime, RuntimeCalls& calls, Options options, QObject* parent)
    : QObject(parent),
      runtime_(runtime),
      calls_(calls),
      clock_(options.clock ? *options.clock : MonotonicClock::system()),
      after_(std::move(options.after)),
      physicalMemory_(std::move(options.physicalMemory)),
      now_(std::move(options.now)),
      board_(std::move(options.board)),
      goalsModel_(new RecordListModel(goalKeys, this)),
      selectedDaysModel_(new RecordListModel(dayKeys, this)),
      botLine_(BotVoice::line(CompanionEvent::idleNudge)) {
    if (!after_) {
        after_ = [this](std::chrono::milliseconds delay, std::function<void()> action) {
            QTimer::singleShot(delay, this, std::move(action));
        };
    }
    if (!now_) now_ = [] { return std::chrono::system_clock::now(); };
    if (!board_) board_ = [this] { return runtime_.questBoard(); };
    // Posted by the goals store on the thread that wrote; the refresh runs here. A post
    // that is still queued when the view model goes is dropped with it.
    changeSubscription_ = QuestsChanged::observe(
        [this] { QMetaObject::invokeMethod(this, [this] { refresh(); }, Qt::QueuedConnection); });
}

QuestsViewModel::~QuestsViewModel() { changeSubscription_.reset(); }

// ---- Board

void QuestsViewModel::refresh() {
    await(
        withForms(board_()),
        [this, asked = ++askedAnswers_](BoardForms forms) {
            apply(asked, std::move(forms.board), std::move(forms.goals));
            if (boardRead) boardRead(QString());
        },
        [this](const RuntimeFailure& failure) {
            if (boardRead) boardRead(failure.description);
        });
}

void QuestsViewModel::apply(std::uint64_t asked, QuestBoard board, QVariantList goalForms) {
    if (asked < shownAnswer_) return;
    shownAnswer_ = asked;
    setProfile(std::move(board.profile));
    setGoals(std::move(board.goals), std::move(goalForms));
    refreshAmbientBotLine();
}

void QuestsViewModel::refreshAmbientBotLine() {
    if (lastReactionAt_ && clock_.now() - *lastReactionAt_ <= reactionHold) return;
    const Instant now = now_();
    bool overdue = false;
    bool dueSoon = false;
    for (const auto& goal : goals_) {
        if (goal.status != GoalStatus::active) continue;
        const auto deadline = goal.deadlineDate();
        if (!deadline) continue;
        if (*deadline < now) overdue = true;
        else if (*deadline < now + dueSoonWindow) dueSoon = true;
    }
    CompanionEvent event = CompanionEvent::idleNudge;
    if (overdue) event = CompanionEvent::overdue;
    else if (dueSoon) event = CompanionEvent::deadlineSoon;
    else if (streak() >= 3) event = CompanionEvent::streakMilestone;
    setBotLine(BotVoice::line(event, botLine_));
}

void QuestsViewModel::speak(CompanionEvent event) {
    lastReactionAt_ = clock_.now();
    setBotLine(BotVoice::line(event, botLine_));
    setBotExcited(event == CompanionEvent::goalCompleted || event == CompanionEvent::streakMilestone);
    if (!botExcited_) return;
    QPointer<QuestsViewModel> self(this);
    after_(std::chrono::duration_cast<std::chrono::milliseconds>(excitement), [self] {
        if (self) self->setBotExcited(false);
    });
}

QString QuestsViewModel::dayDateLabel(const QVariant& dateMs, const QString& language) const {
    if (!dateMs.isValid() || dateMs.isNull()) return {};
    const auto locale = AppLanguage::fromRawValue(language.toStdString()).value_or(AppLanguage(AppLanguage::english));
    const Instant at{std::chrono::milliseconds(dateMs.toLongLong())};
    return qt(LocalCalendar::dayLabel(at, std::string(locale.localeIdentifier()), LocalCalendar::currentTimeZoneId()));
}

// ---- Plan creation

QString QuestsViewModel::planningText(std::uint64_t totalMemoryBytes) {
    return uiTextFormat("Planning every day with %@…", {qt(GoalPlanningEngine::modelLabel(totalMemoryBytes))});
}

QString QuestsViewModel::planCreatedText(const NativeAgentRuntime::GoalPlanCreationResult& result) {
    if (result.usedAIPersonalization) return uiTextFormat("Created and checked with %@.", {qt(result.planningModel)});
    return uiText("Created with the validated planner because model output did not pass the exact-day checks.");
}

QString QuestsViewModel::plannedRemindersText(const NativeAgentRuntime::GoalPlanCreationResult& result) {
    using Telegram = NativeAgentRuntime::PlanReminders::Telegram;
    const auto& reminders = result.reminders;
    if (reminders.count > 0 && reminders.first && reminders.last) {
        const QLocale locale(QString::fromUtf8(AppLanguage::current().localeIdentifier()));
        const auto moment = [&](Instant at) {
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
            return locale.toString(QDateTime::fromMSecsSinceEpoch(ms), QStringLiteral("d MMMM, HH:mm"));
        };
        const bool one = reminders.count == 1;
        QString text = one ? uiTextFormat("A daily reminder is set for %@.", {moment(*reminders.first)})
                           : uiTextFormat("Daily reminders are set from %@ to %@.",
                                          {moment(*reminders.first), moment(*reminders.last)});
        if (reminders.telegram == Telegram::scheduled)
            text += QLatin1Char(' ') + uiText(one ? "It will also come on Telegram." : "They will also come on Telegram.");
        else if (reminders.telegram == Telegram::failed)
            text += QLatin1Char(' ') +
                    uiTextFormat("Telegram delivery was not scheduled: %@", {uiText(reminders.telegramFailure)});
        return text;
    }
    const std::string& message = result.reminderMessage;
    if (message.empty()) return {};
    const std::string_view failed = NativeAgentRuntime::planRemindersFailedPrefix;
    if (message.starts_with(failed))
        return uiTextFormat("The plan was saved, but its daily reminders could not be scheduled: %@",
                            {uiText(message.substr(failed.size()))});
    return uiText(message);
}

QString QuestsViewModel::plannerLabel() const {
    return qt(GoalPlanningEngine::modelLabel(physicalMemory_ ? physicalMemory_() : 0));
}

void QuestsViewModel::createDailyPlan(const QVariantMap& answers) {
    auto text = [&](const char* key) { return answers.value(QLatin1String(key)).toString().toStdString(); };
    auto number = [&](const char* key) { return answers.value(QLatin1String(key)).toLongLong(); };
    const QDateTime start = answers.value(QStringLiteral("startDate")).toDateTime();
    const Instant startDate =
        start.isValid() ? Instant(std::chrono::milliseconds(start.toMSecsSinceEpoch())) : now_();
    const GoalPlanMode mode = text("planMode") == "automatic" ? GoalPlanMode::automatic : GoalPlanMode::manual;
    createDailyPlan(GoalSetupAnswers(text("goal"), text("motivation"), text("currentStage"), number("timelineDays"),
                                     number("minutesPerDay"), startDate, text("constraints"), number("reminderHour"),
                                     number("reminderMinute"), answers.value(QStringLiteral("appReminders")).toBool(),
                                     answers.value(QStringLiteral("telegramReminders")).toBool(), mode,
                                     text("dailyRoutine")));
}

void QuestsViewModel::createDailyPlan(const GoalSetupAnswers& answers) {
    if (isCreatingPlan_) return;
    setIsCreatingPlan(true);
    setCreatedPlanNotice(QString());
    setPlanCreationError(QString());
    setPlanCreationStatus(planningText(physicalMemory_ ? physicalMemory_() : 0));
    auto fail = [this](const RuntimeFailure& failure) {
        setPlanCreationError(uiText(failure.description.toStdString()));
        setPlanCreationStatus(QString());
        setIsCreatingPlan(false);
    };
    await(
        runtime_.questCreatePlan(answers),
        [this, fail](NativeAgentRuntime::GoalPlanCreationResult result) {
            await(
                withForms(board_()),
                [this, result = std::move(result), asked = ++askedAnswers_](BoardForms forms) {
                    apply(asked, std::move(forms.board), std::move(forms.goals));
                    QString status = planCreatedText(result);
                    if (const QString reminders = plannedRemindersText(result); !reminders.isEmpty())
                        status += QLatin1Char(' ') + reminders;
                    setSelectedGoalId(result.goal.id);
                    setIsNewGoalPresented(false);
                    setPlanCreationStatus(status);
                    setCreatedPlanNotice(status);
                    speak(CompanionEvent::goalCreated);
                    setIsCreatingPlan(false);
                },
                fail);
        },
        fail);
}

// ---- Tasks and goals

void QuestsViewModel::toggleTask(const QuestTask& task, const Goal&) {
    await(
        withForm(runtime_.questSetTaskDone(task.id, !task.isDone)),
        [this, asked = ++askedAnswers_](UpdateForm form) {
            if (!form.update) return;
            // The change is shown whatever came before it; a board read before it is now old.
            shownAnswer_ = std::max(shownAnswer_, asked);
            const std::optional<QuestUpdate>& update = form.update;
            if (const auto index = indexOfGoal(update->goal.id); index && goals_[*index] != update->goal) {
                const auto before = selectedGoal();
                goals_[*index] = update->goal;
                goalForms_[static_cast<qsizetype>(*index)] = std::move(form.goal);
                syncGoalRows();
                emit goalsChanged();
                if (selectedGoal() != before) emit selectedGoalChanged();
            }
            setProfile(update->profile);
            if (update->xpAwarded > 0)
                speak(update->goalCompleted ? CompanionEvent::goalCompleted : CompanionEvent::taskCompleted);
            else if (update->goalCompleted)
                speak(CompanionEvent::goalCompleted);
            const auto count = update->profile.streakCount;
            if (update->streakExtended && (count == 3 || count == 7 || count == 30))
                speak(CompanionEvent::streakMilestone);
        },
        [](const RuntimeFailure&) {});
}

void QuestsViewModel::toggleTask(qint64 taskId, qint64 goalId) {
    const Goal* goal = goalWithId(goalId);
    if (!goal) return;
    for (const auto& task : goal->tasks)
        if (task.id == taskId) return toggleTask(task, *goal);
}

void QuestsViewModel::deleteGoal(const Goal& goal) {
    await(
        runtime_.questDeleteGoal(goal.id), [this] { refresh(); }, [this](const RuntimeFailure&) { refresh(); });
}

void QuestsViewModel::deleteGoal(qint64 goalId) {
    if (const Goal* goal = goalWithId(goalId)) deleteGoal(*goal);
}

void QuestsViewModel::openGoal(const Goal& goal) {
    setCreatedPlanNotice(QString());
    setSelectedGoalId(goal.id);
    speak(CompanionEvent::idleNudge);
}

void QuestsViewModel::openGoal(qint64 goalId) {
    if (const Goal* goal = goalWithId(goalId)) openGoal(*goal);
}

void QuestsViewModel::closeGoal() {
    setCreatedPlanNotice(QString());
    setSelectedGoalId(std::nullopt);
}

// ---- State

std::optional<std::size_t> QuestsViewModel::indexOfGoal(std::int64_t id) const {
    auto it = std::find_if(goals_.begin(), goals_.end(), [&](const Goal& g) { return g.id == id; });
    if (it == goals_.end()) return std::nullopt;
    return static_cast<std::size_t>(it - goals_.begin());
}

const Goal* QuestsViewModel::goalWithId(std::int64_t id) const {
    const auto index = indexOfGoal(id);
    return index ? &goals_[*index] : nullptr;
}

std::optional<Goal> QuestsViewModel::selectedGoal() const {
    if (!selectedGoalId_) return std::nullopt;
    if (const Goal* goal = goalWithId(*selectedGoalId_)) return *goal;
    return std::nullopt;
}

void QuestsViewModel::setProfile(std::optional<PlayerProfile> profile) {
    if (profile_ == profile) return;
    profile_ = std::move(profile);
    emit profileChanged();
}

void QuestsViewModel::setGoals(std::vector<Goal> goals, QVariantList forms) {
    if (goals_ == goals) return;
    const auto before = selectedGoal();
    goals_ = std::move(goals);
    goalForms_ = std::move(forms);
    syncGoalRows();
    emit goalsChanged();
    if (selectedGoal() != before) emit selectedGoalChanged();
}

void QuestsViewModel::setSelectedGoalId(std::optional<std::int64_t> id) {
    if (selectedGoalId_ == id) return;
    const auto before = selectedGoal();
    selectedGoalId_ = id;
    syncSelectedDays();
    emit selectedGoalIdChanged();
    if (selectedGoal() != before) emit selectedGoalChanged();
}

void QuestsViewModel::syncGoalRows() {
    QList<QVariantMap> rows;
    rows.reserve(goalForms_.size());
    for (const QVariant& form : goalForms_) rows.push_back(form.toMap());
    goalsModel_->sync(std::move(rows));
    syncSelectedDays();
}

void QuestsViewModel::syncSelectedDays() {
    const auto index = selectedGoalId_ ? indexOfGoal(*selectedGoalId_) : std::nullopt;
    if (!index) return;
    const QVariantMap goal = goalForms_.at(static_cast<qsizetype>(*index)).toMap();
    const QString prefix = goal.value(QStringLiteral("id")).toString() + QLatin1Char(':');
    QList<QVariantMap> rows;
    for (const QVariant& form : goal.value(QStringLiteral("days")).toList()) {
        QVariantMap day = form.toMap();
        day.insert(QStringLiteral("id"), prefix + day.value(QStringLiteral("dayNumber")).toString());
        rows.push_back(std::move(day));
    }
    selectedDaysModel_->sync(std::move(rows));
}

void QuestsViewModel::setBotLine(std::string line) {
    if (botLine_ == line) return;
    botLine_ = std::move(line);
    emit botLineChanged();
}

#define ZORVY_QUESTS_SETTER(setter, Type, name) \
    void QuestsViewModel::setter(Type value) {  \
        if (name##_ == value) return;           \
        name##_ = value;                        \
        emit name##Changed();                   \
    }
ZORVY_QUESTS_SETTER(setBotExcited, bool, botExcited)
ZORVY_QUESTS_SETTER(setIsNewGoalPresented, bool, isNewGoalPresented)
ZORVY_QUESTS_SETTER(setIsCreatingPlan, bool, isCreatingPlan)
ZORVY_QUESTS_SETTER(setPlanCreationStatus, const QString&, planCreationStatus)
ZORVY_QUESTS_SETTER(setPlanCreationError, const QString&, planCreationError)
ZORVY_QUESTS_SETTER(setCreatedPlanNotice, const QString&, createdPlanNotice)
#undef ZORVY_QUESTS_SETTER

void QuestsViewModel::setDeleteTarget(std::optional<Goal> goal) {
    if (deleteTarget_ == goal) return;
    deleteTarget_ = std::move(goal);
    emit deleteTargetChanged();
}

// ---- QML forms

QVariant QuestsViewModel::profileValue() const {
    if (!profile_) return {};
    return QVariantMap{{QStringLiteral("xp"), qint64(profile_->xp)},
                       {QStringLiteral("level"), qint64(profile_->level())},
                       {QStringLiteral("streakCount"), qint64(profile_->streakCount)},
                       {QStringLiteral("coins"), qint64(profile_->coins)}};
}

QVariantList QuestsViewModel::goalsValue() const { return goalForms_; }

QVariant QuestsViewModel::selectedGoalIdValue() const {
    return selectedGoalId_ ? QVariant(qint64(*selectedGoalId_)) : QVariant();
}

QVariant QuestsViewModel::selectedGoalValue() const {
    const auto index = selectedGoalId_ ? indexOfGoal(*selectedGoalId_) : std::nullopt;
    return index ? goalForms_.at(static_cast<qsizetype>(*index)) : QVariant();
}

QVariant QuestsViewModel::deleteTargetValue() const {
    if (!deleteTarget_) return {};
    // The board's form while the target is the goal on the board; the target's own after.
    if (const auto index = indexOfGoal(deleteTarget_->id); index && goals_[*index] == *deleteTarget_)
        return goalForms_.at(static_cast<qsizetype>(*index));
    return variantOf(*deleteTarget_);
}

void QuestsViewModel::setDeleteTargetValue(const QVariant& goalId) {
    if (!goalId.isValid() || goalId.isNull()) return setDeleteTarget(std::nullopt);
    const Goal* goal = goalWithId(goalId.toLongLong());
    setDeleteTarget(goal ? std::optional<Goal>(*goal) : std::nullopt);
}

}  // namespace zorvy
