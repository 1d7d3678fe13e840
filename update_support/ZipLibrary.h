#pragma once
// libzip, opened with the first update archive read (common/RuntimeLibrary.h), not when the
// program starts. Its own header gives the types; its functions are called through the
// table below.
#include "common/RuntimeLibrary.h"

#include <zip.h>

namespace zorvy::update {

#define ZORVY_ZIP_FUNCTIONS(X)            \
    X(zip_open)                           \
    X(zip_open_from_source)               \
    X(zip_discard)                        \
    X(zip_error_init)                     \
    X(zip_error_fini)                     \
    X(zip_source_buffer_create)           \
    X(zip_source_free)                    \
    X(zip_get_num_entries)                \
    X(zip_stat_init)                      \
    X(zip_stat_index)                     \
    X(zip_file_get_external_attributes)   \
    X(zip_fopen_index)                    \
    X(zip_fread)                          \
    X(zip_fclose)

struct ZipFunctions {
#define ZORVY_ZIP_SLOT(name) decltype(&::name) name = nullptr;
    ZORVY_ZIP_FUNCTIONS(ZORVY_ZIP_SLOT)
#undef ZORVY_ZIP_SLOT
};

namespace ZipLibrary {

// The distribution's libzip.
inline constexpr const char* soname = "libzip.so.4";

// Every function of the table from the library of that soname (opened once per process).
// Throws RuntimeLibraryError when it cannot be opened or lacks a function.
ZipFunctions load(const std::string& soname);

// The table of libzip itself, bound by the first caller. Throws RuntimeLibraryError (the
// same one every time) when libzip is missing.
const ZipFunctions& get();

}  // namespace ZipLibrary
}  // namespace zorvy::update
