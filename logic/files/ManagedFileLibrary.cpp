/*
 * Sends a write whose request names no place into one managed folder and picks a usable file name
 * for it. applyingDefaultDestination is the centre: it leaves the call alone when the request
 * mentions a destination or a granted folder that holds the path, and otherwise rewrites the path
 * argument from its last component or from a name built out of the content. Requests are folded
 * before matching, so the word lists and patterns must be written in folded form. The shared state
 * is a set of patterns compiled on first use and then only read.
 */
#include "files/ManagedFileLibrary.h"

#include "common/AgentSettings.h"
#include "common/IcuText.h"
#include "common/JSONText.h"
#include "common/Text.h"

#include <array>
#include <exception>

namespace zorvy::files::ManagedFileLibrary {

namespace {

// Matched as whole words or phrases. The array size must equal the number of entries: a larger one
// would leave null pointers at the end, from which wordPatterns() would build strings.
constexpr std::array<const char*, 13> destinationWords = {
    "desktop",        "documents",       "downloads",      "icloud",    "cloud drive",
    "home folder",    "project folder",  "selected folder", "current folder", "workspace",
    "directory",      "folder named",    "folder called",
};

// A folder named in the request ("my Work folder", "в папку Work", "Work jildiga"): word
// stems, so every inflected form counts.
constexpr std::array<const char*, 6> folderStems = {"folder", "папк", "каталог", "директори", "jild", "papka"};

// Finds something that looks like a path in the folded request, which is why the prefixes are
// lower case. The lookbehind requires that no word character comes before it, so "./out" counts
// but the slash in "and/or" does not.
const text::Regex& pathPattern() {
    static const text::Regex pattern(R"((?<!\w)(?:~/|/users/|/volumes/|/tmp/|\.{0,2}/)[^\s]+)");
    return pattern;
}

// Destination words get a boundary at both ends, stems only at the front, so "folder" also matches
// "folders". The list is compiled once, on the first call.
const std::vector<text::Regex>& wordPatterns() {
    static const std::vector<text::Regex> patterns = [] {
        std::vector<text::Regex> list;
        for (const char* word : destinationWords) list.emplace_back("\\b" + text::regexEscape(word) + "\\b");
        for (const char* stem : folderStems) list.emplace_back("\\b" + text::regexEscape(stem));
        return list;
    }();
    return patterns;
}

// Matches a whole run, so several neighbouring characters become one dash: "a:/b" turns into
// "a-b".
const text::Regex& unsafeRun() {
    static const text::Regex pattern(R"([\x{0000}-\x{001F}/:\\]+)");
    return pattern;
}

// A value's text form: a string unchanged, null as empty, anything else as its JSON text.
std::string textForm(const Json& value) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_null()) return "";
    return JSONText::dump(value);
}

std::string lastComponent(const std::string& path, const Environment& env) {
    // Trailing slashes are dropped first because filename() is empty for "reports/"; the result is
    // "reports". A bare "/" stays and yields an empty name, which sends the caller to the
    // fallback.
    std::string expanded = expandTilde(path, env.homeDirectory());
    while (expanded.size() > 1 && expanded.back() == '/') expanded.pop_back();
    const std::string name = std::filesystem::path(expanded).filename().string();
    // "." and ".." name no file: taken literally they would leave the managed folder.
    if (name == "." || name == "..") return "";
    return name;
}

std::string folded(const std::string& text) {
    return text::toUtf8(text::foldedForMatching(text::toUnicode(text)));
}

}  // namespace

// True only when the path lies strictly inside a granted folder and the request mentions that
// folder by name. With /home/u/Work granted, /home/u/Work/a.txt and "save it in Work" match; a
// request without the word does not, nor does a path in /home/u/Workshop.
bool namesGrantedFolderOfPath(const std::string& userRequest, const std::string& path,
                              const std::vector<std::filesystem::path>& grantedFolders, const Environment& env) {
    const std::string trimmed = text::trimWhitespaceAndNewlines(path);
    if (trimmed.empty() || grantedFolders.empty()) return false;
    const std::filesystem::path target = standardizedPath(expandTilde(trimmed, env.homeDirectory()));
    if (!target.is_absolute()) return false;
    const std::string request = folded(userRequest);
    for (const auto& granted : grantedFolders) {
        const std::filesystem::path folder = standardizedPath(granted);
        const std::string name = folder.filename().string();
        // A folder without a last component, such as "/", has no name a request could mention.
        if (name.empty()) continue;
        const std::string folderText = folder.string();
        const std::string targetText = target.string();
        const bool inside = targetText.size() > folderText.size() &&
                            targetText.compare(0, folderText.size(), folderText) == 0 &&
                            targetText[folderText.size()] == '/';
        if (!inside) continue;
        // Both sides are folded, so case does not matter, and the name must stand as a whole word:
        // "Work" is not found in "network".
        const text::Regex word("(?<!\\w)" + text::regexEscape(folded(name)) + "(?!\\w)");
        if (word.search(request)) return true;
    }
    return false;
}

