// The presentation writer (content to slides, the fixed parts of a new deck), the slide
// order of an existing deck and the reader.
#include "office/OfficePresentationEngine.h"

#include "common/Text.h"
#include "office/OfficeError.h"
#include "office/OfficeWordEngine.h"
#include "office/OfficeXML.h"

#include <algorithm>
#include <map>

namespace zorvy::office::OfficePresentationEngine {

namespace {

// Builds a complete deck from JSON or plain text and reads an existing one back as text. For a new
// deck, `presentation` normalises the content into slides, `slideXML` renders each as fixed text
// boxes, and `makePresentation` adds the master, layout, theme and relationships before zipping.
// The ids and part names there must agree across content types, relationships and the order list.
// For an existing deck, `slideKeys` resolves the slide order through the relationships and falls
// back to file numbers; the tag scanners and path resolution it uses also serve the edit commands.
constexpr std::string_view kDeckDeclaration = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)";
constexpr std::string_view kDeckNamespaces =
    R"( xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main")";
constexpr std::string_view kDeckRelType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
constexpr std::string_view kDeckRelsOpen =
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)";
constexpr std::string_view kDeckTreeHeader =
    R"(<p:nvGrpSpPr><p:cNvPr id="1" name=""/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="0" cy="0"/><a:chOff x="0" y="0"/><a:chExt cx="0" cy="0"/></a:xfrm></p:grpSpPr>)";

// `attributes` is appended directly after the namespaces, so unless empty it has to begin with a
// space. Empty `children` produce a self-closing root.
std::string deckPart(std::string_view root, std::string_view attributes, std::string_view children) {
    std::string xml(kDeckDeclaration);
    xml += "<";
    xml += root;
    xml += kDeckNamespaces;
    xml += attributes;
    if (children.empty()) return xml + "/>";
    xml += ">";
    xml += children;
    xml += "</";
    xml += root;
    xml += ">";
    return xml;
}

// `type` is just the last segment, such as "slide", and is appended to the common prefix. The
// arguments are inserted without escaping, so they must already be valid attribute text.
std::string deckRelationship(std::string_view id, std::string_view type, std::string_view target) {
    return "<Relationship Id=\"" + std::string(id) + "\" Type=\"" + std::string(kDeckRelType) + std::string(type) +
           "\" Target=\"" + std::string(target) + "\"/>";
}

std::string deckRelationships(const std::string& children) {
    return std::string(kDeckDeclaration) + std::string(kDeckRelsOpen) + children + "</Relationships>";
}

// `size` is in hundredths of a point, so 2200 is 22 pt. `color` goes in unescaped and has to be
// six hex digits; only `text` is escaped.
std::string deckParagraph(std::string_view text, bool bullet, int size, bool bold, std::string_view color) {
    std::string xml = "<a:p>";
    // Lengths are in EMU, 914400 to the inch: the bullet text is indented by half an inch and the
    // bullet hangs a quarter inch to its left. The other branch switches bullets off explicitly,
    // so none can be inherited from the master's styles.
    xml += bullet ? R"(<a:pPr marL="457200" indent="-228600"><a:buChar char="•"/></a:pPr>)" : "<a:pPr><a:buNone/></a:pPr>";
    xml += "<a:r><a:rPr lang=\"en-US\" sz=\"" + std::to_string(size) + "\"" + (bold ? " b=\"1\"" : "") + ">";
    xml += "<a:solidFill><a:srgbClr val=\"" + std::string(color) + "\"/></a:solidFill><a:latin typeface=\"Aptos\"/></a:rPr>";
    xml += "<a:t>" + OfficeXML::escape(text) + "</a:t></a:r>";
    xml += "<a:endParaRPr lang=\"en-US\" sz=\"" + std::to_string(size) + "\"/></a:p>";
    return xml;
}

