/*
 * Runs Drive and Docs tool operations against a fake Google endpoint, comparing the answers and,
 * where it matters, the requests behind them. SetUp registers one document, "doc1", with its copy,
 * permissions and upload paths, and drive() runs an operation with the user's words. An operation
 * may name its target by id or by title; a title costs a search request first, so tests read the
 * first recorded request as the search and the last as the action. Uploads also depend on the
 * granted folders, which are checked before anything is sent.
 */
#include "GoogleToolsFixture.h"

#include "files/PathResolver.h"
#include "tools/ToolContractError.h"

#include <gtest/gtest.h>

namespace zorvy {
namespace {

using testing::kDocs;
using testing::kFiles;

// The indexes agree with the text: "Plan\n" is five characters long, so a run starting at 1 ends
// at 6. Keep them in step when changing the content. Parsing happens before the tests start, so
// malformed JSON here would stop the whole program.
const Json kDocument = Json::parse(R"({"title":"Plan","body":{"content":[
    {"endIndex":6,"paragraph":{"elements":[{"startIndex":1,"textRun":{"content":"Plan\n"}}]}}]}})");

class GoogleAction : public testing::GoogleToolsFixture {
protected:
    void SetUp() override {
        // One answer serves both uses of this path: a search reads "files", while creating a
        // folder reads "id" and "name". This is why the expected folder result below also contains
        // a "files" array.
        fake.answer(kFiles, Json{{"files", Json::array({Json{{"id", "doc1"}, {"name", "Plan"}}})},
                                 {"id", "folder1"},
                                 {"name", "Plans"}});
        fake.answer(kDocs, Json{{"documentId", "doc1"}});
        fake.answer(std::string(kDocs) + "/doc1", kDocument);
        fake.answer(std::string(kDocs) + "/doc1:batchUpdate", Json::object());
        fake.answer(std::string(kFiles) + "/doc1", Json{{"id", "doc1"}, {"name", "Plan"}});
        fake.answer(std::string(kFiles) + "/doc1/copy", Json{{"id", "doc2"}, {"name", "Plan copy"}});
        // Sharing and listing permissions use the same path, so this answer combines a single
        // permission with a "permissions" list.
        fake.answer(std::string(kFiles) + "/doc1/permissions",
                    Json{{"id", "p1"}, {"role", "reader"}, {"permissions", Json::array({Json{{"id", "p1"}}})}});
        // Removal gets status 204 with an empty body, so the code under test must accept success
        // without any JSON to parse.
        fake.answer(std::string(kFiles) + "/doc1/permissions/p1", 204, "");
        // The upload message takes its link from webViewLink.
        fake.answer("/upload/drive/v3/files", Json{{"id", "up1"}, {"webViewLink", "https://drive/up1"}});
    }
};

