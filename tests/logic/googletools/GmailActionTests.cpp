/*
 * Runs Gmail tool operations against a fake Google endpoint and checks both the answer returned
 * and the HTTP requests sent. SetUp registers canned answers by path, a test passes arguments and
 * the user's own words to gmail(), and then reads back what the fake recorded. Clearing the fake
 * drops the recorded requests but leaves the answers in place, so one test can run many operations
 * in a row. The user's words matter because sending and deleting depend on them, and a refused
 * operation must leave the record empty.
 */
#include "GoogleToolsFixture.h"

#include "common/UrlCoding.h"
#include "tools/ToolContractError.h"

#include <gtest/gtest.h>

#include <tuple>

namespace zorvy {
namespace {

using testing::kMe;

std::string me(const std::string& path) { return std::string(kMe) + path; }

// Answers are keyed by path without a method, so "/drafts/d1" serves both the PUT of an update and
// the DELETE. A test may register a path again to replace its answer.
class GmailAction : public testing::GoogleToolsFixture {
protected:
    void SetUp() override {
        // The list answer carries bare ids, so listing has to fetch each message separately; that
        // is why a list ends with a request to "/messages/m1".
        fake.answer(me("/messages"), Json{{"messages", Json::array({Json{{"id", "m1"}}})}});
        fake.answer(me("/messages/m1"), Json{{"threadId", "t1"}, {"snippet", "Hi"}});
        fake.answer(me("/threads/t1"), Json{{"messages", Json::array({Json{{"id", "m1"}}})}});
        fake.answer(me("/labels"), Json{{"labels", Json::array({Json{{"id", "INBOX"}}})}});
        // These write operations share one dummy answer, because their result is a fixed sentence
        // that takes nothing from it.
        for (const char* path : {"/drafts", "/drafts/d1", "/drafts/send", "/messages/send", "/messages/m1/modify",
                                 "/messages/m1/trash", "/messages/m1/untrash"})
            fake.answer(me(path), Json{{"id", "x"}});
    }
    // The decoded "raw" message of a request body, found under "message" or at the top.
    static std::string rawMessage(const testing::GoogleRequest& request) {
        // The parsed body must stay a named local: message is a reference into it. The contains
        // check comes first because a const lookup requires the key to exist. Undecodable text
        // becomes an empty string, so a comparison fails instead of an exception ending the test.
        const Json body = request.json();
        const Json& message = body.contains("message") ? body["message"] : body;
        return UrlCoding::base64URLDecode(message["raw"].get<std::string>()).value_or("");
    }
};

TEST_F(GmailAction, EveryOperationAnswersItsResult) {
    // The fake message has no headers, so from, subject and date are expected as empty strings
    // rather than left out. The list summary has a snippet but no recipient or body.
    const Json summary{{"id", "m1"}, {"thread_id", "t1"}, {"from", ""}, {"subject", ""}, {"date", ""}, {"snippet", "Hi"}};
    const Json full{{"id", "m1"}, {"thread_id", "t1"}, {"from", ""}, {"to", ""}, {"subject", ""}, {"date", ""}, {"body", ""}};
    // The message inside the fake thread has no threadId of its own, so the expected "t1" has to
    // come from the thread that was asked for.
    const Json inThread{{"id", "m1"}, {"thread_id", "t1"}, {"from", ""}, {"to", ""}, {"subject", ""}, {"date", ""}, {"body", ""}};
    // Each row holds the arguments, the full answer, and the method and path of the last request.
    // Some rows use "id" where other tests use "message_id"; untrash_message, for instance, must
    // work with either.
    const std::vector<std::tuple<Json, Json, std::string, std::string>> cases = {
        {Json{{"operation", "list_messages"}}, Json{{"followup", {{"_kind", "gmail"}, {"emails", Json::array({summary})}}}},
         "GET", "/messages/m1"},
        {Json{{"operation", "read_message"}, {"id", "m1"}}, Json{{"followup", {{"_kind", "gmail"}, {"email", full}}}}, "GET",
         "/messages/m1"},
        {Json{{"operation", "read_thread"}, {"thread_id", "t1"}},
         Json{{"followup", {{"_kind", "gmail"}, {"thread", Json::array({inThread})}}}}, "GET", "/threads/t1"},
        {Json{{"operation", "list_labels"}},
         Json{{"followup", {{"_kind", "gmail"}, {"labels", Json::array({Json{{"id", "INBOX"}}})}}}}, "GET", "/labels"},
        {Json{{"operation", "draft_email"}, {"to", "a@x.org"}, {"subject", "S"}, {"body", "B"}},
         Json{{"message", "Saved a Gmail draft for review."}}, "POST", "/drafts"},
        {Json{{"operation", "send_email"}, {"to", "a@x.org"}, {"subject", "S"}, {"body", "B"}},
         Json{{"message", "Sent the email through Gmail."}}, "POST", "/messages/send"},
        {Json{{"operation", "update_draft"}, {"id", "d1"}, {"to", "a@x.org"}},
         Json{{"message", "Updated the Gmail draft."}}, "PUT", "/drafts/d1"},
        {Json{{"operation", "delete_draft"}, {"draft_id", "d1"}}, Json{{"message", "Deleted the Gmail draft."}}, "DELETE",
         "/drafts/d1"},
        {Json{{"operation", "send_draft"}, {"draft_id", "d1"}}, Json{{"message", "Sent the Gmail draft."}}, "POST",
         "/drafts/send"},
        {Json{{"operation", "trash_message"}, {"id", "m1"}}, Json{{"message", "Moved the Gmail message to trash."}}, "POST",
         "/messages/m1/trash"},
        {Json{{"operation", "untrash_message"}, {"id", "m1"}}, Json{{"message", "Restored the Gmail message."}}, "POST",
         "/messages/m1/untrash"},
    };
    for (const auto& [arguments, expected, method, path] : cases) {
        fake.clear();
        // This sentence contains both a send and a delete instruction, so it opens both gates and
        // one loop can cover the guarded and unguarded operations alike.
        EXPECT_EQ(gmail(arguments, "send it, then delete the old one"), expected) << arguments.dump();
        // A fatal check is needed here, since back() on an empty list is undefined behaviour.
        ASSERT_FALSE(fake.requests().empty());
        EXPECT_EQ(fake.requests().back().method, method) << arguments.dump();
        EXPECT_EQ(fake.requests().back().path(), me(path)) << arguments.dump();
    }
    // The label operations: one modify request each, with its label sets.
    const std::vector<std::tuple<std::string, Json, Json>> labels = {
        {"mark_read", Json::array(), Json::array({"UNREAD"})}, {"mark_unread", Json::array({"UNREAD"}), Json::array()},
        {"star", Json::array({"STARRED"}), Json::array()},     {"unstar", Json::array(), Json::array({"STARRED"})},
        {"archive", Json::array(), Json::array({"INBOX"})}};
    // No user words are passed, so label changes must work without permission. Both lists are sent
    // even when one is empty: "star" gives addLabelIds ["STARRED"] and removeLabelIds [].
    for (const auto& [operation, add, remove] : labels) {
        fake.clear();
        EXPECT_EQ(gmail(Json{{"operation", operation}, {"message_id", "m1"}}), (Json{{"message", "Updated the Gmail message."}}));
        ASSERT_EQ(fake.requests().size(), 1u);
        EXPECT_EQ(fake.requests()[0].json(), (Json{{"addLabelIds", add}, {"removeLabelIds", remove}})) << operation;
    }
}

TEST_F(GmailAction, SendingNeedsTheUsersOwnWordElseADraftIsSaved) {
    // The blank lines around "Thanks" are there to show trimming: the sent body must be "Thanks"
    // alone, after the one empty line that separates headers from text.
    const Json mail{{"operation", "send_email"}, {"to", "supplier@x.org"}, {"subject", "Order"}, {"body", "\n\nThanks\n"}};
    EXPECT_EQ(gmail(mail, "write a reply to the supplier"),
              (Json{{"message", "The user did not explicitly authorize sending, so I saved a draft instead."}}));
    EXPECT_EQ(fake.requests().back().path(), me("/drafts"));
    // Comparing the whole decoded message pins the header order, the CRLF line ends and the
    // charset.
    EXPECT_EQ(rawMessage(fake.requests().back()),
              "To: supplier@x.org\r\nSubject: Order\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nThanks");
    // Permission may be worded in several ways, and "go ahead" counts although it names neither
    // sending nor email.
    for (const std::string request : {"reply to the supplier and send it", "go ahead", "email it to them"}) {
        fake.clear();
        EXPECT_EQ(gmail(mail, request), (Json{{"message", "Sent the email through Gmail."}})) << request;
        EXPECT_EQ(fake.requests().back().path(), me("/messages/send"));
    }
    fake.clear();
    // Here "email" is a noun and not an instruction, so the mention alone must not send; the mail
    // ends up in the drafts.
    gmail(mail, "an email to the supplier");
    EXPECT_EQ(fake.requests().back().path(), me("/drafts"));
}

TEST_F(GmailAction, GatesRefuseWithoutAnyRequest) {
    const std::vector<std::pair<Json, std::string>> cases = {
        {Json{{"operation", "send_draft"}, {"draft_id", "d1"}}, "I did not send the draft because sending was not explicit."},
        {Json{{"operation", "delete_draft"}, {"draft_id", "d1"}},
         "I did not delete the draft because deletion was not explicit."},
        {Json{{"operation", "trash_message"}, {"message_id", "m1"}},
         "I did not trash the email because deletion was not explicit."},
    };
    // The record is cleared once before the loop, so the check after it covers all three refusals
    // together.
    fake.clear();
    for (const auto& [arguments, refusal] : cases)
        EXPECT_EQ(gmail(arguments, "archive the old mail"), (Json{{"message", refusal}})) << arguments.dump();
    EXPECT_TRUE(fake.requests().empty());
    // Restoring needs no word.
    EXPECT_EQ(gmail(Json{{"operation", "untrash_message"}, {"message_id", "m1"}}, "hm"),
              (Json{{"message", "Restored the Gmail message."}}));
}

TEST_F(GmailAction, ListsDraftsThreadsAndHeaderInjection) {
    gmail(Json{{"operation", "list_messages"}, {"query", "from:ada"}});
    // Listing also fetches messages, so the last request overall is not the list request;
    // filtering by path finds it. Without a limit, 12 messages are asked for.
    EXPECT_EQ(queryItem(fake.requestsTo(me("/messages")).back(), "maxResults"), "12");
    EXPECT_EQ(queryItem(fake.requestsTo(me("/messages")).back(), "q"), "from:ada");
    // The limit arrives as a string and must still be read as a number.
    gmail(Json{{"operation", "list_messages"}, {"limit", "3"}});
    EXPECT_EQ(queryItem(fake.requestsTo(me("/messages")).back(), "maxResults"), "3");
    // An answer without "messages" means no hits and gives a plain sentence, whereas missing
    // "labels" below still gives a followup with an empty array.
    fake.answer(me("/messages"), Json::object());
    EXPECT_EQ(gmail(Json{{"operation", "list_messages"}}), (Json{{"message", "No matching emails found."}}));
    fake.answer(me("/labels"), Json::object());
    EXPECT_EQ(gmail(Json{{"operation", "list_labels"}}),
              (Json{{"followup", {{"_kind", "gmail"}, {"labels", Json::array()}}}}));

    // An empty thread id starts a new conversation; a given one is kept.
    fake.clear();
    // A blank thread id counts as empty, so no threadId key may appear in the request.
    gmail(Json{{"operation", "draft_email"}, {"to", "a@x.org"}, {"thread_id", " "}});
    EXPECT_FALSE(fake.requests().back().json()["message"].contains("threadId"));
    gmail(Json{{"operation", "draft_email"}, {"to", "a@x.org"}, {"thread_id", "t1"}});
    EXPECT_EQ(fake.requests().back().json()["message"]["threadId"], "t1");

    // A line break in the recipient or subject adds no header: refused before any request.
    fake.clear();
    const std::string refused = "The email recipient and subject must each be a single line.";
    // The draft id is there for update_draft, and "send it" opens the send gate so that send_email
    // is tested on its sending path too.
    for (const char* operation : {"draft_email", "send_email", "update_draft"})
        EXPECT_EQ(testing::errorMessage([&] {
                      gmail(Json{{"operation", operation}, {"draft_id", "d1"}, {"to", "a@x.org\r\nBcc: eve@x.org"},
                                 {"subject", "S"}},
                            "send it");
                  }),
                  refused)
            << operation;
    // A lone line feed must be refused as well as the CRLF pair above, and in the subject as well
    // as the recipient.
    EXPECT_EQ(testing::errorMessage([&] {
                  gmail(Json{{"operation", "send_email"}, {"to", "a@x.org"}, {"subject", "Hi\nBcc: eve@x.org"}}, "send");
              }),
              refused);
    EXPECT_TRUE(fake.requests().empty());
}

TEST_F(GmailAction, NotConnectedComesFirstAndUnknownOperationsAreContractErrors) {
    // The operation is unknown on purpose: getting the connection message instead of an error
    // proves that the connection is checked before the operation name.
    auto none = disconnected();
    EXPECT_EQ(GoogleTools::executeGmail(ToolCall("gmail_action", R"({"operation":"forward_email"})"), *none, "send"),
              (Json{{"message", "Gmail is not connected. Open Settings \u2192 Connected apps and connect Google."}}));
    EXPECT_EQ(testing::errorMessage(
                  [&] { GoogleTools::executeGmail(ToolCall("gmail_action", R"({"operation":"forward_email"})"), *google, ""); }),
              "Unsupported Gmail operation");
    // The tool is called directly here because the argument text is not JSON at all, which must
    // surface as a contract error.
    EXPECT_THROW(GoogleTools::executeGmail(ToolCall("gmail_action", "not json"), *google, ""), ToolContractError);
    EXPECT_TRUE(fake.requests().empty());
}

}  // namespace
}  // namespace zorvy
