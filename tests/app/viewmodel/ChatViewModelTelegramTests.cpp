// The Telegram side of the chat view model over the real integration connections: the
// account steps over the fake libtdjson on a manual clock (and the real library where it
// answers offline), the reminder bot over the scripted website, a real app.db.
#include "app/viewmodel/ChatViewModel.h"
#include "runtime/NativeAgentRuntime.h"
#include "logic/state/ScriptedWebsite.h"
#include "logic/telegram/TelegramTestSupport.h"
#include "state/AppStore.h"
#include "state/ZorvyServerClient.h"
#include "telegram/TelegramTDLibService.h"

#include "ChatViewModelFixture.h"
#include "ManualClockTicker.h"
#include "QtTestSupport.h"

#include <QSignalSpy>
#include <QtTest>

#include <dlfcn.h>

namespace zorvy {
namespace {

using qttest::ChatViewModelFixture;

struct TelegramFixture {
    explicit TelegramFixture(const char* library = ZORVY_FAKE_TDJSON) {
        f.env.set("ZORVY_TDJSON_LIBRARY", library);
        f.env.set("TELEGRAM_API_ID", "12345678");
        f.env.set("TELEGRAM_API_HASH", "0123456789abcdef0123456789abcdef");
        f.telegramClock = &clock;
        handle = ::dlopen(ZORVY_FAKE_TDJSON, RTLD_NOW);
        fake = std::make_unique<testing::FakeTDJson>(ZORVY_FAKE_TDJSON);
        fake->reset();
        fake->onReceive(&TelegramFixture::advance, this);
        ticker.emplace(clock);
        {
            AppStore store(f.databasePath(), f.env);
            userId = store.signIn("ada@example.com", "Ada").id;
        }
    }
    ~TelegramFixture() {
        f.stop();
        ticker.reset();
        fake->onReceive(nullptr, nullptr);
        fake->reset();
        fake.reset();
        if (handle) ::dlclose(handle);
    }
    static void advance(double timeout, int delivered, void* context) {
        if (!delivered) static_cast<TelegramFixture*>(context)->clock.advance(durationFromSeconds(timeout));
    }
    ChatViewModel& start() {
        f.start();
        [&] { QVERIFY(f.waitForStartUp()); }();
        // The start-up refresh has ended (its last step follows the Telegram one).
        [&] { QVERIFY(ChatViewModelFixture::spinUntil([&] { return f.vm().fileBackupSummary().has_value(); })); }();
        return f.vm();
    }
    ChatViewModel& vm() { return f.vm(); }
    bool idle() { return ChatViewModelFixture::spinUntil([&] { return !f.vm().telegramBusy(); }); }
    void saveRecord(TelegramConnectionStatus status) {
        AppStore store(f.databasePath(), f.env);
        TelegramConnectionRecord record;
        record.status = status;
        store.saveTelegramConnection(userId, record);
    }

    ChatViewModelFixture f;
    ManualMonotonicClock clock;
    std::unique_ptr<testing::FakeTDJson> fake;
    std::optional<testing::ManualClockTicker> ticker;
    void* handle = nullptr;
    std::int64_t userId = 0;
};

}  // namespace

class ChatViewModelTelegramTests : public QObject {
    Q_OBJECT

private slots:
    void oneStepAtATimeThroughCodeAndPassword() {
        TelegramFixture t;
        auto& vm = t.start();
        t.fake->answer("setAuthenticationPhoneNumber", {{"@type", "ok"}});
        t.fake->state("authorizationStateWaitCode");
        vm.setTelegramPhone(QStringLiteral(" +998 90 123 45 67"));
        QSignalSpy statuses(&vm, &ChatViewModel::telegramStatusChanged);
        vm.connectTelegram();
        QVERIFY(vm.telegramBusy());
        QCOMPARE(vm.telegramStatus(), QStringLiteral("Talking to Telegram…"));
        vm.verifyTelegramCode();  // dropped while the first runs, without a message
        vm.disconnectTelegram();
        QVERIFY(t.idle());
        QCOMPARE(vm.telegramStatus(), QStringLiteral("Telegram sent you a login code."));
        QCOMPARE(statuses.count(), 2);
        QCOMPARE(vm.telegramConnection().status, TelegramConnectionStatus::pendingCode);
        QCOMPARE(t.fake->sent("setAuthenticationPhoneNumber").size(), std::size_t(1));
        QVERIFY(t.fake->sent("checkAuthenticationCode").empty());

        // The code of an account with a two-step password.
        t.fake->answer("checkAuthenticationCode", {{"@type", "ok"}});
        t.fake->state("authorizationStateWaitPassword");
        vm.setTelegramCode(QStringLiteral("12345"));
        vm.verifyTelegramCode();
        QVERIFY(t.idle());
        QCOMPARE(vm.telegramStatus(), QStringLiteral("Enter your two-step verification password."));
        QCOMPARE(vm.telegramCode(), QString());
        QCOMPARE(vm.telegramConnection().status, TelegramConnectionStatus::pendingPassword);

        // A wrong password keeps the typed text and shows Telegram's error.
        t.fake->answer("checkAuthenticationPassword",
                       {{"@type", "error"}, {"code", 400}, {"message", "PASSWORD_HASH_INVALID"}});
        vm.setTelegramPassword(QStringLiteral("wrong"));
        vm.verifyTelegramPassword();
        QVERIFY(t.idle());
        QCOMPARE(vm.telegramStatus(), QStringLiteral("PASSWORD_HASH_INVALID"));
        QCOMPARE(vm.telegramPassword(), QStringLiteral("wrong"));

        t.fake->answer("checkAuthenticationPassword", {{"@type", "ok"}});
        t.fake->state("authorizationStateReady");
        t.fake->answer("getMe", {{"@type", "user"}, {"id", 777}, {"first_name", "Ann"}});
        vm.setTelegramPassword(QStringLiteral("secret"));
        vm.verifyTelegramPassword();
        QVERIFY(t.idle());
        QCOMPARE(vm.telegramStatus(), QStringLiteral("Telegram connected."));
        QCOMPARE(vm.telegramPassword(), QString());
        QCOMPARE(vm.telegramConnection().status, TelegramConnectionStatus::connected);

        // Changing the phone signs out and empties the number.
        t.fake->answer("logOut", {{"@type", "ok"}});
        t.fake->state("authorizationStateClosed");
        vm.changeTelegramPhone();
        QVERIFY(t.idle());
        QCOMPARE(vm.telegramStatus(), QStringLiteral("Enter the new phone number."));
        QCOMPARE(vm.telegramPhone(), QString());
        QCOMPARE(vm.telegramConnection().status, TelegramConnectionStatus::disconnected);
    }

