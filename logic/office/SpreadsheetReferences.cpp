// Sheet names inside formulas: finding and renaming the references to one sheet wherever a
// workbook keeps formulas (cells, tables, charts, validations, conditional formats) or names
// a sheet (hyperlink locations, pivot table sources).
#include "office/SpreadsheetEngine.h"

#include "common/Text.h"
#include "office/OfficeXML.h"

#include <algorithm>
#include <cctype>

namespace zorvy::office::OfficeSpreadsheetEngine {

namespace {

// A character of an unquoted sheet name or of any other name-like run of a formula
// (cell references, numbers, function and defined names).
bool nameCharacter(char c) {
    // The cast matters because isalnum is undefined for negative char values. Every byte from 0x80
    // up counts as part of a name, which keeps multi-byte UTF-8 letters in one run.
    const auto u = static_cast<unsigned char>(c);
    return u >= 0x80 || std::isalnum(u) || c == '_' || c == '.';
}

// Doubles inner apostrophes, as formulas require: Bob's becomes 'Bob''s'. The quotes are added
// even around names that could do without them.
std::string quotedSheet(std::string_view name) { return "'" + text::replaceAll(name, "'", "''") + "'"; }

// Drops a namespace prefix, so "xm:f" is recognised as "f".
std::string_view localName(std::string_view name) {
    const std::size_t colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

bool containsIgnoringAsciiCase(std::string_view haystack, std::string_view needle) {
    const auto it = std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
    return it != haystack.end();
}

// The longest run of ASCII letters and digits of `name`: every spelling of a reference to
// the sheet, escaped or not, holds it. Empty when the name has none.
std::string searchKey(std::string_view name) {
    // "Bob's Q1" has the runs "Bob", "s" and "Q1" and gives "Bob". Punctuation ends a run because
    // a file may hold it doubled or as an entity.
    std::string best, run;
    for (char c : name) {
        if (std::isalnum(static_cast<unsigned char>(c)) && static_cast<unsigned char>(c) < 0x80) {
            run += c;
        } else {
            if (run.size() > best.size()) best = run;
            run.clear();
        }
    }
    // The last run has no separator after it, so it is compared here. On equal lengths the earlier
    // run stays.
    return run.size() > best.size() ? run : best;
}

}  // namespace

// Scans the formula once from left to right and copies it piecewise, replacing only the sheet part
// of matching references. Renaming Data to Sales turns `SUM(Data!A1,"Data!")` into
// `SUM('Sales'!A1,"Data!")` with a count of 1. An empty newName means counting only: the text
// comes back unchanged.
RenamedReferences renamedSheetReferences(std::string_view formula, std::string_view oldName, std::string_view newName) {
    RenamedReferences result;
    const std::string folded = text::caseFolded(oldName);
    auto same = [&](std::string_view name) { return !name.empty() && text::caseFolded(name) == folded; };
    std::string out;
    std::size_t copied = 0;
    // Replaces [begin, end) (the sheet part and its "!") when one of `names` is the sheet.
    auto rename = [&](std::size_t begin, std::size_t end, std::vector<std::string> names) {
        bool hit = false;
        // For a span of sheets both ends are tested, and each match counts: with Jan renamed to
        // Q1, `Jan:Mar!A1` becomes `'Q1:Mar'!A1`, one pair of quotes around the whole span.
        for (std::string& name : names) {
            if (!same(name)) continue;
            hit = true;
            ++result.count;
            name = std::string(newName);
        }
        // Placed after the counting, so that a call without a new name still reports its matches.
        if (!hit || newName.empty()) return;
        // Adds the untouched stretch since the last replacement, then the new sheet part. This
        // needs calls in ascending order, with `begin` never before `copied`.
        out.append(formula.substr(copied, begin - copied));
        out += quotedSheet(text::join(names, ":")) + "!";
        copied = end;
    };
    auto splitRange = [](std::string_view name) {
        std::vector<std::string> names;
        // Sheet names cannot contain a colon, so the first one separates the two ends of a span.
        const std::size_t colon = name.find(':');
        if (colon == std::string_view::npos) return std::vector<std::string>{std::string(name)};
        names.emplace_back(name.substr(0, colon));
        names.emplace_back(name.substr(colon + 1));
        return names;
    };
    const std::size_t n = formula.size();
    bool external = false;  // the next sheet name belongs to another workbook ("[1]Sheet1!A1")
    std::size_t i = 0;
    while (i < n) {
        const char c = formula[i];
        if (c == '"') {  // a string literal, "" inside it
            // Leaves i behind the closing quote. Sheet names inside literals, as in
            // INDIRECT("Data!A1"), are therefore neither counted nor renamed.
            for (++i; i < n; ++i) {
                if (formula[i] != '"') continue;
                if (i + 1 < n && formula[i + 1] == '"') {
                    ++i;
                    continue;
                }
                ++i;
                break;
            }
            external = false;
            continue;
        }
        if (c == '[') {  // a workbook index or a structured reference, nested brackets included
            int depth = 0;
            for (; i < n; ++i) {
                if (formula[i] == '[') ++depth;
                else if (formula[i] == ']' && --depth == 0) break;
            }
            // Steps over the closing bracket. If it is missing, i ends beyond n and the main loop
            // stops.
            ++i;
            // In `[1]Data!A1` a name follows the bracket directly, so Data belongs to another
            // workbook and is left alone. After a structured reference such as `Table1[Qty]` an
            // operator, a parenthesis or the end follows, and the flag stays false.
            external = i < n && (nameCharacter(formula[i]) || formula[i] == '\'');
            continue;
        }
        if (c == '\'') {  // a quoted sheet name, '' inside it
            std::string name;
            std::size_t j = i + 1;
            for (; j < n; ++j) {
                if (formula[j] != '\'') {
                    name += formula[j];
                    continue;
                }
                if (j + 1 < n && formula[j + 1] == '\'') {
                    name += '\'';
                    ++j;
                    continue;
                }
                break;
            }
            // An unclosed quote ends the scan; the rest of the formula is kept as it is.
            if (j >= n) break;
            const bool sheet = j + 1 < n && formula[j + 1] == '!';
            // A bracket within the quotes, as in `'[Book.xlsx]Data'!A1`, also names another
            // workbook.
            if (sheet && !external && name.find('[') == std::string::npos) rename(i, j + 2, splitRange(name));
            i = j + (sheet ? 2 : 1);
            external = false;
            continue;
        }
        if (nameCharacter(c)) {
            std::size_t j = i;
            while (j < n && nameCharacter(formula[j])) ++j;
            const bool error = i > 0 && formula[i - 1] == '#';  // #REF! is no sheet
            if (j < n && formula[j] == '!') {
                if (!external && !error) rename(i, j + 1, {std::string(formula.substr(i, j - i))});
                i = j + 1;
            } else if (j < n && formula[j] == ':') {
                // A colon may join two sheets (`Jan:Mar!A1`) or two cells (`A1:B2`); only a "!"
                // after the second run makes it a span of sheets.
                std::size_t k = j + 1;
                while (k < n && nameCharacter(formula[k])) ++k;
                if (k > j + 1 && k < n && formula[k] == '!') {
                    if (!external && !error) {
                        rename(i, k + 1, {std::string(formula.substr(i, j - i)), std::string(formula.substr(j + 1, k - j - 1))});
                    }
                    i = k + 1;
                } else {
                    // Goes back to the colon, so that the run after it is examined in its own
                    // right.
                    i = j;
                }
            } else {
                i = j;
            }
            external = false;
            continue;
        }
        // Any other character, such as an operator or a space, ends the reach of a preceding
        // bracket.
        external = false;
        ++i;
    }
    if (newName.empty() || result.count == 0) {
        result.text = std::string(formula);
        return result;
    }
    out.append(formula.substr(copied));
    result.text = std::move(out);
    return result;
}

// Escapes only what element text needs. Quotation marks, common in formulas, stay as they are, so
// the result is not fit for an attribute value.
std::string formulaElementText(std::string_view formula) {
    std::string out;
    out.reserve(formula.size());
    for (char c : formula) {
        if (c == '&') out += "&amp;";
        else if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else out += c;
    }
    return out;
}

// Reports where the sheet is mentioned and, when newName is not empty, the full new text of each
// part that mentions it. The package itself is not changed; `parts` is keyed by entry name for the
// caller to store. The workbook part and the skipped parts are not examined.
SheetMentions sheetMentions(const Package& entries, const WorkbookLayout& layout, std::string_view oldName,
                            std::string_view newName, const std::vector<std::string>& skipped) {
    SheetMentions mentions;
    const std::string key = searchKey(oldName);
    std::map<std::string, std::string> worksheetNames;  // part to sheet name
    for (const ListedSheet& listed : layout.sheets) {
        if (!listed.part.empty()) worksheetNames[listed.part] = listed.name;
    }
    // Keeps the places in the order first found and without repeats: three charts with mentions
    // give "a chart" once.
    auto addPlace = [&](const std::string& place) {
        if (std::find(mentions.places.begin(), mentions.places.end(), place) == mentions.places.end()) {
            mentions.places.push_back(place);
        }
    };
    for (const auto& [name, bytes] : entries) {
        const std::string lower = text::lowercased(name);
        if (!text::endsWith(lower, ".xml") || name == layout.workbookPart) continue;
        if (std::find(skipped.begin(), skipped.end(), name) != skipped.end()) continue;
        // A cheap test on the raw bytes that spares most of the work for parts without the name. A
        // sheet name with no ASCII letter or digit has an empty key, and then every part is
        // parsed.
        if (!key.empty() && !containsIgnoringAsciiCase(bytes, key)) continue;
        // All offsets below refer to this cleaned copy, so the rewriting must cut from it and not
        // from `bytes`.
        const std::string xml = text::sanitizeUtf8(bytes);
        const auto sheet = worksheetNames.find(name);
        // The first match decides, so a part listed as a sheet is reported under its sheet name
        // even if its path contains "chart".
        std::string where;
        if (sheet != worksheetNames.end()) where = "formulas in worksheet `" + sheet->second + "`";
        else if (lower.find("chart") != std::string::npos) where = "a chart";
        else if (lower.find("pivotcache") != std::string::npos) where = "a pivot table's source";
        else if (lower.find("table") != std::string::npos) where = "a table's formulas";
        else where = "the part " + name;
        // Kept apart because one worksheet can have both kinds of mention, which are reported as
        // two places.
        bool formulas = false, links = false;

        // A stretch [begin, end) of `xml` and its replacement, already escaped. The rewriting
        // below relies on the changes being in ascending order without overlap.
        struct Change {
            std::size_t begin, end;
            std::string text;
        };
        std::vector<Change> changes;
        int count = 0;
        OfficeXML::forEachTag(xml, [&](const OfficeXML::Tag& tag) {
            if (tag.kind == OfficeXML::Tag::Kind::end) return true;
            const std::string_view local = localName(tag.name);
            const std::string_view start = std::string_view(xml).substr(tag.begin, tag.end - tag.begin);
            if (tag.kind == OfficeXML::Tag::Kind::start &&
                (local == "f" || local == "formula" || local == "formula1" || local == "formula2" ||
                 local == "calculatedColumnFormula" || local == "totalsRowFormula")) {
                const auto element = OfficeXML::elementAt(xml, tag.begin);
                if (!element) return true;
                const std::string_view inner = element->inner(xml);
                // Content with markup inside is left alone, as putting plain text in its place
                // would drop that markup.
                if (inner.find('<') != std::string_view::npos) return true;
                // The scanner needs the unescaped text: a sheet called R&D is stored as R&amp;D.
                // formulaElementText escapes the result again.
                const RenamedReferences renamed = renamedSheetReferences(OfficeXML::textContent(inner), oldName, newName);
                if (renamed.count == 0) return true;
                count += renamed.count;
                formulas = true;
                if (!newName.empty()) changes.push_back({element->contentBegin, element->contentEnd, formulaElementText(renamed.text)});
                return true;
            }
            const bool hyperlink = local == "hyperlink";
            const bool source = local == "worksheetSource";
            if (!hyperlink && !source) return true;
            // The two elements hold different things: "location" is a reference such as Data!A1
            // and goes through the formula scanner, while "sheet" is a bare name and is compared
            // as a whole, ignoring case.
            const auto span = findAttribute(start, hyperlink ? "location" : "sheet");
            if (!span) return true;
            const std::string value =
                OfficeXML::unescape(start.substr(span->valueBegin, span->valueEnd - span->valueBegin));
            std::string replaced;
            if (hyperlink) {
                const RenamedReferences renamed = renamedSheetReferences(value, oldName, newName);
                if (renamed.count == 0) return true;
                count += renamed.count;
                links = true;
                replaced = renamed.text;
            } else {
                if (text::caseFolded(value) != text::caseFolded(oldName)) return true;
                ++count;
                formulas = true;
                replaced = std::string(newName);
            }
            // The span counts from the start of the tag, so tag.begin is added: a value at 15 in a
            // tag at 200 lies at 215 in `xml`.
            if (!newName.empty()) changes.push_back({tag.begin + span->valueBegin, tag.begin + span->valueEnd, OfficeXML::escape(replaced)});
            return true;
        });
        if (count == 0) continue;
        if (formulas) addPlace(where);
        if (links) addPlace(sheet != worksheetNames.end() ? "hyperlinks in worksheet `" + sheet->second + "`" : where);
        // When only counting, the places are complete at this point and no text is built.
        if (newName.empty()) continue;
        std::string rewritten;
        std::size_t copied = 0;
        for (const Change& change : changes) {
            // Copies the text between two changes, then the replacement; `copied` then skips the
            // old value. The append after the loop adds everything behind the last change.
            rewritten.append(xml, copied, change.begin - copied);
            rewritten += change.text;
            copied = change.end;
        }
        rewritten.append(xml, copied);
        mentions.parts[name] = std::move(rewritten);
    }
    return mentions;
}

}  // namespace zorvy::office::OfficeSpreadsheetEngine
