/*
 * Checks the conversion of Markdown with formulas into an HTML page, and the limit on how often
 * such a page is reloaded. One parameterised test compares markdownHTML with exact output for two
 * lists of cases, and others cover the table helpers and the full page in both colour schemes. The
 * throttle tests move a manual clock: offer takes the signature of the wanted page and says
 * whether to load it now, and takeDue later releases a page that had to wait.
 */
#include "common/MathPage.h"
#include "common/MathReloadThrottle.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace zorvy;

namespace {

struct ConversionCase {
    // Becomes part of the test's name, so it must be unique within its list and hold no spaces,
    // which googletest does not accept there.
    const char* name;
    std::string markdown;
    std::string html;
};

class MathPageConversion : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(MathPageConversion, GivesTheExactHTML) {
    EXPECT_EQ(MathPage::markdownHTML(GetParam().markdown), GetParam().html);
}

// Left open after "language-" so that a case can add its language, or nothing, before the closing
// quote.
const std::string pre = "<pre><code class=\"language-";

// A formula keeps its delimiters for the page's script to typeset, and only HTML characters in it
// are escaped, as in "\(a<b\)". Inside a fence nothing is converted, so "$y$" and "**z**" stay as
// typed. A refused link stays as its source text. In the table case the third body cell has no
// separator cell above it, and it is kept and aligned left instead of being cut.
INSTANTIATE_TEST_SUITE_P(
    Cases, MathPageConversion,
    ::testing::Values(
        ConversionCase{"FormulaInASentence", "The area is $a^2$ here.", "<p>The area is $a^2$ here.</p>"},
        // A line that begins with a formula is emitted as it stands: no paragraph, no inline.
        ConversionCase{"LineStartingWithAFormula", "$x$ and **bold**", "$x$ and **bold**"},
        ConversionCase{"DisplayFormulaOverThreeLines", "$$\nx^2\n$$", "$$\nx^2\n$$"},
        ConversionCase{"BackslashDelimiters", "See \\(a<b\\) and\n\\[\n c \\]",
                       "<p>See \\(a&lt;b\\) and</p>\n\\[\n c \\]"},
        ConversionCase{"EscapedDollarIsNoFormula", "costs \\$5 and $6", "<p>costs \\$5 and $6</p>"},
        ConversionCase{"FormulaInStrong", "**$x$** wins", "<p><strong>$x$</strong> wins</p>"},
        ConversionCase{"HeadingLevels", "# One\n#### Four **b**\n##### five",
                       "<h1>One</h1>\n<h4>Four <strong>b</strong></h4>\n<p>##### five</p>"},
        ConversionCase{"PlusAndParenthesisAreParagraphs", "+ plus\n3) three", "<p>+ plus</p>\n<p>3) three</p>"},
        ConversionCase{"BulletsThenNumbers", "- a\n* b\n7. c",
                       "<ul>\n<li>a</li>\n<li>b</li>\n</ul>\n<ol>\n<li>c</li>\n</ol>"},
        ConversionCase{"BlankLineClosesTheList", "- a\n\n- b", "<ul>\n<li>a</li>\n</ul>\n<ul>\n<li>b</li>\n</ul>"},
        ConversionCase{"QuoteAndBareGreaterThan", "> said `x`\n>word",
                       "<blockquote>said <code>x</code></blockquote>\n<p>&gt;word</p>"},
        ConversionCase{"TagsAreShownNotObeyed", "<script>alert(\"x\")</script> & 'y'",
                       "<p>&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt; &amp; 'y'</p>"},
        ConversionCase{"OnlyWebLinks", "[a](https://x.org/p?q=1&r=2) [b](javascript:alert(1)) [c](http://y z)",
                       "<p><a href=\"https://x.org/p?q=1&amp;r=2\">a</a> [b](javascript:alert(1)) [c](http://y z)</p>"},
        ConversionCase{"TableWithExtraCells", "| a | $b$ |\n|:-:|--:|\n| 1 | 2 | 3 |\nafter",
                       "<table><tr><th style=\"text-align:center\">a</th><th style=\"text-align:right\">$b$</th></tr>"
                       "<tr><td style=\"text-align:center\">1</td><td style=\"text-align:right\">2</td>"
                       "<td style=\"text-align:left\">3</td></tr></table>\n<p>after</p>"},
        ConversionCase{"SeparatorWithoutHyphenIsNoTable", "a | b\n| : |", "<p>a | b</p>\n<p>| : |</p>"},
        ConversionCase{"FenceWithoutLanguage", "```\n<x> $y$ **z**\n```", pre + "\">&lt;x&gt; $y$ **z**\n</code></pre>"},
        ConversionCase{"FenceWithLanguage", "run:\n```c++\nint a = \"b\";\n```",
                       "<p>run:</p>\n" + pre + "c++\">int a = &quot;b&quot;;\n</code></pre>"},
        ConversionCase{"CarriageReturnsAndLineSeparators", "a\r\nb\xE2\x80\xA8" "c", "<p>a</p>\n<p>b</p>\n<p>c</p>"},
        ConversionCase{"Empty", "", ""}),
    [](const ::testing::TestParamInfo<ConversionCase>& info) { return std::string(info.param.name); });

// Text that looks like the converter's own placeholders, or holds private-use characters,
// comes out as written; no fragment lands where another belongs.
INSTANTIATE_TEST_SUITE_P(
    Placeholders, MathPageConversion,
    ::testing::Values(
        ConversionCase{"LiteralPlaceholderInText", "@@ZORVY0@@ and $x$", "<p>@@ZORVY0@@ and $x$</p>"},
        ConversionCase{"LiteralPlaceholderInCode", "```\n@@ZORVY1@@\n```\n$y$",
                       pre + "\">@@ZORVY1@@\n</code></pre>\n$y$"},
        ConversionCase{"PrivateUseCharacters", "\xEE\x80\x80" "0\xEE\x80\x80 $x$ \xEE\x80\x81",
                       "<p>\xEE\x80\x80" "0\xEE\x80\x80 $x$ \xEE\x80\x81</p>"},
        // A formula that spans a code fence keeps the fence's source text.
        ConversionCase{"FormulaAroundAFence", "$$ a ```\nb``` $$", "$$ a ```\nb``` $$"},
        ConversionCase{"FormulaAroundAFormula", "\\( a \\[b\\] \\)", "\\( a \\[b\\] \\)"}),
    [](const ::testing::TestParamInfo<ConversionCase>& info) { return std::string(info.param.name); });

TEST(MathPageTables, CellsAlignmentsAndSeparators) {
    // One pipe at each end is dropped along with the outer spaces, and the blank between the last
    // two pipes remains as a third, empty cell.
    EXPECT_EQ(MathPage::tableCells("  | a |b| |  "), (std::vector<std::string>{"a", "b", ""}));
    EXPECT_EQ(MathPage::tableCells("|"), (std::vector<std::string>{""}));
    EXPECT_EQ(MathPage::tableAlignments("|:-:|--:|:--|---|"),
              (std::vector<std::string>{"center", "right", "left", "left"}));
    EXPECT_EQ(MathPage::align({"right"}, 0), "right");
    // A column past the end of the list is aligned left, the same result as for the extra cell in
    // the table case.
    EXPECT_EQ(MathPage::align({"right"}, 1), "left");
    for (const char* line : {"|---|", "--|:-:", ":-"}) EXPECT_TRUE(MathPage::isTableSeparator(line)) << line;
    // Each cell needs a hyphen, so one bad cell, even a blank one as in "|--|  |", rejects the
    // whole line.
    for (const char* line : {"|:|", "| - | x |", "", "|--|  |"}) EXPECT_FALSE(MathPage::isTableSeparator(line)) << line;
}

// Builds the expected page character for character, line breaks included, so a change to the
// page's head or styles needs the same change here. The body must already be HTML, as it goes in
// unaltered. The window.MathJax settings stand before the script tag for tex-svg.js because
// MathJax reads them at startup. With processEscapes it shows "\$" as a plain dollar, which fits
// the backslash that the conversion keeps.
std::string lightPage(const std::string& body) {
    return "<!doctype html><html><head><meta charset=\"utf-8\">\n"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
           "<script>\n"
           "window.MathJax={tex:{inlineMath:[[\"\\\\(\",\"\\\\)\"],[\"$\",\"$\"]],displayMath:[[\"\\\\[\",\"\\\\]\"],"
           "[\"$$\",\"$$\"]],processEscapes:true,packages:{\"[+]\": [\"ams\",\"newcommand\"]}},svg:{fontCache:\"local\"},"
           "options:{enableMenu:false}};\n"
           "</script><script src=\"tex-svg.js\"></script>\n"
           "<style>\n"
           ":root{color-scheme:light}html,body{margin:0;padding:0;background:transparent;color:#151515;"
           "font:15px -apple-system,BlinkMacSystemFont,sans-serif;line-height:1.52;overflow:hidden}"
           "body{overflow-wrap:anywhere}p{margin:0 0 10px}p:last-child{margin-bottom:0}"
           "h1,h2,h3,h4{margin:14px 0 7px;line-height:1.25}h1{font-size:1.45em}h2{font-size:1.28em}h3{font-size:1.14em}"
           "ul,ol{margin:5px 0 10px;padding-left:24px}li{margin:2px 0}"
           "pre{background:#eeeeee;padding:11px 12px;border-radius:9px;overflow-x:auto;white-space:pre-wrap}"
           "code{font:13px ui-monospace,SFMono-Regular,Menlo,monospace;background:#eeeeee;padding:1px 4px;border-radius:4px}"
           "pre code{padding:0;background:transparent}"
           "blockquote{margin:8px 0;padding-left:12px;border-left:3px solid #626262;color:#626262}a{color:#35a870}"
           "mjx-container[display=\"true\"]{margin:12px 0!important;overflow-x:auto;overflow-y:hidden}"
           "table{border-collapse:separate;border-spacing:0;margin:10px 0;font-size:14px;border:1px solid #e2e2e2;"
           "border-radius:8px;overflow:hidden}"
           "th,td{padding:7px 11px;text-align:left;vertical-align:top;border-right:1px solid #e2e2e2;"
           "border-bottom:1px solid #e2e2e2}th:last-child,td:last-child{border-right:none}"
           "tr:last-child td{border-bottom:none}th{background:#f4f4f4;font-weight:600}"
           "\n</style></head><body>" +
           body + "</body></html>";
}

TEST(MathPageDocument, LightAndDarkPages) {
    EXPECT_EQ(MathPage::page("Area $a^2$", false), lightPage("<p>Area $a^2$</p>"));
    // The dark page differs from the light one in its six colour slots only.
    std::string dark = lightPage("<p>Area $a^2$</p>");
    // None of the new values contains a later search text, so nothing is replaced twice. The inner
    // loop is needed because a colour can occur more than once: #eeeeee, for one, is in both the
    // pre and the code rule.
    for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
             {"color-scheme:light", "color-scheme:dark"}, {"#151515", "#f0f0f0"}, {"#eeeeee", "#292929"},
             {"#626262", "#a0a0a0"}, {"#e2e2e2", "#3a3a3a"}, {"#f4f4f4", "#2a2a2a"}}) {
        for (auto at = dark.find(from); at != std::string::npos; at = dark.find(from, at + to.size()))
            dark.replace(at, from.size(), to);
    }
    EXPECT_EQ(MathPage::page("Area $a^2$", true), dark);
}

