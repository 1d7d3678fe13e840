// Reading a workbook package into the model, and into plain text.
#include "office/SpreadsheetEngine.h"

#include "common/Text.h"
#include "office/OfficeXML.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace zorvy::office::OfficeSpreadsheetEngine {

namespace {

using OfficeTools::OfficeError;

std::string partText(const Package& entries, const std::string& name) {
    const auto found = entries.find(name);
    return found == entries.end() ? std::string() : text::sanitizeUtf8(found->second);
}

// A whole decimal integer with an optional sign; nothing otherwise or on overflow.
std::optional<long long> sheetWholeInteger(std::string_view text) {
    std::size_t i = (!text.empty() && (text[0] == '+' || text[0] == '-')) ? 1 : 0;
    if (i == text.size() || text.size() - i > 18) return std::nullopt;
    for (std::size_t j = i; j < text.size(); ++j) {
        if (text[j] < '0' || text[j] > '9') return std::nullopt;
    }
    return std::strtoll(std::string(text).c_str(), nullptr, 10);
}

int sheetIntAttribute(std::string_view tag, std::string_view name, int fallback) {
    const auto value = OfficeXML::attribute(tag, name);
    if (!value) return fallback;
    const Json json = *value;
    const std::int64_t number = OfficeXML::integer(&json, fallback);
    return static_cast<int>(std::clamp<std::int64_t>(number, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

std::string sheetText(const Sheet& sheet) {
    std::string out;
    for (std::size_t r = 0; r < sheet.rows.size(); ++r) {
        if (r) out += '\n';
        for (std::size_t c = 0; c < sheet.rows[r].size(); ++c) {
            if (c) out += '\t';
            const Cell& item = sheet.rows[r][c];
            if (item.kind == CellKind::formula) out += '=';
            out += item.value;
        }
    }
    return out;
}

}  // namespace

std::vector<std::string> selfClosingTags(std::string_view xml, std::string_view tag) {
    std::vector<std::string> tags;
    std::string pattern = "<";
    for (char c : tag) {
        if (!std::isalnum(static_cast<unsigned char>(c))) pattern += '\\';
        pattern += c;
    }
    pattern += R"(\b[^>]*?/?>)";
    try {
        const text::Regex regex(pattern);
        regex.forEachMatch(xml, [&](const text::RegexMatch& match) {
            tags.push_back(match.text);
            return true;
        });
    } catch (const std::invalid_argument&) {
        return {};
    }
    return tags;
}

bool naturalOrder(std::string_view a, std::string_view b) {
    auto number = [](std::string_view name) {
        std::string digits;
        for (char c : name) {
            if (c >= '0' && c <= '9') digits += c;
        }
        if (digits.empty() || digits.size() > 18) return 0LL;
        return std::strtoll(digits.c_str(), nullptr, 10);
    };
    return number(a) < number(b);
}

Sheet parseSheet(std::string_view name, std::string_view xml, const std::vector<std::string>& shared, int styleCap) {
    Sheet sheet;
    sheet.name = std::string(name);
    std::int64_t count = 0;
    for (const OfficeXML::Element& rowElement : OfficeXML::elements(xml, "row")) {
        const std::string_view rowStart = rowElement.startTag(xml);
        int index = static_cast<int>(sheet.rows.size());
        if (const auto r = OfficeXML::attribute(rowStart, "r")) {
            const auto number = sheetWholeInteger(*r);
            if (!number || *number < 1 || *number > kMaxRowNumber) {
                throw OfficeError::invalidCommand("Spreadsheet contains an invalid row reference: " + *r);
            }
            index = static_cast<int>(*number - 1);
        }
        if (index >= kMaxRows) {
            throw OfficeError::invalidCommand("Spreadsheet row " + std::to_string(index + 1) +
                                              " is beyond the safe 100000-row materialization limit.");
        }
        if (static_cast<int>(sheet.rows.size()) <= index) sheet.rows.resize(static_cast<std::size_t>(index) + 1);
        const std::string_view rowText = rowElement.inner(xml);
        for (const OfficeXML::Element& cellElement : OfficeXML::elements(rowText, "c")) {
            const std::string_view start = cellElement.startTag(rowText);
            const std::string_view inner = cellElement.inner(rowText);
            int column = static_cast<int>(sheet.rows[index].size());
            if (const auto r = OfficeXML::attribute(start, "r")) {
                const auto position = cellPosition(*r);
                if (!position || position->first != index) {
                    throw OfficeError::invalidCommand("Spreadsheet contains an invalid cell reference: " + *r);
                }
                column = position->second;
            }
            ensure(index, column, sheet, count);
            const std::string type = OfficeXML::attribute(start, "t").value_or("");
            int style = sheetIntAttribute(start, "s", 0);
            style = style < 1 ? 0 : std::min(style, styleCap);
            Cell item{"", CellKind::number, style};
            const auto formulas = OfficeXML::blocks(inner, "f");
            if (!formulas.empty()) {
                item.kind = CellKind::formula;
                item.value = OfficeXML::unescape(formulas.front());
            } else if (type == "inlineStr") {
                item.kind = CellKind::text;
                for (const std::string& piece : OfficeXML::texts(inner, {"t"})) item.value += piece;
            } else {
                const auto values = OfficeXML::blocks(inner, "v");
                const std::string v = values.empty() ? std::string() : OfficeXML::unescape(values.front());
                const auto sharedIndex = type == "s" ? sheetWholeInteger(v) : std::nullopt;
                if (sharedIndex && *sharedIndex >= 0 && *sharedIndex < static_cast<long long>(shared.size())) {
                    item.kind = CellKind::text;
                    item.value = shared[static_cast<std::size_t>(*sharedIndex)];
                } else if (type == "b") {
                    item.kind = CellKind::boolean;
                    item.value = v == "1" ? "true" : "false";
                } else if (type == "str") {
                    item.kind = CellKind::text;
                    item.value = v;
                } else {
                    item.value = v;
                }
            }
            sheet.rows[index][column] = std::move(item);
        }
    }
    // Column widths and panes stand before the cells (the worksheet's element order), so the
    // pattern searches need not run over the whole cell data.
    const std::string_view head = xml.substr(0, std::min(xml.find("<sheetData"), xml.size()));
    for (const std::string& tag : selfClosingTags(head, "col")) {
        const int min = sheetIntAttribute(tag, "min", 0);
        const int max = sheetIntAttribute(tag, "max", min);
        if (min < 1 || max < min || max > kMaxColumns) {
            throw OfficeError::invalidCommand("Spreadsheet contains an invalid column-width range.");
        }
        const auto width = OfficeXML::attribute(tag, "width");
        const Json widthValue = width ? Json(*width) : Json();
        const double value = normalizedColumnWidth(&widthValue);
        for (int column = min - 1; column <= max - 1; ++column) sheet.columnWidths[column] = value;
    }
    if (const auto panes = selfClosingTags(head, "pane"); !panes.empty()) {
        const std::string split = OfficeXML::attribute(panes.front(), "ySplit").value_or("0");
        char* end = nullptr;
        const double value = std::strtod(split.c_str(), &end);
        if (!split.empty() && end == split.c_str() + split.size() && std::isfinite(value) && value >= 0 &&
            value <= kMaxRowNumber) {
            sheet.freezeRows = static_cast<int>(value);
        }
    }
    sheet.autoFilter = xml.find("<autoFilter") != std::string_view::npos;
    return sheet;
}

std::vector<std::pair<std::string, std::string>> sheetParts(const Package& entries) {
    std::map<std::string, std::string> targets;
    for (const std::string& tag : selfClosingTags(partText(entries, "xl/_rels/workbook.xml.rels"), "Relationship")) {
        const auto id = OfficeXML::attribute(tag, "Id");
        const auto target = OfficeXML::attribute(tag, "Target");
        if (id && target) targets[*id] = *target;
    }
    std::vector<std::pair<std::string, std::string>> listed;
    for (const std::string& tag : selfClosingTags(partText(entries, "xl/workbook.xml"), "sheet")) {
        const auto name = OfficeXML::attribute(tag, "name");
        const auto id = OfficeXML::attribute(tag, "r:id");
        if (!name || !id) continue;
        const auto target = targets.find(*id);
        if (target == targets.end()) continue;
        std::string part = target->second;
        if (!part.empty() && part.front() == '/') part.erase(0, 1);
        if (!text::startsWith(part, "xl/")) part = "xl/" + part;
        listed.emplace_back(*name, part);
    }
    if (listed.empty()) {
        std::vector<std::string> names;
        for (const auto& [name, bytes] : entries) {
            (void)bytes;
            if (text::startsWith(name, "xl/worksheets/sheet") && text::endsWith(name, ".xml")) names.push_back(name);
        }
        std::stable_sort(names.begin(), names.end(),
                         [](const std::string& a, const std::string& b) { return naturalOrder(a, b); });
        for (std::size_t i = 0; i < names.size(); ++i) listed.emplace_back("Sheet" + std::to_string(i + 1), names[i]);
    }
    return listed;
}

std::vector<Sheet> parseWorkbook(const Package& entries, int styleCap) {
    std::vector<std::string> shared;
    if (entries.count("xl/sharedStrings.xml")) {
        const std::string xml = partText(entries, "xl/sharedStrings.xml");
        for (const std::string& block : OfficeXML::completeBlocks(xml, "si")) {
            std::string joined;
            for (const std::string& piece : OfficeXML::texts(block, {"t"})) joined += piece;
            shared.push_back(std::move(joined));
        }
    }
    const auto listed = sheetParts(entries);
    std::vector<Sheet> sheets;
    for (const auto& [name, part] : listed) {
        if (!entries.count(part)) continue;
        sheets.push_back(parseSheet(name, partText(entries, part), shared, styleCap));
    }
    return sheets;
}

std::string read(const Package& entries, const std::filesystem::path& path) {
    const std::vector<Sheet> sheets = parseWorkbook(entries);
    if (sheets.empty()) throw OfficeError::unreadable(path.string());
    if (sheets.size() == 1) return sheetText(sheets.front());
    std::string out;
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        if (i) out += "\n\n";
        out += "Sheet: " + sheets[i].name + "\n" + sheetText(sheets[i]);
    }
    return out;
}

}  // namespace zorvy::office::OfficeSpreadsheetEngine
