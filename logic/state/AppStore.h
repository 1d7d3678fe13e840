#pragma once
// The application database app.db: the local account, chats, permanent memory, tasks,
// recipient aliases, pending actions, granted folders and the link state of every outside
// service. One `AppStore` owns one connection for its whole life.
//
// Threads: any. Every single statement is atomic on the connection, and every operation of
// several statements runs in one immediate transaction that holds the connection's guard,
// so no other caller's statement interleaves with it.
#include "common/AgentDate.h"
#include "common/Environment.h"
#include "common/JSONText.h"
#include "memory/PermanentMemoryRecord.h"
#include "state/AccountRecords.h"
#include "state/ConnectionRecords.h"
#include "state/RecipientRecords.h"
#include "state/SQLiteDatabase.h"
#include "state/TaskRecord.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zorvy {

class AppStore final {
public:
    // The id reported for a signed-in account row whose id does not read as an integer.
    static constexpr std::int64_t localUserId = 1;

    // Opens `databasePath`, or app.db in the state folder of `environment` when absent,
    // creating its folders, creates or upgrades the schema and fails every task an earlier
    // process left running (so open one store per file per process). `environment` also
    // supplies the clock of every stored time and must outlive the store.
    // A file SQLite finds damaged (not a database, a malformed image or schema, a page `PRAGMA quick_check`
    // finds damaged), or one cut shorter than its header says (when no journal waits to be replayed), is set
    // aside under a dated name with DamagedFiles (which keeps the notice) and a new one started with its rows.
    // Throws std::filesystem::filesystem_error when the folder cannot be made or the damaged
    // file cannot be set aside, and SQLiteDatabase::SQLiteError when the file cannot be
    // opened or the schema written.
    explicit AppStore(std::optional<std::filesystem::path> databasePath = std::nullopt,
                      const Environment& environment = Environment::process());
    ~AppStore();
    AppStore(const AppStore&) = delete;
    AppStore& operator=(const AppStore&) = delete;

    // The connection, for tests and maintenance; valid while the store lives.
    SQLiteDatabase& database() const { return *database_; }

    // ---- Account (AppStoreAccounts.cpp) -------------------------------------------------

    // Makes the account with this e-mail (trimmed of spaces and tabs, lower-cased) the only
    // signed-in row, creating it when new. A non-empty first name replaces the stored one.
    LocalAccount signIn(const std::string& email, const std::string& firstName);
    // The signed-in account, or nothing.
    std::optional<LocalAccount> currentAccount() const;
    // Signs every account out; no row is removed.
    void signOut();
    // Stores the first word of `name` as first name and the other words (joined by one
    // space) as last name; returns the stored full name, or "" (writing nothing) for a name
    // of spaces only.
    std::string updateProfileName(std::int64_t userId, const std::string& name);
    // Removes the account row and every row of every table keyed by this user, atomically.
    // Ids are never reused by later accounts.
    void deleteAccount(std::int64_t userId);

    // ---- Chats (AppStoreChats.cpp) -------------------------------------------------------

    // A chat's messages are stored one row each in `chat_messages`, in their merged order, so
    // saving one more message writes one row. Only a list that is not in merged order (a first
    // save may pass one) stays one JSON text in `chats.messages` until the chat's next save
    // merges it; files of older versions, which kept every chat that way, are moved to rows
    // when the store opens.

    // The user's live chats, most recently updated first (by instant, not by text), each
    // without its messages (`messagesJSON` "[]"; `chat` reads them).
    std::vector<ChatRecord> chats(std::int64_t userId) const;
    // The chat with this id and its messages, whoever owns it and also when it is deleted.
    std::optional<ChatRecord> chat(const std::string& id) const;
    // Saves a chat from a window, merging its messages into the stored ones, and returns it
    // with every message. Throws AppStoreError for a chat of another owner or one deleted
    // elsewhere (writing nothing).
    ChatRecord syncChat(std::int64_t userId, const std::string& id, const std::string& title,
                        const std::vector<Json>& messages, const std::string& memory,
                        const std::string& memoryThroughMessageId);
    // Saves as syncChat does and returns the saved chat without its messages (`messagesJSON`
    // "[]"): the cost grows with the messages passed, not with the messages stored, unless
    // one of them is older than a stored one or changes its creation time (then the whole
    // list is merged and written again).
    ChatRecord mergeChat(std::int64_t userId, const std::string& id, const std::string& title,
                         const std::vector<Json>& messages, const std::string& memory,
                         const std::string& memoryThroughMessageId);
    // The stored and incoming messages merged by "id" (the later copy of equal or newer time
    // wins), without those at or before `cutoff`, sorted stably by "createdAt". Pure.
    static std::vector<Json> mergeMessages(const std::vector<Json>& stored, const std::vector<Json>& incoming,
                                           std::optional<Instant> cutoff);
    // Soft-deletes the user's chat (emptying its content); another owner's chat is untouched.
    void deleteChat(std::int64_t userId, const std::string& id);
    // The renamed chat; nothing (writing nothing) for a blank title or a chat not the user's.
    std::optional<ChatRecord> renameChat(std::int64_t userId, const std::string& id, const std::string& title);
    // The emptied chat with its clear cut-off moved to now; nothing for a chat not the user's.
    std::optional<ChatRecord> clearChat(std::int64_t userId, const std::string& id);
    // Soft-deletes every live chat of the user; returns how many there were.
    std::int64_t clearAllChats(std::int64_t userId);

