// The chat list over the real runtime and app.db: opening, deleting, renaming and clearing
// chats, and what each leaves in the transcript, the composer and the status line.
#include "app/viewmodel/ChatViewModel.h"
#include "common/Text.h"
#include "common/Uuid.h"
#include "state/SQLiteDatabase.h"

#include "ChatViewModelFixture.h"
#include "logic/state/ScriptedWebsite.h"

#include <QSignalSpy>
#include <QtTest>

namespace zorvy {

using qttest::ChatViewModelFixture;

// Named, not anonymous: the test class's lambdas capture these types.
namespace chatlist {

const Instant kCreated = std::chrono::time_point_cast<std::chrono::microseconds>(
    std::chrono::system_clock::from_time_t(1'790'000'000) + std::chrono::microseconds(250'001));

ChatMessage message(ChatMessage::Role role, std::string text, std::string reasoning = {}) {
    return ChatMessage{makeUuid(), role, std::move(text), std::move(reasoning), kCreated, {}, {}};
}

// A fixture whose placeholder account owns the chats "Alpha" (two messages) and "Beta",
// loaded into the running view model's list.
struct TwoChats {
    ChatViewModelFixture f;
    std::string alpha = makeUuid();
    std::string beta = makeUuid();
    std::vector<ChatMessage> alphaMessages{
        ChatMessage{makeUuid(), ChatMessage::Role::user, "Sort my files", "", kCreated, {"/home/u/a.png"}, {}},
        ChatMessage{makeUuid(), ChatMessage::Role::assistant, "Sorted.", "Thinking about folders", kCreated, {},
                    {"/home/u/Documents/report.docx"}}};

    TwoChats() {
        f.start();
        f.waitForStartUp();
        f.vm().runtime().saveChat(beta, "Beta", chatMessagesJSON({message(ChatMessage::Role::user, "b")}), "").get();
        f.vm().runtime().saveChat(alpha, "Alpha", chatMessagesJSON(alphaMessages), "").get();
        f.restart();
        f.spinUntil([this] { return f.vm().chats().size() == 2; });
    }
    ChatViewModel& vm() { return f.vm(); }
    // The chat as the store holds it, with its messages (the list's records have none).
    ChatRecord stored(const std::string& id) { return vm().runtime().chat(id).get().value_or(ChatRecord{}); }
    ChatRecord record(const std::string& id) {
        for (const auto& chat : vm().chats())
            if (chat.id == id) return chat;
        return {};
    }
    std::vector<std::string> titles() {
        std::vector<std::string> out;
        for (const auto& chat : vm().chats()) out.push_back(chat.title);
        return out;
    }
    bool waitForStatus(const QString& text) {
        return f.spinUntil([&] { return vm().status() == text; });
    }
};

}  // namespace chatlist
using namespace chatlist;

class ChatViewModelChatsTests : public QObject {
    Q_OBJECT

private slots:
    void aNewChatKeepsImagesAndStatusAndEmptiesTheComposer() {
        TwoChats t;
        auto& vm = t.vm();
        vm.selectChat(t.stored(t.alpha));
        vm.setDraft(QStringLiteral("half a thought"));
        vm.setSelectedImages({QStringLiteral("/home/u/cat.png")});
        vm.setActivities({AgentActivity{makeUuid(), AgentActivityKind::file, "Reading", "", AgentActivityState::running}});
        const QString status = vm.status();
        vm.newChat();
        QVERIFY(vm.messages().empty() && vm.activities().empty() && vm.draft().isEmpty());
        QCOMPARE(vm.selectedImages(), QStringList{QStringLiteral("/home/u/cat.png")});
        QCOMPARE(vm.status(), status);
        QVERIFY(isUuid(vm.selectedChatId().toStdString()));
        QCOMPARE(vm.selectedChatId(), vm.selectedChatId().toUpper());
        QVERIFY(vm.selectedChatId().toStdString() != t.alpha);
    }

