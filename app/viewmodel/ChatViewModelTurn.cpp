// The chat turn: `send()` checks the composer, records the user message and starts a turn
// over the runtime; the turn's events stream into the transcript; `stop()` and the answers
// to permission and approval requests are the user's controls.
//
// Each turn is a `ChatTurn` with a number; only the latest (current) turn writes the status
// line and the generating flags, so a stopped turn that ends late leaves a newer turn alone.
// A stopped turn saves the transcript taken at the stop under its own chat id, unless that
// chat was cleared or deleted meanwhile; a failed turn is saved like an ended one. A save
// passes the messages after those known to be stored (the store merges them by id), so a
// turn's save costs what its own messages cost, however long the chat; messages are added
// to the transcript by appending, never by rebuilding it.
#include "app/viewmodel/ChatViewModel.h"

#include "app/desktop/UiText.h"
#include "runtime/NativeAgentRuntime.h"
#include "common/Text.h"
#include "common/Uuid.h"
#include "files/PathResolver.h"
#include "interface/RuntimeTexts.h"

#include <algorithm>
#include <utility>

namespace zorvy {

namespace {

constexpr std::size_t kTitleGraphemes = 80;

// A new random UUID in its upper-case standard form.
QString newUuidText() { return qtText(text::uppercased(makeUuid())); }

// The runtime's history for `messages`: role, text and id of each, in order.
std::vector<ModelMessage> turnHistory(const std::vector<ChatMessage>& messages) {
    std::vector<ModelMessage> history;
    history.reserve(messages.size());
    for (const auto& message : messages)
        history.push_back(ModelMessage{std::string(ChatMessage::roleRawValue(message.role)), message.text, message.id});
    return history;
}

// The chat's title: its first user message, trimmed and cut to 80 characters; "New chat"
// (translated) when that gives nothing.
std::string chatTitle(const std::vector<ChatMessage>& messages) {
    std::string title;
    for (const auto& message : messages) {
        if (message.role == ChatMessage::Role::user) {
            title = text::prefixGraphemes(text::trimWhitespaceAndNewlines(message.text), kTitleGraphemes);
            break;
        }
    }
    return title.empty() ? zorvy::tr("New chat") : title;
}

bool containsIgnoringCase(const QString& text, const char* phrase) {
    return text.contains(QLatin1String(phrase), Qt::CaseInsensitive);
}

}  // namespace

// ---- send

void ChatViewModel::send() {
    const QString text = qtText(text::trimWhitespaceAndNewlines(draft_.toStdString()));
    if (text.isEmpty()) return;
    if (isGenerating_ || isOpeningChat_) return;
    if (!selectedModel_) {
        setStatus(uiText("Choose a local model first"));
        return;
    }
    if (!isModelReady()) {
        setStatus(uiText("The model is still loading…"));
        return;
    }
    setDraft(QString());
    const QStringList images = selectedImages_;
    setSelectedImages({});

    auto turn = std::make_shared<ChatTurn>();
    turn->startedAt = environment().now();
    ChatMessage user;
    user.id = newUuidText().toStdString();
    user.role = ChatMessage::Role::user;
    user.text = text.toStdString();
    user.createdAt = turn->startedAt;
    for (const auto& image : images) {
        user.imagePaths.push_back(image.toStdString());
        turn->imagePaths.emplace_back(image.toStdString());
    }
    turn->firstUnsaved = std::min(storedMessageCount_, messages_.size());
    turn->transcriptEpoch = transcriptEpoch_;
    appendMessage(std::move(user));
    turn->title = chatTitle(messages_);

    setActivities({});
    setIsGenerating(true);
    setStatus(uiText("Thinking locally…"));
    requestId_ = newUuidText();

    turn->number = ++latestTurn_;
    turn->requestId = requestId_;
    turn->chatId = selectedChatId_;
    turn->model = *selectedModel_;
    turn->history = turnHistory(messages_);
    turns_[turn->number] = turn;
    generationTask_ = turn;

    ChatTurn* raw = turn.get();
    await(
        runtime().prepare(turn->model), [this, raw] { startTurnStream(*raw); },
        [this, raw](const RuntimeFailure& failure) {
            if (raw->stopped) {
                endTurn(*raw);
            } else {
                failTurn(*raw, failure);
            }
        });
}

void ChatViewModel::startTurnStream(ChatTurn& turn) {
    if (turn.stopped) {
        endTurn(turn);
        return;
    }
    TurnRequest request;
    request.messages = turn.history;
    request.imagePaths = turn.imagePaths;
    if (activeWorkFolder_) request.workspaceRoot = std::filesystem::path(activeWorkFolder_->toStdString());
    request.selectedTool = selectedTool_;
    request.memory = std::string();
    request.systemContext = std::string(language_.assistantInstruction());
    request.thinkingEnabled = thinkingEnabled_;
    request.requestId = turn.requestId.toStdString();
    request.shownText = [](const std::string& english) { return shownRuntimeText(english); };

    AsyncStream<NativeAgentEvent> stream;
    try {
        stream = runtime().run(std::move(request));
    } catch (...) {
        failTurn(turn, runtimeFailure(std::current_exception()));
        return;
    }
    ChatTurn* raw = &turn;
    turn.pump = std::make_unique<TurnEventPump>(
        this, std::move(stream), turn.cancel, [this, raw](NativeAgentEvent& event) { applyTurnEvent(*raw, event); },
        [this, raw](TurnEventPump::Ending ending, const std::optional<RuntimeFailure>& failure) {
            if (ending == TurnEventPump::Ending::failed && failure) {
                failTurn(*raw, *failure);
            } else {
                endTurn(*raw);
            }
        });
}

// ---- Events

void ChatViewModel::applyTurnEvent(ChatTurn& turn, NativeAgentEvent& event) {
    struct Apply {
        ChatViewModel& vm;
        ChatTurn& turn;
        void operator()(NativeAgentEvent::Status& e) const { vm.setStatus(qtText(shownRuntimeText(e.text))); }
        void operator()(AgentActivity& activity) const {
            vm.upsertActivity(std::move(activity));
            if (vm.refreshFoldersAfterGrant_) vm.refreshGrantedFolders();
        }
        void operator()(AgentArtifact& artifact) const {
            if (const auto index = vm.turnReplyIndex(turn)) {
                vm.addReplyFile(*index, artifact.path);
            } else {
                vm.createReply(turn, {}, {}, artifact.path);
            }
        }
        void operator()(NativeAgentEvent::Reasoning& e) const {
            if (const auto index = vm.turnReplyIndex(turn)) {
                vm.appendToReply(*index, {}, e.text);
            } else {
                vm.createReply(turn, {}, std::move(e.text), {});
            }
        }
        void operator()(NativeAgentEvent::Delta& e) const {
            if (const auto index = vm.turnReplyIndex(turn)) {
                vm.appendToReply(*index, e.text, {});
            } else {
                vm.createReply(turn, std::move(e.text), {}, {});
            }
        }
        void operator()(AgentPermissionRequest& request) const {
            vm.setPendingPermission(std::move(request));
            vm.setStatus(uiText("Folder permission needed"));
        }
        void operator()(AgentActionApprovalRequest& request) const {
            std::map<std::string, std::string> fields(request.fields.begin(), request.fields.end());
            vm.setPendingActionApproval(std::move(request));
            vm.setPendingActionFields(std::move(fields));
            vm.setStatus(uiText("Review required"));
        }
        void operator()(NativeAgentEvent::Done&) const {}
    };
    std::visit(Apply{*this, turn}, event.payload);
}

std::optional<std::size_t> ChatViewModel::turnReplyIndex(const ChatTurn& turn) const {
    if (!turn.assistantMessageId) return std::nullopt;
    if (turn.assistantIndex < messages_.size() && messages_[turn.assistantIndex].id == *turn.assistantMessageId)
        return turn.assistantIndex;
    for (std::size_t i = 0; i < messages_.size(); ++i)
        if (messages_[i].id == *turn.assistantMessageId) return i;
    return std::nullopt;
}

void ChatViewModel::createReply(ChatTurn& turn, std::string text, std::string reasoning, std::string filePath) {
    ChatMessage reply;
    reply.id = newUuidText().toStdString();
    reply.role = ChatMessage::Role::assistant;
    reply.text = std::move(text);
    reply.reasoning = std::move(reasoning);
    reply.createdAt = environment().now();
    if (!filePath.empty()) reply.filePaths.push_back(std::move(filePath));
    turn.assistantMessageId = reply.id;
    turn.assistantIndex = messages_.size();
    appendMessage(std::move(reply));
}

void ChatViewModel::appendToReply(std::size_t index, const std::string& text, const std::string& reasoning) {
    ChatMessage& message = messages_[index];
    if (!text.empty()) {
        message.text += text;
        messagesModel_->appendText(int(index), QStringLiteral("text"), qtText(text));
    }
    if (!reasoning.empty()) {
        message.reasoning += reasoning;
        messagesModel_->appendText(int(index), QStringLiteral("reasoning"), qtText(reasoning));
    }
    emit messagesChanged();
}

void ChatViewModel::addReplyFile(std::size_t index, const std::string& path) {
    auto& files = messages_[index].filePaths;
    if (std::find(files.begin(), files.end(), path) != files.end()) return;
    files.push_back(path);
    QStringList list;
    for (const auto& file : files) list << qtText(file);
    messagesModel_->setValue(int(index), QStringLiteral("filePaths"), list);
    emit messagesChanged();
}

void ChatViewModel::upsertActivity(AgentActivity activity) {
    auto next = activities_;
    auto it = std::find_if(next.begin(), next.end(), [&](const AgentActivity& a) { return a.id == activity.id; });
    if (it != next.end()) {
        *it = std::move(activity);
    } else {
        next.push_back(std::move(activity));
    }
    setActivities(std::move(next));
}

// ---- Ending and failure

void ChatViewModel::endTurn(ChatTurn& turn) {
    if (isCurrentTurn(turn)) setStatus(uiText("Local") + QStringLiteral(" \u00B7 ") + qtText(turn.model.name));
    saveTurn(turn);
}

void ChatViewModel::failTurn(ChatTurn& turn, const RuntimeFailure& failure) {
    if (!turn.stopped) {
        ChatMessage message;
        message.id = newUuidText().toStdString();
        message.role = ChatMessage::Role::assistant;
        message.text = userFacingGenerationError(failure).toStdString();
        message.createdAt = environment().now();
        appendMessage(std::move(message));
        if (isCurrentTurn(turn))
            setStatus(failure.is<files::FileAccessNotGrantedError>() ? uiText("Folder permission needed")
                                                              : uiText("Model unavailable"));
    }
    saveTurn(turn);
}

QString ChatViewModel::userFacingGenerationError(const RuntimeFailure& failure) const {
    const QString& description = failure.description;
    if (containsIgnoringCase(description, "tool action json") ||
        containsIgnoringCase(description, "tool that is not enabled") ||
        containsIgnoringCase(description, "strictly valid json"))
        return uiText(
            "I understood the request, but I couldn't safely prepare the action. Nothing was changed. Please try again "
            "with the file type and content details.");
    // The terminal's refusals are written for the model (which argument to add); the user
    // reads what happened instead.
    if (containsIgnoringCase(description, "privileged or system-destructive"))
        return uiText(
            "The command was not run: commands that need administrator rights or could damage the system are "
            "blocked. Nothing was changed.");
    if (containsIgnoringCase(description, "'writable_paths'"))
        return uiText(
            "The command was not run because it could change files that Zorvy AI could not back up first. Nothing "
            "was changed.");
    // The engine's own sentences ("This model cannot read images.") have rows in the table;
    // any other description is shown as it is.
    return uiText(description.toStdString());
}

bool ChatViewModel::isCurrentTurn(const ChatTurn& turn) const { return turn.number == latestTurn_; }

std::vector<ChatMessage> ChatViewModel::unsavedMessages(const ChatTurn& turn) const {
    if (turn.transcriptEpoch != transcriptEpoch_) return messages_;
    const auto first = messages_.begin() + std::ptrdiff_t(std::min(turn.firstUnsaved, messages_.size()));
    return std::vector<ChatMessage>(first, messages_.end());
}

void ChatViewModel::saveTurn(ChatTurn& turn) {
    // A turn that was not stopped still owns the open chat (every change of chat stops it).
    std::vector<ChatMessage> unsaved = turn.stopped ? std::move(turn.transcriptAtStop) : unsavedMessages(turn);
    const std::uint64_t number = turn.number;
    if (unsaved.empty() || turn.discarded) {
        finishTurn(number);
        return;
    }
    if (!turn.stopped) {
        // Its messages end the transcript, as saved, until a later turn.
        const std::optional<std::size_t> savedThrough =
            turn.transcriptEpoch == transcriptEpoch_ ? std::optional<std::size_t>(messages_.size()) : std::nullopt;
        saveTranscript(number, turn.chatId, turn.title, std::move(unsaved), savedThrough, turn.transcriptEpoch);
        return;
    }
    // The chat may have been cleared or deleted since the turn began: then it stays so. The
    // look runs one task later, so a clearing that stopped this turn has reached the runtime
    // first (both go through this thread's queue and the runtime's one executor in order).
    // What it saves is not counted as stored: its reply may have grown after the stop.
    task([this, number, chatId = turn.chatId, startedAt = turn.startedAt, title = turn.title,
          epoch = turn.transcriptEpoch, unsaved = std::move(unsaved)]() mutable {
        await(
            runtime().chat(chatId.toStdString()),
            [this, number, chatId, startedAt, title, epoch, unsaved = std::move(unsaved)](
                std::optional<ChatRecord> record) mutable {
                bool discarded = false;
                if (record) {
                    const auto clearedAt = record->clearedAt ? AgentDate::parse(*record->clearedAt) : std::nullopt;
                    discarded = record->isDeleted || (clearedAt && *clearedAt >= startedAt);
                }
                if (discarded) {
                    finishTurn(number);
                } else {
                    saveTranscript(number, chatId, title, std::move(unsaved), std::nullopt, epoch);
                }
            },
            [this, number](const RuntimeFailure&) { finishTurn(number); });
    });
}

void ChatViewModel::saveTranscript(std::uint64_t number, const QString& chatId, const std::string& title,
                                   std::vector<ChatMessage> unsaved, std::optional<std::size_t> savedThrough,
                                   std::uint64_t transcriptEpoch) {
    const std::string json = chatMessagesJSON(unsaved);
    await(
        runtime().saveChatMessages(chatId.toStdString(), title, json, std::string()),
        [this, number, chatId, savedThrough, transcriptEpoch](ChatRecord saved) {
            if (savedThrough && transcriptEpoch == transcriptEpoch_ && chatId == selectedChatId_)
                storedMessageCount_ = std::max(storedMessageCount_, std::min(*savedThrough, messages_.size()));
            placeSavedChat(std::move(saved), [this, number] { finishTurn(number); });
        },
        [this, number](const RuntimeFailure& failure) {
            // A chat deleted meanwhile is not saved again, and that is no failure.
            const bool deleted = [&] {
                try {
                    if (failure.error) std::rethrow_exception(failure.error);
                } catch (const AppStoreError& error) {
                    return error.kind() == AppStoreError::Kind::chatDeletedElsewhere;
                } catch (...) {
                }
                return false;
            }();
            if (!deleted && number == latestTurn_) {
                const QString text = uiTextFormat("Chat was answered but could not be saved: %@", {failure.description});
                setStatus(text);
                showNotice(text);
            }
            finishTurn(number);
        });
}

void ChatViewModel::finishTurn(std::uint64_t number) {
    refreshPermanentMemory();
    if (std::exchange(refreshFoldersAfterGrant_, false)) refreshGrantedFolders();
    // The file history, once read, counts the turn's changes without a press of refresh.
    if (fileBackupSummary_) refreshFileHistory();
    if (number == latestTurn_) {
        setIsGenerating(false);
        generationTask_.reset();
    }
    // Last: this may destroy the turn whose pump called us.
    turns_.erase(number);
}

// ---- The user's controls

void ChatViewModel::stop() {
    if (!isGenerating_) return;
    const QString requestId = requestId_;
    if (generationTask_) {
        generationTask_->stopped = true;
        generationTask_->transcriptAtStop = unsavedMessages(*generationTask_);
        generationTask_->cancel->cancel();
        generationTask_.reset();
    }
    await(runtime().cancel(requestId.toStdString()), [] {}, [](const RuntimeFailure&) {});
    setIsGenerating(false);
    setStatus(uiText("Stopped"));
    setPendingPermission(std::nullopt);
    setPendingActionApproval(std::nullopt);
    setPendingActionFields({});
}

void ChatViewModel::answerPermission(bool allow) {
    if (!pendingPermission_) return;
    const std::string id = pendingPermission_->id;
    setPendingPermission(std::nullopt);
    if (allow) refreshFoldersAfterGrant_ = true;
    task([this, id, allow] { await(runtime().respondToPermission(id, allow), [] {}, [](const RuntimeFailure&) {}); });
    setStatus(allow ? uiText("Continuing with folder access…") : uiText("Folder access denied"));
}

void ChatViewModel::answerActionApproval(bool approve) {
    if (!pendingActionApproval_) return;
    const std::string id = pendingActionApproval_->id;
    NativeAgentRuntime::ApprovedFields fields;
    if (approve) fields = pendingActionFields_;
    setPendingActionApproval(std::nullopt);
    setPendingActionFields({});
    task([this, id, fields = std::move(fields)]() mutable {
        await(runtime().respondToActionApproval(id, std::move(fields)), [] {}, [](const RuntimeFailure&) {});
    });
    setStatus(approve ? uiText("Running approved action…") : uiText("Action canceled"));
}

}  // namespace zorvy
