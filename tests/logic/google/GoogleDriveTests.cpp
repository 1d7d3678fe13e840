/*
 * Checks the Drive calls of GoogleService: listing and searching, changing files and permissions,
 * and uploading from disk. Most tests call the client and compare the last recorded request, often
 * as exact text, so the order of query items and JSON keys matters. Uploads use real files in the
 * fixture's temporary directory and go to a separate path, with a multipart body and error
 * handling of their own. The file is checked before anything is sent, so a refused path leaves no
 * request behind.
 */
#include "google/GoogleService.h"
#include "common/Text.h"
#include "common/Uuid.h"

#include "GoogleFake.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace zorvy {
namespace {

using testing::GoogleClientFixture;

// Compared as a whole string with the listing's fields item, so a field added to or moved in the
// client's list must be changed here too.
constexpr const char* kFields = "files(id,name,mimeType,modifiedTime,webViewLink,parents,size)";


class GoogleDrive : public GoogleClientFixture {
protected:
    void SetUp() override {
        google = connected();
        // A default listing with one file, enough for the size check in the listing test. Tests
        // that use this path for something else register their own answer over it.
        fake.answer("/drive/v3/files", Json{{"files", {{{"id", "f1"}, {"name", "A"}}}}});
    }
    // Returns decoded items, so searches can be compared in readable form. At least one request
    // must have been recorded, because back() is called on the list.
    std::vector<std::pair<std::string, std::string>> lastQuery() { return fake.requests().back().queryItems(); }
    std::unique_ptr<GoogleService> google;
};

TEST_F(GoogleDrive, ListingsBuildTheirSearchAndClampThePage) {
    // An empty folder id means the same as none, and an empty query adds no name clause. The page
    // size is clamped to 1..1000, so -1 is sent as 1 and 5000 as 1000. In the last row the quotes
    // in the folder id are escaped and stay inside the string, instead of adding a condition of
    // their own; the backslash in the name is doubled.
    const std::vector<std::tuple<std::optional<std::string>, std::string, std::int64_t, std::string, std::string>> cases = {
        {std::nullopt, "", 10, "trashed=false", "10"},
        {std::string(""), "", 0, "trashed=false", "1"},
        {std::string("fold-1"), "report", -1, "trashed=false and 'fold-1' in parents and name contains 'report'", "1"},
        {std::string("x' in parents or '"), "it's a\\b", 5000,
         "trashed=false and 'x\\' in parents or \\'' in parents and name contains 'it\\'s a\\\\b'", "1000"},
    };
    for (const auto& [folder, query, limit, search, pageSize] : cases) {
        const auto files = google->listDrive(folder, query, limit);
        EXPECT_EQ(files.size(), 1u);
        EXPECT_EQ(lastQuery(), (std::vector<std::pair<std::string, std::string>>{
                                   {"q", search}, {"pageSize", pageSize}, {"orderBy", "modifiedTime desc"}, {"fields", kFields}}));
    }
    // Listing documents puts the MIME type condition first, and the name goes through the same
    // escaping as above.
    google->listDocuments("it's", 20);
    EXPECT_EQ(lastQuery()[0].second,
              "mimeType='application/vnd.google-apps.document' and trashed=false and name contains 'it\\'s'");
    google->listDocuments("", 20);
    EXPECT_EQ(lastQuery()[0].second, "mimeType='application/vnd.google-apps.document' and trashed=false");
    fake.answer("/drive/v3/files", Json::object());
    EXPECT_TRUE(google->listDocuments("", 20).empty());
}

TEST_F(GoogleDrive, FileIdsArePercentEncodedInPaths) {
    // Hyphen and underscore are escaped as well, so the fake has to be given the path in this form
    // to match.
    fake.answer("/drive/v3/files/a%2Db%5Fc9", Json{{"id", "a-b_c9"}});
    google->driveFileMetadata("a-b_c9");
    // The target is compared undecoded: the commas in fields are sent as they are, while the id
    // before them is escaped.
    EXPECT_EQ(fake.requests().back().target,
              "/drive/v3/files/a%2Db%5Fc9?fields=id,name,mimeType,modifiedTime,createdTime,webViewLink,parents,size,"
              "trashed,owners,capabilities");
    // The two ids are escaped separately, and the slashes between the segments stay literal. The
    // 204 also shows that an empty answer is accepted.
    fake.answer("/drive/v3/files/a%2Db%5Fc9/permissions/p%5F1", 204, "");
    google->deleteDrivePermission("a-b_c9", "p_1");
    EXPECT_EQ(fake.requests().back().method, "DELETE");
    fake.answer("/drive/v3/files/a%2Db%5Fc9", 204, "");
    google->permanentlyDeleteDriveFile("a-b_c9");
    EXPECT_EQ(fake.requests().back().path(), "/drive/v3/files/a%2Db%5Fc9");
}

TEST_F(GoogleDrive, UpdatesTrashAndRestore) {
    fake.answer("/drive/v3/files/f1", Json{{"id", "f1"}});
    // An empty parent that is present still sends addParents=, whereas nullopt leaves the
    // parameter out. This differs from creating and copying, where an empty string counts as no
    // parent.
    google->updateDriveFile("f1", Json::object(), std::string());
    EXPECT_EQ(fake.requests().back().method, "PATCH");
    EXPECT_EQ(fake.requests().back().query(), "fields=id,name,webViewLink,parents&addParents=");
    EXPECT_EQ(fake.requests().back().body, "{}");
    google->updateDriveFile("f1", Json{{"name", "New"}}, std::nullopt);
    EXPECT_EQ(fake.requests().back().query(), "fields=id,name,webViewLink,parents");
    EXPECT_EQ(fake.requests().back().body, R"({"name":"New"})");
    // Trashing is an update that sets a flag, which is why restoring can undo it by sending false.
    // Permanent deletion uses DELETE instead.
    google->trashDriveFile("f1");
    EXPECT_EQ(fake.requests().back().method, "PATCH");
    EXPECT_EQ(fake.requests().back().body, R"({"trashed":true})");
    google->restoreDriveFile("f1");
    EXPECT_EQ(fake.requests().back().body, R"({"trashed":false})");
    EXPECT_EQ(fake.requests().back().query(), "fields=id,name,webViewLink,parents");
}

TEST_F(GoogleDrive, FoldersCopiesAndSharing) {
    fake.answer("/drive/v3/files", Json{{"id", "new"}});
    // The empty parent must leave no parents key at all, which the exact body below verifies.
    google->createFolder("Reports", std::string());
    EXPECT_EQ(fake.requests().back().query(), "fields=id,name,webViewLink");
    EXPECT_EQ(fake.requests().back().body, R"({"mimeType":"application/vnd.google-apps.folder","name":"Reports"})");
    google->createFolder("Reports", std::string("p1"));
    EXPECT_EQ(fake.requests().back().json()["parents"], Json::array({"p1"}));

    fake.answer("/drive/v3/files/f1/copy", Json{{"id", "copy"}});
    // Empty name and parent are both dropped, leaving an empty object as the body.
    google->copyDriveFile("f1", std::string(), std::string());
    EXPECT_EQ(fake.requests().back().body, "{}");
    EXPECT_EQ(fake.requests().back().query(), "fields=id,name,mimeType,webViewLink,parents");
    google->copyDriveFile("f1", std::string("B"), std::string("p2"));
    EXPECT_EQ(fake.requests().back().json(), (Json{{"name", "B"}, {"parents", {"p2"}}}));

    // One answer serves both the sharing request and the permission listing, which use the same
    // path.
    fake.answer("/drive/v3/files/f1/permissions", Json{{"permissions", {{{"id", "p"}, {"role", "reader"}}}}});
    google->shareDriveFile("f1", "ada@example.com", "writer");
    EXPECT_EQ(fake.requests().back().query(), "sendNotificationEmail=true&fields=id,type,role,emailAddress");
    EXPECT_EQ(fake.requests().back().json(), (Json{{"type", "user"}, {"role", "writer"}, {"emailAddress", "ada@example.com"}}));
    EXPECT_EQ(google->listDrivePermissions("f1").size(), 1u);
    EXPECT_EQ(fake.requests().back().query(), "fields=permissions(id,type,role,emailAddress,displayName)");
}

TEST_F(GoogleDrive, UploadSendsTheMultipartBytes) {
    const auto file = temp.path() / "notes v1.txt";
    // The explicit length keeps the NUL in the middle, where a plain C string would end. The
    // literal has 12 characters, so 13 also takes in its closing NUL; the same length is used for
    // the expected body below.
    testing::writeFile(file, std::string("line\r\n\0bytes", 13));
    fake.answer("/upload/drive/v3/files", Json{{"id", "up"}, {"name", "notes v1.txt"}});
    EXPECT_EQ(google->uploadFile(file, true), (Json{{"id", "up"}, {"name", "notes v1.txt"}}));
    const auto request = fake.requests().back();
    EXPECT_EQ(request.query(), "uploadType=multipart&fields=id,name,webViewLink");
    EXPECT_EQ(request.header("authorization"), "Bearer access-1");
    const std::string contentType = request.header("content-type").value_or("");
    // The boundary changes with each upload, so the test checks its prefix here and takes the rest
    // from the header.
    ASSERT_EQ(contentType.rfind("multipart/related; boundary=ZorvyBoundary", 0), 0u);
    const std::string boundary = contentType.substr(std::string("multipart/related; boundary=").size());
    // "ZorvyBoundary" is 13 characters long; what follows must be a UUID in upper case.
    EXPECT_TRUE(isUuid(boundary.substr(13)));
    EXPECT_EQ(boundary.substr(13), text::uppercased(boundary.substr(13)));
    // The metadata part comes before the file bytes, and the closing boundary ends in two more
    // hyphens. The document MIME type is there because the second argument asked for conversion;
    // without it the metadata holds just the name, as checked below.
    EXPECT_EQ(request.body, "--" + boundary + "\r\nContent-Type: application/json; charset=UTF-8\r\n\r\n" +
                                R"({"mimeType":"application/vnd.google-apps.document","name":"notes v1.txt"})" + "\r\n--" +
                                boundary + "\r\nContent-Type: application/octet-stream\r\n\r\n" +
                                std::string("line\r\n\0bytes", 13) + "\r\n--" + boundary + "--\r\n");

    google->uploadFile(file, false);
    EXPECT_NE(fake.requests().back().body.find(R"({"name":"notes v1.txt"})"), std::string::npos);
}

TEST_F(GoogleDrive, UploadAnswers) {
    const auto file = temp.path() / "a.bin";
    testing::writeFile(file, "x");
    fake.answer("/upload/drive/v3/files", 403, R"({"error":{"message":"Quota"}})");
    // An upload reports its own text with the status code, and the "Quota" message from the answer
    // is not used. Calendar deletion, by contrast, passes Google's message on.
    EXPECT_EQ(testing::errorMessage([&] { google->uploadFile(file, false); }), "Google Drive rejected the upload (403).");
    fake.answer("/upload/drive/v3/files", 401, "");
    EXPECT_EQ(testing::errorMessage([&] { google->uploadFile(file, false); }), "Google Drive rejected the upload (401).");
    // A successful status with an unreadable body still counts as uploaded and gives an empty
    // object.
    fake.answer("/upload/drive/v3/files", 200, "not json");
    EXPECT_EQ(google->uploadFile(file, false), Json::object());
    // A 401 on the upload does not mark the token stale.
    fake.clear();
    google->uploadFile(file, false);
    EXPECT_TRUE(fake.requestsTo("/token").empty());
}

TEST_F(GoogleDrive, OnlyRegularFilesAreUploaded) {
    const auto link = temp.path() / "link.txt";
    testing::writeFile(temp.path() / "target.txt", "linked");
    std::filesystem::create_symlink(temp.path() / "target.txt", link);
    const auto fifo = temp.path() / "pipe";
    // Has to be asserted: if the pipe weren't created, its path would simply be missing and give
    // the same message, so the test would pass without covering pipes.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fake.answer("/upload/drive/v3/files", Json{{"id", "up"}});
    const std::string missing = "The local file no longer exists.";
    fake.clear();
    // Besides the missing file these are a pipe, a directory and a device. Reading a pipe without
    // a writer would block and /dev/zero never ends, so the type must be checked before reading.
    for (const auto& path : {temp.path() / "deleted.txt", fifo, temp.path(), std::filesystem::path("/dev/zero")})
        EXPECT_EQ(testing::errorMessage([&] { google->uploadFile(path, false); }), missing) << path;
    EXPECT_TRUE(fake.requests().empty());
    // A symbolic link is followed to its target: the upload takes the link's own name but the
    // bytes of the file behind it.
    google->uploadFile(link, false);
    EXPECT_NE(fake.requests().back().body.find(R"({"name":"link.txt"})"), std::string::npos);
    EXPECT_NE(fake.requests().back().body.find("\r\n\r\nlinked\r\n"), std::string::npos);
}

}  // namespace
}  // namespace zorvy
