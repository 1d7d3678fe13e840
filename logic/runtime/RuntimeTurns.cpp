// Turn entry, cancellation and the user's answers to waiting turns.
#include "runtime/NativeAgentRuntime.h"
#include "common/ShownText.h"
#include "runtime/RuntimeTurn.h"

#include "tools/ToolContractError.h"
#include "model/ModelRuntime.h"

namespace zorvy {

namespace {
constexpr const char* waitingForApprovalStatus = uiKey("Waiting for your approval\u2026");
}

AsyncStream<NativeAgentEvent> NativeAgentRuntime::run(TurnRequest request) {
    // The turn keeps its own reference to the service chosen here, so selecting another model
    // later does not change the one this turn uses. With no model the call throws before a stream
    // or thread exists.
    std::shared_ptr<LocalModelService> service;
    {
        std::lock_guard lock(modelMutex_);
        service = modelService_;
    }
    if (!service) throw ModelRuntimeError::modelNotSelected();

    // Joins the threads of ended turns on the caller's thread. It locks turnsMutex_ itself, so it
    // has to run before that mutex is taken below.
    reapFinishedTurns();
    auto [stream, events] = makeStream<NativeAgentEvent>();
    auto cancel = std::make_shared<CancellationFlag>();
    // Copied now because request is moved into the Turn further down, while the termination
    // handler and the turn record still need the id.
    const std::string requestId = request.requestId;
    // Runs once, on whichever thread ends the stream: the turn finishing it, or the
    // consumer giving it up.
    events.onTermination([cancel, service, requestId] {
        // The flag wakes a turn blocked on a user's answer; the service call reaches the model
        // request. After a normal finish both still run, for a request that has already ended.
        cancel->cancel();
        service->cancel(requestId);
    });
    auto turn = std::make_shared<Turn>(std::move(request), service, events, cancel);
    auto finished = std::make_shared<std::atomic<bool>>(false);

    // Held until the thread is stored in its record. The new thread needs the same mutex for its
    // closing steps, so it cannot mark the turn finished while the record is still without its
    // thread.
    std::lock_guard lock(turnsMutex_);
    if (shuttingDown_) {
        events.finish();
        return std::move(stream);
    }
    turns_.push_back(TurnRecord{requestId, cancel, service, {}, finished});
    turns_.back().thread = std::thread([this, turn, finished] {
        runTurn(turn);
        // The record is found by its cancel flag, which is created per run, and not by the request
        // id, which the caller supplies and may repeat.
        std::lock_guard lock(turnsMutex_);
        // A finished turn keeps no model service alive.
        for (auto& record : turns_)
            if (record.cancel == turn->cancel) record.service.reset();
        // Set last, because from then on reapFinishedTurns may take the record and join this
        // thread; the join then waits only for the thread to return.
        finished->store(true);
    });
    return std::move(stream);
}

// Turns every exception of the loop into the stream's ending, since one that left the thread
// function would terminate the process. The done event is sent only when the loop returns
// normally.
void NativeAgentRuntime::runTurn(const std::shared_ptr<Turn>& turn) {
    try {
        runToolLoop(*turn);
        turn->emit(NativeAgentEvent::done());
        turn->events.finish();
    } catch (...) {
        turn->events.finish(std::current_exception());
    }
}

// Finished records are spliced out under the lock and joined after it is released, so other turns
// are not held up by a join. The next position is read before the splice, which moves the node
// into the other list.
void NativeAgentRuntime::reapFinishedTurns() {
    std::list<TurnRecord> done;
    {
        std::lock_guard lock(turnsMutex_);
        for (auto it = turns_.begin(); it != turns_.end();) {
            auto next = std::next(it);
            if (it->finished->load()) done.splice(done.end(), turns_, it);
            it = next;
        }
    }
    for (auto& record : done)
        if (record.thread.joinable()) record.thread.join();
}

// Runs on the executor because the waiter tables may be touched only there. The currently selected
// service is told even when no turn matches; a turn started on model A while B is now selected has
// both services cancelled. The calls are made after both mutexes are released. Open questions of
// the request are then answered as refused.
std::future<void> NativeAgentRuntime::cancel(const std::string& requestId) {
    return executor_.call([this, requestId] {
        std::vector<std::shared_ptr<LocalModelService>> services;
        {
            std::lock_guard lock(modelMutex_);
            if (modelService_) services.push_back(modelService_);
        }
        {
            std::lock_guard lock(turnsMutex_);
            for (auto& turn : turns_) {
                if (turn.requestId != requestId || turn.finished->load() || !turn.service) continue;
                turn.cancel->cancel();
                services.push_back(turn.service);
            }
        }
        for (auto& service : services) service->cancel(requestId);
        permissionWaiters_.releaseRequest(requestId, false);
        approvalWaiters_.releaseRequest(requestId, std::nullopt);
    });
}

// An id that is no longer waiting is ignored, so a second answer to the same question has no
// effect.
std::future<void> NativeAgentRuntime::respondToPermission(const std::string& id, bool allow) {
    return executor_.call([this, id, allow] { permissionWaiters_.resume(id, allow); });
}

std::future<void> NativeAgentRuntime::respondToActionApproval(const std::string& id, ApprovedFields approvedFields) {
    return executor_.call(
        [this, id, fields = std::move(approvedFields)] { approvalWaiters_.resume(id, fields); });
}

std::future<std::size_t> NativeAgentRuntime::pendingWaitCount() {
    return executor_.call([this] { return permissionWaiters_.size() + approvalWaiters_.size(); });
}

NativeAgentRuntime::ApprovedFields NativeAgentRuntime::waitForApproval(Turn& turn,
                                                                       const AgentActionApprovalRequest& request) {
    // The wait exists before the question is shown, so no answer can precede it.
    auto waiter = executor_.run([&] { return approvalWaiters_.add(turn.request.requestId, request.id); });
    turn.emit(NativeAgentEvent::approvalRequired(request));
    turn.emit(NativeAgentEvent::status(waitingForApprovalStatus));
    // Two levels of emptiness meet here: an empty outer value means the turn was cancelled, an
    // empty inner one that approval was not given. The caller gets nullopt for both.
    auto answer = waiter->wait(turn.cancel);
    if (!answer) {
        // Posted without waiting for it, so the id is copied: the request reference may be gone
        // when the task runs. If the entry was already released, the removal does nothing.
        executor_.post([this, id = request.id] { approvalWaiters_.remove(id); });
        return std::nullopt;
    }
    return *answer;
}

// Follows the same order as waitForApproval, registering before asking. A cancelled wait counts as
// a denial.
bool NativeAgentRuntime::waitForPermission(Turn& turn, const AgentPermissionRequest& request) {
    auto waiter = executor_.run([&] { return permissionWaiters_.add(turn.request.requestId, request.id); });
    turn.emit(NativeAgentEvent::permissionRequired(request));
    auto answer = waiter->wait(turn.cancel);
    if (!answer) {
        executor_.post([this, id = request.id] { permissionWaiters_.remove(id); });
        return false;
    }
    return *answer;
}

}  // namespace zorvy
