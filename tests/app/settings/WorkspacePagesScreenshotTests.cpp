// Screenshots of the task approvals page (a proposed, a completed and a failed task) and of
// the document history page, light and dark, under a real X server (Xvfb), kept as PNGs in
// the build's test-output folder. Probes: each capsule's pixels carry its status colour,
// and no text of the pages is cut at its right edge.
#include "ScreenshotSupport.h"
#include "app/controls/Theme.h"
#include "state/AppStore.h"

#include "OnboardingScreens.h"
#include "QtTestSupport.h"

#include <QDir>
#include <QQuickItem>
#include <QQuickView>

#include <algorithm>

namespace zorvy {
namespace {

using qttest::ChatViewModelFixture;
using qttest::itemBelow;
using qttest::itemsBelow;

struct Look {
    const char* name;
    const char* appearance;
};
constexpr Look kLooks[] = {{"light", "light"}, {"dark", "dark"}};

// A page of the module over the fixture's view model on the chat background, 820 wide.
class PageShot {
public:
    PageShot(ChatViewModelFixture& fixture, Theme& theme, const QString& page) {
        qttest::prepareEngine(*window_.engine());
        window_.setInitialProperties({{"viewModel", QVariant::fromValue<QObject*>(&fixture.vm())}});
        window_.setResizeMode(QQuickView::SizeRootObjectToView);
        window_.setColor(theme.chat());
        window_.resize(820, 640);
        window_.setSource(QUrl(QStringLiteral("qrc:/qt/qml/Zorvy/Settings/") + page + QStringLiteral(".qml")));
        if (window_.status() != QQuickView::Ready) {
            for (const auto& error : window_.errors()) qWarning() << error.toString();
            return;
        }
        window_.show();
        ready_ = QTest::qWaitForWindowExposed(&window_);
    }
    ~PageShot() { window_.setSource({}); }

