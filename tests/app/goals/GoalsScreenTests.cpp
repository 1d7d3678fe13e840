// The goals screen over the real goals view model, runtime and quests.db: which page shows,
// the delete confirmation, reloads, the plans grid, the plan card, the plan detail and its
// day cards, ticking a task, and the setup wizard from its first step to a created plan.
#include "GoalsScreens.h"

#include "interface/AppLanguage.h"
#include "model/testing/ScriptedGenerationBackend.h"

#include <QDateTime>
#include <QLocale>
#include <QPointer>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QtTest>

#include <algorithm>
#include <cmath>

namespace zorvy {

using qttest::DaySpec;
using qttest::GoalsScreen;

namespace {

bool shown(const QQuickItem* item) { return item && item->isVisible(); }

// Every width `item` takes from now on, for as long as the recorder lives.
struct WidthRecorder {
    explicit WidthRecorder(QQuickItem* item) : item_(item) {
        QObject::connect(item, &QQuickItem::widthChanged, &context_, [this] { widths.push_back(item_->width()); });
    }
    // How many of the widths lay strictly between `from` and `to` (either order), a pixel
    // inside each.
    int between(qreal from, qreal to) const {
        const qreal low = std::min(from, to) + 1, high = std::max(from, to) - 1;
        return int(std::count_if(widths.begin(), widths.end(), [&](qreal w) { return w > low && w < high; }));
    }
    std::vector<qreal> widths;

private:
    QQuickItem* item_;
    QObject context_;
};

// Whether `item`'s rectangle lies inside `frame`'s, both in the scene.
bool inside(const QQuickItem* item, const QQuickItem* frame) {
    const QRectF a = item->mapRectToScene(item->boundingRect());
    const QRectF b = frame->mapRectToScene(frame->boundingRect());
    return a.left() >= b.left() - 0.5 && a.right() <= b.right() + 0.5 && a.top() >= b.top() - 0.5 &&
           a.bottom() <= b.bottom() + 0.5;
}

}  // namespace

class GoalsScreenTests : public QObject {
    Q_OBJECT

private slots:
    void thePageFollowsTheSelection() {
        GoalsScreen s;
        QVERIFY(s.ready());
        const Goal goal = s.plan("Run a 5k", {{{10}, {}}});
        ZORVY_TRY_VERIFY(shown(s.item("plansHome")));
        QVERIFY(!s.item("planDetail"));

        // The pages move: the home leaves to the leading edge while the detail comes in from
        // the trailing edge, and back; a page is gone once it has left.
        QQuickItem* homeLoader = s.item("plansHomeLoader");
        QQuickItem* detailLoader = s.item("planDetailLoader");
        s.click(s.item("planCard_" + QString::number(goal.id)));
        QVERIFY(s.item("plansHome"));  // still leaving
        QVERIFY(detailLoader->x() > 0);  // coming in from the trailing edge
        ZORVY_TRY_VERIFY(shown(s.item("planDetail")));
        ZORVY_TRY_VERIFY(!s.item("plansHome"));
        ZORVY_TRY_COMPARE(detailLoader->x(), 0.0);
        QCOMPARE(GoalsScreen::textOf(s.item("detailTitle")), QStringLiteral("Run a 5k"));

        s.click(s.item("backButton"));
        QVERIFY(s.item("planDetail"));  // still leaving, with the goal it showed
        QCOMPARE(GoalsScreen::textOf(s.item("detailTitle")), QStringLiteral("Run a 5k"));
        QVERIFY(homeLoader->x() < 0);  // coming in from the leading edge
        ZORVY_TRY_VERIFY(shown(s.item("plansHome")));
        ZORVY_TRY_VERIFY(!s.item("planDetail"));
        ZORVY_TRY_COMPARE(homeLoader->x(), 0.0);
        QVERIFY(!s.q().selectedGoalId());

        // A selected goal that leaves the board (the agent deleted it): the home, with the
        // selection left as it was.
        s.q().openGoal(goal.id);
        ZORVY_TRY_VERIFY(shown(s.item("planDetail")));
        s.runtime().questDeleteGoal(goal.id).get();
        ZORVY_TRY_VERIFY(shown(s.item("plansHome")));
        QCOMPARE(s.q().selectedGoalId(), std::optional<std::int64_t>(goal.id));
    }

    void aGoalIsDeletedOnlyAfterTheConfirmation() {
        GoalsScreen s;
        QVERIFY(s.ready());
        const Goal goal = s.plan("Keep me", {{{10}, {}}});
        const QString card = "planCard_" + QString::number(goal.id);
        ZORVY_TRY_VERIFY(shown(s.item(card)));
        enum class Close { cancel, escape, confirm };
        for (Close close : {Close::cancel, Close::escape, Close::confirm}) {
            s.click(s.item(card), Qt::RightButton);
            ZORVY_TRY_VERIFY(shown(s.item("deleteGoalItem")));
            s.click(s.item("deleteGoalItem"));
            ZORVY_TRY_VERIFY(shown(s.item("deleteConfirmationBody")));
            QVERIFY(s.q().deleteTarget());
            QCOMPARE(s.q().deleteTarget()->id, goal.id);
            QVERIFY(s.boardGoal(goal.id));
            switch (close) {
            case Close::cancel: s.click(s.item("cancelDeleteButton")); break;
            case Close::escape: QTest::keyClick(&s.window(), Qt::Key_Escape); break;
            case Close::confirm: s.click(s.item("confirmDeleteButton")); break;
            }
            ZORVY_TRY_VERIFY(!shown(s.item("deleteConfirmationBody")));
            QVERIFY(!s.q().deleteTarget());
            if (close != Close::confirm) {
                QVERIFY(s.waitForBoard([&] { return s.boardGoal(goal.id) != nullptr; }));
                QCOMPARE(s.store().goals(s.userId()).size(), std::size_t(1));
            }
        }
        ZORVY_TRY_VERIFY(!s.boardGoal(goal.id));
        QVERIFY(s.store().goals(s.userId()).empty());
        ZORVY_TRY_VERIFY(shown(s.item("emptyState")));
    }

