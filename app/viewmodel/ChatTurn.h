#pragma once
// One chat turn as the view model tracks it, from `send()` until its ending has saved it.
// A turn keeps what it was started with (its number, request id, chat id and model), so
// that a turn ending late, after a stop and after newer turns began, saves its own
// transcript under its own chat and leaves the newer turn's state alone. Interface thread
// only; owned by the view model.
#include "app/viewmodel/TurnEventPump.h"
#include "common/AgentDate.h"
#include "common/Cancellation.h"
#include "interface/ChatMessage.h"
#include "model/LocalModel.h"
#include "model/ModelServiceTypes.h"

#include <QString>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zorvy {

struct ChatTurn {
    // Ascending per view model; the turn with the highest number is the current one.
    std::uint64_t number = 0;
    QString requestId;
    QString chatId;  // the open chat when the turn started
    LocalModel model;
    std::vector<ModelMessage> history;
    std::vector<std::filesystem::path> imagePaths;
    Instant startedAt{};

    CancellationToken cancel = std::make_shared<CancellationFlag>();
    std::unique_ptr<TurnEventPump> pump;  // from the moment the runtime's stream exists

    // The chat's title for its save: the first user message of the transcript.
    std::string title;
    // Where the messages the save passes begin (those before are known to be stored), in
    // the transcript of this epoch of the view model.
    std::size_t firstUnsaved = 0;
    std::uint64_t transcriptEpoch = 0;

    // The message the reply, reasoning and files go into, once created, and its index in the
    // transcript when last seen.
    std::optional<std::string> assistantMessageId;
    std::size_t assistantIndex = 0;

    // Set by `stop()`, with the unsaved part of the transcript as it stood then: the turn's
    // ending saves that.
    bool stopped = false;
    std::vector<ChatMessage> transcriptAtStop;
    // Set when every chat was cleared while the turn ran: its ending saves nothing (a chat
    // that was never stored has no record to show the clearing).
    bool discarded = false;
};

}  // namespace zorvy
