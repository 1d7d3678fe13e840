#pragma once
// Interface texts for Qt code: the translation functions of interface/AppLanguage.h with
// QString results. Any thread.
#include "interface/AppLanguage.h"

#include <QString>

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace zorvy {

// `tr(englishText)` as a QString.
inline QString uiText(std::string_view englishText) { return QString::fromStdString(tr(englishText)); }

// `trf(format, values)` as a QString; the values are used unchanged.
inline QString uiTextFormat(std::string_view format, std::initializer_list<QString> values) {
    std::vector<std::string> utf8;
    utf8.reserve(values.size());
    for (const auto& value : values) utf8.push_back(value.toStdString());
    const std::vector<std::string_view> views(utf8.begin(), utf8.end());
    return QString::fromStdString(formatPlaceholders(tr(format), views));
}

}  // namespace zorvy
