// Archives of any bytes must read or fail with an ArchiveError, never crash, hang or leak;
// whatever reads holds only safe names within the limits and writes back to the same
// entries.
#include "office/MiniZip.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace zorvy::office;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    Package package;
    try {
        package = MiniZip::readValidated(bytes);
    } catch (const MiniZip::ArchiveError&) {
        if (!MiniZip::read(bytes).empty()) std::abort();
        return 0;
    }
    if (package.size() > MiniZip::kMaxEntries) std::abort();
    std::vector<MiniZip::Entry> entries;
    for (const auto& [name, content] : package) {
        if (name.empty() || !MiniZip::isSafeEntryName(name)) std::abort();
        if (content.size() > MiniZip::kMaxUncompressedEntryBytes) std::abort();
        entries.push_back({name, content});
    }
    if (MiniZip::readValidated(MiniZip::archive(entries)) != package) std::abort();
    return 0;
}
