// The sign-in listener over real loopback sockets, with a scripted browser and a manual
// clock for the time-out.
#include "app/desktop/DesktopServices.h"
#include "app/desktop/LoopbackOAuthSession.h"
#include "common/MonotonicClock.h"

#include "QtTestSupport.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrlQuery>
#include <QtTest>

#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>

#include <sys/socket.h>

namespace zorvy {
namespace {

// Records every URL it is asked to open; answers `opens`.
class ScriptedBrowser final : public DesktopServices {
public:
    bool openInBrowser(const QUrl& url) override {
        std::lock_guard lock(mutex);
        urls.push_back(url);
        return opens;
    }
    void revealInFileManager(const QString&) override {}
    std::optional<QUrl> lastURL() {
        std::lock_guard lock(mutex);
        if (urls.empty()) return std::nullopt;
        return urls.back();
    }
    std::size_t count() {
        std::lock_guard lock(mutex);
        return urls.size();
    }
    std::mutex mutex;
    std::vector<QUrl> urls;
    bool opens = true;
};

QUrl authorizationFor(const QString& redirect, const QString& state) {
    QUrl url(QStringLiteral("https://accounts.example.test/auth"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("redirect_uri"), redirect);
    query.addQueryItem(QStringLiteral("state"), state);
    url.setQuery(query);
    return url;
}

// Sends `request` in `pieces` (split evenly, 50 ms apart) and reads the answer until the
// listener closes the connection.
QByteArray exchange(const QHostAddress& host, quint16 port, const QByteArray& request, int pieces = 1) {
    QTcpSocket socket;
    socket.connectToHost(host, port);
    if (!socket.waitForConnected(qttest::kHangGuardMs)) return "no connection";
    const int step = pieces > 1 ? int(request.size() / pieces) + 1 : int(request.size());
    for (int at = 0; at < request.size(); at += step) {
        socket.write(request.mid(at, step));
        socket.waitForBytesWritten(qttest::kHangGuardMs);
        if (pieces > 1) QThread::msleep(50);
    }
    QByteArray answer;
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(qttest::kHangGuardMs)) answer += socket.readAll();
    answer += socket.readAll();
    return answer;
}

// Connects, sends `request`, ends the sending side (shutdown SHUT_WR, as a browser that
// gives up on a connection does) and reads until the listener closes.
QByteArray halfClosed(quint16 port, const QByteArray& request) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(qttest::kHangGuardMs)) return "no connection";
    if (!request.isEmpty()) {
        socket.write(request);
        socket.waitForBytesWritten(qttest::kHangGuardMs);
    }
    ::shutdown(int(socket.socketDescriptor()), SHUT_WR);
    QByteArray answer;
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(qttest::kHangGuardMs)) answer += socket.readAll();
    return answer + socket.readAll();
}

QByteArray callback(const QString& query) { return "GET /?" + query.toUtf8() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"; }

// The local addresses (as /proc/net/tcp{,6} spells them) of every socket listening on `port`.
std::set<std::string> listeningAddresses(quint16 port) {
    std::set<std::string> out;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line);  // the heading
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state;
            fields >> slot >> local >> remote >> state;
            const auto colon = local.rfind(':');
            if (state != "0A" || colon == std::string::npos) continue;  // 0A: listening
            if (std::stoul(local.substr(colon + 1), nullptr, 16) == port) out.insert(local.substr(0, colon));
        }
    }
    return out;
}

// A stranger's address inside the network namespace the peer test makes for itself.
constexpr const char* kStrangerAddress = "10.1.2.3";
constexpr const char* kInNamespace = "ZORVY_LOOPBACK_TEST_IN_NAMESPACE";
constexpr int kNoNamespace = 77;

