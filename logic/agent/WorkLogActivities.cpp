/*
 * Turns tool calls and their results into work-log steps and file cards. activityFor builds a step
 * from a call's name and arguments; completedActivity later takes that same step and replaces its
 * detail with what the result reports, falling back to the step's old detail for the command.
 * fileArtifact stands apart from both and looks at the file system. Missing arguments lead to
 * fallback wording or an empty detail.
 */
#include "agent/WorkLogActivities.h"

#include "common/CapitalizedWords.h"
#include "common/Text.h"
#include "common/Uuid.h"

#include <filesystem>
#include <system_error>

namespace zorvy::WorkLogActivities {

namespace {

std::optional<std::string> textArgument(const Json& object, const char* key) {
    return JSONText::string(object, key);
}

// Returns null when "arguments" is absent or not an object. The pointer leads into `args`, so it
// is valid only while `args` lives unchanged.
const Json* innerArguments(const Json& args) {
    auto it = args.find("arguments");
    return it != args.end() && it->is_object() ? &*it : nullptr;
}

// A string is taken as it is, since dumping it as JSON would put quotes around it; other values,
// such as a numeric exit code, are dumped.
std::string described(const Json& v) { return v.is_string() ? v.get<std::string>() : JSONText::dump(v); }

// The fallback is used in three cases: no registry, no "_function" text in the arguments, or a
// name the registry does not know.
std::string functionTitle(const FunctionRegistry* registry, const Json& args, const char* fallback) {
    if (registry)
        if (auto fn = textArgument(args, "_function"))
            if (auto def = registry->function(*fn)) return def->description;
    return fallback;
}

// What a finished terminal step ran and printed, for the lines below its exit code: the
// command ("$ ls -l"), then the end of its output (standard output, then errors).
std::string ranCommandAndOutput(const AgentActivity& activity, const Json& followup) {
    // The command in the result wins. Otherwise the step's detail stands in, which activityFor
    // filled from the command argument or, without one, the path.
    std::string command = textArgument(followup, "command").value_or(activity.detail);
    command = text::trimWhitespaceAndNewlines(command);
    std::string out = command.empty() ? "" : "\n$ " + command;
    std::string output;
    for (const char* key : {"stdout", "stderr"}) {
        const std::string part = text::trimWhitespaceAndNewlines(textArgument(followup, key).value_or(""));
        if (part.empty()) continue;
        if (!output.empty()) output += "\n";
        output += part;
    }
    // The cut applies to the joined text, so errors survive before standard output does. With
    // 1,500 characters of output and 1,000 of errors, the errors, the newline between them and the
    // last 999 characters of output remain.
    if (!output.empty()) out += "\n" + text::suffixGraphemes(output, shownOutputCharacters);
    return out;
}

}  // namespace

std::string fileTitle(const std::string& operation, const std::string& path) {
    // Trailing slashes go first, so that "docs/plans/" gives "plans" and not an empty name. An
    // empty path or "/" ends up as "files".
    std::string trimmed = path;
    while (!trimmed.empty() && trimmed.back() == '/') trimmed.pop_back();
    auto slash = trimmed.rfind('/');
    std::string name = slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
    if (name.empty()) name = "files";
    const std::string& op = operation;
    if (op == "read") return "Reading " + name;
    if (op == "list" || op == "find" || op == "stat") return "Inspecting " + name;
    if (op == "search_text") return "Searching inside " + name;
    if (op == "write") return "Writing " + name;
    if (op == "append" || op == "edit" || op == "office_edit") return "Editing " + name;
    if (op == "delete") return "Deleting " + name;
    if (op == "move") return "Moving " + name;
    if (op == "copy") return "Copying " + name;
    if (op == "office_export") return "Exporting " + name;
    if (op == "mkdir") return "Creating " + name;
    if (op == "undo") return "Undoing the last file change";
    // Also reached when a call has no operation, since activityFor then passes "inspect", which
    // none of the cases above matches.
    return "Working with " + name;
}

AgentActivity activityFor(const ToolCall& call, AgentActivityState state, const FunctionNames& names) {
    // Held in a local for the whole function, because `inner` and the lambdas below refer into it.
    const Json args = call.arguments();
    const Json* inner = innerArguments(args);
    auto arg = [&](const char* key) { return textArgument(args, key); };
    auto innerArg = [&](const char* key) -> std::optional<std::string> {
        return inner ? textArgument(*inner, key) : std::nullopt;
    };
    using K = AgentActivityKind;
    // The last branch below sets no kind and relies on this default, so a call with an
    // unrecognized name is logged as a terminal step.
    K kind = K::terminal;
    std::string title, detail;
    const std::string& n = call.name;

    if (n == "tool_search") {
        kind = K::model;
        title = "Finding the right function";
        detail = arg("query").value_or("");
    } else if (n == "file_action" || n == "office_action") {
        kind = K::file;
        title = fileTitle(arg("operation").value_or("inspect"), arg("path").value_or(""));
        detail = arg("path").value_or("");
    } else if (n == "memory_action") {
        kind = K::model;
        auto op = arg("operation").value_or("");
        title = op == "remember" ? "Updating permanent memory"
                : op == "forget" ? "Forgetting saved context"
                                 : "Reading permanent memory";
        detail = innerArg("fact").value_or(innerArg("query").value_or(""));
    } else if (n == "workday_action") {
        kind = K::integration;
        title = "Preparing your workday briefing";
        detail = "Reading connected services";
    } else if (n == "microsoft_action") {
        kind = K::integration;
        title = "Using Microsoft 365";
        detail = text::replaceAll(arg("operation").value_or(""), "_", " ");
    } else if (n == "ocr_action") {
        kind = K::file;
        title = "Reading scanned document";
        detail = arg("path").value_or("");
    } else if (n == "reminder_action") {
        kind = K::reminder;
        title = "Scheduling a reminder";
        detail = arg("text").value_or("");
    } else if (n == "calendar_action") {
        kind = K::integration;
        title = "Using Calendar";
        detail = arg("title").value_or(arg("operation").value_or(""));
    } else if (n == "google_action") {
        kind = K::integration;
        title = "Using Google Docs or Drive";
        detail = arg("operation").value_or("");
    } else if (n == "gmail_action") {
        kind = K::integration;
        title = "Using Gmail";
        detail = arg("operation").value_or("");
    } else if (n == "connected_app_action") {
        kind = K::integration;
        title = "Using " + capitalizedWords(arg("app").value_or("connected app"));
        detail = arg("operation").value_or("");
    } else if (n == "telegram_action" || n == "telegram_capability") {
        kind = K::integration;
        title = functionTitle(names.telegram, args, "Using Telegram");
        detail = innerArg("recipient").value_or(arg("capability").value_or(""));
    } else if (n == "instagram_function" || n == "instagram_action") {
        kind = K::integration;
        title = functionTitle(names.instagram, args, "Using Instagram");
        // Recipient and query come from the nested arguments when there are any, otherwise from
        // the top level; the operation is read from the top level in both cases.
        const Json& source = inner ? *inner : args;
        detail = textArgument(source, "recipient")
                     .value_or(textArgument(source, "query").value_or(arg("operation").value_or("")));
    } else {
        title = arg("operation").value_or("") == "start" ? "Starting a local process" : "Running a terminal step";
        detail = arg("command").value_or(arg("path").value_or(""));
    }
    return AgentActivity{makeUuid(), kind, std::move(title), std::move(detail), state};
}

// Later sources override earlier ones: first the message, then the exit code, or the process id if
// there is no exit code and the process is running. For a step with detail "ls", a followup with
// exit_code 0 and stdout "ok" gives "Exit code 0", "$ ls" and "ok" on three lines.
AgentActivity completedActivity(const AgentActivity& activity, const Json& result) {
    AgentActivity out = activity;
    out.state = AgentActivityState::completed;
    if (auto message = JSONText::string(result, "message")) out.detail = *message;
    if (result.is_object()) {
        auto followup = result.find("followup");
        if (followup != result.end() && followup->is_object()) {
            auto exit = followup->find("exit_code");
            auto running = followup->find("running");
            auto pid = followup->find("pid");
            if (exit != followup->end() && !exit->is_null()) {
                // Passes the original `activity`, not `out`, whose detail may already hold the
                // message instead of the command.
                out.detail = "Exit code " + described(*exit) + ranCommandAndOutput(activity, *followup);
            } else if (running != followup->end() && running->is_boolean() && running->get<bool>() &&
                       pid != followup->end()) {
                out.detail = "Running as process " + described(*pid);
            }
        }
    }
    return out;
}

std::optional<AgentArtifact> fileArtifact(const Json& result) {
    auto path = JSONText::string(result, "path");
    if (!path || path->empty()) return std::nullopt;
    std::error_code ec;
    // A relative path is resolved against the process's current directory.
    std::filesystem::path p = std::filesystem::absolute(*path, ec);
    if (ec) return std::nullopt;
    p = p.lexically_normal();
    // Normalizing keeps a trailing slash, and filename() would then be empty. The size check
    // leaves the root "/" intact.
    std::string standardized = p.string();
    while (standardized.size() > 1 && standardized.back() == '/') standardized.pop_back();
    p = standardized;
    // Symbolic links are followed here: a link to a folder gets no card, and neither does a
    // dangling link.
    auto status = std::filesystem::status(p, ec);
    if (ec || !std::filesystem::exists(status) || std::filesystem::is_directory(status)) return std::nullopt;
    // A failure to read the size does not drop the card; it is then shown with size 0.
    auto size = std::filesystem::file_size(p, ec);
    return AgentArtifact{makeUuid(), standardized, p.filename().string(),
                         ec ? 0 : static_cast<std::int64_t>(size)};
}

}  // namespace zorvy::WorkLogActivities
