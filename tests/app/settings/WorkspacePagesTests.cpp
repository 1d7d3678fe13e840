// The settings pages of the workspace and integrations groups over the real view model,
// runtime and app.db (temporary data home): what each page shows of the view model's lists,
// what its buttons call, the guard against a second task or file-history action while one
// runs, and the connection check running off the interface thread.
#include "app/viewmodel/SettingsPageRows.h"
#include "common/Uuid.h"
#include "dispatch/BuiltFamilies.h"
#include "model/ModelServerSettings.h"
#include "model/testing/ScriptedGenerationBackend.h"
#include "state/AppStore.h"

#include "OnboardingScreens.h"

#include <QLocale>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

namespace zorvy {
namespace {

namespace fs = std::filesystem;
using qttest::ChatViewModelFixture;
// Folder name of the stub model that historyOfRealChanges creates under its own models directory.
constexpr const char* kModelName = "qwen3.5-4b-mlx-4bit";
using qttest::itemBelow;
using qttest::itemsBelow;
using qttest::shown;

// Reads in binary mode so the comparison is byte for byte. A file that cannot be opened gives an
// empty string, so a check against non-empty text also proves that the file exists.
std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Builds one scripted health report. The detail text is derived from the service name, and the
// settings destination is the same for every report, so tests must not tell reports apart by it.
IntegrationHealthReport report(std::string service, IntegrationHealthState state, std::optional<double> latency,
                               std::vector<std::string> capabilities) {
    IntegrationHealthReport r;
    r.service = std::move(service);
    r.state = state;
    // Reads the name from r.service because the parameter has already been moved from.
    r.detail = "Checked " + r.service + ".";
    r.latencyMilliseconds = latency;
    r.capabilities = std::move(capabilities);
    r.settingsDestination = "google";
    return r;
}

// Wraps a value in a future that is already fulfilled, so get() on it returns without waiting. The
// shared state outlives the local promise.
template <class T>
std::future<T> ready(T value) {
    std::promise<T> answer;
    answer.set_value(std::move(value));
    return answer.get_future();
}

// One settings page of the module shown over the fixture's view model in a window of its
// own. `seed` (when given) writes into app.db between a first launch and the one the page
// is shown over, as the user's data of an earlier session.
class PageScreen {
public:
    // `page`: a file name of the module ("TasksPage").
    explicit PageScreen(const QString& page, const std::function<void(AppStore&, std::int64_t)>& seed = {},
                        const std::function<void(ChatViewModelFixture&)>& prepare = {}) {
        // Runs before the first launch, so it can create files, set runtime options or even start
        // and stop the fixture itself to leave stored data behind.
        if (prepare) prepare(fixture_);
        fixture_.start();
        // Each early return in this constructor leaves ready_ false. A constructor cannot fail a
        // test by itself, so every test has to check ready() before it touches the page.
        if (!fixture_.waitForStartUp()) return;
        if (seed) {
            // The user id is read while the view model is still running, since the seeded records
            // must belong to the account the second launch will show.
            const std::int64_t user = fixture_.vm().account()->id;
            // The runtime is stopped before app.db is opened directly, and the inner scope closes
            // that store again before the next start, so the two do not hold the database
            // together.
            fixture_.stop();
            {
                AppStore store(fixture_.databasePath(), fixture_.env);
                seed(store, user);
            }
            fixture_.start();
            if (!fixture_.waitForStartUp()) return;
        }
        if (!fixture_.waitUntilSettled()) return;
        // The engine set-up and the initial properties must both come before setSource, which
        // creates the root object. A page created without its view model would evaluate its
        // bindings against nothing.
        qttest::prepareEngine(*window_.engine());
        window_.setInitialProperties({{"viewModel", QVariant::fromValue<QObject*>(&fixture_.vm())}});
        window_.setResizeMode(QQuickView::SizeRootObjectToView);
        window_.resize(820, 900);
        window_.setSource(QUrl(QStringLiteral("qrc:/qt/qml/Zorvy/Settings/") + page + QStringLiteral(".qml")));
        if (window_.status() != QQuickView::Ready) {
            for (const auto& error : window_.errors()) qWarning() << error.toString();
            return;
        }
        window_.show();
        // Exposure matters because the tests send real mouse events and one of them counts drawn
        // frames. Only a window that reached the screen makes ready_ true.
        ready_ = QTest::qWaitForWindowExposed(&window_);
    }
    // Clearing the source destroys the page's items first, while the view model their bindings
    // read is still running. Only then is the fixture stopped.
    ~PageScreen() {
        window_.setSource({});
        fixture_.stop();
    }

    bool ready() const { return ready_; }
    ChatViewModel& vm() { return fixture_.vm(); }
    ChatViewModelFixture& fixture() { return fixture_; }
    QQuickItem* root() const { return window_.rootObject(); }
    QQmlEngine& engine() { return *window_.engine(); }
    // Searches below the page's root only. The content of an open dialog lies outside that tree
    // and needs overlayItem instead.
    QQuickItem* item(const char* name) const { return itemBelow(root(), name); }
    // An item of a dialog open over the page (popups live in the window's overlay).
    QQuickItem* overlayItem(const char* name) const { return itemBelow(window_.contentItem(), name); }
    QList<QQuickItem*> items(const char* name) const { return itemsBelow(root(), name); }
    static QQuickItem* in(QQuickItem* scope, const char* name) { return itemBelow(scope, name); }
    // A null item reads as empty text, so comparing an item that was not found with a non-empty
    // string fails the check instead of crashing the test run.
    static QString textOf(QQuickItem* item) { return item ? item->property("text").toString() : QString(); }

