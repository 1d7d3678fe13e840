#pragma once
// Where the interface's own artwork lives: a resource folder (the build's or the installed
// `share/zorvy-ai`), searched in its "Resources" subfolder first, then at its top level. Pure;
// any thread.
#include <filesystem>
#include <optional>
#include <string_view>

namespace zorvy {

// `<folder>/Resources/<name>.<extension>`, else `<folder>/<name>.<extension>`, whichever is a
// regular file (links followed); nothing when neither is.
std::optional<std::filesystem::path> findBrandResource(const std::filesystem::path& folder, std::string_view name,
                                                       std::string_view extension = "png");

}  // namespace zorvy
