#pragma once
// The per-account Telegram client: one TDLib client over the JSON interface of libtdjson.so
// (loaded at run time, TDJsonLibrary.h), its request loop, the API credentials, sign-in,
// the profile, dialogs and history, and update collection.
//
// Threads: one mutex per service is the actor. Every public operation holds it for its whole
// run, including the blocking receives of TDLib requests, and releases it only in the 100 ms
// sleeps between authorization-state reads, so at most one request is in flight per client
// and no caller takes another's answer. Any thread may call. Operations take the caller's
// CancellationToken (may be null); cancellation is seen after every receive and in every
// sleep and is thrown as TelegramCancelled.
//
// Files: TDLib keeps each account in <state folder>/tdlib/<user id>/ (database/, files/),
// its database sealed with a per-user random key kept in the credential file.
#include "common/Cancellation.h"
#include "common/Environment.h"
#include "common/JSONText.h"
#include "common/MonotonicClock.h"
#include "files/FolderGrants.h"
#include "telegram/TDJsonLibrary.h"
#include "telegram/TelegramNativeError.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zorvy {

struct TelegramCredentials {
    std::int64_t id = 0;
    std::string hash;
    // "environment", "this computer", "the Django web app" or "built-in".
    std::string source;
    bool operator==(const TelegramCredentials&) const = default;
};

class TelegramTDLibService {
public:
    struct Profile {
        std::optional<std::int64_t> id;
        std::string firstName;
        std::string lastName;
        std::string username;
        std::string phone;
    };

    // The newest objects kept in the queue of received objects nobody waited for.
    static constexpr std::size_t kQueuedUpdatesLimit = 2000;

    // Loads and binds the library and creates the client. `env` and `clock` must outlive the
    // service. Throws TelegramNativeError (no library, a missing function, no client).
    explicit TelegramTDLibService(std::int64_t userID, const Environment& env = Environment::process(),
                                  const MonotonicClock& clock = MonotonicClock::system());
    // Destroys the client; the library stays loaded.
    ~TelegramTDLibService();
    TelegramTDLibService(const TelegramTDLibService&) = delete;
    TelegramTDLibService& operator=(const TelegramTDLibService&) = delete;

    // True when a library file exists at any candidate path; loads nothing.
    static bool isTDLibAvailable(const Environment& env = Environment::process());

    // --- API credentials (no state; any thread) ---
    // Environment, then this computer's credential item, then (when `includeWebApp`) the
    // companion web application's item, then the build-time default. Never throws.
    static std::optional<TelegramCredentials> credentialsWithSource(bool includeWebApp,
                                                                    const Environment& env = Environment::process());
    // The same with an explicit built-in pair (the build's is used by the overload above).
    static std::optional<TelegramCredentials> credentialsWithSource(bool includeWebApp, const Environment& env,
                                                                    std::int64_t builtInId,
                                                                    const std::string& builtInHash);
    // credentialsWithSource(false); `source` is left as found.
    static std::optional<TelegramCredentials> credentials(const Environment& env = Environment::process());
    // Stores a pair the user typed. Throws TelegramNativeError for an id that is not a
    // positive decimal integer or a hash shorter than 16 characters (nothing stored), and
    // KeychainError when storing fails.
    static void setCredentials(const std::string& apiId, const std::string& apiHash,
                               const Environment& env = Environment::process());

    // --- Authorization and sign-in ---
    // TDLib's authorization state, e.g. "waittdlibparameters", "waitphonenumber", "ready".
    std::string authorizationState(const CancellationToken& cancel = {});
    // Sends the parameters when TDLib waits for them, then the state once TDLib has them.
    std::string restoredAuthorizationState(const CancellationToken& cancel = {});
    // The state after sending the phone; throws the phone-format message before any request.
    std::string begin(const std::string& phone, const CancellationToken& cancel = {});
    std::string verifyCode(const std::string& code, const CancellationToken& cancel = {});
    std::string verifyPassword(const std::string& password, const CancellationToken& cancel = {});
    Profile profile(const CancellationToken& cancel = {});
    // Logs the account out of Telegram.
    void disconnect(const CancellationToken& cancel = {});

