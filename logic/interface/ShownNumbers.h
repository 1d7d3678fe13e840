#pragma once
// Sizes and measured numbers as the window shows them, in the interface language's locale:
// its decimal separator and its unit names ("3.1 GB", Russian "3,1 ГБ", Uzbek "3,1 GB").
// English reads as it always did. Pure; any thread.
#include "interface/AppLanguage.h"

#include <cstdint>
#include <string>

namespace zorvy {

// `gigabytes` with exactly `fractionDigits` digits after the separator: "24 GB", "6.0 GB";
// Russian "6,0 ГБ". Digits are not grouped.
std::string shownGigabytes(double gigabytes, int fractionDigits, AppLanguage language);

// A memory requirement of whole gigabytes: "8 GB RAM"; Russian "8 ГБ ОЗУ".
std::string shownMemoryRequirement(std::int64_t gigabytes, AppLanguage language);

// A file's size in decimal units, rounded as formatFileByteCount rounds it (whole bytes below
// 1 KB, none, one and two decimals for KB, MB and GB and up, trailing zeros dropped). English
// is formatFileByteCount itself ("Zero KB", "512 bytes", "1.5 MB"); Russian "0 кБ",
// "512 байт", "1,5 МБ".
std::string shownByteCount(std::int64_t bytes, AppLanguage language);

// Whole milliseconds: "42 ms"; Russian "42 мс".
std::string shownMilliseconds(double milliseconds, AppLanguage language);

}  // namespace zorvy
