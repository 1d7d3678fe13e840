#pragma once
// A small interface for asking a local model one prompt at a time, and its error.
#include "model/LocalModel.h"

#include <stdexcept>
#include <string>

namespace zorvy {

class ModelRuntimeError : public std::runtime_error {
public:
    enum class Kind { modelNotSelected, mlxNotLinked };

    static ModelRuntimeError modelNotSelected() { return ModelRuntimeError(Kind::modelNotSelected); }
    static ModelRuntimeError mlxNotLinked() { return ModelRuntimeError(Kind::mlxNotLinked); }

    Kind kind() const { return kind_; }
    // The whole user-facing text.
    std::string description() const { return what(); }
    bool operator==(const ModelRuntimeError& other) const { return kind_ == other.kind_; }

    static std::string describe(Kind kind);

private:
    explicit ModelRuntimeError(Kind kind) : std::runtime_error(describe(kind)), kind_(kind) {}
    Kind kind_;
};

// Implementations are thread-safe.
class ModelRuntime {
public:
    virtual ~ModelRuntime() = default;
    // Selects and loads `model`; returns when it is ready. Throws the engine's load error.
    virtual void prepare(const LocalModel& model) = 0;
    // One complete reply to `prompt`, with no history. Throws ModelRuntimeError or the
    // engine's error.
    virtual std::string respond(const std::string& prompt) = 0;
    // Forgets the model.
    virtual void unload() = 0;
};

}  // namespace zorvy
