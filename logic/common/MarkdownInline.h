#pragma once
// Inline Markdown of one line or table cell as the small HTML subset Qt's rich text shows.
// Pure; any thread.
#include <string>
#include <string_view>

namespace zorvy::MarkdownInline {

// `line` as HTML: *emphasis* / _emphasis_ → <i>, **strong** / __strong__ → <b>,
// `code` → <code>, ~~strike~~ → <s>, [label](address) → <a href="address"> when the
// address is http, https or mailto (any other link stays its label as text); a backslash
// before punctuation keeps that character literal. Every other character is HTML-escaped,
// so the result holds no markup but those five elements. White space is kept as written
// (show the result with white space preserved). When the line nests deeper than the parser
// follows, the result is the whole line escaped as plain text.
std::string richText(std::string_view line);

// `text` with "&", "<", ">" and '"' escaped.
std::string escapeHTML(std::string_view text);

// True when a link to `address` may be opened: its scheme is http, https or mailto (any
// case) and it holds no white space or control characters.
bool isOpenableLink(std::string_view address);

}  // namespace zorvy::MarkdownInline
