// The account flows over the real runtime and account service, a scripted website for
// "/api/…", the real loopback listener with a browser that follows the sign-in page, and
// the real backup journal for the export.
#include "app/viewmodel/ChatViewModel.h"
#include "common/Uuid.h"
#include "files/FileBackupStore.h"
#include "interface/LoopbackOAuthRules.h"
#include "state/SQLiteDatabase.h"

#include "ChatViewModelFixture.h"
#include "logic/state/ScriptedWebsite.h"

#include <QSignalSpy>
#include <QUrlQuery>
#include <QtTest>

namespace zorvy {

using qttest::ChatViewModelFixture;

// Named, not anonymous: the test class's lambdas capture these types.
namespace accountflows {

const std::string kSignedIn = R"({"user":{"email":"Ada@Example.com","first_name":"Ada"},"token":"server-token"})";

// A started view model whose start-up has finished.
struct Started {
    ChatViewModelFixture f;
    // Start-up has to be over before a test acts, otherwise its own loading could mix with the
    // messages, chats and requests that the test watches.
    Started() {
        f.start();
        f.waitForStartUp();
    }
    // Asks the fixture anew on each call. After a restart a test has to fetch the view model again
    // instead of going on with a reference taken earlier.
    ChatViewModel& vm() { return f.vm(); }
    // Copies out the recorded requests whose path matches exactly, in the order the website
    // recorded them. An empty result means that the endpoint was not called.
    std::vector<testing::WebsiteRequest> requests(const std::string& path) {
        std::vector<testing::WebsiteRequest> out;
        for (const auto& request : f.website().requests())
            if (request.path == path) out.push_back(request);
        return out;
    }
    // Turns the event loop until the busy flag is down. It is met at once when no flow is running,
    // so it is only useful after a call that raises the flag before returning, as the account
    // requests do. Sign-out, deletion and export are awaited through their visible results
    // instead.
    bool idle() {
        return f.spinUntil([this] { return !vm().isAuthenticating(); });
    }
    // The reply is scripted before login() so that it is there when the request arrives. The
    // result of the wait is dropped here, so a test that depends on the sign-in checks
    // isSignedIn() itself.
    void signIn() {
        f.website().answer("/api/login/", 200, kSignedIn);
        vm().setAuthEmail(QStringLiteral("ada@example.com"));
        vm().setAuthPassword(QStringLiteral("correct horse"));
        vm().login();
        idle();
    }
};

}  // namespace accountflows
using namespace accountflows;

// Qt Test runs each private slot as a separate test. Every test builds its own fixture, so
// accounts, chats and scripted answers do not carry over. A failing QVERIFY or QCOMPARE returns
// from the function it stands in, so the rest of that test is skipped.
class ChatViewModelAccountTests : public QObject {
    Q_OBJECT

private slots:
    // Checks run in the order name, email, password length, confirmation, and the first failure
    // supplies the message. In the last case all four are wrong: a blank name, no at sign, one
    // character, and "1" against "2". Only the name is reported.
    void registrationChecksTheFormFirst() {
        struct Case {
            const char* name;
            QString fullName, email, password, confirm;
            QString message;
        };
        // Each emoji takes two UTF-16 units, so this QString has size 16 for eight visible
        // characters. The case has to get past the length check and fail on the confirmation
        // alone.
        const QString eightEmoji = QStringLiteral("😀😀😀😀😀😀😀😀");
        const Case cases[] = {
            {"blank name", " \n ", "ada@example.com", "longenough", "longenough", "Please enter your full name."},
            {"no at sign", "Ada", "ada.example.com", "longenough", "longenough", "Enter a valid email address."},
            {"seven characters", "Ada", "ada@example.com", "1234567", "1234567", "Password must be at least 8 characters."},
            {"eight emoji, other confirmation", "Ada", "ada@example.com", eightEmoji, eightEmoji + "!",
             "Passwords do not match."},
            {"the first failing check wins", " ", "nobody", "1", "2", "Please enter your full name."},
        };
        Started s;
        auto& vm = s.vm();
        // Attached before the loop, so that even a brief rise and fall of the busy flag during one
        // of the cases would be counted.
        QSignalSpy busy(&vm, &ChatViewModel::isAuthenticatingChanged);
        for (const auto& c : cases) {
            vm.setAuthName(c.fullName);
            vm.setAuthEmail(c.email);
            vm.setAuthPassword(c.password);
            vm.setAuthPasswordConfirm(c.confirm);
            vm.registerAccount();
            QVERIFY2(vm.authMessage() == c.message, c.name);
            // A rejected form keeps the password, so the user can correct the one wrong field
            // without typing the rest again.
            QCOMPARE(vm.authPassword(), c.password);
        }
        QTest::qWait(100);  // a pause, not a wait: the check after it is that nothing (more) happens
        QCOMPARE(busy.count(), 0);
        QVERIFY(s.f.website().requests().empty());
    }