// Position and size are in EMU. The shape is a text box without a placeholder, so its name is the
// one thing by which the edit commands can later recognise it. `paragraphs` is finished XML and is
// not escaped again.
std::string deckTextShape(int id, std::string_view name, long x, long y, long cx, long cy, const std::string& paragraphs) {
    std::string xml = "<p:sp><p:nvSpPr><p:cNvPr id=\"" + std::to_string(id) + "\" name=\"" + OfficeXML::escape(name) +
                      "\"/><p:cNvSpPr txBox=\"1\"/><p:nvPr/></p:nvSpPr>";
    xml += "<p:spPr><a:xfrm><a:off x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) + "\"/><a:ext cx=\"" +
           std::to_string(cx) + "\" cy=\"" + std::to_string(cy) + "\"/></a:xfrm>";
    xml += R"(<a:prstGeom prst="rect"><a:avLst/></a:prstGeom><a:noFill/><a:ln><a:noFill/></a:ln></p:spPr>)";
    xml += R"(<p:txBody><a:bodyPr wrap="square" anchor="t"/><a:lstStyle/>)" + paragraphs + "</p:txBody></p:sp>";
    return xml;
}

std::vector<std::string> nonEmptyLines(std::string_view text) {
    std::vector<std::string> result;
    // The temporary list lives until the loop ends, so its strings can be moved out. Lines holding
    // only spaces are not empty and are kept.
    for (std::string& line : OfficeWordEngine::splitLines(text))
        if (!line.empty()) result.push_back(std::move(line));
    return result;
}

// An empty array passes too, since `all_of` is true for no elements; `presentation` then supplies
// a slide itself. One element that is not an object makes the whole array fail.
bool deckObjectArray(const Json* value) {
    if (!value || !value->is_array()) return false;
    return std::all_of(value->begin(), value->end(), [](const Json& e) { return e.is_object(); });
}

// The default for the xml extension is the generic type, so each part with a PowerPoint meaning
// needs its own Override. Slides are numbered from 1 without gaps, exactly as `makePresentation`
// names them; a change to one needs the same change in the other.
std::string deckContentTypes(std::size_t slides) {
    std::string xml(kDeckDeclaration);
    xml += R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)";
    xml += R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)";
    xml += R"(<Default Extension="xml" ContentType="application/xml"/>)";
    xml += R"(<Default Extension="png" ContentType="image/png"/>)";
    xml += R"(<Default Extension="jpeg" ContentType="image/jpeg"/>)";
    xml += R"(<Default Extension="jpg" ContentType="image/jpeg"/>)";
    const std::string ml = "application/vnd.openxmlformats-officedocument.presentationml.";
    const auto over = [&xml](std::string_view part, const std::string& type) {
        xml += "<Override PartName=\"" + std::string(part) + "\" ContentType=\"" + type + "\"/>";
    };
    over("/ppt/presentation.xml", ml + "presentation.main+xml");
    over("/ppt/slideMasters/slideMaster1.xml", ml + "slideMaster+xml");
    over("/ppt/slideLayouts/slideLayout1.xml", ml + "slideLayout+xml");
    over("/ppt/theme/theme1.xml", "application/vnd.openxmlformats-officedocument.theme+xml");
    over("/ppt/presProps.xml", ml + "presProps+xml");
    over("/ppt/viewProps.xml", ml + "viewProps+xml");
    over("/ppt/tableStyles.xml", ml + "tableStyles+xml");
    for (std::size_t n = 1; n <= slides; ++n) over("/ppt/slides/slide" + std::to_string(n) + ".xml", ml + "slide+xml");
    over("/docProps/core.xml", std::string(OfficeXML::kCorePropertiesContentType));
    over("/docProps/app.xml", std::string(OfficeXML::kAppPropertiesContentType));
    xml += "</Types>";
    return xml;
}

