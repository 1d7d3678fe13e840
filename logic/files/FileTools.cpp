/*
 * Supplies the fixed tables of the file tool and the small text functions that look things up in
 * them. A raw operation name is folded to a plain form, then mapped through the aliases and
 * checked against the operation set. A path is reduced to its lower-case extension, which is
 * tested against the suffix tables to decide whether a write must be refused and with which words.
 * Table entries must therefore already be in the folded or lower-case form that the lookups
 * produce.
 */
#include "files/FileTools.h"

#include "tools/ToolContractError.h"
#include "common/PlatformWording.h"
#include "common/Text.h"

namespace zorvy::files::FileTools {

// The set is ordered, so the list in the error of `normalizedOperation` comes out alphabetically,
// starting "append, backup_status, copy".
const std::set<std::string>& operations() {
    static const std::set<std::string> set{"read",   "list", "find", "search_text", "stat",        "write",
                                           "append", "edit", "delete", "move",      "copy",        "mkdir",
                                           "office_edit", "office_export", "undo",  "redo",        "backup_status"};
    return set;
}

const std::map<std::string, std::string>& operationAliases() {
    static const std::map<std::string, std::string> map = [] {
        // Aliases are looked up after folding, so each must be written with a–z, 0–9 and single
        // underscores. An entry such as "read-file" would never match, while the input "read-file"
        // does find "read_file".
        const std::pair<const char*, std::set<std::string>> table[] = {
            {"read", {"cat", "get", "open", "read_file", "view"}},
            {"list", {"dir", "list_files", "ls", "tree"}},
            {"find", {"fd", "find_file", "locate", "search", "search_file", "where"}},
            {"search_text", {"grep", "ripgrep", "search_contents", "search_content"}},
            {"stat", {"file_info", "info", "metadata"}},
            {"write", {"create", "new", "save"}},
            {"append", {"add_text"}},
            {"edit", {"modify", "replace", "update"}},
            {"delete", {"remove", "rm", "unlink"}},
            {"move", {"mv", "rename"}},
            {"copy", {"copy_file", "cp", "duplicate"}},
            {"mkdir", {"create_folder", "make_dir", "make_directory", "makedirs", "new_folder"}},
            {"office_edit", {"office", "office_modify", "office_update"}},
            {"office_export", {"convert_office", "export_office", "office_convert"}},
            {"undo", {"oops", "revert", "restore", "step_back", "undo_last"}},
            {"redo", {"roll_forward", "redo_last"}},
            {"backup_status", {"backups", "backup_history", "history"}},
        };
        std::map<std::string, std::string> out;
        // The table is turned round to map alias to operation. `emplace` keeps the first entry for
        // a key, so an alias listed under two operations would stay with the earlier one.
        for (const auto& [operation, aliases] : table)
            for (const auto& alias : aliases) out.emplace(alias, operation);
        return out;
    }();
    return map;
}

// For example, " Read-File " is lowered, folded to "read_file" and replaced through the alias
// table by "read".
std::string normalizedOperation(std::string_view raw) {
    const std::string lowered = text::lowercased(raw);
    std::string folded;
    bool pendingSeparator = false;
    for (char c : lowered) {
        // The test works on bytes and accepts ASCII only. A name written wholly in another script
        // folds to nothing and is reported as missing, not as unsupported.
        const bool keep = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (keep) {
            // The underscore is written only when a further kept character arrives. A run such as
            // " - " thus gives one underscore, and separators at either end give none.
            if (pendingSeparator && !folded.empty()) folded += '_';
            pendingSeparator = false;
            folded += c;
        } else {
            pendingSeparator = true;
        }
    }
    if (folded.empty()) throw ToolContractError("File action is missing an operation");
    // One replacement is enough, because the aliases lead straight to canonical operations and
    // never to another alias.
    if (auto alias = operationAliases().find(folded); alias != operationAliases().end()) folded = alias->second;
    if (operations().count(folded)) return folded;
    std::string list;
    for (const auto& op : operations()) {
        if (!list.empty()) list += ", ";
        list += op;
    }
    throw ToolContractError("Unsupported file operation \"" + folded + "\". Use one of: " + list + ".");
}

const std::set<std::string>& imageSuffixes() {
    static const std::set<std::string> s{"gif", "jpeg", "jpg", "png", "webp"};
    return s;
}
const std::set<std::string>& pdfSuffixes() {
    static const std::set<std::string> s{"pdf"};
    return s;
}
const std::set<std::string>& officeWriteSuffixes() {
    static const std::set<std::string> s{"docx", "xlsx", "xlsm", "pptx", "pages", "numbers", "key"};
    return s;
}
const std::set<std::string>& officeReadableSuffixes() {
    static const std::set<std::string> s = [] {
        // Starts from a copy of the writable set, so a suffix added there becomes readable as
        // well.
        std::set<std::string> out = officeWriteSuffixes();
        out.insert({"doc", "xls", "ppt", "odt", "ods", "odp"});
        return out;
    }();
    return s;
}
// Holds everything in `imageSuffixes` and five more. "svg" is left out because it is text, and the
// refusal for raster images offers it as the alternative.
const std::set<std::string>& rasterImageSuffixes() {
    static const std::set<std::string> s{"png", "jpg", "jpeg", "gif", "bmp", "webp", "tiff", "tif", "heic", "ico"};
    return s;
}
const std::set<std::string>& mediaSuffixes() {
    static const std::set<std::string> s{"mp3", "wav", "m4a", "aac", "ogg", "flac",
                                         "mp4", "mov", "avi", "mkv", "webm", "m4v"};
    return s;
}
const std::set<std::string>& archiveSuffixes() {
    static const std::set<std::string> s{"zip", "tar", "gz", "tgz", "7z", "rar", "bz2", "xz", "dmg", "iso"};
    return s;
}

// The folder part is cut off first, so a dot in a folder name does not count: "/a.b/c" gives the
// empty text. Only the last dot matters, so "x.TAR.GZ" gives "gz", and a name ending in a dot
// gives the empty text too.
std::string lowercasedExtension(std::string_view path) {
    const auto slash = path.find_last_of('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const auto dot = name.find_last_of('.');
    // A leading dot names a hidden file, not an extension.
    if (dot == std::string_view::npos || dot == 0) return {};
    return text::lowercased(name.substr(dot + 1));
}

const std::map<std::string, std::pair<std::string, std::string>>& iworkAlternatives() {
    static const std::map<std::string, std::pair<std::string, std::string>> m{
        {"pages", {"docx", "Pages"}},
        {"numbers", {"xlsx", "Numbers"}},
        {"key", {"pptx", "Keynote"}},
    };
    return m;
}

// An empty result means only that these tables hold no objection; a path without an extension and
// one ending in "docx" both get it. The two messages that name Mac applications pass through
// `platformWording`, while the other two are returned as written.
std::optional<std::string> unsupportedWriteMessage(std::string_view path) {
    const std::string ext = lowercasedExtension(path);
    if (ext.empty()) return std::nullopt;
    // For "deck.KEY" the extension is "key", so the message offers a pptx that opens in Keynote.
    if (auto it = iworkAlternatives().find(ext); it != iworkAlternatives().end())
        return platformWording("I can't build a real " + ext + " file. I'll make a " + it->second.first +
                               " instead — it opens in " + it->second.second +
                               " on your Mac and I can build it properly. Want that?");
    if (rasterImageSuffixes().count(ext))
        return platformWording("I can't generate a real " + ext +
                               " image from text. For a simple graphic, logo, or diagram I can create an .svg (a "
                               "vector image that opens in Preview and any browser). For a photo you'd need to "
                               "provide the image.");
    if (mediaSuffixes().count(ext))
        return "I can't create audio/video (" + ext + ") files — I can only produce text-based files.";
    if (archiveSuffixes().count(ext))
        return "I can't create a " + ext +
               " archive. Tell me what to put inside and I'll create the individual files or a folder.";
    return std::nullopt;
}

// The notice begins with a space and is empty when nothing was renamed, so it can be appended to a
// finished sentence without a check.
std::string collisionNotice(std::string_view requestedPath, std::string_view actualPath, bool renamedForCollision) {
    if (!renamedForCollision) return {};
    // Trailing slashes are dropped before the last component is taken; otherwise a folder given as
    // "/d/new/" would yield an empty name instead of "new".
    auto name = [](std::string_view p) {
        while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
        const auto slash = p.find_last_of('/');
        return std::string(slash == std::string_view::npos ? p : p.substr(slash + 1));
    };
    return " `" + name(requestedPath) + "` already existed, so I preserved it and used `" + name(actualPath) +
           "` instead.";
}

const std::set<std::string>& findSkipDirs() {
    static const std::set<std::string> s{".git",          ".hg",     ".svn",        ".venv",       "venv",
                                         "env",           "node_modules", "__pycache__", ".cache",   ".Trash",
                                         ".npm",          ".cargo",  "Library",     "site-packages", "DerivedData",
                                         ".gradle",       ".idea",   ".mypy_cache", ".pytest_cache"};
    return s;
}

// The English verbs match only as they stand, so "delete" matches and "deleted" does not. Stems
// followed by `\w*` accept endings, and the bracketed class lets the word be written with various
// apostrophes, a hyphen or nothing after the "o".
const text::Regex& deleteIntent() {
    static const text::Regex r("\\b(?:delete|remove|erase|trash|wipe|drop|o[‘’'`-]?chir\\w*|удал\\w*|сотри|убер\\w*)\\b",
                               text::Regex::CaseInsensitive);
    return r;
}

}  // namespace zorvy::files::FileTools
