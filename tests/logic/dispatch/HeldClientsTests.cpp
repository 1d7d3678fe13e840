/*
 * Tests the holder that keeps one client per service, tied to the account it was made for. A
 * lookup passes an account id and a maker, and the maker runs when the slot has no client for that
 * account. The tests count maker calls and compare pointers to tell a reused client from a new
 * one. They also cover makers that throw, explicit replacing and dropping, and two threads
 * creating at the same time.
 */
#include "dispatch/HeldClients.h"

#include "apps/ConnectedAppService.h"
#include "google/GoogleService.h"
#include "telegram/TelegramTDLibService.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <latch>
#include <stdexcept>
#include <thread>

namespace zorvy::testing {
namespace {

class HeldClientsTest : public ::testing::Test {
protected:
    HeldClientsTest() {
        env.setHome(temp / "home");
        env.set("XDG_DATA_HOME", (temp / "data").string());
        env.set("RERIZ_ODODI_STATE_DIR", (temp / "state").string());
    }
    // Returns a maker that counts its calls. Passing one does not create anything, so made rises
    // only when the holder decides that it needs a new client.
    dispatch::HeldClients::Maker<GoogleService> googleFor(std::int64_t userId) {
        return [this, userId] {
            ++made;
            return std::make_shared<GoogleService>(userId, env);
        };
    }
    dispatch::HeldClients::Maker<apps::ConnectedAppService> appFor(ExternalApp app, std::int64_t userId) {
        return [this, app, userId] {
            ++made;
            return std::make_shared<apps::ConnectedAppService>(app, userId, env);
        };
    }

