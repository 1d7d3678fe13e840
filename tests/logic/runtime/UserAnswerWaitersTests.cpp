// The serial executor and the one-shot waits keyed by question and request id.
#include "runtime/RuntimeExecutor.h"
#include "runtime/UserAnswerWaiters.h"

#include <gtest/gtest.h>

#include <thread>

namespace zorvy {
namespace {

TEST(UserAnswerWaitersTest, EachWaitIsResumedExactlyOnce) {
    UserAnswerWaiters<bool> table;
    auto waiter = table.add("req", "q1");
    EXPECT_TRUE(table.resume("q1", true));
    // The first answer takes the question out of the table, so a later one finds nothing and
    // reports false.
    EXPECT_FALSE(table.resume("q1", false));
    EXPECT_EQ(waiter->wait(nullptr), true);
    EXPECT_FALSE(waiter->resume(false));
    // The stored answer is not used up by waiting: it can be read again, and the refused `false`
    // has not replaced it.
    EXPECT_EQ(waiter->wait(nullptr), true);
}

TEST(UserAnswerWaitersTest, ReleasingARequestLeavesOtherRequestsWaiting) {
    UserAnswerWaiters<std::optional<int>> table;
    auto a1 = table.add("a", "1");
    auto a2 = table.add("a", "2");
    auto b = table.add("b", "3");
    EXPECT_EQ(table.releaseRequest("a", std::nullopt), 2u);
    EXPECT_EQ(table.size(), 1u);
    EXPECT_TRUE(table.contains("3"));
    const auto released = a1->wait(nullptr);
    // The result has two layers. The outer one has a value because the wait was answered; the
    // inner one is empty because that is the answer given on release. A cancelled wait would leave
    // the outer one empty.
    ASSERT_TRUE(released.has_value());
    EXPECT_EQ(*released, std::nullopt);
    EXPECT_TRUE(table.resume("3", 7));
    EXPECT_EQ(b->wait(nullptr), std::optional<std::optional<int>>(7));
}

TEST(UserAnswerWaitersTest, WaitEndsWhenItsTurnIsCancelled) {
    UserAnswerWaiters<bool> table;
    auto waiter = table.add("req", "q");
    auto cancel = std::make_shared<CancellationFlag>();
    // The flag may be raised before or after the wait begins. Both orders have to end it, without
    // a value.
    std::thread stopper([cancel] { cancel->cancel(); });
    EXPECT_EQ(waiter->wait(cancel), std::nullopt);
    stopper.join();
}

TEST(UserAnswerWaitersTest, AnswerFromAnotherThreadWakesTheWaiter) {
    auto waiter = std::make_shared<OneShot<int>>();
    // The answer may arrive before anyone waits, so it has to be kept and not merely signalled.
    std::thread answer([waiter] { waiter->resume(42); });
    EXPECT_EQ(waiter->wait(nullptr), 42);
    answer.join();
}

TEST(RuntimeExecutorTest, JobsRunInOrderOnOneThread) {
    RuntimeExecutor executor;
    std::vector<int> order;
    std::thread::id first;
    executor.post([&] { first = std::this_thread::get_id(); });
    // `i` is captured by copy because the loop may have moved on before the job runs.
    for (int i = 0; i < 5; ++i) executor.post([&, i] { order.push_back(i); });
    // Posted last, so once its future is ready all earlier jobs are done and `order` can be read
    // without a lock.
    const bool sameThread = executor.call([&] { return std::this_thread::get_id() == first; }).get();
    EXPECT_TRUE(sameThread);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(RuntimeExecutorTest, ErrorsReachTheFutureAndRunFromAJobIsRefused) {
    RuntimeExecutor executor;
    auto failing = executor.call([]() -> int { throw std::runtime_error("boom"); });
    EXPECT_THROW(failing.get(), std::runtime_error);
    // Waiting for a job from inside a job would block the one thread that could run it. `run`
    // throws instead, and the error comes out through the outer future.
    auto nested = executor.call([&] { return executor.run([] { return 1; }); });
    EXPECT_THROW(nested.get(), std::logic_error);
}

TEST(RuntimeExecutorTest, JobsPostedAfterStopAreDropped) {
    RuntimeExecutor executor;
    executor.stop();
    EXPECT_FALSE(executor.post([] {}));
    auto future = executor.call([] { return 1; });
    // The dropped job takes its promise with it, so the caller gets an error and does not wait
    // forever.
    EXPECT_THROW(future.get(), std::future_error);
}

}  // namespace
}  // namespace zorvy
