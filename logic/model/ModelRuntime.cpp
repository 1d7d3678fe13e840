/*
 * Maps each error kind to its user-facing text, which the ModelRuntimeError constructor passes to
 * its base class as the message.
 */
#include "model/ModelRuntime.h"

#include "model/DefaultGenerationBackend.h"

namespace zorvy {

std::string ModelRuntimeError::describe(Kind kind) {
    switch (kind) {
    case Kind::modelNotSelected:
        return "Choose a local model before sending a message.";
    case Kind::mlxNotLinked:
        return engineNotLinkedMessage();
    }
    // Reached only by a value outside the enumeration.
    return "Choose a local model before sending a message.";
}

}  // namespace zorvy