    // ---- Permanent memory (AppStoreMemory.cpp) ------------------------------------------
    // (Declarations of the permanent memory store go in this section. `permanentMemories` is
    // declared already because exportAccountData uses it; it is defined in AppStoreMemory.cpp.)

    // The user's facts (active ones only unless `includeInactive`), most important first, then
    // most recently updated; `limit` is clamped to 1...500.
    std::vector<PermanentMemoryRecord> permanentMemories(std::int64_t userId, bool includeInactive,
                                                         std::int64_t limit) const;
    // The user's two switches; both on when the user has no row (or a cell is not an integer).
    PermanentMemorySettings permanentMemorySettings(std::int64_t userId) const;
    // Stores both switches for the user (insert or replace).
    void savePermanentMemorySettings(std::int64_t userId, bool enabled, bool automaticSaving);
    // Saves one fact under its normalised key and returns it as stored: a new key inserts a
    // row; an existing key keeps its id and creation time and is replaced and reactivated.
    // Throws ToolContractError, writing nothing, for a key without letters or digits and for
    // a fact that PermanentMemoryPolicy::validatedFact refuses. Importance is clamped to 1...5
    // and an unknown category becomes "other".
    PermanentMemoryRecord savePermanentMemory(std::int64_t userId, const std::string& key,
                                              const std::string& category, const std::string& fact,
                                              std::int64_t importance, const std::string& sourceChatId,
                                              const std::string& sourceMessageId);
    // Deactivates every active fact (of the 500 listed first) whose key equals the normalised
    // query, whose fact contains the trimmed query (ignoring case) or whose key contains the
    // normalised query, all in one transaction; returns how many. A blank query changes nothing.
    std::int64_t forgetPermanentMemory(std::int64_t userId, const std::string& query);
    // Deletes the fact with this id when it is the user's; no error when nothing matches.
    void deletePermanentMemory(std::int64_t userId, std::int64_t id);
    // Deletes every fact of the user, active or forgotten; the switches stay.
    void clearPermanentMemories(std::int64_t userId);
    // At most `limit` (clamped to 1...12) active facts for `query`, best first: every fact for
    // a blank query, otherwise those scoring 12 or more by PermanentMemoryPolicy::relevanceScore;
    // ties by importance, then most recent update. Empty when memory is switched off.
    std::vector<PermanentMemoryRecord> relevantPermanentMemories(std::int64_t userId, const std::string& query,
                                                                 std::int64_t limit) const;

    // ---- end of permanent memory ---------------------------------------------------------

    // ---- Tasks and account export (AppStoreTasks.cpp) -----------------------------------

    std::optional<TaskRecord> task(std::int64_t id) const;
    // Tasks without a user, plus the user's when `userId` is given, newest created first
    // (by instant); `limit` is passed to SQLite unchanged (negative: no bound).
    std::vector<TaskRecord> tasks(std::optional<std::int64_t> userId, std::int64_t limit) const;
    // True when some task other than `excludingId` has one of `statuses`.
    bool hasTask(const std::vector<TaskStatus>& statuses, std::optional<std::int64_t> excludingId) const;
    // Inserts a task (result "{}", empty error) and returns it as stored.
    TaskRecord createTask(const std::string& action, const Json& parameters, const Json& preview, TaskStatus status,
                          const std::string& requestSource, std::optional<std::int64_t> userId);
    // Sets updated_at and each given field; an unknown id changes nothing.
    void updateTask(std::int64_t id, std::optional<TaskStatus> status, const std::optional<Json>& result,
                    const std::optional<std::string>& error);
    // Moves every running task to failed; returns how many there were. Run by every opening.
    std::int64_t resetOrphanedRunningTasks();
    // "exported_at", "account" ("name", "email"), "chats" (live, oldest created first) and
    // "permanent_memories" (active, at most 200).
    Json exportAccountData(const LocalAccount& account) const;

    // ---- Recipient aliases, pending actions, granted folders (AppStoreAliases.cpp,
    //      AppStorePending.cpp) ---------------------------------------------------------------

    std::optional<TelegramRecipientAlias> telegramAlias(std::int64_t userId, const std::string& alias) const;
    void saveTelegramAlias(std::int64_t userId, const std::string& alias, const std::string& chatId,
                           const std::string& chatTitle);
    // The alias on `platform`, or the one most recently used on any platform when absent.
    std::optional<MessageRecipientAlias> messageRecipientAlias(std::int64_t userId, const std::string& alias,
                                                               std::optional<MessagingPlatform> platform) const;
    // Every alias of a known platform, by alias text, most recently used first within one alias.
    std::vector<MessageRecipientAlias> messageRecipientAliases(std::int64_t userId) const;
    void saveMessageRecipientAlias(std::int64_t userId, MessagingPlatform platform, const std::string& alias,
                                   const std::string& recipientId, const std::string& recipientTitle,
                                   const std::string& username);