TEST(MathReloadThrottleTests, UnchangedSignatureNeverReloads) {
    ManualMonotonicClock clock;
    MathReloadThrottle throttle(clock);
    EXPECT_TRUE(throttle.offer("light-x"));
    // Five seconds are well past the interval, so the refusal that follows is due to the equal
    // signature and not to the time limit.
    clock.advance(std::chrono::seconds(5));
    EXPECT_FALSE(throttle.offer("light-x"));
    EXPECT_FALSE(throttle.waiting());
    // A change of scheme alone is a new page.
    EXPECT_TRUE(throttle.offer("dark-x"));
    EXPECT_EQ(throttle.loaded(), "dark-x");
}

TEST(MathReloadThrottleTests, StreamingChangesLoadAtMostFourTimesASecondEndingWithTheLatest) {
    ManualMonotonicClock clock;
    MathReloadThrottle throttle(clock);
    int loads = 0;
    std::string text;
    // Each step brings a new signature and lasts 20 ms, 2000 ms in all. Loads through offer and
    // through takeDue are both counted, so loading twice in one step would raise the total. The
    // 260 ms between loads is the first multiple of 20 at which the interval has passed.
    for (int i = 0; i < 100; ++i) {
        text += "a";
        if (throttle.offer("light-" + text)) ++loads;
        if (throttle.takeDue()) ++loads;
        clock.advance(std::chrono::milliseconds(20));
    }
    // Loads at 0, 260, …, 1820 ms; the last change waits for its turn.
    EXPECT_EQ(loads, 8);
    ASSERT_TRUE(throttle.waiting());
    // The last load was at 1820 ms and the clock stands at 2000, so another 250 ms takes it past
    // the next turn.
    clock.advance(std::chrono::milliseconds(250));
    ASSERT_TRUE(throttle.takeDue());
    EXPECT_FALSE(throttle.waiting());
    EXPECT_EQ(throttle.loaded(), "light-" + text);
}

TEST(MathReloadThrottleTests, ReturningToTheLoadedPageDropsTheWaitingOne) {
    ManualMonotonicClock clock;
    MathReloadThrottle throttle(clock);
    EXPECT_TRUE(throttle.offer("light-a"));
    EXPECT_FALSE(throttle.offer("light-ab"));
    ASSERT_TRUE(throttle.waiting());
    // The clock has not moved since the load, so the full interval is still to wait.
    EXPECT_EQ(*throttle.waiting(), MathReloadThrottle::interval);
    EXPECT_FALSE(throttle.offer("light-a"));
    EXPECT_FALSE(throttle.waiting());
    // A second is longer than the interval, so takeDue would fire if the dropped page were still
    // waiting.
    clock.advance(std::chrono::seconds(1));
    EXPECT_FALSE(throttle.takeDue());
    EXPECT_EQ(throttle.loaded(), "light-a");
}

}  // namespace
