// The presentation writer, reader and edits.
#include "office/OfficePresentationEngine.h"

#include "office/OfficeError.h"
#include "office/OfficeXML.h"

#include "TestSupport.h"
#include "common/Text.h"

#include <gtest/gtest.h>

namespace zorvy::office {
namespace {

// The XML declaration, put before the literal markup of the expected parts.
const std::string kDeckDecl = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)";
const std::string kSlideRelType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/slide";

// Creates a deck and reads it back as a map from part name to content. The title argument serves
// as the fallback for content that has no title of its own.
Package deckOf(const Json& content, const std::string& title = "Deck") {
    return MiniZip::readValidated(OfficePresentationEngine::create(&content, title, "Zorvy AI"));
}

// Calls with the same directory and name write to the same path, so a test that needs two decks at
// once must name them apart.
std::filesystem::path writeDeck(const testing::TempDir& dir, const Package& p, const std::string& name = "d.pptx") {
    const auto path = dir.path() / name;
    testing::writeFile(path, MiniZip::archive(OfficeXML::entries(p)));
    return path;
}

Package readDeck(const std::filesystem::path& path) { return MiniZip::readValidated(testing::readFile(path)); }

// Runs an edit and returns its message, or "(no error)", so that success and refusal can both be
// checked by comparing strings.
std::string deckEditError(const std::filesystem::path& path, const std::string& command, const Json& args) {
    try {
        OfficePresentationEngine::edit(path, command, args);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no error)";
}

// A deck of slides titled by `titles`, whose list order differs from the part numbers: the
// parts are slide1.xml.. but p:sldIdLst names them in reverse.
Package reversedDeck(const std::vector<std::string>& titles) {
    // Each slide gets one bullet made from its title, so "A" carries "A point".
    Json slides = Json::array();
    for (const auto& t : titles) slides.push_back({{"title", t}, {"bullets", {t + " point"}}});
    Package p = deckOf({{"slides", slides}});
    std::string ids;
    // The test and decrement in one step lets the unsigned counter run down to 0 without wrapping.
    // The numbers must match what the writer gives the slides, ids from 256 and relationships from
    // rId5: three titles yield 258/rId7, 257/rId6, 256/rId5.
    for (std::size_t n = titles.size(); n-- > 0;)
        ids += "<p:sldId id=\"" + std::to_string(256 + n) + "\" r:id=\"rId" + std::to_string(5 + n) + "\"/>";
    std::string& pres = p.at("ppt/presentation.xml");
    // 12 is the length of `<p:sldIdLst>`, so begin is the first byte after the tag.
    const auto begin = pres.find("<p:sldIdLst>") + 12;
    // The relationships stay as written, so rId5 still leads to slide1.xml and nothing but the
    // reading order changes.
    pres.replace(begin, pres.find("</p:sldIdLst>") - begin, ids);
    return p;
}

TEST(PresentationWriter, OneSlideDeckMatchesTemplatesByteForByte) {
    // The same environment goes to create and to the expected core properties below, so both carry
    // the same time.
    FakeEnvironment env;
    env.setNow(std::chrono::system_clock::from_time_t(1'800'000'000));  // fixed: the expected part is made at another moment
    // An empty slide list still gives one slide, titled from the deck.
    const Json content = {{"title", "Q3"}, {"slides", Json::array()}};
    const Package p = MiniZip::readValidated(OfficePresentationEngine::create(&content, "F", "Zorvy AI", env));
    EXPECT_EQ(p.size(), 16u);
    // Without subtitle or bullets the slide holds two shapes, the title and the accent bar.
    EXPECT_EQ(p.at("ppt/slides/slide1.xml"),
              kDeckDecl +
                  R"(<p:sld xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main">)"
                  R"(<p:cSld><p:bg><p:bgPr><a:solidFill><a:srgbClr val="F7F9FC"/></a:solidFill><a:effectLst/></p:bgPr></p:bg><p:spTree>)"
                  R"(<p:nvGrpSpPr><p:cNvPr id="1" name=""/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="0" cy="0"/><a:chOff x="0" y="0"/><a:chExt cx="0" cy="0"/></a:xfrm></p:grpSpPr>)"
                  R"(<p:sp><p:nvSpPr><p:cNvPr id="2" name="Title"/><p:cNvSpPr txBox="1"/><p:nvPr/></p:nvSpPr><p:spPr><a:xfrm><a:off x="800000" y="550000"/><a:ext cx="10600000" cy="950000"/></a:xfrm><a:prstGeom prst="rect"><a:avLst/></a:prstGeom><a:noFill/><a:ln><a:noFill/></a:ln></p:spPr>)"
                  R"(<p:txBody><a:bodyPr wrap="square" anchor="t"/><a:lstStyle/><a:p><a:pPr><a:buNone/></a:pPr><a:r><a:rPr lang="en-US" sz="3200" b="1"><a:solidFill><a:srgbClr val="1F4E78"/></a:solidFill><a:latin typeface="Aptos"/></a:rPr><a:t>Q3</a:t></a:r><a:endParaRPr lang="en-US" sz="3200"/></a:p></p:txBody></p:sp>)"
                  R"(<p:sp><p:nvSpPr><p:cNvPr id="5" name="Accent Bar"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr><a:xfrm><a:off x="800000" y="1450000"/><a:ext cx="1800000" cy="70000"/></a:xfrm><a:prstGeom prst="rect"><a:avLst/></a:prstGeom><a:solidFill><a:srgbClr val="1F4E78"/></a:solidFill><a:ln><a:noFill/></a:ln></p:spPr></p:sp>)"
                  R"(</p:spTree></p:cSld><p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></p:sld>)");
    // The first slide has id 256 and rId5, the starting numbers that reversedDeck counts from.
    EXPECT_EQ(p.at("ppt/presentation.xml"),
              kDeckDecl +
                  R"(<p:presentation xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main">)"
                  R"(<p:sldMasterIdLst><p:sldMasterId id="2147483648" r:id="rId1"/></p:sldMasterIdLst><p:sldIdLst><p:sldId id="256" r:id="rId5"/></p:sldIdLst>)"
                  R"(<p:sldSz cx="12192000" cy="6858000" type="screen16x9"/><p:notesSz cx="6858000" cy="9144000"/><p:defaultTextStyle><a:defPPr><a:defRPr lang="en-US"/></a:defPPr></p:defaultTextStyle></p:presentation>)");
    EXPECT_EQ(p.at("ppt/presProps.xml"),
              kDeckDecl + R"(<p:presentationPr xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main"/>)");
    EXPECT_EQ(p.at("ppt/slides/_rels/slide1.xml.rels"),
              kDeckDecl + R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/slideLayout" Target="../slideLayouts/slideLayout1.xml"/></Relationships>)");
    // The content's own title "Q3" wins over the fallback "F" passed to create.
    EXPECT_EQ(p.at("docProps/core.xml"), OfficeXML::zuvaProperties("Q3", "Zorvy AI", env));
    EXPECT_EQ(p.at("docProps/app.xml"), OfficeXML::appProperties("Zorvy AI for Microsoft PowerPoint", 1));
    for (const auto& [name, data] : p) EXPECT_EQ(OfficeXML::wellFormednessError(data), std::nullopt) << name;
}

TEST(PresentationWriter, ContentShapesGiveTheseSlides) {
    using S = OfficePresentationEngine::Slide;
    // deckTitle is kept apart from the slide's title because the two can differ: for the plain
    // string "Plan" with fallback "F" the deck is called F and its slide Plan.
    struct Case {
        Json content;
        std::string fallback;
        std::string deckTitle;
        S slide;
    };
    // Each content gives one slide. A slides entry that is not an object is passed over and the
    // slide is built from the top level. A plain string gives its first line as title and the rest
    // as bullets, blank lines kept, whereas body text drops them. Bullets win over body, items
    // stands in for bullets, and an unusable colour gives the default.
    const std::vector<Case> cases = {
        {{{"title", "T"}, {"bullets", {"a"}}}, "F", "T", {"T", "", {"a"}, {}}},
        {{{"title", "T"}, {"slides", {"x"}}, {"subtitle", "s"}}, "F", "T", {"T", "s", {}, {}}},
        {"Plan\nStep one\n\nStep two", "", "Plan", {"Plan", "", {"Step one", "", "Step two"}, {}}},
        {"Plan", "F", "F", {"Plan", "", {}, {}}},
        {{{"bullets", {"b"}}, {"body", "ignored"}}, "F", "F", {"F", "", {"b"}, {}}},
        {{{"body", "one\n\ntwo"}}, "F", "F", {"F", "", {}, {"one", "two"}}},
        {{{"items", {"i"}}, {"accent", " #a1b2c3 "}, {"background", "red"}}, "F", "F",
         {"F", "", {"i"}, {}, "F7F9FC", "A1B2C3"}},
    };
    for (const Case& c : cases) {
        const auto deck = OfficePresentationEngine::presentation(&c.content, c.fallback);
        EXPECT_EQ(deck.title, c.deckTitle) << c.content.dump();
        // The loop body reads slides[0], so a wrong count has to stop the test here.
        ASSERT_EQ(deck.slides.size(), 1u);
        const S& s = deck.slides[0];
        // Cases that name no colours compare against the defaults of Slide itself.
        EXPECT_EQ(std::tie(s.title, s.subtitle, s.bullets, s.body, s.background, s.accent),
                  std::tie(c.slide.title, c.slide.subtitle, c.slide.bullets, c.slide.body, c.slide.background, c.slide.accent))
            << c.content.dump();
    }
    // A subtitle pushes the body down: it starts at 2300000 instead of 1850000, and its height
    // shrinks from 4050000 to 3500000.
    const std::string withSubtitle = OfficePresentationEngine::slideXML({"T", "S&<", {"b"}, {}});
    EXPECT_NE(withSubtitle.find(R"(<a:off x="900000" y="2300000"/><a:ext cx="10300000" cy="3500000"/>)"), std::string::npos);
    EXPECT_NE(withSubtitle.find("<a:t>S&amp;&lt;</a:t>"), std::string::npos);
    EXPECT_NE(OfficePresentationEngine::slideXML({"T", "", {}, {"b"}}).find(R"(<a:off x="900000" y="1850000"/><a:ext cx="10300000" cy="4050000"/>)"),
              std::string::npos);
}

TEST(PresentationReader, FollowsTheSlideListAndFallsBackToNumericOrder) {
    Package p = reversedDeck({"A", "B", "C"});
    // Slide numbers in the text are positions in the list, so part slide3.xml is read as Slide 1.
    EXPECT_EQ(OfficePresentationEngine::read(p, "/d.pptx"),
              "Slide 1\nC\nC point\n\nSlide 2\nB\nB point\n\nSlide 3\nA\nA point");
    // A slide id that points nowhere: the physical order, slide10 after slide2.
    Package broken = deckOf({{"slides", Json::array({{{"title", "one"}}, {{"title", "two"}}})}});
    // This part is added without an entry in the slide list or a relationship, so it can be found
    // by its part name alone.
    broken["ppt/slides/slide10.xml"] = OfficePresentationEngine::slideXML({"ten", "", {}, {}});
    // rId5 belongs to the first slide and nothing defines rId99. Its first occurrence is the one
    // in the slide list, since the master before it uses rId1.
    broken.at("ppt/presentation.xml").replace(broken.at("ppt/presentation.xml").find("rId5"), 4, "rId99");
    // Sorting the names as text would put slide10 before slide2.
    EXPECT_EQ(OfficePresentationEngine::physicalSlideKeys(broken),
              (std::vector<std::string>{"ppt/slides/slide1.xml", "ppt/slides/slide2.xml", "ppt/slides/slide10.xml"}));
    // One dead id discards the whole list: the second slide's id still resolves, yet the unlisted
    // slide10 appears in the result.
    EXPECT_EQ(OfficePresentationEngine::slideKeys(broken), OfficePresentationEngine::physicalSlideKeys(broken));
    // The target is taken relative to the folder of the part, here ppt, and ".." leaves it, so the
    // result has no ppt/ in front.
    EXPECT_EQ(OfficePresentationEngine::resolvedPackagePath("../slides/slide2.xml", "ppt/presentation.xml"),
              std::optional<std::string>("slides/slide2.xml"));
    // A leading slash starts at the package root, and percent escapes are decoded: %33 is the
    // digit 3.
    EXPECT_EQ(OfficePresentationEngine::resolvedPackagePath("/ppt/slides/slide%33.xml", "ppt/presentation.xml"),
              std::optional<std::string>("ppt/slides/slide3.xml"));
    // Two steps up from ppt would leave the package, so there is no path.
    EXPECT_EQ(OfficePresentationEngine::resolvedPackagePath("../../x", "ppt/presentation.xml"), std::nullopt);
    try {
        // MiniZip::read lets these bytes through where readValidated would refuse them, so the
        // refusal comes from the engine and names the path it was given.
        OfficePresentationEngine::read(MiniZip::read("not a zip"), "/n.pptx");
        // Reached when read does not throw; without it a missing refusal would pass unnoticed.
        FAIL();
    } catch (const OfficeTools::OfficeError& e) {
        EXPECT_STREQ(e.what(), "Could not read Office document: /n.pptx");
    }
}

TEST(PresentationEdits, SlideListCommandsOnAReorderedDeck) {
    testing::TempDir dir;
    struct Case {
        std::string command;
        Json args;
        std::string text;  // the read text afterwards, slide titles only
    };
    // Joins the first text run of each slide in list order; the writer puts the title shape first,
    // so that run is the title. It is cut from the raw XML, which is why a changed title is
    // expected in escaped form.
    const auto titles = [](const Package& p) {
        std::string out;
        for (const std::string& key : OfficePresentationEngine::slideKeys(p)) {
            const std::string& xml = p.at(key);
            // 5 is the length of `<a:t>`.
            const auto at = xml.find("<a:t>") + 5;
            out += xml.substr(at, xml.find("</a:t>") - at) + ",";
        }
        return out;
    };
    // The list order is C, B, A (parts slide3, slide2, slide1).
    const std::vector<Case> cases = {
        {"move_slide", {{"from", 3}, {"to", 1}}, "A,C,B,"},
        {"move_slide", {{"slide", 1}, {"to", 3}}, "B,A,C,"},
        {"move_slide", {{"to", 2}}, "B,C,A,"},
        {"move_slide", {{"from", 2}, {"to", "2"}}, "C,B,A,"},
        {"delete_slide", Json::object(), "C,B,"},
        {"delete_slide", {{"slide", 1}}, "B,A,"},
        {"duplicate_slide", {{"slide", 2}}, "C,B,A,B,"},
        {"add_slide", Json::object(), "C,B,A,Untitled,"},
        {"add_slide", {{"title", "N"}, {"position", 1}}, "N,C,B,A,"},
        {"add_slide", {{"title", "N"}, {"position", 3}}, "C,B,N,A,"},
        {"add_slide", {{"title", "N"}, {"position", 4}}, "C,B,A,N,"},
        {"set_title", {{"slide", 2}, {"title", "New & <b>"}}, "C,New &amp; &lt;b&gt;,A,"},
    };
    // Positions count from 1, and "to" is where the slide stands afterwards. For {"to", 2} the
    // source defaults to slide 1, so C,B,A becomes B,C,A. Without a number delete_slide takes the
    // last slide and add_slide appends; position 4 in a deck of three also appends. A duplicate
    // goes to the end, not next to its source.
    for (const Case& c : cases) {
        // The deck is written anew for each case, because the edit changes the file in place.
        const auto path = writeDeck(dir, reversedDeck({"A", "B", "C"}));
        ASSERT_EQ(deckEditError(path, c.command, c.args), "(no error)") << c.command << c.args.dump();
        const Package after = readDeck(path);
        EXPECT_EQ(titles(after), c.text) << c.command << c.args.dump();
        for (const auto& [name, data] : after) EXPECT_EQ(OfficeXML::wellFormednessError(data), std::nullopt) << name;
    }
}

TEST(PresentationEdits, AddSlideNumbersPastTheLargestPartAndId) {
    testing::TempDir dir;
    Package p = deckOf({{"slides", Json::array({{{"title", "a"}}, {{"title", "b"}}})}});
    // Leaves a gap in the part numbers, 1, 2 and 7, so that the next free number and the one past
    // the largest differ.
    p["ppt/slides/slide7.xml"] = p.at("ppt/slides/slide2.xml");
    // With no layout part there is nothing for a new slide to refer to, so it must be added
    // without a relationships part of its own.
    p.erase("ppt/slideLayouts/slideLayout1.xml");
    std::string& pres = p.at("ppt/presentation.xml");
    // Lists the extra slide with an id far above the writer's 256 and 257, and with a relationship
    // id that must be defined below for the list to resolve.
    pres.replace(pres.find("</p:sldIdLst>"), 0, R"(<p:sldId id="300" r:id="rId9"/>)");
    std::string& rels = p.at("ppt/_rels/presentation.xml.rels");
    rels.replace(rels.find("</Relationships>"), 0,
                 "<Relationship Id=\"rId9\" Type=\"" + kSlideRelType + "\" Target=\"slides/slide7.xml\"/>");
    const auto path = writeDeck(dir, p);
    OfficePresentationEngine::edit(path, "add_slide", {{"title", "new"}});
    const Package after = readDeck(path);
    // Part, slide id and relationship id each go one past their largest: slide8 and not slide3,
    // 301 and not 258, rId10 after rId9.
    EXPECT_TRUE(after.contains("ppt/slides/slide8.xml"));
    EXPECT_FALSE(after.contains("ppt/slides/_rels/slide8.xml.rels"));
    // The closing tag in the expected text proves that the new entry is the last in the list.
    EXPECT_NE(after.at("ppt/presentation.xml").find(R"(<p:sldId id="301" r:id="rId10"/></p:sldIdLst>)"), std::string::npos);
    EXPECT_NE(after.at("ppt/_rels/presentation.xml.rels").find("<Relationship Id=\"rId10\" Type=\"" + kSlideRelType + "\" Target=\"slides/slide8.xml\"/>"),
              std::string::npos);
    // The new part also needs its content type declared, or the package would not say that it is a
    // slide.
    EXPECT_NE(after.at("[Content_Types].xml").find(R"(<Override PartName="/ppt/slides/slide8.xml" ContentType="application/vnd.openxmlformats-officedocument.presentationml.slide+xml"/>)"),
              std::string::npos);
    // add_slide leaves the application properties exactly as they were.
    EXPECT_EQ(after.at("docProps/app.xml"), p.at("docProps/app.xml"));
    EXPECT_EQ(OfficePresentationEngine::slideKeys(after).back(), "ppt/slides/slide8.xml");
}

// A deck saved in the Strict form of Office Open XML: every transitional namespace and
// relationship type in every part replaced by its Strict name.
Package strictDeckOf(const Json& content) {
    // Relationship types begin with the officeDocument relationships address, so replacing that
    // prefix converts each of them, slide and slideLayout included.
    const std::pair<std::string, std::string> names[] = {
        {"http://schemas.openxmlformats.org/presentationml/2006/main", "http://purl.oclc.org/ooxml/presentationml/main"},
        {"http://schemas.openxmlformats.org/drawingml/2006/main", "http://purl.oclc.org/ooxml/drawingml/main"},
        {"http://schemas.openxmlformats.org/officeDocument/2006/relationships", "http://purl.oclc.org/ooxml/officeDocument/relationships"},
        {"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties", "http://purl.oclc.org/ooxml/officeDocument/extendedProperties"},
        {"http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes", "http://purl.oclc.org/ooxml/officeDocument/docPropsVTypes"},
    };
    Package p = deckOf(content);
    // The deck is changed as plain text, part by part, which reaches namespaces and relationship
    // types alike.
    for (auto& [name, data] : p)
        for (const auto& [transitional, strict] : names) data = text::replaceAll(data, transitional, strict);
    return p;
}

// A new slide in a Strict deck is written in the deck's form: no part of the deck gains a
// transitional namespace or relationship type.
TEST(PresentationEdits, AddSlideKeepsAStrictDeckStrict) {
    testing::TempDir dir;
    const Package p = strictDeckOf({{"slides", Json::array({{{"title", "a"}, {"bullets", {"one"}}}, {{"title", "b"}}})}});
    // Checks the starting point: if the deck still held transitional names, finding them after the
    // edit would prove nothing about add_slide.
    for (const auto& [name, data] : p) ASSERT_EQ(data.find("schemas.openxmlformats.org/presentationml"), std::string::npos) << name;
    const auto path = writeDeck(dir, p);
    OfficePresentationEngine::edit(path, "add_slide", {{"title", "new"}, {"bullets", {"point"}}, {"position", 2}});
    const Package after = readDeck(path);
    ASSERT_EQ(OfficePresentationEngine::slideKeys(after).size(), 3u);
    for (const auto& [name, data] : after) {
        // These stop at the year so that they catch both namespaces and relationship types. The
        // package relationships namespace is not among them, as strictDeckOf leaves it alone.
        for (const char* transitional : {"schemas.openxmlformats.org/presentationml/2006", "schemas.openxmlformats.org/drawingml/2006",
                                         "schemas.openxmlformats.org/officeDocument/2006"})
            EXPECT_EQ(data.find(transitional), std::string::npos) << name << ": " << transitional;
    }
    // The part is slide3.xml although the slide stands second: part numbers follow creation, the
    // list gives the position.
    const std::string& rels = after.at("ppt/_rels/presentation.xml.rels");
    EXPECT_NE(rels.find(R"(Type="http://purl.oclc.org/ooxml/officeDocument/relationships/slide" Target="slides/slide3.xml")"),
              std::string::npos)
        << rels;
    EXPECT_NE(after.at("ppt/slides/slide3.xml").find(R"(xmlns:p="http://purl.oclc.org/ooxml/presentationml/main")"), std::string::npos);
    // The new slide's link to its layout has to use the Strict type as well.
    EXPECT_NE(after.at("ppt/slides/_rels/slide3.xml.rels").find("http://purl.oclc.org/ooxml/officeDocument/relationships/slideLayout"),
              std::string::npos);
    const std::string text = OfficePresentationEngine::read(after, path.string());
    EXPECT_NE(text.find("Slide 2\nnew\npoint"), std::string::npos) << text;
}

TEST(PresentationEdits, RefusalsLeaveTheFileAsItWas) {
    testing::TempDir dir;
    // The list order is B, A, so slide 1 is part slide2.xml. Giving that part a notes relationship
    // is what makes duplicating slide 1 a refusal.
    Package withNotes = reversedDeck({"A", "B"});
    withNotes.at("ppt/slides/_rels/slide2.xml.rels")
        .insert(withNotes.at("ppt/slides/_rels/slide2.xml.rels").find("</Relationships>"),
                R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/notesSlide" Target="../notesSlides/notesSlide1.xml"/>)");
    const auto deck = writeDeck(dir, withNotes);
    // This deck has no bullets and so no body shape; it serves the refusals for the last slide and
    // for a missing body.
    const auto single = writeDeck(dir, deckOf({{"title", "only"}}), "one.pptx");
    Package commented = reversedDeck({"A", "B"});
    std::string& pres = commented.at("ppt/presentation.xml");
    // The search first meets `<p:sldIdLst>` itself, and the next `"/>` after it closes the first
    // slide id. Adding its 3 bytes puts the comment between the two ids.
    pres.insert(pres.find("\"/>", pres.find("<p:sldId")) + 3, "<!-- x -->");
    const auto markup = writeDeck(dir, commented, "markup.pptx");
    const auto notZip = dir.path() / "bad.pptx";
    testing::writeFile(notZip, "not a zip");
    struct Case {
        std::filesystem::path file;
        std::string command;
        Json args;
        std::string message;
    };
    // Used for zero, negative, too large, fractional and non-numeric slide numbers alike: 2.5 is
    // not cut to 2, and "third" does not fall back to a default. For add_slide the limit is one
    // past the end, so position 4 is refused in a deck of two.
    const std::string index = "Slide index is out of range.";
    // move_slide has its own wording, for its source as well as its destination.
    const std::string move = "Slide move index is out of range.";
    const std::vector<Case> cases = {
        {deck, "set_title", {{"slide", 0}, {"title", "x"}}, index},
        {deck, "set_title", {{"slide", -1}, {"title", "x"}}, index},
        {deck, "set_title", {{"slide", "third"}, {"title", "x"}}, index},
        {deck, "delete_slide", {{"index", 3}}, index},
        {deck, "duplicate_slide", {{"slide", 2.5}}, index},
        {deck, "set_body", {{"slide", 9}}, index},
        {deck, "replace_text", {{"old_text", "A"}, {"slide", 0}}, index},
        {deck, "add_slide", {{"position", 4}}, index},
        {deck, "move_slide", {{"from", 0}, {"to", 1}}, move},
        {deck, "move_slide", {{"from", 1}, {"to", "last"}}, move},
        {deck, "move_slide", {{"slide", 3}}, move},
        {deck, "duplicate_slide", {{"slide", 1}},
         "duplicate_slide was rejected for visual preservation because the slide has notes or comments that cannot yet be cloned safely."},
        {single, "delete_slide", Json::object(), "A presentation must keep at least one slide."},
        {markup, "move_slide", {{"from", 1}, {"to", 2}}, "Slide order contains unsupported non-slide markup."},
        {deck, "replace_text", {{"old_text", "amp"}}, "The exact PowerPoint text was not found; it may be split across formatted runs."},
        {deck, "replace_text", {{"old_text", "B point"}, {"slide", 2}}, "The exact PowerPoint text was not found; it may be split across formatted runs."},
        {deck, "replace_text", {{"new_text", "x"}}, "replace_text requires old_text."},
        {deck, "set_body", {{"slide", 1}, {"bullets", {"a", "b"}}},
         "set_body was rejected for visual preservation: the requested text count would change the slide's paragraph/run structure. Use replace_text or add_slide instead."},
        {deck, "set_body", {{"slide", 1}, {"bullets", {"a"}}, {"subtitle", "s"}}, "The slide has no safely identifiable subtitle shape."},
        {single, "set_body", {{"bullets", {"a"}}},
         "set_body was rejected for visual preservation because exactly one editable body shape could not be identified."},
        {deck, "rename", Json::object(),
         "Unsupported PowerPoint command: rename. Use add_slide, duplicate_slide, delete_slide, move_slide, set_title, set_body, or replace_text."},
        {notZip, "add_slide", Json::object(), "Could not read Office document: presentation package"},
        {notZip, "set_title", {{"title", "x"}}, index},
    };
    // The files are shared by several cases, which works because a refused edit must not write.
    // The bytes are therefore taken before each command and compared after it. "B point" is
    // refused for slide 2 because it stands on slide 1, which shows that the search keeps to the
    // slide asked for.
    for (const Case& c : cases) {
        const std::string bytes = testing::readFile(c.file);
        EXPECT_EQ(deckEditError(c.file, c.command, c.args), c.message) << c.command << " " << c.args.dump();
        EXPECT_EQ(testing::readFile(c.file), bytes) << c.command;
    }
}

TEST(PresentationEdits, TextCommandsKeepToTheirShapesAndSlides) {
    testing::TempDir dir;
    // Both slides have the same text, so a replacement that strayed beyond its slide would show on
    // the other one.
    Package p = reversedDeck({"A&B", "A&B"});
    // Slide 1 of the list (part slide2) gets a text box before its title and a subtitle.
    std::string& first = p.at("ppt/slides/slide2.xml");
    // A text box without a placeholder type, placed ahead of the title: a command that took the
    // first shape for the title would overwrite "note".
    const std::string box = R"(<p:sp><p:nvSpPr><p:cNvPr id="9" name="Note"/><p:cNvSpPr txBox="1"/><p:nvPr/></p:nvSpPr><p:txBody><a:p><a:r><a:t>note</a:t></a:r></a:p></p:txBody></p:sp>)";
    first.insert(first.find("<p:sp>"), box);
    // The writer's body shape has id 4; the subtitle goes directly before it, marked by its
    // placeholder type and not by its name.
    first.insert(first.find("<p:sp><p:nvSpPr><p:cNvPr id=\"4\""),
                 R"(<p:sp><p:nvSpPr><p:cNvPr id="3" name="Sub"/><p:cNvSpPr/><p:nvPr><p:ph type="subTitle"/></p:nvPr></p:nvSpPr><p:txBody><a:p><a:r><a:t>old sub</a:t></a:r></a:p></p:txBody></p:sp>)");
    const auto path = writeDeck(dir, p);
    // This title is blanked again by the next command, so a later reading shows an empty line in
    // its place.
    OfficePresentationEngine::edit(path, "set_title", {{"slide", 1}, {"title", "Title 1"}});
    // An empty title is a value to write, not an omission: it clears the title, while subtitle and
    // bullets go to their own shapes.
    OfficePresentationEngine::edit(path, "set_body", {{"slide", 1}, {"bullets", {"x & y"}}, {"title", ""}, {"subtitle", "new sub"}});
    // The ampersand is stored as `&amp;`, so the search works on decoded text. On slide 2 it
    // changes title and bullet, "A&B" to "AandB", and slide 1 keeps its "x & y".
    OfficePresentationEngine::edit(path, "replace_text", {{"old_text", "&"}, {"new_text", "and"}, {"slide", 2}});
    const Package after = readDeck(path);
    EXPECT_EQ(OfficePresentationEngine::read(after, "/d"), "Slide 1\nnote\n\nnew sub\nx & y\n\nSlide 2\nAandB\nAandB point");
    // With no slide given, the search still reaches the text box on slide 1, which the commands
    // above left alone.
    OfficePresentationEngine::edit(path, "replace_text", {{"old_text", "note"}, {"new_text", "N"}});
    // Ten characters cover "Slide 1", a line feed, "N" and another line feed, so the final one
    // proves that nothing of "note" is left.
    EXPECT_EQ(OfficePresentationEngine::read(readDeck(path), "/d").substr(0, 10), "Slide 1\nN\n");
}

}  // namespace
}  // namespace zorvy::office
