#pragma once
// The state of one running turn, shared by the phases of the tool loop. Owned by the turn's
// worker thread (the termination handler holds only the cancel token and the service).
#include "runtime/NativeAgentRuntime.h"

#include "agent/ToolSafeStreamGate.h"

namespace zorvy {

struct NativeAgentRuntime::Turn {
    TurnRequest request;
    std::shared_ptr<LocalModelService> service;
    StreamContinuation<NativeAgentEvent> events;
    CancellationToken cancel;

    // Turn state of the loop.
    std::vector<ModelMessage> promptMessages;
    std::string originalRequest;
    std::string routingText;
    std::string turnMemory;
    std::string systemContext;  // joined pieces
    TurnCapabilities capabilities;
    int round = 0;
    bool repairUsed = false;

    Turn(TurnRequest r, std::shared_ptr<LocalModelService> s, StreamContinuation<NativeAgentEvent> e,
         CancellationToken c)
        : request(std::move(r)), service(std::move(s)), events(std::move(e)), cancel(std::move(c)) {}

    void emit(NativeAgentEvent event) { events.yield(std::move(event)); }
    bool cancelled() const { return cancel->isCancelled(); }
};

}  // namespace zorvy
