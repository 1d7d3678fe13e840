#pragma once
// The goals screens' view model: a copy of the goals board (profile and goals) reloaded from
// the runtime whenever the goals data changes, the goal opened on the screen, plan creation
// from the setup wizard, and the companion's line and excitement.
//
// The screens read the goals, and the plan days of the selected goal, from two list models
// updated in place: a new board or a ticked task changes only the rows it changed, so the
// cards that show them stay and move to their new values.
//
// Threads: a QObject of the interface thread; every property, operation and timer runs
// there. Runtime calls are waited for on the owner's pool (RuntimeCalls) and their outcomes
// posted back; the goals' QML forms are made there too, beside the wait, so applying a board
// only compares and hands out forms already made; the goals-changed notice, posted on
// whatever thread wrote the goals, hops to the interface thread before it refreshes. Nothing
// runs after the view model is gone.
#include "app/viewmodel/RecordListModel.h"
#include "app/viewmodel/RuntimeCalls.h"

#include "runtime/NativeAgentRuntime.h"
#include "common/AgentDate.h"
#include "common/MonotonicClock.h"
#include "goals/Companion.h"
#include "goals/GoalPlanDrafts.h"
#include "goals/GoalRecords.h"
#include "goals/QuestBoard.h"
#include "goals/QuestsChanged.h"

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <optional>
#include <vector>

namespace zorvy {

struct QuestsViewModelOptions {
    // The clock of the reaction hold; null: the steady clock. Must outlive the view model.
    const MonotonicClock* clock = nullptr;
    // Runs `action` on the interface thread after `delay`; null: a single-shot timer of the
    // view model. Actions that run after the view model is gone must do nothing.
    std::function<void(std::chrono::milliseconds delay, std::function<void()> action)> after;
    // This computer's physical memory in bytes (0 when unknown); null: unknown.
    std::function<std::uint64_t()> physicalMemory;
    // Wall-clock now of the deadline rules; null: the system clock.
    std::function<Instant()> now;
    // Reads the goals board; null: the runtime's questBoard(). Each call is one answer, and
    // answers may come back in any order.
    std::function<std::future<QuestBoard>()> board;
};

class QuestsViewModel final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The chat view model makes the one goals view model")

    Q_PROPERTY(QVariant profile READ profileValue NOTIFY profileChanged)
    // One row per goal of the board, in its order: the goal's QML form, by goal id.
    Q_PROPERTY(zorvy::RecordListModel* goals READ goalsModel CONSTANT)
    // One row per plan day of the selected goal, in day order (each day's QML form, its row
    // id "<goal id>:<day number>"). With no goal selected it keeps the last selected goal's
    // days, which the leaving plan page still shows.
    Q_PROPERTY(zorvy::RecordListModel* selectedDays READ selectedDaysModel CONSTANT)
    Q_PROPERTY(QVariant selectedGoalId READ selectedGoalIdValue NOTIFY selectedGoalIdChanged)
    Q_PROPERTY(QVariant selectedGoal READ selectedGoalValue NOTIFY selectedGoalChanged)
    Q_PROPERTY(qint64 streak READ streak NOTIFY profileChanged)
    Q_PROPERTY(QString botLine READ botLineValue NOTIFY botLineChanged)
    Q_PROPERTY(bool botExcited READ botExcited NOTIFY botExcitedChanged)
    Q_PROPERTY(bool isNewGoalPresented READ isNewGoalPresented WRITE setIsNewGoalPresented
                   NOTIFY isNewGoalPresentedChanged)
    Q_PROPERTY(bool isCreatingPlan READ isCreatingPlan NOTIFY isCreatingPlanChanged)
    Q_PROPERTY(QString planCreationStatus READ planCreationStatus NOTIFY planCreationStatusChanged)
    Q_PROPERTY(QString planCreationError READ planCreationError NOTIFY planCreationErrorChanged)
    // What the last plan creation brought (its status: the planning model and the daily
    // reminders' outcome) while its new goal is open, from the creation until the plan is
    // closed or another goal opened; empty otherwise.
    Q_PROPERTY(QString createdPlanNotice READ createdPlanNotice NOTIFY createdPlanNoticeChanged)
    Q_PROPERTY(QVariant deleteTarget READ deleteTargetValue WRITE setDeleteTargetValue NOTIFY deleteTargetChanged)
    // The label of the model that writes new plans on this computer.
    Q_PROPERTY(QString plannerLabel READ plannerLabel CONSTANT)

public:
    // How long a reaction keeps the board's ambient line away, how long the companion stays
    // excited, and the deadline window that counts as due soon.
    static constexpr std::chrono::seconds reactionHold{6};
    static constexpr std::chrono::seconds excitement{4};
    static constexpr std::chrono::seconds dueSoonWindow{172800};

