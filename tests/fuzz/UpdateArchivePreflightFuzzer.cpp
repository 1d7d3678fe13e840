// Update archives of any bytes: the table of contents reads or fails with the client's
// archive error, never crashes, hangs or leaks; a table the preflight accepts holds only
// safe, distinct paths, nothing below a link, and stays within the entry and size limits.
#include "update_support/UpdateArchive.h"
#include "update_support/UpdateClientTypes.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string_view>

using namespace zorvy::update;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::vector<UpdateArchiveEntry> entries;
    try {
        entries = UpdateArchive::listBytes(bytes);
    } catch (const AppUpdateError& e) {
        if (e.kind() != AppUpdateError::Kind::archive) std::abort();
        return 0;
    }
    try {
        UpdateArchive::preflight(entries);
    } catch (const AppUpdateError& e) {
        if (e.kind() != AppUpdateError::Kind::archive) std::abort();
        return 0;
    }
    if (entries.empty() || entries.size() > UpdateArchive::maxEntries) std::abort();
    std::uint64_t total = 0;
    std::set<std::string> exact;
    for (const auto& entry : entries) {
        if (entry.type != '-' && entry.type != 'd' && entry.type != 'l') std::abort();
        if (entry.path.empty() || entry.path.front() == '/' || entry.path.find('\\') != std::string::npos) std::abort();
        if (entry.path == ".." || entry.path.rfind("../", 0) == 0 || entry.path.find("/../") != std::string::npos)
            std::abort();
        if (!exact.insert(entry.path).second) std::abort();
        total += entry.size;
        if (total > UpdateArchive::maxExpandedBytes) std::abort();
        UpdateArchive::validatePath(entry.path);  // throws nothing for an accepted entry
    }
    return 0;
}
