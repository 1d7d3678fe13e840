// The integration side of the chat view model over the real integration connections: the
// providers' token, profile and revoke endpoints answered by the scripted website, the real
// sign-in listener with a browser that goes back to the redirect with the state it was given,
// and a real app.db in the temporary data home.
#include "app/desktop/LoopbackOAuthSession.h"
#include "app/viewmodel/ChatViewModel.h"
#include "runtime/NativeAgentRuntime.h"
#include "google/GoogleCoding.h"
#include "google/GoogleService.h"
#include "logic/state/ScriptedWebsite.h"
#include "state/AppStore.h"
#include "state/SQLiteDatabase.h"

#include "ChatViewModelFixture.h"
#include "QtTestSupport.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QUrlQuery>
#include <QtTest>

#include <functional>

namespace zorvy {
namespace {

using qttest::ChatViewModelFixture;
using testing::WebsiteRequest;

// Typed with two trailing spaces in the sign-in test and put into the environment as it stands in
// the cancel test.
const char* kGoogleClient = "123-abc.apps.googleusercontent.com";
// The answer to every POST on "/token" in this fixture, so a Google sign-in that reaches the
// exchange succeeds without further set-up.
const char* kGoogleToken =
    R"({"access_token": "at-1", "refresh_token": "rt-1", "expires_in": 3600, "token_type": "Bearer"})";

// The form fields of an url-encoded body.
QUrlQuery formOf(const std::string& body) { return QUrlQuery(QString::fromStdString(body)); }

// Copies the recorded requests whose path equals `path` exactly, in the order the website lists
// them. "/token" therefore does not pick up "/api/oauth2/token". An empty result is how the tests
// show that no code exchange took place.
std::vector<WebsiteRequest> requestsTo(ChatViewModelFixture& f, const std::string& path) {
    std::vector<WebsiteRequest> found;
    for (const auto& request : f.website().requests())
        if (request.path == path) found.push_back(request);
    return found;
}

QString query(const QUrl& url, const char* name) {
    return QUrlQuery(url).queryItemValue(QString::fromLatin1(name), QUrl::FullyDecoded);
}

// Ada's connected Instagram account "ada.ig".
InstagramConnectionRecord adasInstagram() {
    // Only the two fields the refresh tests look at are set; the others keep the record's
    // defaults.
    InstagramConnectionRecord instagram;
    instagram.status = "connected";
    instagram.username = "ada.ig";
    return instagram;
}

// Adds Google's scripted answers and redirect to the common fixture. Constructing it does not
// start the view model: a test first scripts its answers, stores its records and sets its
// environment, and then calls start(). Start-up reads the database and the integrations, so what
// is stored after start() may come too late for the first refresh.
struct ConnectionsFixture {
    ConnectionsFixture() {
        googleRedirect = QStringLiteral("http://127.0.0.1:%1").arg(qttest::freePort());
        f.env.set("GOOGLE_REDIRECT_URI", googleRedirect.toStdString());
        f.website().answer("/token", 200, kGoogleToken);
        f.website().answer("/oauth2/v2/userinfo", 200, R"({"email": "ada@example.com"})");
        f.website().answer("/revoke", 200, "{}");
    }
    ChatViewModel& start() {
        f.start();
        // QVERIFY returns without a value when it fails, which does not compile in a method that
        // returns a reference. The lambda returns void and takes that return. A start-up that
        // times out is recorded as a failure, yet start() still hands back the view model and the
        // test runs on.
        [&] { QVERIFY(f.waitForStartUp()); }();
        return f.vm();
    }
    ChatViewModel& vm() { return f.vm(); }
    // Signs "ada@example.com" in to the app.db and hands the store and her id to `save`,
    // before the view model starts.
    void storeForAda(const std::function<void(AppStore&, std::int64_t)>& save) {
        // The store is a local, closed again when this method returns, so the view model later
        // opens the same file by itself. The sign-in comes before `save` because records are
        // stored under the account's id.
        AppStore store(f.databasePath(), f.env);
        save(store, store.signIn("ada@example.com", "Ada").id);
    }
    // The contacts step fails with "Contacts are locked.".
    void lockContacts() {
        // The step itself returns normally; the error is already inside the future and comes out
        // when the caller asks for the result. The future outlives the local promise because both
        // share one state. Call this before start(), or the start-up refresh may already have read
        // the contacts.
        f.integrations->contacts = [] {
            std::promise<std::vector<MessageRecipientAlias>> failed;
            failed.set_exception(std::make_exception_ptr(std::runtime_error("Contacts are locked.")));
            return failed.get_future();
        };
    }
    ChatViewModelFixture f;
    QString googleRedirect;
};

}  // namespace

// Each test builds its own fixture, so stored records, scripted answers and opened pages do not
// carry over. A connect call changes its status at once and finishes later through the event loop.
// That gives the tests their shape: check right after the call, spin until the busy flag falls or
// the status changes, then check the outcome in the view model, in the browser's URLs and in the
// requests the website received.
class ChatViewModelConnectionsTests : public QObject {
    Q_OBJECT

private slots:
    // Port 8765 belongs to the whole machine, and two processes cannot listen on the same address
    // and port. Qt Test runs this before the first test, so the lock named after the port is asked
    // for before any sign-in needs it.
    void initTestCase() { qttest::holdMachineLock("loopback-callback-8765"); }