    void everyShowReloadsTheGoals() {
        GoalsScreen s;
        QVERIFY(s.ready());
        const Goal goal = s.plan("Old title", {{{10}, {}}});
        for (const char* title : {"Second title", "Third title"}) {
            // A change behind the store's back: no notice, only a reload shows it.
            SQLiteDatabase(s.questsDb().string())
                .execute("UPDATE goals SET title = ? WHERE id = ?", {std::string(title), goal.id});
            QVERIFY(s.show());
            ZORVY_TRY_COMPARE(GoalsScreen::textOf(s.item("cardTitle")), QString::fromUtf8(title));
        }
    }

    // The coach's line, kept by the view model in English, shows in the interface language.
    void theCoachSpeaksTheInterfaceLanguage() {
        GoalsScreen s;
        QVERIFY(s.ready());
        ZORVY_TRY_VERIFY(s.item("speechBubble"));
        for (const auto language : {AppLanguage::russian, AppLanguage::uzbek, AppLanguage::english}) {
            s.vm().setLanguage(AppLanguage(language));
            const auto translated = [&] { return QString::fromStdString(AppLanguage(language).text(s.q().botLine())); };
            ZORVY_TRY_COMPARE(GoalsScreen::textOf(s.item("speechBubble")), translated());
            QCOMPARE(translated() == QString::fromStdString(s.q().botLine()), language == AppLanguage::english);
        }
    }

    void theHomeShowsTheEmptyStateOrTheGridInColumnsByWidth() {
        GoalsScreen s;
        QVERIFY(s.ready());
        ZORVY_TRY_VERIFY(shown(s.item("emptyState")));
        QVERIFY(!shown(s.item("plansSection")));
        QVERIFY(shown(s.item("createPlanButton")));
        QCOMPARE(GoalsScreen::textOf(s.item("plannerLabel")),
                 QStringLiteral("Planner: Zorvy Wren 9B based on this computer's memory"));
        s.click(s.item("createPlanButton"));
        ZORVY_TRY_VERIFY(s.q().isNewGoalPresented());
        s.q().setIsNewGoalPresented(false);

        const Goal first = s.plan("First", {{{10}, {}}});
        const Goal second = s.plan("Second", {{{10}, {}}});
        ZORVY_TRY_VERIFY(shown(s.item("plansSection")));
        QVERIFY(!shown(s.item("emptyState")));
        // Sections are the window's width less 56, at most 924.
        const struct {
            int windowWidth;
            int columns;
        } cases[] = {{669, 1}, {670, 2}, {980, 2}, {1400, 2}};
        for (const auto& c : cases) {
            s.window().resize(c.windowWidth, 760);
            ZORVY_TRY_COMPARE(s.item("plansHome")->width(), qreal(c.windowWidth));
            // A refresh that lands late (the store's change notice) builds the cards anew, so
            // they are read once nothing is under way and both are there.
            const QString firstCard = "planCard_" + QString::number(first.id);
            const QString secondCard = "planCard_" + QString::number(second.id);
            QVERIFY(s.fixture().waitUntilSettled());
            ZORVY_TRY_VERIFY(s.item(firstCard) && s.item(secondCard));
            s.settle();
            QQuickItem* a = s.item(firstCard);
            QQuickItem* b = s.item(secondCard);
            QVERIFY(a && b);
            const bool sideBySide = a->mapToScene({0, 0}).y() == b->mapToScene({0, 0}).y();
            QVERIFY2(sideBySide == (c.columns == 2), qPrintable(QString::number(c.windowWidth)));
            const qreal sections = std::min<qreal>(c.windowWidth - 56, 924);
            QCOMPARE(s.item("plansHeader")->width(), sections);
            QVERIFY(a->width() >= 300);
        }
    }

    void theCardSummarisesTheGoalAndOpensItFromAnywhere() {
        GoalsScreen s;
        QVERIFY(s.ready());
        // 12 tasks of 10 points, 3 done: 30 of 120 points.
        std::vector<DaySpec> days;
        for (int d = 0; d < 12; ++d) days.push_back({{10}, {d < 3}});
        const Goal goal = s.plan("Twelve steps", days, 0, 45);
        SQLiteDatabase(s.questsDb().string()).execute("UPDATE goals SET timeline_days = 30 WHERE id = ?", {goal.id});
        QVERIFY(s.show());
        ZORVY_TRY_COMPARE(GoalsScreen::textOf(s.item("cardSchedule")), QStringLiteral("30 days · 45 min/day"));
        QCOMPARE(GoalsScreen::textOf(s.item("cardCount")), QStringLiteral("3 of 12 tasks"));
        QCOMPARE(GoalsScreen::textOf(s.item("cardScore")), QStringLiteral("Score 25"));
        QCOMPARE(s.item("cardProgress")->property("value").toDouble(), 0.25);
        // The empty corner at the bottom right, away from every text.
        QQuickItem* card = s.item("planCard_" + QString::number(goal.id));
        s.click(card, Qt::LeftButton, QPointF(card->width() - 6, card->height() - 6));
        ZORVY_TRY_VERIFY(shown(s.item("planDetail")));
        QCOMPARE(s.q().selectedGoalId(), std::optional<std::int64_t>(goal.id));
    }

