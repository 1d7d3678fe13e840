/*
 * Signs a user's Telegram account in and out and keeps the stored connection record in step with
 * the live TDLib session. A login starts with the phone number and advances through code and
 * password steps; the state text each step returns decides the status saved. Refresh and adoption
 * work the other way round, reading the state of an existing session and correcting the record
 * from it. The client is held per account and is dropped on disconnect, or when its session has
 * closed and a new login needs another one.
 */
#include "dispatch/IntegrationConnections.h"
#include "dispatch/TelegramSession.h"

#include "common/Text.h"
#include "files/AppStoreGrantedFolders.h"
#include "state/AppStore.h"
#include "telegram/TelegramNativeError.h"
#include "telegram/TelegramTDLibService.h"

#include <ctime>

namespace zorvy::dispatch {

namespace {

constexpr const char* kHintBullets = "\u2022\u2022\u2022\u2022";

// The last four characters (grapheme clusters) of `text`, all of it when shorter.
std::string lastFourCharacters(const std::string& text) { return text::suffixGraphemes(text, 4); }

// `now` as an ISO 8601 internet date-time in UTC with whole seconds: 2026-03-01T09:30:00Z.
std::string utcTimestamp(std::chrono::system_clock::time_point now) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char buffer[32];
    // The text needs 20 characters and a terminator, which fits the buffer. The literal Z is true
    // only because gmtime_r produced UTC fields.
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return buffer;
}

// Copies the signed-in profile into `record`; the hint only from a phone of four or more
// characters.
void fillProfile(TelegramConnectionRecord& record, const TelegramTDLibService::Profile& profile) {
    record.telegramUserId = profile.id;
    std::string name = profile.firstName;
    // The space is added only after a first name, so an account with just a last name gets no
    // leading blank.
    if (!profile.lastName.empty()) name += (name.empty() ? "" : " ") + profile.lastName;
    record.displayName = name;
    record.username = profile.username;
    // A shorter or empty phone leaves the hint as it was, for instance the one saved when the
    // login began.
    if (text::graphemeCount(profile.phone) >= 4) record.phoneHint = kHintBullets + lastFourCharacters(profile.phone);
}

// A default record also drops the name, user id and phone hint, so nothing of the former account
// stays in it.
TelegramConnectionRecord clearedRecord() { return TelegramConnectionRecord{}; }

}  // namespace

std::shared_ptr<TelegramTDLibService> IntegrationConnections::telegram() { return telegramFor(signedIn().userId); }

TelegramConnectionRecord IntegrationConnections::telegramConnection() {
    // This reads the stored row alone and does not ask the client, so it can lag behind the live
    // session until a refresh.
    const SignedIn account = signedIn();
    return account.store->telegramConnection(account.userId);
}

TelegramCredentialsSummary IntegrationConnections::telegramCredentialsSummary() const {
    const auto credentials = TelegramTDLibService::credentialsWithSource(false, env());
    if (!credentials) return {};
    // The summary carries the id and the source, but not the API hash.
    return TelegramCredentialsSummary{true, std::to_string(credentials->id), credentials->source};
}

void IntegrationConnections::configureTelegram(const std::string& apiId, const std::string& apiHash) const {
    TelegramTDLibService::setCredentials(apiId, apiHash, env());
}

TelegramCredentialsSummary IntegrationConnections::importTelegramCredentialsFromWebApp() const {
    throw TelegramNativeError(webAppImportNotAvailableMessage);
}

