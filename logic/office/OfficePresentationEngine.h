#pragma once
// The presentation engine: new .pptx decks built from fixed templates (one blank layout,
// one master, one theme, one slide per authored slide), the plain text of every slide in
// presentation order, and edits of an existing deck that rewrite only the parts they
// concern. No XML parser: parts are read and changed as text.
//
// Pure functions over their arguments, callable from any thread; only edit() touches the
// file system (one read, one atomic replace).
#include "common/Environment.h"
#include "common/JSONText.h"
#include "office/MiniZip.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvy::office::OfficePresentationEngine {

// One slide to be written.
struct Slide {
    std::string title;
    std::string subtitle;               // empty: no subtitle shape
    std::vector<std::string> bullets;   // bulleted paragraphs of the content shape
    std::vector<std::string> body;      // plain paragraphs after the bullets
    std::string background = "F7F9FC";  // six upper-case hex digits
    std::string accent = "1F4E78";      // title text and accent bar
};

struct Deck {
    std::string title;
    std::vector<Slide> slides;
};

// The content the model authored (null for none) to the deck title and its slides.
Deck presentation(const Json* content, const std::string& fallbackTitle);
// One slide object; an empty title takes `defaultTitle`.
Slide slide(const Json& object, const std::string& defaultTitle);
std::string makePresentation(const std::vector<Slide>& slides, const std::string& title, const std::string& author,
                             const Environment& env = Environment::process());
std::string create(const Json* content, const std::string& title, const std::string& author,
                   const Environment& env = Environment::process());
std::string slideXML(const Slide& slide);
const std::string& slideLayoutXML();
const std::string& slideMasterXML();

// "Slide 1\n{texts}" per slide in presentation order, joined with blank lines; elements are
// read by namespace, whatever their prefix. Throws
// OfficeTools::OfficeError unreadable with `path` when no slide part is found.
std::string read(const Package& entries, const std::string& path);

// Slide part names in the order of p:sldIdLst; the physical order whenever an id cannot be
// followed to a part.
std::vector<std::string> slideKeys(const Package& entries);
// ppt/slides/slideN.xml names by their number.
std::vector<std::string> physicalSlideKeys(const Package& entries);
bool naturalOrder(const std::string& a, const std::string& b);
// Every start tag (or empty element) named `tag`, and every empty element named `tag`.
std::vector<std::string> openingTags(std::string_view xml, std::string_view tag);
std::vector<std::string> selfClosingTags(std::string_view xml, std::string_view tag);
// A relationship target resolved against the part that holds the relationship.
std::optional<std::string> resolvedPackagePath(std::string_view target, std::string_view relativeTo);

// ---- Edits

// Applies `command` (trimmed, lower-cased by the caller) with `arguments` to the deck at
// `path` and rewrites it atomically; the changed parts are checked for well-formedness
// first. Throws OfficeTools::OfficeError (or the write's error) before touching the file.
void edit(const std::filesystem::path& path, const std::string& command, const Json& arguments);

// The zero-based slide a command means: `slide`, else `index`, one-based; the last slide
// when both are absent (or null). Throws invalidCommand "Slide index is out of range." for
// a value that is not a whole number from 1 to the slide count.
std::size_t requestedSlideIndex(const Json& arguments, const Package& entries);
std::optional<int> slideNumber(std::string_view partName);
std::string slideRelationshipKey(std::string_view slidePart);

}  // namespace zorvy::office::OfficePresentationEngine
