/*
 * Checks the pure helpers that translate between Google's formats and plain values: base64url,
 * mail bodies and headers, percent-encoding, colours, text positions and Drive search strings. No
 * client or fake server is involved; most tests run a table of inputs against exact results.
 * Malformed input is expected to give an empty value or nullopt, not an exception. The request
 * paths and index ranges expected by the service tests follow the same encoding and counting
 * rules.
 */
#include "google/GoogleCoding.h"

#include <gtest/gtest.h>

namespace zorvy {
namespace {

using namespace GoogleCoding;

// Builds a message part with its text under body.data. It relies on base64URLEncode, so a broken
// encoder would make the body tests fail too.
Json plain(const std::string& text, const std::string& mime = "text/plain") {
    return Json{{"mimeType", mime}, {"body", {{"data", base64URLEncode(text)}}}};
}
Json multipart(const std::string& mime, std::vector<Json> parts) {
    return Json{{"mimeType", mime}, {"parts", std::move(parts)}};
}

TEST(GoogleCoding, Base64URLDecoding) {
    // Padding may be missing, but when present it must be right: "SGk=" decodes and "SGk==" does
    // not. A lone "S" holds 6 bits, less than a byte. Both alphabets are accepted, so "-_-_" and
    // "+/+/" give the same three bytes. Failure is nullopt, which keeps it apart from the valid
    // empty result of "".
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"SGk", "Hi"},        {"SGk=", "Hi"},          {"", ""},          {"-_-_", std::string("\xfb\xff\xbf", 3)},
        {"SGk*", std::nullopt}, {"S", std::nullopt},   {"SG k", std::nullopt}, {"SGk==", std::nullopt},
        {"+/+/", std::string("\xfb\xff\xbf", 3)}};
    for (const auto& [text, bytes] : cases) EXPECT_EQ(base64URLDecode(text), bytes) << text;
    EXPECT_EQ(base64URLEncode("\xfb\xff"), "-_8");
}

TEST(GoogleCoding, GmailBodyTakesTheFirstNonEmptyPlainPartDepthFirst) {
    const auto alternative = multipart("multipart/alternative", {plain("plain text"), plain("<b>x</b>", "text/html")});
    // A part that decodes to nothing, has broken base64 or isn't valid UTF-8 counts as empty, and
    // the search moves on to the next sibling. HTML is never used as a substitute, and the MIME
    // type is compared with case, so "TEXT/PLAIN" is not found.
    const std::vector<std::pair<Json, std::string>> cases = {
        {plain("Hello \xF0\x9F\x98\x80"), "Hello \xF0\x9F\x98\x80"},
        {alternative, "plain text"},
        {multipart("multipart/alternative", {plain("<b>x</b>", "text/html")}), ""},
        {multipart("multipart/mixed", {alternative, plain("attachment")}), "plain text"},
        {multipart("multipart/mixed", {plain(""), plain("second")}), "second"},
        {multipart("multipart/mixed", {Json{{"mimeType", "text/plain"}, {"body", {{"data", "!!"}}}}, plain("next")}), "next"},
        {plain(std::string("\xff\xfe", 2)), ""},
        {Json{{"mimeType", "TEXT/PLAIN"}, {"body", {{"data", base64URLEncode("x")}}}}, ""},
        {Json::object(), ""},
        {Json("text"), ""},
    };
    for (const auto& [part, body] : cases) EXPECT_EQ(gmailBody(part), body) << part.dump();
    // A plain part that is empty is returned as it is, without looking at its children.
    Json emptyWithChildren = plain("");
    emptyWithChildren["parts"] = Json::array({plain("child")});
    EXPECT_EQ(gmailBody(multipart("multipart/mixed", {emptyWithChildren, plain("later")})), "later");
}

TEST(GoogleCoding, HeadersAreLowerCasedAndTheFirstWins) {
    const Json message{{"payload",
                        {{"headers",
                          {{{"name", "Subject"}, {"value", "first"}},
                           {{"name", "SUBJECT"}, {"value", "second"}},
                           {{"name", "From"}, {"value", 3}},
                           {{"name", "To"}, {"value", "ada@example.com"}}}}}}};
    // "SUBJECT" folds to the same key as "Subject" and is dropped as the later one. From is
    // missing because its value is a number, not a string.
    EXPECT_EQ(headers(message), (std::map<std::string, std::string>{{"subject", "first"}, {"to", "ada@example.com"}}));
    EXPECT_TRUE(headers(Json::object()).empty());
}

TEST(GoogleCoding, EncodedEmailIsTheMinimalMessageInBase64URL) {
    // The subject goes into the header as raw UTF-8. The ">>?" in the body helps provoke the
    // characters in which the standard and URL alphabets differ.
    const std::string raw = encodedEmail("ada@example.com", "Привет?", "Body>>?");
    EXPECT_EQ(raw.find_first_of("+/="), std::string::npos);
    EXPECT_EQ(base64URLDecode(raw),
              "To: ada@example.com\r\nSubject: Привет?\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nBody>>?");
    // "+" becomes "-" and the padding goes.
    EXPECT_EQ(encodedEmail("a@b.c", "Hi?", "\u00e9>>?"),
              "VG86IGFAYi5jDQpTdWJqZWN0OiBIaT8NCkNvbnRlbnQtVHlwZTogdGV4dC9wbGFpbjsgY2hhcnNldD11dGYtOA0KDQrDqT4-Pw");
}

