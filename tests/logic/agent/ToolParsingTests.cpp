/*
 * Checks how tool calls are found, repaired and decoded from the text of a model reply, and how
 * text that merely resembles a call is recognised. Most inputs are tables of replies with the
 * expected call names, rewritten text or error. The parsing tests share a fixture whose router
 * hands decoded JSON to fake families, so a failure can be placed: one message belongs to the JSON
 * stage, the others to the router. Further tests call the text scans directly and compare the
 * ASCII path with the Unicode path on the same input.
 */
#include "agent/PrivateToolSyntax.h"
#include "tools/ToolContractError.h"
#include "agent/ToolParsing.h"
#include "FakeToolFamilies.h"

#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <unicode/uchar.h>

namespace zorvy {
namespace {

using testing::fakeFamilies;
namespace TP = ToolParsing;

// GoogleTest builds a new fixture object for each test, so no test sees a router that another one
// has used.
class ToolParsingTest : public ::testing::Test {
protected:
    ToolRouter router{fakeFamilies()};

    // Only ToolContractError is turned into text; an exception of another type leaves the helper
    // and fails the test. A reply that parses to zero calls also gives "(no error)".
    std::string errorOf(const std::string& reply) {
        try {
            TP::parseToolCalls(reply, router);
        } catch (const ToolContractError& e) {
            return e.message();
        }
        return "(no error)";
    }
    // The names the fake reminder family was called with, in order.
    std::vector<std::string> calledNames(const std::string& reply) {
        std::vector<std::string> out;
        // After routing, c.name is the family's action, the same for "x" and "a". The requested
        // name survives in the "called" argument, and c.name is only the fallback when that key is
        // absent.
        for (const auto& c : TP::parseToolCalls(reply, router)) out.push_back(c.arguments().value("called", c.name));
        return out;
    }
};

// The fake families accept the name "x", so this call passes both the JSON stage and the router.
const std::string kCall = R"({"name":"x","arguments":{}})";
// Shared by absent, unrepairable and too deeply nested JSON. Seeing it means the reply failed
// before the router judged its shape or name.
const char* const kInvalid = "The model produced invalid tool action JSON";

TEST_F(ToolParsingTest, FindsCallsBehindEveryMarkerForm) {
    struct Case { std::string reply; std::vector<std::string> names; };
    // The colon is optional, and whitespace including line breaks may stand around it. A variant
    // spelling counts only with a brace after it: "Reriz_Ododi_Tool: hello" is prose and yields no
    // call, whereas the all-capital form before the same word is an error in
    // RepairsMissingClosersOnlyAtTheEnd.
    const std::vector<Case> cases = {
        {"RERIZ_ODODI_TOOL: " + kCall + " and then some prose.", {"x"}},
        {"reriz_ododi_tool" + kCall, {"x"}},
        {"Reriz_Ododi_Tool : " + kCall, {"x"}},
        {"Sure.\nRERIZ_ODODI_TOOL:\n\n" + kCall, {"x"}},
        {"RERIZ_ODODI_TOOL:\t\r\n" + kCall, {"x"}},
        {"reriz_ododi_tool\n" + kCall, {"x"}},
        {"RERIZ_ODODI_TOOL:" + kCall + "RERIZ_ODODI_TOOL:" + R"({"name":"a","arguments":{"k":1}})", {"x", "a"}},
        {"Reriz_Ododi_Tool: hello", {}},
        {"no marker here {\"name\":\"x\",\"arguments\":{}}", {}},
        // The marker word must start at a word boundary.
        {"xreriz_ododi_tool" + kCall, {}},
        // A marker inside the strings of a call is part of that call.
        {R"(RERIZ_ODODI_TOOL: {"name":"x","arguments":{"t":"RERIZ_ODODI_TOOL: {broken"}})", {"x"}},
    };
    for (const auto& c : cases) EXPECT_EQ(calledNames(c.reply), c.names) << c.reply;
}

TEST_F(ToolParsingTest, RepairsTrailingCommasOutsideStringsOnly) {
    // Three commas are surplus here: after the 2, after the list and after the inner object. The
    // one in "a,}" is string data and must survive.
    auto calls = TP::parseToolCalls(R"(RERIZ_ODODI_TOOL: {"name":"x","arguments":{"k":"a,}","l":[1,2,],},})", router);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].arguments()["arguments"], Json::parse(R"({"k":"a,}","l":[1,2]})"));

    struct Case { std::string in, out; };
    // Only the comma goes; whitespace between it and the closer stays, as in the second row. An
    // escaped quote does not end a string, so the comma in the fourth row is still string data. In
    // the last row no closer follows, and the comma is left alone.
    for (const auto& c : std::vector<Case>{
             {R"({"a":1,})", R"({"a":1})"},
             {"[1,2 ,\n\t]", "[1,2 \n\t]"},
             {R"({"a":",}"})", R"({"a":",}"})"},
             {R"({"a":"\",}"})", R"({"a":"\",}"})"},
             {"[1,  ", "[1,  "},
         })
        EXPECT_EQ(TP::stripTrailingCommas(c.in), c.out) << c.in;
}