    bool ready() const { return ready_; }
    QQuickItem* root() const { return window_.rootObject(); }
    QQuickItem* item(const char* name) const { return itemBelow(root(), name); }
    QList<QQuickItem*> items(const char* name) const { return itemsBelow(root(), name); }
    // The frame once two grabs in a row are the same (images and layout have settled).
    QImage settle() { return qttest::settledFrame(window_); }

private:
    QQuickView window_;
    bool ready_ = false;
};

bool near(const QColor& a, const QColor& b, int tolerance) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

QString save(const QImage& shot, const QString& name) {
    const QString folder = qEnvironmentVariable("ZORVY_TEST_BINARY_DIR") + QStringLiteral("/test-output");
    QDir().mkpath(folder);
    const QString path = folder + QLatin1Char('/') + name + QStringLiteral(".png");
    if (!shot.save(path)) return {};
    qInfo("screenshot: %s", qPrintable(path));
    return path;
}

// No Text below `root` is wider than the space it was given (a cut text).
void verifyNothingCut(QQuickItem* root) {
    for (QQuickItem* item : root->findChildren<QQuickItem*>()) {
        if (!item->isVisible() || !item->inherits("QQuickText")) continue;
        if (item->property("truncated").toBool() && item->objectName() != QLatin1String("taskPreview"))
            QFAIL(qPrintable(QStringLiteral("cut: ") + item->property("text").toString()));
        const QPointF right = item->mapToItem(root, {item->width(), 0});
        QVERIFY2(right.x() <= root->width() + 0.5, qPrintable(item->property("text").toString()));
    }
}

}  // namespace

class WorkspacePagesScreenshotTests : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        Theme::setShared(&theme_);
        fixture_.start();
        QVERIFY(fixture_.waitForStartUp());
        const std::int64_t user = fixture_.vm().account()->id;
        fixture_.stop();
        {
            AppStore store(fixture_.databasePath(), fixture_.env);
            const auto done = store.createTask("write_file", Json{{"path", "notes.txt"}},
                                               Json{{"path", "notes.txt"}, {"bytes", 12}}, TaskStatus::proposed,
                                               "test", user);
            store.updateTask(done.id, TaskStatus::completed, Json{{"undo_id", 4}, {"value", "notes.txt"}}, std::string());
            const auto failed = store.createTask("trash_file", Json{{"path", "old.txt"}}, Json{{"path", "old.txt"}},
                                                 TaskStatus::proposed, "test", user);
            store.updateTask(failed.id, TaskStatus::failed, std::nullopt, std::string("The file is gone."));
            store.createTask("move_file", Json{{"source", "report.txt"}, {"destination", "archive/report.txt"}},
                             Json{{"source", "report.txt"}, {"destination", "archive/report.txt"}},
                             TaskStatus::proposed, "test", user);
        }
        fixture_.start();
        QVERIFY(fixture_.waitForStartUp());
        QVERIFY(fixture_.waitUntilSettled());
        ZORVY_TRY_COMPARE(fixture_.vm().tasksModel()->count(), 3);
    }
    void cleanupTestCase() {
        fixture_.stop();
        Theme::setShared(nullptr);
    }

    void taskApprovals() {
        auto& vm = fixture_.vm();
        vm.setTaskStatus(QStringLiteral("Task 1: completed"));
        for (const Look& look : kLooks) {
            theme_.setAppearance(QString::fromLatin1(look.appearance));
            PageShot page(fixture_, theme_, QStringLiteral("TasksPage"));
            QVERIFY(page.ready());
            const QImage shot = page.settle();
            QVERIFY(!save(shot, QStringLiteral("settings-tasks-") + look.name).isEmpty());
            verifyNothingCut(page.root());

            const QColor orange(0xff, 0x95, 0x00), green(0x34, 0xc7, 0x59), red(0xff, 0x3b, 0x30);
            const qreal dpr = shot.devicePixelRatio();
            struct Capsule {
                const char* row;
                QColor tint;
            };
            for (const auto& c : {Capsule{"taskRow_3", orange}, Capsule{"taskRow_1", green}, Capsule{"taskRow_2", red}}) {
                QQuickItem* label = itemBelow(itemBelow(page.item(c.row), "taskCapsule"), "capsuleLabel");
                QVERIFY2(label, c.row);
                const QRectF area = label->mapRectToScene(label->boundingRect());
                bool found = false;
                for (int y = int(area.top() * dpr); y < int(area.bottom() * dpr) && !found; ++y)
                    for (int x = int(area.left() * dpr); x < int(area.right() * dpr) && !found; ++x)
                        found = near(shot.pixelColor(x, y), c.tint, 40);
                QVERIFY2(found, c.row);
            }
        }
    }

    void documentHistory() {
        auto& vm = fixture_.vm();
        files::Summary summary;
        summary.committed = 14;
        summary.snapshotCount = 31;
        summary.undone = 2;
        summary.rolledBack = 1;
        summary.prepared = 1;
        summary.newestChangeAt = "2026-12-16T14:05:12.000000+05:00";
        vm.setFileBackupSummary(summary);
        vm.setFileHistoryStatus(QStringLiteral("Undid the latest change to notes.txt."));
        for (const Look& look : kLooks) {
            theme_.setAppearance(QString::fromLatin1(look.appearance));
            PageShot page(fixture_, theme_, QStringLiteral("DocumentHistoryPage"));
            QVERIFY(page.ready());
            const QImage shot = page.settle();
            QVERIFY(!save(shot, QStringLiteral("settings-document-history-") + look.name).isEmpty());
            verifyNothingCut(page.root());
            QVERIFY(page.item("historyInterrupted")->isVisible());
            // The four tiles share the row: equal widths, side by side.
            const auto tiles = page.item("historyTiles")->childItems();
            QCOMPARE(tiles.size(), 4);
            for (QQuickItem* tile : tiles) QCOMPARE(tile->width(), tiles.front()->width());
        }
    }

private:
    Theme theme_{nullptr};
    ChatViewModelFixture fixture_;
};

}  // namespace zorvy

int main(int argc, char* argv[]) {
    return zorvy::qttest::screenshotSuiteMain<zorvy::WorkspacePagesScreenshotTests>(argc, argv);
}
#include "WorkspacePagesScreenshotTests.moc"
