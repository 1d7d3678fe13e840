#pragma once
// What one run of the file tool works with, passed in by its caller (the runtime's
// dispatcher): the user's folders, the user's backup journal, the document readers and
// engines of this build, and the turn's stop signal. Every member must outlive the call.
#include "files/FileActionMutations.h"
#include "files/FileActionReader.h"
#include "files/FileBackupStore.h"
#include "files/FolderGrants.h"

namespace zorvy {
class CancellationFlag;
}

namespace zorvy::files {

struct FileToolContext {
    // The user (grants.userId() is also the journal's user), the allowed roots and the
    // environment they are computed from.
    const FolderGrants& grants;
    // The backup journal every change runs in.
    FileBackupStore& journal;
    // PDF and Office text; an empty member means that reader is not part of this build.
    DocumentTextReaders readers = {};
    // Office and PDF writers; null means none is part of this build.
    DocumentEngines* engines = nullptr;
    // The turn's stop signal; null means the call is never stopped early.
    const CancellationFlag* cancel = nullptr;
};

}  // namespace zorvy::files