    // Presses the centre of the item with a real mouse event, so whether the control is enabled
    // and what lies on top of it matter as they do for a user. The item must not be null and must
    // lie inside the window. Pending events are handled first so that the position is computed
    // from an up-to-date layout.
    void click(QQuickItem* item) {
        QCoreApplication::processEvents();
        QTest::mouseClick(&window_, Qt::LeftButton, {}, item->mapToScene(item->boundingRect().center()).toPoint());
    }

private:
    // Declared before the window, so it is destroyed after it: members go in reverse order, and
    // the view model has to outlive the engine that refers to it.
    ChatViewModelFixture fixture_;
    QQuickView window_;
    bool ready_ = false;
};

// A property that does not exist yields an invalid colour, which differs from each colour the
// tests expect.
QColor colorOf(QQuickItem* item, const char* property) { return item->property(property).value<QColor>(); }

}  // namespace

// Each private slot is one test. Those that show a page build their own PageScreen, so they start
// from a fresh fixture and can run in any order or alone.
class WorkspacePagesTests : public QObject {
    Q_OBJECT
private slots:
    // ---------------------------------------------------------------- rows

    void rowTextsOfThePages() {
        // The title is the last component of the path. Trailing slashes are dropped however many
        // there are, the root keeps its slash because nothing else would remain, and a dot does
        // not cut the name: "My Work.v2" stays whole.
        struct FolderCase {
            const char* path;
            const char* title;
        };
        for (const auto& c : {FolderCase{"/home/ada/Notes", "Notes"}, FolderCase{"/home/ada/Notes/", "Notes"},
                              FolderCase{"/home/ada/Notes//", "Notes"}, FolderCase{"/", "/"},
                              FolderCase{"/home/ada/My Work.v2", "My Work.v2"}})
            QCOMPARE(folderTitle(QString::fromUtf8(c.path)), QString::fromUtf8(c.title));

        // Every underscore of the action becomes a space, not just the first: "add_reminder_now"
        // with id 3 gives "#3 · add reminder now".
        struct TaskCase {
            std::int64_t id;
            const char* action;
            const char* title;
        };
        for (const auto& c : {TaskCase{12, "move_file", "#12 \u00B7 move file"}, TaskCase{1, "write", "#1 \u00B7 write"},
                              TaskCase{3, "add_reminder_now", "#3 \u00B7 add reminder now"}})
            QCOMPARE(taskTitle(c.id, c.action), QString::fromUtf8(c.title));

        // Undo needs both conditions: the task is completed and its result holds an "undo_id". A
        // failed task with an id and a completed one without it are both refused.
        struct UndoCase {
            TaskStatus status;
            const char* result;
            bool offers;
        };
        for (const auto& c : {UndoCase{TaskStatus::completed, R"({"undo_id":4,"value":"x"})", true},
                              UndoCase{TaskStatus::completed, R"({"value":"x"})", false},
                              UndoCase{TaskStatus::failed, R"({"undo_id":4})", false},
                              UndoCase{TaskStatus::proposed, "{}", false}}) {
            TaskRecord task;
            task.status = c.status;
            task.resultJSON = c.result;
            QCOMPARE(taskOffersUndo(task), c.offers);
        }

        // Latency is rounded to whole milliseconds: 12.6 becomes 13 and 0.2 becomes 0, which is
        // still shown as a number. Large values stay in milliseconds with no grouping, so 2500 is
        // "2500 ms".
        struct LatencyCase {
            double ms;
            const char* text;
        };
        for (const auto& c : {LatencyCase{12.6, "13 ms"}, LatencyCase{0.2, "0 ms"}, LatencyCase{2500, "2500 ms"}})
            QCOMPARE(latencyText(c.ms), QString::fromUtf8(c.text));
    }

    // ---------------------------------------------------------------- tasks

    void taskRowsFollowTheirStatus() {
        // A preview far longer than three lines of the page's width.
        const std::string longNote(900, 'n');
        PageScreen screen(QStringLiteral("TasksPage"), [&](AppStore& store, std::int64_t user) {
            // The database is new, so the tasks get the ids 1 to 4 in the order they are created
            // here. The row names looked up below depend on that order.
            store.createTask("move_file", Json{{"source", "report.txt"}, {"destination", "final.txt"}},
                             Json{{"source", "report.txt"}, {"note", longNote}}, TaskStatus::proposed, "test", user);
            store.createTask("write_file", Json::object(), Json::object(), TaskStatus::failed, "test", user);
            store.createTask("trash", Json::object(), Json::object(), TaskStatus::denied, "test", user);
            const auto done = store.createTask("add_reminder", Json::object(), Json::object(), TaskStatus::proposed,
                                               "test", user);
            // The result has no "undo_id", so this completed row is expected to show no Undo
            // button. approvingAndUndoingAMove covers the opposite case.
            store.updateTask(done.id, TaskStatus::completed, Json{{"value", "1"}}, std::nullopt);
        });
        QVERIFY(screen.ready());
        // The rows exist only once the model has loaded the tasks, so the count is awaited before
        // any row is looked up.
        ZORVY_TRY_COMPARE(screen.vm().tasksModel()->count(), 4);

        // Expected look of one row. The flags say which buttons are visible, and the strip holding
        // them is expected whenever approve or undo is true.
        struct Row {
            const char* id;
            const char* title;
            const char* capsule;
            QColor tint;
            bool approve, deny, undo;
        };
        const QColor orange(0xff, 0x95, 0x00), red(0xff, 0x3b, 0x30), green(0x34, 0xc7, 0x59);
        for (const auto& r : {Row{"1", "#1 \u00B7 move file", "Proposed", orange, true, true, false},
                              Row{"2", "#2 \u00B7 write file", "Failed", red, false, false, false},
                              Row{"3", "#3 \u00B7 trash", "Denied", red, false, false, false},
                              Row{"4", "#4 \u00B7 add reminder", "Completed", green, false, false, false}}) {
            // Rows are found by task id rather than by position, so these checks do not depend on
            // the display order, which is tested separately below.
            QQuickItem* row = screen.item(("taskRow_" + std::string(r.id)).c_str());
            QVERIFY2(row, r.id);
            QCOMPARE(PageScreen::textOf(PageScreen::in(row, "taskTitle")), QString::fromUtf8(r.title));
            QQuickItem* capsule = PageScreen::in(row, "taskCapsule");
            QCOMPARE(PageScreen::textOf(PageScreen::in(capsule, "capsuleLabel")), QString::fromUtf8(r.capsule));
            QCOMPARE(colorOf(capsule, "tint"), r.tint);
            QCOMPARE(shown(PageScreen::in(row, "taskApprove")), r.approve);
            QCOMPARE(shown(PageScreen::in(row, "taskDeny")), r.deny);
            QCOMPARE(shown(PageScreen::in(row, "taskUndo")), r.undo);
            // A row with no action left, such as a failed or denied one, hides the whole strip and
            // not just the buttons in it.
            QCOMPARE(shown(PageScreen::in(row, "taskButtons")), r.approve || r.undo);
        }
        // Newest first; no divider under the last row (task 1). Once the column has laid them out.
        QQuickItem* lastRow = screen.item("taskRow_1");
        QQuickItem* firstRow = screen.item("taskRow_4");
        // Scene coordinates grow downwards, so a larger y means lower on the page. Positions are
        // only meaningful after layout, which is why this comparison is retried.
        ZORVY_TRY_VERIFY(lastRow->mapToScene({0, 0}).y() > firstRow->mapToScene({0, 0}).y());
        QVERIFY(shown(PageScreen::in(firstRow, "taskDivider")));
        QVERIFY(!shown(PageScreen::in(lastRow, "taskDivider")));

        // The preview is cut at three lines.
        QQuickItem* preview = PageScreen::in(lastRow, "taskPreview");
        QVERIFY(PageScreen::textOf(preview).contains(QStringLiteral("report.txt")));
        // Three lines alone could also be a text that happens to fit. Together with the truncated
        // flag they prove that more text existed and was cut.
        QCOMPARE(preview->property("lineCount").toInt(), 3);
        QVERIFY(preview->property("truncated").toBool());
    }