    // Name and email lose their outer whitespace on the way to the website, while the password is
    // sent unchanged because spaces in it are part of the secret.
    void registrationSendsTrimmedNamesAndThePasswordAsTyped() {
        Started s;
        auto& vm = s.vm();
        s.f.website().answer("/api/register/", 200, "{}");
        vm.setAuthName(QStringLiteral("  Ada Lovelace \n"));
        vm.setAuthEmail(QStringLiteral(" ada@example.com "));
        vm.setAuthPassword(QStringLiteral(" spaced pass "));
        vm.setAuthPasswordConfirm(QStringLiteral(" spaced pass "));
        vm.registerAccount();
        // No event loop has run since the call, so the flag and the text must have been set before
        // registerAccount() returned.
        QVERIFY(vm.isAuthenticating());
        QCOMPARE(vm.authMessage(), QStringLiteral("Connecting…"));
        QVERIFY(s.idle());
        const auto sent = s.requests("/api/register/");
        QCOMPARE(sent.size(), std::size_t(1));
        const Json body = JSONText::parseObject(sent.front().body);
        QCOMPARE(body.value("name", ""), std::string("Ada Lovelace"));
        QCOMPARE(body.value("email", ""), std::string("ada@example.com"));
        QCOMPARE(body.value("password", ""), std::string(" spaced pass "));
        QCOMPARE(vm.authMessage(), QStringLiteral("Check your email for the verification code."));
        QVERIFY(vm.needsVerification());
        // Both password fields are wiped once the website accepts the registration. The name below
        // keeps its spaces and line break: trimming applies to the value sent, not to the field.
        QVERIFY(vm.authPassword().isEmpty() && vm.authPasswordConfirm().isEmpty());
        QCOMPARE(vm.authName(), QStringLiteral("  Ada Lovelace \n"));
        // Registering alone does not sign in; the code from the email is still to be entered.
        QVERIFY(!vm.isSignedIn());
    }

