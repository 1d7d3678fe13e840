// The chat turn of the view model over the real runtime and scripted engine (held streams,
// injected errors), a fake tool dispatcher and a real app.db: the composer's guards, the
// history, how events build the reply, approvals and permissions, stop, saving, and the
// turn's own state when it ends after a stop or beside newer turns.
#include "ChatViewModelFixture.h"

#include "app/viewmodel/ContentViewState.h"

#include "agent/ToolRouter.h"
#include "common/AgentDate.h"
#include "common/Text.h"
#include "common/Uuid.h"
#include "files/PathResolver.h"
#include "interface/RuntimeTexts.h"
#include "state/SQLiteDatabase.h"
#include "logic/runtime/RuntimeFakes.h"
#include "model/testing/ScriptedGenerationBackend.h"

#include <QtTest>

#include <fstream>
#include <future>
#include <map>

namespace zorvy {
namespace {

namespace fs = std::filesystem;
using testing::ScriptedReply;
// Tests here drive a ChatViewModel through TurnFixture. A test queues replies on the scripted
// backend, one for each engine request it cares about, and sets the dispatcher's handler before it
// sends, because the turn starts at once. What send(), stop() or an answer changes directly is
// checked on the next line; what arrives by events is awaited by spinning until a status, a reply
// text or a stored message appears. The transcript on screen and the one in the database are
// checked separately, since a turn can end after its chat has been left, cleared or stopped.
constexpr const char* kModelName = "qwen3.5-4b-mlx-4bit";
// The resting status once a model is loaded and a turn's ending has run; many tests wait for it as
// the sign that nothing is left to arrive. The model name is spelled out again here, so a change
// to kModelName has to be made in both places.
const QString kLocalStatus = QStringLiteral("Local \u00B7 qwen3.5-4b-mlx-4bit");

// Builds the text with which the scripted model asks for a tool: a marker, then a JSON object. For
// "list" and "/tmp" that object has the name "file_action" and the arguments operation "list" and
// path "/tmp". The name must match the normalizer that TurnFixture registers for files. Encoding
// through JSONText keeps paths with quotes or backslashes valid.
std::string fileCall(const std::string& operation, const std::string& path) {
    return "RERIZ_ODODI_TOOL: " +
           JSONText::encode(Json{{"name", "file_action"},
                                 {"arguments", Json{{"operation", operation}, {"path", path}}}});
}

// Puts the interface back in English when a test that speaks another language ends.
struct EnglishAfter {
    // The guard keeps a reference, so it has to be declared after the TurnFixture it uses: locals
    // are destroyed in reverse order, and the view model must still exist when the destructor
    // runs. Being a destructor, it also runs when a failed check returns from the test early.
    ChatViewModel& vm;
    ~EnglishAfter() { vm.setLanguageRawValue(QStringLiteral("en")); }
};

// Flattens a transcript to lines such as "user: hello", so that one comparison covers the number,
// order, roles and texts of the messages. Ids, dates, reasoning, images and files are left out and
// need checks of their own.
QStringList texts(const std::vector<ChatMessage>& messages) {
    QStringList out;
    for (const auto& m : messages)
        out << QString::fromUtf8(ChatMessage::roleRawValue(m.role).data()) + ": " + QString::fromStdString(m.text);
    return out;
}

// A reply whose generation fails with `message`.
ScriptedReply failingReply(std::string message) {
    ScriptedReply reply;
    // The reply carries an error and no text of its own, so whatever the chat shows for such a
    // turn comes from how the error is handled.
    reply.generateError = std::move(message);
    return reply;
}

// A view model with one model folder, loaded, over a runtime with the fake dispatcher.
struct TurnFixture {
    // The two flags give three set-ups: a loaded model, a model folder that is not loaded, and no
    // model at all. Without a model the second flag has no effect, because loading is skipped.
    explicit TurnFixture(bool withModel = true, bool loaded = true) {
        // This hook has to be set before f.start(), which creates the runtime from these options.
        // It swaps in the fake dispatcher and a router whose normalizers pass calls through, so a
        // test sees the arguments as the scripted model wrote them and no real file or terminal
        // action runs.
        f.configureRuntime = [this](NativeAgentRuntime::Options& options) {
            ToolFamilies families;
            families.files = std::make_shared<testing::PassThroughNormalizer>("file_action");
            families.terminal = std::make_shared<testing::PassThroughNormalizer>("terminal_action");
            options.router = std::make_shared<const ToolRouter>(families);
            options.dispatcher = dispatcher;
        };
        // The folder is written before the start-up, so the model is already on disk when the view
        // model comes up. A tiny config and four bytes of weights are enough, since replies come
        // from the scripted backend.
        if (withModel) {
            const fs::path folder = f.env.dataHome() / "Zorvy AI" / "Models" / kModelName;
            fs::create_directories(folder);
            // Each stream is a temporary, closed at the end of its statement, so both files are
            // complete on disk before f.start() is called.
            std::ofstream(folder / "config.json") << R"({"architectures":["Qwen3ForCausalLM"]})";
            std::ofstream(folder / "model.gguf") << "GGUF";
        }
        f.start();
        QVERIFY(f.waitForStartUp());
        if (withModel && loaded) {
            vm().ensureModelLoaded();
            // Loading goes on after ensureModelLoaded() returns, so the constructor spins the
            // event loop until the model is ready. Without this wait, the first send() of a test
            // could be turned away as still loading.
            QVERIFY(qttest::ChatViewModelFixture::spinUntil([this] { return vm().isModelReady(); }));
        }
    }
    ChatViewModel& vm() { return f.vm(); }
    testing::ScriptedGenerationBackend& backend() { return f.backend(); }
    NativeAgentRuntime& runtime() { return vm().runtime(); }

