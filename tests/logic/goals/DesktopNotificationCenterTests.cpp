// The desktop notification centre against a private session bus (a dbus-daemon started by
// the test) and a stand-in notification server that records every Notify call.
#include "GoalsTestSupport.h"
#include "NotificationTestSupport.h"
#include "goals/DesktopNotificationCenter.h"

#include <gtest/gtest.h>
#include <systemd/sd-bus.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>

extern char** environ;

namespace zorvy {
namespace {

using namespace std::chrono_literals;
using goals_testing::at;
namespace fs = std::filesystem;

using zorvy::testing::FakeNotificationServer;
using zorvy::testing::NotifyCall;
using zorvy::testing::PrivateBus;

// True once `condition` holds, polled until the hang guard has passed.
template <class Condition>
bool eventually(Condition condition) {
    // Uses the real steady clock, since the fake environment's time moves only when a test
    // advances it.
    const auto deadline = std::chrono::steady_clock::now() + zorvy::testing::kHangGuard;
    while (!condition() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
    // Tests once more after the loop, so a condition that became true during the last sleep still
    // counts.
    return condition();
}

// Each test gets its own bus and state folder, and the centre finds the bus through the fake
// environment's address variable.
class DesktopNotificationCenterTest : public ::testing::Test {
protected:
    DesktopNotificationCenterTest() {
        env.setNow(now);
        env.set("DBUS_SESSION_BUS_ADDRESS", bus.address);
    }
    // Every call uses the same state folder, so opening a second centre after the first is gone
    // acts like restarting the application.
    std::unique_ptr<DesktopNotificationCenter> open() {
        return std::make_unique<DesktopNotificationCenter>(state.path() / "state", env);
    }
    NotificationRequest request(const std::string& id, Instant moment, const std::string& body = "Stretch") {
        return {id, "Zorvy AI Reminder", body, moment};
    }

    PrivateBus bus;
    zorvy::testing::TempDir state;
    FakeEnvironment env;
    Instant now = at("2026-05-06T10:30:00+05:00");
};

TEST_F(DesktopNotificationCenterTest, AuthorizationFollowsTheNotificationService) {
    auto center = open();
    // The bus answers but nobody provides notifications: that is false, not an error.
    EXPECT_FALSE(center->authorize());
    {
        FakeNotificationServer server(bus.address, false);
        EXPECT_TRUE(center->authorize());
    }
    PrivateBus activatable(true);
    // No server is started on this bus. The centre opened earlier now answers true, so it looks up
    // the address on each check and accepts a service that could be started on demand.
    env.set("DBUS_SESSION_BUS_ADDRESS", activatable.address);
    EXPECT_TRUE(center->authorize());

    FakeEnvironment noBus;
    noBus.setHome(state.path());
    DesktopNotificationCenter elsewhere(state.path() / "other", noBus);
    // Without any bus address the question cannot be answered, so it throws where a missing
    // service gave false.
    EXPECT_THROW(elsewhere.authorize(), NotificationError);
}

TEST_F(DesktopNotificationCenterTest, ShowsAReminderAtItsMoment) {
    FakeNotificationServer server(bus.address, false);
    auto center = open();
    center->add(request("zorvy-reminder-1", now + 60s, "old text"));
    center->add(request("zorvy-reminder-1", now + 60s));  // the same identifier replaces
    ASSERT_EQ(center->pending().size(), 1u);
    struct stat st {};
    ASSERT_EQ(::stat(center->storePath().c_str(), &st), 0);
    // Reminder texts are personal, so only the owner may read or write the file.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Real time passes but the fake clock stands still, so nothing may be shown yet.
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(server.calls().empty());
    env.advance(60s);
    // Advancing the fake clock does not notify anyone; wake() makes the centre look at the time
    // again.
    center->wake();
    ASSERT_TRUE(server.waitForCalls(1));
    const auto call = server.calls().at(0);
    EXPECT_EQ(call.app, "Zorvy AI");
    EXPECT_EQ(call.summary, "Zorvy AI Reminder");
    EXPECT_EQ(call.body, "Stretch");
    EXPECT_EQ(call.sound, "message-new-instant");
    EXPECT_EQ(call.timeout, -1);
    // Polled because the entry may still be pending for a moment after the server has counted the
    // call.
    EXPECT_TRUE(eventually([&] { return center->pending().empty(); }));
}

TEST_F(DesktopNotificationCenterTest, OverdueEntriesAreShownOnceAfterARestart) {
    // The temporary centre is destroyed at the end of this statement, so the reminder survives
    // only in the state folder.
    open()->add(request("zorvy-reminder-2", now + 10s));
    env.advance(1h);  // the application was closed meanwhile
    FakeNotificationServer server(bus.address, false);
    {
        // Opening is enough to show the overdue entry; the wake() below must not show it again.
        auto center = open();
        ASSERT_TRUE(server.waitForCalls(1));
        center->wake();
        std::this_thread::sleep_for(100ms);
    }
    // Opens and closes a third centre at once, to prove that the shown entry was also removed from
    // the stored state.
    open().reset();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(server.calls().size(), 1u);
}

TEST_F(DesktopNotificationCenterTest, FailedSendsAreRetriedWithinADay) {
    auto center = open();
    // Both are already due with no server on the bus: one second late is kept for another try, 25
    // hours late is past the limit of a day.
    center->add(request("zorvy-reminder-3", now - 1s));
    center->add(request("zorvy-reminder-4", now - 25h));
    ASSERT_TRUE(eventually([&] { return center->pending().size() == 1; }));  // nobody listens: kept, the day-old one dropped
    EXPECT_EQ(center->pending()[0].identifier, "zorvy-reminder-3");
    FakeNotificationServer server(bus.address, false);
    // Retries at once, without the clock having moved.
    center->wake();
    ASSERT_TRUE(server.waitForCalls(1));
}

TEST_F(DesktopNotificationCenterTest, BodyMarkupIsEscapedOnlyForServersThatReadIt) {
    // The entry is due immediately, so it is sent without a wake(). With markup the characters <,
    // > and & are replaced while the quotes stay as they are; without it the body arrives
    // unchanged.
    for (bool markup : {true, false}) {
        FakeNotificationServer server(bus.address, markup);
        auto center = open();
        center->add(request("zorvy-reminder-5", now, "<a href=\"x\">Tom & Jerry</a>"));
        ASSERT_TRUE(server.waitForCalls(1));
        EXPECT_EQ(server.calls()[0].body,
                  markup ? "&lt;a href=\"x\"&gt;Tom &amp; Jerry&lt;/a&gt;" : "<a href=\"x\">Tom & Jerry</a>");
    }
}

}  // namespace
}  // namespace zorvy