    void theCodeWithoutAPasswordConnects() {
        TelegramFixture t;
        t.saveRecord(TelegramConnectionStatus::pendingCode);
        auto& vm = t.start();
        t.fake->answer("checkAuthenticationCode", {{"@type", "ok"}});
        t.fake->state("authorizationStateReady");
        t.fake->answer("getMe", {{"@type", "user"}, {"id", 5}, {"first_name", "Bo"}});
        vm.setTelegramCode(QStringLiteral("11111"));
        vm.verifyTelegramCode();
        QVERIFY(t.idle());
        QCOMPARE(vm.telegramStatus(), QStringLiteral("Telegram connected."));
        QCOMPARE(vm.telegramConnection().status, TelegramConnectionStatus::connected);
    }

    void anAdoptedSessionStillSaysALoginCodeWasSent() {
        TelegramFixture t;
        auto& vm = t.start();
        t.fake->state("authorizationStateReady");
        t.fake->answer("getMe", {{"@type", "user"}, {"id", 9}, {"first_name", "Bo"}});
        vm.setTelegramPhone(QStringLiteral("+998901234567"));
        vm.connectTelegram();
        QVERIFY(t.idle());
        QCOMPARE(vm.telegramStatus(), QStringLiteral("Telegram sent you a login code."));
        QCOMPARE(vm.telegramConnection().status, TelegramConnectionStatus::connected);
    }

    void theApiIdIsFilledExceptFromBuiltInCredentials() {
        {
            // From the environment: filled at start-up.
            TelegramFixture t;
            auto& vm = t.start();
            QCOMPARE(vm.telegramCredentialsSource(), QStringLiteral("environment"));
            QCOMPARE(vm.telegramApiId(), QStringLiteral("12345678"));
            // A typed id is never overwritten.
            vm.setTelegramApiId(QStringLiteral("42"));
            vm.refreshTelegram();
            QTest::qWait(200);  // a pause, not a wait: the check after it is that nothing (more) happens
            QCOMPARE(vm.telegramApiId(), QStringLiteral("42"));
            // Saved credentials: the hash is emptied, the source becomes this computer's item.
            t.f.env.unset("TELEGRAM_API_ID");
            t.f.env.unset("TELEGRAM_API_HASH");
            vm.setTelegramApiId(QStringLiteral("555111"));
            vm.setTelegramApiHash(QStringLiteral("fedcba9876543210fedcba9876543210"));
            vm.saveTelegramCredentials();
            QVERIFY(t.idle());
            QCOMPARE(vm.telegramStatus(), QStringLiteral("API credentials saved."));
            QCOMPARE(vm.telegramApiHash(), QString());
            QCOMPARE(vm.telegramCredentialsSource(), QStringLiteral("this computer"));
        }
        {
            // Only the client's built-in credentials: configured, the field stays empty.
            TelegramFixture t;
            t.f.env.unset("TELEGRAM_API_ID");
            t.f.env.unset("TELEGRAM_API_HASH");
            auto& vm = t.start();
            if (vm.telegramCredentialsSource() != QStringLiteral("built-in"))
                QSKIP("this build has no built-in Telegram credentials");
            QVERIFY(vm.telegramCredentialsConfigured());
            QCOMPARE(vm.telegramApiId(), QString());
        }
    }