// Stricter than usual URL encoding: "-" and "_" are escaped too, while non-ASCII letters and
// digits stay. An emoji is escaped byte by byte, and so is a byte that isn't valid UTF-8.
TEST(GoogleCoding, PercentKeepsOnlyLettersMarksAndDigits) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"abc123", "abc123"}, {"a-b_c", "a%2Db%5Fc"}, {"a b/c", "a%20b%2Fc"},
        {"é٣", "é٣"},         {"😀", "%F0%9F%98%80"},  {std::string("\xff"), "%FF"}};
    for (const auto& [in, out] : cases) EXPECT_EQ(percent(in), out) << in;
    // The form body comes out sorted by key, a_b before z. The query below keeps the order given
    // and leaves the apostrophe alone, but escapes &, = and +.
    EXPECT_EQ(formBody({{"z", "1"}, {"a_b", "x y"}}), "a%5Fb=x%20y&z=1");
    EXPECT_EQ(query({{"q", "a b&c=d+e'f"}, {"n", "1"}}), "?q=a%20b%26c%3Dd%2Be'f&n=1");
}

TEST(GoogleCoding, Colours) {
    const auto near = [](const std::optional<Json>& c, double r, double g, double b) {
        return c && std::abs((*c)["red"].get<double>() - r) < 1e-9 && std::abs((*c)["green"].get<double>() - g) < 1e-9 &&
               std::abs((*c)["blue"].get<double>() - b) < 1e-9;
    };
    // Names ignore case. Three digits are doubled, so F0A reads as FF00AA and A gives 170. Every
    // "#" is dropped wherever it stands, which turns "00#80#00" into 008000, with 0x80 as 128.
    EXPECT_TRUE(near(rgb("Orange"), 1, 165 / 255.0, 0));
    EXPECT_TRUE(near(rgb("#F0A"), 1, 0, 170 / 255.0));
    EXPECT_TRUE(near(rgb("00#80#00"), 0, 128 / 255.0, 0));
    EXPECT_TRUE(near(rgb("ff0000"), 1, 0, 0));
    EXPECT_TRUE(near(rgb("-00001"), 1, 1, 1));  // a signed reading: -1 has every bit set
    for (const std::string bad : {"", "#12345", "1234567", "GGGGGG", "teal", "+", "#ff00 0"}) EXPECT_FALSE(rgb(bad)) << bad;
}

TEST(GoogleCoding, OccurrencesInUtf16UnitsWithoutOverlap) {
    // Positions count UTF-16 units: the emoji takes two and the space one, so "cat" starts at 3.
    // After a match the search resumes behind it, giving 0 and 2 in "aaaa". An empty target finds
    // nothing.
    EXPECT_EQ(occurrences("The cat and the cat", "cat"), (std::vector<std::size_t>{4, 16}));
    EXPECT_EQ(occurrences("😀 cat", "cat"), (std::vector<std::size_t>{3}));
    EXPECT_EQ(occurrences("aaaa", "aa"), (std::vector<std::size_t>{0, 2}));
    EXPECT_EQ(occurrences("Cat", "cat"), (std::vector<std::size_t>{}));
    EXPECT_EQ(occurrences("cafe\xCC\x81!", "caf\xC3\xA9"), (std::vector<std::size_t>{0}));  // canonically equal
    EXPECT_EQ(occurrences("abc", ""), (std::vector<std::size_t>{}));
    EXPECT_EQ(utf16Length("a😀"), 3u);
}

TEST(GoogleCoding, DocumentTextAndEndIndex) {
    // Mixes good blocks with ill-typed ones. The end index given as the string "30" is ignored,
    // the later 7.0 does not replace 12, and a run whose content is a number adds no text.
    const Json document = Json::parse(R"({"body":{"content":[
        {"endIndex":1,"sectionBreak":{}},
        {"endIndex":12,"paragraph":{"elements":[{"textRun":{"content":"Hello "}},{"textRun":{"content":"world\n"}}]}},
        {"endIndex":7.0,"table":{}},
        {"endIndex":"30","paragraph":{"elements":[{"textRun":{"content":5}},{"inlineObject":1}]}}]}})");
    EXPECT_EQ(documentText(document), "Hello world\n");
    EXPECT_EQ(documentEndIndex(document), 12);
    // With no content the end is 1, the index at which text is inserted into an empty document.
    EXPECT_EQ(documentEndIndex(Json::object()), 1);
    EXPECT_EQ(documentText(Json{{"body", 3}}), "");
}

TEST(GoogleCoding, DriveValuesEscapeBackslashBeforeQuote) {
    // The order matters. Escaping the quote first would turn it's into it\'s, and doubling
    // backslashes afterwards would give it\\'s, where the quote ends the string again.
    EXPECT_EQ(driveQuoted("it's"), "it\\'s");
    EXPECT_EQ(driveQuoted("a\\' or name contains '"), "a\\\\\\' or name contains \\'");
}

}  // namespace
}  // namespace zorvy
