// The chat list: opening, deleting, renaming and clearing stored chats. Each runtime change
// is followed by a reload of the whole list (each chat without its messages), except a
// turn's save, whose one chat is put in its place in the list; failures put
// the error's description into `status`. Opening a chat from the list reads it whole from
// the runtime and decodes its messages off the interface thread.
#include "app/viewmodel/ChatViewModel.h"

#include "app/desktop/UiText.h"
#include "common/AgentDate.h"
#include "common/DamagedFiles.h"
#include "common/JSONArrayPieces.h"
#include "common/JSONText.h"
#include "runtime/NativeAgentRuntime.h"

#include <QStringList>

#include <algorithm>
#include <future>
#include <iterator>
#include <thread>
#include <unordered_set>

namespace zorvy {

namespace {

// The record of `chatId` in `chats`, or nothing.
std::optional<ChatRecord> recordOf(const std::vector<ChatRecord>& chats, const QString& chatId) {
    const std::string id = chatId.toStdString();
    for (const auto& chat : chats)
        if (chat.id == id) return chat;
    return std::nullopt;
}

// The damaged files set aside since the last look, one sentence each, in the interface
// language; empty when there are none. Each is told once: the notices are taken.
QString damagedFilesText() {
    QStringList lines;
    for (const auto& notice : DamagedFiles::takeNotices()) {
        // A file whose name alone does not say which one it is named by its whole path.
        const auto& shown = notice.namesFolder ? notice.file : notice.file.filename();
        lines.append(uiTextFormat("Zorvy AI could not read %@ and started a new one. The damaged file was kept as %@.",
                                  {QString::fromStdString(shown.string()),
                                   QString::fromStdString(notice.keptAs.filename().string())}));
    }
    return lines.join(QLatin1Char('\n'));
}

// A chat read for opening, its messages decoded, with their rows for the transcript (their
// ids made unique).
struct OpenedChat {
    std::optional<ChatRecord> record;  // without its messages text
    std::vector<ChatMessage> messages;
    QList<QVariantMap> rows;  // variantOf of each message
};

// The messages of a stored messages text (as chatMessagesFromStored of its parsed array:
// none unless every element is an object) and their rows, read in parts on threads of
// their own for a long chat.
void decodeMessages(std::string_view text, Instant now, OpenedChat& into) {
    const auto pieces = JSONText::objectTextsOfArray(text);
    if (!pieces || pieces->empty()) return;
    struct Part {
        bool readable = true;
        std::vector<ChatMessage> messages;
        QList<QVariantMap> rows;
    };
    const auto readPart = [&pieces, now](std::size_t from, std::size_t to) {
        Part part;
        part.messages.reserve(to - from);
        part.rows.reserve(qsizetype(to - from));
        for (std::size_t i = from; i < to; ++i) {
            auto read = ChatMessage::fromStoredText((*pieces)[i], now);
            if (!read.isObject) {
                part.readable = false;
                return part;
            }
            if (read.message) {
                part.rows.push_back(variantOf(*read.message));
                part.messages.push_back(std::move(*read.message));
            }
        }
        return part;
    };
    constexpr std::size_t piecesPerThread = 4096;
    const std::size_t threads =
        std::clamp<std::size_t>(pieces->size() / piecesPerThread, 1, std::max(1u, std::thread::hardware_concurrency()));
    const std::size_t step = (pieces->size() + threads - 1) / threads;
    std::vector<std::future<Part>> later;
    for (std::size_t from = step; from < pieces->size(); from += step)
        later.push_back(std::async(std::launch::async, readPart, from, std::min(from + step, pieces->size())));
    std::vector<Part> parts;
    parts.push_back(readPart(0, std::min(step, pieces->size())));
    for (auto& part : later) parts.push_back(part.get());
    std::size_t count = 0;
    for (const auto& part : parts) {
        if (!part.readable) return;
        count += part.messages.size();
    }
    into.messages.reserve(count);
    into.rows.reserve(qsizetype(count));
    for (auto& part : parts) {
        std::move(part.messages.begin(), part.messages.end(), std::back_inserter(into.messages));
        into.rows.append(std::move(part.rows));
    }
    // The transcript's rows need unique ids: made so here, not on the interface thread (a
    // chat still kept as one text may repeat one).
    std::unordered_set<std::string_view> ids;
    ids.reserve(into.messages.size());
    for (const auto& message : into.messages)
        if (!ids.insert(message.id).second) {
            RecordListModel::makeIdsUnique(into.rows);
            break;
        }
}

}  // namespace

void ChatViewModel::newChat() {
    stop();
    ++latestOpening_;
    setIsOpeningChat(false);
    setMessages({});
    setActivities({});
    setDraft(QString());
    setSelectedChatId(newChatId());
    emit newChatStarted();
}

void ChatViewModel::refreshChats(std::function<void()> then) {
    await(
        runtime_->chats(),
        [this, then](std::vector<ChatRecord> chats) {
            setChats(std::move(chats));
            if (then) then();
        },
        [this, then](const RuntimeFailure& failure) {
            setStatus(failure.description);
            showNotice(uiTextFormat("Zorvy AI could not read the chat list: %@", {failure.description}));
            if (then) then();
        });
}

void ChatViewModel::placeSavedChat(ChatRecord saved, std::function<void()> then) {
    if (!account_ || saved.userId != account_->id || saved.isDeleted) {
        refreshChats(std::move(then));
        return;
    }
    saved.messagesJSON = "[]";  // listed chats are kept without their messages
    // The store lists chats by the instant of their last change, newest first, and a time it
    // cannot read last; the saved chat goes before every chat changed at or before it.
    const auto instant = [](const ChatRecord& chat) -> std::optional<std::int64_t> {
        const auto parsed = AgentDate::parse(chat.updatedAt);
        if (!parsed) return std::nullopt;
        return AgentDate::microsecondsSinceEpoch(*parsed);
    };
    const auto listed =
        std::find_if(chats_.begin(), chats_.end(), [&](const ChatRecord& chat) { return chat.id == saved.id; });
    if (listed == chats_.end() || *listed != saved) {
        if (listed != chats_.end()) chats_.erase(listed);
        const auto savedAt = instant(saved);
        auto at = chats_.begin();
        while (at != chats_.end() && instant(*at) > savedAt) ++at;
        const int row = int(at - chats_.begin());
        const QVariantMap shown = variantOf(saved);
        chats_.insert(at, std::move(saved));
        chatsModel_->place(row, shown);
        emit chatsChanged();
    }
    if (then) then();
}

void ChatViewModel::refreshAccountAndChats() {
    await(
        runtime_->account(),
        [this](LocalAccount account) {
            setAccount(std::move(account));
            endAccountRefresh();
            tellDamagedFiles();
            refreshChats();
        },
        [this](const RuntimeFailure& failure) {
            setStatus(failure.description);
            endAccountRefresh();
            tellDamagedFiles();
        });
}

void ChatViewModel::tellDamagedFiles() {
    const QString text = damagedFilesText();
    if (text.isEmpty()) return;
    // Where the window shows it: the sign-in form's message, else the main window's notice.
    if (isSignedIn()) {
        setStatus(text);
        showNotice(text);
    } else {
        setAuthMessage(text);
    }
}

void ChatViewModel::showNotice(const QString& text) {
    if (text.isEmpty()) return;
    QStringList lines = notice_.isEmpty() ? QStringList() : notice_.split(QLatin1Char('\n'));
    for (const QString& line : text.split(QLatin1Char('\n')))
        if (!lines.contains(line)) lines.append(line);
    const QString joined = lines.join(QLatin1Char('\n'));
    if (joined == notice_) return;
    notice_ = joined;
    emit noticeChanged();
}

void ChatViewModel::dismissNotice() {
    if (notice_.isEmpty()) return;
    notice_.clear();
    emit noticeChanged();
}

void ChatViewModel::endAccountRefresh() {
    if (accountRefreshEnded_) return;
    accountRefreshEnded_ = true;
    emit accountRefreshEndedChanged();
}

void ChatViewModel::selectChat(const ChatRecord& record) {
    stop();
    ++latestOpening_;
    setIsOpeningChat(false);
    setSelectedChatId(qtText(record.id));
    setMessages(chatMessagesFromStored(record.messages(), environment().now()));
    storedMessageCount_ = messages_.size();
    setActivities({});
    setStatus(uiTextFormat("Opened %@.", {qtText(record.title)}));
}

void ChatViewModel::deleteChat(const ChatRecord& record) {
    task([this, id = record.id] {
        await(
            runtime_->deleteChat(id),
            [this, id] {
                if (selectedChatId_.toStdString() == id) newChat();
                refreshChats();
            },
            [this](const RuntimeFailure& failure) { setStatus(failure.description); });
    });
}

void ChatViewModel::renameChat(const ChatRecord& record, const QString& title) {
    task([this, id = record.id, title = title.toStdString()] {
        await(
            runtime_->renameChat(id, title),
            [this](std::optional<ChatRecord> renamed) {
                // A title the store refuses (blank) leaves the chat as it was: nothing to report.
                const bool changed = renamed.has_value();
                refreshChats([this, changed] {
                    if (changed) setStatus(uiText("Renamed chat"));
                });
            },
            [this](const RuntimeFailure& failure) { setStatus(failure.description); });
    });
}

void ChatViewModel::clearChat(const ChatRecord& record) {
    stop();
    task([this, id = record.id] {
        await(
            runtime_->clearChat(id),
            [this, id](std::optional<ChatRecord>) {
                if (selectedChatId_.toStdString() == id) {
                    setMessages({});
                    setActivities({});
                }
                refreshChats([this] { setStatus(uiText("Chat cleared")); });
            },
            [this](const RuntimeFailure& failure) { setStatus(failure.description); });
    });
}

void ChatViewModel::clearAllChats() {
    task([this] {
        await(
            runtime_->clearAllChats(),
            [this] {
                for (auto& entry : turns_) entry.second->discarded = true;
                newChat();
                refreshChats();
            },
            [this](const RuntimeFailure& failure) { setStatus(failure.description); });
    });
}

void ChatViewModel::selectChat(const QString& chatId) {
    if (!recordOf(chats_, chatId)) return;
    stop();
    const std::uint64_t opening = ++latestOpening_;
    setSelectedChatId(chatId);
    setMessages({});
    setActivities({});
    setIsOpeningChat(true);
    // Deferred: the read is waited for, and the messages decoded, on the pool's thread.
    auto opened = std::async(std::launch::deferred, [chat = runtime_->chat(chatId.toStdString()),
                                                     now = environment().now()]() mutable {
        OpenedChat result;
        result.record = chat.get();
        if (result.record) {
            decodeMessages(result.record->messagesJSON, now, result);
            result.record->messagesJSON = "[]";
        }
        return result;
    });
    await(
        std::move(opened),
        [this, opening](OpenedChat opened) {
            if (opening != latestOpening_) return;  // another chat was chosen meanwhile
            setIsOpeningChat(false);
            if (!opened.record) {  // deleted meanwhile
                newChat();
                refreshChats();
                return;
            }
            setMessages(std::move(opened.messages), std::move(opened.rows));
            storedMessageCount_ = messages_.size();
            setStatus(uiTextFormat("Opened %@.", {qtText(opened.record->title)}));
        },
        [this, opening](const RuntimeFailure& failure) {
            if (opening != latestOpening_) return;
            setIsOpeningChat(false);
            setStatus(failure.description);
        });
}
void ChatViewModel::deleteChat(const QString& chatId) {
    if (auto record = recordOf(chats_, chatId)) deleteChat(*record);
}
void ChatViewModel::renameChat(const QString& chatId, const QString& title) {
    if (auto record = recordOf(chats_, chatId)) renameChat(*record, title);
}
void ChatViewModel::clearChat(const QString& chatId) {
    if (auto record = recordOf(chats_, chatId)) clearChat(*record);
}

}  // namespace zorvy
