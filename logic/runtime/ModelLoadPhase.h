#pragma once
// The progress of `NativeAgentRuntime::loadModel`: unloading the previously selected model
// (absent when none was selected), loading the chosen one, ready.
#include "model/LocalModel.h"

#include <optional>
#include <variant>

namespace zorvy {

struct ModelLoadPhase {
    struct Unloading {
        std::optional<LocalModel> model;
        bool operator==(const Unloading&) const = default;
    };
    struct Loading {
        LocalModel model;
        bool operator==(const Loading&) const = default;
    };
    struct Ready {
        bool operator==(const Ready&) const = default;
    };

    std::variant<Unloading, Loading, Ready> value;

    static ModelLoadPhase unloading(std::optional<LocalModel> model) { return {Unloading{std::move(model)}}; }
    static ModelLoadPhase loading(LocalModel model) { return {Loading{std::move(model)}}; }
    static ModelLoadPhase ready() { return {Ready{}}; }

    bool operator==(const ModelLoadPhase&) const = default;
};

}  // namespace zorvy
