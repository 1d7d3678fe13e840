#pragma once
// The engine a model service makes for itself when it is given none. The program registers
// the real engine's factory once at start-up (before any service exists); without one, a
// service gets an engine whose every load fails with `engineNotLinkedMessage()`.
#include "model/GenerationBackend.h"

#include <functional>
#include <memory>
#include <string>

namespace zorvy {

using GenerationBackendFactory = std::function<std::shared_ptr<GenerationBackend>()>;

// Not thread-safe against concurrent `makeDefaultGenerationBackend`: call at start-up.
void setDefaultGenerationBackendFactory(GenerationBackendFactory factory);
// A new engine from the registered factory, or the not-linked engine.
std::shared_ptr<GenerationBackend> makeDefaultGenerationBackend();
const std::string& engineNotLinkedMessage();

}  // namespace zorvy
