// The reminder_action tool over a real reriz ododi, a recording notification centre and the
// loopback stand-in of the maker's web service, at Wednesday 6 May 2026, 10:30 in Tashkent.
#include "GoalsTestSupport.h"
#include "NotificationTestSupport.h"
#include "common/Text.h"
#include "files/LocalAgent.h"
#include "goals/NotificationCenter.h"
#include "goals/ReminderFamily.h"
#include "goals/ReminderTools.h"
#include "logic/state/ScriptedWebsite.h"
#include "state/ZorvyServerClient.h"

#include <gtest/gtest.h>
#include <unicode/locid.h>

namespace zorvy {
namespace {

using goals_testing::at;
namespace fs = std::filesystem;

using zorvy::testing::RecordingNotificationCenter;

// Runs the reminder tool from arguments to effects and checks the reply, the stored rows, the
// notifications handed over and the web requests sent. run normalizes the arguments and executes
// the call with the fixture's agent, notification centre, server client and environment, so rows
// and notifications build up over several runs in one test. Web delivery takes both a user id
// passed to run and a token saved for that user. Clock, zone and locale are pinned because replies
// and stored times are compared as exact text. Tool names and the prompt are tested without the
// fixture.
class ReminderToolTest : public ::testing::Test {
protected:
    ReminderToolTest() {
        UErrorCode status = U_ZERO_ERROR;
        // ICU's default locale belongs to the whole process, so the old one is kept for the
        // destructor to restore; otherwise later tests would inherit en_US.
        previousLocale = icu::Locale::getDefault();
        icu::Locale::setDefault(icu::Locale("en_US"), status);
        env.setNow(at("2026-05-06T10:30:00+05:00"));
        env.setHome(tmp.path() / "home");
        env.set("RERIZ_ODODI_STATE_DIR", (tmp.path() / "state").string());
        env.set("XDG_DATA_HOME", (tmp.path() / "data").string());
        env.setMachineId(std::string("0f3c9e2a71b44d5c8e6a2b1d9c7f0e3a"));
        env.set("ZORVY_WEBSITE_URL", site.url());
        // Created last, once env and the paths it is given are ready. The account id 7 is the one
        // that later appears in the notifications.
        agent = std::make_unique<files::LocalAgent>(AgentPaths{tmp.path() / "ws", tmp.path() / "state"}, 7, env);
    }
    ~ReminderToolTest() override {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(previousLocale, status);
    }

    // The user id is separate from the agent's account: left out, the reminder is still stored and
    // shown for account 7, but nothing is sent to the web service.
    Json run(const std::string& argumentsJSON, const std::string& request = "",
             std::optional<std::int64_t> userId = std::nullopt) {
        const ToolCall call = ReminderTools::normalize("reminder_action", Json::parse(argumentsJSON));
        return ReminderTools::execute(call, {*agent, center, server, env}, userId, request);
    }
    // Keeps the order of listReminders without sorting, so comparisons check that order as well.
    std::vector<std::string> dueTimes() {
        std::vector<std::string> out;
        for (const auto& r : agent->listReminders()) out.push_back(r.dueAt);
        return out;
    }

    zorvy::testing::ScopedTimeZone zone{"Asia/Tashkent"};
    icu::Locale previousLocale;
    zorvy::testing::TempDir tmp;
    FakeEnvironment env;
    zorvy::testing::ScriptedWebsite site;
    // Built before the constructor body fills env, so the website address set there reaches it
    // only if it is read afterwards.
    ZorvyServer server{env};
    RecordingNotificationCenter center;
    // Declared last and so destroyed first, while the folder and environment it was given still
    // exist.
    std::unique_ptr<files::LocalAgent> agent;
};

TEST_F(ReminderToolTest, SchedulesStoresAndNotifies) {
    // The whole reply is compared, so an added or missing field fails as well as changed wording.
    EXPECT_EQ(run(R"({"text": "Stretch", "in": "10m"})"),
              Json::parse(R"({"message": "Scheduled “Stretch” for 06 May 2026 at 10:40.", "count": 1})"));
    const auto rows = agent->listReminders();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].title, "Stretch");
    EXPECT_EQ(rows[0].dueAt, "2026-05-06T10:40:00.000000+05:00");
    ASSERT_EQ(center.added.size(), 1u);
    // The notification names the reriz ododi's account, whose deletion takes it away.
    EXPECT_EQ(center.added[0], (NotificationRequest{"zorvy-reminder-" + std::to_string(rows[0].id),
                                                    "Zorvy AI Reminder", "Stretch", at("2026-05-06T10:40:00+05:00"), 7}));

