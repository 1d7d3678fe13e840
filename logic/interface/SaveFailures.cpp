/*
 * Turns a failed write into one sentence for the user by rethrowing the stored exception and
 * sorting it by error code. Any std::system_error is logged with its full path and own message
 * before a sentence is picked; other exceptions yield nothing.
 */
#include "interface/SaveFailures.h"

#include "interface/AppLanguage.h"

#include <cerrno>
#include <system_error>

#include <syslog.h>

namespace zorvy {

std::optional<std::string> shownSaveFailure(const std::exception_ptr& error, const std::filesystem::path& target) {
    if (!error) return std::nullopt;
    try {
        std::rethrow_exception(error);
    } catch (const std::system_error& e) {
        const std::error_code code = e.code();
        // Numbers mean errno values only in these two categories. A stream failure, for example,
        // carries code 1 in the iostream category, which would otherwise be read as EPERM.
        const bool errnoValue =
            code.category() == std::system_category() || code.category() == std::generic_category();
        // A bare file name has no parent path, so the target itself stands in for the folder.
        const std::string folder = target.parent_path().empty() ? target.string() : target.parent_path().string();
        const std::string name = target.filename().string();
        syslog(LOG_ERR, "Zorvy AI: could not save %s: %s", target.c_str(), e.what());
        if (errnoValue) {
            switch (code.value()) {
            case ENOSPC:
            case EDQUOT: return trf("There is not enough free space to save in %@.", {folder});
            case EACCES:
            case EPERM: return trf("You don't have permission to save in %@.", {folder});
            case EROFS: return trf("%@ is on a read-only disk.", {folder});
            case EEXIST:
            case ENOTEMPTY:
            case EISDIR: return trf("%@ already exists.", {name});
            case ENOENT:
            case ENOTDIR: return trf("The folder %@ does not exist.", {folder});
            case ENAMETOOLONG: return trf("The name %@ is too long.", {name});
            default: break;
            }
        }
        return trf("The file could not be saved in %@.", {folder});
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace zorvy