    // Goes through the draft as the composer does, replacing whatever was in it. Images and a tool
    // selected beforehand stay selected and go with the turn.
    void send(const QString& text) {
        vm().setDraft(text);
        vm().send();
    }
    // Sends `text` and waits until the turn has ended and its chat was saved.
    void runTurn(const QString& text) {
        send(text);
        // The wait is for the user's message in the store, not for the reply, so it works whatever
        // the engine answers. The chat id is read after send(), when the chat of the turn is the
        // selected one.
        QVERIFY(waitForSave(vm().selectedChatId(), text));
    }
    bool waitUntilIdle() {
        // After stop() this is true at once, while the stopped turn may still have its ending and
        // its save to come. Tests that depend on those also wait for the stored text or for the
        // resting status.
        return qttest::ChatViewModelFixture::spinUntil([this] { return !vm().isGenerating(); });
    }
    // The stored chat `id`, read from the database.
    std::optional<ChatRecord> stored(const QString& id) { return runtime().chat(id.toStdString()).get(); }
    // Decodes the stored JSON back into messages. A chat that is not stored yet gives an empty
    // list, so the polling helpers can call this before the first save.
    std::vector<ChatMessage> storedMessages(const QString& id) {
        const auto record = stored(id);
        return record ? chatMessagesFromStored(record->messages(), std::chrono::system_clock::now())
                      : std::vector<ChatMessage>{};
    }
    // Spins until the chat `id` is stored holding a message with `text`.
    bool waitForStored(const QString& id, const QString& text) {
        // The whole text must match, so "Hi" does not find "Hi there.". A text that an earlier
        // turn already stored in the same chat matches immediately; for that reason, the turns of
        // one chat use different texts.
        return qttest::ChatViewModelFixture::spinUntil([&] {
            for (const auto& m : storedMessages(id))
                if (QString::fromStdString(m.text) == text) return true;
            return false;
        });
    }
    // The same, and then until no turn runs.
    bool waitForSave(const QString& id, const QString& text) { return waitForStored(id, text) && waitUntilIdle(); }
    // Spins until the reply (the last message) reads `text`.
    bool waitForReply(const QString& text) {
        // The role is compared as well as the text, because the last message is the user's own
        // until the reply begins. The emptiness check comes first, since back() on an empty vector
        // is undefined.
        return qttest::ChatViewModelFixture::spinUntil([&] {
            return !vm().messages().empty() && vm().messages().back().role == ChatMessage::Role::assistant &&
                   QString::fromStdString(vm().messages().back().text) == text;
        });
    }
    // Every message the engine saw in request `index`, without the system prompt.
    QStringList requestHistory(std::size_t index) {
        // Requests count from 0 in the order the engine received them, over the whole life of the
        // fixture. An index past the end gives the single line "no request", so the comparison
        // fails with a readable difference instead of reading outside the vector.
        QStringList out;
        const auto requests = backend().requests();
        if (index >= requests.size()) return {"no request"};
        for (const auto& m : requests[index].messages)
            if (m.role != "system") out << QString::fromStdString(m.role + ": " + m.content);
        return out;
    }

    // Shared with the runtime through the options, so a test can set the handler and read the
    // recorded calls after the start-up. It is declared before f and so is destroyed after it.
    std::shared_ptr<testing::FakeDispatcher> dispatcher = std::make_shared<testing::FakeDispatcher>();
    qttest::ChatViewModelFixture f;
};

// QtTest runs the private slots one by one; a slot ending in _data fills the table for the slot it
// is named after, which then runs once for each row. Each test builds its own TurnFixture, so
// queued replies and recorded calls do not carry over.
class ChatViewModelTurnTests : public QObject {
    Q_OBJECT
private slots:
    void guardsKeepTheDraftAndTheImages_data() {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("draft");
        QTest::addColumn<QString>("status");  // empty: unchanged
        // Spaces, a tab and line ends only: the draft is not empty, but nothing is left of it once
        // trimmed.
        QTest::newRow("blank draft") << "ready" << " \n\t \n" << "";
        // The status stays that of the running turn: a send refused for this reason gives no
        // message of its own.
        QTest::newRow("a turn runs") << "generating" << "next question" << "";
        QTest::newRow("no model") << "no model" << "hello" << "Choose a local model first";
        QTest::newRow("model still loading") << "not loaded" << "hello" << "The model is still loading…";
    }

    void guardsKeepTheDraftAndTheImages() {
        QFETCH(QString, situation);
        QFETCH(QString, draft);
        QFETCH(QString, status);
        // "no model" gives (false, true), "not loaded" gives (true, false), and the other two
        // situations give (true, true), a loaded model.
        TurnFixture t(situation != "no model", situation != "not loaded");
        if (situation == "generating") {
            // A blocking reply keeps the first turn running for as long as the checks take, so the
            // second send is sure to meet a turn in progress.
            t.backend().enqueue(ScriptedReply::blocking());
            t.send("first");
            QVERIFY(t.vm().isGenerating());
        }
        // Taken after the first turn has started, so its own message and status belong to the
        // "before" and only the refused send is measured.
        const QString before = t.vm().status();
        const std::size_t messages = t.vm().messages().size();
        t.vm().setSelectedImages({"/pictures/cat.png"});
        t.vm().setDraft(draft);
        t.vm().send();
        QCOMPARE(t.vm().draft(), draft);
        QCOMPARE(t.vm().selectedImages(), QStringList{"/pictures/cat.png"});
        QCOMPARE(t.vm().messages().size(), messages);
        QCOMPARE(t.vm().status(), status.isEmpty() ? before : status);
        if (situation == "generating") {
            // The blocked stream would not finish by itself; the turn is stopped and the stream
            // awaited, so that it has ended before the fixture is destroyed.
            t.vm().stop();
            t.backend().waitUntilHeldStreamsEnd();
        }
    }

    void historyIsTheTranscriptTextAndTheTurnEndsSaved() {
        TurnFixture t;
        t.backend().enqueue(ScriptedReply::text({"Hi", " there."}));
        t.vm().setSelectedImages({"/pictures/cat.png"});
        // White space around the text is dropped and the three spaces inside it are kept, so the
        // message, the history and the title below all read "hello   world".
        t.vm().setDraft(QStringLiteral("  \n hello   world \n"));
        t.vm().send();
        // No event loop has run since send(), so this and the next four checks show what send()
        // does by itself: it empties the composer, marks the turn as running and adds the user's
        // message with its images.
        QCOMPARE(t.vm().draft(), QString());
        QVERIFY(t.vm().selectedImages().isEmpty());
        QVERIFY(t.vm().isGenerating());
        QCOMPARE(t.vm().status(), QStringLiteral("Thinking locally…"));
        QCOMPARE(t.vm().messages().back().imagePaths, std::vector<std::string>{"/pictures/cat.png"});
        const QString chatId = t.vm().selectedChatId();
        QVERIFY(t.waitForSave(chatId, "Hi there."));
        QCOMPARE(texts(t.vm().messages()), (QStringList{"user: hello   world", "assistant: Hi there."}));
        QCOMPARE(t.vm().status(), kLocalStatus);
        QCOMPARE(t.requestHistory(0), QStringList{"user: hello   world"});
        // The image reaches the engine beside the message, while the history line above stays
        // plain text without its path.
        QCOMPARE(t.backend().requests()[0].imagePaths, std::vector<fs::path>{"/pictures/cat.png"});
        QCOMPARE(QString::fromStdString(t.stored(chatId)->title), QStringLiteral("hello   world"));
        QVERIFY(t.vm().chats().size() == 1 && QString::fromStdString(t.vm().chats()[0].id) == chatId);

        // A failed turn's error text is history too, as an assistant message.
        t.backend().enqueue(failingReply("The engine stopped"));
        t.send("second");
        QVERIFY(t.waitForSave(chatId, "The engine stopped"));
        t.backend().enqueue(ScriptedReply::text({"Third answer."}));
        t.runTurn("third");
        // Index 2 is the third request: 0 was the greeting and 1 the turn that failed. The failed
        // turn leaves two lines here, its question and the error shown as its answer.
        QCOMPARE(t.requestHistory(2), (QStringList{"user: hello   world", "assistant: Hi there.", "user: second",
                                                  "assistant: The engine stopped", "user: third"}));
    }