std::string deckTheme() {
    std::string xml(kDeckDeclaration);
    xml += R"(<a:theme xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" name="Zorvy Professional">)";
    xml += "\n  ";
    xml += R"(<a:themeElements><a:clrScheme name="Zorvy"><a:dk1><a:sysClr val="windowText" lastClr="000000"/></a:dk1><a:lt1><a:sysClr val="window" lastClr="FFFFFF"/></a:lt1><a:dk2><a:srgbClr val="243447"/></a:dk2><a:lt2><a:srgbClr val="F7F9FC"/></a:lt2><a:accent1><a:srgbClr val="1F4E78"/></a:accent1><a:accent2><a:srgbClr val="2F75B5"/></a:accent2><a:accent3><a:srgbClr val="70AD47"/></a:accent3><a:accent4><a:srgbClr val="FFC000"/></a:accent4><a:accent5><a:srgbClr val="ED7D31"/></a:accent5><a:accent6><a:srgbClr val="A5A5A5"/></a:accent6><a:hlink><a:srgbClr val="0563C1"/></a:hlink><a:folHlink><a:srgbClr val="954F72"/></a:folHlink></a:clrScheme>)";
    xml += "\n  ";
    xml += R"(<a:fontScheme name="Zorvy"><a:majorFont><a:latin typeface="Aptos Display"/><a:ea typeface=""/><a:cs typeface=""/></a:majorFont><a:minorFont><a:latin typeface="Aptos"/><a:ea typeface=""/><a:cs typeface=""/></a:minorFont></a:fontScheme>)";
    xml += "\n  ";
    // `phClr` stands for the colour of the shape that uses the style. The format requires at least
    // three entries in each of the fill, line, effect and background lists, which is why some
    // entries are repeated.
    xml += R"(<a:fmtScheme name="Zorvy"><a:fillStyleLst><a:solidFill><a:schemeClr val="phClr"/></a:solidFill><a:gradFill rotWithShape="1"><a:gsLst><a:gs pos="0"><a:schemeClr val="phClr"/></a:gs><a:gs pos="100000"><a:schemeClr val="phClr"><a:tint val="50000"/><a:satMod val="300000"/></a:schemeClr></a:gs></a:gsLst><a:lin ang="16200000" scaled="1"/></a:gradFill><a:solidFill><a:schemeClr val="phClr"/></a:solidFill></a:fillStyleLst><a:lnStyleLst>)";
    // Line widths in EMU, 12700 to the point: 0.5, 1 and 1.5 pt.
    for (const char* w : {"6350", "12700", "19050"})
        xml += std::string("<a:ln w=\"") + w +
               R"(" cap="flat" cmpd="sng" algn="ctr"><a:solidFill><a:schemeClr val="phClr"/></a:solidFill><a:prstDash val="solid"/></a:ln>)";
    xml += R"(</a:lnStyleLst><a:effectStyleLst><a:effectStyle><a:effectLst/></a:effectStyle><a:effectStyle><a:effectLst/></a:effectStyle><a:effectStyle><a:effectLst/></a:effectStyle></a:effectStyleLst><a:bgFillStyleLst><a:solidFill><a:schemeClr val="phClr"/></a:solidFill><a:solidFill><a:schemeClr val="phClr"/></a:solidFill><a:solidFill><a:schemeClr val="phClr"/></a:solidFill></a:bgFillStyleLst></a:fmtScheme></a:themeElements>)";
    xml += "\n</a:theme>";
    return xml;
}

// Start tags named `tag` (followed by a non-word character) up to their first ">".
template <typename Visit>
void forEachDeckTag(std::string_view xml, std::string_view tag, Visit visit) {
    const std::string open = "<" + std::string(tag);
    // Continues one character after each hit, so a rejected or visited tag never stops the scan
    // from reaching the next one.
    for (std::size_t at = xml.find(open); at != std::string_view::npos; at = xml.find(open, at + 1)) {
        const std::size_t after = at + open.size();
        if (after < xml.size()) {
            const auto c = static_cast<unsigned char>(xml[after]);
            // Rejects longer names that begin with `tag`: a search for `p:sldId` passes over
            // `p:sldIdLst`, and one for `Relationship` passes over `Relationships`. Bytes from
            // 0x80 up belong to non-ASCII letters and count as part of a name.
            if (std::isalnum(c) || c == '_' || c >= 0x80) continue;
        }
        const std::size_t close = xml.find('>', after);
        // An unfinished tag at the end of the text is not reported, and nothing after it could be
        // complete either.
        if (close == std::string_view::npos) return;
        visit(xml.substr(at, close + 1 - at));
    }
}

}  // namespace