    // Approve moves the file; Undo (the result names an "undo_id") puts it back; a double
    // press of either acts once, and a later press still acts.
    void approvingAndUndoingAMove() {
        PageScreen screen(
            QStringLiteral("TasksPage"),
            [](AppStore& store, std::int64_t user) {
                store.createTask("move_file", Json{{"source", "report.txt"}, {"destination", "final.txt"}},
                                 Json{{"source", "report.txt"}, {"destination", "final.txt"}}, TaskStatus::proposed,
                                 "test", user);
                // The second task stays proposed during the move and its undo. It is the target of
                // the denial that must be ignored, and later of the one that must act.
                store.createTask("add_reminder", Json{{"title", "Call the bank"}, {"due_at", "2026-12-20T10:00:00+05:00"}},
                                 Json::object(), TaskStatus::proposed, "test", user);
            },
            [](ChatViewModelFixture& f) {
                // The task names its files by relative paths. The checks below find them in this
                // folder, so the source has to be here before the move is approved.
                const fs::path workspace = f.home() / "AgentWorkspace";
                fs::create_directories(workspace);
                // The temporary stream is closed at the end of the statement, so the text is on
                // disk before the runtime starts.
                std::ofstream(workspace / "report.txt") << "quarterly figures";
            });
        QVERIFY(screen.ready());
        auto& vm = screen.vm();
        const fs::path workspace = screen.fixture().home() / "AgentWorkspace";
        ZORVY_TRY_COMPARE(vm.tasksModel()->count(), 2);

        QQuickItem* approve = PageScreen::in(screen.item("taskRow_1"), "taskApprove");
        screen.click(approve);
        // Checked without waiting: the click itself must set the busy flag. If it were set later,
        // a second press could slip in between.
        QVERIFY(vm.taskBusy());
        // Every task button is disabled meanwhile, and a second request is ignored.
        for (QQuickItem* button : screen.items("taskApprove") + screen.items("taskDeny")) QVERIFY(!button->isEnabled());
        // These calls go past the disabled buttons, so they test the view model's own guard and
        // not just the state of the interface.
        vm.approveTask(1);
        vm.denyTask(2);
        ZORVY_TRY_VERIFY(!vm.taskBusy());
        QCOMPARE(vm.taskStatus(), QStringLiteral("Task 1: completed"));
        QVERIFY(!fs::exists(workspace / "report.txt"));
        QCOMPARE(contents(workspace / "final.txt"), std::string("quarterly figures"));
        // The list is newest first, so task 1, created first, is at the back and task 2 at the
        // front.
        QCOMPARE(vm.tasks().back().status, TaskStatus::completed);
        QCOMPARE(vm.tasks().front().status, TaskStatus::proposed);  // the ignored denial

        QQuickItem* undo = PageScreen::in(screen.item("taskRow_1"), "taskUndo");
        // The button appears once the row has taken in the stored result of the move, which can
        // come after the busy flag falls, so it is awaited.
        ZORVY_TRY_VERIFY(shown(undo));
        QVERIFY(undo->isEnabled());
        screen.click(undo);
        // Stands for the second half of a double press. It arrives while the first undo is still
        // running and must be dropped. If it ran afterwards, it would replace the status text
        // checked below.
        vm.undoTask(1);
        ZORVY_TRY_VERIFY(!vm.taskBusy());
        QCOMPARE(vm.taskStatus(), QStringLiteral("Task 1: completed"));  // not "already undone"
        QCOMPARE(contents(workspace / "report.txt"), std::string("quarterly figures"));
        QVERIFY(!fs::exists(workspace / "final.txt"));

        // A later press acts.
        screen.click(PageScreen::in(screen.item("taskRow_2"), "taskDeny"));
        // The denial that was ignored earlier now takes effect, which shows that the guard is
        // released when an action ends.
        ZORVY_TRY_COMPARE(vm.taskStatus(), QStringLiteral("Task 2: denied"));
        ZORVY_TRY_VERIFY(!shown(PageScreen::in(screen.item("taskRow_2"), "taskButtons")));
        QVERIFY(shown(screen.item("taskStatus")));
    }

