#pragma once
// Reads one turn's event stream on a consumer thread of its own and hands the events to
// the interface thread in batches. The consumer waits on the stream with the turn's
// cancellation token and appends each event to a queue; a run of deltas (or of reasoning
// texts) is joined into one event as it is queued, so the order of the kinds is kept. The
// first event of a burst posts one drain to `context`'s thread; the drain takes the whole
// queue and calls `onEvent` for each event, stopping as soon as the token is cancelled,
// then `onEnd` once, after the last event.
//
// Cancelling the token (`stop()`) wakes the consumer, which drops the stream (that cancels
// the runtime's turn) and reports the ending as cancelled. Events still queued at that
// moment are dropped. An error of the stream is reported as a failure, unless the token
// was cancelled by the time the drain runs.
//
// Made, used and destroyed on `context`'s thread. The destructor cancels the token and
// joins the consumer; no callback runs after it.
#include "agent/NativeAgentEvent.h"
#include "app/viewmodel/RuntimeCalls.h"
#include "common/Cancellation.h"
#include "common/Channel.h"

#include <QObject>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace zorvy {

class TurnEventPump {
public:
    enum class Ending { finished, cancelled, failed };
    using EventHandler = std::function<void(NativeAgentEvent&)>;
    // The failure is present exactly when the ending is `failed`.
    using EndHandler = std::function<void(Ending, const std::optional<RuntimeFailure>&)>;

    // Starts the consumer at once. `cancel` is the turn's token (not null).
    TurnEventPump(QObject* context, AsyncStream<NativeAgentEvent> stream, CancellationToken cancel,
                  EventHandler onEvent, EndHandler onEnd);
    ~TurnEventPump();
    TurnEventPump(const TurnEventPump&) = delete;
    TurnEventPump& operator=(const TurnEventPump&) = delete;

    // Cancels the token; the ending follows through `onEnd`.
    void stop();
    const CancellationToken& cancellation() const { return cancel_; }

    // Drains posted so far, and whether the consumer has left the stream (for tests and
    // the benchmark).
    std::size_t drainCount() const;
    bool hasEnded() const;

private:
    struct State {
        std::mutex mutex;
        std::deque<NativeAgentEvent> queue;
        bool drainPosted = false;
        bool ended = false;  // the consumer has left the stream
        std::exception_ptr error;
        bool endDelivered = false;
        bool detached = false;  // the pump is gone: drains do nothing (interface thread only)
        std::size_t drains = 0;
        CancellationToken cancel;
        EventHandler onEvent;
        EndHandler onEnd;
    };

    static void consume(std::shared_ptr<State> state, QObject* context, AsyncStream<NativeAgentEvent> stream);
    static void post(const std::shared_ptr<State>& state, QObject* context);
    static void drain(const std::shared_ptr<State>& state);

    std::shared_ptr<State> state_;
    CancellationToken cancel_;
    std::thread consumer_;
};

}  // namespace zorvy
