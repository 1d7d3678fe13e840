// The integration pages of the settings window over the real view model, runtime and app.db
// of a temporary data home: every sign-in from the button press to the connected card, with
// the providers' token and profile endpoints and the website answered by the scripted
// website and the scripted browser going back to the loopback callback with the state it got.
// Nothing secret may reach a status line, a log message or the credential file in clear.
#include "app/desktop/LoopbackOAuthSession.h"
#include "apps/ConnectedAppService.h"
#include "apps/MicrosoftGraphService.h"
#include "runtime/NativeAgentRuntime.h"
#include "common/AgentDate.h"
#include "dispatch/BuiltFamilies.h"
#include "logic/state/ScriptedWebsite.h"
#include "model/testing/ScriptedGenerationBackend.h"
#include "state/AppStore.h"
#include "state/KeychainStore.h"
#include "state/ZorvyServerClient.h"

#include "OnboardingScreens.h"

#include <QFile>
#include <QUrlQuery>

#include <filesystem>
#include <fstream>
#include <mutex>

namespace zorvy {
namespace {

using qttest::ChatViewModelFixture;
using qttest::OnboardingScreen;
using qttest::shown;

// Every Qt message of the test, for the check that no secret was logged.
std::mutex logMutex;
QStringList logged;
QtMessageHandler previousHandler = nullptr;
void keepMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    {
        std::lock_guard lock(logMutex);
        logged << message;
    }
    if (previousHandler) previousHandler(type, context, message);
}

QString query(const QUrl& url, const char* name) {
    return QUrlQuery(url).queryItemValue(QString::fromLatin1(name), QUrl::FullyDecoded);
}

// One page of the settings window over a started view model; `prepare` scripts the fixture
// first. Every status text the page's view model published is kept.
class Page {
public:
    Page(const char* view, const std::function<void(ChatViewModelFixture&)>& prepare = {})
        : screen(QString::fromLatin1(view), 16 * qttest::GiB, {760, 1100}, prepare) {
        if (!screen.ready()) return;
        auto& vm = screen.viewModel();
        for (auto signal : {&ChatViewModel::googleStatusChanged, &ChatViewModel::microsoftStatusChanged,
                            &ChatViewModel::externalStatusChanged, &ChatViewModel::instagramStatusChanged,
                            &ChatViewModel::telegramStatusChanged, &ChatViewModel::reminderStatusChanged})
            QObject::connect(&vm, signal, &vm, [this, &vm] {
                statuses << vm.googleStatus() << vm.microsoftStatus() << vm.externalStatus() << vm.instagramStatus()
                         << vm.telegramStatus() << vm.reminderStatus();
            });
    }
    bool ready() const { return screen.ready(); }
    ChatViewModel& vm() { return screen.viewModel(); }
    ChatViewModelFixture& f() { return screen.fixture(); }
    QQuickItem* item(const char* name) const { return screen.item(name); }
    bool visible(const char* name) const { return shown(item(name)); }
    bool enabled(const char* name) const {
        QQuickItem* i = item(name);
        return i && i->isEnabled();
    }
    QString text(const char* name) const { return OnboardingScreen::textOf(item(name)); }
    // The subtitle (or title) text of the row `name`.
    QString rowText(const char* row, const char* part = "rowSubtitle") const {
        QQuickItem* r = item(row);
        QQuickItem* label = qttest::itemBelow(r, part);
        return shown(label) ? label->property("text").toString() : QString();
    }
    // A click in the middle of the visible, enabled item `name`.
    bool press(const char* name) {
        QQuickItem* i = item(name);
        if (!shown(i) || !i->isEnabled()) return false;
        screen.settle();
        screen.click(i);
        return true;
    }
    // The click handler of the visible, enabled button `name`, run at once (no events are
    // processed, so what the press itself changes can be seen).
    bool activate(const char* name) {
        QQuickItem* i = item(name);
        if (!shown(i) || !i->isEnabled()) return false;
        return QMetaObject::invokeMethod(i, "clicked");
    }
    // Types `text` into the field `name` as the user would.
    void type(const char* name, const QString& text) {
        QQuickItem* field = item(name);
        QVERIFY(shown(field));
        screen.click(field);
        ZORVY_TRY_VERIFY(field->hasActiveFocus());
        screen.type(text);
    }
    // No status and no log message holds any of `secrets`.
    void expectNothingSecret(const QStringList& secrets) {
        std::lock_guard lock(logMutex);
        for (const QString& secret : secrets) {
            for (const QString& status : statuses) QVERIFY2(!status.contains(secret), qPrintable(status));
            for (const QString& message : logged) QVERIFY2(!message.contains(secret), qPrintable(message));
        }
    }
    // The credential file holds none of `secrets` in clear, and `service`/`account` holds a
    // value containing `value`.
    void expectStored(const std::string& service, const std::string& account, const QString& value,
                      const QStringList& secrets) {
        const auto stored = KeychainStore::getPassword(service, account, f().env);
        QVERIFY(stored.has_value());
        QVERIFY2(QString::fromStdString(*stored).contains(value), stored->c_str());
        QFile file(QString::fromStdString((KeychainStore::folderPath(f().env) / "credentials.dat").string()));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        for (const QString& secret : secrets) QVERIFY(!bytes.contains(secret.toUtf8()));
    }

