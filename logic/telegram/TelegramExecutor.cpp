// The capability executor's frame, the JSON entry points and the download copy step.
#include "files/FileActionMutations.h"
#include "files/FileBackupStore.h"
#include "telegram/TelegramArguments.h"
#include "telegram/TelegramCapabilities.h"
#include "telegram/TelegramTDLibService.h"

#include <algorithm>
#include <limits>

namespace zorvy {

namespace fs = std::filesystem;

// Turns an optional argument into a limit from 1 to maximum. With maximum 100, the value 500 gives
// 100 and -3 gives 1, and a fallback goes through the same bounds. The bounds are applied in 64
// bits before the cast, so a huge number is capped instead of wrapping when narrowed to int.
int TelegramTDLibService::boundedLimit(const Json* value, int fallback, int maximum) {
    const auto read = TelegramArguments::integer(value);
    std::int64_t n = read ? *read : fallback;
    n = std::max<std::int64_t>(n, 1);
    n = std::min<std::int64_t>(n, maximum);
    return static_cast<int>(n);
}

void TelegramTDLibService::setFolderGrants(std::shared_ptr<const files::FolderGrants> grants,
                                           std::vector<std::string> extraAllowedFolders) {
    // Both fields are replaced under one lock, so code holding mutex_ cannot see new grants beside
    // the old extra folders.
    std::lock_guard lock(mutex_);
    folderGrants_ = std::move(grants);
    extraAllowedFolders_ = std::move(extraAllowedFolders);
}

Json TelegramTDLibService::executeCapability(const std::string& name, const Json& arguments,
                                             const CancellationToken& cancel) {
    std::unique_lock lock(mutex_);
    Call call{lock, cancel};
    // Arguments that are not a JSON object are treated as an empty object, so the code below can
    // look up keys without testing the type again.
    return executeCapability(call, name, arguments.is_object() ? arguments : Json::object());
}

// Checks readiness first, then the catalogue, then looks for a case. A name must pass both the
// catalogue test and the dispatch, and the two failures have different messages: "Unsupported" for
// a name outside the catalogue, "not implemented" for a listed name that no case accepted.
Json TelegramTDLibService::executeCapability(Call& call, const std::string& name, const Json& arguments) {
    ensureReady(call);
    if (!TelegramCapabilities::all().count(name)) throw TelegramNativeError("Unsupported Telegram capability: " + name);
    const std::int64_t messageId = TelegramArguments::int64(TelegramArguments::value(arguments, "message_id"));
    if (auto result = runCapabilityCase(call, name, arguments, messageId)) return std::move(*result);
    throw TelegramNativeError("Telegram capability `" + name + "` is not implemented.");
}

// Tries the groups in order, and the first one to return a value ends the search. An empty
// optional means "not my name" and passes the call on, so a case that did its work must return a
// value, even if that value is a JSON null.
std::optional<Json> TelegramTDLibService::runCapabilityCase(Call& call, const std::string& name, const Json& arguments,
                                                             std::int64_t messageId) {
    // One case per group of names; a name without a case is refused by the caller.
    static const std::set<std::string> fileSends = {
        "send_photo", "send_photo_caption", "send_document", "send_video",   "send_audio",
        "send_voice", "send_video_note",    "send_gif",      "send_sticker", "send_self_destruct_media"};
    static const std::set<std::string> structuredSends = {"send_location", "send_live_location", "send_venue",
                                                          "send_contact"};
    // The two sets settle the choice by name alone: once a name is in one of them, the later
    // groups are not tried.
    if (fileSends.count(name)) return sendFile(call, name, arguments);
    if (structuredSends.count(name)) return sendStructuredMedia(call, name, arguments);
    if (auto result = runMessageCase(call, name, arguments, messageId)) return result;
    if (auto result = runMediaAndContactCase(call, name, arguments, messageId)) return result;
    return runAdministrationCase(call, name, arguments, messageId);
}

// The text is parsed before executeCapability takes the lock. Exceptions are not turned into JSON
// here, so the caller must handle them.
std::string TelegramTDLibService::executeCapabilityJSON(const std::string& name, const std::string& argumentsJSON,
                                                        const CancellationToken& cancel) {
    return JSONText::encode(executeCapability(name, JSONText::parseObject(argumentsJSON), cancel));
}

std::string TelegramTDLibService::listDialogsJSON(int limit, const CancellationToken& cancel) {
    // Encoding happens after listDialogs has returned and released mutex_, so a long result does
    // not hold up other calls.
    return JSONText::encode(listDialogs(limit, cancel));
}

std::string TelegramTDLibService::messagesJSON(std::int64_t chatId, int limit, const CancellationToken& cancel) {
    return JSONText::encode(messages(chatId, limit, cancel));
}

// Lists the paths that will change first, then makes the changes inside the journal. If /a exists
// and the file goes to /a/b/c/f.jpg, the journal gets f.jpg, then /a/b/c, then /a/b.
void TelegramTDLibService::saveDownloadedFile(const fs::path& destinationFolder, const fs::path& target,
                                              const fs::path& source) {
    // The journal covers the target and every folder the step creates, nearest first.
    std::vector<fs::path> paths = {target};
    // symlink_status looks at the link itself, so a dangling link counts as existing and ends the
    // walk.
    for (fs::path folder = destinationFolder.lexically_normal(); !folder.empty() && !fs::exists(fs::symlink_status(folder));
         folder = folder.parent_path()) {
        paths.push_back(folder);
        // The parent of a root path is the root itself, so without this break the loop would not
        // end when the root does not exist.
        if (folder == folder.parent_path()) break;
    }
    // Its crash recovery stays inside the folders granted now, as the file tool's does.
    std::optional<files::FolderGrants> fallback;
    // fallback is declared before the journal, so it is still alive while the journal is in use.
    files::FileBackupStore journal = files::FileActionMutations::guardedJournal(grantsInForce(fallback));
    // All changes to the destination belong inside this callback. One made outside it would happen
    // without the journal being told of its path.
    journal.perform(backupUserID_, "telegram_download", paths, [&] {
        fs::create_directories(destinationFolder);
        // copy_file without options fails on an existing target, so the old one must go first.
        // Testing with symlink_status also finds a dangling link, and remove_all deletes the link,
        // not what it points to.
        if (fs::exists(fs::symlink_status(target))) fs::remove_all(target);
        fs::copy_file(source, target);
    });
}

}  // namespace zorvy