TEST_F(ToolParsingTest, RepairsMissingClosersOnlyAtTheEnd) {
    // Two objects are opened and one is closed, so a single } completes the text.
    auto calls = calledNames(R"(RERIZ_ODODI_TOOL: {"name":"a","arguments":{"k":1})");
    EXPECT_EQ(calls, std::vector<std::string>{"a"});
    // Whitespace after the last bracket does not block the repair.
    EXPECT_EQ(calledNames("RERIZ_ODODI_TOOL: {\"name\":\"a\",\"arguments\":{\"k\":[1]} \n "),
              std::vector<std::string>{"a"});

    // A repair needs text that ends in a closing bracket outside a string, with at most eight
    // closers missing. In the 1]} row as many brackets are closed as opened, so nothing is missing
    // and the wrong kind of bracket leaves the JSON invalid.
    for (const std::string reply : {
             std::string(R"(RERIZ_ODODI_TOOL: {"name":"a","arguments":{"k":"unfinished)"),  // inside a string
             std::string(R"(RERIZ_ODODI_TOOL: {"name":"a","arguments":{"k":1)"),            // ends with a value
             "RERIZ_ODODI_TOOL: " + std::string(9, '[') + "[]",                            // nine closers missing
             std::string(R"(RERIZ_ODODI_TOOL: {"name":"a","arguments":{"k":1]})"),         // mismatched closer
             std::string("RERIZ_ODODI_TOOL: hello"),
             std::string("RERIZ_ODODI_TOOL:"),
             std::string(R"(RERIZ_ODODI_TOOL: {"name" "a"})"),
         })
        EXPECT_EQ(errorOf(reply), kInvalid) << reply;

    // Eight missing closers are still repaired (and then judged by the router).
    EXPECT_EQ(errorOf("RERIZ_ODODI_TOOL: " + std::string(8, '[') + "[]"),
              "A tool request must contain only name and arguments");
}

TEST_F(ToolParsingTest, SpanEndIgnoresBracketKindsAndStrings) {
    // The result is the index just past the closing bracket. Only depth is counted, so { closed by
    // ] gives 2.
    EXPECT_EQ(TP::jsonSpanEnd("{]", 0), 2u);
    // The span starts at index 1. The } at 3 lies inside a string, the one at 5 closes the object,
    // and the result is 6.
    EXPECT_EQ(TP::jsonSpanEnd(R"(x{"}"}y)", 1), 6u);
    EXPECT_EQ(TP::jsonSpanEnd(R"({"\"}"})", 0), 7u);
    // There is no span when the bracket stays open, when the start is not on a bracket, or when
    // the start is at the end of the text.
    EXPECT_EQ(TP::jsonSpanEnd("{{}", 0), std::nullopt);
    EXPECT_EQ(TP::jsonSpanEnd("a{}", 0), std::nullopt);
    EXPECT_EQ(TP::jsonSpanEnd("{}", 2), std::nullopt);
}