// Used for new slides and also by the `set_body` command, so a change of the key rules here
// affects both. Missing keys give empty fields, except that the title and both colours have
// defaults.
Slide slide(const Json& object, const std::string& defaultTitle) {
    const auto get = [&object](const char* key) { return OfficeXML::member(object, key); };
    Slide s;
    s.title = OfficeXML::string(get("title"));
    if (s.title.empty()) s.title = defaultTitle;
    s.subtitle = OfficeXML::string(get("subtitle"));
    s.bullets = OfficeXML::strings(get("bullets"));
    s.body = OfficeXML::strings(get("paragraphs"));
    // `body` and `items` are alternatives that count only without `bullets`. `body` also gives way
    // to `paragraphs`. So items ["a"] with a body of "x", an empty line and "y" gives the bullet a
    // and the paragraphs x and y, while adding a `bullets` entry would make both ignored.
    if (s.bullets.empty()) {
        if (s.body.empty() && get("body")) s.body = nonEmptyLines(OfficeXML::string(get("body")));
        if (get("items")) s.bullets = OfficeXML::strings(get("items"));
    }
    // Invalid colours fall back to a light background and a dark blue accent, so both fields are
    // six hex digits when `slideXML` inserts them unescaped.
    s.background = OfficeXML::color(get("background"), "F7F9FC");
    s.accent = OfficeXML::color(get("accent"), "1F4E78");
    return s;
}

// A title inside the content wins over `fallbackTitle`, and slides without a title take the
// deck's. Content that is not an object is treated as text.
Deck presentation(const Json* content, const std::string& fallbackTitle) {
    Deck deck;
    if (content && content->is_object()) {
        deck.title = OfficeXML::string(OfficeXML::member(*content, "title"));
        if (deck.title.empty()) deck.title = fallbackTitle;
        const Json* slides = OfficeXML::member(*content, "slides");
        if (deckObjectArray(slides)) {
            for (const Json& object : *slides) deck.slides.push_back(slide(object, deck.title));
        } else {
            // Without a usable `slides` array, the object itself is read as a single slide, so a
            // flat object with a title and bullets works too.
            deck.slides.push_back(slide(*content, deck.title));
        }
        // An empty `slides` array gets here with no slides; the deck still receives one, showing
        // its title.
        if (deck.slides.empty()) deck.slides.push_back(slide(Json::object(), deck.title));
        return deck;
    }
    // The first line becomes the slide's title and the rest its bullets: "Plan", "A", "B" gives
    // the title Plan with two bullets. The `front` calls rely on `splitLines` returning at least
    // one line even for empty text, which is what absent content turns into.
    std::vector<std::string> lines = OfficeWordEngine::splitLines(OfficeXML::string(content));
    // The fallback names the deck only; the slide keeps its first line as title in either case.
    deck.title = fallbackTitle.empty() ? lines.front() : fallbackTitle;
    Slide only;
    only.title = lines.front();
    only.bullets.assign(lines.begin() + 1, lines.end());
    deck.slides.push_back(std::move(only));
    return deck;
}