    OnboardingScreen screen;
    QStringList statuses;
};

void signIn(ChatViewModelFixture& f, const std::function<void(AppStore&, std::int64_t)>& records = {}) {
    AppStore store(f.databasePath(), f.env);
    const auto account = store.signIn("ada@example.com", "Ada");
    if (records) records(store, account.id);
}

}  // namespace

class AccountPagesTests : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        qttest::holdMachineLock("loopback-callback-8765");
        previousHandler = qInstallMessageHandler(keepMessage);
    }
    void cleanupTestCase() { qInstallMessageHandler(previousHandler); }

    void microsoftSignInFromTheButtonToTheConnectedCard() {
        Page page("MicrosoftPage", [](ChatViewModelFixture& f) {
            signIn(f);
            f.website().answer("/common/oauth2/v2.0/token", 200,
                               R"({"token_type": "Bearer", "access_token": "ms-at-51f", "refresh_token": "ms-rt-9c2",
                                   "expires_in": 3599})");
            f.website().answer("/v1.0/me", 200, R"({"id": "u-1", "mail": "ada@contoso.com"})");
        });
        QVERIFY(page.ready());
        auto& vm = page.vm();
        // Nothing configured: blank ids leave the button disabled.
        QCOMPARE(page.text("microsoftTenantField"), QStringLiteral("common"));
        QCOMPARE(page.rowText("microsoftAccountRow"), QStringLiteral("Not connected"));
        QVERIFY(page.visible("microsoftConnect"));
        for (const QString& blank : {QString(), QStringLiteral("   "), QStringLiteral(" \n\t ")}) {
            vm.setMicrosoftClientId(blank);
            QVERIFY2(!page.enabled("microsoftConnect"), qPrintable(blank));
        }
        vm.setMicrosoftClientId(QString());
        page.type("microsoftClientIdField", QStringLiteral("ms-client"));
        QCOMPARE(vm.microsoftClientId(), QStringLiteral("ms-client"));
        QVERIFY(page.enabled("microsoftConnect"));

        QVERIFY(page.press("microsoftConnect"));
        ZORVY_TRY_COMPARE(vm.microsoftConnection().status, std::string("connected"));
        ZORVY_TRY_VERIFY(!vm.isConnectingMicrosoft());
        QCOMPARE(vm.microsoftStatus(), QStringLiteral("Connected ada@contoso.com."));
        // The hint shows the redirect the sign-in sent.
        const QUrl sent = page.f().browser->urls().at(0);
        QCOMPARE(page.text("microsoftRedirectHint"), QStringLiteral("Redirect URI: ") + query(sent, "redirect_uri"));
        QCOMPARE(vm.microsoftRedirectURI(), LoopbackOAuthSession::defaultRedirectURI());
        // The connected card: the handle, the disconnect, no setup.
        QVERIFY(page.visible("microsoftDisconnect"));
        QVERIFY(!page.visible("microsoftSetup"));
        QCOMPARE(page.rowText("microsoftAccountRow"), QStringLiteral("ada@contoso.com"));
        QVERIFY(page.item("microsoftBadge")->property("connected").toBool());
        page.expectStored(apps::MicrosoftGraphService::keychainService, "user-1-token", QStringLiteral("ms-at-51f"),
                          {QStringLiteral("ms-at-51f"), QStringLiteral("ms-rt-9c2")});
        page.expectNothingSecret({QStringLiteral("ms-at-51f"), QStringLiteral("ms-rt-9c2"),
                                  QStringLiteral("website-token"), query(sent, "code_challenge")});

        // Disconnected again: the saved client id enables the button with an empty field.
        QVERIFY(page.press("microsoftDisconnect"));
        ZORVY_TRY_COMPARE(vm.microsoftStatus(), QStringLiteral("Microsoft 365 disconnected."));
        vm.setMicrosoftClientId(QString());
        QVERIFY(vm.microsoftConfigured());
        QVERIFY(page.enabled("microsoftConnect"));

        // Cancel sets no status itself; the sign-in then reports the cancellation.
        page.f().browser->follow = false;
        QVERIFY(page.press("microsoftConnect"));
        ZORVY_TRY_VERIFY(page.visible("microsoftCancel"));
        ZORVY_TRY_VERIFY(page.f().browser->urls().size() == 2);
        QCOMPARE(vm.microsoftStatus(), QStringLiteral("Opening Microsoft sign-in…"));
        QVERIFY(page.activate("microsoftCancel"));
        QCOMPARE(vm.microsoftStatus(), QStringLiteral("Opening Microsoft sign-in…"));
        ZORVY_TRY_VERIFY(!vm.isConnectingMicrosoft());
        QCOMPARE(vm.microsoftStatus(), QStringLiteral("Microsoft 365 sign-in was cancelled."));
        QCOMPARE(page.text("microsoftStatus"), QStringLiteral("Microsoft 365 sign-in was cancelled."));
        QVERIFY(page.visible("microsoftConnect"));
    }

    void microsoftConfiguredInTheEnvironment() {
        Page page("MicrosoftPage", [](ChatViewModelFixture& f) {
            signIn(f);
            f.env.set("ZORVY_MICROSOFT_CLIENT_ID", "env-client");
        });
        QVERIFY(page.ready());
        QCOMPARE(page.vm().microsoftClientId(), QString());
        QVERIFY(page.enabled("microsoftConnect"));
        QVERIFY(!page.visible("microsoftStatus"));
    }

    void googleServicesSetupAndSignIn() {
        Page page("GooglePage", [](ChatViewModelFixture& f) {
            signIn(f);
            f.website().answer("/token", 200,
                               R"({"access_token": "g-at-3d1", "refresh_token": "g-rt-7e4", "expires_in": 3600})");
            f.website().answer("/oauth2/v2/userinfo", 200, R"({"email": "ada@example.com"})");
        });
        QVERIFY(page.ready());
        auto& vm = page.vm();
        // The four services in order, three dividers.
        const QStringList order{"docs", "drive", "gmail", "calendar"};
        qreal lastY = -1;
        for (const QString& name : order) {
            QQuickItem* row = page.item(qPrintable("googleService_" + name));
            QVERIFY2(shown(row), qPrintable(name));
            const qreal y = row->mapToScene({0, 0}).y();
            QVERIFY(y > lastY);
            lastY = y;
        }
        int dividers = 0;
        for (QQuickItem* divider : page.screen.items("googleServiceDivider")) dividers += shown(divider) ? 1 : 0;
        QCOMPARE(dividers, 3);
        // Not configured: the setup texts.
        QCOMPARE(page.rowText("googleSetupRow", "rowTitle"), QStringLiteral("Desktop OAuth setup needed"));
        QCOMPARE(page.rowText("googleSetupRow"), QStringLiteral("Paste the Zorvy AI for Linux Desktop OAuth credentials below."));
        // Every switch off: the connect button is disabled; each flip is saved.
        for (const QString& name : order) QVERIFY(page.press(qPrintable("googleToggle_" + name)));
        ZORVY_TRY_VERIFY(vm.selectedGoogleCapabilities().empty());
        QVERIFY(!page.enabled("googleConnect"));
        QCOMPARE(page.f().defaultsOnDisk()["googleCapabilities"], Json::array());
        QVERIFY(page.press("googleToggle_gmail"));
        ZORVY_TRY_COMPARE(page.f().defaultsOnDisk()["googleCapabilities"], Json::array({"gmail"}));
        QVERIFY(page.item("googleToggle_gmail")->property("checked").toBool());
        QVERIFY(page.enabled("googleConnect"));

        // A cancelled sign-in puts the configured redirect back and keeps the typed id.
        QVERIFY(!page.visible("googleAdvanced"));
        QVERIFY(page.press("googleAdvancedToggle"));
        ZORVY_TRY_VERIFY(page.visible("googleAdvanced"));
        QCOMPARE(page.item("googleClientSecretField")->property("echoMode").toInt(), 2);  // TextInput.Password
        QCOMPARE(page.item("googleRedirectField")->property("placeholder").toString(), QStringLiteral("http://127.0.0.1:8765"));
        const QString configured = vm.googleRedirectURI();
        page.type("googleClientIdField", QStringLiteral("123-abc.apps.googleusercontent.com"));
        page.type("googleClientSecretField", QStringLiteral("g-secret-5a8"));
        // A refused redirect: the field shows the configured one again, the typed id stays.
        vm.setGoogleRedirectInput(QStringLiteral("https://example.com/callback"));
        QVERIFY(page.press("googleConnect"));
        ZORVY_TRY_VERIFY(!vm.isConnectingGoogle());
        QVERIFY2(vm.googleStatus().startsWith("The redirect URI must be"), qPrintable(vm.googleStatus()));
        QCOMPARE(page.text("googleRedirectField"), configured);
        QCOMPARE(page.text("googleClientIdField"), QStringLiteral("123-abc.apps.googleusercontent.com"));
        // A cancelled sign-in: the press only says it cancels; the sign-in reports the end.
        vm.setGoogleRedirectInput(QStringLiteral("http://localhost:%1").arg(qttest::freePort()));
        page.f().browser->follow = false;
        QVERIFY(page.press("googleConnect"));
        ZORVY_TRY_VERIFY2(!page.f().browser->urls().empty(), qPrintable(vm.googleStatus()));
        QVERIFY(page.activate("googleCancel"));
        QCOMPARE(vm.googleStatus(), QStringLiteral("Cancelling Google sign-in…"));
        ZORVY_TRY_VERIFY(!vm.isConnectingGoogle());
        QCOMPARE(vm.googleStatus(), QStringLiteral("Google sign-in was cancelled."));
        QCOMPARE(page.text("googleClientIdField"), QStringLiteral("123-abc.apps.googleusercontent.com"));
        // Saved by that attempt: ready, from the application's own store.
        QCOMPARE(page.rowText("googleSetupRow", "rowTitle"), QStringLiteral("Ready to connect"));
        QCOMPARE(page.rowText("googleSetupRow"), QStringLiteral("Using Zorvy AI for Linux."));

        // The whole sign-in: the secret field is emptied, the setup hidden.
        page.f().browser->follow = true;
        QVERIFY(page.press("googleConnect"));
        ZORVY_TRY_COMPARE(vm.googleConnection().status, std::string("connected"));
        ZORVY_TRY_VERIFY(!vm.isConnectingGoogle());
        QCOMPARE(vm.googleStatus(), QStringLiteral("Connected ada@example.com."));
        QCOMPARE(vm.googleClientSecret(), QString());
        for (const char* hidden : {"googleServicePicker", "googleSetup"}) QVERIFY2(!page.visible(hidden), hidden);
        QCOMPARE(page.rowText("googleAccountRow"), QStringLiteral("ada@example.com"));
        QVERIFY(page.visible("googleDisconnect"));
        page.expectNothingSecret({QStringLiteral("g-at-3d1"), QStringLiteral("g-rt-7e4"), QStringLiteral("g-secret-5a8")});
    }

    void googleFromTheEnvironmentIsReady() {
        Page page("GooglePage", [](ChatViewModelFixture& f) {
            f.env.set("GOOGLE_CLIENT_ID", "env-1.apps.googleusercontent.com");
            f.env.set("GOOGLE_CLIENT_SECRET", "env-secret");
        });
        QVERIFY(page.ready());
        ZORVY_TRY_VERIFY(page.vm().googleConfigured());
        QCOMPARE(page.rowText("googleSetupRow", "rowTitle"), QStringLiteral("Ready to connect"));
        QCOMPARE(page.rowText("googleSetupRow"), QStringLiteral("Using environment."));
        QCOMPARE(page.rowText("googleAccountRow"), QString());
    }

    void connectedAppsSignInAndGuards() {
        Page page("ConnectedAppsPage", [](ChatViewModelFixture& f) {
            signIn(f);
            f.website().answer("/2/oauth2/token", 200, R"({"access_token": "x-at-8b3", "token_type": "bearer"})");
            f.website().answer("/2/users/me", 200, R"({"data": {"id": "9", "name": "Ada", "username": "ada"}})");
        });
        QVERIFY(page.ready());
        auto& vm = page.vm();
        // Exactly Slack, Discord, X in that order.
        QStringList segments;
        qreal lastX = -1;
        for (const char* name : {"segment_slack", "segment_discord", "segment_x"}) {
            QQuickItem* segment = page.item(name);
            QVERIFY2(shown(segment), name);
            QVERIFY(segment->mapToScene({0, 0}).x() > lastX);
            lastX = segment->mapToScene({0, 0}).x();
            segments << segment->property("text").toString();
        }
        QCOMPARE(segments, (QStringList{"Slack", "Discord", "X"}));
        QCOMPARE(page.item("appPicker")->property("choices").toList().size(), 3);
        QCOMPARE(page.text("appConnect"), QStringLiteral("Connect Slack…"));

        // Empty id or secret: the message and no browser.
        QVERIFY(page.press("appConnect"));
        ZORVY_TRY_COMPARE(vm.externalStatus(), QStringLiteral("Client ID and secret are required."));
        QVERIFY(page.f().browser->urls().empty());

        // While a sign-in waits for its browser tab every app's connect button stays usable.
        QVERIFY(page.press("segment_x"));
        QCOMPARE(vm.selectedExternalAppRawValue(), QStringLiteral("x"));
        QCOMPARE(page.rowText("appRow", "rowTitle"), QStringLiteral("X"));
        page.type("appClientIdField", QStringLiteral("x-client"));
        page.type("appClientSecretField", QStringLiteral("x-secret-2f6"));
        QCOMPARE(page.item("appClientSecretField")->property("echoMode").toInt(), 2);
        page.f().browser->follow = false;
        QVERIFY(page.press("appConnect"));
        ZORVY_TRY_VERIFY(!page.f().browser->urls().empty());
        ZORVY_TRY_VERIFY(vm.isExternalSignInWaiting());
        for (const char* app : {"segment_slack", "segment_discord", "segment_x"}) {
            QVERIFY(page.press(app));
            QVERIFY2(page.visible("appConnect") && page.enabled("appConnect"), app);
        }
        // The browser comes back with the state it got: X is connected.
        const QUrl url = page.f().browser->urls().at(0);
        QCOMPARE(page.text("appRedirectHint"), QStringLiteral("Redirect URI: ") + query(url, "redirect_uri"));
        page.f().browser->follow = true;
        page.f().browser->openInBrowser(url);
        ZORVY_TRY_COMPARE(vm.externalStatus(), QStringLiteral("X connected."));
        ZORVY_TRY_VERIFY(page.visible("appDisconnect"));
        QCOMPARE(page.text("appDisconnect"), QStringLiteral("Disconnect X"));
        QCOMPARE(page.rowText("appRow"), QStringLiteral("Ada"));
        QCOMPARE(vm.externalClientSecret(), QString());
        QCOMPARE(vm.externalClientId(), QStringLiteral("x-client"));
        page.expectStored(apps::ConnectedAppService::keychainService, "x-user-1-token", QStringLiteral("x-at-8b3"),
                          {QStringLiteral("x-at-8b3"), QStringLiteral("x-secret-2f6")});
        page.expectNothingSecret({QStringLiteral("x-at-8b3"), QStringLiteral("x-secret-2f6")});

        QVERIFY(page.press("appDisconnect"));
        ZORVY_TRY_COMPARE(vm.externalStatus(), QStringLiteral("X disconnected."));
        ZORVY_TRY_VERIFY(page.visible("appSetup"));
        // Another app shows its own state.
        QVERIFY(page.press("segment_discord"));
        QCOMPARE(page.text("appConnect"), QStringLiteral("Connect Discord…"));
    }

    // A sign-in whose tab is left open neither blocks the next one nor keeps the callback
    // port: starting another ends it, and its page says it was cancelled.
    void anAbandonedSignInGivesWayToTheNextOne() {
        Page page("ConnectedAppsPage", [](ChatViewModelFixture& f) {
            signIn(f);
            f.website().answer("/v23.0/me", 200, R"({"user_id": "17841", "username": "ada.ig"})");
            f.browser->fallbackRedirect = LoopbackOAuthSession::defaultRedirectURI();
            f.browser->code = "ig-token-6d0";
        });
        QVERIFY(page.ready());
        auto& vm = page.vm();
        auto& browser = *page.f().browser;
        browser.follow = false;
        page.type("appClientIdField", QStringLiteral("slack-client"));
        page.type("appClientSecretField", QStringLiteral("slack-secret"));
        QVERIFY(page.press("appConnect"));
        ZORVY_TRY_VERIFY(browser.urls().size() == 1);
        ZORVY_TRY_VERIFY(vm.isExternalSignInWaiting());

        // Discord while Slack's tab waits: the press starts Discord's sign-in at once.
        QVERIFY(page.press("segment_discord"));
        page.type("appClientIdField", QStringLiteral("discord-client"));
        page.type("appClientSecretField", QStringLiteral("discord-secret"));
        QVERIFY(page.press("appConnect"));
        ZORVY_TRY_VERIFY(browser.urls().size() == 2);
        QVERIFY2(browser.urls().at(1).toString().contains(QStringLiteral("discord")),
                 qPrintable(browser.urls().at(1).toString()));
        QCOMPARE(vm.externalStatus(), QStringLiteral("Opening Discord sign-in…"));
        QVERIFY(vm.isConnectingExternal());
        // a pause: Slack's cancelled end must not overwrite Discord's status
        QTest::qWait(200);
        QCOMPARE(page.text("appStatus"), QStringLiteral("Opening Discord sign-in…"));

        // Instagram while Discord waits: it gets the port, and the Discord page says why
        // its sign-in ended.
        browser.follow = true;
        vm.connectInstagram();
        ZORVY_TRY_COMPARE(vm.instagramStatus(), QStringLiteral("Instagram connected."));
        ZORVY_TRY_COMPARE(vm.externalStatus(), QStringLiteral("Discord sign-in was cancelled."));
        QCOMPARE(page.text("appStatus"), QStringLiteral("Discord sign-in was cancelled."));
        QVERIFY(!vm.isConnectingExternal());
        QVERIFY(!vm.isExternalSignInWaiting());
        QVERIFY(page.enabled("appConnect"));
    }

    // Connect, disconnect, connect again: the stored client is used although the secret
    // field was emptied by the first connection.
    void googleReconnectsWithTheStoredClient() {
        Page page("GooglePage", [](ChatViewModelFixture& f) {
            signIn(f);
            f.website().answer("/token", 200,
                               R"({"access_token": "g-at-3d1", "refresh_token": "g-rt-7e4", "expires_in": 3600})");
            f.website().answer("/oauth2/v2/userinfo", 200, R"({"email": "ada@example.com"})");
        });
        QVERIFY(page.ready());
        auto& vm = page.vm();
        QVERIFY(page.press("googleAdvancedToggle"));
        ZORVY_TRY_VERIFY(page.visible("googleAdvanced"));
        page.type("googleClientIdField", QStringLiteral("123-abc.apps.googleusercontent.com"));
        page.type("googleClientSecretField", QStringLiteral("g-secret-5a8"));
        QVERIFY(page.press("googleConnect"));
        ZORVY_TRY_COMPARE(vm.googleConnection().status, std::string("connected"));
        ZORVY_TRY_VERIFY(!vm.isConnectingGoogle());
        QCOMPARE(vm.googleClientSecret(), QString());

        QVERIFY(page.press("googleDisconnect"));
        ZORVY_TRY_COMPARE(vm.googleStatus(), QStringLiteral("Google disconnected."));
        ZORVY_TRY_VERIFY(page.visible("googleConnect"));
        QCOMPARE(page.rowText("googleSetupRow", "rowTitle"), QStringLiteral("Ready to connect"));
        if (!page.visible("googleAdvanced")) QVERIFY(page.press("googleAdvancedToggle"));
        ZORVY_TRY_VERIFY(page.visible("googleAdvanced"));
        QCOMPARE(page.text("googleClientIdField"), QStringLiteral("123-abc.apps.googleusercontent.com"));
        QCOMPARE(page.text("googleClientSecretField"), QString());

        QVERIFY(page.press("googleConnect"));
        ZORVY_TRY_VERIFY(!vm.isConnectingGoogle());
        ZORVY_TRY_COMPARE(vm.googleConnection().status, std::string("connected"));
        QCOMPARE(vm.googleStatus(), QStringLiteral("Connected ada@example.com."));
    }

    void instagramSignInThroughTheWebsiteAndAnEmptyUsername() {
        Page page("InstagramPage", [](ChatViewModelFixture& f) {
            signIn(f);
            f.website().answer("/v23.0/me", 200, R"({"user_id": "17841", "username": "ada.ig"})");
            f.browser->fallbackRedirect = LoopbackOAuthSession::defaultRedirectURI();
            f.browser->code = "ig-token-6d0";
        });
        QVERIFY(page.ready());
        auto& vm = page.vm();
        QCOMPARE(page.rowText("instagramRow"), QString());
        QVERIFY(page.press("instagramConnect"));
        ZORVY_TRY_COMPARE(vm.instagramStatus(), QStringLiteral("Instagram connected."));
        ZORVY_TRY_VERIFY(page.visible("instagramDisconnect"));
        QCOMPARE(page.rowText("instagramRow"), QStringLiteral("@ada.ig"));
        QVERIFY(!page.visible("instagramConnect"));
        page.expectNothingSecret({QStringLiteral("ig-token-6d0")});

        // A connected record without a user name shows "@" alone.
        InstagramConnectionRecord record = vm.instagramConnection();
        record.username.clear();
        vm.setInstagramConnection(record);
        QCOMPARE(page.rowText("instagramRow"), QStringLiteral("@"));
        record.status = "expired";
        vm.setInstagramConnection(record);
        QVERIFY(page.visible("instagramConnect"));
    }

    void localCalendarOnceAndICloudNotAvailable() {
        Page page("MacAppsPage", [](ChatViewModelFixture& f) { signIn(f); });
        QVERIFY(page.ready());
        auto& vm = page.vm();
        QCOMPARE(page.rowText("capability_icloud_drive"), QStringLiteral("Not available on Linux"));
        QVERIFY(!page.enabled("capabilitySwitch_icloud_drive"));
        QVERIFY(page.enabled("capabilitySwitch_apple_calendar"));
        QVERIFY(page.press("capabilitySwitch_apple_calendar"));
        ZORVY_TRY_COMPARE(vm.externalStatus(), QStringLiteral("Local calendar enabled."));
        QVERIFY(page.item("capabilitySwitch_apple_calendar")->property("checked").toBool());
        QVERIFY(!page.enabled("capabilitySwitch_apple_calendar"));
        QCOMPARE(page.text("localAppsStatus"), QStringLiteral("Local calendar enabled."));
        // The runtime refuses iCloud Drive even when asked directly.
        vm.enableLocalCapability(QStringLiteral("icloud_drive"));
        ZORVY_TRY_COMPARE(vm.externalStatus(), QStringLiteral("iCloud Drive is not available on Linux."));
        QVERIFY(!page.item("capabilitySwitch_icloud_drive")->property("checked").toBool());
    }

    void aChatTurnListsTheLocalCalendarOnceItIsOn() {
        Page page("MacAppsPage", [](ChatViewModelFixture& f) {
            signIn(f);
            f.configureRuntime = [](NativeAgentRuntime::Options& options) {
                options = dispatch::withBuiltFamilies(std::move(options));
            };
            const auto folder = f.env.dataHome() / "Zorvy AI" / "Models" / "qwen3.5-4b-mlx-4bit";
            std::filesystem::create_directories(folder);
            std::ofstream(folder / "config.json") << R"({"architectures":["Qwen3ForCausalLM"]})";
            std::ofstream(folder / "model.gguf") << "GGUF";
        });
        QVERIFY(page.ready());
        auto& vm = page.vm();
        QVERIFY(page.press("capabilitySwitch_apple_calendar"));
        ZORVY_TRY_COMPARE(vm.externalStatus(), QStringLiteral("Local calendar enabled."));
        // One event tomorrow in a calendar of the local calendar folder.
        const auto calendar = page.f().env.dataHome() / "Zorvy AI" / "Calendars" / "Personal";
        std::filesystem::create_directories(calendar);
        const std::time_t tomorrow = std::chrono::system_clock::to_time_t(page.f().env.now() + std::chrono::hours(26));
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", std::gmtime(&tomorrow));
        std::ofstream(calendar / "review.ics") << "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\nBEGIN:VEVENT\r\n"
                                                  "UID:review-1\r\nDTSTAMP:" << stamp << "\r\nDTSTART:" << stamp
                                               << "\r\nSUMMARY:Quarterly review\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
        vm.ensureModelLoaded();
        ZORVY_TRY_VERIFY(vm.isModelReady());
        page.f().backend().enqueue(testing::ScriptedReply::text(
            {R"(RERIZ_ODODI_TOOL: {"name": "calendar_action", "arguments": {"operation": "list_events"}})"}));
        page.f().backend().enqueue(testing::ScriptedReply::text({"You have a review tomorrow."}));
        vm.setDraft(QStringLiteral("What is on my calendar?"));
        vm.send();
        ZORVY_TRY_VERIFY(page.f().backend().requests().size() == 2 && !vm.isGenerating());
        QString seen;
        const auto requests = page.f().backend().requests();
        for (const auto& message : requests[1].messages) seen += QString::fromStdString(message.content);
        QVERIFY2(seen.contains("Quarterly review"), qPrintable(seen.right(600)));
    }

    void reminderCardFollowsItsThreeFlags() {
        Page page("TelegramPage", [](ChatViewModelFixture& f) { signIn(f); });
        QVERIFY(page.ready());
        auto& vm = page.vm();
        vm.setReminderBotURL(QUrl(QStringLiteral("https://t.me/zorvy_bot")));
        struct Case {
            bool signedIn, connected, verified;
            const char* subtitle;
            bool idEntry, botLink;
            const char* primary;
        };
        const char* hint = "Sign in with your Zorvy account on the Profile page first";
        const Case cases[] = {
            {false, false, false, hint, false, false, "reminderImport"},
            {false, true, false, hint, false, true, "reminderDisconnect"},
            {true, false, false, "", true, false, "reminderConnect"},
            {true, false, true, "Connected and verified", true, false, "reminderConnect"},
            {true, true, false, "", false, true, "reminderDisconnect"},
            {true, true, true, "Connected and verified", false, false, "reminderDisconnect"},
        };
        for (const Case& c : cases) {
            vm.setReminderSignedIn(c.signedIn);
            vm.setReminderConnected(c.connected);
            vm.setReminderVerified(c.verified);
            const QString name = QStringLiteral("%1/%2/%3").arg(c.signedIn).arg(c.connected).arg(c.verified);
            QCOMPARE(page.rowText("reminderRow"), QString::fromUtf8(c.subtitle));
            QCOMPARE(page.visible("reminderIdEntry"), c.idEntry);
            QCOMPARE(page.visible("reminderBotLink"), c.botLink);
            int primaries = 0;
            for (const char* button : {"reminderImport", "reminderConnect", "reminderDisconnect"})
                primaries += page.visible(button) ? 1 : 0;
            QCOMPARE(primaries, 1);
            QVERIFY2(page.visible(c.primary), qPrintable(name));
            QCOMPARE(page.item("reminderBadge")->property("connected").toBool(), c.connected);
        }
        // Busy: every button disabled and the spinner shown.
        vm.setReminderBusy(true);
        for (const char* button : {"reminderDisconnect", "reminderRefresh"}) QVERIFY2(!page.enabled(button), button);
        QVERIFY(page.visible("reminderSpinner"));
        vm.setReminderBusy(false);
        QVERIFY(!page.visible("reminderSpinner"));
    }

    void reminderLinkFailuresReachTheStatusLine() {
        Page page("TelegramPage", [](ChatViewModelFixture& f) {
            signIn(f);
            ZorvyServer(f.env).saveToken(1, "session-token");
            f.website().answer("/api/telegram/status/", 200, R"({"signed_in": true, "connected": false})");
        });
        QVERIFY(page.ready());
        auto& vm = page.vm();
        ZORVY_TRY_VERIFY(vm.reminderSignedIn());
        ZORVY_TRY_VERIFY(page.visible("reminderConnect"));
        // Refresh sets no text of its own.
        vm.setReminderStatus(QStringLiteral("before"));
        const auto asked = page.f().website().requests().size();
        QVERIFY(page.press("reminderRefresh"));
        ZORVY_TRY_VERIFY(page.f().website().requests().size() > asked);
        QVERIFY(page.f().waitUntilSettled());
        QCOMPARE(vm.reminderStatus(), QStringLiteral("before"));
        // An empty id: the numeric-id message.
        QVERIFY(page.press("reminderConnect"));
        ZORVY_TRY_VERIFY(!vm.reminderBusy());
        QCOMPARE(vm.reminderStatus(), QStringLiteral("Enter your numeric Telegram user ID."));
        // An expired session.
        page.f().website().answer("/api/telegram/connect/", 401, R"({"detail": "expired"})");
        page.type("reminderIdField", QStringLiteral("12345"));
        QVERIFY(page.press("reminderConnect"));
        ZORVY_TRY_VERIFY(!vm.reminderBusy());
        QCOMPARE(vm.reminderStatus(), QStringLiteral("Your Zorvy session expired. Sign in again to use reminders."));
    }

    void telegramAccountFormsFromStoredRecords() {
        struct Case {
            TelegramConnectionStatus status;
            const char* displayName;
            const char* username;
            const char* title;
            const char* subtitle;
            QStringList controls;
        };
        const Case cases[] = {
            {TelegramConnectionStatus::disconnected, "", "", "Connect your account",
             "Chats, messages, reactions, and sending — with your own Telegram", {"telegramPhoneField", "telegramSendCode"}},
            {TelegramConnectionStatus::pendingCode, "", "", "Enter the login code", "Telegram sent a code to ••••1234",
             {"telegramCodeField", "telegramVerifyCode", "telegramStartOver"}},
            {TelegramConnectionStatus::pendingPassword, "", "", "Two-step verification", "Enter your Telegram cloud password",
             {"telegramPasswordField", "telegramVerifyPassword"}},
            {TelegramConnectionStatus::connected, "Ann Lee", "ann", "Ann Lee", "@ann · ••••1234",
             {"telegramChangePhone", "telegramDisconnect"}},
            {TelegramConnectionStatus::connected, "", "", "Telegram account", "••••1234",
             {"telegramChangePhone", "telegramDisconnect"}},
        };
        const QStringList all{"telegramPhoneField", "telegramSendCode", "telegramCodeField", "telegramVerifyCode",
                              "telegramStartOver", "telegramPasswordField", "telegramVerifyPassword",
                              "telegramChangePhone", "telegramDisconnect"};
        for (const Case& c : cases) {
            Page page("TelegramPage", [&c](ChatViewModelFixture& f) {
                // No library anywhere: the stored record is shown as it is.
                f.env.set("ZORVY_TDJSON_LIBRARY", (f.root() / "missing" / "libtdjson.so").string());
                signIn(f, [&c](AppStore& store, std::int64_t user) {
                    TelegramConnectionRecord record;
                    record.status = c.status;
                    record.displayName = c.displayName;
                    record.username = c.username;
                    record.phoneHint = "••••1234";
                    store.saveTelegramConnection(user, record);
                });
            });
            QVERIFY(page.ready());
            ZORVY_TRY_COMPARE(page.vm().telegramConnection().status, c.status);
            QCOMPARE(page.rowText("telegramStepRow", "rowTitle"), QString::fromUtf8(c.title));
            QCOMPARE(page.rowText("telegramStepRow"), QString::fromUtf8(c.subtitle));
            for (const QString& control : all)
                QCOMPARE(page.visible(qPrintable(control)), c.controls.contains(control));
            if (c.status == TelegramConnectionStatus::disconnected) {
                // Without credentials "Send code" stays disabled even with a number typed.
                page.type("telegramPhoneField", QStringLiteral("+998901234567"));
                QVERIFY(!page.vm().telegramCredentialsConfigured());
                QVERIFY(!page.enabled("telegramSendCode"));
                QVERIFY(page.visible("telegramCredentialsForm"));
            }
            // No library: the notice names the file and its folders, with its divider.
            QVERIFY(page.visible("tdlibNotice"));
            QVERIFY(page.visible("tdlibNoticeDivider"));
            QVERIFY(page.vm().tdlibNotice().contains("libtdjson.so"));
            QVERIFY(page.vm().tdlibNotice().contains(QString::fromStdString((page.f().root() / "missing").string())));
        }
    }

    void telegramWithTheRealLibraryOffline() {
        Page page("TelegramPage", [](ChatViewModelFixture& f) {
            f.env.set("ZORVY_TDJSON_LIBRARY", ZORVY_REAL_TDJSON);
            f.env.set("TELEGRAM_API_ID", "12345678");
            f.env.set("TELEGRAM_API_HASH", "0123456789abcdef0123456789abcdef");
            signIn(f);
        });
        QVERIFY(page.ready());
        auto& vm = page.vm();
        QVERIFY(!page.visible("tdlibNotice"));
        QVERIFY(!page.visible("tdlibNoticeDivider"));
        ZORVY_TRY_VERIFY(vm.telegramCredentialsConfigured());
        QVERIFY(page.visible("telegramCredentialsRow"));
        QCOMPARE(page.rowText("telegramCredentialsRow"), QStringLiteral("API ID 12345678 · from environment"));
        page.type("telegramPhoneField", QStringLiteral("12345"));
        QVERIFY(page.press("telegramSendCode"));
        QCOMPARE(vm.telegramStatus(), QStringLiteral("Talking to Telegram…"));
        QVERIFY(!page.enabled("telegramSendCode"));
        QVERIFY(page.visible("telegramSpinner"));
        ZORVY_TRY_VERIFY(!vm.telegramBusy());
        QVERIFY2(vm.telegramStatus().contains("international format"), qPrintable(vm.telegramStatus()));
        QCOMPARE(vm.telegramConnection().status, TelegramConnectionStatus::disconnected);
    }

    void webAppImportsAreNotAvailable() {
        Page page("TelegramPage", [](ChatViewModelFixture& f) { signIn(f); });
        QVERIFY(page.ready());
        auto& vm = page.vm();
        QVERIFY(page.press("reminderImport"));
        ZORVY_TRY_VERIFY(!vm.reminderBusy());
        QCOMPARE(vm.reminderStatus(), QStringLiteral("Importing from the Django web app is not available on Linux."));
        QVERIFY(page.press("telegramImportCredentials"));
        ZORVY_TRY_VERIFY(!vm.telegramBusy());
        QCOMPARE(vm.telegramStatus(), QStringLiteral("Importing from the Django web app is not available on Linux."));
        QVERIFY(page.visible("telegramCredentialsForm"));
    }
};

}  // namespace zorvy

QTEST_MAIN(zorvy::AccountPagesTests)
#include "AccountPagesTests.moc"
