#pragma once
// A one-producer stream of values between threads: the producer side (`StreamContinuation`)
// yields values and finishes the stream, normally or with an error; the consumer side
// (`AsyncStream`) reads them in order with a blocking `next()`. The buffer is unbounded, so
// the producer never waits for the consumer. Dropping the consumer terminates the stream:
// later yields are discarded and the termination handler runs, which is how a producer learns
// that nobody reads any more.
#include "common/Cancellation.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace zorvy {

namespace detail {

template <typename T>
struct StreamState {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<T> buffer;
    bool finished = false;    // the producer finished (normally or with `error`)
    bool terminated = false;  // the handler has run (finish or consumer gone)
    std::exception_ptr error;
    std::function<void()> onTermination;

    // Marks the stream terminated and returns the handler to run outside the lock.
    std::function<void()> terminateLocked() {
        if (terminated) return {};
        terminated = true;
        return std::exchange(onTermination, {});
    }
};

}  // namespace detail

// How a bounded wait of `AsyncStream::wait` ended.
enum class StreamWait { value, finished, cancelled, timedOut };

template <typename T>
class StreamContinuation {
public:
    explicit StreamContinuation(std::shared_ptr<detail::StreamState<T>> state) : state_(std::move(state)) {}

    // Appends a value; returns false (dropping it) once the stream is finished or terminated.
    bool yield(T value) const {
        std::lock_guard lock(state_->mutex);
        if (state_->finished || state_->terminated) return false;
        state_->buffer.push_back(std::move(value));
        state_->changed.notify_all();
        return true;
    }

    // Ends the stream after the buffered values; with an error, the consumer's read after the
    // last value throws it. Only the first finish counts. Runs the termination handler.
    void finish(std::exception_ptr error = nullptr) const {
        std::function<void()> handler;
        {
            std::lock_guard lock(state_->mutex);
            if (state_->finished) return;
            state_->finished = true;
            state_->error = std::move(error);
            handler = state_->terminateLocked();
            state_->changed.notify_all();
        }
        if (handler) handler();
    }

    // True once the consumer is gone or the stream was finished.
    bool isTerminated() const {
        std::lock_guard lock(state_->mutex);
        return state_->terminated;
    }

    // Sets the handler that runs once, on the thread that finishes the stream or drops the
    // consumer; runs it at once when the stream is already terminated.
    void onTermination(std::function<void()> handler) const {
        {
            std::lock_guard lock(state_->mutex);
            if (!state_->terminated) {
                state_->onTermination = std::move(handler);
                return;
            }
        }
        handler();
    }

private:
    std::shared_ptr<detail::StreamState<T>> state_;
};

template <typename T>
class AsyncStream {
public:
    AsyncStream() = default;
    explicit AsyncStream(std::shared_ptr<detail::StreamState<T>> state) : state_(std::move(state)) {}
    AsyncStream(AsyncStream&&) noexcept = default;
    AsyncStream& operator=(AsyncStream&& other) noexcept {
        if (this != &other) {
            terminate();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    AsyncStream(const AsyncStream&) = delete;
    AsyncStream& operator=(const AsyncStream&) = delete;
    ~AsyncStream() { terminate(); }

    // The next value, blocking until there is one; nothing once the stream has ended normally.
    // Rethrows the producer's error after the last value.
    std::optional<T> next() {
        std::optional<T> value;
        wait(value, nullptr, std::nullopt);
        return value;
    }

    // Waits for the next value (into `out`, emptied first), until the stream ends, `cancel` (may be null) is
    // cancelled, or `deadline` passes. Rethrows the producer's error after the last value.
    StreamWait wait(std::optional<T>& out, const CancellationToken& cancel,
                    std::optional<std::chrono::steady_clock::time_point> deadline) {
        out.reset();
        if (!state_) return StreamWait::finished;
        CancellationRegistration wake(cancel, [state = state_] {
            std::lock_guard lock(state->mutex);
            state->changed.notify_all();
        });
        std::unique_lock lock(state_->mutex);
        for (;;) {
            if (!state_->buffer.empty()) {
                out.emplace(std::move(state_->buffer.front()));
                state_->buffer.pop_front();
                return StreamWait::value;
            }
            if (state_->finished) {
                if (state_->error) std::rethrow_exception(state_->error);
                return StreamWait::finished;
            }
            if (cancel && cancel->isCancelled()) return StreamWait::cancelled;
            if (deadline) {
                if (std::chrono::steady_clock::now() >= *deadline) return StreamWait::timedOut;
                state_->changed.wait_until(lock, *deadline);
            } else {
                state_->changed.wait(lock);
            }
        }
    }

    // Stops reading: buffered and later values are discarded and the termination handler runs.
    void terminate() {
        if (!state_) return;
        std::function<void()> handler;
        {
            std::lock_guard lock(state_->mutex);
            state_->buffer.clear();
            handler = state_->terminateLocked();
            state_->changed.notify_all();
        }
        if (handler) handler();
        state_.reset();
    }

    explicit operator bool() const { return static_cast<bool>(state_); }

private:
    std::shared_ptr<detail::StreamState<T>> state_;
};

// A new stream: the consumer end and the producer end.
template <typename T>
std::pair<AsyncStream<T>, StreamContinuation<T>> makeStream() {
    auto state = std::make_shared<detail::StreamState<T>>();
    return {AsyncStream<T>(state), StreamContinuation<T>(state)};
}

}  // namespace zorvy
