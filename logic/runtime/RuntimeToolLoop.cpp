// The rounds of a turn: one streamed model reply each, and the decision that follows it.
#include "runtime/NativeAgentRuntime.h"
#include "common/ShownText.h"
#include "runtime/RuntimeTurn.h"

#include "tools/ToolContractError.h"
#include "agent/ToolParsing.h"
#include "agent/ToolPrompts.h"

namespace zorvy {

namespace {

// Drives a prepared turn through rounds until an answer, a stop or an error ends it. In each round
// one reply is streamed, with visible text passed on as it arrives, and then judged as a whole:
// plain text ends the turn, valid calls are run as a batch, and broken tool syntax may be sent
// back for repair. Anything that leads to another round has first added to the turn's prompt
// messages, which is how the next stream learns of it. The round counter and the repair flag live
// in the Turn and bound the loop.
constexpr const char* thinkingStatus = "Thinking locally\u2026";
constexpr const char* reviewingStatus = uiKey("Reviewing the tool result\u2026");
constexpr const char* repairingToolStatus = uiKey("Repairing the tool request\u2026");
constexpr const char* repairingFunctionStatus = uiKey("Repairing the function request\u2026");
constexpr const char* cannotPrepareMessage =
    uiKey("I understood the request, but I couldn't safely prepare the function call. Nothing was changed. Please try "
          "again with the target and required details included.");
constexpr const char* notEnabledMessage = "The model requested a tool that is not enabled for this turn";

// A reply the engine cut off (token limit) or stopped: its tool syntax is never repaired
// or run.
bool isCutOff(const std::optional<std::string>& finishReason) {
    return finishReason == "length" || finishReason == "cancelled";
}

}  // namespace

void NativeAgentRuntime::runToolLoop(Turn& turn) {
    prepareTurn(turn);
    if (turn.cancelled()) return;
    turn.emit(NativeAgentEvent::status(thinkingStatus));
    turn.round = 0;
    turn.repairUsed = false;

    for (;;) {
        // Gate and reply start fresh each round, so held-back text from one reply cannot leak into
        // the next.
        ToolSafeStreamGate gate;
        std::string reply;
        std::optional<std::string> finishReason;
        bool stopped = false;
        {
            // Images go with the first round only; later rounds send an empty list.
            const std::vector<std::filesystem::path> images =
                turn.round == 0 ? turn.request.imagePaths : std::vector<std::filesystem::path>{};
            auto stream = turn.service->streamChat(turn.promptMessages, turn.turnMemory, turn.request.requestId,
                                                   std::nullopt, turn.systemContext, images, std::nullopt,
                                                   turn.request.thinkingEnabled, turn.cancel);
            std::optional<ModelStreamEvent> event;
            for (;;) {
                const StreamWait outcome = stream.wait(event, turn.cancel, std::nullopt);
                if (outcome == StreamWait::finished) break;
                // Neither finished nor a value means the wait was broken off, and the partial
                // reply is then dropped without being parsed.
                if (outcome != StreamWait::value) {
                    stopped = true;
                    break;
                }
                if (auto* status = event->as<ModelStreamEvent::Status>()) {
                    turn.emit(NativeAgentEvent::status(status->message));
                } else if (auto* reasoning = event->as<ModelStreamEvent::Reasoning>()) {
                    turn.emit(NativeAgentEvent::reasoning(reasoning->text));
                } else if (auto* delta = event->as<ModelStreamEvent::Delta>()) {
                    // The full text is kept for parsing, while the gate decides which part of it
                    // may be shown now. Parsing the visible text instead would miss the tool
                    // syntax the gate holds back.
                    reply += delta->text;
                    if (std::string visible = gate.receive(delta->text); !visible.empty())
                        turn.emit(NativeAgentEvent::delta(std::move(visible)));
                } else if (auto* done = event->as<ModelStreamEvent::Done>()) {
                    finishReason = done->finishReason;
                }
            }
        }  // dropping the stream stops a request that is still generating
        if (stopped || turn.cancelled()) return;
        if (handleReply(turn, gate, reply, finishReason)) return;

        if (turn.cancelled()) return;
        // A repair counts as a round just like a batch of tools does.
        ++turn.round;
        turn.emit(NativeAgentEvent::status(reviewingStatus));
    }
}

bool NativeAgentRuntime::handleReply(Turn& turn, ToolSafeStreamGate& gate, const std::string& reply,
                                     const std::optional<std::string>& finishReason) {
    const bool cutOff = isCutOff(finishReason);
    // Rounds count from zero. With a limit of 3, rounds 0, 1 and 2 may run tools or ask for a
    // repair; the reply of round 3 may still answer in plain text, but calls in it raise the limit
    // error below.
    const bool roundsLeft = turn.round <= maxToolRounds - 1;
    auto repair = [&](const char* status) {
        turn.emit(NativeAgentEvent::status(status));
        turn.promptMessages.push_back(
            ModelMessage{"user", ToolPrompts::toolJSONRepairInstruction(turn.originalRequest), std::nullopt});
        turn.repairUsed = true;
        return false;
    };

    std::vector<ToolCall> calls;
    std::vector<ToolCall> notRun;
    try {
        ToolParsing::ParsedToolCalls parsed = ToolParsing::parseToolCallBatch(reply, *router_);
        calls = std::move(parsed.calls);
        notRun = std::move(parsed.notRun);
    } catch (const std::exception&) {
        const bool privateSyntax = ToolParsing::containsPrivateToolSyntax(reply);
        // The order of these checks matters. A cancelled reply ends quietly, a first broken
        // request is sent back for repair, a further or cut-off one gives the user a readable
        // message, and an error without tool syntax is passed on unchanged.
        if (finishReason == "cancelled") return true;
        if (privateSyntax && !turn.repairUsed && roundsLeft && !cutOff) return repair(repairingToolStatus);
        if (privateSyntax) throw ToolContractError(cannotPrepareMessage);
        throw;
    }

    if (calls.empty()) {
        // Covers replies that parse without error yet still contain tool syntax and no call. They
        // are repaired only if tools are enabled in this turn; otherwise the reply is treated as
        // the answer.
        if (ToolParsing::containsPrivateToolSyntax(reply) && turn.capabilities.toolsEnabled && !turn.repairUsed &&
            roundsLeft && !cutOff)
            return repair(repairingFunctionStatus);
        // Text the gate was still holding is emitted now, or the end of the answer would be lost.
        if (std::string remainder = gate.finish(true); !remainder.empty())
            turn.emit(NativeAgentEvent::delta(std::move(remainder)));
        return true;
    }

    // Calls of a reply that was stopped or cut off are never run: the parser may have
    // completed a truncated request.
    if (finishReason == "cancelled") return true;
    // Only a reply cut at the token limit gets here, as the cancelled case has just returned.
    if (cutOff) throw ToolContractError(cannotPrepareMessage);

    // The whole batch is checked before anything runs, so one call outside the turn's capabilities
    // stops them all and no earlier call has taken effect.
    for (const auto& call : calls)
        if (!turn.capabilities.allows(call)) throw ToolContractError(notEnabledMessage);
    if (!roundsLeft)
        throw ModelUnavailableError(
            uiKeyFormat(uiKey("The agent reached the safe limit of %@ tool rounds"), {std::to_string(maxToolRounds)}));
    // The reply is recorded before the batch adds its results, so the model reads its request
    // first and the outcome after it. A repair round never reaches this line, so the broken reply
    // itself is not kept in the messages.
    turn.promptMessages.push_back(ModelMessage{"assistant", reply, std::nullopt});
    return runBatch(turn, calls, notRun);
}

}  // namespace zorvy
