#pragma once
// One browser sign-in over a loopback redirect: checks the redirect URI, makes a state,
// listens on the redirect's port (127.0.0.1, plus ::1 for the hosts "::1" and "localhost"),
// builds the authorisation URL once listening, opens it in the browser and waits for the
// one callback that carries our state. The wait ends exactly once: with the code (or
// token), an error, after 120 s on the boot-time clock, or on `cancel()`.
//
// Only loopback peers are served: a connection from any other address is closed unanswered.
// Requests that are not our callback (an icon request, a browser's empty pre-connection, a
// wrong or missing state) get the failure page and the wait goes on; a time-out after a
// callback with a wrong state reports `stateMismatch`. Nothing of a request is logged,
// echoed or put into an error.
//
// Threads: `signIn` and the destructor run on the object's thread (the interface thread);
// `cancel` on any. The sockets live on a listener thread of their own, the authorisation
// URL function runs there, the browser is started on a helper thread and the time-out waits
// on another. `finished` is emitted once, on the object's thread. Destroying the object
// ends a running sign-in and joins every thread; no signal is emitted after that.
#include "interface/LoopbackOAuthRules.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

class QThread;

namespace zorvy {

class DesktopServices;
class MonotonicClock;
class LoopbackListener;

struct LoopbackOAuthOutcome {
    // Success: the callback's "code" (or "token") and the redirect URI the caller passed.
    QString code;
    QString redirectURI;
    // Failure: the listener's own error, or (error empty) another failure passed through
    // unchanged, such as that of the authorisation URL function.
    std::optional<LoopbackOAuthError> error;
    QString message;

    bool succeeded() const { return !error && message.isEmpty(); }
    // The listener's own error, its text naming `provider`.
    static LoopbackOAuthOutcome failure(LoopbackOAuthError error, const QString& provider);
};

class LoopbackOAuthSession final : public QObject {
    Q_OBJECT
public:
    // Given (redirect URI, state), the provider's authorisation URL; throws (any
    // std::exception, whose what() becomes the failure's message) when it cannot build one.
    using AuthorizationURL = std::function<QUrl(const QString& redirectURI, const QString& state)>;

    struct Options {
        // Opens the browser; the system's (Chrome, else xdg-open) when null.
        std::shared_ptr<DesktopServices> desktop;
        // Measures the 120 s; the boot-time clock when null.
        const MonotonicClock* clock = nullptr;
        // The service signed in to, as the error texts name it ("Google", "Microsoft 365", "Zorvy").
        QString provider = QStringLiteral("Google");
        // How long one connection may take to send its request.
        std::chrono::milliseconds connectionTimeout{std::chrono::seconds(10)};
    };

    explicit LoopbackOAuthSession(QObject* parent = nullptr);
    explicit LoopbackOAuthSession(Options options, QObject* parent = nullptr);
    ~LoopbackOAuthSession() override;

    // "http://127.0.0.1:8765", the default redirect URI of every browser sign-in.
    static QString defaultRedirectURI();
    // How long a sign-in waits for its callback, from the moment the listener started.
    static constexpr std::chrono::seconds timeout{120};
    // Connections held open at once; a new one past this closes the oldest still open, so
    // slow connections can't pile up and the newest (the browser's) is always heard.
    static constexpr int maxOpenConnections = 32;

    // Starts the sign-in and returns at once; the result comes through `finished`. An
    // invalid redirect URI fails at once, with nothing started. Only the first call on an
    // object does anything.
    void signIn(const QString& redirectURI, AuthorizationURL authorizationURL);
    // Ends the sign-in with `cancelled`. A cancel before `signIn` is remembered: that
    // sign-in then ends at once, with nothing started.
    void cancel();
    // `cancel()`, then returns once the listener has let go of its port (also when the
    // sign-in had already ended), so that another sign-in can listen on it at once. On the
    // object's thread only.
    void cancelAndFreePort();

signals:
    void finished(const zorvy::LoopbackOAuthOutcome& outcome);

private:
    friend class LoopbackListener;
    // Ends the sign-in with `outcome` unless it has ended; any thread.
    void finish(LoopbackOAuthOutcome outcome);
    void fail(LoopbackOAuthError error) { finish(LoopbackOAuthOutcome::failure(error, options_.provider)); }
    bool hasEnded() const;
    void noteWrongState();
    void startTimeout();
    void openBrowser(QUrl url);

    Options options_;
    const MonotonicClock& clock_;
    std::shared_ptr<DesktopServices> desktop_;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool started_ = false;
    bool ended_ = false;
    bool sawWrongState_ = false;
    std::optional<LoopbackOAuthOutcome> early_;  // an end that came before signIn

    QThread* thread_ = nullptr;
    LoopbackListener* listener_ = nullptr;  // lives on thread_
    std::thread timeoutThread_;
    std::thread browserThread_;
};

}  // namespace zorvy

Q_DECLARE_METATYPE(zorvy::LoopbackOAuthOutcome)