    void reasoningAndFilesBeforeTextGoIntoOneReply() {
        TurnFixture t;
        const fs::path file = t.f.root() / "report.txt";
        std::ofstream(file) << "report";
        // Both calls return the same path, so the file is reported twice within one turn, before
        // any answer text has arrived.
        t.dispatcher->handler = [file](const ToolCall&, int) { return Json{{"path", file.string()}}; };
        // Two calls that both produce the same file, then the answer.
        t.backend().enqueue(ScriptedReply::text({fileCall("read", file.string()) + "\n" + fileCall("read", file.string())}));
        t.backend().enqueue(ScriptedReply::text({"Here ", "it is."}));
        t.runTurn("make the report");
        // The first engine reply held nothing but tool calls and leaves no message of its own. The
        // visible reply comes from the second request, its two pieces joined.
        QCOMPARE(texts(t.vm().messages()), (QStringList{"user: make the report", "assistant: Here it is."}));
        // Two calls gave two activities but one path: a file reported again is not listed twice on
        // the reply.
        QCOMPARE(t.vm().messages().back().filePaths, std::vector<std::string>{file.string()});
        QCOMPARE(t.vm().activities().size(), std::size_t(2));
        const auto saved = t.storedMessages(t.vm().selectedChatId());
        QCOMPARE(saved.back().filePaths, std::vector<std::string>{file.string()});

        // Reasoning first: the reply starts with empty text and the answer follows in it.
        t.vm().setThinkingEnabled(true);
        // Text before the closing tag is reasoning even though no opening tag was sent. The pieces
        // "Weighing it" and " up" join to "Weighing it up", and the tag itself appears in neither
        // part.
        t.backend().enqueue(ScriptedReply::text({"Weighing it", " up</think>", "Yes."}));
        t.backend().enqueue(ScriptedReply::text({"Yes."}));
        t.runTurn("should I?");
        const ChatMessage& reply = t.vm().messages().back();
        QCOMPARE(reply.role, ChatMessage::Role::assistant);
        QCOMPARE(QString::fromStdString(reply.reasoning), QStringLiteral("Weighing it up"));
        // Checking the start alone lets this hold whether or not the second queued reply adds to
        // the text.
        QVERIFY(QString::fromStdString(reply.text).startsWith("Yes."));
        // Two turns of two messages each: the reasoning did not become a message apart from the
        // answer that followed it.
        QCOMPARE(t.vm().messages().size(), std::size_t(4));
    }

    void aTurnWithOnlyStatusAndActivityEventsAddsNoReply() {
        TurnFixture t;
        std::promise<void> release;
        // A shared future can be copied into the handler and waited on more than once, which a
        // plain future does not allow.
        auto released = release.get_future().share();
        t.dispatcher->handler = [released](const ToolCall&, int) {
            released.wait();
            return Json{{"message", "listed"}};
        };
        t.backend().enqueue(ScriptedReply::text({fileCall("list", "/tmp")}));
        t.vm().setSelectedTool(ToolSelection::files);
        t.send("list the folder");
        // The activity shows while the handler is still blocked, so at this point the turn has
        // produced events but no answer text.
        QVERIFY(qttest::ChatViewModelFixture::spinUntil([&] { return t.vm().activities().size() == 1; }));
        // Stopping has to come before the release. If the tool returned first, the turn could go
        // on to ask the engine for an answer, and a reply might then appear.
        t.vm().stop();
        release.set_value();
        // The user's message is saved even though the turn ended without a reply. This wait covers
        // the save; the next one covers the turn's ending.
        QVERIFY(t.waitForStored(t.vm().selectedChatId(), "list the folder"));
        QVERIFY(qttest::ChatViewModelFixture::spinUntil([&] { return t.vm().status() == kLocalStatus; }));
        QCOMPARE(texts(t.vm().messages()), QStringList{"user: list the folder"});
        QCOMPARE(texts(t.storedMessages(t.vm().selectedChatId())), QStringList{"user: list the folder"});
        QCOMPARE(t.vm().activities().size(), std::size_t(1));  // the work log stays
    }

    void approvalSendsTheEditedFieldsOrNone_data() {
        QTest::addColumn<bool>("approve");
        QTest::newRow("approved as edited") << true;
        QTest::newRow("cancelled") << false;
    }

    void approvalSendsTheEditedFieldsOrNone() {
        QFETCH(bool, approve);
        TurnFixture t;
        // A delete waits for the user's approval, so the turn pauses after this reply. The next
        // queued reply is there for a request made once the action has been settled.
        t.backend().enqueue(ScriptedReply::text({fileCall("delete", "/tmp/old.txt")}));
        t.backend().enqueue(ScriptedReply::text({"Handled."}));
        t.vm().setSelectedTool(ToolSelection::files);
        t.send("delete it");
        QVERIFY(qttest::ChatViewModelFixture::spinUntil([&] { return t.vm().pendingActionApproval().has_value(); }));
        QCOMPARE(t.vm().pendingActionFields().at("path"), std::string("/tmp/old.txt"));
        QVERIFY(t.vm().status().startsWith("Review required") || t.vm().status().startsWith("Waiting"));
        // Replaces the fields as an edit on the card would. The new path differs from the model's,
        // so the dispatcher's record shows which of the two was used.
        t.vm().setPendingActionFieldsValue({{"path", "/tmp/edited.txt"}});
        t.vm().answerActionApproval(approve);
        // The card, its fields and the status change inside answerActionApproval() itself, before
        // the turn goes on.
        QVERIFY(!t.vm().pendingActionApproval());
        QVERIFY(t.vm().pendingActionFields().empty());
        QCOMPARE(t.vm().status(), approve ? QStringLiteral("Running approved action…") : QStringLiteral("Action canceled"));
        QVERIFY(t.waitUntilIdle());
        QVERIFY(qttest::ChatViewModelFixture::spinUntil([&] { return t.vm().status() == kLocalStatus; }));
        if (approve) {
            QCOMPARE(t.dispatcher->calls().size(), std::size_t(1));
            // The action runs with the edited path, not with the /tmp/old.txt the model asked for.
            // A cancelled action does not reach the dispatcher at all.
            QCOMPARE(t.dispatcher->calls()[0].arguments()["path"], Json("/tmp/edited.txt"));
        } else {
            QVERIFY(t.dispatcher->calls().empty());
        }
        t.vm().answerActionApproval(true);  // nothing pending: nothing happens
        QCOMPARE(t.vm().status(), kLocalStatus);
    }

