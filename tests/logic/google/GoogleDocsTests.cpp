/*
 * Checks how GoogleService creates, reads, edits and formats documents, mainly through the JSON of
 * its batchUpdate requests. Edits that depend on the content read the document first, work out
 * indexes from it, and then send a batch; inserting at the top needs no read. Tests therefore
 * register two answers, one for the document and one for its batch path. The recorded requests
 * must be cleared between edits, since the batch helper expects exactly one.
 */
#include "google/GoogleService.h"

#include "GoogleFake.h"

#include <gtest/gtest.h>

namespace zorvy {
namespace {

using testing::GoogleClientFixture;

// A paragraph with a single text run at the given index. It has no endIndex, so it suits the
// reading and formatting tests, not those that look for the end of the document.
Json paragraphRun(std::int64_t start, const std::string& content) {
    return Json{{"paragraph", {{"elements", Json::array({Json{{"startIndex", start}, {"textRun", {{"content", content}}}}})}}}};
}

class GoogleDocs : public GoogleClientFixture {
protected:
    void SetUp() override { google = connected(); }
    // The one batch request sent to document `id`.
    Json batch(const std::string& id = "doc") {
        // The id goes into the path unchanged, so a caller must pass it already encoded, as in
        // "new%2D1".
        const auto sent = fake.requestsTo("/v1/documents/" + id + ":batchUpdate");
        EXPECT_EQ(sent.size(), 1u);
        // Returning null JSON when nothing was sent lets the caller's comparison fail, instead of
        // calling back() on an empty vector. ASSERT_EQ can't be used here because the function
        // returns a value.
        return sent.empty() ? Json() : sent.back().json();
    }
    std::unique_ptr<GoogleService> google;
};

TEST_F(GoogleDocs, CreateSendsUntitledButReportsTheGivenName) {
    fake.answer("/v1/documents", Json{{"documentId", "new-1"}});
    // Only the request gets the placeholder title; the result keeps the empty name it was given.
    // With no text to insert, creation ends after one request.
    EXPECT_EQ(google->createDocument("", ""),
              (Json{{"id", "new-1"}, {"name", ""}, {"link", fake.url() + "/document/d/new-1/edit"}}));
    EXPECT_EQ(fake.requests().size(), 1u);
    EXPECT_EQ(fake.requests()[0].body, R"({"title":"Untitled"})");

    fake.clear();
    // The new id is escaped in the batch path, though the link above shows it with a plain hyphen.
    fake.answer("/v1/documents/new%2D1:batchUpdate", Json::object());
    google->createDocument("  ", "First line");
    // Blank is not empty: two spaces are sent as the title without the placeholder.
    EXPECT_EQ(fake.requests()[0].body, R"({"title":"  "})");
    EXPECT_EQ(batch("new%2D1"), Json::parse(R"({"requests":[{"insertText":{"location":{"index":1},"text":"First line"}}]})"));
}

TEST_F(GoogleDocs, ReadGivesTitleTextAndTheRawDocument) {
    const Json document{{"title", "Notes"}, {"body", {{"content", {paragraphRun(1, "Hi\n")}}}}};
    fake.answer("/v1/documents/doc", document);
    // The answer holds no documentId, so the id in the result comes from the argument.
    EXPECT_EQ(google->readDocument("doc"), (Json{{"id", "doc"}, {"title", "Notes"}, {"text", "Hi\n"}, {"raw", document}}));
}

TEST_F(GoogleDocs, AppendAndTablesGoBeforeTheFinalLineBreak) {
    fake.answer("/v1/documents/doc:batchUpdate", Json::object());
    // The insertion index is the end index minus one, but at least 1. An end of 40 gives 39, with
    // the string "99" ignored; an empty document has end 1 and stays at 1 rather than 0.
    const std::vector<std::pair<Json, std::int64_t>> cases = {
        {Json::parse(R"({"body":{"content":[{"endIndex":1},{"endIndex":2}]}})"), 1},
        {Json::object(), 1},
        {Json::parse(R"({"body":{"content":[{"endIndex":1},{"endIndex":40},{"endIndex":"99"}]}})"), 39},
    };
    for (const auto& [document, index] : cases) {
        fake.answer("/v1/documents/doc", document);
        fake.clear();
        google->appendDocument("doc", "more");
        EXPECT_EQ(batch()["requests"][0]["insertText"]["location"]["index"], index) << document.dump();
        fake.clear();
        // Row and column counts below 1 are raised to 1, so 0 and -2 still give a one-cell table.
        google->insertTable("doc", 0, -2);
        EXPECT_EQ(batch()["requests"][0], (Json{{"insertTable", {{"rows", 1}, {"columns", 1},
                                                                  {"location", {{"index", index}}}}}}));
    }
    fake.clear();
    google->insertText("doc", "top", true);
    EXPECT_EQ(fake.requests().size(), 1u);  // no read
    EXPECT_EQ(batch()["requests"][0]["insertText"]["location"]["index"], 1);
}

TEST_F(GoogleDocs, ReplaceAndDelete) {
    fake.answer("/v1/documents/doc:batchUpdate", Json{{"replies", {{{"replaceAllText", {{"occurrencesChanged", 2}}}}}}});
    google->replaceText("doc", "old", "new", true);
    EXPECT_EQ(batch(), Json::parse(R"({"requests":[{"replaceAllText":{"containsText":{"matchCase":true,"text":"old"},"replaceText":"new"}}]})"));
    fake.clear();
    // Deleting is a replacement with empty text, so it uses the same request as replaceText.
    google->deleteText("doc", "gone", false);
    EXPECT_EQ(batch()["requests"][0]["replaceAllText"]["replaceText"], "");
}

TEST_F(GoogleDocs, FormattingFindsEveryOccurrenceInUtf16Units) {
    fake.answer("/v1/documents/doc",
                Json{{"body", {{"content", {paragraphRun(1, "The cat and the cat"), paragraphRun(20, "cat"),
                                            paragraphRun(30, "😀 cat"), Json{{"table", Json::object()}}}}}}});
    fake.answer("/v1/documents/doc:batchUpdate", Json::object());
    // Each match position is added to the start of its run. In the first run, 4 and 16 become 5
    // and 17; in the last, the emoji and space put "cat" at 30 + 3 = 33. The result counts matches
    // over all runs, and the table block is skipped.
    EXPECT_EQ(google->formatText("doc", "cat", true, std::nullopt, std::nullopt, 14.0, std::nullopt), 4);
    const Json requests = batch()["requests"];
    std::vector<std::pair<std::int64_t, std::int64_t>> ranges;
    for (const auto& r : requests)
        ranges.emplace_back(r["updateTextStyle"]["range"]["startIndex"], r["updateTextStyle"]["range"]["endIndex"]);
    // The ranges 17 to 20 and 20 to 23 touch but are not merged, since each match gets its own
    // request.
    EXPECT_EQ(ranges, (std::vector<std::pair<std::int64_t, std::int64_t>>{{5, 8}, {17, 20}, {20, 23}, {33, 36}}));
    // The list names just the attributes that were passed, matching the keys in textStyle.
    EXPECT_EQ(requests[0]["updateTextStyle"]["fields"], "bold,fontSize");
    EXPECT_EQ(requests[0]["updateTextStyle"]["textStyle"],
              (Json{{"bold", true}, {"fontSize", {{"magnitude", 14.0}, {"unit", "PT"}}}}));
}

TEST_F(GoogleDocs, FormattingAttributesAndNothingToDo) {
    fake.answer("/v1/documents/doc", Json{{"body", {{"content", {paragraphRun(1, "red text")}}}}});
    fake.answer("/v1/documents/doc:batchUpdate", Json::object());
    // Only an unreadable colour: nothing to apply, no batch.
    EXPECT_EQ(google->formatText("doc", "red", std::nullopt, std::nullopt, std::nullopt, std::nullopt, "teal"), 0);
    EXPECT_TRUE(fake.requestsTo("/v1/documents/doc:batchUpdate").empty());
    // Target not present: no batch.
    EXPECT_EQ(google->formatText("doc", "blue", true, std::nullopt, std::nullopt, std::nullopt, std::nullopt), 0);
    EXPECT_TRUE(fake.requestsTo("/v1/documents/doc:batchUpdate").empty());

    // False is a value here, unlike nullopt: bold and underline are listed in fields so that they
    // get switched off.
    EXPECT_EQ(google->formatText("doc", "red", false, true, false, std::nullopt, "#00F"), 1);
    const Json update = batch()["requests"][0]["updateTextStyle"];
    EXPECT_EQ(update["fields"], "bold,italic,underline,foregroundColor");
    EXPECT_EQ(update["textStyle"]["bold"], false);
    EXPECT_EQ(update["textStyle"]["foregroundColor"],
              (Json{{"color", {{"rgbColor", {{"red", 0.0}, {"green", 0.0}, {"blue", 1.0}}}}}}));
}

}  // namespace
}  // namespace zorvy
