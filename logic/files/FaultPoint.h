#pragma once
// Named points inside journalled mutations where a test may stop the process, so crash
// recovery can be checked at each step. Production code never sets a hook; each point then
// costs one load of a null pointer.

namespace zorvy::files {

// Called with the point's name; may end the process. Set before any journal work starts
// (e.g. in a forked child) and never changed while journal work runs on another thread.
using FaultHook = void (*)(const char* point);

void setFaultHook(FaultHook hook);
void faultPoint(const char* point);

}  // namespace zorvy::files
