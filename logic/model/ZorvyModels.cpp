/*
 * Keeps the fixed table of model tiers and answers questions about it: the labels shown for a
 * tier, the tier a folder belongs to, and the starters a machine can run. Folder lookups and
 * starter selection read the one table from `all()`, and tiers are handed out as copies. The
 * download size, model page and licence depend on the tier's key, not its `id`.
 */
#include "model/ZorvyModels.h"

#include "common/Text.h"
#include "model/RecommendedModel.h"

#include <cstdio>

namespace zorvy {

std::string ZorvyModelSpec::storageLabel() const { return std::to_string(minStorageGB) + " GB"; }

std::string ZorvyModelSpec::memoryLabel() const { return std::to_string(minMemoryGB) + " GB RAM"; }

ZorvyModelSpec::ShownGigabytes ZorvyModelSpec::downloadSize() const {
    const std::string lowered = text::lowercased(key);
    // These literals must stay lower case, since they are compared with the lowered key. They
    // recur in `upstreamURL`; a key renamed only in the table would show 5 GB instead of 3.1 GB
    // here and lose its page and licence.
    if (lowered == "qwen3.5-4b-mlx-4bit") return {3.1, 1};
    if (lowered == "qwen3.5-9b-mlx-4bit") return {6.0, 1};
    return {double(minStorageGB), 0};
}

std::string ZorvyModelSpec::downloadLabel() const {
    const ShownGigabytes size = downloadSize();
    // Zero digits marks the whole-number fallback; 6.0 with one digit still prints as "6.0 GB".
    if (size.fractionDigits == 0) return storageLabel();
    char text[32];
    std::snprintf(text, sizeof text, "%.*f GB", size.fractionDigits, size.gigabytes);
    return text;
}

std::optional<std::string> ZorvyModelSpec::upstreamURL(std::string_view hubBaseURL) const {
    const std::string lowered = text::lowercased(key);
    if (lowered == "qwen3.5-4b-mlx-4bit") return std::string(hubBaseURL) + "/mlx-community/Qwen3.5-4B-MLX-4bit";
    if (lowered == "qwen3.5-9b-mlx-4bit") return std::string(hubBaseURL) + "/mlx-community/Qwen3.5-9B-MLX-4bit";
    return std::nullopt;
}

std::optional<std::string> ZorvyModelSpec::licenseLabel() const {
    if (upstreamURL()) return std::string("Apache-2.0");
    return std::nullopt;
}

bool ZorvyModelSpec::isCompatible(std::uint64_t totalMemoryBytes) const {
    if (minMemoryGB <= 0) return true;
    // Widened before multiplying, because 8 GiB is already 8,589,934,592 bytes, beyond 32 bits.
    return totalMemoryBytes >= static_cast<std::uint64_t>(minMemoryGB) * 1'073'741'824ull;
}

const std::vector<ZorvyModelSpec>& ZorvyModels::all() {
    // The fields are filled by position, ending with memory, then storage. Row order sets the
    // indexes from `orderForFolder` and which starter comes first.
    static const std::vector<ZorvyModelSpec> tiers = {
        {"lark", "qwen3.5-4b-mlx-4bit", "Zorvy Lark", "Fast \u00B7 Everyday",
         "Instant answers for everyday questions, quick edits, and chat.", false, "\u26A1\uFE0F", "4B", 8, 5},
        {"wren", "qwen3.5-9b-mlx-4bit", "Zorvy Wren", "Balanced \u00B7 Reliable",
         "A dependable all-rounder that balances speed and quality.", false, "\U0001F9E0", "9B", 16, 7},
        {"kite", "qwen3.5-35b-moe-mlx-4bit", "Zorvy Kite", "Smart & Fast",
         "A mixture-of-experts model: near-flagship quality at high speed.", true, "\U0001F680", "35B MoE", 32, 20},
        {"hawk", "qwen3.5-27b-mlx-4bit", "Zorvy Hawk", "Deep Reasoning",
         "Takes its time to reason through hard, multi-step problems.", false, "\U0001F3AF", "27B", 32, 16},
        {"eagle", "llama-3-70b-instruct-mlx-4bit", "Zorvy Eagle", "Maximum Intelligence",
         "The most capable model, for the most demanding work.", false, "\U0001F451", "70B", 64, 40},
    };
    return tiers;
}

std::optional<ZorvyModelSpec> ZorvyModels::specForFolder(std::string_view folderName) {
    const int index = orderForFolder(folderName);
    // An index equal to the table size means no match, so it must be ruled out before indexing.
    if (index >= static_cast<int>(all().size())) return std::nullopt;
    return all()[static_cast<std::size_t>(index)];
}

int ZorvyModels::orderForFolder(std::string_view folderName) {
    const std::string lowered = text::lowercased(folderName);
    const auto& tiers = all();
    for (std::size_t i = 0; i < tiers.size(); ++i) {
        if (text::lowercased(tiers[i].key) == lowered) return static_cast<int>(i);
    }
    return static_cast<int>(tiers.size());
}

std::vector<ZorvyModelSpec> ZorvyModels::starterModels(std::uint64_t totalMemoryBytes) {
    std::vector<ZorvyModelSpec> starters;
    for (const auto& tier : all()) {
        // 8 GiB yields only "lark", 16 GiB yields both, and less than 8 GiB yields none.
        if ((tier.id == "lark" || tier.id == "wren") && tier.isCompatible(totalMemoryBytes)) starters.push_back(tier);
    }
    return starters;
}

std::optional<ZorvyModelSpec> ZorvyModels::recommendedStarterModel(std::uint64_t totalMemoryBytes) {
    const std::string recommendedKey = recommendedModelKey(totalMemoryBytes);
    const auto starters = starterModels(totalMemoryBytes);
    for (const auto& tier : starters) {
        // Unlike folder lookups, this match is case-sensitive. A recommended key that is not among
        // the fitting starters falls through to the first one.
        if (tier.key == recommendedKey) return tier;
    }
    if (starters.empty()) return std::nullopt;
    return starters.front();
}

}  // namespace zorvy