std::filesystem::path directory(const Environment& env) { return AgentSettings::managedFilesDirectory(env); }

std::filesystem::path prepare(const Environment& env) {
    const std::filesystem::path folder = directory(env);
    std::filesystem::create_directories(folder);
    // Confirms that the path really is a folder before callers rely on it.
    if (!std::filesystem::is_directory(folder))
        throw std::filesystem::filesystem_error("Not a folder", folder,
                                                std::make_error_code(std::errc::not_a_directory));
    return folder;
}

bool userSpecifiedDestination(const std::string& userRequest) {
    const std::string text = folded(userRequest);
    if (pathPattern().search(text)) return true;
    for (const auto& pattern : wordPatterns())
        if (pattern.search(text)) return true;
    return false;
}

// The limit counts graphemes, not bytes, so a character made of several code points is not split.
// The result can be empty, which callers must handle.
std::string sanitizedFilename(const std::string& name) {
    const std::string replaced = unsafeRun().replaceAll(name, "-");
    return text::prefixGraphemes(text::trimWhitespaceAndNewlines(replaced), maxFilenameLength);
}

std::string withExtension(const std::string& name, const std::string& extension) {
    const std::string last = std::filesystem::path(name).filename().string();
    const auto dot = last.rfind('.');
    // Text after the last dot counts as an extension whatever it is, so "notes.md" stays as it is
    // and "notes" becomes "notes.txt" when given "txt".
    if (dot != std::string::npos && dot + 1 < last.size()) return name;
    return name + "." + extension;
}

// A title inside content takes precedence over one beside it, and the kind of content selects the
// extension: the title "Q3/Q4" with sheets gives "Q3-Q4.xlsx". Content that is not an object is
// treated as empty and leads to "txt".
std::string fallbackFilename(const Json& arguments) {
    const Json content = arguments.is_object() && arguments.contains("content") && arguments["content"].is_object()
                             ? arguments["content"]
                             : Json::object();
    Json title = "";
    if (content.contains("title"))
        title = content["title"];
    else if (arguments.is_object() && arguments.contains("title"))
        title = arguments["title"];
    std::string name = sanitizedFilename(textForm(title));
    // Covers a missing or null title and one that holds nothing but whitespace.
    if (name.empty()) name = "Untitled";
    const char* extension = content.contains("sheets")     ? "xlsx"
                            : content.contains("slides")   ? "pptx"
                            : content.contains("sections") ? "docx"
                                                           : "txt";
    return withExtension(name, extension);
}

ToolCall applyingDefaultDestination(const ToolCall& call, const std::string& userRequest,
                                    const std::filesystem::path& managedDirectory, const Environment& env,
                                    const std::vector<std::filesystem::path>& grantedFolders) {
    try {
        if (call.name != "file_action" && call.name != "office_action") return call;
        Json arguments = JSONText::parseObject(call.argumentsJSON);
        const auto operation = JSONText::string(arguments, "operation");
        if (!operation || text::lowercased(*operation) != "write") return call;
        // A destination in the user's own words wins, and the call keeps the path it came with.
        if (userSpecifiedDestination(userRequest)) return call;
        const std::string requested = text::trimWhitespaceAndNewlines(JSONText::string(arguments, "path").value_or(""));
        if (namesGrantedFolderOfPath(userRequest, requested, grantedFolders, env)) return call;
        // Only the last component of the proposed path survives, so /data/x/report.txt becomes
        // report.txt in the managed folder.
        std::string name = requested.empty() ? "" : lastComponent(requested, env);
        if (name.empty()) name = fallbackFilename(arguments);
        name = sanitizedFilename(name);
        // Checked again because trimming can uncover a special name: "out/ .." passes
        // lastComponent as " .." and is ".." only now, which would lead to the parent of the
        // managed folder.
        if (name.empty() || name == "." || name == "..") name = fallbackFilename(arguments);
        arguments["path"] = standardizedPath(managedDirectory / name).string();
        // Marks the call as redirected, so later code can tell this path from one the user chose.
        arguments[managedDestinationKey] = true;
        return ToolCall(call.name, JSONText::encode(arguments));
    } catch (const std::exception&) {
        // Arguments that cannot be parsed or rewritten leave the call exactly as it arrived.
        return call;
    }
}

}  // namespace zorvy::files::ManagedFileLibrary
