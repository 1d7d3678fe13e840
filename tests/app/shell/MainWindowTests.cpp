// The main window's content over the real chat view model and runtime (temporary data
// home): the gate and its neutral start, the sidebar's width rule, the chat dialogs, the
// chat search and history groups, the model picker's labels, the starters, automatic
// scrolling and the composer.
#include "app/controls/Theme.h"
#include "app/controls/WindowActions.h"
#include "app/shell/AppTranslator.h"
#include "app/viewmodel/ChatViewModel.h"
#include "app/viewmodel/ContentViewState.h"
#include "interface/AppAppearance.h"
#include "interface/AppLanguage.h"
#include "runtime/NativeAgentRuntime.h"
#include "common/AgentDate.h"
#include "model/testing/ScriptedGenerationBackend.h"

#include "ChatViewModelFixture.h"
#include "QtTestSupport.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QtTest>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>

namespace zorvy {

using qttest::ChatViewModelFixture;
using namespace std::chrono_literals;

namespace {

LocalAccount signedInAccount() {
    LocalAccount account;
    account.id = 7;
    account.email = "ada@example.com";
    account.firstName = "Ada";
    return account;
}

LocalModel modelNamed(const std::string& name) {
    return LocalModel("/models/" + name, name, "/models/" + name, "llama", 1000, "local");
}

ChatRecord chat(const std::string& id, const std::string& title, const std::string& createdAt,
                const std::string& updatedAt) {
    ChatRecord record;
    record.id = id;
    record.title = title;
    record.createdAt = createdAt;
    record.updatedAt = updatedAt;
    return record;
}

ChatMessage message(const std::string& id, ChatMessage::Role role, const std::string& text) {
    ChatMessage m;
    m.id = id;
    m.role = role;
    m.text = text;
    return m;
}

}  // namespace

class MainWindowTests : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        qputenv("QT_QUICK_CONTROLS_STYLE", "Basic");
        Theme::setShared(&theme_);
        WindowActions::setShared(&actions_);
    }
    void cleanupTestCase() {
        Theme::setShared(nullptr);
        WindowActions::setShared(nullptr);
    }
    void cleanup() {
        view_.reset();
        fixture_.reset();
    }

    void gateShowsANeutralStartThenFollowsTheAccountAndModels() {
        start(1080, 740, /*waitForAccount=*/false);
        // The first account refresh has not ended: no sign-in form, no controls.
        QCOMPARE(screen(), QStringLiteral("neutral"));
        QVERIFY(item("neutralStart"));
        QVERIFY(!item("loginView"));
        QVERIFY(fixture_->waitForStartUp());
        ZORVY_TRY_COMPARE(screen(), QStringLiteral("signIn"));  // the placeholder account is signed out
        QVERIFY(item("loginView"));

        auto& vm = fixture_->vm();
        vm.setAccount(signedInAccount());
        QCOMPARE(screen(), QStringLiteral("onboarding"));
        QVERIFY(item("modelOnboardingView"));
        vm.isSettingsPresented();
        vm.setIsSettingsPresented(true);  // the sheet needs only the sign-in
        ZORVY_TRY_VERIFY(settingsSheetVisible());

        vm.setModels({modelNamed("lark")});
        QCOMPARE(screen(), QStringLiteral("shell"));
        QVERIFY(item("shell"));
        // Onboarding and the shell cross-fade (0.25 s).
        QVERIFY(item("modelOnboardingView"));
        QVERIFY(item("shellLayer")->opacity() < 1.0);
        ZORVY_TRY_VERIFY(!item("modelOnboardingView"));
        ZORVY_TRY_COMPARE(item("shellLayer")->opacity(), 1.0);
        auto* overlay = item("loadingOverlay");
        QVERIFY(overlay && overlay->property("active").toBool());  // the model is not ready
        QVERIFY(item("modelLoadingView"));

        // Signing out returns to the sign-in view and closes the settings sheet.
        LocalAccount placeholder;
        placeholder.email = NativeAgentRuntime::placeholderEmail;
        vm.setAccount(placeholder);
        QCOMPARE(screen(), QStringLiteral("signIn"));
        QVERIFY(!vm.isSettingsPresented());
        ZORVY_TRY_VERIFY(!settingsSheetVisible());
        vm.setIsSettingsPresented(true);  // signed out: no sheet
        QTest::qWait(50);  // a pause, not a wait: the check after it is that nothing (more) happens
        QVERIFY(!settingsSheetVisible());
    }

    void languageAndAppearanceRedrawTheWindowAndTheSettingsSheetAtOnce() {
        start(1080, 740);
        signInWithModel();
        auto& vm = fixture_->vm();
        // As the program does: one translator for the engine both windows come from.
        AppTranslator translator;
        translator.install(view_->engine());
        QObject::connect(&vm, &ChatViewModel::languageChanged, &translator, &AppTranslator::languageChanged);
        vm.setLanguage(AppLanguage(AppLanguage::english));
        vm.setAppearance(AppAppearance(AppAppearance::light));
        vm.setIsSettingsPresented(true);
        ZORVY_TRY_VERIFY(settingsSheetVisible());
        QQuickWindow* sheet = settingsSheet();
        QVERIFY(sheet);
        ZORVY_TRY_VERIFY(qttest::findItem(sheet->contentItem(), QStringLiteral("pageTitle")));
        QQuickItem* title = qttest::findItem(sheet->contentItem(), QStringLiteral("pageTitle"));
        QCOMPARE(title->property("text").toString(), QStringLiteral("General"));
        QVERIFY(itemWithPlaceholder(view_->contentItem(), QStringLiteral("Ask anything")));

        // One change, then only the events already queued: both windows show it.
        vm.setLanguage(AppLanguage(AppLanguage::russian));
        vm.setAppearance(AppAppearance(AppAppearance::dark));
        QCoreApplication::processEvents();
        QCOMPARE(title->property("text").toString(), QStringLiteral("Общие"));
        QVERIFY(itemWithPlaceholder(view_->contentItem(), QStringLiteral("Спросите что угодно")));
        QVERIFY(theme_.dark());
        const QImage shot = sheet->grabWindow();
        QCOMPARE(shot.pixelColor(4, 700).rgb(), theme_.sidebar().rgb());
        QCOMPARE(shot.pixelColor(1070, 4).rgb(), theme_.chat().rgb());

        vm.setIsSettingsPresented(false);
        vm.setLanguage(AppLanguage(AppLanguage::english));
        vm.setAppearance(AppAppearance(AppAppearance::light));
        ZORVY_TRY_VERIFY(!settingsSheetVisible());
        view_.reset();
    }

    void sidebarHidesBelow700AndReturnsOnlyWhenAutoHidden() {
        ContentViewState state;
        struct Step {
            const char* event;
            qreal width;  // 0: toggle
            bool shown;
            bool autoHidden;
        };
        const Step steps[] = {
            {"narrow", 699, false, true},  {"wide again at exactly 700", 700, true, false},
            {"narrow", 500, false, true},  {"toggle while narrow shows it", 0, true, false},
            {"still narrow", 650, false, true}, {"toggle", 0, true, false},
            {"toggle hides by hand", 0, false, false}, {"any width keeps it hidden", 900, false, false},
            {"narrow keeps it hidden", 500, false, false}, {"toggle", 0, true, false},
        };
        for (const auto& s : steps) {
            if (s.width == 0) state.toggleSidebar();
            else state.adaptSidebar(s.width);
            QVERIFY2(state.showSidebar() == s.shown && state.sidebarAutoHidden() == s.autoHidden, s.event);
        }

        // A window that is narrow from the start hides the sidebar at its first layout.
        start(640, 600);
        signInWithModel();
        auto* sidebar = item("sidebarArea");
        QVERIFY(sidebar);
        ZORVY_TRY_VERIFY(!sidebar->isVisible());
        QVERIFY(item("topOpenSidebar")->isVisible());
        view_->resize(800, 600);
        ZORVY_TRY_VERIFY(sidebar->isVisible());
        QVERIFY(!item("topOpenSidebar")->isVisible());

        // The sidebar and the main column move (0.18 s): right after a toggle the sidebar is
        // still on screen on its way out to the leading edge, then gone; and back.
        QQuickItem* column = item("mainColumn");
        ZORVY_TRY_COMPARE(column->x(), 260.0);
        viewState()->toggleSidebar();
        QVERIFY(sidebar->isVisible());
        QVERIFY(column->x() > 0);
        ZORVY_TRY_VERIFY(!sidebar->isVisible());
        ZORVY_TRY_COMPARE(column->x(), 0.0);
        viewState()->toggleSidebar();
        QVERIFY(sidebar->x() < 0);  // coming in from the leading edge
        ZORVY_TRY_COMPARE(sidebar->x(), 0.0);
        ZORVY_TRY_COMPARE(column->x(), 260.0);
    }

    void dialogsCallTheViewModelOnlyOnConfirm() {
        start(1080, 740);
        signInWithModel();
        auto& vm = fixture_->vm();
        // Two stored chats in the real database, listed by the view model.
        auto saved = vm.runtime().saveChat("C1", "Budget", "[]", "").get();
        vm.runtime().saveChat("C2", "Trip", "[]", "").get();
        vm.setChats(vm.runtime().chats().get());
        QCOMPARE(vm.chats().size(), std::size_t(2));
        ContentViewState* state = viewState();

        // Escape closes the delete dialog, deletes nothing and leaves no target behind.
        state->setDeleteTarget(row(vm, "C1"));
        auto* deleteDialog = object("deleteDialog");
        ZORVY_TRY_VERIFY(deleteDialog->property("visible").toBool());
        QTest::keyClick(view_.get(), Qt::Key_Escape);
        ZORVY_TRY_VERIFY(!deleteDialog->property("visible").toBool());
        ZORVY_TRY_VERIFY(state->deleteTarget().isNull());
        QTest::qWait(100);  // a pause, not a wait: the check after it is that nothing (more) happens
        QCOMPARE(vm.runtime().chats().get().size(), std::size_t(2));

        // The rename dialog opens with the keyboard in its field, over the whole old name.
        state->beginRename(row(vm, "C1"));
        auto* renameDialog = object("renameDialog");
        ZORVY_TRY_VERIFY(renameDialog->property("visible").toBool());
        ZORVY_TRY_VERIFY(item("renameField")->hasActiveFocus());
        for (const char c : std::string("Costs")) QTest::keyClick(view_.get(), c);
        ZORVY_TRY_COMPARE(state->renameTitle(), QStringLiteral("Costs"));
        QTest::keyClick(view_.get(), Qt::Key_Escape);
        ZORVY_TRY_VERIFY(state->renameTarget().isNull());

        // Saving the rename with the title unchanged still renames (the store stamps it).
        state->beginRename(row(vm, "C1"));
        QCOMPARE(state->renameTitle(), QStringLiteral("Budget"));
        ZORVY_TRY_VERIFY(renameDialog->property("visible").toBool());
        const auto before = vm.status();
        click(item("renameSave"));
        ZORVY_TRY_VERIFY(state->renameTarget().isNull());
        ZORVY_TRY_COMPARE(vm.status(), QStringLiteral("Renamed chat"));
        QVERIFY(before != vm.status());

        // Delete confirmed: the chat is gone from the store and from the list.
        state->setDeleteTarget(row(vm, "C2"));
        ZORVY_TRY_VERIFY(deleteDialog->property("visible").toBool());
        click(item("deleteConfirm"));
        ZORVY_TRY_COMPARE(vm.chats().size(), std::size_t(1));
        QVERIFY(state->deleteTarget().isNull());
        Q_UNUSED(saved);
    }

    void searchAndHistoryGroups() {
        start(1080, 740);
        signInWithModel();
        auto& vm = fixture_->vm();
        // Now: 2026-03-10 12:00 in the test's time zone (Asia/Tashkent, UTC+5).
        const auto now = *AgentDate::parse("2026-03-10T12:00:00.000+05:00");
        fixture_->env.setNow(now);
        vm.setChats({
            chat("A", "Q3 Report", "2026-03-09T10:00:00.000+05:00", "2026-03-10T09:00:00.000+05:00"),
            chat("B", "Plan  B", "2026-03-10T08:00:00.000+05:00", "not a date"),
            chat("C", "Old notes", "never", "garbage"),
            chat("D", "Yesterday", "2026-03-09T08:00:00.000+05:00", "2026-03-09T23:59:00.000+05:00"),
        });
        ContentViewState* state = viewState();
        auto titles = [](const QVariantList& chats) {
            QStringList out;
            for (const auto& c : chats) out << c.toMap().value("title").toString();
            return out;
        };
        QCOMPARE(titles(state->todayChats()), (QStringList{"Q3 Report", "Plan  B"}));
        QCOMPARE(titles(state->earlierChats()), (QStringList{"Old notes", "Yesterday"}));
        ZORVY_TRY_VERIFY(shown("todayHeader"));
        QVERIFY(shown("recentsHeader"));
        // The list shows them in that order, today's first.
        ZORVY_TRY_COMPARE(rowTitles(), (QStringList{"today:Q3 Report", "today:Plan  B", "recents:Old notes",
                                                    "recents:Yesterday"}));

        struct Search {
            const char* text;
            QStringList found;
        };
        for (const auto& s : {Search{"report", {"Q3 Report"}}, Search{"  ", {"Plan  B"}}, Search{"O", {"Q3 Report", "Old notes"}},
                              Search{"zzz", {}}}) {
            state->setSearch(QString::fromUtf8(s.text));
            QCOMPARE(titles(state->filteredChats()), s.found);
            ZORVY_TRY_COMPARE(shown("noMatches"), s.found.isEmpty());
            QStringList results;
            for (const auto& title : s.found) results << QStringLiteral("results:") + title;
            ZORVY_TRY_COMPARE(rowTitles(), results);
            QCOMPARE(shown("resultsHeader"), !s.found.isEmpty());
            QVERIFY(!shown("brandRow"));
            QVERIFY(!shown("todayHeader"));
        }
        state->setSearch(QString());
        ZORVY_TRY_VERIFY(shown("brandRow"));
        QVERIFY(shown("todayHeader"));

        vm.setChats({});
        ZORVY_TRY_VERIFY(!shown("todayHeader"));
        QVERIFY(!shown("recentsHeader"));
    }

    // 3,000 chats: the sidebar makes rows only for those on screen, scrolls to the last
    // one, and a search shows its matches.
    void manyChatsMakeRowsOnlyOnScreen() {
        start(1080, 740);
        signInWithModel();
        auto& vm = fixture_->vm();
        const auto now = *AgentDate::parse("2026-03-10T12:00:00.000+05:00");
        fixture_->env.setNow(now);
        std::vector<ChatRecord> chats;
        for (int i = 0; i < 3000; ++i)
            chats.push_back(chat("id-" + std::to_string(i), "Chat " + std::to_string(i),
                                 "2026-03-01T10:00:00.000+05:00", "2026-03-01T10:00:00.000+05:00"));
        vm.setChats(chats);
        ZORVY_TRY_VERIFY(shown("recentsHeader"));
        const int made = rowTitles().size();
        QVERIFY2(made > 0 && made < 100, qPrintable(QString::number(made)));

        auto* list = item("sidebarList");
        QVERIFY(list);
        QMetaObject::invokeMethod(list, "positionViewAtEnd");
        ZORVY_TRY_VERIFY(rowTitles().contains(QStringLiteral("recents:Chat 2999")));
        QVERIFY(rowTitles().size() < 100);

        // A search shows its matches.
        viewState()->setSearch(QStringLiteral("chat 299"));
        ZORVY_TRY_COMPARE(rowTitles().size(), 11);  // "Chat 299" and "Chat 2990" to "Chat 2999"
        viewState()->setSearch(QString());
        ZORVY_TRY_VERIFY(shown("brandRow"));
    }

    void modelPickerLabels() {
        start(1080, 740);
        signInWithModel();
        auto& vm = fixture_->vm();
        fixture_->env.setPhysicalMemory(16ull << 30);
        ZorvyModelSpec small{"s", "lark", "Lark", "Fast and light", "", true, "🐦", "4B", 8, 3};
        ZorvyModelSpec big{"b", "hawk", "Hawk", "Deep thinker", "", false, "🦅", "35B", 32, 20};
        ZorvyModelSpec missing{"m", "wren", "Wren", "Balanced", "", false, "🪶", "8B", 8, 5};
        const LocalModel lark = modelNamed("lark");
        const LocalModel hawk = modelNamed("hawk");
        vm.setCatalog({{small, lark}, {big, hawk}, {missing, std::nullopt}});
        vm.setSelectedModel(lark);
        ContentViewState* state = viewState();
        auto label = [&](const char* id) { return state->menuLabel(QVariantMap{{"id", QString::fromLatin1(id)}}); };
        QCOMPARE(label("s"), QStringLiteral("✓ 🐦  Lark ⭐ — Fast and light"));
        QCOMPARE(label("b"), QStringLiteral("🦅  Hawk — Requires 32 GB RAM"));
        QCOMPARE(label("m"), QStringLiteral("🪶  Wren — not installed"));
        QVERIFY(state->entryEnabled(QVariantMap{{"id", "s"}}));
        QVERIFY(!state->entryEnabled(QVariantMap{{"id", "b"}}));
        QVERIFY(!state->entryEnabled(QVariantMap{{"id", "m"}}));

        // A folder of the user's own in the models folder is listed after the tiers, and chosen there.
        const LocalModel own("/models/my-own", "my-own", "/models/my-own", "llama", 1000, "local");
        vm.setModels({lark, hawk, own});
        const QVariantList owns = state->ownModels();
        QCOMPARE(owns.size(), 1);
        QCOMPARE(owns[0].toMap().value("id").toString(), QStringLiteral("/models/my-own"));
        QVERIFY(!owns[0].toMap().value("label").toString().startsWith(QStringLiteral("✓")));
        click(item("modelPicker"));
        QQuickItem* entry = nullptr;
        ZORVY_TRY_VERIFY((entry = item("modelMenuOwnEntry")) && entry->isVisible());
        QCOMPARE(entry->property("text").toString(), owns[0].toMap().value("label").toString());
        click(entry);
        ZORVY_TRY_VERIFY(vm.selectedModel() && *vm.selectedModel() == own);
        QVERIFY(state->ownModels()[0].toMap().value("label").toString().startsWith(QStringLiteral("✓ ")));

        vm.setSelectedModel(std::nullopt);
        ZORVY_TRY_COMPARE(item("pickerTitle")->property("text").toString(), QStringLiteral("Zorvy AI"));
    }

    void startersOnlyFillTheDraft() {
        start(1080, 740);
        signInWithModel();
        auto& vm = fixture_->vm();
        QVERIFY(item("emptyState")->isVisible());
        auto* starter = item("starter:Export to PDF");
        QVERIFY(starter);
        click(starter);
        ZORVY_TRY_COMPARE(vm.draft(), QStringLiteral("Export my latest report to PDF"));
        QVERIFY(vm.messages().empty());
        QVERIFY(!vm.isGenerating());
        QCOMPARE(viewState()->starters().size(), 6);
    }

    void autoScrollsOnlyAtTheBottomExceptForANewMessage() {
        start(900, 600);
        signInWithModel();
        auto& vm = fixture_->vm();
        std::vector<ChatMessage> messages;
        for (int i = 0; i < 30; ++i) {
            messages.push_back(message("M" + std::to_string(i), i % 2 ? ChatMessage::Role::assistant : ChatMessage::Role::user,
                                       "Message number " + std::to_string(i) + "\nwith a second line"));
        }
        vm.setMessages(messages);
        auto* list = item("transcript");
        QVERIFY(list);
        ContentViewState* state = viewState();
        ZORVY_TRY_COMPARE(state->bottomVisibleID(), QStringLiteral("bottom"));
        QTest::qWait(100);  // a pause: the scroll the new rows asked for starts; the wait below ends on it
        ZORVY_TRY_VERIFY(state->isAtBottom());

        // The rule the streaming handler asks: an earlier row at the bottom edge means the
        // reader scrolled up; the last message or the end anchor there means the end.
        for (const auto& [id, atBottom] : std::vector<std::pair<QString, bool>>{
                 {"M4", false}, {"M29", true}, {"bottom", true}, {"", true}}) {
            state->setBottomVisibleID(id);
            QCOMPARE(state->isAtBottom(), atBottom);
        }

        // A new message always brings the view to the end, easing out over 0.2 s.
        QObject* ease = list->findChild<QObject*>(QStringLiteral("easeToEnd"));
        QVERIFY(ease);
        QCOMPARE(ease->property("duration").toInt(), 200);
        ZORVY_TRY_VERIFY(!ease->property("running").toBool());  // the way to the first end is over
        QSignalSpy eased(ease, SIGNAL(runningChanged()));
        vm.upsertMessage(message("M30", ChatMessage::Role::user, "New question"));
        ZORVY_TRY_VERIFY(eased.count() >= 2);  // it ran, and ended
        ZORVY_TRY_COMPARE(state->bottomVisibleID(), QStringLiteral("bottom"));

        // At the end, a growing answer keeps the end in view.
        auto answer = message("M31", ChatMessage::Role::assistant, "Start");
        vm.upsertMessage(answer);
        ZORVY_TRY_COMPARE(state->bottomVisibleID(), QStringLiteral("bottom"));
        QTest::qWait(100);  // a pause between the reply's steps, as a model streams; no verdict waits on it
        for (int i = 0; i < 10; ++i) answer.text += "\nline " + std::to_string(i);
        vm.upsertMessage(answer);
        ZORVY_TRY_COMPARE(state->bottomVisibleID(), QStringLiteral("bottom"));
        QVERIFY(state->isAtBottom());

        // A long answer streaming in: the reader scrolls up inside it with the wheel, and its
        // growth leaves the view where it is; further up, an earlier row at the edge likewise.
        for (int i = 0; i < 80; ++i) answer.text += "\nmore " + std::to_string(i);
        vm.upsertMessage(answer);
        auto* lastRow = item("message:M31");
        QVERIFY(lastRow);
        for (const int notches : {2, 40}) {
            QTest::qWait(50);  // a pause between the wheel's notches, as a hand turns it; no verdict waits on it
            wheel(list, notches);
            ZORVY_TRY_VERIFY(!state->isAtBottom());
            ZORVY_TRY_VERIFY(!list->property("moving").toBool());
            QVERIFY2(state->bottomVisibleID() != QStringLiteral("M31"), qPrintable(state->bottomVisibleID()));
            const qreal before = lastRow->mapToItem(list, QPointF(0, 0)).y();
            for (int i = 0; i < 5; ++i) {
                answer.text += "\nstreamed " + std::to_string(i);
                vm.upsertMessage(answer);
                QTest::qWait(30);  // a pause between streamed lines, as a model streams; no verdict waits on it
            }
            QTest::qWait(100);  // a pause, not a wait: the check after it is that nothing (more) happens
            QCOMPARE(lastRow->mapToItem(list, QPointF(0, 0)).y(), before);
            QVERIFY(!state->isAtBottom());
        }
        // Back at the end, streaming follows again.
        QMetaObject::invokeMethod(list, "positionViewAtEnd");
        ZORVY_TRY_VERIFY(state->isAtBottom());
        answer.text += "\nlast line";
        vm.upsertMessage(answer);
        // The answer's end is in view.
        ZORVY_TRY_VERIFY(lastRow->mapToItem(list, QPointF(0, lastRow->height())).y() <= list->height());
        QVERIFY(state->isAtBottom());
    }

    void composerSendStopAndEditors() {
        start(1080, 740);
        signInWithModel();
        auto& vm = fixture_->vm();
        auto* send = item("sendButton");
        struct Draft {
            const char* text;
            bool active;
        };
        for (const auto& d : {Draft{"", false}, Draft{"  \n\t ", false}, Draft{"x", true}, Draft{"  hi  ", true}}) {
            vm.setDraft(QString::fromUtf8(d.text));
            QCOMPARE(send->isEnabled(), d.active);
            QCOMPARE(send->property("symbol").toString(), QStringLiteral("arrow.up"));
        }
        // A model that reads no images: the attach button is off and says why when pointed at.
        auto* attach = item("attachButton");
        QObject* tip = object("attachTip");
        QVERIFY(tip);
        QVERIFY(!attach->isEnabled());
        QTest::mouseMove(view_.get(), attach->mapToScene(attach->boundingRect().center()).toPoint());
        ZORVY_TRY_VERIFY(tip->property("visible").toBool());
        QCOMPARE(tip->property("text").toString(), QStringLiteral("This model cannot read images."));
        fixture_->backend().setReadsImages(true);
        // The model loaded anew: it now says it reads images.
        vm.setModelLoadState(ModelLoadState::none());
        vm.selectModel(modelNamed("lark"));
        ZORVY_TRY_VERIFY(attach->isEnabled());
        QCOMPARE(tip->property("text").toString(), QStringLiteral("Attach images"));

        vm.setDraft(QString());
        vm.setIsGenerating(true);
        QVERIFY(send->isEnabled());  // stop is active with an empty draft
        QCOMPARE(send->property("symbol").toString(), QStringLiteral("stop.fill"));
        QVERIFY(!item("attachButton")->isEnabled());
        vm.setIsGenerating(false);

        // Three images show as three thumbnails.
        QTemporaryDir dir;
        QStringList images;
        for (int i = 0; i < 3; ++i) {
            images << dir.filePath(QStringLiteral("i%1.png").arg(i));
            QImage(8, 8, QImage::Format_RGB32).save(images.back());
        }
        vm.setSelectedImages(images);
        ZORVY_TRY_COMPARE(qttest::findItems(view_->rootObject(), "removeImage").size(), 3);
        QVERIFY(item("imageStrip")->isVisible());

        // An approval with four fields: editors in key order, captions and line counts.
        AgentActionApprovalRequest request;
        request.id = "R1";
        request.title = "Send mail";
        request.summary = "To the team";
        request.fields = {{"to", "team@example.com"}, {"subject", "Hi"}, {"body", "Text"}, {"due_date", ""}};
        vm.setPendingActionApproval(request);
        vm.setPendingActionFields(request.fields);
        ContentViewState* state = viewState();
        QCOMPARE(state->fieldKeys(), (QStringList{"body", "due_date", "subject", "to"}));
        QCOMPARE(state->fieldCaption("due_date"), QStringLiteral("Due Date"));
        QCOMPARE(state->fieldPlaceholder("due_date"), QStringLiteral("Due_Date"));
        QCOMPARE(state->fieldMinimumLines("body"), 2);
        QCOMPARE(state->fieldMaximumLines("body"), 6);
        QCOMPARE(state->fieldMaximumLines("subject"), 2);
        ZORVY_TRY_VERIFY(item("approvalBanner")->isVisible());
        ZORVY_TRY_COMPARE(editorOrder(), (QStringList{"field:body", "field:due_date", "field:subject", "field:to"}));
        QCOMPARE(item("approvalSymbol")->property("name").toString(), QStringLiteral("checkmark.shield.fill"));
        request.destructive = true;
        vm.setPendingActionApproval(request);
        ZORVY_TRY_COMPARE(item("approvalSymbol")->property("name").toString(), QStringLiteral("exclamationmark.shield.fill"));

        // An edit goes into the pending fields.
        state->setField("subject", "Hello");
        QCOMPARE(vm.pendingActionFieldsValue().value("subject").toString(), QStringLiteral("Hello"));
    }

    // The message field has the keyboard once the chat is shown and again after a new chat,
    // so typing goes into the draft, and Tab moves on from it; not while a chat dialog or the settings window has it.
    void theComposerTakesTheKeyboard() {
        start(1080, 740);
        signInWithModel();
        auto& vm = fixture_->vm();
        QQuickItem* field = nullptr;
        ZORVY_TRY_VERIFY((field = item("draftField")) && field->hasActiveFocus());
        for (char c : std::string("hi")) QTest::keyClick(view_.get(), c);
        ZORVY_TRY_COMPARE(vm.draft(), QStringLiteral("hi"));

        // Tab leaves the field for the next control instead of typing a tab, and Shift+Tab
        // comes back, so a keyboard user is never held in the draft.
        QTest::keyClick(view_.get(), Qt::Key_Tab);
        ZORVY_TRY_VERIFY(!field->hasActiveFocus());
        QCOMPARE(vm.draft(), QStringLiteral("hi"));
        // The control it reached (the attach or the send button) shows its ring.
        QQuickItem* reached = view_->activeFocusItem();
        QVERIFY(reached);
        QVERIFY2(reached->objectName() == QStringLiteral("attachButton") || reached->objectName() == QStringLiteral("sendButton"),
                 qPrintable(reached->objectName()));
        QQuickItem* ring = qttest::findItem(reached, QStringLiteral("focusRing"));
        QVERIFY(ring);
        ZORVY_TRY_VERIFY(ring->isVisible());
        QTest::keyClick(view_.get(), Qt::Key_Backtab, Qt::ShiftModifier);
        ZORVY_TRY_VERIFY(field->hasActiveFocus());
        QCOMPARE(vm.draft(), QStringLiteral("hi"));

        // The keyboard elsewhere (the sidebar's search), then a new chat.
        item("searchField")->forceActiveFocus(Qt::MouseFocusReason);
        ZORVY_TRY_VERIFY(item("searchField")->hasActiveFocus());
        vm.newChat();
        ZORVY_TRY_VERIFY(field->hasActiveFocus());
        QTest::keyClick(view_.get(), 'x');
        ZORVY_TRY_COMPARE(vm.draft(), QStringLiteral("x"));

        // A new chat while the rename dialog or the settings window is open leaves the keyboard
        // where it is.
        vm.setChats({chat("C1", "Trip", "2026-01-01T10:00:00Z", "2026-01-01T10:00:00Z")});
        ContentViewState* state = viewState();
        state->beginRename(row(vm, "C1"));
        QQuickItem* rename = nullptr;
        ZORVY_TRY_VERIFY((rename = item("renameField")) && rename->hasActiveFocus());
        vm.newChat();
        QTest::qWait(50);  // a pause, not a wait: the check after it is that nothing (more) happens
        QVERIFY(rename->hasActiveFocus());
        state->setRenameTarget(QVariant());
        ZORVY_TRY_VERIFY(!item("renameField") || !item("renameField")->isVisible());
        QQuickItem* search = item("searchField");
        search->forceActiveFocus(Qt::MouseFocusReason);
        ZORVY_TRY_VERIFY(search->hasActiveFocus());
        vm.setIsSettingsPresented(true);
        ZORVY_TRY_VERIFY(settingsSheetVisible());
        vm.newChat();
        QTest::qWait(50);  // a pause, not a wait: the check after it is that nothing (more) happens
        vm.setIsSettingsPresented(false);
        // Back in the main window, the keyboard is where it was.
        ZORVY_TRY_VERIFY(view_->activeFocusItem() != nullptr);
        QCOMPARE(view_->activeFocusItem(), search);
    }

    // The attach button's tip goes when the model's loading screen covers the composer, and
    // the covered window takes no click.
    void theLoadingScreenCoversThePointer() {
        start(1080, 740);
        signInWithModel();
        auto& vm = fixture_->vm();
        auto* attach = item("attachButton");
        QObject* tip = object("attachTip");
        QVERIFY(attach && tip);
        QTest::mouseMove(view_.get(), QPoint(5, 5));  // from elsewhere, so the move enters the button
        QTest::mouseMove(view_.get(), attach->mapToScene(attach->boundingRect().center()).toPoint());
        ZORVY_TRY_VERIFY(tip->property("visible").toBool());
        vm.setModelLoadState(ModelLoadState::none());
        ZORVY_TRY_VERIFY(item("modelLoadingView") && item("modelLoadingView")->isVisible());
        ZORVY_TRY_VERIFY(!tip->property("visible").toBool());
        // A click where the sidebar's new-chat row lies under the screen starts nothing.
        const QString chatBefore = vm.selectedChatId();
        click(item("newChatRow"));
        QTest::qWait(50);  // a pause, not a wait: the check after it is that nothing (more) happens
        QCOMPARE(vm.selectedChatId(), chatBefore);
        vm.setModelLoadState(ModelLoadState::ready(modelNamed("lark")));
        ZORVY_TRY_VERIFY(!item("modelLoadingView"));
    }

