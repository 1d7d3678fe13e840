// The notification centre's timers with the user manager: a private session bus (a
// dbus-daemon started by the test), a stand-in systemd user manager over the test's unit
// folder and a stand-in notification server.
#include "GoalsTestSupport.h"
#include "NotificationTestSupport.h"
#include "goals/DesktopNotificationCenter.h"
#include "goals/UserTimers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>

namespace zorvy {
namespace {

using namespace std::chrono_literals;
using goals_testing::at;
namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

using zorvy::testing::FakeNotificationServer;
using zorvy::testing::FakeUserManager;
using zorvy::testing::PrivateBus;

template <class Condition>
bool eventually(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + zorvy::testing::kHangGuard;
    while (!condition() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
    return condition();
}

class ReminderTimersTest : public ::testing::Test {
protected:
    ReminderTimersTest() {
        env.setNow(now);
        env.setHome(tmp.path() / "home");
        env.set("XDG_CONFIG_HOME", (tmp.path() / "config").string());
        env.set("DBUS_SESSION_BUS_ADDRESS", bus.address);
    }
    std::unique_ptr<DesktopNotificationCenter> open(bool withProgram = true) {
        DesktopNotificationCenter::Options options;
        if (withProgram) options.program = program;
        return std::make_unique<DesktopNotificationCenter>(state, env, options);
    }
    NotificationRequest request(std::int64_t id, Instant moment, const std::string& body = "Stretch") {
        return {"zorvy-reminder-" + std::to_string(id), "Zorvy AI Reminder", body, moment, 7};
    }
    // The unit files of the folder (timers.target.wants/<name> for an enabled timer).
    std::vector<std::string> unitFiles() const {
        std::vector<std::string> out;
        std::error_code ec;
        for (fs::recursive_directory_iterator it(units, ec), end; !ec && it != end; it.increment(ec))
            if (!it->is_directory()) out.push_back(it->path().lexically_relative(units).string());
        std::sort(out.begin(), out.end());
        return out;
    }
    std::vector<std::string> pendingIds(const DesktopNotificationCenter& center) const {
        std::vector<std::string> out;
        for (const auto& e : center.pending()) out.push_back(e.identifier);
        return out;
    }
    // Runs the timer's command for `identifier` as the user manager would, waiting
    // `serverWait` for a notification server.
    int runCommand(const std::string& identifier, std::chrono::milliseconds serverWait = 0ms) {
        return DesktopNotificationCenter::showScheduledCommand({"--show-reminder", identifier, state.string()}, program,
                                                               env, "Open Zorvy AI", serverWait);
    }

    PrivateBus bus;
    zorvy::testing::TempDir tmp;
    FakeEnvironment env;
    Instant now = at("2026-05-06T10:30:00+05:00");
    // Spaces, a per cent and a dollar sign, which a unit's command line must carry as they are.
    fs::path state = tmp.path() / "data" / "Zorvy AI" / "state 100%";
    fs::path program = tmp.path() / "Zorvy AI.app" / "Contents" / "Linux" / "Zorvy$AI";
    fs::path units = tmp.path() / "config" / "systemd" / "user";
};

TEST_F(ReminderTimersTest, EachPendingReminderGetsAnEnabledRunningTimer) {
    FakeUserManager manager(bus.address, units);
    auto center = open();
    EXPECT_EQ(center->add(request(1, now + 10min)), NotificationDelivery::desktop);
    EXPECT_EQ(center->add(request(2, now + 1h)), NotificationDelivery::desktop);

    EXPECT_THAT(unitFiles(), ElementsAre("timers.target.wants/zorvy-reminder-1.timer",
                                         "timers.target.wants/zorvy-reminder-2.timer", "zorvy-reminder-1.service",
                                         "zorvy-reminder-1.timer", "zorvy-reminder-2.service", "zorvy-reminder-2.timer"));
    EXPECT_THAT(manager.running(), ElementsAre("zorvy-reminder-1.timer", "zorvy-reminder-2.timer"));
    const std::string timer = zorvy::testing::readFile(units / "zorvy-reminder-1.timer");
    EXPECT_THAT(timer, ::testing::HasSubstr("\nOnCalendar=2026-05-06 05:40:00 UTC\nAccuracySec=1s\nPersistent=true\n"));
    EXPECT_THAT(timer, ::testing::HasSubstr("[Install]\nWantedBy=timers.target\n"));
    const std::string service = zorvy::testing::readFile(units / "zorvy-reminder-1.service");
    // A run that failed does not stay behind in the manager's list once its unit has gone.
    EXPECT_THAT(service, ::testing::HasSubstr("\nCollectMode=inactive-or-failed\n"));
    EXPECT_THAT(service,
                ::testing::HasSubstr("\nType=oneshot\nExecStart=\"" + tmp.path().string() +
                                     "/Zorvy AI.app/Contents/Linux/Zorvy$$AI\" --show-reminder zorvy-reminder-1 \"" +
                                     tmp.path().string() + "/data/Zorvy AI/state 100%%\"\n"));
    // The reminder's own text stays in the private list.
    EXPECT_THAT(timer, ::testing::Not(::testing::HasSubstr("Stretch")));

    // A moved reminder's timer is rewritten and started anew; the list holds it once.
    EXPECT_EQ(center->add(request(1, now + 20min)), NotificationDelivery::desktop);
    EXPECT_THAT(zorvy::testing::readFile(units / "zorvy-reminder-1.timer"),
                ::testing::HasSubstr("OnCalendar=2026-05-06 05:50:00 UTC"));
    EXPECT_EQ(manager.calls().back(), "RestartUnit zorvy-reminder-1.timer");
    EXPECT_THAT(pendingIds(*center), ElementsAre("zorvy-reminder-2", "zorvy-reminder-1"));
}

TEST_F(ReminderTimersTest, RemovedRemindersLeaveNoUnitBehind) {
    FakeUserManager manager(bus.address, units);
    auto center = open();
    for (std::int64_t id : {1, 2, 3}) center->add(request(id, now + 1h));
    center->remove({"zorvy-reminder-1", "zorvy-reminder-3", "zorvy-reminder-9"});
    EXPECT_THAT(pendingIds(*center), ElementsAre("zorvy-reminder-2"));
    EXPECT_THAT(unitFiles(), ElementsAre("timers.target.wants/zorvy-reminder-2.timer", "zorvy-reminder-2.service",
                                         "zorvy-reminder-2.timer"));
    EXPECT_THAT(manager.running(), ElementsAre("zorvy-reminder-2.timer"));
    EXPECT_THAT(manager.calls(), ::testing::Contains("CleanUnit zorvy-reminder-1.timer"));
}

TEST_F(ReminderTimersTest, ANewCentreBringsTheTimersInLineWithTheList) {
    const fs::path otherState = tmp.path() / "other state";
    {
        FakeUserManager manager(bus.address, units);
        auto center = open();
        for (std::int64_t id : {1, 2, 3}) center->add(request(id, now + 1h));
        // Another pending list's timer, which this list never touches.
        UserTimers(env, program, otherState).schedule({request(40, now + 1h)});
    }
    // While the program was closed: reminder 3 left the list, reminder 1 lost its units, and
    // reminder 4 was listed without a timer.
    {
        auto center = open(false);
        center->remove({"zorvy-reminder-3"});
        center->add(request(4, now + 2h));
    }
    fs::remove(units / "zorvy-reminder-1.timer");
    fs::remove(units / "zorvy-reminder-1.service");

    FakeUserManager manager(bus.address, units);
    auto center = open();
    ASSERT_TRUE(eventually([&] { return manager.running().size() == 3; }));
    EXPECT_THAT(manager.running(), ElementsAre("zorvy-reminder-1.timer", "zorvy-reminder-2.timer", "zorvy-reminder-4.timer"));
    EXPECT_THAT(unitFiles(), ElementsAre("timers.target.wants/zorvy-reminder-1.timer",
                                         "timers.target.wants/zorvy-reminder-2.timer",
                                         "timers.target.wants/zorvy-reminder-4.timer",
                                         "timers.target.wants/zorvy-reminder-40.timer", "zorvy-reminder-1.service",
                                         "zorvy-reminder-1.timer", "zorvy-reminder-2.service", "zorvy-reminder-2.timer",
                                         "zorvy-reminder-4.service", "zorvy-reminder-4.timer",
                                         "zorvy-reminder-40.service", "zorvy-reminder-40.timer"));
}

TEST_F(ReminderTimersTest, WithoutAUserManagerTheProgramShowsThemWhileItRuns) {
    FakeNotificationServer server(bus.address, false);
    auto center = open();
    EXPECT_EQ(center->add(request(1, now + 60s)), NotificationDelivery::whileRunning);
    EXPECT_THAT(unitFiles(), IsEmpty());
    env.advance(60s);
    center->wake();
    ASSERT_TRUE(server.waitForCalls(1));

    // A manager that refuses the timer leaves no unit and the same fallback.
    FakeUserManager manager(bus.address, units);
    manager.refuseEnabling();
    EXPECT_EQ(center->add(request(2, now + 1h)), NotificationDelivery::whileRunning);
    EXPECT_THAT(unitFiles(), IsEmpty());
    EXPECT_THAT(manager.running(), IsEmpty());
}

TEST_F(ReminderTimersTest, TimersNeedAReminderIdentifierAndAMomentTheCalendarTakes) {
    FakeUserManager manager(bus.address, units);
    auto center = open();
    const std::vector<NotificationRequest> cases = {
        {"zorvy-reminder-1/../../x", "Zorvy AI Reminder", "Stretch", now + 1h},
        {"other", "Zorvy AI Reminder", "Stretch", now + 1h},
        request(3, at("2200-01-01T00:00:00Z")),
        request(4, now),  // due now: the scheduler's to show
    };
    for (const auto& c : cases) EXPECT_EQ(center->add(c), NotificationDelivery::whileRunning) << c.identifier;
    EXPECT_THAT(unitFiles(), IsEmpty());

    // A program path a unit line cannot carry.
    DesktopNotificationCenter::Options options;
    options.program = tmp.path() / "bin\nx";
    DesktopNotificationCenter elsewhere(tmp.path() / "elsewhere", env, options);
    EXPECT_EQ(elsewhere.add(request(5, now + 1h)), NotificationDelivery::whileRunning);
    EXPECT_THAT(unitFiles(), IsEmpty());
}

TEST_F(ReminderTimersTest, TheTimersCommandShowsTheReminderOnceAndOpensTheProgramOnAClick) {
    FakeUserManager manager(bus.address, units);
    FakeNotificationServer server(bus.address, false, true);
    auto center = open();
    center->add(request(1, now + 60s, "Call <Mum>"));
    env.advance(60s);

    auto command = std::async(std::launch::async, [&] { return runCommand("zorvy-reminder-1"); });
    ASSERT_TRUE(server.waitForCalls(1));
    const auto call = server.calls().at(0);
    EXPECT_EQ(call.summary, "Zorvy AI Reminder");
    EXPECT_EQ(call.body, "Call <Mum>");
    EXPECT_EQ(call.sound, "message-new-instant");
    EXPECT_THAT(call.actions, ElementsAre("default", "Open Zorvy AI"));
    ASSERT_TRUE(eventually([&] { return unitFiles().empty(); }));
    EXPECT_THAT(pendingIds(*center), IsEmpty());
    EXPECT_THAT(manager.running(), IsEmpty());
    server.click(1);
    EXPECT_EQ(command.get(), 0);
    EXPECT_THAT(manager.launched(), ElementsAre(program.string()));

    // Shown once: neither the command again nor the scheduler after the timer's grace.
    EXPECT_EQ(runCommand("zorvy-reminder-1"), 0);
    env.advance(5min);
    center->wake();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(server.calls().size(), 1u);
}

TEST_F(ReminderTimersTest, TheTimersCommandLeavesWhatItCannotShow) {
    FakeUserManager manager(bus.address, units);
    auto center = open();
    center->add(request(1, now + 60s));
    center->add(request(2, now + 1h));
    env.advance(60s);

    // No notification server: not shown, kept with its timer for the program to retry.
    EXPECT_EQ(runCommand("zorvy-reminder-1"), 1);
    EXPECT_THAT(pendingIds(*center), ElementsAre("zorvy-reminder-1", "zorvy-reminder-2"));
    EXPECT_TRUE(fs::exists(units / "zorvy-reminder-1.timer"));

    FakeNotificationServer server(bus.address, false);
    // A timer that fires well before its reminder's moment shows nothing and is set again.
    EXPECT_EQ(runCommand("zorvy-reminder-2"), 0);
    EXPECT_EQ(manager.calls().back(), "StartUnit zorvy-reminder-2.timer");
    // Words the command does not take.
    EXPECT_EQ(DesktopNotificationCenter::showScheduledCommand({"--show-reminder", "zorvy-reminder-1"}, program, env), 2);
    EXPECT_EQ(runCommand("../zorvy-reminder-1"), 2);
    EXPECT_TRUE(server.calls().empty());

    // Without a click-capable server the command ends once it has shown.
    EXPECT_EQ(runCommand("zorvy-reminder-1"), 0);
    EXPECT_EQ(server.calls().size(), 1u);
    EXPECT_THAT(server.calls()[0].actions, IsEmpty());
    EXPECT_THAT(pendingIds(*center), ElementsAre("zorvy-reminder-2"));
}

TEST_F(ReminderTimersTest, TheTimersCommandWaitsForANotificationServerToStart) {
    // At login a timer that came due while the machine was off fires before the desktop
    // has started its notification server.
    FakeUserManager manager(bus.address, units);
    auto center = open();
    center->add(request(1, now + 60s));
    center.reset();  // the program is closed
    env.advance(2h);

    auto command =
        std::async(std::launch::async, [&] { return runCommand("zorvy-reminder-1", zorvy::testing::kHangGuard); });
    // a pause: the command has found no server and must still be waiting for one.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(command.wait_for(0s), std::future_status::timeout);
    // The server, still starting, fails its first question; the notification then goes out
    // with what the server offers.
    FakeNotificationServer server(bus.address, false, true, 1);
    ASSERT_TRUE(server.waitForCalls(1));
    EXPECT_EQ(server.calls()[0].body, "Stretch");
    EXPECT_THAT(server.calls()[0].actions, ElementsAre("default", "Open Zorvy AI"));
    server.click(1);
    EXPECT_EQ(command.get(), 0);
    EXPECT_THAT(manager.launched(), ElementsAre(program.string()));
    EXPECT_EQ(server.calls().size(), 1u);
    EXPECT_THAT(unitFiles(), IsEmpty());
    EXPECT_THAT(pendingIds(*open()), IsEmpty());
}

TEST_F(ReminderTimersTest, TheSchedulerShowsAReminderItsTimerLeftUnshown) {
    FakeUserManager manager(bus.address, units);
    FakeNotificationServer server(bus.address, false);
    auto center = open();
    center->add(request(1, now + 10s));
    env.advance(30s);  // due, but within the timer's grace
    center->wake();
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(server.calls().empty());
    env.advance(1min);
    center->wake();
    ASSERT_TRUE(server.waitForCalls(1));
    ASSERT_TRUE(eventually([&] { return unitFiles().empty(); }));
    EXPECT_THAT(pendingIds(*center), IsEmpty());
}

}  // namespace
}  // namespace zorvy
