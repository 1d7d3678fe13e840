/*
 * Checks a gate that passes on the streamed text of a reply but keeps tool-call syntax back. The
 * table rows feed deltas in order to a fresh gate and compare each release, then the one from
 * finish, so held text must carry over between receive calls. The two static position finders are
 * tested on whole strings, and a last test compares the gate with a reference on random replies.
 */
#include "agent/ToolParsing.h"
#include "agent/ToolSafeStreamGate.h"
#include "ReferenceStreamGate.h"
#include "common/Text.h"

#include <gtest/gtest.h>

#include <random>

namespace zorvy {
namespace {

// Feeds `deltas` and returns what each receive released, then what finish returned.
std::vector<std::string> run(const std::vector<std::string>& deltas) {
    // A new gate for each call, because held text and the marker flag live in the gate and would
    // leak into the next row.
    ToolSafeStreamGate gate;
    std::vector<std::string> out;
    for (const auto& d : deltas) out.push_back(gate.receive(d));
    // The result has one element more than the deltas, so the last string of an expected row is
    // what finish gave.
    out.push_back(gate.finish(true));
    return out;
}

using Lines = std::vector<std::string>;

// Text is held only while it could still become tool syntax. "Hello wor" releases "Hello wo",
// since the r may begin the marker; "ld" rules that out and "rld" follows. The marker has sixteen
// characters, so its longest unfinished prefix is fifteen. Held JSON without tool syntax comes out
// at finish, while a recognised call is dropped together with everything after it.
TEST(ToolSafeStreamGateTest, ReleasesHoldsAndSwallowsByTheRules) {
    struct Case { const char* what; Lines deltas; Lines expected; };
    const std::vector<Case> cases = {
        {"plain text", {"Hello the", "m."}, {"Hello the", "m.", ""}},
        {"a trailing R may start the marker", {"Hello wor", "ld"}, {"Hello wo", "rld", ""}},
        {"partial marker, then the call", {"Let me check RER", "IZ_ODODI_TOOL", ": {\"name\":\"x\"", "} done"},
         {"Let me check ", "", "", "", ""}},
        {"partial marker in any case, then prose", {"I will reri", " time"}, {"I will ", "reri time", ""}},
        {"fifteen characters at most are held", {"xRERIZ_ODODI_TOO"}, {"x", "RERIZ_ODODI_TOO"}},
        {"brace is held until the end", {"Result: {", "\"a\": 1}", " ok"}, {"Result: ", "", "", "{\"a\": 1} ok"}},
        {"fence is held until the end", {"Code:\n```", "cpp\nint x;\n```"}, {"Code:\n", "", "```cpp\nint x;\n```"}},
        {"two backticks", {"a ``"}, {"a ", "``"}},
        {"one backtick", {"a `", "b` c"}, {"a ", "`b` c", ""}},
        {"family function name in a held tail", {"{\"name\":", "\"file_list", "\"", ", more"}, {"", "", "", "", ""}},
        {"prose after the call stays hidden", {"Sure. reriz_ododi_tool", " and then", " more prose"}, {"Sure. ", "", "", ""}},
        {"tag", {"before <tool_call> after", "x"}, {"before ", "", ""}},
        {"half a tag is plain text", {"before <tool", "_call> x"}, {"before <tool", "_call> x", ""}},
        {"capability with arguments", {"{\"capability\": \"send_text\", \"arguments\"", ":{}}"}, {"", "", ""}},
        {"incomplete UTF-8 is held", {"ab\xC3", "\xA9 c"}, {"ab", "\xC3\xA9 c", ""}},
        {"no tool syntax in JSON", {"x {\"name\": \"weather\"}"}, {"x ", "{\"name\": \"weather\"}"}},
    };
    for (const auto& c : cases) EXPECT_EQ(run(c.deltas), c.expected) << c.what;
}

// Once a tag is seen, later prose is hidden too, and neither another receive nor finish clears the
// flag.
TEST(ToolSafeStreamGateTest, FlagStaysOnceSyntaxWasSeen) {
    ToolSafeStreamGate gate;
    EXPECT_EQ(gate.receive("a <function_call"), "a ");
    EXPECT_TRUE(gate.foundToolMarker());
    EXPECT_EQ(gate.receive("plain prose"), "");
    EXPECT_EQ(gate.finish(false), "");
    EXPECT_TRUE(gate.foundToolMarker());
}

// The payload position counts the marker word itself, while the structure position skips it. In
// the first row the marker starts at 3 and fills sixteen characters, a space follows at 19, and
// the brace is at 20.
TEST(ToolSafeStreamGateTest, StartPositions) {
    using G = ToolSafeStreamGate;
    // An empty optional stands for "nothing found", which differs from position 0.
    const std::optional<std::size_t> none;
    struct Case {
        const char* text;
        std::optional<std::size_t> payload, structure;
    } cases[] = {
        {"ab reriz_ododi_tool {", 3, 20},
        {"ab ReRiZ_oDoDi_ToOl", 3, none},
        {"xreriz_ododi_tool {", 18, 18},  // no word boundary before the marker
        {"ab ``` {", 3, 3},
        {"ab {x ```", 3, 3},
        {"x < tool_call {", 2, 2},
        {"x <Function-Call> ``` ", 2, 2},
        {"x <toolcall", 2, 2},
        {"x <tool_calls {", 14, 14},  // no word boundary after the tag
        {"a ``", none, none},
        {"plain", none, none},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(G::privatePayloadStart(c.text), c.payload) << c.text;
        EXPECT_EQ(G::structuralCandidateStart(c.text), c.structure) << c.text;
    }
}

// Random replies built from pieces of tool syntax, split at random code points, give the
// same releases from the incremental gate as from the reference.
TEST(ToolSafeStreamGateTest, MatchesTheReferenceOnRandomReplies) {
    // Pieces are joined without separators, so neighbours can complete each other: "ReRiZ_oDo"
    // followed by "DI_TOOL" is a whole marker in mixed case.
    const std::vector<std::string> pieces = {
        "RERIZ_ODODI_TOOL", "reriz_ododi_tool", "ReRiZ_oDo", "DI_TOOL", ":", " ", "  ", "\n", "\t", "{", "}", "```", "`",
        "\"", "name", "\"name\"", "file_", "gmail_send", "\"file_x\"", "capability", "operation", "\"arguments\"",
        ",", "<", "tool", "_call", "function", "-", "call", "calls", "x", "hello ", "l", "L", "r", "R", "\xC3\xA9",
        "\xCC\x81", "\xC4\xB1", "\xE3\x80\x80", "_", "\xF0\x9F\x98\x80", "a:b", "\":", "\" : ",
    };
    // The fixed seed and plain modulo arithmetic repeat the same replies on each run, so a failure
    // can be reproduced.
    std::mt19937 rng(20261215);
    for (int round = 0; round < 4000; ++round) {
        std::string reply;
        int count = 1 + static_cast<int>(rng() % 40);
        for (int i = 0; i < count; ++i) reply += pieces[rng() % pieces.size()];
        std::u32string cps = text::toUtf32(reply);
        std::vector<std::string> deltas;
        // Each delta takes one to six code points. substr shortens the last one, and i may then
        // pass the end, which stops the loop.
        for (std::size_t i = 0; i < cps.size();) {
            std::size_t n = 1 + rng() % 6;
            deltas.push_back(text::fromUtf32(cps.substr(i, n)));
            i += n;
        }
        ToolSafeStreamGate gate;
        testing::ReferenceStreamGate reference;
        // ASSERT ends the test at the first difference, as the two states no longer match after it
        // and later mismatches would say little.
        for (std::size_t i = 0; i < deltas.size(); ++i)
            ASSERT_EQ(gate.receive(deltas[i]), reference.receive(deltas[i])) << "reply: " << reply << " delta " << i;
        ASSERT_EQ(gate.finish(true), reference.finish()) << "reply: " << reply;
    }
}

}  // namespace
}  // namespace zorvy
