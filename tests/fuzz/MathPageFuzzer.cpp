// The math page's Markdown converter over arbitrary text: it never fails, and every "<" in
// its output opens one of the converter's own tags, so no text of the answer becomes markup.
#include "common/MathPage.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// The length of the converter's tag that starts at `at`, or 0.
std::size_t tagLength(std::string_view html, std::size_t at) {
    static const char* const fixed[] = {
        "<p>",      "</p>",      "<h1>",     "</h1>",   "<h2>",         "</h2>",          "<h3>",
        "</h3>",    "<h4>",      "</h4>",    "<ul>",    "</ul>",        "<ol>",           "</ol>",
        "<li>",     "</li>",     "<table>",  "</table>", "<tr>",        "</tr>",          "</th>",
        "</td>",    "<code>",    "</code>",  "<strong>", "</strong>",   "</a>",           "</pre>",
        "<blockquote>", "</blockquote>", "<th style=\"text-align:left\">", "<th style=\"text-align:center\">",
        "<th style=\"text-align:right\">", "<td style=\"text-align:left\">", "<td style=\"text-align:center\">",
        "<td style=\"text-align:right\">"};
    const std::string_view rest = html.substr(at);
    for (const char* tag : fixed) {
        if (rest.substr(0, std::char_traits<char>::length(tag)) == tag) return std::char_traits<char>::length(tag);
    }
    // Attributes with a value from the text: the value holds no double quote.
    for (std::string_view open : {std::string_view("<a href=\"http"), std::string_view("<pre><code class=\"language-")}) {
        if (rest.substr(0, open.size()) != open) continue;
        const std::size_t close = rest.find("\">", open.size());
        if (close == std::string_view::npos) return 0;
        if (rest.substr(open.size(), close - open.size()).find('"') != std::string_view::npos) return 0;
        return close + 2;
    }
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string html = zorvy::MathPage::markdownHTML(text);
    for (std::size_t at = html.find('<'); at != std::string::npos; at = html.find('<', at + 1)) {
        const std::size_t length = tagLength(html, at);
        if (length == 0) std::abort();
        // A link's address may itself hold converted code or strong tags; they are checked
        // in turn, so only the opening part is skipped here.
        if (html.compare(at, 8, "<a href=") != 0) at += length - 1;
    }
    return 0;
}
