// Permanent memory, approval-gated tasks and the file history on the real runtime and
// app.db; the connection check and the contacts over scripted integration services.
#include "app/viewmodel/ChatViewModel.h"
#include "state/AppStore.h"

#include "ChatViewModelFixture.h"

#include <QtTest>

#include <future>

namespace zorvy {
namespace {

using qttest::ChatViewModelFixture;

IntegrationHealthReport report(std::string service, IntegrationHealthState state) {
    IntegrationHealthReport r;
    r.service = std::move(service);
    r.state = state;
    r.detail = "checked";
    r.capabilities = {"read"};
    r.settingsDestination = "google";
    return r;
}

template <class T>
std::future<T> failing(const std::string& message) {
    std::promise<T> answer;
    answer.set_exception(std::make_exception_ptr(std::runtime_error(message)));
    return answer.get_future();
}

// A view model whose placeholder account's data was written into app.db between two
// launches by `seed`.
struct SeededFixture : ChatViewModelFixture {
    std::int64_t userId = 0;
    explicit SeededFixture(const std::function<void(AppStore&, std::int64_t)>& seed) {
        start();
        QVERIFY(waitForStartUp());
        userId = vm().account()->id;
        stop();
        {
            AppStore store(databasePath(), env);
            seed(store, userId);
        }
        start();
        QVERIFY(waitForStartUp());
    }
};

}  // namespace

class ChatViewModelMemoryTests : public QObject {
    Q_OBJECT

private slots:
    // Each switch sends the other one as it is shown; the stored pair comes back.
    void memorySwitchesKeepTheOtherValue() {
        ChatViewModelFixture f;
        auto& vm = f.start();
        QVERIFY(f.waitForStartUp());
        struct Step {
            bool memorySwitch;  // else the automatic-saving switch
            bool value;
            bool enabled, automaticSaving;
        };
        for (const Step& step : {Step{true, false, false, true}, Step{false, false, false, false},
                                 Step{true, true, true, false}, Step{false, true, true, true},
                                 Step{true, false, false, true}}) {
            if (step.memorySwitch) {
                vm.setPermanentMemoryEnabled(step.value);
            } else {
                vm.setAutomaticMemorySaving(step.value);
            }
            QVERIFY(f.spinUntil([&] {
                return vm.permanentMemorySettings().enabled == step.enabled &&
                       vm.permanentMemorySettings().automaticSaving == step.automaticSaving;
            }));
        }
        f.restart();  // stored: read back by the next launch
        f.vm().refreshPermanentMemory();
        QVERIFY(f.spinUntil([&] { return !f.vm().permanentMemorySettings().enabled; }));
        QVERIFY(f.vm().permanentMemorySettings().automaticSaving);
        QVERIFY(f.vm().permanentMemoryStatus().isEmpty());
    }

    void removingFactsReloadsTheList() {
        std::vector<std::int64_t> ids;
        SeededFixture f([&](AppStore& store, std::int64_t user) {
            ids.push_back(store.savePermanentMemory(user, "home_city", "location", "Lives in Tashkent", 4, "", "").id);
            ids.push_back(store.savePermanentMemory(user, "coffee", "preference", "Drinks coffee black", 2, "", "").id);
        });
        auto& vm = f.vm();
        vm.refreshPermanentMemory();
        QVERIFY(f.spinUntil([&] { return vm.permanentMemories().size() == 2; }));

        vm.deletePermanentMemory(ids[0]);
        QVERIFY(f.spinUntil([&] { return !vm.permanentMemoryStatus().isEmpty(); }));
        QCOMPARE(vm.permanentMemoryStatus(), QStringLiteral("Memory removed."));
        QCOMPARE(vm.permanentMemories().size(), std::size_t(1));
        QCOMPARE(vm.permanentMemories()[0].id, ids[1]);
        QCOMPARE(vm.permanentMemoriesModel()->count(), 1);

        vm.clearPermanentMemory();
        QVERIFY(f.spinUntil([&] { return vm.permanentMemoryStatus() == QStringLiteral("Permanent memory cleared."); }));
        QVERIFY(vm.permanentMemories().empty());
    }

    void taskDecisionsShowTheStoredStatus() {
        SeededFixture f([](AppStore& store, std::int64_t user) {
            for (int i = 1; i <= 6; ++i) store.createTask("add_reminder", Json::object(), Json::object(), TaskStatus::denied, "test", user);
            store.createTask("add_reminder", Json{{"title", "Call the bank"}, {"due_at", "2026-12-20T10:00:00+05:00"}},
                             Json::object(), TaskStatus::proposed, "test", user);
        });
        auto& vm = f.vm();
        vm.approveTask(7);
        QVERIFY(f.spinUntil([&] { return !vm.taskStatus().isEmpty(); }));
        QCOMPARE(vm.taskStatus(), QStringLiteral("Task 7: completed"));
        QVERIFY(f.spinUntil([&] { return vm.tasks().size() == 7; }));
        QCOMPARE(vm.tasks().front().id, 7);
        QCOMPARE(vm.tasks().front().status, TaskStatus::completed);

        // Refused: only the error, and no reload.
        const auto tasksBefore = vm.tasksModel()->count();
        QSignalSpy reloads(&vm, &ChatViewModel::tasksChanged);
        vm.denyTask(7);
        QVERIFY(f.spinUntil([&] { return vm.taskStatus() != QStringLiteral("Task 7: completed"); }));
        QCOMPARE(vm.taskStatus(), QStringLiteral("Only proposed tasks can be denied"));
        QCOMPARE(vm.tasksModel()->count(), tasksBefore);
        QCOMPARE(reloads.count(), 0);

        vm.undoTask(7);
        QVERIFY(f.spinUntil([&] { return vm.taskStatus() == QStringLiteral("Task 7: completed"); }));
        QVERIFY(f.spinUntil([&] { return vm.tasks().front().result().contains("undo"); }));
    }

