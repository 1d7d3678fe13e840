/*
 * Pins down how a chat message is read from stored JSON and written back to it. Parsed objects go
 * through ChatMessage::fromStored, which either rejects them or fills in what is missing. The save
 * path runs from storedValue and chatMessagesJSON through JSONText::parseArray to
 * chatMessagesFromStored. The last test takes parsing followed by fromStored as the reference and
 * holds the direct reader, fromStoredText, to the same results. A fixed time is passed to the
 * readers as the fallback date, so dates can be compared exactly.
 */
#include "interface/ChatMessage.h"

#include "common/Uuid.h"

#include <gtest/gtest.h>

namespace zorvy {
namespace {

// Passed as the fallback date. It falls on a whole second, so the round-trip test adds its own
// fraction to see whether a finer time survives saving.
const Instant kNow = std::chrono::system_clock::from_time_t(1'800'000'000);
// The upper-case form, which is also what a stored lower-case id has to come back as.
const std::string kId = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F";

// An object is a message only if its role is one of the known words, in exact case, and it has a
// string under text or content. A usable text wins over content, while one of the wrong type is
// passed over: text 5 with content "b" gives "b". An empty string still counts as content.
TEST(ChatMessageStored, DecodesOnlyMessages) {
    struct Case {
        const char* name;
        Json stored;
        bool isMessage;
        // Compared only when a message comes back, so the empty string in the rejected rows checks
        // nothing.
        const char* text;
    };
    const Case cases[] = {
        {"no role", {{"content", "hi"}}, false, ""},
        {"other role", {{"role", "system"}, {"content", "hi"}}, false, ""},
        {"role in other case", {{"role", "User"}, {"content", "hi"}}, false, ""},
        {"role not a text", {{"role", 1}, {"content", "hi"}}, false, ""},
        {"no text or content", {{"role", "user"}}, false, ""},
        {"content not a text", {{"role", "user"}, {"content", 3}}, false, ""},
        {"content", {{"role", "assistant"}, {"content", "hello"}}, true, "hello"},
        {"empty content", {{"role", "user"}, {"content", ""}}, true, ""},
        {"text wins", {{"role", "user"}, {"text", "a"}, {"content", "b"}}, true, "a"},
        {"text not a text", {{"role", "user"}, {"text", 5}, {"content", "b"}}, true, "b"},
        {"not an object", Json::array({1}), false, ""},
    };
    for (const auto& c : cases) {
        const auto message = ChatMessage::fromStored(c.stored, kNow);
        EXPECT_EQ(message.has_value(), c.isMessage) << c.name;
        // The guard keeps a row that is wrongly rejected from dereferencing an empty optional, so
        // the remaining rows still run.
        if (message) EXPECT_EQ(message->text, c.text) << c.name;
    }
}

// Faults in the optional fields do not cost the message: each bad field falls back to its default
// and the rest is kept.
TEST(ChatMessageStored, FillsMissingOrMalformedFields) {
    // The two lists are malformed in different ways: one is a plain string, the other an array
    // with one wrong element. That single 2 discards the whole list, so "/a" is not kept on its
    // own.
    const Json bare = {{"role", "user"}, {"content", "x"}, {"id", "not-a-uuid"}, {"createdAt", "yesterday"},
                       {"imagePaths", "/tmp/a.png"}, {"filePaths", Json::array({"/a", 2})}};
    const auto first = ChatMessage::fromStored(bare, kNow);
    const auto second = ChatMessage::fromStored(bare, kNow);
    // Has to stop the test here, since the lines below dereference both results.
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(isUuid(first->id));
    // The same object read twice gives two ids, so a replacement id is made anew on each read and
    // cannot be used to recognise the message later.
    EXPECT_NE(first->id, second->id);
    EXPECT_EQ(first->createdAt, kNow);
    EXPECT_TRUE(first->imagePaths.empty());
    EXPECT_TRUE(first->filePaths.empty());
    EXPECT_TRUE(first->reasoning.empty());
    // A lower-case id is valid and is not replaced; it is brought to upper case, so the same id
    // compares equal however it was stored.
    const auto lower = ChatMessage::fromStored({{"role", "user"}, {"content", "x"}, {"id", "e621e1f8-c36c-495a-93fc-0c247a3e6e5f"}}, kNow);
    EXPECT_EQ(lower->id, kId);
}

// Takes one message through the whole save path and back. Reasoning is the one field that is meant
// to be lost.
TEST(ChatMessageStored, SaveAndReloadKeepEverythingButReasoning) {
    // The values are picked to be easy to damage: text outside ASCII, a time with 123456
    // microseconds, and an empty string among the file paths, which must come back as an element
    // and not be dropped.
    ChatMessage message{kId, ChatMessage::Role::assistant, "Done: “файл” saved", "thinking…",
                        std::chrono::time_point_cast<std::chrono::microseconds>(kNow + std::chrono::microseconds(123456)),
                        {"/home/a/1.png"}, {"/home/a/Documents/brief.docx", ""}};
    const Json stored = message.storedValue();
    // The count is exact, so a field added to the stored form has to be counted here too.
    EXPECT_EQ(stored.size(), 7u);
    // A message holds one date, and it is written under both names.
    EXPECT_EQ(stored.at("createdAt"), stored.at("updatedAt"));
    EXPECT_EQ(stored.at("role"), "assistant");
    // The text key is understood when reading but is not written; the body is saved under another
    // name.
    EXPECT_FALSE(stored.contains("text"));
    EXPECT_FALSE(stored.contains("reasoning"));

    const auto text = chatMessagesJSON({message, ChatMessage{makeUuid(), ChatMessage::Role::user, "hi", "", kNow, {}, {}}});
    // The fallback time is an hour off on purpose. If the saved date were lost, the message would
    // come back with this time and fail the comparison, instead of matching by chance.
    const auto reloaded = chatMessagesFromStored(JSONText::parseArray(text), kNow + std::chrono::hours(1));
    ASSERT_EQ(reloaded.size(), 2u);
    ChatMessage expected = message;
    expected.reasoning.clear();
    EXPECT_EQ(reloaded[0], expected);
    EXPECT_EQ(reloaded[1].text, "hi");
}

// An element that is no message is dropped without ending the load. Here the "tool" element in the
// middle goes, and "a" and "c" stay in their stored order.
TEST(ChatMessageStored, TheLoaderSkipsElementsThatAreNoMessages) {
    const auto messages = chatMessagesFromStored(
        {{{"role", "user"}, {"content", "a"}}, {{"role", "tool"}, {"content", "b"}}, {{"role", "assistant"}, {"text", "c"}}},
        kNow);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].text, "a");
    EXPECT_EQ(messages[1].text, "c");
}

// Reading a stored object's text directly gives what parsing it and reading the parsed
// object gives, for every shape a stored text may have.
TEST(ChatMessageStored, ReadingTheTextIsReadingTheParsedObject) {
    // The rows carry no expected result, because the loop works it out with the parser; a new
    // shape needs only its text. They cover repeated names, nested objects that reuse the
    // message's own names, text after the end, broken syntax and ill-formed UTF-8. In the plain
    // literals no hex digit may directly follow a \x escape, since C++ would read it as part of
    // that escape.
    const char* const texts[] = {
        R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","role":"user","content":"hi","createdAt":"2026-03-01T10:00:00.123Z","updatedAt":"2026-03-01T10:00:00.123Z","imagePaths":["/a.png"],"filePaths":[]})",
        R"({"role":"assistant","text":"a","content":"b"})",
        R"({"role":"user","text":5,"content":"b"})",
        R"({"role":"user","text":null})",
        R"({"role":"user","content":"first","content":"second"})",
        R"({"role":"user","content":"x","role":7})",
        R"({"role":"user","role":"assistant","content":"x"})",
        R"({"role":"User","content":"x"})",
        R"({"role":"system","content":"x"})",
        R"({"content":"no role"})",
        R"({"meta":{"role":"user","content":"inner","id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F"},"role":"assistant","content":"outer"})",
        R"({"role":"user","content":"x","id":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f"})",
        R"({"role":"user","content":"x","id":{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F"}})",
        R"({"role":"user","content":"x","createdAt":"yesterday"})",
        R"({"role":"user","content":"x","createdAt":12})",
        R"({"role":"user","content":"x","imagePaths":"/a.png","filePaths":["/a",2]})",
        R"({"role":"user","content":"x","imagePaths":["/a",["/b"]],"filePaths":["/a",{"p":"/b"}]})",
        R"({"role":"user","content":"x","imagePaths":{"list":["/a"]},"filePaths":[["/a"]]})",
        R"({"role":"user","content":"x","imagePaths":["/a"],"imagePaths":["/b","/c"]})",
        R"({"role":"user","content":"x","filePaths":["/a"],"filePaths":null})",
        R"({"role":"user","content":"x","extra":[1,2.5e3,true,false,null,{"a":[{}]}]})",
        R"({"role":"user","content":"caf\u00e9 \ud83d\ude00 \"q\" \\ \/ \n\t"})",
        "  {\"role\":\"user\",\"content\":\"spaced\"}\n",
        "{\"role\":\"user\",\"content\":\"\xd0\xb0\xd0\xb1\"}",
        "{}",
        "[]",
        R"([{"role":"user","content":"x"}])",
        R"("text")",
        "12",
        "null",
        "",
        R"({"role":"user","content":"x"} trailing)",
        R"({"role":"user","content":"x"}{})",
        R"({"role":"user","content":"x")",
        R"({"role":"user","content":"x",})",
        R"({"role":"user",,"content":"x"})",
        R"({role:"user","content":"x"})",
        "{\"role\":\"user\",\"content\":\"bad \xff byte\"}",
        "{\"role\":\"user\",\"content\":\"raw \x01 control\"}",
        R"({"role":"user","content":"bad \x escape"})",
        R"({"role":"user","content":"lone \ud83d surrogate"})",
        R"({"role":"user","content":"x"} // comment)",
        R"({"role":"user","content":"x","imagePaths":[true,"/a"],"filePaths":[null]})",
        R"({"role":"user","content":"x","imagePaths":["/a",]})",
        R"({"role":"user","content":"x","flag":nullx})",
        R"({"role":"user","content":"x","flag":truefalse})",
        R"({"role":"user","con\u0074ent":"escaped name"})",
        R"({"":"","role":"user","content":"\b\f\r\/"})",
        "{\"role\":\"user\",\"content\":\"del \x7f and \xf0\x9f\x98\x80 and \xe2\x82\xac\"}",
        "{\"role\":\"user\",\"content\":\"overlong \xc0\x80\"}",
        "{\"role\":\"user\",\"content\":\"overlong \xe0\x80\x80\"}",
        "{\"role\":\"user\",\"content\":\"surrogate \xed\xa0\x80\"}",
        "{\"role\":\"user\",\"content\":\"too high \xf4\x90\x80\x80\"}",
        "{\"role\":\"user\",\"content\":\"cut \xe2\x82\"}",
        "{\"role\":\"user\",\"content\":\"cut at the end \xe2\x82",
        "{\"role\":\"user\",\"content\":\"x\"}\t\r\n ",
        "{ \"role\" : \"assistant\" , \"content\" : [ \"not\" , \"a text\" ] , \"text\" : \"t\" }",
    };
    for (const char* text : texts) {
        const auto parsed = JSONText::parse(text);
        // Valid JSON is not enough: "[]", "12" and "null" are no objects, and neither is a text
        // that does not parse.
        const bool isObject = parsed && parsed->is_object();
        const auto expected = isObject ? ChatMessage::fromStored(*parsed, kNow) : std::nullopt;
        const auto read = ChatMessage::fromStoredText(text, kNow);
        // Checked apart from the message, because an object may be no message: "{}" has to report
        // true here and still give none.
        EXPECT_EQ(read.isObject, isObject) << text;
        // A mismatch ends the whole test, later texts included, because the code below
        // dereferences both results.
        ASSERT_EQ(read.message.has_value(), expected.has_value()) << text;
        if (!expected) continue;
        // A missing or malformed id is a new random one either way.
        if (expected->id != read.message->id) {
            // Differing ids are accepted only as newly made ones, so the id read from the text
            // must at least be a well-formed UUID.
            EXPECT_TRUE(isUuid(read.message->id)) << text;
            // Taking over the other id lets the whole-value comparison cover the remaining fields.
            ChatMessage same = *read.message;
            same.id = expected->id;
            EXPECT_EQ(same, *expected) << text;
        } else {
            EXPECT_EQ(*read.message, *expected) << text;
        }
    }
}

}  // namespace
}  // namespace zorvy