// In a fresh child: a user and network namespace of its own with the loopback device up
// and the stranger's address on it. Returns false when the system allows no such namespace.
bool enterPrivateNetwork() {
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) return false;
    auto writeText = [](const char* path, const char* text) {
        const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
        if (fd < 0) return false;
        const bool ok = ::write(fd, text, std::strlen(text)) == ssize_t(std::strlen(text));
        ::close(fd);
        return ok;
    };
    char map[64];
    std::snprintf(map, sizeof map, "0 %u 1", unsigned(uid));
    if (!writeText("/proc/self/uid_map", map)) return false;
    writeText("/proc/self/setgroups", "deny");
    std::snprintf(map, sizeof map, "0 %u 1", unsigned(gid));
    if (!writeText("/proc/self/gid_map", map)) return false;
    const int control = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (control < 0) return false;
    struct ifreq request {};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool ok = ::ioctl(control, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags |= IFF_UP | IFF_RUNNING;
    ok = ok && ::ioctl(control, SIOCSIFFLAGS, &request) == 0;
    struct ifreq alias {};
    std::strncpy(alias.ifr_name, "lo:1", IFNAMSIZ - 1);
    auto* address = reinterpret_cast<sockaddr_in*>(&alias.ifr_addr);
    address->sin_family = AF_INET;
    ok = ok && ::inet_pton(AF_INET, kStrangerAddress, &address->sin_addr) == 1 &&
         ::ioctl(control, SIOCSIFADDR, &alias) == 0;
    ::close(control);
    return ok;
}

const QByteArray okPage = QByteArray::fromStdString(loopbackResponse(true));
const QByteArray failurePage = QByteArray::fromStdString(loopbackResponse(false));

}  // namespace

class LoopbackOAuthSessionTests : public QObject {
    Q_OBJECT

    // The body of aPeerThatIsNotLoopbackIsNeverAnswered, inside its namespace.
    void peerOutsideLoopbackInsideTheNamespace();

    struct SignIn {
        std::shared_ptr<ScriptedBrowser> browser = std::make_shared<ScriptedBrowser>();
        ManualMonotonicClock clock;
        quint16 port = qttest::freePort();
        QString redirect = QStringLiteral("http://127.0.0.1:%1").arg(port);
        std::unique_ptr<LoopbackOAuthSession> session;
        std::unique_ptr<QSignalSpy> finished;

        explicit SignIn(std::chrono::milliseconds connectionTimeout = testing::kHangGuard) {
            LoopbackOAuthSession::Options options;
            options.desktop = browser;
            options.clock = &clock;
            options.connectionTimeout = connectionTimeout;
            session = std::make_unique<LoopbackOAuthSession>(options);
            finished = std::make_unique<QSignalSpy>(session.get(), &LoopbackOAuthSession::finished);
        }
        // Starts and waits until the browser was asked to open; returns the state.
        QString start(LoopbackOAuthSession::AuthorizationURL url = authorizationFor) {
            session->signIn(redirect, std::move(url));
            if (!QTest::qWaitFor([&] { return browser->count() > 0; }, qttest::kHangGuardMs)) return {};
            return QUrlQuery(*browser->lastURL()).queryItemValue(QStringLiteral("state"));
        }
        LoopbackOAuthOutcome outcome() const { return finished->at(0).at(0).value<LoopbackOAuthOutcome>(); }
        bool waitForEnd() { return finished->count() > 0 || finished->wait(qttest::kHangGuardMs); }
        QByteArray send(const QByteArray& request, int pieces = 1) {
            return exchange(QHostAddress::LocalHost, port, request, pieces);
        }
        bool portIsFree() const {
            QTcpServer probe;
            return probe.listen(QHostAddress::LocalHost, port);
        }
    };

private slots:
    // The run in a network namespace of its own (below) has a port space of its own, and its
    // parent holds the lock already.
    void initTestCase() {
        if (!std::getenv(kInNamespace)) qttest::holdMachineLock("loopback-callback-8765");
    }

