#pragma once
// What the Office fuzz targets share: a per-process scratch file, and the check that an edit
// either refuses with one of the errors it may throw or leaves a file whose changed parts are
// well-formed XML (any other outcome aborts, which libFuzzer reports).
#include "office/MiniZip.h"
#include "office/OfficeError.h"
#include "office/OfficeXML.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace zorvy::office::fuzzing {

// <temp>/zorvy-<name>-fuzz-<pid><extension>, the same path for the whole process.
inline std::filesystem::path scratchFile(const std::string& name, const std::string& extension) {
    return std::filesystem::temp_directory_path() / ("zorvy-" + name + "-fuzz-" + std::to_string(getpid()) + extension);
}

enum class ArchiveErrors { refused, allowed };

// Writes `bytes` to `path`, runs `edit(path)`, and checks what it left as said above. With
// ArchiveErrors::allowed an unreadable archive may also end the edit with MiniZip::ArchiveError.
template <class Edit>
void checkEdit(const std::filesystem::path& path, const std::string& bytes, ArchiveErrors archiveErrors, const Edit& edit) {
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    try {
        edit(path);
    } catch (const OfficeTools::OfficeError&) {
        return;
    } catch (const MiniZip::ArchiveError&) {
        if (archiveErrors != ArchiveErrors::allowed) throw;
        return;
    } catch (const std::filesystem::filesystem_error&) {
        return;
    } catch (const MiniZip::ArchiveWriteError&) {
        return;
    }
    std::ifstream in(path, std::ios::binary);
    const std::string after((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const Package before = MiniZip::read(bytes);
    for (const auto& [name, part] : MiniZip::readValidated(after)) {
        const auto old = before.find(name);
        if (old != before.end() && old->second == part) continue;
        if (OfficeXML::wellFormednessError(part)) std::abort();
    }
}

}  // namespace zorvy::office::fuzzing
