/*
 * Exercises the briefing that gathers mail, calendar, tasks, Telegram, Instagram and Slack into
 * one followup, with one entry per selected source. Connection records and tasks come from the
 * real test store, while the outside services are replaced by a scripted object that logs its
 * requests. Each entry has the same four fields, so a source that is not connected or has failed
 * is reported beside the others and does not stop them. Only a failure of the database ends the
 * whole call. The tests go from reading the arguments, through selection and filtering, to the
 * dispatcher that starts the briefing.
 */
#include "dispatch/WorkdayBriefing.h"

#include "DispatchTestSupport.h"
#include "MessagingFakes.h"
#include "apps/InstagramService.h"
#include "dispatch/BuiltFamilies.h"
#include "common/AgentDate.h"
#include "state/SQLiteDatabase.h"

#include <gmock/gmock.h>

#include <stdexcept>

namespace zorvy::testing {
namespace {

using dispatch::WorkdayBriefing::arguments;
using ::testing::ElementsAre;

// Scripted Google, Telegram, Instagram and Slack; records every request.
class FakeWorkdaySources final : public dispatch::WorkdaySources {
public:
    // Counted apart from `calls`, so a test can require an empty request log although the Google
    // client was prepared.
    void prepareGoogle() override { ++googlePrepared; }
    std::vector<Json> mailMessages(const std::string& search, std::int64_t limit) override {
        // Logged before the scripted failure is thrown, so a failed request still shows up in the
        // log.
        calls.push_back("gmail " + search + " " + std::to_string(limit));
        if (!mailFailure.empty()) throw std::runtime_error(mailFailure);
        return mail;
    }
    std::vector<Json> calendarEvents(const std::string& query, std::int64_t limit) override {
        calls.push_back("calendar " + query + " " + std::to_string(limit));
        return events;
    }
    std::shared_ptr<dispatch::TelegramMessaging> telegram() override {
        // Fails while the client is being fetched, not while it is read; the Instagram failure is
        // scripted on the client itself, so both moments are covered.
        if (!telegramFailure.empty()) throw std::runtime_error(telegramFailure);
        return chats;
    }
    std::shared_ptr<dispatch::InstagramMessaging> instagram() override { return conversations; }
    // An empty optional stands for a build that cannot reach Slack, as a null pointer does for
    // Telegram and Instagram.
    std::optional<Json> slack(const Json& request) override {
        // The JSON library writes object keys in alphabetical order by default, which is why the
        // expected Slack text lists "app" first.
        calls.push_back("slack " + request.dump());
        return slackAnswer;
    }