    void theDetailSummaryReadsTheGoal() {
        GoalsScreen s;
        QVERIFY(s.ready());
        const Goal reminded = s.plan("Reminded", {{{10}, {}}}, 0, 45, 9, 5, true, true);
        const Goal quiet = s.plan("Quiet", {{{10}, {}}}, 0, 30, 9, 0, false, false, "");
        s.q().openGoal(reminded.id);
        ZORVY_TRY_VERIFY(shown(s.item("planDetail")));
        QCOMPARE(GoalsScreen::textOf(s.item("summaryDays")), QStringLiteral("1 days"));
        QCOMPARE(GoalsScreen::textOf(s.item("summaryMinutes")), QStringLiteral("45 min/day"));
        QCOMPARE(GoalsScreen::textOf(s.item("summaryTasks")), QStringLiteral("0/1 tasks"));
        QCOMPARE(GoalsScreen::textOf(s.item("summaryReminder")), QStringLiteral("Daily at 09:05"));
        QCOMPARE(GoalsScreen::textOf(s.item("summaryModel")), QStringLiteral("Zorvy Wren 9B"));
        QCOMPARE(GoalsScreen::textOf(s.item("detailScore")), QStringLiteral("0"));
        QVERIFY(!shown(s.item("detailDescription")));
        s.vm().setLanguage(AppLanguage(AppLanguage::russian));
        ZORVY_TRY_COMPARE(GoalsScreen::textOf(s.item("summaryReminder")), QStringLiteral("Ежедневно в 09:05"));
        QCOMPARE(GoalsScreen::textOf(s.item("summaryTelegram")), QStringLiteral("Telegram"));
        s.vm().setLanguage(AppLanguage(AppLanguage::english));

        s.q().openGoal(quiet.id);
        ZORVY_TRY_COMPARE(GoalsScreen::textOf(s.item("detailTitle")), QStringLiteral("Quiet"));
        QVERIFY(!shown(s.item("summaryReminder")));
        QVERIFY(!shown(s.item("summaryTelegram")));
        QVERIFY(!shown(s.item("summaryModel")));
    }

    void theDetailOpensAtTodayElseTheFirstUnfinishedDayElseTheTop() {
        // Twenty days of two tasks each in one column, so that the chosen card lies below
        // the fold and can reach the top.
        const auto days = [](int firstUnfinished) {
            std::vector<DaySpec> list;
            for (int d = 1; d <= 20; ++d) {
                const bool complete = firstUnfinished == 0 || d < firstUnfinished;
                list.push_back({{10, 10}, {complete, complete}});
            }
            return list;
        };
        const struct {
            const char* name;
            int firstUnfinished;  // 0: every day complete
            int firstDayOffset;   // from today
            int target;           // 0: the top
        } cases[] = {
            {"today, although complete", 0, -5, 6},
            {"today, unfinished days before it", 1, -6, 7},
            {"no today: the first unfinished", 9, 3, 9},
            {"no today, all complete: the top", 0, 3, 0},
        };
        for (const auto& c : cases) {
            GoalsScreen s({700, 700});
            QVERIFY(s.ready());
            const Goal goal = s.plan(c.name, days(c.firstUnfinished), c.firstDayOffset);
            s.q().openGoal(goal.id);
            ZORVY_TRY_VERIFY(shown(s.item("planDetail")));
            QQuickItem* detail = s.item("planDetail");
            ZORVY_TRY_COMPARE(detail->property("scrollTarget").toInt(), c.target);
            s.settle();
            if (c.target == 0) {
                QVERIFY2(detail->property("contentY").toReal() == 0, c.name);
                continue;
            }
            QQuickItem* card = s.item("dayCard_" + QString::number(c.target));
            ZORVY_TRY_VERIFY2(std::abs(card->mapToItem(detail, QPointF(0, 0)).y()) < 1, c.name);
        }
    }

    void theDayCardsShowTheirState() {
        GoalsScreen s({1000, 1400});
        QVERIFY(s.ready());
        // From the day before yesterday: done; overdue; today (a 0-point task and a
        // 1-point one, the second done); tomorrow with one task; then 10 and 30 points.
        const Goal goal = s.plan("Week", {{{10, 30}, {true, true}},
                                          {{10}, {false}},
                                          {{0, 1}, {false, true}},
                                          {{5}, {false}},
                                          {{10, 30}, {true, false}}},
                                 -2);
        // Plans hold their points within 1 to 100; a task of 0 points comes from elsewhere.
        const std::int64_t zero = goal.days[2].tasks[0].id;
        SQLiteDatabase(s.questsDb().string()).execute("UPDATE goal_tasks SET xp = 0 WHERE id = ?", {zero});
        QVERIFY(s.waitForBoard([&] { return s.boardGoal(goal.id) && s.boardGoal(goal.id)->days[2].tasks[0].xp == 0; }));
        s.q().openGoal(goal.id);
        ZORVY_TRY_VERIFY(shown(s.item("planDetail")));
        s.settle();
        const auto chip = [&](int day) {
            return GoalsScreen::textOf(qttest::findItem(s.item("dayCard_" + QString::number(day)), "dayChip"));
        };
        const auto score = [&](int day) {
            return qttest::findItem(s.item("dayCard_" + QString::number(day)), "dayScore");
        };
        QCOMPARE(chip(1), QStringLiteral("Done"));
        QCOMPARE(chip(2), QStringLiteral("Overdue"));
        QCOMPARE(chip(3), QStringLiteral("Today"));
        QCOMPARE(chip(4), QStringLiteral("1 tasks"));
        QCOMPARE(chip(5), QStringLiteral("2 tasks"));
        // Only a score of 100 is accented.
        const QColor accent = score(1)->property("color").value<QColor>();
        QCOMPARE(GoalsScreen::textOf(score(1)), QStringLiteral("100"));
        QCOMPARE(GoalsScreen::textOf(score(5)), QStringLiteral("25"));
        QVERIFY(score(5)->property("color").value<QColor>() != accent);
        // The 0-point task reads 0 pts and counts 1: one of two points done.
        QQuickItem* today = s.item("dayCard_3");
        QCOMPARE(GoalsScreen::textOf(qttest::findItems(today, "taskPoints").front()), QStringLiteral("0 pts"));
        QCOMPARE(GoalsScreen::textOf(score(3)), QStringLiteral("50"));
        QCOMPARE(today->property("border").value<QObject*>()->property("width").toReal(), 1.8);
        // A separator under every row but the last.
        const auto separators = qttest::findItems(s.item("dayCard_1"), "taskSeparator");
        QCOMPARE(separators.size(), 2);
        QVERIFY(separators[0]->isVisible());
        QVERIFY(!separators[1]->isVisible());
        QVERIFY(!qttest::findItem(s.item("dayCard_4"), "taskSeparator")->isVisible());
        QCOMPARE(GoalsScreen::textOf(qttest::findItem(today, "dayTitle")), QStringLiteral("Day 3"));
        QVERIFY(!GoalsScreen::textOf(qttest::findItem(today, "dayDate")).isEmpty());
    }