    void aCallbackWithOurStateSignsIn() {
        SignIn run;
        const QString state = run.start();
        QCOMPARE(state.size(), 32);
        QCOMPARE(QUrlQuery(*run.browser->lastURL()).queryItemValue("redirect_uri"), run.redirect);
        QTcpSocket earlier;  // accepted before the callback, sends its request after the end
        earlier.connectToHost(QHostAddress::LocalHost, run.port);
        QVERIFY(earlier.waitForConnected(qttest::kHangGuardMs));
        QTest::qWait(50);  // a pause, not a wait: the check after it is that nothing (more) happens
        QCOMPARE(run.send(callback("code=4%2F0Ab&state=" + state)), okPage);
        QVERIFY(run.waitForEnd());
        QVERIFY(run.outcome().succeeded());
        QCOMPARE(run.outcome().code, QStringLiteral("4/0Ab"));
        QCOMPARE(run.outcome().redirectURI, run.redirect);
        // The earlier connection still gets its own answer; the result stays the first.
        earlier.write(callback("code=other&state=" + state));
        QByteArray answer;
        while (earlier.state() == QAbstractSocket::ConnectedState && earlier.waitForReadyRead(qttest::kHangGuardMs))
            answer += earlier.readAll();
        QCOMPARE(answer + earlier.readAll(), okPage);
        QTest::qWait(50);  // a pause, not a wait: the check after it is that nothing (more) happens
        QCOMPARE(run.finished->count(), 1);
        QCOMPARE(run.outcome().code, QStringLiteral("4/0Ab"));
        // The port is free again and later connections are refused; a late cancel changes nothing.
        ZORVY_TRY_VERIFY(run.portIsFree());
        run.session->cancel();
        QTest::qWait(50);  // a pause, not a wait: the check after it is that nothing (more) happens
        QCOMPARE(run.finished->count(), 1);
    }

    void strayRequestsGetTheFailurePageAndTheWaitGoesOn() {
        SignIn run;
        const QString state = run.start();
        QCOMPARE(run.send("GET /favicon.ico HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"), failurePage);
        // A browser's pre-connection that ends its sending side unused, and one that stops
        // in the middle of its request head: each still reads the failure page.
        QCOMPARE(halfClosed(run.port, ""), failurePage);
        QCOMPARE(halfClosed(run.port, "GET /favicon.ico HTTP/1.1\r\nHost: 127.0"), failurePage);
        QCOMPARE(run.send(callback("code=abc&state=" + state.toLower())), failurePage);
        QCOMPARE(run.send(callback("code=abc&state=" + state + "&state=" + state)), failurePage);
        QCOMPARE(run.send("\xff\xfe GET / HTTP/1.1\r\n\r\n"), failurePage);
        QCOMPARE(run.send("GET /?pad=" + QByteArray(33000, 'a')), failurePage);
        QTest::qWait(50);  // a pause, not a wait: the check after it is that nothing (more) happens
        QCOMPARE(run.finished->count(), 0);
        // A request that arrives in pieces is read whole.
        QCOMPARE(run.send(callback("token=tok&state=" + state), 4), okPage);
        QVERIFY(run.waitForEnd());
        QCOMPARE(run.outcome().code, QStringLiteral("tok"));
    }

    void ourStateWithoutACodeEndsAsInvalid() {
        SignIn run;
        const QString state = run.start();
        QCOMPARE(run.send(callback("error=access_denied&state=" + state)), failurePage);
        QVERIFY(run.waitForEnd());
        QCOMPARE(run.outcome().error, LoopbackOAuthError::invalidCallback);
        QCOMPARE(run.outcome().message, QStringLiteral("The sign-in provider returned an invalid callback."));
    }

