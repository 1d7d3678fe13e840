// A turn's events reach the interface thread in order, in one drain per burst with runs of
// deltas and of reasoning joined; stop, errors and the pump's destruction end it cleanly.
#include "app/viewmodel/TurnEventPump.h"

#include "QtTestSupport.h"

#include <QtTest>

#include <chrono>
#include <stdexcept>
#include <thread>

namespace zorvy {
namespace {

QString pumpLine(const NativeAgentEvent& event) {
    if (auto* e = std::get_if<NativeAgentEvent::Delta>(&event.payload)) return "delta " + QString::fromStdString(e->text);
    if (auto* e = std::get_if<NativeAgentEvent::Reasoning>(&event.payload))
        return "reasoning " + QString::fromStdString(e->text);
    if (auto* e = std::get_if<NativeAgentEvent::Status>(&event.payload)) return "status " + QString::fromStdString(e->text);
    if (std::holds_alternative<NativeAgentEvent::Done>(event.payload)) return QStringLiteral("done");
    return QStringLiteral("other");
}

// Waits without running the event loop, so nothing is drained meanwhile; true once the
// stream was consumed.
bool waitUntilConsumed(const TurnEventPump& pump) {
    const auto deadline = std::chrono::steady_clock::now() + testing::kHangGuard;
    while (!pump.hasEnded() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return pump.hasEnded();
}

struct PumpRecord {
    QStringList lines;
    std::optional<TurnEventPump::Ending> ending;
    QString failure;
    int endings = 0;
};

std::unique_ptr<TurnEventPump> startPump(QObject* context, AsyncStream<NativeAgentEvent> stream,
                                         PumpRecord& record, CancellationToken cancel = std::make_shared<CancellationFlag>()) {
    return std::make_unique<TurnEventPump>(
        context, std::move(stream), std::move(cancel), [&record](NativeAgentEvent& e) { record.lines << pumpLine(e); },
        [&record](TurnEventPump::Ending ending, const std::optional<RuntimeFailure>& failure) {
            record.ending = ending;
            record.failure = failure ? failure->description : QString();
            ++record.endings;
        });
}

}  // namespace

class TurnEventPumpTests : public QObject {
    Q_OBJECT
private slots:
    void joinsRunsOfDeltasAndReasoningInOneDrainKeepingOrder() {
        QObject context;
        auto [stream, producer] = makeStream<NativeAgentEvent>();
        for (const char* piece : {"Hel", "lo", " there"}) producer.yield(NativeAgentEvent::delta(piece));
        producer.yield(NativeAgentEvent::reasoning("think "));
        producer.yield(NativeAgentEvent::reasoning("more"));
        producer.yield(NativeAgentEvent::delta("!"));
        producer.yield(NativeAgentEvent::status("Working"));
        producer.yield(NativeAgentEvent::delta("a"));
        producer.yield(NativeAgentEvent::delta("b"));
        producer.yield(NativeAgentEvent::done());
        producer.finish();
        PumpRecord record;
        auto pump = startPump(&context, std::move(stream), record);
        QVERIFY(waitUntilConsumed(*pump));
        QVERIFY(record.lines.isEmpty());  // nothing is applied off the event loop
        ZORVY_TRY_COMPARE(record.endings, 1);
        QCOMPARE(record.lines, (QStringList{"delta Hello there", "reasoning think more", "delta !", "status Working",
                                            "delta ab", "done"}));
        QCOMPARE(*record.ending, TurnEventPump::Ending::finished);
        QCOMPARE(pump->drainCount(), std::size_t(1));
    }

    void deliversLaterBurstsAsTheyCome() {
        QObject context;
        auto [stream, producer] = makeStream<NativeAgentEvent>();
        PumpRecord record;
        auto pump = startPump(&context, std::move(stream), record);
        producer.yield(NativeAgentEvent::delta("one"));
        ZORVY_TRY_COMPARE(record.lines, QStringList{"delta one"});
        producer.yield(NativeAgentEvent::delta("two"));
        ZORVY_TRY_COMPARE(record.lines, (QStringList{"delta one", "delta two"}));
        QVERIFY(!record.ending);
        producer.finish();
        ZORVY_TRY_COMPARE(record.endings, 1);
        QCOMPARE(*record.ending, TurnEventPump::Ending::finished);
    }

    void reportsAStreamErrorAfterTheEventsBeforeIt() {
        QObject context;
        auto [stream, producer] = makeStream<NativeAgentEvent>();
        producer.yield(NativeAgentEvent::delta("partial"));
        producer.finish(std::make_exception_ptr(std::runtime_error("The model stopped responding")));
        PumpRecord record;
        auto pump = startPump(&context, std::move(stream), record);
        ZORVY_TRY_COMPARE(record.endings, 1);
        QCOMPARE(record.lines, QStringList{"delta partial"});
        QCOMPARE(*record.ending, TurnEventPump::Ending::failed);
        QCOMPARE(record.failure, QStringLiteral("The model stopped responding"));
    }

    void stopDropsTheStreamAndQueuedEventsAndEndsCancelled() {
        QObject context;
        auto [stream, producer] = makeStream<NativeAgentEvent>();
        bool producerLearned = false;
        producer.onTermination([&producerLearned] { producerLearned = true; });
        PumpRecord record;
        auto pump = startPump(&context, std::move(stream), record);
        producer.yield(NativeAgentEvent::delta("kept"));
        ZORVY_TRY_COMPARE(record.lines, QStringList{"delta kept"});
        // Queued but not yet drained when the stop comes: dropped.
        producer.yield(NativeAgentEvent::delta("late"));
        pump->stop();
        ZORVY_TRY_COMPARE(record.endings, 1);
        QCOMPARE(*record.ending, TurnEventPump::Ending::cancelled);
        QCOMPARE(record.lines, QStringList{"delta kept"});
        QVERIFY(producerLearned);
        QVERIFY(!producer.yield(NativeAgentEvent::delta("after")));
    }

    void anErrorAfterAStopCountsAsCancelled() {
        QObject context;
        auto [stream, producer] = makeStream<NativeAgentEvent>();
        producer.finish(std::make_exception_ptr(std::runtime_error("cancelled request")));
        auto cancel = std::make_shared<CancellationFlag>();
        PumpRecord record;
        auto pump = startPump(&context, std::move(stream), record, cancel);
        QVERIFY(waitUntilConsumed(*pump));
        cancel->cancel();
        ZORVY_TRY_COMPARE(record.endings, 1);
        QCOMPARE(*record.ending, TurnEventPump::Ending::cancelled);
        QVERIFY(record.failure.isEmpty());
    }

    void nothingIsDeliveredOnceThePumpIsGone() {
        QObject context;
        auto [stream, producer] = makeStream<NativeAgentEvent>();
        producer.yield(NativeAgentEvent::delta("never shown"));
        producer.finish();
        PumpRecord record;
        auto pump = startPump(&context, std::move(stream), record);
        QVERIFY(waitUntilConsumed(*pump));  // a drain is posted
        pump.reset();
        QTest::qWait(30);  // a pause, not a wait: the check after it is that nothing (more) happens
        QVERIFY(record.lines.isEmpty());
        QCOMPARE(record.endings, 0);
    }
};

}  // namespace zorvy

QTEST_GUILESS_MAIN(zorvy::TurnEventPumpTests)
#include "TurnEventPumpTests.moc"