    // A day card reads in the interface language, and follows a change of it: the chip, a
    // task's points, the date (the language's own names and order) and the title a day
    // stored without one of its own carries ("Day 2"); a title of the plan's stays as written.
    void theDayCardsSpeakTheInterfaceLanguage_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("chip");
        QTest::addColumn<QString>("points");
        QTest::addColumn<QString>("title");
        QTest::newRow("ru") << QStringLiteral("ru") << QStringLiteral("Задач: 1") << QStringLiteral("10 очк.")
                            << QStringLiteral("День 2");
        QTest::newRow("uz") << QStringLiteral("uz") << QStringLiteral("1 ta vazifa") << QStringLiteral("10 ball")
                            << QStringLiteral("2-kun");
    }
    void theDayCardsSpeakTheInterfaceLanguage() {
        QFETCH(QString, language);
        QFETCH(QString, chip);
        QFETCH(QString, points);
        QFETCH(QString, title);
        GoalsScreen s({1000, 1000});
        QVERIFY(s.ready());
        const Goal goal = s.plan("Languages", {{{20}, {false}}, {{10}, {false}}}, 1);
        SQLiteDatabase(s.questsDb().string())
            .execute("UPDATE goal_days SET title = ? WHERE goal_id = ? AND day_number = 1", {std::string("Pool day"), goal.id});
        QVERIFY(s.waitForBoard([&] { return s.boardGoal(goal.id) && s.boardGoal(goal.id)->days[0].title == "Pool day"; }));
        s.q().openGoal(goal.id);
        ZORVY_TRY_VERIFY(shown(s.item("planDetail")));
        const auto text = [&](const char* name) {
            return GoalsScreen::textOf(qttest::findItem(s.item("dayCard_2"), QString::fromUtf8(name)));
        };
        const auto dateIn = [&](const char* locale) {
            return QString::fromStdString(
                LocalCalendar::dayLabel(*goal.days[1].dateValue(), locale, LocalCalendar::currentTimeZoneId()));
        };
        QCOMPARE(text("dayDate"), dateIn("en"));
        QCOMPARE(text("dayTitle"), QStringLiteral("Day 2"));

        s.vm().setLanguageRawValue(language);
        ZORVY_TRY_COMPARE(text("dayChip"), chip);
        QCOMPARE(GoalsScreen::textOf(qttest::findItems(s.item("dayCard_2"), "taskPoints").front()), points);
        QCOMPARE(text("dayTitle"), title);
        QCOMPARE(text("dayDate"), dateIn(language.toUtf8().constData()));
        QVERIFY(text("dayDate") != dateIn("en"));
        QCOMPARE(GoalsScreen::textOf(qttest::findItem(s.item("dayCard_1"), "dayTitle")), QStringLiteral("Pool day"));

        s.vm().setLanguageRawValue(QStringLiteral("en"));
        ZORVY_TRY_COMPARE(text("dayChip"), QStringLiteral("1 tasks"));
        QCOMPARE(GoalsScreen::textOf(qttest::findItems(s.item("dayCard_2"), "taskPoints").front()), QStringLiteral("10 pts"));
        QCOMPARE(text("dayTitle"), QStringLiteral("Day 2"));
        QCOMPARE(text("dayDate"), dateIn("en"));
    }

    void tickingATaskInTheDetailStoresItAndMovesXp() {
        GoalsScreen s({1000, 900});
        QVERIFY(s.ready());
        const Goal goal = s.plan("Tick", {{{20, 30}, {false, false}}});
        s.q().openGoal(goal.id);
        ZORVY_TRY_VERIFY(shown(s.item("planDetail")));
        ZORVY_TRY_COMPARE(s.item("planDetailLoader")->x(), 0.0);  // in place: its rows take clicks where they are drawn
        const std::int64_t task = goal.days[0].tasks[0].id;
        const auto stored = [&] {
            SQLiteDatabase db(s.questsDb().string());
            const auto done = db.query("SELECT is_done FROM goal_tasks WHERE id = ?", {task});
            const auto xp = db.query("SELECT xp FROM player_profiles WHERE user_id = ?", {s.userId()});
            return std::pair{done.at(0).find("is_done")->intValue().value_or(-1),
                             xp.at(0).find("xp")->intValue().value_or(-1)};
        };
        const auto before = stored();
        QCOMPARE(before.first, 0);
        s.click(s.item("taskRow_" + QString::number(task)));
        ZORVY_TRY_VERIFY(s.boardGoal(goal.id)->days[0].tasks[0].isDone);
        const auto after = stored();
        QCOMPARE(after.first, 1);
        QCOMPARE(after.second, before.second + 20);
        ZORVY_TRY_COMPARE(GoalsScreen::textOf(s.item("summaryTasks")), QStringLiteral("1/2 tasks"));
        QCOMPARE(GoalsScreen::textOf(s.item("detailScore")), QStringLiteral("40"));
        // And back.
        s.click(s.item("taskRow_" + QString::number(task)));
        ZORVY_TRY_VERIFY(!s.boardGoal(goal.id)->days[0].tasks[0].isDone);
        QCOMPARE(stored(), before);
    }