    void aSilentConnectionIsAnsweredAfterItsTimeLimit() {
        SignIn run(std::chrono::milliseconds(200));
        run.start();
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, run.port);
        QVERIFY(socket.waitForConnected(qttest::kHangGuardMs));
        QByteArray answer;
        while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(qttest::kHangGuardMs))
            answer += socket.readAll();
        answer += socket.readAll();
        QCOMPARE(answer, failurePage);
        QCOMPARE(run.finished->count(), 0);
    }

    void timesOutOnTheClockAndNamesAWrongState() {
        {
            SignIn run;
            run.start();
            run.clock.advance(std::chrono::seconds(119));
            QTest::qWait(50);  // a pause, not a wait: the check after it is that nothing (more) happens
            QCOMPARE(run.finished->count(), 0);
            run.clock.advance(std::chrono::seconds(1));
            QVERIFY(run.waitForEnd());
            QCOMPARE(run.outcome().error, LoopbackOAuthError::timedOut);
            ZORVY_TRY_VERIFY(run.portIsFree());
        }
        {
            SignIn run;
            run.start();
            QCOMPARE(run.send(callback("code=abc&state=0123456789ABCDEF0123456789ABCDEF")), failurePage);
            run.clock.advance(std::chrono::seconds(120));
            QVERIFY(run.waitForEnd());
            QCOMPARE(run.outcome().error, LoopbackOAuthError::stateMismatch);
        }
    }

    void aBusyPortNamesTheDefaultPort() {
        SignIn run;
        QTcpServer holder;
        QVERIFY(holder.listen(QHostAddress::LocalHost, run.port));
        run.session->signIn(run.redirect, authorizationFor);
        QVERIFY(run.waitForEnd());
        QCOMPARE(run.outcome().error, LoopbackOAuthError::portUnavailable);
        QVERIFY(run.outcome().message.contains("(127.0.0.1:8765)"));
        QCOMPARE(run.browser->count(), 0u);
    }

    void refusesUnsafeRedirectsAtOnce() {
        for (const char* redirect : {"https://127.0.0.1:8765", "http://0.0.0.0:8765", "http://example.com:8765",
                                     "http://127.0.0.1:70000"}) {
            SignIn run;
            run.session->signIn(redirect, authorizationFor);
            QVERIFY(run.waitForEnd());
            QCOMPARE(run.outcome().error, LoopbackOAuthError::invalidRedirectURI);
            QCOMPARE(run.browser->count(), 0u);
        }
    }

    void anEarlyCancelIsRemembered() {
        SignIn run;
        run.session->cancel();
        QTest::qWait(20);  // a pause, not a wait: the check after it is that nothing (more) happens
        QCOMPARE(run.finished->count(), 0);  // nobody waits yet
        run.session->signIn(run.redirect, authorizationFor);
        QVERIFY(run.waitForEnd());
        QCOMPARE(run.outcome().error, LoopbackOAuthError::cancelled);
        QTest::qWait(100);  // a pause, not a wait: the check after it is that nothing (more) happens
        QVERIFY(run.portIsFree());
        QCOMPARE(run.browser->count(), 0u);
    }

    // Freeing the port of a session that has no listener thread (never started, or refused
    // its redirect at once) only cancels: it returns, and a later sign-in ends at once. Past
    // the session's own check of the thread, Qt too refuses a call to the missing listener,
    // with the same outcome; the check is what keeps the thread from being asked at all.
    void freeingThePortWithoutAListenerOnlyCancelsWhereQtRefusesTheMissingListenerToo() {
        {
            SignIn run;
            run.session->cancelAndFreePort();
            run.session->signIn(run.redirect, authorizationFor);
            QVERIFY(run.waitForEnd());
            QCOMPARE(run.outcome().error, LoopbackOAuthError::cancelled);
            QCOMPARE(run.browser->count(), 0u);
            QVERIFY(run.portIsFree());
        }
        {
            SignIn run;
            run.session->signIn(QStringLiteral("https://127.0.0.1:8765"), authorizationFor);
            run.session->cancelAndFreePort();
            QVERIFY(run.waitForEnd());
            QCOMPARE(run.outcome().error, LoopbackOAuthError::invalidRedirectURI);
            QCOMPARE(run.finished->count(), 1);
        }
        {
            SignIn run;  // and with one: the port is free when it returns
            run.start();
            run.session->cancelAndFreePort();
            QVERIFY(run.portIsFree());
            QVERIFY(run.waitForEnd());
            QCOMPARE(run.outcome().error, LoopbackOAuthError::cancelled);
        }
    }

    void cancelEndsAWaitingSignInAndFreesThePort() {
        SignIn run;
        run.start();
        QVERIFY(!run.portIsFree());
        run.session->cancel();
        QVERIFY(run.waitForEnd());
        QCOMPARE(run.outcome().error, LoopbackOAuthError::cancelled);
        QCOMPARE(run.outcome().message, QStringLiteral("Google sign-in was cancelled."));
        ZORVY_TRY_VERIFY(run.portIsFree());
    }

    void browserAndAuthorizationFailuresEndTheSignIn() {
        {
            SignIn run;
            run.browser->opens = false;
            run.start();
            QVERIFY(run.waitForEnd());
            QCOMPARE(run.outcome().error, LoopbackOAuthError::browserOpenFailed);
        }
        {
            SignIn run;
            run.session->signIn(run.redirect, [](const QString&, const QString&) -> QUrl {
                throw std::runtime_error("No client id is configured.");
            });
            QVERIFY(run.waitForEnd());
            QVERIFY(!run.outcome().error);
            QCOMPARE(run.outcome().message, QStringLiteral("No client id is configured."));
            QCOMPARE(run.browser->count(), 0u);
        }
        {
            SignIn run;
            run.session->signIn(run.redirect, [](const QString&, const QString&) {
                return QUrl(QStringLiteral("file:///etc/passwd"));
            });
            QVERIFY(run.waitForEnd());
            QCOMPARE(run.outcome().error, LoopbackOAuthError::browserOpenFailed);
            QCOMPARE(run.browser->count(), 0u);
        }
    }

    void localhostListensOnBothLoopbackAddresses() {
        SignIn run;
        run.redirect = QStringLiteral("http://localhost:%1/oauth/done").arg(run.port);
        const QString state = run.start();
        QCOMPARE(exchange(QHostAddress::LocalHost, run.port, callback("code=x&state=" + state)), failurePage);
        const QByteArray request = "GET /oauth/done?code=x&state=" + state.toUtf8() + " HTTP/1.1\r\n\r\n";
        QCOMPARE(exchange(QHostAddress::LocalHostIPv6, run.port, request), okPage);
        QVERIFY(run.waitForEnd());
        QCOMPARE(run.outcome().code, QStringLiteral("x"));
    }

    void listensOnlyOnLoopbackAddresses() {
        {
            SignIn run;
            run.start();
            QCOMPARE(listeningAddresses(run.port), (std::set<std::string>{"0100007F"}));
        }
        SignIn run;
        run.redirect = QStringLiteral("http://localhost:%1").arg(run.port);
        run.start();
        QCOMPARE(listeningAddresses(run.port),
                 (std::set<std::string>{"0100007F", "00000000000000000000000001000000"}));
    }

    // Runs itself again in a network namespace of its own, where a second address lets a
    // peer that is not loopback reach the listener.
    void aPeerThatIsNotLoopbackIsNeverAnswered() {
        if (std::getenv(kInNamespace)) {
            peerOutsideLoopbackInsideTheNamespace();
            return;
        }
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            if (!enterPrivateNetwork()) ::_exit(kNoNamespace);
            ::setenv(kInNamespace, "1", 1);
            char self[] = "/proc/self/exe";
            char slot[] = "aPeerThatIsNotLoopbackIsNeverAnswered";
            char* argv[] = {self, slot, nullptr};
            ::execv(self, argv);
            ::_exit(127);
        }
        int status = 0;
        // Up to the hang guard: the child normally ends within seconds.
        QTest::qWaitFor([&] { return ::waitpid(child, &status, WNOHANG) != 0; }, qttest::kHangGuardMs);
        if (::waitpid(child, &status, WNOHANG) == 0) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            QFAIL("the run in the namespace did not end");
        }
        QVERIFY(WIFEXITED(status));
        if (WEXITSTATUS(status) == kNoNamespace) QSKIP("this system allows no user and network namespace");
        QCOMPARE(WEXITSTATUS(status), 0);
    }

    void slowConnectionsAreCappedAndTheNewestIsHeard() {
        // Declared first, so the session (and every connection it holds) ends before they close.
        std::vector<std::unique_ptr<QTcpSocket>> silent;
        SignIn run;
        const QString state = run.start();
        const int extra = 8;
        for (int i = 0; i < LoopbackOAuthSession::maxOpenConnections + extra; ++i) {
            silent.push_back(std::make_unique<QTcpSocket>());
            silent.back()->connectToHost(QHostAddress::LocalHost, run.port);
            QVERIFY(silent.back()->waitForConnected(qttest::kHangGuardMs));
            QTest::qWait(5);  // a pause between connections, so they are accepted in this order
        }
        // The oldest ones were closed to make room; the rest are still held.
        for (int i = 0; i < extra; ++i)
            ZORVY_TRY_VERIFY(silent[std::size_t(i)]->state() == QAbstractSocket::UnconnectedState);
        QTest::qWait(100);  // a pause, not a wait: the check after it is that nothing (more) happens
        int held = 0;
        for (const auto& socket : silent) held += socket->state() == QAbstractSocket::ConnectedState ? 1 : 0;
        QCOMPARE(held, LoopbackOAuthSession::maxOpenConnections);
        QCOMPARE(run.send(callback("code=c&state=" + state)), okPage);
        QVERIFY(run.waitForEnd());
        QCOMPARE(run.outcome().code, QStringLiteral("c"));
    }

    void destroyingAWaitingSessionStopsEverything() {
        SignIn run;
        run.start();
        run.session.reset();
        QVERIFY(run.portIsFree());
    }
};

