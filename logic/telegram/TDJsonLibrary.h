#pragma once
// Finding and binding TDLib's JSON client library (libtdjson.so) at run time.
//
// A library file is opened at most once per process (dlopen with RTLD_NOW | RTLD_LOCAL) and
// never closed: closing it after a client was destroyed crashes the process at exit. Any
// thread may call.
#include "common/Environment.h"

#include <filesystem>
#include <vector>

namespace zorvy {

// The five C functions of the JSON interface, bound from one opened library. The pointers
// stay valid for the whole process.
struct TDJsonFunctions {
    void* (*create)() = nullptr;
    void (*setLogVerbosityLevel)(int) = nullptr;
    void (*send)(void* client, const char* request) = nullptr;
    // The returned text belongs to TDLib and is valid until the next receive on any client.
    const char* (*receive)(void* client, double timeout) = nullptr;
    void (*destroy)(void* client) = nullptr;
};

namespace TDJsonLibrary {

// Where the library is looked for, in order: $ZORVY_TDJSON_LIBRARY (when set and not
// empty), <program folder>/../Frameworks/, $XDG_DATA_HOME/Zorvy AI/Frameworks/,
// /usr/local/lib/, /usr/lib/x86_64-linux-gnu/, /usr/lib/.
std::vector<std::filesystem::path> candidates(const Environment& env);

// True when a file exists at any candidate; opens nothing.
bool isAvailable(const Environment& env);

// The functions of the first candidate that opens. Throws TelegramNativeError: "Native
// Telegram requires libtdjson.so. …" when none opens, "TDLib is missing <name>" when the
// opened library lacks one of the five functions. td_set_log_verbosity_level(0) has been
// called when it returns.
TDJsonFunctions load(const Environment& env);

}  // namespace TDJsonLibrary
}  // namespace zorvy