    void anEmptyQueueShowsItsSentence() {
        PageScreen screen(QStringLiteral("TasksPage"));
        QVERIFY(screen.ready());
        QVERIFY(shown(screen.item("tasksEmpty")));
        QCOMPARE(PageScreen::textOf(screen.item("tasksEmpty")), QStringLiteral("No proposed or completed tasks yet."));
        // With no action taken there is no status message, and the line for it takes no part in
        // the page.
        QVERIFY(!shown(screen.item("taskStatus")));
    }

    // ---------------------------------------------------------------- document history

    // Two real file changes of chat turns, then Undo latest and Redo latest: the bytes on
    // disk follow, the tiles count them, and a double press undoes once.
    void historyOfRealChanges() {
        PageScreen screen(QStringLiteral("DocumentHistoryPage"), {}, [](ChatViewModelFixture& f) {
            // A private models folder inside the fixture's temporary data home. The path is
            // captured by value below because the callback is stored and runs after this lambda
            // has returned.
            const auto models = f.env.dataHome() / "Zorvy AI" / "Models";
            f.configureRuntime = [models](NativeAgentRuntime::Options& options) {
                options = dispatch::withBuiltFamilies(std::move(options));
                // Limits the search to the folder made here, so models installed on the machine
                // running the test cannot influence which one is loaded.
                options.modelSearchRoots = std::vector<fs::path>{models};
            };
            fs::create_directories(models / kModelName);
            std::ofstream(models / kModelName / "config.json") << R"({"architectures":["Qwen3ForCausalLM"],"model_type":"qwen3"})";
            // A stub with just four bytes of content. The replies of the chat turns come from the
            // scripted backend, so no real weights are needed.
            std::ofstream(models / kModelName / "model.gguf") << "GGUF";
        });
        QVERIFY(screen.ready());
        auto& vm = screen.vm();
        vm.ensureModelLoaded();
        // runFileTurn expects sending to start a generation at once, so the model has to be ready
        // before the first turn.
        ZORVY_TRY_VERIFY(vm.isModelReady());
        const fs::path notes = fs::path(vm.managedFilesFolder().toStdString()) / "notes.txt";
        runFileTurn(screen, "Create the file notes.txt with the text: first draft",
                    Json{{"operation", "write"}, {"path", notes.string()}, {"content", "first draft"}});
        QCOMPARE(contents(notes), std::string("first draft"));
        runFileTurn(screen, "Append the text: , second draft to notes.txt",
                    Json{{"operation", "append"}, {"path", notes.string()}, {"content", ", second draft"}});
        QCOMPARE(contents(notes), std::string("first draft, second draft"));

        // Puts the page into its state before a summary has been read: the hint takes the place of
        // the tiles, while all three buttons stay available.
        vm.setFileBackupSummary(std::nullopt);
        ZORVY_TRY_VERIFY(shown(screen.item("historyHint")));
        QVERIFY(!shown(screen.item("historySummary")));
        QVERIFY(shown(screen.item("historyUndo")) && shown(screen.item("historyRedo")) && shown(screen.item("historyRefresh")));

        screen.click(screen.item("historyRefresh"));
        ZORVY_TRY_VERIFY(shown(screen.item("historySummary")));
        // Two changes: the write that created the file and the append.
        QCOMPARE(screen.item("metricChanges")->property("value").toInt(), 2);
        QVERIFY(shown(screen.item("historyLatest")));
        // The moment in the interface language's short date and time, not the stored ISO text.
        const QDateTime newest =
            QDateTime::fromString(QString::fromStdString(*vm.fileBackupSummary()->newestChangeAt), Qt::ISODateWithMs);
        // Without this check an unreadable timestamp would make the expected text below
        // meaningless.
        QVERIFY(newest.isValid());
        const QString language = screen.engine().uiLanguage();
        // Only the formatting of the moment follows the engine's language here. The words before
        // it are expected in English for both codes.
        for (const char* code : {"en", "ru"}) {
            screen.engine().setUiLanguage(QString::fromLatin1(code));
            ZORVY_TRY_COMPARE(PageScreen::textOf(screen.item("historyLatest")),
                              QStringLiteral("Latest protected change: ") +
                                  QLocale(QString::fromLatin1(code)).toString(newest.toLocalTime(), QLocale::ShortFormat));
        }
        // Restores the engine's language, so the rest of the test runs with the one it started
        // with.
        screen.engine().setUiLanguage(language);
        QVERIFY(!shown(screen.item("historyInterrupted")));

        screen.click(screen.item("historyUndo"));
        // As with tasks, the busy flag must be up as soon as the click returns, and it blocks undo
        // and redo alike.
        QVERIFY(vm.fileHistoryBusy());
        QVERIFY(!screen.item("historyUndo")->isEnabled());
        QVERIFY(!screen.item("historyRedo")->isEnabled());
        vm.undoLatestFileChange();  // ignored: it would revert the first draft too
        ZORVY_TRY_VERIFY(!vm.fileHistoryBusy());
        QCOMPARE(contents(notes), std::string("first draft"));
        // The summary behind the tiles is reloaded after the undo, so the number may arrive later
        // than the end of the busy state.
        ZORVY_TRY_COMPARE(screen.item("metricUndone")->property("value").toInt(), 1);

        screen.click(screen.item("historyRedo"));
        ZORVY_TRY_VERIFY(!vm.fileHistoryBusy());
        // Redo restores the complete text, so the undone version was kept and not discarded.
        QCOMPARE(contents(notes), std::string("first draft, second draft"));
        QVERIFY(screen.item("historyUndo")->isEnabled());
        QVERIFY(shown(screen.item("historyStatus")));

        // A further change of a chat turn is counted without a press of refresh.
        const int changes = screen.item("metricChanges")->property("value").toInt();
        runFileTurn(screen, "Append the text: , third draft to notes.txt",
                    Json{{"operation", "append"}, {"path", notes.string()}, {"content", ", third draft"}});
        ZORVY_TRY_COMPARE(screen.item("metricChanges")->property("value").toInt(), changes + 1);

        // The interrupted-changes line, only from one.
        files::Summary summary = *vm.fileBackupSummary();
        // 0 and 1 lie on the two sides of the threshold, and 3 shows that the number in the
        // sentence is the actual count.
        for (std::int64_t prepared : {0, 1, 3}) {
            summary.prepared = prepared;
            // Without a newest change the line with the date has nothing to show, so it must
            // disappear even though other changes are counted.
            summary.newestChangeAt.reset();
            vm.setFileBackupSummary(summary);
            QCoreApplication::processEvents();
            QCOMPARE(shown(screen.item("historyInterrupted")), prepared >= 1);
            QVERIFY(!shown(screen.item("historyLatest")));
            if (prepared >= 1)
                QCOMPARE(PageScreen::textOf(screen.item("historyInterruptedText")),
                         QStringLiteral("%1 interrupted change(s) need attention.").arg(prepared));
        }
    }