    // Follows one sign-in from both ends: the URL opened in the browser and the form posted to
    // "/token" must agree on the redirect and on the PKCE pair, and the outcome must show in the
    // view model's fields.
    void googleSignInCarriesThePkcePairAndKeepsTheId() {
        ConnectionsFixture t;
        auto& vm = t.start();
        vm.setSelectedGoogleCapabilityNames({QStringLiteral("gmail"), QStringLiteral("calendar")});
        // The blanks around the id and the secret are deliberate. The id field must keep them as
        // typed, while the stored configuration must still be accepted.
        vm.setGoogleClientId(QString::fromLatin1(kGoogleClient) + "  ");
        vm.setGoogleClientSecret(QStringLiteral(" s3cret "));
        vm.setGoogleRedirectInput(t.googleRedirect);
        vm.connectGoogle();
        // No event loop turn has passed yet, so this and the status are what connectGoogle() sets
        // before it returns.
        QVERIFY(vm.isConnectingGoogle());
        QCOMPARE(vm.googleStatus(), QStringLiteral("Opening Google sign-in…"));
        // The copy: a later change of the selection does not change this sign-in.
        vm.setSelectedGoogleCapabilityNames({QStringLiteral("docs")});
        vm.connectGoogle();  // ignored while one runs
        QVERIFY(ChatViewModelFixture::spinUntil([&] { return !vm.isConnectingGoogle(); }));
        QCOMPARE(vm.googleStatus(), QStringLiteral("Connected ada@example.com."));
        QCOMPARE(vm.googleConnection().status, std::string("connected"));
        QCOMPARE(vm.googleConnection().email, std::string("ada@example.com"));
        // A successful sign-in empties the secret field but leaves the id, so a reconnect needs
        // only the secret typed again. After a failure the secret stays, as
        // googleGuardsAndTypedFields checks.
        QCOMPARE(vm.googleClientSecret(), QString());
        QCOMPARE(vm.googleClientId(), QString::fromLatin1(kGoogleClient) + "  ");
        // The typed client was stored (trimmed by the service).
        QVERIFY(vm.googleConfigured());
        QCOMPARE(vm.googleConfigurationSource(), QStringLiteral("Zorvy AI for Linux"));
        QCOMPARE(vm.googleRedirectURI(), t.googleRedirect);

        const auto urls = t.f.browser->urls();
        // One page here and one token request below show that the second connectGoogle() started
        // nothing.
        QCOMPARE(urls.size(), std::size_t(1));
        const QString scope = query(urls[0], "scope");
        QVERIFY(scope.contains("gmail") && scope.contains("calendar"));
        // Google's scope for Docs is spelled "documents". Its absence shows that the selection
        // made after connectGoogle() did not leak into the running sign-in.
        QVERIFY(!scope.contains("documents"));
        QCOMPARE(query(urls[0], "redirect_uri"), t.googleRedirect);
        const auto tokens = requestsTo(t.f, "/token");
        QCOMPARE(tokens.size(), std::size_t(1));
        const QUrlQuery form = formOf(tokens[0].body);
        // The code the scripted browser carries back when a test sets none, so the exchange used
        // what arrived on the callback.
        QCOMPARE(form.queryItemValue("code"), QStringLiteral("website-token"));
        QCOMPARE(form.queryItemValue("redirect_uri", QUrl::FullyDecoded), t.googleRedirect);
        const QString verifier = form.queryItemValue("code_verifier", QUrl::FullyDecoded);
        QVERIFY(!verifier.isEmpty());
        // The challenge goes out in the URL and the verifier only in the exchange. Hashing the
        // posted verifier again must give the challenge in the URL; two values from different
        // pairs would fail here, as they would at the provider.
        QCOMPARE(query(urls[0], "code_challenge").toStdString(),
                 GoogleCoding::Pkce::challengeOf(verifier.toStdString()));
        QCOMPARE(t.f.browser->callbackAnswers().size(), std::size_t(1));
        // The page uses the typographic apostrophe U+2019; a search with a plain one would not
        // find the text.
        QVERIFY(t.f.browser->callbackAnswers()[0].find("You\u2019re signed in") != std::string::npos);
    }

