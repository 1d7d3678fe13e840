/*
 * Checks how differently shaped tool calls are turned into one canonical terminal call, together
 * with the smaller steps of that work: operation names, timeouts, the Django scaffold rewrite and
 * the choice of the latest user text. Most tests are tables of an input and its exact expected
 * output, run through normalizeTerminalCall or one helper by itself. The last test pins the prompt
 * texts by hash and checks that the provider and normalizer classes give the same text and call
 * name.
 */
#include "common/Sha256.h"
#include "terminal/TerminalFamily.h"
#include "terminal/TerminalTools.h"

#include "TerminalTestSupport.h"

namespace zorvy::terminal {
namespace {

using testing::errorText;
namespace T = TerminalTools;

// The full message is compared, so a change of wording in the tool has to be repeated here.
const std::string kOperationError = "Terminal action must use operation \"run\", \"start\", \"write\", or \"edit\".";

// Parses the arguments and gives back those stored in the normalized call; an exception from the
// normalizer passes through to errorText.
Json normalized(const std::string& name, const std::string& arguments) {
    return T::normalizeTerminalCall(name, Json::parse(arguments)).arguments();
}

TEST(TerminalNormalization, ShapesOfCallsBecomeOneCanonicalCall) {
    struct Case {
        const char* name;
        const char* arguments;
        const char* expected;  // the stored arguments
    };
    // A leading timeout utility is taken off the command and its number moved to timeout_seconds
    // without clamping, so 300 stays 300; a number too large to read becomes 30. If the call
    // already has a timeout of its own, the command is left alone. A server command turned into a
    // start gets a default log path unless one was given, and with --help it stays a run. An empty
    // path or cwd counts as missing and is filled from its alias.
    const Case cases[] = {
        {"terminal_action", R"({"operation":"shell","cmd":"ls -la"})", R"({"command":"ls -la","operation":"run"})"},
        // The operation from the name; the development-server step applies only to runs.
        {"terminal_start_server", R"({"command":"npm run dev"})", R"({"command":"npm run dev","operation":"start"})"},
        {"terminal_run", R"({"command":"python3 manage.py runserver"})",
         R"({"command":"python3 manage.py runserver","log_path":"zorvy-server.log","operation":"start"})"},
        {"terminal_action", R"({"operation":"run","command":"python3 manage.py runserver --help"})",
         R"({"command":"python3 manage.py runserver --help","operation":"run"})"},
        {"terminal_action", R"({"operation":"run","command":"npm start","log_path":"web.log"})",
         R"({"command":"npm start","log_path":"web.log","operation":"start"})"},
        {"terminal_action", R"({"operation":"run","command":"timeout 300 npm test"})",
         R"({"command":"npm test","operation":"run","timeout_seconds":300})"},
        {"terminal_action", R"({"operation":"run","command":" gtimeout 90s pytest -q\n"})",
         R"({"command":"pytest -q","operation":"run","timeout_seconds":90})"},
        {"terminal_action", R"({"operation":"run","command":"timeout 300 npm test","timeout":5})",
         R"({"command":"timeout 300 npm test","operation":"run","timeout":5})"},
        {"terminal_action", R"({"operation":"run","command":"timeout 99999999999999999999 ls"})",
         R"({"command":"ls","operation":"run","timeout_seconds":30})"},
        // Nested arguments win; write aliases are copied and stay.
        {"terminal_action", R"({"arguments":{"operation":"write","file_path":"a.txt","text":"hi"},"operation":"run"})",
         R"({"content":"hi","file_path":"a.txt","operation":"write","path":"a.txt","text":"hi"})"},
        {"terminal_action", R"({"operation":"write","path":"","file":"b.txt","directory":"proj"})",
         R"({"directory":"proj","file":"b.txt","operation":"write","path":"b.txt"})"},
        {"terminal_action", R"({"operation":"run","command":"ls","cwd":"","path":"proj"})",
         R"({"command":"ls","cwd":"proj","operation":"run"})"},
        {"terminal_action", R"({"operation":"  RUN ","command":"manage.py startproject blog && cd blog"})",
         R"({"command":"python3 -m django startproject blog && cd blog","operation":"run"})"},
        {"terminal_action", R"({"operation":"edit file","old":"a","new_string":"b","filename":"x.py"})",
         R"({"filename":"x.py","new_string":"b","new_text":"b","old":"a","old_text":"a","operation":"edit","path":"x.py"})"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(normalized(c.name, c.arguments), Json::parse(c.expected)) << c.name << " " << c.arguments;
    // Here the stored text itself is compared: keys come out sorted, and the unknown keys z and a
    // are kept.
    EXPECT_EQ(T::normalizeTerminalCall("terminal_run", Json::parse(R"({"command":"ls","z":1,"a":2})")).argumentsJSON,
              R"({"a":2,"command":"ls","operation":"run","z":1})");
}

TEST(TerminalNormalization, AnUnusableOperationIsRefused) {
    // A null operation does not fall back to action, even when that holds a usable name; action
    // counts when the operation key is absent, as the next check shows.
    for (const char* arguments : {R"({"operation":null,"action":"run"})", R"({"operation":null})", R"({})",
                                  R"({"operation":"delete"})"})
        EXPECT_EQ(errorText([&] { normalized("terminal_action", arguments); }), kOperationError) << arguments;
    EXPECT_EQ(normalized("terminal_action", R"({"action":"Start-Server"})")["operation"], "start");
    EXPECT_EQ(T::normalizedOperation(Json("Run")), "run");
    EXPECT_EQ(T::normalizedOperation(Json(" edit file ")), "edit");
}

TEST(TerminalNormalization, ManageStartprojectBecomesTheDjangoScaffold) {
    // The interpreter in front of manage.py is kept, so a virtual environment's python stays in
    // use; without one, python3 is put in. "Python3" is matched regardless of case and written in
    // lower case. Both halves of a joined command are rewritten, while other subcommands such as
    // migrate stay as they are.
    const std::pair<const char*, const char*> cases[] = {
        {"python3 manage.py startproject site .", "python3 -m django startproject site ."},
        {"venv/bin/python manage.py startproject site", "venv/bin/python -m django startproject site"},
        {"./manage.py startproject site", "python3 -m django startproject site"},
        {"manage.py startproject a && manage.py startproject b",
         "python3 -m django startproject a && python3 -m django startproject b"},
        {"Python3 manage.py startproject site", "python3 -m django startproject site"},
        {"python3 manage.py migrate", "python3 manage.py migrate"},
    };
    for (const auto& [command, expected] : cases) EXPECT_EQ(T::rewriteManageStartproject(command), expected);
}

TEST(TerminalNormalization, TimeoutsAreClampedOrDefaulted) {
    // Whole numbers are held between 1 and 60, so 0 gives 1 and 600 gives 60; what cannot be read
    // as a whole number gives 30. Text may carry a sign but no blank or unit. The largest unsigned
    // 64-bit number must clamp to 60 and not wrap to -1, which would give 1, whereas a digit text
    // too long to read gives 30.
    const std::pair<const char*, int> cases[] = {{"0", 1},      {"-5", 1},    {"600", 60},  {"\"600\"", 60},
                                                 {"\"45\"", 45}, {"\"+45\"", 45}, {"\"45s\"", 30}, {"2.5", 30},
                                                 {"\" 45\"", 30}, {"\"\"", 30}, {"null", 30}, {"18446744073709551615", 60},
                                                 {"\"99999999999999999999\"", 30}};
    for (const auto& [raw, expected] : cases) EXPECT_EQ(T::timeoutSeconds(Json::parse(raw)), expected) << raw;
    // A missing timeout takes the same default as an unreadable one.
    EXPECT_EQ(T::timeoutSeconds(std::nullopt), 30);
}

TEST(TerminalNormalization, LatestUserTextIsTheNewestUserMessage) {
    EXPECT_EQ(T::latestUserText(Json::parse(
                  R"([{"role":"user","content":"make a site"},{"role":"assistant","content":"ok"}])")),
              "make a site");
    // The newest user message decides even when its content is not text: the result is empty and
    // does not fall back to "old".
    EXPECT_EQ(T::latestUserText(Json::parse(R"([{"role":"user","content":"old"},{"role":"user","content":5}])")), "");
    EXPECT_EQ(T::latestUserText(Json("run it")), "run it");
    // One element that is not an object makes the whole list unusable, although a valid user
    // message precedes it.
    EXPECT_EQ(T::latestUserText(Json::parse(R"([{"role":"user","content":"x"}, 3])")), "");
    EXPECT_EQ(T::latestUserText(Json(7)), "");
}

TEST(TerminalPrompts, TextsAreExactWithThisPlatformsWording) {
    const std::string& prompt = T::toolsPrompt();
    // The hashes cover every byte, so any change of wording, even a blank, needs a new value here.
    // The searches below name the passages that matter and give a readable failure.
    EXPECT_EQ(SHA256Hex::hash(prompt), "6066cb44a5bb5ecb0d8aab82008df003a59c9f53fc68cff5e9412b1118867727");
    EXPECT_EQ(SHA256Hex::hash(T::resultPrompt()), "431f46b3a8e6c46de5eca021517790132fc29781fd07eaee5eac1ae65b3f33b9");
    EXPECT_EQ(prompt.rfind("TERMINAL ACTION API:\nYou can run non-interactive terminal commands on the user's computer", 0),
              0u);
    EXPECT_NE(prompt.find("NEVER add the\n  Linux `timeout`/`gtimeout` utility to the command; the tool enforces the "
                          "limit itself."),
              std::string::npos);
    EXPECT_NE(prompt.find("\"/home/me/...\""), std::string::npos);
    std::size_t examples = 0;
    // The leading line feed counts just those examples that begin a line, and searching on from at
    // + 1 keeps the same one from being found twice.
    for (std::size_t at = prompt.find("\nRERIZ_ODODI_TOOL: {"); at != std::string::npos;
         at = prompt.find("\nRERIZ_ODODI_TOOL: {", at + 1))
        ++examples;
    EXPECT_EQ(examples, 3u);
    EXPECT_NE(prompt.back(), '\n');
    EXPECT_EQ(TerminalPromptProvider().toolsPrompt(), prompt);
    // An alias of the tool name also has to end up as the canonical name.
    EXPECT_EQ(TerminalToolNormalizer().normalize("terminal_exec", Json::parse(R"({"command":"ls"})")).name,
              "terminal_action");
}

}  // namespace
}  // namespace zorvy::terminal