    // The moments are 11:30, 12:30 and 13:30; the reply names the first and the last.
    EXPECT_EQ(run(R"({"title": "Water", "in": "1h", "repeat_count": 3, "repeat_every": "1h"})"),
              Json::parse(R"({"message": "Scheduled “Water” 3 times, from 06 May 2026 at 11:30 to 06 May 2026 at 13:30.",
                              "count": 3})"));
}

TEST_F(ReminderToolTest, ExplicitTimesAreFilteredAndSorted) {
    // 5 May is already past and is dropped without an error; the two that remain are stored and
    // announced earliest first, whatever their order in the list.
    const Json result = run(R"({"text": "Call", "times": ["2026-05-07T09:00", "2026-05-05T09:00", "2026-05-06T12:00"]})");
    EXPECT_EQ(result["count"], 2);
    EXPECT_EQ(dueTimes(), (std::vector<std::string>{"2026-05-06T12:00:00.000000+05:00", "2026-05-07T09:00:00.000000+05:00"}));
    ASSERT_EQ(center.added.size(), 2u);
    EXPECT_LT(center.added[0].moment, center.added[1].moment);
    // Notifications carry whole seconds.
    run(R"({"text": "Tea", "in": 90.75})");
    // 90.75 seconds after 10:30:00 is 10:31:30.75, and the fraction is cut off, not rounded up to
    // 31.
    EXPECT_EQ(center.added.back().moment, at("2026-05-06T10:31:30+05:00"));
}

// A usable time in the request does not make up for missing text, nor for an argument that was
// read correctly but lies in the past: "today at 9am" is refused despite "in 5 minutes".
TEST_F(ReminderToolTest, RefusalsDoNothing) {
    const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
        {R"({"text": "   "})", "in 5 minutes", "What should I remind you about?"},
        {R"({"in": "5m"})", "", "What should I remind you about?"},
        {R"({"text": "Call", "at": "banana"})", "remind me to call",
         "When should I remind you? Try ‘in 10 minutes’ or ‘tomorrow at 9am’."},
        {R"({"text": "Call", "at": "today at 9am"})", "in 5 minutes",
         "That time is already in the past. Tell me a future time."},
        {R"({"text": "Call"})", "remind me at 9am today", "When should I remind you? Try ‘in 10 minutes’ or ‘tomorrow at 9am’."},
    };
    // A refusal holds a message and no "count", which is how it differs from a scheduled result.
    for (const auto& [arguments, request, message] : cases)
        EXPECT_EQ(run(arguments, request), Json({{"message", message}})) << arguments;
    // Refusals come before permission to notify is asked for, so the user is not prompted for a
    // reminder that cannot be made.
    EXPECT_EQ(center.authorizations, 0);
    EXPECT_TRUE(agent->listReminders().empty());
}

TEST_F(ReminderToolTest, UserWordsDecideWhenArgumentsFail) {
    // A failing "at": the request's time is the one moment.
    EXPECT_EQ(run(R"({"text": "Call", "at": "banana"})", "remind me in 5 minutes to call")["count"], 1);
    // Repeats without spacing fail, so the request gives one moment, not three.
    EXPECT_EQ(run(R"({"text": "Call", "in": "5m", "repeat_count": 3})", "in 5 minutes")["count"], 1);
    // Both calls land on 10:35 and both rows stay: equal moments from separate calls are not
    // merged.
    EXPECT_EQ(dueTimes(), (std::vector<std::string>{"2026-05-06T10:35:00.000000+05:00", "2026-05-06T10:35:00.000000+05:00"}));
    // The text falls back from a blank "text" to "title".
    EXPECT_EQ(run(R"({"text": "   ", "title": "Pay rent", "at": "tomorrow at 9am"})")["message"],
              "Scheduled “Pay rent” for 07 May 2026 at 09:00.");
}

