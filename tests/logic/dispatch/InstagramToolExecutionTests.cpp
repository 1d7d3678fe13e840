/*
 * Exercises the Instagram branch of the dispatcher against a scripted client and the fixture's
 * store. Most tests call execute directly through two helpers, which wrap arguments in the nested
 * instagram_function shape or the flat instagram_action shape. Each call checks the stored
 * connection record first, then takes a client, then picks the operation, so tests that need real
 * answers call link() beforehand. The client's recorded limits, reads and sends show what was
 * asked of it, while the returned JSON shows what the branch made of the answers.
 */
#include "dispatch/InstagramToolExecution.h"

#include "DispatchTestSupport.h"
#include "MessagingFakes.h"

namespace zorvy::testing {
namespace {

namespace I = dispatch::InstagramToolExecution;

// Numbers lose their fraction and are held to 1 through 100, so 7.9 gives 7, -3 gives 1 and 500
// gives 100. A numeric string such as "10" is not parsed; like a boolean or null it falls back to
// 25.
TEST(InstagramBranchLimit, NumbersAreCutAndClampedOthersGive25) {
    const struct {
        Json value;
        std::int64_t expected;
    } cases[] = {{0, 1}, {-3, 1}, {500, 100}, {7.9, 7}, {"10", 25}, {true, 25}, {nullptr, 25}};
    for (const auto& c : cases) EXPECT_EQ(I::boundedLimit(&c.value), c.expected) << c.value.dump();
    // A null pointer is accepted as well and gives the same default as a JSON null.
    EXPECT_EQ(I::boundedLimit(nullptr), 25);
}

class InstagramBranchTest : public DispatchFixture {
protected:
    InstagramBranchTest() {
        // c1 and c3 belong to the same participant p1 under different titles, while c4 and c5 are
        // different people who both match "ali". The tests rely on this to tell a repeated person
        // from an ambiguous name.
        client->listed = {{"c1", "p1", "Anna K", "anna.k", "t1"}, {"c2", "p2", "Bob", "bobby", "t2"},
                          {"c3", "p1", "Anna K (old)", "anna.k", "t3"}, {"c4", "p4", "Ali One", "", "t4"},
                          {"c5", "p5", "Ali Two", "", "t5"}};
        // m1 and m3 spell the same word with an accent and in capitals, and m2 lacks it, so a
        // search has to fold both spellings and still leave one message out.
        client->inbox = {{"m1", "Anna K", "p1", "Caf\u00e9 at noon?", "d1"}, {"m2", "Me", "0", "Sure, see you", "d2"},
                         {"m3", "Anna K", "p1", "the CAFE is closed", "d3"}};
    }
    void link() {
        InstagramConnectionRecord record;
        record.status = "connected";
        store->saveInstagramConnection(userId, record);
    }
    Json function(const std::string& operation, const Json& own, const std::string& request = "",
                  const std::string& name = "") {
        // The operation's own arguments sit one level down under "arguments", unlike in action(),
        // where they lie beside the operation.
        return I::execute(ToolCall("instagram_function", Json{{"operation", operation}, {"arguments", own}, {"_function", name}}),
                          request, *store, userId, [this] {
                              ++clientsAsked;
                              return client;
                          });
    }
    Json action(Json arguments, const std::string& request) {
        return I::execute(ToolCall("instagram_action", std::move(arguments)), request, *store, userId, [this] { return client; });
    }
    std::shared_ptr<ScriptedInstagram> client = std::make_shared<ScriptedInstagram>();
    int clientsAsked = 0;
};

TEST_F(InstagramBranchTest, NotConnectedComesBeforeTheOperationTest) {
    // The operation does not exist, yet the connection message wins, and no client is asked for.
    EXPECT_EQ(function("fly", {}), (Json{{"message", "Instagram is not connected. Open Settings \u2192 Instagram and sign in."}}));
    EXPECT_EQ(clientsAsked, 0);
    link();
    EXPECT_THROW(function("fly", {}), ToolContractError);
    EXPECT_EQ(clientsAsked, 1);  // the service is taken before the operation is told apart
}

TEST_F(InstagramBranchTest, ListingAndFindingConversations) {
    link();
    const Json listed = function("list_conversations", {{"limit", 2}})["followup"];
    // The fake ignores the limit and returns all five conversations, so the two rows expected
    // below prove that the branch also cuts the list itself.
    EXPECT_EQ(client->limits.back(), 2);
    EXPECT_EQ(listed["conversations"], Json::array({{{"name", "Anna K"}, {"username", "anna.k"}, {"updated_at", "t1"}},
                                                    {{"name", "Bob"}, {"username", "bobby"}, {"updated_at", "t2"}}}));
    const Json found = function("find_conversations", {{"query", "anna"}, {"limit", 3}})["followup"];
    // Finding asks for 100 conversations although the call's limit is 3, because a match may lie
    // beyond the first three.
    EXPECT_EQ(client->limits.back(), 100);
    // Both conversations of participant p1 match; each shows the first one's row.
    EXPECT_EQ(found["conversations"], Json::array({{{"name", "Anna K"}, {"username", "anna.k"}, {"updated_at", "t1"}},
                                                   {{"name", "Anna K"}, {"username", "anna.k"}, {"updated_at", "t1"}}}));
    EXPECT_EQ(found["query"], "anna");
    // No match gives an empty list here, whereas reading a conversation with an unknown recipient
    // answers with a message.
    EXPECT_EQ(function("find_conversations", {{"query", "zzqx"}})["followup"]["conversations"], Json::array());
}

TEST_F(InstagramBranchTest, ReadingAndSearchingOneConversationRemembersTheNameAfterwards) {
    link();
    // The recipient is echoed exactly as given, so its trailing space leaves two spaces in the
    // message.
    EXPECT_EQ(function("read_conversation", {{"recipient", "Zed "}}),
              (Json{{"message", "I couldn't find Zed  in your Instagram conversations."}}));
    // Only reading fails; listing still works, so "bob" is resolved before the error is thrown.
    client->readFailure = "Instagram request failed.";
    EXPECT_THROW(function("read_conversation", {{"recipient", "bob"}}), std::runtime_error);
    EXPECT_FALSE(store->messageRecipientAlias(userId, "bob", std::nullopt));  // a failed read pins nothing
    client->readFailure.clear();

    const Json read = function("read_conversation", {{"recipient", "bob"}, {"limit", 2}})["followup"];
    // The messages are read by conversation id c2, while the alias checked below stores the
    // participant id p2.
    EXPECT_EQ(client->read.back(), "c2");
    EXPECT_EQ(read["conversation"], (Json{{"name", "Bob"}, {"username", "bobby"}, {"updated_at", "t2"}}));
    EXPECT_EQ(read["query"], "");
    // The limit of 2 keeps the first two of the three messages the fake returns.
    EXPECT_EQ(read["messages"], Json::array({{{"sender", "Anna K"}, {"text", "Caf\u00e9 at noon?"}, {"created_at", "d1"}},
                                             {{"sender", "Me"}, {"text", "Sure, see you"}, {"created_at", "d2"}}}));
    EXPECT_EQ(store->messageRecipientAlias(userId, "bob", MessagingPlatform::instagram)->recipientId, "p2");

    // "cafe!" matches both "Café" and "CAFE", so accents, case and punctuation do not count.
    // "anna" fits c1 and c3, but both are participant p1, so no question comes back.
    const Json search = function("search_messages", {{"recipient", "anna"}, {"query", "cafe!"}})["followup"];
    ASSERT_EQ(search["messages"].size(), 2u);
    EXPECT_EQ(search["messages"][1]["text"], "the CAFE is closed");
    // A query of punctuation alone matches nothing rather than every message.
    EXPECT_TRUE(function("search_messages", {{"recipient", "anna"}, {"query", " ?! "}})["followup"]["messages"].empty());
}

TEST_F(InstagramBranchTest, SendingNeedsTheRequestsWordAndAClearRecipient) {
    link();
    // The arguments are complete, but the words "write to bob" do not count as a request to send,
    // so the user's own text decides.
    EXPECT_EQ(action({{"operation", "send_text"}, {"recipient", "bob"}, {"text", "hi"}}, "write to bob"),
              (Json{{"message", "I did not send an Instagram message because it was not clearly requested."}}));
    EXPECT_EQ(action({{"operation", "send_text"}, {"recipient", "ali"}, {"text", "hi"}}, "send ali hi")["message"],
              "I found more than one Instagram conversation for ali: Ali One, Ali Two. Which one did you mean?");
    EXPECT_TRUE(client->sent.empty());
    // The text may come under "message" when "text" is absent, and a Russian request is accepted
    // as a clear wish to send.
    const Json sent = action({{"operation", "send_text"}, {"recipient", "bob"}, {"message", "privet"}},
                             "\u043d\u0430\u043f\u0438\u0448\u0438 \u0411\u043e\u0431\u0443");  // «напиши Бобу»
    EXPECT_EQ(sent["direct_reply"], "I sent the message to Bob on Instagram.");
    // Sending addresses the participant id p2, not the conversation id c2.
    EXPECT_EQ(client->sent.back(), (std::pair<std::string, std::string>{"p2", "privet"}));
    // When both keys are present, "text" takes precedence over "message".
    action({{"operation", "send_text"}, {"recipient", "bob"}, {"message", "no"}, {"text", "yes"}}, "send it");
    EXPECT_EQ(client->sent.back().second, "yes");
}

TEST_F(InstagramBranchTest, TheDispatcherRoutesBothNames) {
    EXPECT_EQ(run("instagram_action", Json{{"operation", "send_text"}})["message"],
              "Instagram is not connected. Open Settings \u2192 Instagram and sign in.");
    link();
    // Once linked, the same route gets past the connection message and ends in the contract error,
    // which names the tool as it was called.
    EXPECT_EQ(contractError("instagram_function", Json{{"operation", "list_conversations"}}),
              "Native execution is not available for instagram_function");
}

}  // namespace
}  // namespace zorvy::testing