// Places the boxes on the 12192000 by 6858000 EMU page that `makePresentation` declares. Shape ids
// must be unique within the slide: 1 is the group header and 2 to 5 are the shapes, with 3 or 4
// left unused when its box is omitted.
std::string slideXML(const Slide& s) {
    std::string shapes = deckTextShape(2, "Title", 800000, 550000, 10600000, 950000,
                                       deckParagraph(s.title, false, 3200, true, s.accent));
    const bool hasSubtitle = !s.subtitle.empty();
    if (hasSubtitle)
        shapes += deckTextShape(3, "Subtitle", 850000, 1600000, 10400000, 650000,
                                deckParagraph(s.subtitle, false, 2200, false, "5B6573"));
    // Without bullets and body text the slide gets no "Content" shape, and `set_body` then refuses
    // it for lack of a body.
    if (!s.bullets.empty() || !s.body.empty()) {
        std::string paragraphs;
        // Bullets come before body paragraphs; `safelySetBody` fills the runs in this same order.
        for (const std::string& b : s.bullets) paragraphs += deckParagraph(b, true, 2200, false, "243447");
        for (const std::string& b : s.body) paragraphs += deckParagraph(b, false, 2100, false, "243447");
        // With a subtitle, whose box ends at 2250000, the content starts lower and is shorter:
        // 2300000 + 3500000 ends at 5800000. Without one it is 1850000 + 4050000, ending at
        // 5900000. Both stay within the page height.
        shapes += deckTextShape(4, "Content", 900000, hasSubtitle ? 2300000 : 1850000, 10300000,
                                hasSubtitle ? 3500000 : 4050000, paragraphs);
    }
    // The bar lies below the title box, which ends at 1500000, and just above the subtitle at
    // 1600000. It has no text body, so it adds no runs for the edit commands to count.
    shapes += R"(<p:sp><p:nvSpPr><p:cNvPr id="5" name="Accent Bar"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr><a:xfrm><a:off x="800000" y="1450000"/><a:ext cx="1800000" cy="70000"/></a:xfrm><a:prstGeom prst="rect"><a:avLst/></a:prstGeom><a:solidFill><a:srgbClr val=")" +
              s.accent + R"("/></a:solidFill><a:ln><a:noFill/></a:ln></p:spPr></p:sp>)";
    const std::string children = "<p:cSld><p:bg><p:bgPr><a:solidFill><a:srgbClr val=\"" + s.background +
                                 "\"/></a:solidFill><a:effectLst/></p:bgPr></p:bg><p:spTree>" +
                                 std::string(kDeckTreeHeader) + shapes +
                                 "</p:spTree></p:cSld><p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr>";
    return deckPart("p:sld", "", children);
}

const std::string& slideLayoutXML() {
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid. The layout is blank, as slides bring their own text boxes and inherit no
    // placeholders from it.
    static const std::string xml = deckPart(
        "p:sldLayout", R"( type="blank" preserve="1")",
        R"(<p:cSld name="Blank"><p:spTree>)" + std::string(kDeckTreeHeader) +
            "</p:spTree></p:cSld><p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr>");
    return xml;
}

const std::string& slideMasterXML() {
    // `rId1` in the layout list must match the relationship that `makePresentation` writes for the
    // master, where rId1 is the layout and rId2 the theme. The colour map ties the text and
    // background roles to the theme's dark and light entries.
    static const std::string xml = deckPart(
        "p:sldMaster", "",
        "<p:cSld><p:spTree>" + std::string(kDeckTreeHeader) + "</p:spTree></p:cSld>" +
            R"(<p:clrMap accent1="accent1" accent2="accent2" accent3="accent3" accent4="accent4" accent5="accent5" accent6="accent6" bg1="lt1" bg2="lt2" folHlink="folHlink" hlink="hlink" tx1="dk1" tx2="dk2"/>)"
            R"(<p:sldLayoutIdLst><p:sldLayoutId id="1" r:id="rId1"/></p:sldLayoutIdLst>)"
            R"(<p:txStyles><p:titleStyle><a:lvl1pPr algn="l"><a:defRPr sz="3200" b="1"/></a:lvl1pPr></p:titleStyle><p:bodyStyle><a:lvl1pPr marL="457200" indent="-228600"><a:defRPr sz="2200"/></a:lvl1pPr></p:bodyStyle><p:otherStyle><a:defPPr><a:defRPr lang="en-US"/></a:defPPr></p:otherStyle></p:txStyles>)");
    return xml;
}