    // A new board or a ticked task changes the card that shows the goal or the day in place:
    // the same card, its bar moving to the new value over the animation rather than drawn at
    // once at its end.
    void theCardsStayAcrossBoardsAndTheirBarsMove() {
        GoalsScreen s({1000, 900});
        QVERIFY(s.ready());
        const Goal goal = s.plan("Three steps", {{{10, 10, 10}, {false, false, false}}});
        const Goal other = s.plan("Other", {{{10}, {false}}});

        // The plans home: a tick stored elsewhere (as the agent's tool stores it) reaches the
        // board, and the card's bar moves from 0 to a third.
        QPointer<QQuickItem> planCard = s.item("planCard_" + QString::number(goal.id));
        QVERIFY(planCard);
        QPointer<QQuickItem> cardFill = qttest::findItem(planCard, "cardProgressFill");
        const qreal cardFull = qttest::findItem(planCard, "cardProgress")->width();
        QCOMPARE(cardFill->width(), 0.0);
        {
            WidthRecorder recorder(cardFill);
            s.store().setTaskDone(goal.days[0].tasks[0].id, true, s.userId());
            QVERIFY(s.waitForBoard([&] { return s.boardGoal(goal.id)->doneCount() == 1; }));
            ZORVY_TRY_VERIFY(!cardFill || std::abs(cardFill->width() - cardFull / 3) < 0.5);
            QVERIFY2(cardFill, "the plan's card was made anew");
            QCOMPARE(s.item("planCard_" + QString::number(goal.id)), planCard.data());
            QVERIFY2(recorder.between(0, cardFull / 3) >= 2, qPrintable(QString::number(recorder.widths.size())));
        }
        QVERIFY(s.item("planCard_" + QString::number(other.id)));

        // The plan detail: a tick there moves the day's bar from a third to two thirds.
        s.q().openGoal(goal.id);
        ZORVY_TRY_VERIFY(shown(s.item("planDetail")));
        ZORVY_TRY_COMPARE(s.item("planDetailLoader")->x(), 0.0);
        QQuickItem* dayCard = s.item("dayCard_1");
        QPointer<QQuickItem> dayFill = qttest::findItem(dayCard, "dayProgressFill");
        const qreal dayFull = qttest::findItem(dayCard, "dayProgress")->width();
        ZORVY_TRY_VERIFY(std::abs(dayFill->width() - dayFull / 3) < 0.5);
        WidthRecorder recorder(dayFill);
        s.click(s.item("taskRow_" + QString::number(goal.days[0].tasks[1].id)));
        ZORVY_TRY_VERIFY(!dayFill || std::abs(dayFill->width() - 2 * dayFull / 3) < 0.5);
        QVERIFY2(dayFill, "the day's card was made anew");
        QCOMPARE(s.item("dayCard_1"), dayCard);
        QVERIFY2(recorder.between(dayFull / 3, 2 * dayFull / 3) >= 2,
                 qPrintable(QString::number(recorder.widths.size())));
        // The refresh the change brings leaves it where it is.
        QVERIFY(s.waitForBoard([&] { return s.boardGoal(goal.id)->doneCount() == 2; }));
        QVERIFY2(dayFill, "the day's card was made anew");
        QCOMPARE(s.item("dayCard_1"), dayCard);
        QVERIFY(std::abs(dayFill->width() - 2 * dayFull / 3) < 0.5);
    }

    // At the smallest window the companion goes under the header's texts, whole inside the
    // header card, and its speech bubble inside the window.
    void theHomeFitsTheSmallestWindow() {
        GoalsScreen s({480, 420});
        QVERIFY(s.ready());
        QQuickItem* header = s.item("plansHeader");
        QQuickItem* companion = s.item("homeCompanion");
        QVERIFY(header && companion);
        ZORVY_TRY_VERIFY(s.item("speechBubble") && s.item("speechBubble")->width() > 0);
        s.settle();
        QVERIFY(inside(companion, header));
        QVERIFY(inside(s.item("speechBubble"), header));
        QVERIFY(inside(s.item("createPlanButton"), header));
        QVERIFY(companion->mapToScene({0, 0}).y() >= s.item("createPlanButton")->mapToScene({0, 0}).y() +
                                                         s.item("createPlanButton")->height());
        QCOMPARE(companion->width(), 280.0);
        // A wide window keeps it beside the texts.
        s.window().resize(1000, 760);
        ZORVY_TRY_VERIFY(companion->mapToScene({0, 0}).x() > s.item("createPlanButton")->mapToScene({0, 0}).x() +
                                                                  s.item("createPlanButton")->width());
        QVERIFY(inside(companion, header));
    }

