#pragma once
// Finding model folders on disk. A model folder holds a "config.json" and at least one
// ".gguf" weight file (one file, or llama.cpp's split shards "name-00001-of-00003.gguf");
// the GGUF carries the tokenizer and the chat template. Discovery reads only the local file
// system, keeps no state, never throws and may run on any thread; a config.json that is not
// JSON at all (cut short, overwritten) only loses the architecture it would have named, and
// keepUnreadableConfigurationsAside is the one call here that writes.
#include "common/Environment.h"
#include "model/LocalModel.h"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zorvy {

// What the application's installation tells discovery: its resource folder and the
// development model folder fixed at build time.
struct ModelBundle {
    // The installation's resource folder (`<exe>/../share/zorvy-ai`), or nothing.
    std::optional<std::filesystem::path> resourceDirectory;
    // The development model folder, taken exactly as written, or nothing.
    std::optional<std::string> developmentModelPath;

    // The running program's installation: the resource folder next to the executable and
    // the build's ZORVY_DEVELOPMENT_MODEL_PATH (none when built empty).
    static ModelBundle main();
};

struct ModelCatalog {
    // The part of config.json that is read.
    struct ModelConfiguration {
        std::optional<std::vector<std::string>> architectures;
        std::optional<std::string> modelType;
    };

    // Lower-case name fragments; a model whose name holds one is never listed.
    static const std::vector<std::string>& excludedNames();

    // The ordered, de-duplicated search roots: the bundle's "Models" resource folder, the
    // development folder, "Models" in the current directory, and "Models" in
    // `$XDG_DATA_HOME/Zorvy AI`.
    static std::vector<std::filesystem::path> searchRoots(const ModelBundle& bundle, const Environment& env);

    // Every model found in the roots and one ordinary folder below them, in discovery
    // order, without excluded names and without repeats of an earlier name and size.
    static std::vector<LocalModel> discover(const std::vector<std::filesystem::path>& roots);

    // "Zorvy AI", for every folder.
    static std::string source(const std::filesystem::path& folder);

    // Describes `folder` itself, or nothing when it is not a model folder (needs a readable
    // config.json that decodes or is not JSON at all, the architecture "Unknown" then, and a
    // non-hidden ".gguf" entry). The folder's name plays no part.
    static std::optional<LocalModel> inspect(const std::filesystem::path& folder);

    // For each of `models` whose config.json is there but is not JSON at all, keeps that file
    // aside under a dated name and puts an empty JSON object in its place
    // (DamagedFiles::keepAsideAndReplace, which records the notice the interface tells the
    // user once). The weights are not touched. A file that can't be replaced (a read-only
    // folder) stays as it is. Returns how many were replaced.
    static std::size_t keepUnreadableConfigurationsAside(const std::vector<LocalModel>& models,
                                                         std::chrono::system_clock::time_point now);

    // Decodes config.json text; nothing when it is not a JSON object of the right types.
    static std::optional<ModelConfiguration> decodeConfiguration(const std::string& text);
};

// The last component of `p`, ignoring trailing separators ("a/b/" → "b").
std::string lastPathComponent(const std::filesystem::path& p);
// `p` made absolute against the current directory, then standardised lexically.
std::filesystem::path standardizedFilePath(const std::filesystem::path& p);

}  // namespace zorvy