    // A waiting action's card and the work log are read again when the interface language
    // changes while they show: their titles follow it (the chat's messages stay as written).
    void aWaitingActionFollowsTheInterfaceLanguage() {
        TurnFixture t;
        const EnglishAfter english{t.vm()};
        t.dispatcher->handler = [](const ToolCall&, int) { return Json{{"message", "listed"}}; };
        // The list call runs without asking and leaves a row in the work log; the delete that
        // follows waits for approval. With both, a card and a log are on show when the language
        // changes.
        t.backend().enqueue(ScriptedReply::text({fileCall("list", "/tmp")}));
        t.backend().enqueue(ScriptedReply::text({fileCall("delete", "/tmp/old.txt")}));
        t.backend().enqueue(ScriptedReply::text({"Handled."}));
        t.vm().setSelectedTool(ToolSelection::files);
        t.send("delete it");
        QVERIFY(qttest::ChatViewModelFixture::spinUntil([&] { return t.vm().pendingActionApproval().has_value(); }));
        // Reads the title from the map handed to the interface, not from the action itself,
        // because only the map is translated. Being a function, it gives the title as it stands at
        // each call.
        const auto cardTitle = [&] { return t.vm().pendingActionApprovalValue().toMap().value("title").toString(); };
        RecordListModel* log = t.vm().activitiesModel();
        QVERIFY(log->count() > 0);
        const auto logTitles = [&] {
            QStringList titles;
            for (int row = 0; row < log->count(); ++row) titles << log->get(row).value("title").toString();
            return titles;
        };
        const QString englishCard = cardTitle();
        const QStringList englishLog = logTitles();
        // Both spies start after the turn has come to rest at its approval, so what they count
        // comes from the language change.
        QSignalSpy cardShown(&t.vm(), &ChatViewModel::pendingActionApprovalChanged);
        QSignalSpy logShown(log, &QAbstractItemModel::dataChanged);

        t.vm().setLanguageRawValue(QStringLiteral("ru"));
        QCOMPARE(cardShown.count(), 1);
        QVERIFY(logShown.count() > 0);
        // The expected title is made from the stored one with the interface's own translation
        // function, so the test does not depend on the wording. The check after it is needed
        // because a title left in English on both sides would pass this one.
        QCOMPARE(cardTitle(), QString::fromStdString(shownActionTitle(t.vm().pendingActionApproval()->title)));
        QVERIFY(cardTitle() != englishCard);
        QCOMPARE(logTitles().size(), englishLog.size());
        for (int row = 0; row < englishLog.size(); ++row)
            QCOMPARE(logTitles().at(row), QString::fromStdString(shownRuntimeText(t.vm().activities().at(row).title)));
        QVERIFY(logTitles() != englishLog);

        // Going back gives exactly the first titles, which shows that the translations are made
        // when read and do not overwrite the stored ones.
        t.vm().setLanguageRawValue(QStringLiteral("en"));
        QCOMPARE(cardTitle(), englishCard);
        QCOMPARE(logTitles(), englishLog);
        // The turn is still waiting for this answer; it is given so that the turn can end before
        // the fixture is destroyed.
        t.vm().answerActionApproval(false);
        QVERIFY(t.waitUntilIdle());
    }

    // The model service's statuses (their English ends in three dots) show in the interface
    // language, with the image count kept.
    void theModelsStatusesSpeakTheInterfaceLanguage() {
        TurnFixture t;
        const EnglishAfter english{t.vm()};
        t.vm().setLanguageRawValue(QStringLiteral("ru"));
        QStringList statuses;
        connect(&t.vm(), &ChatViewModel::statusChanged, this, [&] { statuses << t.vm().status(); });
        t.backend().enqueue(ScriptedReply::text({"Hi"}));
        t.vm().setSelectedImages({"/pictures/cat.png"});
        t.send("look");
        QVERIFY(t.waitUntilIdle());
        // The 1 is the number of selected images, carried over into the translated sentence, and
        // the three dots have become a single ellipsis character. On a failure the message lists
        // the statuses seen.
        QVERIFY2(statuses.contains(QStringLiteral("Анализ выбранного изображения (1)\u2026")), qPrintable(statuses.join(" | ")));
        for (const QString& status : statuses) QVERIFY2(!status.contains(QStringLiteral("Analyzing")), qPrintable(status));
    }

    void folderPermissionAnswersAndTheFolderError_data() {
        QTest::addColumn<bool>("allow");
        QTest::addColumn<bool>("failsAgain");
        QTest::addColumn<QString>("answerStatus");
        QTest::addColumn<QString>("finalStatus");
        QTest::newRow("allowed") << true << false << "Continuing with folder access…" << kLocalStatus;
        QTest::newRow("denied") << false << false << "Folder access denied" << kLocalStatus;
        QTest::newRow("allowed, refused again") << true << true << "Continuing with folder access…"
                                                << "Folder permission needed";
    }

