// The fixture's scripted engine, apart from the scripted website (see ChatViewModelFixture.h).
#include "model/testing/ScriptedGenerationBackend.h"

#include <memory>
#include <utility>

namespace zorvy::qttest {

std::pair<std::shared_ptr<testing::ScriptedGenerationBackend>, std::shared_ptr<GenerationBackend>> makeScriptedEngine() {
    auto backend = std::make_shared<testing::ScriptedGenerationBackend>();
    backend->setLoaded(true);
    return {backend, backend};
}

}  // namespace zorvy::qttest