std::string makePresentation(const std::vector<Slide>& given, const std::string& title, const std::string& author,
                             const Environment& env) {
    std::vector<Slide> slides = given;
    // A presentation without slides is avoided here as well, since this function can be called
    // without going through `presentation`.
    if (slides.empty()) slides.push_back(slide(Json::object(), title));
    Package parts;
    // Must be given the same slide count as the loop below uses, or parts and Overrides no longer
    // match.
    parts["[Content_Types].xml"] = deckContentTypes(slides.size());
    parts[std::string(OfficeXML::kRootRelationshipsPart)] = OfficeXML::rootRelationships("ppt/presentation.xml");
    parts[std::string(OfficeXML::kAppPropertiesPart)] =
        OfficeXML::appProperties("Zorvy AI for Microsoft PowerPoint", static_cast<int>(slides.size()));
    parts[std::string(OfficeXML::kCorePropertiesPart)] = OfficeXML::zuvaProperties(title, author, env);

    // These four ids are fixed, and the slides follow from rId5. The presentation part refers to
    // rId1 as its master, so the order matters there.
    std::string rels = deckRelationship("rId1", "slideMaster", "slideMasters/slideMaster1.xml") +
                       deckRelationship("rId2", "presProps", "presProps.xml") +
                       deckRelationship("rId3", "viewProps", "viewProps.xml") +
                       deckRelationship("rId4", "tableStyles", "tableStyles.xml");
    std::string ids;
    // One text serves all slides, because each of them uses the same single layout.
    const std::string slideRels =
        deckRelationships(deckRelationship("rId1", "slideLayout", "../slideLayouts/slideLayout1.xml"));
    for (std::size_t n = 0; n < slides.size(); ++n) {
        const std::string number = std::to_string(n + 1);
        rels += deckRelationship("rId" + std::to_string(n + 5), "slide", "slides/slide" + number + ".xml");
        // The third slide, n = 2, becomes slide3.xml with relationship rId7 and slide id 258.
        // Slide ids begin at 256, the lowest the format allows, and the edit commands continue
        // both series from the highest value found.
        ids += "<p:sldId id=\"" + std::to_string(256 + n) + "\" r:id=\"rId" + std::to_string(n + 5) + "\"/>";
        parts["ppt/slides/slide" + number + ".xml"] = slideXML(slides[n]);
        parts["ppt/slides/_rels/slide" + number + ".xml.rels"] = slideRels;
    }
    parts["ppt/_rels/presentation.xml.rels"] = deckRelationships(rels);
    // The master id 2147483648 is 2^31, where the format's range for master ids begins; slide ids
    // stay below it.
    parts["ppt/presentation.xml"] = deckPart(
        "p:presentation", "",
        R"(<p:sldMasterIdLst><p:sldMasterId id="2147483648" r:id="rId1"/></p:sldMasterIdLst><p:sldIdLst>)" + ids +
            R"(</p:sldIdLst><p:sldSz cx="12192000" cy="6858000" type="screen16x9"/><p:notesSz cx="6858000" cy="9144000"/><p:defaultTextStyle><a:defPPr><a:defRPr lang="en-US"/></a:defPPr></p:defaultTextStyle>)");
    parts["ppt/presProps.xml"] = deckPart("p:presentationPr", "", "");
    // Layout and master refer to each other: the layout names its master here, and the master
    // lists the layout in its own relationships below. Both directions are needed for PowerPoint
    // to accept the pair.
    parts["ppt/slideLayouts/_rels/slideLayout1.xml.rels"] =
        deckRelationships(deckRelationship("rId1", "slideMaster", "../slideMasters/slideMaster1.xml"));
    parts["ppt/slideLayouts/slideLayout1.xml"] = slideLayoutXML();
    parts["ppt/slideMasters/_rels/slideMaster1.xml.rels"] =
        deckRelationships(deckRelationship("rId1", "slideLayout", "../slideLayouts/slideLayout1.xml") +
                          deckRelationship("rId2", "theme", "../theme/theme1.xml"));
    parts["ppt/slideMasters/slideMaster1.xml"] = slideMasterXML();
    parts["ppt/tableStyles.xml"] = std::string(kDeckDeclaration) +
                                   R"(<a:tblStyleLst xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" def="{5C22544A-7EE6-4342-B048-85BDC9FD1C3A}"/>)";
    parts["ppt/theme/theme1.xml"] = deckTheme();
    const std::string view = R"(<p:cViewPr varScale="1"><p:scale><a:sx n="1" d="1"/><a:sy n="1" d="1"/></p:scale><p:origin x="0" y="0"/></p:cViewPr>)";
    const std::string plainView = R"(<p:cViewPr><p:scale><a:sx n="1" d="1"/><a:sy n="1" d="1"/></p:scale><p:origin x="0" y="0"/></p:cViewPr>)";
    parts["ppt/viewProps.xml"] = deckPart(
        "p:viewPr", R"( lastView="sldView")",
        R"(<p:normalViewPr/><p:slideViewPr><p:cSldViewPr snapToGrid="1" snapToObjects="1">)" + view +
            R"(<p:guideLst/></p:cSldViewPr></p:slideViewPr><p:notesTextViewPr>)" + plainView +
            R"(</p:notesTextViewPr><p:gridSpacing cx="72008" cy="72008"/>)");
    return MiniZip::archive(OfficeXML::entries(parts));
}

