/*
 * Walks an ordered list of paths, opens the first library that loads and resolves five C functions
 * into a struct. The existence check and the loader share the same list, so they look in the same
 * places, yet a file that exists may still fail to open. Once one library has opened, a missing
 * function ends the load with an exception and later paths are not tried.
 */
#include "telegram/TDJsonLibrary.h"

#include "common/RuntimeLibrary.h"
#include "telegram/TelegramNativeError.h"

#include <dlfcn.h>

#include <string>
#include <system_error>

namespace zorvy::TDJsonLibrary {

namespace fs = std::filesystem;

namespace {

constexpr const char* kLibraryName = "libtdjson.so";

// Each candidate path is opened once per process and never closed; a path that does not
// open is passed over for the next one.
void* openOnce(const fs::path& path) {
    try {
        return RuntimeLibrary::open(path.string());
    } catch (const RuntimeLibraryError&) {
        return nullptr;
    }
}

// The function type is deduced from the struct field passed as target. dlsym returns an untyped
// address, so nothing checks that name and field belong together; each pair must be kept matched
// by hand.
template <typename Function>
void bind(void* handle, const char* name, Function& target) {
    void* symbol = ::dlsym(handle, name);
    if (!symbol) throw TelegramNativeError(std::string("TDLib is missing ") + name);
    target = reinterpret_cast<Function>(symbol);
}

std::optional<fs::path> programFolder() {
    std::error_code error;
    fs::path exe = fs::read_symlink("/proc/self/exe", error);
    if (error || exe.empty()) return std::nullopt;
    return exe.parent_path();
}

}  // namespace

std::vector<fs::path> candidates(const Environment& env) {
    std::vector<fs::path> list;
    if (auto configured = env.variable("ZORVY_TDJSON_LIBRARY"); configured && !configured->empty())
        list.emplace_back(*configured);
    // A program at /opt/app/bin/run looks in /opt/app/Frameworks. If the link to the program
    // cannot be read, this candidate is left out.
    if (auto folder = programFolder()) list.push_back(folder->parent_path() / "Frameworks" / kLibraryName);
    list.push_back(env.dataHome() / "Zorvy AI" / "Frameworks" / kLibraryName);
    for (const char* folder : {"/usr/local/lib", "/usr/lib/x86_64-linux-gnu", "/usr/lib"})
        list.push_back(fs::path(folder) / kLibraryName);
    return list;
}

bool isAvailable(const Environment& env) {
    for (const auto& path : candidates(env)) {
        std::error_code error;
        if (fs::exists(path, error)) return true;
    }
    return false;
}

TDJsonFunctions load(const Environment& env) {
    void* handle = nullptr;
    for (const auto& path : candidates(env)) {
        if ((handle = openOnce(path))) break;
    }
    if (!handle)
        throw TelegramNativeError("Native Telegram requires libtdjson.so. Install TDLib or use an app build that "
                                  "bundles it.");
    TDJsonFunctions f;
    bind(handle, "td_json_client_create", f.create);
    bind(handle, "td_set_log_verbosity_level", f.setLogVerbosityLevel);
    // The level is lowered before the functions are handed out, so no client created through them
    // starts with TDLib's more talkative default.
    f.setLogVerbosityLevel(0);
    bind(handle, "td_json_client_send", f.send);
    bind(handle, "td_json_client_receive", f.receive);
    bind(handle, "td_json_client_destroy", f.destroy);
    return f;
}

}  // namespace zorvy::TDJsonLibrary
