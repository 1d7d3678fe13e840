#include "app/desktop/ApplicationBundle.h"

#include "update_support/UpdatePaths.h"

namespace zorvy::ApplicationBundle {
namespace fs = std::filesystem;
using update::UpdatePaths::standardized;

std::optional<fs::path> containing(const fs::path& executable) {
    const fs::path program = standardized(executable);
    const fs::path folder = program.parent_path();
    const fs::path bundle = folder.parent_path().parent_path();
    if (program == folder || bundle.extension() != ".app" || bundle.stem().empty()) return std::nullopt;
    if (bundle / update::UpdatePaths::executableFolder != folder) return std::nullopt;
    return bundle;
}

fs::path launchProgram(const fs::path& executable) {
    if (const auto bundle = containing(executable))
        return *bundle / update::UpdatePaths::executableFolder / update::UpdatePaths::applicationExecutable;
    return standardized(executable);
}

}  // namespace zorvy::ApplicationBundle