    // The ways a connect ends without opening a browser: nothing selected, no client configured,
    // and half a client typed.
    void googleGuardsAndTypedFields() {
        ConnectionsFixture t;
        auto& vm = t.start();
        // No service selected: only the message.
        vm.setSelectedGoogleCapabilityNames({});
        // Refused inside the call itself, so the checks below need no waiting.
        vm.connectGoogle();
        QCOMPARE(vm.googleStatus(), QStringLiteral("Choose at least one Google service to connect."));
        QVERIFY(!vm.isConnectingGoogle());
        QVERIFY(t.f.browser->urls().empty());

        // One typed client and the status it must lead to. The cases run one after the other on
        // the same view model, so each sets both fields and leaves nothing of the case before.
        struct Case {
            const char* name;
            QString id, secret;
            QString status;
        };
        const std::vector<Case> cases = {
            // Blank fields: the stored client (none here) is used unchanged.
            {"blank", QStringLiteral("  "), QStringLiteral("\n"),
             QStringLiteral("Google OAuth is not configured. Add the Zorvy AI for Linux Desktop OAuth credentials in Advanced OAuth setup.")},
            // One field typed: both go to the service, which refuses them.
            {"secret only", QString(), QStringLiteral("s3cret"),
             QStringLiteral("Enter a valid Google Client ID and Client secret.")},
        };
        // Without a selected service every case would stop at the message above and never reach
        // the check of the client.
        vm.setSelectedGoogleCapabilityNames({QStringLiteral("drive")});
        for (const Case& c : cases) {
            vm.setGoogleClientId(c.id);
            vm.setGoogleClientSecret(c.secret);
            vm.connectGoogle();
            QVERIFY2(ChatViewModelFixture::spinUntil([&] { return !vm.isConnectingGoogle(); }), c.name);
            QCOMPARE(vm.googleStatus(), c.status);
            QCOMPARE(vm.googleConnection().status, std::string("disconnected"));
            QCOMPARE(vm.googleClientSecret(), c.secret);  // kept on a failure
        }
        QVERIFY(t.f.browser->urls().empty());
    }

    // Cancels at three points: while idle, during the steps before the browser, and while the page
    // is open. A running sign-in reports "Cancelling…" at once and its final text only when it has
    // ended, so the tests read the final text after the busy flag has fallen.
    void googleCancelEndsTheSignIn() {
        ConnectionsFixture t;
        // The client comes from the environment because this test types none; without it the
        // connect would end with the "not configured" message instead of waiting in the browser.
        t.f.env.set("GOOGLE_CLIENT_ID", kGoogleClient);
        t.f.env.set("GOOGLE_CLIENT_SECRET", "s3cret");
        auto& vm = t.start();
        // Idle: nothing happens.
        vm.cancelGoogleConnection();
        QCOMPARE(vm.googleStatus(), QString());

        // During the configuration steps: ended before any browser opens.
        vm.connectGoogle();
        // Called with no event loop turn after the connect, so the sign-in has not had its page
        // opened yet.
        vm.cancelGoogleConnection();
        QCOMPARE(vm.googleStatus(), QStringLiteral("Cancelling Google sign-in…"));
        QVERIFY(ChatViewModelFixture::spinUntil([&] { return !vm.isConnectingGoogle(); }));
        QCOMPARE(vm.googleStatus(), QStringLiteral("Google sign-in was cancelled."));
        QVERIFY(t.f.browser->urls().empty());

        // While the browser is open.
        t.f.browser->follow = false;
        vm.connectGoogle();
        // The URL list was still empty above, so an entry now belongs to this second sign-in.
        // Cancelling before it appears would only repeat the earlier case.
        QVERIFY(ChatViewModelFixture::spinUntil([&] { return !t.f.browser->urls().empty(); }));
        vm.cancelGoogleConnection();
        QCOMPARE(vm.googleStatus(), QStringLiteral("Cancelling Google sign-in…"));
        QVERIFY(ChatViewModelFixture::spinUntil([&] { return !vm.isConnectingGoogle(); }));
        QCOMPARE(vm.googleStatus(), QStringLiteral("Google sign-in was cancelled."));
        QCOMPARE(vm.googleConnection().status, std::string("disconnected"));

        // The disconnect revokes nothing held and stores the disconnected record.
        vm.disconnectGoogle();
        QVERIFY(ChatViewModelFixture::spinUntil([&] { return vm.googleStatus() == "Google disconnected."; }));
    }

