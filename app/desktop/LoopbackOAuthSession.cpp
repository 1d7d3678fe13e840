#include "app/desktop/LoopbackOAuthSession.h"

#include "app/desktop/DesktopServices.h"
#include "common/Environment.h"
#include "common/MonotonicClock.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <deque>
#include <vector>

namespace zorvy {

LoopbackOAuthOutcome LoopbackOAuthOutcome::failure(LoopbackOAuthError error, const QString& provider) {
    LoopbackOAuthOutcome outcome;
    outcome.error = error;
    outcome.message = QString::fromStdString(loopbackOAuthErrorDescription(error, provider.toStdString()));
    return outcome;
}

// The sockets of one sign-in. Lives on the session's listener thread; every member runs
// there. The session outlives it.
class LoopbackListener final : public QObject {
    Q_OBJECT
public:
    LoopbackListener(LoopbackOAuthSession& session, LoopbackCallback callback, QString state,
                     LoopbackOAuthSession::AuthorizationURL authorizationURL)
        : session_(session), callback_(std::move(callback)), state_(std::move(state)),
          authorizationURL_(std::move(authorizationURL)) {}

    Q_INVOKABLE void start();
    // Stops accepting: the port is free again. Connections already accepted still get
    // their answer (or their time-out) and then close.
    Q_INVOKABLE void stopListening();
    // Closes everything at once (the session is going away).
    Q_INVOKABLE void shutdown();

private:
    struct Connection {
        QPointer<QTcpSocket> socket;
        QByteArray received;
        bool answered = false;
        // A second descriptor of the accepted socket. Qt closes its own descriptor as soon as
        // the peer ends its sending side, before the end is reported; this one keeps our
        // sending side open so that such a peer still reads its answer.
        int spare = -1;
        ~Connection() { closeSpare(); }
        void closeSpare() {
            if (spare >= 0) ::close(spare);
            spare = -1;
        }
    };

    bool listenOn(const QHostAddress& address);
    void accept(QTcpServer* server);
    void onData(const std::shared_ptr<Connection>& connection, bool closed);
    void answer(const std::shared_ptr<Connection>& connection, const CallbackVerdict& verdict);

    LoopbackOAuthSession& session_;
    const LoopbackCallback callback_;
    const QString state_;
    LoopbackOAuthSession::AuthorizationURL authorizationURL_;
    std::vector<QTcpServer*> servers_;
    std::deque<std::shared_ptr<Connection>> open_;  // accepted and not yet closed, oldest first
};

void LoopbackListener::start() {
    if (session_.hasEnded()) return;
    bool listening = listenOn(QHostAddress(QHostAddress::LocalHost));
    if (listening && callback_.wantsIPv6Loopback()) listening = listenOn(QHostAddress(QHostAddress::LocalHostIPv6));
    if (!listening) {
        const bool busy = !servers_.empty() && servers_.back()->serverError() == QAbstractSocket::AddressInUseError;
        stopListening();
        session_.fail(busy ? LoopbackOAuthError::portUnavailable : LoopbackOAuthError::listenerFailed);
        return;
    }
    session_.startTimeout();
    // A sign-in that ended while the listener started keeps no port and opens no browser.
    if (session_.hasEnded()) {
        stopListening();
        return;
    }
    QUrl url;
    try {
        url = authorizationURL_(QString::fromStdString(callback_.redirectURI), state_);
    } catch (const std::exception& error) {
        LoopbackOAuthOutcome outcome;
        outcome.message = QString::fromUtf8(error.what());
        if (outcome.message.isEmpty()) outcome.message = QStringLiteral("The sign-in address could not be built.");
        session_.finish(std::move(outcome));
        return;
    }
    const QString scheme = url.scheme();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        session_.fail(LoopbackOAuthError::browserOpenFailed);
        return;
    }
    session_.openBrowser(url);
}

bool LoopbackListener::listenOn(const QHostAddress& address) {
    auto* server = new QTcpServer(this);
    servers_.push_back(server);
    connect(server, &QTcpServer::newConnection, this, [this, server] { accept(server); });
    return server->listen(address, callback_.port);
}

void LoopbackListener::stopListening() {
    for (QTcpServer* server : servers_) {
        server->close();
        server->deleteLater();
    }
    servers_.clear();
}

void LoopbackListener::shutdown() {
    for (const auto& held : open_) held->answered = true;  // closed at once, unanswered
    open_.clear();
    for (QTcpServer* server : servers_) delete server;
    servers_.clear();
    for (QTcpSocket* socket : findChildren<QTcpSocket*>(Qt::FindDirectChildrenOnly)) {
        socket->abort();
        delete socket;
    }
}

