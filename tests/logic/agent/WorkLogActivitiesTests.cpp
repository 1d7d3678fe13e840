/*
 * Checks how tool calls become work log entries. activityFor turns a call into a running entry
 * with kind, title and detail, and completedActivity takes that entry with the result JSON and
 * returns the finished one. The running entry must come first, because its id and title carry over
 * and its detail serves as the command or as the fallback text. fileArtifact stands apart and
 * describes a file named in a result, provided it exists.
 */
#include "agent/WorkLogActivities.h"
#include "FakeToolFamilies.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace zorvy {
namespace {

namespace W = WorkLogActivities;

TEST(WorkLogActivitiesTest, RunningStepsByTool) {
    // The registry gives the title for the row whose arguments carry _function; the
    // telegram_capability row has none and gets "Using Telegram". It is declared before names,
    // which receives its address.
    testing::FakeRegistry telegram("telegram_action", {"telegram_send_message"},
                                   {{"telegram_send_message", "Send a Telegram message", "", {}}});
    W::FunctionNames names{&telegram, nullptr};
    using K = AgentActivityKind;
    struct Case { std::string name, arguments; K kind; std::string title, detail; };
    // File titles use the last path component, even with a trailing slash: "/Users/a/Reports/"
    // gives "Reading Reports" while the detail keeps the full path. Without an operation the title
    // falls back to "Working with". Details may also come from the nested arguments object, as
    // with the recipient "Ann".
    const std::vector<Case> cases = {
        {"tool_search", R"({"query":"send fax"})", K::model, "Finding the right function", "send fax"},
        {"file_action", R"({"operation":"move","path":"/Users/a/Notes/plan.txt"})", K::file, "Moving plan.txt", "/Users/a/Notes/plan.txt"},
        {"file_action", R"({"path":"/Users/a/Notes/plan.txt"})", K::file, "Working with plan.txt", "/Users/a/Notes/plan.txt"},
        {"file_action", R"({"operation":"undo"})", K::file, "Undoing the last file change", ""},
        {"file_action", R"({"operation":"read","path":"/Users/a/Reports/"})", K::file, "Reading Reports", "/Users/a/Reports/"},
        {"office_action", R"({"operation":"office_export","path":""})", K::file, "Exporting files", ""},
        {"memory_action", R"({"operation":"remember","arguments":{"fact":"Prefers metric units"}})", K::model, "Updating permanent memory", "Prefers metric units"},
        {"memory_action", R"({"operation":"list"})", K::model, "Reading permanent memory", ""},
        {"memory_action", R"({"operation":"forget","arguments":{"query":"tea"}})", K::model, "Forgetting saved context", "tea"},
        {"workday_action", "{}", K::integration, "Preparing your workday briefing", "Reading connected services"},
        {"microsoft_action", R"({"operation":"send_email"})", K::integration, "Using Microsoft 365", "send email"},
        {"ocr_action", R"({"path":"/s.png"})", K::file, "Reading scanned document", "/s.png"},
        {"reminder_action", R"({"text":"Call mum"})", K::reminder, "Scheduling a reminder", "Call mum"},
        {"calendar_action", R"({"operation":"create_event"})", K::integration, "Using Calendar", "create_event"},
        {"connected_app_action", R"({"app":"slack","operation":"post"})", K::integration, "Using Slack", "post"},
        {"connected_app_action", "{}", K::integration, "Using Connected App", ""},
        {"telegram_action", R"({"_function":"telegram_send_message","capability":"send_text","arguments":{"recipient":"Ann"}})",
         K::integration, "Send a Telegram message", "Ann"},
        {"telegram_capability", R"({"capability":"get_chats","arguments":{}})", K::integration, "Using Telegram", "get_chats"},
        {"instagram_function", R"({"operation":"search","arguments":{"query":"cats"}})", K::integration, "Using Instagram", "cats"},
        {"terminal_action", R"({"operation":"start","command":"npm run dev"})", K::terminal, "Starting a local process", "npm run dev"},
        {"goal_action", R"({"operation":"add"})", K::terminal, "Running a terminal step", ""},
    };
    for (const auto& c : cases) {
        auto a = W::activityFor(ToolCall(c.name, c.arguments), AgentActivityState::running, names);
        EXPECT_EQ(a.kind, c.kind) << c.name << c.arguments;
        EXPECT_EQ(a.title, c.title) << c.name << c.arguments;
        EXPECT_EQ(a.detail, c.detail) << c.name << c.arguments;
        EXPECT_EQ(a.state, AgentActivityState::running);
        // The id has no expected value in the table, so the test only requires that there is one.
        EXPECT_FALSE(a.id.empty());
    }
}

TEST(WorkLogActivitiesTest, CompletedDetailFromResult) {
    // The detail "ls" is the command of the running step. It reappears after "$ " when the
    // followup names no command, and alone when the result offers nothing usable.
    AgentActivity running{"id-1", AgentActivityKind::terminal, "Running a terminal step", "ls", AgentActivityState::running};
    // An exit code wins over the message. A blank command drops the "$" line and does not fall
    // back to "ls". A null exit code counts as absent, so running and pid decide next, and with
    // running false the message is used. A message that is not a string, or a result that is not
    // an object, leaves the detail as it was.
    struct Case { std::string result; std::string detail; };
    for (const auto& c : std::vector<Case>{
             {R"({"message":"Done."})", "Done."},
             {R"({"message":"Done.","followup":{"exit_code":0}})", "Exit code 0\n$ ls"},
             // What ran and what it printed: the followup's own command, output then errors.
             {R"({"followup":{"exit_code":2,"command":"ls -l /nope","stdout":"a\n","stderr":" no such file\n"}})",
              "Exit code 2\n$ ls -l /nope\na\nno such file"},
             {R"({"followup":{"exit_code":0,"command":" ","stdout":""}})", "Exit code 0"},
             {R"({"followup":{"exit_code":null,"running":true,"pid":4242}})", "Running as process 4242"},
             {R"({"message":"Started.","followup":{"running":false,"pid":1}})", "Started."},
             {R"({"followup":{"running":true,"pid":null}})", "Running as process null"},
             {R"({"message":7})", "ls"},
             {"[]", "ls"},
         }) {
        auto done = W::completedActivity(running, Json::parse(c.result));
        EXPECT_EQ(done.detail, c.detail) << c.result;
        // The id must survive, since it ties the finished entry to the running one.
        EXPECT_EQ(done.id, "id-1");
        EXPECT_EQ(done.title, running.title);
        EXPECT_EQ(done.state, AgentActivityState::completed);
    }
}

TEST(WorkLogActivitiesTest, LongOutputShowsItsEnd) {
    AgentActivity running{"id-1", AgentActivityKind::terminal, "Running a terminal step", "yes", AgentActivityState::running};
    // The output has 5004 characters with "LAST" at the very end, so a cut that kept the beginning
    // would lose that word.
    const std::string output = std::string(5000, 'y') + "LAST";
    const auto done = W::completedActivity(running, Json{{"followup", {{"exit_code", 0}, {"stdout", output}}}});
    // The limit covers the output alone; the exit code and command lines come on top of it. The
    // text is ASCII, so size() in bytes equals the number of characters.
    EXPECT_EQ(done.detail.size(), std::string("Exit code 0\n$ yes\n").size() + W::shownOutputCharacters);
    EXPECT_TRUE(done.detail.ends_with("LAST"));
}

TEST(WorkLogActivitiesTest, FileArtifactsOnlyForExistingFiles) {
    zorvy::testing::TempDir dir;
    zorvy::testing::writeFile(dir / "report.docx", "12345");
    const std::string parent = dir.path().filename().string();
    // Leaves the folder through ".." and enters it again, so the path is valid but not in its
    // shortest form. The artifact must report the direct path.
    const std::string roundabout = (dir.path() / ".." / parent / "report.docx").string();
    auto a = W::fileArtifact(Json{{"path", roundabout}});
    // Stops here when there is no artifact, because the next lines dereference it.
    ASSERT_TRUE(a);
    EXPECT_EQ(a->path, (dir.path() / "report.docx").string());
    EXPECT_EQ(a->name, "report.docx");
    EXPECT_EQ(a->sizeBytes, 5);
    // A folder exists but is no file, so it gives no artifact. A missing file, an empty path and a
    // path that is not a string give none either.
    EXPECT_FALSE(W::fileArtifact(Json{{"path", dir.path().string()}}));
    EXPECT_FALSE(W::fileArtifact(Json{{"path", (dir / "gone.txt").string()}}));
    EXPECT_FALSE(W::fileArtifact(Json{{"path", ""}}));
    EXPECT_FALSE(W::fileArtifact(Json{{"path", 3}}));
}

}  // namespace
}  // namespace zorvy