    // ---------------------------------------------------------------- folders

    void foldersShowTheirNamesAndRefusals() {
        PageScreen screen(QStringLiteral("FoldersPage"));
        QVERIFY(screen.ready());
        auto& vm = screen.vm();
        ZORVY_TRY_VERIFY(shown(screen.item("foldersEmpty")));

        const fs::path home = screen.fixture().home();
        // Two folders with the same last component, so that their titles collide and only the
        // second line can tell them apart.
        fs::create_directories(home / "Work" / "Notes");
        fs::create_directories(home / "Play" / "Notes");
        auto& panels = *screen.fixture().panels;
        // The answer the folder panel will give must be queued before the button is pressed. The
        // trailing slash checks that the title is still "Notes" and not empty.
        panels.folderAnswers.push_back(QString::fromStdString((home / "Work" / "Notes").string() + "/"));
        screen.click(screen.item("folderAllow"));
        ZORVY_TRY_COMPARE(vm.grantedFolders().size(), 1);
        ZORVY_TRY_COMPARE(screen.items("folderRow").size(), 1);
        QCOMPARE(PageScreen::textOf(PageScreen::in(screen.item("folderRowBody"), "rowTitle")), QStringLiteral("Notes"));
        QVERIFY(!shown(screen.item("folderDivider")));

        panels.folderAnswers.push_back(QString::fromStdString((home / "Play" / "Notes").string()));
        screen.click(screen.item("folderAllow"));
        ZORVY_TRY_COMPARE(screen.items("folderRow").size(), 2);
        const auto rows = screen.items("folderRowBody");
        // Equal titles with different subtitles: the user can still see which of the two folders a
        // row stands for.
        QCOMPARE(PageScreen::textOf(PageScreen::in(rows[0], "rowTitle")), PageScreen::textOf(PageScreen::in(rows[1], "rowTitle")));
        QVERIFY(PageScreen::textOf(PageScreen::in(rows[0], "rowSubtitle")) != PageScreen::textOf(PageScreen::in(rows[1], "rowSubtitle")));
        const auto dividers = screen.items("folderDivider");
        // Adding the two booleans counts the visible dividers. Exactly one is expected, and the
        // next check places it under the first row, between the two.
        QCOMPARE(shown(dividers[0]) + shown(dividers[1]), 1);
        QVERIFY(!shown(dividers[1]));

        // Folders that can never be granted: the refusal reaches the status line.
        for (const fs::path& refused : {home, home.parent_path()}) {
            // Clears the message left by the previous step, so a non-empty status afterwards can
            // only come from this attempt.
            vm.setStatus(QString());
            panels.folderAnswers.push_back(QString::fromStdString(refused.string()));
            screen.click(screen.item("folderAllow"));
            ZORVY_TRY_VERIFY(!vm.status().isEmpty());
            QVERIFY2(vm.status() != QStringLiteral("Work folder allowed"), qPrintable(vm.status()));
            // The refusal must not change the list: the two folders allowed earlier are still the
            // only ones.
            QCOMPARE(vm.grantedFolders().size(), 2);
        }

        screen.click(PageScreen::in(rows[0], "folderRemove"));
        ZORVY_TRY_COMPARE(vm.grantedFolders().size(), 1);
        ZORVY_TRY_COMPARE(screen.items("folderRow").size(), 1);
    }

    // ---------------------------------------------------------------- privacy

    void onlyTheConfirmationClearsChats() {
        PageScreen screen(QStringLiteral("PrivacyPage"), {}, [](ChatViewModelFixture& f) {
            // A launch of its own, before the one the page is shown over, so the chats are loaded
            // from storage as those of an earlier session.
            f.start();
            QVERIFY(f.waitForStartUp());
            for (const char* title : {"Budget", "Trip"})
                f.vm().runtime().saveChat(makeUuid(), title, "[]", "").get();
            f.stop();
        });
        QVERIFY(screen.ready());
        auto& vm = screen.vm();
        ZORVY_TRY_COMPARE(vm.chats().size(), std::size_t(2));
        QCOMPARE(screen.items("privacyRow").size(), 3);
        QCOMPARE(PageScreen::textOf(PageScreen::in(screen.items("privacyRow")[1], "rowTitle")),
                 QStringLiteral("No open network ports"));

        // The dialog is looked up as a plain object, because a popup is not an item in the page's
        // visual tree.
        QObject* confirmation = screen.root()->findChild<QObject*>("clearAllConfirmation");
        QVERIFY(confirmation);
        screen.click(screen.item("privacyClearAll"));
        QVERIFY(screen.root()->property("confirmingClear").toBool());
        // The page's flag changes with the press, but the dialog needs time to open. Its buttons
        // are clicked only once it reports itself as open.
        ZORVY_TRY_VERIFY(confirmation->property("opened").toBool());
        // Destructive action first, Cancel second.
        QQuickItem* confirm = screen.overlayItem("alertConfirm");
        QQuickItem* cancel = screen.overlayItem("alertCancel");
        QVERIFY(confirm && cancel);
        QCOMPARE(PageScreen::textOf(confirm), QStringLiteral("Clear all"));
        // The position among the siblings fixes the order of the buttons, which their names and
        // texts alone would not show.
        QCOMPARE(confirm->parentItem()->childItems().indexOf(confirm), 0);
        screen.click(cancel);
        ZORVY_TRY_VERIFY(!screen.root()->property("confirmingClear").toBool());
        ZORVY_TRY_VERIFY(!confirmation->property("visible").toBool());
        QVERIFY(screen.fixture().waitUntilSettled());
        // Both the view model's list and the runtime's own are checked, so a cancel that only left
        // the display untouched would not pass.
        QCOMPARE(vm.chats().size(), std::size_t(2));
        QCOMPARE(vm.runtime().chats().get().size(), std::size_t(2));

        for (int round = 0; round < 2; ++round) {  // the second with no chats left
            // Clearing leaves a new chat selected, so a changed id marks the end of the operation.
            // This also works in the second round, where the list is empty before and after.
            const QString before = vm.selectedChatId();
            screen.click(screen.item("privacyClearAll"));
            ZORVY_TRY_VERIFY(confirmation->property("opened").toBool());
            screen.click(screen.overlayItem("alertConfirm"));
            ZORVY_TRY_VERIFY(vm.selectedChatId() != before);
            ZORVY_TRY_VERIFY(!screen.root()->property("confirmingClear").toBool());
            QVERIFY(screen.fixture().waitUntilSettled());
            QVERIFY(vm.chats().empty());
            // Asks the runtime as well, to prove that the chats are gone from storage and not just
            // from the page.
            QVERIFY(vm.runtime().chats().get().empty());
            QVERIFY(vm.messages().empty());
        }
    }