    void aLostSessionShowsWhyAtStartUp() {
        TelegramFixture t;
        t.saveRecord(TelegramConnectionStatus::connected);
        t.fake->state("authorizationStateWaitPhoneNumber");
        auto& vm = t.start();
        QVERIFY(ChatViewModelFixture::spinUntil([&] { return !vm.telegramStatus().isEmpty(); }));
        QCOMPARE(vm.telegramStatus(),
                 QStringLiteral("The saved Telegram session is no longer signed in. Connect the account again."));
        QCOMPARE(vm.telegramConnection().status, TelegramConnectionStatus::disconnected);
    }

    void theRealLibraryAnswersOfflineWhereItCan() {
        if (std::string(ZORVY_REAL_TDJSON).empty() || !std::filesystem::exists(ZORVY_REAL_TDJSON))
            QSKIP("no TDLib in the dependency cache");
        TelegramFixture t(ZORVY_REAL_TDJSON);
        t.saveRecord(TelegramConnectionStatus::connected);
        auto& vm = t.start();
        // A new TDLib database is not signed in: the stored link is reported lost.
        QVERIFY(ChatViewModelFixture::spinUntil([&] { return !vm.telegramStatus().isEmpty(); }));
        QCOMPARE(vm.telegramConnection().status, TelegramConnectionStatus::disconnected);
    }

    void reminderBotStatesAndActions() {
        TelegramFixture t;
        ZorvyServer(t.f.env).saveToken(t.userId, "session-token");
        t.f.website().answer("/api/telegram/status/", 200,
                             R"({"signed_in": true, "connected": false, "verified": false, "bot_username": "@zorvy_bot"})");
        auto& vm = t.start();
        QVERIFY(ChatViewModelFixture::spinUntil([&] { return vm.reminderSignedIn(); }));
        QCOMPARE(vm.reminderBotURL(), std::optional<QUrl>(QUrl("https://t.me/zorvy_bot")));
        QCOMPARE(vm.reminderStatus(), QString());

        // A state without bot name or message leaves the link and the status alone.
        vm.setReminderStatus(QStringLiteral("earlier"));
        t.f.website().answer("/api/telegram/status/", 200, R"({"signed_in": true, "connected": true})");
        vm.refreshTelegramReminders();
        QVERIFY(ChatViewModelFixture::spinUntil([&] { return vm.reminderConnected(); }));
        QCOMPARE(vm.reminderBotURL(), std::optional<QUrl>(QUrl("https://t.me/zorvy_bot")));
        QCOMPARE(vm.reminderStatus(), QStringLiteral("earlier"));

        struct Case {
            const char* name;
            std::function<void()> act;
            QString firstText;  // empty: the status is untouched while it runs
            QString ending;
        };
        t.f.website().answer("/api/telegram/connect/", 200, R"({"connected": true, "verified": true})");
        t.f.website().answer("/api/telegram/disconnect/", 200, R"({"connected": false})");
        const std::vector<Case> cases = {
            {"letters", [&] { vm.setReminderTelegramUserId("12a"); vm.connectTelegramReminders(); },
             QStringLiteral("Connecting reminders…"), QStringLiteral("Enter your numeric Telegram user ID.")},
            {"connect", [&] { vm.setReminderTelegramUserId(" 12345 "); vm.connectTelegramReminders(); },
             QStringLiteral("Connecting reminders…"), QStringLiteral("Telegram reminders connected.")},
            {"disconnect", [&] { vm.disconnectTelegramReminders(); }, QString(),
             QStringLiteral("Telegram reminders disconnected.")},
            {"import", [&] { vm.importLegacyReminderSession(); },
             QStringLiteral("Checking the Django web app's Keychain item…"),
             QStringLiteral("Importing from the Django web app is not available on Linux.")},
        };
        for (const Case& c : cases) {
            vm.setReminderStatus(QStringLiteral("before"));
            c.act();
            QVERIFY2(vm.reminderBusy(), c.name);
            QCOMPARE(vm.reminderStatus(), c.firstText.isEmpty() ? QStringLiteral("before") : c.firstText);
            vm.disconnectTelegramReminders();  // a second action while one runs is ignored
            QVERIFY2(ChatViewModelFixture::spinUntil([&] { return !vm.reminderBusy(); }), c.name);
            if (!c.ending.isEmpty()) QCOMPARE(vm.reminderStatus(), c.ending);
        }
    }
};

}  // namespace zorvy

QTEST_GUILESS_MAIN(zorvy::ChatViewModelTelegramTests)
#include "ChatViewModelTelegramTests.moc"