TEST_F(ToolParsingTest, KeepsTheFirstFiveCallsAndReportsTheRest) {
    std::string reply;
    // The value i runs from 0 to 6, so the sixth call carries i = 5. Finding 5 in notRun[0] shows
    // that order is kept and the split falls after five calls.
    for (int i = 0; i < 7; ++i) reply += "RERIZ_ODODI_TOOL: {\"name\":\"x\",\"arguments\":{\"i\":" + std::to_string(i) + "}}\n";
    auto batch = TP::parseToolCallBatch(reply, router);
    ASSERT_EQ(batch.calls.size(), 5u);
    ASSERT_EQ(batch.notRun.size(), 2u);
    EXPECT_EQ(batch.notRun[0].arguments()["arguments"]["i"], 5);
    // This variant returns the first five without a trace of the others; a caller that must report
    // them needs the batch variant.
    EXPECT_EQ(TP::parseToolCalls(reply, router).size(), 5u);

    // Calls are numbered by their place in the reply, so notRun[0] is call 6. The arguments are
    // printed as the family returned them, which is why "called" appears.
    const std::string notice = TP::callsNotRunNotice(batch.notRun);
    EXPECT_THAT(notice, ::testing::StartsWith("Only the first 5 tool calls of your reply were run. These 2 calls were not run:"));
    EXPECT_THAT(notice, ::testing::HasSubstr("\n- call 6: `reminder_action` {\"arguments\":{\"i\":5},\"called\":\"x\"}"));
    EXPECT_THAT(notice, ::testing::HasSubstr("\n- call 7: `reminder_action`"));
    EXPECT_EQ(TP::callsNotRunNotice({}), "");
    EXPECT_THAT(TP::callsNotRunNotice({batch.notRun[0]}),
                ::testing::StartsWith("Only the first 5 tool calls of your reply were run. This call was not run:\n- call 6: "));

    // The eighth call is past the limit, yet it is still validated, and its refusal discards the
    // five good calls as well.
    std::string broken = reply + "RERIZ_ODODI_TOOL: {\"name\":\"x\"}";
    EXPECT_EQ(errorOf(broken), "A tool request must contain only name and arguments");
}

TEST_F(ToolParsingTest, RouterErrorsEndTheWholeParse) {
    // The array is valid JSON, so it gets past parsing and the router rejects its shape.
    EXPECT_EQ(errorOf("RERIZ_ODODI_TOOL: [1,2]"), "A tool request must contain only name and arguments");
    // The first call is valid on its own, but the exception from the second leaves no partial
    // result.
    EXPECT_EQ(errorOf("RERIZ_ODODI_TOOL: " + kCall + " RERIZ_ODODI_TOOL: {\"name\":\"weather_lookup\",\"arguments\":{}}"),
              "Unsupported native tool: weather_lookup");
}

TEST_F(ToolParsingTest, ParseToolCallNeedsTheMarkerFirst) {
    // Whitespace and line breaks may precede the marker; prose may not, and gives nullopt instead
    // of an error.
    EXPECT_EQ(TP::parseToolCall("  \nreriz_ododi_tool : " + kCall, router)->name, "reminder_action");
    EXPECT_EQ(TP::parseToolCall("Let me check. RERIZ_ODODI_TOOL: " + kCall, router), std::nullopt);
    EXPECT_EQ(TP::parseToolCall("RERIZ_ODODI_TOOL: {\"name\":\"x\",\"arguments\":{}", router)->name, "reminder_action");
    // A marker in first place commits the reply to being a call, so bad JSON after it throws.
    EXPECT_THROW(TP::parseToolCall("RERIZ_ODODI_TOOL: nope", router), ToolContractError);
}

TEST_F(ToolParsingTest, CanonicalisesOnlyMarkersDirectlyBeforeABrace) {
    struct Case { std::string in, out; };
    // The rewrite replaces the whitespace and the one optional colon between word and brace with
    // exactly ": ". A second colon or another word in between breaks the match, and the text comes
    // back as it was.
    for (const auto& c : std::vector<Case>{
             {"reriz_ododi_tool{", "RERIZ_ODODI_TOOL: {"},
             {"a Reriz_Ododi_Tool \t: \n {", "a RERIZ_ODODI_TOOL: {"},
             {"reriz_ododi_tool:: {", "reriz_ododi_tool:: {"},
             {"reriz_ododi_tool hello {", "reriz_ododi_tool hello {"},
             {"reriz_ododi_toolx{", "reriz_ododi_toolx{"},
             {"RERIZ_ODODI_TOOL: {", "RERIZ_ODODI_TOOL: {"},
         })
        EXPECT_EQ(TP::canonicalizedToolPrefixes(c.in), c.out) << c.in;
}

