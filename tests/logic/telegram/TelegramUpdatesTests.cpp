#include "TelegramTestSupport.h"

namespace zorvy::testing {
namespace {

using Peer = TelegramServiceTestPeer;
using TelegramUpdateCollection = TelegramFakeFixture;

Json newMessage(Json chat, int id) {
    return {{"@type", "updateNewMessage"}, {"message", {{"@type", "message"}, {"id", id}, {"chat_id", chat}}}};
}

TEST_F(TelegramUpdateCollection, MatchingByTypeAndChat) {
    struct Case {
        const char* name;
        Json update;
        std::optional<std::int64_t> chat;
        bool matches;
    };
    const std::vector<Case> cases = {
        {"any chat", newMessage(1, 1), std::nullopt, true},
        {"chat inside the message", newMessage(7, 1), 7, true},
        {"another chat", newMessage(8, 1), 7, false},
        {"top-level chat id wins", {{"@type", "updateNewMessage"}, {"chat_id", 8}, {"message", {{"chat_id", 7}}}}, 7, false},
        {"top-level id not a number", {{"@type", "updateNewMessage"}, {"chat_id", "8"}, {"message", {{"chat_id", 7}}}}, 7, true},
        {"no chat at all", {{"@type", "updateNewMessage"}}, 7, false},
        {"type compared exactly", {{"@type", "updatenewmessage"}, {"chat_id", 7}}, 7, false},
    };
    for (const auto& c : cases) {
        fake->reset();
        fake->onReceive(&TelegramFakeFixture::advanceOnEmptyReceive, this);
        fake->push(c.update);
        auto got = Peer::collectUpdates(*service, 1, "updateNewMessage", c.chat);
        EXPECT_EQ(got.size(), c.matches ? 1u : 0u) << c.name;
        Peer::collectUpdates(*service, 0, c.update.value("@type", ""), std::nullopt);  // empties the queue
    }
}

TEST_F(TelegramUpdateCollection, QueuedFirstThenTheWindowAndTheRestStaysQueued) {
    // Queued by a request: a match, another chat, another type.
    fake->push(newMessage(7, 1));
    fake->push(newMessage(8, 2));
    fake->push(Json{{"@type", "updateUserStatus"}, {"user_id", 5}});
    fake->answer("testCall", {{"@type", "ok"}});
    Peer::request(*service, {{"@type", "testCall"}}, 30);
    ASSERT_EQ(Peer::queued(*service).size(), 3u);

    // Arriving during the window.
    fake->push(newMessage(7, 3));
    fake->pushText("{broken");
    fake->push(Json{{"@type", "updateChatAction"}, {"chat_id", 7}});
    const auto start = clock.now();
    auto got = Peer::collectUpdates(*service, 2, "updateNewMessage", 7);
    EXPECT_GE(secondsSince(start), 2.0);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0]["message"]["id"], 1);
    EXPECT_EQ(got[1]["message"]["id"], 3);
    auto queued = Peer::queued(*service);
    ASSERT_EQ(queued.size(), 3u);
    EXPECT_EQ(queued[0]["message"]["id"], 2);
    EXPECT_EQ(queued[1]["@type"], "updateUserStatus");
    EXPECT_EQ(queued[2]["@type"], "updateChatAction");

    // The other chat's update is there for a later collection.
    got = Peer::collectUpdates(*service, 0, "updateNewMessage", 8);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0]["message"]["id"], 2);
}

TEST_F(TelegramUpdateCollection, ShortTimesListenAQuarterSecondInHalfSecondSlices) {
    fake->push(newMessage(7, 1));
    fake->answer("testCall", {{"@type", "ok"}});
    Peer::request(*service, {{"@type", "testCall"}}, 30);
    for (double seconds : {0.0, -3.0}) {
        const auto start = clock.now();
        const int receivesBefore = fake->receiveCount();
        auto got = Peer::collectUpdates(*service, seconds, "updateNewMessage", std::nullopt);
        EXPECT_EQ(got.size(), seconds == 0.0 ? 1u : 0u);
        EXPECT_NEAR(secondsSince(start), 0.25, 1e-6);  // returned at the deadline, not at once
        EXPECT_EQ(fake->receiveCount() - receivesBefore, 1);
    }
    const int receivesBefore = fake->receiveCount();
    Peer::collectUpdates(*service, 3, "updateNewMessage", std::nullopt);
    EXPECT_EQ(fake->receiveCount() - receivesBefore, 6);

    auto cancel = std::make_shared<CancellationFlag>();
    cancel->cancel();
    EXPECT_THROW(Peer::collectUpdates(*service, 3, "updateNewMessage", std::nullopt, cancel), TelegramCancelled);
}

}  // namespace
}  // namespace zorvy::testing