TEST_F(GoogleAction, EveryOperationAnswersItsResult) {
    // The answer for a new document has only its id, so the expected link is put together from the
    // endpoint's address and that id.
    const std::string link = fake.url() + "/document/d/doc1/edit";
    const Json permission{{"id", "p1"}, {"role", "reader"}, {"permissions", Json::array({Json{{"id", "p1"}}})}};
    // Each row pairs arguments with the complete answer. Reads return a followup tagged "google",
    // while changes return a message, sometimes with the affected object beside it. The table row
    // gives no size, so it relies on the defaults.
    const std::vector<std::tuple<Json, Json>> cases = {
        {Json{{"operation", "create_doc"}, {"title", "Plan"}, {"content", "Hi"}},
         Json{{"message", "Created Google Doc \u201CPlan\u201D: " + link}}},
        {Json{{"operation", "list_docs"}},
         Json{{"followup", {{"_kind", "google"}, {"documents", Json::array({Json{{"id", "doc1"}, {"name", "Plan"}}})}}}}},
        {Json{{"operation", "list_files"}},
         Json{{"followup", {{"_kind", "google"}, {"files", Json::array({Json{{"id", "doc1"}, {"name", "Plan"}}})}}}}},
        {Json{{"operation", "read_doc"}, {"document_id", "doc1"}},
         Json{{"followup",
               {{"_kind", "google"},
                {"document", {{"id", "doc1"}, {"title", "Plan"}, {"text", "Plan\n"}, {"raw", kDocument}}}}}}},
        {Json{{"operation", "append_doc"}, {"document_id", "doc1"}, {"content", "x"}},
         Json{{"message", "Appended the text to the Google Doc."}}},
        {Json{{"operation", "replace_text"}, {"document_id", "doc1"}, {"find", "a"}, {"replace", "b"}},
         Json{{"message", "Replaced the matching text in the Google Doc."}}},
        {Json{{"operation", "insert_text"}, {"document_id", "doc1"}, {"content", "x"}, {"location", "Start"}},
         Json{{"message", "Inserted the text in the Google Doc."}}},
        {Json{{"operation", "delete_text"}, {"document_id", "doc1"}, {"target", "a"}},
         Json{{"message", "Removed the matching text from the Google Doc."}}},
        {Json{{"operation", "insert_table"}, {"document_id", "doc1"}}, Json{{"message", "Inserted the table in the Google Doc."}}},
        {Json{{"operation", "create_folder"}, {"name", "Plans"}},
         Json{{"message", "Created Drive folder \u201CPlans\u201D."},
              {"folder", {{"files", Json::array({Json{{"id", "doc1"}, {"name", "Plan"}}})}, {"id", "folder1"}, {"name", "Plans"}}}}},
        {Json{{"operation", "move_doc"}, {"document_id", "doc1"}, {"folder_id", "f2"}},
         Json{{"message", "Moved the document into the Drive folder."}}},
        {Json{{"operation", "rename_doc"}, {"document_id", "doc1"}, {"new_name", "New"}},
         Json{{"message", "Renamed the Drive document."}}},
        {Json{{"operation", "delete_doc"}, {"document_id", "doc1"}}, Json{{"message", "Moved the Google Doc to trash."}}},
        {Json{{"operation", "file_info"}, {"file_id", "doc1"}},
         Json{{"followup", {{"_kind", "google"}, {"file", {{"id", "doc1"}, {"name", "Plan"}}}}}}},
        {Json{{"operation", "copy_file"}, {"file_id", "doc1"}},
         Json{{"message", "Created a Drive copy named \u201CPlan copy\u201D."}, {"file", {{"id", "doc2"}, {"name", "Plan copy"}}}}},
        {Json{{"operation", "restore_file"}, {"file_id", "doc1"}}, Json{{"message", "Restored the Drive file from trash."}}},
        {Json{{"operation", "share_file"}, {"file_id", "doc1"}, {"to", "ada@example.com"}},
         Json{{"message", "Shared the Drive file."}, {"permission", permission}}},
        {Json{{"operation", "list_permissions"}, {"file_id", "doc1"}},
         Json{{"followup", {{"_kind", "google"}, {"permissions", Json::array({Json{{"id", "p1"}}})}}}}},
        {Json{{"operation", "remove_permission"}, {"file_id", "doc1"}, {"permission_id", "p1"}},
         Json{{"message", "Removed that Drive sharing permission."}}},
        {Json{{"operation", "permanent_delete_file"}, {"file_id", "doc1"}},
         Json{{"message", "Permanently deleted the Drive file."}}},
    };
    // The sentence names deleting, removing and doing so permanently, which opens the three gates
    // at once. Without it the guarded rows would answer with refusals.
    for (const auto& [arguments, expected] : cases)
        EXPECT_EQ(drive(arguments, "permanently delete and remove it"), expected) << arguments.dump();

    // format_doc counts its ranges: one "range", none "ranges".
    EXPECT_EQ(drive(Json{{"operation", "format_doc"}, {"document_id", "doc1"}, {"target", "Plan"}, {"bold", true}}),
              (Json{{"message", "Formatted 1 matching text range in the Google Doc."}}));
    EXPECT_EQ(drive(Json{{"operation", "format_doc"}, {"document_id", "doc1"}, {"target", "zzz"}, {"bold", true}}),
              (Json{{"message", "Formatted 0 matching text ranges in the Google Doc."}}));

    // upload_file: the message names the uploaded file.
    testing::writeFile(work / "notes.txt", "hello");
    // The short name "upload" must work like "upload_file". The message shows the bare file name
    // although a full path was given.
    EXPECT_EQ(drive(Json{{"operation", "upload"}, {"path", (work / "notes.txt").string()}}),
              (Json{{"message", "Uploaded `notes.txt` to Google Drive: https://drive/up1"}}));
}