    void folderPermissionAnswersAndTheFolderError() {
        QFETCH(bool, allow);
        QFETCH(bool, failsAgain);
        QFETCH(QString, answerStatus);
        QFETCH(QString, finalStatus);
        TurnFixture t;
        const fs::path folder = t.f.root() / "outside";
        fs::create_directories(folder);
        // The index is the number of the dispatcher's call, from 0. In the "allowed" row call 0 is
        // refused and call 1 succeeds; with failsAgain the call made after the permission is
        // refused too.
        t.dispatcher->handler = [folder, failsAgain](const ToolCall&, int index) -> Json {
            if (index == 0 || failsAgain) throw files::FileAccessNotGrantedError(folder.string());
            return Json{{"message", "Wrote the file"}};
        };
        t.backend().enqueue(ScriptedReply::text({fileCall("write", (folder / "a.txt").string())}));
        t.backend().enqueue(ScriptedReply::text({"Written."}));
        t.vm().setSelectedTool(ToolSelection::files);
        t.send("write it");
        QVERIFY(qttest::ChatViewModelFixture::spinUntil([&] { return t.vm().pendingPermission().has_value(); }));
        // The folder to ask about is the one carried by the error the dispatcher threw, not the
        // path of the file in the call.
        QCOMPARE(t.vm().pendingPermission()->folder, folder.string());
        QCOMPARE(t.vm().status(), QStringLiteral("Folder permission needed"));
        t.vm().answerPermission(allow);
        QVERIFY(!t.vm().pendingPermission());
        // Checked before the event loop runs again. It also gives the wait below its meaning in
        // the "refused again" row, where the final status reads the same as the one shown before
        // the answer.
        QCOMPARE(t.vm().status(), answerStatus);
        QVERIFY(t.waitUntilIdle());
        QVERIFY(qttest::ChatViewModelFixture::spinUntil([&] { return t.vm().status() == finalStatus; }));
        // A second refusal after the permission was given ends the turn with an error instead of
        // asking again.
        if (failsAgain) {
            // The error is the reply, and the failed turn is saved with it.
            const QString error = QString::fromStdString(t.vm().messages().back().text);
            QVERIFY2(error.contains("has not been granted"), qPrintable(error));
            QVERIFY(t.waitForSave(t.vm().selectedChatId(), error));
            QCOMPARE(t.vm().status(), finalStatus);
        }
    }

    void stopKeepsThePartialReplyAndSavesIt() {
        TurnFixture t;
        ScriptedReply held = ScriptedReply::bare({"Par", "tial"});
        // The stream delivers both pieces and then stays open, so the turn is still running when
        // it is stopped.
        held.hold = true;
        t.backend().enqueue(held);
        t.send("tell me a story");
        // Both pieces must have arrived before the stop; otherwise the text that is kept could be
        // shorter than "Partial".
        QVERIFY(t.waitForReply("Partial"));
        const QString chatId = t.vm().selectedChatId();
        t.vm().stop();
        // stop() ends the turn for the interface at once and shows "Stopped". The runtime's own
        // ending comes later, saves the chat and puts the resting status back, which the waits
        // below follow in that order.
        QVERIFY(!t.vm().isGenerating());
        QCOMPARE(t.vm().status(), QStringLiteral("Stopped"));
        t.backend().waitUntilHeldStreamsEnd();  // the runtime's turn was cancelled
        QVERIFY(t.waitForSave(chatId, "Partial"));
        QVERIFY(qttest::ChatViewModelFixture::spinUntil([&] { return t.vm().status() == kLocalStatus; }));
        QCOMPARE(texts(t.vm().messages()), (QStringList{"user: tell me a story", "assistant: Partial"}));
        t.vm().stop();  // nothing runs: nothing happens
        QCOMPARE(t.vm().status(), kLocalStatus);
    }

    void stopClearsAPendingApproval() {
        TurnFixture t;
        t.backend().enqueue(ScriptedReply::text({fileCall("delete", "/tmp/old.txt")}));
        t.vm().setSelectedTool(ToolSelection::files);
        t.send("delete it");
        QVERIFY(qttest::ChatViewModelFixture::spinUntil([&] { return t.vm().pendingActionApproval().has_value(); }));
        t.vm().stop();
        QVERIFY(!t.vm().pendingActionApproval());
        QVERIFY(t.vm().pendingActionFields().empty());
        // An empty card shows only that the view model let go. The wait count shows that the
        // runtime no longer holds a turn open for an answer.
        QVERIFY(qttest::ChatViewModelFixture::spinUntil(
            [&] { return t.runtime().pendingWaitCount().get() == 0 && t.vm().status() == kLocalStatus; }));
        QVERIFY(t.dispatcher->calls().empty());
    }

    // The reply a failed turn shows, and the status, in the interface language: the
    // engine's own sentences are translated with their values (a folder, a size) kept.
    void errorTextsShownToTheUser_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("shown");
        const QString en = QStringLiteral("en"), ru = QStringLiteral("ru"), uz = QStringLiteral("uz");
        // Shared by the next three rows. Their errors carry the recognised phrase in unusual
        // capitals and inside a longer sentence, so the match has to ignore case and position.
        const QString unsafe = QStringLiteral(
            "I understood the request, but I couldn't safely prepare the action. Nothing was changed. Please try again "
            "with the file type and content details.");
        QTest::newRow("tool action json") << en << "The model wrote TOOL ACTION JSON that was cut off" << unsafe;
        QTest::newRow("tool that is not enabled") << en << "It asked for a Tool That Is Not Enabled here" << unsafe;
        QTest::newRow("strictly valid json") << en << "The reply was not Strictly Valid JSON" << unsafe;
        // This row and the next replace the whole technical message with a plain sentence; nothing
        // of the error's own wording is shown.
        QTest::newRow("privileged command")
            << en << "Terminal action failed: that privileged or system-destructive command is blocked"
            << "The command was not run: commands that need administrator rights or could damage the system are "
               "blocked. Nothing was changed.";
        QTest::newRow("command that writes")
            << en
            << "Terminal action failed: this command may change files. Declare every intended output in "
               "'writable_paths' so Zorvy AI can save a durable pre-command backup first."
            << "The command was not run because it could change files that Zorvy AI could not back up first. Nothing "
               "was changed.";
        // An error that is not recognised is shown as it came, capitals included, and the next row
        // shows that this holds in another language too.
        QTest::newRow("other") << en << "The Engine Stopped" << "The Engine Stopped";
        QTest::newRow("other in ru") << ru << "The Engine Stopped" << "The Engine Stopped";
        // The folder has a space and Cyrillic letters, so the value must be taken over whole, not
        // cut at the first space.
        QTest::newRow("no weights in ru, the folder kept")
            << ru << "No GGUF weights found in /home/ada/Модели/qwen 3.5" << "В папке /home/ada/Модели/qwen 3.5 не найдены веса GGUF";
        QTest::newRow("weights unreadable in uz, the file kept")
            << uz << "The model weights could not be loaded from /m/q.gguf"
            << QStringLiteral("Model og\u2018irliklarini /m/q.gguf dan yuklab bo\u2018lmadi");
        QTest::newRow("too little memory in ru")
            << ru << "Not enough free memory to load the local model safely"
            << "Недостаточно свободной памяти, чтобы безопасно загрузить локальную модель";
        QTest::newRow("prompt too large in ru, the size kept")
            << ru << "The newest message is too large for the 8K context window"
            << "Последнее сообщение слишком велико для контекстного окна 8K";
        QTest::newRow("decode failure in uz, the code kept")
            << uz << "llama.cpp could not decode (-3)" << QStringLiteral("llama.cpp dekodlay olmadi (-3)");
    }