// ASCII replies are searched byte by byte, others with the Unicode pattern: both find the
// same markers, word boundaries included.
TEST_F(ToolParsingTest, AsciiAndUnicodeRepliesFindTheSameMarkers) {
    for (const std::string& in : std::vector<std::string>{
             "reriz_ododi_tool{", "xreriz_ododi_tool {", "1reriz_ododi_tool{", "_reriz_ododi_tool{",
             "-reriz_ododi_tool{", "(RERIZ_odOdi_TOOL :{", "reriz_ododi_toolreriz_ododi_tool{",
             "reriz_reriz_ododi_tool{", "reriz_ododi_reriz_ododi_tool {", "reriz_ododi_too{", "reriz_ododi_tool",
             "_", "rer_", "ododi_tool{", "a reriz_ododi_tool{1} b\nRERIZ_ODODI_TOOL:{2} reriz_ododi_tool x{3}",
             "reriz_ododi_tool:\t\r\n{", "reriz_ododi_tool{reriz_ododi_tool{"}) {
        const std::string ascii = TP::canonicalizedToolPrefixes(" " + in);
        const std::string unicode = TP::canonicalizedToolPrefixes("\u00e9 " + in);
        EXPECT_EQ("\u00e9" + ascii, unicode) << in;
    }
    // The loop shows only that both paths agree; this fixes what the result has to be.
    EXPECT_EQ(TP::canonicalizedToolPrefixes("a reriz_ododi_tool{1} reriz_ododi_tool x{3} xreriz_ododi_tool{"),
              "a RERIZ_ODODI_TOOL: {1} reriz_ododi_tool x{3} xreriz_ododi_tool{");
    // A letter of another script before the word is a word character: no boundary.
    EXPECT_EQ(TP::canonicalizedToolPrefixes("\u00e9reriz_ododi_tool{"), "\u00e9reriz_ododi_tool{");
}