TEST_F(GoogleAction, RequestsCarryTheirArgumentsAndLimits) {
    drive(Json{{"operation", "list_docs"}, {"query", "Plan"}});
    // Document lists ask for 20 entries and file lists for 100; the next call checks the second
    // figure.
    EXPECT_EQ(queryItem(fake.requests().back(), "pageSize"), "20");
    drive(Json{{"operation", "list_files"}, {"folder_id", "f1"}});
    EXPECT_EQ(queryItem(fake.requests().back(), "pageSize"), "100");
    // The folder filter is joined to the one that leaves out trashed files, so giving a folder
    // must not bring trashed files back.
    EXPECT_EQ(queryItem(fake.requests().back(), "q"), "trashed=false and 'f1' in parents");

    fake.clear();
    // Rows that are not a number and columns that are missing both fall back to 2.
    drive(Json{{"operation", "insert_table"}, {"document_id", "doc1"}, {"rows", "x"}});
    EXPECT_EQ(fake.requests().back().json()["requests"][0]["insertTable"]["rows"], 2);
    EXPECT_EQ(fake.requests().back().json()["requests"][0]["insertTable"]["columns"], 2);

    fake.clear();
    // With both fields given, "email" wins over "to", so the file is shared with ada and not eve.
    // No role is given, which must result in "reader".
    drive(Json{{"operation", "share_file"}, {"file_id", "doc1"}, {"email", "ada@example.com"}, {"to", "eve@example.com"}});
    EXPECT_EQ(fake.requests().back().json(),
              (Json{{"type", "user"}, {"role", "reader"}, {"emailAddress", "ada@example.com"}}));

    fake.clear();
    drive(Json{{"operation", "rename_doc"}, {"document_id", "doc1"}, {"new_name", "New"}});
    EXPECT_EQ(fake.requests().back().json(), (Json{{"name", "New"}}));
    // A rename must not touch the parent folders, so the query carries no addParents value.
    EXPECT_EQ(queryItem(fake.requests().back(), "addParents"), "");
}

TEST_F(GoogleAction, MovingByFolderNameMakesANewFolderEachTime) {
    // Each move by folder name takes two requests, first creating the folder and then moving the
    // document. The second round must not search for or reuse the folder made in the first.
    for (int i = 0; i < 2; ++i) drive(Json{{"operation", "move"}, {"document_id", "doc1"}, {"folder", "Plans"}});
    const auto requests = fake.requests();
    // The count must hold before indexing: two rounds of two requests make 4, and round i uses
    // entries 2i and 2i + 1, so the second round reads entries 2 and 3.
    ASSERT_EQ(requests.size(), 4u);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(requests[2 * i].method, "POST");
        EXPECT_EQ(requests[2 * i].json(), (Json{{"name", "Plans"}, {"mimeType", GoogleService::folderMime}}));
        EXPECT_EQ(requests[2 * i + 1].method, "PATCH");
        // The new parent is the id from the creation answer, which is why the folder has to be
        // created before the move.
        EXPECT_EQ(queryItem(requests[2 * i + 1], "addParents"), "folder1");
    }
}