    // The wizard by the keyboard alone, from the home's "Create a plan" to the created plan,
    // in each interface language: Tab moves on (an answer never takes a tab) and shows where it
    // is, Shift+Return starts a line, Return presses the step's button or the focused one, and
    // Escape closes the calendar before the wizard.
    void theKeyboardAloneFinishesTheWizard_data() {
        QTest::addColumn<QString>("language");
        QTest::newRow("en") << QStringLiteral("en");
        QTest::newRow("uz") << QStringLiteral("uz");
        QTest::newRow("ru") << QStringLiteral("ru");
    }
    void theKeyboardAloneFinishesTheWizard() {
        QFETCH(QString, language);
        GoalsScreen s({1000, 760}, true);
        QVERIFY(s.ready());
        s.vm().setLanguageRawValue(language);
        std::vector<GoalPlanDayDraft> days;
        for (std::int64_t day = 1; day <= 3; ++day)
            days.emplace_back(day, "Pool day " + std::to_string(day), "Breathing",
                              std::vector<GoalPlanTaskDraft>{{"Swim", "Slow", "Lengths", 20}});
        s.fixture().backend().enqueue(testing::ScriptedReply::text(
            {encodeGoalPlanDraft(GoalPlanDraft("Learn to swim", "Three days", "fitness", days))}));
        const auto focused = [](QQuickWindow* window, const char* name) {
            for (QQuickItem* at = window->activeFocusItem(); at; at = at->parentItem())
                if (at->objectName() == QLatin1String(name)) return true;
            return false;
        };
        const auto ringShown = [](QQuickItem* control) {
            QQuickItem* ring = qttest::findItem(control, QStringLiteral("focusRing"));
            return ring && ring->isVisible();
        };
        // Tab through the home to "Create a plan", which shows it has the keyboard.
        QQuickWindow* home = &s.window();
        for (int i = 0; i < 12 && !focused(home, "createPlanButton"); ++i) QTest::keyClick(home, Qt::Key_Tab);
        QVERIFY(focused(home, "createPlanButton"));
        QVERIFY(ringShown(s.item("createPlanButton")));
        QTest::keyClick(home, Qt::Key_Space);
        ZORVY_TRY_VERIFY(s.wizard());
        QQuickWindow* w = s.wizard();
        QVERIFY(QTest::qWaitForWindowExposed(w, qttest::kHangGuardMs));
        QVERIFY(qttest::takeFocus(*w));
        const auto step = [&] { return w->property("step").toInt(); };
        const auto key = [&](Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
            QTest::keyClick(w, k, modifiers);
        };
        const auto type = [&](const char* text) {
            for (const char* c = text; *c; ++c) QTest::keyClick(w, *c);
        };
        const auto tabTo = [&](const char* name) {
            for (int i = 0; i < 12 && !focused(w, name); ++i) key(Qt::Key_Tab);
            return focused(w, name);
        };

        // Step 0: the first card has the keyboard; Tab reaches the daily plan, where a tab
        // moves on instead of being typed, and Shift+Return starts a new line.
        ZORVY_TRY_VERIFY(focused(w, "manualCard"));
        QVERIFY(tabTo("dailyRoutineField"));
        type("Mornings");
        key(Qt::Key_Tab);
        QVERIFY(!focused(w, "dailyRoutineField"));
        key(Qt::Key_Backtab);
        QVERIFY(focused(w, "dailyRoutineField"));
        key(Qt::Key_Return, Qt::ShiftModifier);
        type("run");
        key(Qt::Key_Tab, Qt::ControlModifier);
        QVERIFY(!focused(w, "dailyRoutineField"));
        QCOMPARE(w->property("dailyRoutine").toString(), QStringLiteral("Mornings\nrun"));
        QVERIFY(tabTo("continueButton"));
        QVERIFY(ringShown(s.item("continueButton")));
        key(Qt::Key_Return);
        ZORVY_TRY_COMPARE(step(), 1);

        // Steps 1 and 2: each opens with the keyboard in its first field; Return goes on.
        ZORVY_TRY_VERIFY(focused(w, "goalField"));
        type("Swim 1 km");
        key(Qt::Key_Tab);
        QVERIFY(focused(w, "motivationField"));
        type("Health");
        key(Qt::Key_Enter);
        ZORVY_TRY_COMPARE(step(), 2);
        ZORVY_TRY_VERIFY(focused(w, "currentStageField"));
        type("I float");
        key(Qt::Key_Return);
        ZORVY_TRY_COMPARE(step(), 3);
        QCOMPARE(w->property("goal").toString(), QStringLiteral("Swim 1 km"));
        QCOMPARE(w->property("motivation").toString(), QStringLiteral("Health"));

        // Step 3: the day stepper, then the date button; Return opens the calendar, whose
        // arrows move the marked day and whose Escape closes it alone.
        ZORVY_TRY_VERIFY(focused(w, "daysStepper"));
        for (int i = 0; i < 27; ++i) key(Qt::Key_Down);
        QCOMPARE(w->property("timelineDays").toInt(), 3);
        QVERIFY(tabTo("startDateButton"));
        QVERIFY(ringShown(s.item("startDateButton")));
        const QDate start = w->property("startDate").toDateTime().date();
        QQuickItem* calendar = nullptr;
        const auto calendarOpen = [&] {
            calendar = s.item("startDateCalendar");
            return calendar && calendar->isVisible();
        };
        key(Qt::Key_Return);
        ZORVY_TRY_VERIFY(calendarOpen());
        key(Qt::Key_Right);
        QVERIFY(qttest::pressInFocus(*w, Qt::Key_Escape));
        ZORVY_TRY_VERIFY(!calendarOpen());
        QVERIFY(s.wizard());
        QCOMPARE(w->property("startDate").toDateTime().date(), start);
        ZORVY_TRY_VERIFY(focused(w, "startDateButton"));
        key(Qt::Key_Return);
        ZORVY_TRY_VERIFY(calendarOpen());
        key(Qt::Key_Right);
        key(Qt::Key_Return);
        ZORVY_TRY_VERIFY(!calendarOpen());
        QCOMPARE(w->property("startDate").toDateTime().date(), start.addDays(1));
        QVERIFY(tabTo("continueButton"));
        key(Qt::Key_Return);
        ZORVY_TRY_COMPARE(step(), 4);
        ZORVY_TRY_VERIFY(focused(w, "minutesStepper"));
        key(Qt::Key_Return);
        ZORVY_TRY_COMPARE(step(), 5);

        // The review: Return creates the plan, which closes the wizard and opens the plan.
        key(Qt::Key_Return);
        ZORVY_TRY_VERIFY(!s.wizard());
        ZORVY_TRY_VERIFY(shown(s.item("planDetail")));
        QVERIFY2(s.q().planCreationError().isEmpty(), qPrintable(s.q().planCreationError()));
        QCOMPARE(s.q().goals().size(), std::size_t(1));
        QCOMPARE(s.q().goals().front().timelineDays, 3);
        // The answers as typed reached the planner, without a tab in them.
        const std::string prompt = s.fixture().backend().requests().back().messages.back().content;
        QVERIFY2(prompt.find("Mornings\nrun") != std::string::npos, prompt.c_str());
        QVERIFY(prompt.find("Swim 1 km") != std::string::npos);
        QVERIFY(prompt.find('\t') == std::string::npos);
    }

