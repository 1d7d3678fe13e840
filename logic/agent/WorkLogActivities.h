#pragma once
// The work-log lines of tool calls and the file cards of their results. English headlines;
// free of side effects apart from fileArtifact's look at the file system; any thread.
#include "agent/AgentActivity.h"
#include "agent/AgentArtifact.h"
#include "tools/ToolCall.h"
#include "tools/ToolFamily.h"
#include "common/JSONText.h"

#include <optional>
#include <string>

namespace zorvy::WorkLogActivities {

// The registries whose function descriptions name Telegram and Instagram steps; either may
// be absent, and the step is then named after its service.
struct FunctionNames {
    const FunctionRegistry* telegram = nullptr;
    const FunctionRegistry* instagram = nullptr;
};

// The work-log step of `call` with a new id and the given state.
AgentActivity activityFor(const ToolCall& call, AgentActivityState state, const FunctionNames& names = {});
// The headline of a file step, e.g. "Moving plan.txt".
std::string fileTitle(const std::string& operation, const std::string& path);
// The most of a finished command's output a step shows (its end).
inline constexpr std::size_t shownOutputCharacters = 2000;
// `activity` finished with `result`: same id, kind and title, state completed, detail from
// the result's message, exit code or running process. A finished command's detail is
// "Exit code N", then on lines of their own "$ " and the command, then the end of its output.
AgentActivity completedActivity(const AgentActivity& activity, const Json& result);
// The file card for a result whose "path" names an existing regular file.
std::optional<AgentArtifact> fileArtifact(const Json& result);

}  // namespace zorvy::WorkLogActivities