    int googlePrepared = 0;
    std::vector<std::string> calls;
    std::vector<Json> mail;
    std::string mailFailure;
    std::vector<Json> events;
    std::string telegramFailure;
    std::shared_ptr<ScriptedTelegram> chats = std::make_shared<ScriptedTelegram>();
    std::shared_ptr<ScriptedInstagram> conversations = std::make_shared<ScriptedInstagram>();
    std::optional<Json> slackAnswer = Json{{"followup", {{"_kind", "connected_app"}, {"messages", Json::array()}}}};
};

class WorkdayBriefingTest : public DispatchFixture {
protected:
    // Drops the outer result and returns only the followup, the part that these tests compare.
    Json brief(const Json& own = Json::object()) {
        return dispatch::WorkdayBriefing::run(ToolCall("workday_action", Json{{"operation", "briefing"}, {"arguments", own}}),
                                              *store, userId, sources, env)["followup"];
    }
    // Four records cover five sources, because Gmail and the calendar share the Google record.
    // Tasks need no connection.
    void connectEverything() {
        GoogleConnectionRecord google;
        google.status = "connected";
        store->saveGoogleConnection(userId, google);
        TelegramConnectionRecord telegram;
        telegram.status = TelegramConnectionStatus::connected;
        store->saveTelegramConnection(userId, telegram);
        InstagramConnectionRecord instagram;
        instagram.status = "connected";
        store->saveInstagramConnection(userId, instagram);
        ExternalAppConnectionRecord slack;
        slack.app = ExternalApp::slack;
        slack.status = "connected";
        store->saveExternalAppConnection(userId, slack);
    }
    static std::vector<std::string> names(const Json& followup) {
        std::vector<std::string> out;
        for (const Json& source : followup["sources"]) out.push_back(source["source"]);
        return out;
    }
    // A source that is absent gives a null value, so a comparison with it fails as an ordinary
    // expectation and does not throw.
    static Json entry(const Json& followup, const std::string& name) {
        for (const Json& source : followup["sources"])
            if (source["source"] == name) return source;
        return Json();
    }
    FakeWorkdaySources sources;
};

TEST_F(WorkdayBriefingTest, ArgumentsSelectSourcesAndBoundTheLimit) {
    // Built from the code's own list, so a newly added source does not break the rows that expect
    // all of them.
    const std::set<std::string> all(dispatch::WorkdayBriefing::knownSources().begin(),
                                    dispatch::WorkdayBriefing::knownSources().end());
    const struct {
        Json own;
        std::set<std::string> sources;
        std::int64_t limit;
    } cases[] = {
        {Json::object(), all, 8},
        {{{"sources", {"Gmail", "TASKS"}}}, {"gmail", "tasks"}, 8},
        {{{"sources", {"discord"}}}, {}, 8},
        {{{"sources", {" gmail"}}}, {}, 8},
        {{{"sources", {""}}}, all, 8},
        {{{"sources", "gmail"}}, all, 8},
        {{{"limit", 0}}, all, 1},
        {{{"limit", -4}}, all, 1},
        {{{"limit", 50}}, all, 20},
        {{{"limit", 5.9}}, all, 5},
        {{{"limit", "5"}}, all, 8},
        {{{"limit", 1e300}}, all, 20},
    };
    // Names are matched without regard to case but not trimmed, so " gmail" is dropped. Unknown
    // names leave an empty selection, while a list holding only an empty string, or a value that
    // is not a list, selects all. The limit is held between 1 and 20 with 8 as the default: 5.9 is
    // cut to 5, 1e300 becomes 20 without overflowing, and the string "5" is ignored.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.own.dump());
        const auto read = arguments(Json{{"arguments", c.own}});
        EXPECT_EQ(read.sources, c.sources);
        EXPECT_EQ(read.limit, c.limit);
    }
    // The query keeps its outer spaces, and a value that is not a string counts as no query.
    EXPECT_EQ(arguments(Json{{"arguments", {{"query", " alpha "}}}}).query, " alpha ");
    EXPECT_EQ(arguments(Json{{"arguments", {{"query", 3}}}}).query, "");
}

TEST_F(WorkdayBriefingTest, NothingConnectedStillListsTasksAndSaysNotConnected) {
    // The clock is set by hand so that generated_at can be compared exactly.
    env.setNow(std::chrono::system_clock::from_time_t(1'800'000'000));
    const Json followup = brief();
    EXPECT_EQ(followup["_kind"], "workday_briefing");
    EXPECT_EQ(followup["generated_at"], AgentDate::isoString(env.now()));
    // Entries come in alphabetical order, not in the order in which the sources are read.
    EXPECT_THAT(names(followup), ElementsAre("calendar", "gmail", "instagram", "slack", "tasks", "telegram"));
    for (const char* name : {"calendar", "gmail", "instagram", "slack", "telegram"})
        EXPECT_EQ(entry(followup, name), (Json{{"source", name}, {"available", false}, {"items", Json::object()},
                                               {"error", "Not connected"}}));
    EXPECT_EQ(entry(followup, "tasks")["available"], true);
    EXPECT_EQ(sources.googlePrepared, 1);
    EXPECT_TRUE(sources.calls.empty());
    // The Google client is made even when neither Google source is asked for.
    EXPECT_EQ(names(brief({{"sources", {"tasks"}}})), std::vector<std::string>{"tasks"});
    EXPECT_EQ(sources.googlePrepared, 2);
    // A selection with no known name gives an empty list, not an error and not the full set.
    EXPECT_TRUE(names(brief({{"sources", {"discord"}}})).empty());
}

TEST_F(WorkdayBriefingTest, OpenTasksOfTheUserAndWithoutAUser) {
    const auto make = [this](const char* action, TaskStatus status, std::optional<std::int64_t> user) {
        // Each task gets its own second; with equal creation times the newest-first order checked
        // below would not be certain.
        env.advance(std::chrono::seconds(1));
        return store->createTask(action, Json{{"path", action}}, Json::object(), status, "user_prompt", user);
    };
    // Completed and denied tasks are closed and must be left out. A failed task still counts as
    // open, and one without a user is shown to this user, while a task of another user is not.
    make("done", TaskStatus::completed, userId);
    make("refused", TaskStatus::denied, userId);
    make("other user", TaskStatus::proposed, userId + 1);
    make("shared", TaskStatus::failed, std::nullopt);
    const TaskRecord newest = make("mine", TaskStatus::proposed, userId);
    const Json items = entry(brief({{"sources", {"tasks"}}}), "tasks")["items"];
    // Stops the test on a wrong size, because the lines after it index into the list.
    ASSERT_EQ(items.size(), 2u) << items.dump();
    EXPECT_EQ(items[0], (Json{{"id", newest.id}, {"action", "mine"}, {"status", "proposed"},
                              {"parameters", {{"path", "mine"}}}, {"created_at", newest.createdAt}}));
    EXPECT_EQ(items[1]["action"], "shared");
    EXPECT_EQ(items[1]["status"], "failed");
    // The limit applies to tasks as well: two are open and one is returned.
    EXPECT_EQ(entry(brief({{"sources", {"tasks"}}, {"limit", 1}}), "tasks")["items"].size(), 1u);
}

TEST_F(WorkdayBriefingTest, ConnectedSourcesAreReadInOrderWithTheirLimits) {
    connectEverything();
    sources.mail = {Json{{"id", "m1"}, {"subject", "Invoice"}}};
    // Chats 1 and 3 count as unread. Chat 2 has a zero, and chat 4 holds its count as the string
    // "3", which is not taken as a number.
    sources.chats->dialogsJSON = R"([{"id": 1, "title": "Project-Alpha Team", "unread_count": 2},
        {"id": 2, "title": "Alpha Team Quiet", "unread_count": 0},
        {"id": 3, "title": "Family", "unread_count": 5},
        {"id": 4, "title": "Beta", "unread_count": "3"}])";
    sources.conversations->listed = {{"c1", "p1", "Anna K", "anna.k", "2026-01-01"},
                                     {"c2", "p2", "Team Alpha", "", "2026-01-02"}};
    const Json all = brief();
    // The two spaces after "calendar" are an empty query between them. Without a query, Gmail
    // searches for unread mail and Slack for "to:me".
    EXPECT_THAT(sources.calls, ElementsAre("gmail is:unread 8", "calendar  8",
                                           R"(slack {"app":"slack","limit":8,"operation":"search_messages","query":"to:me"})"));
    // Chats and conversations are read at three times the limit, 8 × 3 = 24, since filtering
    // afterwards can drop many of them.
    EXPECT_EQ(sources.chats->limits, std::vector<int>{24});
    EXPECT_EQ(sources.conversations->limits, std::vector<int>{24});
    EXPECT_EQ(entry(all, "gmail")["items"], Json::array({{{"id", "m1"}, {"subject", "Invoice"}}}));
    // A connected source with nothing to report: available, no error, {} as items.
    EXPECT_EQ(entry(all, "calendar"), (Json{{"source", "calendar"}, {"available", true}, {"items", Json::object()},
                                            {"error", ""}}));
    EXPECT_EQ(entry(all, "telegram")["items"].size(), 2u);  // unread only, whatever the query
    EXPECT_EQ(entry(all, "instagram")["items"].size(), 2u);
    // Slack's answer is stored whole as the items, not unpacked into a list of messages.
    EXPECT_EQ(entry(all, "slack")["items"], *sources.slackAnswer);

    // Cleared so that front() below is the first request of the second briefing.
    sources.calls.clear();
    const Json filtered = brief({{"query", "alpha team"}, {"limit", 20}});
    EXPECT_EQ(sources.calls.front(), "gmail is:unread alpha team 20");
    EXPECT_EQ(sources.chats->limits.back(), 60);
    // The query is matched as one piece, without regard to case, inside the title. Chat 2 also
    // holds "alpha team" but has nothing unread, so it stays out.
    EXPECT_EQ(entry(filtered, "telegram")["items"], Json::array({Json::parse(R"({"id": 1, "title": "Project-Alpha Team", "unread_count": 2})")}));
    EXPECT_EQ(entry(filtered, "instagram")["items"], Json::object());  // «team alpha» does not hold «alpha team»
    // The username is searched as well as the name; here only the username holds the text.
    EXPECT_EQ(entry(brief({{"query", "ANNA.K"}}), "instagram")["items"],
              Json::array({{{"name", "Anna K"}, {"username", "anna.k"}, {"updated_at", "2026-01-01"}}}));
    brief({{"limit", 3}});
    EXPECT_EQ(sources.chats->limits.back(), 9);
}

TEST_F(WorkdayBriefingTest, OutsideFailuresStayInsideAndDatabaseFailuresFailTheCall) {
    connectEverything();
    sources.mailFailure = "Gmail request failed (401).";
    sources.telegramFailure = "Telegram is not signed in.";
    sources.conversations->failure = "Instagram token expired.";
    const Json followup = brief();
    // The exception's text becomes the entry's error, and items stays an empty object as it does
    // for a source that is not connected.
    EXPECT_EQ(entry(followup, "gmail"), (Json{{"source", "gmail"}, {"available", false}, {"items", Json::object()},
                                              {"error", "Gmail request failed (401)."}}));
    EXPECT_EQ(entry(followup, "telegram")["error"], "Telegram is not signed in.");
    EXPECT_EQ(entry(followup, "instagram")["error"], "Instagram token expired.");
    EXPECT_EQ(entry(followup, "slack")["available"], true);  // the briefing went on

    // A build without the clients answers "Not connected" for them.
    sources.telegramFailure.clear();
    // The scripted failure was cleared first, as telegram() would otherwise throw before it could
    // return the null client.
    sources.chats = nullptr;
    sources.conversations = nullptr;
    sources.slackAnswer = std::nullopt;
    const Json unreachable = brief({{"sources", {"telegram", "instagram", "slack"}}});
    for (const char* name : {"telegram", "instagram", "slack"}) EXPECT_EQ(entry(unreachable, name)["error"], "Not connected");

    // The Slack record is read last: a broken database fails the whole call.
    SQLiteDatabase((temp / "app.db").string()).execute("DROP TABLE external_app_connections");
    EXPECT_THROW(brief(), std::exception);
}

TEST_F(WorkdayBriefingTest, TheDispatcherRunsTheBriefingForTheSignedInAccount) {
    // The sources are asked for as tasks, then slack, and come back sorted.
    const Json result = run("workday_action", Json{{"operation", "briefing"}, {"arguments", {{"sources", {"tasks", "slack"}}}}});
    EXPECT_THAT(names(result["followup"]), ElementsAre("slack", "tasks"));
    EXPECT_EQ(entry(result["followup"], "slack")["error"], "Not connected");
    // The account is looked up once for the whole call, not once per source.
    EXPECT_EQ(host.lookups, 1);
}

}  // namespace
}  // namespace zorvy::testing