    // Takes Slack, Discord and X through connect and disconnect. Only X uses PKCE; for the other
    // two both the challenge and the verifier must be missing, not merely unused.
    void connectedAppsSendTheirVerifierToTheExchange() {
        struct Case {
            const char* app;
            const char* tokenPath;
            const char* profilePath;
            const char* profile;
            // Whether the URL must carry a code_challenge and the exchange the matching
            // code_verifier.
            bool pkce;
            // The app's name as the status line writes it: "slack" is selected, "Opening Slack
            // sign-in…" is shown.
            const char* display;
        };
        const std::vector<Case> cases = {
            {"slack", "/api/oauth.v2.access", "/api/auth.test",
             R"({"ok": true, "user_id": "U1", "team": "Team", "user": "ada"})", false, "Slack"},
            {"discord", "/api/oauth2/token", "/api/users/@me", R"({"id": "7", "username": "ada"})", false, "Discord"},
            {"x", "/2/oauth2/token", "/2/users/me", R"({"data": {"id": "9", "name": "Ada", "username": "ada"}})", true,
             "X"},
        };
        for (const Case& c : cases) {
            // A new fixture for each app, so the counts of one page and one token request below
            // refer to this app alone.
            ConnectionsFixture t;
            // One answer serves the three apps. Slack tells success by "ok" in the body and not by
            // the HTTP status alone, so the member has to be there for it.
            t.f.website().answer(c.tokenPath, 200, R"({"ok": true, "access_token": "tok", "token_type": "bearer"})");
            t.f.website().answer(c.profilePath, 200, c.profile);
            auto& vm = t.start();
            vm.setSelectedExternalAppRawValue(QString::fromLatin1(c.app));
            vm.setExternalClientId(QStringLiteral("client-1"));
            vm.setExternalClientSecret(QStringLiteral("secret-1"));
            vm.connectExternalApp();
            QCOMPARE(vm.externalStatus(), QStringLiteral("Opening %1 sign-in…").arg(c.display));
            vm.connectExternalApp();  // ignored while one runs
            QVERIFY2(ChatViewModelFixture::spinUntil([&] { return !vm.isConnectingExternal(); }), c.app);
            QCOMPARE(vm.externalStatus(), QStringLiteral("%1 connected.").arg(c.display));
            // As with Google, success empties the secret and keeps the id.
            QCOMPARE(vm.externalClientSecret(), QString());
            QCOMPARE(vm.externalClientId(), QStringLiteral("client-1"));
            QCOMPARE(vm.externalConnection(QString::fromLatin1(c.app)).value("status").toString(),
                     QStringLiteral("connected"));
            QCOMPARE(t.f.browser->urls().size(), std::size_t(1));
            const QUrl url = t.f.browser->urls()[0];
            QCOMPARE(query(url, "redirect_uri"), LoopbackOAuthSession::defaultRedirectURI());
            const auto tokens = requestsTo(t.f, c.tokenPath);
            QCOMPARE(tokens.size(), std::size_t(1));
            const QString verifier = formOf(tokens[0].body).queryItemValue("code_verifier", QUrl::FullyDecoded);
            if (c.pkce) {
                // The Microsoft test asks for the same length; the Google test only asks for a
                // verifier that is not empty.
                QCOMPARE(verifier.size(), 86);
                QCOMPARE(query(url, "code_challenge").toStdString(),
                         GoogleCoding::Pkce::challengeOf(verifier.toStdString()));
            } else {
                // An absent parameter reads as an empty string, so these two lines cover both a
                // missing and a blank value.
                QVERIFY(verifier.isEmpty());
                QVERIFY(query(url, "code_challenge").isEmpty());
            }
            vm.disconnectExternalApp(QString::fromLatin1(c.app));
            QVERIFY(ChatViewModelFixture::spinUntil(
                [&] { return vm.externalStatus() == QStringLiteral("%1 disconnected.").arg(c.display); }));
            // Waited for on its own: the status text does not by itself show that the app's entry
            // has been refreshed.
            QVERIFY(ChatViewModelFixture::spinUntil([&] {
                return vm.externalConnection(QString::fromLatin1(c.app)).value("status").toString() == "disconnected";
            }));
        }
    }

    // Covers names that can be selected but have no sign-in here, and then an app that has one but
    // was given no client.
    void appsWithoutASignInAndMissingCredentials() {
        ConnectionsFixture t;
        auto& vm = t.start();
        for (const char* app : {"microsoft_365", "icloud_drive", "apple_calendar"}) {
            vm.setSelectedExternalAppRawValue(QString::fromLatin1(app));
            QCOMPARE(vm.selectedExternalAppRawValue(), QString::fromLatin1(app));
            vm.connectExternalApp();
            // Nothing is started and nothing is said: the flag and the empty status are read
            // straight after the call.
            QVERIFY(!vm.isConnectingExternal());
            QCOMPARE(vm.externalStatus(), QString());
        }
        vm.setSelectedExternalAppRawValue(QStringLiteral("slack"));
        vm.connectExternalApp();
        // Unlike the names above, Slack does start a sign-in; it fails on the empty fields before
        // any page is opened.
        QVERIFY(ChatViewModelFixture::spinUntil([&] { return !vm.isConnectingExternal(); }));
        QCOMPARE(vm.externalStatus(), QStringLiteral("Client ID and secret are required."));
        QVERIFY(t.f.browser->urls().empty());
        // An app that was never connected still has an entry, with the status "disconnected". The
        // wait is there because the refresh that fills the entries can still be running after
        // start-up.
        QVERIFY(ChatViewModelFixture::spinUntil(
            [&] { return vm.externalConnection(QStringLiteral("x")).value("status").toString() == "disconnected"; }));
        // Slack is connected by sign-in and is no local capability, so the lookup gives an empty
        // map.
        QVERIFY(vm.localCapability(QStringLiteral("slack")).isEmpty());
    }

