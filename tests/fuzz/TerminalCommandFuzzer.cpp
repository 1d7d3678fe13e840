// Any command text, and any JSON arguments, must pass through the terminal call's
// normalisation, the command safety rules and the detectors with a result or one of the
// tool's own errors, and never crash, hang or leak. Nothing is run: the checks are pure, and
// the short-cuts only test for files below a folder that does not exist.
#include "tools/ToolContractError.h"
#include "common/Environment.h"
#include "terminal/CommandReview.h"
#include "terminal/TerminalErrors.h"
#include "terminal/TerminalTools.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

namespace T = zorvy::terminal::TerminalTools;

const zorvy::Environment& environment() {
    static zorvy::FakeEnvironment* env = [] {
        auto* e = new zorvy::FakeEnvironment();  // lives for the whole run
        e->setHome("/nonexistent/zorvy-fuzz/home");
        return e;
    }();
    return *env;
}

void checkCommand(const std::string& command) {
    const zorvy::Json request("please run, install and delete what is needed");
    try {
        T::validateCommand(command, request, environment());
    } catch (const zorvy::ToolContractError&) {
    } catch (const zorvy::terminal::TerminalPermissionError&) {
    } catch (const zorvy::terminal::MalformedCommandError&) {
    }
    (void)T::looksLikeUnseparatedCommands(command);
    (void)T::rmWipesCurrentDirectory(command);
    (void)T::destructiveRebuildTarget(command);
    (void)T::removesRootOrHome(command, environment().homeDirectory());
    (void)zorvy::terminal::reviewCommand(command, std::nullopt, environment());
    (void)zorvy::terminal::reviewCommand(command, std::filesystem::path("/nonexistent/zorvy-fuzz/home/p"), environment());
    const std::string rewritten = T::rewriteScaffoldCommand(T::rewriteManageStartproject(command));
    const std::filesystem::path nowhere("/nonexistent/zorvy-fuzz/project");
    (void)T::redundantScaffoldFollowup(rewritten, nowhere);
    (void)T::reuseExistingVenv(rewritten, nowhere, environment());
    (void)T::timeoutSeconds(zorvy::Json(command));
    (void)T::latestUserText(zorvy::Json(command));
}

void checkNormalization(const std::string& name, const zorvy::Json& arguments) {
    try {
        zorvy::ToolCall call = T::normalizeTerminalCall(name, arguments);
        if (call.name != "terminal_action") std::abort();
        const zorvy::Json stored = call.arguments();
        if (!T::operations().count(stored.value("operation", std::string()))) std::abort();
        const auto command = stored.find("command");
        if (command != stored.end() && command->is_string()) checkCommand(command->get<std::string>());
    } catch (const zorvy::ToolContractError&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    checkCommand(input);
    checkNormalization("terminal_action", zorvy::Json{{"operation", "run"}, {"command", input}});
    if (auto parsed = zorvy::JSONText::parse(input); parsed && parsed->is_object()) {
        checkNormalization("terminal_action", *parsed);
        checkNormalization("terminal_start_server", *parsed);
    }
    return 0;
}
