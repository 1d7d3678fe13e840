/*
 * Carries out the changing file operations by first inspecting the disk, then handing the journal
 * a list of paths together with a step that alters them. The list must cover what the step may
 * create, change or remove, which is why a move names its source and a copy doesn't. Plain-text
 * writes and edits go through performStaged, where one function prepares the bytes and a second
 * puts them in place; the others use perform with a single step. Facts the answer needs about the
 * state before the change are read before the journal is entered. The methods share nothing but
 * the context reference.
 */
#include "files/FileMutatingOperations.h"

#include "tools/ToolContractError.h"
#include "common/AgentSettings.h"
#include "common/Text.h"
#include "files/FileCallNormalizer.h"
#include "files/FileSystemItems.h"
#include "files/FileTools.h"
#include "files/PathResolver.h"

#include <future>

namespace zorvy::files {

namespace fs = std::filesystem;

namespace {

// Starts with a space because it is appended straight after a finished sentence.
constexpr const char* kUndoable = " You can undo this.";

// The text of an argument value: a string as it is, nothing (absent or null) as empty, any
// other value as its JSON text.
std::string textForm(const Json* value) {
    // Absent and null both become the empty text, so callers need one empty() test to catch both
    // along with an empty string.
    if (!value || value->is_null()) return {};
    if (value->is_string()) return value->get<std::string>();
    return JSONText::dump(*value);
}

// Exists with links followed.
bool existsFollowingLinks(const fs::path& p) {
    // The error code overload doesn't throw, so a failed lookup counts as not existing. So does a
    // link whose target is gone, although itemExists reports that same link as present.
    std::error_code ec;
    return fs::exists(p, ec);
}

// True for a link that leads to a folder as well; a lookup that fails counts as no folder.
bool isFolder(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
}

std::string quoted(const std::string& s) { return "`" + s + "`"; }

}  // namespace

// Settles the target name first, then picks one of three writers by its extension: Office, PDF or,
// for everything else, plain text. All three leave their sentence in `success`, to which the
// collision notice and the undo hint are added.
Json FileMutatingOperations::writeOperation(const fs::path& location, const fs::path& root, const Json* content,
                                            bool overwriteExisting) const {
    if (isFolder(location)) throw ToolContractError("That path is a folder, so a file cannot be written there.");
    // Read before the change, since afterwards an entry would be there in either case. Links
    // aren't followed, so a link without a target counts as an entry here.
    const bool hadEntry = itemExists(location);
    // From here on `target` is what gets checked, written and reported; `location` remains only as
    // the name that was asked for.
    const fs::path target = overwriteExisting ? location : FileActionMutations::collisionSafeCreationPath(location);
    // Both sides are standardised, so two spellings of one path don't pass for a rename.
    const bool redirected = standardizedPath(target) != standardizedPath(location);
    if (auto refusal = FileTools::unsupportedWriteMessage(target.string())) return Json{{"message", *refusal}};
    const std::vector<fs::path> targets = PathResolver::creationTargets(target, root);
    const std::string ext = FileTools::lowercasedExtension(target.string());
    // A local null that `contentValue` can refer to when no content was given; the Office and PDF
    // steps then receive a JSON null instead of a null pointer.
    const Json noContent(nullptr);
    const Json& contentValue = content ? *content : noContent;
    std::string success;
    if (FileTools::officeWriteSuffixes().count(ext)) {
        // Engines are optional in the context. The test sits inside the Office and PDF branches so
        // that plain text can still be written without them.
        if (!context_.engines) throw ToolContractError("Creating Office documents is not available in this build.");
        success = context_.journal.perform(context_.grants.userId(), "write", targets, [&] {
            return FileActionMutations::officeWriteStep(root, target, contentValue, *context_.engines);
        });
    } else if (FileTools::pdfSuffixes().count(ext)) {
        if (!context_.engines) throw ToolContractError("This build could not create a valid PDF.");
        success = context_.journal.perform(context_.grants.userId(), "write", targets, [&] {
            return FileActionMutations::pdfWriteStep(root, target, contentValue, *context_.engines);
        });
    } else {
        std::string converted;
        // Refers directly to the JSON's own string when there is one, so a large text isn't
        // copied. Any other value is converted into `converted`, declared outside the expression
        // to live as long as the reference.
        const std::string& text = contentValue.is_string() ? contentValue.get_ref<const std::string&>()
                                                           : (converted = textForm(content));
        // Decides between "Overwrote" and "Created", so it has to be read before the step runs.
        // Links are followed: a link without a target is answered as "Created".
        const bool existedNow = existsFollowingLinks(target);
        // The answer's character count is made on a thread of its own while the change runs,
        // outside the journal's lock.
        std::future<std::size_t> characters =
            std::async(std::launch::async, [&text] { return text::graphemeCount(text); });
        // The new bytes are written and flushed while the journal flushes its saved copy.
        StagedFile staged;
        // The first function fills `staged` and the second consumes it, so it is declared outside
        // both. The scratch paths are listed with the targets because the step may use them too.
        context_.journal.performStaged(
            context_.grants.userId(), "write", FileActionMutations::withScratchPaths(targets),
            [&] { staged = FileActionMutations::stageText(root, target, text); },
            [&] { FileActionMutations::writeTextStep(root, target, text, staged); });
        // get() waits for the counting thread. If the journal throws instead, the destructor of a
        // future made by std::async waits as well, and `characters` is destroyed before `text` and
        // `converted`, so the thread can't outlive the text it reads.
        success = std::string(existedNow ? "Overwrote " : "Created ") + quoted(target.string()) + " (" +
                  std::to_string(characters.get()) + " characters).";
    }
    // `path` is where the file really is, `requested_path` what was asked for. A caller that goes
    // on working with the file must use `path`, as the two differ after a redirect.
    Json result = {{"message", success + FileTools::collisionNotice(location.string(), target.string(), redirected) +
                                   kUndoable},
                   {"path", target.string()},
                   {"requested_path", location.string()},
                   {"renamed_due_to_collision", redirected}};
    // Both conditions are needed: a redirected write also finds an entry but leaves it untouched.
    // The key is left out, not set to false, when nothing was replaced.
    if (hadEntry && overwriteExisting) result["overwrote_existing"] = true;
    return result;
}

Json FileMutatingOperations::appendOperation(const fs::path& location, const fs::path& root,
                                             const Json* content) const {
    if (isFolder(location)) throw ToolContractError("That path is a folder, so text cannot be appended there.");
    const std::string ext = FileTools::lowercasedExtension(location.string());
    // Tests the Office formats that can be read, the PDFs and the types that can't be written at
    // all. Bytes added at the end of such a file would not become part of its document.
    if (FileTools::officeReadableSuffixes().count(ext) || FileTools::pdfSuffixes().count(ext) ||
        FileTools::unsupportedWriteMessage(location.string()))
        throw ToolContractError("Append works only with plain-text files. Use office_edit for Office documents.");
    const std::string text = textForm(content);
    // Catches absent, null and empty content alike, before an undo entry is made for a change that
    // adds nothing.
    if (text.empty()) throw ToolContractError("Provide the text to append in 'content'.");
    // Passed on to the step as well, which thereby learns whether it extends a file or starts one.
    const bool existed = existsFollowingLinks(location);
    // Proves the file is readable text; the step then appends the bytes unchanged.
    if (existed) FileActionReader::readText(root, location);
    // Uses creationTargets instead of the location alone because the file may be new and folders
    // above it may have to be made.
    context_.journal.perform(context_.grants.userId(), "append",
                             FileActionMutations::withScratchPaths(PathResolver::creationTargets(location, root)),
                             [&] { FileActionMutations::appendStep(root, location, text, existed); });
    return Json{{"message", "Appended " + std::to_string(text::graphemeCount(text)) + " characters to " +
                                quoted(PathResolver::relative(location, root)) + "." + kUndoable},
                {"path", location.string()}};
}

// Replaces one passage that must occur exactly once. The match is counted and the new text built
// before the journal is involved, so a failed match costs no undo entry.
Json FileMutatingOperations::editOperation(const fs::path& location, const fs::path& root, const Json* oldValue,
                                           const Json* newValue) const {
    // A folder gets the same answer as a missing file, as a message and not as an exception.
    if (!existsFollowingLinks(location) || isFolder(location))
        return Json{{"message", FileActionReader::missingFileMessage(location, " to edit", root)}};
    const std::string oldText = textForm(oldValue);
    const std::string newText = textForm(newValue);
    // Empty text has no single place where it matches. An empty `newText` is allowed and removes
    // the passage.
    if (oldText.empty()) throw ToolContractError("Provide the existing text to replace in 'old_text'.");
    // Refuses a file that is not valid UTF-8: writing a repaired decoding back would change
    // bytes the edit never asked for.
    const std::string text = FileActionMutations::readTextForEdit(root, location);
    const std::size_t count = FileActionMutations::countOccurrences(text, oldText);
    const std::string relative = PathResolver::relative(location, root);
    // With no match there is nothing to replace, and with several the choice would be a guess. For
    // example, `x = 1` found on three lines is refused with the count 3, and a longer quotation is
    // needed to single one out.
    if (count == 0)
        return Json{{"message", "The text to replace was not found in " + quoted(relative) +
                                    ", so nothing changed. Read the file again and copy the exact text."}};
    if (count > 1)
        return Json{{"message", "The text to replace appears " + std::to_string(count) + " times in " +
                                    quoted(relative) + ". Include more surrounding text so it matches exactly once."}};
    // The edited bytes are made before the journal is entered, and written and flushed while
    // it flushes its saved copy.
    std::optional<std::string> edited = FileActionMutations::editedText(text, oldText, newText);
    // Stays empty when no edited text could be made. The step also receives the old and new text,
    // so it has the edit itself and not merely the prepared bytes.
    FileActionMutations::StagedEdit staged;
    context_.journal.performStaged(
        context_.grants.userId(), "edit", FileActionMutations::withScratchPaths({location}),
        [&] {
            // Moves the edited text out, so `edited` must not be read after this function has run.
            if (edited) staged = FileActionMutations::stageEdit(root, location, text, std::move(*edited));
        },
        [&] { FileActionMutations::editStep(root, location, oldText, newText, staged); });
    return Json{{"message", "Edited " + quoted(location.string()) + "." + kUndoable}, {"path", location.string()}};
}

Json FileMutatingOperations::deleteOperation(const fs::path& location, const fs::path& root,
                                             const std::optional<Json>& request) const {
    // Links are followed, so a link without a target is answered as missing and is not deleted.
    if (!existsFollowingLinks(location))
        return Json{{"message", FileActionReader::missingFileMessage(location, " to delete", root)}};
    if (isFolder(location)) throw ToolContractError("Refusing to delete a folder. Only individual files can be deleted.");
    // Judges the user's own recent words, not the arguments the model supplied. This comes before
    // the journal is entered, so a refused deletion leaves no undo entry.
    if (request && !FileTools::deleteIntent().search(FileTools::recentUserText(request)))
        return Json{{"message", "I did not delete " + quoted(PathResolver::relative(location, root)) +
                                    " because deleting it was not clearly requested. Ask me to delete it explicitly "
                                    "and I will."}};
    // The location alone is enough here: a deletion creates no folders and uses no scratch file.
    context_.journal.perform(context_.grants.userId(), "delete", {location},
                             [&] { FileActionMutations::deleteStep(root, location); });
    return Json{{"message", "Deleted " + quoted(location.string()) + ". You can undo this to restore it."}};
}

// Handles both verbs, since they differ only in whether the source is changed too. There is no
// overwrite option: an existing destination ends the operation.
Json FileMutatingOperations::moveOrCopyOperation(const fs::path& source, const fs::path& destination,
                                                 const fs::path& sourceRoot, const fs::path& destinationRoot,
                                                 bool copy) const {
    // Serves as the word in the messages and as the operation name given to the journal.
    const std::string verb = copy ? "copy" : "move";
    if (!existsFollowingLinks(source))
        return Json{{"message", "There is no file or folder at " + quoted(PathResolver::relative(source, sourceRoot)) +
                                    " to " + verb + "."}};
    if (existsFollowingLinks(destination))
        return Json{{"message", quoted(PathResolver::relative(destination, destinationRoot)) +
                                    " already exists, so I did not " + verb +
                                    " over it. Pick a different destination or delete it first."}};
    // A folder copied into itself would descend into its own output; refused before any
    // snapshot is taken.
    if (itemKind(source) == SnapshotKind::directory && PathResolver::isInside(destination, source))
        return Json{{"message", quoted(PathResolver::relative(destination, destinationRoot)) + " lies inside " +
                                    quoted(PathResolver::relative(source, sourceRoot)) + ", so I did not " + verb +
                                    " the folder into itself. Pick a destination outside it."}};
    std::vector<fs::path> paths = PathResolver::creationTargets(destination, destinationRoot);
    // A move takes the source away, so undoing it needs the source saved as well. Copying `a` to
    // `b` lists just the paths for `b`; moving lists `a` first, then those.
    if (!copy) paths.insert(paths.begin(), source);
    context_.journal.perform(context_.grants.userId(), verb, paths,
                             [&] { FileActionMutations::moveOrCopyStep(sourceRoot, source, destinationRoot, destination, copy); });
    return Json{{"message", std::string(copy ? "Copied " : "Moved ") + quoted(source.string()) + " to " +
                                quoted(destination.string()) + "." + kUndoable},
                {"path", destination.string()}};
}

Json FileMutatingOperations::mkdirOperation(const fs::path& location, const fs::path& root) const {
    // An existing folder is answered as a plain message, so asking twice for the same folder is
    // harmless and adds no second undo entry.
    if (existsFollowingLinks(location)) {
        const std::string relative = quoted(PathResolver::relative(location, root));
        if (isFolder(location)) return Json{{"message", relative + " already exists."}};
        return Json{{"message", relative + " already exists as a file, so I did not create a folder there."}};
    }
    // Parent folders that are missing may be created too, hence creationTargets and not the single
    // location.
    context_.journal.perform(context_.grants.userId(), "mkdir", PathResolver::creationTargets(location, root),
                             [&] { FileActionMutations::mkdirStep(root, location); });
    return Json{{"message", "Created folder " + quoted(location.string()) + "." + kUndoable}};
}

Json FileMutatingOperations::officeEditOperation(const fs::path& location, const fs::path& root,
                                                 const Json& arguments) const {
    // The file is checked before the engines, so a wrong path is reported as such even in a build
    // that can't edit Office documents.
    if (isFolder(location))
        return Json{{"message", quoted(PathResolver::relative(location, root)) + " is a folder, not an Office file."}};
    if (!existsFollowingLinks(location)) return Json{{"message", FileActionReader::missingFileMessage(location, " to edit", root)}};
    if (!context_.engines) throw ToolContractError("Editing Office documents is not available in this build.");
    // The arguments are handed over whole: the step reads the requested edit from them and returns
    // the sentence for the answer.
    const std::string answer = context_.journal.perform(context_.grants.userId(), "office_edit", {location}, [&] {
        return FileActionMutations::officeEditStep(location, arguments, *context_.engines);
    });
    return Json{{"message", answer + kUndoable}, {"path", location.string()}};
}

Json FileMutatingOperations::officeExportOperation(const fs::path& source, const fs::path& destination,
                                                   const fs::path& destinationRoot) const {
    if (!existsFollowingLinks(source)) return Json{{"message", FileActionReader::missingFileMessage(source, " to export")}};
    // Unlike a write, an export neither overwrites nor moves on to a free name.
    if (existsFollowingLinks(destination))
        return Json{{"message", quoted(destination.string()) + " already exists, so I did not overwrite it."}};
    if (!context_.engines) throw ToolContractError("Exporting Office documents is not available in this build.");
    // Lists paths for the destination only, because the source is read and not changed.
    const std::string answer =
        context_.journal.perform(context_.grants.userId(), "office_export",
                                 PathResolver::creationTargets(destination, destinationRoot), [&] {
                                     return FileActionMutations::officeExportStep(destinationRoot, source, destination,
                                                                                  *context_.engines);
                                 });
    return Json{{"message", answer + kUndoable}, {"path", destination.string()}};
}

}  // namespace zorvy::files