    // --- Dialogs and history ---
    // Dialog rows of the main chat list (limit clamped to 1…100), twelve keys each.
    std::vector<Json> listDialogs(int limit, const CancellationToken& cancel = {});
    // Recent messages of one chat (limit clamped to 1…100), as TDLib sent them.
    std::vector<Json> messages(std::int64_t chatId, int limit, const CancellationToken& cancel = {});

    // --- Capabilities ---
    // Runs one capability of TelegramCapabilities::all() (exact name) with `arguments` (a
    // JSON object; any other value counts as no arguments). Signed-in check first, then the
    // name. Throws TelegramNativeError ("Unsupported Telegram capability: <name>", a capability
    // without a case, resolution and request errors), TelegramCancelled, and
    // files::FileAccessNotGrantedError for a local file outside the user's folders.
    Json executeCapability(const std::string& name, const Json& arguments, const CancellationToken& cancel = {});
    // The same over JSON text: arguments that are not a JSON object run with none; the
    // result as key-sorted JSON text ("{}" when it cannot be written).
    std::string executeCapabilityJSON(const std::string& name, const std::string& argumentsJSON,
                                      const CancellationToken& cancel = {});
    // listDialogs and messages as key-sorted JSON text ("[]" when it cannot be written).
    std::string listDialogsJSON(int limit, const CancellationToken& cancel = {});
    std::string messagesJSON(std::int64_t chatId, int limit, const CancellationToken& cancel = {});

    // A count argument: its integer (number or decimal text), `fallback` when it has none,
    // then raised to 1 and lowered to `maximum`.
    static int boundedLimit(const Json* value, int fallback, int maximum);

    // The folders local files may be sent from. Without a call, only the managed folder.
    // Call before the service is shared between threads.
    void setFolderGrants(std::shared_ptr<const files::FolderGrants> grants,
                         std::vector<std::string> extraAllowedFolders = {});

    // The owner of file changes this client journals.
    std::int64_t backupUserID() const { return backupUserID_; }

private:
    friend class TelegramServiceTestPeer;

    // One operation's hold on the actor.
    struct Call {
        std::unique_lock<std::mutex>& lock;
        const CancellationToken& cancel;
    };

    std::string authorizationState(Call& call);
    void configureIfNeeded(Call& call);
    std::string restoredAuthorizationState(Call& call);
    std::string waitForAuthorizationState(Call& call, const std::set<std::string>& states, double timeout);
    void ensureReady(Call& call);
    // Sends `request` tagged with a fresh "@extra" and returns its answer; everything else
    // received meanwhile is queued. Throws TelegramNativeError (time-out, error answer) and
    // TelegramCancelled.
    Json request(Call& call, Json request, double timeout);
    // Matching updates already queued, then those received until the deadline (at least
    // 0.25 s); the rest is queued.
    std::vector<Json> collectUpdates(Call& call, double seconds, const std::string& type,
                                     std::optional<std::int64_t> chatId);
    // Sleeps 100 ms of the service's clock with the actor released.
    void sleepBetweenReads(Call& call);
    void enqueue(Json object);
    void throwIfCancelled(Call& call) const;
    Json tdlibParameters(const TelegramCredentials& credentials, const std::string& key) const;
    std::string databaseKey() const;

    static std::string activeUsername(const Json& user);

    // Capability executor (TelegramExecutor.cpp).
    Json executeCapability(Call& call, const std::string& name, const Json& arguments);
    // The case of `name`, or nothing when the name has none yet.
    std::optional<Json> runCapabilityCase(Call& call, const std::string& name, const Json& arguments,
                                          std::int64_t messageId);
    // Copies the downloaded `source` to `target` inside `destinationFolder` as one journalled
    // change "telegram_download" of backupUserID(): creates the folder and its missing
    // parents, removes whatever is at the target, copies. Throws the file system's error
    // (the journal puts the paths back) and BackupError.
    void saveDownloadedFile(const std::filesystem::path& destinationFolder, const std::filesystem::path& target,
                            const std::filesystem::path& source);

    // Chat and user resolution (TelegramResolution.cpp); every request waits 30 s at most.
    std::int64_t resolvedChatID(Call& call, const Json& arguments);
    std::int64_t savedMessagesChatID(Call& call);
    std::int64_t resolvedUserID(Call& call, const Json& arguments);
    std::vector<std::int64_t> resolvedUserIDs(Call& call, const Json* value);
    Json resolvedSender(Call& call, const Json& arguments);
    std::int64_t supergroupID(Call& call, const Json& arguments);
    std::vector<Json> chatRows(Call& call, const std::vector<std::int64_t>& ids);

