/*
 * Tries two places for a file in turn and gives back the first that holds it.
 */
#include "interface/BrandResources.h"

#include <string>

namespace zorvy {

std::optional<std::filesystem::path> findBrandResource(const std::filesystem::path& folder, std::string_view name,
                                                       std::string_view extension) {
    const std::string file = std::string(name) + "." + std::string(extension);
    for (const auto& candidate : {folder / "Resources" / file, folder / file}) {
        // With an error code the check doesn't throw; a failed lookup moves on.
        std::error_code ec;
        if (std::filesystem::is_regular_file(candidate, ec)) return candidate;
    }
    return std::nullopt;
}

}  // namespace zorvy