void LoopbackListener::accept(QTcpServer* server) {
    while (QTcpSocket* socket = server->nextPendingConnection()) {
        socket->setParent(this);
        if (!socket->peerAddress().isLoopback()) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        std::erase_if(open_, [](const std::shared_ptr<Connection>& held) {
            return !held->socket || held->socket->state() == QAbstractSocket::UnconnectedState;
        });
        if (int(open_.size()) >= LoopbackOAuthSession::maxOpenConnections) {
            const std::shared_ptr<Connection> oldest = open_.front();
            open_.pop_front();
            oldest->answered = true;  // closed unanswered
            if (QTcpSocket* dropped = oldest->socket) {
                dropped->abort();
                dropped->deleteLater();
            }
        }
        auto connection = std::make_shared<Connection>();
        connection->socket = socket;
        connection->spare = ::fcntl(int(socket->socketDescriptor()), F_DUPFD_CLOEXEC, 0);
        open_.push_back(connection);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this, [this, connection] { onData(connection, false); });
        connect(socket, &QTcpSocket::readChannelFinished, this, [this, connection] { onData(connection, true); });
        auto* timer = new QTimer(socket);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, this, [this, connection] { answer(connection, CallbackVerdict{}); });
        timer->start(session_.options_.connectionTimeout);
        if (socket->bytesAvailable() > 0) onData(connection, false);
    }
}

void LoopbackListener::onData(const std::shared_ptr<Connection>& connection, bool closed) {
    if (connection->answered || !connection->socket) return;
    QTcpSocket& socket = *connection->socket;
    while (socket.bytesAvailable() > 0 && connection->received.size() <= qsizetype(kMaxCallbackRequestBytes))
        connection->received += socket.read(qint64(kMaxCallbackRequestBytes) + 1 - connection->received.size());
    const std::string_view received(connection->received.constData(), std::size_t(connection->received.size()));
    switch (requestHeadProgress(received)) {
        case RequestHeadProgress::complete:
            answer(connection, judgeCallbackRequest(received, callback_, state_.toStdString()));
            return;
        case RequestHeadProgress::tooLong:
            answer(connection, CallbackVerdict{});
            return;
        case RequestHeadProgress::needMore:
            if (closed || socket.state() != QAbstractSocket::ConnectedState)
                answer(connection, judgeCallbackRequest(received, callback_, state_.toStdString()));
            return;
    }
}

void LoopbackListener::answer(const std::shared_ptr<Connection>& connection, const CallbackVerdict& verdict) {
    if (connection->answered) return;
    connection->answered = true;
    // Noted before the page goes out: a time-out that ends the sign-in after the browser
    // has shown the failure page must already name the wrong state.
    if (verdict.kind == CallbackVerdict::wrongState) session_.noteWrongState();
    const bool success = verdict.kind == CallbackVerdict::success;
    const std::string response = loopbackResponse(success);
    QTcpSocket* socket = connection->socket;
    if (socket && socket->state() == QAbstractSocket::ConnectedState) {
        socket->write(response.data(), qint64(response.size()));
        socket->flush();
        socket->disconnectFromHost();
    } else if (connection->spare >= 0) {
        // The peer has ended its sending side and Qt has let go of the socket: the answer
        // goes out through the spare descriptor, without waiting (it fits the send buffer;
        // a peer that has gone entirely just loses it).
        std::size_t sent = 0;
        while (sent < response.size()) {
            const ssize_t n = ::send(connection->spare, response.data() + sent, response.size() - sent,
                                     MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n <= 0) break;
            sent += std::size_t(n);
        }
        ::shutdown(connection->spare, SHUT_WR);
    }
    connection->closeSpare();
    connection->received.clear();
    switch (verdict.kind) {
        case CallbackVerdict::notCallback: break;
        case CallbackVerdict::wrongState: break;  // noted above
        case CallbackVerdict::invalid:
            session_.fail(LoopbackOAuthError::invalidCallback);
            break;
        case CallbackVerdict::success: {
            LoopbackOAuthOutcome outcome;
            outcome.code = QString::fromStdString(verdict.value);
            outcome.redirectURI = QString::fromStdString(callback_.redirectURI);
            session_.finish(std::move(outcome));
            break;
        }
    }
}

// --- the session -----------------------------------------------------------------------

namespace {
std::shared_ptr<DesktopServices> systemDesktop() {
    static const auto desktop = std::make_shared<SystemDesktopServices>(Environment::process());
    return desktop;
}
}  // namespace

LoopbackOAuthSession::LoopbackOAuthSession(QObject* parent) : LoopbackOAuthSession(Options{}, parent) {}

