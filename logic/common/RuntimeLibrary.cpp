#include "common/RuntimeLibrary.h"

#include <dlfcn.h>

#include <map>
#include <mutex>

namespace zorvy::RuntimeLibrary {

namespace {

std::mutex& openedLock() {
    static std::mutex lock;
    return lock;
}

// Opened libraries by soname; entries are never removed and handles never closed (a library
// closed while one of its threads or callbacks lives on would crash the process).
std::map<std::string, void*>& opened() {
    static auto* handles = new std::map<std::string, void*>();
    return *handles;
}

}  // namespace

void* open(const std::string& soname) {
    std::lock_guard guard(openedLock());
    auto& handles = opened();
    if (auto it = handles.find(soname); it != handles.end()) return it->second;
    void* handle = ::dlopen(soname.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* reason = ::dlerror();
        throw RuntimeLibraryError(soname + " could not be loaded: " + (reason ? reason : "unknown reason"));
    }
    handles.emplace(soname, handle);
    return handle;
}

void* function(void* handle, const std::string& soname, const char* name) {
    void* address = ::dlsym(handle, name);
    if (!address) throw RuntimeLibraryError(soname + " has no " + name);
    return address;
}

}  // namespace zorvy::RuntimeLibrary