TEST_F(ReminderToolTest, AuthorizationRefusedOrFailing) {
    // With a token saved for user 7, delivery could go ahead, so the empty request lists below
    // show that the call stopped earlier and not that a token was lacking.
    server.saveToken(7, "secret-token");
    center.granted = false;
    // A refused permission is an ordinary reply to the user, while a permission request that
    // breaks down is thrown to the caller.
    EXPECT_EQ(run(R"({"text": "Stretch", "in": "10m"})", "", 7),
              Json({{"message", "Notifications are disabled for Zorvy AI. Start a desktop notification service, then ask again."}}));
    center.granted = true;
    center.failAuthorization = true;
    EXPECT_THROW(run(R"({"text": "Stretch", "in": "10m"})", "", 7), NotificationError);
    EXPECT_TRUE(agent->listReminders().empty());
    EXPECT_TRUE(site.requests().empty());

    // A failing add keeps the row it belongs to, and stops the call.
    center.failAuthorization = false;
    center.failAdds = true;
    // Two moments are asked for, but one row is left: the row is written before its notification
    // is added, and the first failing add ends the call before the second moment. Web delivery
    // comes later still, so nothing is sent.
    EXPECT_THROW(run(R"({"text": "Stretch", "in": "10m", "repeat_count": 2, "every": "1m"})", "", 7), NotificationError);
    EXPECT_EQ(agent->listReminders().size(), 1u);
    EXPECT_TRUE(site.requests().empty());
}

TEST_F(ReminderToolTest, TelegramDeliveryInMomentOrder) {
    server.saveToken(7, "secret-token");
    // The same answer serves all three posts.
    site.answer("/api/reminders/", 201, R"({"id": 1})");
    const Json result = run(R"({"text": "Call", "times": ["2026-05-07T09:00", "2026-05-06T12:00", "2026-05-06T18:00"]})", "", 7);
    EXPECT_EQ(result["message"], "Scheduled “Call” 3 times, from 06 May 2026 at 12:00 to 07 May 2026 at 09:00. "
                                 "I'll also send it to you on Telegram.");
    const auto requests = site.requests();
    ASSERT_EQ(requests.size(), 3u);
    std::vector<std::string> sent;
    for (const auto& r : requests) {
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.path, "/api/reminders/");
        EXPECT_EQ(r.header("authorization"), "Bearer secret-token");
        const Json body = Json::parse(r.body);
        // The body carries the text and the moment and nothing else, so a new field has to be
        // added here on purpose.
        EXPECT_EQ(body.size(), 2u);
        EXPECT_EQ(body["text"], "Call");
        sent.push_back(body["remind_at"]);
    }
    // Each "remind_at" is the same string as the stored due time, and the posts go out in the
    // order of the rows, not in the order the times were given.
    EXPECT_EQ(sent, dueTimes());
    for (const auto& r : agent->listReminders()) EXPECT_TRUE(r.viaTelegram);
}

TEST_F(ReminderToolTest, ExpiredSessionStopsDeliveryAndFlagsNothing) {
    server.saveToken(7, "secret-token");
    // The 401 ends delivery at the second moment. The third answer is there to show it is not
    // used, hence two requests for three reminders.
    site.answerInTurn("/api/reminders/", {{201, R"({"id": 1})"}, {401, R"({"error": "expired"})"}, {201, "{}"}});
    const Json result = run(R"({"text": "Call", "in": "1h", "repeat_count": 3, "every": "1h"})", "", 7);
    // The local reminders do not depend on the web service: all three are still scheduled and
    // counted.
    EXPECT_EQ(result["count"], 3);
    EXPECT_TRUE(text::endsWith(result["message"].get<std::string>(),
                               " Telegram delivery was not scheduled: Your Zorvy session expired. Sign in again to use "
                               "reminders."));
    EXPECT_EQ(site.requests().size(), 2u);
    EXPECT_EQ(agent->listReminders().size(), 3u);
    // The first post was accepted with 201, yet its row is not flagged either; rows are marked
    // only when the whole delivery succeeds.
    for (const auto& r : agent->listReminders()) EXPECT_FALSE(r.viaTelegram);
}

