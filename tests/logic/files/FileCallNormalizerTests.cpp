/*
 * Checks how loosely worded file tool calls are folded into one `file_action` call, how JSON
 * values are read as integers, booleans or empty, and how the user's own words decide whether an
 * overwrite may go ahead. Most tests are tables of input and expected result; two small helpers
 * turn a call into its folded arguments or into the text of its refusal. One test goes through
 * `ToolRouter` instead, to show that the router passes file calls on to the normalizer.
 */
#include "files/FileCallNormalizer.h"

#include "tools/ToolContractError.h"
#include "agent/ToolRouter.h"

#include <gtest/gtest.h>

#include <memory>

namespace zorvy::files {
namespace {

using zorvy::Json;

// The name check is non-fatal, so a wrong name is reported and the arguments are still returned
// for the caller to compare. A refusal is not caught here and would end the calling test at that
// row.
Json folded(const std::string& name, const Json& arguments) {
    ToolCall call = FileTools::normalizeFileCall(name, arguments);
    EXPECT_EQ(call.name, "file_action");
    return call.arguments();
}

// Only a `ToolContractError` becomes text; an exception of another type escapes and fails the
// test.
std::string contractError(const std::string& name, const Json& arguments) {
    try {
        FileTools::normalizeFileCall(name, arguments);
    } catch (const ToolContractError& e) {
        return e.message();
    }
    // Reached when the call was accepted, so a missing refusal shows up as a readable mismatch.
    return "(no error)";
}

TEST(FileCallNormalizer, FoldsNamesOperationsAndKeys) {
    struct Case {
        const char* name;
        Json arguments;
        // The whole object is compared, so leftover keys count. With an empty `path`, `filename`
        // a.txt and `file` b.txt, `file` comes first in the alias order: its value moves to `path`
        // and its key goes, while `filename` stays. The alias also depends on the operation:
        // `name` becomes `path` for a write but is kept as `name` for a find.
        Json expected;
    } cases[] = {
        {"file_action", {{"operation", "cat"}, {"filename", "notes.txt"}}, {{"operation", "read"}, {"path", "notes.txt"}}},
        {"file_search_text", {{"text", "needle"}}, {{"operation", "search_text"}, {"query", "needle"}}},
        {"file_find", {{"name", "report"}}, {{"operation", "find"}, {"name", "report"}}},
        {"file_find", {{"query", "report"}}, {{"operation", "find"}, {"name", "report"}}},
        // The first non-empty alias in list order wins; later aliases stay.
        {"file_action",
         {{"operation", "write"}, {"path", ""}, {"filename", "a.txt"}, {"file", "b.txt"}},
         {{"operation", "write"}, {"path", "b.txt"}, {"filename", "a.txt"}}},
        {"file_action", {{"operation", "move"}, {"source", "a"}, {"to", "b"}},
         {{"operation", "move"}, {"path", "a"}, {"destination", "b"}}},
        // A nested object replaces top-level keys of the same name.
        {"file_action", {{"arguments", {{"operation", "list"}, {"path", "x"}}}, {"path", "y"}},
         {{"operation", "list"}, {"path", "x"}}},
        {"file_action", {{"arguments", "not an object"}, {"operation", "ls"}},
         {{"operation", "list"}, {"arguments", "not an object"}}},
        {"file_action", {{"operation", "read"}, {"action", "delete"}, {"path", "a"}},
         {{"operation", "read"}, {"action", "delete"}, {"path", "a"}}},
        {"file_action", {{"action", "Write!!"}, {"body", "hi"}, {"name", "n.txt"}},
         {{"operation", "write"}, {"content", "hi"}, {"path", "n.txt"}}},
        // A name that is not file_action and has no operation names the operation itself.
        {"oops", Json::object(), {{"operation", "undo"}}},
        {"file_Read-File", {{"src", "a"}}, {{"operation", "read"}, {"path", "a"}}},
        // A string of spaces is not empty, so the alias does not replace it.
        {"file_action", {{"operation", "read"}, {"path", " "}, {"file", "a"}},
         {{"operation", "read"}, {"path", " "}, {"file", "a"}}},
        {"file_action", {{"operation", "edit"}, {"old_text", "a"}, {"new_text", "b"}, {"start_line", 3}},
         {{"operation", "edit"}, {"old_text", "a"}, {"new_text", "b"}, {"start_line", 3}}},
    };
    for (const auto& c : cases) EXPECT_EQ(folded(c.name, c.arguments), c.expected) << c.arguments.dump();
}

TEST(FileCallNormalizer, RefusesMissingAndUnknownOperations) {
    // A blank operation counts as missing, unlike a blank path, which is kept as a value.
    EXPECT_EQ(contractError("file_action", {{"operation", "  "}}), "File action is missing an operation");
    EXPECT_EQ(contractError("file_action", Json::object()), "File action is missing an operation");
    EXPECT_EQ(contractError("file_action", {{"operation", nullptr}}), "File action is missing an operation");
    // The message lists the folded names in alphabetical order; accepted spellings such as `cat`
    // and `ls` are not in it.
    EXPECT_EQ(contractError("file_action", {{"operation", "zip"}}),
              "Unsupported file operation \"zip\". Use one of: append, backup_status, copy, delete, edit, find, list, "
              "mkdir, move, office_edit, office_export, read, redo, search_text, stat, undo, write.");
    // A number is quoted in the refusal just as its text form would be.
    EXPECT_EQ(contractError("file_action", {{"operation", 42}}), contractError("file_action", {{"operation", "42"}}));
}

TEST(FileCallNormalizer, TheRouterHandsFileCallsToIt) {
    ToolFamilies families;
    families.files = std::make_shared<FileToolNormalizer>();
    ToolRouter router(families);
    ToolCall call = router.validatedToolCall({{"name", "file_ls"}, {"arguments", {{"dir", "x"}}}});
    EXPECT_EQ(call.name, "file_action");
    // `dir` is left as it is for a list. The parentheses keep the macro from splitting its
    // arguments at the commas inside the braces.
    EXPECT_EQ(call.arguments(), (Json{{"operation", "list"}, {"dir", "x"}}));
}

TEST(FileValueCoercions, IntegersAndBooleans) {
    const Json absent;
    struct IntCase {
        Json value;
        // Text must be an integer as a whole, so "12.5" gives nothing, while the number 7.9 is cut
        // towards zero to 7 and -7.9 to -7. Values beyond 64 bits give nothing rather than a
        // clamped limit.
        std::optional<std::int64_t> expected;
    } integers[] = {
        {"12", 12},        {" 12", std::nullopt}, {"12.5", std::nullopt}, {7.9, 7},       {-7.9, -7},
        {"+5", 5},         {"-5", -5},            {"+-5", std::nullopt},  {"", std::nullopt}, {true, 1},
        {false, 0},        {"99999999999999999999", std::nullopt},        {1e300, std::nullopt},
        {Json::array(), std::nullopt},
    };
    for (const auto& c : integers) EXPECT_EQ(FileTools::integerValue(&c.value), c.expected) << c.value.dump();
    EXPECT_EQ(FileTools::integerValue(nullptr), std::nullopt);

    struct BoolCase {
        Json value;
        // Rows with a recognised value use the opposite fallback, so the result can't have come
        // from it. " yes" appears with both fallbacks to show that it is not recognised. 0.5 is
        // true, so numbers are not truncated first.
        bool fallback, expected;
    } booleans[] = {
        {"Yes", false, true}, {" yes", false, false}, {" yes", true, true}, {0, true, false}, {0.5, false, true},
        {"off", true, false}, {"ON", false, true},    {"maybe", true, true}, {false, true, false},
    };
    for (const auto& c : booleans)
        EXPECT_EQ(FileTools::booleanValue(&c.value, c.fallback), c.expected) << c.value.dump();
    EXPECT_TRUE(FileTools::booleanValue(nullptr, true));

    // A null pointer and a JSON null are separate cases, and both are empty; spaces and an
    // explicit 0 are values.
    const Json empty = "", spaces = "  ", zero = 0, null = nullptr;
    EXPECT_TRUE(FileTools::isEmptyValue(nullptr));
    EXPECT_TRUE(FileTools::isEmptyValue(&null));
    EXPECT_TRUE(FileTools::isEmptyValue(&empty));
    EXPECT_FALSE(FileTools::isEmptyValue(&spaces));
    EXPECT_FALSE(FileTools::isEmptyValue(&zero));
}

// Keeps the messages in the order given, oldest first; content may be any JSON, so a row can hold
// a message that isn't text.
Json chat(std::initializer_list<std::pair<const char*, Json>> messages) {
    Json out = Json::array();
    for (const auto& [role, content] : messages) out.push_back({{"role", role}, {"content", content}});
    return out;
}

TEST(FileRequestWording, RecentUserText) {
    const Json five = chat({{"user", "m1"}, {"assistant", "a1"}, {"user", "m2"}, {"user", "m3"}, {"assistant", "a2"},
                            {"user", "m4"}, {"system", "s"}, {"user", "m5"}, {"user", 7}});
    // The newest three user texts, newest first. The trailing 7 is not text and doesn't use up one
    // of the three places, so m5, m4 and m3 remain.
    EXPECT_EQ(FileTools::recentUserText(five), "m5\nm4\nm3");
    EXPECT_EQ(FileTools::recentUserText(Json("just this")), "just this");
    EXPECT_EQ(FileTools::recentUserText(Json(3)), "");
    EXPECT_EQ(FileTools::recentUserText(std::nullopt), "");
}

TEST(FileRequestWording, OverwriteAuthorisation) {
    const Json yes = {{"overwrite_existing", true}};
    struct Case {
        Json arguments;
        // No request, a blank one or a chat without user messages leaves the decision to the flag
        // alone. Once there is user text, it must ask for the overwrite too: "make a list" refuses
        // despite a true flag.
        std::optional<Json> request;
        // Within one message the later wording wins: "do not replace it. Actually, replace it"
        // allows, and the reverse order refuses. A false `overwrite_existing` is not overridden by
        // a true `overwrite`.
        bool expected;
    } cases[] = {
        {yes, Json("please overwrite the file"), true},
        {yes, Json("don't overwrite it"), false},
        {yes, Json("do not replace it. Actually, replace it"), true},
        {yes, Json("replace it. No wait, never ever replace it"), false},
        {yes, Json("save it without overwriting anything"), false},
        {yes, Json("make a list"), false},
        {{{"overwrite_existing", false}}, Json("overwrite it"), false},
        {yes, std::nullopt, true},
        {yes, Json(" \n "), true},
        {{{"overwrite_existing", false}, {"overwrite", true}}, Json("overwrite it"), false},
        {{{"replace_existing", "yes"}}, Json("REPLACE the old one"), true},
        {{{"overwrite", 1}}, Json("write over it"), true},
        // Messages come newest first: the newest message with overwrite or negation words
        // decides, however the older ones are worded.
        {yes, chat({{"user", "overwrite it"}, {"user", "do not overwrite anything"}, {"user", "thanks"}}), false},
        {yes, chat({{"user", "don't overwrite it"}, {"assistant", "ok"}, {"user", "actually, overwrite it"}}), true},
        {yes, chat({{"user", "hello"}, {"user", "there"}}), false},
        {yes, chat({{"assistant", "only the assistant spoke"}}), true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FileTools::overwriteIsAuthorized(c.arguments, c.request), c.expected)
            << c.arguments.dump() << " / " << (c.request ? c.request->dump() : "absent");
}

}  // namespace
}  // namespace zorvy::files
