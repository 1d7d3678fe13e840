#pragma once
// The curated model tiers the product offers, and which tier a model folder is.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvy {

// One curated model tier. Identified by `id`; equality compares every field.
struct ZorvyModelSpec {
    std::string id;          // short tier identifier
    std::string key;         // the model's folder name; also the key of its download
    std::string brand;       // display name of the tier
    std::string tagline;     // a few words under the name
    std::string blurb;       // one sentence describing the tier
    bool recommended = false;
    std::string icon;        // one emoji
    std::string paramLabel;  // "4B", "35B MoE"
    int minMemoryGB = 0;     // physical memory needed, GiB
    int minStorageGB = 0;    // disk space of the installed tier, GB as shown

    // "<minStorageGB> GB".
    std::string storageLabel() const;
    // "<minMemoryGB> GB RAM".
    std::string memoryLabel() const;
    // The download size shown for the two starter keys, else `storageLabel()`.
    std::string downloadLabel() const;
    // The figure of `downloadLabel()`: its gigabytes and how many decimals it shows (3.1 and
    // 6.0 with one for the two starter keys, else `minStorageGB` with none).
    struct ShownGigabytes {
        double gigabytes = 0;
        int fractionDigits = 0;
    };
    ShownGigabytes downloadSize() const;
    // The tier's page on the model hub at `hubBaseURL`, for the two starter keys only.
    std::optional<std::string> upstreamURL(std::string_view hubBaseURL = kDefaultModelHubURL) const;
    // "Apache-2.0" when the tier has a model page.
    std::optional<std::string> licenseLabel() const;
    // True when `totalMemoryBytes` is at least `minMemoryGB` GiB.
    bool isCompatible(std::uint64_t totalMemoryBytes) const;

    bool operator==(const ZorvyModelSpec&) const = default;

    // The public model hub holding the model pages (a setting; no trailing slash).
    static constexpr std::string_view kDefaultModelHubURL = "https://huggingface.co";
};

struct ZorvyModels {
    // The five tiers in listing order. Built once; lives for the whole process.
    static const std::vector<ZorvyModelSpec>& all();
    // The tier whose key equals `folderName`, both lower-cased; nothing when none does.
    static std::optional<ZorvyModelSpec> specForFolder(std::string_view folderName);
    // The index of that tier in `all()`, or 5 when the folder is no tier.
    static int orderForFolder(std::string_view folderName);
    // The starter tiers ("lark", "wren") that fit `totalMemoryBytes`, in listing order.
    static std::vector<ZorvyModelSpec> starterModels(std::uint64_t totalMemoryBytes);
    // The starter whose key is the goals subsystem's recommended key, else the first
    // starter, else nothing.
    static std::optional<ZorvyModelSpec> recommendedStarterModel(std::uint64_t totalMemoryBytes);
};

}  // namespace zorvy