TEST_F(GoogleAction, GatesRefuseWithoutAnyRequest) {
    // The targets are given by title or name and not by id, so a gate placed after the lookup
    // would show up as a recorded search. Permanent deletion is the strictest gate: "delete this
    // file forever" and "is this permanent?" both fail to open it.
    const std::vector<std::tuple<Json, std::string, std::string>> cases = {
        {Json{{"operation", "delete_doc"}, {"title", "Plan"}}, "tidy up my drive",
         "I did not trash the document because deletion was not explicitly requested."},
        {Json{{"operation", "remove_permission"}, {"name", "Plan"}, {"permission_id", "p1"}}, "who can see Plan?",
         "I did not remove sharing because that change was not explicitly requested."},
        {Json{{"operation", "permanent_delete_file"}, {"name", "Plan"}}, "delete this file forever",
         "I did not permanently delete the file because permanent deletion was not explicit."},
        {Json{{"operation", "permanent_delete_file"}, {"name", "Plan"}}, "is this permanent?",
         "I did not permanently delete the file because permanent deletion was not explicit."},
    };
    for (const auto& [arguments, request, refusal] : cases) {
        // Clearing inside the loop ties a stray request to the user sentence that caused it.
        fake.clear();
        EXPECT_EQ(drive(arguments, request), (Json{{"message", refusal}})) << request;
        EXPECT_TRUE(fake.requests().empty()) << request;
    }
    // The words that open each gate; the name lookup then runs.
    EXPECT_EQ(drive(Json{{"operation", "remove_permission"}, {"name", "Plan"}, {"permission_id", "p1"}}, "UNSHARE Plan"),
              (Json{{"message", "Removed that Drive sharing permission."}}));
    // "permanently delete it" is accepted where the two sentences above were not.
    EXPECT_EQ(drive(Json{{"operation", "permanent_delete_file"}, {"name", "Plan"}}, "permanently delete it"),
              (Json{{"message", "Permanently deleted the Drive file."}}));
    // Permanent deletion sends a real DELETE to the file's own path.
    EXPECT_EQ(fake.requestsTo(std::string(kFiles) + "/doc1").back().method, "DELETE");
}

TEST_F(GoogleAction, NotConnectedComesFirstAndUnknownOperationsAreContractErrors) {
    auto none = disconnected();
    const Json notConnected{
        {"message", "Google Docs is not connected. Open Settings \u2192 Connected apps and connect Google."}};
    // An unknown operation still gets the connection message when nothing is connected, so that
    // check has to stay first.
    EXPECT_EQ(GoogleTools::executeGoogle(ToolCall("google_action", R"({"operation":"fly"})"), *none, &grants, ""),
              notConnected);
    EXPECT_EQ(drive(Json{{"operation", "list_docs"}}, "", none.get()), notConnected);
    // A JSON array parses but has no operation field. The operation then counts as empty, and the
    // error text ends after the colon.
    EXPECT_EQ(testing::errorMessage([&] { GoogleTools::executeGoogle(ToolCall("google_action", "[1]"), *google, &grants, ""); }),
              "Unsupported Google operation: ");
    // Operation names are matched with exact case, unlike the words of the user, so "Read_Doc" is
    // unknown.
    EXPECT_THROW(GoogleTools::executeGoogle(ToolCall("google_action", R"({"operation":"Read_Doc"})"), *google, &grants, ""),
                 ToolContractError);
    EXPECT_TRUE(fake.requests().empty());
}

