#pragma once
// Numeric dotted versions: 1 to 4 dot-separated components of 1 to 18 ASCII digits.
#include <string_view>

namespace zorvy::update {

enum class ComparisonResult { ascending = -1, same = 0, descending = 1 };

namespace UpdateVersion {
// True when `value` is a numeric dotted version; nothing is trimmed.
bool isNumericDotted(std::string_view value);
// Component-wise comparison; a missing component counts as "0". Components compare
// numerically on digit runs of any length (never overflowing) and case-insensitively
// elsewhere, so "1.2" equals "1.2.0" and "1.10" is above "1.9".
ComparisonResult compare(std::string_view lhs, std::string_view rhs);
// True when (version, build) is above (thanVersion, thanBuild): versions first, builds
// only when the versions are the same.
bool isNewer(std::string_view version, std::string_view build, std::string_view thanVersion,
             std::string_view thanBuild);
}  // namespace UpdateVersion

}  // namespace zorvy::update
