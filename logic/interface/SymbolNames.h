#pragma once
// The interface names its symbols by the design's system-symbol names ("sparkle",
// "folder.badge.plus", …); this one table maps each to the SVG of npm @tabler/icons that
// draws it ("outline/sparkles"). The build copies exactly the SVGs named here into the
// application's resources. Pure; any thread.
#include <optional>
#include <span>
#include <string_view>
#include <utility>

namespace zorvy {

// Every (system-symbol name, tabler icon path without ".svg") pair.
std::span<const std::pair<std::string_view, std::string_view>> symbolTable();
// The tabler icon for a system-symbol name, or nothing for a name outside the table.
std::optional<std::string_view> tablerIconForSymbol(std::string_view symbol);

}  // namespace zorvy
