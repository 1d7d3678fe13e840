// A blocking installation runs off the interface thread; its phase and file changes all
// arrive in order (byte-count updates of one file folded), then its outcome, once.
#include "app/viewmodel/ModelInstallWorker.h"

#include "QtTestSupport.h"

#include <QtTest>

#include <atomic>
#include <future>
#include <stdexcept>
#include <thread>

namespace zorvy {
namespace {

using Phase = ModelInstallPhase;

QString installLine(const ModelInstallProgress& p) {
    return QStringLiteral("%1 %2 %3/%4")
        .arg(QString::fromUtf8(rawValue(p.phase).data()), QString::fromStdString(p.currentFile))
        .arg(p.completedBytes)
        .arg(p.totalBytes);
}

struct InstallRecord {
    QStringList progress;
    QString installed;
    QString failure;
    int outcomes = 0;
    QThread* progressThread = nullptr;
};

std::unique_ptr<ModelInstallWorker> startWorker(QObject* context, ModelInstallWorker::Operation operation,
                                                InstallRecord& record) {
    return std::make_unique<ModelInstallWorker>(
        context, std::move(operation),
        [&record](const ModelInstallProgress& p) {
            record.progress << installLine(p);
            record.progressThread = QThread::currentThread();
        },
        [&record](const std::filesystem::path& folder) {
            record.installed = QString::fromStdString(folder.string());
            ++record.outcomes;
        },
        [&record](const RuntimeFailure& failure) {
            record.failure = failure.description;
            ++record.outcomes;
        });
}

}  // namespace

class ModelInstallWorkerTests : public QObject {
    Q_OBJECT
private slots:
    void foldsByteUpdatesOfOneFileAndKeepsEveryPhaseAndFile() {
        QObject context;
        std::promise<void> reported;
        InstallRecord record;
        auto worker = startWorker(
            &context,
            [&reported](const ModelInstallWorker::ProgressCallback& progress, const ModelCancellation&) {
                progress({0, 0, "Catalog", Phase::preparing});
                for (int i = 1; i <= 3; ++i) progress({i * 10, 100, "config.json", Phase::downloading});
                for (int i = 4; i <= 9; ++i) progress({i * 10, 100, "model.gguf", Phase::downloading});
                progress({90, 100, "config.json", Phase::verifying});
                progress({100, 100, "model.gguf", Phase::verifying});
                progress({100, 100, "qwen3.5-4b-mlx-4bit", Phase::installing});
                reported.set_value();
                return std::filesystem::path("/models/qwen3.5-4b-mlx-4bit");
            },
            record);
        reported.get_future().wait();  // every report is queued before the first drain runs
        ZORVY_TRY_COMPARE(record.outcomes, 1);
        QCOMPARE(record.progress, (QStringList{"preparing Catalog 0/0", "downloading config.json 30/100",
                                               "downloading model.gguf 90/100", "verifying config.json 90/100",
                                               "verifying model.gguf 100/100",
                                               "installing qwen3.5-4b-mlx-4bit 100/100"}));
        QCOMPARE(record.progressThread, QThread::currentThread());
        QCOMPARE(record.installed, QStringLiteral("/models/qwen3.5-4b-mlx-4bit"));
        QVERIFY(record.failure.isEmpty());
    }

    void reportsTheFailureAfterTheLastProgress() {
        QObject context;
        InstallRecord record;
        auto worker = startWorker(
            &context,
            [](const ModelInstallWorker::ProgressCallback& progress, const ModelCancellation&) -> std::filesystem::path {
                progress({5, 10, "model.gguf", Phase::downloading});
                throw ModelInstallerError::checksumMismatch("model.gguf");
            },
            record);
        ZORVY_TRY_COMPARE(record.outcomes, 1);
        QCOMPARE(record.progress, QStringList{"downloading model.gguf 5/10"});
        QCOMPARE(record.failure,
                 QString::fromStdString(ModelInstallerError::checksumMismatch("model.gguf").errorDescription()));
        QVERIFY(record.installed.isEmpty());
    }

    void destructionCancelsTheOperationAndDeliversNothing() {
        QObject context;
        std::atomic<bool> sawCancel{false};
        std::promise<void> started;
        InstallRecord record;
        auto worker = startWorker(
            &context,
            [&](const ModelInstallWorker::ProgressCallback& progress, const ModelCancellation& cancel) {
                progress({0, 0, "Catalog", Phase::preparing});
                started.set_value();
                while (!cancel.isCancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                sawCancel = true;
                return std::filesystem::path("/never");
            },
            record);
        started.get_future().wait();
        worker.reset();
        QVERIFY(sawCancel);
        QTest::qWait(30);  // a pause, not a wait: the check after it is that nothing (more) happens
        QVERIFY(record.progress.isEmpty());
        QCOMPARE(record.outcomes, 0);
    }
};

}  // namespace zorvy

QTEST_GUILESS_MAIN(zorvy::ModelInstallWorkerTests)
#include "ModelInstallWorkerTests.moc"