    void errorTextsShownToTheUser() {
        QFETCH(QString, language);
        QFETCH(QString, error);
        QFETCH(QString, shown);
        TurnFixture t;
        const EnglishAfter english{t.vm()};
        // Set before the turn starts, because the failure is put into the interface language when
        // it becomes the reply.
        t.vm().setLanguageRawValue(language);
        t.backend().enqueue(failingReply(error.toStdString()));
        t.send("do it");
        // Waits for the shown text, not for the engine's: the sentence the user reads is the one
        // stored with the chat.
        QVERIFY(t.waitForSave(t.vm().selectedChatId(), shown));
        const QString unavailable = language == QStringLiteral("ru")   ? QStringLiteral("Модель недоступна")
                                    : language == QStringLiteral("uz") ? QStringLiteral("Model mavjud emas")
                                                                       : QStringLiteral("Model unavailable");
        QCOMPARE(t.vm().status(), unavailable);
        QCOMPARE(texts(t.vm().messages()), (QStringList{"user: do it", "assistant: " + shown}));
    }

    void titlesAreTheFirst80GraphemesOrNewChat() {
        TurnFixture t;
        // 100 user-perceived characters, each an "e" with a combining acute accent.
        QString long100;
        for (int i = 0; i < 100; ++i) long100 += QStringLiteral("e\u0301");
        // No reply is queued here, since only the title made from the user's message matters.
        t.runTurn(long100);
        // Each of these characters takes two UTF-16 units, so 80 characters are 160 units. A cut
        // made at 80 units would keep only 40 of them.
        QCOMPARE(QString::fromStdString(t.stored(t.vm().selectedChatId())->title), long100.left(160));

        // A stored chat whose first user message is blank is titled "New chat".
        const std::string blankFirst = chatMessagesJSON({ChatMessage{"6F1E3A52-0000-4000-8000-000000000001",
                                                                     ChatMessage::Role::user, "   ", "",
                                                                     std::chrono::system_clock::now() - std::chrono::hours(1),
                                                                     {}, {}}});
        // The chat is stored under the title "old", so the check below can tell a title worked out
        // again by the turn's save from one left alone.
        const ChatRecord record = t.runtime().saveChat("6F1E3A52-0000-4000-8000-0000000000AA", "old", blankFirst, "").get();
        t.vm().selectChat(record);
        // The title comes from the chat's first user message, which is blank, and not from this
        // later one with text in it.
        t.runTurn("a real question");
        QCOMPARE(t.stored(QString::fromStdString(record.id))->title, std::string("New chat"));
    }

    // A turn's save passes its own messages only: the earlier ones stay in the store as they
    // were stored, keys this version does not know included (a save of the whole transcript
    // wrote each earlier message again in its shown form).
    void aTurnSavesOnlyItsOwnMessages() {
        TurnFixture t;
        Json earlier = ChatMessage{"6F1E3A52-0000-4000-8000-000000000002", ChatMessage::Role::user, "earlier", "",
                                   std::chrono::system_clock::now() - std::chrono::hours(1), {}, {}}
                           .storedValue();
        // ChatMessage has no such key, so it would be lost if the message were read and written
        // out again. Finding it after two turns proves that the stored message was left alone.
        earlier["note"] = "kept";
        const std::string chatId = "6F1E3A52-0000-4000-8000-0000000000AB";
        const ChatRecord record =
            t.runtime().saveChat(chatId, "Earlier", JSONText::encode(std::vector<Json>{earlier}), "").get();
        t.vm().selectChat(record);
        const QString id = QString::fromStdString(chatId);
        t.backend().enqueue(ScriptedReply::text({"First answer."}));
        t.runTurn("one more");
        t.backend().enqueue(ScriptedReply::text({"Second answer."}));
        t.runTurn("and another");
        // runTurn() waits for the user's message only, so the answer is awaited separately before
        // the messages are counted.
        QVERIFY(t.waitForStored(id, "Second answer."));
        const auto stored = t.stored(id)->messages();
        // One earlier message and two for each of the two turns: 1 + 2 × 2 = 5. A turn that saved
        // the earlier messages again as new ones would give more.
        QCOMPARE(stored.size(), std::size_t(5));
        QCOMPARE(stored.front().value("note", ""), std::string("kept"));
        QCOMPARE(texts(t.storedMessages(id)), (QStringList{"user: earlier", "user: one more", "assistant: First answer.",
                                                            "user: and another", "assistant: Second answer."}));
    }

    void aTurnsSaveMovesOnlyItsChatInTheList_data() {
        QTest::addColumn<QString>("chat");    // the chat the turn is in ("": a new one)
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("shown");  // the sidebar after the turn, "section:title"
        // The chat of the turn moves to the top and into today's section; the other two keep their
        // order, the later change first. Rows with a search have a single "results" section
        // instead.
        QTest::newRow("an older chat") << "Beta plan" << "again" << ""
                                       << QStringList{"today:Beta plan", "recents:Gamma list", "recents:Alpha notes"};
        QTest::newRow("an older chat the search finds") << "Beta plan" << "again" << "PLAN"
                                                        << QStringList{"results:Beta plan"};
        // The chat that changes is the one the search leaves out, so the visible list has to stay
        // as it was.
        QTest::newRow("an older chat the search hides") << "Beta plan" << "again" << "notes"
                                                        << QStringList{"results:Alpha notes"};
        QTest::newRow("the oldest chat") << "Alpha notes" << "again" << ""
                                         << QStringList{"today:Alpha notes", "recents:Gamma list", "recents:Beta plan"};
        QTest::newRow("a new chat") << "" << "Delta plan" << ""
                                    << QStringList{"today:Delta plan", "recents:Gamma list", "recents:Beta plan",
                                                   "recents:Alpha notes"};
        QTest::newRow("a new chat the search finds") << "" << "Delta plan" << "plan"
                                                     << QStringList{"results:Delta plan", "results:Beta plan"};
    }

