// Google Drive operations of GoogleService, over requestJSON and one multipart upload.
#include "common/FileRead.h"
#include "common/Uuid.h"
#include "google/GoogleCoding.h"
#include "google/GoogleService.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace zorvy {

namespace {

// Two minutes, because uploadFile sends the complete file content in one request.
constexpr auto kUploadTimeout = std::chrono::milliseconds(120000);
constexpr const char* kMissingFile = "The local file no longer exists.";

// A missing key or a value that is not an array gives an empty list, so callers cannot tell it
// from an answer without entries.
std::vector<Json> listed(const Json& answer, const char* key) {
    std::vector<Json> out;
    auto it = answer.find(key);
    if (it == answer.end() || !it->is_array()) return out;
    for (const auto& element : *it) out.push_back(element);
    return out;
}

// The whole content of a regular file (links followed). A missing path or anything else than
// a regular file (FIFO, device, folder) is "The local file no longer exists."; a read failure
// is a std::system_error.
std::string readRegularFile(const std::filesystem::path& path) {
    // O_NONBLOCK matters for a FIFO: without it, open would wait until some process opens the
    // writing end. It lets the call return so that the type check below can refuse it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        // ENOTDIR means that a parent in the path is not a folder, and ENXIO comes from special
        // files such as sockets. Both count as a missing file; other errors, such as denied
        // access, keep their system code.
        if (errno == ENOENT || errno == ENOTDIR || errno == ENXIO) throw GoogleIntegrationError(kMissingFile);
        throw std::system_error(errno, std::generic_category(), "Reading " + path.string());
    }
    // Closes the descriptor on every way out, including the throws below.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    // Checks the open descriptor and not the path, so the type belongs to the very file that is
    // read, even if the path is replaced meanwhile.
    if (::fstat(fd, &st) != 0) throw std::system_error(errno, std::generic_category(), "Reading " + path.string());
    if (!S_ISREG(st.st_mode)) throw GoogleIntegrationError(kMissingFile);
    std::string bytes;
    if (const int error = readToEnd(fd, bytes))
        throw std::system_error(error, std::generic_category(), "Reading " + path.string());
    return bytes;
}

}  // namespace

// Fetches one page, newest change first. The limit is held to 1 through 1000: 0 asks for 1 and
// 5000 for 1000. The field list omits the page token, so callers cannot continue beyond that page.
Json GoogleService::listDriveFiles(const std::string& query, std::int64_t limit) {
    return requestJSON("GET", endpoints_.apis + "/drive/v3/files" +
                                  GoogleCoding::query({{"q", query},
                                                       {"pageSize", std::to_string(std::clamp<std::int64_t>(limit, 1, 1000))},
                                                       {"orderBy", "modifiedTime desc"},
                                                       {"fields", "files(id,name,mimeType,modifiedTime,webViewLink,parents,size)"}}));
}

std::vector<Json> GoogleService::listDocuments(const std::string& query, std::int64_t limit) {
    std::string search = std::string("mimeType='") + documentMime + "' and trashed=false";
    // Quoting keeps an apostrophe from ending the search value early: "it's" is sent as 'it\'s'.
    if (!query.empty()) search += " and name contains '" + GoogleCoding::driveQuoted(query) + "'";
    return listed(listDriveFiles(search, limit), "files");
}

// Without a folder, or with an empty one, the search is not limited to a parent. Folder "F1" and
// query "tax" give: trashed=false and 'F1' in parents and name contains 'tax'. A folder matches
// its direct children, not deeper levels.
std::vector<Json> GoogleService::listDrive(const std::optional<std::string>& folderId, const std::string& query,
                                           std::int64_t limit) {
    std::string search = "trashed=false";
    if (folderId && !folderId->empty()) search += " and '" + GoogleCoding::driveQuoted(*folderId) + "' in parents";
    if (!query.empty()) search += " and name contains '" + GoogleCoding::driveQuoted(query) + "'";
    return listed(listDriveFiles(search, limit), "files");
}

