#pragma once
// The file-system steps that the file tool's mutating operations run as bodies of one
// journalled change, the rule that gives a new file a free name, and the tool's undo and
// redo over the backup journal. Steps run on the caller's thread while the journal holds
// its locks; each either returns or throws, and a throw makes the journal put back every
// declared path.
#include "common/JSONText.h"
#include "files/FileBackupStore.h"
#include "files/FileSystemItems.h"
#include "files/FolderGrants.h"

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zorvy::files {

// The Office and PDF engines of other subsystems, as the steps need them.
class DocumentEngines {
public:
    virtual ~DocumentEngines() = default;
    // A message beginning "Created" on success and "Could not" on failure; never throws.
    virtual std::string createOffice(const std::filesystem::path& target, const Json& content) = 0;
    // A message beginning "Updated" on success, any other message on failure; never throws.
    virtual std::string editOffice(const std::filesystem::path& target, const Json& arguments) = 0;
    // The converter's message; throws the converter's error.
    virtual std::string exportOffice(const std::filesystem::path& source, const std::filesystem::path& destination) = 0;
    // "Created PDF `<path>`." on success; nothing when the PDF could not be written.
    virtual std::optional<std::string> writePDF(const std::filesystem::path& target, const Json& content) = 0;
};

class FileActionMutations {
public:
    // `journal` and `grants` must outlive the object.
    FileActionMutations(FileBackupStore& journal, const FolderGrants& grants) : journal_(journal), grants_(grants) {}

    // `target` when nothing is there (a dangling link counts as something); else the first
    // free "<stem> <n>.<ext>" for n = 2 … 10000 in the same folder. ToolContractError "The
    // requested filename is empty." or "Could not find a free filename beside `<name>`.".
    static std::filesystem::path collisionSafeCreationPath(const std::filesystem::path& target);

    // The paths a step writes besides its targets: the hidden scratch file of each atomic
    // write. Mutations declare these too, so a crash never leaves one behind.
    static std::vector<std::filesystem::path> withScratchPaths(const std::vector<std::filesystem::path>& targets);

    // ---- Steps
    // Each step reaches its target through a descriptor of the allowed root `root` that
    // holds it (openItemBeneath): a folder on the way that was swapped for a link leading
    // out of the root makes the step fail instead of changing anything outside.

    // Creates the parent folders and replaces the target atomically with `content`,
    // keeping an existing file's mode.
    static void writeTextStep(const std::filesystem::path& root, const std::filesystem::path& target,
                              const std::string& content);
    // writeTextStep's bytes written ahead, for the journal's stage (FileBackupStore::
    // performStaged): into the target's folder when it is there already, else nothing.
    static StagedFile stageText(const std::filesystem::path& root, const std::filesystem::path& target,
                                const std::string& content);
    // writeTextStep with the bytes stageText staged for the same target and content.
    static void writeTextStep(const std::filesystem::path& root, const std::filesystem::path& target,
                              const std::string& content, StagedFile& staged);
    // Appends the raw bytes of `content` to the file (or writes them alone when it didn't
    // exist before the transaction), atomically, keeping the file's mode.
    static void appendStep(const std::filesystem::path& root, const std::filesystem::path& target,
                           const std::string& content, bool existedBefore);
    // The text of `target` (reached through `root`'s descriptor) for an edit:
    // ToolContractError when it looks binary or is not valid UTF-8, since rewriting it would
    // change bytes the edit did not ask for.
    static std::string readTextForEdit(const std::filesystem::path& root, const std::filesystem::path& target);
    // Replaces the first occurrence of `oldText` (canonically equivalent text counts as
    // equal) by `newText` and writes the file back atomically; writes nothing when absent.
    static void editStep(const std::filesystem::path& root, const std::filesystem::path& target,
                         const std::string& oldText, const std::string& newText);
    // `text` with the first occurrence of `oldText` replaced as editStep replaces it;
    // nothing when there is none.
    static std::optional<std::string> editedText(const std::string& text, const std::string& oldText,
                                                 const std::string& newText);
    // An edit's new bytes written ahead for the journal's stage: `edited` (made from `text`,
    // the file's bytes read before the journal was entered) staged for `target` when the
    // file still holds exactly `text`, with the file's identity when it was read; else
    // nothing.
    struct StagedEdit {
        StagedFile file;
        std::string bytes;
        struct Identity {
            dev_t device = 0;
            ino_t inode = 0;
            off_t size = 0;
            std::int64_t modified = 0;  // nanoseconds
            std::int64_t changed = 0;   // nanoseconds
            bool operator==(const Identity&) const = default;
        } from;
    };
    static StagedEdit stageEdit(const std::filesystem::path& root, const std::filesystem::path& target,
                                const std::string& text, std::string edited);
    // editStep with the bytes stageEdit staged: they replace the file when it is still the
    // one they were made from; otherwise the file is read and edited again as editStep does.
    static void editStep(const std::filesystem::path& root, const std::filesystem::path& target,
                         const std::string& oldText, const std::string& newText, StagedEdit& staged);
    // The non-overlapping occurrences of `oldText` in `text` as editStep finds them
    // (canonically equivalent text counts as equal), counted from the start.
    static std::size_t countOccurrences(const std::string& text, const std::string& oldText);
    // Removes the item at once; the journal's snapshot is its only copy.
    static void deleteStep(const std::filesystem::path& root, const std::filesystem::path& target);
    // Copies (links as links, special files recreated) or moves the item; refuses an
    // existing destination.
    static void moveOrCopyStep(const std::filesystem::path& sourceRoot, const std::filesystem::path& source,
                               const std::filesystem::path& destinationRoot, const std::filesystem::path& destination,
                               bool copy);
    static void mkdirStep(const std::filesystem::path& root, const std::filesystem::path& folder);
    // The Office and PDF engines write by path; the steps create the parent folders below
    // the root first.
    static std::string officeWriteStep(const std::filesystem::path& root, const std::filesystem::path& target,
                                       const Json& content, DocumentEngines& engines);
    static std::string pdfWriteStep(const std::filesystem::path& root, const std::filesystem::path& target,
                                    const Json& content, DocumentEngines& engines);
    static std::string officeEditStep(const std::filesystem::path& target, const Json& arguments,
                                      DocumentEngines& engines);
    static std::string officeExportStep(const std::filesystem::path& destinationRoot,
                                        const std::filesystem::path& source, const std::filesystem::path& destination,
                                        DocumentEngines& engines);

    // ---- Undo and redo of the newest journalled change whose every path lies in an
    // allowed root (no extra folders); restricted to changes with a snapshot of exactly
    // `path` when given. {"message", "operation_id", "paths"}; throws the journal's errors.
    Json undoOperation(const std::optional<std::filesystem::path>& path);
    Json redoOperation(const std::optional<std::filesystem::path>& path);

    // A recovery guard for the journal: a path may be put back when an allowed root (no
    // extra folders), computed at the moment of the call, holds it.
    static FileBackupStore::RecoveryGuard recoveryGuard(const FolderGrants& grants);
    // A restore anchor for the journal: the allowed root (no extra folders, computed at the
    // moment of the call) that holds a path, the innermost when several do.
    static FileBackupStore::RestoreAnchor restoreAnchor(const FolderGrants& grants);
    // The journal as every caller writing through it on the user's behalf opens it: its
    // crash recovery puts back only paths inside the allowed roots of `grants` (computed at
    // the moment of the call), each saved and put back below the root that holds it. Over
    // `grants`' environment; `grants` must outlive the journal.
    static FileBackupStore guardedJournal(const FolderGrants& grants) {
        return FileBackupStore(grants.environment(), recoveryGuard(grants), restoreAnchor(grants));
    }

private:
    FileBackupStore::RestoreTest restoreTest() const;

    FileBackupStore& journal_;
    const FolderGrants& grants_;
};

}  // namespace zorvy::files
