#include "interface/ChatMessage.h"

#include "common/Uuid.h"

#include <gtest/gtest.h>

namespace zorvy {
namespace {

const Instant kNow = std::chrono::system_clock::from_time_t(1'800'000'000);
const std::string kId = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F";

TEST(ChatMessageStored, DecodesOnlyMessages) {
    struct Case {
        const char* name;
        Json stored;
        bool isMessage;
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
        if (message) EXPECT_EQ(message->text, c.text) << c.name;
    }
}

TEST(ChatMessageStored, FillsMissingOrMalformedFields) {
    const Json bare = {{"role", "user"}, {"content", "x"}, {"id", "not-a-uuid"}, {"createdAt", "yesterday"},
                       {"imagePaths", "/tmp/a.png"}, {"filePaths", Json::array({"/a", 2})}};
    const auto first = ChatMessage::fromStored(bare, kNow);
    const auto second = ChatMessage::fromStored(bare, kNow);
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(isUuid(first->id));
    EXPECT_NE(first->id, second->id);
    EXPECT_EQ(first->createdAt, kNow);
    EXPECT_TRUE(first->imagePaths.empty());
    EXPECT_TRUE(first->filePaths.empty());
    EXPECT_TRUE(first->reasoning.empty());
    const auto lower = ChatMessage::fromStored({{"role", "user"}, {"content", "x"}, {"id", "e621e1f8-c36c-495a-93fc-0c247a3e6e5f"}}, kNow);
    EXPECT_EQ(lower->id, kId);
}

TEST(ChatMessageStored, SaveAndReloadKeepEverythingButReasoning) {
    ChatMessage message{kId, ChatMessage::Role::assistant, "Done: “файл” saved", "thinking…",
                        std::chrono::time_point_cast<std::chrono::microseconds>(kNow + std::chrono::microseconds(123456)),
                        {"/home/a/1.png"}, {"/home/a/Documents/brief.docx", ""}};
    const Json stored = message.storedValue();
    EXPECT_EQ(stored.size(), 7u);
    EXPECT_EQ(stored.at("createdAt"), stored.at("updatedAt"));
    EXPECT_EQ(stored.at("role"), "assistant");
    EXPECT_FALSE(stored.contains("text"));
    EXPECT_FALSE(stored.contains("reasoning"));

    const auto text = chatMessagesJSON({message, ChatMessage{makeUuid(), ChatMessage::Role::user, "hi", "", kNow, {}, {}}});
    const auto reloaded = chatMessagesFromStored(JSONText::parseArray(text), kNow + std::chrono::hours(1));
    ASSERT_EQ(reloaded.size(), 2u);
    ChatMessage expected = message;
    expected.reasoning.clear();
    EXPECT_EQ(reloaded[0], expected);
    EXPECT_EQ(reloaded[1].text, "hi");
}

TEST(ChatMessageStored, TheLoaderSkipsElementsThatAreNoMessages) {
    const auto messages = chatMessagesFromStored(
        {{{"role", "user"}, {"content", "a"}}, {{"role", "tool"}, {"content", "b"}}, {{"role", "assistant"}, {"text", "c"}}},
        kNow);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].text, "a");
    EXPECT_EQ(messages[1].text, "c");
}

}  // namespace
}  // namespace zorvy
