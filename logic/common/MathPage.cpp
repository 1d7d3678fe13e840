/*
 * Turns Markdown that may hold TeX into HTML and wraps it in a page for MathJax to typeset. The
 * converter swaps code fences and formulas for placeholders kept in a stash, escapes what is left,
 * splits it into lines and gives each line a block form. The finished fragments go back in one
 * last pass, so neither the line rules nor the inline patterns touch code or TeX. The inline
 * patterns expect text that is already escaped, and fragments are escaped on their own when taken
 * out. The compiled patterns, shared by all calls, are built once.
 */
#include "common/MathPage.h"

#include "common/MarkdownInline.h"
#include "common/Text.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <unordered_set>

namespace zorvy {
namespace {

const text::Regex& fencePattern() {
    // The lazy body ends at the first closing fence. A fence that is never closed does not match
    // and is read as ordinary lines.
    static const text::Regex regex(R"(```([A-Za-z0-9_+-]*)\n([\s\S]*?)```)");
    return regex;
}

// Display in backslash-brackets, inline in backslash-parentheses, display in double
// dollars (all across lines), inline in single dollars within one line; in this order.
const std::vector<text::Regex>& mathPatterns() {
    static const std::vector<text::Regex> patterns = [] {
        std::vector<text::Regex> out;
        out.emplace_back(R"(\\\[[\s\S]*?\\\])");
        out.emplace_back(R"(\\\([\s\S]*?\\\))");
        out.emplace_back(R"(\$\$[\s\S]*?\$\$)");
        // The lookarounds keep prices out: in "costs $5 and $6" the second dollar follows a space,
        // so it cannot close, and nothing matches. Double dollars have to be gone by now, or
        // "$$x$$" would give up its inner "$x$" here.
        out.emplace_back(R"((?<!\\)\$(?!\s)[^$\n]+?(?<!\s)\$)");
        return out;
    }();
    return patterns;
}

const text::Regex& mathHeadingPattern() {
    static const text::Regex regex(R"(^(#{1,4})\s+(.+)$)");
    return regex;
}
const text::Regex& mathBulletPattern() {
    static const text::Regex regex(R"(^[-*]\s+(.+)$)");
    return regex;
}
const text::Regex& mathNumberedPattern() {
    static const text::Regex regex(R"(^\d+[.]\s+(.+)$)");
    return regex;
}
const text::Regex& separatorCellPattern() {
    static const text::Regex regex(R"(^:?-{1,}:?$)");
    return regex;
}
const text::Regex& codeSpanPattern() {
    static const text::Regex regex(R"(`([^`]+)`)");
    return regex;
}
const text::Regex& strongPattern() {
    static const text::Regex regex(R"(\*\*([^*]+)\*\*)");
    return regex;
}
const text::Regex& linkPattern() {
    // The address ends at the first space or closing parenthesis. Quotes in it are character
    // references by now, so they cannot end the href attribute it is put into.
    static const text::Regex regex(R"(\[([^]]+)\]\((https?://[^ )]+)\))");
    return regex;
}

// U+E000 comes out as EE 80 80, the sequence markdownHTML replaces when it has to free that
// character.
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

bool isPrivateUse(char32_t c) {
    return (c >= 0xE000 && c <= 0xF8FF) || (c >= 0xF0000 && c <= 0xFFFFD) || (c >= 0x100000 && c <= 0x10FFFD);
}

// The first private-use character `text` does not hold (the basic plane's block first, then
// planes 15 and 16), or 0 when it holds every one of them.
char32_t freePrivateUseCharacter(std::string_view text) {
    std::unordered_set<char32_t> used;
    for (char32_t c : text::toUtf32(text)) {
        if (isPrivateUse(c)) used.insert(c);
    }
    for (const auto& [first, last] : {std::pair<char32_t, char32_t>{0xE000, 0xF8FF}, {0xF0000, 0xFFFFD},
                                      {0x100000, 0x10FFFD}}) {
        for (char32_t c = first; c <= last; ++c) {
            if (!used.count(c)) return c;
        }
    }
    return 0;
}

// The fragments taken out of the text. Fragment k stands in the text as the marker, k in
// decimal digits and the marker again; the marker is a character the text itself does not
// hold, so every marker in the text is one of these placeholders.
struct MathStash {
    std::string marker;
    std::vector<std::string> fragments;
    std::vector<std::string> sources;  // the raw text each fragment replaced

    std::string put(std::string fragment, std::string source) {
        fragments.push_back(std::move(fragment));
        sources.push_back(std::move(source));
        return marker + std::to_string(fragments.size() - 1) + marker;
    }

