#pragma once
// Byte counts as the interface shows file sizes: decimal units (1 KB = 1000 bytes),
// "Zero KB" for nothing, whole bytes below 1 KB, no decimals for KB, one for MB and two
// for GB and larger, trailing zeros dropped ("1 byte", "512 bytes", "12 KB", "1.5 MB",
// "4.39 GB", "2 GB").
#include <cstdint>
#include <string>

namespace zorvy {

std::string formatFileByteCount(std::int64_t bytes);

}  // namespace zorvy