namespace zorvy::testing {
namespace {

TEST_F(WorkdayBriefingTest, TheBuiltDispatcherReachesTheInstagramServiceOfTheAccount) {
    InstagramConnectionRecord instagram;
    instagram.status = "connected";  // linked in the database, but no token is stored
    store->saveInstagramConnection(userId, instagram);
    NativeAgentRuntimeOptions runtimeOptions;
    runtimeOptions.environment = &env;
    dispatch::NativeToolDispatcher::Options dispatcherOptions;
    dispatcherOptions.notifications = notifications;
    // No Instagram client is scripted here: the built dispatcher makes its own sources, so the
    // request goes to the real service class.
    const auto built = dispatch::withBuiltFamilies(runtimeOptions, dispatcherOptions);
    // The operation is left out of the arguments, and the briefing still runs.
    const Json result = built.dispatcher->execute(
        ToolCall("workday_action", Json{{"arguments", {{"sources", {"instagram"}}}}}), "", ToolDispatchContext{host, nullptr});
    // The error is the service's own constant, which shows that the call got past the stored
    // "connected" status and that the service itself refused for want of a token.
    EXPECT_EQ(entry(result["followup"], "instagram"),
              (Json{{"source", "instagram"}, {"available", false}, {"items", Json::object()},
                    {"error", apps::InstagramService::notConnectedMessage}}));
}

}  // namespace
}  // namespace zorvy::testing