    void opensAStoredChatWithoutItsReasoningOrItsBrokenMessages() {
        TwoChats t;
        auto& vm = t.vm();
        QCOMPARE(t.titles(), (std::vector<std::string>{"Alpha", "Beta"}));  // newest first
        // One more stored element with a role in the wrong case: skipped on opening.
        Json stored = Json::array();
        for (const auto& m : t.alphaMessages) stored.push_back(m.storedValue());
        stored.push_back(Json{{"role", "Assistant"}, {"content", "ghost"}});
        ChatRecord record = t.record(t.alpha);
        record.messagesJSON = JSONText::encode(stored);
        vm.setDraft(QStringLiteral("kept"));
        vm.setActivities({AgentActivity{makeUuid(), AgentActivityKind::model, "Step", "", AgentActivityState::completed}});
        vm.selectChat(record);
        QCOMPARE(vm.selectedChatId().toStdString(), t.alpha);
        QCOMPARE(vm.status(), QStringLiteral("Opened Alpha."));
        QVERIFY(vm.activities().empty());
        QCOMPARE(vm.draft(), QStringLiteral("kept"));
        auto expected = t.alphaMessages;
        for (auto& m : expected) m.reasoning.clear();
        QCOMPARE(vm.messages().size(), expected.size());
        QVERIFY(vm.messages() == expected);
        QCOMPARE(vm.messagesModel()->count(), 2);
        // Through QML: the chat by its id, read whole from the store (the list holds no
        // messages), its transcript empty until then.
        QCOMPARE(t.record(t.beta).messagesJSON, std::string("[]"));
        vm.selectChat(QString::fromStdString(t.beta));
        QCOMPARE(vm.selectedChatId().toStdString(), t.beta);
        QVERIFY(vm.isOpeningChat());
        QVERIFY(vm.messages().empty());
        QVERIFY(t.waitForStatus(QStringLiteral("Opened Beta.")));
        QVERIFY(!vm.isOpeningChat());
        QCOMPARE(vm.messages().size(), std::size_t(1));
        // A second choice before the first read ends: only the last one opens.
        vm.selectChat(QString::fromStdString(t.alpha));
        vm.selectChat(QString::fromStdString(t.beta));
        QVERIFY(t.waitForStatus(QStringLiteral("Opened Beta.")));
        QVERIFY(t.f.waitUntilSettled());
        QCOMPARE(vm.selectedChatId().toStdString(), t.beta);
        QCOMPARE(vm.messages().size(), std::size_t(1));
        QCOMPARE(vm.status(), QStringLiteral("Opened Beta."));
    }

    void openingShowsWhatTheStoredTextHolds_data() {
        QTest::addColumn<QString>("text");  // the chat's stored messages
        // Many parts, read on several threads: a repeated id, a lower-case id, escapes, a
        // member of another kind and an element that is no message.
        Json many = Json::array();
        for (int i = 0; i < 9000; ++i) {
            Json m = message(i % 2 ? ChatMessage::Role::assistant : ChatMessage::Role::user,
                             "message " + std::to_string(i))
                         .storedValue();
            if (i == 7000) m["id"] = many[10]["id"];
            if (i == 20) m["id"] = text::lowercased(m["id"].get<std::string>());
            if (i == 30) m["content"] = "caf\u00e9 \"quoted\"\n";
            if (i == 40) m["tokens"] = 12;
            if (i == 8500) m["role"] = "Assistant";
            many.push_back(std::move(m));
        }
        QTest::newRow("many parts") << QString::fromStdString(JSONText::encode(many));
        const std::string one = JSONText::encode(message(ChatMessage::Role::user, "one").storedValue());
        QTest::newRow("an element that is no object") << QString::fromStdString("[" + one + ",5," + one + "]");
        QTest::newRow("an element that is no JSON")
            << QString::fromStdString("[" + one + R"(,{"role":"user","content":"b" "c"}])");
    }

    // A chat opened from the store shows what its stored text holds, read as the whole
    // text's parsed array is read; the transcript's rows have unique ids.
    void openingShowsWhatTheStoredTextHolds() {
        QFETCH(QString, text);
        TwoChats t;
        {
            SQLiteDatabase db(t.f.databasePath().string());
            db.execute("UPDATE chats SET messages = ? WHERE id = ?", {text.toStdString(), t.beta});
            db.execute("DELETE FROM chat_messages WHERE chat_id = ?", {t.beta});
        }
        auto& vm = t.vm();
        vm.selectChat(QString::fromStdString(t.beta));
        QVERIFY(t.waitForStatus(QStringLiteral("Opened Beta.")));
        const auto expected = chatMessagesFromStored(JSONText::parseArray(text.toStdString()), kCreated);
        QCOMPARE(vm.messages().size(), expected.size());
        QVERIFY(vm.messages() == expected);
        QCOMPARE(vm.messagesModel()->count(), int(expected.size()));
        QSet<QString> rowIds;
        for (int i = 0; i < vm.messagesModel()->count(); ++i) {
            const QString id = vm.messagesModel()->get(i).value(QStringLiteral("id")).toString();
            QCOMPARE(id.section(QLatin1Char('#'), 0, 0), QString::fromStdString(expected[std::size_t(i)].id));
            rowIds.insert(id);
        }
        QCOMPARE(rowIds.size(), vm.messagesModel()->count());
    }

    void aGrowingReplyChangesItsOneRowInPlace() {
        TwoChats t;
        auto& vm = t.vm();
        vm.selectChat(t.stored(t.alpha));
        auto* model = vm.messagesModel();
        QSignalSpy resets(model, &QAbstractItemModel::modelReset);
        QSignalSpy inserts(model, &QAbstractItemModel::rowsInserted);
        QSignalSpy changes(model, &QAbstractItemModel::dataChanged);
        ChatMessage reply = message(ChatMessage::Role::assistant, "");
        vm.upsertMessage(reply);
        for (const char* delta : {"Hel", "lo", "!"}) {
            reply.text += delta;
            vm.upsertMessage(reply);
        }
        reply.reasoning = "because";
        vm.upsertMessage(reply);
        QCOMPARE(resets.count(), 0);
        QCOMPARE(inserts.count(), 1);
        QCOMPARE(changes.count(), 4);
        QCOMPARE(vm.messages().size(), std::size_t(3));
        QCOMPARE(vm.messages().back(), reply);
        QCOMPARE(model->get(2).value("text").toString(), QStringLiteral("Hello!"));
        QCOMPARE(model->get(2).value("reasoning").toString(), QStringLiteral("because"));
    }

