// Construction, the request loop, TDLib parameters and the authorization state.
#include "telegram/TelegramTDLibService.h"

#include "common/AgentSettings.h"
#include "common/Base64.h"
#include "common/ShownText.h"
#include "common/Uuid.h"
#include "state/KeychainStore.h"

#include <openssl/rand.h>
#include <sys/utsname.h>

#include <ctime>
#include <fstream>

namespace zorvy {

namespace fs = std::filesystem;

namespace {

// One TDLib client is driven here through blocking calls. Everything rests on request, which sends
// a tagged object and keeps receiving until the answer with that tag arrives, queueing whatever
// else comes in. On top of it, authorizationState reads the sign-in state, configureIfNeeded
// supplies the parameters when TDLib waits for them, and ensureReady repeats both until the
// session is usable. The overloads that take a Call expect the mutex to be held already; the
// public ones lock it and then delegate, since locking twice would deadlock.
constexpr double kRequestTimeout = 30.0;
// The longest single receive, which lets request look at its deadline and the cancellation token
// between slices.
constexpr double kReceiveSlice = 0.5;

// PRETTY_NAME of /etc/os-release, else `uname -sr`.
std::string systemVersion() {
    std::ifstream release("/etc/os-release");
    std::string line;
    while (std::getline(release, line)) {
        if (line.rfind("PRETTY_NAME=", 0) != 0) continue;
        std::string value = line.substr(12);
        // The size test keeps a lone quote from counting as both the opening and the closing one.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        if (!value.empty()) return value;
    }
    struct utsname names {};
    if (::uname(&names) == 0) return std::string(names.sysname) + " " + names.release;
    return "Linux";
}

// The language of LC_ALL, else LANG ("de_DE.UTF-8" → "de"); "en" for none, C and POSIX.
std::string languageCode(const Environment& env) {
    std::string locale;
    for (const char* name : {"LC_ALL", "LANG"}) {
        // An empty variable counts as unset, so an empty LC_ALL leaves the choice to LANG.
        if (auto value = env.variable(name); value && !value->empty()) {
            locale = *value;
            break;
        }
    }
    // Without a separator the whole text is kept. "C.UTF-8" is cut to "C" and so becomes "en".
    const std::string language = locale.substr(0, locale.find_first_of("_.@"));
    if (language.empty() || language == "C" || language == "POSIX") return "en";
    return language;
}

std::string utcStamp(const Environment& env) {
    const std::time_t now = std::chrono::system_clock::to_time_t(env.now());
    std::tm utc{};
    gmtime_r(&now, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
    return stamp;
}

}  // namespace

// The library is loaded in the initializer list because the body already calls through functions_.
// When the constructor throws, the destructor does not run, so a null client is never passed to
// destroy.
TelegramTDLibService::TelegramTDLibService(std::int64_t userID, const Environment& env, const MonotonicClock& clock)
    : env_(env), clock_(clock), functions_(TDJsonLibrary::load(env)), backupUserID_(userID) {
    client_ = functions_.create();
    if (!client_) throw TelegramNativeError("TDLib could not create a client");
}

// The mutex is not taken here, so the owner must make sure that no operation is still running.
TelegramTDLibService::~TelegramTDLibService() { functions_.destroy(client_); }

bool TelegramTDLibService::isTDLibAvailable(const Environment& env) { return TDJsonLibrary::isAvailable(env); }

void TelegramTDLibService::throwIfCancelled(Call& call) const {
    if (call.cancel && call.cancel->isCancelled()) throw TelegramCancelled();
}

// At the limit the oldest object gives way: the 2001st pushes out the first.
void TelegramTDLibService::enqueue(Json object) {
    queuedUpdates_.push_back(std::move(object));
    while (queuedUpdates_.size() > kQueuedUpdatesLimit) queuedUpdates_.pop_front();
}

// The wait gives up the mutex, so another operation may run meanwhile. Anything the caller read
// before the sleep, such as the authorization state, must be read again.
void TelegramTDLibService::sleepBetweenReads(Call& call) {
    CancellationRegistration wakeOnCancel(call.cancel, [this] { wake_.notify_all(); });
    const auto deadline = clock_.now() + std::chrono::milliseconds(100);
    // A wake-up can be spurious or meant for another operation sharing wake_, so each one rechecks
    // the caller's own token and the time left.
    for (;;) {
        throwIfCancelled(call);
        const auto now = clock_.now();
        if (now >= deadline) return;
        clock_.waitFor(wake_, call.lock, deadline - now);
    }
}

// The caller holds the mutex throughout, which keeps two operations from receiving each other's
// answers. The deadline is checked only between receives, so a call can overrun its timeout by
// about one slice.
Json TelegramTDLibService::request(Call& call, Json object, double timeout) {
    const std::string tag = makeUuid();
    object["@extra"] = tag;
    const std::string text = JSONText::dump(object);
    functions_.send(client_, text.c_str());

    const auto deadline = clock_.now() + durationFromSeconds(timeout);
    std::optional<Json> answer;
    while (clock_.now() < deadline) {
        const char* received = functions_.receive(client_, kReceiveSlice);
        if (received) {
            std::optional<Json> parsed = JSONText::parse(std::string_view(received));
            if (!parsed || !parsed->is_object()) continue;
            if (auto extra = JSONText::string(*parsed, "@extra"); extra && *extra == tag) {
                answer = std::move(*parsed);
                break;
            }
            // This also takes in late answers to earlier requests that timed out, since their tag
            // no longer matches.
            enqueue(std::move(*parsed));
        }
        throwIfCancelled(call);
    }
    // The request has already been sent, so it may still take effect in TDLib after this
    // exception.
    if (!answer) throw TelegramNativeError(uiKey("Telegram did not respond before the request timed out."));
    if (JSONText::string(*answer, "@type") == "error")
        throw TelegramNativeError(JSONText::string(*answer, "message").value_or("Telegram returned an error"));
    return std::move(*answer);
}

// Reduces the type to a short lower-case word: "authorizationStateWaitPhoneNumber" becomes
// "waitphonenumber", and an answer without a type becomes "unknown". The state names compared
// elsewhere must be written in this form.
std::string TelegramTDLibService::authorizationState(Call& call) {
    const Json answer = request(call, {{"@type", "getAuthorizationState"}}, kRequestTimeout);
    std::string type = JSONText::string(answer, "@type").value_or("authorizationStateUnknown");
    const std::string word = "authorizationState";
    for (auto at = type.find(word); at != std::string::npos; at = type.find(word)) type.erase(at, word.size());
    // The cast to unsigned char matters because std::tolower is undefined for negative values
    // other than EOF.
    for (char& c : type) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return type;
}

// The same key must come back on every start, or TDLib cannot open the existing database. A new
// one is therefore stored before it is returned, and the account name keeps the users' keys apart.
std::string TelegramTDLibService::databaseKey() const {
    const std::string account = "database-key:" + std::to_string(backupUserID_);
    if (auto stored = KeychainStore::getPassword("Zorvy AI Telegram", account, env_); stored && !stored->empty())
        return *stored;
    std::string bytes(32, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(bytes.size())) != 1)
        throw TelegramNativeError("Telegram could not make a database key.");
    // TDLib's JSON interface takes byte fields as Base64 text.
    const std::string key = encodeBase64(bytes);
    KeychainStore::setPassword("Zorvy AI Telegram", account, key, env_);
    return key;
}

Json TelegramTDLibService::tdlibParameters(const TelegramCredentials& credentials, const std::string& key) const {
    // configureIfNeeded builds the same path to move an unreadable database aside; change both
    // together.
    const fs::path folder = AgentSettings::stateDirectory(env_) / "tdlib" / std::to_string(backupUserID_);
    return {
        {"@type", "setTdlibParameters"},
        {"use_test_dc", false},
        {"database_directory", (folder / "database").string()},
        {"files_directory", (folder / "files").string()},
        {"database_encryption_key", key},
        {"use_file_database", true},
        {"use_chat_info_database", true},
        {"use_message_database", true},
        {"use_secret_chats", true},
        {"api_id", credentials.id},
        {"api_hash", credentials.hash},
        {"system_language_code", languageCode(env_)},
        {"device_model", "Linux"},
        {"system_version", systemVersion()},
        {"application_version", ZORVY_APPLICATION_VERSION},
    };
}

// In any state but "waittdlibparameters" this costs one state read and changes nothing, so callers
// may repeat it freely.
void TelegramTDLibService::configureIfNeeded(Call& call) {
    if (authorizationState(call) != "waittdlibparameters") return;
    auto credentials = TelegramTDLibService::credentials(env_);
    if (!credentials) throw TelegramNativeError("Telegram API credentials are not configured.");
    const fs::path folder = AgentSettings::stateDirectory(env_) / "tdlib" / std::to_string(backupUserID_);
    fs::create_directories(folder);
    const Json parameters = tdlibParameters(*credentials, databaseKey());
    try {
        request(call, parameters, kRequestTimeout);
    } catch (const TelegramNativeError& error) {
        // The key of this database is lost: keep the unreadable database aside and start a
        // new one on the same client.
        if (error.message() != "Wrong database encryption key") throw;
        const fs::path database = folder / "database";
        fs::path aside = folder / ("database.unreadable-" + utcStamp(env_));
        // symlink_status does not follow links, so even a dangling link counts as a taken name.
        // The first clash gets the suffix "-2".
        for (int n = 2; fs::exists(fs::symlink_status(aside)); ++n)
            aside = folder / ("database.unreadable-" + utcStamp(env_) + "-" + std::to_string(n));
        // The rename has to come before the second request, which reuses the same directory and
        // key and would otherwise meet the unreadable database again.
        fs::rename(database, aside);
        request(call, parameters, kRequestTimeout);
    }
}

// `states` names the states to wait out, not those to reach. When time runs out the last state
// read is returned, even if it is still one of them.
std::string TelegramTDLibService::waitForAuthorizationState(Call& call, const std::set<std::string>& states,
                                                            double timeout) {
    const auto deadline = clock_.now() + durationFromSeconds(timeout);
    std::string state = authorizationState(call);
    while (states.count(state) && clock_.now() < deadline) {
        sleepBetweenReads(call);
        state = authorizationState(call);
    }
    return state;
}

std::string TelegramTDLibService::restoredAuthorizationState(Call& call) {
    configureIfNeeded(call);
    return waitForAuthorizationState(call, {"waittdlibparameters"}, 10.0);
}

void TelegramTDLibService::ensureReady(Call& call) {
    std::string state = restoredAuthorizationState(call);
    static const std::set<std::string> signedOut = {"waitphonenumber", "waitcode", "waitpassword",
                                                    "closed",          "loggingout", "closing"};
    // When every pass only sleeps, 40 passes add up to about 4 seconds plus the time of the state
    // reads. States that need the user throw at once, while an unlisted one such as "unknown" is
    // simply read again.
    for (int attempt = 0; attempt < 40; ++attempt) {
        if (state == "ready") return;
        if (state == "waittdlibparameters") {
            configureIfNeeded(call);
        } else if (signedOut.count(state)) {
            throw TelegramNativeError("Telegram is not signed in. Open Settings → Telegram and sign in again.");
        } else {
            sleepBetweenReads(call);
        }
        state = authorizationState(call);
    }
    throw TelegramNativeError("Telegram did not finish restoring the signed-in session.");
}

std::string TelegramTDLibService::authorizationState(const CancellationToken& cancel) {
    std::unique_lock lock(mutex_);
    // Call holds references only, so the lock and the token must outlive it.
    Call call{lock, cancel};
    return authorizationState(call);
}

std::string TelegramTDLibService::restoredAuthorizationState(const CancellationToken& cancel) {
    std::unique_lock lock(mutex_);
    Call call{lock, cancel};
    return restoredAuthorizationState(call);
}

// Returns once TDLib answers the request and does not wait for the state to change, so a read
// right afterwards may still show "loggingout".
void TelegramTDLibService::disconnect(const CancellationToken& cancel) {
    std::unique_lock lock(mutex_);
    Call call{lock, cancel};
    request(call, {{"@type", "logOut"}}, kRequestTimeout);
}

}  // namespace zorvy
