// The executors of "google_action" and "gmail_action".
#include "googletools/GoogleTools.h"

#include "common/Text.h"
#include "files/PathResolver.h"
#include "google/GoogleService.h"
#include "tools/ToolContractError.h"
#include "tools/RequestWords.h"

#include <functional>
#include <utility>
#include <vector>

namespace zorvy::GoogleTools {

namespace {

// The reply shape shared by refusals, empty results and finished changes. Operations that also
// return data, such as create_folder, add a second key beside "message".
Json message(std::string text) { return Json{{"message", std::move(text)}}; }

// Wraps fetched data with a "_kind" tag that tells Drive results from Gmail ones. For example,
// followup("gmail", "email", m) gives {"followup": {"_kind": "gmail", "email": m}}.
Json followup(const char* kind, const char* key, Json data) {
    return Json{{"followup", Json{{"_kind", kind}, {key, std::move(data)}}}};
}

// Starts from Json::array() so that an empty vector becomes [] and not null. list_permissions,
// read_thread and list_labels rely on this, as they have no empty check of their own.
Json list(std::vector<Json> items) {
    Json out = Json::array();
    for (Json& item : items) out.push_back(std::move(item));
    return out;
}

// An optional text argument: nothing when its text is empty.
std::optional<std::string> optionalText(const Json& arguments, const char* key) {
    std::string found = string(value(arguments, key));
    if (found.empty()) return std::nullopt;
    return found;
}

// The result is a bare string, which has no way to mark an argument as absent. Use optionalText
// where the service must be told that nothing was given.
std::string argText(const Json& arguments, const char* key) { return string(value(arguments, key)); }

// The reply's text under `key`, or `fallback` when it is missing or not a text.
std::string replyText(const Json& reply, const char* key, const char* fallback) {
    return JSONText::string(reply, key).value_or(fallback);
}

// Only the request is lowercased, so `word` must be given in lower case or it can never match. The
// match is on substrings: "permanent" is also found in "Permanently delete it".
bool contains(const std::string& request, const char* word) {
    return text::lowercased(request).find(word) != std::string::npos;
}

// The one operation that reads a local file, and so the only one that needs the folder grants.
// Null grants end in a message to the user before any path is looked at.
Json upload(const Json& arguments, GoogleService& service, const files::FolderGrants* grants) {
    if (grants == nullptr) return message("Allow the file's folder first, then try the upload again.");
    // The location that passed the access check is the one uploaded.
    const Json* raw = value(arguments, "path");
    // A call without "path" still goes through the resolver, as an empty Json, so the resolver
    // alone decides what to do with it. Its result is used for both the upload and the name in the
    // reply.
    const std::filesystem::path file =
        files::PathResolver(*grants).resolvePath(raw ? *raw : Json(), "read", false, {});
    const Json reply = service.uploadFile(file, boolean(value(arguments, "as_doc")));
    // Names the file without its directories, so the local path does not appear in the reply. When
    // the service returns no link, the text simply ends after the colon.
    return message("Uploaded `" + file.filename().string() + "` to Google Drive: " + replyText(reply, "webViewLink", ""));
}

// Takes the target from "folder_id" if it has text, and otherwise creates the folder named by
// "folder". The document id is resolved first, so a throw there leaves no new, unused folder in
// the Drive.
Json moveDocument(const Json& arguments, GoogleService& service) {
    const std::string id = documentId(arguments, service);
    std::string folder = argText(arguments, "folder_id");
    if (folder.empty()) {
        // A folder named by the call is made anew, at the top of the Drive.
        const Json created = service.createFolder(argText(arguments, "folder"), std::nullopt);
        folder = string(value(created, "id"));
    }
    (void)service.updateDriveFile(id, Json::object(), folder);
    return message("Moved the document into the Drive folder.");
}

using GoogleOperation = std::function<Json(const Json&, GoogleService&, const files::FolderGrants*, const std::string&)>;

// Maps each operation name to its executor. The table is built once, on the first call, and C++
// makes that initialisation thread-safe. The lambdas capture nothing: the arguments, service,
// grants and user request all come in as parameters. executeGoogle takes the first entry whose
// name matches, so a second entry with the same name would never run.
const std::vector<std::pair<const char*, GoogleOperation>>& googleTable() {
    static const std::vector<std::pair<const char*, GoogleOperation>> table = {
        {"create_doc",
         [](const Json& a, GoogleService& s, auto, auto&) {
             // "title" wins over "name". The choice depends on whether value() finds "title", not
             // on what its text is.
             const std::string title = string(value(a, "title") ? value(a, "title") : value(a, "name"));
             const Json reply = s.createDocument(title, argText(a, "content"));
             return message("Created Google Doc \u201C" + replyText(reply, "name", "Untitled") + "\u201D: " +
                            replyText(reply, "link", ""));
         }},
        {"upload_file", [](const Json& a, GoogleService& s, const files::FolderGrants* g, auto&) { return upload(a, s, g); }},
        {"list_docs",
         [](const Json& a, GoogleService& s, auto, auto&) {
             std::vector<Json> docs = s.listDocuments(argText(a, "query"), 20);
             // An empty result becomes a plain sentence, so a "documents" followup holds at least
             // one item.
             if (docs.empty()) return message("No Google Docs found.");
             return followup("google", "documents", list(std::move(docs)));
         }},
        {"list_files",
         [](const Json& a, GoogleService& s, auto, auto&) {
             // An empty or missing "folder_id" is passed as nullopt, not as an empty id.
             std::vector<Json> found = s.listDrive(optionalText(a, "folder_id"), argText(a, "query"), 100);
             if (found.empty()) return message("No matching Drive files found.");
             return followup("google", "files", list(std::move(found)));
         }},
        {"read_doc",
         [](const Json& a, GoogleService& s, auto, auto&) {
             return followup("google", "document", s.readDocument(documentId(a, s)));
         }},
        {"append_doc",
         [](const Json& a, GoogleService& s, auto, auto&) {
             s.appendDocument(documentId(a, s), argText(a, "content"));
             return message("Appended the text to the Google Doc.");
         }},
        {"replace_text",
         [](const Json& a, GoogleService& s, auto, auto&) {
             s.replaceText(documentId(a, s), argText(a, "find"), argText(a, "replace"), boolean(value(a, "match_case")));
             return message("Replaced the matching text in the Google Doc.");
         }},
        {"insert_text",
         [](const Json& a, GoogleService& s, auto, auto&) {
             // Either argument can ask for the start: "START" in "location" counts in any letter
             // case, and so does a true "prepend". With neither, for example "location" set to
             // "end", atStart is false.
             const bool atStart = text::lowercased(argText(a, "location")) == "start" || boolean(value(a, "prepend"));
             s.insertText(documentId(a, s), argText(a, "content"), atStart);
             return message("Inserted the text in the Google Doc.");
         }},
        {"delete_text",
         [](const Json& a, GoogleService& s, auto, auto&) {
             s.deleteText(documentId(a, s), argText(a, "target"), boolean(value(a, "match_case")));
             return message("Removed the matching text from the Google Doc.");
         }},
        {"format_doc",
         [](const Json& a, GoogleService& s, auto, auto&) {
             const std::string id = documentId(a, s);
             // These arguments stay optional on their way to the service, so a style the call
             // leaves out need not be turned into a value here. The returned count is used only
             // for the wording of the reply.
             const std::int64_t n = s.formatText(id, argText(a, "target"), optionalBool(value(a, "bold")),
                                                 optionalBool(value(a, "italic")), optionalBool(value(a, "underline")),
                                                 number(value(a, "font_size")), optionalText(a, "color"));
             // Only a count of 1 is singular: 1 gives "1 matching text range", while 0 gives "0
             // matching text ranges". Zero matches are reported in this way and not as an error.
             return message("Formatted " + std::to_string(n) + " matching text range" + (n == 1 ? "" : "s") +
                            " in the Google Doc.");
         }},
        {"insert_table",
         [](const Json& a, GoogleService& s, auto, auto&) {
             const std::string id = documentId(a, s);
             // Each size falls back to 2 on its own, so a call that gives only 3 rows asks for a
             // table of 3 by 2.
             s.insertTable(id, integer(value(a, "rows")).value_or(2), integer(value(a, "columns")).value_or(2));
             return message("Inserted the table in the Google Doc.");
         }},
        {"create_folder",
         [](const Json& a, GoogleService& s, auto, auto&) {
             Json reply = s.createFolder(argText(a, "name"), optionalText(a, "parent_id"));
             // The name must be read from `reply` before the next line moves the whole reply into
             // the result.
             Json out = message("Created Drive folder \u201C" + replyText(reply, "name", "") + "\u201D.");
             out["folder"] = std::move(reply);
             return out;
         }},
        {"move_doc", [](const Json& a, GoogleService& s, auto, auto&) { return moveDocument(a, s); }},
        {"rename_doc",
         [](const Json& a, GoogleService& s, auto, auto&) {
             const std::string id = documentId(a, s);
             (void)s.updateDriveFile(id, Json{{"name", argText(a, "new_name")}}, std::nullopt);
             return message("Renamed the Drive document.");
         }},
        {"delete_doc",
         [](const Json& a, GoogleService& s, auto, const std::string& request) {
             // Intent is judged from the user's own request, not from the call's arguments, so the
             // call cannot vouch for itself. The check comes before documentId, so a refusal makes
             // no lookup and changes nothing.
             if (!hasDeleteIntent(request))
                 return message("I did not trash the document because deletion was not explicitly requested.");
             s.trashDriveFile(documentId(a, s));
             return message("Moved the Google Doc to trash.");
         }},
        {"file_info",
         [](const Json& a, GoogleService& s, auto, auto&) {
             return followup("google", "file", s.driveFileMetadata(fileId(a, s)));
         }},
        {"copy_file",
         [](const Json& a, GoogleService& s, auto, auto&) {
             const std::string id = fileId(a, s);
             Json reply = s.copyDriveFile(id, optionalText(a, "new_name"), optionalText(a, "folder_id"));
             // As in create_folder, the text is built while `reply` still holds its fields. "Copy"
             // stands in only in the message; the returned "file" is left as the service gave it.
             Json out = message("Created a Drive copy named \u201C" + replyText(reply, "name", "Copy") + "\u201D.");
             out["file"] = std::move(reply);
             return out;
         }},
        {"restore_file",
         [](const Json& a, GoogleService& s, auto, auto&) {
             s.restoreDriveFile(fileId(a, s));
             return message("Restored the Drive file from trash.");
         }},
        {"share_file",
         [](const Json& a, GoogleService& s, auto, auto&) {
             const std::string id = fileId(a, s);
             // "email" is preferred and "to" is the alternative name for the same argument.
             const std::string email = string(value(a, "email") ? value(a, "email") : value(a, "to"));
             // A missing or empty role becomes "reader", so a wider role has to be named by the
             // call.
             const std::string role = optionalText(a, "role").value_or("reader");
             // Built before the sharing is done, but returned only after shareDriveFile has come
             // back. If that call throws, no success text gets out.
             Json out = message("Shared the Drive file.");
             out["permission"] = s.shareDriveFile(id, email, role);
             return out;
         }},
        {"list_permissions",
         [](const Json& a, GoogleService& s, auto, auto&) {
             return followup("google", "permissions", list(s.listDrivePermissions(fileId(a, s))));
         }},
        {"remove_permission",
         [](const Json& a, GoogleService& s, auto, const std::string& request) {
             // Any one of three signs is enough: delete intent, the letters "unshare" in the
             // request, or a match by RequestWords. The refusal is given only when all three fail.
             if (!hasDeleteIntent(request) && !contains(request, "unshare") &&
                 !RequestWords::requested("unshare", request))
                 return message("I did not remove sharing because that change was not explicitly requested.");
             const std::string id = fileId(a, s);
             s.deleteDrivePermission(id, argText(a, "permission_id"));
             return message("Removed that Drive sharing permission.");
         }},
        {"permanent_delete_file",
         [](const Json& a, GoogleService& s, auto, const std::string& request) {
             // "permanent" alone ("is this permanent?") asks nothing to be deleted.
             if ((!contains(request, "permanent") && !RequestWords::requested("permanent", request)) ||
                 !hasDeleteIntent(request))
                 return message(
                     "I did not permanently delete the file because permanent deletion was not explicit.");
             // Reached only when the request both mentions permanence and shows delete intent.
             // "Delete this file" has no word for permanence, and "is this permanent?" lacks the
             // delete intent.
             s.permanentlyDeleteDriveFile(fileId(a, s));
             return message("Permanently deleted the Drive file.");
         }},
    };
    return table;
}

// Sends, or saves the same message as a draft when the request did not ask for sending.
Json sendEmail(const Json& a, GoogleService& s, const std::string& request) {
    // Read once, ahead of the branch, so that the sent email and the fallback draft carry the same
    // fields and thread.
    const std::string to = argText(a, "to"), subject = argText(a, "subject"), body = argText(a, "body");
    const std::optional<std::string> thread = optionalText(a, "thread_id");
    if (hasSendIntent(request)) {
        (void)s.sendEmail(to, subject, body, thread);
        return message("Sent the email through Gmail.");
    }
    (void)s.createDraft(to, subject, body, thread);
    // The reply says that a draft was saved, so the result cannot be taken for a sent email.
    return message("The user did not explicitly authorize sending, so I saved a draft instead.");
}

// Backs the operations that are nothing but label changes. `add` comes before `remove`, and
// swapping them reverses the meaning: mark_read removes "UNREAD", star adds "STARRED" and archive
// removes "INBOX".
Json relabel(const Json& a, GoogleService& s, std::vector<std::string> add, std::vector<std::string> remove) {
    (void)s.modifyMessage(argText(a, "message_id"), add, remove);
    return message("Updated the Gmail message.");
}

using GmailOperation = std::function<Json(const Json&, GoogleService&, const std::string&)>;

// Works like googleTable but without folder grants, since no operation here opens a local file.
// Four entries consult the user's request: send_email, send_draft, delete_draft and trash_message.
// The others ignore it.
const std::vector<std::pair<const char*, GmailOperation>>& gmailTable() {
    static const std::vector<std::pair<const char*, GmailOperation>> table = {
        {"list_messages",
         [](const Json& a, GoogleService& s, auto&) {
             // Without a usable "limit", 12 is passed.
             std::vector<Json> found = s.listMessages(argText(a, "query"), integer(value(a, "limit")).value_or(12));
             if (found.empty()) return message("No matching emails found.");
             return followup("gmail", "emails", list(std::move(found)));
         }},
        {"read_message",
         [](const Json& a, GoogleService& s, auto&) {
             return followup("gmail", "email", s.readMessage(argText(a, "message_id")));
         }},
        {"read_thread",
         [](const Json& a, GoogleService& s, auto&) {
             return followup("gmail", "thread", list(s.readThread(argText(a, "thread_id"))));
         }},
        {"list_labels",
         [](const Json&, GoogleService& s, auto&) { return followup("gmail", "labels", list(s.listGmailLabels())); }},
        {"draft_email",
         [](const Json& a, GoogleService& s, auto&) {
             (void)s.createDraft(argText(a, "to"), argText(a, "subject"), argText(a, "body"), optionalText(a, "thread_id"));
             // No intent check is needed here, because a draft reaches nobody until it is sent.
             return message("Saved a Gmail draft for review.");
         }},
        {"send_email", [](const Json& a, GoogleService& s, const std::string& request) { return sendEmail(a, s, request); }},
        {"update_draft",
         [](const Json& a, GoogleService& s, auto&) {
             (void)s.updateDraft(argText(a, "draft_id"), argText(a, "to"), argText(a, "subject"), argText(a, "body"),
                                 optionalText(a, "thread_id"));
             return message("Updated the Gmail draft.");
         }},
        {"delete_draft",
         [](const Json& a, GoogleService& s, const std::string& request) {
             // Checked before the service is called, so a refused call leaves the draft as it was.
             if (!hasDeleteIntent(request))
                 return message("I did not delete the draft because deletion was not explicit.");
             s.deleteDraft(argText(a, "draft_id"));
             return message("Deleted the Gmail draft.");
         }},
        {"send_draft",
         [](const Json& a, GoogleService& s, const std::string& request) {
             // Unlike send_email, a refusal here has nothing to save, since the draft already
             // exists and stays untouched.
             if (!hasSendIntent(request)) return message("I did not send the draft because sending was not explicit.");
             (void)s.sendDraft(argText(a, "draft_id"));
             return message("Sent the Gmail draft.");
         }},
        {"mark_read", [](const Json& a, GoogleService& s, auto&) { return relabel(a, s, {}, {"UNREAD"}); }},
        {"mark_unread", [](const Json& a, GoogleService& s, auto&) { return relabel(a, s, {"UNREAD"}, {}); }},
        {"star", [](const Json& a, GoogleService& s, auto&) { return relabel(a, s, {"STARRED"}, {}); }},
        {"unstar", [](const Json& a, GoogleService& s, auto&) { return relabel(a, s, {}, {"STARRED"}); }},
        {"archive", [](const Json& a, GoogleService& s, auto&) { return relabel(a, s, {}, {"INBOX"}); }},
        {"trash_message",
         [](const Json& a, GoogleService& s, const std::string& request) {
             if (!hasDeleteIntent(request))
                 return message("I did not trash the email because deletion was not explicit.");
             (void)s.trashMessage(argText(a, "message_id"), false);
             // trashMessage serves both directions: its last argument is false here and true in
             // untrash_message, which needs no delete intent.
             return message("Moved the Gmail message to trash.");
         }},
        {"untrash_message",
         [](const Json& a, GoogleService& s, auto&) {
             (void)s.trashMessage(argText(a, "message_id"), true);
             return message("Restored the Gmail message.");
         }},
    };
    return table;
}

}  // namespace

// Runs one operation and returns its reply. A missing connection, a refusal and an empty search
// all come back as ordinary Json. Nothing is caught here, so exceptions from the resolver or the
// service reach the caller. `grants` may be null; upload alone looks at it.
Json executeGoogle(const ToolCall& call, GoogleService& service, const files::FolderGrants* grants,
                   const std::string& explicitUserRequest) {
    if (!service.isConnected()) return notConnected("Google Docs");
    const Json arguments = call.arguments();
    const std::string operation = argText(arguments, "operation");
    // Names are compared exactly, including letter case, and the first match returns at once.
    for (const auto& [name, run] : googleTable())
        if (operation == name) return run(arguments, service, grants, explicitUserRequest);
    // An empty operation ends here too, because no table entry has an empty name.
    throw ToolContractError("Unsupported Google operation: " + operation);
}

// Follows the same steps as executeGoogle: the connection is checked before the arguments are
// read, and an unknown operation throws. The send and delete checks depend on
// `explicitUserRequest`, so it must hold the user's words and not text taken from the call.
Json executeGmail(const ToolCall& call, GoogleService& service, const std::string& explicitUserRequest) {
    if (!service.isConnected()) return notConnected("Gmail");
    const Json arguments = call.arguments();
    const std::string operation = argText(arguments, "operation");
    for (const auto& [name, run] : gmailTable())
        if (operation == name) return run(arguments, service, explicitUserRequest);
    throw ToolContractError("Unsupported Gmail operation");
}

}  // namespace zorvy::GoogleTools
