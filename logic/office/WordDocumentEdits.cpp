// Edits of an existing .docx file: body appends, text replacement, paragraph deletion,
// header and footer, document properties.
#include "office/OfficeWordEngine.h"

#include "common/Text.h"
#include "office/OfficeError.h"
#include "office/OfficeXML.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>

namespace zorvy::office::OfficeWordEngine {

namespace {

using OfficeTools::OfficeError;

constexpr std::string_view kWordEditDocumentPart = "word/document.xml";
constexpr std::string_view kWordEditRelsPart = "word/_rels/document.xml.rels";
constexpr std::string_view kWordEditDeclaration = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)";
constexpr std::string_view kWordNoBodyMessage =
    "The Word document has no body (neither section properties nor </w:body>) to change.";

std::string wordUnsupportedMessage(const std::string& command) {
    return "Unsupported Word command: " + command +
           ". Use append_paragraph, append_heading, append_bullets, append_numbered, append_table, "
           "append_section, page_break, replace_text, delete_paragraph, set_header, set_footer, or set_properties.";
}

// The ranges [&, ;] of the references in an escaped text, as offsets.
std::vector<std::pair<std::size_t, std::size_t>> wordReferenceSpans(std::string_view escaped) {
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    for (std::size_t amp = escaped.find('&'); amp != std::string_view::npos; amp = escaped.find('&', amp + 1)) {
        const std::size_t semicolon = escaped.find(';', amp + 1);
        if (semicolon == std::string_view::npos) break;
        if (escaped.substr(amp + 1, semicolon - amp - 1).find('&') != std::string_view::npos) continue;
        spans.emplace_back(amp, semicolon);
    }
    return spans;
}

}  // namespace

int replaceOutsideReferences(std::string& haystack, std::string_view needle, std::string_view replacement) {
    if (needle.empty()) return 0;
    const auto spans = wordReferenceSpans(haystack);
    const auto insideReference = [&spans](std::size_t position) {
        // Strictly after an "&" and not after its ";".
        auto it = std::upper_bound(spans.begin(), spans.end(), position,
                                   [](std::size_t p, const auto& span) { return p <= span.first; });
        if (it == spans.begin()) return false;
        --it;
        return position > it->first && position <= it->second;
    };
    std::string out;
    int count = 0;
    std::size_t copied = 0;
    std::size_t from = 0;
    while (true) {
        const std::size_t found = haystack.find(needle, from);
        if (found == std::string::npos) break;
        const std::size_t end = found + needle.size();
        if (insideReference(found) || insideReference(end)) {
            from = found + 1;
            continue;
        }
        out.append(haystack, copied, found - copied);
        out.append(replacement);
        copied = from = end;
        ++count;
    }
    if (count == 0) return 0;
    out.append(haystack, copied);
    haystack = std::move(out);
    return count;
}