// Replies the parser reads in place (no rewritten marker, valid UTF-8) and replies it has to
// rewrite give the same calls; the repairs see the same nesting, strings and trailing text.
TEST_F(ToolParsingTest, RepliesReadInPlaceAndRewrittenDecodeAlike) {
    // Two objects are left open here, so a value followed by }} is complete and one followed by }
    // is a single closer short.
    const std::string open = R"(RERIZ_ODODI_TOOL: {"name":"a","arguments":{"k":)";
    auto nested = [](std::size_t n) { return std::string(n, '[') + std::string(n, ']'); };
    struct Case {
        std::string reply;
        std::vector<std::string> names;  // empty with an error
        std::string error;
    };
    // In the depth rows the two opening objects count too: nested(126) reaches 2 + 126 = 128
    // levels and passes, nested(127) reaches 129 and fails, whether or not the last closer had to
    // be added.
    const std::vector<Case> cases = {
        // Canonical markers beside variants that are rewritten.
        {"RERIZ_ODODI_TOOL: " + kCall + " reriz_ododi_tool{\"name\":\"b\",\"arguments\":{}}", {"x", "b"}, ""},
        {"\u041f\u0440\u0438\u0432\u0435\u0442 RERIZ_ODODI_TOOL: " + kCall, {"x"}, ""},
        {"\u041f\u0440\u0438\u0432\u0435\u0442 reriz_ododi_tool : " + kCall, {"x"}, ""},
        {"\xff RERIZ_ODODI_TOOL: " + kCall + " \xfe", {"x"}, ""},
        // Strings with escaped quotes and brackets inside, complete and cut short.
        {open + R"("\"}{\\",)" + R"("l":"]["}})", {"a"}, ""},
        {open + R"("\"}{\\",)" + R"("l":"]["})", {"a"}, ""},
        {open + R"("\"}"})" + " tail", {}, kInvalid},
        // A missing closer is repaired before JSON whitespace; whitespace of other scripts and
        // letters are no JSON, so the repaired text still fails.
        {open + "1} \r\n\t", {"a"}, ""},
        {open + "1}\u00a0\u3000\n", {}, kInvalid},
        {open + "1} \u00e9", {}, kInvalid},
        {open + "1,}", {"a"}, ""},
        {open + "\"\u0441\u0430\u043b\u043e\u043c\"}", {"a"}, ""},
        // The deepest nesting allowed, through a complete span and through the repair.
        {open + nested(126) + "}}", {"a"}, ""},
        {open + nested(127) + "}}", {}, kInvalid},
        {open + nested(126) + "}", {"a"}, ""},
        {open + nested(127) + "}", {}, kInvalid},
        // Unterminated: inside a string, or never closed at all.
        {open + "\"open", {}, kInvalid},
        {open + "[1, {\"m\": 2", {}, kInvalid},
    };
    for (const auto& c : cases) {
        if (c.error.empty()) {
            // calledNames does not catch the parser's exception, so the test stops here first and
            // names the failing reply.
            ASSERT_EQ(errorOf(c.reply), "(no error)") << c.reply;
            EXPECT_EQ(calledNames(c.reply), c.names) << c.reply;
        } else {
            EXPECT_EQ(errorOf(c.reply), c.error) << c.reply;
        }
    }
    // Text of other scripts inside the arguments reaches the call unchanged.
    auto calls = TP::parseToolCalls("\u00e9 " + open + "\"\u0441\u0430\u043b\u043e\u043c \\\"}\"}}", router);
    ASSERT_EQ(calls.size(), 1u);
    // The JSON escape is decoded, leaving a plain quote and brace in the value; neither ended the
    // string or the call early.
    EXPECT_EQ(calls[0].arguments()["arguments"]["k"], "\u0441\u0430\u043b\u043e\u043c \"}");
    // The marker may follow whitespace of any script to come first.
    EXPECT_EQ(TP::parseToolCall("\u3000\u00a0\nRERIZ_ODODI_TOOL: " + kCall, router)->name,
              "reminder_action");
    // Invalid UTF-8 becomes U+FFFD even when the text holds no marker, as the last row shows.
    for (const auto& [in, out] : std::vector<std::pair<std::string, std::string>>{
             {"\u00e9 RERIZ_ODODI_TOOL: {", "\u00e9 RERIZ_ODODI_TOOL: {"},
             {"\u00e9 reriz_ododi_tool{", "\u00e9 RERIZ_ODODI_TOOL: {"},
             {"\xff RERIZ_ODODI_TOOL: {", "\uFFFD RERIZ_ODODI_TOOL: {"},
             {"\xff plain", "\uFFFD plain"},
         })
        EXPECT_EQ(TP::canonicalizedToolPrefixes(in), out) << in;
}

TEST_F(ToolParsingTest, HostileRepliesFailCleanly) {
    // This is far beyond the 128 levels accepted above and must come back as an ordinary contract
    // error, not exhaust the stack through recursion.
    const std::string deep = "RERIZ_ODODI_TOOL: {\"name\":\"x\",\"arguments\":{\"a\":" + std::string(100000, '[') +
                             std::string(100000, ']') + "}}";
    EXPECT_EQ(errorOf(deep), kInvalid);
    EXPECT_EQ(errorOf("RERIZ_ODODI_TOOL: " + std::string(100000, '{')), kInvalid);
    // The byte 0xff is replaced by U+FFFD, bytes EF BF BD, before the name is looked up, so the
    // router no longer sees a plain "x".
    EXPECT_EQ(errorOf("RERIZ_ODODI_TOOL: {\"name\":\"x\xff\",\"arguments\":{}}"), "Unsupported native tool: x\xEF\xBF\xBD");
    // An x and no brace follows the spaces, so the lower-case word is not a call and no error
    // arises.
    EXPECT_TRUE(TP::parseToolCalls("reriz_ododi_tool" + std::string(200000, ' ') + "x", router).empty());
}

