/*
 * Fills a table of libzip function pointers at run time, so the program can start without the
 * library.
 */
#include "update_support/ZipLibrary.h"

namespace zorvy::update::ZipLibrary {

ZipFunctions load(const std::string& soname) {
    void* handle = RuntimeLibrary::open(soname);
    ZipFunctions f;
#define ZORVY_ZIP_BIND(name) RuntimeLibrary::bind(handle, soname, #name, f.name);
    ZORVY_ZIP_FUNCTIONS(ZORVY_ZIP_BIND)
#undef ZORVY_ZIP_BIND
    return f;
}

const ZipFunctions& get() {
    // The static is initialised once, even when several threads arrive together.
    static const LoadedOnce<ZipFunctions> loaded([] { return load(soname); });
    return loaded.get();
}

}  // namespace zorvy::update::ZipLibrary
