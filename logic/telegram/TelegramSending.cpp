// Messages that carry one local file, a contact, a location or a venue.
#include "files/PathResolver.h"
#include "telegram/TelegramArguments.h"
#include "telegram/TelegramTDLibService.h"
#include "tools/ToolContractError.h"

namespace zorvy {

namespace fs = std::filesystem;

namespace {

constexpr double kSendTimeout = 30.0;

// A store without grants: the managed folder and the extra folders are all that is allowed.
class NoGrantedFolders final : public files::GrantedFolderStore {
public:
    std::vector<std::string> grantedFolders(std::int64_t) override { return {}; }
    void grantFolder(std::int64_t, const std::string&) override {}
    void revokeFolder(std::int64_t, const std::string&) override {}
};

// Describes how one kind of file is sent: the content's TDLib type, the key that holds the file,
// and whether a caption is set for it. The pointers refer to string literals, so the struct can be
// copied and returned freely.
struct FileContent {
    const char* type;
    const char* key;
    bool caption;
};

// A capability not named here falls through to a plain document, so a new file kind without a line
// of its own is still sent, but as a document.
FileContent fileContentFor(const std::string& capability) {
    if (capability == "send_photo" || capability == "send_photo_caption" || capability == "send_self_destruct_media")
        return {"inputMessagePhoto", "photo", true};
    if (capability == "send_video") return {"inputMessageVideo", "video", true};
    if (capability == "send_audio") return {"inputMessageAudio", "audio", true};
    if (capability == "send_voice") return {"inputMessageVoiceNote", "voice_note", true};
    if (capability == "send_video_note") return {"inputMessageVideoNote", "video_note", false};
    if (capability == "send_sticker") return {"inputMessageSticker", "sticker", false};
    if (capability == "send_gif") return {"inputMessageAnimation", "animation", true};
    return {"inputMessageDocument", "document", true};
}

}  // namespace

// The last step of the file, structured and poll sends. It takes a chat id that is already
// resolved, which lets the callers complete and check their content first.
Json TelegramTDLibService::sendContent(Call& call, Json content, std::int64_t chatId) {
    return request(call,
                   {{"@type", "sendMessage"},
                    {"chat_id", chatId},
                    {"message_thread_id", 0},
                    {"options", {{"@type", "messageSendOptions"}}},
                    {"input_message_content", std::move(content)}},
                   kSendTimeout);
}

// Returns a reference either to the member or to an object built in the caller's optional, so the
// optional must live as long as the reference is used. The empty store is static so that it
// outlives the grants built on it.
const files::FolderGrants& TelegramTDLibService::grantsInForce(std::optional<files::FolderGrants>& fallback) const {
    static NoGrantedFolders noGrants;  // stateless
    if (folderGrants_) return *folderGrants_;
    return fallback.emplace(noGrants, backupUserID_, env_);
}

fs::path TelegramTDLibService::grantedLocalPath(const std::string& path, const std::string& operation) const {
    std::optional<files::FolderGrants> fallback;
    const files::FolderGrants& grants = grantsInForce(fallback);
    // The resolver's error is turned into the Telegram client's own type with its message kept, so
    // a refused path reaches callers like other failures found here. Other exceptions pass
    // through.
    try {
        return files::PathResolver(grants).resolvePath(Json(path), operation, false, extraAllowedFolders_);
    } catch (const ToolContractError& e) {
        throw TelegramNativeError(e.message());
    }
}

// Sends the first path alone; further ones are ignored. File and content are settled before the
// chat is resolved, so a bad path fails without a request.
Json TelegramTDLibService::sendFile(Call& call, const std::string& capability, const Json& arguments) {
    const auto paths = TelegramArguments::filePaths(arguments, env_.homeDirectory().string());
    const std::string given = paths.empty() ? std::string() : paths.front();
    const std::string notFound = "Telegram file not found: " + given;
    // A missing path and an empty first one both end here, before the folder check.
    if (given.empty()) throw TelegramNativeError(notFound);
    // Only a regular file inside the user's folders leaves the computer.
    const fs::path location = grantedLocalPath(given, "read");
    std::error_code ec;
    // A file system error counts as "not a regular file" here instead of throwing, so it ends in
    // the same message.
    if (!fs::is_regular_file(location, ec)) throw TelegramNativeError(notFound);

    const FileContent kind = fileContentFor(capability);
    // The key varies with the kind: send_voice puts the file under "voice_note" and send_video
    // under "video".
    Json content = {{"@type", kind.type}, {kind.key, {{"@type", "inputFileLocal"}, {"path", location.string()}}}};
    if (kind.caption)
        content["caption"] = TelegramArguments::formatted(TelegramArguments::string(TelegramArguments::value(arguments, "caption")));
    // Without a readable "ttl" the media disappears after 10 seconds. For the other capabilities a
    // given "ttl" has no effect.
    if (capability == "send_self_destruct_media")
        content["self_destruct_type"] = {
            {"@type", "messageSelfDestructTypeTimer"},
            {"self_destruct_time", TelegramArguments::integer(TelegramArguments::value(arguments, "ttl")).value_or(10)}};
    const std::int64_t chatId = resolvedChatID(call, arguments);
    return sendContent(call, std::move(content), chatId);
}

// Tells a contact and a venue by name and treats any other capability as a location, so the caller
// must pass in just the names meant for this group.
Json TelegramTDLibService::sendStructuredMedia(Call& call, const std::string& capability, const Json& arguments) {
    using namespace TelegramArguments;
    auto textOf = [&](const char* key) { return string(value(arguments, key)); };
    Json content;
    if (capability == "send_contact") {
        // User id 0 sends the contact as bare data, with no link to a Telegram account.
        content = {{"@type", "inputMessageContact"},
                   {"contact",
                    {{"@type", "contact"},
                     {"phone_number", textOf("phone")},
                     {"first_name", textOf("first_name")},
                     {"last_name", textOf("last_name")},
                     {"vcard", textOf("vcard")},
                     {"user_id", 0}}}};
    } else {
        // Built once for all remaining kinds: a venue carries it inside its own object, a location
        // directly.
        const Json location = {{"@type", "location"},
                               {"latitude", number(value(arguments, "latitude"))},
                               {"longitude", number(value(arguments, "longitude"))},
                               {"horizontal_accuracy", 0}};
        if (capability == "send_venue") {
            content = {{"@type", "inputMessageVenue"},
                       {"venue",
                        {{"@type", "venue"},
                         {"location", location},
                         {"title", textOf("title")},
                         {"address", textOf("address")},
                         {"provider", ""},
                         {"id", ""},
                         {"type", ""}}}};
        } else {
            // A live location without a readable period runs for 900 seconds, that is 15 minutes.
            // Otherwise a given period is ignored and 0 makes the location a fixed point.
            const std::int64_t period =
                capability == "send_live_location" ? integer(value(arguments, "period")).value_or(900) : 0;
            content = {{"@type", "inputMessageLocation"},
                       {"location", location},
                       {"live_period", period},
                       {"heading", 0},
                       {"proximity_alert_radius", 0}};
        }
    }
    // Resolved last, once the content is complete; a chat that cannot be found throws before
    // anything is sent.
    const std::int64_t chatId = resolvedChatID(call, arguments);
    return sendContent(call, std::move(content), chatId);
}

}  // namespace zorvy
