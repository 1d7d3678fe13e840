/*
 * Turns folders on disk into a list of local models. searchRoots builds the ordered places to
 * look, discover walks them and hands their entries to inspect, and inspect reads config.json
 * through decodeConfiguration and adds up the file sizes. Folders are told apart by their
 * standardized paths, and the order of the roots decides which of two equal models is kept.
 * Folders that can't be read or don't fit are passed over without an error.
 * keepUnreadableConfigurationsAside works afterwards, on a list of models already made.
 */
#include "model/ModelCatalog.h"

#include "common/AgentSettings.h"
#include "common/DamagedFiles.h"
#include "common/JSONText.h"
#include "common/Text.h"

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <system_error>

#ifndef ZORVY_DEVELOPMENT_MODEL_PATH
#define ZORVY_DEVELOPMENT_MODEL_PATH ""
#endif

namespace zorvy {

namespace fs = std::filesystem;

// Works on the text because fs::path::filename() is empty for a path ending in a separator.
// "a/b//" loses both slashes and gives "b"; "/" stays whole, and an empty path gives an empty
// string.
std::string lastPathComponent(const fs::path& p) {
    std::string s = p.string();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    if (s == "/") return s;
    auto slash = s.rfind('/');
    return slash == std::string::npos ? s : s.substr(slash + 1);
}

fs::path standardizedFilePath(const fs::path& p) {
    if (p.is_absolute()) return standardizedPath(p);
    std::error_code ec;
    fs::path cwd = fs::current_path(ec);
    // Without a current directory a relative path is only standardized, so the result may stay
    // relative.
    if (ec) return standardizedPath(p);
    return standardizedPath(cwd / p);
}

ModelBundle ModelBundle::main() {
    ModelBundle bundle;
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    // Two parents up from the executable: /opt/app/bin/tool gives /opt/app/share/zorvy-ai. If the
    // link can't be read the field stays empty, and searchRoots adds no resource folder.
    if (!ec && exe.has_parent_path()) bundle.resourceDirectory = exe.parent_path().parent_path() / "share" / "zorvy-ai";
    std::string development = ZORVY_DEVELOPMENT_MODEL_PATH;
    if (!development.empty()) bundle.developmentModelPath = development;
    return bundle;
}

const std::vector<std::string>& ModelCatalog::excludedNames() {
    static const std::vector<std::string> names{"gemma"};
    return names;
}

std::string ModelCatalog::source(const fs::path&) { return "Zorvy AI"; }

std::vector<fs::path> ModelCatalog::searchRoots(const ModelBundle& bundle, const Environment& env) {
    std::vector<fs::path> candidates;
    if (bundle.resourceDirectory) candidates.push_back(*bundle.resourceDirectory / "Models");
    if (bundle.developmentModelPath && !bundle.developmentModelPath->empty()) {
        fs::path development(*bundle.developmentModelPath);
        std::error_code ec;
        fs::path cwd = fs::current_path(ec);
        candidates.push_back(development.is_absolute() || ec ? development : cwd / development);
    }
    {
        std::error_code ec;
        fs::path cwd = fs::current_path(ec);
        if (!ec) candidates.push_back(cwd / "Models");
    }
    candidates.push_back(env.dataHome() / "Zorvy AI" / "Models");

    std::vector<fs::path> roots;
    std::set<std::string> seen;
    for (const auto& candidate : candidates) {
        // The standardized path is only the key; the root keeps its first spelling. With /home/u
        // as the current directory, a development path "Models" and the later "Models" candidate
        // both become /home/u/Models, so one is added.
        if (seen.insert(standardizedFilePath(candidate).string()).second) roots.push_back(candidate);
    }
    return roots;
}

namespace {

bool isHiddenName(const std::string& name) { return !name.empty() && name.front() == '.'; }

// The non-hidden direct entries of `folder`, sorted by name in byte order; nothing when
// the folder cannot be listed.
std::optional<std::vector<fs::path>> listSorted(const fs::path& folder) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return std::nullopt;
    std::vector<fs::path> entries;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        // An error part way keeps the entries collected so far; only a failure to open gives
        // nothing.
        if (ec) break;
        std::string name = it->path().filename().string();
        if (isHiddenName(name)) continue;
        entries.push_back(folder / name);
    }
    std::sort(entries.begin(), entries.end(),
              [](const fs::path& a, const fs::path& b) { return a.filename().string() < b.filename().string(); });
    return entries;
}

std::optional<std::string> readWholeFile(const fs::path& path) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream out;
    out << in.rdbuf();
    // For an empty file the insertion sets the fail bit on `out`, not on `in`, so the result is an
    // empty string rather than nothing.
    if (in.bad()) return std::nullopt;
    return out.str();
}

bool hasExtension(const std::string& name, std::string_view extension) {
    // The path extension: the text after the last "." of a name that is not only that dot.
    auto dot = name.rfind('.');
    // A leading dot marks a hidden name, not an extension. Case counts: "a.b.gguf" matches "gguf",
    // "a.GGUF" does not.
    if (dot == std::string::npos || dot == 0) return false;
    return std::string_view(name).substr(dot + 1) == extension;
}

}  // namespace