    // `text` with each placeholder replaced by `pick(k)`, in one pass over `text` alone:
    // what is put in is never searched again.
    template <class Pick>
    std::string replaced(std::string_view text, Pick pick) const {
        std::string out;
        out.reserve(text.size());
        std::size_t at = 0;
        while (true) {
            const std::size_t open = text.find(marker, at);
            if (open == std::string_view::npos) break;
            const std::size_t digits = open + marker.size();
            const std::size_t close = text.find(marker, digits);
            if (close == std::string_view::npos) break;
            out.append(text, at, open - at);
            const std::string_view number = text.substr(digits, close - digits);
            std::size_t k = 0;
            // At most nine digits keeps k below 1,000,000,000, far from overflow. A number that is
            // malformed or beyond the list leaves its text unchanged.
            bool valid = !number.empty() && number.size() < 10;
            for (char c : number) {
                if (c < '0' || c > '9') valid = false;
                else k = k * 10 + static_cast<std::size_t>(c - '0');
            }
            if (valid && k < fragments.size()) out += pick(k);
            else out.append(text, open, close + marker.size() - open);
            at = close + marker.size();
        }
        out.append(text, at, std::string_view::npos);
        return out;
    }

    // `text` with every placeholder back to the raw source it replaced.
    std::string sourceOf(std::string_view text) const {
        // One pass is enough, because no stored source holds a placeholder: formulas are turned
        // back before they are stashed, and fences are taken first.
        return replaced(text, [this](std::size_t k) { return sources[k]; });
    }
};

// The lines of `text`, split at every character of the newline set (U+000A to U+000D,
// U+0085, U+2028, U+2029); `text` is valid UTF-8.
std::vector<std::string> splitAtNewlines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    std::size_t i = 0;
    auto cut = [&](std::size_t width) {
        lines.emplace_back(text.substr(start, i - start));
        i += width;
        start = i;
    };
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x0A && c <= 0x0D) {
            cut(1);
        } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85) {
            // A lone 0x85 may be the tail of another character, so it counts only after 0xC2.
            cut(2);
        } else if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                   (static_cast<unsigned char>(text[i + 2]) == 0xA8 ||
                    static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
            cut(3);
        } else {
            ++i;
        }
    }
    lines.emplace_back(text.substr(start));
    return lines;
}

// The cells must be escaped already, as inlineHTML adds tags and escapes nothing. The alignment
// goes into a style attribute, which wins over the left alignment the style sheet sets for cells.
std::string mathTableRow(const std::vector<std::string>& cells, const std::vector<std::string>& alignments,
                     const char* tag) {
    std::string row = "<tr>";
    for (std::size_t c = 0; c < cells.size(); ++c) {
        row += "<";
        row += tag;
        row += " style=\"text-align:";
        row += MathPage::align(alignments, c);
        row += "\">";
        row += MathPage::inlineHTML(cells[c]);
        row += "</";
        row += tag;
        row += ">";
    }
    row += "</tr>";
    return row;
}

}  // namespace

std::string MathPage::escape(std::string_view text) { return MarkdownInline::escapeHTML(text); }

std::string MathPage::inlineHTML(std::string_view escaped) {
    // Each step works on the output of the one before. A placeholder is plain text to these
    // patterns, so a formula can stand inside strong text or a link label.
    std::string out = codeSpanPattern().replaceAll(escaped, "<code>$1</code>");
    out = strongPattern().replaceAll(out, "<strong>$1</strong>");
    return linkPattern().replaceAll(out, "<a href=\"$2\">$1</a>");
}

std::vector<std::string> MathPage::tableCells(std::string_view line) {
    const std::string trimmed = text::trimSpacesAndTabs(line);
    std::string_view s = trimmed;
    if (!s.empty() && s.front() == '|') s.remove_prefix(1);
    // The second test for empty matters for a lone "|", which the line above has just used up. "|
    // a | b |" becomes "a" and "b".
    if (!s.empty() && s.back() == '|') s.remove_suffix(1);
    std::vector<std::string> out;
    for (const auto& piece : text::split(s, "|")) out.push_back(text::trimSpacesAndTabs(piece));
    return out;
}

std::vector<std::string> MathPage::tableAlignments(std::string_view line) {
    std::vector<std::string> out;
    for (const auto& cell : tableCells(line)) {
        const bool leading = !cell.empty() && cell.front() == ':';
        const bool trailing = !cell.empty() && cell.back() == ':';
        out.push_back(leading && trailing ? "center" : trailing ? "right" : "left");
    }
    return out;
}