    void aSignInIsAppliedAndReloadsTheChatsBeforeTheFlagDrops() {
        Started s;
        auto& vm = s.vm();
        // The placeholder account's chat is in the list; the new account has none.
        vm.runtime().saveChat(makeUuid(), "Placeholder's", "[]", "").get();
        vm.clearChat(QStringLiteral("none"));  // unknown: nothing
        // The chat was saved straight through the runtime. Starting again loads it into the list,
        // which gives the sign-in a visible entry to replace.
        s.f.restart();
        QVERIFY(s.f.spinUntil([&] { return s.f.vm().chats().size() == 1; }));
        auto& again = s.f.vm();
        // Samples the list at the moment the busy flag drops. It still holds the placeholder's one
        // chat if the reload comes later, so an empty list at that moment proves the order.
        // Checking only after the wait could not tell the two orders apart.
        bool chatsReloadedFirst = false;
        connect(&again, &ChatViewModel::isAuthenticatingChanged, this,
                [&] { if (!again.isAuthenticating()) chatsReloadedFirst = again.chats().empty(); });
        s.f.website().answer("/api/login/", 200, kSignedIn);
        again.setAuthEmail(QStringLiteral(" Ada@Example.com"));
        again.setAuthPassword(QStringLiteral("correct horse"));
        again.setAuthPasswordConfirm(QStringLiteral("leftover"));
        // Raised through the Qt property so that the later check has something to see cleared: a
        // successful sign-in must also take away the request for a code.
        again.setProperty("needsVerification", true);
        again.login();
        again.login();  // a second click while busy does nothing
        QVERIFY(s.f.spinUntil([&] { return !again.isAuthenticating(); }));
        QCOMPARE(s.requests("/api/login/").size(), std::size_t(1));
        QCOMPARE(again.authMessage(), QStringLiteral("Signed in to Zorvy."));
        QCOMPARE(again.account()->email, std::string("ada@example.com"));
        QVERIFY(again.isSignedIn());
        // The field keeps the leading space and the capitals as typed, although the account holds
        // the lower-case address.
        QCOMPARE(again.authEmail(), QStringLiteral(" Ada@Example.com"));
        QVERIFY(again.authPassword().isEmpty() && again.authPasswordConfirm().isEmpty());
        QVERIFY(!again.needsVerification());
        QVERIFY(chatsReloadedFirst);
    }

    // Without a machine id the session cannot be kept: the sign-in still counts, and the user
    // is told why it will not be remembered, in the interface language.
    void aSignInThatCannotBeRememberedSignsInAndSaysWhy() {
        Started s;
        // Taken away after start-up and before the sign-in, so the view model starts normally and
        // only keeping the session fails.
        s.f.env.setMachineId(std::nullopt);
        s.signIn();
        QVERIFY(s.vm().isSignedIn());
        QCOMPARE(s.vm().authMessage(),
                 QStringLiteral("Signed in to Zorvy. This sign-in will not be remembered on this computer: The Zorvy AI "
                                "credential file is unavailable."));
        // The second round expects both halves of the message in Russian: the notice and the
        // reason that comes from the credential store.
        AppLanguage::setCurrent(AppLanguage::russian);
        s.vm().signOut();
        QVERIFY(s.f.spinUntil([&] { return !s.vm().isSignedIn(); }));
        s.signIn();
        QVERIFY(s.vm().isSignedIn());
        QCOMPARE(s.vm().authMessage(),
                 QStringLiteral("Вы вошли в Zorvy. Этот вход не будет сохранён на этом компьютере: Файл учётных данных "
                                "Zorvy AI недоступен."));
        // The tests that follow compare English messages, so the language is set back here.
        AppLanguage::setCurrent(AppLanguage::english);
    }

    // The website's own error text is shown as it came, and the typed code stays so that a single
    // wrong digit can be corrected. Nothing here raises needsVerification beforehand; it is the
    // failed attempt that leaves it set. Resending shows the website's message and keeps asking
    // for the code.
    void aFailedVerificationKeepsTheCodeAndAsksAgain() {
        Started s;
        auto& vm = s.vm();
        s.f.website().answer("/api/verify/", 400, R"({"error":"That code is not right."})");
        s.f.website().answer("/api/resend/", 200, R"({"message":"Sent again."})");
        vm.setAuthEmail(QStringLiteral("ada@example.com"));
        vm.setAuthCode(QStringLiteral("123456"));
        vm.verifyAccount();
        QVERIFY(s.idle());
        QCOMPARE(vm.authMessage(), QStringLiteral("That code is not right."));
        QVERIFY(vm.needsVerification());
        QCOMPARE(vm.authCode(), QStringLiteral("123456"));
        QVERIFY(!vm.isSignedIn());
        vm.resendVerification();
        QVERIFY(s.idle());
        QCOMPARE(vm.authMessage(), QStringLiteral("Sent again."));
        QVERIFY(vm.needsVerification());
        QCOMPARE(s.requests("/api/resend/").size(), std::size_t(1));
    }

