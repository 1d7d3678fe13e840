// Edits of an existing .pptx deck: add, duplicate, delete and move slides, replace text,
// set a slide's title, body and subtitle.
#include "office/OfficePresentationEngine.h"

#include "common/Text.h"
#include "office/OfficeError.h"
#include "office/OfficeWordEngine.h"
#include "office/OfficeXML.h"

#include <fstream>
#include <iterator>

namespace zorvy::office::OfficePresentationEngine {

namespace {

using OfficeTools::OfficeError;

// Applies one named command to a deck held in memory as a map from part name to bytes, then writes
// the package back. `edit` reads the archive, finds the slide a command is aimed at and changes
// part text by replacing byte ranges located with tag and element scanners, without building a
// tree. Adding and duplicating share `appendSlidePackage`; moving a slide, or adding one at a
// position, goes through `reorderSlide`. A failed check throws, and since the file is written in
// the very last step, the deck on disk then stays as it was.
constexpr std::string_view kEditPresentationPart = "ppt/presentation.xml";
constexpr std::string_view kEditPresentationRels = "ppt/_rels/presentation.xml.rels";
constexpr std::string_view kSlideIndexMessage = "Slide index is out of range.";
constexpr std::string_view kSlideMoveMessage = "Slide move index is out of range.";

// A part's text with the engine's prefixes (p, a, r, mc), whatever the file's own are; a
// part an edit changes is written back with them.
std::string deckText(const Package& entries, const std::string& name) {
    // A missing part gives an empty string, just like an empty part, so callers that must tell the
    // two apart test the package first. The result is a copy: a change counts only once it is
    // assigned back to the entry.
    const auto found = entries.find(name);
    return found == entries.end()
               ? std::string()
               : OfficeXML::canonicalNames(text::sanitizeUtf8(found->second), OfficeXML::presentationNamespaces());
}

OfficeError deckInvalid(std::string_view message) { return OfficeError::invalidCommand(std::string(message)); }

// The transitional names the engine writes new parts in, with their Strict counterparts.
constexpr std::pair<std::string_view, std::string_view> kStrictNames[] = {
    {"http://schemas.openxmlformats.org/presentationml/2006/main", "http://purl.oclc.org/ooxml/presentationml/main"},
    {"http://schemas.openxmlformats.org/drawingml/2006/main", "http://purl.oclc.org/ooxml/drawingml/main"},
    {"http://schemas.openxmlformats.org/officeDocument/2006/relationships", "http://purl.oclc.org/ooxml/officeDocument/relationships"},
};

// True when the deck is saved in the Strict form of Office Open XML.
bool strictDeck(const Package& entries) {
    // The first table entry is the PresentationML namespace, which the root of a Strict
    // presentation part declares. A missing part reads as not Strict.
    return deckText(entries, std::string(kEditPresentationPart)).find(kStrictNames[0].second) != std::string::npos;
}

// A part the engine wrote, in the deck's own form: a Strict deck gets Strict names.
std::string inDeckForm(std::string xml, bool strict) {
    if (!strict) return xml;
    // The names are matched as plain substrings, so a longer relationship type that starts with
    // one, such as the slideLayout type, has its prefix swapped too. The package-level
    // relationships namespace is not in the table and stays as it is.
    for (const auto& [transitional, strictName] : kStrictNames) xml = text::replaceAll(xml, transitional, strictName);
    return xml;
}

// A one-based position given in `value`, as a zero-based index below `limit`; throws
// `message` for anything but a whole number from 1 to `limit`.
std::size_t deckPosition(const Json* value, std::size_t limit, std::string_view message) {
    const auto n = OfficeWordEngine::validParagraphIndex(value);
    // The upper bound is inclusive because the input is one-based: with a limit of 3, position 3
    // gives index 2 and position 4 throws. A limit of 0 refuses every position.
    if (!n || *n < 1 || *n > limit) throw deckInvalid(message);
    return *n - 1;
}

// A JSON null counts as not given, so the caller's next key or its default applies.
const Json* deckGiven(const Json& arguments, const char* key) {
    const Json* value = OfficeXML::member(arguments, key);
    return value && !value->is_null() ? value : nullptr;
}

// Looks at the first matching tag only and lowercases the value, so callers compare with lowercase
// words. A missing tag or attribute gives an empty string, which equals none of those words.
std::string deckFirstAttribute(std::string_view xml, std::string_view tag, std::string_view name) {
    const auto tags = openingTags(xml, tag);
    if (tags.empty()) return {};
    return text::lowercased(OfficeXML::attribute(tags.front(), name).value_or(""));
}

// Slides from `slideXML` hold plain text boxes without a `p:ph` tag, so for them the shape name
// decides: "Content" matches here once lowercased. Renaming the shapes there would stop these
// three tests from finding them. Placeholder types cover decks made from layouts with
// placeholders.
bool isBodyShape(std::string_view shape) {
    const std::string name = deckFirstAttribute(shape, "p:cNvPr", "name");
    const std::string type = deckFirstAttribute(shape, "p:ph", "type");
    return name.find("content") != std::string::npos || name.find("body") != std::string::npos || type == "body" ||
           type == "obj";
}

bool isTitleShape(std::string_view shape) {
    const std::string name = deckFirstAttribute(shape, "p:cNvPr", "name");
    const std::string type = deckFirstAttribute(shape, "p:ph", "type");
    // The centred title type is spelled `ctrTitle` in the file; it is compared in lowercase
    // because `deckFirstAttribute` lowercases the value.
    return name.find("title") != std::string::npos || type == "title" || type == "ctrtitle";
}

bool isSubtitleShape(std::string_view shape) {
    const std::string name = deckFirstAttribute(shape, "p:cNvPr", "name");
    return name.find("subtitle") != std::string::npos || deckFirstAttribute(shape, "p:ph", "type") == "subtitle";
}

// Offsets count from the start of `xml`, so runs taken from one shape need the shape's own offset
// added before they index the slide. A self-closing `<a:t/>` is left out because it has no content
// range to replace.
std::vector<OfficeXML::Element> deckRuns(std::string_view xml) {
    std::vector<OfficeXML::Element> runs;
    for (const OfficeXML::Element& e : OfficeXML::elements(xml, "a:t"))
        if (!e.selfClosing) runs.push_back(e);
    return runs;
}

std::vector<OfficeXML::Element> deckShapes(std::string_view xml) {
    std::vector<OfficeXML::Element> shapes;
    for (const OfficeXML::Element& e : OfficeXML::elements(xml, "p:sp"))
        if (!e.selfClosing) shapes.push_back(e);
    return shapes;
}

// The first run of the first shape `matches` accepts receives `value`.
void deckSetFirstRun(std::string& slideXml, bool (*matches)(std::string_view), const std::string& value,
                     std::string_view noShape, std::string_view noRun) {
    for (const OfficeXML::Element& shape : deckShapes(slideXml)) {
        const std::string_view whole = shape.whole(slideXml);
        // The search ends at the first accepted shape. If that shape has no text run, `noRun` is
        // thrown and later shapes are not tried.
        if (!matches(whole)) continue;
        const auto runs = deckRuns(whole);
        if (runs.empty()) throw deckInvalid(noRun);
        // The run offsets are relative to the shape, hence the added `shape.begin`: a shape at 400
        // whose run content starts at 120 is edited at 520. `whole` is a view into `slideXml` and
        // must not be used after this line.
        slideXml.replace(shape.begin + runs.front().contentBegin, runs.front().contentEnd - runs.front().contentBegin,
                         OfficeXML::escape(value));
        return;
    }
    throw deckInvalid(noShape);
}

std::string replacingTextNodes(std::string_view shape, const std::vector<std::string>& texts, const std::string& purpose) {
    const auto runs = deckRuns(shape);
    // With exactly one text for each run, the paragraphs, runs and their formatting stay as they
    // are and only characters change. Three runs and two texts are refused, since no rule says
    // which run to drop.
    if (runs.size() != texts.size())
        throw deckInvalid(purpose +
                          " was rejected for visual preservation: the requested text count would change the slide's "
                          "paragraph/run structure. Use replace_text or add_slide instead.");
    std::string result(shape);
    // Replaces from the last run to the first. A new text may differ in length from the old one,
    // which shifts the offsets behind it but leaves those of the runs still to be done valid.
    for (std::size_t k = runs.size(); k-- > 0;)
        result.replace(runs[k].contentBegin, runs[k].contentEnd - runs[k].contentBegin, OfficeXML::escape(texts[k]));
    return result;
}

std::string safelySetBody(const std::string& slideXml, const Json& arguments) {
    // Reuses the argument rules of a new slide, so bullets, items, paragraphs and body text mean
    // the same here as in `add_slide`. The empty default title has no effect, as only the two text
    // lists are read.
    const Slide resolved = slide(arguments, "");
    std::vector<std::string> texts = resolved.bullets;
    // Bullets before body text is the order in which `slideXML` writes them, so the texts line up
    // with the runs of a slide made by the engine.
    texts.insert(texts.end(), resolved.body.begin(), resolved.body.end());
    std::optional<OfficeXML::Element> body;
    int bodies = 0;
    for (const OfficeXML::Element& shape : deckShapes(slideXml)) {
        if (!isBodyShape(shape.whole(slideXml))) continue;
        ++bodies;
        body = shape;
    }
    // With no body shape, or with two or more, there is no single target. Past this check `body`
    // is known to be set, which the dereferences below rely on.
    if (bodies != 1)
        throw deckInvalid(
            "set_body was rejected for visual preservation because exactly one editable body shape could not be "
            "identified.");
    std::string result = slideXml;
    // The offsets were measured in `slideXml` and still hold because `result` is an identical copy
    // at this point. The title and subtitle calls below scan `result` afresh, so the changed
    // length does not matter to them.
    result.replace(body->begin, body->end - body->begin, replacingTextNodes(body->whole(slideXml), texts, "set_body"));
    // Tests for presence only, unlike `deckGiven`, so a title given as null is written as empty
    // text. The same goes for the subtitle.
    if (OfficeXML::member(arguments, "title"))
        deckSetFirstRun(result, isTitleShape, OfficeXML::string(OfficeXML::member(arguments, "title")),
                        "The slide has no safely identifiable title shape.", "The slide has no title text element.");
    if (OfficeXML::member(arguments, "subtitle"))
        deckSetFirstRun(result, isSubtitleShape, OfficeXML::string(OfficeXML::member(arguments, "subtitle")),
                        "The slide has no safely identifiable subtitle shape.",
                        "The slide has no subtitle text element.");
    return result;
}

// `needRels` is false for moving a slide, which only rewrites the order list; adding and deleting
// also have to touch the relationships part.
void deckRequirePackage(const Package& entries, bool needRels) {
    if (!entries.contains(std::string(kEditPresentationPart)) ||
        (needRels && !entries.contains(std::string(kEditPresentationRels))))
        throw OfficeError::unreadable("presentation package");
}

std::optional<long long> deckDecimal(std::string_view s) {
    // Eighteen digits stay below 10^18, so neither the arithmetic here nor a later increment can
    // overflow `long long`. Signs and spaces are refused.
    if (s.empty() || s.size() > 18) return std::nullopt;
    long long n = 0;
    for (const char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + (c - '0');
    }
    return n;
}

// Both indexes are zero-based, and `to` is the position the slide has afterwards. Only the tags in
// the order list change places; slide parts, their names and their relationships are untouched.
void reorderSlide(std::size_t from, std::size_t to, Package& entries) {
    deckRequirePackage(entries, false);
    std::string presentationText = deckText(entries, std::string(kEditPresentationPart));
    const auto lists = OfficeXML::elements(presentationText, "p:sldIdLst");
    // A self-closing list has no content to reorder, so it is refused in the same way as a missing
    // one.
    if (lists.empty() || lists.front().selfClosing) throw OfficeError::unreadable("presentation slide order");
    const OfficeXML::Element list = lists.front();
    const std::string inner(list.inner(presentationText));
    struct Tag {
        std::size_t begin, end;
    };
    std::vector<Tag> tags;
    for (const OfficeXML::Element& e : OfficeXML::elements(inner, "p:sldId"))
        if (e.selfClosing) tags.push_back({e.begin, e.end});
    if (from >= tags.size() || to >= tags.size()) throw deckInvalid(kSlideMoveMessage);
    // Only white space may stand between the ids.
    const auto blankBetween = [&inner](std::size_t a, std::size_t b) {
        // Markup between two ids would be lost, because the list is rebuilt from the tags and one
        // separator only. It is therefore refused rather than dropped.
        return text::trimWhitespaceAndNewlines(std::string_view(inner).substr(a, b - a)).empty();
    };
    std::string separator;
    for (std::size_t k = 0; k + 1 < tags.size(); ++k) {
        if (!blankBetween(tags[k].end, tags[k + 1].begin))
            throw deckInvalid("Slide order contains unsupported non-slide markup.");
        // The white space between the first two ids is reused between all of them, which keeps an
        // indented list indented. With a single id it stays empty and is not needed.
        if (k == 0) separator = inner.substr(tags[0].end, tags[1].begin - tags[0].end);
    }
    std::vector<std::string> texts;
    for (const Tag& t : tags) texts.push_back(inner.substr(t.begin, t.end - t.begin));
    std::string moved = texts[from];
    // Erasing first makes `to` the final index in both directions. Moving 0 to 2 in A B C D leaves
    // B C D, and inserting at 2 gives B C A D. The largest `to` then equals the shortened size,
    // which is a valid insert position at the end.
    texts.erase(texts.begin() + static_cast<std::ptrdiff_t>(from));
    texts.insert(texts.begin() + static_cast<std::ptrdiff_t>(to), moved);
    // Whatever stands before the first id and after the last one is carried over unchanged.
    const std::string rebuilt = inner.substr(0, tags.front().begin) + text::join(texts, separator) + inner.substr(tags.back().end);
    presentationText.replace(list.contentBegin, list.contentEnd - list.contentBegin, rebuilt);
    entries[std::string(kEditPresentationPart)] = presentationText;
}

void appendSlidePackage(const std::string& slideData, const std::optional<std::string>& relationshipData,
                        Package& entries) {
    deckRequirePackage(entries, true);
    // Numbers are taken from the slide parts that exist, including ones the order list does not
    // mention, so the new part cannot overwrite one. With slide1, slide2 and slide7 the new part
    // is slide8.
    int number = 0;
    for (const std::string& key : physicalSlideKeys(entries))
        if (const auto n = slideNumber(key)) number = std::max(number, *n);
    ++number;
    std::string presentationText = deckText(entries, std::string(kEditPresentationPart));
    std::string rels = deckText(entries, std::string(kEditPresentationRels));
    // Slide ids start at 256 in the format, so beginning at 255 makes 256 the lowest id handed
    // out. Ids 256 and 300 lead to 301.
    long long id = 255;
    for (const std::string& tag : selfClosingTags(presentationText, "p:sldId"))
        if (const auto n = deckDecimal(OfficeXML::attribute(tag, "id").value_or(""))) id = std::max(id, *n);
    ++id;
    // `makePresentation` uses rId1 to rId4 for the master and property parts, so a slide added
    // here gets rId5 at the lowest. Ids not made of "rId" and digits are skipped, as they cannot
    // equal the new one.
    long long rid = 4;
    for (const std::string& tag : openingTags(rels, "Relationship"))
        if (const auto n = deckDecimal(text::replaceAll(OfficeXML::attribute(tag, "Id").value_or(""), "rId", "")))
            rid = std::max(rid, *n);
    const std::string rId = "rId" + std::to_string(rid + 1);
    // Both insertions below work by replacing these closing tags. Without one of them the slide
    // part would be stored but never referenced, so the check comes before any entry changes.
    if (presentationText.find("</p:sldIdLst>") == std::string::npos || rels.find("</Relationships>") == std::string::npos)
        throw OfficeError::unreadable("presentation package");
    const std::string part = "slides/slide" + std::to_string(number) + ".xml";
    // The slide relationship is typed as the deck's other slides are (Strict or transitional).
    std::string slideType;
    for (const std::string& tag : openingTags(rels, "Relationship")) {
        const std::string type = OfficeXML::attribute(tag, "Type").value_or("");
        // The leading slash and the match at the end keep out the slideLayout and slideMaster
        // types, which merely contain the word.
        if (text::lowercased(type).ends_with("/slide")) {
            slideType = type;
            break;
        }
    }
    if (slideType.empty()) slideType = inDeckForm("http://schemas.openxmlformats.org/officeDocument/2006/relationships/slide", strictDeck(entries));
    // Putting the new id in front of the closing tag makes the slide the last one; `edit` counts
    // on that when it moves the slide to a requested position.
    presentationText = text::replaceAll(presentationText, "</p:sldIdLst>",
                                        "<p:sldId id=\"" + std::to_string(id) + "\" r:id=\"" + rId + "\"/></p:sldIdLst>");
    rels = text::replaceAll(rels, "</Relationships>",
                            "<Relationship Id=\"" + rId + "\" Type=\"" + OfficeXML::escape(slideType) + "\" Target=\"" + part +
                                "\"/></Relationships>");
    // Package entries are first changed here, after the checks that can throw. The order list, the
    // relationship and the part name must agree, or the slide cannot be reached from the
    // presentation part.
    entries[std::string(kEditPresentationPart)] = presentationText;
    entries[std::string(kEditPresentationRels)] = rels;
    entries["ppt/" + part] = slideData;
    if (relationshipData) entries[slideRelationshipKey("ppt/" + part)] = *relationshipData;
    const auto types = entries.find("[Content_Types].xml");
    const std::string override = "/ppt/" + part;
    // An existing entry for the same part name is kept, because a second Override for one part
    // would make the content types invalid.
    if (types != entries.end() && types->second.find(override) == std::string::npos)
        types->second = text::replaceAll(
            types->second, "</Types>",
            "<Override PartName=\"" + override +
                "\" ContentType=\"application/vnd.openxmlformats-officedocument.presentationml.slide+xml\"/></Types>");
}

// `index` counts the `p:sldId` tags of the order list. Their `r:id` leads to a relationship, and
// its target to the slide part, so the part's file number plays no role: the second slide may well
// be slide5.xml.
void deleteSlide(std::size_t index, Package& entries) {
    deckRequirePackage(entries, true);
    std::string presentationText = deckText(entries, std::string(kEditPresentationPart));
    std::string rels = deckText(entries, std::string(kEditPresentationRels));
    const auto ids = selfClosingTags(presentationText, "p:sldId");
    if (ids.size() < 2) throw deckInvalid("A presentation must keep at least one slide.");
    if (index >= ids.size()) throw deckInvalid(kSlideIndexMessage);
    const auto rid = OfficeXML::attribute(ids[index], "r:id");
    std::optional<std::string> relationship, target;
    if (rid) {
        for (const std::string& tag : openingTags(rels, "Relationship")) {
            // A tag without an Id yields an empty optional, which compares unequal to the wanted
            // id and is passed over.
            if (OfficeXML::attribute(tag, "Id") != *rid) continue;
            relationship = tag;
            target = OfficeXML::attribute(tag, "Target");
            break;
        }
    }
    if (!rid || !relationship || !target) throw deckInvalid("Slide relationship is missing.");
    // The tags were copied out exactly as they stand in the text, which is why they can be removed
    // by searching for them. So far only local copies change; the target is still to be checked.
    presentationText = text::replaceAll(presentationText, ids[index], "");
    rels = text::replaceAll(rels, *relationship, "");
    const auto part = resolvedPackagePath(*target, kEditPresentationPart);
    if (!part) throw deckInvalid("Slide relationship target is invalid.");
    // Removes the slide and its own relationships part. Other parts it refers to, such as layouts
    // or media, stay in the package.
    entries.erase(*part);
    entries.erase(slideRelationshipKey(*part));
    // Tested first because `entries[...]` would otherwise create an empty content types part. Part
    // names there begin with a slash, while package keys do not.
    if (entries.contains("[Content_Types].xml")) {
        std::string types = deckText(entries, "[Content_Types].xml");
        for (const std::string& tag : selfClosingTags(types, "Override")) {
            if (OfficeXML::attribute(tag, "PartName") != "/" + *part) continue;
            types = text::replaceAll(types, tag, "");
            break;
        }
        entries["[Content_Types].xml"] = types;
    }
    entries[std::string(kEditPresentationPart)] = presentationText;
    entries[std::string(kEditPresentationRels)] = rels;
}

// Returns a reference into `keys`, so the vector must outlive the result; callers keep it in a
// local variable.
const std::string& deckSlideAt(const std::vector<std::string>& keys, std::size_t index, const Package& entries) {
    if (index >= keys.size() || !entries.contains(keys[index])) throw deckInvalid(kSlideIndexMessage);
    return keys[index];
}

}  // namespace

// `slide` wins over `index`, and with neither the last slide is meant. The count comes from
// `slideKeys`, so positions follow presentation order and not file names.
std::size_t requestedSlideIndex(const Json& arguments, const Package& entries) {
    const std::size_t count = slideKeys(entries).size();
    const Json* value = deckGiven(arguments, "slide");
    if (!value) value = deckGiven(arguments, "index");
    if (!value) {
        if (count == 0) throw deckInvalid(kSlideIndexMessage);
        return count - 1;
    }
    return deckPosition(value, count, kSlideIndexMessage);
}

// Takes the digits between "slide" and the extension: "ppt/slides/slide12.xml" gives 12, while
// "slideLayout1.xml" leaves "Layout1" and gives nothing.
std::optional<int> slideNumber(std::string_view partName) {
    std::string_view last = partName.substr(partName.rfind('/') == std::string_view::npos ? 0 : partName.rfind('/') + 1);
    const std::size_t dot = last.rfind('.');
    if (dot != std::string_view::npos) last = last.substr(0, dot);
    if (!last.starts_with("slide")) return std::nullopt;
    const auto n = deckDecimal(last.substr(5));
    // The cap keeps the cast to `int`, and the increment in `appendSlidePackage`, clear of
    // overflow.
    if (!n || *n > 1000000000) return std::nullopt;
    return static_cast<int>(*n);
}

std::string slideRelationshipKey(std::string_view slidePart) {
    const std::size_t slash = slidePart.rfind('/');
    // Only the file name is taken from the part: "ppt/slides/slide3.xml" gives
    // "ppt/slides/_rels/slide3.xml.rels". The folder is fixed.
    return "ppt/slides/_rels/" + std::string(slidePart.substr(slash == std::string_view::npos ? 0 : slash + 1)) + ".rels";
}

void edit(const std::filesystem::path& path, const std::string& command, const Json& arguments) {
    const std::string bytes = OfficeXML::readPackageFile(path);
    Package entries = MiniZip::read(bytes);
    // An untouched copy, needed at the end to tell which parts the command changed.
    const Package original = entries;
    const auto arg = [&arguments](const char* key) { return OfficeXML::member(arguments, key); };

    if (command == "replace_text") {
        const std::string oldText = OfficeXML::string(arg("old_text"));
        if (oldText.empty()) throw deckInvalid("replace_text requires old_text.");
        // The search runs over raw XML, so both texts are escaped first; "A & B" is looked up as
        // "A &amp; B". An empty search text was refused above because it marks no position to
        // replace.
        const std::string oldEscaped = OfficeXML::escape(oldText);
        const std::string newEscaped = OfficeXML::escape(OfficeXML::string(arg("new_text")));
        std::vector<std::string> keys = slideKeys(entries);
        // `slide` narrows the search to one part; without it all slides are searched. The braces
        // copy the string before `keys` is overwritten, so the reference into the old vector does
        // no harm.
        if (deckGiven(arguments, "slide")) keys = {deckSlideAt(keys, requestedSlideIndex(arguments, entries), entries)};
        int total = 0;
        for (const std::string& key : keys) {
            std::string xml = deckText(entries, key);
            int count = 0;
            const auto runs = deckRuns(xml);
            // Goes backwards so that the offsets of earlier runs stay valid after a replacement.
            // Each run is searched by itself, so text divided between two runs is not matched.
            for (auto it = runs.rbegin(); it != runs.rend(); ++it) {
                std::string inner(it->inner(xml));
                const int n = OfficeWordEngine::replaceOutsideReferences(inner, oldEscaped, newEscaped);
                if (n == 0) continue;
                xml.replace(it->contentBegin, it->contentEnd - it->contentBegin, inner);
                count += n;
            }
            // A slide without a match is not written back, which leaves its original bytes and
            // prefixes in place.
            if (count == 0) continue;
            entries[key] = xml;
            total += count;
        }
        if (total == 0)
            throw deckInvalid("The exact PowerPoint text was not found; it may be split across formatted runs.");
    } else if (command == "add_slide") {
        const std::size_t count = slideKeys(entries).size();
        std::optional<std::size_t> position;
        // One more than the slide count is allowed, since the new slide may go last: with 3
        // slides, position 4 gives index 3. It is checked before anything is added.
        if (const Json* value = deckGiven(arguments, "position")) position = deckPosition(value, count + 1, kSlideIndexMessage);
        std::optional<std::string> rels;
        // The new slide points to the first layout only if the deck has that part; otherwise it
        // gets no relationships part, rather than one with a dangling target.
        if (entries.contains("ppt/slideLayouts/slideLayout1.xml"))
            rels = std::string(R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)") +
                   R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/slideLayout" Target="../slideLayouts/slideLayout1.xml"/></Relationships>)";
        const bool strict = strictDeck(entries);
        if (rels) rels = inDeckForm(*rels, strict);
        appendSlidePackage(inDeckForm(slideXML(slide(arguments, "Untitled")), strict), rels, entries);
        // Counted after the append, so `last - 1` is the new slide. With 3 slides and position 2,
        // it moves from index 3 to index 1; if it is already in place, the order list is left
        // alone.
        const std::size_t last = selfClosingTags(deckText(entries, std::string(kEditPresentationPart)), "p:sldId").size();
        if (position && last > 0 && *position != last - 1) reorderSlide(last - 1, *position, entries);
    } else if (command == "duplicate_slide") {
        const std::vector<std::string> keys = slideKeys(entries);
        const std::string& key = deckSlideAt(keys, requestedSlideIndex(arguments, entries), entries);
        const std::string relsKey = slideRelationshipKey(key);
        std::optional<std::string> rels;
        if (const auto found = entries.find(relsKey); found != entries.end()) {
            // The relationships are copied as they are, so the copy points to the same parts as
            // its source. For layouts and media that works, but a notes or comments part belongs
            // to one slide, hence the refusal.
            const std::string lower = text::lowercased(text::sanitizeUtf8(found->second));
            if (lower.find("notesslide") != std::string::npos || lower.find("/comment") != std::string::npos)
                throw deckInvalid(
                    "duplicate_slide was rejected for visual preservation because the slide has notes or comments "
                    "that cannot yet be cloned safely.");
            rels = found->second;
        }
        // The copy goes to the end of the deck, not next to its source. The bytes are copied out
        // first because `appendSlidePackage` inserts into the same package while reading them.
        const std::string data = entries.at(key);
        appendSlidePackage(data, rels, entries);
    } else if (command == "delete_slide") {
        // Checked before the index is resolved, so a broken package is reported as unreadable and
        // not as a wrong slide number.
        deckRequirePackage(entries, true);
        deleteSlide(requestedSlideIndex(arguments, entries), entries);
    } else if (command == "move_slide") {
        deckRequirePackage(entries, false);
        // Counts `p:sldId` tags, the same list `reorderSlide` works on, so a position accepted
        // here is in range there.
        const std::size_t count =
            selfClosingTags(deckText(entries, std::string(kEditPresentationPart)), "p:sldId").size();
        const Json* fromValue = deckGiven(arguments, "from");
        if (!fromValue) fromValue = deckGiven(arguments, "slide");
        const Json* toValue = deckGiven(arguments, "to");
        // A source or destination that is not given means the first slide: `slide` 4 without `to`
        // brings the fourth slide to the front.
        const std::size_t from = fromValue ? deckPosition(fromValue, count, kSlideMoveMessage) : 0;
        const std::size_t to = toValue ? deckPosition(toValue, count, kSlideMoveMessage) : 0;
        reorderSlide(from, to, entries);
    } else if (command == "set_title") {
        const std::vector<std::string> keys = slideKeys(entries);
        const std::string& key = deckSlideAt(keys, requestedSlideIndex(arguments, entries), entries);
        std::string xml = deckText(entries, key);
        const std::string title = OfficeXML::string(arg("title"));
        bool hasTitleShape = false;
        // Looks for a title shape beforehand so that its absence leads to the branch below instead
        // of the exception `deckSetFirstRun` would throw.
        for (const OfficeXML::Element& shape : deckShapes(xml)) hasTitleShape = hasTitleShape || isTitleShape(shape.whole(xml));
        if (hasTitleShape) {
            deckSetFirstRun(xml, isTitleShape, title, "The slide has no safely identifiable title shape.",
                            "The slide has no title text element.");
        } else {
            // Without a title shape, the first text run of the slide in document order takes the
            // title, whatever shape or table it belongs to.
            const auto runs = deckRuns(xml);
            if (runs.empty()) throw deckInvalid("The slide has no title text element.");
            xml.replace(runs.front().contentBegin, runs.front().contentEnd - runs.front().contentBegin,
                        OfficeXML::escape(title));
        }
        entries[key] = xml;
    } else if (command == "set_body") {
        const std::vector<std::string> keys = slideKeys(entries);
        const std::size_t index = requestedSlideIndex(arguments, entries);
        if (index >= keys.size()) throw deckInvalid(kSlideIndexMessage);
        // The new text is complete before it is stored, so a refusal inside `safelySetBody` leaves
        // the entry as it was.
        entries[keys[index]] = safelySetBody(deckText(entries, keys[index]), arguments);
    } else {
        throw deckInvalid("Unsupported PowerPoint command: " + command +
                          ". Use add_slide, duplicate_slide, delete_slide, move_slide, set_title, set_body, or "
                          "replace_text.");
    }

    // Runs on the finished package, ahead of the only write to `path`.
    OfficeXML::checkChangedParts(original, entries);
    OfficeXML::writePackage(entries, path);
}

}  // namespace zorvy::office::OfficePresentationEngine