namespace {

// The body's own section properties (the last child of w:body), or the body's end tag.
std::optional<std::size_t> wordBodyInsertionPoint(std::string_view document) {
    for (const OfficeXML::Element& body : OfficeXML::elements(document, "w:body", OfficeXML::EndTag::matching)) {
        if (body.selfClosing) continue;
        const std::string_view inner = body.inner(document);
        const auto sections = OfficeXML::elements(inner, "w:sectPr", OfficeXML::EndTag::matching);
        if (!sections.empty()) {
            const OfficeXML::Element& last = sections.back();
            if (text::trimWhitespaceAndNewlines(inner.substr(last.end)).empty()) return body.contentBegin + last.begin;
        }
        return body.contentEnd;
    }
    return std::nullopt;
}

std::string wordPartText(const Package& entries, std::string_view name) {
    const auto found = entries.find(std::string(name));
    return found == entries.end() ? std::string() : text::sanitizeUtf8(found->second);
}

// The part a relationship of word/document.xml points to ("header2.xml" → word/header2.xml).
std::optional<std::string> wordRelationshipTarget(std::string_view rels, std::string_view id) {
    for (const OfficeXML::Element& rel : OfficeXML::elements(rels, "Relationship")) {
        const std::string_view tag = rel.startTag(rels);
        if (OfficeXML::attribute(tag, "Id") != std::string(id)) continue;
        const auto mode = OfficeXML::attribute(tag, "TargetMode");
        if (mode && text::lowercased(*mode) == "external") return std::nullopt;
        auto target = OfficeXML::attribute(tag, "Target");
        if (!target || target->empty()) return std::nullopt;
        std::vector<std::string> path = {"word"};
        if (target->front() == '/') path.clear();
        for (const std::string& piece : text::split(*target, "/")) {
            if (piece.empty() || piece == ".") continue;
            if (piece == "..") {
                if (path.empty()) return std::nullopt;
                path.pop_back();
            } else {
                path.push_back(piece);
            }
        }
        if (path.empty()) return std::nullopt;
        return text::join(path, "/");
    }
    return std::nullopt;
}

std::string wordFreeRelationshipId(std::string_view rels, const std::string& preferred) {
    const auto used = [&rels](const std::string& id) {
        for (const OfficeXML::Element& rel : OfficeXML::elements(rels, "Relationship"))
            if (OfficeXML::attribute(rel.startTag(rels), "Id") == id) return true;
        return false;
    };
    if (!used(preferred)) return preferred;
    for (int n = 2;; ++n)
        if (!used(preferred + std::to_string(n))) return preferred + std::to_string(n);
}

std::string wordParagraphText(std::string_view paragraph) {
    std::string result;
    for (const std::string& t : OfficeXML::texts(paragraph, {"w:t"})) result += t;
    return result;
}

// Every paragraph element, nested ones included, in order of their start tags, each closed
// by its own end tag; offsets are into `document`. One pass; nesting deeper than
// kMaxParagraphNesting is refused.
void wordAllParagraphs(std::string_view document, std::size_t, std::vector<OfficeXML::Element>& out) {
    std::vector<std::size_t> open;  // indexes into `out` of the paragraphs not yet closed
    std::vector<bool> closed;
    std::vector<OfficeXML::Element> found;
    OfficeXML::forEachTag(document, [&](const OfficeXML::Tag& tag) {
        if (tag.name != "w:p") return true;
        if (tag.kind == OfficeXML::Tag::Kind::empty) {
            found.push_back({tag.begin, tag.end, tag.end, tag.end, true});
            closed.push_back(true);
        } else if (tag.kind == OfficeXML::Tag::Kind::start) {
            if (open.size() >= kMaxParagraphNesting) {
                throw OfficeError::invalidCommand("The Word document nests paragraphs more than " +
                                                  std::to_string(kMaxParagraphNesting) +
                                                  " levels deep, which Zorvy does not edit.");
            }
            open.push_back(found.size());
            found.push_back({tag.begin, tag.end, 0, 0, false});
            closed.push_back(false);
        } else if (!open.empty()) {
            OfficeXML::Element& element = found[open.back()];
            element.contentEnd = tag.begin;
            element.end = tag.end;
            closed[open.back()] = true;
            open.pop_back();
        }
        return true;
    });
    for (std::size_t i = 0; i < found.size(); ++i)
        if (closed[i]) out.push_back(found[i]);
}

void wordDeleteParagraph(std::string& document, const Json& arguments) {
    std::vector<OfficeXML::Element> paragraphs;
    wordAllParagraphs(document, 0, paragraphs);
    std::optional<OfficeXML::Element> target;
    if (const Json* index = OfficeXML::member(arguments, "index")) {
        const auto n = validParagraphIndex(index);
        if (n && *n < paragraphs.size()) target = paragraphs[*n];
    }
    if (!target) {
        const std::string match = text::trimWhitespaceAndNewlines(OfficeXML::string(OfficeXML::member(arguments, "match")));
        if (!match.empty()) {
            for (const OfficeXML::Element& p : paragraphs) {
                if (wordParagraphText(p.whole(document)).find(match) != std::string::npos) {
                    target = p;
                    break;
                }
            }
        }
    }
    if (!target)
        throw OfficeError::invalidCommand(
            "delete_paragraph requires a valid zero-based index or a non-empty matching text.");
    document.erase(target->begin, target->end - target->begin);
}

void wordInsertOrThrow(const std::string& xml, std::string& document) { insert(xml, document); }

}  // namespace

void insert(std::string_view xml, std::string& document) {
    if (const auto point = wordBodyInsertionPoint(document)) {
        document.insert(*point, xml);
        return;
    }
    const std::size_t section = document.find("<w:sectPr");
    if (section == std::string::npos) throw OfficeError::invalidCommand(std::string(kWordNoBodyMessage));
    document.insert(section, xml);
}

Replacement replaceTextNodes(std::string_view document, std::string_view oldText, std::string_view newText) {
    Replacement result{std::string(document), 0};
    const std::string oldEscaped = OfficeXML::escape(oldText);
    const std::string newEscaped = OfficeXML::escape(newText);
    if (oldEscaped.empty()) return result;
    const auto elements = OfficeXML::elements(document, "w:t");
    // From the last element back, so earlier offsets stay valid.
    for (auto it = elements.rbegin(); it != elements.rend(); ++it) {
        if (it->selfClosing) continue;
        std::string inner(it->inner(document));
        const int count = replaceOutsideReferences(inner, oldEscaped, newEscaped);
        if (count == 0) continue;
        result.document.replace(it->contentBegin, it->contentEnd - it->contentBegin, inner);
        result.count += count;
    }
    return result;
}

