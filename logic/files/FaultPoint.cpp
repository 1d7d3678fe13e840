/*
 * Holds one process-wide hook in an atomic pointer and calls it, when set, at named points.
 */
#include "files/FaultPoint.h"

#include <atomic>

namespace zorvy::files {

namespace {
std::atomic<FaultHook> gHook{nullptr};
}

void setFaultHook(FaultHook hook) { gHook.store(hook); }

void faultPoint(const char* point) {
    if (auto hook = gHook.load(std::memory_order_relaxed)) hook(point);
}

}  // namespace zorvy::files
