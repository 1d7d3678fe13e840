// The integration connections: Google (with its chosen services and its configuration),
// Microsoft 365, the connected apps, Instagram and the local capabilities, each sign-in through
// one loopback listener, and the start-up refresh of every connection field.
#include "app/viewmodel/ChatViewModel.h"

#include "app/desktop/LoopbackOAuthSession.h"
#include "app/desktop/UiText.h"
#include "apps/ConnectedAppService.h"
#include "apps/MicrosoftGraphService.h"
#include "common/PlatformWording.h"
#include "google/GoogleCoding.h"
#include "google/GoogleService.h"
#include "interface/UserDefaults.h"

#include <algorithm>
#include <future>
#include <memory>

namespace zorvy {

namespace {

// Picks the text for a sign-in that did not succeed. The outcome's own message wins; otherwise its
// error code is turned into a sentence that names the provider. With neither set the result is an
// empty string, and the callers then write that empty text as the status.
QString descriptionOf(const LoopbackOAuthOutcome& outcome, const QString& provider) {
    if (!outcome.message.isEmpty()) return outcome.message;
    if (outcome.error) return QString::fromStdString(loopbackOAuthErrorDescription(*outcome.error, stdText(provider)));
    return {};
}

// The app's name as this platform says it ("Local calendar" for the Mac's calendar).
QString displayName(ExternalApp app) { return qtText(platformWording(apps::ConnectedAppService::display(app))); }

// Gives back a future that is already fulfilled, so a sign-in with nothing to save goes through
// the same await and the same continuation as one that first stores a configuration.
std::future<void> done() {
    std::promise<void> promise;
    promise.set_value();
    return promise.get_future();
}

// The apps that connectExternalApp accepts. Another ExternalApp value makes it return before any
// flag, status or attempt number changes.
bool isConnectedApp(ExternalApp app) {
    return app == ExternalApp::slack || app == ExternalApp::discord || app == ExternalApp::x;
}

// Looks up a record by the app's raw name and gives it as a map. An unknown name and a known app
// without a record both give an empty map, so a caller can't tell the two apart. If an app had two
// records, the first in the list would be returned.
QVariantMap firstRecord(const std::vector<ExternalAppConnectionRecord>& records, const QString& raw) {
    const auto app = externalAppFromRawValue(raw.toStdString());
    if (!app) return {};
    for (const auto& record : records)
        if (record.app == *app) return variantOf(record);
    return {};
}

}  // namespace

LoopbackOAuthSession* ChatViewModel::makeOAuthSession(const QString& provider) {
    // One browser sign-in at a time: a tab left open must not keep the callback port, so
    // the pending one ends as cancelled and lets go of the port before this one listens.
    if (pendingOAuthSession_) pendingOAuthSession_->cancelAndFreePort();
    LoopbackOAuthSession::Options options;
    options.desktop = desktop_;
    options.provider = provider;
    // Parented to the view model, so a session that never finishes is still destroyed with it. The
    // ones that do finish are released earlier, by the deleteLater calls in the connect methods.
    auto* session = new LoopbackOAuthSession(std::move(options), this);
    pendingOAuthSession_ = session;
    return session;
}

// Changes of externalOAuthSession_ go through here so that the waiting signal follows them. The
// field is written before the signal, so a slot that reads it sees the new state, and setting the
// same pointer again emits nothing.
void ChatViewModel::setExternalOAuthSession(LoopbackOAuthSession* session) {
    if (externalOAuthSession_ == session) return;
    externalOAuthSession_ = session;
    emit isExternalSignInWaitingChanged();
}

// ---- Google

void ChatViewModel::connectGoogle() {
    // The flag is raised before the task is queued and falls only when the attempt has ended, so a
    // second call in between changes nothing: neither the status nor the listener of the running
    // sign-in.
    if (isConnectingGoogle_) return;
    if (selectedGoogleCapabilities_.empty()) {
        setGoogleStatus(uiText("Choose at least one Google service to connect."));
        return;
    }
    setIsConnectingGoogle(true);
    setGoogleStatus(uiText("Opening Google sign-in…"));
    // A copy, because the selection can change while the browser is open. The authorisation URL
    // and the scopes sent with the code exchange must both come from the same set.
    const std::set<GoogleCapability> capabilities = selectedGoogleCapabilities_;
    // Made now, so that a cancel during the configuration steps is remembered by the
    // listener and ends the sign-in before any browser opens.
    LoopbackOAuthSession* session = makeOAuthSession(QStringLiteral("Google"));
    googleOAuthSession_ = session;
    task([this, capabilities, session] {
        // The shared ending for a failed step before or after the browser. Each await below takes
        // it as its failure handler, so whichever step breaks, the session is released and the
        // connecting flag is lowered. The lambdas hold it by value because they outlive this task
        // body.
        auto fail = [this, session](const RuntimeFailure& failure) {
            session->deleteLater();
            finishGoogleConnection(failure.description);
        };
        // A stored client is used unless both fields were typed anew; without one, what
        // was typed is saved (and refused when incomplete).
        const bool idTyped = !googleClientId_.trimmed().isEmpty();
        const bool secretTyped = !googleClientSecret_.trimmed().isEmpty();
        // With a client already configured, typing only the ID makes this false, and the stored
        // client is used unchanged. Without one, the same single field makes it true, so it
        // reaches configureGoogle. Both fields blank gives false in either case, and the chain
        // starts from done().
        const bool typed = (idTyped && secretTyped) || (!googleConfigured_ && (idTyped || secretTyped));
        std::future<void> configured = typed ? integrations().configureGoogle(stdText(googleClientId_),
                                                                              stdText(googleClientSecret_),
                                                                              stdText(googleRedirectInput_))
                                             : done();
        await(
            std::move(configured),
            [this, capabilities, session, fail] {
                // Asked only after the typed values are stored, so that the preparation reflects
                // them. It supplies the redirect address on which the listener is then started.
                await(
                    integrations().prepareGoogleConnect(),
                    [this, capabilities, session, fail](GoogleService::Preparation preparation) {
                        setGoogleConfigured(true);
                        setGoogleConfigurationSource(qtText(preparation.source));
                        setGoogleRedirectURI(qtText(preparation.redirectURI));
                        GoogleCoding::Pkce pkce;
                        // Caught here because this runs inside a continuation. The failure is
                        // handed to the same ending as an asynchronous one; std::current_exception
                        // has to be read inside the handler, where the exception is still active.
                        try {
                            pkce = GoogleCoding::Pkce::make();
                        } catch (...) {
                            fail(runtimeFailure(std::current_exception()));
                            return;
                        }
                        // Connected before signIn, since an outcome emitted at once, such as for a
                        // sign-in cancelled earlier, would otherwise find no receiver and leave
                        // the connecting flag raised. The verifier is kept in this lambda for the
                        // code exchange, while only the derived challenge goes into the browser's
                        // URL.
                        connect(session, &LoopbackOAuthSession::finished, this,
                                [this, capabilities, session, fail, verifier = pkce.verifier](
                                    const LoopbackOAuthOutcome& outcome) {
                                    if (!outcome.succeeded()) {
                                        // deleteLater rather than delete: the session is the
                                        // sender of the signal being handled, so it has to outlive
                                        // this call.
                                        session->deleteLater();
                                        finishGoogleConnection(descriptionOf(outcome, QStringLiteral("Google")));
                                        return;
                                    }
                                    // The redirect address comes from the outcome, not from the
                                    // preparation, so the exchange sends the one the sign-in
                                    // reported. The session stays alive until this await ends,
                                    // which keeps googleOAuthSession_ pointing at a live object
                                    // for cancelGoogleConnection in the meantime.
                                    await(
                                        integrations().connectGoogle(stdText(outcome.code), stdText(outcome.redirectURI),
                                                                     GoogleService::scopes(capabilities), verifier),
                                        [this, session](GoogleConnectionRecord record) {
                                            session->deleteLater();
                                            // Stored first, because the status below reads the
                                            // email from googleConnection_; the record itself has
                                            // been moved from by then. The typed secret is cleared
                                            // only on this success path, so after a failure the
                                            // user can try again without typing it anew.
                                            setGoogleConnection(std::move(record));
                                            setGoogleClientSecret(QString());
                                            setGoogleStatus(
                                                uiTextFormat("Connected %@.", {qtText(googleConnection_.email)}));
                                            googleOAuthSession_ = nullptr;
                                            setIsConnectingGoogle(false);
                                        },
                                        fail);
                                });
                        session->signIn(qtText(preparation.redirectURI),
                                        [services = integrations_, capabilities, challenge = pkce.challenge](
                                            const QString& redirectURI, const QString& state) {
                                            return QUrl(qtText(services->googleAuthorizationURL(
                                                stdText(redirectURI), stdText(state), capabilities, challenge)));
                                        });
                    },
                    fail);
            },
            fail);
    });
}

QString ChatViewModel::googleDefaultRedirectURI() const { return QString::fromLatin1(GoogleService::nativeRedirectURI); }

// The ending for every Google sign-in that did not connect; the callers release the session
// themselves. Rereading the configuration also puts the stored redirect address back into the
// input field, replacing what was typed there. The session pointer is cleared before the flag
// falls, so a new attempt starts without the old one.
void ChatViewModel::finishGoogleConnection(const QString& status) {
    setGoogleStatus(status);
    refreshGoogleConfiguration();
    googleOAuthSession_ = nullptr;
    setIsConnectingGoogle(false);
}

// Only asks the session to stop. The flag and the session pointer are left to the finished handler
// in connectGoogle, which also replaces this interim text with the outcome's description.
void ChatViewModel::cancelGoogleConnection() {
    if (!isConnectingGoogle_) return;
    setGoogleStatus(uiText("Cancelling Google sign-in…"));
    if (googleOAuthSession_) googleOAuthSession_->cancel();
}

void ChatViewModel::disconnectGoogle() {
    task([this] {
        await(
            integrations().disconnectGoogle(),
            [this](GoogleConnectionRecord record) {
                setGoogleConnection(std::move(record));
                setGoogleStatus(uiText("Google disconnected."));
            },
            [this](const RuntimeFailure& failure) { setGoogleStatus(failure.description); });
    });
}

// ---- Google: the chosen services (stored under "googleCapabilities") and the configuration

std::set<GoogleCapability> ChatViewModel::loadGoogleCapabilities() const {
    const auto stored = defaults_->value("googleCapabilities");
    if (!stored) {
        const auto& all = GoogleCapabilities::allCases();
        return {all.begin(), all.end()};
    }
    std::set<GoogleCapability> capabilities;
    if (!stored->is_array()) return capabilities;
    for (const auto& item : *stored)
        if (!item.is_string()) return {};
    // Runs after the whole array has been checked, so a bad item at the end can't leave a
    // half-filled set behind.
    for (const auto& item : *stored)
        if (auto capability = GoogleCapabilities::fromRawValue(item.get<std::string>())) capabilities.insert(*capability);
    return capabilities;
}

// Read directly, without await, so the fields are up to date when this returns. Unlike the
// preparation step of connectGoogle, it also overwrites the redirect input, so calling it while
// the user is typing there would lose the text.
void ChatViewModel::refreshGoogleConfiguration() {
    const auto configuration = integrations().googleConfigurationStatus();
    setGoogleConfigured(configuration.configured);
    setGoogleConfigurationSource(configuration.source);
    setGoogleRedirectURI(configuration.redirectURI);
    setGoogleRedirectInput(configuration.redirectURI);
}

// Saves and signals only on a real change. The names are sorted by text before saving, as the set
// is ordered by enum value; the stored list therefore doesn't depend on the enum's order. An empty
// list must stay distinct from a missing key, because loadGoogleCapabilities reads the missing key
// as every service.
void ChatViewModel::setSelectedGoogleCapabilities(std::set<GoogleCapability> capabilities) {
    if (selectedGoogleCapabilities_ == capabilities) return;
    selectedGoogleCapabilities_ = std::move(capabilities);
    std::vector<std::string> names;
    for (auto capability : selectedGoogleCapabilities_) names.push_back(GoogleCapabilities::rawValue(capability));
    std::sort(names.begin(), names.end());
    defaults_->setStringList("googleCapabilities", names);
    emit selectedGoogleCapabilitiesChanged();
}

QStringList ChatViewModel::selectedGoogleCapabilityNames() const {
    QStringList names;
    for (auto capability : selectedGoogleCapabilities_) names.push_back(qtText(GoogleCapabilities::rawValue(capability)));
    names.sort();
    return names;
}
// Names that match no service are dropped and repeated ones collapse in the set. Going through the
// other setter is what saves the choice and emits the signal; if the resulting set equals the
// current one, neither happens.
void ChatViewModel::setSelectedGoogleCapabilityNames(const QStringList& names) {
    std::set<GoogleCapability> capabilities;
    for (const auto& name : names)
        if (auto capability = GoogleCapabilities::fromRawValue(name.toStdString())) capabilities.insert(*capability);
    setSelectedGoogleCapabilities(std::move(capabilities));
}

// ---- Microsoft 365

bool ChatViewModel::microsoftConfigured() const {
    return apps::MicrosoftGraphService::configuration(*environment_).has_value();
}

QString ChatViewModel::microsoftRedirectURI() const {
    return QString::fromLatin1(apps::MicrosoftGraphService::redirectURI);
}

void ChatViewModel::connectMicrosoft() {
    if (isConnectingMicrosoft_) return;
    setIsConnectingMicrosoft(true);
    setMicrosoftStatus(uiText("Opening Microsoft sign-in…"));
    // Made before the session, so a failure here has no listener to release and no earlier sign-in
    // has been cancelled for nothing. The same verifier later goes to the authorisation URL and to
    // the code exchange, and the two must match.
    std::string verifier;
    try {
        verifier = apps::ConnectedAppService::codeVerifier();
    } catch (const std::exception& error) {
        setMicrosoftStatus(QString::fromUtf8(error.what()));
        setIsConnectingMicrosoft(false);
        return;
    }
    LoopbackOAuthSession* session = makeOAuthSession(QStringLiteral("Microsoft 365"));
    microsoftOAuthSession_ = session;
    task([this, session, verifier] {
        auto fail = [this, session](const QString& description) {
            session->deleteLater();
            setMicrosoftStatus(description);
            microsoftOAuthSession_ = nullptr;
            setIsConnectingMicrosoft(false);
        };
        auto failed = [fail](const RuntimeFailure& failure) { fail(failure.description); };
        // The client ID alone decides whether anything is saved. A tenant typed beside a blank ID
        // is not sent, and the sign-in goes on with the configuration already in place.
        std::future<void> configured = microsoftClientId_.trimmed().isEmpty()
                                           ? done()
                                           : integrations().configureMicrosoft(stdText(microsoftClientId_),
                                                                               stdText(microsoftTenant_));
        await(
            std::move(configured),
            [this, session, verifier, fail, failed] {
                // As with Google, the handler is attached before signIn so that an early outcome
                // is not lost. The session is released only when the exchange has ended, on
                // success here or through fail, so the cancel method never meets a pointer this
                // flow has already let go.
                connect(session, &LoopbackOAuthSession::finished, this,
                        [this, session, verifier, fail, failed](const LoopbackOAuthOutcome& outcome) {
                            if (!outcome.succeeded())
                                return fail(descriptionOf(outcome, QStringLiteral("Microsoft 365")));
                            await(
                                integrations().connectMicrosoft(stdText(outcome.code), verifier),
                                [this, session](ExternalAppConnectionRecord record) {
                                    session->deleteLater();
                                    // The record is moved into the field first; the status then
                                    // takes the handle from microsoftConnection_, not from the
                                    // emptied record.
                                    setMicrosoftConnection(std::move(record));
                                    setMicrosoftStatus(
                                        uiTextFormat("Connected %@.", {qtText(microsoftConnection_.handle)}));
                                    microsoftOAuthSession_ = nullptr;
                                    setIsConnectingMicrosoft(false);
                                },
                                failed);
                        });
                // The listener's default redirect: the authorise request and the code
                // exchange both send it (it is the Microsoft client's one redirect).
                session->signIn(LoopbackOAuthSession::defaultRedirectURI(),
                                [services = integrations_, verifier](const QString&, const QString& state) {
                                    return QUrl(qtText(services->microsoftAuthorizationURL(stdText(state), verifier)));
                                });
            },
            failed);
    });
}

// Needs no check of the flag: the pointer is set when the session is made and cleared when the
// attempt ends, so outside a sign-in this does nothing. The status and the flag are settled by the
// finished handler.
void ChatViewModel::cancelMicrosoftConnection() {
    if (microsoftOAuthSession_) microsoftOAuthSession_->cancel();
}

void ChatViewModel::disconnectMicrosoft() {
    task([this] {
        await(
            integrations().disconnectMicrosoft(),
            [this](ExternalAppConnectionRecord record) {
                setMicrosoftConnection(std::move(record));
                setMicrosoftStatus(uiText("Microsoft 365 disconnected."));
            },
            [this](const RuntimeFailure& failure) { setMicrosoftStatus(failure.description); });
    });
}

// ---- Connected apps

QString ChatViewModel::connectedAppRedirectURI() const { return LoopbackOAuthSession::defaultRedirectURI(); }

void ChatViewModel::connectExternalApp() {
    const ExternalApp app = selectedExternalApp_;
    if (!isConnectedApp(app)) return;
    if (isConnectingExternal_) {
        // Only a sign-in that waits for its browser tab gives way to a new one.
        if (!externalOAuthSession_) return;
        // The port is freed at once, before the new attempt goes on to make its own listener. The
        // flag is lowered only to be raised again below, so the new attempt starts from the same
        // state as a first one.
        externalOAuthSession_->cancelAndFreePort();
        setExternalOAuthSession(nullptr);
        setIsConnectingExternal(false);
    }
    // Numbers the attempts so that late callbacks can tell whether they still count. If attempt 1
    // waits for its browser and a new connect makes the number 2, an outcome of attempt 1 arriving
    // afterwards compares 1 with 2 and leaves the status and the flag alone.
    const std::uint64_t attempt = ++externalAttempt_;
    setIsConnectingExternal(true);
    setExternalStatus(uiTextFormat("Opening %@ sign-in…", {displayName(app)}));
    std::string verifier;
    // Only this app gets a verifier. For the other two the string stays empty, and that empty
    // string is passed on to both the authorisation URL and the exchange.
    if (app == ExternalApp::x) {
        try {
            verifier = apps::ConnectedAppService::codeVerifier();
        } catch (const std::exception& error) {
            setExternalStatus(QString::fromUtf8(error.what()));
            setIsConnectingExternal(false);
            return;
        }
    }
    task([this, app, verifier, attempt] {
        // A newer attempt owns the status and the flag; this one's late outcome is dropped.
        auto failed = [this, attempt](const RuntimeFailure& failure) {
            if (attempt != externalAttempt_) return;
            setExternalStatus(failure.description);
            setIsConnectingExternal(false);
        };
        // Called for every attempt, with the fields just as typed, blank ones included. No session
        // exists yet during this step, so a second connect is turned away by the check at the top
        // and can't overtake it.
        await(
            integrations().configureConnectedApp(app, stdText(externalClientId_), stdText(externalClientSecret_)),
            [this, app, verifier, failed, attempt] {
                if (attempt != externalAttempt_) return;
                // Held by this sign-in while it waits for the browser; a new connect ends it.
                LoopbackOAuthSession* session = makeOAuthSession(displayName(app));
                setExternalOAuthSession(session);
                connect(session, &LoopbackOAuthSession::finished, this,
                        [this, app, verifier, session, failed, attempt](const LoopbackOAuthOutcome& outcome) {
                            // Released before the attempt check, so a session whose attempt has
                            // been replaced is freed as well. Only the current attempt may clear
                            // externalOAuthSession_, since by then the pointer may belong to a
                            // newer one.
                            session->deleteLater();
                            if (attempt != externalAttempt_) return;
                            setExternalOAuthSession(nullptr);
                            if (!outcome.succeeded()) {
                                setExternalStatus(descriptionOf(outcome, displayName(app)));
                                setIsConnectingExternal(false);
                                return;
                            }
                            // With the session pointer cleared and the flag still raised,
                            // connectExternalApp refuses a new attempt from here on. That is why
                            // the success handler can write its status without comparing attempt
                            // numbers.
                            await(
                                integrations().connectConnectedApp(app, stdText(outcome.code),
                                                                   stdText(outcome.redirectURI), verifier),
                                [this, app](ExternalAppConnectionRecord) {
                                    setExternalClientSecret(QString());
                                    setExternalStatus(uiTextFormat("%@ connected.", {displayName(app)}));
                                    // The flag falls only after the list has been reread, so the
                                    // app's new record is in place when the controls become free
                                    // again. The callback also runs if the rereading fails, so the
                                    // flag can't stay raised.
                                    refreshExternalConnections([this] { setIsConnectingExternal(false); });
                                },
                                failed);
                        });
                session->signIn(LoopbackOAuthSession::defaultRedirectURI(),
                                [services = integrations_, app, verifier](const QString& redirectURI,
                                                                          const QString& state) {
                                    return QUrl(qtText(services->connectedAppAuthorizationURL(
                                        app, stdText(redirectURI), stdText(state), verifier)));
                                });
            },
            failed);
    });
}

void ChatViewModel::disconnectExternalApp(const QString& raw) {
    const auto app = externalAppFromRawValue(raw.toStdString());
    if (!app) return;
    task([this, app = *app] {
        await(
            integrations().disconnectConnectedApp(app),
            [this, app](ExternalAppConnectionRecord) {
                setExternalStatus(uiTextFormat("%@ disconnected.", {displayName(app)}));
                // An empty function: nothing waits for this refresh, and
                // refreshExternalConnections tests the callback before calling it.
                refreshExternalConnections({});
            },
            [this](const RuntimeFailure& failure) { setExternalStatus(failure.description); });
    });
}

// Runs the callback once on either outcome. Both users depend on that: a sign-in lowers its
// connecting flag in it, and the start-up refresh starts its next step from it. On failure the
// previous list is kept and only the status changes.
void ChatViewModel::refreshExternalConnections(std::function<void()> then) {
    await(
        integrations().connectedAppConnections(),
        [this, then](std::vector<ExternalAppConnectionRecord> records) {
            setExternalConnections(std::move(records));
            if (then) then();
        },
        [this, then](const RuntimeFailure& failure) {
            setExternalStatus(failure.description);
            if (then) then();
        });
}

QVariantMap ChatViewModel::externalConnection(const QString& app) const { return firstRecord(externalConnections_, app); }

// ---- Instagram

void ChatViewModel::connectInstagram() {
    // There is no connecting flag for Instagram, so a second call is allowed while the first
    // waits. It makes a new session, and makeOAuthSession ends the pending one.
    setInstagramStatus(uiText("Opening Instagram sign-in…"));
    task([this] {
        LoopbackOAuthSession* session = makeOAuthSession(QStringLiteral("Instagram"));
        // Remembered so that a finished handler can tell whether its session is still the latest.
        // Each handler compares this field with the session it captured.
        instagramOAuthSession_ = session;
        connect(session, &LoopbackOAuthSession::finished, this, [this, session](const LoopbackOAuthOutcome& outcome) {
            session->deleteLater();
            // A sign-in replaced by a newer Instagram one ends quietly: the newer one's
            // outcome is the one to tell.
            if (instagramOAuthSession_ != session) return;
            // Cleared before the exchange, because the session has already been handed to
            // deleteLater and must not be reachable through the field afterwards.
            instagramOAuthSession_ = nullptr;
            if (!outcome.succeeded()) return setInstagramStatus(descriptionOf(outcome, QStringLiteral("Instagram")));
            await(
                integrations().connectInstagram(stdText(outcome.code)),
                [this](InstagramConnectionRecord record) {
                    setInstagramConnection(std::move(record));
                    setInstagramStatus(uiText("Instagram connected."));
                },
                [this](const RuntimeFailure& failure) { setInstagramStatus(failure.description); });
        });
        session->signIn(LoopbackOAuthSession::defaultRedirectURI(),
                        [services = integrations_](const QString& redirectURI, const QString& state) {
                            return QUrl(qtText(services->instagramAuthorizationURL(stdText(redirectURI), stdText(state))));
                        });
    });
}

void ChatViewModel::disconnectInstagram() {
    task([this] {
        await(
            integrations().disconnectInstagram(),
            [this](InstagramConnectionRecord record) {
                setInstagramConnection(std::move(record));
                setInstagramStatus(uiText("Instagram disconnected."));
            },
            [this](const RuntimeFailure& failure) { setInstagramStatus(failure.description); });
    });
}

// ---- Local capabilities

void ChatViewModel::enableLocalCapability(const QString& raw) {
    const auto app = externalAppFromRawValue(raw.toStdString());
    if (!app) return;
    task([this, app = *app] {
        auto failed = [this](const RuntimeFailure& failure) { setExternalStatus(failure.description); };
        // Two steps: enable the capability, then reread the whole list, since the returned record
        // is not used. The success text waits for the list, so if enabling works but the reading
        // fails, the status shows the reading error and the old list stays.
        await(
            integrations().enableLocalCapability(app),
            [this, app, failed](ExternalAppConnectionRecord) {
                await(
                    integrations().localCapabilityConnections(),
                    [this, app](std::vector<ExternalAppConnectionRecord> records) {
                        setLocalCapabilities(std::move(records));
                        setExternalStatus(uiTextFormat("%@ enabled.", {displayName(app)}));
                        refreshGrantedFoldersAsync();
                    },
                    failed);
            },
            failed);
    });
}

QVariantMap ChatViewModel::localCapability(const QString& app) const { return firstRecord(localCapabilities_, app); }

// ---- The start-up refresh: every step in order, a failing one writes its error and the
// next still runs.

void ChatViewModel::refreshConnections() {
    refreshGoogleConfiguration();
    // Each step starts when the one before has written its outcome.
    auto steps = std::make_shared<std::vector<std::function<void(std::function<void()>)>>>();
    // The shape of each step: start the work and call next from both the success and the failure
    // handler. A step that forgot next on one path would silently stop all the steps after it.
    steps->push_back([this](std::function<void()> next) {
        await(
            integrations().googleConnection(),
            [this, next](GoogleConnectionRecord record) {
                setGoogleConnection(std::move(record));
                next();
            },
            [this, next](const RuntimeFailure& failure) {
                setGoogleStatus(failure.description);
                next();
            });
    });
    // The shared refresh serves as a step because it calls its callback on either outcome; next is
    // passed as that callback.
    steps->push_back([this](std::function<void()> next) { refreshExternalConnections(std::move(next)); });
    steps->push_back([this](std::function<void()> next) {
        await(
            integrations().instagramConnection(),
            [this, next](InstagramConnectionRecord record) {
                setInstagramConnection(std::move(record));
                next();
            },
            [this, next](const RuntimeFailure& failure) {
                setInstagramStatus(failure.description);
                next();
            });
    });
    steps->push_back([this](std::function<void()> next) {
        await(
            integrations().microsoftConnection(),
            [this, next](ExternalAppConnectionRecord record) {
                setMicrosoftConnection(std::move(record));
                next();
            },
            [this, next](const RuntimeFailure& failure) {
                setMicrosoftStatus(failure.description);
                next();
            });
    });
    steps->push_back([this](std::function<void()> next) {
        await(
            integrations().localCapabilityConnections(),
            [this, next](std::vector<ExternalAppConnectionRecord> records) {
                setLocalCapabilities(std::move(records));
                next();
            },
            [this, next](const RuntimeFailure& failure) {
                setExternalStatus(failure.description);
                next();
            });
    });
    // These three hand next to refresh methods of their own, so the chain goes on only if each of
    // them calls it back, also when it fails.
    steps->push_back([this](std::function<void()> next) { refreshTasks(std::move(next)); });
    steps->push_back([this](std::function<void()> next) { refreshTelegram(std::move(next)); });
    steps->push_back([this](std::function<void()> next) { refreshPermanentMemory(std::move(next)); });
    steps->push_back([this](std::function<void()> next) {
        await(
            integrations().universalContacts(),
            [this, next](std::vector<MessageRecipientAlias> contacts) {
                setUniversalContacts(std::move(contacts));
                next();
            },
            [this, next](const RuntimeFailure& failure) {
                setIntegrationHealthStatus(failure.description);
                next();
            });
    });
    steps->push_back([this](std::function<void()> next) {
        await(
            runtime_->fileBackupSummary(),
            [this, next](files::Summary summary) {
                setFileBackupSummary(summary);
                next();
            },
            [this, next](const RuntimeFailure& failure) {
                setFileHistoryStatus(failure.description);
                next();
            });
    });
    // Drives the steps by index: each next calls run with index + 1. With the ten steps above, the
    // calls go from 0 to 9, and the call with 10 returns and ends the chain. The function holds
    // itself only weakly, since a strong reference would be a cycle that never frees. The next
    // callback of the running step holds the strong one, which keeps the chain alive after this
    // method has returned.
    auto run = std::make_shared<std::function<void(std::size_t)>>();
    *run = [steps, weak = std::weak_ptr<std::function<void(std::size_t)>>(run)](std::size_t index) {
        if (index >= steps->size()) return;
        auto self = weak.lock();
        if (!self) return;
        (*steps)[index]([self, index] { (*self)(index + 1); });
    };
    (*run)(0);
}

}  // namespace zorvy