    void theWebsiteSignInFollowsTheBrowserBack() {
        Started s;
        auto& vm = s.vm();
        // The last step of the flow: the token that the browser brings back is used to ask who
        // signed in, and this reply names the account.
        s.f.website().answer("/api/me/", 200, R"({"email":"Gee@Example.com","first_name":"Gee"})");
        vm.loginWithZorvyGoogle();
        QCOMPARE(vm.authMessage(), QStringLiteral("Opening Zorvy sign-in…"));
        // While it waits, the other sign-ins do nothing; a bad form still says why.
        vm.login();
        QCOMPARE(vm.authMessage(), QStringLiteral("Opening Zorvy sign-in…"));
        // The form is checked before the busy flag is looked at, so an empty name still replaces
        // the waiting text. The website sign-in carries on regardless and writes its own message
        // at the end.
        vm.registerAccount();
        QCOMPARE(vm.authMessage(), QStringLiteral("Please enter your full name."));
        QVERIFY(s.f.spinUntil([&] { return !vm.isAuthenticating(); }));
        QCOMPARE(vm.authMessage(), QStringLiteral("Signed in to Zorvy with Google."));
        QVERIFY(vm.isSignedIn());
        QCOMPARE(vm.account()->email, std::string("gee@example.com"));
        // The token has to travel from the loopback callback into this header, which ties the
        // browser's answer to the account that was loaded.
        QCOMPARE(s.requests("/api/me/").front().header("authorization"), std::string("Bearer website-token"));
        QVERIFY(s.requests("/api/login/").empty());

        const auto urls = s.f.browser->urls();
        QCOMPARE(urls.size(), std::size_t(1));
        const QUrl page = urls.front();
        QCOMPARE(page.toString(QUrl::RemoveQuery), QString::fromStdString(s.f.website().url()) + "/app/authorize/");
        // Decoded fully so that the redirect address can be compared as plain text. The items keep
        // their order in the query, so the checks by index below also fix the order of the
        // parameters.
        const auto items = QUrlQuery(page).queryItems(QUrl::FullyDecoded);
        QCOMPARE(items.size(), 4);
        QCOMPARE(items.at(0), qMakePair(QStringLiteral("redirect_uri"), s.f.websiteRedirectURI));
        QCOMPARE(items.at(1).first, QStringLiteral("state"));
        // Only its presence is checked here, not a particular value.
        QVERIFY(!items.at(1).second.isEmpty());
        QCOMPARE(items.at(2), qMakePair(QStringLiteral("app_name"), QStringLiteral("Zorvy AI")));
        QCOMPARE(items.at(3), qMakePair(QStringLiteral("provider"), QStringLiteral("google")));
    }

    void aBadWebsiteAddressEndsTheSignInAsAnInvalidCallback() {
        ChatViewModelFixture f;
        // Started would already have run start() in its constructor, so this test uses the fixture
        // directly and sets the address first. The bracket opens an IPv6 host that is never
        // closed, which makes the URL invalid.
        f.env.set("ZORVY_WEBSITE_URL", "http://[not a host");
        auto& vm = f.start();
        f.waitForStartUp();
        vm.loginWithZorvyGoogle();
        QVERIFY(f.spinUntil([&] { return !vm.isAuthenticating(); }));
        QCOMPARE(vm.authMessage(),
                 QString::fromStdString(loopbackOAuthErrorDescription(LoopbackOAuthError::invalidCallback, "Zorvy")));
        // The flow ends before any page is opened, and the busy flag still comes down.
        QVERIFY(f.browser->urls().empty());
        QVERIFY(!vm.isSignedIn());
    }

