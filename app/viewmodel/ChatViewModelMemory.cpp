// Permanent memory, approval-gated tasks, the connection check, remembered contacts and the
// file history: thin layers over the runtime and the integration services. Each failure
// goes, as its description, into the status line of its area; no list is cleared by one.
#include "app/viewmodel/ChatViewModel.h"

#include "app/desktop/UiText.h"
#include "app/viewmodel/SettingsPageRows.h"
#include "common/ShownText.h"
#include "runtime/NativeAgentRuntime.h"

#include <algorithm>

namespace zorvy {

// ---- Permanent memory

void ChatViewModel::refreshPermanentMemory() { refreshPermanentMemory({}); }

// Loads the two switches first and the saved records second. `then` runs once on each path: after
// the records arrive, or after whichever of the two requests fails. Callers rely on that to write
// a final status. A failed first request means the records are not asked for.
void ChatViewModel::refreshPermanentMemory(std::function<void()> then) {
    // Shared by both requests. It writes the error before calling `then`, so a status written by
    // `then` is the one that stays.
    auto fail = [this, then](const RuntimeFailure& failure) {
        setPermanentMemoryStatus(failure.description);
        if (then) then();
    };
    await(
        runtime_->permanentMemorySettings(),
        [this, then, fail](PermanentMemorySettings settings) {
            // Shown before the records are requested, so the switches are current even when the
            // second request fails.
            setPermanentMemorySettings(settings);
            await(
                runtime_->permanentMemories(),
                [this, then](std::vector<PermanentMemoryRecord> records) {
                    setPermanentMemories(std::move(records));
                    if (then) then();
                },
                fail);
        },
        fail);
}

// The page takes over the settings the runtime hands back, not the ones asked for. After a failure
// the shown settings are left alone and just the status line changes.
void ChatViewModel::savePermanentMemorySwitches(bool enabled, bool automaticSaving) {
    task([this, enabled, automaticSaving] {
        await(
            runtime_->savePermanentMemorySettings(enabled, automaticSaving),
            [this](PermanentMemorySettings stored) {
                setPermanentMemorySettings(stored);
                // Reads the settings once more together with the records. The empty continuation
                // means a reload error stays visible.
                refreshPermanentMemory({});
            },
            [this](const RuntimeFailure& failure) { setPermanentMemoryStatus(failure.description); });
    });
}

// Each switch sends the other one's value as shown when it changed.
void ChatViewModel::setPermanentMemoryEnabled(bool enabled) {
    savePermanentMemorySwitches(enabled, permanentMemorySettings().automaticSaving);
}

void ChatViewModel::setAutomaticMemorySaving(bool automaticSaving) {
    savePermanentMemorySwitches(permanentMemorySettings().enabled, automaticSaving);
}

// Common path of deleting one record and clearing them all. `removal` is a function and not a
// future, so the request to the runtime starts inside the task. `doneText` travels as a text key
// and is looked up when it is shown. A failed removal skips the reload.
void ChatViewModel::removePermanentMemory(std::function<std::future<void>()> removal, QString doneText) {
    task([this, removal = std::move(removal), doneText = std::move(doneText)] {
        await(
            removal(),
            [this, doneText] {
                // Written after the reload, so it replaces a reload error.
                refreshPermanentMemory([this, doneText] { setPermanentMemoryStatus(uiText(doneText.toStdString())); });
            },
            [this](const RuntimeFailure& failure) { setPermanentMemoryStatus(failure.description); });
    });
}

void ChatViewModel::deletePermanentMemory(qint64 id) {
    removePermanentMemory([this, id] { return runtime_->deletePermanentMemory(id); }, QString::fromUtf8(uiKey("Memory removed.")));
}

void ChatViewModel::clearPermanentMemory() {
    removePermanentMemory([this] { return runtime_->clearPermanentMemories(); },
                          QString::fromUtf8(uiKey("Permanent memory cleared.")));
}

// ---- Tasks

void ChatViewModel::refreshTasks(std::function<void()> then) {
    // `then` has to run after a failure as well: updateTask passes the release of its busy flag
    // through it, and without that call no further task action would be accepted.
    await(
        runtime_->tasks(),
        [this, then](std::vector<TaskRecord> records) {
            setTasks(std::move(records));
            if (then) then();
        },
        [this, then](const RuntimeFailure& failure) {
            setTaskStatus(failure.description);
            if (then) then();
        });
}

// One task action at a time: a second press (a double click) while one runs is ignored, so
// it neither repeats the action nor replaces the first one's outcome with a refusal.
void ChatViewModel::updateTask(std::function<std::future<TaskRecord>()> operation) {
    if (taskBusy()) return;
    // Set before the task is handed over, so a press arriving before the operation begins already
    // finds it.
    setTaskBusy(true);
    task([this, operation = std::move(operation)] {
        await(
            operation(),
            [this](TaskRecord record) {
                // For record 7 the line reads "Task 7: " followed by the raw status value. It is
                // written before the reload, so a reload error takes its place although the action
                // itself went through.
                setTaskStatus(QStringLiteral("Task %1: %2")
                                  .arg(record.id)
                                  .arg(QString::fromStdString(std::string(rawValue(record.status)))));
                // The busy flag is held until the list has been reloaded, so the next action is
                // chosen from the tasks as they stand after this one.
                refreshTasks([this] { setTaskBusy(false); });
            },
            [this](const RuntimeFailure& failure) {
                setTaskStatus(failure.description);
                // No reload on this path: the list stays as it was and the flag is released at
                // once.
                setTaskBusy(false);
            });
    });
}

// Approve, deny and undo share one busy flag, so while one of them runs the other two are ignored
// too, even for a different task.
void ChatViewModel::approveTask(qint64 id) {
    updateTask([this, id] { return runtime_->approveTask(id); });
}

void ChatViewModel::denyTask(qint64 id) {
    updateTask([this, id] { return runtime_->denyTask(id); });
}

void ChatViewModel::undoTask(qint64 id) {
    updateTask([this, id] { return runtime_->undoTask(id); });
}

// ---- Connection check and contacts

void ChatViewModel::checkIntegrationHealth() {
    if (isCheckingIntegrationHealth()) return;
    // Each outcome below has to clear this flag, or the check could not be started again.
    setIsCheckingIntegrationHealth(true);
    setIntegrationHealthStatus(uiText("Running read-only connection checks…"));
    task([this] {
        await(
            integrations().integrationHealthReports(),
            [this](std::vector<IntegrationHealthReport> reports) {
                // A slow connection counts as verified, since it did answer. With three connected
                // reports, one slow and one in another state, the line says 4 of 5.
                const auto verified = std::count_if(reports.begin(), reports.end(), [](const auto& report) {
                    return report.state == IntegrationHealthState::connected ||
                           report.state == IntegrationHealthState::slow;
                });
                // Rows are replaced on success alone; after a failed check the previous rows stay
                // next to the error.
                setIntegrationHealthReports(healthRows(reports));
                setIntegrationHealthStatus(uiTextFormat("%@ of %@ integrations verified.",
                                                        {QString::number(verified), QString::number(reports.size())}));
                setIsCheckingIntegrationHealth(false);
            },
            [this](const RuntimeFailure& failure) {
                setIntegrationHealthStatus(failure.description);
                setIsCheckingIntegrationHealth(false);
            });
    });
}

// Contacts have no status line of their own here: a failure goes to the one of the connection
// check, and the contacts shown before remain.
void ChatViewModel::refreshUniversalContacts() {
    task([this] {
        await(
            integrations().universalContacts(),
            [this](std::vector<MessageRecipientAlias> contacts) { setUniversalContacts(std::move(contacts)); },
            [this](const RuntimeFailure& failure) { setIntegrationHealthStatus(failure.description); });
    });
}

// ---- File history

void ChatViewModel::refreshFileHistory() {
    task([this] {
        await(
            runtime_->fileBackupSummary(), [this](files::Summary summary) { setFileBackupSummary(summary); },
            [this](const RuntimeFailure& failure) { setFileHistoryStatus(failure.description); });
    });
}

// One undo or redo at a time: a second press while one runs is ignored, so it never reverts a
// further, unrelated change.
void ChatViewModel::changeLatestFile(std::function<std::future<std::string>()> change) {
    // Undo and redo share this flag, so a redo pressed during an undo is dropped as well.
    if (fileHistoryBusy()) return;
    setFileHistoryBusy(true);
    task([this, change = std::move(change)] {
        await(
            change(),
            [this](std::string message) {
                // The runtime's message is used as a text key for the shown sentence.
                setFileHistoryStatus(uiText(message));
                // The summary is read again before the flag is released, so the next press starts
                // from the history after this change. If this read fails, its error replaces the
                // message, but the change has been made.
                await(
                    runtime_->fileBackupSummary(),
                    [this](files::Summary summary) {
                        setFileBackupSummary(summary);
                        setFileHistoryBusy(false);
                    },
                    [this](const RuntimeFailure& failure) {
                        setFileHistoryStatus(failure.description);
                        setFileHistoryBusy(false);
                    });
            },
            [this](const RuntimeFailure& failure) {
                // The change failed, so the summary is not read again and the shown one stays.
                setFileHistoryStatus(failure.description);
                setFileHistoryBusy(false);
            });
    });
}

void ChatViewModel::undoLatestFileChange() {
    changeLatestFile([this] { return runtime_->undoLatestFileChange(); });
}

void ChatViewModel::redoLatestFileChange() {
    changeLatestFile([this] { return runtime_->redoLatestFileChange(); });
}

}  // namespace zorvy
