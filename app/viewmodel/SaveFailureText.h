#pragma once
// What the window says when a file the user saves (an export, a copy, the install) could not
// be written: the file system's common causes through shownSaveFailure, a backup the journal
// could not keep first as one sentence naming the place (its English detail goes to the
// system log), and any other failure's own description. Main thread.
#include "app/desktop/UiText.h"
#include "app/viewmodel/RuntimeCalls.h"
#include "files/FileBackupStore.h"
#include "interface/SaveFailures.h"

#include <filesystem>

#include <syslog.h>

namespace zorvy {

inline QString shownSaveFailureText(const RuntimeFailure& failure, const std::filesystem::path& target) {
    if (const auto shown = shownSaveFailure(failure.error, target)) return QString::fromStdString(*shown);
    try {
        if (failure.error) std::rethrow_exception(failure.error);
    } catch (const files::BackupError& e) {
        if (e.kind() == files::BackupError::Kind::unavailable) {
            syslog(LOG_ERR, "Zorvy AI: could not save %s: %s", target.c_str(), e.what());
            const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : target;
            return uiTextFormat("No recoverable backup could be kept, so nothing was saved in %@.",
                                {QString::fromStdString(folder.string())});
        }
    } catch (...) {
    }
    return failure.description;
}

}  // namespace zorvy