    void exportsUndoablyUnderUserOneWithoutAnAccount() {
        Started s;
        auto& vm = s.vm();
        const auto target = s.f.home() / "Documents" / "export.json";
        s.f.panels->saveAnswers.push_back(QString::fromStdString(target.string()));
        // With no account set, the export falls back to user id 1, which is why the journal is
        // read for that id further down.
        vm.setAccount(std::nullopt);
        vm.exportAccount();
        QVERIFY(s.f.spinUntil([&] { return vm.authMessage() == QStringLiteral("Account data exported."); }));
        QCOMPARE(s.f.panels->saveRequests.size(), std::size_t(1));
        QCOMPARE(s.f.panels->saveRequests.front().proposedFileName, QStringLiteral("zorvy-account-export.json"));
        QCOMPARE(s.f.panels->saveRequests.front().nameFilters, QStringList{QStringLiteral("JSON (*.json)")});
        std::ifstream in(target);
        std::stringstream written;
        written << in.rdbuf();
        const Json exported = JSONText::parseObject(written.str());
        QCOMPARE(exported.value("account", Json()).value("email", ""), std::string(NativeAgentRuntime::placeholderEmail));
        QVERIFY(exported.contains("chats") && exported.contains("exported_at"));
        // Opens the journal separately over the same environment, so the record is read from what
        // was stored and not from the view model.
        const auto records = files::FileBackupStore(s.f.env).allRecords(1);
        QVERIFY(!records.empty());
        QCOMPARE(records.front().operation, std::string("account_export"));
        QVERIFY(records.front().eligibleForUndo);
        // get() rethrows what went wrong in the runtime's work; catching it puts the reason into
        // the test's failure text.
        try {
            vm.runtime().grantFolder(target.parent_path()).get();
            vm.runtime().undoLatestFileChange().get();
        } catch (const std::exception& e) {
            QFAIL(e.what());
        }
        // The file did not exist before the export, so undoing the export means removing it.
        QVERIFY(!std::filesystem::exists(target));
    }

    void aCancelledOrFailingExportChangesNothingOrSaysWhy() {
        Started s;
        auto& vm = s.vm();
        vm.setAuthMessage(QStringLiteral("before"));
        vm.exportAccount();  // no scripted answer: the panel is cancelled
        // Waits until the panel has really been asked. Without this the unchanged message would
        // prove nothing, because the export might not have got that far.
        QVERIFY(s.f.spinUntil([&] { return s.f.panels->saveRequests.size() == 1; }));
        QTest::qWait(100);  // a pause, not a wait: the check after it is that nothing (more) happens
        QCOMPARE(vm.authMessage(), QStringLiteral("before"));
        QVERIFY(files::FileBackupStore(s.f.env).allRecords(vm.account()->id).empty());

        // The folder "missing" is never created, so the write has to fail. The export must neither
        // report success nor create the folder and file on its own.
        s.f.panels->saveAnswers.push_back(QString::fromStdString((s.f.home() / "missing" / "x.json").string()));
        vm.exportAccount();
        QVERIFY(s.f.spinUntil([&] { return vm.authMessage() != QStringLiteral("before"); }));
        QVERIFY(vm.authMessage() != QStringLiteral("Account data exported."));
        QVERIFY(!std::filesystem::exists(s.f.home() / "missing" / "x.json"));

        // A confirmed panel that names no local file says so instead of closing in silence.
        vm.setAuthMessage(QStringLiteral("before"));
        // An empty answer stands for a confirmed panel without a usable path. That differs from no
        // answer at all, which counts as cancelled and leaves the message alone.
        s.f.panels->saveAnswers.push_back(QString());
        vm.exportAccount();
        QVERIFY(s.f.spinUntil([&] { return vm.authMessage() != QStringLiteral("before"); }));
        QCOMPARE(vm.authMessage(), QStringLiteral("That place can't be used. Choose a file or folder on this computer."));
    }