    using Options = QuestsViewModelOptions;

    // `runtime` and `calls` (whose owner is the view model's owner) must outlive it.
    QuestsViewModel(NativeAgentRuntime& runtime, RuntimeCalls& calls, Options options = {}, QObject* parent = nullptr);
    ~QuestsViewModel() override;

    // ---- Operations (each returns at once)
    Q_INVOKABLE void refresh();
    void createDailyPlan(const GoalSetupAnswers& answers);
    // The wizard's answers by field name (`startDate` a date, `planMode` "manual" or
    // "automatic"); the answers' own rules trim and clamp them.
    Q_INVOKABLE void createDailyPlan(const QVariantMap& answers);
    // Ticks or unticks `task` of `goal`; QML names them by id.
    void toggleTask(const QuestTask& task, const Goal& goal);
    Q_INVOKABLE void toggleTask(qint64 taskId, qint64 goalId);
    void deleteGoal(const Goal& goal);
    Q_INVOKABLE void deleteGoal(qint64 goalId);
    void openGoal(const Goal& goal);
    Q_INVOKABLE void openGoal(qint64 goalId);
    Q_INVOKABLE void closeGoal();
    // The owner's action that switches the main window back to the chat.
    std::function<void()> openChat;
    // The owner's action after each read of the board: with an empty text when it was read,
    // else with the failure's description.
    std::function<void(const QString& failure)> boardRead;
    Q_INVOKABLE void callOpenChat() {
        if (openChat) openChat();
    }
    // A plan day's date as its card shows it: abbreviated weekday, abbreviated month and day
    // ("Wed, Dec 16", "ср, 16 дек.") in the locale of `language` ("en", "uz", "ru"; QML passes
    // Qt.uiLanguage, so the card follows a change of language) and the host's zone; `dateMs`
    // is the day's `dateMs`, and null gives the empty text.
    Q_INVOKABLE QString dayDateLabel(const QVariant& dateMs, const QString& language) const;

    // The status after a created plan: the checked text with the planning model, or the
    // validated planner's text; in the interface language of the moment (the model's name
    // as it is).
    static QString planCreatedText(const NativeAgentRuntime::GoalPlanCreationResult& result);
    // The outcome of the new plan's daily reminders in the interface language of the moment
    // (how many, from when to when, and Telegram's part; or why none were scheduled), with
    // their moments in the host's zone; empty when none were asked for.
    static QString plannedRemindersText(const NativeAgentRuntime::GoalPlanCreationResult& result);
    // "Planning every day with <label>…" for this computer's memory, in the interface
    // language of the moment.
    static QString planningText(std::uint64_t totalMemoryBytes);

    // ---- State
    const std::optional<PlayerProfile>& profile() const { return profile_; }
    const std::vector<Goal>& goals() const { return goals_; }
    const std::optional<std::int64_t>& selectedGoalId() const { return selectedGoalId_; }
    // The goal of `selectedGoalId` on the board; none when unset or gone.
    std::optional<Goal> selectedGoal() const;
    qint64 streak() const { return profile_ ? profile_->streakCount : 0; }
    const std::string& botLine() const { return botLine_; }
    bool botExcited() const { return botExcited_; }
    bool isNewGoalPresented() const { return isNewGoalPresented_; }
    void setIsNewGoalPresented(bool value);
    bool isCreatingPlan() const { return isCreatingPlan_; }
    const QString& planCreationStatus() const { return planCreationStatus_; }
    const QString& planCreationError() const { return planCreationError_; }
    const QString& createdPlanNotice() const { return createdPlanNotice_; }
    const std::optional<Goal>& deleteTarget() const { return deleteTarget_; }
    QString plannerLabel() const;
    void setDeleteTarget(std::optional<Goal> goal);