bool MathPage::isTableSeparator(std::string_view line) {
    const auto cells = tableCells(line);
    if (cells.empty() || line.find('-') == std::string_view::npos) return false;
    // Each cell has to match, so one empty or worded cell makes the line ordinary text. A bare
    // "---" passes too, as the single cell it is.
    return std::all_of(cells.begin(), cells.end(),
                       [](const std::string& cell) { return separatorCellPattern().search(cell); });
}

std::string MathPage::align(const std::vector<std::string>& alignments, std::size_t column) {
    return column < alignments.size() ? alignments[column] : "left";
}

std::string MathPage::markdownHTML(std::string_view markdown) {
    // Valid UTF-8 comes first: the marker search and the line splitter both rely on it.
    std::string text = text::sanitizeUtf8(markdown);
    MathStash stash;
    char32_t marker = freePrivateUseCharacter(text);
    if (marker == 0) {
        // A text that holds every private-use character gives up its U+E000s.
        marker = 0xE000;
        // The first literal is U+E000 in UTF-8 and the second U+FFFD; after the swap the marker is
        // free again.
        text = text::replaceAll(text, "\xEE\x80\x80", "\xEF\xBF\xBD");
    }
    appendUtf8(stash.marker, marker);

    // Code fences, then the four kinds of formula, each from its last match to its first.
    {
        const auto matches = fencePattern().allMatches(text);
        // Going backwards keeps the offsets of the matches still to come valid while the text
        // changes length. Of two fences the later one therefore gets number 0 and the earlier one
        // number 1.
        for (auto m = matches.rbegin(); m != matches.rend(); ++m) {
            const std::string language = m->group(1).value_or("");
            const std::string code = m->group(2).value_or("");
            const std::string placeholder = stash.put(
                "<pre><code class=\"language-" + escape(language) + "\">" + escape(code) + "</code></pre>", m->text);
            text.replace(m->begin, m->end - m->begin, placeholder);
        }
    }
    for (const auto& pattern : mathPatterns()) {
        const auto matches = pattern.allMatches(text);
        for (auto m = matches.rbegin(); m != matches.rend(); ++m) {
            // A formula that spans an earlier fragment keeps that fragment's source text.
            std::string source = stash.sourceOf(m->text);
            // Has to be done before the next line moves the source away.
            std::string fragment = escape(source);
            const std::string placeholder = stash.put(std::move(fragment), std::move(source));
            text.replace(m->begin, m->end - m->begin, placeholder);
        }
    }

    // Each fragment is one placeholder by now, so code or a formula over several lines counts as
    // part of one line. The markers pass through the escape, while a leading ">" turns into
    // "&gt;".
    const std::vector<std::string> lines = splitAtNewlines(escape(text));
    std::vector<std::string> output;
    enum class List { none, ul, ol } open = List::none;
    auto closeList = [&] {
        if (open == List::ul) output.emplace_back("</ul>");
        if (open == List::ol) output.emplace_back("</ol>");
        open = List::none;
    };
    auto item = [&](List kind, const std::string& content) {
        // A change of kind ends the list: "- a" and then "1. b" gives a ul and an ol with one item
        // each. Nesting is not kept, because lines arrive trimmed.
        if (open != kind) {
            closeList();
            open = kind;
            output.emplace_back(kind == List::ul ? "<ul>" : "<ol>");
        }
        output.push_back("<li>" + inlineHTML(content) + "</li>");
    };

    std::size_t i = 0;
    while (i < lines.size()) {
        const std::string t = text::trimSpacesAndTabs(lines[i]);
        // Tested before the other forms, so a header that looks like a bullet still starts a
        // table. Pipes inside formulas are hidden in placeholders and split no cell.
        if (t.find('|') != std::string::npos && i + 1 < lines.size() && isTableSeparator(lines[i + 1])) {
            closeList();
            const auto alignments = tableAlignments(lines[i + 1]);
            std::string table = "<table>" + mathTableRow(tableCells(t), alignments, "th");
            std::size_t row = i + 2;
            while (row < lines.size() && lines[row].find('|') != std::string::npos &&
                   !text::trimSpacesAndTabs(lines[row]).empty()) {
                table += mathTableRow(tableCells(lines[row]), alignments, "td");
                ++row;
            }
            table += "</table>";
            output.push_back(std::move(table));
            i = row;
            continue;
        }
        ++i;
        if (t.empty()) {
            closeList();
        } else if (text::startsWith(t, stash.marker)) {
            // Goes out without a paragraph around it, as a pre element may not stand inside a p
            // element. Text after the placeholder gets no inline conversion.
            closeList();
            output.push_back(t);
        } else if (auto heading = mathHeadingPattern().firstMatch(t)) {
            closeList();
            const std::string level = std::to_string(heading->group(1)->size());
            output.push_back("<h" + level + ">" + inlineHTML(*heading->group(2)) + "</h" + level + ">");
        } else if (auto bullet = mathBulletPattern().firstMatch(t)) {
            item(List::ul, *bullet->group(1));
        } else if (auto numbered = mathNumberedPattern().firstMatch(t)) {
            item(List::ol, *numbered->group(1));
        } else if (text::startsWith(t, "&gt; ")) {
            closeList();
            // Five characters are the escaped "> ". Each quoted line becomes a blockquote of its
            // own.
            output.push_back("<blockquote>" + inlineHTML(t.substr(5)) + "</blockquote>");
        } else {
            closeList();
            output.push_back("<p>" + inlineHTML(t) + "</p>");
        }
    }
    closeList();

    return stash.replaced(text::join(output, "\n"), [&stash](std::size_t k) { return stash.fragments[k]; });
}