    // A failed export says why in the interface language and names the place; the file
    // system's own English text (which names a scratch file) stays out of it.
    void aFailedExportSaysWhyInTheInterfaceLanguage() {
        Started s;
        auto& vm = s.vm();
        const std::filesystem::path home = s.f.home();
        { std::ofstream(home / "plain.txt") << "x"; }
        // 300 letters and ".json" make 305 characters, above the 255 that common file systems
        // allow for one name.
        const std::string longName = std::string(300, 'n') + ".json";
        struct Case {
            const char* language;
            std::filesystem::path target;
            QString shown;
        };
        // The first target lies in a folder that does not exist, the second treats a plain file as
        // a folder, and the third has a good folder but an impossible name. The expected text
        // names the folder in each case, not the full target.
        const Case cases[] = {
            {"ru", home / "missing" / "x.json",
             QStringLiteral("Папки %1 не существует.").arg(QString::fromStdString((home / "missing").string()))},
            {"uz", home / "plain.txt" / "x.json",
             QStringLiteral("%1 jildi mavjud emas.").arg(QString::fromStdString((home / "plain.txt").string()))},
            // The journal refuses a name longer than the disk allows before anything is written.
            {"ru", home / longName,
             QStringLiteral("Не удалось сохранить резервную копию для восстановления, поэтому в папке %1 ничего не "
                            "сохранено.")
                 .arg(QString::fromStdString(home.string()))},
        };
        for (const Case& c : cases) {
            // Set before the export, since the message is put together in the language in force
            // when the failure is reported.
            vm.setLanguageRawValue(QString::fromUtf8(c.language));
            vm.setAuthMessage(QStringLiteral("before"));
            s.f.panels->saveAnswers.push_back(QString::fromStdString(c.target.string()));
            vm.exportAccount();
            QVERIFY(s.f.spinUntil([&] { return vm.authMessage() != QStringLiteral("before"); }));
            QCOMPARE(vm.authMessage(), c.shown);
            // The overload with an error code returns false where the system cannot even look up
            // the path. The throwing one would end the test with an exception on the overlong
            // name.
            std::error_code unreadable;
            QVERIFY(!std::filesystem::exists(c.target, unreadable));
        }
    }

    void savesTheProfileName() {
        Started s;
        auto& vm = s.vm();
        // One text goes in and two fields come out: "Ada Lovelace" is split at the space into
        // first name "Ada" and last name "Lovelace".
        vm.saveProfileName(QStringLiteral("Ada Lovelace"));
        QVERIFY(s.f.spinUntil([&] { return vm.authMessage() == QStringLiteral("Profile updated."); }));
        QCOMPARE(vm.account()->firstName, std::string("Ada"));
        QCOMPARE(vm.account()->lastName, std::string("Lovelace"));
    }

    void signsOutClosingTheSettingsFirst() {
        Started s;
        auto& vm = s.vm();
        // Saved before the sign-in, so it belongs to the placeholder account and must be the one
        // chat left in the list after signing out.
        vm.runtime().saveChat(makeUuid(), "Local", "[]", "").get();
        s.signIn();
        QVERIFY(vm.isSignedIn());
        const QString chat = vm.selectedChatId();
        vm.setIsSettingsPresented(true);
        vm.setAuthPassword(QStringLiteral("typed again"));
        // Collects the message shown at each reload of the list. Exactly one entry, differing from
        // "Signed out.", proves a single reload that comes before the final text.
        QStringList messagesAtReload;  // sign-out writes its text after the chat reload
        connect(&vm, &ChatViewModel::chatsChanged, this, [&] { messagesAtReload.push_back(vm.authMessage()); });
        vm.signOut();
        QVERIFY(vm.isSettingsPresented());  // the work starts after the call returned
        QVERIFY(s.f.spinUntil([&] { return vm.authMessage() == QStringLiteral("Signed out."); }));
        QVERIFY(!vm.isSettingsPresented());
        QVERIFY(!vm.isSignedIn());
        QCOMPARE(vm.account()->email, std::string(NativeAgentRuntime::placeholderEmail));
        QVERIFY(vm.authPassword().isEmpty());
        // The chat that was selected belonged to the account just left, so the selection must move
        // on.
        QVERIFY(vm.selectedChatId() != chat);
        QCOMPARE(vm.chats().size(), std::size_t(1));  // the placeholder account's
        QCOMPARE(messagesAtReload.size(), 1);
        QVERIFY(messagesAtReload.front() != QStringLiteral("Signed out."));
    }