std::optional<std::size_t> validParagraphIndex(const Json* value) {
    if (!value || value->is_boolean()) return std::nullopt;
    if (value->is_number_unsigned()) return static_cast<std::size_t>(value->get<std::uint64_t>());
    if (value->is_number_integer()) {
        const auto n = value->get<std::int64_t>();
        return n < 0 ? std::nullopt : std::optional<std::size_t>(static_cast<std::size_t>(n));
    }
    if (value->is_number_float()) {
        const double d = value->get<double>();
        if (!std::isfinite(d) || d != std::floor(d) || d < 0 || d > 9.0e18) return std::nullopt;
        return static_cast<std::size_t>(d);
    }
    std::string s = text::trimWhitespaceAndNewlines(OfficeXML::string(value));
    if (s.empty()) return std::nullopt;
    std::size_t i = 0;
    bool negative = false;
    if (s[0] == '+' || s[0] == '-') {
        negative = s[0] == '-';
        i = 1;
    }
    if (i == s.size()) return std::nullopt;
    std::uint64_t n = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') return std::nullopt;
        if (n > (std::numeric_limits<std::int64_t>::max() - 9) / 10) return std::nullopt;
        n = n * 10 + static_cast<std::uint64_t>(s[i] - '0');
    }
    if (negative && n != 0) return std::nullopt;
    return static_cast<std::size_t>(n);
}

void setHeaderOrFooter(const std::string& command, std::string_view text, bool pageNumbers, std::string& document,
                       Package& entries) {
    const bool header = command == "set_header";
    const std::string kind = header ? "header" : "footer";
    const std::string referenceTag = header ? "w:headerReference" : "w:footerReference";
    const std::string root = header ? "w:hdr" : "w:ftr";

    std::string rels = wordPartText(entries, kWordEditRelsPart);
    if (rels.empty() || rels.find("</Relationships>") == std::string::npos)
        rels = std::string(kWordEditDeclaration) +
               R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"></Relationships>)";

    // The section that receives the reference: the first section properties of the text.
    const std::size_t sectionAt = document.find("<w:sectPr");
    std::optional<OfficeXML::Element> section;
    if (sectionAt != std::string::npos) section = OfficeXML::elementAt(document, sectionAt);

    std::optional<std::string> part;
    if (section) {
        for (const OfficeXML::Element& ref : OfficeXML::elements(section->inner(document), referenceTag)) {
            const std::string_view tag = ref.startTag(section->inner(document));
            const std::string type = OfficeXML::attribute(tag, "w:type").value_or("default");
            if (type != "default") continue;
            if (const auto id = OfficeXML::attribute(tag, "r:id")) part = wordRelationshipTarget(rels, *id);
            if (part) break;
        }
    }
    if (!part) {
        const std::size_t bodyEnd = document.find("</w:body>");
        if (!section && bodyEnd == std::string::npos) throw OfficeError::invalidCommand(std::string(kWordNoBodyMessage));
        std::string name;
        for (int n = 1;; ++n) {
            name = kind + std::to_string(n) + ".xml";
            if (!entries.contains("word/" + name)) break;
        }
        part = "word/" + name;
        const std::string id = wordFreeRelationshipId(rels, header ? "rIdZorvyHead" : "rIdZorvyFoot");
        const std::string reference = "<" + referenceTag + " w:type=\"default\" r:id=\"" + id + "\"/>";
        if (section) {
            if (section->selfClosing) {
                const std::string_view tag = section->startTag(document);
                const std::string open = std::string(tag.substr(0, tag.size() - 2)) + ">";
                document.replace(section->begin, section->end - section->begin, open + reference + "</w:sectPr>");
            } else {
                document.insert(section->contentBegin, reference);
            }
        } else {
            document.insert(bodyEnd, "<w:sectPr>" + reference + "</w:sectPr>");
        }
        const std::string relationship = "<Relationship Id=\"" + id +
                                         "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/" +
                                         kind + "\" Target=\"" + name + "\"/>";
        rels.insert(rels.rfind("</Relationships>"), relationship);
        entries[std::string(kWordEditRelsPart)] = rels;
    }

    std::string types = wordPartText(entries, "[Content_Types].xml");
    const std::string partName = "/" + *part;
    if (types.find("\"" + partName + "\"") == std::string::npos && types.find("</Types>") != std::string::npos) {
        types.insert(types.rfind("</Types>"),
                     "<Override PartName=\"" + OfficeXML::escape(partName) +
                         "\" ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml." + kind +
                         "+xml\"/>");
        entries["[Content_Types].xml"] = types;
    }

    std::string xml(kWordEditDeclaration);
    xml += "<" + root + " xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">";
    xml += R"(<w:p><w:pPr><w:jc w:val="center"/></w:pPr><w:r><w:t xml:space="preserve">)" + OfficeXML::escape(text) +
           "</w:t></w:r>";
    if (!header && pageNumbers)
        xml += R"(<w:r><w:t xml:space="preserve">  Page </w:t></w:r><w:fldSimple w:instr="PAGE"><w:r><w:t>1</w:t></w:r></w:fldSimple>)";
    xml += "</w:p></" + root + ">";
    entries[*part] = xml;
}