    // OAuth wants the redirect of the code exchange to equal the one in the authorization URL, so
    // both are compared with the listener's literal address.
    void microsoftSendsTheListenersRedirectInBothRequests() {
        ConnectionsFixture t;
        t.f.website().answer("/common/oauth2/v2.0/token", 200,
                             R"({"token_type": "Bearer", "access_token": "at", "refresh_token": "rt", "expires_in": 3599})");
        t.f.website().answer("/v1.0/me", 200,
                             R"({"id": "u-1", "displayName": "Ada", "mail": null, "userPrincipalName": "ada@contoso.com"})");
        auto& vm = t.start();
        vm.setMicrosoftClientId(QStringLiteral(" ms-client "));
        vm.connectMicrosoft();
        QCOMPARE(vm.microsoftStatus(), QStringLiteral("Opening Microsoft sign-in…"));
        QVERIFY(ChatViewModelFixture::spinUntil([&] { return !vm.isConnectingMicrosoft(); }));
        QCOMPARE(vm.microsoftStatus(), QStringLiteral("Connected ada@contoso.com."));
        // The field keeps its blanks. The tenant was never typed and stays "common", which is also
        // the first part of the token path scripted above.
        QCOMPARE(vm.microsoftClientId(), QStringLiteral(" ms-client "));
        QCOMPARE(vm.microsoftTenant(), QStringLiteral("common"));
        const QUrl url = t.f.browser->urls().at(0);
        QCOMPARE(query(url, "redirect_uri"), QStringLiteral("http://127.0.0.1:8765"));
        const auto tokens = requestsTo(t.f, "/common/oauth2/v2.0/token");
        QCOMPARE(tokens.size(), std::size_t(1));
        const QUrlQuery form = formOf(tokens[0].body);
        QCOMPARE(form.queryItemValue("redirect_uri", QUrl::FullyDecoded), QStringLiteral("http://127.0.0.1:8765"));
        const QString verifier = form.queryItemValue("code_verifier", QUrl::FullyDecoded);
        QCOMPARE(verifier.size(), 86);
        QCOMPARE(query(url, "code_challenge").toStdString(), GoogleCoding::Pkce::challengeOf(verifier.toStdString()));

        vm.disconnectMicrosoft();
        QVERIFY(ChatViewModelFixture::spinUntil([&] { return vm.microsoftStatus() == "Microsoft 365 disconnected."; }));
        // Read without another wait, so the record must already be disconnected by the time the
        // status says so.
        QCOMPARE(vm.microsoftConnection().status, std::string("disconnected"));
        vm.cancelMicrosoftConnection();  // nothing runs: nothing changes
        QCOMPARE(vm.microsoftStatus(), QStringLiteral("Microsoft 365 disconnected."));
    }

    // A sign-in the provider refused ends with the listener's failure; no code is exchanged.
    void aRefusedSignInNeverReachesTheCodeExchange() {
        // Built once with the Microsoft name but compared with Slack's status as well, so the test
        // relies on this error's text being the same for both.
        const QString refused = QString::fromStdString(loopbackOAuthErrorDescription(LoopbackOAuthError::invalidCallback, "Microsoft 365"));
        {
            ConnectionsFixture t;
            // The exchange would succeed if it were tried. Its absence from the requests below is
            // therefore the sign-in's own doing and not a missing answer.
            t.f.website().answer("/common/oauth2/v2.0/token", 200, R"({"access_token": "at", "expires_in": 3599})");
            auto& vm = t.start();
            // With an empty code the browser still goes back to the redirect, and the listener has
            // to treat that callback as a refusal.
            t.f.browser->code.clear();
            vm.setMicrosoftClientId(QStringLiteral("ms-client"));
            vm.connectMicrosoft();
            QVERIFY(ChatViewModelFixture::spinUntil([&] { return !vm.isConnectingMicrosoft(); }));
            QCOMPARE(vm.microsoftStatus(), refused);
            QCOMPARE(t.f.browser->urls().size(), std::size_t(1));
            QVERIFY(requestsTo(t.f, "/common/oauth2/v2.0/token").empty());
            QVERIFY(vm.microsoftConnection().status != "connected");
        }
        {
            ConnectionsFixture t;
            // Same set-up for Slack: the app sign-ins run through their own connect call and
            // status, so they are checked separately.
            t.f.website().answer("/api/oauth.v2.access", 200, R"({"ok": true, "access_token": "tok"})");
            auto& vm = t.start();
            t.f.browser->code.clear();
            vm.setSelectedExternalAppRawValue(QStringLiteral("slack"));
            vm.setExternalClientId(QStringLiteral("client-1"));
            vm.setExternalClientSecret(QStringLiteral("secret-1"));
            vm.connectExternalApp();
            QVERIFY(ChatViewModelFixture::spinUntil([&] { return !vm.isConnectingExternal(); }));
            QCOMPARE(vm.externalStatus(), refused);
            QCOMPARE(t.f.browser->urls().size(), std::size_t(1));
            QVERIFY(requestsTo(t.f, "/api/oauth.v2.access").empty());
        }
    }

    // A sign-in whose browser tab was left open gives up the callback port to the next one:
    // it ends as cancelled and the new one listens and opens its page.
    void aNewSignInTakesThePortFromOneLeftWaiting() {
        ConnectionsFixture t;
        t.f.website().answer("/api/oauth.v2.access", 200, R"({"ok": true, "access_token": "tok"})");
        auto& vm = t.start();
        // Neither sign-in in this test gets a callback; the first has to end because it is
        // replaced, not because it finished.
        t.f.browser->follow = false;
        vm.setMicrosoftClientId(QStringLiteral("ms-client"));
        vm.connectMicrosoft();
        // The page opens once the sign-in is listening, so from here on Microsoft's sign-in holds
        // port 8765.
        QVERIFY(ChatViewModelFixture::spinUntil([&] { return t.f.browser->urls().size() == 1; }));
        vm.setSelectedExternalAppRawValue(QStringLiteral("slack"));
        vm.setExternalClientId(QStringLiteral("client-1"));
        vm.setExternalClientSecret(QStringLiteral("secret-1"));
        vm.connectExternalApp();
        QVERIFY(ChatViewModelFixture::spinUntil([&] { return !vm.isConnectingMicrosoft(); }));
        QCOMPARE(vm.microsoftStatus(), QStringLiteral("Microsoft 365 sign-in was cancelled."));
        // The second page is the proof that Slack got the port. If it fails, the external status
        // is printed with the failure, since it holds the reason.
        QVERIFY2(ChatViewModelFixture::spinUntil([&] { return t.f.browser->urls().size() == 2; }),
                 vm.externalStatus().toUtf8().constData());
        // Slack is now the one left waiting: `follow` is still false, so its scripted token answer
        // is never asked for.
        QVERIFY(vm.isConnectingExternal());
        QCOMPARE(vm.externalStatus(), QStringLiteral("Opening Slack sign-in…"));
    }