void LoopbackOAuthSessionTests::peerOutsideLoopbackInsideTheNamespace() {
    SignIn run;
    const QString state = run.start();
    QVERIFY(!state.isEmpty());
    // Nothing listens on the other address.
    QTcpSocket direct;
    direct.connectToHost(QHostAddress(QString::fromLatin1(kStrangerAddress)), run.port);
    QVERIFY(!direct.waitForConnected(3000));  // a pause, not a wait: the connection must not come
    // A peer from the other address reaching the loopback listener gets no answer, not even
    // with our state, and the sign-in goes on.
    QTcpSocket stranger;
    QVERIFY(stranger.bind(QHostAddress(QString::fromLatin1(kStrangerAddress))));
    stranger.connectToHost(QHostAddress::LocalHost, run.port);
    QVERIFY(stranger.waitForConnected(qttest::kHangGuardMs));
    stranger.write(callback("code=stolen&state=" + state));
    QByteArray answer;
    while (stranger.state() == QAbstractSocket::ConnectedState && stranger.waitForReadyRead(qttest::kHangGuardMs))
        answer += stranger.readAll();
    QCOMPARE(answer + stranger.readAll(), QByteArray());
    QTest::qWait(100);  // a pause, not a wait: the check after it is that nothing (more) happens
    QCOMPARE(run.finished->count(), 0);
    QCOMPARE(run.send(callback("code=ours&state=" + state)), okPage);
    QVERIFY(run.waitForEnd());
    QCOMPARE(run.outcome().code, QStringLiteral("ours"));
}

}  // namespace zorvy

QTEST_GUILESS_MAIN(zorvy::LoopbackOAuthSessionTests)
#include "LoopbackOAuthSessionTests.moc"
