#pragma once
// Key checks shared by the function normalisers of this folder.
#include "common/JSONText.h"

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

namespace zorvy::ArgumentKeys {

// The keys of `arguments` that are not in `allowed`, sorted ascending.
inline std::vector<std::string> unknownKeys(const Json& arguments,
                                            const std::vector<std::string>& allowed) {
    std::vector<std::string> out;
    if (!arguments.is_object()) return out;
    for (auto it = arguments.begin(); it != arguments.end(); ++it)
        if (std::find(allowed.begin(), allowed.end(), it.key()) == allowed.end())
            out.push_back(it.key());
    std::sort(out.begin(), out.end());
    return out;
}

inline std::string joined(const std::vector<std::string>& keys) {
    std::string out;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (i > 0) out += ", ";
        out += keys[i];
    }
    return out;
}

}  // namespace zorvy::ArgumentKeys