    // A new connect of an app lets go of the port of the sign-in it replaces at once, also
    // when the new one fails before it would listen.
    void aNewConnectFreesThePortEvenWhenItFailsFirst() {
        ConnectionsFixture t;
        auto& vm = t.start();
        t.f.browser->follow = false;
        vm.setSelectedExternalAppRawValue(QStringLiteral("slack"));
        vm.setExternalClientId(QStringLiteral("client-1"));
        vm.setExternalClientSecret(QStringLiteral("secret-1"));
        vm.connectExternalApp();
        QVERIFY(ChatViewModelFixture::spinUntil([&] { return t.f.browser->urls().size() == 1; }));
        // True once the page is open and the sign-in waits for its callback. The connect below
        // replaces a sign-in in this state, whereas the repeated call in
        // connectedAppsSendTheirVerifierToTheExchange comes right after the first and is ignored.
        QVERIFY(vm.isExternalSignInWaiting());
        vm.setSelectedExternalAppRawValue(QStringLiteral("discord"));
        // Discord gets no client, so its connect fails on the credentials before it would open a
        // listener and push the old one out that way.
        vm.setExternalClientId(QString());
        vm.setExternalClientSecret(QString());
        vm.connectExternalApp();
        QVERIFY(ChatViewModelFixture::spinUntil([&] { return !vm.isConnectingExternal(); }));
        QCOMPARE(vm.externalStatus(), QStringLiteral("Client ID and secret are required."));
        // Listening on the same address fails while another socket holds it, so this checks the
        // port itself and not only the view model's flags.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 8765));
    }

    void instagramTakesTheTokenTheWebsiteSendsBack() {
        ConnectionsFixture t;
        t.f.website().answer("/v23.0/me", 200, R"({"user_id": "17841", "username": "ada.ig", "account_type": "BUSINESS"})");
        // Tells the browser where to go back. The other providers' tests need no such address
        // because their sign-in URLs carry a "redirect_uri".
        t.f.browser->fallbackRedirect = LoopbackOAuthSession::defaultRedirectURI();
        // What comes back is the token itself: no exchange answer is scripted, only the profile
        // request.
        t.f.browser->code = "ig-token";
        auto& vm = t.start();
        vm.connectInstagram();
        QCOMPARE(vm.instagramStatus(), QStringLiteral("Opening Instagram sign-in…"));
        // Waits for any ending, good or bad; the next line then shows the actual text if it is not
        // the expected one.
        QVERIFY(ChatViewModelFixture::spinUntil([&] { return vm.instagramStatus() != "Opening Instagram sign-in…"; }));
        QCOMPARE(vm.instagramStatus(), QStringLiteral("Instagram connected."));
        QCOMPARE(vm.instagramConnection().username, std::string("ada.ig"));
        // The browser is sent to the website's own Instagram route and not straight to the
        // provider.
        QVERIFY(t.f.browser->urls().at(0).toString().startsWith(QString::fromStdString(t.f.website().url()) +
                                                                "/auth/instagram/"));
        vm.disconnectInstagram();
        QVERIFY(ChatViewModelFixture::spinUntil([&] { return vm.instagramStatus() == "Instagram disconnected."; }));
    }

    // A second Connect while the first sign-in waits: the first ends without a word, the
    // second one's outcome is what the page says.
    void aSecondInstagramConnectReplacesTheFirstQuietly() {
        ConnectionsFixture t;
        t.f.website().answer("/v23.0/me", 200, R"({"user_id": "17841", "username": "ada.ig", "account_type": "BUSINESS"})");
        t.f.browser->fallbackRedirect = LoopbackOAuthSession::defaultRedirectURI();
        t.f.browser->code = "ig-token";
        // Leaves the first sign-in open so that the second connect has something to replace.
        t.f.browser->follow = false;
        auto& vm = t.start();
        vm.connectInstagram();
        QVERIFY(ChatViewModelFixture::spinUntil([&] { return t.f.browser->urls().size() == 1; }));
        // Records each status from the moment the first page is open. The final status alone would
        // not show a "cancelled" that appeared briefly and was overwritten.
        QStringList statuses;
        connect(&vm, &ChatViewModel::instagramStatusChanged, this, [&] { statuses << vm.instagramStatus(); });
        // Turned on again only for the second sign-in, which can then complete.
        t.f.browser->follow = true;
        vm.connectInstagram();
        QVERIFY(ChatViewModelFixture::spinUntil([&] { return vm.instagramStatus() == "Instagram connected."; }));
        QVERIFY2(!statuses.contains(QStringLiteral("Instagram sign-in was cancelled.")), qPrintable(statuses.join(" | ")));
        QCOMPARE(vm.instagramConnection().username, std::string("ada.ig"));
    }