// Passes on `deck.title` and not `title`, so a title found in the content also reaches the
// document properties.
std::string create(const Json* content, const std::string& title, const std::string& author, const Environment& env) {
    const Deck deck = presentation(content, title);
    return makePresentation(deck.slides, deck.title, author, env);
}

// Includes self-closing tags. The strings are exact copies of the text, so `deleteSlide` can
// remove a tag by searching for it.
std::vector<std::string> openingTags(std::string_view xml, std::string_view tag) {
    std::vector<std::string> result;
    forEachDeckTag(xml, tag, [&result](std::string_view t) { result.emplace_back(t); });
    return result;
}

std::vector<std::string> selfClosingTags(std::string_view xml, std::string_view tag) {
    std::vector<std::string> result;
    forEachDeckTag(xml, tag, [&result](std::string_view t) {
        // The scanner ends a tag at its first ">", so the last two characters show whether it
        // closes itself.
        if (t.ends_with("/>")) result.emplace_back(t);
    });
    return result;
}

// Turns a relationship target into a package key, without a leading slash. From
// "ppt/presentation.xml", the target "slides/slide1.xml" gives "ppt/slides/slide1.xml", as does
// "/ppt/slides/slide1.xml", and "../media/a.png" gives "media/a.png".
std::optional<std::string> resolvedPackagePath(std::string_view target, std::string_view relativeTo) {
    std::string decoded;
    bool ok = true;
    for (std::size_t i = 0; i < target.size(); ++i) {
        if (target[i] != '%') {
            decoded.push_back(target[i]);
            continue;
        }
        // A percent sign needs two hex digits behind it. The digit tests also ensure that `stoi`
        // below always finds a number.
        if (i + 2 >= target.size() || !std::isxdigit(static_cast<unsigned char>(target[i + 1])) ||
            !std::isxdigit(static_cast<unsigned char>(target[i + 2]))) {
            ok = false;
            break;
        }
        decoded.push_back(static_cast<char>(std::stoi(std::string(target.substr(i + 1, 2)), nullptr, 16)));
        i += 2;
    }
    // One malformed escape, or bytes that are not UTF-8 after decoding, makes the whole target
    // count as literal text, so it is never half decoded.
    if (!ok || !text::isValidUtf8(decoded)) decoded = std::string(target);
    const auto pieces = [](std::string s) {
        // Backslashes count as separators, and empty pieces are dropped, so doubled slashes make
        // no difference.
        std::replace(s.begin(), s.end(), '\\', '/');
        std::vector<std::string> out;
        for (std::string& p : text::split(s, "/"))
            if (!p.empty()) out.push_back(std::move(p));
        return out;
    };
    std::vector<std::string> path;
    // A leading slash means the package root. Otherwise the path starts in the folder of
    // `relativeTo`, which is why its last piece, the file name, is removed.
    if (!decoded.starts_with("/")) {
        path = pieces(std::string(relativeTo));
        if (!path.empty()) path.pop_back();
    }
    for (const std::string& piece : pieces(decoded)) {
        if (piece == ".") continue;
        if (piece == "..") {
            // Climbing above the package root has no meaning, so the target is reported as
            // unresolvable instead of being cut off at the root.
            if (path.empty()) return std::nullopt;
            path.pop_back();
        } else {
            path.push_back(piece);
        }
    }
    if (path.empty()) return std::nullopt;
    return text::join(path, "/");
}

// Compares by number so that slide10 comes after slide2, which plain text order would reverse.
bool naturalOrder(const std::string& a, const std::string& b) {
    const auto number = [](const std::string& s) {
        std::string digits;
        for (const char c : s)
            if (c >= '0' && c <= '9') digits.push_back(c);
        // Names without digits, or with too many for `stoll` to hold for certain, count as 0 and
        // sort first. The `LL` suffix gives both returns the same type, which the lambda's deduced
        // return type requires.
        if (digits.empty() || digits.size() > 18) return 0LL;
        return std::stoll(digits);
    };
    return number(a) < number(b);
}

