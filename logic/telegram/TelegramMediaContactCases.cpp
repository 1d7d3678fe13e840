// Media, file, location, poll, contact, user and chat-management capabilities.
//
// The single-file and structured sends run through sendFile and sendStructuredMedia before
// this group is asked (TelegramExecutor.cpp); here are the album, the download, polls and the
// contact, user, spam and username cases. Every request waits 30 s at most.
#include "common/AgentSettings.h"
#include "files/PathResolver.h"
#include "telegram/TelegramArguments.h"
#include "telegram/TelegramTDLibService.h"
#include "tools/ToolContractError.h"

namespace zorvy {

namespace fs = std::filesystem;

namespace {

// The limit is handed to each request separately, so a case that sends several can take a multiple
// of it.
constexpr double kMediaContactTimeout = 30.0;

}  // namespace

// Tests the name against one case after another and returns the answer of the case that matches;
// nullopt means that the name belongs to no case here, while a failure leaves as an exception. Ids
// are resolved inside the cases, so an unknown name costs no request. The message id matters to
// download_media alone.
std::optional<Json> TelegramTDLibService::runMediaAndContactCase(Call& call, const std::string& name,
                                                                 const Json& arguments, std::int64_t messageId) {
    using namespace TelegramArguments;
    auto send = [&](Json request) { return this->request(call, std::move(request), kMediaContactTimeout); };
    auto textOf = [&](const char* key) { return string(value(arguments, key)); };
    // The user id is a parameter because importContacts knows the person by phone number and
    // passes 0, while addContact passes the user it has resolved.
    auto contact = [&](std::int64_t userId) {
        return Json{{"@type", "contact"},
                    {"phone_number", textOf("phone")},
                    {"first_name", textOf("first_name")},
                    {"last_name", textOf("last_name")},
                    {"vcard", ""},
                    {"user_id", userId}};
    };

    if (name == "send_album") return sendAlbum(call, arguments);
    if (name == "download_media") return downloadMedia(call, arguments, messageId);

    if (name == "send_poll" || name == "send_quiz") {
        Json options = Json::array();
        // The options keep the order of the list. The quiz answer below is a zero-based position
        // in that order, passed on unchanged: correct_option 1 marks the second option.
        for (const std::string& option : stringArray(value(arguments, "options")))
            options.push_back(Json{{"@type", "inputPollOption"}, {"text", formatted(option)}});
        const bool quiz = name == "send_quiz";
        // A missing or unreadable correct_option becomes 0, which marks the first option as the
        // right one.
        const Json type =
            quiz ? Json{{"@type", "inputPollTypeQuiz"},
                        {"correct_option_ids", Json::array({integer(value(arguments, "correct_option")).value_or(0)})},
                        {"explanation", formatted(textOf("solution"))}}
                 : Json{{"@type", "inputPollTypeRegular"}};
        // A quiz stays single-choice even when multiple_choice is true, because !quiz is tested
        // first. With open_period and close_date both 0 the poll has no closing time of its own.
        Json content = {{"@type", "inputMessagePoll"},
                        {"question", formatted(textOf("question"))},
                        {"options", std::move(options)},
                        {"is_anonymous", boolean(value(arguments, "anonymous"), true)},
                        {"allows_multiple_answers", !quiz && boolean(value(arguments, "multiple_choice"), false)},
                        {"type", type},
                        {"open_period", 0},
                        {"close_date", 0},
                        {"is_closed", false}};
        // The content is complete before the chat is looked up.
        const std::int64_t chatId = resolvedChatID(call, arguments);
        return sendContent(call, std::move(content), chatId);
    }

    if (name == "add_contact_phone")
        return send({{"@type", "importContacts"}, {"contacts", Json::array({contact(0)})}});
    if (name == "add_contact_username" || name == "rename_contact") {
        const std::int64_t userId = resolvedUserID(call, arguments);
        // TDLib 1.8.67 takes the user from the request's own "user_id" (the contact's is ignored).
        return send({{"@type", "addContact"},
                     {"user_id", userId},
                     {"contact", contact(userId)},
                     {"share_phone_number", false}});
    }
    if (name == "delete_contact") {
        const std::int64_t userId = resolvedUserID(call, arguments);
        return send({{"@type", "removeContacts"}, {"user_ids", Json::array({userId})}});
    }
    if (name == "block_user" || name == "unblock_user") {
        const std::int64_t userId = resolvedUserID(call, arguments);
        // Blocking and unblocking are the same request and differ in this value alone: a null
        // block list takes the user off the list they are on.
        const Json blockList = name == "block_user" ? Json{{"@type", "blockListMain"}} : Json(nullptr);
        return send({{"@type", "setMessageSenderBlockList"},
                     {"sender_id", {{"@type", "messageSenderUser"}, {"user_id", userId}}},
                     {"block_list", blockList}});
    }
    if (name == "get_user_profile") {
        const std::int64_t userId = resolvedUserID(call, arguments);
        // The two requests run one after the other, and a failure of the second ends the call, so
        // a user without the matching profile is not returned.
        Json user = send({{"@type", "getUser"}, {"user_id", userId}});
        Json profile = send({{"@type", "getUserFullInfo"}, {"user_id", userId}});
        return Json{{"user", std::move(user)}, {"profile", std::move(profile)}};
    }
    if (name == "get_user_status") {
        const std::int64_t userId = resolvedUserID(call, arguments);
        Json user = send({{"@type", "getUser"}, {"user_id", userId}});
        const auto status = user.find("status");
        // The status is copied out before user is moved into the result on the next line; after
        // that move the iterator must not be used. A user without a status gives null.
        Json statusValue = status == user.end() ? Json(nullptr) : *status;
        return Json{{"user", std::move(user)}, {"status", std::move(statusValue)}};
    }
    if (name == "list_contacts") {
        // No paging: one "getUser" per contact, and the first failure ends the whole list.
        const Json answer = send({{"@type", "getContacts"}});
        Json contacts = Json::array();
        // The requests run in turn, so the time grows with the list: 200 contacts mean 201
        // requests, each with its own limit of 30 s.
        for (const std::int64_t id : int64Array(value(answer, "user_ids")))
            contacts.push_back(send({{"@type", "getUser"}, {"user_id", id}}));
        return Json{{"contacts", std::move(contacts)}};
    }
    if (name == "report_spam") {
        // A chat that cannot be resolved throws here, before anything is reported.
        const std::int64_t chatId = resolvedChatID(call, arguments);
        return send({{"@type", "reportChat"},
                     {"chat_id", chatId},
                     {"reason", {{"@type", "reportReasonSpam"}}},
                     {"text", ""},
                     {"message_ids", messageIDs(arguments)}});
    }
    // The entity is a chat object even when the username belongs to a person, since
    // searchPublicChat answers with the private chat. resolvedUserID relies on the same answer and
    // reads the user id from the chat's type.
    if (name == "resolve_username")
        return Json{{"entity", send({{"@type", "searchPublicChat"}, {"username", username(arguments)}})}};
    return std::nullopt;
}

// Collects all photos first, then resolves the chat and hands the whole list to one
// sendMessageAlbum request, so a bad path anywhere in the list leaves nothing sent.
Json TelegramTDLibService::sendAlbum(Call& call, const Json& arguments) {
    using namespace TelegramArguments;
    const Json caption = formatted(string(value(arguments, "caption")));
    Json items = Json::array();
    // Every file is checked before the first request, as a single-file send checks its one.
    for (const std::string& given : filePaths(arguments, env_.homeDirectory().string())) {
        // Built from the path as it was given, so that the user reads their own text and not the
        // resolved location.
        const std::string notFound = "Telegram file not found: " + given;
        if (given.empty()) throw TelegramNativeError(notFound);
        // A path the user's folders do not allow leaves this call as a TelegramNativeError with
        // the resolver's message. The resolved path, not the given one, is checked below and put
        // into the request.
        const fs::path location = grantedLocalPath(given, "read");
        std::error_code ec;
        // The overload with an error code returns false instead of throwing, so a missing file, a
        // folder and a path that cannot be examined all end in the same message.
        if (!fs::is_regular_file(location, ec)) throw TelegramNativeError(notFound);
        items.push_back(Json{{"@type", "inputMessagePhoto"},
                             {"photo", {{"@type", "inputFileLocal"}, {"path", location.string()}}},
                             {"caption", caption}});
    }
    const std::int64_t chatId = resolvedChatID(call, arguments);
    return request(call,
                   {{"@type", "sendMessageAlbum"},
                    {"chat_id", chatId},
                    {"message_thread_id", 0},
                    {"options", {{"@type", "messageSendOptions"}}},
                    {"input_message_contents", std::move(items)}},
                   kMediaContactTimeout);
}

// Goes from the message to its file id, from there to a finished download, and then either reports
// TDLib's own path or saves the file into the destination folder. The destination is checked after
// the download, so a refused one throws when the file already lies in TDLib's folder.
Json TelegramTDLibService::downloadMedia(Call& call, const Json& arguments, std::int64_t messageId) {
    using namespace TelegramArguments;
    const char* const noPath = "Telegram did not return a downloaded file path.";
    const std::int64_t chatId = resolvedChatID(call, arguments);
    const Json message =
        request(call, {{"@type", "getMessage"}, {"chat_id", chatId}, {"message_id", messageId}}, kMediaContactTimeout);
    const auto file = firstTelegramFile(message);
    // A message without a file and a file without a readable id both leave fileId empty, so one
    // check covers both.
    const auto fileId = file ? integer(value(*file, "id")) : std::nullopt;
    if (!fileId) throw TelegramNativeError("That message has no downloadable media.");

    // Synchronous: TDLib answers once the download has ended.
    const Json downloaded = request(call,
                                    {{"@type", "downloadFile"},
                                     {"file_id", *fileId},
                                     {"priority", 32},
                                     {"offset", 0},
                                     {"limit", 0},
                                     {"synchronous", true}},
                                    kMediaContactTimeout);
    // An answer without a "local" object, without a path in it or with an empty path leaves this
    // empty, and the single test below handles all three.
    std::string localPath;
    if (const auto local = downloaded.find("local"); local != downloaded.end() && local->is_object())
        localPath = JSONText::string(*local, "path").value_or("");
    if (localPath.empty()) throw TelegramNativeError(noPath);

    // Without a destination the file stays in TDLib's files folder.
    const std::string destination = string(value(arguments, "destination"));
    // Returns before the root and folder checks, which concern a destination the caller named.
    if (destination.empty()) return Json{{"path", localPath}};

    // The tilde has to be expanded before absolute(), which would otherwise put the working
    // directory in front of "~/x". A relative destination is taken from the process's working
    // directory.
    const fs::path folder =
        standardizedPath(fs::absolute(fs::path(expandTilde(destination, env_.homeDirectory()))));
    const fs::path root = AgentSettings::fileRoot(env_);
    if (!files::PathResolver::isInside(folder, root))
        throw TelegramNativeError("Telegram downloads must stay inside " + root.string() + ".");
    // A local path without a file name would make the folder itself the target.
    const fs::path fileName = fs::path(localPath).filename();
    // A local path that ends in a slash, such as "/files/", has an empty file name, and joining
    // ".." to the folder would point at its parent.
    if (fileName.empty() || fileName == "." || fileName == "..") throw TelegramNativeError(noPath);
    // The user's folders decide too: the root alone reaches hidden folders of the home.
    const fs::path target = grantedLocalPath((folder / fileName).string(), "write");
    // The folder is taken from the resolved target and not from the variable above, so folder and
    // file come from the same checked path.
    saveDownloadedFile(target.parent_path(), target, localPath);
    return Json{{"path", target.string()}};
}

}  // namespace zorvy