void edit(const std::filesystem::path& path, const std::string& command, const Json& arguments,
          const Environment& env) {
    const std::string bytes = OfficeXML::readPackageFile(path);
    Package entries = MiniZip::readValidated(bytes);
    const Package original = entries;
    const auto found = entries.find(std::string(kWordEditDocumentPart));
    if (found == entries.end()) throw OfficeError::unreadable(path.string());
    // Edited with the engine's prefixes; a part that spells its namespaces otherwise is
    // written back with them.
    std::string document = OfficeXML::canonicalNames(text::sanitizeUtf8(found->second), OfficeXML::wordNamespaces());
    const auto arg = [&arguments](const char* key) { return OfficeXML::member(arguments, key); };

    if (command == "append_paragraph") {
        wordInsertOrThrow(paragraphXML(OfficeXML::string(arg("text")), OfficeXML::string(arg("style")),
                                       OfficeXML::boolean(arg("bold"), false), OfficeXML::boolean(arg("italic"), false),
                                       OfficeXML::string(arg("alignment"))),
                          document);
    } else if (command == "append_heading") {
        const std::int64_t level = std::clamp<std::int64_t>(OfficeXML::integer(arg("level"), 1), 1, 3);
        wordInsertOrThrow(paragraphXML(OfficeXML::string(arg("text")), "Heading" + std::to_string(level), false, false, ""),
                          document);
    } else if (command == "append_bullets" || command == "append_numbered") {
        std::vector<std::string> items = OfficeXML::strings(arg("items"));
        if (items.empty()) throw OfficeError::invalidCommand("List editing requires non-empty items.");
        wordInsertOrThrow(blockXML(Block::list(std::move(items), command == "append_numbered")), document);
    } else if (command == "append_table") {
        const std::vector<std::string> headers = OfficeXML::strings(arg("headers"));
        std::vector<std::vector<std::string>> rows;
        for (const std::vector<Json>& row : OfficeXML::rows(arg("rows"))) {
            std::vector<std::string> cells;
            for (const Json& cell : row) cells.push_back(OfficeXML::string(&cell));
            rows.push_back(std::move(cells));
        }
        if (headers.empty() && rows.empty()) throw OfficeError::invalidCommand("append_table requires headers or rows.");
        wordInsertOrThrow(tableXML(headers, rows), document);
    } else if (command == "append_section") {
        const std::vector<Block> sectionBlocks = arguments.is_object() ? blocks(arguments) : std::vector<Block>{};
        if (sectionBlocks.empty()) throw OfficeError::invalidCommand("append_section has no content.");
        std::string xml;
        for (const Block& block : sectionBlocks) xml += blockXML(block);
        wordInsertOrThrow(xml, document);
    } else if (command == "page_break" || command == "add_page_break") {
        wordInsertOrThrow(blockXML(Block::pageBreak()), document);
    } else if (command == "replace_text") {
        const std::string oldText = OfficeXML::string(arg("old_text"));
        if (oldText.empty()) throw OfficeError::invalidCommand("replace_text requires old_text.");
        Replacement replaced = replaceTextNodes(document, oldText, OfficeXML::string(arg("new_text")));
        if (replaced.count == 0)
            throw OfficeError::invalidCommand(
                "The exact Word text was not found; it may be split across formatted runs.");
        document = std::move(replaced.document);
    } else if (command == "delete_paragraph") {
        wordDeleteParagraph(document, arguments);
    } else if (command == "set_header" || command == "set_footer") {
        setHeaderOrFooter(command, OfficeXML::string(arg("text")), OfficeXML::boolean(arg("page_numbers"), false),
                          document, entries);
    } else if (command == "set_properties") {
        std::string author = OfficeXML::string(arg("author"));
        if (author.empty()) author = "Zorvy AI";
        entries[std::string(OfficeXML::kCorePropertiesPart)] =
            OfficeXML::zuvaProperties(OfficeXML::string(arg("title")), author, env);
    } else {
        throw OfficeError::invalidCommand(wordUnsupportedMessage(command));
    }

    entries[std::string(kWordEditDocumentPart)] = std::move(document);
    OfficeXML::checkChangedParts(original, entries);
    OfficeXML::writePackage(entries, path);
}

}  // namespace zorvy::office::OfficeWordEngine