TEST(PrivateToolSyntaxTest, RecognisesTheFourForms) {
    struct Case { std::string text; bool expected; };
    // The forms are the marker word, a call tag, a "name" with a known prefix, and an "operation"
    // or "capability" followed by "arguments". "file_" fails because nothing follows the prefix,
    // and an empty capability fails too. The JSON need not be complete.
    for (const auto& c : std::vector<Case>{
             {"see reriz_ododi_tool later", true},
             {"RERIZ_ODODI_TOOL:", true},
             {"reriz_ododi_tools", false},
             {"< tool_call>", true},
             {"<FunctionCall", true},
             {"<function-call x", true},
             {"<toolcalls", false},
             {R"({"name": "file_read")", true},
             {R"("NAME":"Connected_App_post")", true},
             {R"("name":"weather_now")", false},
             {R"("name":"file_")", false},
             {R"("operation" : "list", "arguments":)", true},
             {R"("capability":"x","arguments" :)", true},
             {R"("capability":"","arguments":)", false},
             {"plain words and {braces}", false},
         })
        EXPECT_EQ(TP::containsPrivateToolSyntax(c.text), c.expected) << c.text;
}

// ASCII texts are searched for the marker word in place, others with the Unicode pattern:
// both answer alike, word boundaries on either side included.
TEST(PrivateToolSyntaxTest, AsciiAndUnicodeTextsFindTheSameMarkerWord) {
    struct Case { std::string text; bool expected; };
    // No brace is needed after the word here, so the boundary behind it counts as well: a trailing
    // underscore or digit rules it out. A failed candidate does not end the search, as the rows
    // with two words show.
    for (const auto& c : std::vector<Case>{
             {"reriz_ododi_tool", true},
             {"RERIZ_odOdi_TOOL: {", true},
             {"(reriz_ododi_tool)", true},
             {"reriz_ododi_tools", false},
             {"reriz_ododi_tool_", false},
             {"reriz_ododi_tool1", false},
             {"xreriz_ododi_tool", false},
             {"_reriz_ododi_tool", false},
             {"reriz_ododi_too", false},
             {"reriz_reriz_ododi_tool", false},
             {"reriz_ododi_toolx reriz_ododi_tool.", true},
             {"xreriz_ododi_tool reriz_ododi_tool", true},
             {"a_b_c_d", false},
         }) {
        EXPECT_EQ(TP::containsPrivateToolSyntax(" " + c.text), c.expected) << c.text;
        EXPECT_EQ(TP::containsPrivateToolSyntax("\u00e9 " + c.text), c.expected) << c.text;
    }
    // A letter of another script is a word character: no boundary before or after it.
    EXPECT_FALSE(TP::containsPrivateToolSyntax("\u00e9reriz_ododi_tool"));
    EXPECT_FALSE(TP::containsPrivateToolSyntax("reriz_ododi_tool\u00e9"));
}

TEST(PrivateToolSyntaxTest, MightBeToolCallFollowsTheMarker) {
    struct Case { std::string text; bool expected; };
    // The answer is true while the text could still grow into a marker: blank text, or a beginning
    // such as "rEr" after whitespace. The last row is true because of the tag, so a different
    // start alone does not settle it.
    for (const auto& c : std::vector<Case>{
             {"", true},
             {" \t\n\r", true},
             {"r", true},
             {"  rEr", true},
             {"RERIZ_OD", true},
             {"reriz_ododi_tool", true},
             {"RERIZ_ODODI_TOOL: {", true},
             {"loc", false},
             {"Hello", false},
             {"Hello <tool_call>", true},
         })
        EXPECT_EQ(TP::mightBeToolCall(c.text), c.expected) << c.text;
}

// The hand-written scans skip exactly the whitespace the patterns' \s matches.
TEST(PrivateToolSyntaxTest, PatternSpaceIsTheRegexWhitespace) {
    text::Regex space(R"(\s)");
    // U+3000 is the highest code point that Unicode counts as white space, so stopping at 0x3100
    // covers them all.
    for (char32_t c = 0; c < 0x3100; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        EXPECT_EQ(space.fullMatch(text::fromUtf32(std::u32string(1, c))), PrivateToolSyntax::isPatternSpace(c))
            << std::hex << static_cast<unsigned>(c);
    }
}

}  // namespace
}  // namespace zorvy
