/*
 * Opens the separate document library on first use, hands out its table of calls, and turns a
 * reported failure back into an exception.
 */
#include "documents/DocumentEngine.h"

#include "tools/ToolContractError.h"

#include <dlfcn.h>

#include <stdexcept>

namespace zorvy::documents {

const DocumentEngine& documentEngine() {
    // The initialiser runs once even with several threads calling, and a null result is kept too,
    // so a failed load is not retried. The library is not closed, because the engine's pointers
    // lead into it.
    static const DocumentEngine* engine = []() -> const DocumentEngine* {
        // Found through the program's own library search path, or already loaded.
        void* library = ::dlopen(ZORVY_DOCUMENT_ENGINE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (!library) return nullptr;
        auto entry = reinterpret_cast<DocumentEngineEntry>(::dlsym(library, ZORVY_DOCUMENT_ENGINE_ENTRY));
        return entry ? entry() : nullptr;
    }();
    if (!engine) throw std::runtime_error("The on-device document engine could not be loaded.");
    return *engine;
}

void rethrow(const EngineFailure& failure) {
    switch (failure.kind) {
        case EngineFailure::Kind::none:
            return;
        case EngineFailure::Kind::contract:
            throw ToolContractError(failure.message);
        case EngineFailure::Kind::runtime:
            throw std::runtime_error(failure.message);
    }
}

}  // namespace zorvy::documents
