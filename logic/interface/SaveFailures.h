#pragma once
// Why a file the user asked to save (an export, a copy) could not be written, as the interface
// says it. The file system's own message is English and names scratch files; the common causes
// it reports are said instead as a sentence in the interface language that names the place.
// Any thread.
#include <exception>
#include <filesystem>
#include <optional>
#include <string>

namespace zorvy {

// The sentence for `error`, a failure to write `target`, in the current interface language:
// no space, no permission, a read-only disk, a name already taken, a folder that is not there,
// a name too long, or a general sentence for any other file-system error (whose own text goes
// to the system log). Nothing when `error` is not a file-system error: its text is the
// program's own.
std::optional<std::string> shownSaveFailure(const std::exception_ptr& error, const std::filesystem::path& target);

}  // namespace zorvy