std::optional<ModelCatalog::ModelConfiguration> ModelCatalog::decodeConfiguration(const std::string& text) {
    auto parsed = JSONText::parse(text);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    ModelConfiguration config;
    // A missing key and a null one both leave the field unset, but a wrong type rejects the whole
    // configuration: architectures of ["A", 3] gives nothing, even beside a valid model_type.
    if (auto it = parsed->find("architectures"); it != parsed->end() && !it->is_null()) {
        if (!it->is_array()) return std::nullopt;
        std::vector<std::string> names;
        for (const auto& element : *it) {
            if (!element.is_string()) return std::nullopt;
            names.push_back(element.get<std::string>());
        }
        config.architectures = std::move(names);
    }
    if (auto it = parsed->find("model_type"); it != parsed->end() && !it->is_null()) {
        if (!it->is_string()) return std::nullopt;
        config.modelType = it->get<std::string>();
    }
    return config;
}

namespace {

// A config.json that is not JSON at all (cut short, overwritten, empty), as opposed to JSON
// of another shape.
bool isNotJSON(const std::string& text) { return !JSONText::parse(text).has_value(); }

}  // namespace

std::optional<LocalModel> ModelCatalog::inspect(const fs::path& folder) {
    auto text = readWholeFile(folder / "config.json");
    if (!text) return std::nullopt;
    auto config = decodeConfiguration(*text);
    // A damaged file costs only the architecture it would name; the weights are still a model.
    if (!config && isNotJSON(*text)) config = ModelConfiguration{};
    // What is left here is valid JSON of another shape, such as a bare array, and that rules the
    // folder out.
    if (!config) return std::nullopt;
    std::vector<fs::path> entries = listSorted(folder).value_or(std::vector<fs::path>{});
    bool hasWeights = std::any_of(entries.begin(), entries.end(),
                                  [](const fs::path& e) { return hasExtension(e.filename().string(), "gguf"); });
    if (!hasWeights) return std::nullopt;
    std::int64_t size = 0;
    for (const auto& entry : entries) {
        std::error_code ec;
        // Links are not followed, so a linked weight file makes the folder a model but adds
        // nothing to its size. config.json is counted; hidden files and subfolders are not.
        auto status = fs::symlink_status(entry, ec);
        if (ec || !fs::is_regular_file(status)) continue;
        auto bytes = fs::file_size(entry, ec);
        if (!ec) size += static_cast<std::int64_t>(bytes);
    }
    std::string architecture = "Unknown";
    // An empty architectures list counts as absent, so {"architectures": [], "model_type": "x"}
    // gives "x".
    if (config->architectures && !config->architectures->empty()) architecture = config->architectures->front();
    else if (config->modelType) architecture = *config->modelType;
    return LocalModel(standardizedFilePath(folder).string(), lastPathComponent(folder), folder, architecture, size,
                      source(folder));
}

std::size_t ModelCatalog::keepUnreadableConfigurationsAside(const std::vector<LocalModel>& models,
                                                             std::chrono::system_clock::time_point now) {
    std::size_t replaced = 0;
    for (const auto& model : models) {
        const fs::path file = model.directory / "config.json";
        // Only the folder's own file: a link to one elsewhere is left as the user made it.
        std::error_code ec;
        if (!fs::is_regular_file(fs::symlink_status(file, ec))) continue;
        auto text = readWholeFile(file);
        // An empty file holds nothing to keep.
        if (!text || text->empty() || !isNotJSON(*text)) continue;
        // decodeConfiguration accepts the empty object with both fields unset, so a later inspect
        // still finds the model, as "Unknown", and a second call here has nothing to replace.
        // Exceptions other than filesystem errors reach the caller.
        try {
            (void)DamagedFiles::keepAsideAndReplace(file, "{}\n", now);
            ++replaced;
        } catch (const fs::filesystem_error&) {
            // A folder that can't be written (an installed bundle) keeps the file; the model stays.
        }
    }
    return replaced;
}

std::vector<LocalModel> ModelCatalog::discover(const std::vector<fs::path>& roots) {
    std::set<std::string> seen;
    std::vector<LocalModel> found;
    auto visit = [&](const fs::path& entry) -> bool {
        // `seen` is shared by all roots and both levels, so a folder reachable through overlapping
        // roots is inspected once.
        if (!seen.insert(standardizedFilePath(entry).string()).second) return false;
        if (auto model = inspect(entry)) {
            found.push_back(std::move(*model));
            return true;
        }
        return false;
    };
    for (const auto& root : roots) {
        std::error_code ec;
        if (!fs::exists(root, ec)) continue;
        auto entries = listSorted(root);
        if (!entries) continue;
        // The root itself is not inspected, only its entries. An entry that is a model is not
        // searched further; any other is opened one level deeper. A plain file fails both inspect
        // and listSorted and drops out.
        for (const auto& entry : *entries) {
            if (!seen.insert(standardizedFilePath(entry).string()).second) continue;
            if (auto model = inspect(entry)) {
                found.push_back(std::move(*model));
                continue;
            }
            auto children = listSorted(entry);
            if (!children) continue;
            for (const auto& child : *children) visit(child);
        }
    }

    std::vector<LocalModel> result;
    std::set<std::string> keys;
    for (auto& model : found) {
        // A fragment matches anywhere in the lowered name: "My-Gemma-2b" becomes "my-gemma-2b" and
        // is dropped.
        std::string lowered = text::lowercased(model.name);
        bool excluded = std::any_of(excludedNames().begin(), excludedNames().end(),
                                    [&](const std::string& fragment) { return lowered.find(fragment) != std::string::npos; });
        if (excluded) continue;
        // The first of two models with the same name and size stays, so earlier roots take
        // precedence. Folders of the same name but different sizes are both listed.
        if (!keys.insert(model.name + "|" + std::to_string(model.sizeInBytes)).second) continue;
        result.push_back(std::move(model));
    }
    return result;
}

}  // namespace zorvy