    // Each account sees its own work folders, at once after a sign-out or a sign-in.
    void foldersFollowTheAccount() {
        Started s;
        auto& vm = s.vm();
        s.signIn();
        const auto work = s.f.home() / "Work";
        std::filesystem::create_directories(work);
        s.f.panels->folderAnswers.push_back(QString::fromStdString(work.string()));
        vm.chooseWorkFolder();
        // The grant is kept as a canonical path, which differs from the plain one when the home
        // folder lies behind a symbolic link. canonical() needs an existing path, so the folder is
        // created first.
        const QString granted = QString::fromStdString(std::filesystem::canonical(work).string());
        QVERIFY(s.f.spinUntil([&] { return vm.grantedFolders() == QStringList{granted}; }));
        vm.selectWorkFolder(granted);

        vm.signOut();
        QVERIFY(s.f.spinUntil([&] { return vm.authMessage() == QStringLiteral("Signed out."); }));
        QVERIFY(s.f.spinUntil([&] { return vm.grantedFolders().isEmpty(); }));
        // The selected folder belonged to the account that signed out, so the active one falls
        // back to the managed files folder.
        QCOMPARE(vm.activeWorkFolder(), std::optional<QString>(vm.managedFilesFolder()));

        s.signIn();
        QVERIFY(vm.isSignedIn());
        // The grant was stored with the account, not dropped at sign-out, so it returns without
        // asking the panel again.
        QVERIFY(s.f.spinUntil([&] { return vm.grantedFolders() == QStringList{granted}; }));
    }

    void aFailingSignOutStillClosesTheSettings() {
        Started s;
        auto& vm = s.vm();
        s.signIn();
        {
            // A second connection renames the table, so the sign-out meets a real SQLite error.
            // The inner block closes this connection before the sign-out begins.
            SQLiteDatabase database(s.f.databasePath().string());
            database.execute("ALTER TABLE account RENAME TO account_elsewhere");
        }
        vm.setIsSettingsPresented(true);
        vm.signOut();
        QVERIFY(s.f.spinUntil([&] { return vm.authMessage().contains(QStringLiteral("no such table")); }));
        QVERIFY(!vm.isSettingsPresented());
        // The failed sign-out leaves the user signed in to the same account; only the settings are
        // closed.
        QVERIFY(vm.isSignedIn());
        QCOMPARE(vm.account()->email, std::string("ada@example.com"));
    }

    void deletesTheAccountAndShowsThePlaceholdersChats() {
        Started s;
        auto& vm = s.vm();
        const std::string placeholderChat = makeUuid();
        vm.runtime().saveChat(placeholderChat, "Kept locally", "[]", "").get();
        s.signIn();
        QVERIFY(vm.isSignedIn() && vm.chats().empty());
        vm.setIsSettingsPresented(true);
        vm.setAuthPassword(QStringLiteral("stays"));
        // Deletion works in the opposite order to sign-out: its text is already there when the
        // list reloads.
        QString messageAtReload;  // deletion writes its text before the chat reload
        connect(&vm, &ChatViewModel::chatsChanged, this, [&] { messageAtReload = vm.authMessage(); });
        vm.deleteAccount();
        // Waits for the list, not the message. The message comes first, so waiting for it could
        // let the checks run before the placeholder's chat is back.
        QVERIFY(s.f.spinUntil([&] { return vm.chats().size() == 1; }));
        QCOMPARE(vm.authMessage(), QStringLiteral("Account deleted from this computer."));
        QVERIFY(!vm.isSettingsPresented());
        QVERIFY(!vm.isSignedIn());
        QCOMPARE(vm.chats().front().id, placeholderChat);
        // Unlike sign-out, deletion leaves the password field untouched.
        QCOMPARE(vm.authPassword(), QStringLiteral("stays"));
        QCOMPARE(messageAtReload, QStringLiteral("Account deleted from this computer."));
    }
};

}  // namespace zorvy

// Runs on a QCoreApplication, so no display is needed; the panels and the browser are scripted by
// the fixture.
QTEST_GUILESS_MAIN(zorvy::ChatViewModelAccountTests)
#include "ChatViewModelAccountTests.moc"
