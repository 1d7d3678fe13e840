// The thread-safe event stream and the cancellation flag shared across subsystems.
#include "common/Cancellation.h"
#include "common/Channel.h"
#include "common/MonotonicClock.h"

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>
#include <thread>

namespace zorvy {
namespace {

TEST(ChannelTest, ValuesInOrderThenNormalEnd) {
    auto [stream, continuation] = makeStream<int>();
    EXPECT_TRUE(continuation.yield(1));
    EXPECT_TRUE(continuation.yield(2));
    continuation.finish();
    // A yield after the end returns false and its value is dropped: the reads below give 1 and 2,
    // then the end.
    EXPECT_FALSE(continuation.yield(3));
    EXPECT_EQ(stream.next(), 1);
    EXPECT_EQ(stream.next(), 2);
    EXPECT_EQ(stream.next(), std::nullopt);
    // The end is lasting, so reading again gives the same answer and does not block.
    EXPECT_EQ(stream.next(), std::nullopt);
}

TEST(ChannelTest, ErrorComesAfterTheBufferedValues) {
    auto [stream, continuation] = makeStream<std::string>();
    continuation.yield("a");
    // The error waits behind the buffered values, so the consumer still gets "a" before next()
    // throws.
    continuation.finish(std::make_exception_ptr(std::runtime_error("broken")));
    continuation.finish();  // only the first finish counts
    EXPECT_EQ(stream.next(), "a");
    EXPECT_THROW(stream.next(), std::runtime_error);
}

TEST(ChannelTest, ConsumerOnAnotherThreadBlocksUntilValues) {
    auto [stream, continuation] = makeStream<int>();
    // The stream is moved into the reader's thread, which becomes its only consumer. Values may
    // arrive before or after the reader starts to wait; the sum is the same.
    auto reader = std::async(std::launch::async, [s = std::move(stream)]() mutable {
        int sum = 0;
        while (auto v = s.next()) sum += *v;
        return sum;
    });
    for (int i = 1; i <= 100; ++i) continuation.yield(i);
    continuation.finish();
    // 1 + 2 + ... + 100 = 100 * 101 / 2 = 5050, so a lost or repeated value would show.
    EXPECT_EQ(reader.get(), 5050);
}

TEST(ChannelTest, DroppingTheConsumerTerminatesOnce) {
    int terminations = 0;
    auto [stream, continuation] = makeStream<int>();
    continuation.onTermination([&] { ++terminations; });
    continuation.yield(1);
    EXPECT_FALSE(continuation.isTerminated());
    { auto gone = std::move(stream); }
    // The stream was moved into a local that has just been destroyed. That alone ends the channel,
    // although a value was still buffered and finish had not been called.
    EXPECT_TRUE(continuation.isTerminated());
    EXPECT_FALSE(continuation.yield(2));
    continuation.finish();
    // The finish after the drop must not run the handler a second time.
    EXPECT_EQ(terminations, 1);

    // A handler set after termination runs at once.
    continuation.onTermination([&] { ++terminations; });
    EXPECT_EQ(terminations, 2);
}

TEST(ChannelTest, FinishRunsTheHandlerToo) {
    bool terminated = false;
    auto [stream, continuation] = makeStream<int>();
    continuation.onTermination([&] { terminated = true; });
    continuation.finish();
    EXPECT_TRUE(terminated);
    EXPECT_EQ(stream.next(), std::nullopt);
}

TEST(ChannelTest, BoundedWaitEndsByCancellationOrDeadline) {
    auto [stream, continuation] = makeStream<int>();
    auto cancel = std::make_shared<CancellationFlag>();
    std::optional<int> out;
    // The deadline has already come and nothing is buffered, so the wait gives up without
    // blocking.
    EXPECT_EQ(stream.wait(out, cancel, std::chrono::steady_clock::now()), StreamWait::timedOut);
    // The cancel below may come before or during this wait, and both orders must give cancelled.
    // The stream goes in by address because it is a structured binding, which a plain reference
    // capture does not accept before C++20.
    auto waiter = std::async(std::launch::async, [&, s = &stream] { return s->wait(out, cancel, std::nullopt); });
    cancel->cancel();
    EXPECT_EQ(waiter.get(), StreamWait::cancelled);
    continuation.yield(7);
    EXPECT_EQ(stream.wait(out, cancel, std::nullopt), StreamWait::value);  // values come first
    EXPECT_EQ(out, 7);
    continuation.finish();
    // With neither a flag nor a deadline, only a value or the end can stop the wait. At the end
    // out is reset, so the 7 from the previous wait does not linger.
    EXPECT_EQ(stream.wait(out, nullptr, std::nullopt), StreamWait::finished);
    EXPECT_EQ(out, std::nullopt);
}

TEST(CancellationFlagTest, CallbacksRunOnceAndCanBeRemoved) {
    CancellationFlag flag;
    int first = 0;
    int second = 0;
    const auto a = flag.onCancel([&] { ++first; });
    const auto b = flag.onCancel([&] { ++second; });
    flag.removeCallback(b);
    EXPECT_FALSE(flag.isCancelled());
    flag.cancel();
    flag.cancel();
    EXPECT_TRUE(flag.isCancelled());
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
    // Removing a callback that has already run is allowed and changes nothing.
    flag.removeCallback(a);
    int late = 0;
    // On a flag already cancelled the callback runs inside onCancel, and the returned id is 0
    // because nothing was registered.
    EXPECT_EQ(flag.onCancel([&] { ++late; }), 0u);
    EXPECT_EQ(late, 1);
}

TEST(CancellationFlagTest, RemovalWaitsForARunningCallback) {
    auto flag = std::make_shared<CancellationFlag>();
    std::promise<void> entered;
    std::promise<void> proceed;
    auto proceedFuture = proceed.get_future().share();
    // A plain bool is enough only because removeCallback waits for the callback to end; without
    // that wait the remover could read it too early.
    bool finished = false;
    const auto id = flag->onCancel([&] {
        entered.set_value();
        proceedFuture.wait();
        finished = true;
    });
    auto canceller = std::async(std::launch::async, [&] { flag->cancel(); });
    // The callback must be running before the removal starts. Otherwise it could be removed before
    // it ran, and finished would stay false.
    entered.get_future().wait();
    auto remover = std::async(std::launch::async, [&] {
        flag->removeCallback(id);
        return finished;
    });
    // Lets the blocked callback finish. Whether the remover is already waiting or has yet to
    // start, it must see finished as true.
    proceed.set_value();
    EXPECT_TRUE(remover.get());
    canceller.get();
}

TEST(ManualClockTest, MovesOnlyWhenAdvanced) {
    ManualMonotonicClock clock;
    const auto start = clock.now();
    clock.advance(std::chrono::seconds(20));
    EXPECT_EQ(clock.now() - start, std::chrono::seconds(20));
    std::mutex mutex;
    std::condition_variable cv;
    std::unique_lock lock(mutex);
    // No other thread notifies cv, so the manual clock has to return by itself. It counts the wait
    // but does not move the time by the hour asked for.
    clock.waitFor(cv, lock, std::chrono::hours(1));
    EXPECT_EQ(clock.waitCount(), 1);
    EXPECT_EQ(clock.now() - start, std::chrono::seconds(20));
}

}  // namespace
}  // namespace zorvy