    // A turn's save puts its chat where the store lists it (the latest change first) and
    // changes no other chat's row: the sidebar follows with that one row, never laying all
    // its rows out again, and its search still applies.
    void aTurnsSaveMovesOnlyItsChatInTheList() {
        QFETCH(QString, chat);
        QFETCH(QString, message);
        QFETCH(QString, search);
        QFETCH(QStringList, shown);
        TurnFixture t;
        ContentViewState state;
        state.setViewModel(&t.vm());
        // Three chats changed one, two and three days ago; each titled by its first message.
        const auto now = std::chrono::system_clock::now();
        std::map<QString, std::string> ids;
        // The first element names the pair type and the braces after it follow that type. The days
        // give times 72, 48 and 24 hours back, so the list starts in the order Gamma, Beta, Alpha.
        for (const auto& [title, daysAgo] : {std::pair{"Alpha notes", 3}, {"Beta plan", 2}, {"Gamma list", 1}}) {
            const Instant at = now - std::chrono::hours(24 * daysAgo);
            const std::vector<ChatMessage> messages{
                {text::uppercased(makeUuid()), ChatMessage::Role::user, title, "", at, {}, {}},
                {text::uppercased(makeUuid()), ChatMessage::Role::assistant, "Noted.", "", at, {}, {}}};
            ids[title] = text::uppercased(makeUuid());
            t.runtime().saveChat(ids[title], title, chatMessagesJSON(messages), "").get();
            // saveChat() takes no date, so the time of the change is written straight into the
            // table. Without this the three chats would all count as changed just now.
            SQLiteDatabase(t.f.databasePath().string())
                .execute("UPDATE chats SET updated_at = ? WHERE id = ?", {AgentDate::isoString(at), ids[title]});
        }
        // A chat deleted through the view model, which reads the list again.
        const ChatRecord scratch = t.runtime().saveChat(text::uppercased(makeUuid()), "Scratch", "[]", "").get();
        t.vm().deleteChat(scratch);
        // The chats were saved through the runtime, behind the view model's back. A count of three
        // shows that its list has been read again and that the scratch chat is gone.
        QVERIFY(qttest::ChatViewModelFixture::spinUntil([&] { return t.vm().chats().size() == 3; }));
        if (!chat.isEmpty()) {
            t.vm().selectChat(QString::fromStdString(ids[chat]));
            // Opening a chat by its id loads the messages later, so the turn waits for the two
            // stored ones before it starts.
            QVERIFY(qttest::ChatViewModelFixture::spinUntil([&] { return t.vm().messages().size() == 2; }));
        }
        // Set before the recorder and the spies are connected, so the rows that the search itself
        // moves are not counted against the turn.
        state.setSearch(search);

        const QAbstractItemModel& sidebar = *state.sidebarChats();
        // Roles are looked up by name, as a view would use them, so the test does not depend on
        // their numbers.
        const int titleRole = sidebar.roleNames().key("title");
        const int sectionRole = sidebar.roleNames().key("section");
        // Titles are copied while the signal is being handled, because a row number could stand
        // for another chat once rows have moved.
        QStringList changedRows;  // the titles of rows reported changed, as they were reported
        const auto changed =
            connect(&sidebar, &QAbstractItemModel::dataChanged, [&](const QModelIndex& from, const QModelIndex& to) {
                for (int row = from.row(); row <= to.row(); ++row)
                    changedRows << sidebar.index(row, 0).data(titleRole).toString();
            });
        QSignalSpy layouts(&sidebar, &QAbstractItemModel::layoutChanged);
        QSignalSpy resets(&sidebar, &QAbstractItemModel::modelReset);
        t.backend().enqueue(ScriptedReply::text({"Answer."}));
        t.runTurn(message);
        // A new chat is titled by its first message, so in those rows the expected title is the
        // message itself.
        const QString saved = chat.isEmpty() ? message : chat;
        // The turn can be over before the list has followed its save, so the test waits until the
        // saved chat leads the list.
        QVERIFY(qttest::ChatViewModelFixture::spinUntil([&] {
            return !t.vm().chats().empty() && QString::fromStdString(t.vm().chats().front().title) == saved;
        }));
        disconnect(changed);

        QStringList rows;
        for (int row = 0; row < sidebar.rowCount(); ++row) {
            const QModelIndex at = sidebar.index(row, 0);
            rows << at.data(sectionRole).toString() + ":" + at.data(titleRole).toString();
        }
        QCOMPARE(rows, shown);
        QCOMPARE(layouts.count(), 0);
        QCOMPARE(resets.count(), 0);
        // No row but that of the turn's chat may be reported as changed. An empty record passes
        // too, as when the search hides that chat.
        for (const QString& title : changedRows) QCOMPARE(title, saved);
        // The same list, in the same order, as the store gives when asked again.
        QCOMPARE(t.vm().chats(), t.runtime().chats().get());
    }

    void aStoppedTurnEndingLateLeavesTheNewerTurnAlone() {
        TurnFixture t;
        ScriptedReply held = ScriptedReply::bare({"first answer."});
        held.hold = true;
        t.backend().enqueue(held);
        // The second turn gets a stream that gives no text and does not end, so it is still
        // running whenever the first turn's ending arrives.
        t.backend().enqueue(ScriptedReply::blocking());
        t.send("one");
        QVERIFY(t.waitForReply("first answer."));
        const QString chatId = t.vm().selectedChatId();
        t.vm().stop();
        // Nothing spins the event loop between stop() and this send, so the first turn's ending is
        // still to come while the second is already the current one.
        t.send("two");  // before the stopped turn's ending has run
        QVERIFY(t.vm().isGenerating());
        // The first answer in the store shows that the stopped turn's save went through beside the
        // newer turn. The pause below leaves room for anything that might follow it.
        QVERIFY(t.waitForStored(chatId, "first answer."));
        QTest::qWait(50);  // a pause, not a wait: the check after it is that nothing (more) happens
        QVERIFY(t.vm().isGenerating());
        QVERIFY(t.vm().status() != kLocalStatus);
        // Stop still reaches the newer turn.
        t.backend().waitForRequests(2);
        // The second request has reached the engine by now, so this stop cancels a stream that is
        // really open and not a turn still being prepared.
        t.vm().stop();
        t.backend().waitUntilHeldStreamsEnd();
        QVERIFY(t.waitForSave(chatId, "two"));
        QVERIFY(qttest::ChatViewModelFixture::spinUntil([&] { return t.vm().status() == kLocalStatus; }));
        QVERIFY(!t.vm().isGenerating());
        // The second turn had no text when it was stopped, so it adds its question and no empty
        // answer. The first turn's late save has not displaced it.
        QCOMPARE(texts(t.storedMessages(chatId)),
                 (QStringList{"user: one", "assistant: first answer.", "user: two"}));
    }

