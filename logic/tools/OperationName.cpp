/*
 * Folds a name to snake_case by only noting a gap and writing its "_" before the next kept
 * character, so none leads or trails.
 */
#include "tools/OperationName.h"

#include "common/Text.h"

namespace zorvy {

std::string foldedOperationName(std::string_view raw) {
    std::string out;
    bool gap = false;
    for (const char c : text::lowercased(raw)) {
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            if (gap && !out.empty()) out += '_';
            gap = false;
            out += c;
        } else {
            gap = true;
        }
    }
    return out;
}

}  // namespace zorvy