    // ---------------------------------------------------------------- health

    void healthReportsAndTheirSummary() {
        PageScreen screen(QStringLiteral("IntegrationHealthPage"));
        QVERIFY(screen.ready());
        auto& vm = screen.vm();
        QVERIFY(shown(screen.item("healthHint")));
        auto& script = *screen.fixture().integrations;
        // Replaces the check with a fixed answer covering six different states. It has to be set
        // before the button is pressed.
        script.healthCheck = [] {
            return ready(std::vector<IntegrationHealthReport>{
                report("Google", IntegrationHealthState::slow, 12.6, {"Gmail", "Drive"}),
                report("Slack", IntegrationHealthState::expired, std::nullopt, {}),
                report("Telegram", IntegrationHealthState::connected, 40, {"Messages"}),
                report("Microsoft 365", IntegrationHealthState::misconfigured, std::nullopt, {}),
                report("X", IntegrationHealthState::disconnected, std::nullopt, {}),
                report("x", IntegrationHealthState::unavailable, 3, {})});
        };
        screen.click(screen.item("healthRun"));
        ZORVY_TRY_VERIFY(!vm.isCheckingIntegrationHealth());
        // Connected and slow both count as verified: Telegram and Google make 2. The other four
        // states do not count.
        QCOMPARE(vm.integrationHealthStatus(), QStringLiteral("2 of 6 integrations verified."));
        QVERIFY(!shown(screen.item("healthHint")));

        const QColor green(0x34, 0xc7, 0x59), red(0xff, 0x3b, 0x30), orange(0xff, 0x95, 0x00);
        // Expected look of one report. An empty facts text means that the report carries no
        // latency.
        struct Row {
            const char* id;
            const char* symbol;
            std::optional<QColor> tint;  // none: the tertiary text colour
            const char* badge;
            const char* facts;
            bool divider;
        };
        // "X" and "x" differ only in case and must still get separate rows. The last two reports
        // are expected without a divider.
        for (const auto& r : {Row{"Google", "hourglass.circle.fill", orange, "Slow", "13 ms", true},
                              Row{"Slack", "clock.badge.exclamationmark", red, "Expired", "", true},
                              Row{"Telegram", "checkmark.circle.fill", green, "Connected", "40 ms", true},
                              Row{"Microsoft 365", "wrench.and.screwdriver.fill", red, "Misconfigured", "", true},
                              Row{"X", "minus.circle", std::nullopt, "Disconnected", "", false},
                              Row{"x", "exclamationmark.triangle.fill", red, "Unavailable", "3 ms", false}}) {
            QQuickItem* row = screen.item(("healthReport_" + std::string(r.id)).c_str());
            QVERIFY2(row, r.id);
            QQuickItem* symbol = PageScreen::in(row, "healthSymbol");
            QCOMPARE(symbol->property("name").toString(), QString::fromUtf8(r.symbol));
            const QColor tint = colorOf(PageScreen::in(row, "healthBadge"), "tint");
            if (r.tint) {
                QCOMPARE(tint, *r.tint);
            } else {
                // The exact text colour is left to the theme. It is enough that a disconnected
                // service uses none of the three signal colours.
                QVERIFY(tint != red && tint != orange && tint != green);
            }
            // The symbol and the badge share one colour, so checking the badge's tint above covers
            // both.
            QCOMPARE(colorOf(symbol, "color"), tint);
            QCOMPARE(PageScreen::textOf(PageScreen::in(PageScreen::in(row, "healthBadge"), "capsuleLabel")),
                     QString::fromUtf8(r.badge));
            // 12.6 is shown as "13 ms" by the same rounding tested in rowTextsOfThePages. A
            // latency is shown whatever the state, so the unavailable "x" still reads "3 ms".
            QCOMPARE(PageScreen::textOf(PageScreen::in(row, "healthLatency")), QString::fromUtf8(r.facts));
            QCOMPARE(shown(PageScreen::in(row, "healthDivider")), r.divider);
        }
        QCOMPARE(PageScreen::textOf(PageScreen::in(screen.item("healthReport_Google"), "healthCapabilities")),
                 QStringLiteral("Gmail \u00B7 Drive"));
        // A report with neither latency nor capabilities still has its (empty) third line.
        QVERIFY(PageScreen::in(screen.item("healthReport_Slack"), "healthFacts")->height() > 0);
    }

