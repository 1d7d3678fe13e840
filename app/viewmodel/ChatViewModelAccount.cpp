// The account flows: sign-in, registration, verification, the website sign-in, the profile
// name, the export, sign-out and deletion. `authMessage` is the one status line of them all.
#include "app/viewmodel/ChatViewModel.h"
#include "app/viewmodel/SaveFailureText.h"

#include "app/desktop/LoopbackOAuthSession.h"
#include "app/desktop/UiText.h"
#include "runtime/NativeAgentRuntime.h"
#include "common/PlatformWording.h"
#include "common/Text.h"
#include "files/FileActionMutations.h"
#include "files/FileBackupStore.h"
#include "files/FolderGrantsSnapshot.h"
#include "files/FileSystemItems.h"
#include "state/ZorvyServerClient.h"

#include <QUrlQuery>

#include <future>
#include <stdexcept>

namespace zorvy {

namespace {

// Counted in graphemes by registerAccount, whose refusal text spells out the same 8, so both have
// to change together.
constexpr std::size_t minimumPasswordLength = 8;

// The website's sign-in page for (redirect URI, state): the website address followed by
// "/app/authorize/" with exactly four query items. Throws the invalid-callback error when
// the address gives no absolute URL.
QUrl websiteSignInPage(const QString& website, const QString& redirectURI, const QString& state) {
    // The path is appended as it stands, so the website address must come without a trailing
    // slash, or the path would start with a doubled one.
    QUrl url(website + QStringLiteral("/app/authorize/"), QUrl::StrictMode);
    // QUrl accepts an address without a scheme as valid but relative, and a browser could not open
    // that, hence the second test.
    if (!url.isValid() || url.isRelative())
        throw std::runtime_error(loopbackOAuthErrorDescription(LoopbackOAuthError::invalidCallback, "Zorvy"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("redirect_uri"), redirectURI);
    query.addQueryItem(QStringLiteral("state"), state);
    query.addQueryItem(QStringLiteral("app_name"), QStringLiteral("Zorvy AI"));
    query.addQueryItem(QStringLiteral("provider"), QStringLiteral("google"));
    url.setQuery(query);
    if (!url.isValid()) throw std::runtime_error(loopbackOAuthErrorDescription(LoopbackOAuthError::invalidCallback, "Zorvy"));
    return url;
}

// The session's own message wins over the general text for the error code. With neither, the
// result is empty and the caller blanks the status line.
QString outcomeDescription(const LoopbackOAuthOutcome& outcome) {
    if (!outcome.message.isEmpty()) return outcome.message;
    if (outcome.error) return QString::fromStdString(loopbackOAuthErrorDescription(*outcome.error, "Zorvy"));
    return {};
}

}  // namespace

// Having an account is not enough: the runtime hands one back after sign-out and deletion too. The
// signed-out state is recognised by the placeholder email, which must be lower case because only
// the account's side is lowered.
bool ChatViewModel::isSignedIn() const {
    if (!account_) return false;
    QString email = QString::fromStdString(account_->email).toLower();
    return email != QLatin1String(NativeAgentRuntime::placeholderEmail);
}

// ---- Busy-guarded sign-in flows

void ChatViewModel::authenticate(std::function<std::future<AccountActionResult>()> operation) {
    // A second request while one runs is dropped without a message. Every way out of a flow
    // therefore has to clear the flag, or no later sign-in could start.
    if (isAuthenticating_) return;
    setIsAuthenticating(true);
    setAuthMessage(uiText("Connecting…"));
    task([this, operation = std::move(operation)] {
        await(
            operation(),
            [this](AccountActionResult result) {
                // The flag is cleared by the callback, not here, so on success the form stays busy
                // until the chats and reminders have been reloaded.
                applyAuthentication(result, [this] { setIsAuthenticating(false); });
            },
            [this](const RuntimeFailure& failure) {
                setAuthMessage(failure.description);
                setIsAuthenticating(false);
            });
    });
}

// Shared ending of the password and website flows. A result may carry a message without an
// account, for example when verification is still needed; then only the form changes and `done`
// runs at once.
void ChatViewModel::applyAuthentication(const AccountActionResult& result, std::function<void()> done) {
    QString message = uiText(result.message);
    if (!result.notRememberedReason.empty())
        message += QLatin1Char(' ') +
                   uiTextFormat("This sign-in will not be remembered on this computer: %@.", {uiText(result.notRememberedReason)});
    setAuthMessage(message);
    setNeedsVerification(result.needsVerification);
    // Both password fields are emptied on any result, with or without an account. A RuntimeFailure
    // does not come through here, so what was typed stays for another try.
    setAuthPassword(QString());
    setAuthPasswordConfirm(QString());
    if (!result.account) {
        if (done) done();
        return;
    }
    setAccount(*result.account);
    setNeedsVerification(false);
    // refreshChats calls its continuation after a failed read as well, so an unreadable chat list
    // does not leave the sign-in busy.
    refreshChats([this, done = std::move(done)]() mutable { refreshTelegramReminders(std::move(done)); });
}

void ChatViewModel::login() {
    authenticate([this] { return runtime_->login(stdText(authEmail_), stdText(authPassword_)); });
}

// The checks run in order and only the first failure is shown. They come before authenticate, so a
// refused form never sets the busy flag or reaches the runtime.
void ChatViewModel::registerAccount() {
    const QString name = authName_.trimmed();
    const QString email = authEmail_.trimmed();
    if (name.isEmpty()) {
        setAuthMessage(uiText("Please enter your full name."));
        return;
    }
    if (!email.contains(QLatin1Char('@'))) {
        setAuthMessage(uiText("Enter a valid email address."));
        return;
    }
    // Counts what the user sees as characters, not bytes: "pässwör" takes 9 bytes in UTF-8 but
    // counts as 7 and is refused.
    if (text::graphemeCount(stdText(authPassword_)) < minimumPasswordLength) {
        setAuthMessage(uiText("Password must be at least 8 characters."));
        return;
    }
    if (authPassword_ != authPasswordConfirm_) {
        setAuthMessage(uiText("Passwords do not match."));
        return;
    }
    // Name and email are captured trimmed, while the password is read from its field when the
    // operation runs.
    authenticate([this, name = stdText(name), email = stdText(email)] {
        return runtime_->registerAccount(name, email, stdText(authPassword_));
    });
}

// Depends on the email still being in its field: applyAuthentication empties the passwords but
// leaves the address.
void ChatViewModel::verifyAccount() {
    authenticate([this] { return runtime_->verify(stdText(authEmail_), stdText(authCode_)); });
}

void ChatViewModel::resendVerification() {
    authenticate([this] { return runtime_->resendVerification(stdText(authEmail_)); });
}

void ChatViewModel::loginWithZorvyGoogle() {
    // This flow does not go through authenticate, so it repeats the guard. The flag stays set for
    // the whole time the browser is open.
    if (isAuthenticating_) return;
    setIsAuthenticating(true);
    setAuthMessage(uiText("Opening Zorvy sign-in…"));
    task([this] {
        // Held only by this sign-in: it ends with the callback, an error, the time-out or
        // another browser sign-in.
        LoopbackOAuthSession* session = makeOAuthSession(QStringLiteral("Zorvy"));
        // Connected before signIn is called, so an outcome reported during that call is not lost.
        connect(session, &LoopbackOAuthSession::finished, this, [this, session](const LoopbackOAuthOutcome& outcome) {
            // Deferred because the session is still emitting this signal; deleting it here would
            // destroy the sender, and perhaps `outcome`, while in use.
            session->deleteLater();
            if (!outcome.succeeded()) {
                setAuthMessage(outcomeDescription(outcome));
                setIsAuthenticating(false);
                return;
            }
            await(
                runtime_->loginWithWebsiteToken(stdText(outcome.code)),
                [this](AccountActionResult result) {
                    applyAuthentication(result, [this] { setIsAuthenticating(false); });
                },
                [this](const RuntimeFailure& failure) {
                    setAuthMessage(failure.description);
                    setIsAuthenticating(false);
                });
        });
        const QString website = qtText(ZorvyServer(environment()).websiteURL());
        // The session supplies the redirect address and state, so the page address can only be
        // built in this callback. It holds its own copy of `website`.
        session->signIn(websiteRedirectURI_,
                        [website](const QString& redirectURI, const QString& state) {
                            return websiteSignInPage(website, redirectURI, state);
                        });
    });
}

// ---- Profile, export, sign-out, deletion (no busy guard)

void ChatViewModel::saveProfileName(const QString& name) {
    task([this, name = stdText(name)] {
        await(
            runtime_->updateProfile(name),
            [this](LocalAccount account) {
                setAccount(std::move(account));
                setAuthMessage(uiText("Profile updated."));
            },
            [this](const RuntimeFailure& failure) { setAuthMessage(failure.description); });
    });
}

void ChatViewModel::exportAccount() {
    task([this] {
        await(
            runtime_->exportAccountData(),
            [this](std::string bytes) {
                SavePanelRequest request;
                request.proposedFileName = QStringLiteral("zorvy-account-export.json");
                request.nameFilters = {QStringLiteral("JSON (*.json)")};
                // The panel may be answered after the view model is gone; the QPointer is then
                // null and the answer is ignored.
                QPointer<ChatViewModel> self(this);
                filePanels().chooseSaveLocation(request, [self, bytes = std::move(bytes)](std::optional<QString> path) mutable {
                    // No path means the panel was cancelled, which passes silently. An empty path
                    // is a choice that cannot be used, and that is reported.
                    if (!self || !path) return;
                    if (path->isEmpty()) {
                        self->setAuthMessage(uiText(kUnusableChoice));
                        return;
                    }
                    self->writeExport(std::move(bytes), *path, self->account_ ? self->account_->id : 1);
                });
            },
            [this](const RuntimeFailure& failure) { setAuthMessage(failure.description); });
    });
}

void ChatViewModel::writeExport(std::string bytes, QString path, std::int64_t userId) {
    // The journal waits for its process-wide lock and then writes: never on this thread.
    // Its crash recovery stays inside the folders granted now, as the file tool's does.
    const Environment* environment = environment_;
    // The worker captures copies and the environment pointer, not `this`; the environment must
    // outlive the write. The granted folders are requested here but waited for on the worker.
    auto written = std::async(std::launch::async, [environment, granted = runtime_->grantedFolders(),
                                                   bytes = std::move(bytes),
                                                   target = std::filesystem::path(stdText(path)), userId]() mutable {
        // Declared before the journal that is built from its grants, so it is also destroyed after
        // it.
        const files::FolderGrantsSnapshot grants(granted.get(), userId, *environment);
        files::FileBackupStore journal = files::FileActionMutations::guardedJournal(grants.grants());
        journal.perform(userId, "account_export", {target},
                        [&] { files::atomicReplaceFile(target, files::scratchPathFor(target), bytes); });
    });
    await(
        std::move(written), [this] { setAuthMessage(uiText("Account data exported.")); },
        [this, target = std::filesystem::path(stdText(path))](const RuntimeFailure& failure) {
            setAuthMessage(shownSaveFailureText(failure, target));
        });
}

void ChatViewModel::signOut() {
    task([this] {
        setIsSettingsPresented(false);
        await(
            runtime_->signOut(),
            [this](LocalAccount account) {
                // The account is replaced before the chats are reloaded, and newChat clears the
                // previous user's transcript in between.
                setAccount(std::move(account));
                setAuthPassword(QString());
                newChat();
                // Set last, so the message appears once the reload has ended, even if the list
                // could not be read.
                refreshChats([this] { setAuthMessage(uiText("Signed out.")); });
            },
            [this](const RuntimeFailure& failure) { setAuthMessage(failure.description); });
    });
}

void ChatViewModel::deleteAccount() {
    task([this] {
        await(
            runtime_->deleteAccount(),
            [this](LocalAccount account) {
                setAccount(std::move(account));
                // Settings close only after success; a failed deletion leaves them open, unlike
                // signOut, which closes them first.
                setIsSettingsPresented(false);
                setAuthMessage(uiText(platformWording("Account deleted from this Mac.")));
                newChat();
                refreshChats();
            },
            [this](const RuntimeFailure& failure) { setAuthMessage(failure.description); });
    });
}

}  // namespace zorvy