// Reads the whole file into memory first, so a missing file fails before a token is requested. It
// then builds the multipart body and sends it without requestJSON, which is why the token, timeout
// and status are handled here.
Json GoogleService::uploadFile(const std::filesystem::path& file, bool asDocument) {
    const std::string bytes = readRegularFile(file);
    // The boundary must not occur in the file's bytes, or the receiver would end the part there; a
    // fresh UUID makes that practically impossible.
    const std::string boundary = "ZorvyBoundary" + makeUuid();
    Json metadata{{"name", file.filename().string()}};
    // Naming a target type different from the uploaded content asks Drive to convert it; without
    // this the file is stored as it is.
    if (asDocument) metadata["mimeType"] = documentMime;
    // The order is fixed by Drive's multipart upload: JSON metadata first, then the content. The
    // final boundary carries a trailing "--" to close the body.
    std::string body = "--" + boundary + "\r\nContent-Type: application/json; charset=UTF-8\r\n\r\n" +
                       JSONText::dump(metadata) + "\r\n--" + boundary +
                       "\r\nContent-Type: application/octet-stream\r\n\r\n";
    body += bytes;
    body += "\r\n--" + boundary + "--\r\n";

    const std::string access = accessToken();
    HttpRequest request;
    request.method = "POST";
    request.url = endpoints_.apis + "/upload/drive/v3/files?uploadType=multipart&fields=id,name,webViewLink";
    request.timeout = kUploadTimeout;
    request.headers = {{"Authorization", "Bearer " + access},
                       {"Content-Type", "multipart/related; boundary=" + boundary}};
    request.body = std::move(body);
    const HttpResponse response = sendChecked(std::move(request));
    if (response.status < 200 || response.status > 299)
        throw GoogleIntegrationError("Google Drive rejected the upload (" + std::to_string(response.status) + ").");
    // At this point Drive has accepted the file, so an unreadable answer yields an empty object
    // and not an error that would invite a second upload.
    auto parsed = JSONText::parse(response.body);
    return parsed && parsed->is_object() ? std::move(*parsed) : Json::object();
}

// In Drive a folder is a file with a special type and no content. An absent or empty parent is
// left out, and Drive then uses the root of My Drive.
Json GoogleService::createFolder(const std::string& name, const std::optional<std::string>& parentId) {
    Json body{{"name", name}, {"mimeType", folderMime}};
    if (parentId && !parentId->empty()) body["parents"] = Json::array({*parentId});
    return requestJSON("POST", endpoints_.apis + "/drive/v3/files?fields=id,name,webViewLink", body);
}

// PATCH changes just the properties present in the metadata. New parents go in the query because
// Drive does not accept them in the body of an update.
Json GoogleService::updateDriveFile(const std::string& id, const Json& metadata,
                                    const std::optional<std::string>& addParents) {
    std::vector<std::pair<std::string, std::string>> items{{"fields", "id,name,webViewLink,parents"}};
    if (addParents) items.emplace_back("addParents", *addParents);
    return requestJSON("PATCH", endpoints_.apis + "/drive/v3/files/" + percent(id) + GoogleCoding::query(items), metadata);
}

void GoogleService::trashDriveFile(const std::string& id) {
    (void)updateDriveFile(id, Json{{"trashed", true}}, std::nullopt);
}

void GoogleService::restoreDriveFile(const std::string& id) {
    (void)updateDriveFile(id, Json{{"trashed", false}}, std::nullopt);
}

// Drive returns only a few basic fields by default, so each one a caller needs must be named here.
Json GoogleService::driveFileMetadata(const std::string& id) {
    return requestJSON("GET", endpoints_.apis + "/drive/v3/files/" + percent(id) +
                                  "?fields=id,name,mimeType,modifiedTime,createdTime,webViewLink,parents,size,trashed,"
                                  "owners,capabilities");
}

// Empty names and parents are treated like absent ones and left out, which leaves both choices to
// Drive. With neither, the body is an empty JSON object.
Json GoogleService::copyDriveFile(const std::string& id, const std::optional<std::string>& name,
                                  const std::optional<std::string>& parentId) {
    Json body = Json::object();
    if (name && !name->empty()) body["name"] = *name;
    if (parentId && !parentId->empty()) body["parents"] = Json::array({*parentId});
    return requestJSON("POST",
                       endpoints_.apis + "/drive/v3/files/" + percent(id) + "/copy?fields=id,name,mimeType,webViewLink,parents",
                       body);
}

// Grants access to a single user account and has Google email that person. The role is passed on
// as given.
Json GoogleService::shareDriveFile(const std::string& id, const std::string& email, const std::string& role) {
    return requestJSON("POST",
                       endpoints_.apis + "/drive/v3/files/" + percent(id) +
                           "/permissions?sendNotificationEmail=true&fields=id,type,role,emailAddress",
                       Json{{"type", "user"}, {"role", role}, {"emailAddress", email}});
}

std::vector<Json> GoogleService::listDrivePermissions(const std::string& id) {
    return listed(requestJSON("GET", endpoints_.apis + "/drive/v3/files/" + percent(id) +
                                         "/permissions?fields=permissions(id,type,role,emailAddress,displayName)"),
                  "permissions");
}

// The permission id is the "id" of an entry from listDrivePermissions, not an email address.
void GoogleService::deleteDrivePermission(const std::string& fileId, const std::string& permissionId) {
    (void)requestJSON("DELETE",
                      endpoints_.apis + "/drive/v3/files/" + percent(fileId) + "/permissions/" + percent(permissionId));
}

// Bypasses the trash, so restoreDriveFile cannot bring the file back; trashDriveFile is the
// reversible way.
void GoogleService::permanentlyDeleteDriveFile(const std::string& id) {
    (void)requestJSON("DELETE", endpoints_.apis + "/drive/v3/files/" + percent(id));
}

}  // namespace zorvy