    // The runtime's own report of the local capabilities in this platform's words: the
    // calendar is the local calendar, iCloud Drive is not available here; in Russian the
    // names the table knows are translated.
    void theLocalRowsSayWhatTheLocalAppsPageSays() {
        PageScreen screen(QStringLiteral("IntegrationHealthPage"));
        QVERIFY(screen.ready());
        auto& vm = screen.vm();
        // No scripted check is set here, so the rows come from what the runtime reports by
        // default.
        screen.click(screen.item("healthRun"));
        ZORVY_TRY_VERIFY(!vm.isCheckingIntegrationHealth());
        // The row is named after the service as this platform calls it, which is why the lookup
        // for "Apple Calendar" below must find nothing.
        QQuickItem* calendar = screen.item("healthReport_Local calendar");
        QQuickItem* icloud = screen.item("healthReport_iCloud Drive");
        QVERIFY2(calendar && icloud, qPrintable(vm.integrationHealthStatus()));
        QVERIFY(!screen.item("healthReport_Apple Calendar"));
        QCOMPARE(PageScreen::textOf(PageScreen::in(calendar, "healthService")), QStringLiteral("Local calendar"));
        QCOMPARE(PageScreen::textOf(PageScreen::in(calendar, "healthDetail")), QStringLiteral("Not enabled."));
        QCOMPARE(PageScreen::textOf(PageScreen::in(icloud, "healthDetail")), QStringLiteral("Not available on Linux"));

        vm.setLanguage(AppLanguage(AppLanguage::russian));
        // The check is run again after the language change, so the texts compared below come from
        // a report made under the new language.
        screen.click(screen.item("healthRun"));
        ZORVY_TRY_VERIFY(!vm.isCheckingIntegrationHealth());
        // The row keeps its English name as its key in Russian too. Only the displayed text is
        // translated.
        calendar = screen.item("healthReport_Local calendar");
        QVERIFY(calendar);
        QCOMPARE(PageScreen::textOf(PageScreen::in(calendar, "healthService")),
                 QStringLiteral("Локальный календарь"));
        QCOMPARE(PageScreen::textOf(PageScreen::in(screen.item("healthReport_iCloud Drive"), "healthDetail")),
                 QStringLiteral("Недоступно в Linux"));
        vm.setLanguage(AppLanguage(AppLanguage::english));
    }

    // The probe waits (up to 5 s) for the interface thread to draw a frame and run a timer:
    // it can only see them when the check runs on another thread.
    void theCheckRunsOffTheInterfaceThread() {
        PageScreen screen(QStringLiteral("IntegrationHealthPage"));
        QVERIFY(screen.ready());
        auto& vm = screen.vm();
        // The counters are shared pointers because the check holds copies of them and may still be
        // running when a failed verification ends this function early.
        auto frames = std::make_shared<std::atomic<int>>(0);
        auto ticks = std::make_shared<std::atomic<int>>(0);
        // Not atomic, so it is read only after the busy flag has fallen, when the check has
        // finished writing it.
        auto probeThread = std::make_shared<std::thread::id>();
        const auto uiThread = std::this_thread::get_id();
        screen.fixture().integrations->healthCheck = [=] {
            // A deferred task runs on the thread that asks the future for its result. The recorded
            // id therefore tells which thread waited for the answer, which is the point of this
            // test.
            return std::async(std::launch::deferred, [=] {
                *probeThread = std::this_thread::get_id();
                const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
                // Ends as soon as two frames and two ticks have been seen. If the interface thread
                // itself were waiting here, neither counter could move, the loop would run its
                // full 5 seconds and the final checks would fail.
                while ((frames->load() < 2 || ticks->load() < 2) && std::chrono::steady_clock::now() < until)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                return std::vector<IntegrationHealthReport>{
                    report("Google", IntegrationHealthState::connected, 1, {}),
                    report("Slack", IntegrationHealthState::connected, 1, {})};
            });
        };
        auto* window = screen.root()->window();
        QObject::connect(window, &QQuickWindow::frameSwapped, window, [frames] { ++*frames; });
        // Declared after the screen, so it is destroyed before it and its callback cannot reach a
        // window that is gone.
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [ticks, window] {
            ++*ticks;
            // Asks for a new frame on each tick. A page with nothing to redraw might otherwise
            // swap no frames, and the probe would wait in vain.
            window->update();
        });
        timer.start(20);
        screen.click(screen.item("healthRun"));
        // These three checks run without waiting, while the probe still holds the check open: it
        // cannot finish before the event loop has run again.
        QVERIFY(vm.isCheckingIntegrationHealth());
        QVERIFY(!screen.item("healthRun")->isEnabled());
        QVERIFY(shown(screen.item("healthSpinner")));
        ZORVY_TRY_VERIFY(!vm.isCheckingIntegrationHealth());
        QVERIFY(*probeThread != uiThread);
        QVERIFY(frames->load() >= 2 && ticks->load() >= 2);
        QCOMPARE(vm.integrationHealthStatus(), QStringLiteral("2 of 2 integrations verified."));
        QVERIFY(screen.item("healthRun")->isEnabled());
    }

    // ---------------------------------------------------------------- models

    // "Download model" while the model server cannot be reached: the outcome stays, whole,
    // on the card whose button was pressed; the other cards show nothing of it.
    void aFailedDownloadSaysWhyOnItsCard() {
        // The port the model host is redirected to. The test relies on nothing listening there, so
        // the connection fails quickly and without using the network.
        const std::uint16_t closed = qttest::freePort();
        PageScreen screen(QStringLiteral("ModelsPage"), {}, [closed](ChatViewModelFixture& f) {
            // 16 GiB, fixed so that the page does not depend on the memory of the machine running
            // the test. The ull suffix is needed because 16 << 30 does not fit into a 32-bit int.
            f.env.setPhysicalMemory(16ull << 30);
            ModelServerSettings settings = ModelServerSettings::defaults();
            settings.trustedModelHost = "models.zorvy.test";
            // The entry reads host:port:address:port. Requests to the model host on port 443 go to
            // the closed port on the loopback address instead.
            settings.connectTo = {"models.zorvy.test:443:127.0.0.1:" + std::to_string(closed)};
            f.modelServer = settings;
        });
        QVERIFY(screen.ready());
        auto& vm = screen.vm();
        QQuickItem* wren = screen.item("modelCard_wren");
        QVERIFY(wren);
        QVERIFY(!shown(PageScreen::in(wren, "installProgress")));
        screen.click(PageScreen::in(wren, "downloadButton"));
        ZORVY_TRY_VERIFY(!vm.isInstallingModel());
        QVERIFY(!vm.modelInstallStatus().isEmpty());
        ZORVY_TRY_VERIFY(shown(PageScreen::in(wren, "installProgress")));
        QQuickItem* status = PageScreen::in(wren, "installStatus");
        QCOMPARE(PageScreen::textOf(status), vm.modelInstallStatus());
        // The reason must be readable in full. A shortened message could hide the very part that
        // explains the failure.
        QVERIFY2(!status->property("truncated").toBool(), qPrintable(vm.modelInstallStatus()));
        // The message stays but the bar goes, because nothing is being downloaded any more.
        QVERIFY(!shown(PageScreen::in(wren, "installProgressBar")));
        QVERIFY(!shown(PageScreen::in(screen.item("modelCard_kite"), "installProgress")));
        // The button is usable again, so the user can retry after a failure.
        QVERIFY(PageScreen::in(wren, "downloadButton")->isEnabled());
    }