    std::optional<PendingTelegramAction> pendingTelegramAction(std::int64_t userId) const;
    // Replaces the user's pending Telegram action whole.
    void setPendingTelegramAction(std::int64_t userId, const std::string& capability, const Json& arguments,
                                  const std::vector<Json>& candidates);
    void clearPendingTelegramAction(std::int64_t userId);
    std::optional<PendingFileGrant> pendingFileGrant(std::int64_t userId) const;
    // Replaces the user's pending file grant whole.
    void setPendingFileGrant(std::int64_t userId, const std::string& folder, const std::string& callName,
                             const Json& arguments);
    void clearPendingFileGrant(std::int64_t userId);

    // The granted folders, canonical (absolute paths with symbolic links resolved, no trailing
    // separator), oldest grant first, each once.
    std::vector<std::string> grantedFolders(std::int64_t userId) const;
    // Grants the folder; a folder already granted (under any spelling) keeps its place.
    void grantFolder(std::int64_t userId, const std::string& path);
    // Revokes the folder under every stored spelling; not granted: nothing changes.
    void revokeFolder(std::int64_t userId, const std::string& path);
    // The form in which folders are stored and compared.
    static std::string canonicalFolderPath(const std::string& path);

    // ---- Integration connections (AppStoreConnections.cpp) ------------------------------

    // Each load gives the default (disconnected) record when the user has no row.
    TelegramConnectionRecord telegramConnection(std::int64_t userId) const;
    void saveTelegramConnection(std::int64_t userId, const TelegramConnectionRecord& record);
    GoogleConnectionRecord googleConnection(std::int64_t userId) const;
    void saveGoogleConnection(std::int64_t userId, const GoogleConnectionRecord& record);
    InstagramConnectionRecord instagramConnection(std::int64_t userId) const;
    void saveInstagramConnection(std::int64_t userId, const InstagramConnectionRecord& record);
    ExternalAppConnectionRecord externalAppConnection(std::int64_t userId, ExternalApp app) const;
    // The record's `app` names the row.
    void saveExternalAppConnection(std::int64_t userId, const ExternalAppConnectionRecord& record);

private:
    // Creates the fourteen tables and upgrades older layouts, in one transaction.
    // Opens the connection to `path` and brings the schema up to date.
    void open(const std::filesystem::path& path);
    void migrate();
    // Now in the stored date format, from the store's clock.
    std::string now() const;

    // Decodes a `chats` row, moving its texts out.
    static ChatRecord chatRecord(SQLiteDatabase::Row&& row);

    // ---- Message rows (AppStoreChats.cpp)
    // One row of `chat_messages`: the message's identity, its creation and merge times as
    // ordering keys, and its JSON text.
    struct StoredMessage {
        std::string id;
        std::int64_t created = 0;
        std::int64_t updated = 0;
        std::string body;
    };
    static StoredMessage storedMessage(const Json& message);
    // True when mergeMessages(messages, {}, cutoff) gives `messages` unchanged: every id
    // present and unique, no time at or before the cut-off, creation times in order.
    static bool isMergedList(const std::vector<Json>& messages, std::optional<Instant> cutoff);
    // The `chats` row of this id as stored (`messagesJSON` the column's text).
    std::optional<ChatRecord> chatRow(const std::string& id) const;
    // Puts the chat's message rows into `record.messagesJSON` unless it holds a text of its own.
    void readMessageRows(ChatRecord& record) const;
    void insertMessageRows(const std::string& chatId, std::int64_t firstPosition,
                           const std::vector<StoredMessage>& messages);
    // Replaces every row of the chat with `mergedMessages` (a merged list), in order.
    void replaceMessageRows(const std::string& chatId, const std::vector<Json>& mergedMessages);
    // Merges `incoming` into the chat's rows in place; false, writing nothing, when the merge
    // would move a stored message or put a new one before a stored one.
    bool mergeIntoMessageRows(const std::string& chatId, const std::vector<Json>& incoming,
                              std::optional<Instant> cutoff);
    // Moves every chat kept as one text in merged order to rows (run by the migration).
    void moveMessagesToRows();
    static TaskRecord taskRecord(const SQLiteDatabase::Row& row);

    const Environment& environment_;
    std::unique_ptr<SQLiteDatabase> database_;
};

// The SQL function registered on app.db that orders stored times by their instant:
// stored_instant(text) gives microseconds since the Unix epoch, or NULL for a text that
// does not parse. Use it in every ORDER BY of a time column.
inline constexpr const char* kStoredInstantFunction = "stored_instant";

}  // namespace zorvy