LoopbackOAuthSession::LoopbackOAuthSession(Options options, QObject* parent)
    : QObject(parent),
      options_(std::move(options)),
      clock_(options_.clock ? *options_.clock : MonotonicClock::bootTime()),
      desktop_(options_.desktop ? options_.desktop : systemDesktop()) {
    qRegisterMetaType<LoopbackOAuthOutcome>();
}

LoopbackOAuthSession::~LoopbackOAuthSession() {
    {
        std::lock_guard lock(mutex_);
        ended_ = true;
    }
    wake_.notify_all();
    if (thread_) {
        QMetaObject::invokeMethod(listener_, "shutdown", Qt::BlockingQueuedConnection);
        thread_->quit();
        thread_->wait();
        delete listener_;
        delete thread_;
    }
    if (timeoutThread_.joinable()) timeoutThread_.join();
    if (browserThread_.joinable()) browserThread_.join();
}

QString LoopbackOAuthSession::defaultRedirectURI() { return QString::fromUtf8(kLoopbackRedirectURI.data()); }

void LoopbackOAuthSession::signIn(const QString& redirectURI, AuthorizationURL authorizationURL) {
    auto callback = loopbackCallbackFrom(redirectURI.toStdString());
    {
        std::lock_guard lock(mutex_);
        if (started_) return;
        started_ = true;
        if (ended_ && early_) {
            QMetaObject::invokeMethod(this, [this, outcome = *early_] { emit finished(outcome); }, Qt::QueuedConnection);
            return;
        }
        if (!callback) {
            ended_ = true;
            QMetaObject::invokeMethod(
                this,
                [this] { emit finished(LoopbackOAuthOutcome::failure(LoopbackOAuthError::invalidRedirectURI, options_.provider)); },
                Qt::QueuedConnection);
            return;
        }
    }
    thread_ = new QThread;
    thread_->setObjectName(QStringLiteral("ai.zorvy.oauth.callback"));
    auto* listener = new LoopbackListener(*this, std::move(*callback), QString::fromStdString(makeLoopbackOAuthState()),
                                          std::move(authorizationURL));
    listener->moveToThread(thread_);
    {
        std::lock_guard lock(mutex_);
        listener_ = listener;
    }
    thread_->start();
    QMetaObject::invokeMethod(listener, "start", Qt::QueuedConnection);
}

void LoopbackOAuthSession::cancel() { fail(LoopbackOAuthError::cancelled); }

void LoopbackOAuthSession::cancelAndFreePort() {
    cancel();
    // The listener runs its queued start before this, so no port is taken after it.
    if (thread_ && thread_->isRunning())
        QMetaObject::invokeMethod(listener_, "stopListening", Qt::BlockingQueuedConnection);
}

void LoopbackOAuthSession::finish(LoopbackOAuthOutcome outcome) {
    {
        std::lock_guard lock(mutex_);
        if (ended_) return;
        ended_ = true;
        if (!started_) {
            early_ = std::move(outcome);
            return;
        }
        // Posted under the lock, so the destructor (which ends the sign-in under it first)
        // never races a post to this object.
        if (listener_) QMetaObject::invokeMethod(listener_, "stopListening", Qt::QueuedConnection);
        QMetaObject::invokeMethod(this, [this, outcome = std::move(outcome)] { emit finished(outcome); },
                                  Qt::QueuedConnection);
    }
    wake_.notify_all();
}

bool LoopbackOAuthSession::hasEnded() const {
    std::lock_guard lock(mutex_);
    return ended_;
}

void LoopbackOAuthSession::noteWrongState() {
    std::lock_guard lock(mutex_);
    sawWrongState_ = true;
}

void LoopbackOAuthSession::startTimeout() {
    if (timeoutThread_.joinable()) return;
    // Measured from now, when the listener has started, not from when the thread runs.
    const auto start = clock_.now();
    timeoutThread_ = std::thread([this, start] {
        std::unique_lock lock(mutex_);
        while (!ended_) {
            const auto elapsed = clock_.now() - start;
            if (elapsed >= timeout) {
                const auto error = sawWrongState_ ? LoopbackOAuthError::stateMismatch : LoopbackOAuthError::timedOut;
                lock.unlock();
                fail(error);
                return;
            }
            clock_.waitFor(wake_, lock, timeout - elapsed);
        }
    });
}

void LoopbackOAuthSession::openBrowser(QUrl url) {
    if (browserThread_.joinable()) return;
    browserThread_ = std::thread([this, url = std::move(url)] {
        if (hasEnded()) return;
        if (!desktop_->openInBrowser(url)) fail(LoopbackOAuthError::browserOpenFailed);
    });
}

}  // namespace zorvy

#include "LoopbackOAuthSession.moc"
