#include "app/viewmodel/TurnEventPump.h"

#include <QMetaObject>

#include <utility>

namespace zorvy {

namespace {

// Appends `event` to `queue`, joining it into the last queued event when both are deltas
// or both are reasoning texts.
void enqueueJoined(std::deque<NativeAgentEvent>& queue, NativeAgentEvent&& event) {
    if (!queue.empty()) {
        auto& last = queue.back().payload;
        if (auto* delta = std::get_if<NativeAgentEvent::Delta>(&event.payload)) {
            if (auto* previous = std::get_if<NativeAgentEvent::Delta>(&last)) {
                previous->text += delta->text;
                return;
            }
        } else if (auto* reasoning = std::get_if<NativeAgentEvent::Reasoning>(&event.payload)) {
            if (auto* previous = std::get_if<NativeAgentEvent::Reasoning>(&last)) {
                previous->text += reasoning->text;
                return;
            }
        }
    }
    queue.push_back(std::move(event));
}

}  // namespace

TurnEventPump::TurnEventPump(QObject* context, AsyncStream<NativeAgentEvent> stream, CancellationToken cancel,
                             EventHandler onEvent, EndHandler onEnd)
    : state_(std::make_shared<State>()), cancel_(std::move(cancel)) {
    state_->cancel = cancel_;
    state_->onEvent = std::move(onEvent);
    state_->onEnd = std::move(onEnd);
    consumer_ = std::thread(&TurnEventPump::consume, state_, context, std::move(stream));
}

TurnEventPump::~TurnEventPump() {
    state_->detached = true;
    cancel_->cancel();
    if (consumer_.joinable()) consumer_.join();
}

void TurnEventPump::stop() { cancel_->cancel(); }

std::size_t TurnEventPump::drainCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->drains;
}

bool TurnEventPump::hasEnded() const {
    std::lock_guard lock(state_->mutex);
    return state_->ended;
}

void TurnEventPump::consume(std::shared_ptr<State> state, QObject* context, AsyncStream<NativeAgentEvent> stream) {
    std::exception_ptr error;
    std::optional<NativeAgentEvent> event;
    for (;;) {
        StreamWait outcome;
        try {
            outcome = stream.wait(event, state->cancel, std::nullopt);
        } catch (...) {
            error = std::current_exception();
            break;
        }
        if (outcome != StreamWait::value) break;
        std::lock_guard lock(state->mutex);
        enqueueJoined(state->queue, std::move(*event));
        if (!state->drainPosted) {
            state->drainPosted = true;
            ++state->drains;
            post(state, context);
        }
    }
    // Giving the stream up cancels the runtime's turn when it is still running.
    stream.terminate();
    std::lock_guard lock(state->mutex);
    state->ended = true;
    state->error = error;
    if (!state->drainPosted) {
        state->drainPosted = true;
        ++state->drains;
        post(state, context);
    }
}

void TurnEventPump::post(const std::shared_ptr<State>& state, QObject* context) {
    QMetaObject::invokeMethod(context, [state] { drain(state); }, Qt::QueuedConnection);
}

void TurnEventPump::drain(const std::shared_ptr<State>& state) {
    std::deque<NativeAgentEvent> batch;
    bool ended = false;
    std::exception_ptr error;
    {
        std::lock_guard lock(state->mutex);
        state->drainPosted = false;
        batch.swap(state->queue);
        ended = state->ended && !state->endDelivered;
        if (ended) {
            state->endDelivered = true;
            error = state->error;
        }
    }
    for (auto& event : batch) {
        if (state->detached || state->cancel->isCancelled()) break;
        state->onEvent(event);
    }
    if (!ended || state->detached) return;
    if (state->cancel->isCancelled()) {
        state->onEnd(Ending::cancelled, std::nullopt);
    } else if (error) {
        state->onEnd(Ending::failed, runtimeFailure(error));
    } else {
        state->onEnd(Ending::finished, std::nullopt);
    }
}

}  // namespace zorvy