    // QML forms.
    QVariant profileValue() const;
    RecordListModel* goalsModel() const { return goalsModel_; }
    RecordListModel* selectedDaysModel() const { return selectedDaysModel_; }
    // The goals' forms, in board order (the rows of `goals`).
    QVariantList goalsValue() const;
    QVariant selectedGoalIdValue() const;
    QVariant selectedGoalValue() const;
    QString botLineValue() const { return QString::fromStdString(botLine_); }
    QVariant deleteTargetValue() const;
    void setDeleteTargetValue(const QVariant& goalId);

signals:
    void profileChanged();
    // `goals()` changed (the rows of `goals` already show it).
    void goalsChanged();
    void selectedGoalIdChanged();
    void selectedGoalChanged();
    void botLineChanged();
    void botExcitedChanged();
    void isNewGoalPresentedChanged();
    void isCreatingPlanChanged();
    void planCreationStatusChanged();
    void planCreationErrorChanged();
    void createdPlanNoticeChanged();
    void deleteTargetChanged();

private:
    template <class T, class OnValue, class OnFailure>
    void await(std::future<T> future, OnValue onValue, OnFailure onFailure) {
        calls_.whenReady(std::move(future), std::move(onValue), std::move(onFailure));
    }
    // Shows the board read as answer `asked`, unless an answer asked later is shown already.
    void apply(std::uint64_t asked, QuestBoard board, QVariantList goalForms);
    void refreshAmbientBotLine();
    void speak(CompanionEvent event);
    void setProfile(std::optional<PlayerProfile> profile);
    // The goals with their QML forms, one for one.
    void setGoals(std::vector<Goal> goals, QVariantList forms);
    std::optional<std::size_t> indexOfGoal(std::int64_t id) const;
    void setSelectedGoalId(std::optional<std::int64_t> id);
    // Brings the rows of `goals` to goalForms_, and those of `selectedDays` to the selected
    // goal's days (left as they are while none is selected).
    void syncGoalRows();
    void syncSelectedDays();
    void setBotLine(std::string line);
    void setBotExcited(bool value);
    void setIsCreatingPlan(bool value);
    void setPlanCreationStatus(const QString& value);
    void setPlanCreationError(const QString& value);
    void setCreatedPlanNotice(const QString& value);
    const Goal* goalWithId(std::int64_t id) const;

    NativeAgentRuntime& runtime_;
    RuntimeCalls& calls_;
    const MonotonicClock& clock_;
    std::function<void(std::chrono::milliseconds, std::function<void()>)> after_;
    std::function<std::uint64_t()> physicalMemory_;
    std::function<Instant()> now_;
    std::function<std::future<QuestBoard>()> board_;

    std::optional<PlayerProfile> profile_;
    std::vector<Goal> goals_;
    QVariantList goalForms_;  // the QML form of each of goals_, in the same order
    RecordListModel* goalsModel_;         // owned as a child
    RecordListModel* selectedDaysModel_;  // owned as a child
    // Each call that reads or changes the goals is numbered when it is asked. Answers come
    // back on their own threads, so a board read before a later change can arrive after it;
    // `shownAnswer_` is the number of the newest answer the goals show.
    std::uint64_t askedAnswers_ = 0;
    std::uint64_t shownAnswer_ = 0;
    std::optional<std::int64_t> selectedGoalId_;
    std::string botLine_;
    bool botExcited_ = false;
    std::optional<MonotonicClock::time_point> lastReactionAt_;  // none: the distant past
    bool isNewGoalPresented_ = false;
    bool isCreatingPlan_ = false;
    QString planCreationStatus_;
    QString planCreationError_;
    QString createdPlanNotice_;
    std::optional<Goal> deleteTarget_;
    QuestsChanged::Subscription changeSubscription_;  // last: ends before the state goes
};

}  // namespace zorvy
