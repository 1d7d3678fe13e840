/*
 * Adjusts or answers Django scaffolding and Python virtual environment commands by matching their
 * text and looking at what is on disk. One path makes startproject build in the current folder,
 * one gives a ready-made result when a project or app is already there, and one drops steps whose
 * environment exists. Nothing here runs a command or writes to disk; the functions hand back text
 * or JSON.
 */
#include "common/AgentSettings.h"
#include "common/Text.h"
#include "terminal/TerminalTools.h"

#include <algorithm>
#include <system_error>

namespace zorvy::terminal::TerminalTools {

namespace {

// Pattern offsets count bytes of the text as the pattern read it, with U+FFFD in place of
// each invalid sequence; the texts that are cut at those offsets are read the same way.

const text::Regex& startproject() {
    // Group 2 takes the arguments after the project name and stops at &, | or ;, so in
    // "startproject site && ls" it is empty and the match ends right after "site".
    static const text::Regex r("\\bstartproject\\s+([A-Za-z_]\\w*)((?:\\s+[^\\s&|;]+)*)");
    return r;
}

const text::Regex& startapp() {
    static const text::Regex r("\\bstartapp\\s+([A-Za-z_]\\w*)");
    return r;
}

const text::Regex& venvCreate() {
    static const text::Regex r(
        "\\b(?:[\\w./-]*/?python3?\\s+-m\\s+venv|virtualenv)\\s+(\"[^\"]+\"|'[^']+'|[^\\s;&|]+)",
        text::Regex::CaseInsensitive);
    return r;
}

// A check that fails with an error counts as absent instead of throwing.
bool pathExists(const fs::path& p) {
    std::error_code ec;
    return fs::exists(p, ec);
}

std::string joinedNames(const std::vector<std::string>& names) { return text::join(names, ", "); }

std::string trimBlanks(std::string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e && s[b] == ' ') ++b;
    while (e > b && s[e - 1] == ' ') --e;
    return std::string(s.substr(b, e - b));
}

}  // namespace

// "django-admin startproject site" becomes "django-admin startproject site .", which puts
// manage.py in the current folder. A command with something after the name is returned unchanged,
// since that may be its target folder.
std::string rewriteScaffoldCommand(std::string_view command) {
    auto match = startproject().firstMatch(command);
    if (!match) return std::string(command);
    if (!trimBlanks(match->group(2).value_or("")).empty()) return std::string(command);
    std::string out = text::sanitizeUtf8(command);
    out.insert(match->end, " .");
    return out;
}

// An app is a direct subfolder that holds apps.py. A folder that cannot be opened gives an empty
// list, because the loop stops at the first error.
std::vector<std::string> existingAppDirs(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    // Directory order is unspecified, so sorting keeps the messages and the choice of apps.front()
    // stable.
    std::sort(names.begin(), names.end());
    std::vector<std::string> apps;
    for (const auto& name : names) {
        std::error_code e1, e2;
        if (fs::is_directory(folder / name, e1) && fs::exists(folder / name / "apps.py", e2)) apps.push_back(name);
    }
    return apps;
}

Json scaffoldResult(const std::string& command, const fs::path& cwd, const std::string& message) {
    Json result = {
        {"_kind", "terminal"}, {"operation", "run"}, {"command", command},     {"cwd", cwd.string()},
        {"exit_code", 0},      {"timed_out", false}, {"stdout", message},      {"stderr", ""},
        {"output_truncated", false},
    };
    return Json{{"followup", result}};
}

// The first check that hits decides. With only the app "blog" present, "startapp blog" gets exit
// code 0 and a hint to reuse it, and "startapp shop" is refused with exit code 1; with no app at
// all the result is empty.
std::optional<Json> redundantScaffoldFollowup(std::string_view command, const fs::path& cwd) {
    const std::string commandText(command);
    if (startproject().search(command) && pathExists(cwd / "manage.py")) {
        std::string message = "A Django project already exists here (manage.py is present in " + cwd.string() +
                              "). Skipped startproject so a nested duplicate is not created. Reuse this project: "
                              "edit its existing settings.py and urls.py.";
        auto apps = existingAppDirs(cwd);
        if (!apps.empty()) message += " Apps already present: " + joinedNames(apps) + ".";
        return scaffoldResult(commandText, cwd, message);
    }
    auto app = startapp().firstMatch(command);
    if (!app) return std::nullopt;
    const std::string name = app->group(1).value_or("");
    if (pathExists(cwd / name / "apps.py")) {
        const std::string message = "The app '" + name + "' already exists (" + (cwd / name).string() +
                                    "). Skipped startapp. Reuse it: edit " + name + "/models.py, " + name +
                                    "/views.py, " + name + "/admin.py, and " + name +
                                    "/urls.py instead of creating the app again.";
        return scaffoldResult(commandText, cwd, message);
    }
    auto apps = existingAppDirs(cwd);
    if (apps.empty()) return std::nullopt;
    // A refusal, not a success: the app the model asked for was not created.
    const std::string message = "This project already has an app: " + joinedNames(apps) +
                                ". Do not add another one \u2014 reuse '" + apps.front() +
                                "' and put its models, views, admin and urls there. Skipped creating '" + name + "'.";
    Json result = scaffoldResult(commandText, cwd, "");
    result["followup"]["exit_code"] = 1;
    result["followup"]["stderr"] = message;
    return result;
}

// Returns the steps still to run and the last environment found in place. With .venv/bin/python
// present, "python3 -m venv .venv && pip install x" gives "pip install x" and ".venv".
std::pair<std::string, std::optional<std::string>> reuseExistingVenv(std::string_view command, const fs::path& cwd,
                                                                     const Environment& env) {
    std::vector<std::string> kept;
    std::optional<std::string> reused;
    for (const auto& step : text::split(command, "&&")) {
        if (auto match = venvCreate().firstMatch(step)) {
            std::string name = match->group(1).value_or("");
            auto isQuote = [](char c) { return c == '"' || c == '\''; };
            while (!name.empty() && isQuote(name.front())) name.erase(0, 1);
            while (!name.empty() && isQuote(name.back())) name.pop_back();
            const std::string expanded = expandTilde(name, env.homeDirectory());
            const fs::path folder = !expanded.empty() && expanded.front() == '/' ? fs::path(expanded) : cwd / name;
            // The interpreter itself must be there, in the Unix or the Windows layout, so a folder
            // without one does not count as an environment.
            if (pathExists(folder / "bin" / "python") || pathExists(folder / "Scripts" / "python.exe")) {
                reused = name;
                continue;
            }
        }
        kept.push_back(text::trimWhitespace(step));
    }
    std::vector<std::string> nonEmpty;
    for (auto& step : kept)
        if (!step.empty()) nonEmpty.push_back(step);
    return {text::join(nonEmpty, " && "), reused};
}

}  // namespace zorvy::terminal::TerminalTools