    void aRefusedUndoOrRedoKeepsTheSummary() {
        ChatViewModelFixture f;
        auto& vm = f.start();
        QVERIFY(f.waitForStartUp());
        vm.refreshFileHistory();
        QVERIFY(f.spinUntil([&] { return vm.fileBackupSummary().has_value(); }));
        const files::Summary before = *vm.fileBackupSummary();
        QSignalSpy summaries(&vm, &ChatViewModel::fileBackupSummaryChanged);
        vm.undoLatestFileChange();  // nothing was changed
        QVERIFY(f.spinUntil([&] { return !vm.fileHistoryStatus().isEmpty(); }));
        const QString refusal = vm.fileHistoryStatus();
        QVERIFY2(!refusal.startsWith("Undid"), qPrintable(refusal));
        vm.setFileHistoryStatus(QString());
        vm.redoLatestFileChange();
        QVERIFY(f.spinUntil([&] { return !vm.fileHistoryStatus().isEmpty(); }));
        QVERIFY(!vm.fileHistoryStatus().startsWith("Redid"));
        QCOMPARE(*vm.fileBackupSummary(), before);
        QCOMPARE(summaries.count(), 0);
    }

    void healthCheckCountsVerifiedIntegrations() {
        ChatViewModelFixture f;
        auto& vm = f.start();
        std::promise<std::vector<IntegrationHealthReport>> pending;
        f.integrations->healthCheck = [&] { return pending.get_future(); };
        vm.checkIntegrationHealth();
        QVERIFY(vm.isCheckingIntegrationHealth());
        QCOMPARE(vm.integrationHealthStatus(), QStringLiteral("Running read-only connection checks…"));
        vm.checkIntegrationHealth();  // ignored while the first runs
        QVERIFY(f.spinUntil([&] { return f.integrations->healthChecks == 1; }));
        QTest::qWait(20);  // a pause, not a wait: the check after it is that nothing (more) happens
        QCOMPARE(f.integrations->healthChecks, 1);

        pending.set_value({report("Google", IntegrationHealthState::slow),
                           report("Telegram", IntegrationHealthState::connected),
                           report("Slack", IntegrationHealthState::expired)});
        QVERIFY(f.spinUntil([&] { return !vm.isCheckingIntegrationHealth(); }));
        QCOMPARE(vm.integrationHealthStatus(), QStringLiteral("2 of 3 integrations verified."));
        QCOMPARE(vm.integrationHealthReports().size(), 3);
        QCOMPARE(vm.integrationHealthReports()[2].value("state").toString(), QStringLiteral("expired"));
        QCOMPARE(vm.integrationHealthReports()[0].value("service").toString(), QStringLiteral("Google"));

        // A failed check keeps the reports and ends the check.
        f.integrations->healthCheck = [] {
            return failing<std::vector<IntegrationHealthReport>>("The Telegram client could not be created.");
        };
        vm.checkIntegrationHealth();
        QVERIFY(f.spinUntil([&] { return !vm.isCheckingIntegrationHealth(); }));
        QCOMPARE(vm.integrationHealthStatus(), QStringLiteral("The Telegram client could not be created."));
        QCOMPARE(vm.integrationHealthReports().size(), 3);
        QCOMPARE(f.integrations->healthChecks, 2);
    }

    void contactErrorsShowInTheHealthLine() {
        ChatViewModelFixture f;
        auto& vm = f.start();
        f.integrations->contacts = [] { return failing<std::vector<MessageRecipientAlias>>("Contacts are not ready."); };
        vm.refreshUniversalContacts();
        QVERIFY(f.spinUntil([&] { return !vm.integrationHealthStatus().isEmpty(); }));
        QCOMPARE(vm.integrationHealthStatus(), QStringLiteral("Contacts are not ready."));

        MessageRecipientAlias alias{};
        alias.platform = MessagingPlatform::telegram;
        alias.alias = "mom";
        alias.recipientId = "42";
        alias.recipientTitle = "Mom";
        f.integrations->contacts = [alias] {
            std::promise<std::vector<MessageRecipientAlias>> answer;
            answer.set_value({alias});
            return answer.get_future();
        };
        vm.refreshUniversalContacts();
        QVERIFY(f.spinUntil([&] { return vm.universalContacts().size() == 1; }));
        QCOMPARE(vm.universalContactsModel()->count(), 1);
        f.integrations->contacts = [] { return failing<std::vector<MessageRecipientAlias>>("Contacts are locked."); };
        vm.refreshUniversalContacts();
        QVERIFY(f.spinUntil([&] { return vm.integrationHealthStatus() == QStringLiteral("Contacts are locked."); }));
        QCOMPARE(vm.universalContacts().size(), std::size_t(1));
    }
};

}  // namespace zorvy

QTEST_GUILESS_MAIN(zorvy::ChatViewModelMemoryTests)
#include "ChatViewModelMemoryTests.moc"
