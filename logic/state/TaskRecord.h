#pragma once
// The approval-gated native tasks of the application database.
#include "common/JSONText.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zorvy {

// Stored as its raw value: never rename a raw value.
enum class TaskStatus { proposed, running, completed, failed, denied };

inline constexpr std::array<TaskStatus, 5> allTaskStatuses = {
    TaskStatus::proposed, TaskStatus::running, TaskStatus::completed, TaskStatus::failed, TaskStatus::denied};

// "proposed", "running", "completed", "failed", "denied".
std::string_view rawValue(TaskStatus status);
// The status whose raw value is exactly `text`; nothing for any other text.
std::optional<TaskStatus> taskStatusFromRawValue(std::string_view text);

// One row of `tasks`.
struct TaskRecord {
    std::int64_t id = 0;
    std::string action;
    std::optional<std::int64_t> userId;
    std::string parametersJSON = "{}";
    std::string previewJSON = "{}";
    TaskStatus status = TaskStatus::proposed;
    std::string resultJSON = "{}";
    std::string error;
    std::string requestSource = "user_prompt";
    std::string createdAt;
    std::string updatedAt;

    // The JSON texts as objects; empty when a text is not a JSON object.
    Json parameters() const;
    Json preview() const;
    Json result() const;
    // "id", "action", "user_id" (null when none), "parameters", "preview", "result", "status",
    // "error", "request_source", "created_at", "updated_at".
    Json asDictionary() const;

    bool operator==(const TaskRecord&) const = default;
};

}  // namespace zorvy