TEST_F(GoogleAction, NamesPickTheExactTitleBeforeTheNewestPartialHit) {
    // The partial hit is placed first, so taking the first result would pick "v2". "PLAN" must win
    // as an exact match for "Plan" even though the case differs.
    fake.answer(kFiles, Json{{"files", Json::array({Json{{"id", "v2"}, {"name", "Business plan v2"}},
                                                    Json{{"id", "exact"}, {"name", "PLAN"}}})}});
    fake.answer(std::string(kFiles) + "/exact", Json::object());
    EXPECT_EQ(drive(Json{{"operation", "delete_doc"}, {"title", "Plan"}}, "delete Plan"),
              (Json{{"message", "Moved the Google Doc to trash."}}));
    EXPECT_EQ(fake.requests().back().path(), std::string(kFiles) + "/exact");
    // A document lookup asks for 5 candidates. The first recorded request is that search, as SetUp
    // sends none.
    EXPECT_EQ(queryItem(fake.requests().front(), "pageSize"), "5");

    // Without an exact name the newest hit is taken; for files ten are asked for.
    fake.clear();
    // The second hit has no name at all, so the comparison must cope with a missing field before
    // falling back to the first hit, "doc1".
    fake.answer(kFiles, Json{{"files", Json::array({Json{{"id", "doc1"}, {"name", "Plan B"}}, Json{{"id", "v2"}}})}});
    drive(Json{{"operation", "file_info"}, {"name", "Plan"}});
    EXPECT_EQ(fake.requests().back().path(), std::string(kFiles) + "/doc1");
    EXPECT_EQ(queryItem(fake.requests().front(), "pageSize"), "10");

    fake.answer(kFiles, Json{{"files", Json::array()}});
    // A search without hits is an error that repeats the title, while giving no title at all, as
    // in the next check, asks the user which document is meant.
    EXPECT_EQ(testing::errorMessage([&] { drive(Json{{"operation", "read_doc"}, {"title", "Plan"}}); }),
              "I could not find a Google Doc named \u201CPlan\u201D.");
    EXPECT_EQ(testing::errorMessage([&] { drive(Json{{"operation", "read_doc"}}); }), "Tell me which Google Doc to use.");
    // File operations accept "title" as well as "name" for the lookup.
    EXPECT_EQ(testing::errorMessage([&] { drive(Json{{"operation", "file_info"}, {"title", "Plan"}}); }),
              "I could not find a Drive file named \u201CPlan\u201D.");
    // An empty title and a blank name both count as not given, so the answer is the question and
    // not a failed search for a blank name.
    EXPECT_EQ(testing::errorMessage([&] { drive(Json{{"operation", "file_info"}, {"title", ""}, {"name", " "}}); }),
              "Tell me which Drive file to use.");
}

TEST_F(GoogleAction, UploadsSendTheResolvedFileAndStayInsideTheGrants) {
    // A relative path resolves against the granted folder; the resolved file's bytes go up.
    testing::writeFile(work / "report.txt", "quarterly numbers");
    // The string "yes" must count as true for as_doc.
    EXPECT_EQ(drive(Json{{"operation", "upload_file"}, {"path", "report.txt"}, {"as_doc", "yes"}}),
              (Json{{"message", "Uploaded `report.txt` to Google Drive: https://drive/up1"}}));
    // The body is copied before the fake is cleared. It holds both the file's bytes and the
    // metadata, and finding the Google document type in it shows that conversion was asked for.
    const std::string body = fake.requests().back().body;
    EXPECT_NE(body.find("quarterly numbers"), std::string::npos);
    EXPECT_NE(body.find(GoogleService::documentMime), std::string::npos);

    // The successful upload is dropped from the record here, so the last check of this test covers
    // just the four attempts that follow.
    fake.clear();
    const std::filesystem::path outside = temp.path() / "private";
    std::filesystem::create_directories(outside);
    testing::writeFile(outside / "secret.txt", "x");
    EXPECT_THROW(drive(Json{{"operation", "upload_file"}, {"path", (outside / "secret.txt").string()}}),
                 files::FileAccessNotGrantedError);
    // A link inside the grants that points outside is checked where it leads.
    std::filesystem::create_symlink(outside / "secret.txt", work / "link.txt");
    // The link's own path lies in the granted folder, so a check made before following the link
    // would let the outside file through.
    EXPECT_THROW(drive(Json{{"operation", "upload_file"}, {"path", "link.txt"}}), files::FileAccessNotGrantedError);
    EXPECT_EQ(testing::errorMessage([&] { drive(Json{{"operation", "upload_file"}}); }), "A file path is required");
    // The last argument runs the tool without grants. That gives a message telling the user what
    // to do, whereas a path outside existing grants throws.
    EXPECT_EQ(drive(Json{{"operation", "upload_file"}, {"path", "report.txt"}}, "", nullptr, false),
              (Json{{"message", "Allow the file's folder first, then try the upload again."}}));
    EXPECT_TRUE(fake.requests().empty());
}

}  // namespace
}  // namespace zorvy
