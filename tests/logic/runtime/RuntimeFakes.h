#pragma once
// The runtime's tool doubles without any test framework, shared by the runtime's tests and
// the interface's QtTest suites: a normaliser that claims a family as is, and a dispatcher
// that answers as scripted and records every call.
#include "common/JSONText.h"
#include "tools/ToolCall.h"
#include "tools/ToolDispatcher.h"
#include "tools/ToolFamily.h"

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace zorvy::testing {

// Claims the files and terminal families with their canonical names and the arguments as given.
class PassThroughNormalizer final : public ToolNormalizer {
public:
    explicit PassThroughNormalizer(std::string name) : name_(std::move(name)) {}
    ToolCall normalize(const std::string&, const Json& arguments) const override { return ToolCall(name_, arguments); }

private:
    std::string name_;
};

// Answers every call with `handler` (called on the turn's thread) and records the calls.
class FakeDispatcher final : public ToolDispatcher {
public:
    std::function<Json(const ToolCall&, int index)> handler = [](const ToolCall&, int) {
        return Json{{"message", "ok"}};
    };

    Json execute(const ToolCall& call, const std::string& originalRequest, const ToolDispatchContext&) override {
        int index;
        {
            std::lock_guard lock(mutex_);
            index = static_cast<int>(calls_.size());
            calls_.push_back(call);
            requests_.push_back(originalRequest);
        }
        return handler(call, index);
    }
    std::vector<ToolCall> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<ToolCall> calls_;
    std::vector<std::string> requests_;
};

}  // namespace zorvy::testing
