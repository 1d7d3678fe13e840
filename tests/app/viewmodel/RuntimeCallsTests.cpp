// Runtime futures are waited for off the interface thread; outcomes arrive on the owner's
// thread, and are dropped once the owner has gone.
#include "app/viewmodel/RuntimeCalls.h"

#include "QtTestSupport.h"

#include <QtTest>

#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

namespace zorvy {
namespace {

class NotGranted : public std::runtime_error {
public:
    NotGranted() : std::runtime_error("Folder access was not granted: /home/a/Private") {}
};

}  // namespace

class RuntimeCallsTests : public QObject {
    Q_OBJECT
private slots:
    void deliversValuesAndFailuresOnTheOwnersThread() {
        QObject owner;
        RuntimeCalls calls(&owner);
        std::promise<int> number;
        std::promise<void> done;
        std::promise<std::string> failing;
        int got = 0;
        bool doneSeen = false;
        RuntimeFailure failure;
        QThread* deliveredOn = nullptr;
        calls.whenReady(number.get_future(), [&](int value) { got = value; deliveredOn = QThread::currentThread(); },
                        [](const RuntimeFailure&) { QFAIL("no failure expected"); });
        calls.whenReady(done.get_future(), [&] { doneSeen = true; }, [](const RuntimeFailure&) {});
        calls.whenReady(failing.get_future(), [](std::string) { QFAIL("no value expected"); },
                        [&](const RuntimeFailure& f) { failure = f; });
        // Waiting never blocks this thread: its event loop runs while the futures are pending.
        QTest::qWait(50);  // a pause, not a wait: nothing is delivered before a future is ready
        QCOMPARE(got, 0);
        number.set_value(7);
        done.set_value();
        failing.set_exception(std::make_exception_ptr(NotGranted()));
        ZORVY_TRY_COMPARE(got, 7);
        QCOMPARE(deliveredOn, QThread::currentThread());
        ZORVY_TRY_VERIFY(doneSeen);
        ZORVY_TRY_VERIFY(failure.error != nullptr);
        QCOMPARE(failure.description, QStringLiteral("Folder access was not granted: /home/a/Private"));
        QVERIFY(failure.is<NotGranted>());
        QVERIFY(!failure.is<std::logic_error>());
    }

    // A wait counts until its outcome is handed over, not only until the future is ready: a
    // test that waits for the view model to settle must not see it idle while an outcome is
    // still queued for delivery.
    void aWaitCountsUntilItsOutcomeIsDelivered() {
        QObject owner;
        RuntimeCalls calls(&owner);
        std::promise<int> number;
        number.set_value(3);
        int got = 0;
        calls.whenReady(number.get_future(), [&](int value) { got = value; }, [](const RuntimeFailure&) {});
        // The pool's thread posts the outcome meanwhile; no event is processed on this thread.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));  // a pause, not a wait: the count must not drop
        QCOMPARE(calls.activeWaits(), 1);
        QCOMPARE(got, 0);
        ZORVY_TRY_COMPARE(got, 3);
        QCOMPARE(calls.activeWaits(), 0);
    }

    void dropsOutcomesWhenTheOwnerIsGone() {
        auto owner = std::make_unique<QObject>();
        RuntimeCalls calls(owner.get());
        std::promise<int> number;
        bool called = false;
        calls.whenReady(number.get_future(), [&](int) { called = true; }, [&](const RuntimeFailure&) { called = true; });
        owner.reset();
        number.set_value(1);
        ZORVY_TRY_COMPARE(calls.activeWaits(), 0);
        QTest::qWait(50);  // a pause, not a wait: the check after it is that nothing (more) happens
        QVERIFY(!called);
    }
};

}  // namespace zorvy

QTEST_GUILESS_MAIN(zorvy::RuntimeCallsTests)
#include "RuntimeCallsTests.moc"
