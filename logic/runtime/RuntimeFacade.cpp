// The runtime's facade over the application database: account, folders, chats, memory,
// file history and tasks. Every operation runs as one job on the executor.
#include "runtime/NativeAgentRuntime.h"
#include "common/ShownText.h"

#include "tools/ToolContractError.h"
#include "common/PlatformWording.h"
#include "common/Text.h"
#include "files/FileActionMutations.h"
#include "files/FileBackupStore.h"
#include "files/FileSystemItems.h"
#include "files/FolderGrants.h"
#include "files/PathResolver.h"
#include "goals/NotificationCenter.h"
#include "goals/ReminderTools.h"
#include "common/AgentSettings.h"

#include <algorithm>

namespace zorvy {

namespace {

constexpr const char* missingFolderMessage = uiKey("The selected work folder no longer exists");

// A folder that may never be granted (the home folder, its ancestors, system folders, the
// application's own folders): refused instead of stored, so the grant is never reported as
// made while the file tools would still drop it.
std::string ungrantableFolderMessage(const std::filesystem::path& folder) {
    return uiKeyFormat(
        uiKey("%@ can't be a work folder. Choose a folder inside your home folder that holds no system or app data."),
        {folder.string()});
}

// The placeholder's first name: $USER (even when empty) with its first character
// upper-cased, else the platform's default name.
std::string placeholderFirstName(const Environment& env) {
    const std::optional<std::string> user = env.variable("USER");
    if (!user) return platformWording("Mac User");
    // Works on graphemes, not bytes, so a first letter of several bytes is upper-cased whole:
    // "élan" gives "Élan" and "ada" gives "Ada". An empty $USER gives an empty name, not the
    // default one.
    std::vector<std::string> characters = text::graphemes(*user);
    if (characters.empty()) return "";
    std::string name = text::uppercased(characters.front());
    for (std::size_t i = 1; i < characters.size(); ++i) name += characters[i];
    return name;
}

// The application database as the file tool's store of granted folders.
class AppStoreFolders final : public files::GrantedFolderStore {
public:
    explicit AppStoreFolders(AppStore& store) : store_(store) {}
    std::vector<std::string> grantedFolders(std::int64_t userId) override { return store_.grantedFolders(userId); }
    void grantFolder(std::int64_t userId, const std::string& path) override { store_.grantFolder(userId, path); }
    void revokeFolder(std::int64_t userId, const std::string& path) override { store_.revokeFolder(userId, path); }

private:
    // Borrowed, not owned. The adapters are locals of a single job, during which appStore_ keeps
    // the store alive.
    AppStore& store_;
};

}  // namespace

// Opens the database on first use and keeps it. appStore_ is assigned after the store has been
// constructed, so a failed opening throws into the job that needed it and the next job tries
// again.
AppStore& NativeAgentRuntime::storeOnExecutor() {
    if (!appStore_) appStore_ = std::make_shared<AppStore>(options_.databasePath, environment());
    return *appStore_;
}

// Yields an account in every case but a thrown error: the current one, or a placeholder signed in
// on the spot. It also leaves appStore_ set, which is why the jobs below use appStore_ without a
// null check once they have called this.
LocalAccount NativeAgentRuntime::accountOnExecutor() {
    AppStore& store = storeOnExecutor();
    if (auto current = store.currentAccount()) return *current;
    return store.signIn(placeholderEmail, placeholderFirstName(environment()));
}

void NativeAgentRuntime::grantFolderOnExecutor(const std::filesystem::path& url) {
    // A database that cannot be opened fails the call here, before any folder is looked at or
    // created.
    storeOnExecutor();
    // Has to come before canonical, which reports an error for a path that does not exist. The
    // helper returns quietly when it declines to create the folder, and that error then becomes
    // the missing-folder message.
    createMissingHomeFolder(url);
    std::error_code error;
    const std::filesystem::path resolved = std::filesystem::canonical(url.lexically_normal(), error);
    if (error) throw ToolContractError(missingFolderMessage);
    // Tests the resolved path, the same one that is stored below. A link that leads to a refused
    // folder is therefore judged by where it leads, not by where it lies.
    if (!files::FolderGrants::isGrantableFolder(resolved, environment()))
        throw ToolContractError(ungrantableFolderMessage(resolved));
    const LocalAccount account = accountOnExecutor();
    appStore_->grantFolder(account.id, resolved.string());
}

// Creates a chosen folder that does not exist yet, provided it lies below the home folder and may
// be granted. In the other cases it returns without an error and leaves the outcome to
// grantFolderOnExecutor.
void NativeAgentRuntime::createMissingHomeFolder(const std::filesystem::path& url) {
    const std::filesystem::path folder = standardizedPath(url);
    if (!folder.is_absolute() || files::itemExists(folder)) return;
    // The home folder as the file tools see it (links resolved), so the journal's paths are
    // the ones its undo checks against the granted folders.
    std::error_code error;
    const std::filesystem::path home = std::filesystem::canonical(environment().homeDirectory(), error);
    // With the home folder at /Users/ada, the path /Users/ada/Work/New passes, while
    // /Volumes/Disk/New and /Users/ada itself return here. A home folder that cannot be resolved
    // also ends the attempt, since there is nothing to compare with.
    if (error || !files::PathResolver::isSameOrBelow(folder.string(), home.string()) || folder == home) return;
    // Asked before anything is created. grantFolderOnExecutor repeats the test, but by then a
    // refused folder would already have been left on the disk.
    if (!files::FolderGrants::isGrantableFolder(folder, environment())) return;
    const LocalAccount account = accountOnExecutor();
    AppStoreFolders folders(*appStore_);
    files::FolderGrants grants(folders, account.id, environment());
    files::FileBackupStore journal = files::FileActionMutations::guardedJournal(grants);
    // The creation runs inside the journal's perform, under the name "mkdir". create_directories
    // also makes missing parents, so the targets are worked out from both the folder and the home
    // folder: for /Users/ada/Work/New, Work may be new as well.
    journal.perform(account.id, "mkdir", files::PathResolver::creationTargets(folder, home),
                    [&] { std::filesystem::create_directories(folder); });
}

// ---- Account ----

std::future<LocalAccount> NativeAgentRuntime::account() {
    return onExecutor([this] { return accountOnExecutor(); });
}

std::future<LocalAccount> NativeAgentRuntime::updateProfile(std::string name) {
    return onExecutor([this, name = std::move(name)] {
        const LocalAccount before = accountOnExecutor();
        appStore_->updateProfileName(before.id, name);
        // Reads the account again, so the caller sees the name as the store kept it. The earlier
        // record is the fallback if no account is current any more.
        return appStore_->currentAccount().value_or(before);
    });
}

std::future<std::string> NativeAgentRuntime::exportAccountData() {
    return onExecutor([this] {
        const LocalAccount account = accountOnExecutor();
        // Indented by two spaces, so the export can be read as text.
        return appStore_->exportAccountData(account).dump(2);
    });
}

// Works from the outside in: server token, pending reminders, then the account's data. An
// exception while removing the reminders ends the job before the account is deleted. The future
// delivers the account that is current afterwards, not the deleted one.
std::future<LocalAccount> NativeAgentRuntime::deleteAccount() {
    return onExecutor([this] {
        const LocalAccount account = accountOnExecutor();
        try {
            // A token that cannot be deleted does not stop the local deletion; the exception is
            // swallowed and the steps below still run.
            options_.deleteServerToken(account.id);
        } catch (const std::exception&) {
        }
        // The account's pending reminders go with it (and their timers with them).
        const std::shared_ptr<NotificationCenter> notifications = notificationsOnExecutor();
        // Identifiers are gathered first and removed in one call after the loop, so the pending
        // reminders are not changed while they are being walked. Reminders of other accounts stay.
        std::vector<std::string> reminders;
        for (const auto& entry : notifications->pending())
            if (entry.account == account.id) reminders.push_back(entry.identifier);
        notifications->remove(reminders);
        appStore_->deleteAccount(account.id);
        // When the deletion leaves no current account, this signs in the placeholder, so the
        // caller has an account to go on with.
        return accountOnExecutor();
    });
}

std::future<LocalAccount> NativeAgentRuntime::signOut() {
    return onExecutor([this] {
        // Opened first, so a sign-out before any other use still signs the account out.
        AppStore& store = storeOnExecutor();
        // Asks the store directly, because accountOnExecutor would sign in a placeholder just to
        // sign it out again. With nobody signed in, both the token deletion and the sign-out are
        // skipped.
        if (auto current = store.currentAccount()) {
            try {
                options_.deleteServerToken(current->id);
            } catch (const std::exception&) {
            }
            store.signOut();
        }
        // The placeholder account takes over here, so callers do not have to handle a state
        // without an account.
        return accountOnExecutor();
    });
}

// ---- Folders ----

std::future<std::vector<std::string>> NativeAgentRuntime::grantedFolders() {
    return onExecutor([this] {
        const LocalAccount account = accountOnExecutor();
        return appStore_->grantedFolders(account.id);
    });
}

std::future<void> NativeAgentRuntime::grantFolder(std::filesystem::path url) {
    return onExecutor([this, url = std::move(url)] { grantFolderOnExecutor(url); });
}

std::future<void> NativeAgentRuntime::revokeFolder(std::string path) {
    return onExecutor([this, path = std::move(path)] {
        const LocalAccount account = accountOnExecutor();
        // The path reaches the store as given, without the link resolution that
        // grantFolderOnExecutor applies before storing. The strings returned by grantedFolders are
        // the form to pass.
        appStore_->revokeFolder(account.id, path);
    });
}

// ---- Chats ----

std::future<std::vector<ChatRecord>> NativeAgentRuntime::chats() {
    return onExecutor([this] {
        const LocalAccount account = accountOnExecutor();
        return appStore_->chats(account.id);
    });
}

std::future<std::optional<ChatRecord>> NativeAgentRuntime::chat(std::string id) {
    return onExecutor([this, id = std::move(id)]() -> std::optional<ChatRecord> {
        const LocalAccount account = accountOnExecutor();
        auto record = appStore_->chat(id);
        // A chat that belongs to another account is answered like one that does not exist. A
        // record without an owner passes the test and is returned.
        if (record && record->userId && *record->userId != account.id) return std::nullopt;
        return record;
    });
}

namespace {

// The messages of a save: the array's objects, or none when it is not an array of objects.
std::vector<Json> savedMessages(const std::string& messagesJSON) {
    // Takes all or nothing: [{"a":1},{"b":2}] gives two messages, but [{"a":1},5] gives none, not
    // one. Text that does not parse, a lone object and an empty array give an empty list too, so
    // the store cannot tell these cases apart.
    std::vector<Json> messages;
    if (auto parsed = JSONText::parse(messagesJSON); parsed && parsed->is_array()) {
        const bool allObjects =
            std::all_of(parsed->begin(), parsed->end(), [](const Json& element) { return element.is_object(); });
        if (allObjects) messages.assign(parsed->begin(), parsed->end());
    }
    return messages;
}

}  // namespace

std::future<ChatRecord> NativeAgentRuntime::saveChat(std::string id, std::string title, std::string messagesJSON,
                                                     std::string memory) {
    return onExecutor([this, id = std::move(id), title = std::move(title), messagesJSON = std::move(messagesJSON),
                       memory = std::move(memory)] {
        const LocalAccount account = accountOnExecutor();
        // saveChat and saveChatMessages prepare their arguments identically and differ in this
        // store call alone: syncChat here, mergeChat there. Keep the two in step when the
        // arguments change.
        return appStore_->syncChat(account.id, id, title, savedMessages(messagesJSON), memory, "");
    });
}

std::future<ChatRecord> NativeAgentRuntime::saveChatMessages(std::string id, std::string title,
                                                             std::string messagesJSON, std::string memory) {
    return onExecutor([this, id = std::move(id), title = std::move(title), messagesJSON = std::move(messagesJSON),
                       memory = std::move(memory)] {
        const LocalAccount account = accountOnExecutor();
        return appStore_->mergeChat(account.id, id, title, savedMessages(messagesJSON), memory, "");
    });
}

std::future<void> NativeAgentRuntime::deleteChat(std::string id) {
    return onExecutor([this, id = std::move(id)] {
        const LocalAccount account = accountOnExecutor();
        appStore_->deleteChat(account.id, id);
    });
}

std::future<std::optional<ChatRecord>> NativeAgentRuntime::renameChat(std::string id, std::string title) {
    return onExecutor([this, id = std::move(id), title = std::move(title)] {
        const LocalAccount account = accountOnExecutor();
        // The store's optional is passed on unchanged, so the caller has to handle an empty
        // result; clearChat does the same.
        return appStore_->renameChat(account.id, id, title);
    });
}

std::future<std::optional<ChatRecord>> NativeAgentRuntime::clearChat(std::string id) {
    return onExecutor([this, id = std::move(id)] {
        const LocalAccount account = accountOnExecutor();
        return appStore_->clearChat(account.id, id);
    });
}

std::future<void> NativeAgentRuntime::clearAllChats() {
    return onExecutor([this] {
        const LocalAccount account = accountOnExecutor();
        appStore_->clearAllChats(account.id);
    });
}

// ---- Permanent memory ----

std::future<std::vector<PermanentMemoryRecord>> NativeAgentRuntime::permanentMemories() {
    return onExecutor([this] {
        const LocalAccount account = accountOnExecutor();
        // Fetches at most one page of memories, bounded by memoryPageLimit.
        return appStore_->permanentMemories(account.id, false, memoryPageLimit);
    });
}

std::future<PermanentMemorySettings> NativeAgentRuntime::permanentMemorySettings() {
    return onExecutor([this] {
        const LocalAccount account = accountOnExecutor();
        return appStore_->permanentMemorySettings(account.id);
    });
}

std::future<PermanentMemorySettings> NativeAgentRuntime::savePermanentMemorySettings(bool enabled,
                                                                                   bool automaticSaving) {
    return onExecutor([this, enabled, automaticSaving] {
        const LocalAccount account = accountOnExecutor();
        appStore_->savePermanentMemorySettings(account.id, enabled, automaticSaving);
        // Reads the settings back instead of echoing the arguments, so the caller gets what the
        // store now holds.
        return appStore_->permanentMemorySettings(account.id);
    });
}

std::future<void> NativeAgentRuntime::deletePermanentMemory(std::int64_t id) {
    return onExecutor([this, id] {
        const LocalAccount account = accountOnExecutor();
        appStore_->deletePermanentMemory(account.id, id);
    });
}

std::future<void> NativeAgentRuntime::clearPermanentMemories() {
    return onExecutor([this] {
        const LocalAccount account = accountOnExecutor();
        appStore_->clearPermanentMemories(account.id);
    });
}

// ---- File history and tasks ----

std::future<files::Summary> NativeAgentRuntime::fileBackupSummary() {
    return onExecutor([this] {
        const LocalAccount account = accountOnExecutor();
        // The summary first recovers interrupted changes: only inside the folders granted now,
        // each reached below its folder, as the file tool's own calls do.
        AppStoreFolders folders(*appStore_);
        files::FolderGrants grants(folders, account.id, environment());
        files::FileBackupStore journal(environment(), files::FileActionMutations::recoveryGuard(grants),
                                       files::FileActionMutations::restoreAnchor(grants));
        return journal.summary(account.id);
    });
}

// Undo and redo share one path and differ in the mutation called and the fallback text. The grants
// and the journal are built anew on each call, so a folder granted or revoked since the last call
// is taken into account.
std::string NativeAgentRuntime::undoOrRedoOnExecutor(bool undo) {
    const LocalAccount account = accountOnExecutor();
    AppStoreFolders folders(*appStore_);
    files::FolderGrants grants(folders, account.id, environment());
    files::FileBackupStore journal(environment(), files::FileActionMutations::recoveryGuard(grants),
                                   files::FileActionMutations::restoreAnchor(grants));
    files::FileActionMutations mutations(journal, grants);
    // No operation is named, which leaves the choice of the latest change to the mutations.
    const Json result = undo ? mutations.undoOperation(std::nullopt) : mutations.redoOperation(std::nullopt);
    // The operation's own message wins; the general sentence below is for a result that carries no
    // message text.
    if (auto message = JSONText::string(result, "message")) return *message;
    return undo ? uiKey("Restored the latest file change.") : uiKey("Reapplied the latest file change.");
}

std::future<std::string> NativeAgentRuntime::undoLatestFileChange() {
    return onExecutor([this] { return undoOrRedoOnExecutor(true); });
}

std::future<std::string> NativeAgentRuntime::redoLatestFileChange() {
    return onExecutor([this] { return undoOrRedoOnExecutor(false); });
}

// Keeps one agent for the account in use. The stored user id tells when another account has taken
// over, and the agent is then replaced.
std::shared_ptr<files::LocalAgent> NativeAgentRuntime::localAgentOnExecutor(std::int64_t userId) {
    if (!localAgent_ || localAgentUserId_ != userId) {
        // When the agent cannot be made the call fails and the next call tries again.
        auto agent = std::make_shared<files::LocalAgent>(userId, environment());
        // The task service was built with the former agent. Going from user 1 to user 2, a service
        // kept here would still act through user 1's agent. The new agent already exists at this
        // point, so a failed construction leaves all three members as they were.
        taskService_.reset();
        localAgent_ = std::move(agent);
        localAgentUserId_ = userId;
    }
    return localAgent_;
}

files::NativeTaskService& NativeAgentRuntime::taskServiceOnExecutor() {
    const LocalAccount account = accountOnExecutor();
    // Must come before the test of taskService_, because a change of account resets that member in
    // here. In the other order the test could pass on a service that is then destroyed, and the
    // return would dereference null.
    localAgentOnExecutor(account.id);
    if (!taskService_) taskService_ = std::make_unique<files::NativeTaskService>(appStore_, localAgent_, environment());
    return *taskService_;
}

std::future<TaskRecord> NativeAgentRuntime::approveTask(std::int64_t id) {
    // The service is looked up inside the job, so approval goes through the agent of the account
    // current when the job runs, not when it was posted.
    return onExecutor([this, id] { return taskServiceOnExecutor().approve(id); });
}

std::future<TaskRecord> NativeAgentRuntime::denyTask(std::int64_t id) {
    return onExecutor([this, id] { return taskServiceOnExecutor().deny(id); });
}

std::future<TaskRecord> NativeAgentRuntime::undoTask(std::int64_t id) {
    return onExecutor([this, id] {
        // The undo comes first; if it throws, the future carries the exception and no notification
        // is touched.
        TaskRecord record = taskServiceOnExecutor().undo(id);
        // An undone reminder is deleted: its notification, if one is pending, goes too.
        const Json result = record.result();
        const Json undone = result.value("undo", Json::object());
        const Json value = result.value("value", Json());
        // For a result such as {"undo":{"kind":"add_reminder"},"value":"42"}, the notification of
        // reminder 42 is removed. The object test has to come before the lookup of "kind", because
        // value() throws on anything but an object.
        if (undone.is_object() && undone.value("kind", "") == "add_reminder" && value.is_string()) {
            try {
                // Text that is not a number, or is too large for the type, makes stoll throw, and
                // the task is still returned as undone.
                const std::int64_t reminderId = std::stoll(value.get<std::string>());
                notificationsOnExecutor()->remove({ReminderTools::notificationIdentifier(reminderId)});
            } catch (const std::exception&) {
                // The undo itself is done and stays reported as done.
            }
        }
        return record;
    });
}

std::future<std::vector<TaskRecord>> NativeAgentRuntime::tasks() {
    return onExecutor([this] {
        const LocalAccount account = accountOnExecutor();
        // The list is cut off at taskLimit, so it need not hold the account's whole task history.
        return appStore_->tasks(account.id, taskLimit);
    });
}

}  // namespace zorvy
