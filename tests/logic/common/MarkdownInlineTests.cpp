/*
 * Checks how one line of Markdown becomes HTML. MarkdownInline::richText makes tags for emphasis,
 * code and accepted links and escapes the rest, so markup typed into the line shows as text.
 * Further tests cover very deep nesting, long runs of unmatched marks, and isOpenableLink, which
 * decides whether an address counts as openable.
 */
#include "common/MarkdownInline.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace zorvy;

TEST(MarkdownInlineRichText, FormatsAndEscapes) {
    struct Case {
        const char* line;
        const char* html;
    };
    // A link whose address is refused keeps its label and loses the address, so "[rel](/path)"
    // gives "rel". A link inside another link's label is reduced to its text, since HTML anchors
    // may not be nested.
    const std::vector<Case> cases = {
        {"plain", "plain"},
        {"  leading spaces stay", "  leading spaces stay"},
        {"**strong** and *em* and _em_ and __strong__", "<b>strong</b> and <i>em</i> and <i>em</i> and <b>strong</b>"},
        {"**a *b* c**", "<b>a <i>b</i> c</b>"},
        {"*a **b** c*", "<i>a <b>b</b> c</i>"},
        {"~~gone~~", "<s>gone</s>"},
        {"use `a < b && c`", "use <code>a &lt; b &amp;&amp; c</code>"},
        {"`` a ` b ``", "<code>a ` b</code>"},
        {"`*not em*`", "<code>*not em*</code>"},
        {"unclosed `code and *star", "unclosed `code and *star"},
        {"2 * 3 * 4", "2 * 3 * 4"},
        {"snake_case_name", "snake_case_name"},
        {"\\*literal\\*", "*literal*"},
        {"<img src=x onerror=alert(1)>", "&lt;img src=x onerror=alert(1)&gt;"},
        {"<b>not bold</b>", "&lt;b&gt;not bold&lt;/b&gt;"},
        {"say \"hi\" & go", "say &quot;hi&quot; &amp; go"},
        {"[site](https://example.com/a?b=1&c=2)", "<a href=\"https://example.com/a?b=1&amp;c=2\">site</a>"},
        {"[**bold** link](http://x.org)", "<a href=\"http://x.org\"><b>bold</b> link</a>"},
        {"[mail](MAILTO:me@example.com)", "<a href=\"MAILTO:me@example.com\">mail</a>"},
        {"[run](javascript:alert(1))", "run"},
        {"[file](file:///etc/passwd)", "file"},
        {"[rel](/path)", "rel"},
        {"[a](https://x.org \"title\")", "<a href=\"https://x.org\">a</a>"},
        {"[x](https://a.org\"onclick=\"y)", "<a href=\"https://a.org&quot;onclick=&quot;y\">x</a>"},
        {"[outer [inner](https://b.org)](https://a.org)", "<a href=\"https://a.org\">outer inner</a>"},
        {"[no address]", "[no address]"},
        {"[a] (https://x.org)", "[a] (https://x.org)"},
        {"![image](https://x.org/i.png)", "!<a href=\"https://x.org/i.png\">image</a>"},
    };
    for (const auto& c : cases) EXPECT_EQ(MarkdownInline::richText(c.line), c.html) << c.line;
}

// Forty nested links go past the depth that is formatted, and then the whole line comes back
// escaped, with no part of it turned into tags.
TEST(MarkdownInlineRichText, DeepNestingFallsBackToEscapedText) {
    std::string line;
    for (int i = 0; i < 40; ++i) line += "[";
    line += "<x>";
    for (int i = 0; i < 40; ++i) line += "](https://a.org)";
    EXPECT_EQ(MarkdownInline::richText(line), MarkdownInline::escapeHTML(line));
}

TEST(MarkdownInlineRichText, LongUnmatchedDelimitersStayLinear) {
    // Thousands of openers without closers: each delimiter kind is searched once per segment.
    const std::string line = std::string(20000, '*') + std::string(20000, '[') + std::string(20000, '`') + "x";
    // Nothing in the line needs escaping, so the result must equal the input. No time is measured:
    // a search repeated for each of the 20000 openers would show only as a slow test.
    const std::string html = MarkdownInline::richText(line);
    EXPECT_EQ(html, line);
}

TEST(MarkdownInlineRichText, OpenableLinks) {
    for (const char* ok : {"http://a", "HTTPS://a.org/x", "mailto:a@b.c"}) EXPECT_TRUE(MarkdownInline::isOpenableLink(ok)) << ok;
    for (const char* bad : {"", "ftp://a", "javascript:x", "https://a b", "https://a\tb", "file:///x", "httpsx://a", "data:text/html,x"}) {
        EXPECT_FALSE(MarkdownInline::isOpenableLink(bad)) << bad;
    }
}