    // The holder is declared after the environment and directory, so its clients are destroyed
    // before the things they were created with.
    TempDir temp;
    FakeEnvironment env;
    dispatch::HeldClients clients;
    int made = 0;
};

TEST_F(HeldClientsTest, OneClientPerAccountAnotherAccountsCountsAsAbsent) {
    const auto first = clients.google(1, googleFor(1));
    // A second maker is passed but not called: the pointer is the same and made stays at 1.
    EXPECT_EQ(clients.google(1, googleFor(1)), first);
    EXPECT_EQ(made, 1);

    const auto second = clients.google(2, googleFor(2));
    EXPECT_NE(second, first);
    EXPECT_EQ(second->userId(), 2);
    EXPECT_EQ(clients.heldGoogle(1), nullptr);  // replaced, not kept beside
    EXPECT_EQ(clients.heldGoogle(2), second);
    // Account 2 took over the slot, so account 1 needs a new client. That is the third creation,
    // after the first for account 1 and the one for account 2.
    EXPECT_EQ(clients.google(1, googleFor(1))->userId(), 1);
    EXPECT_EQ(made, 3);

    // Each connected app has a slot of its own.
    const auto slack = clients.connectedApp(ExternalApp::slack, 1, appFor(ExternalApp::slack, 1));
    const auto x = clients.connectedApp(ExternalApp::x, 1, appFor(ExternalApp::x, 1));
    EXPECT_NE(slack, x);
    EXPECT_EQ(clients.heldConnectedApp(ExternalApp::slack, 1), slack);
    // The slot does hold a client, but for account 1, and asking for account 2 must not reveal it.
    EXPECT_EQ(clients.heldConnectedApp(ExternalApp::slack, 2), nullptr);
    EXPECT_EQ(clients.heldConnectedApp(ExternalApp::discord, 1), nullptr);
}

TEST_F(HeldClientsTest, CreationThatThrowsStoresNothing) {
    const auto held = clients.google(1, googleFor(1));
    // The return type is spelled out because the body has no return statement. It would otherwise
    // be deduced as void, which does not fit the maker type.
    const dispatch::HeldClients::Maker<GoogleService> failing = [&]() -> std::shared_ptr<GoogleService> {
        ++made;
        throw std::runtime_error("no client");
    };
    EXPECT_THROW(clients.google(2, failing), std::runtime_error);
    // The slot is not cleared before the maker has succeeded; otherwise a failure for account 2
    // would cost account 1 its client.
    EXPECT_EQ(clients.heldGoogle(1), held);  // the other account's client is untouched
    EXPECT_EQ(clients.heldGoogle(2), nullptr);
    EXPECT_EQ(clients.google(2, googleFor(2))->userId(), 2);  // the next call tries again

    // A Telegram library that cannot be found: its creation error, and nothing held.
    env.set("ZORVY_TDJSON_LIBRARY", (temp / "nowhere" / "libtdjson.so").string());
    // Pointing the variable at a file that does not exist may not be enough if a library is found
    // elsewhere, in which case the creation error cannot be provoked.
    if (TelegramTDLibService::isTDLibAvailable(env)) GTEST_SKIP() << "a libtdjson is installed on this machine";
    const dispatch::HeldClients::Maker<TelegramTDLibService> telegram = [&] {
        return std::make_shared<TelegramTDLibService>(1, env);
    };
    EXPECT_THROW(clients.telegram(1, telegram), TelegramNativeError);
    EXPECT_EQ(clients.heldTelegram(1), nullptr);
}

TEST_F(HeldClientsTest, KeepReplacesAndDropEmptiesTheSlot) {
    const auto old = clients.connectedApp(ExternalApp::slack, 1, appFor(ExternalApp::slack, 1));
    const auto connected = std::make_shared<apps::ConnectedAppService>(ExternalApp::slack, 1, env);
    clients.keepConnectedApp(ExternalApp::slack, 1, connected);
    // The kept client is returned in place of the old one, and the maker passed here is not used.
    EXPECT_EQ(clients.connectedApp(ExternalApp::slack, 1, appFor(ExternalApp::slack, 1)), connected);

    // Dropping hands the removed client to the caller, who can still finish work with it. A second
    // drop, or one on a slot that was never filled, gives null and does not throw.
    EXPECT_EQ(clients.dropConnectedApp(ExternalApp::slack, 1), connected);
    EXPECT_EQ(clients.heldConnectedApp(ExternalApp::slack, 1), nullptr);
    EXPECT_EQ(clients.dropConnectedApp(ExternalApp::slack, 1), nullptr);
    EXPECT_EQ(clients.dropConnectedApp(ExternalApp::discord, 1), nullptr);

    // Dropping for another account hands nothing back but still empties the slot.
    clients.keepConnectedApp(ExternalApp::x, 1, old);
    EXPECT_EQ(clients.dropConnectedApp(ExternalApp::x, 2), nullptr);
    EXPECT_EQ(clients.heldConnectedApp(ExternalApp::x, 1), nullptr);
    EXPECT_EQ(clients.dropTelegram(1), nullptr);
}

TEST_F(HeldClientsTest, RacingCreationsHandOutTheFirstHeldClient) {
    // The latch opens after two arrivals, so both makers must be running at once. The holder
    // therefore has to call a maker without keeping its lock; if it held the lock, the second
    // thread would never arrive and the test would hang.
    std::latch bothMaking(2);
    const dispatch::HeldClients::Maker<GoogleService> slow = [&] {
        bothMaking.arrive_and_wait();  // both callers are past the first look
        return std::make_shared<GoogleService>(7, env);
    };
    std::shared_ptr<GoogleService> a, b;
    std::thread first([&] { a = clients.google(7, slow); });
    std::thread second([&] { b = clients.google(7, slow); });
    // Both threads are joined before a and b are read, which makes the plain shared pointers safe
    // to compare.
    first.join();
    second.join();
    // Two services were made but one was kept. The thread that came second gets the client already
    // held, not its own.
    EXPECT_EQ(a, b);
    EXPECT_EQ(clients.heldGoogle(7), a);
}

}  // namespace
}  // namespace zorvy::testing
