#pragma once
#include "agent/AgentActionApprovalRequest.h"
#include "agent/AgentActivity.h"
#include "agent/AgentArtifact.h"
#include "agent/AgentPermissionRequest.h"

#include <string>
#include <variant>

namespace zorvy {

// One event of a running turn. Cases in order: status, activity, artifact, reasoning,
// delta, permissionRequired, approvalRequired, done. Two events are equal when they are of
// the same case with equal payloads (a status and a delta with the same text differ).
struct NativeAgentEvent {
    struct Status { std::string text; bool operator==(const Status&) const = default; };
    struct Reasoning { std::string text; bool operator==(const Reasoning&) const = default; };
    struct Delta { std::string text; bool operator==(const Delta&) const = default; };
    struct Done { bool operator==(const Done&) const = default; };
    using Payload = std::variant<Status, AgentActivity, AgentArtifact, Reasoning, Delta,
                                 AgentPermissionRequest, AgentActionApprovalRequest, Done>;

    Payload payload;

    static NativeAgentEvent status(std::string text) { return {Status{std::move(text)}}; }
    static NativeAgentEvent activity(AgentActivity a) { return {std::move(a)}; }
    static NativeAgentEvent artifact(AgentArtifact a) { return {std::move(a)}; }
    static NativeAgentEvent reasoning(std::string text) { return {Reasoning{std::move(text)}}; }
    static NativeAgentEvent delta(std::string text) { return {Delta{std::move(text)}}; }
    static NativeAgentEvent permissionRequired(AgentPermissionRequest r) { return {std::move(r)}; }
    static NativeAgentEvent approvalRequired(AgentActionApprovalRequest r) { return {std::move(r)}; }
    static NativeAgentEvent done() { return {Done{}}; }

    bool operator==(const NativeAgentEvent&) const = default;
};

}  // namespace zorvy