    void leavingTheChatDuringATurnSavesItUnderItsOwnId_data() {
        QTest::addColumn<bool>("openAnother");
        QTest::newRow("new chat") << false;
        QTest::newRow("another chat opened") << true;
    }

    void leavingTheChatDuringATurnSavesItUnderItsOwnId() {
        QFETCH(bool, openAnother);
        TurnFixture t;
        t.backend().enqueue(ScriptedReply::text({"Other answer."}));
        // A finished chat is stored first, so there is one to open in the second row and one whose
        // contents must stay untouched in both.
        t.runTurn("other chat");
        const QString otherId = t.vm().selectedChatId();
        t.vm().newChat();
        ScriptedReply held = ScriptedReply::bare({"Partial reply"});
        held.hold = true;
        t.backend().enqueue(held);
        t.send("my question");
        QVERIFY(t.waitForReply("Partial reply"));
        // Kept before leaving, because selectedChatId() belongs to the other chat, or to a new
        // one, right afterwards.
        const QString turnChat = t.vm().selectedChatId();
        if (openAnother) {
            t.vm().selectChat(otherId);
            QCOMPARE(t.vm().selectedChatId(), otherId);
        } else {
            t.vm().newChat();
        }
        // The held stream does not close by itself, so this save also shows that leaving a chat
        // ends its turn, and that the text received so far is kept.
        QVERIFY(t.waitForSave(turnChat, "Partial reply"));
        QCOMPARE(texts(t.storedMessages(turnChat)), (QStringList{"user: my question", "assistant: Partial reply"}));
        QCOMPARE(texts(t.storedMessages(otherId)), (QStringList{"user: other chat", "assistant: Other answer."}));
        // The late ending writes to the store only: the chat now on screen does not receive the
        // partial reply.
        QCOMPARE(texts(t.vm().messages()),
                 openAnother ? (QStringList{"user: other chat", "assistant: Other answer."}) : QStringList{});
        QVERIFY(qttest::ChatViewModelFixture::spinUntil([&] { return t.vm().chats().size() == 2; }));
    }

    void aChatClearedOrDeletedDuringItsTurnStaysSo_data() {
        QTest::addColumn<bool>("deleted");
        QTest::newRow("cleared") << false;
        QTest::newRow("deleted") << true;
    }

    // A chat answered but not saved is told in the main window, not only in the status.
    void aChatAnsweredButNotSavedIsToldInTheWindow() {
        TurnFixture t;
        t.backend().enqueue(ScriptedReply::text({"First."}));
        t.runTurn("first");
        {
            // A second connection to the same database file removes the table, so the next save
            // must fail. The inner block closes the connection before the turn starts.
            SQLiteDatabase db(t.f.databasePath().string());
            db.execute("DROP TABLE chats");
        }
        t.backend().enqueue(ScriptedReply::text({"Second."}));
        // Uses send() and not runTurn(), which would wait for a stored message that cannot arrive.
        // The reply on screen is awaited instead.
        t.send("second");
        QVERIFY(t.waitForReply("Second."));
        // Only the fixed start of the sentence is looked for, since the database's own error text
        // follows it.
        QVERIFY2(qttest::ChatViewModelFixture::spinUntil([&] {
                     return t.vm().notice().contains(QStringLiteral("Chat was answered but could not be saved: "));
                 }),
                 qPrintable(t.vm().notice()));
        t.vm().dismissNotice();
        QVERIFY(t.vm().notice().isEmpty());
    }

    void aChatClearedOrDeletedDuringItsTurnStaysSo() {
        QFETCH(bool, deleted);
        TurnFixture t;
        t.backend().enqueue(ScriptedReply::text({"First."}));
        t.runTurn("first");
        const QString chatId = t.vm().selectedChatId();
        ScriptedReply held = ScriptedReply::bare({"Second partial"});
        held.hold = true;
        t.backend().enqueue(held);
        t.send("second");
        // The first turn is stored and the second is under way with text on screen, so there is
        // both a saved chat to empty and a late save that could bring it back.
        QVERIFY(t.waitForReply("Second partial"));
        if (deleted) {
            t.vm().deleteChat(chatId);
        } else {
            t.vm().clearChat(chatId);
        }
        // The stopped turn's ending ("Local · …") and, for a clearing, the list's own status.
        const QString finalStatus = deleted ? kLocalStatus : QStringLiteral("Chat cleared");
        QVERIFY(qttest::ChatViewModelFixture::spinUntil([&] { return t.vm().status() == finalStatus; }));
        QTest::qWait(100);  // a pause, not a wait: the check after it is that nothing (more) happens
        const auto record = t.stored(chatId);
        QVERIFY(record);
        // Both actions leave a record with no messages. A deletion is told by its mark, while a
        // cleared chat stays in use and goes back to the default title.
        QCOMPARE(record->isDeleted, deleted);
        QVERIFY(record->messages().empty());
        if (!deleted) QCOMPARE(record->title, std::string("New chat"));
        QCOMPARE(t.vm().status(), finalStatus);  // no "could not be saved"
    }

    void clearingAllChatsDuringAFirstTurnSavesNothing() {
        TurnFixture t;
        ScriptedReply held = ScriptedReply::bare({"First partial"});
        held.hold = true;
        t.backend().enqueue(held);
        // This is the chat's first turn and it has not ended, so the chat has not been saved yet
        // and a late save would be the first to create it.
        t.send("first question");
        QVERIFY(t.waitForReply("First partial"));
        const QString chatId = t.vm().selectedChatId();
        t.vm().clearAllChats();
        QVERIFY(qttest::ChatViewModelFixture::spinUntil([&] { return !t.vm().isGenerating(); }));
        QTest::qWait(150);  // a pause, not a wait: the check after it is that nothing (more) happens
        // There is no record at all here, not even one marked as deleted: the stopped turn did not
        // store its question or its partial reply.
        QVERIFY(!t.stored(chatId));
        QVERIFY(t.vm().chats().empty());
        QVERIFY(t.vm().messages().empty());
    }
};

}  // namespace
}  // namespace zorvy

// Runs the tests under a QCoreApplication, which needs no display. The moc output is included
// below because the class with Q_OBJECT is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(zorvy::ChatViewModelTurnTests)
#include "ChatViewModelTurnTests.moc"
