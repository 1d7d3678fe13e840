/*
 * Carries one chat request from its first status event to its `done` event, on the producer thread
 * that `streamChat` starts. It loads the engine if needed, fits the messages to the context and
 * then runs one or two engine passes, each splitting its text into reasoning and answer. The
 * answer, the token counts and the time of the first text are shared by both passes, so limits and
 * totals cover the whole request. Failures leave as exceptions, which the producer thread turns
 * into the stream's error.
 */
#include "common/Perf.h"
#include "model/LocalModelService.h"
#include "model/ThinkFilter.h"

#include <cmath>
#include <cstdio>

namespace zorvy {

namespace {

using SteadyClock = std::chrono::steady_clock;

}  // namespace

// Runs on the producer thread of one stream, which holds the slot. Every event goes out
// through `emit`; a normal return means a `done` event was emitted.
void LocalModelService::runGeneration(const RunRequest& request, const Emit& emit) {
    const CancellationToken& cancelFlag = request.cancelFlag;
    const int imageCount = static_cast<int>(request.imagePaths.size());

    if (cancelFlag->isCancelled()) {
        emit(ModelStreamEvent::done("cancelled", 0));
        return;
    }
    // `ensureLoaded` does no resource check of its own, so it has to happen here, and only when a
    // load is really due. A refusal throws and ends the stream before anything is loaded.
    if (!backend_->isLoaded()) runResourceCheck();
    if (imageCount > 0) {
        emit(ModelStreamEvent::status("Analyzing " + std::to_string(imageCount) + " selected image" +
                                      (imageCount == 1 ? "" : "s") + "..."));
    }
    if (request.thinkingWasMemoryGuarded) emit(ModelStreamEvent::status(thinkingGuardedNotice()));
    ensureLoaded();
    // Loading can take long and does not watch the flag, so a cancellation made meanwhile is
    // picked up here, before any prompt work.
    if (cancelFlag->isCancelled()) {
        emit(ModelStreamEvent::done("cancelled", 0));
        return;
    }

    const std::vector<ModelMessage> fitted =
        messagesFittingContext(request.messages, request.memory, request.systemContext, imageCount,
                               request.contextLength, request.maxTokens);
    const int contextTokens = estimateTokens(fitted, request.memory, request.systemContext, imageCount);
    // Room for the full reply is reserved inside the context. With a length of 32768 and a limit
    // of 2048, an estimate of 30720 still passes and 30721 throws.
    if (request.contextLength - request.maxTokens < contextTokens) {
        throw ModelUnavailableError(tooLargeMessage(request.contextLength));
    }
    const std::vector<ModelMessage> prompt = modelMessages(fitted, request.memory, request.systemContext);
    const int kvSize = runtimeKvSize(contextTokens, request.maxTokens, request.contextLength);
    emit(ModelStreamEvent::context(contextTokens, request.contextLength, kvSize, false));

    PerfStopwatch stopwatch;
    // Set once, by the first non-empty text of any pass, and not reset for the extra pass, so the
    // generation time limit spans both passes.
    std::optional<SteadyClock::time_point> firstText;
    std::string answer;
    long long engineTokens = 0;
    long long reusedPromptTokens = 0;  // over all passes, for the timing log
    int deltaCount = 0;
    bool extraPassAvailable = maxAutomaticContinuations > 0;
    // The engine's own count wins as soon as its metrics report any tokens; until then the number
    // of answer pieces stands in for it. A run cancelled after 12 pieces with no metrics reports
    // 12.
    const auto generatedCount = [&] { return static_cast<int>(engineTokens > 0 ? engineTokens : deltaCount); };

    std::vector<ModelMessage> passMessages = prompt;
    bool passThinking = request.enableThinking;
    // A thinking pass gets at most 256 tokens: a limit of 2048 becomes 256, while a limit of 200
    // stays 200.
    int passLimit = passThinking ? std::min(request.maxTokens, maxThinkingTokens) : request.maxTokens;
    std::optional<std::string> finishReason;

    for (;;) {
        ThinkFilter filter(passThinking);
        // Cleared for each pass, so the final `done` event carries the last pass's reason and not
        // one left over from the first.
        finishReason.reset();
        bool emittedReasoning = false;
        const auto handOut = [&](const ThinkFilter::Split& split) {
            if (!split.reasoning.empty()) {
                emit(ModelStreamEvent::reasoning(split.reasoning));
                emittedReasoning = true;
            }
            if (!split.answer.empty()) {
                answer += split.answer;
                ++deltaCount;
                emit(ModelStreamEvent::delta(split.answer));
            }
        };

        AsyncStream<GenerationChunk> chunks = backend_->generate(passMessages, passLimit, request.imagePaths, false,
                                                                 kvSize, passThinking);
        const auto passStart = SteadyClock::now();
        for (;;) {
            // The watchdog: a pass that produces no text at all ends like the time limit.
            const auto deadline = firstText ? *firstText + durationFromSeconds(options_.generationSeconds)
                                            : passStart + durationFromSeconds(options_.firstTextTimeoutSeconds);
            std::optional<GenerationChunk> next;
            const StreamWait waited = chunks.wait(next, cancelFlag, deadline);
            if (waited == StreamWait::finished) break;
            // The flag is tested again because it may have been set while a chunk was being
            // delivered; that chunk is then dropped.
            if (waited == StreamWait::cancelled || cancelFlag->isCancelled()) {
                emit(ModelStreamEvent::done("cancelled", generatedCount()));
                return;
            }
            // The second test covers chunks that are delivered after the limit has passed. Both
            // exits return directly, with no extra pass and no timing record.
            if (waited == StreamWait::timedOut ||
                (firstText && SteadyClock::now() - *firstText >= durationFromSeconds(options_.generationSeconds))) {
                emit(ModelStreamEvent::done("time_limit", generatedCount()));
                return;
            }
            const GenerationChunk& chunk = *next;
            // Metrics and finish reason are read before the test for empty text, since a chunk may
            // carry them without any text.
            if (chunk.metrics) {
                engineTokens += chunk.metrics->generationTokens;
                reusedPromptTokens += chunk.metrics->reusedPromptTokens;
                emit(ModelStreamEvent::metricsOf(*chunk.metrics));
            }
            if (chunk.finishReason) finishReason = chunk.finishReason;
            if (chunk.text.empty()) continue;
            if (!firstText) {
                firstText = SteadyClock::now();
                stopwatch.markOnce("model_first_token", {{"context_tokens", std::to_string(contextTokens)}});
            }
            handOut(filter.feed(chunk.text));
        }
        // What the filter returns at the end of the pass must be handed out before `answer` is
        // tested, as it may hold the only answer text.
        handOut(filter.flush());

        if (answer.empty()) {
            // The model spent the whole pass on reasoning. The one extra pass asks for the answer
            // with thinking off and the full token limit. A pass with neither reasoning nor
            // answer, or a second empty one, is an error.
            if (emittedReasoning && extraPassAvailable) {
                emit(ModelStreamEvent::status("Wrapping up the answer..."));
                extraPassAvailable = false;
                passMessages = prompt;
                passMessages.push_back({"user", "Give me your final answer now, concisely.", std::nullopt});
                passThinking = false;
                passLimit = request.maxTokens;
                continue;
            }
            throw ModelUnavailableError("The local model returned an empty response");
        }
        // A thinking pass cut off by its own cap (not by the caller's limit) is continued too.
        const bool cutByThinkingCap = passThinking && finishReason == "length" && passLimit < request.maxTokens;
        // With a limit of 2048, a thinking pass that stops for "length" at 256 is continued; with
        // a limit of 200 the caller's own limit was reached, so the answer stands.
        if (extraPassAvailable && ((finishReason == "stop" && looksIncomplete(answer)) || cutByThinkingCap)) {
            emit(ModelStreamEvent::status("Completing an interrupted response..."));
            extraPassAvailable = false;
            // Built from the original prompt plus the answer so far, without the reasoning.
            // `answer` is kept, so the new text is appended to it.
            passMessages = prompt;
            passMessages.push_back({"assistant", answer, std::nullopt});
            passMessages.push_back(
                {"user", "Continue the previous answer exactly where it stopped. Do not repeat any completed text.",
                 std::nullopt});
            passThinking = false;
            passLimit = request.maxTokens;
            continue;
        }
        break;
    }

    const double elapsed = stopwatch.elapsed();
    const int total = generatedCount();
    // Rounded to one decimal: 250 tokens in 12 s give 20.83, recorded as 20.8. The time runs from
    // before the first pass, so it includes the wait for the first text.
    const double rate = elapsed > 0 ? std::round(total / elapsed * 10) / 10 : 0.0;
    char rateText[32];
    std::snprintf(rateText, sizeof rateText, "%.1f", rate);
    Perf::record("model_generation", elapsed,
                 {{"tokens", std::to_string(total)},
                  {"tok_per_s", rateText},
                  {"reused_prompt_tokens", std::to_string(reusedPromptTokens)}});
    emit(ModelStreamEvent::done(finishReason, total));
}

}  // namespace zorvy