    // Three outcomes of the same call: a capability this computer has, an app that is not local at
    // all, and a local one that Linux cannot offer. The last two have different messages.
    void localCapabilitiesAndTheirErrors() {
        ConnectionsFixture t;
        auto& vm = t.start();
        vm.enableLocalCapability(QStringLiteral("apple_calendar"));
        // The status is still empty at this point, so the first text to appear is the result. Only
        // its ending is checked, which leaves the capability's display name open.
        QVERIFY(ChatViewModelFixture::spinUntil([&] { return !vm.externalStatus().isEmpty(); }));
        QVERIFY(vm.externalStatus().endsWith(" enabled."));
        QCOMPARE(vm.localCapability(QStringLiteral("apple_calendar")).value("status").toString(),
                 QStringLiteral("connected"));
        vm.enableLocalCapability(QStringLiteral("slack"));
        QVERIFY(ChatViewModelFixture::spinUntil(
            [&] { return vm.externalStatus() == "This is not a local capability of this computer."; }));
        vm.enableLocalCapability(QStringLiteral("icloud_drive"));
        QVERIFY(ChatViewModelFixture::spinUntil([&] { return vm.externalStatus().startsWith("iCloud Drive is not"); }));
    }

    void startUpShowsAStoredGoogleLinkAndNineRealHealthRows() {
        ConnectionsFixture t;
        t.storeForAda([](AppStore& store, std::int64_t ada) {
            GoogleConnectionRecord record;
            record.status = "connected";
            record.email = "ada@example.com";
            store.saveGoogleConnection(ada, record);
        });
        auto& vm = t.start();
        // The stored link arrives with the refresh, which can go on after start-up has been
        // reported as done.
        QVERIFY(ChatViewModelFixture::spinUntil([&] { return vm.googleConnection().status == "connected"; }));
        QCOMPARE(vm.googleConnection().email, std::string("ada@example.com"));
        vm.checkIntegrationHealth();
        QVERIFY(ChatViewModelFixture::spinUntil([&] { return !vm.isCheckingIntegrationHealth(); }));
        const auto& rows = vm.integrationHealthReports();
        QCOMPARE(rows.size(), 9);
        QStringList services;
        // The rows are read by position below, so their order is part of what this test fixes.
        for (const auto& row : rows) services << row.value("service").toString();
        QCOMPARE(services.mid(0, 4), (QStringList{"Google", "Instagram", "Telegram", "Microsoft 365"}));
        // Google has a record but no token: its probe fails; the others are not connected.
        QVERIFY(rows[0].value("state").toString() != "disconnected");
        // Starts after Google, checked above. iCloud Drive is left out because it is "unavailable"
        // and gets its own check; Telegram's state is not checked.
        for (int i = 1; i < 9; ++i)
            if (services[i] != "Telegram" && services[i] != "iCloud Drive")
                QCOMPARE(rows[i].value("state").toString(), QStringLiteral("disconnected"));
        // The local rows in this platform's words.
        QCOMPARE(services.mid(7), (QStringList{"iCloud Drive", "Local calendar"}));
        QCOMPARE(rows[7].value("state").toString(), QStringLiteral("unavailable"));
        QCOMPARE(rows[7].value("detail").toString(), QStringLiteral("Not available on Linux"));
        // A service this platform does not have is told in its row only and must not appear in the
        // summary line.
        QVERIFY(!vm.integrationHealthStatus().contains("not available"));
    }

    void theRefreshFillsEveryFieldPastAFailingStep() {
        ConnectionsFixture t;
        // Instagram's record is there to show that a step before the failing one still fills its
        // field.
        t.storeForAda([](AppStore& store, std::int64_t ada) { store.saveInstagramConnection(ada, adasInstagram()); });
        // The contacts step fails: its error goes to the health line and the file history
        // step after it still runs.
        t.lockContacts();
        auto& vm = t.start();
        // The file history is the last step, so its summary appearing means the whole refresh has
        // run, including the contacts step that failed.
        QVERIFY(ChatViewModelFixture::spinUntil([&] { return vm.fileBackupSummary().has_value(); }));
        QCOMPARE(vm.integrationHealthStatus(), QStringLiteral("Contacts are locked."));
        QCOMPARE(vm.instagramConnection().username, std::string("ada.ig"));
        // Slack, Discord and X have an entry even when not connected; the two local capabilities
        // are counted separately below.
        QCOMPARE(vm.externalConnections().size(), std::size_t(3));
        QCOMPARE(vm.localCapabilities().size(), std::size_t(2));
        QCOMPARE(vm.microsoftConnection().status, std::string("disconnected"));
        // The contacts error stays on the health line and does not spread to the other status
        // lines.
        QCOMPARE(vm.googleStatus(), QString());
        QCOMPARE(vm.externalStatus(), QString());
    }