std::vector<std::string> physicalSlideKeys(const Package& entries) {
    std::vector<std::string> keys;
    for (const auto& [name, data] : entries)
        if (name.starts_with("ppt/slides/slide") && name.ends_with(".xml") && name.find("/_rels/") == std::string::npos)
            keys.push_back(name);
    // A stable sort keeps names with equal numbers in the package's own order, so the result is
    // the same on each call.
    std::stable_sort(keys.begin(), keys.end(), naturalOrder);
    return keys;
}

// Gives the slide parts in the order they are shown. The list is resolved completely or not at
// all: a missing part, an unreadable relationship or an empty order list leads to the order of
// file numbers instead.
std::vector<std::string> slideKeys(const Package& entries) {
    const auto presentationPart = entries.find("ppt/presentation.xml");
    const auto relsPart = entries.find("ppt/_rels/presentation.xml.rels");
    if (presentationPart == entries.end() || relsPart == entries.end()) return physicalSlideKeys(entries);
    const std::string presentationText =
        OfficeXML::canonicalNames(text::sanitizeUtf8(presentationPart->second), OfficeXML::presentationNamespaces());
    const std::string rels = text::sanitizeUtf8(relsPart->second);
    std::map<std::string, std::string> targets;
    for (const std::string& tag : openingTags(rels, "Relationship")) {
        const auto id = OfficeXML::attribute(tag, "Id");
        const auto type = OfficeXML::attribute(tag, "Type");
        // Leaves out relationships to masters, layouts and property parts, whose types do not end
        // in "/slide".
        if (!id || !type || !text::lowercased(*type).ends_with("/slide")) continue;
        const auto mode = OfficeXML::attribute(tag, "TargetMode");
        // An external target lies outside the package, so it cannot name one of its parts.
        if (mode && text::lowercased(*mode) == "external") continue;
        const auto target = OfficeXML::attribute(tag, "Target");
        if (!target) continue;
        const auto part = resolvedPackagePath(*target, "ppt/presentation.xml");
        if (!part) continue;
        // `emplace` keeps the first entry if an Id occurs twice, the same one `deleteSlide` picks
        // by stopping at its first match.
        targets.emplace(*id, *part);
    }
    const std::vector<std::string> ids = selfClosingTags(presentationText, "p:sldId");
    if (ids.empty()) return physicalSlideKeys(entries);
    std::vector<std::string> kept;
    for (const std::string& tag : ids) {
        const auto rid = OfficeXML::attribute(tag, "r:id");
        if (!rid) continue;
        const auto found = targets.find(*rid);
        if (found == targets.end() || !entries.contains(found->second)) continue;
        kept.push_back(found->second);
    }
    // Dropping just the unresolved ids would shift the ones behind them. Requiring equal counts
    // means that, on this path, index k here is also the k-th `p:sldId`, which deleting and moving
    // by position depend on.
    if (kept.size() != ids.size()) return physicalSlideKeys(entries);
    return kept;
}

// Numbers slides by their place in the order from 1, the same positions the edit commands accept,
// and not by file name. `path` is used only for the error raised when no slides are found.
std::string read(const Package& entries, const std::string& path) {
    const std::vector<std::string> keys = slideKeys(entries);
    if (keys.empty()) throw OfficeTools::OfficeError::unreadable(path);
    std::vector<std::string> slides;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const auto found = entries.find(keys[i]);
        const std::string xml = found == entries.end() ? std::string()
                                                       : OfficeXML::canonicalNames(text::sanitizeUtf8(found->second),
                                                                                   OfficeXML::presentationNamespaces());
        // Each text run goes on its own line, so a sentence split by formatting appears on several
        // lines. A slide without text still gets its heading, which keeps the numbering complete.
        slides.push_back("Slide " + std::to_string(i + 1) + "\n" + text::join(OfficeXML::texts(xml, {"a:t"}), "\n"));
    }
    return text::join(slides, "\n\n");
}

}  // namespace zorvy::office::OfficePresentationEngine
