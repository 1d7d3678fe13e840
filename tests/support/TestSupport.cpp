/*
 * Implements the helpers that give tests temporary folders and files and change environment
 * variables for a limited time. The scoped classes save the old value in the constructor and put
 * it back in the destructor, so nested ones must end in reverse order of creation.
 * ScopedBrokenLibrary keeps its files in a TempDir member, which is removed after its destructor
 * body has restored the search path.
 */
#include "TestSupport.h"

#include <unicode/timezone.h>

#include <dlfcn.h>
#include <link.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace zorvy::testing {

namespace fs = std::filesystem;

TempDir::TempDir() {
    // mkdtemp replaces the X characters in place, so it needs a writable buffer. The path is then
    // resolved, so that it compares equal to other resolved paths.
    std::string templ = (fs::temp_directory_path() / "zorvy-test-XXXXXX").string();
    if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
    path_ = fs::canonical(templ);
}

TempDir::~TempDir() {
    std::error_code ec;
    // Restore write access first so read-only fixtures can be removed.
    for (auto it = fs::recursive_directory_iterator(path_, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // is_directory follows links, so links are ruled out to keep the change away from targets
        // outside the folder. Access is restored before the iterator steps down into the
        // directory.
        if (it->is_directory(ec) && !it->is_symlink(ec))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    // The iterator does not visit the starting folder itself.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
}

void writeFile(const fs::path& path, const std::string& bytes) {
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

fs::path sourceDir() {
    const char* v = std::getenv("ZORVY_TEST_SOURCE_DIR");
    return v ? fs::path(v) : fs::current_path();
}

fs::path binaryDir() {
    const char* v = std::getenv("ZORVY_TEST_BINARY_DIR");
    return v ? fs::path(v) : fs::current_path();
}

ScopedTimeZone::ScopedTimeZone(const std::string& tz) {
    if (const char* p = std::getenv("TZ")) {
        // Copied at once, because the setenv below may invalidate the pointer from getenv.
        previous_ = p;
        hadPrevious_ = true;
    }
    setenv("TZ", tz.c_str(), 1);
    tzset();
}

ScopedTimeZone::~ScopedTimeZone() {
    // A variable that was unset is removed again rather than left empty.
    if (hadPrevious_) setenv("TZ", previous_.c_str(), 1);
    else unsetenv("TZ");
    tzset();
}

ScopedBrokenLibrary::ScopedBrokenLibrary(const std::string& soname, Kind kind) {
    if (kind == Kind::damaged) {
        writeFile(folder_ / soname, "");
    } else {
        // Loads zlib to learn from its link map which file the loader picked. A link to it under
        // the wanted name opens without error but lacks the expected symbols.
        void* zlib = ::dlopen("libz.so.1", RTLD_NOW | RTLD_LOCAL);
        link_map* map = nullptr;
        if (!zlib || ::dlinfo(zlib, RTLD_DI_LINKMAP, &map) != 0 || !map)
            throw std::runtime_error("zlib could not be found");
        fs::create_symlink(map->l_name, folder_ / soname);
    }
    // The loader reads this variable when a process starts, so the new value acts on processes
    // started later and not on this one.
    if (const char* value = std::getenv("LD_LIBRARY_PATH")) {
        previous_ = value;
        hadPrevious_ = true;
    }
    ::setenv("LD_LIBRARY_PATH", folder_.path().c_str(), 1);
}

ScopedBrokenLibrary::~ScopedBrokenLibrary() {
    if (hadPrevious_)
        ::setenv("LD_LIBRARY_PATH", previous_.c_str(), 1);
    else
        ::unsetenv("LD_LIBRARY_PATH");
}

}  // namespace zorvy::testing