    void theWizardAsksStepByStepAndHandsTheAnswersOn() {
        GoalsScreen s;
        QVERIFY(s.ready());
        s.click(s.item("createPlanButton"));
        ZORVY_TRY_VERIFY(s.wizard());
        QQuickWindow* w = s.wizard();
        QVERIFY(QTest::qWaitForWindowExposed(w, qttest::kHangGuardMs));
        QVERIFY(qttest::takeFocus(*w));
        QCOMPARE(w->minimumWidth(), 680);
        QCOMPARE(w->minimumHeight(), 620);
        const auto button = [&](const char* name) { return s.item(QString::fromLatin1(name)); };
        const auto step = [&] { return w->property("step").toInt(); };
        const auto setText = [&](const char* field, const QString& text) {
            QQuickItem* area = qttest::findItem(button(field), "answerText");
            QVERIFY2(area, field);
            area->setProperty("text", text);
        };
        // A fresh wizard: step 0, manual chosen, Back and Continue disabled.
        QCOMPARE(GoalsScreen::textOf(button("stepTitle")), QStringLiteral("Planning style"));
        QCOMPARE(button("stepDot_0")->width(), 28.0);
        QCOMPARE(button("stepDot_1")->width(), 10.0);
        QVERIFY(!button("backButton")->isEnabled());
        QVERIFY(!button("continueButton")->isEnabled());
        QVERIFY(shown(button("dailyPlanBlock")));

        // Texts of white space only keep Continue disabled; one visible character enables it.
        const struct {
            int step;
            const char* field;
        } texts[] = {{0, "dailyRoutineField"}, {1, "goalField"}, {2, "currentStageField"}};
        for (const auto& t : texts) {
            QCOMPARE(step(), t.step);
            setText(t.field, QStringLiteral("  \n\t \n"));
            QVERIFY2(!button("continueButton")->isEnabled(), t.field);
            setText(t.field, QStringLiteral("\n Swim 1 km\n"));
            QVERIFY2(button("continueButton")->isEnabled(), t.field);
            s.click(button("continueButton"));
            ZORVY_TRY_COMPARE(step(), t.step + 1);
        }
        // Back returns with the answers kept; the automatic card enables Continue at once.
        s.click(button("backButton"));
        s.click(button("backButton"));
        ZORVY_TRY_COMPARE(step(), 1);
        QCOMPARE(GoalsScreen::textOf(qttest::findItem(button("goalField"), "answerText")), QStringLiteral("\n Swim 1 km\n"));
        s.click(button("backButton"));
        ZORVY_TRY_COMPARE(step(), 0);
        setText("dailyRoutineField", QStringLiteral("   "));
        QVERIFY(!button("continueButton")->isEnabled());
        // The daily-plan block moves out to the top edge and fades, and comes back the same way.
        s.click(button("automaticCard"));
        ZORVY_TRY_VERIFY(button("continueButton")->isEnabled());
        ZORVY_TRY_VERIFY(!shown(button("dailyPlanBlock")));
        QQuickItem* block = button("dailyPlanBlock");
        s.click(button("manualCard"));
        QVERIFY(block->parentItem()->implicitHeight() < block->implicitHeight());  // opening, not open
        ZORVY_TRY_VERIFY(shown(block) && block->opacity() == 1.0 && block->y() == 0.0 &&
                         block->parentItem()->implicitHeight() == block->implicitHeight());
        s.click(button("automaticCard"));
        QVERIFY(shown(block));  // closing, not closed
        ZORVY_TRY_VERIFY(!shown(block));
        for (int i = 0; i < 3; ++i) s.click(button("continueButton"));
        ZORVY_TRY_COMPARE(step(), 3);

        // The steppers stop at their limits; minutes move in fives.
        const struct {
            const char* stepper;
            const char* property;
            Qt::Key key;
            int presses;
            int expected;
        } steppers[] = {{"daysStepper", "timelineDays", Qt::Key_Down, 40, 1},
                        {"daysStepper", "timelineDays", Qt::Key_Up, 400, 365},
                        {"daysStepper", "timelineDays", Qt::Key_Down, 335, 30}};
        for (const auto& c : steppers) {
            button(c.stepper)->forceActiveFocus();
            for (int i = 0; i < c.presses; ++i) QTest::keyClick(w, c.key);
            QCOMPARE(w->property(c.property).toInt(), c.expected);
        }
        QCOMPARE(GoalsScreen::textOf(button("daysLabel")), QStringLiteral("30 days"));
        s.click(button("continueButton"));
        ZORVY_TRY_COMPARE(step(), 4);
        const struct {
            Qt::Key key;
            int presses;
            int expected;
        } minutes[] = {{Qt::Key_Up, 1, 35}, {Qt::Key_Down, 200, 5}, {Qt::Key_Up, 200, 720}, {Qt::Key_Down, 138, 30}};
        for (const auto& c : minutes) {
            button("minutesStepper")->forceActiveFocus();
            for (int i = 0; i < c.presses; ++i) QTest::keyClick(w, c.key);
            QCOMPARE(w->property("minutesPerDay").toInt(), c.expected);
        }
        s.click(button("continueButton"));
        ZORVY_TRY_COMPARE(step(), 5);

        // The review in automatic mode; Tav's line with its typographic apostrophe.
        QCOMPARE(w->property("tavLine").toString(),
                 QStringLiteral("Check the details. Then I\u2019ll build, validate, save, and schedule the plan."));
        QVERIFY(!shown(button("continueButton")));
        QVERIFY(shown(button("createDailyPlanButton")));
        QCOMPARE(GoalsScreen::textOf(button("createDailyPlanButton")), QStringLiteral("Create daily plan"));
        const auto review = [&](const char* row) {
            return GoalsScreen::textOf(qttest::findItem(button(row), "reviewValue"));
        };
        QCOMPARE(review("reviewGoal"), QStringLiteral("\n Swim 1 km\n"));
        QCOMPARE(review("reviewPlanningStyle"), QStringLiteral("Automatic — Tav designs every day"));
        QCOMPARE(review("reviewPlan"), QStringLiteral("30 days · 30 min/day · exactly 30 daily checklists"));
        QVERIFY(!shown(button("reviewDailyPlan")));
        QCOMPARE(GoalsScreen::textOf(qttest::findItems(button("reviewModelNote"), "noteText").front()),
                 QStringLiteral("Uses Zorvy Wren 9B and validates every generated day before saving."));

        // Both switches off disable the time picker; the answers still carry 09:00.
        QVERIFY(button("reminderTimePicker")->isEnabled());
        s.click(button("appRemindersSwitch"));
        QVERIFY(button("reminderTimePicker")->isEnabled());
        s.click(button("telegramRemindersSwitch"));
        ZORVY_TRY_VERIFY(!button("reminderTimePicker")->isEnabled());
        QVariant answers;
        QVERIFY(QMetaObject::invokeMethod(w, "answers", Q_RETURN_ARG(QVariant, answers)));
        const QVariantMap a = answers.toMap();
        QCOMPARE(a.value("reminderHour").toInt(), 9);
        QCOMPARE(a.value("reminderMinute").toInt(), 0);
        QCOMPARE(a.value("appReminders").toBool(), false);
        QCOMPARE(a.value("telegramReminders").toBool(), false);
        QCOMPARE(a.value("planMode").toString(), QStringLiteral("automatic"));
        QCOMPARE(a.value("dailyRoutine").toString(), QStringLiteral("   "));
        QCOMPARE(a.value("timelineDays").toInt(), 30);

        // No planning model here: the creation fails and the error stays in red, also in the
        // next wizard, until the next creation starts.
        s.click(button("createDailyPlanButton"));
        ZORVY_TRY_VERIFY(!s.q().isCreatingPlan() && !s.q().planCreationError().isEmpty());
        ZORVY_TRY_VERIFY(shown(button("planCreationError")));
        QCOMPARE(GoalsScreen::textOf(button("planCreationErrorText")), s.q().planCreationError());
        QVERIFY(button("createDailyPlanButton")->isEnabled());
        s.click(button("closeWizardButton"));
        ZORVY_TRY_VERIFY(!s.wizard());
        QVERIFY(!s.q().isNewGoalPresented());
        s.click(s.item("createPlanButton"));
        ZORVY_TRY_VERIFY(s.wizard());
        QCOMPARE(s.wizard()->property("step").toInt(), 0);
        QCOMPARE(s.wizard()->property("planMode").toString(), QStringLiteral("manual"));
        QVERIFY(shown(s.item("planCreationError")));
    }