    void deletingAChatOpensANewOneOnlyWhenItWasOpen() {
        TwoChats t;
        auto& vm = t.vm();
        vm.selectChat(t.stored(t.alpha));
        vm.setDraft(QStringLiteral("draft"));
        const QString status = vm.status();
        vm.deleteChat(t.record(t.beta));
        QVERIFY(t.f.spinUntil([&] { return vm.chats().size() == 1; }));
        QCOMPARE(vm.selectedChatId().toStdString(), t.alpha);
        QCOMPARE(vm.messages().size(), std::size_t(2));
        QCOMPARE(vm.draft(), QStringLiteral("draft"));
        QCOMPARE(vm.status(), status);

        vm.deleteChat(t.record(t.alpha));
        QVERIFY(t.f.spinUntil([&] { return vm.chats().empty(); }));
        QVERIFY(vm.selectedChatId().toStdString() != t.alpha);
        QVERIFY(vm.messages().empty() && vm.draft().isEmpty());
        QCOMPARE(vm.status(), status);
    }

    void clearingAChatKeepsItsIdAndTheOtherTranscript() {
        TwoChats t;
        auto& vm = t.vm();
        vm.selectChat(t.stored(t.alpha));
        vm.clearChat(t.record(t.beta));
        QVERIFY(t.waitForStatus(QStringLiteral("Chat cleared")));
        QCOMPARE(vm.messages().size(), std::size_t(2));
        QCOMPARE(vm.selectedChatId().toStdString(), t.alpha);

        vm.setStatus(QString());
        vm.clearChat(t.record(t.alpha));
        QVERIFY(t.waitForStatus(QStringLiteral("Chat cleared")));
        QVERIFY(vm.messages().empty() && vm.activities().empty());
        QCOMPARE(vm.selectedChatId().toStdString(), t.alpha);
        QCOMPARE(vm.chats().size(), std::size_t(2));
        QCOMPARE(t.record(t.alpha).title, std::string("New chat"));
    }

    void clearingAllChatsLeavesANewEmptyChat() {
        TwoChats t;
        auto& vm = t.vm();
        vm.selectChat(t.stored(t.alpha));
        const QString status = vm.status();
        vm.clearAllChats();
        QVERIFY(t.f.spinUntil([&] { return vm.chats().empty(); }));
        QVERIFY(vm.messages().empty());
        QVERIFY(vm.selectedChatId().toStdString() != t.alpha);
        QCOMPARE(vm.status(), status);
    }

    void renamingReportsOnlyARenameThatHappened() {
        TwoChats t;
        auto& vm = t.vm();
        vm.renameChat(t.record(t.beta), QStringLiteral("  Trip plans  "));
        QVERIFY(t.waitForStatus(QStringLiteral("Renamed chat")));
        QCOMPARE(t.record(t.beta).title, std::string("Trip plans"));

        // A blank title leaves the chat unchanged; the status stays as it was.
        vm.setStatus(QStringLiteral("Ready"));
        vm.renameChat(QString::fromStdString(t.alpha), QStringLiteral("   "));
        vm.deleteChat(QStringLiteral("no such chat"));  // ignored: no record of that id
        vm.clearChat(t.record(t.beta));  // queued after the rename: its status marks the end
        QVERIFY(t.waitForStatus(QStringLiteral("Chat cleared")));
        QCOMPARE(t.record(t.alpha).title, std::string("Alpha"));
        vm.setStatus(QStringLiteral("Ready"));
        vm.renameChat(t.record(t.alpha), QStringLiteral(" \n "));
        QTest::qWait(300);  // a pause, not a wait: the check after it is that nothing (more) happens
        QCOMPARE(vm.status(), QStringLiteral("Ready"));
    }

    void aFailingListKeepsItsEntries() {
        TwoChats t;
        auto& vm = t.vm();
        {
            // The chats table goes away under the running runtime: the account still loads,
            // the list does not.
            SQLiteDatabase database(t.f.databasePath().string());
            database.execute("ALTER TABLE chats RENAME TO chats_elsewhere");
        }
        vm.signOut();
        QVERIFY(t.f.spinUntil([&] { return vm.status().contains(QStringLiteral("no such table")); }));
        QCOMPARE(t.titles(), (std::vector<std::string>{"Alpha", "Beta"}));
    }
};

}  // namespace zorvy

QTEST_GUILESS_MAIN(zorvy::ChatViewModelChatsTests)
#include "ChatViewModelChatsTests.moc"