    // The capability cases, a group of names per file; each answers nothing for a name of
    // another group.
    // Message reading, search, sending and chat actions (TelegramMessageCases.cpp).
    std::optional<Json> runMessageCase(Call& call, const std::string& name, const Json& arguments,
                                       std::int64_t messageId);
    // The reading and search names, then the sending and chat action names, of that group.
    std::optional<Json> runMessageReadingCase(Call& call, const std::string& name, const Json& arguments,
                                              std::int64_t messageId);
    std::optional<Json> runMessageSendingCase(Call& call, const std::string& name, const Json& arguments,
                                              std::int64_t messageId);
    // listDialogs and messages on the actor the caller already holds, signed-in state
    // already checked (TelegramDialogs.cpp).
    std::vector<Json> listDialogs(Call& call, int limit);
    std::vector<Json> messages(Call& call, std::int64_t chatId, int limit);
    // Media, files, locations, polls, contacts, users and chat management
    // (TelegramMediaContactCases.cpp).
    std::optional<Json> runMediaAndContactCase(Call& call, const std::string& name, const Json& arguments,
                                               std::int64_t messageId);
    // send_album: one photo per local path, each resolved inside the user's folders and a
    // regular file (checked before any request), then "sendMessageAlbum"; TDLib's answer.
    Json sendAlbum(Call& call, const Json& arguments);
    // download_media: "getMessage", a synchronous "downloadFile", then, with a "destination",
    // the journalled copy into that folder (inside the file root and the user's folders).
    // Answers {"path": the file left for the caller}.
    Json downloadMedia(Call& call, const Json& arguments, std::int64_t messageId);
    // Group and channel administration, account, privacy, folders, sessions, bots, stickers,
    // translation and presence (TelegramAdministrationCases.cpp).
    std::optional<Json> runAdministrationCase(Call& call, const std::string& name, const Json& arguments,
                                              std::int64_t messageId);
    // Its three parts: groups and channels; the account, privacy, folders and sessions; bots,
    // stickers, translation, presence and listening.
    std::optional<Json> runGroupAdministrationCase(Call& call, const std::string& name, const Json& arguments);
    std::optional<Json> runAccountCase(Call& call, const std::string& name, const Json& arguments);
    std::optional<Json> runBotAndPresenceCase(Call& call, const std::string& name, const Json& arguments,
                                              std::int64_t messageId);
    // {"@type": "inputChatPhotoStatic"} of the first file path argument, checked as sendFile
    // checks its file (a regular file inside the user's folders, sent by its resolved path);
    // an empty path when no file path argument is given. Throws TelegramNativeError
    // "Telegram file not found: <path>" and files::FileAccessNotGrantedError; sends nothing.
    Json localChatPhoto(const Json& arguments) const;
    // `object` with "chat_id" set to resolvedChatID(arguments), resolved first, sent with the
    // 30 s timeout; the answer unchanged.
    Json requestInChat(Call& call, Json object, const Json& arguments);

    // Content and file sending (TelegramSending.cpp).
    // The location `path` names for `operation` ("read" or "write"): absolute, standardised,
    // links resolved, inside the user's folders. Throws files::FileAccessNotGrantedError
    // outside them and TelegramNativeError for a text that names no location. No request.
    // Without grants set, the managed folder and the extra folders are all that is allowed.
    std::filesystem::path grantedLocalPath(const std::string& path, const std::string& operation) const;
    // The grants set, else grants of the managed folder alone kept in `fallback`.
    const files::FolderGrants& grantsInForce(std::optional<files::FolderGrants>& fallback) const;
    Json sendContent(Call& call, Json content, std::int64_t chatId);
    Json sendFile(Call& call, const std::string& capability, const Json& arguments);
    Json sendStructuredMedia(Call& call, const std::string& capability, const Json& arguments);

    const Environment& env_;
    const MonotonicClock& clock_;
    TDJsonFunctions functions_;
    void* client_ = nullptr;
    std::int64_t backupUserID_ = 0;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Json> queuedUpdates_;
    std::shared_ptr<const files::FolderGrants> folderGrants_;
    std::vector<std::string> extraAllowedFolders_;
};

}  // namespace zorvy
