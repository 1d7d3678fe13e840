/*
 * Checks the Gmail calls of GoogleService against the scripted server: which path, query, method
 * and body each call sends, and how the answers are turned into the fields callers get. Each test
 * scripts the paths it needs, calls the client and then reads the recorded requests. The client
 * starts with a token valid for an hour, so no refresh mixes into the counts. Ids appear
 * percent-encoded in the scripted paths, since the server matches raw paths.
 */
#include "google/GoogleCoding.h"
#include "google/GoogleService.h"

#include "GoogleFake.h"

#include <gtest/gtest.h>

namespace zorvy {
namespace {

using testing::GoogleClientFixture;
using Items = std::vector<std::pair<std::string, std::string>>;

constexpr const char* kMe = "/gmail/v1/users/me";


// Builds a message answer with two subject headers in different case. Tests expect the first value
// and not "later", which pins both the case-insensitive lookup and the rule that the first match
// wins.
Json metadata(const std::string& thread, const std::string& from, const std::string& subject) {
    return Json{{"threadId", thread},
                {"snippet", "snip " + subject},
                {"payload",
                 {{"headers",
                   {{{"name", "From"}, {"value", from}},
                    {{"name", "subject"}, {"value", subject}},
                    {{"name", "SUBJECT"}, {"value", "later"}}}}}}};
}

class GoogleGmail : public GoogleClientFixture {
protected:
    // Runs after the fixture's constructor, so the environment and server are ready when the token
    // is saved and the client built.
    void SetUp() override { google = connected(); }
    std::unique_ptr<GoogleService> google;
};

// The limit is held to 1..100: 0 and -5 become 1, 250 becomes 100, and 20 passes unchanged. An
// empty search text leaves `q` out entirely.
TEST_F(GoogleGmail, SearchClampsTheLimitAndSendsTheQueryOnlyWhenGiven) {
    fake.answer(std::string(kMe) + "/messages", Json::object());
    const std::vector<std::tuple<std::int64_t, std::string, Items>> cases = {
        {0, "", {{"maxResults", "1"}}},
        {-5, "", {{"maxResults", "1"}}},
        {250, "from:ada is:unread", {{"maxResults", "100"}, {"q", "from:ada is:unread"}}},
        {20, "a&b=c+d", {{"maxResults", "20"}, {"q", "a&b=c+d"}}},
    };
    for (const auto& [limit, query, items] : cases) {
        // Drops the requests of the previous row, so that the count below covers this row alone.
        fake.clear();
        EXPECT_TRUE(google->listMessages(query, limit).empty());
        const auto requests = fake.requests();
        ASSERT_EQ(requests.size(), 1u);  // no messages: no further request
        // For "a&b=c+d" this holds only if the client encodes the '&'; sent raw, it would split
        // the text into two items.
        EXPECT_EQ(requests[0].queryItems(), items);
    }
}

TEST_F(GoogleGmail, SearchReadsEachMessagesMetadataInOrderWithEncodedIds) {
    // The middle entry has no id and is skipped. Three entries thus give two summaries and three
    // requests: one for the list and one for each id.
    fake.answer(std::string(kMe) + "/messages",
                Json{{"messages", {{{"id", "18c-a_1"}}, {{"threadId", "no id"}}, {{"id", "b2"}}}}});
    // '-' and '_' are encoded too, so "18c-a_1" is asked for as "18c%2Da%5F1". A client that sent
    // the id raw would hit an unscripted path and get 404.
    fake.answer(std::string(kMe) + "/messages/18c%2Da%5F1", metadata("t1", "Ada <ada@example.com>", "Hello"));
    // A snippet that is not a string, and missing headers or thread id, must become empty strings,
    // not errors.
    fake.answer(std::string(kMe) + "/messages/b2", Json{{"snippet", 4}});
    const auto summaries = google->listMessages("", 10);
    ASSERT_EQ(summaries.size(), 2u);
    EXPECT_EQ(summaries[0], (Json{{"id", "18c-a_1"}, {"thread_id", "t1"}, {"from", "Ada <ada@example.com>"},
                                  {"subject", "Hello"}, {"date", ""}, {"snippet", "snip Hello"}}));
    EXPECT_EQ(summaries[1], (Json{{"id", "b2"}, {"thread_id", ""}, {"from", ""}, {"subject", ""}, {"date", ""},
                                  {"snippet", ""}}));
    const auto requests = fake.requests();
    ASSERT_EQ(requests.size(), 3u);
    // Compares the raw target, so the order of the parameters and the repeated metadataHeaders are
    // part of what is checked.
    EXPECT_EQ(requests[1].target, std::string(kMe) + "/messages/18c%2Da%5F1?format=metadata&metadataHeaders=From"
                                                     "&metadataHeaders=Subject&metadataHeaders=Date");
    // One failed metadata request fails the whole search.
    fake.answer(std::string(kMe) + "/messages/b2", 404, R"({"error":{"message":"Not Found"}})");
    EXPECT_EQ(testing::errorMessage([&] { google->listMessages("", 10); }), "Not Found");
}

TEST_F(GoogleGmail, ReadingMessagesAndThreads) {
    // This answer carries no "id" of its own. readMessage() fills in the id it was asked for,
    // while readThread() below leaves it empty.
    Json message = metadata("t9", "ada@example.com", "Hi");
    message["payload"]["mimeType"] = "multipart/alternative";
    // The 15 characters of the plain part decode to the 11 bytes "Hello there", so decoding must
    // cope without padding. With both parts present, the plain text is returned and not the HTML.
    message["payload"]["parts"] = Json::array(
        {Json{{"mimeType", "text/plain"}, {"body", {{"data", "SGVsbG8gdGhlcmU"}}}},  // no trailing "="
         Json{{"mimeType", "text/html"}, {"body", {{"data", GoogleCoding::base64URLEncode("<p>x</p>")}}}}});
    fake.answer(std::string(kMe) + "/messages/m%2D1", message);
    const Json read = google->readMessage("m-1");
    EXPECT_EQ(fake.requests().back().query(), "format=full");
    EXPECT_EQ(read, (Json{{"id", "m-1"}, {"thread_id", "t9"}, {"from", "ada@example.com"}, {"to", ""},
                          {"subject", "Hi"}, {"date", ""}, {"body", "Hello there"}}));

    // The second message claims another thread, yet the result must carry the thread id that was
    // asked for.
    Json other = message;
    other["id"] = "m2";
    other["threadId"] = "elsewhere";
    fake.answer(std::string(kMe) + "/threads/t%5F9", Json{{"messages", {message, other}}});
    const auto thread = google->readThread("t_9");
    ASSERT_EQ(thread.size(), 2u);
    EXPECT_EQ(thread[0]["id"], "");
    EXPECT_EQ(thread[1]["id"], "m2");
    EXPECT_EQ(thread[1]["thread_id"], "t_9");
    // An answer without "messages" counts as an empty thread.
    fake.answer(std::string(kMe) + "/threads/t", Json::object());
    EXPECT_TRUE(google->readThread("t").empty());

    // Cleared so that the last check proves that the empty ids were refused before anything was
    // sent.
    fake.clear();
    EXPECT_EQ(testing::errorMessage([&] { google->readMessage(""); }), "A Gmail message id is required.");
    EXPECT_EQ(testing::errorMessage([&] { google->readThread(""); }), "A Gmail thread id is required.");
    EXPECT_TRUE(fake.requests().empty());
}

TEST_F(GoogleGmail, LabelsAreReturnedAsGoogleSendsThem) {
    // The second label has no "type"; the result must neither add it nor drop the label.
    const Json labels = Json::parse(R"([{"id":"INBOX","name":"INBOX","type":"system"},{"id":"L1","name":"Work"}])");
    fake.answer(std::string(kMe) + "/labels", Json{{"labels", labels}});
    const auto listed = google->listGmailLabels();
    EXPECT_EQ(Json(listed), labels);
}

TEST_F(GoogleGmail, DraftsAndSendingCarryTheRawMessage) {
    // The expected raw text comes from the same encoder the client is compared with, so this test
    // covers where the message is placed, not how it is encoded.
    const std::string raw = GoogleCoding::encodedEmail("ada@example.com", "Plan", "Line 1\nLine 2");
    fake.answer(std::string(kMe) + "/drafts", Json{{"id", "d1"}});
    // An empty thread id counts as none: the body below has no threadId.
    EXPECT_EQ(google->createDraft("ada@example.com", "Plan", "Line 1\nLine 2", std::string()), (Json{{"id", "d1"}}));
    // Compared as text, which also pins the compact form of the JSON.
    EXPECT_EQ(fake.requests().back().body, R"({"message":{"raw":")" + raw + R"("}})");
    EXPECT_EQ(fake.requests().back().header("content-type"), "application/json");

    fake.answer(std::string(kMe) + "/drafts/d%2D1", Json{{"id", "d-1"}});
    google->updateDraft("d-1", "ada@example.com", "Plan", "Line 1\nLine 2", std::string("t1"));
    EXPECT_EQ(fake.requests().back().method, "PUT");
    // For a draft, the thread id sits beside `raw` inside "message". Sending directly, as below,
    // puts both at the top level.
    EXPECT_EQ(fake.requests().back().json(), (Json{{"message", {{"raw", raw}, {"threadId", "t1"}}}}));

    fake.answer(std::string(kMe) + "/messages/send", Json{{"id", "sent"}});
    google->sendEmail("ada@example.com", "Plan", "Line 1\nLine 2", std::string("t2"));
    EXPECT_EQ(fake.requests().back().json(), (Json{{"raw", raw}, {"threadId", "t2"}}));

    fake.answer(std::string(kMe) + "/drafts/send", Json{{"id", "sent"}});
    google->sendDraft("d-1");
    // Here the draft id travels in the JSON body, so it is not percent-encoded as it is in a path.
    EXPECT_EQ(fake.requests().back().body, R"({"id":"d-1"})");

    // Replaces the answer scripted for this path above. A 204 with no body must count as success.
    fake.answer(std::string(kMe) + "/drafts/d%2D1", 204, "");
    google->deleteDraft("d-1");
    EXPECT_EQ(fake.requests().back().method, "DELETE");
    EXPECT_EQ(fake.requests().back().body, "");
}

// A line break in the recipient or subject would end that header line and turn the rest into a
// header of its own, such as a Bcc. All three calls that build a message must refuse it; a lone
// carriage return counts as well.
TEST_F(GoogleGmail, LineBreaksInRecipientOrSubjectAreRefusedBeforeAnyRequest) {
    const std::string refused = "The email recipient and subject must each be a single line.";
    fake.clear();
    for (const auto& row : std::vector<std::pair<std::string, std::string>>{
             {"ada@example.com\r\nBcc: eve@example.com", "Hi"}, {"ada@example.com", "Hi\nBcc: eve@example.com"},
             {"ada@example.com", "Hi\r"}}) {
        const std::string& to = row.first;
        const std::string& subject = row.second;
        EXPECT_EQ(testing::errorMessage([&] { google->createDraft(to, subject, "b", std::nullopt); }), refused);
        EXPECT_EQ(testing::errorMessage([&] { google->updateDraft("d", to, subject, "b", std::nullopt); }), refused);
        EXPECT_EQ(testing::errorMessage([&] { google->sendEmail(to, subject, "b", std::nullopt); }), refused);
    }
    // Nothing was sent in nine refused calls: three rows times three methods.
    EXPECT_TRUE(fake.requests().empty());
}

TEST_F(GoogleGmail, LabelsAndTrash) {
    fake.answer(std::string(kMe) + "/messages/m1/modify", Json{{"id", "m1"}});
    google->modifyMessage("m1", {}, {"UNREAD"});
    // The empty list of labels to add is still sent as an empty array.
    EXPECT_EQ(fake.requests().back().body, R"({"addLabelIds":[],"removeLabelIds":["UNREAD"]})");
    fake.answer(std::string(kMe) + "/messages/m1/trash", Json{{"id", "m1"}});
    fake.answer(std::string(kMe) + "/messages/m1/untrash", Json{{"id", "m1"}});
    // The second argument turns trashing into its opposite: false goes to /trash and true to
    // /untrash. Both send an empty JSON object as their body.
    google->trashMessage("m1", false);
    EXPECT_EQ(fake.requests().back().body, "{}");
    google->trashMessage("m1", true);
    EXPECT_EQ(fake.requests().back().path(), std::string(kMe) + "/messages/m1/untrash");
    EXPECT_EQ(fake.requests().back().body, "{}");
}

}  // namespace
}  // namespace zorvy