    void aCreatedPlanClosesTheWizardAndOpensThePlan() {
        GoalsScreen s({1000, 760}, true);
        QVERIFY(s.ready());
        std::vector<GoalPlanDayDraft> days;
        for (std::int64_t day = 1; day <= 3; ++day)
            days.emplace_back(day, "Pool day " + std::to_string(day), "Breathing",
                              std::vector<GoalPlanTaskDraft>{{"Swim " + std::to_string(day * 2) + " lengths",
                                                              "Slow and steady", "Lengths", 20}});
        s.fixture().backend().enqueue(testing::ScriptedReply::text(
            {encodeGoalPlanDraft(GoalPlanDraft("Learn to swim", "Three days", "fitness", days))}));
        s.q().setIsNewGoalPresented(true);
        ZORVY_TRY_VERIFY(s.wizard());
        QQuickWindow* w = s.wizard();
        for (const auto& [name, value] :
             std::vector<std::pair<const char*, QVariant>>{{"planMode", "automatic"}, {"goal", "Learn to swim"},
                                                           {"currentStage", "I float"}, {"timelineDays", 3},
                                                           {"step", 5}})
            w->setProperty(name, value);
        s.click(s.item("createDailyPlanButton"));
        ZORVY_TRY_VERIFY(!s.wizard());
        ZORVY_TRY_VERIFY(shown(s.item("planDetail")));
        QCOMPARE(GoalsScreen::textOf(s.item("detailTitle")), QStringLiteral("Learn to swim"));
        // The planning model by its label, in the status and on the plan; the daily reminders
        // it scheduled with the status and on the plan just made.
        const auto& reminders = s.notifications().added;
        QVERIFY(!reminders.empty());
        const auto when = [](Instant moment) {
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(moment.time_since_epoch()).count();
            return QLocale(QStringLiteral("en")).toString(QDateTime::fromMSecsSinceEpoch(ms),
                                                          QStringLiteral("d MMMM, HH:mm"));
        };
        const QString status =
            reminders.size() == 1
                ? "Created and checked with Zorvy Wren 9B. A daily reminder is set for " +
                      when(reminders.front().moment) + "."
                : "Created and checked with Zorvy Wren 9B. Daily reminders are set from " +
                      when(reminders.front().moment) + " to " + when(reminders.back().moment) + ".";
        QCOMPARE(s.q().planCreationStatus(), status);
        QVERIFY(shown(s.item("createdPlanNotice")));
        QCOMPARE(GoalsScreen::textOf(s.item("createdPlanNoticeText")), status);
        QCOMPARE(GoalsScreen::textOf(s.item("summaryModel")), QStringLiteral("Zorvy Wren 9B"));
        QVERIFY(s.q().planCreationError().isEmpty());
        QCOMPARE(s.items("dayCard_1").size() + s.items("dayCard_3").size(), 2);
    }

    // However the wizard is closed, twice in a row: its window is gone (not merely hidden),
    // the request is cleared, no window is left modal, and the screen's window takes the next
    // click.
    void theWizardClosesEveryWayAndLeavesNothingBehind_data() {
        QTest::addColumn<QString>("way");
        QTest::newRow("its close button") << QStringLiteral("button");
        QTest::newRow("Escape") << QStringLiteral("escape");
        QTest::newRow("the window's close, as a window manager asks") << QStringLiteral("window");
    }
    void theWizardClosesEveryWayAndLeavesNothingBehind() {
        QFETCH(QString, way);
        GoalsScreen s;
        QVERIFY(s.ready());
        for (int opening = 0; opening < 2; ++opening) {
            s.click(s.item("createPlanButton"));
            ZORVY_TRY_VERIFY(s.wizard());
            QPointer<QQuickWindow> w = s.wizard();
            QVERIFY(s.q().isNewGoalPresented());
            QVERIFY(QTest::qWaitForWindowExposed(w));
            QCOMPARE(QGuiApplication::modalWindow(), w.data());
            if (way == QLatin1String("button")) {
                s.click(s.item("closeWizardButton"));
            } else if (way == QLatin1String("escape")) {
                QVERIFY(qttest::pressInFocus(*w, Qt::Key_Escape));
            } else {
                QVERIFY(w->close());
            }
            ZORVY_TRY_VERIFY(w.isNull());
            QVERIFY(!s.wizard());
            QVERIFY(!s.q().isNewGoalPresented());
            QVERIFY(!QGuiApplication::modalWindow());
            for (QWindow* window : QGuiApplication::topLevelWindows())
                QVERIFY2(window->title() != QStringLiteral("Create a daily plan"), "no wizard window left behind");
        }
        QVERIFY(shown(s.item("plansHome")));
    }
};

}  // namespace zorvy

QTEST_MAIN(zorvy::GoalsScreenTests)
#include "GoalsScreenTests.moc"
