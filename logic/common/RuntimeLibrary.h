#pragma once
// Opening a shared library of the distribution when its first caller needs it, instead of
// linking it into the program: the network, calendar and archive libraries (and the chains
// of libraries they bring) stay out of a start-up that draws only the first window.
//
// A library is opened at most once per process, by its soname (dlopen with RTLD_NOW |
// RTLD_LOCAL, so another library's symbols never resolve to it), and never closed. Its
// functions are bound into a table of pointers once, by the first caller on any thread; a
// library or function that is missing gives a RuntimeLibraryError naming it, which each
// feature turns into its own failure (a failed request, an unreadable calendar or archive).
#include <optional>
#include <stdexcept>
#include <string>

namespace zorvy {

struct RuntimeLibraryError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

namespace RuntimeLibrary {

// The handle of the library, opened on the first call for this soname. Throws
// RuntimeLibraryError: "<soname> could not be loaded: <reason>".
void* open(const std::string& soname);

// The address of one function of an opened library. Throws RuntimeLibraryError:
// "<soname> has no <name>".
void* function(void* handle, const std::string& soname, const char* name);

// Binds one slot of a function table.
template <typename Pointer>
void bind(void* handle, const std::string& soname, const char* name, Pointer& slot) {
    slot = reinterpret_cast<Pointer>(function(handle, soname, name));
}

}  // namespace RuntimeLibrary

// A function table made once: the outcome of the first load (the table or its error) is
// kept, so every later caller gets the same table or the same error without trying again.
// Made as a function-local static, its construction is thread-safe.
template <typename Functions>
class LoadedOnce {
public:
    template <typename Load>
    explicit LoadedOnce(Load load) {
        try {
            functions_.emplace(load());
        } catch (const RuntimeLibraryError& error) {
            error_ = error.what();
        }
    }
    const Functions& get() const {
        if (!functions_) throw RuntimeLibraryError(error_);
        return *functions_;
    }

private:
    std::optional<Functions> functions_;
    std::string error_;
};

}  // namespace zorvy