std::string MathPage::page(std::string_view markdown, bool dark) {
    const std::string scheme = dark ? "dark" : "light";
    const std::string textColour = dark ? "#f0f0f0" : "#151515";
    const std::string codeBackground = dark ? "#292929" : "#eeeeee";
    const std::string quoteColour = dark ? "#a0a0a0" : "#626262";
    const std::string tableBorder = dark ? "#3a3a3a" : "#e2e2e2";
    const std::string headerBackground = dark ? "#2a2a2a" : "#f4f4f4";

    std::string out;
    out += "<!doctype html><html><head><meta charset=\"utf-8\">\n";
    out += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
    // MathJax reads this object when its script loads, so it has to come before the script tag.
    out += "<script>\n";
    // The delimiters are those of mathPatterns, which the fragments keep. processEscapes makes
    // "\$" a plain dollar, in line with the lookbehind there.
    out += R"js(window.MathJax={tex:{inlineMath:[["\\(","\\)"],["$","$"]],displayMath:[["\\[","\\]"],["$$","$$"]],processEscapes:true,packages:{"[+]": ["ams","newcommand"]}},svg:{fontCache:"local"},options:{enableMenu:false}};)js";
    out += "\n";
    out += "</script><script src=\"tex-svg.js\"></script>\n";
    out += "<style>\n";
    // Borders are separate because a collapsed table shows no rounded corners. Cells therefore
    // draw only their right and bottom edges, and the last ones drop theirs to avoid doubling the
    // outer border.
    out += ":root{color-scheme:" + scheme + "}html,body{margin:0;padding:0;background:transparent;color:" + textColour +
           ";font:15px -apple-system,BlinkMacSystemFont,sans-serif;line-height:1.52;overflow:hidden}"
           "body{overflow-wrap:anywhere}p{margin:0 0 10px}p:last-child{margin-bottom:0}"
           "h1,h2,h3,h4{margin:14px 0 7px;line-height:1.25}h1{font-size:1.45em}h2{font-size:1.28em}"
           "h3{font-size:1.14em}ul,ol{margin:5px 0 10px;padding-left:24px}li{margin:2px 0}pre{background:" +
           codeBackground +
           ";padding:11px 12px;border-radius:9px;overflow-x:auto;white-space:pre-wrap}"
           "code{font:13px ui-monospace,SFMono-Regular,Menlo,monospace;background:" +
           codeBackground +
           ";padding:1px 4px;border-radius:4px}pre code{padding:0;background:transparent}"
           "blockquote{margin:8px 0;padding-left:12px;border-left:3px solid " +
           quoteColour + ";color:" + quoteColour +
           "}a{color:#35a870}mjx-container[display=\"true\"]{margin:12px 0!important;overflow-x:auto;overflow-y:hidden}"
           "table{border-collapse:separate;border-spacing:0;margin:10px 0;font-size:14px;border:1px solid " +
           tableBorder +
           ";border-radius:8px;overflow:hidden}th,td{padding:7px 11px;text-align:left;vertical-align:top;"
           "border-right:1px solid " +
           tableBorder + ";border-bottom:1px solid " + tableBorder +
           "}th:last-child,td:last-child{border-right:none}tr:last-child td{border-bottom:none}th{background:" +
           headerBackground + ";font-weight:600}";
    out += "\n</style></head><body>";
    out += markdownHTML(markdown);
    out += "</body></html>";
    return out;
}

}  // namespace zorvy
