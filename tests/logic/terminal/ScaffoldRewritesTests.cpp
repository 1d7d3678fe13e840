/*
 * Scaffolding commands are checked here before they would run: some are rewritten, some are
 * answered without running and some lose steps that are already done. The answers depend on what
 * lies on disk, so the fixture tests build up home step by step and their statements cannot be
 * reordered freely. No scaffolding command is executed; the tests only compare returned text and
 * results.
 */
#include "terminal/TerminalTools.h"

#include "TerminalTestSupport.h"

namespace zorvy::terminal {
namespace {

namespace T = TerminalTools;
namespace fs = std::filesystem;
using zorvy::testing::writeFile;

TEST(ScaffoldRewrites, AProjectWithoutTargetIsCreatedInTheWorkingDirectory) {
    // The dot is added only when nothing follows the project name within its own command: ., www
    // and an option each leave the text unchanged. In a chain it goes before &&, not at the end of
    // the line.
    const std::pair<const char*, const char*> cases[] = {
        {"django-admin startproject mysite", "django-admin startproject mysite ."},
        {"django-admin startproject mysite .", "django-admin startproject mysite ."},
        {"django-admin startproject mysite www", "django-admin startproject mysite www"},
        {"django-admin startproject mysite && cd mysite", "django-admin startproject mysite . && cd mysite"},
        {"django-admin startproject mysite --template=t", "django-admin startproject mysite --template=t"},
        {"ls", "ls"},
    };
    for (const auto& [command, expected] : cases) EXPECT_EQ(T::rewriteScaffoldCommand(command), expected);
}

class ScaffoldShortcuts : public testing::TerminalTest {
protected:
    std::optional<Json> shortcut(const std::string& command) {
        // No value means that no shortcut applies and the command should run as it is; otherwise
        // the returned result takes the place of running it.
        auto r = T::redundantScaffoldFollowup(command, home);
        if (r) return (*r)["followup"];
        return std::nullopt;
    }
};

TEST_F(ScaffoldShortcuts, ExistingProjectsAndAppsAreReused) {
    EXPECT_FALSE(shortcut("python3 manage.py startapp shop"));  // no project, no apps: it runs
    // An empty file is enough, since its presence alone marks the folder as a project.
    writeFile(home / "manage.py", "");
    const std::string projectMessage = "A Django project already exists here (manage.py is present in " + home.string() +
                                       "). Skipped startproject so a nested duplicate is not created. Reuse this "
                                       "project: edit its existing settings.py and urls.py.";
    EXPECT_EQ((*shortcut("django-admin startproject x ."))["stdout"], projectMessage);
    // A project without apps may still get its first one, so startapp is let through.
    EXPECT_FALSE(shortcut("python3 manage.py startapp shop"));

    // blog is created before api, yet the expected list is sorted. static has no apps.py and notes
    // only an apps.txt, so neither counts as an app.
    writeFile(home / "blog/apps.py", "");
    writeFile(home / "api/apps.py", "");
    fs::create_directories(home / "static");
    writeFile(home / "notes/apps.txt", "");
    EXPECT_EQ(T::existingAppDirs(home), (std::vector<std::string>{"api", "blog"}));
    Json project = *shortcut("django-admin startproject x");
    EXPECT_EQ(project["stdout"], projectMessage + " Apps already present: api, blog.");
    EXPECT_EQ(project["exit_code"], 0);

    // Repeating an existing app is reported as success: what was asked for is already there.
    Json same = *shortcut("python3 manage.py startapp blog");
    EXPECT_EQ(same["stdout"], "The app 'blog' already exists (" + (home / "blog").string() +
                                  "). Skipped startapp. Reuse it: edit blog/models.py, blog/views.py, blog/admin.py, "
                                  "and blog/urls.py instead of creating the app again.");
    EXPECT_EQ(same["exit_code"], 0);

    // A second app is refused as a failure naming the project's own first app.
    Json second = *shortcut("python3 manage.py startapp shop");
    // A different name gives a failure instead, with the text in stderr. The app suggested for
    // reuse is api, the first in sorted order.
    EXPECT_EQ(second["exit_code"], 1);
    EXPECT_EQ(second["stdout"], "");
    EXPECT_EQ(second["stderr"], "This project already has an app: api, blog. Do not add another one \u2014 reuse 'api' "
                                "and put its models, views, admin and urls there. Skipped creating 'shop'.");
    EXPECT_EQ(second["operation"], "run");
    EXPECT_EQ(second["command"], "python3 manage.py startapp shop");
}

TEST_F(ScaffoldShortcuts, ExistingEnvironmentsAreNotCreatedAgain) {
    // An environment is recognised by its interpreter, in the bin layout or the Scripts one. empty
    // has a bin folder without python, so creating it is still allowed.
    writeFile(home / "venv/bin/python", "");
    writeFile(home / ".venv/Scripts/python.exe", "");
    fs::create_directories(home / "empty/bin");
    using Result = std::pair<std::string, std::optional<std::string>>;
    // Each result pairs the command left to run with the name of the environment reused. Steps are
    // split at &&, trimmed and joined again with single spaces, so "a&&echo b" gains spaces and an
    // empty step vanishes. In the last case both creations are dropped, ls remains, and the later
    // name, .venv, is the one reported.
    const std::pair<const char*, Result> cases[] = {
        {"python3 -m venv venv && venv/bin/pip install django", {"venv/bin/pip install django", "venv"}},
        {"python3 -m venv venv", {"", "venv"}},
        {"virtualenv \".venv\"", {"", ".venv"}},
        {"python3 -m venv venv; pip install x", {"", "venv"}},
        {"python3 -m venv empty && ls", {"python3 -m venv empty && ls", std::nullopt}},
        {"echo a&&echo b", {"echo a && echo b", std::nullopt}},
        {" ls &&  && pwd ", {"ls && pwd", std::nullopt}},
        {"python3 -m venv ~/venv && virtualenv .venv && ls", {"ls", ".venv"}},
    };
    for (const auto& [command, expected] : cases) EXPECT_EQ(T::reuseExistingVenv(command, home, env), expected) << command;
}

}  // namespace
}  // namespace zorvy::terminal