    // ---------------------------------------------------------------- contacts

    void contactsFromTheStoredAliases() {
        PageScreen screen(QStringLiteral("UniversalContactsPage"), [](AppStore& store, std::int64_t user) {
            // Four aliases that make three groups. The alias is compared with its case, so "mom"
            // and "Mom" stay apart, while the two "Mom" entries from different platforms share one
            // block.
            store.saveMessageRecipientAlias(user, MessagingPlatform::telegram, "mom", "11", "Mother (work)", "");
            store.saveMessageRecipientAlias(user, MessagingPlatform::telegram, "Mom", "12", "Malika Karimova", "malika_k");
            store.saveMessageRecipientAlias(user, MessagingPlatform::instagram, "Mom", "ig-12", "Malika K.", "malika.k");
            store.saveMessageRecipientAlias(user, MessagingPlatform::telegram, "Aziz", "13", "Aziz Tursunov", "aziz");
        });
        QVERIFY(screen.ready());
        auto& vm = screen.vm();
        ZORVY_TRY_COMPARE(vm.universalContactGroupsModel()->count(), 3);
        QVERIFY(!shown(screen.item("contactsEmpty")));
        QStringList order;
        for (QQuickItem* alias : screen.items("contactAlias")) order << PageScreen::textOf(alias);
        // The expected order is alphabetical and differs from the order of saving, so it cannot
        // pass by accident. "Mom" comes before "mom".
        QCOMPARE(order, (QStringList{"Aziz", "Mom", "mom"}));

        QQuickItem* mom = screen.item("contactGroup_Mom");
        QVERIFY(mom);
        const auto lines = itemsBelow(mom, "contactPlatform");
        QCOMPARE(lines.size(), 2);
        QStringList platforms{PageScreen::textOf(lines[0]), PageScreen::textOf(lines[1])};
        // Sorted because the test only requires both platforms to be present and leaves their
        // order within the block open.
        platforms.sort();
        QCOMPARE(platforms, (QStringList{"Instagram", "Telegram"}));
        QQuickItem* lower = screen.item("contactGroup_mom");
        QCOMPARE(PageScreen::textOf(PageScreen::in(lower, "contactRecipient")), QStringLiteral("Mother (work)"));
        // This alias was saved with an empty handle, so the line is hidden instead of showing a
        // lone "@".
        QVERIFY(!shown(PageScreen::in(lower, "contactHandle")));
        // The handle is stored without the sign. The page adds it.
        QCOMPARE(PageScreen::textOf(PageScreen::in(screen.item("contactGroup_Aziz"), "contactHandle")),
                 QStringLiteral("@aziz"));
        // The last block has no divider.
        QVERIFY(shown(PageScreen::in(mom, "contactDivider")));
        QVERIFY(!shown(PageScreen::in(lower, "contactDivider")));

        // A refresh reloads from app.db.
        {
            // Written through a separate store, behind the view model's back, so the new alias can
            // only appear through a reload. The scope closes the store before the button is
            // pressed.
            AppStore store(screen.fixture().databasePath(), screen.fixture().env);
            store.saveMessageRecipientAlias(vm.account()->id, MessagingPlatform::instagram, "Boss", "ig-9", "Dilnoza", "");
        }
        screen.click(screen.item("contactsRefresh"));
        // "Boss" matches no existing alias, so it forms a fourth group.
        ZORVY_TRY_COMPARE(vm.universalContactGroupsModel()->count(), 4);
    }

private:
    // One chat turn whose model calls file_action with `arguments` once (the tool's own reply
    // ends the turn); an approval it asks for is given.
    static void runFileTurn(PageScreen& screen, const std::string& request, const Json& arguments) {
        auto& vm = screen.vm();
        auto& backend = screen.fixture().backend();
        // The reply is queued before sending, since the turn starts asking the model at once. It
        // is a marker followed by JSON that names the tool and carries its arguments.
        backend.enqueue(testing::ScriptedReply::text(
            {"RERIZ_ODODI_TOOL: " + JSONText::encode(Json{{"name", "file_action"}, {"arguments", arguments}})}));
        vm.setDraft(QString::fromStdString(request));
        vm.send();
        // Generation must have begun when send() returns. Otherwise the wait below would see an
        // idle view model and end before the turn had started. A failed check leaves only this
        // helper, so the callers compare the file's content afterwards.
        QVERIFY(vm.isGenerating());
        QVERIFY(ChatViewModelFixture::spinUntil([&] {
            // The approval is answered from inside the polling condition, because the turn cannot
            // finish until it has an answer and the moment it asks is not known beforehand.
            if (vm.pendingActionApproval()) vm.answerActionApproval(true);
            return !vm.isGenerating();
        }));
    }
};

}  // namespace zorvy

// Supplies main() and runs the slots of the class. The generated moc file is included below
// because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(zorvy::WorkspacePagesTests)
#include "WorkspacePagesTests.moc"
