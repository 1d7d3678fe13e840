/*
 * Pins down what the OfficeXML helpers and OfficeError give back, using small literal inputs with
 * exact expected results. The element tests scan XML text for tags by name and return content,
 * whole elements or attributes. The well-formedness tests demand either no error or one exact
 * message with its byte offset. The entity tests tie escape, unescape and the well-formedness
 * check together by sending text through all three. The value tests feed loosely typed JSON to
 * coercions that fall back instead of failing. The tests share no state, so they can run in any
 * order.
 */
#include "office/OfficeXML.h"

#include "office/OfficeError.h"

#include <gtest/gtest.h>

namespace zorvy::office {
namespace {

using Strings = std::vector<std::string>;

// ---- Element readers

TEST(OfficeXMLElements, ReadsBlocksByExactTagName) {
    // w:pPr and w:proofErr both begin with "w:p", so a reader matching by prefix would return them
    // as paragraphs.
    const std::string xml =
        "<w:body><w:p><w:pPr><w:jc/></w:pPr><w:r><w:t>one</w:t></w:r></w:p>"
        "<w:proofErr w:type=\"x\"/><w:p w:rsidR=\"00A1\">\n<w:r><w:t>two</w:t></w:r></w:p><w:br/></w:body>";
    // blocks returns what lies between the tags, including the line feed after the second start
    // tag; nothing is trimmed.
    EXPECT_EQ(OfficeXML::blocks(xml, "w:p"),
              (Strings{"<w:pPr><w:jc/></w:pPr><w:r><w:t>one</w:t></w:r>", "\n<w:r><w:t>two</w:t></w:r>"}));
    // completeBlocks keeps the start tag with its attributes and the end tag, where blocks drops
    // both.
    EXPECT_EQ(OfficeXML::completeBlocks(xml, "w:p")[1], "<w:p w:rsidR=\"00A1\">\n<w:r><w:t>two</w:t></w:r></w:p>");
    EXPECT_EQ(OfficeXML::blocks(xml, "w:pPr"), (Strings{"<w:jc/>"}));
    // A self-closing element has no content, so neither function lists it.
    EXPECT_TRUE(OfficeXML::blocks(xml, "w:br").empty());
    EXPECT_TRUE(OfficeXML::completeBlocks(xml, "w:br").empty());
    EXPECT_EQ(OfficeXML::texts(xml, {"w:t"}), (Strings{"one", "two"}));
}

// If `<c r="A2" s="1"/>` were taken for a start tag, its content would run on to the `</c>` of B2
// and the value 7 would be credited to the wrong cell.
TEST(OfficeXMLElements, EmptyElementsWithAttributesSwallowNothing) {
    // LibreOffice writes empty styled cells and paragraphs as one tag with attributes.
    const std::string row = "<row r=\"2\"><c r=\"A2\" s=\"1\"/><c r=\"B2\" t=\"s\"><v>7</v></c><c r=\"C2\" s=\"1\" /></row>";
    EXPECT_EQ(OfficeXML::blocks(row, "c"), (Strings{"<v>7</v>"}));
    EXPECT_EQ(OfficeXML::completeBlocks(row, "c"), (Strings{"<c r=\"B2\" t=\"s\"><v>7</v></c>"}));
    // Unlike blocks, elements also reports self-closing tags, so the row gives three entries where
    // blocks gives one. whole and inner are passed the same string that was scanned.
    const auto cells = OfficeXML::elements(row, "c");
    ASSERT_EQ(cells.size(), 3u);
    EXPECT_TRUE(cells[0].selfClosing);
    EXPECT_EQ(cells[0].whole(row), "<c r=\"A2\" s=\"1\"/>");
    EXPECT_FALSE(cells[1].selfClosing);
    EXPECT_EQ(cells[1].inner(row), "<v>7</v>");
    EXPECT_EQ(cells[2].whole(row), "<c r=\"C2\" s=\"1\" />");

    // The empty paragraph comes directly before a filled one of the same name; the result must
    // start at the second `<w:p>`, not at the first.
    const std::string body = "<w:p w:rsidR=\"1\"/><w:p><w:r><w:t>kept</w:t></w:r></w:p>";
    EXPECT_EQ(OfficeXML::texts(body, {"w:t"}), (Strings{"kept"}));
    EXPECT_EQ(OfficeXML::completeBlocks(body, "w:p"), (Strings{"<w:p><w:r><w:t>kept</w:t></w:r></w:p>"}));
}

TEST(OfficeXMLElements, NestedElementsEndAtTheFirstOrTheMatchingEndTag) {
    // By default an element ends at the first end tag of its name, so the outer t gives "x<t>in"
    // and the scan goes on after it, passing over the stray `</t>`. With EndTag::matching the
    // outer t reaches its own end tag, and the inner one is not listed separately.
    const std::string xml = "<a><t>x<t>in</t>y</t><t>z</t></a>";
    EXPECT_EQ(OfficeXML::blocks(xml, "t"), (Strings{"x<t>in", "z"}));
    const auto outer = OfficeXML::elements(xml, "t", OfficeXML::EndTag::matching);
    ASSERT_EQ(outer.size(), 2u);
    EXPECT_EQ(outer[0].whole(xml), "<t>x<t>in</t>y</t>");
    EXPECT_EQ(outer[1].whole(xml), "<t>z</t>");

    // For removals: the element at an offset, up to its own end tag.
    const auto table = OfficeXML::elementAt(xml, 3);
    // Offset 3 is the "<" of the outer `<t>`, just after the three bytes of `<a>`.
    ASSERT_TRUE(table);
    EXPECT_EQ(table->whole(xml), "<t>x<t>in</t>y</t>");
    EXPECT_EQ(OfficeXML::elementAt(xml, 0)->whole(xml), xml);
    // The offset must be that of the "<" itself; 1 falls on the name inside the tag.
    EXPECT_FALSE(OfficeXML::elementAt(xml, 1));
    // `<b>` at offset 3 is never closed, and `</a>` does not count as its end, so there is no
    // element to return.
    EXPECT_FALSE(OfficeXML::elementAt("<a><b></a>", 3));
}

TEST(OfficeXMLElements, MarkupThatIsNotAnElement) {
    struct Case {
        const char* label;
        std::string xml;
        Strings blocks;
    };
    // Tags inside comments and CDATA sections are text and must not match. A start tag without an
    // end gives no block instead of the rest of the input, and an unterminated comment hides
    // everything behind it, so "b" is not found.
    const std::vector<Case> cases = {
        {"'>' inside a quoted value", "<t a=\"1>2\">v</t>", {"v"}},
        {"comment", "<!-- <t>no</t> --><t>yes</t>", {"yes"}},
        {"CDATA", "<x><![CDATA[<t>no</t>]]><t>yes</t></x>", {"yes"}},
        {"unclosed start tag", "<t>open", {}},
        {"end tag with space", "<t>v</t >", {"v"}},
        {"prefix of a longer name", "<tt>no</tt><t>yes</t>", {"yes"}},
        {"unterminated comment", "<t>a</t><!-- <t>b</t>", {"a"}},
    };
    for (const Case& c : cases) EXPECT_EQ(OfficeXML::blocks(c.xml, "t"), c.blocks) << c.label;
}

TEST(OfficeXMLElements, LargePartsKeepEveryElement) {
    std::string sheet = "<sheetData>";
    // Odd numbers add a self-closing cell and even ones a cell with a value, 25000 of each. That
    // is why blocks counts 25000 and elements 50000.
    for (int i = 0; i < 50000; ++i) sheet += i % 2 ? "<c r=\"A1\" s=\"1\"/>" : "<c r=\"A1\"><v>1</v></c>";
    sheet += "</sheetData>";
    EXPECT_EQ(OfficeXML::blocks(sheet, "c").size(), 25000u);
    EXPECT_EQ(OfficeXML::elements(sheet, "c", OfficeXML::EndTag::matching).size(), 50000u);
    EXPECT_EQ(OfficeXML::wellFormednessError(sheet), std::nullopt);
    // About a million ampersands follow `<a>`, and the first of them, at byte 3, is already the
    // error to report.
    EXPECT_EQ(OfficeXML::wellFormednessError("<a>" + std::string(1 << 20, '&') + "</a>"),
              "unknown or malformed entity reference at byte 3");
}

TEST(OfficeXMLElements, Attributes) {
    struct Case {
        std::string xml;
        const char* name;
        std::optional<std::string> value;
    };
    // Names match in full, prefix included: "r" does not find xr, nor "val" w:val. Text inside
    // another attribute's quotes is never taken for an attribute, the first of two duplicates
    // wins, an unclosed quote gives no value, and entities in the value are decoded. The
    // surrounding "<" and tag name may be absent.
    const std::vector<Case> cases = {
        {"<c r=\"B2\" s=\"1\"/>", "r", "B2"},
        {"<c r='B2'/>", "r", "B2"},
        {"<c s='a \"b\" r=\"x\"' r=\"B2\"/>", "r", "B2"},
        {"<sheet name='Data r:id=\"rId2\"' r:id='rId1'/>", "r:id", "rId1"},
        {"<sheet name='Data r:id=\"rId2\"' r:id='rId1'/>", "name", "Data r:id=\"rId2\""},
        {"s='1' r='B2'", "r", "B2"},
        {"s='x r=\"no\"'", "r", std::nullopt},
        {"<c xr=\"no\" r=\"yes\"/>", "r", "yes"},
        {"<c r=\"one\" r=\"two\"/>", "r", "one"},
        {"r=\"start\"", "r", "start"},
        {"<c t=\"a &amp; &lt;b&gt;\"/>", "t", "a & <b>"},
        {"<c r=\"open/>", "r", std::nullopt},
        {"<c w:val=\"x\"/>", "val", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(OfficeXML::attribute(c.xml, c.name), c.value) << c.xml;
}

// ---- Well-formedness

TEST(OfficeXMLWellFormedness, AcceptsPartsAsOfficeWritesThem) {
    // Between them these hold an XML declaration, numeric references, single quotes, a processing
    // instruction, raw markup in CDATA, and a byte order mark that must not count as text before
    // the root.
    for (const std::string& xml : {
             std::string(R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)") +
                 R"(<w:document xmlns:w="urn:w"><w:body><w:p w:rsidR="1"/><w:p><w:r><w:t xml:space='preserve'> a &amp; &#x1F600; &#169;</w:t></w:r></w:p></w:body></w:document>)",
             std::string("<a>\n<!-- note --><?pi data?><![CDATA[ <raw> & ]]>\xC3\xBC</a>\n"),
             std::string("\xEF\xBB\xBF<a/>"),
         })
        EXPECT_EQ(OfficeXML::wellFormednessError(xml), std::nullopt) << xml;
}

TEST(OfficeXMLWellFormedness, NamesTheFirstProblem) {
    struct Case {
        std::string xml;
        std::string error;
    };
    // Offsets count from zero and name the start of the offending piece: in `<a>AT&T</a>` the tag
    // takes bytes 0 to 2, A and T are 3 and 4, so the ampersand is byte 5. An unclosed element and
    // a missing root carry no offset. `&#0;` and `&#xFFFE;` have the right form but name
    // characters XML forbids.
    const std::vector<Case> cases = {
        {"<a><b></a>", "unbalanced end tag `</a>` at byte 6"},
        {"<a><b>", "unclosed element `<b>`"},
        {"</a>", "unbalanced end tag `</a>` at byte 0"},
        {"<a/><b/>", "second root element at byte 4"},
        {"", "no root element"},
        {"text<a/>", "text outside the root element at byte 0"},
        {"<a/>tail", "text outside the root element at byte 4"},
        {"<a b=c/>", "unquoted value of attribute `b` at byte 5"},
        {"<a b=\"1\"c=\"2\"/>", "missing white space before an attribute at byte 8"},
        {"<a b=\"1\" b=\"2\"/>", "duplicate attribute `b` at byte 9"},
        {"<a b/>", "attribute `b` without a value at byte 3"},
        {"<a>&nbsp;</a>", "unknown or malformed entity reference at byte 3"},
        {"<a>AT&T</a>", "unknown or malformed entity reference at byte 5"},
        {"<a>&#0;</a>", "unknown or malformed entity reference at byte 3"},
        {"<a>&#xFFFE;</a>", "unknown or malformed entity reference at byte 3"},
        {"<a t=\"&bad;\"/>", "unknown or malformed entity reference at byte 6"},
        {"<a>\x01</a>", "character not allowed in XML at byte 3"},
        {"<a>\xEF\xBF\xBF</a>", "character not allowed in XML at byte 3"},
        {"<a>\xC3</a>", "ill-formed UTF-8 at byte 3"},
        {"<a>1 < 2</a>", "\"<\" that begins no markup at byte 5"},
        {"<a>]]></a>", "\"]]>\" in character data at byte 3"},
        {"<a><!-- x -- y --></a>", "\"--\" inside a comment at byte 3"},
        {"<a><!-- open </a>", "unterminated markup at byte 3"},
        {"<!DOCTYPE a><a/>", "document type declaration at byte 0"},
        {"<a/><?xml version=\"1.0\"?>", "misplaced XML declaration at byte 4"},
        {"<![CDATA[x]]><a/>", "CDATA section outside the root element at byte 0"},
        {"<1a/>", "invalid element name `1a` at byte 0"},
    };
    for (const Case& c : cases) EXPECT_EQ(OfficeXML::wellFormednessError(c.xml), c.error) << c.xml;
}

// ---- Entities

TEST(OfficeXMLEntities, EscapeAndUnescape) {
    EXPECT_EQ(OfficeXML::escape("a&b<c>d\"e'f"), "a&amp;b&lt;c&gt;d&quot;e&apos;f");
    // escape does not look for entities already present, so applying it twice changes the text
    // twice.
    EXPECT_EQ(OfficeXML::escape("&lt;"), "&amp;lt;");
    // Decoding is a single pass: the `&lt;` that results is not decoded again into "<".
    EXPECT_EQ(OfficeXML::unescape("&amp;lt;"), "&lt;");
    // The five named entities are decoded; numeric references, unknown names and a lone ampersand
    // stay as they are.
    EXPECT_EQ(OfficeXML::unescape("&lt;&gt;&quot;&apos;&amp;&#65;&unknown;&"), "<>\"'&&#65;&unknown;&");
    // What XML 1.0 cannot hold is dropped; tab, line feed and carriage return stay.
    EXPECT_EQ(OfficeXML::escape(std::string("a\0b\x01\x1F\t\n\r\xEF\xBF\xBE\xEF\xBF\xBFz", 15)), "ab\t\n\rz");
    // A byte that is not UTF-8 is replaced by U+FFFD, not dropped.
    EXPECT_EQ(OfficeXML::escape("bad \xFF byte"), "bad \xEF\xBF\xBD byte");
    for (const std::string& text : {std::string(""), std::string("plain"), std::string("&amp;lt; <&>\"'"),
                                   std::string("üñí 😀 \xEF\xBF\xBD\t\r\n"), std::string("&&;;&#38;")}) {
        EXPECT_EQ(OfficeXML::unescape(OfficeXML::escape(text)), text) << text;
        // The same escaped text must be valid both inside a quoted attribute and as character
        // data.
        EXPECT_EQ(OfficeXML::wellFormednessError("<a t=\"" + OfficeXML::escape(text) + "\">" + OfficeXML::escape(text) + "</a>"),
                  std::nullopt)
            << text;
    }
}

// ---- Model values

TEST(OfficeXMLValues, Coercions) {
    const Json args = Json::parse(R"({"f": 3.9, "neg": -3.9, "s42": "42", "p7": "+7", "sp": " 4", "frac": "4.5",
        "t": true, "f0": false, "n": null, "big": 18446744073709551615, "huge": 1e300, "yes": "Yes", "two": "2",
        "num2": 2, "zero": 0.0, "arr": ["a", null, 3, true], "text": "a", "rows": [["x", 1], "y", []],
        "hex": "#1f4e79", "short": "1F4E7", "red": "red", "padded": "##00ff00 "})");
    const auto v = [&](const char* key) { return OfficeXML::member(args, key); };

    // An absent key and an explicit null both read as the empty string.
    EXPECT_EQ(OfficeXML::string(v("missing")), "");
    EXPECT_EQ(OfficeXML::string(v("n")), "");
    EXPECT_EQ(OfficeXML::string(v("s42")), "42");
    EXPECT_EQ(OfficeXML::string(v("num2")), "2");

    // Fractions are cut toward zero, so -3.9 gives -3 and not -4.
    EXPECT_EQ(OfficeXML::integer(v("f"), -1), 3);
    EXPECT_EQ(OfficeXML::integer(v("neg"), -1), -3);
    EXPECT_EQ(OfficeXML::integer(v("s42"), -1), 42);
    EXPECT_EQ(OfficeXML::integer(v("p7"), -1), 7);
    // Strings must be whole numbers as they stand: a leading plus is accepted, but a leading space
    // or a fraction gives the fallback.
    EXPECT_EQ(OfficeXML::integer(v("sp"), -1), -1);
    EXPECT_EQ(OfficeXML::integer(v("frac"), -1), -1);
    EXPECT_EQ(OfficeXML::integer(v("t"), -1), 1);
    EXPECT_EQ(OfficeXML::integer(v("n"), -1), -1);
    EXPECT_EQ(OfficeXML::integer(v("missing"), -1), -1);
    // 2^64-1 wrapped to a signed value would be -1, the same as the fallback here; expecting
    // INT64_MAX shows that it is clamped.
    EXPECT_EQ(OfficeXML::integer(v("big"), -1), INT64_MAX);
    EXPECT_EQ(OfficeXML::integer(v("huge"), -1), INT64_MAX);

    EXPECT_TRUE(OfficeXML::boolean(v("yes"), false));
    // The string "2" is not a recognised word, so the result follows the fallback both ways, while
    // the number 2 counts as true.
    EXPECT_FALSE(OfficeXML::boolean(v("two"), false));
    EXPECT_TRUE(OfficeXML::boolean(v("two"), true));
    EXPECT_TRUE(OfficeXML::boolean(v("num2"), false));
    EXPECT_FALSE(OfficeXML::boolean(v("zero"), true));
    EXPECT_FALSE(OfficeXML::boolean(v("f0"), true));
    EXPECT_TRUE(OfficeXML::boolean(v("missing"), true));

    // A null becomes an empty string so that later items keep their positions.
    EXPECT_EQ(OfficeXML::strings(v("arr")), (Strings{"a", "", "3", "true"}));
    EXPECT_TRUE(OfficeXML::strings(v("text")).empty());
    const auto rows = OfficeXML::rows(v("rows"));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], (std::vector<Json>{"x", 1}));
    // The string "y" is not a row, yet it leaves an empty one behind so that row numbers do not
    // shift.
    EXPECT_TRUE(rows[1].empty());
    EXPECT_TRUE(rows[2].empty());
    EXPECT_EQ(OfficeXML::rows(v("arr")), std::vector<std::vector<Json>>(4));