private:
    void start(int width, int height, bool waitForAccount = true) {
        fixture_ = std::make_unique<ChatViewModelFixture>();
        auto& vm = fixture_->start();
        view_ = std::make_unique<QQuickView>();
        qttest::prepareEngine(*view_->engine());
        view_->setInitialProperties({{"viewModel", QVariant::fromValue(&vm)}});
        view_->setResizeMode(QQuickView::SizeRootObjectToView);
        view_->resize(width, height);
        view_->setSource(QUrl(QStringLiteral("qrc:/qt/qml/Zorvy/Ui/ContentView.qml")));
        QVERIFY2(view_->status() == QQuickView::Ready, qPrintable(view_->errors().value(0).toString()));
        view_->show();
        QVERIFY(QTest::qWaitForWindowExposed(view_.get()));
        if (!waitForAccount) return;
        QVERIFY(fixture_->waitForStartUp());
        // The start-up's chat list refresh follows the account; let it land before a test
        // sets chats of its own.
        QVERIFY(fixture_->waitUntilSettled());
    }
    void signInWithModel() {
        auto& vm = fixture_->vm();
        vm.setAccount(signedInAccount());
        vm.setModels({modelNamed("lark")});
        ZORVY_TRY_COMPARE(screen(), QStringLiteral("shell"));
        // The model loaded, as the program's start does: the loading screen, which covers the
        // window and takes its pointer while it shows, fades away.
        vm.setModelLoadState(ModelLoadState::ready(modelNamed("lark")));
        ZORVY_TRY_VERIFY(!item("modelLoadingView"));
    }
    QString screen() const { return view_->rootObject()->property("screen").toString(); }
    ContentViewState* viewState() const {
        return qvariant_cast<ContentViewState*>(view_->rootObject()->property("viewState"));
    }
    // Items of the window, popups (dialogs, menus) included.
    QQuickItem* item(const char* name) const { return qttest::findItem(view_->contentItem(), QString::fromUtf8(name)); }
    // The item exists and is visible: a list makes some only while their rows are there.
    bool shown(const char* name) const {
        for (QQuickItem* found : qttest::findItems(view_->contentItem(), QString::fromUtf8(name)))
            if (found->isVisible()) return true;
        return false;
    }
    // The sidebar's chat rows the list has made ("section:title"), top to bottom.
    QStringList rowTitles() const {
        QList<QQuickItem*> rows;
        std::function<void(QQuickItem*)> walk = [&](QQuickItem* at) {
            if (at->objectName().startsWith(QLatin1String("chatRow:")) && at->isVisible()) rows << at;
            for (QQuickItem* child : at->childItems()) walk(child);
        };
        walk(view_->contentItem());
        std::sort(rows.begin(), rows.end(),
                  [](QQuickItem* a, QQuickItem* b) { return a->mapToScene({}).y() < b->mapToScene({}).y(); });
        QStringList out;
        for (QQuickItem* row : rows) out << row->objectName().mid(8);
        return out;
    }
    QObject* object(const char* name) const { return view_->rootObject()->findChild<QObject*>(QString::fromUtf8(name)); }
    QQuickWindow* settingsSheet() const {
        for (QObject* o : view_->rootObject()->findChildren<QObject*>())
            if (o->objectName() == QLatin1String("settingsSheet")) return qobject_cast<QQuickWindow*>(o);
        return nullptr;
    }
    // The first item below `root` whose placeholder text is `text`.
    static QQuickItem* itemWithPlaceholder(QQuickItem* root, const QString& text) {
        if (root->property("placeholderText").toString() == text) return root;
        for (QQuickItem* child : root->childItems())
            if (QQuickItem* found = itemWithPlaceholder(child, text)) return found;
        return nullptr;
    }
    bool settingsSheetVisible() const {
        for (QObject* o : view_->rootObject()->findChildren<QObject*>()) {
            if (o->objectName() == QLatin1String("settingsSheet")) return o->property("visible").toBool();
        }
        return false;
    }
    void click(QQuickItem* target) {
        QVERIFY(target);
        const QPointF at = target->mapToScene({target->width() / 2, target->height() / 2});
        QTest::mouseClick(target->window(), Qt::LeftButton, {}, at.toPoint());
    }
    // Turns the mouse wheel over `target` by `notches` steps up, as the reader scrolls.
    static void wheel(QQuickItem* target, int notches) {
        const QPointF local(target->width() / 2, target->height() / 2);
        const QPointF scene = target->mapToScene(local);
        QWheelEvent event(scene, target->window()->mapToGlobal(scene), QPoint(), QPoint(0, 120 * notches),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QGuiApplication::sendEvent(target->window(), &event);
    }
    static QVariant row(ChatViewModel& vm, const char* id) {
        for (const auto& c : vm.chats()) {
            if (c.id == id) return variantOf(c);
        }
        return {};
    }
    QStringList editorOrder() const {
        QList<QQuickItem*> editors;
        for (const char* key : {"field:to", "field:subject", "field:body", "field:due_date"}) editors << item(key);
        std::sort(editors.begin(), editors.end(), [](QQuickItem* a, QQuickItem* b) {
            return a->mapToScene({0, 0}).y() < b->mapToScene({0, 0}).y();
        });
        QStringList out;
        for (auto* e : editors) out << (e ? e->objectName() : QStringLiteral("?"));
        return out;
    }

    Theme theme_{nullptr};
    WindowActions actions_{nullptr};
    std::unique_ptr<ChatViewModelFixture> fixture_;
    std::unique_ptr<QQuickView> view_;
};

}  // namespace zorvy

QTEST_MAIN(zorvy::MainWindowTests)
#include "MainWindowTests.moc"