// The note closes the reply, after the Telegram sentence when there is one, and appears a single
// time even for three reminders.
TEST_F(ReminderToolTest, RemindersShownOnlyWhileRunningAreSaidSoOnce) {
    const std::string note = " Zorvy AI shows reminders only while it is running: this system has no systemd user "
                             "session to show them otherwise.";
    center.delivery = NotificationDelivery::whileRunning;
    EXPECT_EQ(run(R"({"text": "Stretch", "in": "10m"})")["message"], "Scheduled “Stretch” for 06 May 2026 at 10:40." + note);
    server.saveToken(7, "secret-token");
    site.answer("/api/reminders/", 201, R"({"id": 1})");
    EXPECT_EQ(run(R"({"text": "Water", "in": "1h", "repeat_count": 3, "repeat_every": "1h"})", "", 7)["message"],
              "Scheduled “Water” 3 times, from 06 May 2026 at 11:30 to 06 May 2026 at 13:30. I'll also send it to you "
              "on Telegram." + note);
}

TEST_F(ReminderToolTest, NoTokenOrNoUserSendsNothing) {
    // User 7 has no token in the first round and no user is given in the second; both get the
    // plain reply, with no word about Telegram.
    for (std::optional<std::int64_t> user : {std::optional<std::int64_t>(7), std::optional<std::int64_t>()}) {
        const Json result = run(R"({"text": "Stretch", "in": "10m"})", "", user);
        EXPECT_EQ(result["message"], "Scheduled “Stretch” for 06 May 2026 at 10:40.");
    }
    // A token saved for another account is not borrowed when the call names no user.
    server.saveToken(8, "someone-else");
    run(R"({"text": "Stretch", "in": "10m"})");
    EXPECT_TRUE(site.requests().empty());
}

TEST(ReminderToolNames, NameTestAndNormalisation) {
    // Case does not matter and a trailing "()" is tolerated; hyphens, spaces and the plural are
    // not.
    for (const char* name : {"REMINDER", "reminder_action()", "Set_Reminder", "schedule_reminder", "remind"})
        EXPECT_TRUE(ReminderTools::isToolName(name)) << name;
    for (const char* name : {"reminder-action", "remind me", "set reminder", "reminders", ""})
        EXPECT_FALSE(ReminderTools::isToolName(name)) << name;
    // Arguments nested one level down win over those around them: "5m" replaces the outer "1h".
    EXPECT_EQ(ReminderTools::normalize("Set_Reminder", Json::parse(R"({"in": "1h", "arguments": {"text": "x", "in": "5m"}})")),
              ToolCall("reminder_action", R"({"in":"5m","text":"x"})"));
    // An "arguments" value that is not an object is dropped and the outer keys are kept.
    EXPECT_EQ(ReminderTools::normalize("remind", Json::parse(R"({"text": "x", "arguments": "junk"})")),
              ToolCall("reminder_action", R"({"text":"x"})"));
    // The family accepts the alternative names too, not just the one that normalize writes.
    EXPECT_TRUE(ReminderToolFamily().handles("set_reminder"));
}

TEST(ReminderToolPrompt, HoldsTheCurrentMomentAndDesktopWording) {
    zorvy::testing::ScopedTimeZone zone{"Asia/Tashkent"};
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale previous = icu::Locale::getDefault();
    icu::Locale::setDefault(icu::Locale("en_US"), status);
    FakeEnvironment env;
    env.setNow(at("2026-05-06T10:30:00+05:00"));
    const std::string prompt = ReminderPromptProvider(env).toolsPrompt();
    // Restored before the first assertion, because a failing ASSERT returns at once and would
    // leave en_US set for later tests.
    icu::Locale::setDefault(previous, status);
    const auto lines = text::split(prompt, "\n");
    // Stops here if the prompt is too short, since the lines below are read by index.
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "REMINDER API:");
    // The start and end of the line are checked separately, which leaves the text between the
    // minutes and the weekday open.
    EXPECT_TRUE(text::startsWith(lines[1], "The current local date and time is 2026-05-06 10:30 ")) << lines[1];
    EXPECT_TRUE(text::endsWith(lines[1], " (Wednesday).")) << lines[1];
    EXPECT_EQ(lines[2], "Schedule a desktop notification with one tool line using the user's text");
    EXPECT_EQ(lines.back(), "until the tool result confirms it.");
    EXPECT_EQ(prompt.find("Mac"), std::string::npos);
}

}  // namespace
}  // namespace zorvy