    // Hash signs and outer spaces are stripped and the digits put in upper case; anything but six
    // hex digits gives the fallback.
    EXPECT_EQ(OfficeXML::color(v("hex"), "000000"), "1F4E79");
    EXPECT_EQ(OfficeXML::color(v("short"), "000000"), "000000");
    EXPECT_EQ(OfficeXML::color(v("red"), "000000"), "000000");
    EXPECT_EQ(OfficeXML::color(v("padded"), "000000"), "00FF00");
    // The fallback is returned untouched, without being checked or normalised.
    EXPECT_EQ(OfficeXML::color(v("missing"), "#abc"), "#abc");
}

// ---- Office error

TEST(OfficeErrorTests, Descriptions) {
    using OfficeTools::OfficeError;
    // unsupported and unreadable put a fixed prefix before their argument; invalidCommand uses its
    // text as the whole message.
    EXPECT_STREQ(OfficeError::unsupported("key").what(), "Unsupported Office format: key");
    EXPECT_STREQ(OfficeError::invalidCommand("Slide 4 does not exist.").what(), "Slide 4 does not exist.");
    EXPECT_STREQ(OfficeError::unreadable("word/document.xml").what(), "Could not read Office document: word/document.xml");
    EXPECT_EQ(OfficeError::unsupported("key").kind(), OfficeError::Kind::unsupported);
    // payload holds the bare argument, without the prefix seen in what().
    EXPECT_EQ(OfficeError::unreadable("x").payload(), "x");
}

}  // namespace
}  // namespace zorvy::office
