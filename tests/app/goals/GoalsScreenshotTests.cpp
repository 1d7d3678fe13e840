// The goals screens under a real X server, as a user sees them: the plans home with two
// plans, a plan detail with done, overdue, today's and later days, and every step of the
// setup wizard, in both appearances, in English and (where the texts differ) Russian. Qt
// Quick draws through OpenGL (Mesa's software rasteriser without a GPU), so the companion
// robot of the home and of the wizard is drawn as well. Each screen is kept as a PNG in the
// build's test-output folder (test-output/goals); every text item must show its whole text,
// the robot must be on screen wherever its block is, and no warning may be printed.
#include "ScreenshotSupport.h"
#include "app/controls/Theme.h"
#include "interface/AppAppearance.h"
#include "interface/AppLanguage.h"

#include "GoalsScreens.h"

#include <QDir>
#include <QLocale>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

namespace zorvy {

using qttest::DaySpec;
using qttest::GoalsScreen;

namespace {

using qttest::Look;
constexpr Look kLooks[] = {
    {"en-light", AppLanguage::english, AppAppearance::light},
    {"en-dark", AppLanguage::english, AppAppearance::dark},
    {"ru-light", AppLanguage::russian, AppAppearance::light},
    {"ru-dark", AppLanguage::russian, AppAppearance::dark},
};
constexpr Look kAllLooks[] = {
    {"en-light", AppLanguage::english, AppAppearance::light}, {"en-dark", AppLanguage::english, AppAppearance::dark},
    {"uz-light", AppLanguage::uzbek, AppAppearance::light},   {"uz-dark", AppLanguage::uzbek, AppAppearance::dark},
    {"ru-light", AppLanguage::russian, AppAppearance::light}, {"ru-dark", AppLanguage::russian, AppAppearance::dark},
};

// The window's frame once two frames in a row came out the same outside the robot, which
// never stops moving.
QImage settle(QQuickWindow* window) {
    return qttest::settledFrame(*window, qttest::findItems(window->contentItem(), QStringLiteral("tavRobot")));
}

// Whether the robot of `window` is drawn in `shot`: its view is transparent, so the corner of
// its area shows what lies under it, and its middle shows the robot.
bool robotDrawn(QQuickWindow* window, const QImage& shot) {
    QQuickItem* robot = qttest::findItem(window->contentItem(), QStringLiteral("tavRobot"));
    if (!robot) return false;
    const QPointF corner = robot->mapToScene(QPointF(3, 3)) * shot.devicePixelRatio();
    const int pixels = qttest::robotPixels(shot, *robot, shot.pixelColor(corner.toPoint()));
    if (pixels > 50) return true;
    qInfo("the robot covers %d points", pixels);
    return false;
}

void keep(const QImage& shot, const QString& name) { qttest::keepScreenshot(shot, QStringLiteral("goals"), name); }

// Every visible one-line or eliding text below `item` that is cut short.
QStringList cutTexts(QQuickItem* item) {
    QStringList cut;
    if (!item || !item->isVisible()) return cut;
    if (item->inherits("QQuickText") && item->property("truncated").toBool())
        cut << item->property("text").toString();
    for (QQuickItem* child : item->childItems()) cut += cutTexts(child);
    return cut;
}

}  // namespace

class GoalsScreenshotTests : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
        Theme::setShared(&theme_);
        screen_ = std::make_unique<GoalsScreen>(QSize(1080, 760));
        QVERIFY(screen_->ready());
        auto& s = *screen_;
        s.plan("Run a 5k", {{{10, 20}, {true, true}}, {{15}, {false}}, {{10, 10, 5}, {true, false, false}}, {{30}, {}}},
               -2, 45, 9, 5, true, true);
        s.plan("Learn Spanish", {{{10}, {true}}, {{10}, {}}}, 0, 20);
    }
    void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral(".*"))); }
    void cleanupTestCase() {
        screen_.reset();
        Theme::setShared(nullptr);
    }

    void thePlansHome() {
        auto& s = *screen_;
        s.q().closeGoal();
        ZORVY_TRY_VERIFY(s.item("plansHome"));
        ZORVY_TRY_VERIFY(!s.item("planDetail"));
        for (const Look& look : kLooks) {
            apply(look);
            const QImage shot = settle(&s.window());
            keep(shot, QStringLiteral("home-") + look.name);
            const QStringList cut = cutTexts(s.root());
            QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral(" | "))));
            QVERIFY2(robotDrawn(&s.window(), shot), look.name);
        }
    }

    void aPlanDetail() {
        auto& s = *screen_;
        for (const auto& goal : s.q().goals())
            if (goal.title == "Run a 5k") s.q().openGoal(goal.id);
        ZORVY_TRY_VERIFY(s.item("planDetail"));
        ZORVY_TRY_VERIFY(!s.item("plansHome"));  // gone once it has moved out, its robot with it
        for (const Look& look : kLooks) {
            apply(look);
            const QImage shot = settle(&s.window());
            keep(shot, QStringLiteral("detail-") + look.name);
        }
        // The detail stays open under the wizard: back home, the screen would build a new
        // robot, which no later shot shows.
    }

    // One wizard serves every look: each new window with the robot compiles its 3D view's
    // shaders again, which takes long in the software rasteriser.
    void everyWizardStep() {
        auto& s = *screen_;
        s.q().setIsNewGoalPresented(true);
        ZORVY_TRY_VERIFY(s.wizard());
        QQuickWindow* w = s.wizard();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        w->setProperty("dailyRoutine", QStringLiteral("Mornings: 20 minutes of running drills.\nFridays: a long run."));
        w->setProperty("goal", QStringLiteral("Run 5 km without stopping"));
        w->setProperty("motivation", QStringLiteral("A charity run in June"));
        w->setProperty("currentStage", QStringLiteral("I can run 1 km"));
        for (const Look& look : kLooks) {
            apply(look);
            for (int step = 0; step < 6; ++step) {
                w->setProperty("step", step);
                const QImage shot = settle(w);
                keep(shot, QStringLiteral("wizard-%1-").arg(step) + look.name);
                const QStringList cut = cutTexts(w->contentItem());
                QVERIFY2(cut.isEmpty(), qPrintable(QStringLiteral("step %1: ").arg(step) + cut.join(QStringLiteral(" | "))));
                QVERIFY2(robotDrawn(w, shot), qPrintable(QStringLiteral("step %1 ").arg(step) + look.name));
            }
        }
        // At the default 760 × 660, in every language: the review shows every row and note or
        // scrolls with its scroll bar shown; the start date reads in the interface language.
        QCOMPARE(w->size(), QSize(760, 660));
        for (const Look& look : kAllLooks) {
            apply(look);
            w->setProperty("step", 3);
            const QString locale = QString::fromUtf8(AppLanguage(look.language).localeIdentifier());
            const QDate start = w->property("startDate").toDateTime().date();
            ZORVY_TRY_COMPARE(GoalsScreen::textOf(s.item("startDateButton")),
                              QLocale(locale).toString(start, QLocale::ShortFormat));
            w->setProperty("step", 5);
            const QImage shot = settle(w);
            keep(shot, QStringLiteral("wizard-review-") + look.name);
            QQuickItem* scroll = s.item("stepScroll");
            QQuickItem* note = s.item("reviewModelNote");
            QVERIFY(scroll && note);
            const QRectF room = scroll->mapRectToScene(scroll->boundingRect());
            const QRectF last = note->mapRectToScene(note->boundingRect());
            const bool overflows =
                scroll->property("contentHeight").toReal() > scroll->property("availableHeight").toReal() + 4;
            if (!overflows) {
                QVERIFY2(room.contains(last), qPrintable(QStringLiteral("%1: the last note ends at %2 below %3")
                                                              .arg(look.name).arg(last.bottom()).arg(room.bottom())));
            } else {
                QQuickItem* bar = nullptr;
                for (QQuickItem* child : scroll->childItems())
                    if (child->inherits("QQuickScrollBar") && child->property("orientation").toInt() == Qt::Vertical) bar = child;
                QVERIFY2(bar && bar->isVisible() && bar->opacity() > 0.5, look.name);
            }
        }
        s.q().setIsNewGoalPresented(false);
        ZORVY_TRY_VERIFY(!s.wizard());
    }

private:
    void apply(const Look& look) {
        screen_->vm().setLanguage(AppLanguage(look.language));
        theme_.setAppearance(AppAppearance(look.appearance));
        QCoreApplication::processEvents();
    }

    Theme theme_{nullptr};
    std::unique_ptr<GoalsScreen> screen_;
};

}  // namespace zorvy

int main(int argc, char* argv[]) {
    zorvy::qttest::drawThroughSoftwareOpenGL();
    return zorvy::qttest::screenshotSuiteMain<zorvy::GoalsScreenshotTests>(argc, argv);
}
#include "GoalsScreenshotTests.moc"