namespace TelegramSession {

std::shared_ptr<TelegramTDLibService> withAccountFolders(std::shared_ptr<TelegramTDLibService> client,
                                                         std::shared_ptr<AppStore> store, std::int64_t userId,
                                                         const Environment& env) {
    // The grants are set on the client passed in, and that same client is returned, so the call
    // can wrap its creation.
    client->setFolderGrants(files::accountFolderGrants(std::move(store), userId, env));
    return client;
}

TelegramConnectionRecord refreshed(AppStore& store, std::int64_t userId, const Environment& env,
                                   const ClientFor& client) {
    const TelegramConnectionRecord stored = store.telegramConnection(userId);
    if (!TelegramTDLibService::isTDLibAvailable(env)) return stored;
    // A login waiting for its code or password is left alone; the steps that verify these update
    // the record.
    if (stored.status == TelegramConnectionStatus::pendingCode ||
        stored.status == TelegramConnectionStatus::pendingPassword)
        return stored;
    std::string state;
    try {
        // The client is requested only here, so the earlier returns never cause one to be made. An
        // error says nothing about the session, so the stored record stands.
        state = client()->restoredAuthorizationState();
    } catch (const std::exception&) {
        return stored;
    }
    if (state == "ready") return adopted(store, userId, env, client).value_or(stored);
    // Only a connected record can be lost. One that was never connected is returned unchanged,
    // without a signed-out message, and so is a connected one in a passing state such as
    // "closing".
    if (stored.status == TelegramConnectionStatus::connected && (state == "waitphonenumber" || state == "closed")) {
        TelegramConnectionRecord lost = clearedRecord();
        lost.lastError = IntegrationConnections::sessionSignedOutMessage;
        store.saveTelegramConnection(userId, lost);
        return lost;
    }
    return stored;
}

std::optional<TelegramConnectionRecord> adopted(AppStore& store, std::int64_t userId, const Environment& env,
                                                const ClientFor& client) {
    try {
        if (!TelegramTDLibService::isTDLibAvailable(env)) return std::nullopt;
        const std::shared_ptr<TelegramTDLibService> live = client();
        if (live->restoredAuthorizationState() != "ready") return std::nullopt;
        const TelegramConnectionRecord stored = store.telegramConnection(userId);
        // A complete record is returned as it is, which keeps its original connection time. A
        // connected one without a user id goes on, so its profile is fetched.
        if (stored.status == TelegramConnectionStatus::connected && stored.telegramUserId) return stored;
        // Starting from the stored record preserves the fields that a failing profile request
        // cannot supply.
        TelegramConnectionRecord record = stored;
        record.status = TelegramConnectionStatus::connected;
        record.lastError.clear();
        record.connectedAt = utcTimestamp(env.now());
        try {
            fillProfile(record, live->profile());
        } catch (const std::exception&) {
            // the stored profile fields stay
        }
        try {
            store.saveTelegramConnection(userId, record);
        } catch (const std::exception&) {
            // a failed write is ignored: the live session is still adopted
        }
        return record;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace TelegramSession

TelegramConnectionRecord IntegrationConnections::refreshedTelegramConnection() {
    const SignedIn account = signedIn();
    // The client is passed as a function, so it is obtained only if the refresh gets as far as
    // needing it.
    return TelegramSession::refreshed(*account.store, account.userId, env(),
                                      [&] { return telegramFor(account.userId); });
}

std::optional<TelegramConnectionRecord> IntegrationConnections::adoptExistingTelegramSession() {
    // The try covers the account lookup too, so a failure there also counts as nothing to adopt;
    // beginTelegramLogin then repeats the lookup outside a try and passes the error on.
    try {
        const SignedIn account = signedIn();
        return TelegramSession::adopted(*account.store, account.userId, env(),
                                        [&] { return telegramFor(account.userId); });
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

TelegramConnectionRecord IntegrationConnections::beginTelegramLogin(const std::string& phone) {
    // With a live session no code is requested and the phone number is not used.
    if (auto adopted = adoptExistingTelegramSession()) return *adopted;
    const SignedIn account = signedIn();
    std::shared_ptr<TelegramTDLibService> client = telegramFor(account.userId);
    std::string restored;
    try {
        restored = client->restoredAuthorizationState();
    } catch (const std::exception&) {
        // An unreadable state counts as unknown, so the client is kept and the login is tried on
        // it.
        restored.clear();
    }
    // A TDLib client that is closing or closed cannot start another login. The held one must be
    // dropped before telegramFor is called again, or the same client could come back.
    if (restored == "closed" || restored == "closing" || restored == "loggingout") {
        clients_->dropTelegram(account.userId);
        client.reset();  // the closed TDLib client goes once nothing else holds it
        client = telegramFor(account.userId);
    }
    const std::string state = client->begin(phone);
    TelegramConnectionRecord record = account.store->telegramConnection(account.userId);
    // An unexpected state throws before the save, so the stored record keeps its earlier status. A
    // "ready" stores no profile here; if the record has no user id, the next refresh fetches it
    // through adoption.
    if (state == "waitcode")
        record.status = TelegramConnectionStatus::pendingCode;
    else if (state == "waitpassword")
        record.status = TelegramConnectionStatus::pendingPassword;
    else if (state == "ready")
        record.status = TelegramConnectionStatus::connected;
    else
        throw TelegramNativeError(unsupportedLoginStatePrefix + state + unsupportedLoginStateSuffix);
    // A phone ending in 6789 is stored as four bullets and 6789, so the full number does not enter
    // the record.
    record.phoneHint = kHintBullets + lastFourCharacters(phone);
    record.lastError.clear();
    account.store->saveTelegramConnection(account.userId, record);
    return record;
}

TelegramConnectionRecord IntegrationConnections::verifyTelegramCode(const std::string& code) {
    return advanceTelegramLogin([&](TelegramTDLibService& client) { return client.verifyCode(code); });
}

TelegramConnectionRecord IntegrationConnections::verifyTelegramPassword(const std::string& password) {
    return advanceTelegramLogin([&](TelegramTDLibService& client) { return client.verifyPassword(password); });
}

TelegramConnectionRecord IntegrationConnections::advanceTelegramLogin(
    const std::function<std::string(TelegramTDLibService&)>& step) {
    const SignedIn account = signedIn();
    const std::shared_ptr<TelegramTDLibService> client = telegramFor(account.userId);
    // If the step throws, as for a rejected code, nothing below runs and the record stays pending
    // for another try.
    const std::string state = step(*client);
    TelegramConnectionRecord record = account.store->telegramConnection(account.userId);
    // Unlike at the start of a login, a state outside these three keeps the stored status, and the
    // record is still saved with its error cleared.
    if (state == "ready") {
        record.status = TelegramConnectionStatus::connected;
        record.connectedAt = utcTimestamp(env().now());
        try {
            // The profile is fetched before fillProfile starts, so a failed request cannot leave
            // the fields half replaced.
            fillProfile(record, client->profile());
        } catch (const std::exception&) {
            // the stored profile fields stay
        }
    } else if (state == "waitpassword") {
        record.status = TelegramConnectionStatus::pendingPassword;
    } else if (state == "waitcode") {
        record.status = TelegramConnectionStatus::pendingCode;
    }
    record.lastError.clear();
    account.store->saveTelegramConnection(account.userId, record);
    return record;
}

TelegramConnectionRecord IntegrationConnections::disconnectTelegram() {
    const SignedIn account = signedIn();
    // The held client, or a new one, so that a session restored after a restart is logged
    // out too and not adopted again by the next refresh. Without the library there is no
    // session to log out: the record is cleared as it always was.
    std::shared_ptr<TelegramTDLibService> client = clients_->heldTelegram(account.userId);
    if (!client && TelegramTDLibService::isTDLibAvailable(env())) client = makeTelegram(account.userId);
    if (client) {
        const std::string state = client->restoredAuthorizationState();
        // In these two states there is no session left to log out, so only the local clean-up
        // remains.
        if (state != "waitphonenumber" && state != "closed") client->disconnect();  // a failed logout throws here
    }
    // This point is reached only when the logout went through or was not needed. After a failure
    // the held client and the record are both still there, and disconnecting can be tried again.
    clients_->dropTelegram(account.userId);
    const TelegramConnectionRecord record = clearedRecord();
    account.store->saveTelegramConnection(account.userId, record);
    return record;
}

}  // namespace zorvy::dispatch
