#pragma once
// One model folder found on disk, and the names under which the interface shows it.
#include "model/ZorvyModels.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace zorvy {

// Identified by `id`; equality and hashing use every field.
struct LocalModel {
    std::string id;                   // standardised path of the model folder
    std::string name;                 // the folder's name
    std::filesystem::path directory;  // the model folder
    std::string architecture;         // from the folder's config.json
    std::int64_t sizeInBytes = 0;     // total size of the folder's files
    std::string source;               // where the model comes from

    LocalModel() = default;
    LocalModel(std::string id, std::string name, std::filesystem::path directory, std::string architecture,
               std::int64_t sizeInBytes, std::string source)
        : id(std::move(id)), name(std::move(name)), directory(std::move(directory)),
          architecture(std::move(architecture)), sizeInBytes(sizeInBytes), source(std::move(source)) {}

    // The tier this folder is, or nothing.
    std::optional<ZorvyModelSpec> spec() const { return ZorvyModels::specForFolder(name); }
    // The tier's brand, else `displayName()`.
    std::string brandName() const;
    // The tier's tagline, else "Local model".
    std::string tagline() const;
    // A readable name made from the folder name ("qwen3.5-9b-mlx-4bit" → "Qwen 3.5 9B").
    std::string displayName() const;
    // `sizeInBytes` as a file size ("4.39 GB").
    std::string sizeLabel() const;
    // True for small models: a name holding "4b", else not "7b"/"8b"/"9b" and under 4 GB.
    bool isFastTier() const;

    bool operator==(const LocalModel&) const = default;
};

}  // namespace zorvy

template <>
struct std::hash<zorvy::LocalModel> {
    std::size_t operator()(const zorvy::LocalModel& m) const noexcept {
        std::size_t h = std::hash<std::string>{}(m.id);
        auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2); };
        mix(std::hash<std::string>{}(m.name));
        mix(std::hash<std::string>{}(m.directory.string()));
        mix(std::hash<std::string>{}(m.architecture));
        mix(std::hash<std::int64_t>{}(m.sizeInBytes));
        mix(std::hash<std::string>{}(m.source));
        return h;
    }
};