    // Lets two steps fail, the Google read at the start and the contacts near the end, and checks
    // that the steps between and after them still run and in which order.
    void aFailingGoogleReadLeavesTheLaterStepsInTableOrder() {
        ConnectionsFixture t;
        t.storeForAda([](AppStore& store, std::int64_t ada) {
            store.saveInstagramConnection(ada, adasInstagram());
            // Microsoft is stored as an external app but shown through microsoftConnection(),
            // which is why externalConnections() still counts three below.
            ExternalAppConnectionRecord microsoft;
            microsoft.app = ExternalApp::microsoft365;
            microsoft.status = "connected";
            microsoft.displayName = "Ada Lovelace";
            store.saveExternalAppConnection(ada, microsoft);
        });
        {
            // The Google link table becomes a view over a missing table: the store still opens
            // (its schema step skips an existing name) and every read of the link fails.
            SQLiteDatabase db(t.f.databasePath().string());
            // Done after storeForAda() has created the tables and before the view model opens the
            // file. SQLite accepts a view over a table that does not exist and reports the missing
            // table only when the view is read.
            db.execute("DROP TABLE google_connections");
            db.execute("CREATE VIEW google_connections AS SELECT * FROM google_connections_lost");
        }
        t.lockContacts();
        // Calls the inner start(), not t.start(): the latter waits for start-up, and changes
        // signalled during that wait would be missed because nothing is connected yet.
        auto& vm = t.f.start();
        // The fields each step writes, in the order of the steps; each name is kept once, when
        // its field first changes.
        QStringList written;
        // Makes a slot for one field. `name` is captured by value because the parameter is gone
        // when the signal fires; the pointer stays good as it refers to a string literal. A field
        // that changes three times still gives one entry, at the place of its first change.
        auto record = [&](const char* name) {
            return [&written, name] {
                if (!written.contains(QLatin1String(name))) written << QLatin1String(name);
            };
        };
        QObject::connect(&vm, &ChatViewModel::googleStatusChanged, record("googleStatus"));
        // Connected although it is not in the expected list: the failing read must leave the
        // Google record untouched, and this would show a write.
        QObject::connect(&vm, &ChatViewModel::googleConnectionChanged, record("googleConnection"));
        QObject::connect(&vm, &ChatViewModel::externalConnectionsChanged, record("externalConnections"));
        QObject::connect(&vm, &ChatViewModel::instagramConnectionChanged, record("instagramConnection"));
        QObject::connect(&vm, &ChatViewModel::microsoftConnectionChanged, record("microsoftConnection"));
        QObject::connect(&vm, &ChatViewModel::localCapabilitiesChanged, record("localCapabilities"));
        QObject::connect(&vm, &ChatViewModel::integrationHealthStatusChanged, record("integrationHealthStatus"));
        QObject::connect(&vm, &ChatViewModel::fileBackupSummaryChanged, record("fileBackupSummary"));
        QVERIFY(ChatViewModelFixture::spinUntil([&] { return vm.fileBackupSummary().has_value(); }));
        QCOMPARE(written, (QStringList{"googleStatus", "externalConnections", "instagramConnection",
                                       "microsoftConnection", "localCapabilities", "integrationHealthStatus",
                                       "fileBackupSummary"}));
        // SQLite's own message names the missing table, so finding it here shows that the status
        // carries the real error.
        QVERIFY2(vm.googleStatus().contains("google_connections_lost"), qPrintable(vm.googleStatus()));
        // Still the default, since the read that would have replaced it failed.
        QCOMPARE(vm.googleConnection().status, std::string("disconnected"));
        QCOMPARE(vm.externalConnections().size(), std::size_t(3));
        QCOMPARE(vm.instagramConnection().username, std::string("ada.ig"));
        QCOMPARE(vm.microsoftConnection().displayName, std::string("Ada Lovelace"));
        QCOMPARE(vm.localCapabilities().size(), std::size_t(2));
        QCOMPARE(vm.integrationHealthStatus(), QStringLiteral("Contacts are locked."));
        // The remaining status lines stay empty: each error appears only on the line of its own
        // step.
        QCOMPARE(vm.externalStatus(), QString());
        QCOMPARE(vm.microsoftStatus(), QString());
        QCOMPARE(vm.instagramStatus(), QString());
    }

    // An absent setting and an empty list mean different things: absent selects all four services,
    // while an empty list is a stored choice of none.
    void googleCapabilitiesFromTheUserDefaults() {
        struct Case {
            const char* name;
            // Without a value the key is not written at all, which is not the same as writing an
            // empty list.
            std::optional<Json> stored;
            QStringList expected;
        };
        const std::vector<Case> cases = {
            {"absent", std::nullopt, {"calendar", "docs", "drive", "gmail"}},
            {"empty", Json::array(), {}},
            {"unknown name", Json::array({"gmail", "photos"}), {"gmail"}},
            {"not a list", Json("gmail"), {}},
        };
        for (const Case& c : cases) {
            // The plain fixture is enough, as no sign-in runs. The defaults have to be written
            // before start(), and the selection is read right after it without waiting.
            ChatViewModelFixture f;
            if (c.stored) f.writeDefaults(Json{{"googleCapabilities", *c.stored}});
            auto& vm = f.start();
            // Names come out in alphabetical order. ["gmail", "photos"] loses the unknown name and
            // gives ["gmail"]; a bare string in place of a list gives none, not the four defaults.
            QCOMPARE(vm.selectedGoogleCapabilityNames(), c.expected);
        }
    }
};

}  // namespace zorvy

// Runs the tests under a QCoreApplication: they get the event loop that the waits need, and no
// display is required.
QTEST_GUILESS_MAIN(zorvy::ChatViewModelConnectionsTests)
#include "ChatViewModelConnectionsTests.moc"
