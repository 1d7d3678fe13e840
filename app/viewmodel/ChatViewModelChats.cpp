// The chat list: opening, deleting, renaming and clearing stored chats. Each runtime change
// is followed by a reload of the whole list; failures put the error's description into
// `status`.
#include "app/viewmodel/ChatViewModel.h"

#include "app/desktop/UiText.h"
#include "common/DamagedFiles.h"
#include "runtime/NativeAgentRuntime.h"

#include <QStringList>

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
    for (const auto& notice : DamagedFiles::takeNotices())
        lines.append(uiTextFormat("Zorvy AI could not read %@ and started a new one. The damaged file was kept as %@.",
                                  {QString::fromStdString(notice.file.filename().string()),
                                   QString::fromStdString(notice.keptAs.filename().string())}));
    return lines.join(QLatin1Char('\n'));
}

}  // namespace

void ChatViewModel::newChat() {
    stop();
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
    setSelectedChatId(qtText(record.id));
    setMessages(chatMessagesFromStored(record.messages(), environment().now()));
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
    if (auto record = recordOf(chats_, chatId)) selectChat(*record);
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
